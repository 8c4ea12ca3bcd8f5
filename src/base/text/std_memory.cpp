#include "base/text/std_memory.h"

#include <cstring>

// Empty ranges may come with null pointers, which the C library's calls do
// not accept: they return early.
i32 STD_memcmp(const void* a, const void* b, u32 n) { return n != 0 && std::memcmp(a, b, n) != 0 ? 1 : 0; }

i32 STD_memallzero(const void* p, u32 n) {
  const u8* bytes = static_cast<const u8*>(p);
  // Whole words first, then the tail.
  u32 i = 0;
  for (; i + 8 <= n; i += 8) {
    u64 word;
    std::memcpy(&word, bytes + i, 8);
    if (word != 0) return 1;
  }
  for (; i < n; ++i)
    if (bytes[i] != 0) return 1;
  return 0;
}

void* STD_memset(void* p, u32 pattern, u32 n) {
  u8* bytes = static_cast<u8*>(p);
  const u8 low = static_cast<u8>(pattern);
  if (n == 0) return p;
  if (pattern == low * 0x01010101u) {
    std::memset(p, low, n);
    return p;
  }
  const u32 words = n / 4;
  for (u32 i = 0; i < words; ++i) std::memcpy(bytes + 4 * i, &pattern, 4);
  for (u32 i = words * 4; i < n; ++i) bytes[i] = low;
  return p;
}

void STD_memclear(void* p, u32 n) { STD_memset(p, 0, n); }

void* STD_memcpy(void* dst, const void* src, u32 n) { return n != 0 ? std::memcpy(dst, src, n) : dst; }

void* STD_memmove(void* dst, const void* src, u32 n) {
  if (n == 0 || dst == src) return dst;
  return std::memmove(dst, src, n);
}
