/*
 * Checks the narrow and char16_t string functions: matching, bounded copies, lengths, searches,
 * comparisons and duplication. Copies take their limit from the array type, an explicit capacity
 * or a count, and in each form the terminator counts towards it. Exact-size heap blocks and null
 * or empty inputs probe the ends of the ranges.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/memory/memory_arena.h"
#include "base/text/std_string.h"
#include "base/text/std_wide_string.h"

namespace {

TEST(StdString, WildcardMatch) {
  struct Case {
    const char* s;
    const char* pattern;
    u32 expected;
  };
  const Case cases[] = {
      {"abc", "a*c", 1},   {"abc", "a?c", 1},  {"abc", "*", 1},      {"", "*", 1},       {"abc", "a*b", 0},
      {"ABC", "abc", 0},   {"abcbc", "*bc", 1}, {"a", "a?", 0},      {"", "", 1},        {"a", "", 0},
      {"abc", "***", 1},   {"abc", "a**c", 1}, {"abxbc", "a*bc", 1}, {"abxbd", "a*bc", 0}, {"abc", "?*?", 1},
      {"ab", "?*??", 0},   {"mississippi", "m*iss*ppi", 1},          {"abc", "abc*", 1}, {"abcd", "*?d", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(STD_strmatch(c.s, c.pattern), c.expected) << c.s << " ~ " << c.pattern;
}

TEST(StdString, BoundedCopiesTerminateAndStayInside) {
  char dst[8];
  std::memset(dst, 'x', sizeof dst);
  // The count includes the terminator, so 3 keeps two characters.
  STD_strncpy(dst, "hello", 3);
  EXPECT_STREQ(dst, "he");
  STD_strncpy(dst, "hello", 0);
  EXPECT_STREQ(dst, "he");  // n = 0 writes nothing
  STD_strcpy(dst, "1234567");
  EXPECT_STREQ(dst, "1234567");
  STD_strcpy(dst, "123456789");  // cut to fit
  EXPECT_STREQ(dst, "1234567");

  // Exact-size heap blocks: the sanitizer sees any write past them.
  std::unique_ptr<char[]> exact(new char[4]);
  STD_strcpy(exact.get(), 4, "abc");
  EXPECT_STREQ(exact.get(), "abc");
  STD_strcpy(exact.get(), 4, "abcdef");
  EXPECT_STREQ(exact.get(), "abc");
  exact[0] = 0;
  STD_strcat(exact.get(), 4, "ab");
  STD_strcat(exact.get(), 4, "cd");
  EXPECT_STREQ(exact.get(), "abc");
  // The prefix is taken out first, leaving wall.tga, of which three characters fit.
  STD_strminstr(exact.get(), 4, "textures/wall.tga", "textures/");
  EXPECT_STREQ(exact.get(), "wal");

  char cat[10] = "ab";
  // Here too the 3 includes the terminator: only cd is appended.
  STD_strncat(cat, "cdef", 3);
  EXPECT_STREQ(cat, "abcd");
  STD_strncat(cat, "zz", 0);
  EXPECT_STREQ(cat, "abcd");
  STD_strcat(cat, "efghijk");
  EXPECT_STREQ(cat, "abcdefghi");
}

TEST(StdString, LengthsAndSearches) {
  EXPECT_EQ(STD_strlen(nullptr), 0u);
  EXPECT_EQ(STD_strlen("abc"), 3u);
  EXPECT_EQ(STD_strnlen("abcdef", 4), 4u);
  EXPECT_EQ(STD_strnlen("ab", 4), 2u);

  const char* s = "a/b/c";
  EXPECT_EQ(STD_strchr(s, '/'), s + 1);
  EXPECT_EQ(STD_strrchr(s, '/'), s + 3);
  // The terminator is not found as a character, where the standard strchr would return its
  // address.
  EXPECT_EQ(STD_strchr(s, 0), nullptr);
  EXPECT_EQ(STD_strrchr(s, 0), nullptr);
  EXPECT_EQ(STD_strrchr("", 'a'), nullptr);
  EXPECT_EQ(STD_strchr(s, 'z'), nullptr);

  const char* hay = "Hello World";
  EXPECT_EQ(STD_strstri(hay, "WORLD"), hay + 6);
  EXPECT_EQ(STD_strstri(hay, ""), hay);
  // An empty needle matches at the start, but only when the searched string has a character.
  EXPECT_EQ(STD_strstri("", ""), nullptr);
  EXPECT_EQ(STD_strstri(hay, "worlds"), nullptr);
  EXPECT_EQ(STD_strstri("aab", "AB"), static_cast<const char*>("aab") + 1);
}

TEST(StdString, Comparisons) {
  EXPECT_EQ(STD_strcmp("abc", "abc"), 0);
  EXPECT_EQ(STD_strcmp("abd", "abc"), 1);
  // The result is the difference of the first unequal characters, here the terminator, 0, minus c.
  EXPECT_EQ(STD_strcmp("ab", "abc"), -'c');
  // Signed 8-bit values: 0xE9 counts as -23.
  EXPECT_EQ(STD_strcmp("\xE9", "a"), -23 - 'a');
  EXPECT_EQ(STD_strcmpi("Hello", "hELLO"), 0);
  EXPECT_EQ(STD_strcmpi("a", "B"), 'A' - 'B');
  // Both sides are upper-cased, giving 91 - 65 = 26. Lower-casing would give 91 - 97 = -6 and turn
  // the order round.
  EXPECT_EQ(STD_strcmpi("[", "a"), '[' - 'A');  // '[' lies between 'Z' and 'a'
  EXPECT_EQ(STD_strncmp("abcx", "abcy", 3), 0);
  EXPECT_EQ(STD_strncmp("x", "y", 0), 0);
  EXPECT_LT(STD_strncmp("abcx", "abcy", 4), 0);
  EXPECT_EQ(STD_strncmpi("ABCx", "abcY", 3), 0);
  EXPECT_EQ(STD_strncmpi("ABCx", "abcY", 4), 'X' - 'Y');
}

TEST(StdString, CharactersBlanksAndDuplicates) {
  EXPECT_EQ(STD_toupper('a'), 'A');
  EXPECT_EQ(STD_toupper('z'), 'Z');
  EXPECT_EQ(STD_toupper('{'), '{');
  EXPECT_EQ(STD_toupper(0xE9), 0xE9);
  EXPECT_EQ(STD_toupperW(u'q'), u'Q');
  EXPECT_EQ(STD_toupperW(0x00E9), 0x00E9);
  EXPECT_EQ(STD_isprint(' '), 1);
  EXPECT_EQ(STD_isprint('~'), 1);
  EXPECT_EQ(STD_isprint(0x7F), 0);
  EXPECT_EQ(STD_isprint(0x141), 1);  // low byte 'A'
  EXPECT_EQ(STD_isprint(0xE9), 0);

  EXPECT_EQ(STD_strisempty(" \t\r\n", 4), 1u);
  EXPECT_EQ(STD_strisempty(" x", 2), 0u);
  EXPECT_EQ(STD_strisempty(" x", 1), 1u);
  EXPECT_EQ(STD_strisempty("x", 0), 1u);
  // The scan ends at the terminator even when the count reaches past it.
  EXPECT_EQ(STD_strisempty("  ", 10), 1u);

  char* copy = nullptr;
  STD_strdup(&copy, "duplicate me");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "duplicate me");
  EXPECT_EQ(MEM_gpo_Main->bPointerIsInHeap(copy), 1u);
  // The copy was allocated from MEM_gpo_Main, so it goes back there and not to free or delete.
  MEM_gpo_Main->Free(copy);
}

TEST(StdWideString, CopiesComparisonsAndSearches) {
  EXPECT_EQ(STD_wcslen(nullptr), 0u);
  EXPECT_EQ(STD_wcslen(u"abc"), 3u);

  char16_t wide[4];
  STD_wcscpy(wide, u"\u0141bc");
  EXPECT_EQ(std::u16string(wide), u"\u0141bc");
  STD_wcscpy(wide, u"toolong");
  EXPECT_EQ(std::u16string(wide), u"too");
  char narrow[4];
  STD_wcscpy(narrow, u"\u0141bc");  // the low byte of each character
  EXPECT_STREQ(narrow, "Abc");

  std::unique_ptr<char16_t[]> exact(new char16_t[3]);
  STD_wcsncpy(exact.get(), u"hello", 3);
  EXPECT_EQ(std::u16string(exact.get()), u"he");
  std::unique_ptr<char[]> exactNarrow(new char[3]);
  STD_wcsncpy(exactNarrow.get(), u"hello", 3);
  EXPECT_STREQ(exactNarrow.get(), "he");
  exactNarrow[0] = '#';
  STD_wcsncpy(exactNarrow.get(), u"hello", 0);
  EXPECT_EQ(exactNarrow[0], '#');

  const char16_t* w = u"a.b.c";
  EXPECT_EQ(STD_wcschr(w, '.'), w + 1);
  EXPECT_EQ(STD_wcsrchr(w, '.'), w + 3);
  EXPECT_EQ(STD_wcschr(w, 0), nullptr);
  EXPECT_EQ(STD_wcsrchr(u"", 'a'), nullptr);

  // Unsigned 16-bit differences; a narrow character is widened with its sign.
  EXPECT_EQ(STD_wcscmp(u"abc", "abc"), 0);
  // The narrow 0xE9 is -23 as a signed char and widens to 0xFFE9, so it equals U+FFE9 and not
  // U+00E9.
  EXPECT_EQ(STD_wcscmp(u"\uFFE9", "\xE9"), 0);
  EXPECT_EQ(STD_wcscmp(u"\u00E9", "\xE9"), 0xE9 - 0xFFE9);
  // Read as signed, 0xFFFF would be -1 and sort below a.
  EXPECT_EQ(STD_wcscmp(u"\uFFFF", u"a"), 0xFFFF - 'a');
  EXPECT_EQ(STD_wcscmp(u"ab", u"abc"), -'c');
  EXPECT_EQ(STD_wcscmpi(u"Hello", "hELLO"), 0);
  EXPECT_EQ(STD_wcscmpi(u"hello", u"HELLO"), 0);
  EXPECT_EQ(STD_wcscmpi(u"a", u"B"), 'A' - 'B');
}

}  // namespace
