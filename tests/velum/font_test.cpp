// Pixmap fonts: font files written here field by field, loaded through the
// kit's in-memory files; the glyph table and the font server.
#include <cstring>

#include "draw_fixture.h"
#include "velum/factory.h"
#include "velum/font.h"
#include "velum/fontserver.h"
#include "velum/material.h"
#include "velum/package.h"

namespace velumtest {
namespace {

// Bytes of a font file in either byte order.
struct FontBytes {
  // Has to be set before the first Int call, because bytes already pushed are not reordered. U8
  // and Raw write single bytes and ignore it.
  bool bigEndian = false;
  std::vector<unsigned char> b;
  void U8(unsigned v) { b.push_back(static_cast<unsigned char>(v)); }
  // Writes the low size bytes of v, picking each by its shift. For 0xABCD in two bytes,
  // little-endian shifts by 0 then 8 and gives CD AB; big-endian shifts by 8 then 0 and gives AB
  // CD.
  void Int(unsigned long v, int size) {
    for (int i = 0; i < size; ++i) {
      const int shift = 8 * (bigEndian ? size - 1 - i : i);
      U8(static_cast<unsigned>((v >> shift) & 0xFF));
    }
  }
  void U16(unsigned v) { Int(v, 2); }
  void U32(unsigned long v) { Int(v, 4); }
  // The bits are copied with memcpy, since reading a float through an integer pointer is
  // undefined. They then go through U32, so floats follow the chosen byte order too.
  void F32(float f) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, 4);
    U32(bits);
  }
  // Copies exactly n bytes and does not stop at a terminator, so text must have at least n
  // readable bytes.
  void Raw(const char* text, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) U8(static_cast<unsigned char>(text[i]));
  }
};

// What the fixture font may vary.
struct FontSpec {
  bool bigEndian = false;
  // TinyFont writes exactly ten characters of this, so a replacement needs at least ten.
  const char* magic = "Velum Font";
  unsigned version = 160;
  // Written through U16 in the file's own byte order, so the stored bytes differ between the two
  // orders while the value stays the same.
  unsigned endianWord = 0xABCD;
  // The declared length; at most the four letters of "Tiny" follow it, so only values up to 4
  // describe a consistent file.
  unsigned nameSize = 4;
  // Serves as both the stored count byte and the number of page records written, so 0 leaves out
  // the records as well.
  unsigned pageCount = 1;
  const char* format = "tga32";
  // Only the declared length changes. The eight bytes of "tiny.tga" follow whatever it says, which
  // lets a test claim more name than the file holds.
  unsigned long pageNameLength = 8;
  unsigned size = 8;
  unsigned margins[4] = {1, 2, 3, 4};
};

// A font "Tiny": glyph 0 the blank, 1 'A', 2 'B'; row 0 of the table maps
// 'A' and 'B', and 'C' to index 9 (beyond the glyphs); no other row.
std::vector<unsigned char> TinyFont(const FontSpec& spec = {}) {
  // The file has no offsets or tags, so the order of the writes is the format: one field added,
  // dropped or resized moves everything after it.
  FontBytes f;
  f.bigEndian = spec.bigEndian;
  f.Raw(spec.magic, 10);
  f.U8(0);
  f.U16(spec.version);
  f.U16(spec.endianWord);
  f.U16(spec.nameSize);
  f.Raw("Tiny", spec.nameSize < 4 ? spec.nameSize : 4);
  // This length must equal the number of raw bytes after it, or the reader would take the
  // following fields from the wrong place.
  f.U32(3);  // skipped block
  f.Raw("xyz", 3);
  for (int i = 0; i < 5; ++i) f.U32(100 + i);  // five ignored values
  f.U8(1);                                     // kept
  f.U8(spec.size);                             // size
  for (unsigned m : spec.margins) f.U8(m);     // margins
  f.U8(2), f.U8(1), f.U8(0);                   // two skipped flags
  f.U16(3);                                    // glyph count
  struct G {
    unsigned code, w, h;
    int x, y;
    unsigned advance;
    float l, t, r, bo;
    unsigned page;
  };
  // The advances 4, 6 and 7 all differ, so a measured width shows which glyphs were counted. Only
  // 'B' has an x offset, and 'A' and 'B' use neighbouring texture columns, 0 to 0.25 and 0.25 to
  // 0.5.
  const G glyphs[] = {{32, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0},
                      {65, 5, 7, 0, 7, 6, 0.0f, 0.0f, 0.25f, 0.5f, 0},
                      {66, 5, 7, 1, 7, 7, 0.25f, 0.0f, 0.5f, 0.5f, 0}};
  for (const G& g : glyphs) {
    f.U16(g.code), f.U16(g.w), f.U16(g.h);
    // The offsets are signed. The conversion and mask leave their 16-bit two's complement form, so
    // -1 would be stored as 0xFFFF.
    f.U16(static_cast<unsigned>(g.x) & 0xFFFF), f.U16(static_cast<unsigned>(g.y) & 0xFFFF);
    f.U16(g.advance);
    f.F32(g.l), f.F32(g.t), f.F32(g.r), f.F32(g.bo);
    f.U16(g.page);
  }
  // Each of the 256 rows has a presence byte, and only a present row is followed by its 256
  // two-byte indices. The high byte of a character selects the row and the low byte the column, so
  // 'A' is row 0, column 65. The block takes 256 + 512 = 768 bytes.
  for (unsigned row = 0; row < 256; ++row) {
    f.U8(row == 0 ? 1 : 0);
    if (row != 0) continue;
    for (unsigned c = 0; c < 256; ++c) f.U16(c == 'A' ? 1 : c == 'B' ? 2 : c == 'C' ? 9 : 0);
  }
  f.F32(2.0f);  // underline offset
  f.F32(1.0f);  // underline thickness
  f.U8(spec.pageCount);
  for (unsigned p = 0; p < spec.pageCount; ++p) {
    f.U32(spec.pageNameLength);
    f.Raw("tiny.tga", 8);
  }
  // The tag field is always ten bytes. The array and strncpy fill the rest with zeros, so "tga32"
  // is followed by five of them.
  char format[10] = {};
  std::strncpy(format, spec.format, sizeof format);
  f.Raw(format, 10);
  return f.b;
}

class FontTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    package_.reset(client().Factory().CreatePackage());
    // The page texture has to be known before a font is loaded; its width of 64 is what the page
    // material reports later.
    client().Textures().Add("fonts/tiny.tga", {64, 32, true});
  }
  // The package is released before the base fixture is torn down. Left to the member's destructor,
  // it would outlive that tear-down.
  void TearDown() override {
    package_.reset();
    DrawTest::TearDown();
  }
  // Loads the bytes as fonts/tiny.vft; null (font destroyed) on failure.
  PixmapFont* Load(std::vector<unsigned char> bytes) {
    // Each call stores its bytes under the same name, so a test can load several variants in turn.
    // The caller owns the returned font and must delete it.
    client().Files().Add("fonts/tiny.vft", std::move(bytes));
    PixmapFont* font = client().Factory().CreatePixmapFont();
    FileNameStd name;
    name.SetFullName("fonts/tiny.vft");
    if (font->Load(&name, "Tiny", package_.get())) return font;
    delete font;
    return nullptr;
  }

  std::unique_ptr<Package> package_;
};

// The font file's size and margins: the font's size is the stored
// size, and the four margins are kept as read without changing it.
TEST_F(FontTest, SizeIsTheStoredSizeWhateverTheMargins) {
  // The margins sit in the first pair, the last pair or both, so adding either pair to the size
  // would show: 12 would become 19. With size 250, the margins 5 and 5 would also pass the range
  // of a byte.
  const struct {
    unsigned size;
    unsigned margins[4];
  } cases[] = {
      {12, {3, 4, 0, 0}}, {12, {0, 0, 3, 4}}, {8, {1, 2, 3, 4}}, {250, {0, 0, 5, 5}}, {0, {255, 255, 255, 255}}};
  for (bool big : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << (big ? "big-endian" : "little-endian") << ", size " << c.size << ", margins "
                                      << c.margins[0] << " " << c.margins[1] << " " << c.margins[2] << " "
                                      << c.margins[3]);
      FontSpec spec;
      spec.bigEndian = big;
      spec.size = c.size;
      std::memcpy(spec.margins, c.margins, sizeof spec.margins);
      PixmapFont* font = Load(TinyFont(spec));
      ASSERT_NE(font, nullptr) << ReportTexts();
      EXPECT_EQ(font->GetSize(), c.size);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(font->GetMargins()[i], c.margins[i]) << "margin " << i;
      delete font;
    }
  }
  // SetSize, which the package reader's font operation calls with four zero
  // margins, keeps its own rule: size + third margin + fourth margin.
  PixmapFont* font = client().Factory().CreatePixmapFont();
  // Four different values show which margins count: 12 + 5 + 6 is 23, while the first pair would
  // give 19.
  const UInt8 margins[4] = {3, 4, 5, 6};
  font->SetSize(12, margins);
  EXPECT_EQ(font->GetSize(), 12 + 5 + 6);
  delete font;
}

TEST_F(FontTest, AHandWrittenFontLoadsInEitherByteOrder) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    FontSpec spec;
    spec.bigEndian = big;
    PixmapFont* font = Load(TinyFont(spec));
    ASSERT_NE(font, nullptr) << ReportTexts();
    EXPECT_EQ(font->GetId(), Id("Tiny"));
    EXPECT_EQ(font->GetSize(), 8) << "the stored size; the margins do not change it";
    EXPECT_EQ(font->GetMargins()[0], 1);
    EXPECT_TRUE(font->IsKept());
    ASSERT_EQ(font->GetNbGlyph(), 3);
    const Glyph* b = font->GetGlyph(2);
    EXPECT_EQ(b->code, 'B');
    EXPECT_EQ(b->xOffset, 1);
    EXPECT_EQ(b->advance, 7);
    EXPECT_EQ(b->texLeft, 0.25f);
    EXPECT_EQ(b->texBottom, 0.5f);
    EXPECT_EQ(font->GetUnderlineOffset(), 2.0f);
    EXPECT_EQ(font->GetUnderlineThickness(), 1.0f);
    EXPECT_EQ(font->GetTextureFormat(), 1) << "tga32, case ignored";
    ASSERT_EQ(font->GetPageCount(), 1);
    // The file stores just "tiny.tga"; the folder comes from the font file's own path, and the
    // separator is reported as a backslash.
    EXPECT_STREQ(font->GetPageFileName(0)->GetFullName(), "fonts\\tiny.tga");
    Material* material = font->GetPageMaterial(0);
    ASSERT_NE(material, nullptr);
    char name[64];
    // A page material's name is built from the font's id and the page index, so the expected id is
    // computed the same way here.
    std::snprintf(name, sizeof name, "FontMaterial_%d_0", static_cast<int>(Id("Tiny").GetValue()));
    EXPECT_EQ(material->GetId(), Id(name));
    EXPECT_EQ(material->GetTextureWidth(), 64);
    EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
    delete font;
  }
}

TEST_F(FontTest, GlyphLookupAndMeasuring) {
  PixmapFont* font = Load(TinyFont());
  ASSERT_NE(font, nullptr) << ReportTexts();
  const GlyphTable& table = font->GetGlyphTable();
  EXPECT_EQ(table.GetGlyphIndex('A'), 1);
  EXPECT_EQ(table.GetGlyphIndex(0x0141), 0) << "an absent row maps to glyph 0";
  // The table returns the stored index unchecked. The limit against the glyph count is applied by
  // GetCharGlyph, so code using the index directly has to check it.
  EXPECT_EQ(table.GetGlyphIndex('C'), 9);
  EXPECT_EQ(font->GetCharGlyph(u'C'), font->GetGlyph(0)) << "an index beyond the glyphs draws glyph 0";
  // The advances of 'A' and 'B', 6 + 7. Below, 'C' adds nothing; counting it as glyph 0 would give
  // 17.
  EXPECT_EQ(font->MeasureText(WString(u"AB")), 13u);
  EXPECT_EQ(font->MeasureText(WString(u"ACB")), 13u) << "a glyph beyond the count adds nothing";
  EXPECT_EQ(font->MeasureText(WString(u"A\nB")), 6u) << "measuring stops below 32";
  // The second argument is a position in the text, so 1 asks for 'B' and its advance 7.
  EXPECT_EQ(font->GetCharWidth(WString(u"AB"), 1), 7u);
  delete font;
}

TEST_F(FontTest, TheTableKeepsItsDefaultForNewRows) {
  GlyphTable table;
  // The third argument makes 3 the default as well as the entry, so the new row 0x01 is filled
  // with 3. The next call passes false: row 0x02 is still filled with 3, and only 0x0200 becomes
  // 4.
  table.SetGlyphIndex(0x0100, 3, true);
  table.SetGlyphIndex(0x0200, 4, false);
  EXPECT_EQ(table.GetGlyphIndex(0x0101), 3) << "the row made by the default-setting call";
  EXPECT_EQ(table.GetGlyphIndex(0x0201), 3) << "a later row starts filled with the default";
  EXPECT_EQ(table.GetGlyphIndex(0x0301), 0) << "no row";
  table.Clear();
  EXPECT_EQ(table.GetGlyphIndex(0x0200), 0);
}

TEST_F(FontTest, BadHeadersAndCountsAreRefusedNamingTheField) {
  struct Case {
    const char* what;
    FontSpec spec;
    const char* field;
  };
  // Builds a default spec and lets the given function change it, so each case departs from a
  // loadable font only in the fields it names.
  auto with = [](auto set) {
    FontSpec s;
    set(s);
    return s;
  };
  const Case cases[] = {
      {"version 159", with([](FontSpec& s) { s.version = 159; }), "version"},
      {"version 161", with([](FontSpec& s) { s.version = 161; }), "version"},
      {"swapped version 161", with([](FontSpec& s) { s.version = 161, s.bigEndian = true; }), "version"},
      {"endian word 0", with([](FontSpec& s) { s.endianWord = 0; }), "endian word"},
      {"magic", with([](FontSpec& s) { s.magic = "Velum Fonx"; }), "magic"},
      {"name size 0", with([](FontSpec& s) { s.nameSize = 0; }), "name size"},
      {"page count 0", with([](FontSpec& s) { s.pageCount = 0; }), "texture page count"},
      {"page name beyond the data", with([](FontSpec& s) { s.pageNameLength = 0x7FFFFFFF; }),
       "texture page name length"},
      {"page name longer than the file", with([](FontSpec& s) { s.pageNameLength = 900; }), "texture page name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Earlier reports must go first, or a message left by the previous case could satisfy the
    // search below.
    ClearReports();
    EXPECT_EQ(Load(TinyFont(c.spec)), nullptr);
    const std::string texts = ReportTexts();
    // The colon after the field matters: without it "texture page name" would also match "texture
    // page name length". A length of 900 is below the file's 948 bytes, but only 18 follow it, so
    // the name itself is refused.
    EXPECT_NE(texts.find(std::string("font file fonts\\tiny.vft: ") + c.field + ":"), std::string::npos) << texts;
  }
  ClearReports();
  Load(TinyFont(with([](FontSpec& s) { s.version = 159; })));
  EXPECT_EQ(Reported("!\"The engine doesn't support backward compatibility, please update your font file using "
                     "the editor.\""),
            1u);
}

TEST_F(FontTest, AnUnknownFormatTagReadsMinusOne) {
  FontSpec spec;
  spec.format = "PNG";
  PixmapFont* font = Load(TinyFont(spec));
  ASSERT_NE(font, nullptr) << ReportTexts();
  EXPECT_EQ(font->GetTextureFormat(), -1);
  delete font;
  // Names match without regard to case but only as a whole: "TGA3" is neither "TGA" nor "tga32"
  // and gives -1.
  EXPECT_EQ(FontTextureFormatFromName("dxt3"), 2);
  EXPECT_EQ(FontTextureFormatFromName("TGA"), 0);
  EXPECT_EQ(FontTextureFormatFromName("TGA3"), -1);
}

TEST_F(FontTest, AFileCutShortAnywhereFailsAndNamesTheFile) {
  const std::vector<unsigned char> whole = TinyFont();
  // The whole file is 948 bytes, so the cuts run from 0 to 947. The last few remove only the zero
  // padding of the format tag, which shows that all ten of its bytes are required.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    ClearReports();
    PixmapFont* font = Load(std::vector<unsigned char>(whole.begin(), whole.begin() + static_cast<long>(size)));
    ASSERT_EQ(font, nullptr) << "cut at " << size;
    if (size == 0) continue;  // an empty file does not open
    ASSERT_NE(ReportTexts().find("font file fonts\\tiny.vft: "), std::string::npos) << size << ReportTexts();
  }
}

TEST_F(FontTest, DrawingPutsGlyphsSideBySideAndUnderlinesThem) {
  PixmapFont* font = Load(TinyFont());
  ASSERT_NE(font, nullptr) << ReportTexts();
  // The reference height of 100 is what turns the y given to Draw into a baseline measured from
  // the other edge.
  display().SetReferenceSize(200, 100);
  FontStyle plain;
  font->Draw(WString(u"A\nB"), 10, 20, plain, BLENDING_NORMAL, false, 0, 3);
  ASSERT_EQ(render().Quads().size(), 2u) << "the line feed draws nothing and does not advance";
  const uikit::QuadRecord& a = render().Quads()[0];
  const uikit::QuadRecord& b = render().Quads()[1];
  // Baseline 100 - 20 = 80; 'A': x offset 0, width 5, y offset 7, height 7.
  EXPECT_EQ(a.x[0], 9.5f);
  EXPECT_EQ(a.x[1], 14.5f);
  // The top is baseline 80 less y offset 7 less the half pixel, 72.5; the bottom lies the height
  // of 7 further on.
  EXPECT_EQ(a.y[0], 72.5f);
  EXPECT_EQ(a.y[2], 79.5f);
  EXPECT_EQ(b.x[0], 10 + 6 + 1 - 0.5f) << "'B' after A's advance 6, at its x offset 1";
  EXPECT_EQ(a.u[1], 0.25f);
  EXPECT_EQ(b.texture, "fonts\\tiny.tga");

  render().Clear();
  FontStyle styled;
  styled.scale = 2;
  styled.tracking = 1;
  styled.flags = FontStyle::BOLD | FontStyle::ITALIC | FontStyle::UNDERLINE;
  font->Draw(WString(u"AC"), 0, 0, styled, BLENDING_NORMAL, false, 0, 2);
  ASSERT_EQ(render().Quads().size(), 5u) << "two glyphs twice in bold, then the underline";
  const uikit::QuadRecord& bold = render().Quads()[1];
  const float italic = 2 * 4 * 0.25f;  // scale x the blank's advance / 4
  // The second bold quad runs from 0.5 to 6.5 before scaling, one unit wider than the glyph.
  // Italic moves only the top corners, here by 2, so the top left is 2.5 and the bottom left 0.5.
  EXPECT_EQ(bold.x[0], 2 * 0.5f - 0.5f + italic);
  EXPECT_EQ(bold.x[3], 2 * 0.5f - 0.5f);
  EXPECT_EQ(bold.x[2], 2 * 6.5f - 0.5f);
  EXPECT_EQ(render().Quads()[2].u[1], 0.0f) << "'C' maps beyond the glyphs and draws glyph 0";
  const uikit::QuadRecord& line = render().Quads()[4];
  EXPECT_EQ(line.texture, "-");
  EXPECT_EQ(line.x[0], -0.5f);
  // The pen moves 13 for 'A' and 9 for 'C', which advances as glyph 0 here although MeasureText
  // skips it. Less tracking 1 and the half pixel, the line ends at 20.5.
  EXPECT_EQ(line.x[1], (2 * 6 + 1) + (2 * 4 + 1) - 1 - 0.5f) << "to the final pen position less the tracking";
  EXPECT_EQ(line.y[0], 100 - 2 * (2 - 0.5f) - 0.5f);
  // In the underline quad vertex 0 has the larger y, the reverse of the glyph quads, so the height
  // is y[0] - y[2].
  EXPECT_EQ(line.y[0] - line.y[2], 2.0f) << "thickness 1 at scale 2";
  ExpectGolden("font_bold_italic_underline");

  render().Clear();
  font->SetUnderline(2, 0.25f);
  styled.scale = 1;
  styled.flags = FontStyle::UNDERLINE;
  font->Draw(WString(u"A"), 0, 0, styled, BLENDING_NORMAL, false, 0, 1);
  ASSERT_EQ(render().Quads().size(), 2u);
  EXPECT_EQ(render().Quads()[1].y[0] - render().Quads()[1].y[2], 1.0f) << "a thin underline is one pixel high";
  delete font;
}

TEST_F(FontTest, TheServerSharesFontsByName) {
  client().Files().Add("fonts/tiny.vft", TinyFont());
  FontServer server;
  // Only the folder of this name is used in the test: "tiny.vft" is then found as fonts/tiny.vft.
  server.SetRootFileName("fonts/root.vft");
  Font* first = server.GetFont("Tiny", "tiny.vft", &PixmapFont::Type, package_.get());
  ASSERT_NE(first, nullptr) << ReportTexts();
  EXPECT_EQ(first->GetRefCount(), 2) << "the server's and the caller's";
  Font* again = server.GetFont("Tiny", "tiny.vft", &PixmapFont::Type, package_.get());
  EXPECT_EQ(again, first);
  EXPECT_EQ(first->GetRefCount(), 3);
  Font* found = server.FindFont("Tiny");
  EXPECT_EQ(found, first);
  EXPECT_EQ(first->GetRefCount(), 4) << "FindFont adds one reference";
  EXPECT_EQ(server.FindFont("Other"), nullptr);
  // A font that fails to load is not kept, so the count below stays at one.
  EXPECT_EQ(server.GetFont("Other", "missing.vft", &PixmapFont::Type, package_.get()), nullptr);
  EXPECT_EQ(server.GetNbFonts(), 1u);
  // Two of the caller's three references go, taking the count from 4 to 2: the server's and one
  // still held here.
  first->Release();
  first->Release();
  server.ReleaseUnusedFonts();
  EXPECT_EQ(server.GetNbFonts(), 1u) << "someone still holds it";
  FontFamily* family = server.CreateFontFamily();
  ASSERT_NE(family, nullptr);
  // The family takes its own reference, so the count goes to 3, and the Release below brings it
  // back to 2 without freeing the font.
  family->SetFont(first);
  first->Release();
  server.ReleaseUnusedFonts();
  EXPECT_EQ(server.GetNbFonts(), 1u) << "the family still holds it";
  EXPECT_EQ(first->GetRefCount(), 2);
  // Only the server's reference is left after this, which is the condition for ReleaseUnusedFonts
  // to drop the font.
  delete family;  // gives its reference back
  server.ReleaseUnusedFonts();
  EXPECT_EQ(server.GetNbFonts(), 0u);
}

}  // namespace
}  // namespace velumtest
