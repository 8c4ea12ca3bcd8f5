#include "tove/lib/tove_gradient.h"

#include <cmath>
#include <cstring>

#include "tove/chunk/assert_hook.h"
#include "tove/lib/wisp_log.h"

namespace tove {

bool GradientInfo::operator==(const GradientInfo& other) const {
  if (u8_ColorCount != other.u8_ColorCount || u32_Style != other.u32_Style) return false;
  for (u32 i = 0; i < u32_StopCount(); ++i) {
    const Color& a = a_Colors[i];
    const Color& b = other.a_Colors[i];
    if (au8_Ratios[i] != other.au8_Ratios[i] || a.u8_Red != b.u8_Red || a.u8_Green != b.u8_Green ||
        a.u8_Blue != b.u8_Blue || a.u8_Alpha != b.u8_Alpha) {
      return false;
    }
  }
  return true;
}

u32 GradientInfo::u32_Hash() const {
  u32 hash = u8_ColorCount ^ u32_Style;
  for (u32 i = 0; i < u32_StopCount(); ++i) {
    const Color& c = a_Colors[i];
    hash ^= au8_Ratios[i] ^ c.u8_Red ^ c.u8_Green ^ c.u8_Blue ^ c.u8_Alpha;
  }
  return hash;
}

namespace {

constexpr u32 kMinWidth = 2;
constexpr u32 kMaxSize = 4096;
constexpr u32 kMaxRecommended = 1024;

u32 NextPowerOfTwo(u32 value) {
  u32 power = 1;
  while (power < value) power <<= 1;
  return power;
}

bool IsPowerOfTwo(u32 value) { return value != 0 && (value & (value - 1)) == 0; }

u32 Log2(u32 value) {
  u32 k = 0;
  while ((1u << (k + 1)) <= value) ++k;
  return k;
}

u32 Channel(const GradientInfo::Color& color, u32 channel) {
  switch (channel) {
    case 0: return color.u8_Red;
    case 1: return color.u8_Green;
    case 2: return color.u8_Blue;
    default: return color.u8_Alpha;
  }
}

// A texel's four bytes in the colour format's order, as they lie in memory.
u32 Texel(const GradientInfo::Color& color, u32 colorFormat) {
  const u8 bytes[4] = {
      colorFormat == 0 ? color.u8_Alpha : color.u8_Blue, colorFormat == 0 ? color.u8_Blue : color.u8_Green,
      colorFormat == 0 ? color.u8_Green : color.u8_Red, colorFormat == 0 ? color.u8_Red : color.u8_Alpha};
  u32 texel;
  std::memcpy(&texel, bytes, sizeof(texel));
  return texel;
}

Result Refuse(const char* format, u32 value, u32 limit) {
  ToveWisp::LogFormat(8, format, value, limit);
  return -12;
}

}  // namespace

void GradientInfo::GetRecommendedSize(u32* width, u32* height) const {
  const u32 count = u32_StopCount();
  u32 w = count * 8 <= 1 ? 1 : NextPowerOfTwo(count * 8);
  if (count >= 2) {
    f64 steepest = 0;
    u32 smallestGap = 0;
    for (u32 i = 1; i < count; ++i) {
      if (au8_Ratios[i] <= au8_Ratios[i - 1]) continue;
      const u32 gap = au8_Ratios[i] - au8_Ratios[i - 1];
      if (smallestGap == 0 || gap < smallestGap) smallestGap = gap;
      for (u32 channel = 0; channel < 4; ++channel) {
        const i32 difference =
            static_cast<i32>(Channel(a_Colors[i], channel)) - static_cast<i32>(Channel(a_Colors[i - 1], channel));
        const f64 slope = static_cast<f64>(difference < 0 ? -difference : difference) / gap;
        if (slope > steepest) steepest = slope;
      }
    }
    if (steepest >= 1) {
      const u32 steps = 2048 / smallestGap;
      w = steps <= 1 ? 1 : NextPowerOfTwo(steps);
      const u32 perStop = NextPowerOfTwo(16 * count);
      if (perStop > w) w = perStop;
    }
  }
  u32 h = 1;
  if (u32_Style != 0) {
    w *= 2;
    h = w;
  }
  *width = w > kMaxRecommended ? kMaxRecommended : w;
  *height = h > kMaxRecommended ? kMaxRecommended : h;
}

Result GradientInfo::GetData(u8* destination, u32 width, u32 height, u32 colorFormat) const {
  const u32 minHeight = u32_Style == 0 ? 1 : 2;
  if (destination == nullptr) {
    ToveWisp::Log(8, "In GradientInfo::GetData(), the specified destination buffer is invalid.\n");
    return -12;
  }
  if (width < kMinWidth) {
    return Refuse("In GradientInfo::GetData(), the specified width (%u) is inferior to the minimal width (%u).\n",
                  width, kMinWidth);
  }
  if (height < minHeight) {
    return Refuse("In GradientInfo::GetData(), the specified height (%u) is inferior to the minimal height (%u).\n",
                  height, minHeight);
  }
  if (width > kMaxSize) {
    return Refuse("In GradientInfo::GetData(), the specified width (%u) is superior to the maximal width (%u).\n",
                  width, kMaxSize);
  }
  if (height > kMaxSize) {
    return Refuse("In GradientInfo::GetData(), the specified height (%u) is superior to the maximal height (%u).\n",
                  height, kMaxSize);
  }
  if (!IsPowerOfTwo(width)) {
    return Refuse("In GradientInfo::GetData(), the specified width (%u) is not a power of two.\n", width, 0);
  }
  if (!IsPowerOfTwo(height)) {
    return Refuse("In GradientInfo::GetData(), the specified height (%u) is not a power of two.\n", height, 0);
  }
  if (colorFormat > 1) {
    ToveWisp::Log(8, "Invalid color format passed to tove::GradientInfo::GetData().\n");
    return -12;
  }
  if (u32_Style > 2) {
    ToveWisp::Log(8, "Internal error: a wrong gradient style has been found.\n");
    ToveWisp::ReportAssert("style <= 2", "Internal error: a wrong gradient style has been found.\n", "gradient",
                           __LINE__);
    return -12;
  }

  // The ramp of N colours, N the larger side.
  const u32 n = width > height ? width : height;
  const u32 k = Log2(n);
  const auto scaled = [k](u32 ratio) { return k < 8 ? ratio >> (8 - k) : ratio << (k - 8); };
  Color ramp[kMaxSize];
  const u32 count = u32_StopCount();
  u32 position = 0;
  const u32 firstEnd = scaled(au8_Ratios[0]) < n ? scaled(au8_Ratios[0]) : n;
  while (position < firstEnd) ramp[position++] = a_Colors[0];
  u32 reached = 0;
  for (u32 i = 1; i < count && au8_Ratios[i - 1] != 255 && position < n; ++i) {
    const u32 from = scaled(au8_Ratios[i - 1]);
    const u32 to = scaled(au8_Ratios[i]);
    reached = i;
    if (to <= from) continue;  // a span of 0 (or stops out of order) adds nothing
    const u32 span = to - from;
    // Per channel in fixed point with 23 fraction bits: the previous value
    // plus one half, stepping by the difference over the span; entry j
    // takes the integer part of start + j x step.
    const auto start = [&](u32 channel) {
      return static_cast<i32>(Channel(a_Colors[i - 1], channel)) * (1 << 23) + (1 << 22);
    };
    const auto step = [&](u32 channel) {
      const i32 difference =
          static_cast<i32>(Channel(a_Colors[i], channel)) - static_cast<i32>(Channel(a_Colors[i - 1], channel));
      return difference * (1 << 23) / static_cast<i32>(span);
    };
    const i32 r0 = start(0), g0 = start(1), b0 = start(2), a0 = start(3);
    const i32 rs = step(0), gs = step(1), bs = step(2), as = step(3);
    const u32 stop = position + span < n ? position + span : n;
    for (i32 j = 0; position < stop; ++j, ++position) {
      ramp[position] = Color{static_cast<u8>((r0 + j * rs) >> 23), static_cast<u8>((g0 + j * gs) >> 23),
                             static_cast<u8>((b0 + j * bs) >> 23), static_cast<u8>((a0 + j * as) >> 23)};
    }
  }
  while (position < n) ramp[position++] = a_Colors[reached];

  u32 texels[kMaxSize];
  for (u32 i = 0; i < n; ++i) texels[i] = Texel(ramp[i], colorFormat);
  if (u32_Style == 0) {
    std::memcpy(destination, texels, 4u * width);
    return 0;
  }
  // Radial: each texel of a quarter, mirrored about the centre. The ramp
  // index is twice the distance from the centre to (X - 1, Y - 1) in ramp
  // units: the 16.16 vector length shifted right by 15, which is the
  // integer root of m = 4 (a^2 + b^2) for whole a and b (m stays below 2^28,
  // where the floor of the double root is the integer root). As soon as it
  // reaches N - 1 the rest of the row's quarter takes the last entry. A
  // row's quarter is worked out once, then written to the right halves as
  // it is and to the left halves reversed.
  const u32 sx = n / width;
  const u32 sy = n / height;
  const u32 halfW = width / 2;
  const u32 halfH = height / 2;
  u32 row[kMaxSize / 2];
  u32 reversed[kMaxSize / 2];
  for (u32 y = 1; y <= halfH; ++y) {
    const u32 b = y * sy - 1;
    u32 x = 1;
    for (; x <= halfW; ++x) {
      const u32 a = x * sx - 1;
      const u32 index = static_cast<u32>(std::sqrt(static_cast<f64>(4u * (a * a + b * b))));
      if (index >= n - 1) break;
      row[x - 1] = reversed[halfW - x] = texels[index];
    }
    for (; x <= halfW; ++x) row[x - 1] = reversed[halfW - x] = texels[n - 1];
    u8* top = destination + 4u * (halfH - y) * width;
    u8* bottom = destination + 4u * (halfH + y - 1) * width;
    std::memcpy(top, reversed, 4u * halfW);
    std::memcpy(top + 4u * halfW, row, 4u * halfW);
    std::memcpy(bottom, top, 4u * width);
  }
  return 0;
}

}  // namespace tove
