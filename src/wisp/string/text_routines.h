// The library's routines over zero-terminated texts (bytes unless said
// otherwise). Comparisons read bytes as signed 8-bit values. Routines that
// take a destination size never write past it.
#pragma once

#include <cstddef>

#include "platform/sys/types.h"

namespace Wisp {

// An ASCII letter in lower case; other bytes as they are.
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// --- Lengths and searches (four or eight bytes a step once aligned; the
// results are those of the plain byte-by-byte definitions) ---

std::size_t TextLength(const char* text);
// In 16-bit characters.
std::size_t WideTextLength(const char16_t* text);
// The first occurrence of the character, or null when the text ends first
// (searching for 0 finds the terminator).
const char* FindChar(const char* text, char c);

// --- Copies ---

// Copies with the zero; the characters copied.
u32 StrCopy(char* destination, const char* source);
// Appends at the destination's end; the characters appended.
u32 StrAppend(char* destination, const char* source);
// Copies at most min(count, size - 1) characters and always terminates
// within size (nothing for size 0); the characters copied (size - 1 when the
// size cut the source; 0 for an empty or null source).
u32 StrCopyBounded(char* destination, const char* source, u32 count, u32 size);
u32 WStrCopyBounded(char16_t* destination, const char16_t* source, u32 count, u32 size);
// At most 63 (254) characters, terminated: destinations of 64 (255) bytes.
// A null or empty source gives an empty destination.
void StrCopy64(char* destination, const char* source);
void StrCopy255(char* destination, const char* source);

// --- Comparisons ---

// At most n characters, stopping where both texts end; -1, 0 or 1.
i32 StrCompareN(const char* a, const char* b, u32 n);
// Compares `count` bytes with the text: on a difference the signed
// difference of the two bytes; else -1 when the text goes on, 0 when it ends.
i32 StrCompareCounted(const char* bytes, u32 count, const char* text);
// A full comparison reading '/' as '\'; -1, 0 or 1.
i32 PathCompare(const char* a, const char* b);
// The same with 'A' to 'Z' read as lower case.
i32 PathCompareNoCase(const char* a, const char* b);

// --- Searches ---

// The last occurrence before the terminator, searching down to the second
// character (the first is not examined); null when none.
const char* StrFindLast(const char* text, char c);
// The last occurrence of the pattern within the counted bytes, searched
// backwards; the bytes themselves for an empty pattern or a count of 0; null
// when none.
const char* StrFindLastSubstring(const char* bytes, u32 count, const char* pattern);

// --- Case ---

// Upper-cases in place through a 256-entry table ('a'-'z', 0xE0-0xEF,
// 0xF1-0xF6, 0xF8-0xFD; every other byte unchanged); the length.
u32 StrUpper(char* text);
// Upper-cases 16-bit characters with the run-time library's towupper into
// the destination (with its terminator); the count.
u32 WStrUpper(char16_t* destination, const char16_t* source);

// --- Others ---

// '*' matches any run (also empty), '?' any one character, others
// themselves (case-sensitive); after the text only '*' may remain.
bool WildcardMatch(const char* pattern, const char* text);
// Skips spaces, takes one optional '-' and the decimal digits after it (the
// value wraps like a 32-bit register); the position after the digits.
const char* ParseInt(const char* text, i32* value);
inline u64 Max64(u64 a, u64 b) { return a > b ? a : b; }

}  // namespace Wisp
