// Gradient ramps: recommended sizes, GetData's refusals in their order, the
// ramp and the radial image checked against what the test works out, and
// golden checksums of the 32 x 1 and 32 x 32 images in both colour formats.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/sys/crc32.h"
#include "tove/lib/tove_gradient.h"
#include "tove_test_support.h"

namespace {

tove::GradientInfo TwoStops(u8 ratio0, tove::GradientInfo::Color color0, u8 ratio1, tove::GradientInfo::Color color1,
                            u32 style) {
  tove::GradientInfo info;
  info.u8_ColorCount = 2;
  info.u32_Style = style;
  info.au8_Ratios[0] = ratio0;
  info.au8_Ratios[1] = ratio1;
  info.a_Colors[0] = color0;
  info.a_Colors[1] = color1;
  return info;
}

constexpr tove::GradientInfo::Color kBlack{0, 0, 0, 255};
constexpr tove::GradientInfo::Color kWhite{255, 255, 255, 255};

std::pair<u32, u32> Recommended(const tove::GradientInfo& info) {
  u32 width = 0;
  u32 height = 0;
  info.GetRecommendedSize(&width, &height);
  return {width, height};
}

std::vector<u8> Data(const tove::GradientInfo& info, u32 width, u32 height, u32 format) {
  std::vector<u8> texels(4u * width * height, 0xCD);
  EXPECT_EQ(info.GetData(texels.data(), width, height, format), tove::Result(0));
  return texels;
}

}  // namespace

TEST(ToveGradientSize, RecommendedSizes) {
  using Size = std::pair<u32, u32>;
  EXPECT_EQ(Recommended(TwoStops(0, kBlack, 255, kWhite, 0)), Size(32, 1));
  // Colours closer than their gap in every channel.
  const tove::GradientInfo gentle = TwoStops(0, {10, 20, 30, 255}, 200, {60, 70, 80, 255}, 0);
  EXPECT_EQ(Recommended(gentle), Size(16, 1));
  tove::GradientInfo radial = gentle;
  radial.u32_Style = 1;
  EXPECT_EQ(Recommended(radial), Size(32, 32));
  // A gap of 1: 2048, cut to 1024 (both sides when radial).
  EXPECT_EQ(Recommended(TwoStops(0, kBlack, 1, kWhite, 0)), Size(1024, 1));
  EXPECT_EQ(Recommended(TwoStops(0, kBlack, 1, kWhite, 2)), Size(1024, 1024));
  tove::GradientInfo single;
  single.u8_ColorCount = 1;
  EXPECT_EQ(Recommended(single), Size(8, 1));
  EXPECT_EQ(Recommended(tove::GradientInfo()), Size(1, 1));
  // A count of 16 or more is read as 15 stops: the 16th is never looked at.
  tove::GradientInfo many;
  many.u8_ColorCount = 200;
  for (u32 i = 0; i < 16; ++i) many.au8_Ratios[i] = static_cast<u8>(i * 16);
  many.a_Colors[15] = kWhite;  // steep only towards the stop that is not read
  EXPECT_EQ(Recommended(many), Size(128, 1));
  tove::GradientInfo same = many;
  same.a_Colors[15] = kBlack;
  EXPECT_TRUE(same == many);
  EXPECT_EQ(same.u32_Hash(), many.u32_Hash());
}

TEST(ToveGradientData, RefusalsComeInTheirOrderWithTheirMessages) {
  const tove::GradientInfo linear = TwoStops(0, kBlack, 255, kWhite, 0);
  const tove::GradientInfo radial = TwoStops(0, kBlack, 255, kWhite, 1);
  u8 buffer[16];
  struct Case {
    const tove::GradientInfo* info;
    u8* destination;
    u32 width, height, format;
    const char* message;
  };
  const Case cases[] = {
      {&linear, nullptr, 3, 0, 9, "the specified destination buffer is invalid.\n"},
      {&linear, buffer, 1, 0, 9, "the specified width (1) is inferior to the minimal width (2).\n"},
      {&linear, buffer, 3, 0, 9, "the specified height (0) is inferior to the minimal height (1).\n"},
      {&radial, buffer, 2, 1, 0, "the specified height (1) is inferior to the minimal height (2).\n"},
      {&linear, buffer, 8192, 1, 9, "the specified width (8192) is superior to the maximal width (4096).\n"},
      {&linear, buffer, 3, 5000, 9, "the specified height (5000) is superior to the maximal height (4096).\n"},
      {&linear, buffer, 3, 1, 9, "the specified width (3) is not a power of two.\n"},
      {&radial, buffer, 2, 3, 9, "the specified height (3) is not a power of two.\n"},
      {&linear, buffer, 2, 1, 2, "Invalid color format passed to tove::GradientInfo::GetData().\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.info->GetData(c.destination, c.width, c.height, c.format), tove::Result(-12));
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find(c.message), std::string::npos) << logged;
  }
}

// The stops of the images below and their goldens.
const tove::GradientInfo kLinear = TwoStops(0, {255, 0, 0, 255}, 255, {0, 0, 255, 128}, 0);
const tove::GradientInfo kRadial = TwoStops(64, {255, 255, 0, 255}, 192, {0, 128, 255, 0}, 1);

// Channel c of ramp entry i worked out from the stops: before the first
// stop's place its colour, then even steps to the second's, then its colour.
f64 IdealChannel(const tove::GradientInfo& info, u32 n, f64 index, u32 channel) {
  const auto value = [&](u32 stop) {
    const tove::GradientInfo::Color& color = info.a_Colors[stop];
    const u8 bytes[4] = {color.u8_Red, color.u8_Green, color.u8_Blue, color.u8_Alpha};
    return static_cast<f64>(bytes[channel]);
  };
  const f64 from = info.au8_Ratios[0] * n / 256.0;
  const f64 to = info.au8_Ratios[1] == 255 ? n - 1 : info.au8_Ratios[1] * n / 256.0;
  if (index < from) return value(0);
  if (index >= to) return value(1);
  return value(0) + (std::floor(index) - from) * (value(1) - value(0)) / (to - from);
}

void ExpectTexel(const std::vector<u8>& texels, u32 at, const tove::GradientInfo& info, u32 n, f64 index) {
  // Colour format 1: blue, green, red, alpha.
  const u32 order[4] = {2, 1, 0, 3};
  for (u32 channel = 0; channel < 4; ++channel) {
    EXPECT_NEAR(texels[4 * at + order[channel]], IdealChannel(info, n, index, channel), 1.0)
        << "texel " << at << " channel " << channel;
  }
}

TEST(ToveGradientData, LinearRampFollowsTheStops) {
  const std::vector<u8> texels = Data(kLinear, 32, 1, 1);
  for (u32 x = 0; x < 32; ++x) ExpectTexel(texels, x, kLinear, 32, x);
  EXPECT_EQ(texels[4 * 31 + 3], 128);  // the last entry is the last stop's colour
  // A first stop at 255 fills the whole ramp with its colour.
  const tove::GradientInfo late = TwoStops(255, {1, 2, 3, 4}, 255, kWhite, 0);
  const std::vector<u8> filled = Data(late, 16, 1, 0);
  for (u32 x = 0; x < 16; ++x) {
    EXPECT_EQ(std::vector<u8>(filled.begin() + 4 * x, filled.begin() + 4 * x + 4), (std::vector<u8>{4, 3, 2, 1})) << x;
  }
}

TEST(ToveGradientData, RadialImageIsMirroredAndGrowsOutwards) {
  const std::vector<u8> texels = Data(kRadial, 32, 32, 1);
  for (u32 y = 0; y < 32; ++y) {
    for (u32 x = 0; x < 32; ++x) {
      // Twice the distance from the centre, in ramp units: the ramp index;
      // from the last entry on, the last colour.
      const f64 dx = std::abs(static_cast<f64>(x) - 15.5) - 0.5;
      const f64 dy = std::abs(static_cast<f64>(y) - 15.5) - 0.5;
      const f64 index = 2 * std::sqrt(dx * dx + dy * dy);
      ExpectTexel(texels, y * 32 + x, kRadial, 32, index >= 31 ? 31 : index);
    }
  }
}

TEST(ToveGradientData, GoldenImagesInBothColourFormats) {
  // Regression sums of the images the two tests above check.
  struct Case {
    const tove::GradientInfo* info;
    u32 width, height, format;
    u32 crc;
  };
  const Case cases[] = {
      {&kLinear, 32, 1, 0, 3612898020u},
      {&kLinear, 32, 1, 1, 3432549204u},
      {&kRadial, 32, 32, 0, 2159629831u},
      {&kRadial, 32, 32, 1, 3550869503u},
  };
  for (const Case& c : cases) {
    const std::vector<u8> texels = Data(*c.info, c.width, c.height, c.format);
    EXPECT_EQ(sys::u32_Crc32(texels.data(), texels.size()), c.crc) << c.width << "x" << c.height << " " << c.format;
  }
  // The two formats hold the same texels in other byte orders.
  const std::vector<u8> abgr = Data(kRadial, 32, 32, 0);
  const std::vector<u8> argb = Data(kRadial, 32, 32, 1);
  for (size_t i = 0; i < abgr.size(); i += 4) {
    EXPECT_EQ((std::vector<u8>{abgr[i], abgr[i + 1], abgr[i + 2], abgr[i + 3]}),
              (std::vector<u8>{argb[i + 3], argb[i], argb[i + 1], argb[i + 2]}));
  }
}
