// Zero-terminated text routines, numbers to text and the byte utilities:
// tables of cases, word-at-a-time scans against their byte-wise
// definitions, and bounded destinations.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "wisp/string/byte_utilities.h"
#include "wisp/string/number_text.h"
#include "wisp/string/text_routines.h"

namespace {

TEST(WispTextRoutines, ScansEqualTheirBytewiseDefinitions) {
  // Every start alignment and length, with the terminator or the character
  // at every position, and bytes with the high bit set around them.
  alignas(16) char buffer[96];
  alignas(16) char16_t wide[48];
  for (u32 start = 0; start < 16; ++start) {
    for (u32 length = 0; length < 40; ++length) {
      std::memset(buffer, '\x80', sizeof buffer);
      std::memset(buffer + start, 'a', length);
      buffer[start + length] = 0;
      EXPECT_EQ(Wisp::TextLength(buffer + start), length);
      EXPECT_EQ(Wisp::FindChar(buffer + start, 0), buffer + start + length);
      EXPECT_EQ(Wisp::FindChar(buffer + start, 'b'), nullptr);
      if (length > 2) {
        buffer[start + length - 2] = 'b';
        EXPECT_EQ(Wisp::FindChar(buffer + start, 'b'), buffer + start + length - 2);
      }
      if (start < 8) {
        for (u32 i = 0; i < 48; ++i) wide[i] = 0x8080;
        // The low byte of 0x0100 is zero, so a test for zero bytes instead of zero units would end
        // the text too early. Eight starts of two-byte units go through the 16 bytes of alignment.
        for (u32 i = 0; i < length; ++i) wide[start + i] = u'\u0100';
        wide[start + length] = 0;
        EXPECT_EQ(Wisp::WideTextLength(wide + start), length);
      }
    }
  }
}

TEST(WispTextRoutines, CopiesStayInsideTheirBounds) {
  char d[16];
  std::memset(d, '#', sizeof d);
  EXPECT_EQ(Wisp::StrCopy(d, "abc"), 3u);
  EXPECT_STREQ(d, "abc");
  EXPECT_EQ(Wisp::StrAppend(d, "de"), 2u);
  EXPECT_STREQ(d, "abcde");

  // The copied length is the smallest of the source length, u32_Count and u32_Size - 1, because
  // the size includes the terminator and the count does not. For "hello" with count 10 and size 4
  // that is min(5, 10, 3) = 3.
  struct Row {
    const char* p_Source;
    u32 u32_Count, u32_Size, u32_Result;
    const char* p_Expected;
  };
  const Row rows[] = {
      {"hello", 10, 4, 3, "hel"},  // cut by the size
      {"hello", 2, 8, 2, "he"},    // cut by the count
      {"hello", 10, 8, 5, "hello"},
      {"", 10, 8, 0, ""},
      {"hello", 10, 1, 0, ""},
  };
  for (const Row& r : rows) {
    std::memset(d, '#', sizeof d);
    EXPECT_EQ(Wisp::StrCopyBounded(d, r.p_Source, r.u32_Count, r.u32_Size), r.u32_Result);
    EXPECT_STREQ(d, r.p_Expected);
    // Index u32_Size is the first byte beyond the destination and must still hold the fill; the
    // largest size, 8, keeps it inside d.
    EXPECT_EQ(d[r.u32_Size], '#');
  }
  std::memset(d, '#', sizeof d);
  // Size 0 leaves no room even for a terminator, so d must not be read as text afterwards.
  EXPECT_EQ(Wisp::StrCopyBounded(d, "x", 5, 0), 0u);
  EXPECT_EQ(d[0], '#');

  char16_t w[8];
  EXPECT_EQ(Wisp::WStrCopyBounded(w, u"wide text", 20, 5), 4u);
  EXPECT_EQ(std::u16string(w), u"wide");

  char d64[64 + 1];
  d64[64] = '#';
  const std::string longText(100, 'x');
  Wisp::StrCopy64(d64, longText.c_str());
  EXPECT_EQ(std::strlen(d64), 63u);
  EXPECT_EQ(d64[64], '#');
  Wisp::StrCopy64(d64, nullptr);
  EXPECT_STREQ(d64, "");
  std::vector<char> d255(256, '#');
  const std::string longer(400, 'y');
  Wisp::StrCopy255(d255.data(), longer.c_str());
  EXPECT_EQ(std::strlen(d255.data()), 254u);
  EXPECT_EQ(d255[255], '#');
}

TEST(WispTextRoutines, ComparisonsAndSearches) {
  EXPECT_EQ(Wisp::StrCompareN("abc", "abd", 2), 0);
  EXPECT_EQ(Wisp::StrCompareN("abc", "abd", 3), -1);
  // 0xE9 is -23 as a signed byte and sorts before 'a', which is 97; unsigned it would be 233 and
  // the result 1.
  EXPECT_EQ(Wisp::StrCompareN("\xE9", "a", 1), -1);  // signed bytes
  EXPECT_EQ(Wisp::StrCompareN("ab", "ab", 10), 0);
  EXPECT_EQ(Wisp::StrCompareN("ab", "abc", 10), -1);
  EXPECT_EQ(Wisp::StrCompareCounted("abc", 3, "abc"), 0);
  EXPECT_EQ(Wisp::StrCompareCounted("abc", 3, "abcd"), -1);
  EXPECT_EQ(Wisp::StrCompareCounted("abd", 3, "abc"), 1);
  // The count takes in the zero inside the first text and the 'x' after it. The result is then
  // that byte's value, 120, so callers can't rely on getting just -1, 0 or 1.
  EXPECT_EQ(Wisp::StrCompareCounted("ab\0x", 4, "ab"), 'x');
  EXPECT_EQ(Wisp::PathCompare("a/b", "a\\b"), 0);
  EXPECT_EQ(Wisp::PathCompare("a/b", "a/c"), -1);
  EXPECT_EQ(Wisp::PathCompare("a/b", "a/"), 1);
  EXPECT_EQ(Wisp::PathCompareNoCase("A/B", "a\\b"), 0);
  EXPECT_NE(Wisp::PathCompare("A/B", "a\\b"), 0);

  const char* text = "a/b/c";
  EXPECT_EQ(Wisp::StrFindLast(text, '/'), text + 3);
  EXPECT_EQ(Wisp::StrFindLast(text, 'a'), nullptr);  // the first character is not examined
  EXPECT_EQ(Wisp::StrFindLast("", 'a'), nullptr);
  // "abc" occurs at 0 and 3; at 6 only "ab" is left within the 8 bytes, so the last full match is
  // at 3.
  const char bytes[] = "abcabcab";
  EXPECT_EQ(Wisp::StrFindLastSubstring(bytes, 8, "abc"), bytes + 3);
  EXPECT_EQ(Wisp::StrFindLastSubstring(bytes, 8, "ab"), bytes + 6);
  EXPECT_EQ(Wisp::StrFindLastSubstring(bytes, 2, "abc"), nullptr);
  // An empty pattern and an empty range both give the start of the range instead of null, so a
  // non-null result alone doesn't prove that the pattern was found.
  EXPECT_EQ(Wisp::StrFindLastSubstring(bytes, 8, ""), bytes);
  EXPECT_EQ(Wisp::StrFindLastSubstring(bytes, 0, "a"), bytes);
}

TEST(WispTextRoutines, CaseWildcardsAndNumbers) {
  // Letters go down by 0x20, the high ones as well: 0xE0 becomes 0xC0 and 0xFD becomes 0xDD. 0xF0,
  // 0xF7, 0xFE and 0xFF keep their values, as does '{', the character right after 'z'.
  char upper[] = "abz\xE0\xEF\xF0\xF1\xF7\xF8\xFD\xFE\xFF{";
  EXPECT_EQ(Wisp::StrUpper(upper), 13u);
  EXPECT_STREQ(upper, "ABZ\xC0\xCF\xF0\xD1\xF7\xD8\xDD\xFE\xFF{");
  char16_t wide[8];
  EXPECT_EQ(Wisp::WStrUpper(wide, u"ab1"), 3u);
  EXPECT_EQ(std::u16string(wide), u"AB1");

  struct Match {
    const char* p_Pattern;
    const char* p_Text;
    bool b_Match;
  };
  // A pattern has to cover the whole text: "a*c" fails on "abcbd" because the text goes on after
  // its 'c'. A star may stand for nothing, a question mark needs exactly one character. In
  // "banana" the second star of "*a*a" must reach past the middle 'a' to end on the last one.
  const Match matches[] = {
      {"*.txt", "notes.txt", true}, {"a?c", "abbc", false}, {"ab*", "ab", true},   {"a*b*c", "axxbyyc", true},
      {"a*c", "abcbd", false},      {"*", "", true},        {"?", "", false},      {"A*", "abc", false},
      {"*a*a", "banana", true},     {"", "", true},         {"", "x", false},
  };
  for (const Match& m : matches) EXPECT_EQ(Wisp::WildcardMatch(m.p_Pattern, m.p_Text), m.b_Match) << m.p_Pattern;

  i32 value = 0;
  EXPECT_EQ(*Wisp::ParseInt("  -42x", &value), 'x');
  EXPECT_EQ(value, -42);
  Wisp::ParseInt("17", &value);
  EXPECT_EQ(value, 17);
  // Text without digits stores 0; the 17 from the call before doesn't stay.
  Wisp::ParseInt("abc", &value);
  EXPECT_EQ(value, 0);
  // 1 << 40 has no bits in its low 32, so a comparison cut to 32 bits would return 5.
  EXPECT_EQ(Wisp::Max64(1ull << 40, 5), 1ull << 40);
}

// Converts into a filled buffer and checks that the byte just past the given size is untouched, so
// size must be below 80. The pointer type also picks the char form of UInt32ToText, which has a
// char16_t form too. The converter must write the terminator, even for an empty result.
std::string Narrow(u32 (*convert)(char*, u32, u32, u32), u32 size, u32 value, u32 base) {
  char text[80];
  std::memset(text, '#', sizeof text);
  convert(text, size, value, base);
  EXPECT_EQ(text[size], '#');
  return text;
}

TEST(WispNumberText, IntegerTable) {
  char t[80];
  EXPECT_EQ(Narrow(Wisp::UInt32ToText, 16, 255, 16), "ff");
  EXPECT_EQ(Narrow(Wisp::UInt32ToText, 2, 255, 16), "f");
  EXPECT_EQ(Narrow(Wisp::UInt32ToText, 16, 35, 36), "z");
  EXPECT_EQ(Narrow(Wisp::UInt8ToText, 16, 0x1FF, 10), "255");
  EXPECT_EQ(Narrow(Wisp::UInt32ToText, 16, 0, 10), "0");
  EXPECT_EQ(Narrow(Wisp::UInt32ToText, 16, 10, 1), "");  // no such base

  // The smallest value has no positive counterpart in 32 bits, so its digits can't come from a
  // plain signed negation. 11 is the sign and ten digits.
  EXPECT_EQ(Wisp::IntToText(t, sizeof t, -2147483647 - 1, 10), 11u);
  EXPECT_STREQ(t, "-2147483648");
  EXPECT_EQ(Wisp::Int32ToText(t, sizeof t, -2147483647 - 1, 10), 11u);
  EXPECT_STREQ(t, "-2147483648");
  EXPECT_EQ(Wisp::IntToText(t, sizeof t, -255, 16), 3u);
  EXPECT_STREQ(t, "-ff");
  Wisp::Int64ToText(t, sizeof t, -0x7FFFFFFFFFFFFFFFll - 1, 10);
  EXPECT_STREQ(t, "-9223372036854775808");
  // All 64 bits are set, so the full text would be 64 ones; t has room for them, and the cut comes
  // from the routine's own limit.
  Wisp::UInt64ToText(t, sizeof t, ~0ull, 2);
  EXPECT_EQ(std::string(t), std::string(63, '1'));  // at most 63 characters
  Wisp::UInt64ToDecimal(t, sizeof t, ~0ull);
  EXPECT_STREQ(t, "18446744073709551615");
  Wisp::Int64ToDecimal(t, 4, -12345);
  EXPECT_STREQ(t, "-12");

  char16_t w[140];
  EXPECT_EQ(Wisp::UInt64ToText(w, 140, ~0ull, 2), 64u);  // the wide forms hold 127
  EXPECT_EQ(std::u16string(w), std::u16string(64, u'1'));
  Wisp::IntToText(w, 140, -2147483647 - 1, 10);
  EXPECT_EQ(std::u16string(w), u"-2147483648");
  Wisp::UInt32ToText(w, 2, 255, 16);
  EXPECT_EQ(std::u16string(w), u"f");
}

TEST(WispNumberText, DoubleTable) {
  struct Row {
    double d_Value;
    u32 u32_Decimals;
    std::string s_Expected;
  };
  // Decimals are an upper limit: trailing zeros and a bare point are dropped, so 3.0 gives "3".
  // Rounding comes first, which turns 0.126 into ".13" and -0.001 into "0" without a sign. Values
  // as large as 1e65 give an empty text. 1e22 is exact as a double, so its 22 zeros are too.
  const Row rows[] = {
      {1.5, 3, "1.5"},    {-2.25, 2, "-2.25"}, {3.0, 2, "3"},   {0.0, 4, "0"},   {-0.5, 3, "-.5"},      {0.126, 2, ".13"},
      {-0.001, 2, "0"},   {0.4, 0, "0"},       {100.0, 0, "100"}, {1e22, 0, "1" + std::string(22, '0')},
      {1e65, 2, ""},      {-1e70, 2, ""},
  };
  for (const Row& r : rows) {
    char t[160];
    Wisp::DoubleToText(t, sizeof t, r.d_Value, r.u32_Decimals);
    EXPECT_EQ(std::string(t), r.s_Expected) << r.d_Value;
  }
  char t[4];
  std::memset(t, '#', sizeof t);
  EXPECT_EQ(Wisp::DoubleToText(t, 3, 12.75, 2), 2u);
  EXPECT_STREQ(t, "12");
  EXPECT_EQ(t[3], '#');
  char16_t w[16];
  Wisp::DoubleToText(w, 16, -0.5, 1);
  EXPECT_EQ(std::u16string(w), u"-.5");  // no integer digits below 1
}

TEST(WispByteUtilities, VarIntsPrefixesAndModeLetters) {
  struct Row {
    u32 u32_Value;
    std::vector<u8> a_Bytes;
  };
  // Each byte holds seven bits, lowest group first, with the high bit set when more follow. 300 is
  // 2 * 128 + 44, so it becomes 0x2C | 0x80 = 0xAC, then 0x02. A full 32-bit value needs five
  // bytes, the last with the top four bits.
  const Row rows[] = {
      {0, {0x00}}, {127, {0x7F}}, {128, {0x80, 0x01}}, {300, {0xAC, 0x02}}, {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
  };
  for (const Row& r : rows) {
    u8 out[8];
    const u32 n = Wisp::EncodeVarUInt(out, r.u32_Value);
    EXPECT_EQ(std::vector<u8>(out, out + n), r.a_Bytes) << r.u32_Value;
  }

  EXPECT_STREQ(Wisp::SkipDevicePrefix("disk:<D:>/a.txt"), "/a.txt");
  EXPECT_STREQ(Wisp::SkipDevicePrefix("/plain/path"), "/plain/path");
  EXPECT_STREQ(Wisp::SkipDevicePrefix("disk:a/b"), "a/b");
  // Without a closing '>' only the part up to the colon is skipped.
  EXPECT_STREQ(Wisp::SkipDevicePrefix("disk:<open"), "<open");

  // Eight letters and the terminator. The letters follow the bits from the lowest up: 0x83 has
  // bits 0, 1 and 7, hence R, W and D. Bits from 8 on have no letter.
  char letters[9];
  EXPECT_EQ(Wisp::FileModeLetters(0x83, letters), 3u);
  EXPECT_STREQ(letters, "RWD");
  EXPECT_EQ(Wisp::FileModeLetters(0xFFFFFFFFu, letters), 8u);
  EXPECT_STREQ(letters, "RWCBAOSD");
  EXPECT_EQ(Wisp::FileModeLetters(0x100, letters), 0u);
  EXPECT_STREQ(letters, "");
}

TEST(WispByteUtilities, ByteScansAndCopyCallbacks) {
  // Against the byte-wise definitions, over random ranges of mostly equal
  // bytes at every alignment.
  std::mt19937 random(7);
  alignas(16) u8 bytes[80];
  for (int round = 0; round < 2000; ++round) {
    const std::size_t start = random() % 16;
    const std::size_t length = random() % 64;
    std::memset(bytes, 0x5A, sizeof bytes);
    // The two marks may both be absent or fall on the same byte, so rounds have no, one or two
    // differing bytes.
    if (random() % 3 != 0 && length != 0) bytes[start + random() % length] = 0x11;
    if (random() % 2 != 0 && length != 0) bytes[start + random() % length] = 0x22;
    // Both stay null when no byte differs, which includes length 0.
    const u8* first = nullptr;
    const u8* last = nullptr;
    for (std::size_t i = 0; i < length; ++i) {
      if (bytes[start + i] == 0x5A) continue;
      if (first == nullptr) first = bytes + start + i;
      last = bytes + start + i;
    }
    ASSERT_EQ(Wisp::FindFirstDifferentByte(bytes + start, 0x5A, length), first);
    ASSERT_EQ(Wisp::FindLastDifferentByte(bytes + start, 0x5A, length), last);
  }

  char a[8] = "abcdefg";
  char b[8] = "1234567";
  EXPECT_EQ(Wisp::CopyToFirst(a, b, 3), 3u);
  EXPECT_STREQ(a, "123defg");
  EXPECT_EQ(Wisp::CopyToFirstBytewise(a + 3, b + 3, 2), 2u);
  EXPECT_STREQ(a, "12345fg");
  EXPECT_EQ(Wisp::CopyFromFirst(b, a, 7), 7u);
  EXPECT_STREQ(a, "1234567");
  char xy[] = "xy";
  EXPECT_EQ(Wisp::CopyFromFirstBytewise(xy, a, 2), 2u);
  EXPECT_STREQ(a, "xy34567");
  char fill = '-';
  // One source byte is repeated over the destination, and the result is 0 where the copies return
  // their count.
  EXPECT_EQ(Wisp::FillFromFirst(&fill, a, 4), 0u);
  EXPECT_STREQ(a, "----567");
  EXPECT_EQ(Wisp::CopyBytes(a, b, 0), a);
}

TEST(WispByteUtilities, SwapByLayout) {
  // A group of count 3 over one 32-bit swap converts three values; then a
  // skip, a 16-bit and a 64-bit swap.
  const u8 layout[] = {3, Wisp::kSwapGroup, 1, Wisp::kSwap32, 0, 0, 2, Wisp::kSwapSkip, 1, Wisp::kSwap16,
                       1, Wisp::kSwap64, 0, 0, 0xEE};
  u8 data[12 + 2 + 2 + 8];
  for (u32 i = 0; i < sizeof data; ++i) data[i] = static_cast<u8>(i);
  const u8* end = Wisp::SwapByLayout(data, layout);
  // The result points just past the closing pair of zeros, so the 0xEE behind it is not taken as
  // an entry.
  EXPECT_EQ(end, layout + 14);
  const std::vector<u8> expected = {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 12, 13, 15, 14, 23, 22, 21, 20, 19, 18, 17, 16};
  EXPECT_EQ(std::vector<u8>(data, data + sizeof data), expected);

  // Nested groups; an unknown kind stops at its entry.
  const u8 nested[] = {2, Wisp::kSwapGroup, 2, Wisp::kSwapGroup, 1, Wisp::kSwap16, 0, 0, 0, 0, 0, 0};
  // Two times two times one 16-bit swap covers the 8 bytes. The three pairs of zeros close the
  // inner group, the outer group and the layout.
  u8 words[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(Wisp::SwapByLayout(words, nested), nested + 12);
  EXPECT_EQ(std::vector<u8>(words, words + 8), (std::vector<u8>{1, 0, 3, 2, 5, 4, 7, 6}));
  const u8 stop[] = {1, Wisp::kSwap16, 1, 3, 1, Wisp::kSwap16, 0, 0};
  u8 pair[4] = {1, 2, 3, 4};
  // The swap before the unknown entry has been done and stays done; the one after it is not
  // reached, so 3 and 4 keep their order.
  EXPECT_EQ(Wisp::SwapByLayout(pair, stop), stop + 2);
  EXPECT_EQ(std::vector<u8>(pair, pair + 4), (std::vector<u8>{2, 1, 3, 4}));
}

}  // namespace
