// Writer of the UI library's pixmap font files (".vft", version 160) and a
// built-in ASCII font with its TGA atlas.
//
// File layout, every value in the chosen byte order: "Velum Font" and a 0
// byte; Int16 version 160; UInt16 endian word 0xABCD; UInt16 name size and
// the name; UInt32 size of a skipped block and its bytes; five Int32; Bool
// kept; UInt8 size; four UInt8 margins; UInt8 count of skipped flags and
// that many Bools; UInt16 glyph count and the glyphs (UInt16 code, width,
// height, Int16 x offset, y offset, UInt16 advance, four Float32 texture
// left, top, right, bottom, UInt16 page); for each of the 256 rows of the
// code table a Bool and, when set, 256 UInt16 glyph indices; Float32
// underline offset and thickness; UInt8 page count and per page a UInt32
// length and the page's texture file name; the texture format tag in 10
// bytes (0-terminated).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "images/tga_writer.h"

namespace uifont {

struct Glyph {
  uint16_t code = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  int16_t xOffset = 0;
  int16_t yOffset = 0;
  uint16_t advance = 0;
  float left = 0, top = 0, right = 0, bottom = 0;
  uint16_t page = 0;
};

struct Font {
  std::string name;
  bool kept = false;
  uint8_t size = 0;
  uint8_t margins[4] = {0, 0, 0, 0};
  std::vector<Glyph> glyphs;
  // Character code -> glyph index; codes not listed map to 0.
  std::map<uint16_t, uint16_t> table;
  float underlineOffset = 0;
  float underlineThickness = 0;
  std::vector<std::string> pages;  // texture file names, relative to the font file
  std::string format = "TGA32";
};

std::vector<uint8_t> Write(const Font& font, bool bigEndian);

// ASCII 32-126 in 8 x 8 cells (glyph index = code - 32), on one page named
// pageName: a 128 x 48 atlas of 16 x 6 cells.
Font AsciiFont(const std::string& name, const std::string& pageName);
// The atlas: white, the glyphs' pixels opaque, the rest clear (32 bits).
tga::Image AsciiAtlas();
// The 8 rows of a glyph's cell (bit 7 the left column); blank outside 32-126.
const uint8_t* AsciiCell(uint16_t code);

}  // namespace uifont
