// The library's formatter: conversions, flags, widths and precisions, the
// 32-bit 'l', pointers, vectors, the wide variant and the bounded output.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "wisp/string/format.h"

namespace {

// Formats into a local buffer and checks that the returned length is the length of the text. That
// holds only for output of up to 511 characters, since the formatter returns the whole length even
// when it cuts.
template <class... A>
std::string F(const char* format, A... args) {
  char text[512];
  const i32 n = Wisp::FormatText(text, sizeof text, format, args...);
  EXPECT_EQ(n, static_cast<i32>(std::strlen(text))) << format;
  return text;
}

// The size is counted in char16_t units, not bytes; the returned length is not checked here.
template <class... A>
std::u16string W(const char16_t* format, A... args) {
  char16_t text[256];
  Wisp::FormatWideText(text, 256, format, args...);
  return text;
}

struct FormatCase {
  const char* p_Expected;
  std::string s_Actual;
};

TEST(WispFormat, ConversionTable) {
  const float v3[3] = {1.0f, 2.5f, -3.0f};
  const float v2[2] = {1.0f, 2.5f};
  const float v4[4] = {0.5f, 1.0f, 1.5f, 2.0f};
  const double d2[2] = {1.5, 2.0};
  const double kInfinity = std::numeric_limits<double>::infinity();
  // The less obvious rows: h keeps the low 16 bits, so 70000 prints as 70000 - 65536 = 4464. A
  // width of -4 taken from an argument means left-aligned in 4, and a precision of -1 counts as
  // none given. %p prints at least eight upper-case digits without a prefix, %g uses fixed
  // notation even for 1e20, and a lone % at the end prints nothing.
  const FormatCase cases[] = {
      {"-0042", F("%05d", -42)},
      {"0xff", F("%#x", 255)},
      {"0XFF", F("%#X", 255)},
      {"0", F("%#x", 0)},
      {"010", F("%#o", 8)},
      {"0", F("%#o", 0)},
      {"00001234", F("%p", reinterpret_cast<void*>(0x1234))},
      {"123456789ABC", F("%p", reinterpret_cast<void*>(0x123456789ABCull))},
      {"1.00 2.50 -3.00", F("%.2v3f", v3)},
      {"1.000000 2.500000", F("%v2f", v2)},
      {"   1.0    2.5", F("%6.1v2f", v2)},
      {"0.5 1.0 1.5 2.0", F("%.1v4f", v4)},
      {"1.50 2.00", F("%.2v2d", d2)},
      {"v5f", F("%v5f", v3)},  // not a vector: the letter prints itself
      {"", F("%s", static_cast<const char*>(nullptr))},
      {"he", F("%.2s", "hello")},
      {"he", F("%.*s", 2, "hello")},
      {"  abc|abc  ", F("%5s|%-5s", "abc", "abc")},
      {"4294967295 5", F("%lu %d", 0xFFFFFFFFu, 5)},
      {"-1", F("%ld", -1)},
      {"-9223372036854775808", F("%lld", static_cast<long long>(-0x7FFFFFFFFFFFFFFFll - 1))},
      {"ffffffffffffffff", F("%llx", ~0ull)},
      {"4464 1", F("%hd %hu", 70000, 65537)},
      {"7 10 -3", F("%U %O %D", 7u, 8u, -3)},
      {"+5| 5|-5", F("%+d|% d|%+d", 5, 5, -5)},
      {"5    |    5", F("%-5d|%5d", 5, 5)},
      {"3   |  007", F("%*d|%*.3d", -4, 3, 5, 7)},
      {"|", F("%.0d|", 0)},
      {"7", F("%.*d", -1, 7)},
      {"A%q", F("%c%%%q", 65)},
      {"abc", F("abc%")},
      {"42", F("%'d", 42)},
      {"3.141590", F("%f", 3.14159)},
      {"2.67", F("%.2f", 2.675)},  // the double lies below 2.675
      {"100000000000000000000.000000", F("%g", 1e20)},
      {"    -1.500|-00001.500|-1.5  ", F("%10.3f|%010.3f|%-6.1f", -1.5, -1.5, -1.5)},
      {"+1.0| 1.0", F("%+.1f|% .1f", 1.0, 1.0)},
      {"3", F("%.0f", 3.0)},
      {"inf -inf", F("%.2f %f", kInfinity, -kInfinity)},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(c.s_Actual, c.p_Expected);
}

TEST(WispFormat, OutputIsBoundedAndTheWholeLengthReturned) {
  char text[8];
  std::memset(text, '#', sizeof text);
  // The size includes the terminator: 2 leaves room for one character. The '#' behind it shows
  // that nothing is written past the given size.
  EXPECT_EQ(Wisp::FormatText(text, 2, "abc"), 3);
  EXPECT_STREQ(text, "a");
  EXPECT_EQ(text[2], '#');

  std::memset(text, '#', sizeof text);
  EXPECT_EQ(Wisp::FormatText(text, 0, "abc"), 3);  // nothing written
  EXPECT_EQ(text[0], '#');
  EXPECT_EQ(Wisp::FormatText(nullptr, 100, "%d-%s", 12, "xy"), 5);  // measures

  // Widths, precisions and fills far beyond the buffer.
  std::memset(text, '#', sizeof text);
  // The digit stands behind 1999999 spaces, so only spaces reach the buffer.
  EXPECT_EQ(Wisp::FormatText(text, 6, "%2000000d", 1), 2000000);
  EXPECT_STREQ(text, "     ");
  EXPECT_EQ(text[6], '#');
  EXPECT_EQ(Wisp::FormatText(text, 6, "%.5000f", 1.0), 5002);
  EXPECT_STREQ(text, "1.000");
  const float zeros[4] = {};
  // Four times 0.000 and three spaces between them: 4 * 5 + 3 = 23.
  EXPECT_EQ(Wisp::FormatText(text, 6, "%.3v4f", zeros), 23);
  EXPECT_STREQ(text, "0.000");
  EXPECT_EQ(text[6], '#');
  // A vector too long for its 256-character buffer is cut there.
  const double big[4] = {1e200, 1e200, 1e200, 1e200};
  char large[1024];
  // Each number has 201 digits, so the whole text would take 4 * 201 + 3 = 807 characters. The
  // result is the length after the cut, unlike the whole lengths returned above.
  EXPECT_EQ(Wisp::FormatText(large, sizeof large, "%.0v4d", big), 255);
}

TEST(WispFormat, WideFormatter) {
  const float v3[3] = {1.0f, 2.5f, -3.0f};
  EXPECT_EQ(W(u"%s=%d", u"ab", 5), u"ab=5");
  EXPECT_EQ(W(u"%.2v3f", v3), u"1.00 2.50 -3.00");
  // The width of 6 includes the 0x, which leaves four places for digits: 0x00ff.
  EXPECT_EQ(W(u"%#06x|%-3c|", 255, 0x263A), u"0x00ff|\u263A  |");
  EXPECT_EQ(W(u"%s", static_cast<const char16_t*>(nullptr)), u"");

  char16_t text[4];
  // Three digits and the terminator fill the four units; the result is still the whole length, 6.
  EXPECT_EQ(Wisp::FormatWideText(text, 4, u"%d", 123456), 6);
  EXPECT_EQ(std::u16string(text), u"123");
}

TEST(WispFormat, VectorFormatBuildersAndFixedNotation) {
  char format[Wisp::kVectorFormatSize];
  // The arguments after the buffer are the width, the precision, the number of elements, and
  // whether to use g instead of f. A width of 0 is written out too, which gives %0.2f.
  Wisp::BuildVectorFormat(format, 0, 2, 3, false);
  EXPECT_STREQ(format, "%0.2f %0.2f %0.2f");
  Wisp::BuildVectorFormat(format, 8, 6, 2, true);
  EXPECT_STREQ(format, "%8.6g %8.6g");
  Wisp::BuildVectorFormat(format, 8, 6, 0, true);
  EXPECT_STREQ(format, "");
  char16_t wide[Wisp::kVectorFormatSize];
  Wisp::BuildWideVectorFormat(wide, 1, 3, 2, false);
  EXPECT_EQ(std::u16string(wide), u"%1.3f %1.3f");

  char text[32];
  EXPECT_EQ(Wisp::FormatFixed(2.5, text, sizeof text, 3), 5);
  EXPECT_STREQ(text, "2.500");
  EXPECT_EQ(Wisp::FormatFixed(-0.25, text, sizeof text, 0), 2);  // the sign stays
  EXPECT_STREQ(text, "-0");
}

}  // namespace
