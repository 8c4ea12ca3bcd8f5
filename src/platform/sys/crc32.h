#pragma once

// The standard CRC-32 (reflected polynomial 0xEDB88320, initial value
// 0xFFFFFFFF, final complement: zlib's and PNG's), one implementation for
// the engine's base services and for the Wisp library. Long runs of bytes go
// through zlib's crc32, which is several times faster than a table walk a
// byte at a time; short ones through eight tables, where zlib's set-up
// would dominate.

#include <cstddef>

#include "platform/sys/types.h"

namespace sys {

// The CRC of length bytes; 0 for no bytes.
u32 u32_Crc32(const void* data, std::size_t length);
// Continues a CRC (the value a call returned) over more bytes.
u32 u32_Crc32Continue(u32 crc, const void* data, std::size_t length);
// The CRC of a zero-terminated text's bytes, without the terminator; 0 for
// null and for the empty text.
u32 u32_Crc32String(const char* text);

}  // namespace sys
