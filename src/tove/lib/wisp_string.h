// The movie library's number texts and bounded string functions. None of
// them allocates; texts that do not fit their buffer are cut and terminated.
#pragma once

#include "platform/sys/types.h"

namespace ToveWisp {

namespace Private {
// 10^0 to 10^65, the powers the fixed-point text works with.
extern const f64 g_powerMap[66];
// The upper-case table: a-z and the Latin-1 letters 0xE0-0xEF, 0xF1-0xF6
// and 0xF8-0xFD to the same value minus 0x20; every other byte to itself.
struct ByteTable {
  u8 bytes[256];
  constexpr u8 operator[](u32 i) const { return bytes[i]; }
};
constexpr ByteTable MakeUpperCaseTable() {
  ByteTable table{};
  for (u32 c = 0; c < 256; ++c) {
    const bool lower =
        (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xEF) || (c >= 0xF1 && c <= 0xF6) || (c >= 0xF8 && c <= 0xFD);
    table.bytes[c] = static_cast<u8>(lower ? c - 0x20 : c);
  }
  return table;
}
inline constexpr ByteTable g_upperCaseTable = MakeUpperCaseTable();
}  // namespace Private

// The value's digits in base 2 to 36 (0-9 then a-z), most significant first,
// at most 63 of them; a text that does not fit is cut to size - 1 characters.
// Size 0 writes nothing. Each returns the buffer.
char* pz_FromU8(u32 value, char* buffer, u32 size, u32 base);  // the low 8 bits
char* pz_FromU32(u32 value, char* buffer, u32 size, u32 base);
char* pz_FromU64(u64 value, char* buffer, u32 size, u32 base);
char* pz_FromU64Dec(u64 value, char* buffer, u32 size);
char* pz_FromI32(i32 value, char* buffer, u32 size, u32 base);  // '-' then the magnitude
char* pz_FromI64(i64 value, char* buffer, u32 size, u32 base);
char* pz_FromI64Dec(i64 value, char* buffer, u32 size);

// Fixed-point text of `value` with `precision` fractional digits (trailing
// zeros removed, one kept): "nan", "inf", "toobig" above 1e64. Returns the
// first digit (after a '-'). In place of rounding, a tenth of the last
// digit's unit is added before the digits are truncated.
char* pz_FromF64(f64 value, char* buffer, i32 size, u32 precision);

// Copies at most min(maxChars, size - 1) characters, stopping at the
// source's end, and terminates; returns the characters copied.
u32 u32_StrCopyN(char* target, const char* source, u32 maxChars, u32 size);
u32 u32_StrCopy(char* target, const char* source, u32 size);
// Copies behind the target's terminator, within the target's size.
u32 u32_StrAppend(char* target, const char* source, u32 maxChars, u32 size);
// Through the upper-case table; return the length.
u32 u32_StrToUpper(char* target, const char* source);
u32 u32_StrToUpperInPlace(char* text);
// The first occurrence of `c` (0 finds the terminator), or null.
const char* pz_StrFindChar(const char* text, char c);

}  // namespace ToveWisp
