// Numbers to text: the conversions behind the library's own printing.
//
// Integers (the `IntToText` family): digits 0-9 then lower-case letters in
// bases 2 to 36, a '-' for negative signed values. The text has at most 63
// characters (127 in the 16-bit-character forms; only a 64-bit value in base
// 2 with its sign is longer, and is cut). When it fits the destination it is
// copied with a terminating zero, otherwise its first size - 1 characters and
// a zero. A base outside 2..36 gives an empty text. Each returns the number of
// characters written (without the zero).
//
// `DoubleToText`: fixed-point with a number of decimals (at most 64): a '-'
// for negative values, the integer digits (none below 1), a point and the
// decimals without their trailing zeros (no point when none remain), or "0"
// when there are neither integer digits nor decimals. The value is rounded
// at the last decimal. A value of 10^65 or more gives an empty text.
#pragma once

#include "platform/sys/types.h"

namespace Wisp {

u32 UInt8ToText(char* destination, u32 size, u32 value, u32 base);  // the low 8 bits of the value
u32 UInt32ToText(char* destination, u32 size, u32 value, u32 base);
u32 UInt64ToText(char* destination, u32 size, u64 value, u32 base);
u32 IntToText(char* destination, u32 size, i32 value, u32 base);
inline u32 Int32ToText(char* destination, u32 size, i32 value, u32 base) {
  return IntToText(destination, size, value, base);
}
u32 Int64ToText(char* destination, u32 size, i64 value, u32 base);
u32 Int64ToDecimal(char* destination, u32 size, i64 value);
u32 UInt64ToDecimal(char* destination, u32 size, u64 value);

u32 UInt8ToText(char16_t* destination, u32 size, u32 value, u32 base);
u32 UInt32ToText(char16_t* destination, u32 size, u32 value, u32 base);
u32 UInt64ToText(char16_t* destination, u32 size, u64 value, u32 base);
u32 IntToText(char16_t* destination, u32 size, i32 value, u32 base);
inline u32 Int32ToText(char16_t* destination, u32 size, i32 value, u32 base) {
  return IntToText(destination, size, value, base);
}
u32 Int64ToText(char16_t* destination, u32 size, i64 value, u32 base);
u32 Int64ToDecimal(char16_t* destination, u32 size, i64 value);
u32 UInt64ToDecimal(char16_t* destination, u32 size, u64 value);

u32 DoubleToText(char* destination, u32 size, double value, u32 decimals);
u32 DoubleToText(char16_t* destination, u32 size, double value, u32 decimals);

}  // namespace Wisp
