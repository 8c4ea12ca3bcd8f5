// Byte services of the engine: comparison, fill, copy and move of memory
// blocks. Sizes are in bytes.
#pragma once

#include "platform/sys/types.h"

// 0 when the n bytes are equal, 1 otherwise (no ordering).
i32 STD_memcmp(const void* a, const void* b, u32 n);

// 0 when all n bytes are zero, 1 otherwise.
i32 STD_memallzero(const void* p, u32 n);

// Writes the 32-bit pattern into each of the n / 4 whole words and the
// pattern's low byte into each of the n mod 4 trailing bytes. A pattern whose
// four bytes are equal (0, 0xFFFFFFFF, 0xCACACACA) is therefore a byte fill;
// others fill words (0xFF000000 over 6 bytes: the word, then two zero bytes).
// Returns p.
void* STD_memset(void* p, u32 pattern, u32 n);

// STD_memset(p, 0, n).
void STD_memclear(void* p, u32 n);

// Forward copy; the regions must not overlap. Returns dst.
void* STD_memcpy(void* dst, const void* src, u32 n);

// Copy between regions that may overlap. Returns dst.
void* STD_memmove(void* dst, const void* src, u32 n);

// The same word with its four bytes in reverse order (big-endian fields of
// stored data).
inline constexpr u32 STD_u32_SwapBytes(u32 v) {
  return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}
