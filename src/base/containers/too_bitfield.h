// TOObitfield: a growable set of bits in arena storage.
//
// Bit n lives in word n / 32, bit n % 32. The storage always holds one word
// more than bits / 32. Bits are not checked against the storage; without
// storage, setting and clearing do nothing and every bit reads as clear.
// Like TOOarray the record has no destructor: its owner calls Destroy.
#pragma once

#include "platform/sys/types.h"

class TOObitfield {
 public:
  TOObitfield() = default;

  // (Re)allocates bits / 32 + 1 words, all clear. When the storage cannot be
  // had the bit field is left without storage.
  void Create(u32 bits);
  void Destroy();

  void SetBit(u32 n) {
    if (mpu32_Words != nullptr) mpu32_Words[n >> 5] |= 1u << (n & 31);
  }
  void ClearBit(u32 n) {
    if (mpu32_Words != nullptr) mpu32_Words[n >> 5] &= ~(1u << (n & 31));
  }
  u32 b_IsBitSet(u32 n) const { return mpu32_Words != nullptr ? (mpu32_Words[n >> 5] >> (n & 31)) & 1u : 0; }
  // 1 when bits 0 to n - 1 are all clear (also without storage).
  u32 b_IsAllClear(u32 n) const;
  // 1 when bits 0 to n - 1 are all set (0 without storage).
  u32 b_IsAllSet(u32 n) const;
  void ClearAll();

  u32* p_GetWords() const { return mpu32_Words; }
  u32 u32_GetSizeInBytes() const { return mu32_Bytes; }

 private:
  u32* mpu32_Words = nullptr;
  u32 mu32_Bytes = 0;
};
