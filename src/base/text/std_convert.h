// Number and text conversions of the engine.
//
// Number to text: the forms that take no size take the destination as an
// array and deduce its size; code holding only a pointer passes the size (in
// characters, terminator included). Text that does not fit is cut and
// terminated, and the fault is reported in checked builds.
//
// Text to number: ASCII digits only; the decimal point of STD_atof is '.'
// whatever locale the process has chosen.
//
// Conversions into module buffers: each result stays valid until the next
// call of the same function or STD_CleanStatic. The buffers come from the
// engine arena and are shared by all threads without a lock.
//
// Locale conversions (STD_mbstowcs, STD_wcstombs): the engine's multibyte
// text is UTF-8 and its wide text UTF-16, whatever locale the process has
// chosen. Text that is not valid in its encoding (bad UTF-8 sequences,
// unpaired surrogates) cannot be converted and gives null.
#pragma once

#include <cstddef>

#include "platform/sys/types.h"

// Writes value in base 2 to 36 (digits 0 to 9, then 'A' to 'Z'); a negative
// value as '-' and the digits of its magnitude (-2147483648 included). Another
// base writes an empty text. Returns buf.
char* STD_itoa(char* buf, u32 size, i32 value, u32 base);
template <std::size_t N>
char* STD_itoa(char (&buf)[N], i32 value, u32 base) {
  return STD_itoa(buf, static_cast<u32>(N), value, base);
}
char* STD_uitoa(char* buf, u32 size, u32 value, u32 base);
template <std::size_t N>
char* STD_uitoa(char (&buf)[N], u32 value, u32 base) {
  return STD_uitoa(buf, static_cast<u32>(N), value, base);
}

// An optional '+' or '-', then decimal digits up to the first non-digit; no
// leading blanks are skipped; the value wraps modulo 2^32 instead of
// overflowing. "12ab" gives 12, "" and null give 0.
i32 STD_atoi(const char* s);
// An optional 0x or 0X, then hexadecimal digits of either case up to the
// first other character.
i32 STD_atox(const char* s);
// The C library's reading of a decimal or hexadecimal floating-point text
// (leading blanks skipped), in the "C" locale, narrowed to single precision.
f32 STD_atof(const char* s);

// Prints x with "%f". Returns buf.
char* STD_ftoa(char* buf, u32 size, f32 x);
template <std::size_t N>
char* STD_ftoa(char (&buf)[N], f32 x) {
  return STD_ftoa(buf, static_cast<u32>(N), x);
}
// Prints x with "%.Nf", N = decimals. Returns buf.
char* STD_ftoa_dec(char* buf, u32 size, f32 x, u32 decimals);
template <std::size_t N>
char* STD_ftoa_dec(char (&buf)[N], f32 x, u32 decimals) {
  return STD_ftoa_dec(buf, static_cast<u32>(N), x, decimals);
}

// Each byte, terminator included, widened with its sign (0x80 to 0xFF become
// 0xFF80 to 0xFFFF). Null for null or when the arena is exhausted.
char16_t* STD_strtowcs(const char* s);
// The low byte of each character, terminator included. Null for null or when
// the arena is exhausted.
char* STD_wcstostr(const char16_t* w);
// UTF-8 to UTF-16 (see above); null for null, for invalid text or when the
// arena is exhausted. The buffer is resized to the exact need on each call.
char16_t* STD_mbstowcs(const char* s);
// UTF-16 to UTF-8, same rules.
char* STD_wcstombs(const char16_t* w);
// Frees the buffers of STD_strtowcs and STD_wcstostr.
void STD_CleanStatic();
