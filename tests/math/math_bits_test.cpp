// Bit arrays over 32-bit words.

#include "math/math_bits.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using Words = std::array<i32, 4>;

// Bit 31 makes a word negative as i32, so words are compared as u32 against unsigned masks.
u32 W(i32 w) { return static_cast<u32>(w); }

TEST(BitArrays, SingleBits) {
  Words w{};
  // 37 = 32 + 5, so the bit falls in word 1 at position 5.
  MTH_ArrayIntBitSet(w.data(), 37);
  EXPECT_EQ(W(w[1]), 1u << 5);
  EXPECT_EQ(MTH_b_ArrayIntBitTest(w.data(), 37), 1);
  EXPECT_EQ(MTH_b_ArrayIntBitTest(w.data(), 36), 0);
  MTH_ArrayIntBitSet(w.data(), 31);
  EXPECT_EQ(W(w[0]), 0x80000000u);
  MTH_ArrayIntBitClear(w.data(), 31);
  EXPECT_EQ(w[0], 0);

  const Words before = {0x12345678, -1, 0, 0x0F0F0F0F};
  w = before;
  // 70 = 2 * 32 + 6 lands in word 2. Changing the same bit twice must restore all four words,
  // whatever they held.
  MTH_ArrayIntBitChange(w.data(), 70);
  EXPECT_NE(w, before);
  MTH_ArrayIntBitChange(w.data(), 70);
  EXPECT_EQ(w, before);
}

TEST(BitArrays, RangesMatchBitByBit) {
  const struct {
    i32 first, last;
    Words set;
  } cases[] = {
      {30, 33, {i32(0xC0000000u), 0x3, 0, 0}},
      {5, 5, {0x20, 0, 0, 0}},
      {0, 95, {-1, -1, -1, 0}},
      {3, 31, {i32(0xFFFFFFF8u), 0, 0, 0}},
      {32, 63, {0, -1, 0, 0}},
      {7, 3, {0, 0, 0, 0}},  // first after last: nothing
  };
  for (const auto& c : cases) {
    Words w{};
    MTH_ArrayIntBitSetRange(w.data(), c.first, c.last);
    EXPECT_EQ(w, c.set) << c.first << ".." << c.last;
    Words ones = {-1, -1, -1, -1};
    MTH_ArrayIntBitClearRange(ones.data(), c.first, c.last);
    // Clearing a range from all ones must leave exactly the complement of what setting it in zeros
    // gives.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ones[i], ~c.set[i]);
  }
  // Every range within 128 bits against single-bit operations.
  for (i32 first = 0; first < 128; ++first)
    for (i32 last = first; last < 128; ++last) {
      // Mixed patterns hold ones and zeros on both sides of a range, so a stray set or clear
      // outside it shows up.
      Words got = {0x0F0F0F0F, 0x33333333, 0x55555555, 0x00FF00FF}, want = got;
      MTH_ArrayIntBitSetRange(got.data(), first, last);
      for (i32 n = first; n <= last; ++n) MTH_ArrayIntBitSet(want.data(), n);
      ASSERT_EQ(got, want) << first << ".." << last;
      MTH_ArrayIntBitClearRange(got.data(), first, last);
      for (i32 n = first; n <= last; ++n) MTH_ArrayIntBitClear(want.data(), n);
      ASSERT_EQ(got, want) << first << ".." << last;
    }
}

TEST(BitArrays, AndOrLists) {
  const i32 bits[] = {3, 7};
  const i32 expected[] = {5, 0};  // bit 3 set, bit 7 clear
  const struct {
    i32 word, ignored, andResult, orResult;
  } cases[] = {
      {0x08, -1, 1, 1}, {0x88, -1, 0, 1}, {0x00, -1, 0, 1}, {0x80, -1, 0, 0},
      {0x80, 3, 0, 0},  {0x00, 3, 1, 1},  {0x88, 7, 1, 1},  {0x00, 7, 0, 0},
  };
  for (const auto& c : cases) {
    // Bit 3 passes when set and bit 7 when clear. 0x88 passes the first and fails the second, so
    // And gives 0 and Or gives 1; ignoring bit 7 makes both 1.
    const i32 w[1] = {c.word};
    EXPECT_EQ(MTH_b_ArrayIntBitAnd(w, bits, expected, 2, c.ignored), c.andResult) << c.word << " " << c.ignored;
    EXPECT_EQ(MTH_b_ArrayIntBitOr(w, bits, expected, 2, c.ignored), c.orResult) << c.word << " " << c.ignored;
  }
  const i32 w[1] = {0x08};
  EXPECT_EQ(MTH_b_ArrayIntBitAnd(w, bits, expected, 0, -1), 0);
  EXPECT_EQ(MTH_b_ArrayIntBitAnd(w, bits, expected, -3, -1), 0);
  EXPECT_EQ(MTH_b_ArrayIntBitOr(w, bits, expected, 0, -1), 0);
  // With both entries ignored nothing was tested, and And must answer 0 rather than count an empty
  // list as true.
  const i32 same[] = {3, 3};
  EXPECT_EQ(MTH_b_ArrayIntBitAnd(w, same, expected, 2, 3), 0);  // only ignored entries
}

}  // namespace
