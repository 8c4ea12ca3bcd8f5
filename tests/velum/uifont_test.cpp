// The `uifont` writer's built-in font read back by the library, and the
// font fuzz driver over damaged copies of it.
#include <cstring>

#include "draw_fixture.h"
#include "fuzz/velum_font_fuzz_driver.h"
#include "uifont/uifont_writer.h"
#include "velum/font.h"
#include "velum/package.h"

namespace velumtest {
namespace {

using UifontTest = DrawTest;

// The same font goes through the writer once per byte order, and the expected values do not depend
// on `big`, so a field left unswapped on either side shows up as a mismatch.
TEST_F(UifontTest, TheAsciiFontLoadsInEitherByteOrder) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    const std::vector<uint8_t> bytes = uifont::Write(uifont::AsciiFont("Ascii", "ascii.tga"), big);
    client().Files().Add("fonts/ascii.vft", std::vector<unsigned char>(bytes.begin(), bytes.end()));
    std::unique_ptr<Package> package(client().Factory().CreatePackage());
    PixmapFont* font = client().Factory().CreatePixmapFont();
    FileNameStd name;
    name.SetFullName("fonts/ascii.vft");
    ASSERT_TRUE(font->Load(&name, "Ascii", package.get())) << ReportTexts();
    EXPECT_EQ(font->GetNbGlyph(), 95);
    EXPECT_EQ(font->MeasureText(WString(u"AB")), 12u);
    const Glyph* a = font->GetCharGlyph(u'A');
    EXPECT_EQ(a->code, 'A');
    // The font starts at the space, so 65 - 32 = 33 = 2 * 16 + 1. With 16 cells a row, 95 glyphs
    // need six rows, hence the divisors 16 and 6.
    EXPECT_FLOAT_EQ(a->texLeft, 1.0f / 16) << "'A' is index 33: column 1, row 2";
    EXPECT_FLOAT_EQ(a->texTop, 2.0f / 6);
    // The page was written as plain "ascii.tga"; loading puts the font file's own folder in front
    // and turns the slash into a backslash.
    EXPECT_STREQ(font->GetPageFileName(0)->GetFullName(), "fonts\\ascii.tga");
    EXPECT_EQ(font->GetTextureFormat(), 1);
    delete font;
  }
}

// The writer's size and margins read back as written (the margins do not
// change the size).
TEST_F(UifontTest, SizeAndMarginsRoundTrip) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    uifont::Font written = uifont::AsciiFont("Ascii", "ascii.tga");
    written.size = 12;
    // Four different values, so that two margins read in the wrong order cannot pass.
    const uint8_t margins[4] = {3, 4, 5, 6};
    std::memcpy(written.margins, margins, sizeof margins);
    const std::vector<uint8_t> bytes = uifont::Write(written, big);
    client().Files().Add("fonts/sized.vft", std::vector<unsigned char>(bytes.begin(), bytes.end()));
    std::unique_ptr<Package> package(client().Factory().CreatePackage());
    PixmapFont* font = client().Factory().CreatePixmapFont();
    FileNameStd name;
    name.SetFullName("fonts/sized.vft");
    ASSERT_TRUE(font->Load(&name, "Ascii", package.get())) << ReportTexts();
    EXPECT_EQ(font->GetSize(), 12);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(font->GetMargins()[i], margins[i]) << "margin " << i;
    delete font;
  }
}

TEST_F(UifontTest, TheAtlasHoldsEachCellWhereItsGlyphPointsTo) {
  const tga::Image atlas = uifont::AsciiAtlas();
  // 16 columns and 6 rows of 8-pixel cells: 16 * 8 = 128 wide, 6 * 8 = 48 high.
  ASSERT_EQ(atlas.width, 128);
  ASSERT_EQ(atlas.height, 48);
  const uint8_t* cell = uifont::AsciiCell('A');
  EXPECT_EQ(cell[1], 0x10) << "the top of 'A' is its middle column (column 3)";
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // The cell at column 1, row 2 starts at x 8, y 16, so its first pixel is 16 * 128 + 8 =
      // 2056.
      const std::size_t px = static_cast<std::size_t>(2 * 8 + y) * 128 + 1 * 8 + x;
      // Bit 7 of a cell row is its leftmost pixel. Only the fourth byte of each pixel is compared:
      // it must be nonzero exactly where the bit is set.
      EXPECT_EQ(atlas.pixels[px * 4 + 3] != 0, ((cell[y] >> (7 - x)) & 1) != 0) << x << "," << y;
    }
}

TEST_F(UifontTest, DamagedFontsNeverReadPastTheirBytes) {
  const std::vector<uint8_t> seed = uifont::Write(uifont::AsciiFont("Ascii", "ascii.tga"), false);
  // The undamaged bytes must load first; otherwise the loop below could pass on a font that is
  // refused whatever its damage.
  EXPECT_TRUE(velumfontfuzz::LoadFontBytes(client(), seed.data(), seed.size())) << ReportTexts();
  // Each damaged copy either loads or is refused; the hooks balance (checked
  // at the end of the test) and the sanitizers watch the reads.
  for (std::size_t at = 0; at < seed.size(); at += 13) {
    // A fresh copy each time keeps the damage to a single byte.
    std::vector<uint8_t> bad = seed;
    bad[at] = 0xFF;
    velumfontfuzz::LoadFontBytes(client(), bad.data(), bad.size());
    // The length stops just before the changed byte, so this is a plain truncation of the good
    // font, starting with an empty one at 0.
    velumfontfuzz::LoadFontBytes(client(), bad.data(), at);
  }
  ClearReports();
}

}  // namespace
}  // namespace velumtest
