#include "platform/sys/address32.h"

#include <gtest/gtest.h>

#include <cstring>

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
  r.next.SetRaw(0x1234);
  EXPECT_EQ(r.next.u32_Raw(), 0x1234u);
  static_assert(sizeof(Record) == 8, "records with 32-bit slots keep their stored size");
}

TEST(Address32, NullIsZero) {
  EXPECT_EQ(sys::ToU32(nullptr), 0u);
  sys::Ptr32<int> p(nullptr);
  EXPECT_EQ(p.get(), nullptr);
}

TEST(Address32DeathTest, AHighPointerStopsTheProcess) {
  void* high = reinterpret_cast<void*>(std::uintptr_t{0x100000000ull});
  EXPECT_FALSE(sys::b_FitsU32(high));
  EXPECT_DEATH(sys::ToU32(high), "does not fit a 32-bit slot");
  EXPECT_DEATH(sys::ToU32(reinterpret_cast<void*>(std::uintptr_t{0xFFFFFFFFu})), "does not fit");
}

}  // namespace
