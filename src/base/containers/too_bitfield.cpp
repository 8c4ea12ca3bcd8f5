/*
 * Allocates and clears the words of a bit set and tests its first n bits a whole word at a time,
 * masking the last partial word.
 */
#include "base/containers/too_bitfield.h"

#include <cstring>

#include "base/memory/memory_arena.h"

void TOObitfield::Create(u32 bits) {
  const u32 bytes = (bits / 32 + 1) * 4;  // at most 0x20000000 bytes: no overflow
  void* p = MEM_gpo_Main->p_Realloc(mpu32_Words, bytes);
  // The field still owns its old words when reallocation fails, so Destroy releases them.
  if (p == nullptr) {
    Destroy();
    return;
  }
  mpu32_Words = static_cast<u32*>(p);
  mu32_Bytes = bytes;
  std::memset(mpu32_Words, 0, bytes);
}

void TOObitfield::Destroy() {
  MEM_gpo_Main->Free(mpu32_Words);
  mpu32_Words = nullptr;
  mu32_Bytes = 0;
}

namespace {

// 1 when every one of bits 0 to n - 1 of `words` equals `set`.
u32 AllEqual(const u32* words, u32 n, bool set) {
  const u32 want = set ? 0xFFFFFFFFu : 0u;
  const u32 full = n / 32;
  for (u32 i = 0; i < full; ++i)
    if (words[i] != want) return 0;
  const u32 rest = n & 31;
  // A multiple of 32 ends here without reading words[full]. Otherwise, n = 37 gives full = 1, rest
  // = 5 and mask 0x1F.
  if (rest == 0) return 1;
  const u32 mask = (1u << rest) - 1;
  return (words[full] & mask) == (want & mask);
}

}  // namespace

u32 TOObitfield::b_IsAllClear(u32 n) const { return mpu32_Words == nullptr ? 1 : AllEqual(mpu32_Words, n, false); }

u32 TOObitfield::b_IsAllSet(u32 n) const { return mpu32_Words == nullptr ? 0 : AllEqual(mpu32_Words, n, true); }

void TOObitfield::ClearAll() {
  if (mpu32_Words != nullptr) std::memset(mpu32_Words, 0, mu32_Bytes);
}
