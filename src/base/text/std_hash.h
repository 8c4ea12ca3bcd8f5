// The string hash of the engine: the standard CRC-32 (reflected generator
// 0xEDB88320, initial value 0xFFFFFFFF, final complement) of the string's
// bytes up to the terminator, taken as unsigned and without case folding. It
// equals zlib's crc32 of the same bytes. Tables keyed by name use it.
#pragma once

#include "platform/sys/types.h"

// 0 for null and for the empty string.
u32 STD_HashString(const char* s);
