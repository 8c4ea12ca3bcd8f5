/*
 * Checks that pointers survive being stored as 32-bit values and that values which cannot be
 * addresses are refused. Static data, null and the locals of a low-stack thread go through ToU32
 * and FromU32 or a Ptr32 slot and back. The death tests cover pointers that must stop the process,
 * and in checked builds an address is accepted only while its region is registered.
 */
#include "platform/sys/address32.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/sys/checked.h"
#include "platform/sys/low_memory.h"
#include "platform/sys/low_stack_thread.h"

namespace {

struct Record {
  u32 key;
  sys::Ptr32<Record> next;
};

Record g_Records[2];  // static data: below 4 GiB in a non-PIE executable

TEST(Address32, StaticDataRoundTripsThroughSlots) {
  const u32 v = sys::ToU32(&g_Records[1]);
  EXPECT_EQ(sys::FromU32<Record>(v), &g_Records[1]);

  g_Records[0].next = &g_Records[1];
  g_Records[1].key = 42;
  EXPECT_EQ(g_Records[0].next->key, 42u);
  EXPECT_EQ(g_Records[0].next.u32_Raw(), v);

  // A slot can hold a key first and an address later.
  Record r{};
  // SetRaw stores the number without the address checks of ToU32, so a slot can carry a plain key.
  r.next.SetRaw(0x1234);
  EXPECT_EQ(r.next.u32_Raw(), 0x1234u);
  static_assert(sizeof(Record) == 8, "records with 32-bit slots keep their stored size");
}

TEST(Address32, NullIsZero) {
  EXPECT_EQ(sys::ToU32(nullptr), 0u);
  sys::Ptr32<int> p(nullptr);
  EXPECT_EQ(p.get(), nullptr);
}

TEST(Address32, ValuesBelow64KiBAreNotAddresses) {
  for (u32 v : {1u, 5u, 0xFFFFu}) EXPECT_EQ(sys::FromU32<Record>(v), nullptr) << v;
  // 0x10000 (64 KiB) is the first value taken as an address. The pointer is only compared, not
  // followed.
  EXPECT_NE(sys::FromU32<Record>(0x10000), nullptr);
  sys::Ptr32<Record> designator;
  designator.SetRaw(3);
  EXPECT_EQ(designator.get(), nullptr);
}

// The locals of a low-stack thread may enter slots while it runs.
TEST(Address32, LowStackLocalsFitSlots) {
  u32 result = 0;
  ASSERT_TRUE(sys::b_RunOnLowStack(
      [](void*) -> u32 {
        u32 local = 7;
        return *sys::FromU32<u32>(sys::ToU32(&local));
      },
      nullptr, &result));
  EXPECT_EQ(result, 7u);
}

TEST(Address32DeathTest, CheckedBuildsRefuseLowMemoryOutsideTheRegions) {
  if (!ZEM_CHECKED) GTEST_SKIP() << "only checked builds test the regions";
  const std::size_t bytes = sys::PageSize();
  void* low = sys::p_MapLow(bytes);
  ASSERT_NE(low, nullptr);
  ASSERT_TRUE(sys::b_FitsU32(low));
  EXPECT_FALSE(sys::b_InAddress32Region(low));
  // EXPECT_DEATH runs the call in a child process, so the mapping is still there to be registered
  // below.
  EXPECT_DEATH(sys::ToU32(low), "outside the engine arena.*address32_test.cpp");
  ASSERT_TRUE(sys::b_RegisterAddress32Region(low, bytes));
  // A region includes its last byte and excludes the one after it, base + bytes.
  EXPECT_TRUE(sys::b_InAddress32Region(static_cast<char*>(low) + bytes - 1));
  EXPECT_FALSE(sys::b_InAddress32Region(static_cast<char*>(low) + bytes));
  EXPECT_EQ(sys::FromU32<void>(sys::ToU32(low)), low);
  sys::UnregisterAddress32Region(low);
  EXPECT_FALSE(sys::b_InAddress32Region(low));
  sys::UnmapLow(low, bytes);
}

TEST(Address32DeathTest, AHighPointerStopsTheProcess) {
  void* high = reinterpret_cast<void*>(std::uintptr_t{0x100000000ull});
  EXPECT_FALSE(sys::b_FitsU32(high));
  EXPECT_DEATH(sys::ToU32(high), "does not fit a 32-bit slot");
  // 0xFFFFFFFF has only 32 bits and is refused all the same, so the check is stricter than the
  // width of the slot.
  EXPECT_DEATH(sys::ToU32(reinterpret_cast<void*>(std::uintptr_t{0xFFFFFFFFu})), "does not fit");
}

}  // namespace
