#include "tove/lib/wisp_format.h"

#include <cstring>

#include "tove/lib/wisp_string.h"

namespace ToveWisp {

namespace {

constexpr u32 kTextSize = 256;

// A text built in a fixed buffer: characters past the buffer's last byte
// (kept for the terminator) are counted but not stored.
struct Text {
  char chars[kTextSize];
  u32 u32_Length = 0;

  u32 Stored() const { return u32_Length < kTextSize - 1 ? u32_Length : kTextSize - 1; }
  void Put(char c) {
    if (u32_Length < kTextSize - 1) chars[u32_Length] = c;
    ++u32_Length;
  }
  void Write(const char* text, u32 n) {
    const u32 stored = Stored();
    const u32 room = kTextSize - 1 - stored;
    std::memcpy(chars + stored, text, n < room ? n : room);
    u32_Length += n;
  }
  void Repeat(char c, u32 n) {
    const u32 stored = Stored();
    const u32 room = kTextSize - 1 - stored;
    std::memset(chars + stored, c, n < room ? n : room);
    u32_Length += n;
  }
  // Appends another text: its stored characters, and its full length.
  void Append(const Text& other) {
    Write(other.chars, other.Stored());
    u32_Length += other.u32_Length - other.Stored();
  }
};

// The caller's buffer: at most size - 1 characters are stored; the length
// counts what a large enough buffer would have held.
struct Output {
  char* p_Buffer;
  u32 u32_Size;
  u32 u32_Stored = 0;
  u32 u32_Length = 0;

  void Write(const char* text, u32 n) {
    const u32 room = u32_Size > u32_Stored + 1 ? u32_Size - u32_Stored - 1 : 0;
    const u32 stored = n < room ? n : room;
    if (stored != 0) std::memcpy(p_Buffer + u32_Stored, text, stored);
    u32_Stored += stored;
    u32_Length += n;
  }
  void Append(const Text& text) {
    Write(text.chars, text.Stored());
    u32_Length += text.u32_Length - text.Stored();
  }
};

struct Directive {
  bool b_Left = false;
  bool b_Plus = false;
  bool b_Space = false;
  bool b_Alternate = false;
  bool b_Zero = false;
  u32 u32_Width = 0;
  bool b_HasPrecision = false;
  u32 u32_Precision = 0;
  u32 u32_LongCount = 0;
};

// Pads a finished text to the width: spaces before (zeros with '0'), or
// spaces after with '-'.
void Pad(Text& out, const Text& body, const Directive& d) {
  const u32 fill = d.u32_Width > body.u32_Length ? d.u32_Width - body.u32_Length : 0;
  if (d.b_Left) {
    out.Append(body);
    out.Repeat(' ', fill);
  } else {
    out.Repeat(d.b_Zero ? '0' : ' ', fill);
    out.Append(body);
  }
}

// An integer: sign or prefix, zeros up to the precision, the digits; with
// '0' and without '-' further zeros after the sign or prefix fill the width.
void FormatInteger(Text& out, const Directive& d, u64 magnitude, const char* prefix, u32 base, bool upper,
                   u32 minDigits) {
  char digits[24];
  char* const end = digits + sizeof(digits);
  char* first = end;
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // Decimal or hexadecimal: fixed divisors, which the compiler turns into
  // multiplications and shifts (64-bit numbers nearly twice as fast as
  // with a divisor taken from the argument, bench/tove_format_bench).
  if (base == 16) {
    for (u64 v = magnitude; v != 0; v >>= 4) *--first = set[v & 15];
  } else {
    for (u64 v = magnitude; v != 0; v /= 10) *--first = set[v % 10];
  }
  const u32 count = static_cast<u32>(end - first);
  u32 precision = d.b_HasPrecision ? d.u32_Precision : 1;
  if (minDigits > precision) precision = minDigits;
  u32 prefixLength = 0;
  while (prefix[prefixLength] != 0) ++prefixLength;
  const u32 zeros = precision > count ? precision - count : 0;
  const u32 body = prefixLength + zeros + count;
  const u32 fill = d.u32_Width > body ? d.u32_Width - body : 0;
  if (!d.b_Left && !d.b_Zero) out.Repeat(' ', fill);
  out.Write(prefix, prefixLength);
  if (!d.b_Left && d.b_Zero) out.Repeat('0', fill);
  out.Repeat('0', zeros);
  out.Write(first, count);
  if (d.b_Left) out.Repeat(' ', fill);
}

// A fixed-point number; with '+' or ' ' a value above 0 gets that sign.
void FormatFloat(Text& out, const Directive& d, f64 value, u32 precision) {
  Text body;
  if (value > 0 && (d.b_Plus || d.b_Space)) body.Put(d.b_Plus ? '+' : ' ');
  char number[kTextSize];
  pz_FromF64(value, number, static_cast<i32>(sizeof(number)), precision);
  body.Write(number, static_cast<u32>(std::strlen(number)));
  Pad(out, body, d);
}

// The components of a vector or matrix in the order given, each as an 'f'
// (floats) or 'g' (doubles) directive with the directive's width and
// precision taken as 8-bit values, separated by one space.
void FormatComponents(Text& out, const Directive& d, const void* values, bool doubles, const u8* order, u32 count) {
  Directive component;
  component.u32_Width = static_cast<u8>(d.u32_Width);
  const u32 precision = d.b_HasPrecision ? d.u32_Precision : (doubles ? 8 : 6);
  for (u32 i = 0; i < count; ++i) {
    if (i > 0) out.Put(' ');
    const f64 value = doubles ? static_cast<const f64*>(values)[order[i]]
                              : static_cast<f64>(static_cast<const f32*>(values)[order[i]]);
    Text text;
    FormatFloat(text, component, value, static_cast<u8>(precision));
    out.Append(text);
  }
}

constexpr u8 kVectorOrder[4] = {0, 1, 2, 3};
constexpr u8 kOrder22[4] = {0, 2, 1, 3};
constexpr u8 kOrder33[9] = {0, 3, 6, 1, 4, 7, 2, 5, 8};
constexpr u8 kOrder34[12] = {0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11};
constexpr u8 kOrder44[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};

// Reads the rest of a 'v' or 'm' directive after its letter; writes the
// vector or matrix, or nothing when the form is not one of the known ones.
const char* FormatShape(Text& out, const Directive& d, char letter, const char* f, va_list& args) {
  const u8* order = nullptr;
  u32 count = 0;
  if (letter == 'v') {
    if (*f >= '2' && *f <= '4') {
      order = kVectorOrder;
      count = static_cast<u32>(*f - '0');
    }
    if (*f != 0) ++f;
  } else {
    const char rows = *f;
    const char columns = rows != 0 ? f[1] : 0;
    if (rows == '2' && columns == '2') order = kOrder22, count = 4;
    if (rows == '3' && columns == '3') order = kOrder33, count = 9;
    if (rows == '3' && columns == '4') order = kOrder34, count = 12;
    if (rows == '4' && columns == '4') order = kOrder44, count = 16;
    if (*f != 0) ++f;
    if (*f != 0) ++f;
  }
  const char type = *f;
  if (type != 0) ++f;
  if (order == nullptr || (type != 'f' && type != 'd')) return f;
  const void* values = va_arg(args, const void*);
  if (values == nullptr) return f;
  Text shape;
  FormatComponents(shape, d, values, type == 'd', order, count);
  out.Append(shape);
  return f;
}

u32 ReadNumber(const char*& f) {
  u32 n = 0;
  while (*f >= '0' && *f <= '9') {
    const u32 digit = static_cast<u32>(*f++ - '0');
    if (n < 100000000) n = n * 10 + digit;  // far beyond any buffer: stop growing
  }
  return n;
}

u64 ReadUnsigned(const Directive& d, va_list& args) {
  return d.u32_LongCount >= 2 ? va_arg(args, unsigned long long) : va_arg(args, unsigned int);
}

i64 ReadSigned(const Directive& d, va_list& args) {
  return d.u32_LongCount >= 2 ? va_arg(args, long long) : va_arg(args, int);
}

// Expands one directive (f points after the '%'); returns the position
// after it.
const char* FormatDirective(Output& output, const char* f, va_list& args) {
  Directive d;
  for (;; ++f) {
    if (*f == '-')
      d.b_Left = true;
    else if (*f == '+')
      d.b_Plus = true;
    else if (*f == ' ')
      d.b_Space = true;
    else if (*f == '#')
      d.b_Alternate = true;
    else if (*f == '0')
      d.b_Zero = true;
    else if (*f != '\'')
      break;
  }
  if (*f == '*') {
    ++f;
    const i32 width = va_arg(args, int);
    if (width < 0) d.b_Left = true;
    d.u32_Width = width < 0 ? 0u - static_cast<u32>(width) : static_cast<u32>(width);
  } else {
    d.u32_Width = ReadNumber(f);
  }
  if (*f == '.') {
    ++f;
    d.b_HasPrecision = true;
    if (*f == '*') {
      ++f;
      const i32 precision = va_arg(args, int);
      d.b_HasPrecision = precision >= 0;
      d.u32_Precision = precision >= 0 ? static_cast<u32>(precision) : 0;
    } else {
      d.u32_Precision = ReadNumber(f);
    }
  }
  if (*f == 'h') {
    ++f;
  } else {
    while (*f == 'l' && d.u32_LongCount < 2) {
      ++d.u32_LongCount;
      ++f;
    }
  }
  char conversion = *f;
  if (conversion == 0) return f;  // a '%' at the end writes nothing
  ++f;
  if (conversion == 'D' || conversion == 'O' || conversion == 'U') {
    conversion = static_cast<char>(conversion - 'A' + 'a');
    d.u32_LongCount = 1;
  }
  if (conversion == 'i') conversion = 'd';

  Text text;
  switch (conversion) {
    case 'c': {
      Text body;
      body.Put(static_cast<char>(va_arg(args, int)));
      Pad(text, body, d);
      break;
    }
    case 's': {
      const char* s = va_arg(args, const char*);
      if (s == nullptr) s = "";  // a null address writes nothing
      const u32 limit = d.b_HasPrecision ? d.u32_Precision : 0xFFFFFFFFu;
      u32 length = 0;
      while (length < limit && s[length] != 0) ++length;
      if (d.u32_Width <= length) {
        // No filling: straight to the output, cut as a directive's text is.
        const u32 stored = length < kTextSize - 1 ? length : kTextSize - 1;
        output.Write(s, stored);
        output.u32_Length += length - stored;
        return f;
      }
      Text body;
      body.Write(s, length);
      Pad(text, body, d);
      break;
    }
    case 'd': {
      const i64 value = ReadSigned(d, args);
      const u64 magnitude = value < 0 ? 0 - static_cast<u64>(value) : static_cast<u64>(value);
      const char* sign = value < 0 ? "-" : d.b_Plus ? "+" : d.b_Space ? " " : "";
      FormatInteger(text, d, magnitude, sign, 10, false, 0);
      break;
    }
    case 'u': FormatInteger(text, d, ReadUnsigned(d, args), "", 10, false, 0); break;
    case 'o': {
      // Decimal, as 'u'; '#' makes sure the text starts with a '0'.
      const u64 value = ReadUnsigned(d, args);
      u32 minDigits = 0;
      if (d.b_Alternate && value != 0) {
        u32 count = 0;
        for (u64 v = value; v != 0; v /= 10) ++count;
        minDigits = count + 1;
      }
      FormatInteger(text, d, value, "", 10, false, minDigits);
      break;
    }
    case 'x':
    case 'X': {
      const u64 value = ReadUnsigned(d, args);
      const char* prefix = d.b_Alternate && value != 0 ? (conversion == 'x' ? "0x" : "0X") : "";
      FormatInteger(text, d, value, prefix, 16, conversion == 'X', 0);
      break;
    }
    case 'p': {
      // At least 8 digits, and every digit of a 64-bit address.
      const u64 value = reinterpret_cast<uintptr_t>(va_arg(args, const void*));
      FormatInteger(text, d, value, "", 16, true, 8);
      break;
    }
    case 'f':
    case 'F':
    case 'g':
    case 'G': {
      const f64 value = va_arg(args, double);
      const u32 precision = d.b_HasPrecision ? d.u32_Precision : (conversion == 'f' || conversion == 'F') ? 6 : 8;
      FormatFloat(text, d, value, precision);
      break;
    }
    case 'v':
    case 'm': f = FormatShape(text, d, conversion, f, args); break;
    default:  // '%' and characters without meaning: as they are, no filling
      output.Write(&conversion, 1);
      return f;
  }
  output.Append(text);
  return f;
}

}  // namespace

i32 s32_FormatV(char* buffer, u32 size, const char* format, va_list args) {
  Output output{buffer, size};
  va_list list;
  va_copy(list, args);
  for (const char* f = format; f != nullptr && *f != 0;) {
    // The ordinary characters up to the next directive, in one piece
    // (copying runs and strings whole rather than by character made the
    // library's log lines 1.5 to 1.8 times as fast, bench/tove_format_bench).
    const char* percent = std::strchr(f, '%');
    const u32 run = static_cast<u32>(percent != nullptr ? percent - f : std::strlen(f));
    output.Write(f, run);
    if (percent == nullptr) break;
    f = FormatDirective(output, percent + 1, list);
  }
  va_end(list);
  if (size != 0) buffer[output.u32_Stored] = 0;
  return static_cast<i32>(output.u32_Length);
}

i32 s32_Format(char* buffer, u32 size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const i32 length = s32_FormatV(buffer, size, format, args);
  va_end(args);
  return length;
}

}  // namespace ToveWisp
