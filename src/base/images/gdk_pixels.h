// GDK: passes over raw pixel arrays: halving, resizing, channel swaps, flips,
// depth conversions, one mipmap step with an optional colour fade, and DXT
// block compression.
//
// Pixel arrays are plain: rows contiguous without padding, width and height
// counted in pixels, sizes chosen by the caller (no pass allocates its result;
// temporary memory comes from the engine arena). 32-bit pixels are handled as
// one little-endian word of four independent byte channels, the top byte
// being alpha (the engine's texture pixels are stored blue, green, red,
// alpha); 24-bit pixels are three bytes. Halving passes expect even sizes.
#pragma once

#include <cstddef>

#include "platform/sys/types.h"

// ---- 32-bit passes

// destination pixel i = per-byte average (rounded down) of source pixels 2i
// and 2i+1, for i below width x height / 2. May run in place.
void GDK_HalveWidth32(const u32* source, u32* destination, u32 width, u32 height);
// destination row r = per-byte average of source rows 2r and 2r+1, for r below
// height / 2. May run in place.
void GDK_HalveHeight32(const u32* source, u32* destination, u32 width, u32 height);
// As GDK_HalveHeight32, then the three colour bytes inverted (word XOR
// 0x00FFFFFF).
void GDK_HalveHeightInverted32(const u32* source, u32* destination, u32 width, u32 height);
// row 1 := row 0, row height-2 := row height-1, then in every row column 1 :=
// column 0 and column width-2 := column width-1 (images of at least 2 x 2).
void GDK_CopyBorder32(u32* image, u32 width, u32 height);

// Nearest-pixel resize: single-precision steps source size / size, positions
// accumulated per row and column and truncated. Destination and source may be
// the same buffer (the result is built in a temporary block, which must then
// hold width x height pixels).
void GDK_ResizeNearest32(u32* destination, u32 width, u32 height, const u32* source, u32 sourceWidth,
                         u32 sourceHeight);
// Area-weighted resize in 8.8 fixed point; reductions by 256 or more first
// halve the source. Sums are 64-bit, so any reduction is exact up to the final
// division. Destination and source are separate buffers.
void GDK_ResizeArea32(u32* destination, u32 width, u32 height, const u32* source, u32 sourceWidth,
                      u32 sourceHeight);

// 4-byte pixels to 3-byte pixels, bytes 2, 1, 0. May run in place.
void GDK_BGRAToRGB24(u8* destination, const u8* source, u32 width, u32 height);
// As GDK_BGRAToRGB24, the source rows read from the last to the first
// (separate buffers).
void GDK_BGRAToRGB24Flip(u8* destination, const u8* source, u32 width, u32 height);
// 4-byte to 3-byte pixels keeping bytes 0, 1, 2, the source rows read from the
// last to the first (separate buffers).
void GDK_RGBAToRGB24Flip(u8* destination, const u8* source, u32 width, u32 height);
// 3-byte to 4-byte pixels, byte order kept, fourth byte 255, worked from the
// last pixel down so that it may run in place.
void GDK_ExpandRGBToRGBA(u8* destination, const u8* source, u32 pixelCount);

// Largest power of two not above the value; 0 for 0; 2^30 for every value
// from 2^29 up.
u32 GDK_u32_FloorPowerOfTwo(u32 value);

// ---- Colour operations of the mipmap step
//
// (source, destination, pixel count, colour[, factor]); they may run in place.
// With p a byte of the pixel and c the same byte of the colour:
//   half step     c/2 + p/2 (both rounded down)
//   quarter step  p + c/4 - p/4
//   blend         p + trunc((c - p) x factor), the packed-colour linear blend
// The Alpha forms change the alpha byte only, the RGB forms the three colour
// bytes only, the Colour forms all four.

void GDK_HalfTowardAlpha32(const u32* source, u32* destination, u32 count, u32 colour);
void GDK_QuarterTowardAlpha32(const u32* source, u32* destination, u32 count, u32 colour);
void GDK_HalfTowardRGB32(const u32* source, u32* destination, u32 count, u32 colour);
void GDK_QuarterTowardRGB32(const u32* source, u32* destination, u32 count, u32 colour);
void GDK_HalfTowardColour32(const u32* source, u32* destination, u32 count, u32 colour);
void GDK_QuarterTowardColour32(const u32* source, u32* destination, u32 count, u32 colour);
void GDK_BlendAlpha32(const u32* source, u32* destination, u32 count, u32 colour, f32 factor);
void GDK_BlendRGB32(const u32* source, u32* destination, u32 count, u32 colour, f32 factor);
void GDK_BlendColour32(const u32* source, u32* destination, u32 count, u32 colour, f32 factor);

// Mipmap step flags.
enum : u32 {
  GDK_kMipColourOpMask = 3u,        // 0 none, 1 alpha, 2 colour bytes, 3 all bytes
  GDK_kMipCopyBorder = 1u << 2,     // copy the border before halving
  GDK_kMipInvertedHalving = 1u << 3,  // halve the height with the colour bytes inverted
  GDK_kMipBlendByFactor = 1u << 4,  // blend toward the colour by the factor
};

// Makes the next mip level of a width x height image:
// 1. the colour's bytes 0 and 2 are exchanged (it is given red first);
// 2. the colour operation of the flags, from source to destination: the blend
//    by the factor with GDK_kMipBlendByFactor, else the quarter step above
//    level 3 and the half step up to level 3;
// 3. with GDK_kMipCopyBorder and both sizes above 2, GDK_CopyBorder32;
// 4. a 1 x 1 image stops here: returns 0, sizes unchanged;
// 5. width above 1: halved; 6. height above 1: halved (inverted with
//    GDK_kMipInvertedHalving);
// 7. the new sizes are stored; returns 1.
// Steps 3 to 6 work on the destination, so destination and source may be one
// buffer (as every caller passes) or two.
u32 GDK_b_MipmapStep(u32 flags, u32 level, u32* width, u32* height, u32* destination, const u32* source,
                     u32 colour, f32 factor);

// ---- 24-bit passes

// For i below width x height / 2: each byte = 2 x (a/4 + b/4) of the same byte
// of source pixels 2i and 2i+1. May run in place.
void GDK_HalveWidth24(const u8* source, u8* destination, u32 width, u32 height);
// For row r below height / 2: each byte = 2 x (a/4 + b/4) of rows 2r and
// 2r+1. May run in place.
void GDK_HalveHeight24(const u8* source, u8* destination, u32 width, u32 height);
// 3-byte to 4-byte pixels, byte order kept, fourth byte 255 (may run in place).
void GDK_RGBToRGBA(u8* destination, const u8* source, u32 width, u32 height);
// The passes below take the image twice (destination, source) and work on the
// destination; a distinct source is first copied into it.
// Swaps rows top for bottom and exchanges bytes 0 and 2 of every pixel, the
// middle row of an odd height included.
void GDK_FlipVerticalSwapRB24(u8* destination, const u8* source, u32 width, u32 height);
void GDK_FlipVertical24(u8* destination, const u8* source, u32 width, u32 height);
// Swaps rows top for bottom in place, rows of any byte size (the vertical flip
// behind GDK_FlipVertical24, for pixels of other depths).
void GDK_SwapRowsTopBottom(u8* image, std::size_t rowBytes, u32 height);
void GDK_FlipHorizontal24(u8* destination, const u8* source, u32 width, u32 height);
void GDK_SwapRB24(u8* destination, const u8* source, u32 width, u32 height);
// Each source byte becomes a pixel of three equal bytes. Worked from the last
// pixel down, so it may also run in place.
void GDK_GreyToRGB24(u8* destination, const u8* source, u32 width, u32 height);

// ---- DXT block compression

enum : u32 {
  GDK_kDXT1 = 0,
  GDK_kDXT3 = 1,
  GDK_kDXT5 = 2,
};

// The perceptual weights of the red, green and blue channels used by the
// normal (not fast) DXT compression.
inline constexpr f32 GDK_kDXTPerceptualMetric[3] = {0.2126f, 0.7152f, 0.0722f};

// Compresses width x height 4-byte pixels (the byte order the caller uses for
// its textures) into DXT blocks of the kind; fast picks the range fit and a
// uniform colour metric instead of the cluster fit and the perceptual metric.
// Any other kind does nothing. Sizes are taken as 16-bit values.
void GDK_CompressDXT(const u8* pixels, u32 width, u32 height, void* blocks, u32 kind, u32 fast);
// Decompresses DXT blocks of the kind into width x height 4-byte pixels. Any
// other kind does nothing.
void GDK_DecompressDXT(const void* blocks, u32 kind, u32 width, u32 height, u8* pixels);
// Bytes of the blocks of a width x height image of the kind (0 for another
// kind): 8 bytes (DXT1) or 16 bytes per 4 x 4 block.
u32 GDK_u32_DXTSize(u32 width, u32 height, u32 kind);
