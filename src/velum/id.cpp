/*
 * Hashes names into CRC-32 ids through a 256-entry table that both Compute overloads share, with
 * one table lookup per byte.
 */
#include "velum/id.h"

namespace velum {
namespace {

struct CrcTable {
  UInt32 entries[256];
  CrcTable() {
    for (UInt32 i = 0; i < 256; ++i) {
      UInt32 c = i;
      // Eight shifts, low bit first: entry 1 comes out as 0x77073096, while entry 0 stays 0.
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entries[i] = c;
    }
  }
};

// Built on the first id computed.
const UInt32* IdCrcTable() {
  static const CrcTable table;
  return table.entries;
}

}  // namespace

UInt32 Id::Compute(const char* str) {
  if (!VELUM_CHECK(str)) return 0;
  const UInt32* table = IdCrcTable();
  UInt32 crc = 0xFFFFFFFFu;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(str); *p != 0; ++p)
    crc = table[(crc ^ *p) & 0xFFu] ^ (crc >> 8);
  return ~crc;
}

// Zero bytes inside the length are hashed too, whereas the other overload stops at the first one;
// length 0 gives 0.
UInt32 Id::Compute(const char* bytes, std::size_t length) {
  const UInt32* table = IdCrcTable();
  UInt32 crc = 0xFFFFFFFFu;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < length; ++i) crc = table[(crc ^ p[i]) & 0xFFu] ^ (crc >> 8);
  return ~crc;
}

Id::Id(const char* str) : m_value(Compute(str)) {}

Id::Id(const String& str) : m_value(Compute(str.c_str(), str.size())) {}

}  // namespace velum
