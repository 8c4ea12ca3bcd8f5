// The movie library's printf-style formatter.
//
// Directives: '%', flags (- + space # 0 and an ignored apostrophe), width
// (digits or *), precision (.digits or .*), length (h, l: 32 bits; ll: 64
// bits), conversion: % c s d i u o x X p f F g G, D O U for ld lo lu, and
// the vector and matrix directives v2f..v4d and m22f..m44d (the argument is
// the address of the floats or doubles; matrices are written column by
// column of their stored rows). 'u' and 'o' both write decimal; 'g' writes
// fixed-point like 'f' with a default precision of 8; 'p' writes upper-case
// hexadecimal of at least 8 digits (a 64-bit address in full). Any other
// conversion character is written as it is.
//
// Each directive's text, and each vector or matrix text, is built in a
// 256-byte buffer and cut there; the result still counts the full length.
// Nothing allocates.
#pragma once

#include <cstdarg>

#include "platform/sys/types.h"

namespace ToveWisp {

// Writes at most size - 1 characters and a terminator (nothing when size is
// 0); returns the length of the whole expansion, whether or not it fitted.
i32 s32_FormatV(char* buffer, u32 size, const char* format, va_list args);
i32 s32_Format(char* buffer, u32 size, const char* format, ...);

}  // namespace ToveWisp
