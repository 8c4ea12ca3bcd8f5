/*
 * Checks that low mappings end at or below the limit, can be written at both ends, grow only while
 * the pages behind them are free, and are refused for a size of zero or one above the limit.
 * Successful mappings are unmapped by hand, with the grown size where growth succeeded.
 */
#include "platform/sys/low_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/sys/address32.h"

namespace {

std::uintptr_t Num(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

TEST(LowMemory, MappingsLieBelowTheLimitAndAreUsable) {
  const std::size_t bytes = 64u << 20;
  void* a = sys::p_MapLow(bytes);
  void* b = sys::p_MapLow(bytes);  // the default hint is taken now: another range is found
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  for (void* p : {a, b}) {
    // The end is exclusive and may equal the limit; the last byte is what must have a 32-bit
    // address.
    EXPECT_LE(Num(p) + bytes, sys::u64_LowLimit());
    EXPECT_TRUE(sys::b_FitsU32(static_cast<char*>(p) + bytes - 1));
    std::memset(p, 0x5A, 4096);
    static_cast<char*>(p)[bytes - 1] = 1;
  }
  EXPECT_LT(sys::u64_LowLimit(), 0xFFFFFFFFull);
  sys::UnmapLow(a, bytes);
  sys::UnmapLow(b, bytes);
}

TEST(LowMemory, GrowsInPlaceOnlyIntoFreeMemory) {
  const std::size_t page = sys::PageSize();
  char* a = static_cast<char*>(sys::p_MapLow(16 * page));
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(sys::b_GrowLowInPlace(a, 16 * page, 16 * page));
  a[32 * page - 1] = 7;  // the grown part is usable
  // Block the range right after it: growing further must fail and change nothing.
  void* blocker = sys::p_MapLow(page, reinterpret_cast<std::uintptr_t>(a + 32 * page));
  // The blocker must land exactly on the hint, or the refusal below would not show that occupied
  // memory stops growth.
  ASSERT_EQ(blocker, a + 32 * page);
  EXPECT_FALSE(sys::b_GrowLowInPlace(a, 32 * page, page));
  EXPECT_EQ(a[32 * page - 1], 7);
  sys::UnmapLow(blocker, page);
  sys::UnmapLow(a, 32 * page);
}

TEST(LowMemory, RefusesWhatCannotFit) {
  EXPECT_EQ(sys::p_MapLow(0), nullptr);
  EXPECT_EQ(sys::p_MapLow(static_cast<std::size_t>(sys::u64_LowLimit()) + 4096), nullptr);
}

}  // namespace
