#include "base/text/std_hash.h"

#include <array>

namespace {

// Entry i is i put through eight steps of: shift right by one, and when the
// bit shifted out was 1, exclusive-or with the generator. Built by the
// compiler, so that no thread ever sees it half made.
constexpr std::array<u32, 256> kCrcTable = [] {
  std::array<u32, 256> table{};
  for (u32 i = 0; i < 256; ++i) {
    u32 c = i;
    for (int step = 0; step < 8; ++step) c = (c & 1) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[i] = c;
  }
  return table;
}();

}  // namespace

u32 STD_HashString(const char* s) {
  if (s == nullptr) return 0;
  u32 crc = 0xFFFFFFFFu;
  for (; *s != 0; ++s) crc = (crc >> 8) ^ kCrcTable[(crc ^ static_cast<u8>(*s)) & 0xFF];
  return ~crc;
}
