/*
 * Formats printf-style text into a bounded buffer of char or char16_t. An Output wraps the buffer,
 * stores what fits and counts everything, while Run walks the format string, gathers a Spec for
 * each conversion, draws arguments from an Args object and hands the value to an Emit function.
 * Finish comes last: it places the terminator and yields the length. A vector conversion builds a
 * small format with BuildVector and sends it through Run again, with VectorArgs in place of
 * VaArgs. FormatFixed skips Run and calls EmitDouble directly.
 */
#include "wisp/string/format.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Wisp {
namespace {

constexpr i64 kMaxField = 0x7FFFFFFF;
// A double's exact decimal expansion ends within 1074 digits after the
// point; further digits are zeros and are added without converting them.
constexpr u32 kMaxFixedDigits = 1100;
// Room for the longest conversion: a sign, 309 digits before the point, the point and 1100 digits
// after it make 1411 characters.
constexpr u32 kFixedBufferSize = 1536;
constexpr u32 kVectorOutputSize = 256;

// The bounded output: writes at most capacity - 1 characters and counts all.
template <class C>
class Output {
 public:
  // A null buffer is treated as capacity 0, which turns off every write, the terminator included,
  // while counting goes on.
  Output(C* buffer, u32 capacity) : mp_Buffer(buffer), mu64_Capacity(buffer != nullptr ? capacity : 0) {}

  void Put(C c) {
    if (mu64_Length + 1 < mu64_Capacity) mp_Buffer[mu64_Length] = c;
    ++mu64_Length;
  }
  void Fill(C c, u64 count) {
    // The loop is bounded by the room left but the full count is added, so a width of a billion
    // costs no more time than filling the buffer.
    const u64 room = Room();
    for (u64 i = 0; i < count && i < room; ++i) mp_Buffer[mu64_Length + i] = c;
    mu64_Length += count;
  }
  template <class S>
  void Write(const S* text, u64 count) {
    const u64 room = Room();
    // The unsigned step keeps a byte of 0x80 or more from being sign-extended when widened: 0xE9
    // becomes 0x00E9 in char16_t, not 0xFFE9.
    for (u64 i = 0; i < count && i < room; ++i)
      mp_Buffer[mu64_Length + i] = static_cast<C>(static_cast<std::make_unsigned_t<S>>(text[i]));
    mu64_Length += count;
  }
  u64 Length() const { return mu64_Length; }
  i32 Finish() {
    // With capacity 4 and the text abcdef, abc was stored, the terminator goes to index 3 and 6 is
    // returned.
    if (mu64_Capacity != 0) mp_Buffer[mu64_Length < mu64_Capacity ? mu64_Length : mu64_Capacity - 1] = 0;
    return mu64_Length > static_cast<u64>(kMaxField) ? static_cast<i32>(kMaxField) : static_cast<i32>(mu64_Length);
  }

 private:
  u64 Room() const { return mu64_Length + 1 < mu64_Capacity ? mu64_Capacity - 1 - mu64_Length : 0; }

  C* mp_Buffer;
  u64 mu64_Capacity;
  u64 mu64_Length = 0;
};

// Arguments from a va_list ...
class VaArgs {
 public:
  // Works on a copy, so the caller's list is not advanced and can serve a second pass, such as
  // measuring first and writing after.
  explicit VaArgs(va_list args) { va_copy(m_Args, args); }
  ~VaArgs() { va_end(m_Args); }
  VaArgs(const VaArgs&) = delete;
  VaArgs& operator=(const VaArgs&) = delete;

  i32 Int() { return va_arg(m_Args, int); }
  i64 Int64() { return va_arg(m_Args, long long); }
  double Double() { return va_arg(m_Args, double); }
  const void* Pointer() { return va_arg(m_Args, const void*); }

 private:
  va_list m_Args;
};

// ... or from the components of a vector (only its f and g conversions are
// formatted with it).
class VectorArgs {
 public:
  // The values are borrowed and must outlive this object; reads past the count give 0.0. The four
  // argument calls match those of VaArgs because Run is compiled against either class.
  VectorArgs(const double* values, u32 count) : mp_Values(values), mu32_Count(count) {}
  i32 Int() { return 0; }
  i64 Int64() { return 0; }
  double Double() { return mu32_Next < mu32_Count ? mp_Values[mu32_Next++] : 0.0; }
  const void* Pointer() { return nullptr; }

 private:
  const double* mp_Values;
  u32 mu32_Count;
  u32 mu32_Next = 0;
};

// The defaults describe a plain conversion: width 0 never pads, and precision -1 leaves the choice
// to the user of the Spec, 1 digit for integers, 6 for doubles, no limit for text.
struct Spec {
  bool b_Left = false, b_Zero = false, b_Plus = false, b_Space = false, b_Alternate = false;
  i64 i64_Width = 0;
  i64 i64_Precision = -1;  // none
};

template <class C>
void Pad(Output<C>& out, C c, i64 count) {
  if (count > 0) out.Fill(c, static_cast<u64>(count));
}

// [sign][prefix][zeros][digits] padded to the width.
template <class C>
void EmitNumber(Output<C>& out, const Spec& s, const char* sign, const char* prefix, i64 zeros, const char* digits,
                i64 digitCount) {
  const i64 signLength = static_cast<i64>(std::strlen(sign));
  const i64 prefixLength = static_cast<i64>(std::strlen(prefix));
  const i64 body = signLength + prefixLength + zeros + digitCount;
  const i64 pad = s.i64_Width > body ? s.i64_Width - body : 0;
  if (!s.b_Left && !s.b_Zero) Pad(out, C(' '), pad);
  out.Write(sign, static_cast<u64>(signLength));
  out.Write(prefix, static_cast<u64>(prefixLength));
  // Zero padding joins the precision zeros here, after sign and prefix: -5 with width 6 and the 0
  // flag gives -00005.
  Pad(out, C('0'), zeros + (!s.b_Left && s.b_Zero ? pad : 0));
  out.Write(digits, static_cast<u64>(digitCount));
  if (s.b_Left) Pad(out, C(' '), pad);
}

template <class C>
void EmitInteger(Output<C>& out, const Spec& s, u64 magnitude, bool negative, bool isSigned, u32 base, bool upper,
                 bool pointer) {
  // A 64-bit value needs at most 22 digits, in octal.
  char digits[24];
  i64 count = 0;
  const i64 precision = pointer ? (s.i64_Precision > 8 ? s.i64_Precision : 8) : (s.i64_Precision < 0 ? 1 : s.i64_Precision);
  const bool zeroValue = magnitude == 0;
  if (!(zeroValue && precision == 0)) {
    char reversed[24];
    do {
      const u32 d = static_cast<u32>(magnitude % base);
      reversed[count++] = static_cast<char>(d < 10 ? '0' + d : (upper ? 'A' : 'a') + d - 10);
      magnitude /= base;
    } while (magnitude != 0);
    for (i64 i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
  }
  const char* sign = negative ? "-" : (isSigned && s.b_Plus ? "+" : (isSigned && s.b_Space ? " " : ""));
  const char* prefix = "";
  if (s.b_Alternate && base == 16 && !zeroValue && !pointer) prefix = upper ? "0X" : "0x";
  i64 zeros = precision > count ? precision - count : 0;
  // Adds the octal leading 0 only when none is there yet: 8 prints as 010, 0 stays 0. The count is
  // tested first because a zero value with precision 0 leaves digits unwritten.
  if (s.b_Alternate && base == 8 && zeros == 0 && (count == 0 || digits[0] != '0')) zeros = 1;
  EmitNumber(out, s, sign, prefix, zeros, digits, count);
}

template <class C>
void EmitDouble(Output<C>& out, const Spec& s, double value) {
  const u32 precision = static_cast<u32>(s.i64_Precision < 0 ? 6 : s.i64_Precision);
  // A precision of 1200 converts 1100 digits and leaves 100 zeros to be added later.
  const u32 converted = precision < kMaxFixedDigits ? precision : kMaxFixedDigits;
  char text[kFixedBufferSize];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, converted);
  const char* digits = text;
  i64 count = result.ec == std::errc() ? result.ptr - text : 0;
  const bool negative = count > 0 && text[0] == '-';
  if (negative) {
    ++digits;
    --count;
  }
  // Infinity and NaN come out of to_chars as letters, so a leading digit marks a finite value; the
  // others are never padded with zeros.
  const bool finite = count > 0 && digits[0] >= '0' && digits[0] <= '9';
  const char* sign = negative ? "-" : (s.b_Plus ? "+" : (s.b_Space ? " " : ""));
  // Digits beyond the exact expansion are zeros, written after the others.
  const i64 trailing = finite ? static_cast<i64>(precision - converted) : 0;
  Spec padded = s;
  if (!finite) padded.b_Zero = false;
  padded.i64_Width = s.i64_Width > trailing ? s.i64_Width - trailing : 0;
  if (trailing == 0) {
    EmitNumber(out, padded, sign, "", 0, digits, count);
    return;
  }
  // Zeros after the digits: emit without the left padding, then the zeros,
  // then the right padding.
  const bool left = padded.b_Left;
  padded.b_Left = false;
  EmitNumber(out, padded, sign, "", 0, digits, count);
  Pad(out, C('0'), trailing);
  if (left) {
    const i64 body = static_cast<i64>(std::strlen(sign)) + count + trailing;
    Pad(out, C(' '), s.i64_Width - body);
  }
}

// The limit is checked before the character is read, so text with a precision needs no terminator:
// a limit of 3 never looks at a fourth character. A negative limit means none.
template <class C>
u64 BoundedLength(const C* text, i64 limit) {
  u64 n = 0;
  while ((limit < 0 || static_cast<i64>(n) < limit) && text[n] != 0) ++n;
  return n;
}

template <class C>
void EmitText(Output<C>& out, const Spec& s, const C* text, u64 count) {
  const i64 pad = s.i64_Width > static_cast<i64>(count) ? s.i64_Width - static_cast<i64>(count) : 0;
  if (!s.b_Left) Pad(out, C(' '), pad);
  out.Write(text, count);
  if (s.b_Left) Pad(out, C(' '), pad);
}

// Width 8, precision 2 and n = 3 give "%8.2f %8.2f %8.2f". Width 0 gives items like "%0.6f", where
// Run reads the 0 as a flag that has no effect without a width. An item has at most 25 characters,
// so 32 hold it.
template <class C>
void BuildVector(C* buffer, i32 width, i32 precision, u32 n, bool doubles) {
  Output<C> out(buffer, kVectorFormatSize);
  for (u32 i = 0; i < n; ++i) {
    if (i != 0) out.Put(C(' '));
    char item[32];
    Output<char> text(item, sizeof item);
    char digits[16];
    text.Put('%');
    auto written = std::to_chars(digits, digits + sizeof digits, width);
    text.Write(digits, static_cast<u64>(written.ptr - digits));
    text.Put('.');
    written = std::to_chars(digits, digits + sizeof digits, precision);
    text.Write(digits, static_cast<u64>(written.ptr - digits));
    text.Put(doubles ? 'g' : 'f');
    text.Finish();
    out.Write(item, BoundedLength(item, -1));
  }
  out.Finish();
}

// Declared ahead because Run and EmitVector call each other. The nesting ends after one level, as
// the built format holds only f or g items.
template <class C, class Args>
void Run(Output<C>& out, const C* f, Args& args);

template <class C, class Args>
void EmitVector(Output<C>& out, const Spec& s, u32 n, bool doubles, Args& args) {
  const void* p = args.Pointer();
  double components[4] = {0, 0, 0, 0};
  if (p != nullptr) {
    for (u32 i = 0; i < n; ++i)
      components[i] = doubles ? static_cast<const double*>(p)[i] : static_cast<const float*>(p)[i];
  }
  const i32 width = static_cast<i32>(s.i64_Width);
  const i32 precision = static_cast<i32>(s.i64_Precision < 0 ? 6 : s.i64_Precision);
  C inner[kVectorFormatSize];
  BuildVector(inner, width, precision, n, doubles);
  C text[kVectorOutputSize];
  Output<C> formatted(text, kVectorOutputSize);
  VectorArgs values(components, n);
  Run(formatted, inner, values);
  formatted.Finish();
  // The text was already cut at 255 characters, and the outer output counts this cut length. Three
  // floats of width 100 would need 302.
  out.Write(text, BoundedLength(text, -1));
}

template <class C, class Args>
i64 ReadNumber(const C*& f, Args& args, bool* negative) {
  *negative = false;
  if (*f == C('*')) {
    ++f;
    const i64 v = args.Int();
    *negative = v < 0;
    const i64 m = v < 0 ? -v : v;
    return m > kMaxField ? kMaxField : m;
  }
  i64 v = 0;
  // Clamping at every digit keeps v * 10 well inside 64 bits however long the number is. Without
  // digits the result is 0, so a lone '.' means precision 0.
  for (; *f >= C('0') && *f <= C('9'); ++f) v = v * 10 + (*f - C('0')) > kMaxField ? kMaxField : v * 10 + (*f - C('0'));
  return v;
}

template <class C, class Args>
void Run(Output<C>& out, const C* f, Args& args) {
  for (C c = *f; c != 0; c = *f) {
    ++f;
    if (c != C('%')) {
      out.Put(c);
      continue;
    }
    Spec s;
    // Flags may come in any order and repeat. A leading 0 is taken here, so "%08d" yields the zero
    // flag and width 8.
    for (;; ++f) {
      if (*f == C('-')) {
        s.b_Left = true;
      } else if (*f == C('0')) {
        s.b_Zero = true;
      } else if (*f == C('+')) {
        s.b_Plus = true;
      } else if (*f == C(' ')) {
        s.b_Space = true;
      } else if (*f == C('#')) {
        s.b_Alternate = true;
      } else if (*f != C('\'')) {
        break;
      }
    }
    bool negative = false;
    s.i64_Width = ReadNumber(f, args, &negative);
    if (negative) s.b_Left = true;
    if (*f == C('.')) {
      ++f;
      s.i64_Precision = ReadNumber(f, args, &negative);
      if (negative) s.i64_Precision = -1;
    }
    int length = 0;  // 1 'h', 2 'l', 3 'll'
    if (*f == C('h')) {
      // Any run of h counts as one, so "%hhd" also narrows to 16 bits.
      length = 1;
      while (*f == C('h')) ++f;
    } else if (*f == C('l')) {
      length = 2;
      ++f;
      if (*f == C('l')) {
        length = 3;
        ++f;
      }
    }
    const C letter = *f;
    if (letter == 0) return;  // a conversion cut by the end prints nothing
    ++f;
    switch (letter) {
      case C('D'):
      case C('d'):
      case C('i'): {
        i64 v;
        if (length == 3) {
          v = args.Int64();
        } else if (length == 1 && letter != C('D')) {
          v = static_cast<i16>(args.Int());
        } else {
          v = args.Int();
        }
        // Negating as unsigned also works for the smallest i64, whose magnitude does not fit in
        // i64.
        const u64 magnitude = v < 0 ? 0 - static_cast<u64>(v) : static_cast<u64>(v);
        EmitInteger(out, s, magnitude, v < 0, true, 10, false, false);
        break;
      }
      case C('U'):
      case C('O'):
      case C('u'):
      case C('o'):
      case C('x'):
      case C('X'): {
        u64 v;
        if (length == 3) {
          v = static_cast<u64>(args.Int64());
        } else if (length == 1 && letter != C('U') && letter != C('O')) {
          v = static_cast<u16>(args.Int());
        } else {
          // Goes through u32 so that an int of -1 prints as 4294967295 rather than being
          // sign-extended to 64 bits.
          v = static_cast<u32>(args.Int());
        }
        const u32 base = (letter == C('o') || letter == C('O')) ? 8 : ((letter == C('x') || letter == C('X')) ? 16 : 10);
        EmitInteger(out, s, v, false, false, base, letter == C('X'), false);
        break;
      }
      case C('p'):
        EmitInteger(out, s, reinterpret_cast<std::uintptr_t>(args.Pointer()), false, false, 16, true, true);
        break;
      case C('c'): {
        const C ch = static_cast<C>(args.Int());
        EmitText(out, s, &ch, 1);
        break;
      }
      case C('s'): {
        const C* text = static_cast<const C*>(args.Pointer());
        // Null still uses up its argument and skips the width padding as well.
        if (text != nullptr) EmitText(out, s, text, BoundedLength(text, s.i64_Precision));
        break;
      }
      case C('f'):
      case C('g'):
        EmitDouble(out, s, args.Double());
        break;
      case C('v'):
        // f[1] is read only once *f is known to be 2, 3 or 4, so the look-ahead never passes the
        // terminator. Otherwise the v prints itself and what follows is plain text: "%v5" gives
        // v5.
        if (*f >= C('2') && *f <= C('4') && (f[1] == C('f') || f[1] == C('d'))) {
          const u32 n = static_cast<u32>(*f - C('0'));
          const bool doubles = f[1] == C('d');
          f += 2;
          EmitVector(out, s, n, doubles, args);
        } else {
          out.Put(letter);
        }
        break;
      default:  // '%' and any other letter print themselves
        // Takes no value argument and drops width and flags: "%5%" prints a single percent sign.
        out.Put(letter);
        break;
    }
  }
}

}  // namespace

i32 FormatTextV(char* buffer, u32 capacity, const char* format, va_list args) {
  Output<char> out(buffer, capacity);
  // A null format skips Run and leaves an empty text of length 0.
  if (format != nullptr) {
    VaArgs a(args);
    Run(out, format, a);
  }
  return out.Finish();
}

i32 FormatText(char* buffer, u32 capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const i32 n = FormatTextV(buffer, capacity, format, args);
  va_end(args);
  return n;
}

i32 FormatWideTextV(char16_t* buffer, u32 capacity, const char16_t* format, va_list args) {
  Output<char16_t> out(buffer, capacity);
  if (format != nullptr) {
    VaArgs a(args);
    Run(out, format, a);
  }
  return out.Finish();
}

i32 FormatWideText(char16_t* buffer, u32 capacity, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const i32 n = FormatWideTextV(buffer, capacity, format, args);
  va_end(args);
  return n;
}

i32 FormatFixed(double value, char* buffer, u32 size, u32 digits) {
  Output<char> out(buffer, size);
  Spec s;
  // Keeps the precision within the range that Run also guarantees. The value 2.5 with 3 digits
  // gives 2.500 and returns 5.
  s.i64_Precision = digits > kMaxField ? kMaxField : digits;
  EmitDouble(out, s, value);
  return out.Finish();
}

void BuildVectorFormat(char* buffer, i32 width, i32 precision, u32 n, bool doubles) {
  BuildVector(buffer, width, precision, n, doubles);
}

void BuildWideVectorFormat(char16_t* buffer, i32 width, i32 precision, u32 n, bool doubles) {
  BuildVector(buffer, width, precision, n, doubles);
}

}  // namespace Wisp
