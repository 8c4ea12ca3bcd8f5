// Packed 32-bit colours: blends and scales by shifted sums, saturated
// arithmetic, array forms for vertex lighting, HSV conversions and
// adjustments, and conversions to bytes and float vectors.
//
// A packed colour holds red in bits 0-7, green 8-15, blue 16-23 and alpha
// 24-31 (in memory: bytes red, green, blue, alpha). Opaque black is
// 0xFF000000, white 0xFFFFFFFF. COLOR_u32_SwapRB gives the order with red and
// blue exchanged.
//
// The blend and scale functions avoid per-channel float work: the factor
// becomes one byte k (f x 256 rounded to the nearest, ties to even) and each
// channel receives a sum of floor(channel / 2^n) over the selected n, computed
// on the whole word with masks so that no carry crosses channels. Factors at
// or below 0.02 and at or above 0.98 give the exact end colours.
#pragma once

#include "math/math_records.h"

// Response tables of the scale functions (256 entries each).
// Linear: entry i = i. Steep: a = (i i) >> 8, b = (a a) >> 8, entry = (b b) >> 8
// (entry 255 is 248, entry 128 is 1).
extern u32 COLOR_gau32_ScaleLinear[256];
extern u32 COLOR_gau32_ScaleSteep[256];
// The active table, read by COLOR_u32_Scale, COLOR_ScaleRGBArray and
// COLOR_AddScaledArray. The lighting code switches it between colour
// operations (no lock: switching and scaling must not run at the same time).
// Both tables hold their values from program start and the linear one is
// active until the lighting code chooses.
extern u32* COLOR_gpau32_Scale;

// Fills both tables (once, when the renderer is created).
void COLOR_InitScaleTables();

// The factor byte k of a factor strictly between 0.02 and 0.98: the low 8
// bits of the f32 bit pattern of f + 49152.
u32 COLOR_u32_FactorByte(f32 f);

// a when f <= 0.02, b when f >= 0.98, else per channel the sum for n = 1..7
// of floor(x_n / 2^n), x_n from b when bit (8 - n) of k is set and from a
// otherwise. A colour blended with itself loses a little (255 gives 247).
u32 COLOR_u32_Blend(u32 a, u32 b, f32 f);
// Per channel a + trunc((b - a) f), the difference converted to f32 and the
// product taken in double; f is meant to lie in [0, 1].
u32 COLOR_u32_Lerp(u32 a, u32 b, f32 f);
// c when f >= 0.98, 0 when f <= 0.02, else the shifted sum of all four
// channels over the selector (active table entry k), bits 7 to 3.
u32 COLOR_u32_Scale(u32 c, f32 f);

// out[i] = in[i] with red, green and blue scaled as COLOR_u32_Scale does and
// the alpha kept (f <= 0.02 keeps the alpha alone). out may be in.
void COLOR_ScaleRGBArray(u32* out, const u32* in, u32 count, f32 f);
// colors[i] += add[i] saturated: all four channels when f >= 0.98, nothing
// when f <= 0.02, else red, green and blue of add[i] scaled by the selector.
void COLOR_AddScaledArray(u32* colors, const u32* add, u32 count, f32 f);
// Only alpha changes: src alpha when f >= 0.98, nothing when f <= 0.02, else
// (alpha (255 - k) + src alpha k) >> 8.
void COLOR_BlendAlphaArray(u32* colors, const u32* src, u32 count, f32 f);

// Per channel (alpha included) min(c + a, 255) and max(c - a, 0).
void COLOR_AddSaturateEqual(u32* c, u32 a);
void COLOR_SubSaturateEqual(u32* c, u32 a);

// Channels in 0..1. Hue in degrees [0, 360), -1 when undefined (black);
// saturation and value in 0..1.
void COLOR_RGBToHSV(f32 blue, f32 green, f32 red, f32* hue, f32* saturation, f32* value);
// Hue in degrees, meant to lie in [0, 360): outside it the last sector's
// formula is used with the hue's own fraction.
void COLOR_HSVToRGB(f32* blue, f32* green, f32* red, f32 hue, f32 saturation, f32 value);
// Value, saturation and hue shifts and contrast around the neutral 0.5, then
// a tint whose alpha is its weight; the three bytes are changed in place.
// value: v + (value - 0.5) 2, clamped to [0, 1]; saturation likewise; hue
// turns by (hue - 0.5) 360 degrees; contrast multiplies the distance of each
// channel from mid-grey by 2 contrast. All four at 0.5 with a tint of alpha 0
// change nothing.
void COLOR_ApplyHSVAdjust(u8* red, u8* green, u8* blue, f32 value, f32 contrast, f32 saturation, f32 hue, u32 tint);
// COLOR_ApplyHSVAdjust on a packed A8R8G8B8 colour with an A8R8G8B8 tint;
// the colour's own alpha stays.
u32 COLOR_AdjustHSVContrastTint(u32 color, f32 value, f32 contrast, f32 saturation, f32 hue, u32 tint);

// A colour as four bytes: red, green, blue, alpha.
struct COLOR_tt_Bytes {
  u8 u8_Red, u8_Green, u8_Blue, u8_Alpha;
};
static_assert(sizeof(COLOR_tt_Bytes) == 4);

void COLOR_u32_FromBytes(u32* out, const COLOR_tt_Bytes* bytes);
// Returns the colour.
u32 COLOR_ToBytes(COLOR_tt_Bytes* out, u32 color);
// x, y, z, w to red, green, blue, alpha: 255 at or above 1, 0 at or below 0,
// else trunc(c 255 + 0.5).
void COLOR_u32_FromVec4(u32* out, const MTH_tt_Vector4* v);
// Red, green, blue, alpha to x, y, z, w, each times f32(1/255).
void COLOR_ToVec4(MTH_tt_Vector4* out, u32 color);
// x = bits 16-23, y = bits 8-15, z = bits 0-7, each times f32(1/255): the
// red, green and blue of a colour in the exchanged order.
void COLOR_ToVec3RGB(MTH_tt_Vector3* out, u32 color);
// Exchanges bits 0-7 and 16-23.
inline u32 COLOR_u32_SwapRB(u32 c) { return (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu); }
