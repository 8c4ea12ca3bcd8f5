// Painting into a window's client pixels: a solid fill and text in a small
// built-in font, all clipped to the surface. Used for the messages a window
// shows by itself (its size while it is being resized).
//
// The font has the glyphs of sizes and numbers: the digits, 'x', '-', '.',
// ':' and the space. Other characters advance without drawing. Each glyph is
// a 5 x 7 pattern stretched to its cell: a cell is `height` pixels high and
// i32_TextAdvance(height) wide, the last column or so of it left blank.
#pragma once

#include "platform/sys/types.h"

namespace wnd {

struct PixelSurface {
  u32* pu32_Pixels;
  i32 i32_Width;
  i32 i32_Height;
  i32 i32_Pitch;  // pixels from one row to the next
};

void FillSurface(const PixelSurface& surface, u32 pixel);

// Draws text with its top-left corner at (x, y).
void DrawSurfaceText(const PixelSurface& surface, i32 x, i32 y, const char* text, u32 pixel, i32 height);

// Width of one character cell of the given height (16 for 35).
i32 i32_TextAdvance(i32 height);

}  // namespace wnd
