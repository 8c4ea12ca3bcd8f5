/*
 * Checks the STD_ print functions, which write narrow or char16_t text from a format of the same
 * kind, against exact expected text. Narrow and Wide format into a large buffer and confirm the
 * returned count, so the format tests compare whole strings. The later tests call the functions
 * directly with tight destinations: text that does not fit is cut, still terminated, and reported
 * as -1.
 */
#include <gtest/gtest.h>

#include <locale.h>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "base/text/std_print.h"

namespace {

template <class... A>
std::string Narrow(const char* format, A... args) {
  // The count check compares with strlen, so this helper suits only text that fits in 512 bytes
  // and holds no zero character.
  char buf[512];
  const i32 written = STD_snprintf(buf, sizeof buf, format, args...);
  EXPECT_EQ(written, static_cast<i32>(std::strlen(buf))) << format;
  return buf;
}

template <class... A>
std::u16string Wide(const char16_t* format, A... args) {
  char16_t buf[512];
  const i32 written = STD_snwprintf(buf, 512, format, args...);
  const std::u16string text(buf);
  EXPECT_EQ(written, static_cast<i32>(text.size()));
  return text;
}

TEST(StdPrint, WideFormatsGiveTheExpectedUtf16Text) {
  // Strings: in a wide format %s is wide text and %S narrow (UTF-8) text; h
  // forces narrow, l and w force wide.
  EXPECT_EQ(Wide(u"%s", u"wide"), u"wide");
  EXPECT_EQ(Wide(u"%S", "narrow"), u"narrow");
  EXPECT_EQ(Wide(u"%hs|%ls|%ws", "n", u"l", u"w"), u"n|l|w");
  EXPECT_EQ(Wide(u"%S", "caf\xC3\xA9"), u"caf\u00E9");
  EXPECT_EQ(Wide(u"%S", "\xF0\x9F\x98\x80"), u"\U0001F600");
  // 0xFF cannot occur in UTF-8 and turns into U+FFFD. The literal is split because b is a hex
  // digit and would otherwise join the escape.
  EXPECT_EQ(Wide(u"%S", "a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(Wide(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)");
  // Widths and precisions count output units; a character is never split.
  EXPECT_EQ(Wide(u"[%5s]", u"ab"), u"[   ab]");
  EXPECT_EQ(Wide(u"[%-5s]", u"ab"), u"[ab   ]");
  EXPECT_EQ(Wide(u"[%.2s]", u"abcd"), u"[ab]");
  EXPECT_EQ(Wide(u"[%*.*s]", 6, 3, u"abcdef"), u"[   abc]");
  EXPECT_EQ(Wide(u"[%-*s]", -4, u"ab"), u"[ab  ]");
  // U+1F600 takes two UTF-16 units and the precision allows one, so nothing is written; the x
  // after it is not tried either.
  EXPECT_EQ(Wide(u"[%.1S]", "\xF0\x9F\x98\x80x"), u"[]");
  // The two UTF-8 bytes become one UTF-16 unit, which leaves three blanks of the width of 4.
  EXPECT_EQ(Wide(u"[%4S]", "\xC3\xA9"), u"[   \u00E9]");
  // Characters: %c of the format's width, %C of the other.
  EXPECT_EQ(Wide(u"%c%C%lc%hc", u'Z', 'n', u'\u263A', 'h'), u"Zn\u263Ah");
  EXPECT_EQ(Wide(u"[%3c][%-3C]", u'x', 'y'), u"[  x][y  ]");
  // Numbers, with `l` a 32-bit size and I64 / ll 64-bit sizes.
  EXPECT_EQ(Wide(u"%d|%5d|%-5d|%05d|%+d|% d", -42, 42, 42, 42, 42, 42), u"-42|   42|42   |00042|+42| 42");
  EXPECT_EQ(Wide(u"%x|%X|%#x|%o|%u", 255, 255, 255, 8, 4294967295u), u"ff|FF|0xff|10|4294967295");
  // hd keeps the low 16 bits, 70000 - 65536 = 4464, and hhd the low 8 as a signed value, 200 - 256
  // = -56.
  EXPECT_EQ(Wide(u"%ld|%lu|%hd|%hhd|%.3d", i32{-1}, u32{0xFFFFFFFF}, 70000, 200, 7), u"-1|4294967295|4464|-56|007");
  EXPECT_EQ(Wide(u"%I64X", 0x123456789ABCDEF0ull), u"123456789ABCDEF0");
  EXPECT_EQ(Wide(u"%I64x|%I64d|%lld", 0xFFull, INT64_MIN, -5ll), u"ff|-9223372036854775808|-5");
  EXPECT_EQ(Wide(u"%I32d|%Iu|%zu", -3, std::size_t{1} << 40, std::size_t{9}), u"-3|1099511627776|9");
  EXPECT_EQ(Wide(u"%f|%.2f|%8.3f|%e|%g", 1.5, 3.14159, 3.14159, 12345.678, 0.0001),
            u"1.500000|3.14|   3.142|1.234568e+04|0.0001");
  // The rest.
  EXPECT_EQ(Wide(u"%%|100%%"), u"%|100%");
  EXPECT_EQ(Wide(u"%p", reinterpret_cast<void*>(0x1234)), u"0000000000001234");
  // Unknown conversions come out as they stand in the format, width included.
  EXPECT_EQ(Wide(u"%y|%5q", 1), u"%y|%5q");
  EXPECT_EQ(Wide(u"\u00E9%s=%d (%S)", u"key", 7, "narrow"), u"\u00E9key=7 (narrow)");
}

TEST(StdPrint, NarrowFormatsTakeWideTextWithCapitalS) {
  EXPECT_EQ(Narrow("%s|%S|%ls|%hs", "n", u"w", u"l", "h"), "n|w|l|h");
  EXPECT_EQ(Narrow("%S", u"caf\u00E9 \U0001F600"), "caf\xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_EQ(Narrow("%S", u"a\xD800" "b"), "a\xEF\xBF\xBD" "b");  // unpaired surrogate
  EXPECT_EQ(Narrow("[%.4S]", u"\u00E9\u00E9\u00E9"), "[\xC3\xA9\xC3\xA9]");
  EXPECT_EQ(Narrow("%c%C%lc", 'a', u'\u00E9', u'b'), "a\xC3\xA9" "b");
  EXPECT_EQ(Narrow("%ld|%I64X|%lu", i32{-7}, 0xABCDEF0123ull, u32{3000000000u}), "-7|ABCDEF0123|3000000000");
  EXPECT_EQ(Narrow("%-6.2f|%+.1e|%G", 2.5, 1000.0, 1e-10), "2.50  |+1.0e+03|1E-10");
  EXPECT_EQ(Narrow("%s", static_cast<const char*>(nullptr)), "(null)");
  int sink = 0;
  // %n prints nothing and stores nothing: a standard printf would have put 1 into sink.
  EXPECT_EQ(Narrow("a%nb", &sink), "ab");
  EXPECT_EQ(sink, 0);
}

TEST(StdPrint, ZeroCharacterIsWrittenAndCounted) {
  char buf[8];
  // The fill shows which bytes the call wrote; memcmp is needed because the text continues behind
  // a zero.
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(STD_snprintf(buf, sizeof buf, "a%cb", 0), 3);
  EXPECT_EQ(std::memcmp(buf, "a\0b\0", 4), 0);
}

// Every size from 0 to one past the text: exact-size heap blocks, so that the
// sanitizer sees any write past the destination.
TEST(StdPrint, NoCallWritesPastItsDestination) {
  const char* const narrowFormat = "%s|%d|%f|%S|%-8s|%08.3f|%I64X|%c|%40d";
  std::string full = Narrow(narrowFormat, "text", -12345, 2.75, u"wide\u00E9", "pad", 3.14159, 0xFEDCBA9876ull, 'z', 1);
  for (u32 size = 0; size <= full.size() + 1; ++size) {
    // Size 0 still gets one byte, which holds a mark that the call must leave alone.
    std::unique_ptr<char[]> dst(new char[size + (size == 0)]);
    dst[0] = '#';
    const i32 written = STD_snprintf(dst.get(), static_cast<i32>(size), narrowFormat, "text", -12345, 2.75,
                                     u"wide\u00E9", "pad", 3.14159, 0xFEDCBA9876ull, 'z', 1);
    if (size == 0) {
      EXPECT_EQ(written, -1);
      EXPECT_EQ(dst[0], '#');
      continue;
    }
    // The terminator needs a place of its own. For a text of 10 characters, size 11 keeps all 10
    // and returns 10, while size 10 keeps 9 and returns -1.
    const u32 kept = size > full.size() ? static_cast<u32>(full.size()) : size - 1;
    EXPECT_EQ(written, size > full.size() ? static_cast<i32>(full.size()) : -1) << size;
    EXPECT_EQ(std::string(dst.get()), full.substr(0, kept)) << size;
  }

  const char16_t* const wideFormat = u"%s|%d|%f|%S|%-8s|%08.3f|%I64X|%c|%40d";
  std::u16string wideFull =
      Wide(wideFormat, u"text", -12345, 2.75, "narrow\xC3\xA9", u"pad", 3.14159, 0xFEDCBA9876ull, u'z', 1);
  for (u32 size = 1; size <= wideFull.size() + 1; ++size) {
    std::unique_ptr<char16_t[]> dst(new char16_t[size]);
    const i32 written = STD_snwprintf(dst.get(), static_cast<i32>(size), wideFormat, u"text", -12345, 2.75,
                                      "narrow\xC3\xA9", u"pad", 3.14159, 0xFEDCBA9876ull, u'z', 1);
    const u32 kept = size > wideFull.size() ? static_cast<u32>(wideFull.size()) : size - 1;
    EXPECT_EQ(written, size > wideFull.size() ? static_cast<i32>(wideFull.size()) : -1) << size;
    EXPECT_EQ(std::u16string(dst.get()), wideFull.substr(0, kept)) << size;
  }
}

TEST(StdPrint, HugeFieldsStayInsideSmallDestinations) {
  char narrow[16];
  EXPECT_EQ(STD_snprintf(narrow, sizeof narrow, "%700.3f", 1.0), -1);
  // Fifteen characters and the terminator fill the 16; the digits of the number lie far beyond the
  // cut.
  EXPECT_EQ(std::string(narrow), std::string(15, ' '));
  EXPECT_EQ(STD_snprintf(narrow, sizeof narrow, "%.400d", 5), -1);
  EXPECT_EQ(std::string(narrow), std::string(15, '0'));
  char16_t wide[16];
  EXPECT_EQ(STD_snwprintf(wide, 16, u"%-999999999s|", u"x"), -1);
  EXPECT_EQ(std::u16string(wide), u"x" + std::u16string(14, u' '));
  EXPECT_EQ(STD_snwprintf(wide, 16, u"%.300e", 1.0), -1);
  EXPECT_EQ(std::u16string(wide), u"1.0000000000000");
}

TEST(StdPrint, ArrayFormsDeduceTheirSizeAndSizedFormsTakeIt) {
  char narrow[8];
  // Seven digits and the terminator fill the 8 bytes exactly, so this is not a cut.
  EXPECT_EQ(STD_sprintf(narrow, "%d", 1234567), 7);
  EXPECT_STREQ(narrow, "1234567");
  EXPECT_EQ(STD_sprintf(narrow, "%s", "0123456789"), -1);
  EXPECT_STREQ(narrow, "0123456");
  char16_t wide[4];
  EXPECT_EQ(STD_swprintf(wide, u"%S!", "ab"), 3);
  EXPECT_EQ(std::u16string(wide), u"ab!");
  EXPECT_EQ(STD_swprintf(wide, u"%d", 12345), -1);
  EXPECT_EQ(std::u16string(wide), u"123");

  std::unique_ptr<char[]> heap(new char[5]);
  EXPECT_EQ(STD_sprintf(heap.get(), 5, "%s", "abcdef"), -1);
  EXPECT_STREQ(heap.get(), "abcd");
  std::unique_ptr<char16_t[]> wideHeap(new char16_t[3]);
  EXPECT_EQ(STD_swprintf(wideHeap.get(), 3, u"%s", u"xy"), 2);
  EXPECT_EQ(std::u16string(wideHeap.get()), u"xy");
}

TEST(StdPrint, SecureCopyAndPrintFollowTheirLimits) {
  char dst[6];
  EXPECT_EQ(STD_strncpy_s(dst, sizeof dst, "hello", 5), 0);
  EXPECT_STREQ(dst, "hello");
  // A count below the source length is a normal result, not a truncation: three characters are
  // copied, terminated, and 0 is returned.
  EXPECT_EQ(STD_strncpy_s(dst, sizeof dst, "hello world", 3), 0);
  EXPECT_STREQ(dst, "hel");
  // STD_TRUNCATE copies what fits and reports the cut; the explicit count of 8 below asks for more
  // than 6 bytes can hold and leaves an empty string instead.
  EXPECT_EQ(STD_strncpy_s(dst, sizeof dst, "hello world", STD_TRUNCATE), 80);
  EXPECT_STREQ(dst, "hello");
  EXPECT_EQ(STD_strncpy_s(dst, sizeof dst, "hello world", 8), 34);
  EXPECT_STREQ(dst, "");
  EXPECT_EQ(STD_strncpy_s(dst, 0, "x", 1), 22);
  EXPECT_EQ(STD_strncpy_s(nullptr, 4, "x", 1), 22);

  // STD_vsnprintf_s takes a va_list, so this variadic lambda builds one from the test's arguments.
  auto print = [](char* out, u32 size, u32 count, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const i32 written = STD_vsnprintf_s(out, size, count, format, args);
    va_end(args);
    return written;
  };
  std::unique_ptr<char[]> heap(new char[6]);
  EXPECT_EQ(print(heap.get(), 6, STD_TRUNCATE, "%d", 1234), 4);
  EXPECT_STREQ(heap.get(), "1234");
  EXPECT_EQ(print(heap.get(), 6, STD_TRUNCATE, "%d", 1234567), -1);
  EXPECT_STREQ(heap.get(), "12345");
  // The smaller limit decides: a count of 2 cuts although the block has 6 bytes, and with the
  // count of 100 below the size makes the cut.
  EXPECT_EQ(print(heap.get(), 6, 2, "%d", 1234), -1);
  EXPECT_STREQ(heap.get(), "12");
  EXPECT_EQ(print(heap.get(), 6, 100, "%s", "abcdefgh"), -1);
  EXPECT_STREQ(heap.get(), "abcde");
  EXPECT_EQ(print(heap.get(), 0, 100, "%s", "a"), -1);
}

}  // namespace
