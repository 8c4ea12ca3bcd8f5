#include "tove/lib/tove_gradient.h"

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

// The largest integer whose square is at most `value`.
u64 SquareRoot(u64 value) {
  u64 root = 0;
  for (u64 bit = u64{1} << 31; bit != 0; bit >>= 1) {
    const u64 candidate = root | bit;
    if (candidate * candidate <= value) root = candidate;
  }
  return root;
}

void WriteTexel(u8* texel, const GradientInfo::Color& color, u32 colorFormat) {
  if (colorFormat == 0) {
    texel[0] = color.u8_Alpha;
    texel[1] = color.u8_Blue;
    texel[2] = color.u8_Green;
    texel[3] = color.u8_Red;
  } else {
    texel[0] = color.u8_Blue;
    texel[1] = color.u8_Green;
    texel[2] = color.u8_Red;
    texel[3] = color.u8_Alpha;
  }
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
    i32 value[4];
    i32 step[4];
    for (u32 channel = 0; channel < 4; ++channel) {
      const i32 start = static_cast<i32>(Channel(a_Colors[i - 1], channel));
      const i32 end = static_cast<i32>(Channel(a_Colors[i], channel));
      value[channel] = start * (1 << 23) + (1 << 22);
      step[channel] = (end - start) * (1 << 23) / static_cast<i32>(span);
    }
    for (u32 j = 0; j < span && position < n; ++j, ++position) {
      ramp[position] = Color{static_cast<u8>(value[0] >> 23), static_cast<u8>(value[1] >> 23),
                             static_cast<u8>(value[2] >> 23), static_cast<u8>(value[3] >> 23)};
      for (u32 channel = 0; channel < 4; ++channel) value[channel] += step[channel];
    }
  }
  while (position < n) ramp[position++] = a_Colors[reached];

  if (u32_Style == 0) {
    for (u32 x = 0; x < width; ++x) WriteTexel(destination + 4 * x, ramp[x], colorFormat);
    return 0;
  }
  // Radial: each texel of a quarter, mirrored about the centre.
  const u32 sx = n / width;
  const u32 sy = n / height;
  const u32 halfW = width / 2;
  const u32 halfH = height / 2;
  const auto put = [&](u32 x, u32 y, const Color& color) {
    const u32 left = halfW - x;
    const u32 right = halfW + x - 1;
    const u32 top = halfH - y;
    const u32 bottom = halfH + y - 1;
    WriteTexel(destination + 4 * (top * width + left), color, colorFormat);
    WriteTexel(destination + 4 * (top * width + right), color, colorFormat);
    WriteTexel(destination + 4 * (bottom * width + left), color, colorFormat);
    WriteTexel(destination + 4 * (bottom * width + right), color, colorFormat);
  };
  for (u32 y = 1; y <= halfH; ++y) {
    const u64 dy = static_cast<u64>(y * sy - 1) << 16;
    for (u32 x = 1; x <= halfW; ++x) {
      const u64 dx = static_cast<u64>(x * sx - 1) << 16;
      const u64 index = SquareRoot(dx * dx + dy * dy) >> 15;
      if (index >= n - 1) {
        for (; x <= halfW; ++x) put(x, y, ramp[n - 1]);
        break;
      }
      put(x, y, ramp[index]);
    }
  }
  return 0;
}

}  // namespace tove
