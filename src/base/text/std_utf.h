// UTF-8 and UTF-16 code units.
//
// Narrow text given to the engine's locale conversions and to the wide
// printing of narrow strings is UTF-8; wide text is UTF-16 (16-bit units).
// Decoding is strict: overlong forms, encoded surrogates, values above
// U+10FFFF, truncated sequences and unpaired surrogates are invalid.
#pragma once

#include "platform/sys/types.h"

namespace utf {

constexpr u32 kInvalid = 0xFFFFFFFFu;
constexpr u32 kReplacement = 0xFFFD;

// Each function has a UTF-8 (char) and a UTF-16 (char16_t) form, chosen by
// the unit type, so that code converting between the two is written once.

// Decodes the code point at p (p[0] != 0) and advances p past it. An invalid
// sequence gives kInvalid and advances p by one unit. Never reads past a 0.
u32 u32_Decode(const char*& p);
u32 u32_Decode(const char16_t*& p);

// Writes the units of cp (cp <= 0x10FFFF, not a surrogate); returns their
// number.
u32 u32_Encode(u32 cp, char* out);
u32 u32_Encode(u32 cp, char16_t* out);

// Number of units of type C that cp takes (same condition).
template <class C>
u32 u32_Units(u32 cp) {
  if constexpr (sizeof(C) == 1) {
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  } else {
    return cp < 0x10000 ? 1 : 2;
  }
}

}  // namespace utf
