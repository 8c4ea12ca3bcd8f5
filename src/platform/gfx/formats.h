// Pixel formats of the device: their memory sizes, and the conversion of
// colours and depths to and from the formats that can hold them.
//
// Memory layout of a level: rows of `pitch` bytes, the pitch rounded up to 4
// bytes; compressed formats (DXT*) store rows of 4x4 blocks. Multi-byte
// values are little-endian, so A8R8G8B8 lies in memory as B, G, R, A.
#pragma once

#include "platform/gfx/gfx.h"

namespace gfx::detail {

struct FormatInfo {
  Format format;
  const char* name;
  u8 bitsPerPixel;  // 0 for NULL and the compressed formats' own figure (below)
  u8 blockBytes;    // compressed formats: bytes of one 4x4 block; else 0
  u8 pairBytes;     // YUY2: bytes of two pixels; else 0
  bool depth;       // a depth(-stencil) format
  bool stencil;     // has 8 stencil bits
  bool colour;      // colours can be converted to and from it (Encode / Decode)
  Format storedAs;  // the format of the memory (depth FourCC formats: D16 or D24S8)
};

// Null for formats the device does not know.
const FormatInfo* po_FindFormat(Format format);

struct LevelLayout {
  u32 width;
  u32 height;
  u32 depth;
  u32 pitch;       // bytes per row (per block row)
  u32 rows;        // rows (block rows) in one slice
  u32 slicePitch;  // pitch * rows
  u64 bytes;       // slicePitch * depth
};

// False for unknown formats. NULL has pitch 0 and no bytes.
bool b_LevelLayout(Format format, u32 width, u32 height, u32 depth, LevelLayout* layout);

// The number of levels of a full chain down to 1x1x1.
u32 u32_FullChain(u32 width, u32 height, u32 depth);
// Size of level `level` of an edge.
inline u32 u32_LevelSize(u32 size, u32 level) { return (size >> level) > 0 ? size >> level : 1; }

struct Colour {
  f32 r, g, b, a;
};

// floor(clamp(v, 0, 1) * max + 0.5), NaN as 0 (exact for up to 24 bits).
u32 u32_Unorm(f32 value, u32 max);

// Bytes one pixel of a colour or depth format takes (0 for compressed
// formats and NULL).
u32 u32_PixelBytes(Format format);

// A D3DCOLOR (0xAARRGGBB) as four values in [0, 1].
Colour ColourFromD3D(u32 colour);
// Four values as a D3DCOLOR, each clamped and rounded to 8 bits.
u32 u32_D3DFromColour(const Colour& colour);

// Writes one pixel of a colour format (FormatInfo::colour) from a colour:
// UNORM channels floor(clamp(v) * (2^n - 1) + 0.5), NaN as 0; luminance
// formats take the red value; V16U16 holds red and green as signed values.
void EncodeColour(Format format, const Colour& colour, u8* pixel);
// Reads one pixel; channels the format lacks read as 1, except A8, whose
// colour channels read 0.
Colour DecodeColour(Format format, const u8* pixel);

// Depth and stencil of D16 and D24S8 (stored formats); the stencil of D16 is
// ignored. A part not written (writeDepth, writeStencil) keeps its bits.
void EncodeDepthStencil(Format storedFormat, f32 depth, u32 stencil, bool writeDepth, bool writeStencil, u8* pixel);
f32 f32_DecodeDepth(Format storedFormat, const u8* pixel);
u32 u32_DecodeStencil(Format storedFormat, const u8* pixel);

// IEEE half floats: round to nearest even, NaN kept as NaN, overflow to
// infinity.
u16 u16_HalfFromFloat(f32 value);
f32 f32_FloatFromHalf(u16 half);

}  // namespace gfx::detail
