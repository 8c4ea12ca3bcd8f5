/*
 * Turns a Font into the bytes of a font file and supplies a built-in ASCII font to feed it. The
 * packed designs are unpacked once into 8 x 8 cells; AsciiAtlas paints those cells into an image,
 * and AsciiFont describes the same grid as glyph rectangles. The two must agree on the grid and on
 * glyph index = code - 32, or the text shows the wrong cells. Write sends multi-byte values
 * through Out, which applies the byte order.
 */
#include "uifont/uifont_writer.h"

#include <array>
#include <cstring>

namespace uifont {
namespace {

class Out {
 public:
  explicit Out(bool big) : big_(big) {}
  void U8(unsigned v) { bytes_.push_back(static_cast<uint8_t>(v)); }
  // Writes the low `size` bytes of v, picking the shift by byte order: Int(0xABCD, 2) gives AB CD
  // when big-endian and CD AB otherwise.
  void Int(uint32_t v, int size) {
    for (int i = 0; i < size; ++i) U8((v >> (8 * (big_ ? size - 1 - i : i))) & 0xFF);
  }
  // The bit pattern goes through Int so that floats follow the chosen byte order too.
  void F32(float f) {
    uint32_t bits = 0;
    std::memcpy(&bits, &f, 4);
    Int(bits, 4);
  }
  void Bytes(const std::string& s) {
    for (char c : s) U8(static_cast<uint8_t>(c));
  }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  bool big_;
  std::vector<uint8_t> bytes_;
};

// Our own 3 x 5 designs for codes 32-126, one octal digit a row from the
// top (4 the left column), placed at column 2, row 1 of an 8 x 8 cell.
constexpr uint16_t kDesigns[95] = {
    000000, 022202, 055000, 057575, 036236, 051245, 025253, 022000, 012221, 042224, 005250, 002720, 000024, 000700,
    000002, 011244, 075557, 026227, 071747, 071317, 055711, 074717, 074757, 071111, 075757, 075717, 002020, 002024,
    012421, 007070, 042124, 071202, 075547, 025755, 065656, 034443, 065556, 074647, 074644, 034553, 055755, 072227,
    011153, 055655, 044447, 057755, 065555, 025552, 065644, 025563, 065655, 034216, 072222, 055557, 055552, 055775,
    055255, 055222, 071247, 064446, 044211, 032223, 025000, 000007, 042000, 003553, 044656, 003443, 011353, 025743,
    012722, 035316, 044655, 020222, 010116, 045655, 062227, 000775, 000655, 000252, 006564, 003531, 000644, 000326,
    027221, 000557, 000552, 000577, 000525, 005316, 007247, 032623, 022222, 062326, 000360,
};

// Unpacked on the first call and kept for the whole run, so pointers into the cells stay valid.
// Code 33 has the design 022202: rows 2, 2, 2, 0, 2, each shifted left by 3, put 0x10 (column 3)
// in cell rows 1, 2, 3 and 5. Rows 0, 6 and 7 stay blank.
const std::array<std::array<uint8_t, 8>, 95>& Cells() {
  static const std::array<std::array<uint8_t, 8>, 95> cells = [] {
    std::array<std::array<uint8_t, 8>, 95> c{};
    for (int g = 0; g < 95; ++g)
      for (int row = 0; row < 5; ++row) {
        const unsigned bits = (kDesigns[g] >> (3 * (4 - row))) & 7u;
        c[g][row + 1] = static_cast<uint8_t>(bits << 3);  // columns 2-4 of bits 7..0
      }
    return c;
  }();
  return cells;
}

// 16 x 6 gives 96 cells for 95 glyphs; the last cell stays clear.
constexpr int kColumns = 16;
constexpr int kRows = 6;

}  // namespace

const uint8_t* AsciiCell(uint16_t code) {
  static const uint8_t blank[8] = {};
  return code >= 32 && code <= 126 ? Cells()[code - 32].data() : blank;
}

std::vector<uint8_t> Write(const Font& font, bool bigEndian) {
  Out out(bigEndian);
  out.Bytes("Velum Font");
  out.U8(0);
  out.Int(160, 2);
  // Written in the file's own byte order, so a reader can tell the order from which byte comes
  // first.
  out.Int(0xABCD, 2);
  out.Int(static_cast<uint32_t>(font.name.size()), 2);
  out.Bytes(font.name);
  out.Int(0, 4);  // no skipped block
  for (int i = 0; i < 5; ++i) out.Int(0, 4);
  out.U8(font.kept ? 1 : 0);
  out.U8(font.size);
  for (uint8_t m : font.margins) out.U8(m);
  out.U8(0);  // no skipped flags
  out.Int(static_cast<uint32_t>(font.glyphs.size()), 2);
  for (const Glyph& g : font.glyphs) {
    out.Int(g.code, 2), out.Int(g.width, 2), out.Int(g.height, 2);
    out.Int(static_cast<uint16_t>(g.xOffset), 2), out.Int(static_cast<uint16_t>(g.yOffset), 2);
    out.Int(g.advance, 2);
    out.F32(g.left), out.F32(g.top), out.F32(g.right), out.F32(g.bottom);
    out.Int(g.page, 2);
  }
  for (uint32_t row = 0; row < 256; ++row) {
    // The first listed code at or above the row's start decides whether the row exists. With codes
    // 32-126, row 0 finds 32 and is written in full, while row 1 finds nothing and takes a single
    // 0 byte.
    const auto first = font.table.lower_bound(static_cast<uint16_t>(row << 8));
    const bool present = first != font.table.end() && (first->first >> 8) == row;
    out.U8(present ? 1 : 0);
    if (!present) continue;
    for (uint32_t c = 0; c < 256; ++c) {
      const auto it = font.table.find(static_cast<uint16_t>((row << 8) | c));
      out.Int(it != font.table.end() ? it->second : 0, 2);
    }
  }
  out.F32(font.underlineOffset);
  out.F32(font.underlineThickness);
  out.U8(static_cast<unsigned>(font.pages.size()));
  for (const std::string& page : font.pages) {
    out.Int(static_cast<uint32_t>(page.size()), 4);
    out.Bytes(page);
  }
  char tag[10] = {};
  // Copies at most 9 characters, so the tenth byte keeps its 0; "TGA32" is followed by five zeros.
  std::strncpy(tag, font.format.c_str(), sizeof tag - 1);
  for (char c : tag) out.U8(static_cast<uint8_t>(c));
  return out.Take();
}

Font AsciiFont(const std::string& name, const std::string& pageName) {
  Font font;
  font.name = name;
  font.size = 8;
  font.underlineOffset = 1;
  font.underlineThickness = 1;
  font.pages.push_back(pageName);
  const float cellU = 1.0f / kColumns, cellV = 1.0f / kRows;
  for (uint16_t code = 32; code <= 126; ++code) {
    const int index = code - 32;
    Glyph g;
    g.code = code;
    g.width = 8;
    g.height = 8;
    g.yOffset = 7;  // the cell's top is 7 pixels above the baseline
    g.advance = 6;  // the designs are 3 wide from column 2, then a gap
    // Code 65 has index 33, so column 1 and row 2: left is 1/16 and top 2/6.
    g.left = static_cast<float>(index % kColumns) * cellU;
    g.top = static_cast<float>(index / kColumns) * cellV;
    g.right = g.left + cellU;
    g.bottom = g.top + cellV;
    font.glyphs.push_back(g);
    font.table[code] = static_cast<uint16_t>(index);
  }
  return font;
}

tga::Image AsciiAtlas() {
  tga::Image image;
  image.type = 2;
  image.width = kColumns * 8;
  image.height = kRows * 8;
  image.depth = 32;
  image.alphaBits = 8;
  image.topFirst = true;
  image.pixels.assign(static_cast<size_t>(image.width) * image.height * 4, 0);
  for (int index = 0; index < 95; ++index) {
    const uint8_t* cell = AsciiCell(static_cast<uint16_t>(32 + index));
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        // For index 33 the cell's first pixel is (2 * 8) * 128 + 1 * 8 = 2056, at byte 8224.
        const size_t px = static_cast<size_t>((index / kColumns) * 8 + y) * image.width + (index % kColumns) * 8 + x;
        uint8_t* p = &image.pixels[px * 4];
        // Clear pixels are white as well, so filtering across a glyph's edge changes the alpha and
        // not the colour.
        p[0] = p[1] = p[2] = 0xFF;
        p[3] = (cell[y] >> (7 - x)) & 1 ? 0xFF : 0x00;
      }
  }
  return image;
}

}  // namespace uifont
