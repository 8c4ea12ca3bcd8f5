// The Perlin generator: its corner values and noise computed here from the
// lattice hash, the octave bounds, a zero scale, and the drawn texels.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "math/math_colors.h"
#include "visual/materials/k3d_texpro_perlin.h"

namespace {

// 1 - ((k (k^2 15731 + 789221) - 771171059) & 0x7FFFFFFF) / 2^30, k = m << 13 ^ m.
double Corner(uint64_t m) {
  const uint64_t k = ((m << 13) ^ m) & 0xFFFFFFFFu;
  const uint64_t inner = (k * k % (1ull << 32) * 15731 + 789221) % (1ull << 32);
  const uint64_t hashed = ((k * inner) % (1ull << 32) + (1ull << 32) - 771171059) % (1ull << 32) & 0x7FFFFFFF;
  return 1.0 - static_cast<double>(hashed) / 1073741824.0;
}

TEST(Perlin, NoiseFromTheLatticeHash) {
  K3D_texpro_perlin p;
  EXPECT_NEAR(p.f32_Noise(0, 0), -0.28178, 1e-4);
  EXPECT_NEAR(p.f32_Noise(0, 0), Corner(0), 1e-6);
  // Half way along x the weights are 1/2 and 1/2.
  EXPECT_NEAR(p.f32_Noise(0.5f, 0), (Corner(0) + Corner(1)) / 2, 1e-5);
  p.mu32_Seed = 7;
  EXPECT_NEAR(p.f32_Noise(2, 3), Corner(2 + 3ull * 8997587 + 7), 1e-6);
  EXPECT_NEAR(p.f32_Noise(0, 0.5f), (Corner(7) + Corner(7 + 8997587)) / 2, 1e-5);
}

TEST(Perlin, OctavesAndScaleAreBounded) {
  K3D_texpro_perlin p;
  p.mf32_Persistence = 1.0f;  // every octave weighs as much as the first
  auto sum = [&p](u32 octaves, f32 scale) {
    p.mu32_Octaves = octaves;
    p.mf32_Scale = scale;
    return p.f32_OctaveSum(3, 5);
  };
  EXPECT_EQ(sum(0, 1), sum(1, 1));
  EXPECT_EQ(sum(40, 1), sum(32, 1));
  EXPECT_NE(sum(31, 1), sum(32, 1));
  EXPECT_EQ(sum(4, 0), sum(4, 1));
  // One octave at base frequency 0.5: noise at (1.5, 2.5).
  p.mu32_Octaves = 1;
  p.mf32_Scale = 1;
  EXPECT_FLOAT_EQ(p.f32_OctaveSum(3, 5), p.f32_Noise(1.5f, 2.5f));
}

TEST(Perlin, DrawsTheRampOverTheSums) {
  K3D_texpro_perlin p;
  p.mu32_Octaves = 3;
  p.mf32_Offset = 0.25f;
  p.mf32_Multiplier = 0.5f;
  p.mu32_Color0 = 0xFF102030;
  p.mu32_Color1 = 0xFFF0E0D0;
  std::vector<u32> texels(4 * 3);
  p.Draw(texels.data(), 4, 3);
  for (u32 j = 0; j < 3; ++j)
    for (u32 i = 0; i < 4; ++i)
      EXPECT_EQ(texels[j * 4 + i], COLOR_u32_Blend(p.mu32_Color0, p.mu32_Color1, (p.f32_OctaveSum(i, j) + 0.25f) * 0.5f));
  // Normalised: the smallest sum draws colour 0, the largest colour 1; a
  // single texel (max = min) draws colour 0.
  p.mu32_Flags = 1;
  p.mf32_Offset = 0;
  p.mf32_Multiplier = 1;
  p.Draw(texels.data(), 4, 3);
  EXPECT_NE(std::find(texels.begin(), texels.end(), 0xFF102030u), texels.end());
  EXPECT_NE(std::find(texels.begin(), texels.end(), 0xFFF0E0D0u), texels.end());
  u32 one = 0;
  p.Draw(&one, 1, 1);
  EXPECT_EQ(one, 0xFF102030u);
}

}  // namespace
