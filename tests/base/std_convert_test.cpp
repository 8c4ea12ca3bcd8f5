/*
 * Pins down the conversions between numbers and text, and between byte strings and 16-bit strings,
 * by comparing results with literal values. The number writers fill a buffer the caller owns, and
 * several buffers are sized to the exact byte so that the cut and the terminator can be checked.
 * Byte widening instead returns a pointer to a buffer that is kept between calls, so a later call
 * can change what an earlier pointer shows. The locale test first needs a locale with a decimal
 * comma, which a helper finds or builds, and is skipped when there is none.
 */
#include <gtest/gtest.h>

#include <locale.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "base/text/std_convert.h"
#include "base/text/std_print.h"

namespace {

TEST(StdConvert, IntegerToText) {
  struct Case {
    i32 value;
    u32 base;
    const char* expected;
  };
  const Case cases[] = {
      {-255, 16, "-FF"},
      {0, 10, "0"},
      {INT_MIN, 10, "-2147483648"},
      {INT_MIN, 2, "-10000000000000000000000000000000"},
      {INT_MAX, 36, "ZIK0ZJ"},
      {-1, 16, "-1"},
      {12345, 10, "12345"},
      {5, 1, ""},
      {5, 37, ""},
  };
  for (const Case& c : cases) {
    // INT_MIN in base 2 needs all 34 bytes: the sign, 32 digits and the terminator.
    char buf[34];
    STD_itoa(buf, c.value, c.base);
    EXPECT_STREQ(buf, c.expected) << c.value << " base " << c.base;
  }
  char buf[33];
  STD_uitoa(buf, 0xFFFFFFFFu, 16);
  EXPECT_STREQ(buf, "FFFFFFFF");
  STD_uitoa(buf, 0xFFFFFFFFu, 2);
  EXPECT_STREQ(buf, "11111111111111111111111111111111");

  // The longest text fits an exact-size block; a smaller one gets a cut,
  // terminated text.
  std::unique_ptr<char[]> exact(new char[12]);
  STD_itoa(exact.get(), 12, INT_MIN, 10);
  EXPECT_STREQ(exact.get(), "-2147483648");
  char small[4];
  // The size comes from the array itself: four bytes leave room for three characters, so the
  // leading "-12" is kept.
  STD_itoa(small, -12345, 10);
  EXPECT_STREQ(small, "-12");
}

TEST(StdConvert, TextToInteger) {
  EXPECT_EQ(STD_atoi("-12x"), -12);
  EXPECT_EQ(STD_atoi("12ab"), 12);
  EXPECT_EQ(STD_atoi("+7"), 7);
  // Unlike the C library's atoi, leading blanks are not skipped, so the text has no digits to
  // read.
  EXPECT_EQ(STD_atoi(" 5"), 0);
  EXPECT_EQ(STD_atoi(""), 0);
  EXPECT_EQ(STD_atoi(nullptr), 0);
  EXPECT_EQ(STD_atoi("-2147483648"), INT_MIN);
  EXPECT_EQ(STD_atoi("4294967297"), 1);  // no overflow check: the value wraps
  EXPECT_EQ(STD_atox("0x1fZ"), 31);
  EXPECT_EQ(STD_atox("0XaBc"), 0xABC);
  EXPECT_EQ(STD_atox("ff"), 255);
  // Eight hex digits fill all 32 bits, which read as a signed value give -1.
  EXPECT_EQ(STD_atox("FFFFFFFF"), -1);
  EXPECT_EQ(STD_atox("0x"), 0);
  EXPECT_EQ(STD_atox("g1"), 0);
}

TEST(StdConvert, FloatsBothWays) {
  EXPECT_EQ(STD_atof("1.5"), 1.5f);
  // Here leading blanks are skipped, the exponent counts, and reading stops at the first character
  // that does not fit.
  EXPECT_EQ(STD_atof("  -2.25e2xyz"), -225.0f);
  EXPECT_EQ(STD_atof("0x10"), 16.0f);
  EXPECT_EQ(STD_atof("abc"), 0.0f);
  EXPECT_EQ(STD_atof("0.1"), 0.1f);  // narrowed to single precision

  char buf[64];
  STD_ftoa(buf, 1.5f);
  EXPECT_STREQ(buf, "1.500000");
  STD_ftoa(buf, -0.1f);
  EXPECT_STREQ(buf, "-0.100000");
  STD_ftoa_dec(buf, 3.14159f, 2);
  EXPECT_STREQ(buf, "3.14");
  STD_ftoa_dec(buf, 7.0f, 0);
  EXPECT_STREQ(buf, "7");
  // Eight bytes hold seven characters and the terminator, so the cut falls right after the decimal
  // point.
  std::unique_ptr<char[]> exact(new char[8]);
  STD_ftoa(exact.get(), 8, 123456.0f);  // "123456.000000" cut
  EXPECT_STREQ(exact.get(), "123456.");
}

// A locale whose decimal separator is a comma: an installed one, or one made
// for the test from the system's locale sources.
locale_t CommaLocale() {
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE.utf8", "fr_FR.utf8"}) {
    const locale_t installed = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
    if (installed != static_cast<locale_t>(0)) return installed;
  }
  // mkdtemp writes the final name over the X characters, so this must be a writable array.
  char folder[] = "/tmp/zem-locale-XXXXXX";
  if (mkdtemp(folder) == nullptr) return static_cast<locale_t>(0);
  const std::string command =
      std::string("localedef -i de_DE -f UTF-8 ") + folder + "/de_DE.UTF-8 >/dev/null 2>&1";
  locale_t made = static_cast<locale_t>(0);
  // A result other than -1 only tells that a child process was started; the compiled LC_NUMERIC
  // file shows that localedef produced something.
  if (std::system(command.c_str()) != -1 && std::filesystem::exists(std::string(folder) + "/de_DE.UTF-8/LC_NUMERIC")) {
    // glibc looks for locales under LOCPATH, so it is set just around the newlocale call.
    setenv("LOCPATH", folder, 1);
#if defined(__SANITIZE_ADDRESS__)
    // The C library keeps (and never frees) its copy of the locale path.
    __lsan_disable();
#endif
    made = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    unsetenv("LOCPATH");
  }
  std::filesystem::remove_all(folder);  // a loaded locale keeps its mapped data
  return made;
}

TEST(StdConvert, NumbersIgnoreTheLocale) {
  const locale_t comma = CommaLocale();
  if (comma == static_cast<locale_t>(0)) GTEST_SKIP() << "no locale with a decimal comma can be had";
  // uselocale switches the calling thread only. The results are gathered first and compared once
  // the previous locale is back.
  const locale_t previous = uselocale(comma);
  char check[16];
  std::snprintf(check, sizeof check, "%.1f", 0.5);  // the C library follows the locale
  const f32 read = STD_atof("2.75");
  char ftoa[32];
  STD_ftoa_dec(ftoa, 2.75f, 2);
  char narrow[16];
  STD_snprintf(narrow, sizeof narrow, "%.2f|%g", 1.25, 0.5);
  char16_t wide[16];
  STD_snwprintf(wide, 16, u"%.1f", 0.5);
  uselocale(previous);
  // The locale must no longer be in use by the thread when it is freed, hence the switch back
  // first.
  freelocale(comma);
  EXPECT_STREQ(check, "0,5");
  EXPECT_EQ(read, 2.75f);
  EXPECT_STREQ(ftoa, "2.75");
  EXPECT_STREQ(narrow, "1.25|0.5");
  EXPECT_EQ(std::u16string(wide), u"0.5");
}

TEST(StdConvert, ByteWideningAndNarrowingBuffers) {
  EXPECT_EQ(STD_strtowcs(nullptr), nullptr);
  EXPECT_EQ(STD_wcstostr(nullptr), nullptr);
  const char16_t* w = STD_strtowcs("a\xE9\x80");
  ASSERT_NE(w, nullptr);
  // Each byte is widened with its sign: 0xE9 is -23 as a signed char and becomes 0xFFE9.
  EXPECT_EQ(std::u16string(w), u"a\uFFE9\uFF80");
  // The buffer grows for a longer text and is reused for a shorter one.
  const std::string longText(300, 'x');
  const char16_t* grown = STD_strtowcs(longText.c_str());
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(std::u16string(grown), std::u16string(300, u'x'));
  // The same pointer comes back, so the long text that `grown` showed is now overwritten by "b".
  EXPECT_EQ(STD_strtowcs("b"), grown);

  const char* n = STD_wcstostr(u"\u0141\u00E9z");
  ASSERT_NE(n, nullptr);
  // Narrowing keeps the low byte: U+0141 becomes 0x41, the letter A.
  EXPECT_STREQ(n, "A\xE9z");

  // The next conversion has to work from a fresh start after the clean-up; pointers handed out
  // earlier are not used again.
  STD_CleanStatic();
  w = STD_strtowcs("again");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(std::u16string(w), u"again");
  STD_CleanStatic();
}

TEST(StdConvert, LocaleConversionsAreUtf8AndUtf16) {
  const char* utf8 = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";
  const char16_t* w = STD_mbstowcs(utf8);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(std::u16string(w), u"caf\u00E9 \u20AC \U0001F600");
  const char* back = STD_wcstombs(w);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back, utf8);

  EXPECT_EQ(std::u16string(STD_mbstowcs("")), u"");
  EXPECT_EQ(STD_mbstowcs(nullptr), nullptr);
  EXPECT_EQ(STD_wcstombs(nullptr), nullptr);
  // Text that is not valid in its encoding cannot be converted.
  for (const char* bad : {"\xFF", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xE2\x82"})
    EXPECT_EQ(STD_mbstowcs(bad), nullptr) << bad;
  // A high surrogate without its partner has no UTF-8 form; the next line does the same with a low
  // one.
  EXPECT_EQ(STD_wcstombs(u"a\xD800"), nullptr);
  EXPECT_EQ(STD_wcstombs(u"\xDC00" "b"), nullptr);
}

}  // namespace
