/*
 * Narrow-string calls that mostly forward to the std_text templates; wildcard matching, case-blind
 * search and the blank test are written out here. Sized copies and appends turn a false result
 * from b_CopyBounded into a reported fault, while the cut text stays terminated. STD_strdup
 * allocates through MEM_gpo_Main, so that pointer must be valid before the call.
 */
#include "base/text/std_string.h"

#include "base/memory/memory_arena.h"
#include "base/text/std_text_templates.h"
#include "platform/sys/checked.h"

using std_text::NarrowValue;

i32 STD_toupper(i32 c) { return std_text::i32_FoldAscii(c); }

i32 STD_isprint(i32 c) {
  const u8 b = static_cast<u8>(c);
  return b >= 0x20 && b < 0x7F ? 1 : 0;
}

u32 STD_strlen(const char* s) { return std_text::u32_Length(s); }

u32 STD_strnlen(const char* s, u32 n) { return std_text::u32_LengthAtMost(s, n); }

char* STD_strcpy(char* dst, u32 dstSize, const char* src) {
  if (!std_text::b_CopyBounded(dst, dstSize, src)) sys::ReportFault("STD_strcpy: text cut to fit its destination");
  return dst;
}

// The result of the copy is dropped, so unlike STD_strcpy a cut here is silent.
char* STD_strncpy(char* dst, const char* src, u32 n) {
  std_text::b_CopyBounded(dst, n, src);
  return dst;
}

char* STD_strcat(char* dst, u32 dstSize, const char* src) {
  const u32 used = std_text::u32_LengthAtMost(dst, dstSize);
  // The scan stops at dstSize, so equality means no terminator was found inside dst (or dstSize is
  // 0) and there is no place to append.
  if (used == dstSize) {
    sys::ReportFault("STD_strcat: destination holds no terminated text");
    return dst;
  }
  // The copy starts on the old terminator. With "abcde" in 8 characters, used is 5 and 3 remain:
  // two new characters and a terminator.
  if (!std_text::b_CopyBounded(dst + used, dstSize - used, src))
    sys::ReportFault("STD_strcat: text cut to fit its destination");
  return dst;
}

char* STD_strncat(char* dst, const char* src, u32 n) {
  if (n == 0) return dst;
  // n bounds the appended part alone, terminator included, so dst must have room beyond its
  // current text.
  std_text::b_CopyBounded(dst + std_text::u32_Length(dst), n, src);
  return dst;
}

// The cast gives c the same signedness as the text; where char is signed, an uncast 0xE9 would
// never equal the stored byte.
const char* STD_strchr(const char* s, i32 c) { return std_text::p_FindFirst(s, static_cast<char>(c)); }
char* STD_strchr(char* s, i32 c) { return std_text::p_FindFirst(s, static_cast<char>(c)); }
const char* STD_strrchr(const char* s, i32 c) { return std_text::p_FindLast(s, static_cast<char>(c)); }
char* STD_strrchr(char* s, i32 c) { return std_text::p_FindLast(s, static_cast<char>(c)); }

i32 STD_strcmp(const char* a, const char* b) { return std_text::i32_Compare<NarrowValue>(a, b, 0xFFFFFFFFu, false); }

i32 STD_strcmpi(const char* a, const char* b) { return std_text::i32_Compare<NarrowValue>(a, b, 0xFFFFFFFFu, true); }

i32 STD_strncmp(const char* a, const char* b, i32 n) {
  // Testing the sign first matters: -1 cast to u32 would become a practically unlimited
  // comparison.
  return n <= 0 ? 0 : std_text::i32_Compare<NarrowValue>(a, b, static_cast<u32>(n), false);
}

i32 STD_strncmpi(const char* a, const char* b, i32 n) {
  return n <= 0 ? 0 : std_text::i32_Compare<NarrowValue>(a, b, static_cast<u32>(n), true);
}

u32 STD_strmatch(const char* s, const char* pattern) {
  const char* p = pattern;
  // Up to the first '*', character by character.
  while (*s != 0 && *p != '*') {
    // No '*' has been passed yet, so there is nothing to go back to and a mismatch is final.
    if (*p != '?' && *p != *s) return 0;
    ++s;
    ++p;
  }
  // From there on, a mismatch goes back to just after the last '*' and lets
  // that '*' swallow one more character.
  const char* resumePattern = nullptr;
  const char* resumeString = nullptr;
  // If s is not finished here, p stands on a '*', so the first pass sets both resume pointers
  // before the last branch can use them.
  while (*s != 0) {
    if (*p == '*') {
      if (*++p == 0) return 1;
      resumePattern = p;
      resumeString = s + 1;
    } else if (*p == *s || *p == '?') {
      ++p;
      ++s;
    } else {
      // For "aab" against "*ab", 'b' fails on the second 'a'; matching restarts with "ab" at that
      // 'a' and succeeds.
      p = resumePattern;
      s = resumeString++;
    }
  }
  while (*p == '*') ++p;
  return *p == 0 ? 1 : 0;
}

const char* STD_strstri(const char* hay, const char* needle) {
  if (*hay == 0) return nullptr;
  for (const char* start = hay; *start != 0; ++start) {
    u32 i = 0;
    while (needle[i] != 0 && std_text::i32_FoldAscii(start[i]) == std_text::i32_FoldAscii(needle[i])) ++i;
    // Reaching the end of needle means all of it matched.
    if (needle[i] == 0) return start;
    if (start[i] == 0) return nullptr;  // the rest of hay is shorter than needle
  }
  return nullptr;
}

char* STD_strstri(char* hay, const char* needle) {
  return const_cast<char*>(STD_strstri(static_cast<const char*>(hay), needle));
}

u32 STD_strisempty(const char* s, u32 n) {
  if (s == nullptr) return 1;
  for (u32 i = 0; i < n && s[i] != 0; ++i)
    if (s[i] != ' ' && s[i] != '\t' && s[i] != '\r' && s[i] != '\n') return 0;
  return 1;
}

char* STD_strminstr(char* dst, u32 dstSize, const char* s, const char* prefix) {
  // A partial match counts too: "data/map" with prefix "data/tex" leaves "map".
  u32 i = 0;
  while (s[i] != 0 && s[i] == prefix[i]) ++i;
  if (!std_text::b_CopyBounded(dst, dstSize, s + i))
    sys::ReportFault("STD_strminstr: text cut to fit its destination");
  return dst;
}

void STD_strdup(char** out, const char* s) {
  // A null s has length 0, giving a one-character block that holds just the terminator.
  const u32 length = STD_strlen(s);
  char* copy = static_cast<char*>(MEM_gpo_Main->p_Alloc(length + 1));
  if (copy != nullptr) std_text::b_CopyBounded(copy, length + 1, s);
  *out = copy;
}
