// The library's own printf-style formatter, over 8-bit and over 16-bit
// characters (char16_t; wide text is 16-bit throughout the library).
//
// A conversion is '%', flags ('-' left-justify, '0' zero padding, '+' and
// ' ' sign, '#' alternate form, '\'' accepted and ignored), width (digits or
// '*'; negative: left-justified), precision ('.' then digits or '*';
// negative: none; '.' alone: 0), length ('h', 'l', 'll') and a letter:
//   d i      signed decimal;  u unsigned;  o octal (with '#', a leading 0)
//   x X      hexadecimal (with '#' and a value other than 0, 0x or 0X)
//   D O U    as ld, lo, lu
//   p        a pointer: upper-case hexadecimal of at least 8 digits, no prefix
//   c        one character from an integer argument
//   s        a string (wide in the wide formatter); null prints nothing; the
//            precision limits the characters read
//   f g      a double in fixed notation, precision digits after the point
//            (default 6), never an exponent ('+' and ' ' apply to it too)
//   v2f v3f v4f  a pointer to 2, 3 or 4 floats; v2d v3d v4d to doubles: the
//            components formatted with "%<width>.<precision>f" (or g) each,
//            separated by one space, into a 256-character buffer
//   %%       a percent sign; any other letter prints itself; a '%' at the
//            end of the format prints nothing.
// Length 'l' means 32 bits (i32 / u32 arguments), as on the system the
// library was designed on; 'll' means 64 bits; 'h' 16 bits.
//
// Integers: the precision is the least number of digits (default 1; a
// precision of 0 prints no digit for 0); with '0' and without '-' zeros fill
// the width after the sign or prefix, otherwise spaces pad on the left (or on
// the right with '-').
//
// Every formatter writes at most capacity - 1 characters and a terminator
// (nothing at all for a capacity of 0 or a null buffer, which only measures)
// and returns the length of the whole output.
#pragma once

#include <cstdarg>

#include "platform/sys/types.h"

namespace Wisp {

i32 FormatTextV(char* buffer, u32 capacity, const char* format, va_list args);
i32 FormatText(char* buffer, u32 capacity, const char* format, ...);
i32 FormatWideTextV(char16_t* buffer, u32 capacity, const char16_t* format, va_list args);
i32 FormatWideText(char16_t* buffer, u32 capacity, const char16_t* format, ...);

// Writes `value` without an exponent, rounded at `digits` digits after the
// point (no point for 0 digits), bounded like the formatters; returns the
// whole length.
i32 FormatFixed(double value, char* buffer, u32 size, u32 digits);

// The capacity of the vector sub-format buffers.
constexpr u32 kVectorFormatSize = 128;
// Builds n items "%<width>.<precision>f" (or g for doubles) separated by one
// space into a buffer of kVectorFormatSize characters; n = 0 gives "".
void BuildVectorFormat(char* buffer, i32 width, i32 precision, u32 n, bool doubles);
void BuildWideVectorFormat(char16_t* buffer, i32 width, i32 precision, u32 n, bool doubles);

}  // namespace Wisp
