/*
 * Leaves the hashing to the platform's CRC-32 and returns its result.
 */
#include "base/text/std_hash.h"

#include "platform/sys/crc32.h"

u32 STD_HashString(const char* s) { return sys::u32_Crc32String(s); }
