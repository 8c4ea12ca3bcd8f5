// Narrow string and character services of the engine.
//
// Character classes are ASCII only: case folding touches 'a' to 'z' alone.
// Copies and appends never write past their destination: the forms that take
// no size take the destination as an array and deduce its size; code that
// holds only a pointer passes the size (in characters, terminator included)
// to the overload that takes one. When the text does not fit, these copy what
// fits, terminate, and report the fault in checked builds.
#pragma once

#include <cstddef>

#include "platform/sys/types.h"

// Characters.
// 'a' to 'z' become 'A' to 'Z'; every other value is returned unchanged.
i32 STD_toupper(i32 c);
// Whether the low byte of c is a printable ASCII character (0x20 to 0x7E).
i32 STD_isprint(i32 c);

// Lengths; 0 for a null pointer.
u32 STD_strlen(const char* s);
u32 STD_strnlen(const char* s, u32 n);

// Copy including the terminator. Returns dst.
char* STD_strcpy(char* dst, u32 dstSize, const char* src);
template <std::size_t N>
char* STD_strcpy(char (&dst)[N], const char* src) {
  return STD_strcpy(dst, static_cast<u32>(N), src);
}

// Copies at most n - 1 characters and always terminates; n = 0 writes
// nothing. Returns dst.
char* STD_strncpy(char* dst, const char* src, u32 n);

// Append including the terminator. Returns dst.
char* STD_strcat(char* dst, u32 dstSize, const char* src);
template <std::size_t N>
char* STD_strcat(char (&dst)[N], const char* src) {
  return STD_strcat(dst, static_cast<u32>(N), src);
}

// Appends at most n - 1 characters and terminates; n = 0 leaves dst
// unchanged. Returns dst.
char* STD_strncat(char* dst, const char* src, u32 n);

// First / last occurrence of c, or null; null when c is the terminator and,
// for the last occurrence, for an empty string.
const char* STD_strchr(const char* s, i32 c);
char* STD_strchr(char* s, i32 c);
const char* STD_strrchr(const char* s, i32 c);
char* STD_strrchr(char* s, i32 c);

// Difference of the first differing characters as signed 8-bit values; 0 when
// equal. The i forms fold 'a' to 'z' to upper case on both sides first; the n
// forms compare at most n characters (n <= 0 gives 0).
i32 STD_strcmp(const char* a, const char* b);
i32 STD_strcmpi(const char* a, const char* b);
i32 STD_strncmp(const char* a, const char* b, i32 n);
i32 STD_strncmpi(const char* a, const char* b, i32 n);

// Wildcard match: '*' matches any run of characters (the empty one too), '?'
// any one character, every other character itself (case counts). 1 or 0.
u32 STD_strmatch(const char* s, const char* pattern);

// First position in hay where needle occurs ignoring ASCII case, or null. An
// empty needle matches at the start of a non-empty hay; an empty hay gives
// null.
const char* STD_strstri(const char* hay, const char* needle);
char* STD_strstri(char* hay, const char* needle);

// 1 when, within the first n characters, only spaces, tabs, carriage returns
// and line feeds come before the terminator (or before n is reached).
u32 STD_strisempty(const char* s, u32 n);

// Copies into dst what follows the longest common leading part of s and
// prefix. Returns dst.
char* STD_strminstr(char* dst, u32 dstSize, const char* s, const char* prefix);
template <std::size_t N>
char* STD_strminstr(char (&dst)[N], const char* s, const char* prefix) {
  return STD_strminstr(dst, static_cast<u32>(N), s, prefix);
}

// Copies s (null counts as empty) into a new block of the engine arena and
// stores it in *out; *out is null when the arena is exhausted.
void STD_strdup(char** out, const char* s);
