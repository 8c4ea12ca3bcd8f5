/*
 * Checks that STD_HashString gives the same value as zlib's crc32, first on fixed inputs and then
 * on 2000 generated strings.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "base/text/std_hash.h"

namespace {

TEST(StdHash, NullAndEmptyGiveZero) {
  EXPECT_EQ(STD_HashString(nullptr), 0u);
  EXPECT_EQ(STD_HashString(""), 0u);
  EXPECT_EQ(STD_HashString("123456789"), 0xCBF43926u);  // the standard check value
}

TEST(StdHash, EqualsZlibCrc32OnRandomStrings) {
  // The fixed seed makes each run hash the same strings, so a failing round number can be
  // reproduced.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> length(1, 300);
  std::uniform_int_distribution<int> byte(1, 255);  // every byte value but the terminator
  for (int round = 0; round < 2000; ++round) {
    std::string s(static_cast<std::size_t>(length(random)), ' ');
    for (char& c : s) c = static_cast<char>(byte(random));
    // crc32 with Z_NULL returns the start value for a running checksum.
    const uLong expected = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(s.data()),
                                 static_cast<uInt>(s.size()));
    ASSERT_EQ(STD_HashString(s.c_str()), static_cast<u32>(expected)) << "round " << round;
  }
  // Case counts.
  EXPECT_NE(STD_HashString("Name"), STD_HashString("name"));
}

}  // namespace
