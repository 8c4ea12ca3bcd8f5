/*
 * Wide-string calls that forward to the same std_text templates as the narrow ones, with overloads
 * that copy into or compare against narrow text. Units are converted one by one with casts, with
 * no UTF-8 step.
 */
#include "base/text/std_wide_string.h"

#include "base/text/std_text_templates.h"
#include "platform/sys/checked.h"

using std_text::WideValue;

i32 STD_toupperW(i32 c) { return std_text::i32_FoldAscii(c); }

u32 STD_wcslen(const char16_t* w) { return std_text::u32_Length(w); }

char16_t* STD_wcscpy(char16_t* dst, u32 dstCount, const char16_t* src) {
  if (!std_text::b_CopyBounded(dst, dstCount, src)) sys::ReportFault("STD_wcscpy: text cut to fit its destination");
  return dst;
}

char* STD_wcscpy(char* dst, u32 dstSize, const char16_t* src) {
  // Each unit keeps its low byte, so 0x20AC arrives as 0xAC.
  if (!std_text::b_CopyBounded(dst, dstSize, src)) sys::ReportFault("STD_wcscpy: text cut to fit its destination");
  return dst;
}

char16_t* STD_wcsncpy(char16_t* dst, const char16_t* src, u32 n) {
  std_text::b_CopyBounded(dst, n, src);
  return dst;
}

char* STD_wcsncpy(char* dst, const char16_t* src, u32 n) {
  // n counts destination characters with the terminator, and a cut is not reported.
  std_text::b_CopyBounded(dst, n, src);
  return dst;
}

// c is reduced to 16 bits before the search, so -23 looks for 0xFFE9.
const char16_t* STD_wcschr(const char16_t* w, i32 c) { return std_text::p_FindFirst(w, static_cast<char16_t>(c)); }
char16_t* STD_wcschr(char16_t* w, i32 c) { return std_text::p_FindFirst(w, static_cast<char16_t>(c)); }
const char16_t* STD_wcsrchr(const char16_t* w, i32 c) { return std_text::p_FindLast(w, static_cast<char16_t>(c)); }
char16_t* STD_wcsrchr(char16_t* w, i32 c) { return std_text::p_FindLast(w, static_cast<char16_t>(c)); }

// Narrow bytes are widened with their sign: 0xE9 in b equals 0xFFE9 in a, not 0x00E9.
i32 STD_wcscmp(const char16_t* a, const char* b) { return std_text::i32_Compare<WideValue>(a, b, 0xFFFFFFFFu, false); }
i32 STD_wcscmp(const char16_t* a, const char16_t* b) {
  return std_text::i32_Compare<WideValue>(a, b, 0xFFFFFFFFu, false);
}
i32 STD_wcscmpi(const char16_t* a, const char* b) { return std_text::i32_Compare<WideValue>(a, b, 0xFFFFFFFFu, true); }
i32 STD_wcscmpi(const char16_t* a, const char16_t* b) {
  return std_text::i32_Compare<WideValue>(a, b, 0xFFFFFFFFu, true);
}
