/*
 * Checks the STD_ memory functions on small local buffers whose expected bytes are written out by
 * hand. Comparison and zero tests report only 0 or 1, fills take a 32-bit value, and moves must
 * survive overlap.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/text/std_memory.h"

namespace {

TEST(StdMemory, CompareAndZeroTestsAnswerZeroOrOne) {
  const u8 a[7] = {1, 2, 3, 4, 5, 6, 7};
  u8 b[7] = {1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(STD_memcmp(a, b, 7), 0);
  b[6] = 0;  // in the trailing bytes
  EXPECT_EQ(STD_memcmp(a, b, 7), 1);
  EXPECT_EQ(STD_memcmp(b, a, 7), 1);  // no ordering
  EXPECT_EQ(STD_memcmp(a, b, 6), 0);
  EXPECT_EQ(STD_memcmp(nullptr, nullptr, 0), 0);

  u8 zeros[13] = {};
  EXPECT_EQ(STD_memallzero(zeros, 13), 0);
  zeros[12] = 1;
  EXPECT_EQ(STD_memallzero(zeros, 13), 1);
  EXPECT_EQ(STD_memallzero(zeros, 12), 0);
}

TEST(StdMemory, SetFillsWordsThenTrailingBytes) {
  alignas(4) u8 buf[12];
  std::memset(buf, 0xAA, sizeof buf);
  // Six bytes are one little-endian word, 00 00 00 FF, and two trailing bytes of 00; the seventh
  // byte must keep its 0xAA.
  STD_memset(buf, 0xFF000000u, 6);
  const u8 words[] = {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xAA};
  EXPECT_EQ(std::memcmp(buf, words, sizeof words), 0);

  std::memset(buf, 0, sizeof buf);
  STD_memset(buf + 1, 0xCACACACAu, 7);  // equal bytes: a byte fill, unaligned too
  const u8 bytes[] = {0, 0xCA, 0xCA, 0xCA, 0xCA, 0xCA, 0xCA, 0xCA, 0};
  EXPECT_EQ(std::memcmp(buf, bytes, sizeof bytes), 0);

  STD_memset(buf + 1, 0x11223344u, 9);  // unaligned word fill: 2 words and one byte
  const u8 pattern[] = {0, 0x44, 0x33, 0x22, 0x11, 0x44, 0x33, 0x22, 0x11, 0x44, 0};
  EXPECT_EQ(std::memcmp(buf, pattern, sizeof pattern), 0);

  STD_memclear(buf, sizeof buf);
  EXPECT_EQ(STD_memallzero(buf, sizeof buf), 0);
}

TEST(StdMemory, MoveHandlesOverlapBothWays) {
  char up[] = "abcdefgh";
  // Source and destination share cde. Copying upwards from the first byte would overwrite c with a
  // before c was read, so this direction must copy from the end.
  STD_memmove(up + 2, up, 5);
  EXPECT_STREQ(up, "ababcdeh");
  char down[] = "abcdefgh";
  STD_memmove(down, down + 2, 5);
  EXPECT_STREQ(down, "cdefgfgh");
  char same[] = "abc";
  EXPECT_EQ(STD_memmove(same, same, 3), same);
  char dst[4] = {};
  EXPECT_EQ(STD_memcpy(dst, "xyz", 4), dst);
  EXPECT_STREQ(dst, "xyz");
}

}  // namespace
