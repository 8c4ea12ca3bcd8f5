#include "platform/sys/crc32.h"

#include <zlib.h>

#include <cstring>

namespace sys {

u32 u32_Crc32Continue(u32 crc, const void* data, std::size_t length) {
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
