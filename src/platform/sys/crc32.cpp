#include "platform/sys/crc32.h"

#include <zlib.h>

#include <cstring>

namespace sys {

namespace {

// Below this many bytes zlib's set-up costs more than its wide steps save
// (shader code and cache records are tens of bytes): eight tables take
// eight bytes a step instead.
constexpr std::size_t kShortCrcBytes = 256;

struct SliceTables {
  u32 t[8][256];
  SliceTables() {
    for (u32 i = 0; i < 256; ++i) {
      u32 c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
      for (u32 i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
};

u32 u32_ShortCrc(u32 crc, const u8* p, std::size_t n) {
  static const SliceTables tables;
  const auto& t = tables.t;
  crc = ~crc;
  for (; n >= 8; p += 8, n -= 8) {
    // Little-endian words, as the bytes come.
    const u32 a = (p[0] | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16) | (static_cast<u32>(p[3]) << 24)) ^ crc;
    const u32 b = p[4] | (static_cast<u32>(p[5]) << 8) | (static_cast<u32>(p[6]) << 16) | (static_cast<u32>(p[7]) << 24);
    crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^ t[3][b & 0xFF] ^
          t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
  }
  for (; n > 0; --n) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
  return ~crc;
}

}  // namespace

u32 u32_Crc32Continue(u32 crc, const void* data, std::size_t length) {
  if (length < kShortCrcBytes) return u32_ShortCrc(crc, static_cast<const u8*>(data), length);
  const Bytef* p = static_cast<const Bytef*>(data);
  uLong c = crc;
  // zlib takes at most a uInt of bytes per call.
  while (length > 0) {
    const uInt piece = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
    c = ::crc32(c, p, piece);
    p += piece;
    length -= piece;
  }
  return static_cast<u32>(c);
}

u32 u32_Crc32(const void* data, std::size_t length) { return u32_Crc32Continue(0, data, length); }

u32 u32_Crc32String(const char* text) { return text == nullptr ? 0 : u32_Crc32(text, std::strlen(text)); }

}  // namespace sys
