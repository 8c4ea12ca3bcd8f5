/*
 * Turns integers and doubles into 8-bit or 16-bit character texts. The integer entry points pass
 * through Unsigned or Signed, where Digits builds the text in a local buffer and Copy cuts it to
 * the destination. Double lets std::to_chars round the magnitude, then trims and reassembles the
 * pieces itself. Nothing is kept between calls.
 */
#include "wisp/string/number_text.h"

#include <charconv>
#include <cmath>

namespace Wisp {
namespace {

constexpr u32 kNarrowLimit = 63;
constexpr u32 kWideLimit = 127;
constexpr u32 kMaxDecimals = 64;
constexpr u32 kMaxIntegerDigits = 65;  // the table of powers of ten ends at 10^64

template <class C>
constexpr u32 Limit() {
  // The character size picks the limit: 63 for char, 127 for char16_t. Digits gives at most 65
  // characters, so only the narrow limit can cut an integer.
  return sizeof(C) == 1 ? kNarrowLimit : kWideLimit;
}

// Copies the first min(n, limit, size - 1) characters and a zero.
template <class C>
u32 Copy(C* destination, u32 size, const char* text, u32 n) {
  // Nothing is written here, not even the zero. The test also keeps size - 1 below from wrapping
  // when size is 0.
  if (destination == nullptr || size == 0) return 0;
  if (n > Limit<C>()) n = Limit<C>();
  if (n > size - 1) n = size - 1;
  for (u32 i = 0; i < n; ++i) destination[i] = static_cast<C>(static_cast<unsigned char>(text[i]));
  destination[n] = 0;
  return n;
}

// The text of a magnitude (with a '-' when negative) into `out` (room for
// 66 characters); its length, 0 for a base outside 2..36.
u32 Digits(char* out, u64 magnitude, bool negative, u32 base) {
  // The length 0 makes Copy write just the terminator, so a bad base gives an empty text.
  if (base < 2 || base > 36) return 0;
  // The longest case is a full 64-bit value in base 2, which takes 64 digits.
  char reversed[64];
  u32 n = 0;
  // The body runs once even for 0, which gives "0". Digits come out lowest first: 26 in base 16
  // stores 'a' (10), then '1', and the loop at the end turns them round into "1a".
  do {
    const u32 d = static_cast<u32>(magnitude % base);
    reversed[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
    magnitude /= base;
  } while (magnitude != 0);
  u32 length = 0;
  if (negative) out[length++] = '-';
  while (n != 0) out[length++] = reversed[--n];
  return length;
}

template <class C>
u32 Unsigned(C* destination, u32 size, u64 value, u32 base) {
  char text[72];
  return Copy(destination, size, text, Digits(text, value, false, base));
}

template <class C>
u32 Signed(C* destination, u32 size, i64 value, u32 base) {
  char text[72];
  // Negating in unsigned arithmetic also works for the lowest i64, whose magnitude 2^63 does not
  // fit in an i64.
  const u64 magnitude = value < 0 ? 0 - static_cast<u64>(value) : static_cast<u64>(value);
  return Copy(destination, size, text, Digits(text, magnitude, value < 0, base));
}

template <class C>
u32 Double(C* destination, u32 size, double value, u32 decimals) {
  // The cap bounds both local buffers: 65 integer digits, a point, 64 decimals and a sign make 131
  // characters, and each buffer has 137.
  if (decimals > kMaxDecimals) decimals = kMaxDecimals;
  const double magnitude = std::fabs(value);
  // Infinity ends here too and gives an empty text.
  if (!(magnitude < 1e65)) return Copy(destination, size, "", 0);  // also NaN
  char fixed[kMaxIntegerDigits + kMaxDecimals + 8];
  const auto result = std::to_chars(fixed, fixed + sizeof fixed, magnitude, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return Copy(destination, size, "", 0);
  const char* end = result.ptr;
  const char* point = fixed;
  while (point < end && *point != '.') ++point;
  // Integer digits: none below 1 (the text's lone "0").
  const char* integer = fixed;
  u32 integerDigits = static_cast<u32>(point - fixed);
  // The lone "0" is dropped, so -0.5 with 2 decimals goes from "0.50" to "-.5".
  if (integerDigits == 1 && fixed[0] == '0') integerDigits = 0;
  if (integerDigits > kMaxIntegerDigits) return Copy(destination, size, "", 0);
  // Decimals without their trailing zeros.
  const char* decimalsStart = point < end ? point + 1 : end;
  const char* decimalsEnd = end;
  while (decimalsEnd > decimalsStart && decimalsEnd[-1] == '0') --decimalsEnd;
  char text[kMaxIntegerDigits + kMaxDecimals + 8];
  u32 n = 0;
  // The sign is added only in the other branch, so a negative value that rounds to zero, such as
  // -0.001 with 2 decimals, gives "0" and not "-0".
  if (integerDigits == 0 && decimalsEnd == decimalsStart) {
    text[n++] = '0';
  } else {
    if (value < 0) text[n++] = '-';
    for (u32 i = 0; i < integerDigits; ++i) text[n++] = integer[i];
    if (decimalsEnd > decimalsStart) {
      text[n++] = '.';
      for (const char* p = decimalsStart; p < decimalsEnd; ++p) text[n++] = *p;
    }
  }
  // The limit of the integer forms does not apply: copy the whole text.
  if (destination == nullptr || size == 0) return 0;
  const u32 written = n < size - 1 ? n : size - 1;
  for (u32 i = 0; i < written; ++i) destination[i] = static_cast<C>(static_cast<unsigned char>(text[i]));
  destination[written] = 0;
  return written;
}

}  // namespace

// Only the low byte counts: 0x1FF in base 10 gives "255".
u32 UInt8ToText(char* d, u32 size, u32 value, u32 base) { return Unsigned(d, size, value & 0xFF, base); }
u32 UInt32ToText(char* d, u32 size, u32 value, u32 base) { return Unsigned(d, size, value, base); }
u32 UInt64ToText(char* d, u32 size, u64 value, u32 base) { return Unsigned(d, size, value, base); }
// The value widens to i64 with its sign, so the lowest i32 needs no special case.
u32 IntToText(char* d, u32 size, i32 value, u32 base) { return Signed(d, size, value, base); }
u32 Int64ToText(char* d, u32 size, i64 value, u32 base) { return Signed(d, size, value, base); }
u32 Int64ToDecimal(char* d, u32 size, i64 value) { return Signed(d, size, value, 10); }
u32 UInt64ToDecimal(char* d, u32 size, u64 value) { return Unsigned(d, size, value, 10); }

u32 UInt8ToText(char16_t* d, u32 size, u32 value, u32 base) { return Unsigned(d, size, value & 0xFF, base); }
u32 UInt32ToText(char16_t* d, u32 size, u32 value, u32 base) { return Unsigned(d, size, value, base); }
u32 UInt64ToText(char16_t* d, u32 size, u64 value, u32 base) { return Unsigned(d, size, value, base); }
u32 IntToText(char16_t* d, u32 size, i32 value, u32 base) { return Signed(d, size, value, base); }
u32 Int64ToText(char16_t* d, u32 size, i64 value, u32 base) { return Signed(d, size, value, base); }
u32 Int64ToDecimal(char16_t* d, u32 size, i64 value) { return Signed(d, size, value, 10); }
u32 UInt64ToDecimal(char16_t* d, u32 size, u64 value) { return Unsigned(d, size, value, 10); }

u32 DoubleToText(char* d, u32 size, double value, u32 decimals) { return Double(d, size, value, decimals); }
u32 DoubleToText(char16_t* d, u32 size, double value, u32 decimals) { return Double(d, size, value, decimals); }

}  // namespace Wisp
