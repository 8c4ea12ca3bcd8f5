#include "wisp/hash/checksum.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/text/std_hash.h"
#include "platform/sys/crc32.h"

namespace {

// Byte-wise reference forms, written from the definitions.

// The CRC register after n bytes, bit by bit, from a start value.
u32 RegisterAfter(u32 crc, const u8* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return crc;
}

u32 ReferenceCrc32(const u8* p, std::size_t n) { return ~RegisterAfter(0xFFFFFFFFu, p, n); }

void ReferenceMix(u32& a, u32& b, u32& c) {
  a = (a - b - c) ^ (c >> 13);
  b = (b - c - a) ^ (a << 8);
  c = (c - a - b) ^ (b >> 13);
  a = (a - b - c) ^ (c >> 12);
  b = (b - c - a) ^ (a << 16);
  c = (c - a - b) ^ (b >> 5);
  a = (a - b - c) ^ (c >> 3);
  b = (b - c - a) ^ (a << 10);
  c = (c - a - b) ^ (b >> 15);
}

u32 ReferenceLookup2(const u8* k, std::size_t n) {
  u32 a = 0x9E3779B9u, b = 0x9E3779B9u, c = 0;
  std::size_t i = 0;
  for (; n - i >= 12; i += 12) {
    u32 w[3] = {0, 0, 0};
    for (int j = 0; j < 12; ++j) w[j / 4] |= static_cast<u32>(k[i + j]) << (8 * (j % 4));
    a += w[0];
    b += w[1];
    c += w[2];
    ReferenceMix(a, b, c);
  }
  c += static_cast<u32>(n);
  for (std::size_t j = 0; i + j < n; ++j) {
    const u32 byte = k[i + j];
    if (j < 4) {
      a += byte << (8 * j);
    } else if (j < 8) {
      b += byte << (8 * (j - 4));
    } else {
      c += byte << (8 * (j - 7));  // c's lowest byte is the length's
    }
  }
  ReferenceMix(a, b, c);
  return c;
}

u32 ReferenceSuperFastHash(const u8* p, std::size_t n) {
  if (n == 0) return 0;
  u32 hash = static_cast<u32>(n);
  std::size_t i = 0;
  for (; n - i >= 4; i += 4) {
    hash += p[i] | p[i + 1] << 8;
    const u32 tmp = (static_cast<u32>(p[i + 2] | p[i + 3] << 8) << 11) ^ hash;
    hash = (hash << 16) ^ tmp;
    hash += hash >> 11;
  }
  switch (n - i) {
    case 3:
      hash += p[i] | p[i + 1] << 8;
      hash ^= hash << 16;
      hash ^= static_cast<u32>(p[i + 2]) << 18;
      hash += hash >> 11;
      break;
    case 2:
      hash += p[i] | p[i + 1] << 8;
      hash ^= hash << 11;
      hash += hash >> 17;
      break;
    case 1:
      hash += p[i];
      hash ^= hash << 10;
      hash += hash >> 1;
      break;
  }
  hash ^= hash << 3;
  hash += hash >> 5;
  hash ^= hash << 2;
  hash += hash >> 15;
  hash ^= hash << 10;
  return hash;
}

TEST(WispChecksum, KnownValues) {
  const char* digits = "123456789";
  EXPECT_EQ(Wisp::Crc32(digits, 9), 0xCBF43926u);
  EXPECT_EQ(Wisp::Crc32String(digits), 0xCBF43926u);
  EXPECT_EQ(Wisp::Crc32WithTable(digits, 9, Wisp::Crc32Table[0]), 0xCBF43926u);
  EXPECT_EQ(Wisp::Crc32(digits, 0), 0u);
  EXPECT_EQ(Wisp::Crc32String(""), 0u);
  // The shared CRC continues across pieces.
  EXPECT_EQ(sys::u32_Crc32Continue(sys::u32_Crc32(digits, 4), digits + 4, 5), 0xCBF43926u);
  EXPECT_EQ(Wisp::SuperFastHash(digits, 0), 0u);
  EXPECT_EQ(Wisp::LookupHash2(digits, 0), ReferenceLookup2(nullptr, 0));
}

TEST(WispChecksum, TableBuilder) {
  u32 table[256];
  Wisp::BuildCrc32Table(0x04C11DB7u, table);
  EXPECT_EQ(std::memcmp(table, Wisp::Crc32Table[0], sizeof table), 0);
  EXPECT_EQ(table[1], 0x77073096u);
  // Table k: the register of a byte followed by k zero bytes.
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 256; ++i) {
      const u8 bytes[4] = {static_cast<u8>(i), 0, 0, 0};
      EXPECT_EQ(Wisp::Crc32Table[k][i], RegisterAfter(0, bytes, k + 1)) << k << " " << i;
    }
  // Another polynomial (CRC-32C): "123456789" gives its check value.
  u32 castagnoli[256];
  Wisp::BuildCrc32Table(0x1EDC6F41u, castagnoli);
  EXPECT_EQ(Wisp::Crc32WithTable("123456789", 9, castagnoli), 0xE3069283u);
}

// Every length from 0 to 80 at every alignment, and a large block, on random
// bytes: each function equals its byte-wise reference.
TEST(WispChecksum, EqualTheByteWiseReferencesOnRandomData) {
  std::mt19937 random(20240611);
  std::vector<u8> data(4096 + 8);
  for (u8& b : data) b = static_cast<u8>(random());
  auto check = [&](std::size_t offset, std::size_t length) {
    const u8* p = data.data() + offset;
    EXPECT_EQ(Wisp::Crc32(p, length), ReferenceCrc32(p, length)) << offset << "+" << length;
    EXPECT_EQ(Wisp::Crc32WithTable(p, length, Wisp::Crc32Table[0]), ReferenceCrc32(p, length));
    EXPECT_EQ(Wisp::LookupHash2(p, length), ReferenceLookup2(p, length)) << offset << "+" << length;
    EXPECT_EQ(Wisp::SuperFastHash(p, length), ReferenceSuperFastHash(p, length)) << offset << "+" << length;
  };
  for (std::size_t offset = 0; offset < 8; ++offset)
    for (std::size_t length = 0; length <= 80; ++length) check(offset, length);
  check(3, 4096);
}

// The text form stops at the terminator whatever the alignment, and equals
// the engine's string hash.
TEST(WispChecksum, TextFormEqualsTheBufferForm) {
  std::mt19937 random(7);
  for (std::size_t length = 0; length < 40; ++length) {
    std::string text(length, ' ');
    for (char& c : text) c = static_cast<char>(1 + random() % 255);
    for (std::size_t offset = 0; offset < 4; ++offset) {
      // An allocation of exactly the text, terminator and offset.
      std::unique_ptr<char[]> copy(new char[offset + length + 1]);
      std::memcpy(copy.get() + offset, text.c_str(), length + 1);
      const char* at = copy.get() + offset;
      EXPECT_EQ(Wisp::Crc32String(at), Wisp::Crc32(at, length)) << length << " at " << offset;
      EXPECT_EQ(Wisp::Crc32String(at), STD_HashString(at)) << length << " at " << offset;
    }
  }
}

// One byte at an address that is 2 mod 4, at the end of its allocation: the
// address sanitizer would report a wider read.
TEST(WispChecksum, OneUnalignedByteReadsOneByte) {
  std::unique_ptr<u8[]> block(new u8[3]{0, 0, '1'});
  ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block.get() + 2) % 4, 2u);
  EXPECT_EQ(Wisp::Crc32(block.get() + 2, 1), ReferenceCrc32(block.get() + 2, 1));
  EXPECT_EQ(Wisp::LookupHash2(block.get() + 2, 1), ReferenceLookup2(block.get() + 2, 1));
  EXPECT_EQ(Wisp::SuperFastHash(block.get() + 2, 1), ReferenceSuperFastHash(block.get() + 2, 1));
}

}  // namespace
