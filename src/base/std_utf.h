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

// Decodes the code point at p (p[0] != 0) and advances p past it. An invalid
// sequence gives kInvalid and advances p by one unit. Never reads past a 0.
u32 u32_DecodeUtf8(const char*& p);
u32 u32_DecodeUtf16(const char16_t*& p);

// Number of units the code point takes (cp <= 0x10FFFF, not a surrogate).
inline u32 u32_Utf8Units(u32 cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }
inline u32 u32_Utf16Units(u32 cp) { return cp < 0x10000 ? 1 : 2; }

// Writes the units of cp; returns their number.
u32 u32_EncodeUtf8(u32 cp, char* out);
u32 u32_EncodeUtf16(u32 cp, char16_t* out);

}  // namespace utf
