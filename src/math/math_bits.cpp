/*
 * Sets, clears, flips and compares single bits or ranges of bits in an array of 32-bit words. Each
 * operation splits a bit number into a word index and a mask; ranges work on whole words where
 * they can, and the list tests compare bits one by one until the answer is settled.
 */
#include "math/math_bits.h"

namespace {

// The words are handled as unsigned values so that bit 31 shifts and masks
// without sign effects.
inline u32& Word(i32* words, i32 n) { return reinterpret_cast<u32*>(words)[n >> 5]; }
inline u32 Word(const i32* words, i32 n) { return reinterpret_cast<const u32*>(words)[n >> 5]; }
inline u32 Mask(i32 n) { return 1u << (n & 31); }

inline bool BitHasState(const i32* words, i32 n, i32 expected) {
  // Both sides become booleans first, so an expected value of 5 means "set" just as 1 does.
  return ((Word(words, n) & Mask(n)) != 0) == (expected != 0);
}

// Applies `set` (OR) or clear (AND NOT) of bits first..last.
void ChangeRange(i32* words, i32 first, i32 last, bool set) {
  if (first > last) return;
  u32* w = reinterpret_cast<u32*>(words);
  const i32 w0 = first >> 5, w1 = last >> 5;
  const u32 lo = static_cast<u32>(first) & 31u, hi = static_cast<u32>(last) & 31u;
  auto apply = [&](i32 index, u32 mask) { w[index] = set ? (w[index] | mask) : (w[index] & ~mask); };
  if (w0 == w1) {
    // (2 << 31) wraps to 0 in 32 bits, so hi = 31 gives every bit from lo up.
    apply(w0, (2u << hi) - (1u << lo));
    return;
  }
  // Bits 30 to 65 take the top two bits of word 0, all of word 1 and the low two bits of word 2.
  apply(w0, ~0u << lo);
  for (i32 i = w0 + 1; i < w1; ++i) w[i] = set ? ~0u : 0u;
  apply(w1, hi == 31 ? ~0u : (2u << hi) - 1u);
}

}  // namespace

void MTH_ArrayIntBitChange(i32* words, i32 n) { Word(words, n) ^= Mask(n); }
void MTH_ArrayIntBitSet(i32* words, i32 n) { Word(words, n) |= Mask(n); }
void MTH_ArrayIntBitClear(i32* words, i32 n) { Word(words, n) &= ~Mask(n); }
i32 MTH_b_ArrayIntBitTest(const i32* words, i32 n) { return (Word(words, n) & Mask(n)) != 0 ? 1 : 0; }

void MTH_ArrayIntBitSetRange(i32* words, i32 first, i32 last) { ChangeRange(words, first, last, true); }
void MTH_ArrayIntBitClearRange(i32* words, i32 first, i32 last) { ChangeRange(words, first, last, false); }

i32 MTH_b_ArrayIntBitAnd(const i32* words, const i32* bits, const i32* expected, i32 count, i32 ignored) {
  bool compared = false;
  for (i32 i = 0; i < count; ++i) {
    // Checked before any word is read, so an ignored number never serves as an index.
    if (bits[i] == ignored) continue;
    if (!BitHasState(words, bits[i], expected[i])) return 0;
    compared = true;
  }
  return compared ? 1 : 0;
}

i32 MTH_b_ArrayIntBitOr(const i32* words, const i32* bits, const i32* expected, i32 count, i32 ignored) {
  for (i32 i = 0; i < count; ++i)
    if (bits[i] != ignored && BitHasState(words, bits[i], expected[i])) return 1;
  return 0;
}
