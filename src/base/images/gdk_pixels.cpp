// Halving, border copy, channel conversions and flips of raw pixel arrays.

#include "base/images/gdk_pixels.h"

#include <algorithm>
#include <cstring>

namespace {

// Per-byte floor((a + b) / 2) on whole words: bytes 0 and 2 are summed in one
// word (each sum fits 9 bits of its 16-bit lane); bytes 1 and 3 are shifted
// down by one first, so their sums land one bit below their byte and the bit
// that falls under the byte is the dropped half.
inline u32 Average32(u32 a, u32 b) {
  // The second mask clears the low bit of byte 2's sum, which the shift moves into the lane below.
  // Bytes 255 and 254 sum to 509 and give 254.
  const u32 even = (((a & 0x00FF00FFu) + (b & 0x00FF00FFu)) >> 1) & 0x00FF00FFu;
  // Shifting first keeps the sum of the top bytes inside 32 bits, where adding them in place could
  // overflow. Bytes 5 and 6 sum to 11, and the final mask drops the half, leaving 5.
  const u32 odd = (((a >> 1) & 0xFF807F80u) + ((b >> 1) & 0xFF807F80u)) & 0xFF00FF00u;
  return even | odd;
}

// The 24-bit passes average by quarters: 2 x (a/4 + b/4).
inline u8 Average24(u8 a, u8 b) { return static_cast<u8>(2 * ((a >> 2) + (b >> 2))); }

// The passes that take the image twice work on the destination.
inline void TakeSource(u8* destination, const u8* source, u32 bytes) {
  // When both pointers are equal the pixels are already in place and no copy is made.
  if (destination != source) std::memmove(destination, source, bytes);
}

inline void Swap3(u8* a, u8* b) {
  u8 t[3];
  std::memcpy(t, a, 3);
  std::memcpy(a, b, 3);
  std::memcpy(b, t, 3);
}

}  // namespace

// ---- 32-bit passes

void GDK_HalveWidth32(const u32* source, u32* destination, u32 width, u32 height) {
  // The image is treated as one run of pixels. With an even width no pair spans two rows, so the
  // output rows come out packed at half the width.
  const u32 count = width * height / 2;
  // Output i never lies beyond input 2i, so going upward in place overwrites only pixels already
  // read.
  for (u32 i = 0; i < count; ++i) destination[i] = Average32(source[2 * i], source[2 * i + 1]);
}

void GDK_HalveHeight32(const u32* source, u32* destination, u32 width, u32 height) {
  // An odd last row has no partner and is left out: height 5 gives two rows, from rows 0 to 3.
  for (u32 r = 0; r < height / 2; ++r) {
    const u32* top = source + 2 * r * width;
    const u32* below = top + width;
    u32* out = destination + r * width;
    for (u32 x = 0; x < width; ++x) out[x] = Average32(top[x], below[x]);
  }
}

void GDK_HalveHeightInverted32(const u32* source, u32* destination, u32 width, u32 height) {
  GDK_HalveHeight32(source, destination, width, height);
  const u32 count = (height / 2) * width;
  // Inverting after the average affects rounding: 10 and 11 average to 10 and invert to 245, while
  // inverting first would give 244. Alpha is kept.
  for (u32 i = 0; i < count; ++i) destination[i] ^= 0x00FFFFFFu;
}

void GDK_CopyBorder32(u32* image, u32 width, u32 height) {
  // Smaller images have no second row or column, and height - 2 or width - 2 could wrap around.
  if (width < 2 || height < 2) return;
  std::memcpy(image + width, image, width * sizeof(u32));
  std::memcpy(image + (height - 2) * width, image + (height - 1) * width, width * sizeof(u32));
  // The columns follow the rows so that the inner corners also take the corner pixel: row 1
  // already equals row 0 when its column 1 is filled.
  for (u32 y = 0; y < height; ++y) {
    u32* row = image + y * width;
    row[1] = row[0];
    row[width - 2] = row[width - 1];
  }
}

// ---- Depth conversions

void GDK_BGRAToRGB24(u8* destination, const u8* source, u32 width, u32 height) {
  const u32 count = width * height;
  for (u32 i = 0; i < count; ++i) {
    // Read the whole pixel before writing: in place, the three bytes written
    // overlap the pixel being read.
    const u8 b0 = source[4 * i], b1 = source[4 * i + 1], b2 = source[4 * i + 2];
    destination[3 * i] = b2;
    destination[3 * i + 1] = b1;
    destination[3 * i + 2] = b0;
  }
}

namespace {
// The byte order is a template argument, so one loop serves both flipped conversions with the
// choice fixed at compile time.
template <bool SwapRB>
void To24Flipped(u8* destination, const u8* source, u32 width, u32 height) {
  for (u32 y = 0; y < height; ++y) {
    // Output row 0 comes from the last source row, so working in one buffer would overwrite source
    // rows still to be read.
    const u8* in = source + static_cast<std::size_t>(height - 1 - y) * width * 4;
    u8* out = destination + static_cast<std::size_t>(y) * width * 3;
    for (u32 x = 0; x < width; ++x, in += 4, out += 3) {
      out[0] = in[SwapRB ? 2 : 0];
      out[1] = in[1];
      out[2] = in[SwapRB ? 0 : 2];
    }
  }
}
}  // namespace

void GDK_BGRAToRGB24Flip(u8* destination, const u8* source, u32 width, u32 height) {
  To24Flipped<true>(destination, source, width, height);
}

void GDK_RGBAToRGB24Flip(u8* destination, const u8* source, u32 width, u32 height) {
  To24Flipped<false>(destination, source, width, height);
}

void GDK_ExpandRGBToRGBA(u8* destination, const u8* source, u32 pixelCount) {
  // Going down keeps unread pixels intact in place: pixel i is written from byte 4i, while the
  // pixels below it end at byte 3i - 1. The test before the decrement also makes a count of 0 do
  // nothing.
  for (u32 i = pixelCount; i-- > 0;) {
    // All three bytes are read first because the ranges can overlap: pixel 1 is read from bytes 3
    // to 5 and written to bytes 4 to 7.
    const u8 b0 = source[3 * i], b1 = source[3 * i + 1], b2 = source[3 * i + 2];
    destination[4 * i] = b0;
    destination[4 * i + 1] = b1;
    destination[4 * i + 2] = b2;
    destination[4 * i + 3] = 255;
  }
}

u32 GDK_u32_FloorPowerOfTwo(u32 value) {
  if (value == 0) return 0;
  // The search doubles at most 30 times: everything from 2^29 up gives 2^30.
  if (value >= (1u << 29)) return 1u << 30;
  // The doubling cannot overflow, as large values have already returned. For 100 it stops at 64,
  // because 128 is too large.
  u32 power = 1;
  while (power * 2 <= value) power *= 2;
  return power;
}

// ---- 24-bit passes

void GDK_HalveWidth24(const u8* source, u8* destination, u32 width, u32 height) {
  // Pairs run across the whole image as in the 32-bit pass, but Average24 drops the low two bits
  // of each input: two bytes of 255 give 252, and 7 with 7 gives 4.
  const u32 count = width * height / 2;
  for (u32 i = 0; i < count; ++i)
    for (u32 k = 0; k < 3; ++k) destination[3 * i + k] = Average24(source[6 * i + k], source[6 * i + 3 + k]);
}

void GDK_HalveHeight24(const u8* source, u8* destination, u32 width, u32 height) {
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  for (u32 r = 0; r < height / 2; ++r) {
    const u8* top = source + 2 * r * rowBytes;
    const u8* below = top + rowBytes;
    u8* out = destination + r * rowBytes;
    // Channels are averaged independently, so the row can be walked as plain bytes.
    for (std::size_t j = 0; j < rowBytes; ++j) out[j] = Average24(top[j], below[j]);
  }
}

void GDK_RGBToRGBA(u8* destination, const u8* source, u32 width, u32 height) {
  GDK_ExpandRGBToRGBA(destination, source, width * height);
}

void GDK_SwapRowsTopBottom(u8* image, std::size_t rowBytes, u32 height) {
  // Only half the rows are visited, since each step places two; going further would undo the flip.
  // With height 5, rows 0 and 4 then 1 and 3 change places and row 2 stays.
  for (u32 y = 0; y < height / 2; ++y) {
    u8* top = image + y * rowBytes;
    std::swap_ranges(top, top + rowBytes, image + (height - 1 - y) * rowBytes);
  }
}

void GDK_FlipVertical24(u8* destination, const u8* source, u32 width, u32 height) {
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  // The copy must come first, because the row swap works only within the destination.
  TakeSource(destination, source, static_cast<u32>(rowBytes * height));
  GDK_SwapRowsTopBottom(destination, rowBytes, height);
}

void GDK_SwapRB24(u8* destination, const u8* source, u32 width, u32 height) {
  const u32 count = width * height;
  TakeSource(destination, source, count * 3);
  for (u32 i = 0; i < count; ++i) {
    u8* p = destination + 3 * i;
    const u8 t = p[0];
    p[0] = p[2];
    p[2] = t;
  }
}

void GDK_FlipVerticalSwapRB24(u8* destination, const u8* source, u32 width, u32 height) {
  GDK_FlipVertical24(destination, source, width, height);
  // The destination is passed as its own source here; passing the original source again would copy
  // it over the flipped rows.
  GDK_SwapRB24(destination, destination, width, height);
}

void GDK_FlipHorizontal24(u8* destination, const u8* source, u32 width, u32 height) {
  TakeSource(destination, source, width * height * 3);
  for (u32 y = 0; y < height; ++y) {
    u8* row = destination + static_cast<std::size_t>(y) * width * 3;
    // Whole pixels are exchanged, so the byte order inside each is kept. In a row of 5 pixels the
    // middle one stays.
    for (u32 x = 0; x < width / 2; ++x) Swap3(row + 3 * x, row + 3 * (width - 1 - x));
  }
}

void GDK_GreyToRGB24(u8* destination, const u8* source, u32 width, u32 height) {
  // Working downward lets grey bytes packed at the front of a buffer widen within it, as the JPEG
  // loader does. The buffer must hold three bytes per pixel: pixel 1 is read from byte 1 and fills
  // bytes 3 to 5, leaving byte 0 unread and intact.
  for (u32 i = width * height; i-- > 0;) {
    const u8 g = source[i];
    destination[3 * i] = g;
    destination[3 * i + 1] = g;
    destination[3 * i + 2] = g;
  }
}
