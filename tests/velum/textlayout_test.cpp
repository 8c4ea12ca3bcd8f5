// Text layout with a font whose every glyph advances 10 pixels (and 'W'
// 60): the runs each layout hands out, their places and the overflow flag.
#include <string>
#include <vector>

#include "draw_fixture.h"
#include "velum/textlayout.h"

namespace velumtest {
namespace {

// One run as the sink received it, reduced to the values a test can compare. Equality covers all
// four fields, so comparing whole vectors checks text, place, extra spacing and the order of runs
// at once.
struct LaidRun {
  std::u16string text;
  Int32 x, y;
  UInt16 extra;
  bool operator==(const LaidRun& o) const { return text == o.text && x == o.x && y == o.y && extra == o.extra; }
};

// Lets a failed comparison print readable runs. Anything outside printable ASCII becomes '?', so
// two different texts can print alike.
std::ostream& operator<<(std::ostream& out, const LaidRun& r) {
  out << '"';
  for (char16_t c : r.text) out << (c >= 32 && c < 127 ? static_cast<char>(c) : '?');
  return out << "\" x " << r.x << " y " << r.y << " extra " << r.extra;
}

class RecordingSink : public TextRunSink {
 public:
  // Keeps a copy of just the part the run covers, not the whole string passed in. Runs are
  // appended and never cleared, so a sink used for two draws holds the runs of both.
  void OnRun(const std::u16string& text, UInt32 start, UInt32 count, Int32 x, Int32 y, UInt16 extra) override {
    runs.push_back({text.substr(start, count), x, y, extra});
  }
  std::vector<LaidRun> runs;
};

class TextLayoutTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    font_ = std::make_unique<PixmapFont>();
    const std::u16string chars = u" abcdefgh-.W";
    // The glyph count has to be set before the loop writes glyph entries. Glyph i belongs to
    // chars[i], and the table maps the character back to i. Carriage return and line feed get no
    // glyph.
    font_->SetGlyphCount(static_cast<UInt16>(chars.size()));
    for (std::size_t i = 0; i < chars.size(); ++i) {
      font_->GetGlyphs()[i].code = chars[i];
      font_->GetGlyphs()[i].advance = chars[i] == u'W' ? 60 : 10;
      font_->GetGlyphTable().SetGlyphIndex(chars[i], static_cast<UInt16>(i), false);
    }
  }
  void TearDown() override {
    font_.reset();
    DrawTest::TearDown();
  }
  // Box w x 100 on a screen 480 high; lines 10 high with a gap of 2.
  TextLayout Layout(Int32 width, Int32 alignment, UInt8 flags, Int32 height = 100) {
    TextMetrics m;
    m.lineHeight = 10;
    m.gap = 2;
    return TextLayout(*font_, m, width, height, 480, alignment, flags);
  }
  // The layout is taken by value, so an overflow flag set by this draw stays on the copy. Tests
  // that check IsOverflow call DrawPlain on their own layout instead.
  std::vector<LaidRun> Plain(TextLayout layout, const std::u16string& s) {
    RecordingSink sink;
    layout.DrawPlain(s, 0, sink);
    return sink.runs;
  }

  std::unique_ptr<PixmapFont> font_;
};

TEST_F(TextLayoutTest, PlainLayoutPlacesLines) {
  EXPECT_TRUE(Plain(Layout(100, text::E_LEFT, 0), u"").empty()) << "an empty string draws nothing";
  EXPECT_EQ(Layout(100, text::E_LEFT, 0).GetTextHeight(u""), 10) << "and is one line high";
  // Two lines of 10 with one gap of 2 between them; no gap is counted after the last line.
  EXPECT_EQ(Layout(100, text::E_LEFT, 0).GetTextHeight(u"a\nb"), 22);
  // y counts up from the bottom of the 480 high screen: the first line is at 480 - 10 = 470, the
  // next 12 lower at 458.
  const std::vector<LaidRun> two = {{u"ab", 0, 470, 0}, {u"cd", 0, 458, 0}};
  EXPECT_EQ(Plain(Layout(100, text::E_LEFT, 0), u"ab\ncd"), two) << "one line height plus the gap apart";
  // (101 - 50) / 2 is 25.5, and the half pixel is dropped.
  EXPECT_EQ(Plain(Layout(101, text::E_CENTER, 0), u"abcde")[0].x, 25) << "50 centred in 101";
  EXPECT_EQ(Plain(Layout(100, text::E_RIGHT, 0), u"abcde")[0].x, 50);
  // Only "ab" counts, 20 wide: (100 - 20) / 2 = 40 here, and 100 - 20 = 80 for right alignment
  // below.
  EXPECT_EQ(Plain(Layout(100, text::E_CENTER, 0), u"ab  \ncd")[0].x, 40) << "trailing blanks are not measured";
  EXPECT_EQ(Plain(Layout(100, text::E_RIGHT, 0), u"ab  \ncd")[0].x, 80);
}

TEST_F(TextLayoutTest, CarriageReturnLineFeedDependsOnAlignment) {
  // With left alignment the pair ends two lines, so an empty run sits between "a" and "b" and
  // pushes "b" down to 446.
  const std::vector<LaidRun> left = {{u"a", 0, 470, 0}, {u"", 0, 458, 0}, {u"b", 0, 446, 0}};
  EXPECT_EQ(Plain(Layout(100, text::E_LEFT, 0), u"a\r\nb"), left) << "every control character ends a line";
  const std::vector<LaidRun> centred = Plain(Layout(100, text::E_CENTER, 0), u"a\r\nb");
  // Stops the test here on a wrong count, as the checks below index into the vector.
  ASSERT_EQ(centred.size(), 2u);
  EXPECT_EQ(centred[0].x, 45) << "the carriage return is skipped when measuring";
  EXPECT_EQ(centred[1], (LaidRun{u"b", 45, 458, 0}));
}

TEST_F(TextLayoutTest, WrappingBreaksAtBlanksAndAfterBreakCharacters) {
  struct Case {
    const char* what;
    std::u16string text;
    Int32 box;
    std::vector<std::u16string> lines;
  };
  // A box of 45 holds four glyphs of 10. In "ab-cdef" the 'd' would reach 50, so the line goes
  // back to the hyphen and "cdef" fills 40 of the next.
  const Case cases[] = {
      {"a blank becomes the break and is dropped", u"abc def", 45, {u"abc", u"def"}},
      {"a hyphen stays at the end of its line", u"ab-cdef", 45, {u"ab-", u"cdef"}},
      {"no break character: broken before the full character", u"abcdefgh", 45, {u"abcd", u"efgh"}},
      {"a character wider than the box takes its own line", u"WW", 45, {u"W", u"W"}},
      {"line feeds still end lines", u"ab\ncd", 45, {u"ab", u"cd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextLayout layout = Layout(c.box, text::E_LEFT, TEXT_WRAP);
    RecordingSink sink;
    layout.DrawWrapped(c.text, 0, sink);
    std::vector<std::u16string> lines;
    for (const LaidRun& r : sink.runs) lines.push_back(r.text);
    EXPECT_EQ(lines, c.lines);
    // Each wrapped line counts 10 plus the gap of 2, the last one included, unlike GetTextHeight,
    // which gives 22 for two lines.
    EXPECT_EQ(layout.GetWrappedHeight(c.text), static_cast<Int32>(c.lines.size()) * 12);
  }
}

TEST_F(TextLayoutTest, JustifiedLinesSpreadTheirInnerBlanksButNotTheLast) {
  // All of "aa bb cc" needs 80, more than 75, so "cc" wraps. "aa bb" takes 50 and its single blank
  // receives the remaining 25.
  TextLayout layout = Layout(75, text::E_JUSTIFIED, TEXT_WRAP);
  RecordingSink sink;
  layout.DrawWrapped(u"aa bb cc", 0, sink);
  const std::vector<LaidRun> runs = {{u"aa bb", 0, 470, 25}, {u"cc", 0, 458, 0}};
  EXPECT_EQ(sink.runs, runs) << "(75 - 50) / 1 blank";
  RecordingSink single;
  // "abc" fills 30 of 35 and is not the last line, so it would be spread, but there is no blank to
  // divide the remaining 5 among.
  Layout(35, text::E_JUSTIFIED, TEXT_WRAP).DrawWrapped(u"abcdef", 0, single);
  ASSERT_FALSE(single.runs.empty());
  EXPECT_EQ(single.runs[0].extra, 0) << "a line without an inner blank gets nothing";
}

TEST_F(TextLayoutTest, TheEllipsisCutsWhereTheDotsNoLongerFit) {
  struct Case {
    const char* what;
    std::u16string text;
    std::u16string drawn;
  };
  // The dots take 30 of the 60, leaving room for three letters. "abcd" goes past that with its
  // last letter, yet at 40 wide it fits the box and stays whole.
  const Case cases[] = {
      {"too long: cut with the dots", u"abcdefgh", u"abc..."},
      {"fits: whole", u"abc", u"abc"},
      {"only the last character may use the dots' room", u"abcd", u"abcd"},
      {"a line feed cuts even when the rest fits", u"ab\ncd", u"ab..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextLayout layout = Layout(60, text::E_LEFT, TEXT_ELLIPSIS);
    RecordingSink sink;
    layout.Draw(c.text, 0, sink);
    ASSERT_EQ(sink.runs.size(), 1u);
    EXPECT_EQ(sink.runs[0].text, c.drawn);
    EXPECT_FALSE(layout.IsOverflow());
  }
  RecordingSink sink;
  // Seven letters and three dots make exactly 100, so the right-aligned line starts at 0.
  // Measuring the full 160 wide text would give another x.
  Layout(100, text::E_RIGHT, TEXT_ELLIPSIS).Draw(u"abcdefghabcdefgh", 0, sink);
  ASSERT_EQ(sink.runs.size(), 1u);
  EXPECT_EQ(sink.runs[0].x, 100 - 100) << "the cut line is measured for the alignment";
}

TEST_F(TextLayoutTest, ClippingStopsAtTheBoxAndFlagsOverflow) {
  // The lines end 10, 22 and 34 below the top of the box, so a height of 25 has room for two.
  TextLayout clipped = Layout(100, text::E_LEFT, TEXT_CLIP, 25);
  RecordingSink sink;
  clipped.DrawPlain(u"a\nb\nc", 0, sink);
  EXPECT_EQ(sink.runs.size(), 2u) << "the third line would end below the box";
  EXPECT_TRUE(clipped.IsOverflow());
  // With a height of 40 the third line, ending at 34, fits as well.
  TextLayout roomy = Layout(100, text::E_LEFT, TEXT_CLIP, 40);
  RecordingSink all;
  roomy.DrawPlain(u"a\nb\nc", 0, all);
  EXPECT_EQ(all.runs.size(), 3u) << "all three lines end inside the box";
  roomy.DrawPlain(u"a", 0, all);
  EXPECT_FALSE(roomy.IsOverflow()) << "the flag is written by every draw";
}

}  // namespace
}  // namespace velumtest
