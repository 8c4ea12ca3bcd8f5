// Colour fades toward a colour and the mipmap step that applies them.

#include <cstring>

#include "base/images/gdk_pixels.h"
#include "math/math_colors.h"

namespace {

// These masks pick which bytes of a pixel a fade may change. The alpha and colour masks do not
// overlap and together make kAllMask.
constexpr u32 kAlphaMask = 0xFF000000u;
constexpr u32 kRGBMask = 0x00FFFFFFu;
constexpr u32 kAllMask = 0xFFFFFFFFu;

// Per byte floor(c/2) + floor(p/2).
inline u32 HalfToward(u32 p, u32 c) { return ((c >> 1) & 0x7F7F7F7Fu) + ((p >> 1) & 0x7F7F7F7Fu); }

// Per byte p + floor(c/4) - floor(p/4); no byte carries (p - p/4 + c/4 <= 255).
inline u32 QuarterToward(u32 p, u32 c) { return p - ((p >> 2) & 0x3F3F3F3Fu) + ((c >> 2) & 0x3F3F3F3Fu); }

// The bytes of `mask` come from the operation, the others stay.
template <class Op>
void Apply(const u32* source, u32* destination, u32 count, u32 mask, Op op) {
  for (u32 i = 0; i < count; ++i) {
    const u32 p = source[i];
    // The operation computes all four bytes and the mask decides which are kept. Half toward 0 of
    // 0x80102030 is 0x40081018; with the alpha mask the stored pixel is 0x40102030. Reading p
    // first lets both arrays be one.
    destination[i] = (op(p) & mask) | (p & ~mask);
  }
}

// Both halves are rounded down before the sum, so no byte can carry, but two odd values lose one:
// 255 toward 255 gives 254.
void Half(const u32* s, u32* d, u32 n, u32 c, u32 mask) {
  Apply(s, d, n, mask, [c](u32 p) { return HalfToward(p, c); });
}
// A byte equal to the colour's byte stays unchanged here; 200 toward 100 gives 200 - 50 + 25 =
// 175.
void Quarter(const u32* s, u32* d, u32 n, u32 c, u32 mask) {
  Apply(s, d, n, mask, [c](u32 p) { return QuarterToward(p, c); });
}
void Blend(const u32* s, u32* d, u32 n, u32 c, f32 factor, u32 mask) {
  Apply(s, d, n, mask, [c, factor](u32 p) { return COLOR_u32_Lerp(p, c, factor); });
}

}  // namespace

void GDK_HalfTowardAlpha32(const u32* s, u32* d, u32 n, u32 c) { Half(s, d, n, c, kAlphaMask); }
void GDK_QuarterTowardAlpha32(const u32* s, u32* d, u32 n, u32 c) { Quarter(s, d, n, c, kAlphaMask); }
void GDK_HalfTowardRGB32(const u32* s, u32* d, u32 n, u32 c) { Half(s, d, n, c, kRGBMask); }
void GDK_QuarterTowardRGB32(const u32* s, u32* d, u32 n, u32 c) { Quarter(s, d, n, c, kRGBMask); }
void GDK_HalfTowardColour32(const u32* s, u32* d, u32 n, u32 c) { Half(s, d, n, c, kAllMask); }
void GDK_QuarterTowardColour32(const u32* s, u32* d, u32 n, u32 c) { Quarter(s, d, n, c, kAllMask); }
void GDK_BlendAlpha32(const u32* s, u32* d, u32 n, u32 c, f32 f) { Blend(s, d, n, c, f, kAlphaMask); }
void GDK_BlendRGB32(const u32* s, u32* d, u32 n, u32 c, f32 f) { Blend(s, d, n, c, f, kRGBMask); }
void GDK_BlendColour32(const u32* s, u32* d, u32 n, u32 c, f32 f) { Blend(s, d, n, c, f, kAllMask); }

u32 GDK_b_MipmapStep(u32 flags, u32 level, u32* width, u32* height, u32* destination, const u32* source,
                     u32 colour, f32 factor) {
  u32 w = *width, h = *height;
  // Counted before the sizes shrink: the fade covers the whole incoming level, and the halving
  // then averages faded pixels.
  const u32 count = w * h;
  // The colour arrives red first; the textures are blue first.
  colour = COLOR_u32_SwapRB(colour);

  using Fade = void (*)(const u32*, u32*, u32, u32);
  using BlendFade = void (*)(const u32*, u32*, u32, u32, f32);
  // The tables are indexed by the two operation bits. The null entry at 0 is not reached, because
  // operation 0 is handled before any table is used.
  static constexpr Fade kHalf[4] = {nullptr, GDK_HalfTowardAlpha32, GDK_HalfTowardRGB32, GDK_HalfTowardColour32};
  static constexpr Fade kQuarter[4] = {nullptr, GDK_QuarterTowardAlpha32, GDK_QuarterTowardRGB32,
                                       GDK_QuarterTowardColour32};
  static constexpr BlendFade kBlend[4] = {nullptr, GDK_BlendAlpha32, GDK_BlendRGB32, GDK_BlendColour32};
  const u32 operation = flags & GDK_kMipColourOpMask;
  if (operation == 0) {
    // Even without a fade the pixels must reach the destination, since the later steps read only
    // from there.
    if (destination != source) std::memmove(destination, source, static_cast<std::size_t>(count) * 4);
  } else if (flags & GDK_kMipBlendByFactor) {
    kBlend[operation](source, destination, count, colour, factor);
  } else {
    (level > 3 ? kQuarter : kHalf)[operation](source, destination, count, colour);
  }

  // This must precede the halving: each edge pixel is then averaged with its own copy, so the edge
  // stays unmixed. Columns 0 1 2 3 become 0 0 3 3 and halve to 0 3.
  if (w > 2 && h > 2 && (flags & GDK_kMipCopyBorder)) GDK_CopyBorder32(destination, w, h);
  if (w == 1 && h == 1) return 0;
  if (w > 1) {
    // The width pass leaves its rows packed at the new width, so w must be updated before the
    // height pass uses it as the row length: 8 x 4 becomes 4 x 4, then 4 x 2.
    GDK_HalveWidth32(destination, destination, w, h);
    w /= 2;
  }
  if (h > 1) {
    // The inversion belongs to the height pass, so an image one row high is narrowed without being
    // inverted.
    if (flags & GDK_kMipInvertedHalving)
      GDK_HalveHeightInverted32(destination, destination, w, h);
    else
      GDK_HalveHeight32(destination, destination, w, h);
    h /= 2;
  }
  *width = w;
  *height = h;
  return 1;
}
