// Packed colours: shifted-sum blends and scales against a per-channel
// reading of their definition, the exact ends, saturated arithmetic, the
// array forms, HSV and conversions.

#include "math/math_colors.h"

#include <array>
#include <random>
#include <vector>

#include "math_test_support.h"

namespace {

// The active scale table is a global pointer that some tests switch to the steep table, so it is
// set back to the linear one both before and after each test.
class Colors : public testing::Test {
 protected:
  void SetUp() override {
    COLOR_InitScaleTables();
    COLOR_gpau32_Scale = COLOR_gau32_ScaleLinear;
  }
  void TearDown() override { COLOR_gpau32_Scale = COLOR_gau32_ScaleLinear; }
};

// Red sits in the lowest byte and alpha in the highest, so Pack(255, 0, 0, 255) is 0xFF0000FF. The
// parts are not masked: a value above 255 would spill into the next channel.
u32 Pack(u32 r, u32 g, u32 b, u32 a) { return r | g << 8 | b << 16 | a << 24; }
u32 Ch(u32 c, int i) { return (c >> (8 * i)) & 0xFF; }

// Channel by channel, straight from the definition: sum of floor(x_n / 2^n).
u32 ReferenceBlend(u32 a, u32 b, u32 k) {
  u32 out = 0;
  for (int i = 0; i < 4; ++i) {
    u32 sum = 0;
    // Bit 7 of k picks the source of the half, bit 6 that of the quarter, down to bit 1 for 1/128;
    // bit 0 has no effect. Each term is floored, so 255 blended with itself gives 127 + 63 + 31 +
    // 15 + 7 + 3 + 1 = 247, not 255.
    for (u32 n = 1; n <= 7; ++n) sum += ((k >> (8 - n)) & 1 ? Ch(b, i) : Ch(a, i)) >> n;
    out |= sum << (8 * i);
  }
  return out;
}

u32 ReferenceScale(u32 c, u32 selector, int channels) {
  u32 out = 0;
  for (int i = 0; i < channels; ++i) {
    u32 sum = 0;
    // Bit 7 of the selector adds a half and bit 3 a 32nd; lower bits add nothing. All five bits
    // turn 255 into 127 + 63 + 31 + 15 + 7 = 243.
    for (u32 j = 7; j >= 3; --j)
      if (selector & (1u << j)) sum += Ch(c, i) >> (8 - j);
    out |= sum << (8 * i);
  }
  return out;
}

// The fixed seed makes each run see the same colours. White and zero are forced in as extremes, so
// n must be at least 2.
std::vector<u32> RandomColors(size_t n, u32 seed) {
  std::mt19937 rng(seed);
  std::vector<u32> v(n);
  for (u32& c : v) c = rng();
  v[0] = 0xFFFFFFFF;
  v[1] = 0;
  return v;
}

TEST_F(Colors, FactorByteRoundsToNearestEven) {
  const struct {
    f32 f;
    u32 k;
  } cases[] = {{0.5f, 128}, {0.03f, 8},   {0.97f, 248}, {0.5f + 1.0f / 512, 128}, {0.5f + 3.0f / 512, 130},
               {0.021f, 5}, {0.979f, 251}};
  // The factor is scaled by 256. The two ties show the rounding: 128.5 goes down to 128 and 129.5
  // goes up to 130.
  for (const auto& c : cases) EXPECT_EQ(COLOR_u32_FactorByte(c.f), c.k) << c.f;
}

TEST_F(Colors, BlendIsExactAtTheEndsAndShiftedSumsBetween) {
  const u32 red = Pack(255, 0, 0, 255), blue = Pack(0, 0, 255, 255), white = 0xFFFFFFFF;
  // k = 128 takes just the half from blue and the smaller terms from red, so the red channel is 63
  // + 31 + 15 + 7 + 3 + 1 = 120 and the blue one 127. Alpha is 255 on both sides and still drops
  // to 247.
  EXPECT_EQ(COLOR_u32_Blend(red, blue, 0.5f), Pack(120, 0, 127, 247));
  EXPECT_EQ(COLOR_u32_Blend(white, white, 0.5f), 0xF7F7F7F7u);
  EXPECT_EQ(COLOR_u32_Blend(0xFF000000u, white, 0.5f), 0xF77F7F7Fu);
  // Factors up to 0.02 and from 0.98 return an end colour unchanged, which the shifted sums could
  // not do for bright channels.
  for (f32 f : {-1.0f, 0.0f, 0.01f, 0.02f}) EXPECT_EQ(COLOR_u32_Blend(red, blue, f), red) << f;
  for (f32 f : {0.98f, 0.99f, 1.0f, 5.0f}) EXPECT_EQ(COLOR_u32_Blend(red, blue, f), blue) << f;

  // No carry crosses channels, whatever the colours and factor.
  const auto colors = RandomColors(400, 3);
  for (size_t i = 0; i + 1 < colors.size(); ++i) {
    // The factor runs from 0.021 to just under 0.979, staying clear of the exact ends, where the
    // reference sum does not apply.
    const f32 f = 0.021f + 0.958f * static_cast<f32>(i) / static_cast<f32>(colors.size());
    EXPECT_EQ(COLOR_u32_Blend(colors[i], colors[i + 1], f),
              ReferenceBlend(colors[i], colors[i + 1], COLOR_u32_FactorByte(f)));
  }
}

TEST_F(Colors, LerpTruncatesPerChannel) {
  EXPECT_EQ(COLOR_u32_Lerp(0, 0xFFFFFFFF, 0.5f), 0x7F7F7F7Fu);
  // The expected bytes fit truncating the scaled difference, not the result: 0 + trunc(127.5) =
  // 127 going up, but 255 + trunc(-127.5) = 128 going down.
  EXPECT_EQ(COLOR_u32_Lerp(Pack(200, 10, 0, 255), Pack(100, 20, 255, 0), 0.5f), Pack(150, 15, 127, 128));
  EXPECT_EQ(COLOR_u32_Lerp(0x12345678, 0x9ABCDEF0, 0.0f), 0x12345678u);
  EXPECT_EQ(COLOR_u32_Lerp(0x12345678, 0x9ABCDEF0, 1.0f), 0x9ABCDEF0u);
}

TEST_F(Colors, ScaleThroughTheActiveTable) {
  EXPECT_EQ(COLOR_u32_Scale(0xFF804020u, 0.5f), 0x7F402010u);  // linear: bit 7 only halves
  EXPECT_EQ(COLOR_u32_Scale(0xFF804020u, 0.99f), 0xFF804020u);
  EXPECT_EQ(COLOR_u32_Scale(0xFF804020u, 0.01f), 0u);

  // 248 has bits 7 to 3 all set, the largest scale the shifted sum can give.
  EXPECT_EQ(COLOR_gau32_ScaleSteep[255], 248u);
  EXPECT_EQ(COLOR_gau32_ScaleSteep[128], 1u);
  COLOR_gpau32_Scale = COLOR_gau32_ScaleSteep;
  EXPECT_EQ(COLOR_u32_Scale(0xFF804020u, 0.5f), 0u);  // selector 1: no bit from 7 to 3
  EXPECT_EQ(COLOR_u32_Scale(0xFF804020u, 0.97f), ReferenceScale(0xFF804020u, COLOR_gau32_ScaleSteep[248], 4));

  for (u32* table : {COLOR_gau32_ScaleLinear, COLOR_gau32_ScaleSteep}) {
    COLOR_gpau32_Scale = table;
    const auto colors = RandomColors(300, 5);
    for (size_t i = 0; i < colors.size(); ++i) {
      const f32 f = 0.021f + 0.958f * static_cast<f32>(i) / static_cast<f32>(colors.size());
      EXPECT_EQ(COLOR_u32_Scale(colors[i], f), ReferenceScale(colors[i], table[COLOR_u32_FactorByte(f)], 4));
    }
  }
}

TEST_F(Colors, ScaleArrayKeepsAlpha) {
  // 37 = 9 * 4 + 1, so one colour is left for the tail.
  const auto in = RandomColors(37, 9);  // four-colour steps and a tail
  for (u32* table : {COLOR_gau32_ScaleLinear, COLOR_gau32_ScaleSteep}) {
    COLOR_gpau32_Scale = table;
    for (f32 f : {0.0f, 0.3f, 0.77f, 0.97f, 0.98f}) {
      // The extra element at the end is a guard: it must keep its value, which shows that no write
      // goes past the count.
      std::vector<u32> out(in.size() + 1, 0xDEADBEEF);
      COLOR_ScaleRGBArray(out.data(), in.data(), static_cast<u32>(in.size()), f);
      for (size_t i = 0; i < in.size(); ++i) {
        u32 want = (COLOR_u32_Scale(in[i], f) & 0x00FFFFFF) | (in[i] & 0xFF000000);
        if (f >= 0.98f) want = in[i];
        EXPECT_EQ(out[i], want) << f << " " << i;
      }
      EXPECT_EQ(out.back(), 0xDEADBEEFu);
      // Source and destination may be the same array. The guard is dropped from out below so that
      // both vectors have equal length.
      auto inPlace = in;
      COLOR_ScaleRGBArray(inPlace.data(), inPlace.data(), static_cast<u32>(in.size()), f);
      out.pop_back();
      EXPECT_EQ(inPlace, out);
    }
  }
}

TEST_F(Colors, AddScaledAndAlphaBlendArrays) {
  const std::array<u32, 2> base = {Pack(200, 10, 0, 100), Pack(0, 0, 0, 0)};
  const std::array<u32, 2> add = {Pack(100, 10, 0, 200), Pack(255, 128, 2, 255)};
  auto io = base;
  COLOR_AddScaledArray(io.data(), add.data(), 2, 1.0f);  // all four channels
  // Red is 200 + 100 = 300 and alpha 100 + 200 = 300; both stop at 255 without a carry into the
  // next channel.
  EXPECT_EQ(io[0], Pack(255, 20, 0, 255));
  EXPECT_EQ(io[1], add[1]);
  io = base;
  COLOR_AddScaledArray(io.data(), add.data(), 2, 0.01f);
  EXPECT_EQ(io, base);
  io = base;
  COLOR_AddScaledArray(io.data(), add.data(), 2, 0.5f);  // halves of red, green, blue only
  // Half of the added red is 50, giving 250, and half of green is 5, giving 15. Alpha stays 100.
  EXPECT_EQ(io[0], Pack(250, 15, 0, 100));
  EXPECT_EQ(io[1], Pack(127, 64, 1, 0));

  io = base;
  COLOR_BlendAlphaArray(io.data(), add.data(), 2, 0.5f);  // k = 128
  // The weights 127 and 128 add up to 255 while the shift divides by 256, so the result falls a
  // little short: 38300 >> 8 = 149. The colour channels of the first array stay as they were.
  EXPECT_EQ(io[0], Pack(200, 10, 0, (100 * 127 + 200 * 128) >> 8));
  EXPECT_EQ(io[1], Pack(0, 0, 0, (255 * 128) >> 8));
  io = base;
  COLOR_BlendAlphaArray(io.data(), add.data(), 2, 0.99f);
  EXPECT_EQ(io[0], Pack(200, 10, 0, 200));
  io = base;
  COLOR_BlendAlphaArray(io.data(), add.data(), 2, 0.0f);
  EXPECT_EQ(io, base);
}

TEST_F(Colors, SaturatedArithmetic) {
  u32 c = Pack(200, 10, 0, 255);
  COLOR_AddSaturateEqual(&c, Pack(100, 10, 0, 1));
  EXPECT_EQ(c, Pack(255, 20, 0, 255));
  c = Pack(10, 200, 5, 200);
  // Red 10 - 20 stops at 0 instead of borrowing from green.
  COLOR_SubSaturateEqual(&c, Pack(20, 100, 5, 50));
  EXPECT_EQ(c, Pack(0, 100, 0, 150));
}

TEST_F(Colors, HSVConversions) {
  const struct {
    f32 r, g, b, h, s, v;
  } cases[] = {
      {1, 0, 0, 0, 1, 1},      {0, 0, 0, -1, 0, 0},    {0.5f, 0.5f, 0.5f, 0, 0, 0.5f},
      {0, 1, 0, 120, 1, 1},    {0, 0, 1, 240, 1, 1},   {1, 0, 1, 300, 1, 1},
      {1, 0, 0.5f, 330, 1, 1}, {0.5f, 1, 0, 90, 1, 1}, {0.2f, 0.4f, 0.8f, 220, 0.75f, 0.8f},
  };
  for (const auto& c : cases) {
    f32 h, s, v;
    // The channels are passed blue first, red last. Black has no hue and reports -1, while other
    // greys report 0.
    COLOR_RGBToHSV(c.b, c.g, c.r, &h, &s, &v);
    EXPECT_NEAR(h, c.h, 1e-4) << c.r << " " << c.g << " " << c.b;
    EXPECT_NEAR(s, c.s, 1e-6);
    EXPECT_NEAR(v, c.v, 1e-6);
  }
  f32 r, g, b;
  COLOR_HSVToRGB(&b, &g, &r, 120, 1, 1);
  EXPECT_EQ(r, 0.0f);
  EXPECT_EQ(g, 1.0f);
  EXPECT_EQ(b, 0.0f);
  COLOR_HSVToRGB(&b, &g, &r, 360, 1, 0.5f);  // past the range: the last row, (v, p, v)
  EXPECT_EQ(r, 0.5f);
  EXPECT_EQ(g, 0.0f);
  EXPECT_EQ(b, 0.5f);
  // With saturation 0 the hue has no effect and all channels equal the value.
  COLOR_HSVToRGB(&b, &g, &r, 77, 0, 0.25f);
  EXPECT_TRUE(r == 0.25f && g == 0.25f && b == 0.25f);

  // Round trips.
  std::mt19937 rng(1);
  std::uniform_real_distribution<f32> unit(0.0f, 1.0f);
  for (int i = 0; i < 2000; ++i) {
    const f32 r0 = unit(rng), g0 = unit(rng), b0 = unit(rng);
    f32 h, s, v;
    COLOR_RGBToHSV(b0, g0, r0, &h, &s, &v);
    // The hue of -1 is kept for black, so these colours must fall in the half-open range from 0 to
    // 360.
    ASSERT_GE(h, 0.0f);
    ASSERT_LT(h, 360.0f);
    COLOR_HSVToRGB(&b, &g, &r, h, s, v);
    EXPECT_NEAR(r, r0, 1e-5);
    EXPECT_NEAR(g, g0, 1e-5);
    EXPECT_NEAR(b, b0, 1e-5);
  }
}

TEST_F(Colors, HSVAdjustment) {
  const struct {
    u8 r, g, b;
    f32 value, contrast, saturation, hue;
    u32 tint;
    u8 wr, wg, wb;
  } cases[] = {
      {17, 99, 201, 0.5f, 0.5f, 0.5f, 0.5f, 0x00FFFFFF, 17, 99, 201},             // neutral, tint weight 0
      {255, 0, 0, 0.5f, 0.5f, 0.5f, 1.0f, 0, 0, 255, 255},                        // hue turned by 180 degrees
      {255, 0, 0, 0.5f, 0.5f, 0.5f, 0.75f, 0, 127, 255, 0},                       // by 90 degrees
      {255, 0, 0, 0.0f, 0.5f, 0.5f, 0.5f, 0, 0, 0, 0},                            // value down to black
      {255, 0, 0, 0.5f, 0.5f, 0.0f, 0.5f, 0, 255, 255, 255},                      // no saturation
      {192, 192, 64, 0.5f, 1.0f, 0.5f, 0.5f, 0, 255, 255, 0},                     // contrast doubled
      {10, 20, 30, 0.5f, 0.5f, 0.5f, 0.5f, Pack(40, 80, 160, 255), 40, 80, 160},  // full tint
      {0, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f, Pack(200, 100, 50, 128), 100, 50, 25},
  };
  for (const auto& c : cases) {
    u8 r = c.r, g = c.g, b = c.b;
    // 0.5 is neutral for the four settings. Hue turns by (hue - 0.5) * 360 degrees, so 0.75 gives
    // 90. The tint's alpha is its weight: 128 over black leaves about half of the tint, 200
    // becoming 100.
    COLOR_ApplyHSVAdjust(&r, &g, &b, c.value, c.contrast, c.saturation, c.hue, c.tint);
    EXPECT_EQ(r, c.wr);
    EXPECT_EQ(g, c.wg);
    EXPECT_EQ(b, c.wb);
  }
}

TEST_F(Colors, Conversions) {
  u32 c = 0;
  const MTH_tt_Vector4 v = {1, 0.5f, 0, 2};
  COLOR_u32_FromVec4(&c, &v);
  // 0.5 * 255 = 127.5 rounds to 128, and the out-of-range 2 is clamped to 255.
  EXPECT_EQ(c, Pack(255, 128, 0, 255));
  const MTH_tt_Vector4 odd = {-1, 0.001f, 0.999f, std::numeric_limits<f32>::quiet_NaN()};
  COLOR_u32_FromVec4(&c, &odd);
  // Negative and NaN inputs both give 0, while 0.999 * 255 = 254.7 rounds up to 255.
  EXPECT_EQ(c, Pack(0, 0, 255, 0));

  MTH_tt_Vector4 w;
  COLOR_ToVec4(&w, Pack(255, 0, 51, 102));
  // The product is formed in double and narrowed to f32 once; the exact comparison depends on that
  // order.
  EXPECT_EQ(w.x, static_cast<f32>(255 * static_cast<f64>(0.003921569f)));
  EXPECT_EQ(w.y, 0.0f);
  EXPECT_NEAR(w.z, 0.2, 1e-7);
  EXPECT_NEAR(w.w, 0.4, 1e-7);
  MTH_tt_Vector3 rgb;
  COLOR_ToVec3RGB(&rgb, Pack(0, 51, 255, 9));  // exchanged order: bits 16-23 first
  EXPECT_NEAR(rgb.x, 1.0, 1e-6);
  EXPECT_NEAR(rgb.y, 0.2, 1e-7);
  EXPECT_EQ(rgb.z, 0.0f);

  // Alpha 0x11 and green 0x33 stay in place; 0x22 and 0x44 trade places.
  EXPECT_EQ(COLOR_u32_SwapRB(0x11223344u), 0x11443322u);
  COLOR_tt_Bytes bytes;
  EXPECT_EQ(COLOR_ToBytes(&bytes, 0x11223344u), 0x11223344u);
  EXPECT_EQ(bytes.u8_Red, 0x44);
  EXPECT_EQ(bytes.u8_Green, 0x33);
  EXPECT_EQ(bytes.u8_Blue, 0x22);
  EXPECT_EQ(bytes.u8_Alpha, 0x11);
  COLOR_u32_FromBytes(&c, &bytes);
  EXPECT_EQ(c, 0x11223344u);
}

}  // namespace
