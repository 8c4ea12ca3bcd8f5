/*
 * Turns numbers into text and copies, appends, upper-cases and searches strings in buffers the
 * caller owns. The integer functions reduce their value to a magnitude and a sign and share
 * WriteNumber. The fixed-point text takes its digits from the power table through WriteDigits,
 * first for the integer part and then for the scaled fraction.
 */
#include "tove/lib/wisp_string.h"

#include <cmath>

#include "tove/chunk/assert_hook.h"

namespace ToveWisp {

namespace Private {

const f64 g_powerMap[66] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
                            1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27,
                            1e28, 1e29, 1e30, 1e31, 1e32, 1e33, 1e34, 1e35, 1e36, 1e37, 1e38, 1e39, 1e40, 1e41,
                            1e42, 1e43, 1e44, 1e45, 1e46, 1e47, 1e48, 1e49, 1e50, 1e51, 1e52, 1e53, 1e54, 1e55,
                            1e56, 1e57, 1e58, 1e59, 1e60, 1e61, 1e62, 1e63, 1e64, 1e65};

}  // namespace Private

namespace {

constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// Writes `sign` (when not 0) then the digits of `value`, cut to the size.
char* WriteNumber(u64 value, char sign, char* buffer, u32 size, u32 base) {
  if (size == 0) return buffer;
  if (base < 2 || base > 36) {
    ReportAssert("base >= 2 && base <= 36", "", "str", __LINE__);
    buffer[0] = 0;
    return buffer;
  }
  // Digits come out lowest first and are copied back in reverse, so a cut drops the low ones:
  // 12345 in a buffer of 4 gives "123".
  char digits[64];
  u32 count = 0;
  do {
    digits[count++] = kDigits[value % base];
    value /= base;
  } while (value != 0 && count < 63);
  u32 at = 0;
  if (sign != 0 && at + 1 < size) buffer[at++] = sign;
  while (count > 0 && at + 1 < size) buffer[at++] = digits[--count];
  buffer[at] = 0;
  return buffer;
}

// Negating in unsigned arithmetic keeps the smallest i64 defined: its magnitude 2^63 does not fit
// an i64.
u64 Magnitude(i64 value) { return value < 0 ? 0 - static_cast<u64>(value) : static_cast<u64>(value); }

}  // namespace

char* pz_FromU8(u32 value, char* buffer, u32 size, u32 base) {
  return WriteNumber(value & 0xFF, 0, buffer, size, base);
}
char* pz_FromU32(u32 value, char* buffer, u32 size, u32 base) { return WriteNumber(value, 0, buffer, size, base); }
char* pz_FromU64(u64 value, char* buffer, u32 size, u32 base) { return WriteNumber(value, 0, buffer, size, base); }
char* pz_FromU64Dec(u64 value, char* buffer, u32 size) { return WriteNumber(value, 0, buffer, size, 10); }
char* pz_FromI32(i32 value, char* buffer, u32 size, u32 base) {
  return WriteNumber(Magnitude(value), value < 0 ? '-' : 0, buffer, size, base);
}
char* pz_FromI64(i64 value, char* buffer, u32 size, u32 base) {
  return WriteNumber(Magnitude(value), value < 0 ? '-' : 0, buffer, size, base);
}
char* pz_FromI64Dec(i64 value, char* buffer, u32 size) { return pz_FromI64(value, buffer, size, 10); }

namespace {

// Writes `count` digits of `value` from 10^(count-1) down, each the truncated
// quotient (at most 9), subtracted before the next; returns what is left.
f64 WriteDigits(f64 value, i32 count, char* out) {
  for (i32 i = count - 1; i >= 0; --i) {
    const f64 power = Private::g_powerMap[i];
    f64 digit = std::trunc(value / power);
    // Rounding in the division can push a quotient just outside 0 to 9, which would give a
    // character that is not a digit.
    if (digit > 9) digit = 9;
    if (digit < 0) digit = 0;
    *out++ = static_cast<char>('0' + static_cast<i32>(digit));
    value -= digit * power;
  }
  return value;
}

bool WriteWord(const char* word, i32 length, char* buffer, i32 size) {
  if (size < length + 1) return false;
  for (i32 i = 0; i <= length; ++i) buffer[i] = word[i];
  return true;
}

}  // namespace

char* pz_FromF64(f64 value, char* buffer, i32 size, u32 precision) {
  if (size <= 0) return buffer;
  if (std::isnan(value)) {
    WriteWord("nan", 3, buffer, size);
    return buffer;
  }
  if (std::isinf(value)) {
    WriteWord("inf", 3, buffer, size);
    return buffer;
  }
  if (std::fabs(value) > 1e64) {
    WriteWord("toobig", 6, buffer, size);
    return buffer;
  }
  if (precision >= 65) {
    // The power table ends at 10^65: such a precision cannot be written.
    ReportAssert("(U32)Precision < WISP_ARRAY_NELEMENT(Private::g_powerMap)", "", "str", 1863);
    buffer[0] = 0;
    return buffer;
  }
  const i32 p = static_cast<i32>(precision);
  char* out = buffer;
  i32 room = size;
  if (value < 0) {
    if (size < 2) {  // no room for the sign and its terminator
      buffer[0] = 0;
      return buffer;
    }
    *out++ = '-';
    --room;
    value = -value;
  }
  // Done before the integer digits are counted, because it can carry into a new one: 9.99995 with
  // precision 3 becomes 10.00005, so n is 2 and the text is "10.0". 3.14159 with precision 2
  // becomes 3.14259; the rest 0.14259 times 100 gives the digits 14.
  value += 1.0 / Private::g_powerMap[p + 1];
  i32 n = 0;
  while (n < 65 && value >= Private::g_powerMap[n]) ++n;
  // Sets aside the point and the terminator, plus the leading 0 when there is no integer digit.
  // "3.14" has n + p = 3 and so needs 5 bytes.
  room -= n == 0 ? 3 : 2;
  if (n + p > room || room <= 0) {
    *out = 0;
    return out;
  }
  char* digits = out;
  if (n == 0) {
    *out++ = '0';
  } else {
    value = WriteDigits(value, n, out);
    out += n;
  }
  if (p > 0) {
    *out++ = '.';
    WriteDigits(value * Private::g_powerMap[p], p, out);
    out += p;
    // Stops after p - 1 removals, so one fractional digit stays: with precision 4, "2.5000"
    // becomes "2.5" and "2.0000" becomes "2.0".
    for (i32 removed = 0; removed < p - 1 && out[-1] == '0'; ++removed) --out;
  }
  *out = 0;
  return digits;
}

u32 u32_StrCopyN(char* target, const char* source, u32 maxChars, u32 size) {
  if (target == nullptr) {
    ReportAssert("target", "", "str", __LINE__);
    return 0;
  }
  if (source == nullptr) {
    ReportAssert("source", "", "str", __LINE__);
    return 0;
  }
  if (size == 0) {
    ReportAssert("bufferSize != 0", "", "str", __LINE__);
    return 0;
  }
  // size is not 0 here, so size - 1 cannot wrap. The limit is tested before the source is read, so
  // a source without a terminator is fine if it has at least limit characters.
  const u32 limit = maxChars < size - 1 ? maxChars : size - 1;
  u32 n = 0;
  while (n < limit && source[n] != 0) {
    target[n] = source[n];
    ++n;
  }
  target[n] = 0;
  return n;
}

u32 u32_StrCopy(char* target, const char* source, u32 size) { return u32_StrCopyN(target, source, size, size); }

// Returns only the number of characters added, not the new total length.
u32 u32_StrAppend(char* target, const char* source, u32 maxChars, u32 size) {
  if (target == nullptr) {
    ReportAssert("target", "", "str", __LINE__);
    return 0;
  }
  u32 length = 0;
  while (length < size && target[length] != 0) ++length;
  // A target without a terminator inside its size has no room left.
  if (length >= size) return 0;
  return u32_StrCopyN(target + length, source, maxChars, size - length);
}

// The target needs room for the whole source and its terminator, as no size is checked. The cast
// to u8 keeps characters above 0x7F from becoming negative indexes. Each byte is read before its
// place is written, which lets the in-place form pass the same pointer twice.
u32 u32_StrToUpper(char* target, const char* source) {
  u32 n = 0;
  for (; source[n] != 0; ++n) target[n] = static_cast<char>(Private::g_upperCaseTable[static_cast<u8>(source[n])]);
  target[n] = 0;
  return n;
}

u32 u32_StrToUpperInPlace(char* text) { return u32_StrToUpper(text, text); }

const char* pz_StrFindChar(const char* text, char c) {
  for (;; ++text) {
    // Compared before the end test, so that searching for 0 succeeds.
    if (*text == c) return text;
    if (*text == 0) return nullptr;
  }
}

}  // namespace ToveWisp
