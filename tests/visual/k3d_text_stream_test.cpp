/*
 * Runs K3D_TextStream over short literal texts and checks the tokens, the cursor and the line
 * count it leaves behind. A table of texts goes through ReadAll under different skip settings, and
 * the later tests call the stream directly for buffer limits, token checks, skips and line reads.
 * Each call starts where the previous one stopped, so the order of calls within a test is part of
 * what it checks.
 */
#include "visual/shaders/k3d_text_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Tokens = std::vector<std::pair<u16, std::string>>;

// Every token up to the end (the end itself left out).
Tokens ReadAll(K3D_TextStream& s, u32 length = 256) {
  Tokens out;
  std::vector<char> buffer(length);
  // The bound turns a reader that never reports the end into a failed comparison instead of a
  // hang.
  for (int guard = 0; guard < 1000; ++guard) {
    const u16 kind = s.u16_ReadToken(buffer.data(), length);
    if (kind == K3D_kTokenEnd) break;
    out.emplace_back(kind, buffer.data());
  }
  return out;
}

struct TextStreamCase {
  const char* name;
  const char* text;
  bool skipReturn;
  bool skipSpace;
  Tokens expected;
};

// The expected kinds are 1 identifier, 2 number, 3 string, 4 other, 5 space, 6 line feed and 7
// tab. A sign joins a number only when a digit follows it, so "+2" is one token while "-.5" gives
// "-", "." and "5".
TEST(K3D_TextStream, TokenTable) {
  const TextStreamCase cases[] = {
      {"identifier then signed number", "a_1+2", true, true, {{1, "a_1"}, {2, "+2"}}},
      {"line comment and CR LF skipped", "x// note\r\ny", true, true, {{1, "x"}, {1, "y"}}},
      {"line comment keeps the line feed", "x// note\r\ny", false, true, {{1, "x"}, {6, "\n"}, {1, "y"}}},
      {"spaces and tabs as tokens", "a \tb", true, false, {{1, "a"}, {5, " "}, {7, "\t"}, {1, "b"}}},
      {"slash at the end", "a/", true, true, {{1, "a"}, {4, "/"}}},
      {"slash before another character", "a/b", true, true, {{1, "a"}, {4, "/"}, {1, "b"}}},
      {"unterminated block comment", "a/* never closed", true, true, {{1, "a"}}},
      {"block comment", "a/* x */b", true, true, {{1, "a"}, {1, "b"}}},
      {"number grammar", "1.5e-3 2. 3e -.5", true, true,
       {{2, "1.5e-3"}, {2, "2."}, {2, "3e"}, {4, "-"}, {4, "."}, {2, "5"}}},
      {"lone sign", "- x", true, true, {{4, "-"}, {1, "x"}}},
      {"string escapes", "\"a\\n\\\"b\\\\\"c", true, true, {{3, "a\n\"b\\"}, {1, "c"}}},
      {"unclosed string", "\"abc", true, true, {{3, "abc"}}},
      {"backslash last", "\"ab\\", true, true, {{3, "ab"}}},
      {"high byte is other", "\xC3x", true, true, {{4, "\xC3"}, {1, "x"}}},
  };
  for (const TextStreamCase& c : cases) {
    K3D_TextStream s(c.text);
    s.SetSkipReturn(c.skipReturn ? 1 : 0);
    s.SetSkipSpaceTab(c.skipSpace ? 7 : 0);
    EXPECT_EQ(ReadAll(s), c.expected) << c.name;
    // Starts non-empty so that the check below proves the end read writes a terminator.
    char buffer[8] = "x";
    EXPECT_EQ(s.u16_ReadToken(buffer, sizeof buffer), K3D_kTokenEnd) << c.name;
    EXPECT_STREQ(buffer, "") << c.name;
  }
}

TEST(K3D_TextStream, LengthLimitSplitsLongTokens) {
  const std::string id(300, 'k');
  K3D_TextStream s(id.c_str());
  const Tokens t = ReadAll(s, 256);
  // 300 characters against a 256-byte buffer: 255 and the terminator, then the other 45 as a
  // second token of the same kind.
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0], (std::pair<u16, std::string>{1, std::string(255, 'k')}));
  EXPECT_EQ(t[1], (std::pair<u16, std::string>{1, std::string(45, 'k')}));

  // A string cut by the limit leaves its closing quote to the next read.
  K3D_TextStream str("\"abcd\"");
  char b[4];
  EXPECT_EQ(str.u16_ReadToken(b, 4), K3D_kTokenString);
  EXPECT_STREQ(b, "abc");

  // Lengths 0 and 1 consume nothing.
  K3D_TextStream z("abc");
  char one = 'x';
  // Length 0 has no room even for the terminator, so the byte stays untouched. The end kind comes
  // back although text remains.
  EXPECT_EQ(z.u16_ReadToken(&one, 0), K3D_kTokenEnd);
  EXPECT_EQ(one, 'x');
  EXPECT_EQ(z.u16_ReadToken(&one, 1), K3D_kTokenEnd);
  EXPECT_EQ(one, '\0');
  EXPECT_EQ(z.pz_GetCurrentPos()[0], 'a');
}

TEST(K3D_TextStream, CheckTokenCaseAndLineNumber) {
  K3D_TextStream s("register REGISTER\nregister\n  x");
  EXPECT_EQ(s.b_CheckToken("REGISTER", 0), 1u);
  EXPECT_EQ(s.b_CheckToken("register", 1), 0u);  // consumed all the same
  EXPECT_EQ(s.u32_GetLineNumber(), 1u);
  // The whole token is compared, so a prefix of "register" does not match.
  EXPECT_EQ(s.b_CheckToken("REG", 0), 0u);
  EXPECT_EQ(s.u32_GetLineNumber(), 2u);
  s.SkipSpaceTabReturn();
  EXPECT_EQ(s.u32_GetLineNumber(), 3u);
  EXPECT_EQ(s.c_ReadChar(), 'x');
  EXPECT_EQ(s.b_IsEnd(), 1u);
}

TEST(K3D_TextStream, SkipsAndLines) {
  K3D_TextStream s("{ a { b } c } d\r\nline two\nstill\rthree");
  char b[64];
  // Takes the outer brace first, so the skip starts inside it, passes the nested pair and stops
  // after the matching close, before "d".
  ASSERT_EQ(s.u16_ReadToken(b, sizeof b), K3D_kTokenOther);
  s.SkipToCurlyBraceOut();
  EXPECT_EQ(s.u16_ReadToken(b, sizeof b), K3D_kTokenIdentifier);
  EXPECT_STREQ(b, "d");
  s.SkipUntilCarriageReturn();
  // A bare line feed does not end a line read.
  s.ReadLine(b, sizeof b);
  EXPECT_STREQ(b, "line two\nstill");
  char small[4];
  // Three characters and the terminator fit; the rest of "three" is dropped, not left for another
  // read.
  s.ReadLine(small, sizeof small);
  EXPECT_STREQ(small, "thr");
  EXPECT_EQ(s.b_IsEnd(), 1u);

  // Copies are independent cursors; the skip ends at the end without "}".
  K3D_TextStream open("{ never");
  K3D_TextStream copy = open;
  open.SkipToCurlyBraceOut();
  EXPECT_EQ(open.b_IsEnd(), 1u);
  EXPECT_EQ(copy.c_ReadChar(), '{');
}

}  // namespace
