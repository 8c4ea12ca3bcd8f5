/*
 * Fills a pixel surface and draws text on it by sampling a small bitmap font at the wanted size.
 * Text is clipped by narrowing the row and column ranges before the pixel loops, so those loops
 * need no bounds tests. Pixels outside the glyph strokes are left alone, so a background has to be
 * filled first.
 */
#include "platform/window/client_paint.h"

#include <algorithm>

namespace wnd {
namespace {

struct Glyph {
  char c;
  u8 rows[7];  // bit 4 is the leftmost column
};

constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'x', {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
};

const Glyph* po_FindGlyph(char c) {
  for (const Glyph& glyph : kGlyphs) {
    if (glyph.c == c) return &glyph;
  }
  return nullptr;
}

// Cells taller than this are not drawn (nothing shows text that large).
constexpr i32 kMaxTextHeight = 4096;

}  // namespace

// Adding 17 rounds to the nearest pixel: height 20 gives 337 / 35 = 9. Height 1 would give 0, so
// the minimum of 1 keeps the text advancing.
i32 i32_TextAdvance(i32 height) { return std::max<i32>(1, (height * 16 + 17) / 35); }

void FillSurface(const PixelSurface& surface, u32 pixel) {
  if (surface.pu32_Pixels == nullptr) return;
  for (i32 y = 0; y < surface.i32_Height; ++y) {
    u32* row = surface.pu32_Pixels + static_cast<i64>(y) * surface.i32_Pitch;
    std::fill(row, row + surface.i32_Width, pixel);
  }
}

void DrawSurfaceText(const PixelSurface& surface, i32 x, i32 y, const char* text, u32 pixel, i32 height) {
  if (surface.pu32_Pixels == nullptr || text == nullptr || height <= 0 || height > kMaxTextHeight) return;
  const i64 advance = i32_TextAdvance(height);
  // The gap is an eighth of the cell but at least one pixel: height 35 has advance 16, gap 2 and
  // glyph width 14.
  const i64 glyphWidth = std::max<i64>(1, advance - std::max<i64>(1, advance / 8));
  const i64 top = y;
  // With y at -3, drawing starts at cell row 3. The i64 arithmetic keeps extreme coordinates from
  // overflowing.
  const i64 firstRow = std::max<i64>(0, -top);
  const i64 endRow = std::min<i64>(height, surface.i32_Height - top);
  i64 left = x;
  // Characters left of the surface are still stepped through, their column range being empty, so
  // later ones land correctly.
  for (const char* c = text; *c != '\0' && left < surface.i32_Width; ++c, left += advance) {
    const Glyph* glyph = po_FindGlyph(*c);
    if (glyph == nullptr) continue;
    const i64 firstColumn = std::max<i64>(0, -left);
    const i64 endColumn = std::min<i64>(glyphWidth, surface.i32_Width - left);
    for (i64 py = firstRow; py < endRow; ++py) {
      // Nearest pattern row: at height 35, pixel row 12 samples row 84 / 35 = 2.
      const u8 bits = glyph->rows[py * 7 / height];
      if (bits == 0) continue;
      const i64 rowStart = (top + py) * surface.i32_Pitch + left;
      for (i64 px = firstColumn; px < endColumn; ++px) {
        if (bits & (0x10 >> (px * 5 / glyphWidth))) surface.pu32_Pixels[rowStart + px] = pixel;
      }
    }
  }
}

}  // namespace wnd
