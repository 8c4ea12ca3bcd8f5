// The algorithms shared by the narrow and the 16-bit wide string services.
// Internal to the STD module.
#pragma once

#include <locale.h>

#include "platform/sys/types.h"

namespace std_text {

// The "C" locale, made once: numbers are read and printed with '.' whatever
// the process's locale is.
inline locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

template <class C>
u32 u32_Length(const C* s) {
  if (s == nullptr) return 0;
  u32 n = 0;
  while (s[n] != 0) ++n;
  return n;
}

template <class C>
u32 u32_LengthAtMost(const C* s, u32 limit) {
  if (s == nullptr) return 0;
  u32 n = 0;
  while (n < limit && s[n] != 0) ++n;
  return n;
}

// Copies at most size - 1 units of src and a terminator (nothing when size is
// 0); each unit is converted with a plain cast, so a narrowing copy keeps the
// low byte. Returns true when all of src fit.
template <class D, class S>
bool b_CopyBounded(D* dst, u32 size, const S* src) {
  if (size == 0) return src == nullptr || src[0] == 0;
  u32 i = 0;
  if (src != nullptr)
    for (; i + 1 < size && src[i] != 0; ++i) dst[i] = static_cast<D>(src[i]);
  dst[i] = 0;
  return src == nullptr || src[i] == 0;
}

// First unit equal to c, or null; null for c == 0.
template <class C, class U>
C* p_FindFirst(C* s, U c) {
  if (c == 0) return nullptr;
  for (; *s != 0; ++s)
    if (*s == c) return s;
  return nullptr;
}

template <class C, class U>
C* p_FindLast(C* s, U c) {
  if (c == 0) return nullptr;
  C* last = nullptr;
  for (; *s != 0; ++s)
    if (*s == c) last = s;
  return last;
}

inline i32 i32_FoldAscii(i32 v) { return v >= 'a' && v <= 'z' ? v - ('a' - 'A') : v; }

// The value a unit takes in comparisons: narrow against narrow as signed
// 8-bit values; wide comparisons as unsigned 16-bit values, a narrow unit
// first widened with its sign (as the engine's own narrow-to-wide copy does).
struct NarrowValue {
  static i32 Of(char c) { return static_cast<i8>(c); }
};
struct WideValue {
  static i32 Of(char16_t c) { return c; }
  static i32 Of(char c) { return static_cast<u16>(static_cast<i16>(static_cast<i8>(c))); }
};

// Difference of the first differing values within `limit` units, 0 when equal.
template <class V, class A, class B>
i32 i32_Compare(const A* a, const B* b, u32 limit, bool foldCase) {
  for (u32 i = 0; i < limit; ++i) {
    i32 va = V::Of(a[i]);
    i32 vb = V::Of(b[i]);
    if (foldCase) {
      va = i32_FoldAscii(va);
      vb = i32_FoldAscii(vb);
    }
    if (va != vb) return va - vb;
    if (a[i] == 0) return 0;
  }
  return 0;
}

}  // namespace std_text
