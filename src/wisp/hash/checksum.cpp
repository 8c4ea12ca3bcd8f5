/*
 * Computes CRC-32 values and two table hashes over byte ranges. The CRC tables are built at
 * compile time by the same FillTable that serves callers with other polynomials, while the
 * standard CRC itself is left to the platform layer. The two hashes take whole blocks first, then
 * the leftover bytes, then a final mix.
 */
#include "wisp/hash/checksum.h"

#include <cstring>

#include "platform/sys/crc32.h"

namespace Wisp {
namespace {

constexpr u32 u32_Reflect(u32 value) {
  u32 reflected = 0;
  for (int bit = 0; bit < 32; ++bit)
    if ((value >> bit) & 1) reflected |= 1u << (31 - bit);
  return reflected;
}

// Entry i is i after eight right shifts, with the polynomial folded in whenever a 1 falls out.
// Entry 128 shifts down to 1 in seven steps, and the eighth leaves the reflected polynomial
// itself, 0xEDB88320 for 0x04C11DB7.
constexpr void FillTable(u32 reflectedPolynomial, u32* table) {
  for (u32 i = 0; i < 256; ++i) {
    u32 c = i;
    for (int step = 0; step < 8; ++step) c = (c & 1) != 0 ? (c >> 1) ^ reflectedPolynomial : c >> 1;
    table[i] = c;
  }
}

struct Tables {
  u32 t[4][256];
};

constexpr Tables MakeTables() {
  Tables tables{};
  FillTable(u32_Reflect(0x04C11DB7u), tables.t[0]);
  for (int k = 1; k < 4; ++k)
    for (int i = 0; i < 256; ++i) {
      // Carries the previous table's entry through one more zero byte, so the tables must be built
      // in rising order of k.
      const u32 previous = tables.t[k - 1][i];
      tables.t[k][i] = (previous >> 8) ^ tables.t[0][previous & 0xFF];
    }
  return tables;
}

alignas(64) constexpr Tables kTables = MakeTables();

inline u32 u32_Load32(const u8* p) {
  u32 w;
  // Copied rather than read through a cast pointer, because p may have any alignment.
  std::memcpy(&w, p, 4);
  return w;
}

inline u32 u32_Load16(const u8* p) { return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8; }

// Each step changes one word by the other two only, so it can be undone and different inputs stay
// different.
void Mix(u32& a, u32& b, u32& c) {
  a -= b; a -= c; a ^= c >> 13;
  b -= c; b -= a; b ^= a << 8;
  c -= a; c -= b; c ^= b >> 13;
  a -= b; a -= c; a ^= c >> 12;
  b -= c; b -= a; b ^= a << 16;
  c -= a; c -= b; c ^= b >> 5;
  a -= b; a -= c; a ^= c >> 3;
  b -= c; b -= a; b ^= a << 10;
  c -= a; c -= b; c ^= b >> 15;
}

}  // namespace

const u32 (&Crc32Table)[4][256] = kTables.t;

u32 Crc32(const void* data, std::size_t length) { return sys::u32_Crc32(data, length); }

u32 Crc32String(const char* text) { return sys::u32_Crc32String(text); }

u32 Crc32WithTable(const void* data, std::size_t length, const u32* table) {
  const u8* p = static_cast<const u8*>(data);
  u32 crc = 0xFFFFFFFFu;
  // The byte 0xFF picks entry 0 and leaves 0x00FFFFFF, so the result is 0xFF000000. With no bytes,
  // neither pointer is read.
  for (; length > 0; --length) crc = table[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void BuildCrc32Table(u32 polynomial, u32* table) {
  if (table != nullptr) FillTable(u32_Reflect(polynomial), table);
}

u32 LookupHash2(const void* data, std::size_t length) {
  const u8* k = static_cast<const u8*>(data);
  u32 a = 0x9E3779B9u;
  u32 b = 0x9E3779B9u;
  u32 c = 0;
  std::size_t left = length;
  for (; left >= 12; left -= 12, k += 12) {
    a += u32_Load32(k);
    b += u32_Load32(k + 4);
    c += u32_Load32(k + 8);
    Mix(a, b, c);
  }
  c += static_cast<u32>(length);
  // The last bytes; c's lowest byte holds the length.
  switch (left) {
    // For 14 bytes one block is mixed and two are left: they enter the low half of a, and c has
    // gained 14.
    case 11: c += static_cast<u32>(k[10]) << 24; [[fallthrough]];
    case 10: c += static_cast<u32>(k[9]) << 16; [[fallthrough]];
    case 9: c += static_cast<u32>(k[8]) << 8; [[fallthrough]];
    case 8: b += static_cast<u32>(k[7]) << 24; [[fallthrough]];
    case 7: b += static_cast<u32>(k[6]) << 16; [[fallthrough]];
    case 6: b += static_cast<u32>(k[5]) << 8; [[fallthrough]];
    case 5: b += k[4]; [[fallthrough]];
    case 4: a += static_cast<u32>(k[3]) << 24; [[fallthrough]];
    case 3: a += static_cast<u32>(k[2]) << 16; [[fallthrough]];
    case 2: a += static_cast<u32>(k[1]) << 8; [[fallthrough]];
    case 1: a += k[0]; [[fallthrough]];
    default: break;
  }
  Mix(a, b, c);
  return c;
}

u32 SuperFastHash(const void* data, std::size_t length) {
  if (data == nullptr || length == 0) return 0;
  const u8* p = static_cast<const u8*>(data);
  u32 hash = static_cast<u32>(length);
  for (std::size_t blocks = length / 4; blocks > 0; --blocks, p += 4) {
    hash += u32_Load16(p);
    hash ^= ((hash << 5) ^ u32_Load16(p + 2)) << 11;
    hash += hash >> 11;
  }
  switch (length & 3) {
    case 3:
      hash += u32_Load16(p);
      hash ^= hash << 16;
      // The byte is unsigned, so 0x80 flips bit 25 alone and no sign bits spread upwards.
      hash ^= static_cast<u32>(p[2]) << 18;
      hash += hash >> 11;
      break;
    case 2:
      hash += u32_Load16(p);
      hash ^= hash << 11;
      hash += hash >> 17;
      break;
    case 1:
      hash += p[0];
      hash ^= hash << 10;
      hash += hash >> 1;
      break;
    default: break;
  }
  hash ^= hash << 3;
  hash += hash >> 5;
  hash ^= hash << 2;
  hash += hash >> 15;
  hash ^= hash << 10;
  return hash;
}

}  // namespace Wisp
