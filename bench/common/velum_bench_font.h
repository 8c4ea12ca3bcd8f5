// The UI benchmarks' pixmap font: the 95 printable ASCII characters, each
// an 8 x 8 cell advancing 6 pixels, on one page whose material is made.
#pragma once

#include "velum/font.h"

namespace bench {

inline void MakeBenchFont(velum::PixmapFont& font) {
  font.SetName("Bench");
  font.SetGlyphCount(95);
  for (velum::UInt16 code = 32; code <= 126; ++code) {
    velum::Glyph& g = font.GetGlyphs()[code - 32];
    g.code = code;
    g.width = 8;
    g.height = 8;
    g.yOffset = 7;
    g.advance = 6;
    g.texRight = 0.0625f;
    g.texBottom = 0.125f;
    font.GetGlyphTable().SetGlyphIndex(code, static_cast<velum::UInt16>(code - 32), false);
  }
  font.SetPageCount(1);
  font.CreateMaterials(nullptr, nullptr);
}

}  // namespace bench
