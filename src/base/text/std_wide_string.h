// 16-bit wide string services (char16_t text, UTF-16 units).
//
// They behave like their narrow counterparts in std_string.h, on 16-bit
// units; case folding touches 'a' to 'z' alone. Comparisons give the
// difference of the first differing units as unsigned 16-bit values; a narrow
// character met in a comparison is first widened with its sign (0xE9 counts
// as 0xFFE9), as STD_strtowcs widens it.
#pragma once

#include <cstddef>

#include "platform/sys/types.h"

// 'a' to 'z' become 'A' to 'Z'; every other value is returned unchanged.
i32 STD_toupperW(i32 c);

// Length; 0 for a null pointer.
u32 STD_wcslen(const char16_t* w);

// Copy including the terminator (sizes in characters). Returns dst.
char16_t* STD_wcscpy(char16_t* dst, u32 dstCount, const char16_t* src);
template <std::size_t N>
char16_t* STD_wcscpy(char16_t (&dst)[N], const char16_t* src) {
  return STD_wcscpy(dst, static_cast<u32>(N), src);
}

// Narrowing copy: the low byte of each character, terminated. Returns dst.
char* STD_wcscpy(char* dst, u32 dstSize, const char16_t* src);
template <std::size_t N>
char* STD_wcscpy(char (&dst)[N], const char16_t* src) {
  return STD_wcscpy(dst, static_cast<u32>(N), src);
}

// Copy at most n - 1 characters and always terminate; n = 0 writes nothing.
// The narrow form keeps the low byte of each character.
char16_t* STD_wcsncpy(char16_t* dst, const char16_t* src, u32 n);
char* STD_wcsncpy(char* dst, const char16_t* src, u32 n);

// First / last occurrence of c, or null (null for the terminator).
const char16_t* STD_wcschr(const char16_t* w, i32 c);
char16_t* STD_wcschr(char16_t* w, i32 c);
const char16_t* STD_wcsrchr(const char16_t* w, i32 c);
char16_t* STD_wcsrchr(char16_t* w, i32 c);

// Wide against narrow or wide; the i forms fold ASCII case first.
i32 STD_wcscmp(const char16_t* a, const char* b);
i32 STD_wcscmp(const char16_t* a, const char16_t* b);
i32 STD_wcscmpi(const char16_t* a, const char* b);
i32 STD_wcscmpi(const char16_t* a, const char16_t* b);
