// Pixel passes: halving, border copy, conversions and flips, resizing, colour
// fades and the mipmap step against hand-computed values; DXT through
// libsquish.

#include <gtest/gtest.h>
#include <squish.h>

#include <cstdlib>
#include <vector>

#include "base/images/gdk_pixels.h"

namespace {

// Per-byte reference of the 32-bit average.
u32 ByteAverage(u32 a, u32 b) {
  u32 out = 0;
  for (u32 k = 0; k < 4; ++k) out |= ((((a >> 8 * k) & 0xFF) + ((b >> 8 * k) & 0xFF)) / 2) << 8 * k;
  return out;
}

TEST(GdkHalve, ThirtyTwoBitAveragesAreExactPerByte) {
  u32 out[2];
  const u32 pair[] = {0x00000001, 0x00000002, 0xFF00FF00, 0xFF00FF00};
  GDK_HalveWidth32(pair, out, 4, 1);
  EXPECT_EQ(out[0], 0x00000001u);
  EXPECT_EQ(out[1], 0xFF00FF00u);

  // Every byte pattern the masks could get wrong: carries, top bits, odd sums.
  u32 state = 1;
  for (int i = 0; i < 20000; ++i) {
    u32 words[2];
    for (u32& w : words) {
      state = state * 1664525u + 1013904223u;
      w = state;
    }
    if (i % 4 == 0) words[1] = ~words[0];
    u32 r;
    GDK_HalveWidth32(words, &r, 2, 1);
    ASSERT_EQ(r, ByteAverage(words[0], words[1])) << std::hex << words[0] << " " << words[1];
  }
}

TEST(GdkHalve, RowsColumnsAndInversion) {
  // 2 x 4 image: rows r hold 0x10 * r in every byte of both pixels, plus x.
  std::vector<u32> image;
  for (u32 r = 0; r < 4; ++r)
    for (u32 x = 0; x < 2; ++x) image.push_back(0x01010101u * (0x10 * r) + x);
  std::vector<u32> half(4);
  GDK_HalveHeight32(image.data(), half.data(), 2, 4);
  EXPECT_EQ(half, (std::vector<u32>{0x08080808, 0x08080809, 0x28282828, 0x28282829}));
  GDK_HalveHeightInverted32(image.data(), half.data(), 2, 4);
  EXPECT_EQ(half, (std::vector<u32>{0x08F7F7F7, 0x08F7F7F6, 0x28D7D7D7, 0x28D7D7D6}));
  // In place, as the mipmap step runs it.
  GDK_HalveWidth32(image.data(), image.data(), 2, 4);
  EXPECT_EQ(std::vector<u32>(image.begin(), image.begin() + 4), (std::vector<u32>{0x00000000, 0x10101010, 0x20202020, 0x30303030}));
}

TEST(GdkHalve, TwentyFourBitAveragesByQuarters) {
  std::vector<u8> pixels = {255, 4, 100, 255, 8, 101};
  GDK_HalveWidth24(pixels.data(), pixels.data(), 2, 1);
  EXPECT_EQ(std::vector<u8>(pixels.begin(), pixels.begin() + 3), (std::vector<u8>{252, 6, 100}));
  const std::vector<u8> rows = {255, 4, 7, 255, 8, 9};  // 1 x 2
  std::vector<u8> out(3);
  GDK_HalveHeight24(rows.data(), out.data(), 1, 2);
  EXPECT_EQ(out, (std::vector<u8>{252, 6, 6}));
}

TEST(GdkBorder, CopiesTheOuterRowsAndColumnsInward) {
  std::vector<u32> image(16);
  for (u32 i = 0; i < 16; ++i) image[i] = i;
  GDK_CopyBorder32(image.data(), 4, 4);
  // Rows first (row 1 := row 0, row 2 := row 3), then columns.
  EXPECT_EQ(image, (std::vector<u32>{0, 0, 3, 3, 0, 0, 3, 3, 12, 12, 15, 15, 12, 12, 15, 15}));
}

TEST(GdkConvert, DepthConversionsAndFlips) {
  // 2 x 2 of 4-byte pixels: bytes (10 i, 10 i + 1, 10 i + 2, 10 i + 3).
  std::vector<u8> bgra;
  for (u8 i = 0; i < 4; ++i) bgra.insert(bgra.end(), {u8(10 * i), u8(10 * i + 1), u8(10 * i + 2), u8(10 * i + 3)});
  std::vector<u8> rgb(12);
  GDK_BGRAToRGB24Flip(rgb.data(), bgra.data(), 2, 2);
  EXPECT_EQ(rgb, (std::vector<u8>{22, 21, 20, 32, 31, 30, 2, 1, 0, 12, 11, 10}));
  GDK_RGBAToRGB24Flip(rgb.data(), bgra.data(), 2, 2);
  EXPECT_EQ(rgb, (std::vector<u8>{20, 21, 22, 30, 31, 32, 0, 1, 2, 10, 11, 12}));
  std::vector<u8> inPlace = bgra;
  GDK_BGRAToRGB24(inPlace.data(), inPlace.data(), 2, 2);
  EXPECT_EQ(std::vector<u8>(inPlace.begin(), inPlace.begin() + 12),
            (std::vector<u8>{2, 1, 0, 12, 11, 10, 22, 21, 20, 32, 31, 30}));

  std::vector<u8> expand = {1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0};
  GDK_ExpandRGBToRGBA(expand.data(), expand.data(), 3);
  EXPECT_EQ(expand, (std::vector<u8>{1, 2, 3, 255, 4, 5, 6, 255, 0, 0, 0, 255}));
  std::vector<u8> expand2 = {1, 2, 3, 4, 5, 6, 0, 0};
  GDK_RGBToRGBA(expand2.data(), expand2.data(), 2, 1);
  EXPECT_EQ(expand2, (std::vector<u8>{1, 2, 3, 255, 4, 5, 6, 255}));

  // 1 x 3: rows reversed, bytes 0 and 2 exchanged in every row, the middle
  // one included.
  std::vector<u8> column = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  GDK_FlipVerticalSwapRB24(column.data(), column.data(), 1, 3);
  EXPECT_EQ(column, (std::vector<u8>{9, 8, 7, 6, 5, 4, 3, 2, 1}));
  std::vector<u8> twoByTwo = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  GDK_FlipVertical24(twoByTwo.data(), twoByTwo.data(), 2, 2);
  EXPECT_EQ(twoByTwo, (std::vector<u8>{7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}));
  GDK_FlipHorizontal24(twoByTwo.data(), twoByTwo.data(), 2, 2);
  EXPECT_EQ(twoByTwo, (std::vector<u8>{10, 11, 12, 7, 8, 9, 4, 5, 6, 1, 2, 3}));
  GDK_SwapRB24(twoByTwo.data(), twoByTwo.data(), 2, 2);
  EXPECT_EQ(twoByTwo, (std::vector<u8>{12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
  // A separate source is taken first.
  std::vector<u8> copy(12);
  GDK_FlipHorizontal24(copy.data(), twoByTwo.data(), 4, 1);
  EXPECT_EQ(copy, (std::vector<u8>{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));

  const std::vector<u8> grey = {7, 200};
  std::vector<u8> wide(6);
  GDK_GreyToRGB24(wide.data(), grey.data(), 2, 1);
  EXPECT_EQ(wide, (std::vector<u8>{7, 7, 7, 200, 200, 200}));
}

TEST(GdkPowerOfTwo, FloorsAndCapsTheSearch) {
  const std::pair<u32, u32> cases[] = {{0, 0},          {1, 1},          {2, 2},          {3, 2},
                                       {640, 512},      {1024, 1024},    {1025, 1024},    {(1u << 29) - 1, 1u << 28},
                                       {1u << 29, 1u << 30}, {(1u << 29) + 5, 1u << 30}, {0xFFFFFFFFu, 1u << 30}};
  for (const auto& [value, expected] : cases) EXPECT_EQ(GDK_u32_FloorPowerOfTwo(value), expected) << value;
}

TEST(GdkResize, NearestPicksTruncatedPositions) {
  std::vector<u32> source(16);
  for (u32 i = 0; i < 16; ++i) source[i] = i;
  std::vector<u32> out(4);
  GDK_ResizeNearest32(out.data(), 2, 2, source.data(), 4, 4);
  EXPECT_EQ(out, (std::vector<u32>{0, 2, 8, 10}));
  std::vector<u32> wide(6);
  GDK_ResizeNearest32(wide.data(), 3, 2, source.data(), 4, 4);  // step 4/3: columns 0, 1, 2
  EXPECT_EQ(wide, (std::vector<u32>{0, 1, 2, 8, 9, 10}));
  // Enlarging 2 x 1 to 4 x 1 repeats each pixel.
  const u32 two[2] = {5, 6};
  std::vector<u32> four(4);
  GDK_ResizeNearest32(four.data(), 4, 1, two, 2, 1);
  EXPECT_EQ(four, (std::vector<u32>{5, 5, 6, 6}));
  // The same buffer: built aside and copied back.
  GDK_ResizeNearest32(source.data(), 2, 2, source.data(), 4, 4);
  EXPECT_EQ(std::vector<u32>(source.begin(), source.begin() + 4), (std::vector<u32>{0, 2, 8, 10}));
}

TEST(GdkResize, AreaWeightsAndTheLastPixelWeight) {
  // Uniform 255: the top left averages its 2 x 2 block exactly; the others
  // take the last column or row with weight 255 of 256.
  std::vector<u32> white(16, 0xFFFFFFFFu), out(4);
  GDK_ResizeArea32(out.data(), 2, 2, white.data(), 4, 4);
  EXPECT_EQ(out, (std::vector<u32>{0xFFFFFFFF, 0xFEFEFEFE, 0xFEFEFEFE, 0xFEFEFEFE}));

  // Distinct values: the top left is the exact average of 0, 1, 4, 5 times
  // 16 (the third column and row enter with weight 0).
  std::vector<u32> ramp(16);
  for (u32 i = 0; i < 16; ++i) ramp[i] = 16 * i;
  GDK_ResizeArea32(out.data(), 2, 2, ramp.data(), 4, 4);
  EXPECT_EQ(out[0], (0 + 16 + 64 + 80) / 4u);
  // Bottom right: rows 2 (256) and 3 (255), columns likewise, over 512 x 512:
  // sum of 16 x (10 x 256 x 256 + 11 x 256 x 255 + 14 x 255 x 256 + 15 x 255 x 255).
  const u64 sum = 16ull * (10 * 256 * 256 + 11 * 256 * 255 + 14 * 255 * 256 + 15 * 255 * 255);
  EXPECT_EQ(out[3], u32(sum / (512 * 512)));

  // Equal sizes copy.
  std::vector<u32> same(4);
  GDK_ResizeArea32(same.data(), 2, 2, ramp.data(), 2, 2);
  EXPECT_EQ(same, (std::vector<u32>{0, 16, 32, 48}));
}

TEST(GdkResize, LargeReductionsSumInSixtyFourBits) {
  // 255 x 255 to 1 x 1: step 65280, no halving; one pixel covers 65025
  // source pixels, whose weighted sum is far above 32 bits. Each axis sums
  // 254 x 256 + 255.
  std::vector<u32> white(255 * 255, 0xFFFFFFFFu);
  u32 out = 0;
  GDK_ResizeArea32(&out, 1, 1, white.data(), 255, 255);
  const u64 axis = 254 * 256 + 255;
  const u32 expected = u32(255 * axis * axis / (65280ull * 65280ull));
  EXPECT_EQ(expected, 254u);
  EXPECT_EQ(out, 0x01010101u * expected);

  // 1024 x 1 to 2 x 1: step 131072, halved twice first.
  std::vector<u32> bands(1024);
  for (u32 i = 0; i < 1024; ++i) bands[i] = i < 512 ? 0x40404040u : 0x80808080u;
  u32 two[2];
  GDK_ResizeArea32(two, 2, 1, bands.data(), 1024, 1);
  EXPECT_EQ(two[0], 0x40404040u);
  // 128 of 256 at 0x80, with the last pixel at 255/256: (127 x 256 + 255) x 128 / (128 x 256) rounded down.
  EXPECT_EQ(two[1] & 0xFF, u32((127 * 256 + 255) * 128 / (128 * 256)));
}

TEST(GdkFades, HalfQuarterAndBlendSteps) {
  const u32 p = 0x80808080u, c = 0xFF000000u;
  u32 out;
  const struct {
    const char* what;
    void (*fade)(const u32*, u32*, u32, u32);
    u32 expected;
  } steps[] = {
      {"quarter colour", GDK_QuarterTowardColour32, 0x9F606060u}, {"half colour", GDK_HalfTowardColour32, 0xBF404040u},
      {"quarter alpha", GDK_QuarterTowardAlpha32, 0x9F808080u},   {"half alpha", GDK_HalfTowardAlpha32, 0xBF808080u},
      {"quarter RGB", GDK_QuarterTowardRGB32, 0x80606060u},       {"half RGB", GDK_HalfTowardRGB32, 0x80404040u},
  };
  for (const auto& step : steps) {
    step.fade(&p, &out, 1, c);
    EXPECT_EQ(out, step.expected) << step.what;
  }
  // Quarter steps never carry: 255 toward 255 stays 255.
  const u32 white = 0xFFFFFFFFu;
  GDK_QuarterTowardColour32(&white, &out, 1, white);
  EXPECT_EQ(out, white);

  // Blends: p + trunc((c - p) x factor).
  const u32 q = 0x40201000u;
  GDK_BlendColour32(&q, &out, 1, 0xC0A09080u, 0.5f);
  EXPECT_EQ(out, 0x80605040u);
  GDK_BlendAlpha32(&q, &out, 1, 0xFFFFFFFFu, 0.25f);
  EXPECT_EQ(out, 0x6F201000u);  // 64 + trunc(191 x 0.25) = 111
  GDK_BlendRGB32(&q, &out, 1, 0x00000000u, 0.75f);
  EXPECT_EQ(out, 0x40080400u);  // 32 - 24, 16 - 12, 0
}

TEST(GdkMipmap, StepsSizesAndColourOperations) {
  // 1 x 1: the colour operation runs and the step reports no level.
  u32 pixel = 0x80808080u, w = 1, h = 1;
  EXPECT_EQ(GDK_b_MipmapStep(3, 4, &w, &h, &pixel, &pixel, 0xFF000000u, 0.0f), 0u);
  EXPECT_EQ(pixel, 0x9F606060u);
  EXPECT_EQ(w, 1u);
  pixel = 0x80808080u;
  EXPECT_EQ(GDK_b_MipmapStep(3, 3, &w, &h, &pixel, &pixel, 0xFF000000u, 0.0f), 0u);
  EXPECT_EQ(pixel, 0xBF404040u);
  // The colour comes red first: red 0xFF lands in byte 2 of the texture.
  pixel = 0;
  GDK_b_MipmapStep(2, 1, &w, &h, &pixel, &pixel, 0x000000FFu, 0.0f);
  EXPECT_EQ(pixel, 0x007F0000u);
  // Blend by the factor.
  pixel = 0;
  GDK_b_MipmapStep(1 | GDK_kMipBlendByFactor, 9, &w, &h, &pixel, &pixel, 0xFF000000u, 0.5f);
  EXPECT_EQ(pixel, 0x7F000000u);

  u32 row[4] = {0x10, 0x20, 0x30, 0x50};
  w = 4;
  h = 1;
  EXPECT_EQ(GDK_b_MipmapStep(0, 1, &w, &h, row, row, 0, 0.0f), 1u);
  EXPECT_EQ(w, 2u);
  EXPECT_EQ(h, 1u);
  EXPECT_EQ(row[0], 0x18u);
  EXPECT_EQ(row[1], 0x40u);
  u32 column[4] = {0x10, 0x20, 0x30, 0x50};
  w = 1;
  h = 4;
  EXPECT_EQ(GDK_b_MipmapStep(GDK_kMipInvertedHalving, 1, &w, &h, column, column, 0, 0.0f), 1u);
  EXPECT_EQ(w, 1u);
  EXPECT_EQ(h, 2u);
  EXPECT_EQ(column[0], 0x18u ^ 0x00FFFFFFu);
  EXPECT_EQ(column[1], 0x40u ^ 0x00FFFFFFu);

  // 4 x 4 with the border copied first: every 2 x 2 block of the result is
  // then one corner pixel.
  std::vector<u32> image(16), separate(16, 0xEEEEEEEEu);
  for (u32 i = 0; i < 16; ++i) image[i] = 4 * i;
  w = h = 4;
  EXPECT_EQ(GDK_b_MipmapStep(GDK_kMipCopyBorder, 1, &w, &h, separate.data(), image.data(), 0, 0.0f), 1u);
  EXPECT_EQ(w, 2u);
  EXPECT_EQ(h, 2u);
  EXPECT_EQ(std::vector<u32>(separate.begin(), separate.begin() + 4), (std::vector<u32>{0, 12, 48, 60}));
}

// A picture of 4-byte pixels with smooth colour and alpha ramps (alpha stays
// at or above 128, which DXT1 keeps opaque).
std::vector<u8> Ramps(u32 width, u32 height) {
  std::vector<u8> p;
  for (u32 y = 0; y < height; ++y)
    for (u32 x = 0; x < width; ++x) p.insert(p.end(), {u8(8 * x), u8(8 * y), u8(128), u8(255 - 4 * (x + y))});
  return p;
}

TEST(GdkDxt, CompressAndDecompressThroughLibsquish) {
  constexpr u32 kW = 16, kH = 8;
  const std::vector<u8> picture = Ramps(kW, kH);
  struct Case {
    u32 kind;
    u32 blockBytes;
    int colourTolerance;
    int alphaTolerance;  // -1: DXT1 is opaque here
  } cases[] = {{GDK_kDXT1, 8, 24, -1}, {GDK_kDXT3, 16, 24, 8}, {GDK_kDXT5, 16, 24, 4}};
  for (const Case& c : cases) {
    ASSERT_EQ(GDK_u32_DXTSize(kW, kH, c.kind), kW * kH / 16 * c.blockBytes);
    for (u32 fast : {0u, 1u}) {
      std::vector<u8> blocks(GDK_u32_DXTSize(kW, kH, c.kind), 0xCD);
      GDK_CompressDXT(picture.data(), kW, kH, blocks.data(), c.kind, fast);
      std::vector<u8> back(picture.size(), 0);
      GDK_DecompressDXT(blocks.data(), c.kind, kW, kH, back.data());
      int colour = 0, alpha = 0;
      for (size_t i = 0; i < picture.size(); ++i) {
        const int d = std::abs(int(back[i]) - int(picture[i]));
        if (i % 4 == 3)
          alpha = std::max(alpha, c.alphaTolerance < 0 ? 255 - int(back[i]) : d);
        else
          colour = std::max(colour, d);
      }
      EXPECT_LE(colour, c.colourTolerance) << c.kind << " fast " << fast;
      EXPECT_LE(alpha, std::max(c.alphaTolerance, 0)) << c.kind << " fast " << fast;
    }
  }
  // Exactly representable solid colours survive unchanged.
  std::vector<u8> redOpaque;
  for (int i = 0; i < 16; ++i) redOpaque.insert(redOpaque.end(), {255, 0, 0, 255});
  for (u32 kind : {GDK_kDXT1, GDK_kDXT3, GDK_kDXT5}) {
    u8 blocks[16];
    std::vector<u8> back(64);
    GDK_CompressDXT(redOpaque.data(), 4, 4, blocks, kind, 0);
    GDK_DecompressDXT(blocks, kind, 4, 4, back.data());
    EXPECT_EQ(back, redOpaque) << kind;
  }
  // Unknown kinds touch nothing.
  std::vector<u8> untouched(64, 0xAB);
  GDK_CompressDXT(redOpaque.data(), 4, 4, untouched.data(), 3, 0);
  GDK_DecompressDXT(redOpaque.data(), 3, 4, 4, untouched.data());
  EXPECT_EQ(untouched, std::vector<u8>(64, 0xAB));
  EXPECT_EQ(GDK_u32_DXTSize(4, 4, 3), 0u);
}

// The blocks are the library's own, byte for byte: the normal form with the
// cluster fit and the perceptual channel weights, the fast form with the range
// fit and uniform weights. A noisy picture tells the weightings apart.
TEST(GdkDxt, BlocksAreTheLibrarysWithTheMetricOfTheForm) {
  constexpr u32 kW = 16, kH = 16;
  std::vector<u8> picture(kW * kH * 4);
  u32 state = 99;
  for (u8& b : picture) {
    state = state * 1103515245u + 12345u;
    b = u8(state >> 16);
  }
  float perceptual[3] = {0.2126f, 0.7152f, 0.0722f};
  float uniform[3] = {1.0f, 1.0f, 1.0f};
  const int kinds[] = {squish::kDxt1, squish::kDxt3, squish::kDxt5};
  for (u32 kind : {GDK_kDXT1, GDK_kDXT3, GDK_kDXT5}) {
    const size_t size = GDK_u32_DXTSize(kW, kH, kind);
    std::vector<u8> ours(size), normal(size), fast(size), uniformCluster(size);
    squish::CompressImage(picture.data(), kW, kH, normal.data(), kinds[kind], perceptual);
    squish::CompressImage(picture.data(), kW, kH, fast.data(), kinds[kind] | squish::kColourRangeFit, uniform);
    squish::CompressImage(picture.data(), kW, kH, uniformCluster.data(), kinds[kind], uniform);
    ASSERT_NE(normal, uniformCluster) << kind;  // the picture tells the metrics apart
    GDK_CompressDXT(picture.data(), kW, kH, ours.data(), kind, 0);
    EXPECT_EQ(ours, normal) << kind;
    GDK_CompressDXT(picture.data(), kW, kH, ours.data(), kind, 1);
    EXPECT_EQ(ours, fast) << kind;
  }
}

}  // namespace
