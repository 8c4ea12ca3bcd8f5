// Formatted printing into narrow (char) and 16-bit wide (char16_t) text.
//
// Formats follow the printf family of the system the engine was written for:
// - flags - + space # 0, width and precision (numbers or *);
// - sizes: hh, h, l (32 bits: `long` is a 32-bit type in engine code), ll,
//   I64 (64 bits), I32 (32 bits), I, z, t, j (pointer-sized); L is ignored
//   (long double is double there);
// - conversions d i u o x X, e E f F g G a A, c C, s S, p, %%;
// - %s and %c take text of the format's own width, %S and %C text of the
//   other width (in a narrow format %S is a char16_t string; in a wide format
//   %S is a char string); h forces narrow, l and w force wide;
// - %p prints the address as 16 upper-case hexadecimal digits;
// - %n writes nothing (its argument is skipped);
// - an unknown conversion is copied to the output as written.
// Narrow text meets wide text as UTF-8 (std_utf.h); invalid units become
// U+FFFD. Numbers are printed with the decimal point '.', whatever the locale.
// Width and precision of strings count output units; text of the other width
// is converted a whole character at a time, so a precision never splits one.
//
// Every call is bounded by its destination: it writes at most size - 1
// characters and always a terminator (nothing at all when size is 0). The
// result is the number of characters written without the terminator when the
// whole text fit, -1 when it was cut.
//
// Functions without a size take the destination as an array and deduce its
// size; code that holds only a pointer uses the overload with an explicit
// size. A cut in one of those is reported as a fault in checked builds: the
// caller expected the text to fit.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "platform/sys/types.h"

// The two formatting cores: `size` in characters, terminator included.
i32 STD_vsnprintf(char* dst, u32 size, const char* format, va_list args);
i32 STD_vsnwprintf(char16_t* dst, u32 size, const char16_t* format, va_list args);

// Bounded printing; size (in characters) of 0 or less writes nothing.
i32 STD_snprintf(char* dst, i32 size, const char* format, ...);
i32 STD_snwprintf(char16_t* dst, i32 count, const char16_t* format, ...);

// Printing into a destination the caller expects to be large enough.
i32 STD_sprintf(char* dst, u32 size, const char* format, ...);
i32 STD_swprintf(char16_t* dst, u32 count, const char16_t* format, ...);
i32 STD_vsprintf(char* dst, u32 size, const char* format, va_list args);
i32 STD_vswprintf(char16_t* dst, u32 count, const char16_t* format, va_list args);

template <std::size_t N>
i32 STD_sprintf(char (&dst)[N], const char* format, ...) {
  va_list args;
  va_start(args, format);
  const i32 written = STD_vsprintf(dst, static_cast<u32>(N), format, args);
  va_end(args);
  return written;
}

template <std::size_t N>
i32 STD_swprintf(char16_t (&dst)[N], const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const i32 written = STD_vswprintf(dst, static_cast<u32>(N), format, args);
  va_end(args);
  return written;
}

// Passed as maxCount: copy or print as much as fits, cutting the rest.
constexpr u32 STD_TRUNCATE = 0xFFFFFFFFu;

// Copies min(length of src, maxCount) characters and a terminator into dst of
// dstSize characters. Returns 0; 80 when maxCount is STD_TRUNCATE and the text
// was cut to dstSize - 1 characters; 34 (dst emptied) when the text does not
// fit otherwise; 22 for a null dst, a size of 0 or a null src (dst emptied
// when it can be).
i32 STD_strncpy_s(char* dst, u32 dstSize, const char* src, u32 maxCount);

// Prints at most min(maxCount, dstSize - 1) characters and a terminator.
// Returns the number of characters written, or -1 when the text was cut or
// dst is null or dstSize is 0.
i32 STD_vsnprintf_s(char* dst, u32 dstSize, u32 maxCount, const char* format, va_list args);
