/*
 * Formats printf-style text into narrow or UTF-16 buffers through one templated core, so both
 * widths parse alike. The variadic functions open a va_list and lead to i32_Format, which reads
 * each conversion into a Field and hands it to a Put function that takes the argument and writes
 * to a Sink. The Sink bounds the output and records a cut, which ends the parsing and makes the
 * result -1 while the text so far stays, terminated. Integers and floats are printed by the C
 * library from a rebuilt format; text, characters and pointers are padded here. STD_strncpy_s is a
 * separate bounded copy.
 */
#include "base/text/std_print.h"

#include <locale.h>

#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "base/text/std_text_templates.h"
#include "base/text/std_utf.h"
#include "platform/sys/checked.h"

namespace {

// Widths and precisions beyond this are taken as this: no destination is that
// large, and the C library refuses values past INT_MAX.
constexpr i32 kMaxField = 1 << 24;

using std_text::CLocale;

// The destination: `cap` characters of text and room for the terminator.
template <class C>
struct Sink {
  C* dst;
  u32 cap;
  // Stays at or below cap, so cap - len cannot wrap and dst[len] is a valid place for the
  // terminator.
  u32 len = 0;
  bool cut = false;

  void Put(C c) {
    if (len < cap) {
      dst[len++] = c;
    } else {
      cut = true;
    }
  }
  void Repeat(C c, u32 n) {
    // Compared with the room left because len + n could overflow. With cap 10 and len 8, a repeat
    // of 5 writes 2 characters and sets cut.
    if (n > cap - len) {
      n = cap - len;
      cut = true;
    }
    for (u32 i = 0; i < n; ++i) dst[len++] = c;
  }

  // Runs print(bytes, room + 1), a call of the C library's snprintf, straight
  // into the free part of the destination; wide destinations then widen the
  // bytes in place, last first (unit i moves to bytes 2i and 2i + 1, which no
  // byte still to be read occupies).
  template <class Print>
  void PutPrinted(Print print) {
    const u32 room = cap - len;
    char* bytes = reinterpret_cast<char*>(dst + len);
    const int n = print(bytes, static_cast<std::size_t>(room) + 1);
    if (n < 0) {
      cut = true;
      return;
    }
    // snprintf returns the length the whole text needs, not what it stored: with room 4 and the
    // text 12345, n is 5 and 4 characters are in place.
    u32 written = static_cast<u32>(n);
    if (written > room) {
      written = room;
      cut = true;
    }
    if constexpr (!std::is_same_v<C, char>) {
      // The u8 step keeps a byte above 0x7F from being widened with its sign.
      for (u32 i = written; i-- > 0;) dst[len + i] = static_cast<C>(static_cast<u8>(bytes[i]));
    }
    len += written;
  }
};

// Holds the argument list so that it can be passed on by reference.
struct Args {
  va_list list;
};

// For integers kLong, kInt32 and kWide all read 32 bits. For characters and strings kLong and
// kWide select wide text.
enum class Size { kDefault, kChar, kShort, kLong, kLongLong, kInt32, kWide };

// One parsed conversion. A width or precision of -1 means none was given, which differs from 0:
// "%.0s" prints nothing, "%s" the whole text.
struct Field {
  bool b_Left = false;
  bool b_Plus = false;
  bool b_Space = false;
  bool b_Alternate = false;
  bool b_Zero = false;
  i32 i32_Width = -1;
  i32 i32_Precision = -1;
  Size e_Size = Size::kDefault;
  bool b_LongDouble = false;
};

// One character of the other width, converted: returns the units written to out.
template <class D, class S>
u32 u32_Convert(const S*& p, D* out) {
  // An invalid sequence moves p on by one unit and prints as U+FFFD, so the calling loops advance.
  // UTF-8 output can take 4 units, the size PutText gives its buffer.
  u32 cp = utf::u32_Decode(p);
  if (cp == utf::kInvalid) cp = utf::kReplacement;
  return utf::u32_Encode(cp, out);
}
// Same width: unit by unit.
template <class C>
u32 u32_Convert(const C*& p, C* out) {
  *out = *p++;
  // Nothing is decoded here, so invalid units pass through unchanged and a precision counts single
  // units.
  return 1;
}

// Writes text of either width into the sink, honouring width, precision and
// the '-' flag.
template <class C, class S>
void PutText(Sink<C>& sink, const S* text, const Field& field) {
  // Null text still obeys width and precision: "%.3s" prints "(nu".
  static const S kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
  if (text == nullptr) text = kNull;
  const u32 limit = field.i32_Precision >= 0 ? static_cast<u32>(field.i32_Precision) : 0xFFFFFFFFu;
  // Measure first: right-aligned text is preceded by its padding.
  u32 units = 0;
  C unit[4];
  for (const S* p = text; *p != 0;) {
    const u32 n = u32_Convert(p, unit);
    // Precision counts destination units, and a converted character that would pass it is left out
    // whole: with limit 4, two characters of 3 bytes each give only the first.
    if (n > limit - units) break;
    units += n;
  }
  const u32 width = field.i32_Width > 0 ? static_cast<u32>(field.i32_Width) : 0;
  const u32 pad = width > units ? width - units : 0;
  if (!field.b_Left) sink.Repeat(C(' '), pad);
  u32 done = 0;
  // Repeats the conversion up to the measured count, so both passes must convert alike or the
  // padding would be wrong.
  for (const S* p = text; done < units && !sink.cut;) {
    const u32 n = u32_Convert(p, unit);
    for (u32 i = 0; i < n; ++i) sink.Put(unit[i]);
    done += n;
  }
  if (field.b_Left) sink.Repeat(C(' '), pad);
}

// The printf conversion text of a field: "%", flags, width, precision, then
// the given size letters and conversion.
void BuildSpec(char* spec, std::size_t size, const Field& field, const char* tail) {
  // A repeated flag sets the same bool again, so at most 5 characters and a terminator are stored.
  char flags[8];
  u32 k = 0;
  if (field.b_Left) flags[k++] = '-';
  if (field.b_Plus) flags[k++] = '+';
  if (field.b_Space) flags[k++] = ' ';
  if (field.b_Alternate) flags[k++] = '#';
  if (field.b_Zero) flags[k++] = '0';
  flags[k] = 0;
  // Width and precision are at most 16777216, 8 digits, so each fits here. The longest spec is 1 +
  // 5 + 8 + 9 + 3 = 26 characters, well inside the callers' 64.
  char width[16] = "";
  char precision[16] = "";
  if (field.i32_Width >= 0) std::snprintf(width, sizeof width, "%d", field.i32_Width);
  if (field.i32_Precision >= 0) std::snprintf(precision, sizeof precision, ".%d", field.i32_Precision);
  std::snprintf(spec, size, "%%%s%s%s%s", flags, width, precision, tail);
}

// Reads the argument at its own size, widens it to 64 bits and prints it with "ll", so one spec
// form serves all sizes.
template <class C>
void PutInteger(Sink<C>& sink, const Field& field, char conversion, Args& args) {
  const bool isSigned = conversion == 'd' || conversion == 'i';
  long long value = 0;
  unsigned long long bits = 0;
  switch (field.e_Size) {
    case Size::kLongLong:
      if (isSigned) {
        value = va_arg(args.list, long long);
      } else {
        bits = va_arg(args.list, unsigned long long);
      }
      break;
    // Small types arrive promoted to int, so they are read as int and then narrowed: "%hu" with
    // 65537 prints 1, "%hhu" with 300 prints 44.
    case Size::kShort:
      if (isSigned) {
        value = static_cast<short>(va_arg(args.list, int));
      } else {
        bits = static_cast<unsigned short>(va_arg(args.list, unsigned));
      }
      break;
    case Size::kChar:
      if (isSigned) {
        value = static_cast<signed char>(va_arg(args.list, int));
      } else {
        bits = static_cast<unsigned char>(va_arg(args.list, unsigned));
      }
      break;
    // A 64-bit argument needs ll, I, I64, z, t or j to be read whole.
    default:  // 32 bits, `l` included
      if (isSigned) {
        value = va_arg(args.list, int);
      } else {
        bits = va_arg(args.list, unsigned);
      }
      break;
  }
  const char tail[4] = {'l', 'l', conversion, 0};
  char spec[64];
  BuildSpec(spec, sizeof spec, field, tail);
  if (isSigned) {
    sink.PutPrinted([&](char* out, std::size_t n) { return std::snprintf(out, n, spec, value); });
  } else {
    sink.PutPrinted([&](char* out, std::size_t n) { return std::snprintf(out, n, spec, bits); });
  }
}

template <class C>
void PutFloat(Sink<C>& sink, const Field& field, char conversion, Args& args) {
  const double value = va_arg(args.list, double);
  const char tail[2] = {conversion, 0};
  char spec[64];
  BuildSpec(spec, sizeof spec, field, tail);
  // snprintf takes its decimal point from the current locale. uselocale changes only the calling
  // thread, and the previous locale must be put back before returning.
  const locale_t previous = uselocale(CLocale());
  sink.PutPrinted([&](char* out, std::size_t n) { return std::snprintf(out, n, spec, value); });
  uselocale(previous);
}

template <class C>
void PutCharacter(Sink<C>& sink, const Field& field, bool wide, Args& args) {
  const int value = va_arg(args.list, int);
  char narrow[2] = {static_cast<char>(value), 0};
  char16_t wideText[2] = {static_cast<char16_t>(value), 0};
  Field text = field;
  // Precision does not apply to characters; left in place, "%.0c" would print nothing.
  text.i32_Precision = -1;
  // PutText would take a zero as the end of the text, so it is written here and counts in the
  // returned length. Width 5 gives four blanks and the zero.
  if (value == 0) {
    // A zero character is written like any other.
    const u32 width = field.i32_Width > 1 ? static_cast<u32>(field.i32_Width) - 1 : 0;
    if (!field.b_Left) sink.Repeat(C(' '), width);
    sink.Put(C(0));
    if (field.b_Left) sink.Repeat(C(' '), width);
  } else if (wide) {
    PutText(sink, wideText, text);
  } else {
    // In a wide destination a lone byte above 0x7F is not valid UTF-8 and prints as U+FFFD.
    PutText(sink, narrow, text);
  }
}

template <class C>
void PutPointer(Sink<C>& sink, const Field& field, Args& args) {
  const void* p = va_arg(args.list, void*);
  // Two upper-case digits per pointer byte, without 0x: 16 digits for 8-byte pointers. A null
  // pointer prints as zeros, not as "(null)".
  char digits[2 * sizeof(void*) + 1];
  std::snprintf(digits, sizeof digits, "%0*llX", static_cast<int>(2 * sizeof(void*)),
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
  Field text = field;
  text.i32_Precision = -1;
  PutText(sink, digits, text);
}

template <class C>
i32 i32_Format(C* dst, u32 size, const C* format, Args& args) {
  if (dst == nullptr || size == 0) return -1;
  Sink<C> sink{dst, size - 1};
  constexpr bool kWideFormat = !std::is_same_v<C, char>;
  static const C kEmpty[1] = {0};
  // A null format writes an empty text and returns 0.
  const C* f = format != nullptr ? format : kEmpty;

  // After a cut the remaining conversions are not parsed and their arguments stay unread.
  while (*f != 0 && !sink.cut) {
    if (*f != C('%')) {
      sink.Put(*f++);
      continue;
    }
    // Kept so that an unknown conversion can be printed as it was written.
    const C* start = f++;
    Field field;
    // Flags may come in any order. A leading 0 is consumed here, so "%08d" gives the zero flag and
    // width 8.
    for (;; ++f) {
      if (*f == C('-')) {
        field.b_Left = true;
      } else if (*f == C('+')) {
        field.b_Plus = true;
      } else if (*f == C(' ')) {
        field.b_Space = true;
      } else if (*f == C('#')) {
        field.b_Alternate = true;
      } else if (*f == C('0')) {
        field.b_Zero = true;
      } else {
        break;
      }
    }
    if (*f == C('*')) {
      ++f;
      i32 width = va_arg(args.list, int);
      // A negative width argument means left-aligned: -5 acts as '-' and 5. INT32_MIN has no
      // positive counterpart, so it becomes the maximum.
      if (width < 0) {
        field.b_Left = true;
        width = width == INT32_MIN ? kMaxField : -width;
      }
      field.i32_Width = width < kMaxField ? width : kMaxField;
    } else if (*f >= C('1') && *f <= C('9')) {
      i32 width = 0;
      // Growth stops once the limit is reached, so the largest value is 16777215 * 10 + 9 =
      // 167772159, which fits an i32. Further digits are still consumed.
      for (; *f >= C('0') && *f <= C('9'); ++f)
        if (width < kMaxField) width = width * 10 + (*f - C('0'));
      field.i32_Width = width < kMaxField ? width : kMaxField;
    }
    if (*f == C('.')) {
      ++f;
      // A point without digits means precision 0, so "%.f" prints no decimals.
      i32 precision = 0;
      if (*f == C('*')) {
        ++f;
        precision = va_arg(args.list, int);
        if (precision < 0) precision = -1;  // as if none were given
      } else {
        for (; *f >= C('0') && *f <= C('9'); ++f)
          if (precision < kMaxField) precision = precision * 10 + (*f - C('0'));
      }
      field.i32_Precision = precision < kMaxField ? precision : kMaxField;
    }
    if (*f == C('h')) {
      ++f;
      field.e_Size = Size::kShort;
      if (*f == C('h')) {
        ++f;
        field.e_Size = Size::kChar;
      }
    } else if (*f == C('l')) {
      ++f;
      field.e_Size = Size::kLong;
      if (*f == C('l')) {
        ++f;
        field.e_Size = Size::kLongLong;
      }
    } else if (*f == C('w')) {
      ++f;
      field.e_Size = Size::kWide;
    } else if (*f == C('L')) {
      ++f;
      field.b_LongDouble = true;
    } else if (*f == C('z') || *f == C('t') || *f == C('j')) {
      ++f;
      field.e_Size = Size::kLongLong;
    } else if (*f == C('I')) {
      ++f;
      field.e_Size = Size::kLongLong;  // pointer-sized
      // I64 keeps the 64-bit size and I32 selects 32 bits. The second character is read only when
      // the first matched, so the test cannot pass the terminator.
      if (f[0] == C('6') && f[1] == C('4')) {
        f += 2;
      } else if (f[0] == C('3') && f[1] == C('2')) {
        f += 2;
        field.e_Size = Size::kInt32;
      }
    }
    const C conversion = *f;
    // A format that ends inside a conversion prints nothing for it: "50%" gives "50" and returns
    // 2.
    if (conversion == 0) break;
    ++f;
    switch (conversion) {
      case C('d'):
      case C('i'):
      case C('u'):
      case C('o'):
      case C('x'):
      case C('X'):
        PutInteger(sink, field, static_cast<char>(conversion), args);
        break;
      case C('e'):
      case C('E'):
      case C('f'):
      case C('F'):
      case C('g'):
      case C('G'):
      case C('a'):
      case C('A'):
        PutFloat(sink, field, static_cast<char>(conversion), args);
        break;
      case C('c'):
      case C('C'): {
        // Without a size, %c is the format's own width and %C the other.
        bool wide = (conversion == C('C')) != kWideFormat;
        // A size letter overrides the default in both formats: h is narrow, l and w are wide.
        if (field.e_Size == Size::kShort) wide = false;
        if (field.e_Size == Size::kLong || field.e_Size == Size::kWide) wide = true;
        PutCharacter(sink, field, wide, args);
        break;
      }
      case C('s'):
      case C('S'): {
        bool wide = (conversion == C('S')) != kWideFormat;
        if (field.e_Size == Size::kShort) wide = false;
        // Unlike characters, strings also count ll as wide, and with it z, t, j and a bare I,
        // which share its size.
        if (field.e_Size == Size::kLong || field.e_Size == Size::kWide || field.e_Size == Size::kLongLong)
          wide = true;
        if (wide) {
          PutText(sink, va_arg(args.list, const char16_t*), field);
        } else {
          PutText(sink, va_arg(args.list, const char*), field);
        }
        break;
      }
      case C('p'):
        PutPointer(sink, field, args);
        break;
      // The pointer is still taken from the list so that later conversions read their own
      // arguments.
      case C('n'):
        // Writing the count through a pointer taken from the arguments is
        // never done.
        (void)va_arg(args.list, void*);
        break;
      case C('%'):
        sink.Put(C('%'));
        break;
      default:
        // An unknown conversion is echoed from its percent sign: "%5y" prints "%5y".
        for (const C* p = start; p < f; ++p) sink.Put(*p);
        break;
    }
  }
  // len is at most size - 1, so the terminator fits even after a cut.
  dst[sink.len] = 0;
  return sink.cut ? -1 : static_cast<i32>(sink.len);
}

// The formatting core on an argument list that stays the caller's to end.
template <class C>
i32 i32_FormatList(C* dst, u32 size, const C* format, va_list args) {
  Args copy;
  // va_arg advances the list it reads, so the work is done on a copy, which needs its own va_end.
  va_copy(copy.list, args);
  const i32 written = i32_Format(dst, size, format, copy);
  va_end(copy.list);
  return written;
}

// Printing the caller expects to fit: a cut is reported as a fault.
template <class C>
i32 i32_FormatExpected(C* dst, u32 size, const C* format, va_list args, const char* function) {
  const i32 written = i32_FormatList(dst, size, format, args);
  // A null or zero-sized destination also gives -1 and is reported with the same text.
  if (written < 0) {
    char text[96];
    std::snprintf(text, sizeof text, "%s: text cut to fit its destination", function);
    sys::ReportFault(text);
  }
  return written;
}

}  // namespace

i32 STD_vsnprintf(char* dst, u32 size, const char* format, va_list args) {
  return i32_FormatList(dst, size, format, args);
}

i32 STD_vsnwprintf(char16_t* dst, u32 size, const char16_t* format, va_list args) {
  return i32_FormatList(dst, size, format, args);
}

i32 STD_snprintf(char* dst, i32 size, const char* format, ...) {
  // Tested while still signed: a negative size cast to u32 would become a huge capacity.
  if (size <= 0) return -1;
  va_list args;
  va_start(args, format);
  const i32 written = STD_vsnprintf(dst, static_cast<u32>(size), format, args);
  va_end(args);
  return written;
}

i32 STD_snwprintf(char16_t* dst, i32 count, const char16_t* format, ...) {
  if (count <= 0) return -1;
  va_list args;
  va_start(args, format);
  const i32 written = STD_vsnwprintf(dst, static_cast<u32>(count), format, args);
  va_end(args);
  return written;
}

i32 STD_vsprintf(char* dst, u32 size, const char* format, va_list args) {
  return i32_FormatExpected(dst, size, format, args, "STD_sprintf");
}

i32 STD_vswprintf(char16_t* dst, u32 count, const char16_t* format, va_list args) {
  return i32_FormatExpected(dst, count, format, args, "STD_swprintf");
}

i32 STD_sprintf(char* dst, u32 size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const i32 written = STD_vsprintf(dst, size, format, args);
  va_end(args);
  return written;
}

i32 STD_swprintf(char16_t* dst, u32 count, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const i32 written = STD_vswprintf(dst, count, format, args);
  va_end(args);
  return written;
}

i32 STD_strncpy_s(char* dst, u32 dstSize, const char* src, u32 maxCount) {
  constexpr i32 kInvalid = 22;
  constexpr i32 kRange = 34;
  constexpr i32 kTruncated = 80;
  if (dst == nullptr || dstSize == 0) return kInvalid;
  // Null source text leaves an empty string in dst as well as the error code.
  if (src == nullptr) {
    dst[0] = 0;
    return kInvalid;
  }
  u32 n = std_text::u32_LengthAtMost(src, maxCount);
  i32 result = 0;
  if (n >= dstSize) {
    // Too long a text empties dst unless the caller passed STD_TRUNCATE. With dstSize 4, "abcd"
    // and maxCount 4 give 34 and an empty text; STD_TRUNCATE gives "abc" and 80; maxCount 3 gives
    // "abc" and 0.
    if (maxCount != STD_TRUNCATE) {
      dst[0] = 0;
      return kRange;
    }
    n = dstSize - 1;
    result = kTruncated;
  }
  for (u32 i = 0; i < n; ++i) dst[i] = src[i];
  dst[n] = 0;
  return result;
}

i32 STD_vsnprintf_s(char* dst, u32 dstSize, u32 maxCount, const char* format, va_list args) {
  // Must come first, as dstSize - 1 below would wrap for 0.
  if (dst == nullptr || dstSize == 0) return -1;
  // Room for maxCount characters and the terminator, within dstSize: maxCount 3 and dstSize 10
  // give 4. A maxCount of 0xFFFFFFFF takes dstSize, so the + 1 cannot overflow. Text cut by
  // maxCount also returns -1.
  const u32 size = maxCount < dstSize - 1 ? maxCount + 1 : dstSize;
  return STD_vsnprintf(dst, size, format, args);
}
