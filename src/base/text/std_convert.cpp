#include "base/text/std_convert.h"

#include <locale.h>

#include <cstdlib>

#include "base/memory/memory_arena.h"
#include "base/text/std_print.h"
#include "base/text/std_text_templates.h"
#include "base/text/std_utf.h"
#include "platform/sys/checked.h"

namespace {

constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Writes an optional '-' and the digits of magnitude.
char* p_WriteNumber(char* buf, u32 size, bool negative, u32 magnitude, u32 base, const char* function) {
  if (size == 0) return buf;
  char text[34];  // '-' and 32 binary digits
  u32 n = 0;
  if (base >= 2 && base <= 36) {
    char digits[32];
    u32 count = 0;
    do {
      digits[count++] = kDigits[magnitude % base];
      magnitude /= base;
    } while (magnitude != 0);
    if (negative) text[n++] = '-';
    while (count > 0) text[n++] = digits[--count];
  }
  text[n] = 0;
  if (!std_text::b_CopyBounded(buf, size, text)) sys::ReportFault(function);
  return buf;
}

// The conversion buffers: the first two remember their capacity (in
// characters) and only grow; the other two are sized to each result.
char16_t* g_pStrToWcs = nullptr;
u32 g_StrToWcsCapacity = 0;
char* g_pWcsToStr = nullptr;
u32 g_WcsToStrCapacity = 0;
char16_t* g_pMbsToWcs = nullptr;
char* g_pWcsToMbs = nullptr;

// Makes *buffer hold at least `count` units; false (buffer unchanged) when the
// arena is exhausted.
template <class C>
bool b_Reserve(C*& buffer, u32& capacity, u32 count) {
  if (count <= capacity && buffer != nullptr) return true;
  C* grown = static_cast<C*>(MEM_gpo_Main->p_Alloc(count * static_cast<u32>(sizeof(C))));
  if (grown == nullptr) return false;
  MEM_gpo_Main->Free(buffer);
  buffer = grown;
  capacity = count;
  return true;
}

// Resizes *buffer to exactly `count` units; false (buffer unchanged) when the
// arena is exhausted.
template <class C>
bool b_ResizeExact(C*& buffer, u32 count) {
  C* resized = static_cast<C*>(MEM_gpo_Main->p_Realloc(buffer, count * static_cast<u32>(sizeof(C))));
  if (resized == nullptr) return false;
  buffer = resized;
  return true;
}

// Converts text between UTF-8 and UTF-16 into *buffer, resized to the exact
// need. Null for null text, invalid text or an exhausted arena.
template <class D, class S>
D* p_Transcode(D*& buffer, const S* text) {
  if (text == nullptr) return nullptr;
  u32 units = 0;
  for (const S* p = text; *p != 0;) {
    const u32 cp = utf::u32_Decode(p);
    if (cp == utf::kInvalid) return nullptr;
    units += utf::u32_Units<D>(cp);
  }
  if (!b_ResizeExact(buffer, units + 1)) return nullptr;
  D* out = buffer;
  for (const S* p = text; *p != 0;) out += utf::u32_Encode(utf::u32_Decode(p), out);
  *out = 0;
  return buffer;
}

using std_text::CLocale;

}  // namespace

char* STD_itoa(char* buf, u32 size, i32 value, u32 base) {
  // The magnitude is taken in unsigned arithmetic, where -2147483648 has one.
  const u32 magnitude = value < 0 ? 0u - static_cast<u32>(value) : static_cast<u32>(value);
  return p_WriteNumber(buf, size, value < 0, magnitude, base, "STD_itoa: text cut to fit its destination");
}

char* STD_uitoa(char* buf, u32 size, u32 value, u32 base) {
  return p_WriteNumber(buf, size, false, value, base, "STD_uitoa: text cut to fit its destination");
}

i32 STD_atoi(const char* s) {
  if (s == nullptr) return 0;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  u32 value = 0;
  for (; *s >= '0' && *s <= '9'; ++s) value = value * 10 + static_cast<u32>(*s - '0');
  return static_cast<i32>(negative ? 0u - value : value);
}

i32 STD_atox(const char* s) {
  if (s == nullptr) return 0;
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s += 2;
  u32 value = 0;
  for (;; ++s) {
    u32 digit;
    if (*s >= '0' && *s <= '9') {
      digit = static_cast<u32>(*s - '0');
    } else if (*s >= 'a' && *s <= 'f') {
      digit = static_cast<u32>(*s - 'a' + 10);
    } else if (*s >= 'A' && *s <= 'F') {
      digit = static_cast<u32>(*s - 'A' + 10);
    } else {
      break;
    }
    value = value * 16 + digit;
  }
  return static_cast<i32>(value);
}

f32 STD_atof(const char* s) {
  if (s == nullptr) return 0.0f;
  return static_cast<f32>(strtod_l(s, nullptr, CLocale()));
}

char* STD_ftoa(char* buf, u32 size, f32 x) {
  if (STD_snprintf(buf, static_cast<i32>(size), "%f", static_cast<f64>(x)) < 0 && size != 0)
    sys::ReportFault("STD_ftoa: text cut to fit its destination");
  return buf;
}

char* STD_ftoa_dec(char* buf, u32 size, f32 x, u32 decimals) {
  // "%.*f" is the format "%.Nf" without building it as text first.
  const i32 precision = decimals > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<i32>(decimals);
  if (STD_snprintf(buf, static_cast<i32>(size), "%.*f", precision, static_cast<f64>(x)) < 0 && size != 0)
    sys::ReportFault("STD_ftoa_dec: text cut to fit its destination");
  return buf;
}

char16_t* STD_strtowcs(const char* s) {
  if (s == nullptr) return nullptr;
  const u32 count = std_text::u32_Length(s) + 1;
  if (!b_Reserve(g_pStrToWcs, g_StrToWcsCapacity, count)) return nullptr;
  for (u32 i = 0; i < count; ++i) g_pStrToWcs[i] = static_cast<char16_t>(static_cast<i16>(static_cast<i8>(s[i])));
  return g_pStrToWcs;
}

char* STD_wcstostr(const char16_t* w) {
  if (w == nullptr) return nullptr;
  const u32 count = std_text::u32_Length(w) + 1;
  if (!b_Reserve(g_pWcsToStr, g_WcsToStrCapacity, count)) return nullptr;
  for (u32 i = 0; i < count; ++i) g_pWcsToStr[i] = static_cast<char>(w[i]);
  return g_pWcsToStr;
}

char16_t* STD_mbstowcs(const char* s) { return p_Transcode(g_pMbsToWcs, s); }

char* STD_wcstombs(const char16_t* w) { return p_Transcode(g_pWcsToMbs, w); }

void STD_CleanStatic() {
  MEM_gpo_Main->Free(g_pStrToWcs);
  g_pStrToWcs = nullptr;
  g_StrToWcsCapacity = 0;
  MEM_gpo_Main->Free(g_pWcsToStr);
  g_pWcsToStr = nullptr;
  g_WcsToStrCapacity = 0;
}
