// The CRC-32 equals zlib's for every length around the switch from the
// short-run tables to zlib, from any starting value and any alignment.

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "platform/sys/crc32.h"

namespace {

TEST(Crc32, EqualsZlibAcrossLengthsAlignmentsAndContinuations) {
  std::vector<u8> bytes(700);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<u8>(i * 131 + (i >> 3));
  for (size_t offset = 0; offset < 8; ++offset)
    for (size_t length = 0; length + offset <= 600; ++length) {
      const u8* p = bytes.data() + offset;
      const u32 expected = static_cast<u32>(crc32(0, p, static_cast<uInt>(length)));
      ASSERT_EQ(sys::u32_Crc32(p, length), expected) << offset << " " << length;
      // In two pieces, the first one long or short.
      const size_t cut = length / 3;
      ASSERT_EQ(sys::u32_Crc32Continue(sys::u32_Crc32(p, cut), p + cut, length - cut), expected) << offset << " " << length;
    }
  EXPECT_EQ(sys::u32_Crc32String("123456789"), 0xCBF43926u);
}

}  // namespace
