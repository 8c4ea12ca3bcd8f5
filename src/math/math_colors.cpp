/*
 * Works on colours packed as four bytes in a u32: blending, scaling, saturating sums,
 * hue-saturation-value adjustment and conversion to bytes or float vectors. The fast paths turn a
 * factor into a byte whose bits select right shifts of the colour, and add the shifted copies
 * instead of multiplying. Scaling first sends that byte through the table COLOR_gpau32_Scale
 * points at, so moving the pointer changes the response of the scaling functions, while blends use
 * the byte directly. Red sits in the low byte for some functions and in the third byte for others,
 * so check the layout before combining them.
 */
#include "math/math_colors.h"

#include <emmintrin.h>

#include <bit>
#include <cmath>

// Indexed by the factor byte. Only bits 7 to 3 of an entry have an effect, because SelectShifts
// ignores the rest.
u32 COLOR_gau32_ScaleLinear[256];
u32 COLOR_gau32_ScaleSteep[256];
u32* COLOR_gpau32_Scale = COLOR_gau32_ScaleLinear;

namespace {

// The tables hold their values from program start, so that a scale before
// the renderer's start-up reads a filled table.
[[maybe_unused]] const bool gb_TablesFilled = (COLOR_InitScaleTables(), true);

constexpr u32 kRGB = 0x00FFFFFFu;
constexpr u32 kAlpha = 0xFF000000u;

// Thresholds of the exact ends, as f32 constants compared in double.
inline bool AtUpperEnd(f32 f) { return static_cast<f64>(f) >= static_cast<f64>(0.98f); }
inline bool AtLowerEnd(f32 f) { return static_cast<f64>(f) <= static_cast<f64>(0.02f); }

// x >> n with each byte masked to the bits that stay inside it.
inline u32 ShiftBytes(u32 x, u32 n) { return (x >> n) & (0x01010101u * (0xFFu >> n)); }

// The shifts selected by bits 7 down to 3 of a selector byte: bit j gives
// the shift 8 - j. Returns their number.
struct Shifts {
  u32 au32_Shift[5];
  u32 u32_Count;
};
// Selector 192 has bits 7 and 6 set and gives shifts 1 and 2, that is 1/2 + 1/4. Strength moves in
// steps of 1/32, and a selector below 8 selects nothing and yields 0.
inline Shifts SelectShifts(u32 selector) {
  Shifts s{};
  for (u32 j = 7; j >= 3; --j)
    if (selector & (1u << j)) s.au32_Shift[s.u32_Count++] = 8 - j;
  return s;
}

// Plain 32-bit additions are enough: with all five shifts a byte reaches at most 127 + 63 + 31 +
// 15 + 7 = 243, so no carry enters the next channel.
inline u32 ShiftedSum(u32 x, const Shifts& s) {
  u32 sum = 0;
  for (u32 i = 0; i < s.u32_Count; ++i) sum += ShiftBytes(x, s.au32_Shift[i]);
  return sum;
}

// The shifted sum of four colours at once.
inline __m128i ShiftedSum4(__m128i x, const Shifts& s) {
  __m128i sum = _mm_setzero_si128();
  for (u32 i = 0; i < s.u32_Count; ++i) {
    const u32 n = s.au32_Shift[i];
    const __m128i mask = _mm_set1_epi32(static_cast<i32>(0x01010101u * (0xFFu >> n)));
    // Same masks and sums as ShiftedSum, so the vector loop and its scalar tail agree on every
    // colour.
    sum = _mm_add_epi32(sum, _mm_and_si128(_mm_srl_epi32(x, _mm_cvtsi32_si128(static_cast<i32>(n))), mask));
  }
  return sum;
}

inline u32 ScaleSelector(f32 f) { return COLOR_gpau32_Scale[COLOR_u32_FactorByte(f)]; }

inline f32 Clamp01(f64 x) { return static_cast<f32>(x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x)); }

inline u32 Channel(u32 c, u32 i) { return (c >> (8 * i)) & 0xFFu; }

constexpr f32 kInv255 = 0.003921569f;

}  // namespace

void COLOR_InitScaleTables() {
  for (u32 i = 0; i < 256; ++i) {
    COLOR_gau32_ScaleLinear[i] = i;
    // Three squarings approximate the eighth power: 128 goes to 64, 16 and then 1, while 255 ends
    // at 248. Middle factors therefore scale to almost nothing.
    const u32 a = (i * i) >> 8, b = (a * a) >> 8;
    COLOR_gau32_ScaleSteep[i] = (b * b) >> 8;
  }
}

u32 COLOR_u32_FactorByte(f32 f) {
  // The f32 spacing at 49152 is 1/256: the low byte of the sum's pattern is
  // f x 256 rounded to the nearest integer.
  const f32 sum = static_cast<f32>(static_cast<f64>(f) + 32768.0 + 16384.0);
  // A factor of 0.75 gives 192, but 1.0 gives 256, whose low byte is 0. The callers here deal with
  // the upper end before they ask for the byte.
  return std::bit_cast<u32>(sum) & 0xFFu;
}

u32 COLOR_u32_Blend(u32 a, u32 b, f32 f) {
  if (AtUpperEnd(f)) return b;
  if (AtLowerEnd(f)) return a;
  const u32 k = COLOR_u32_FactorByte(f);
  u32 sum = 0;
  // Each weight from 1/2 to 1/128 goes to b when its bit of k is set, else to a. The weights sum
  // to 127/128, so channels cannot carry; the thresholds above return exact colours at the ends.
  for (u32 n = 1; n <= 7; ++n) sum += ShiftBytes((k & (1u << (8 - n))) ? b : a, n);
  return sum;
}

u32 COLOR_u32_Lerp(u32 a, u32 b, f32 f) {
  u32 result = 0;
  for (u32 i = 0; i < 4; ++i) {
    const i32 ca = static_cast<i32>(Channel(a, i)), cb = static_cast<i32>(Channel(b, i));
    const f32 difference = static_cast<f32>(cb - ca);
    // Truncation is toward zero, so from 200 to 100 at 0.255 the step -25.5 becomes -25 and gives
    // 175. Keep f within 0 to 1: c is not masked, and a value outside a byte would disturb other
    // channels.
    const i32 c = ca + MTH_i32_TruncToInt(static_cast<f64>(difference) * f);
    result |= static_cast<u32>(c) << (8 * i);
  }
  return result;
}

u32 COLOR_u32_Scale(u32 c, f32 f) {
  if (AtUpperEnd(f)) return c;
  // All four bytes are scaled here, so alpha fades too, unlike in COLOR_ScaleRGBArray.
  if (AtLowerEnd(f)) return 0;
  return ShiftedSum(c, SelectShifts(ScaleSelector(f)));
}

void COLOR_ScaleRGBArray(u32* out, const u32* in, u32 count, f32 f) {
  if (AtUpperEnd(f)) {
    for (u32 i = 0; i < count; ++i) out[i] = in[i];
    return;
  }
  if (AtLowerEnd(f)) {
    for (u32 i = 0; i < count; ++i) out[i] = in[i] & kAlpha;
    return;
  }
  const Shifts s = SelectShifts(ScaleSelector(f));
  u32 i = 0;
  const __m128i rgb = _mm_set1_epi32(static_cast<i32>(kRGB));
  const __m128i alpha = _mm_set1_epi32(static_cast<i32>(kAlpha));
  for (; i + 4 <= count; i += 4) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    // The shifts also scale the alpha byte; the mask drops that result and the original alpha is
    // put back. Each group is loaded before it is stored, so out may equal in.
    const __m128i scaled = _mm_and_si128(ShiftedSum4(x, s), rgb);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(scaled, _mm_and_si128(x, alpha)));
  }
  for (; i < count; ++i) out[i] = (ShiftedSum(in[i], s) & kRGB) | (in[i] & kAlpha);
}

void COLOR_AddScaledArray(u32* colors, const u32* add, u32 count, f32 f) {
  if (AtLowerEnd(f)) return;
  if (AtUpperEnd(f)) {
    for (u32 i = 0; i < count; ++i) COLOR_AddSaturateEqual(&colors[i], add[i]);
    return;
  }
  const Shifts s = SelectShifts(ScaleSelector(f));
  // With alpha masked off the addend, the alpha in colors stays as it is. The full-strength path
  // above adds all four bytes.
  for (u32 i = 0; i < count; ++i) COLOR_AddSaturateEqual(&colors[i], ShiftedSum(add[i], s) & kRGB);
}

void COLOR_BlendAlphaArray(u32* colors, const u32* src, u32 count, f32 f) {
  if (AtLowerEnd(f)) return;
  if (AtUpperEnd(f)) {
    for (u32 i = 0; i < count; ++i) colors[i] = (colors[i] & kRGB) | (src[i] & kAlpha);
    return;
  }
  const u32 k = COLOR_u32_FactorByte(f);
  for (u32 i = 0; i < count; ++i) {
    // The weights sum to 255 but the division is by 256, so results lean low: from 0 to 200 at k =
    // 128 gives 100, while 255 to 255 gives 254.
    const u32 a = (Channel(colors[i], 3) * (255 - k) + Channel(src[i], 3) * k) >> 8;
    colors[i] = (colors[i] & kRGB) | (a << 24);
  }
}

void COLOR_AddSaturateEqual(u32* c, u32 a) {
  u32 r = 0;
  for (u32 i = 0; i < 4; ++i) {
    const u32 x = Channel(*c, i) + Channel(a, i);
    r |= (x > 255 ? 255 : x) << (8 * i);
  }
  *c = r;
}

void COLOR_SubSaturateEqual(u32* c, u32 a) {
  u32 r = 0;
  for (u32 i = 0; i < 4; ++i) {
    const u32 x = Channel(*c, i), y = Channel(a, i);
    r |= (x > y ? x - y : 0) << (8 * i);
  }
  *c = r;
}

void COLOR_RGBToHSV(f32 blue, f32 green, f32 red, f32* hue, f32* saturation, f32* value) {
  const f32 mx = std::fmax(red, std::fmax(green, blue));
  const f32 mn = std::fmin(red, std::fmin(green, blue));
  *value = mx;
  // Black has no defined saturation ratio; leaving here avoids dividing by zero and marks the hue
  // with -1.
  if (mx == 0.0f) {
    *saturation = 0.0f;
    *hue = -1.0f;
    return;
  }
  *saturation = static_cast<f32>((static_cast<f64>(mx) - mn) / mx);
  if (mx == mn) {
    *hue = 0.0f;
    *saturation = 0.0f;
    return;
  }
  const f64 d = static_cast<f64>(mx) - mn;
  f64 h;
  // The largest channel picks the 120-degree span, and the other two give the offset within it. On
  // a tie red wins, then green.
  if (red == mx)
    h = (static_cast<f64>(green) - blue) / d;
  else if (green != mx)
    h = 4.0 + (static_cast<f64>(red) - green) / d;
  else
    h = 2.0 + (static_cast<f64>(blue) - red) / d;
  h *= 60.0;
  // Only the red case can be negative: red 1, green 0 and blue 0.5 give -0.5, then -30, then 330
  // degrees.
  if (h < 0.0) h += 360.0;
  *hue = static_cast<f32>(h);
}

void COLOR_HSVToRGB(f32* blue, f32* green, f32* red, f32 hue, f32 saturation, f32 value) {
  // Grey ignores the hue, so the -1 that COLOR_RGBToHSV gives for black does no harm here.
  if (saturation == 0.0f) {
    *red = *green = *blue = value;
    return;
  }
  const f32 hh = static_cast<f32>(static_cast<f64>(hue) / 60.0);
  // Hues from 0 to just below 360 fall in sectors 0 to 5. In each, one channel is value, one is
  // the floor p, and the third falls as q or rises as t. Hue 90 at full saturation and value is
  // sector 1 with fr = 0.5: red 0.5, green 1, blue 0.
  const f64 i = std::floor(static_cast<f64>(hh));
  const f64 fr = hh - i, s = saturation, v = value;
  const f32 p = static_cast<f32>((1.0 - s) * v);
  const f32 q = static_cast<f32>((1.0 - fr * s) * v);
  const f32 t = static_cast<f32>((1.0 - (1.0 - fr) * s) * v);
  f32 r, g, b;
  if (i == 0.0)
    r = value, g = t, b = p;
  else if (i == 1.0)
    r = q, g = value, b = p;
  else if (i == 2.0)
    r = p, g = value, b = t;
  else if (i == 3.0)
    r = p, g = q, b = value;
  else if (i == 4.0)
    r = t, g = p, b = value;
  else
    r = value, g = p, b = q;
  *red = r;
  *green = g;
  *blue = b;
}

void COLOR_ApplyHSVAdjust(u8* red, u8* green, u8* blue, f32 value, f32 contrast, f32 saturation, f32 hue, u32 tint) {
  const f32 w = static_cast<f32>(Channel(tint, 3) / 255.0);
  // 0.5 is neutral for each control and the tint's top byte is its weight. Returning here keeps
  // neutral bytes exact, without the truncation of the round trip.
  if (value == 0.5f && contrast == 0.5f && saturation == 0.5f && hue == 0.5f && w == 0.0f) return;
  f32 h, s, v;
  COLOR_RGBToHSV(static_cast<f32>(*blue / 255.0), static_cast<f32>(*green / 255.0), static_cast<f32>(*red / 255.0), &h,
                 &s, &v);
  // A control of 0.75 adds 0.5, and 0 or 1 shifts by a full unit, so the sum has to be clamped.
  v = Clamp01(static_cast<f64>(v) + (static_cast<f64>(value) - 0.5) * 2.0);
  s = Clamp01(static_cast<f64>(s) + (static_cast<f64>(saturation) - 0.5) * 2.0);
  // For a control within 0 to 1 the turn is at most 180 degrees either way, so one correction by
  // 360 is enough.
  f64 turned = static_cast<f64>(h) + (static_cast<f64>(hue) - 0.5) * 360.0;
  if (turned < 0.0)
    turned += 360.0;
  else if (turned > 360.0)
    turned -= 360.0;
  f32 x[3];  // red, green, blue
  COLOR_HSVToRGB(&x[2], &x[1], &x[0], static_cast<f32>(turned), s, v);
  u8* bytes[3] = {red, green, blue};
  for (u32 i = 0; i < 3; ++i) {
    // Contrast stretches around mid grey: at 1.0 a channel of 0.6 becomes 0.7, and at 0 every
    // channel becomes 0.5.
    const f32 c = Clamp01((static_cast<f64>(x[i]) - 0.5) * contrast * 2.0 + 0.5);
    // Both operands lie within 0 to 1 and the weights sum to 1, so the product with 255 fits a
    // byte. The tint is read in the order of x, red first.
    const f64 tinted = Channel(tint, i) / 255.0 * w + static_cast<f64>(c) * (1.0 - static_cast<f64>(w));
    *bytes[i] = static_cast<u8>(MTH_i32_TruncToInt(tinted * 255.0));
  }
}

u32 COLOR_AdjustHSVContrastTint(u32 color, f32 value, f32 contrast, f32 saturation, f32 hue, u32 tint) {
  u8 red = static_cast<u8>(color >> 16), green = static_cast<u8>(color >> 8), blue = static_cast<u8>(color);
  // The adjustment reads its tint with red in the low byte.
  COLOR_ApplyHSVAdjust(&red, &green, &blue, value, contrast, saturation, hue, COLOR_u32_SwapRB(tint));
  // Red returns to bits 16 to 23 and blue to the low byte; the top byte of color passes through
  // unchanged.
  return (color & 0xFF000000u) | static_cast<u32>(red) << 16 | static_cast<u32>(green) << 8 | blue;
}

void COLOR_u32_FromBytes(u32* out, const COLOR_tt_Bytes* bytes) {
  *out = static_cast<u32>(bytes->u8_Red) | static_cast<u32>(bytes->u8_Green) << 8 |
         static_cast<u32>(bytes->u8_Blue) << 16 | static_cast<u32>(bytes->u8_Alpha) << 24;
}

u32 COLOR_ToBytes(COLOR_tt_Bytes* out, u32 color) {
  out->u8_Red = static_cast<u8>(Channel(color, 0));
  out->u8_Green = static_cast<u8>(Channel(color, 1));
  out->u8_Blue = static_cast<u8>(Channel(color, 2));
  out->u8_Alpha = static_cast<u8>(Channel(color, 3));
  return color;
}

void COLOR_u32_FromVec4(u32* out, const MTH_tt_Vector4* v) {
  // x lands in the low byte and w in the top one. Values between the ends are rounded, so 0.5
  // gives 128.
  const f32 c[4] = {v->x, v->y, v->z, v->w};
  u32 r = 0;
  for (u32 i = 0; i < 4; ++i) {
    u32 byte;
    if (c[i] >= 1.0f)
      byte = 255;
    else if (c[i] <= 0.0f)
      byte = 0;
    else
      byte = static_cast<u32>(MTH_i32_TruncToInt(static_cast<f64>(c[i]) * 255.0 + 0.5)) & 0xFFu;  // NaN gives 0
    r |= byte << (8 * i);
  }
  *out = r;
}

void COLOR_ToVec4(MTH_tt_Vector4* out, u32 color) {
  out->x = static_cast<f32>(Channel(color, 0) * static_cast<f64>(kInv255));
  out->y = static_cast<f32>(Channel(color, 1) * static_cast<f64>(kInv255));
  out->z = static_cast<f32>(Channel(color, 2) * static_cast<f64>(kInv255));
  out->w = static_cast<f32>(Channel(color, 3) * static_cast<f64>(kInv255));
}

void COLOR_ToVec3RGB(MTH_tt_Vector3* out, u32 color) {
  // x comes from the third byte and z from the lowest, the reverse of COLOR_ToVec4; the top byte
  // is dropped.
  out->x = static_cast<f32>(Channel(color, 2) * static_cast<f64>(kInv255));
  out->y = static_cast<f32>(Channel(color, 1) * static_cast<f64>(kInv255));
  out->z = static_cast<f32>(Channel(color, 0) * static_cast<f64>(kInv255));
}
