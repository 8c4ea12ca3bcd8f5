/*
 * Fills the owner texture with a blend of two colours driven by several octaves of smoothed
 * lattice noise. Draw computes the octave sum for each texel and turns it into a colour, and
 * b_DrawTexture runs it on a temporary buffer that is then copied to the device texture. Creation,
 * parameter loading and UpdateIfBound each draw again, and do nothing while there is no device
 * texture. The result depends only on the parameters and the size, so drawing again without a
 * change gives the same picture.
 */
#include "visual/materials/k3d_texpro_perlin.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "math/math_colors.h"
#include "visual/materials/k3d_texture.h"

namespace {

constexpr u32 kPerlinRowStep = 8997587;
constexpr u32 kPerlinMaxOctaves = 32;

u32 u32_Word(const u8* at) {
  u32 v;
  std::memcpy(&v, at, 4);
  return v;
}
f32 f32_Word(const u8* at) {
  f32 v;
  std::memcpy(&v, at, 4);
  return v;
}

}  // namespace

// Reads 48 bytes without a check; pu32_LoadParams tests the length first.
void K3D_texpro_perlin::LoadParams(const u8* b) {
  mu32_Octaves = u32_Word(b + 4);
  mf32_Persistence = f32_Word(b + 8);
  mf32_BaseFrequency = f32_Word(b + 12);
  mf32_Amplitude = f32_Word(b + 16);
  mu32_Seed = u32_Word(b + 20);
  mf32_Scale = f32_Word(b + 24);
  mf32_Offset = f32_Word(b + 28);
  mu32_Color0 = u32_Word(b + 32);
  mu32_Color1 = u32_Word(b + 36);
  mf32_Multiplier = f32_Word(b + 40);
  mu32_Flags = u32_Word(b + 44);
}

f32 K3D_texpro_perlin::f32_Corner(u32 m) {
  // Unsigned arithmetic wraps where the signed form would overflow.
  const u32 k = (m << 13) ^ m;
  // The mask keeps 31 bits, so the hash divided by 2^30 lies between 0 and 2 and the result
  // between 1 and -1. For m = 0 the hash is 1376312589, which gives 1 - 1.2818 = -0.2818.
  const u32 hashed = (k * (k * k * 15731u + 789221u) - 771171059u) & 0x7FFFFFFFu;
  return 1.0f - static_cast<f32>(hashed) / 1073741824.0f;
}

f32 K3D_texpro_perlin::f32_Noise(f32 x, f32 y) const {
  // Out-of-range coordinates wrap through 64 bits instead of an undefined cast.
  const f32 tx = std::trunc(x);
  const f32 ty = std::trunc(y);
  const u32 xi = std::isfinite(tx) && std::fabs(tx) < 9.2e18f ? static_cast<u32>(static_cast<i64>(tx)) : 0u;
  const u32 yi = std::isfinite(ty) && std::fabs(ty) < 9.2e18f ? static_cast<u32>(static_cast<i64>(ty)) : 0u;
  const f32 fx = x - tx;
  const f32 fy = y - ty;
  const f32 pi = 3.1415927f;
  // The cosine turns the fraction into a weight that is flat at both ends, which hides creases at
  // the lattice lines: 0 gives 0, 0.25 gives about 0.146 and 0.5 gives 0.5.
  const f32 wx = (1.0f - std::cos(fx * pi)) * 0.5f;
  const f32 wy = (1.0f - std::cos(fy * pi)) * 0.5f;
  // One step in x adds 1 and one step in y adds the row step, so point (2, 1) with seed 0 is
  // number 8997589. The seed merely shifts the numbering.
  const u32 n = xi + yi * kPerlinRowStep + mu32_Seed;
  const f32 top = (1.0f - wx) * f32_Corner(n) + wx * f32_Corner(n + 1);
  const f32 bottom = (1.0f - wx) * f32_Corner(n + kPerlinRowStep) + wx * f32_Corner(n + kPerlinRowStep + 1);
  return top * (1.0f - wy) + wy * bottom;
}

f32 K3D_texpro_perlin::f32_OctaveSum(u32 i, u32 j) const {
  u32 octaves = mu32_Octaves;
  if (octaves < 1) octaves = 1;
  if (octaves > kPerlinMaxOctaves) octaves = kPerlinMaxOctaves;
  // A zero scale reads as 1 (no division by zero).
  const f32 scale = mf32_Scale != 0.0f ? mf32_Scale : 1.0f;
  f32 sum = 0.0f;
  f32 frequency = mf32_BaseFrequency;
  f32 weight = mf32_Amplitude;
  for (u32 o = 0; o < octaves; ++o) {
    sum += f32_Noise(static_cast<f32>(i) * frequency / scale, static_cast<f32>(j) * frequency / scale) * weight;
    // Each octave is twice as fine as the one before. With the default parameters the frequencies
    // run 0.5, 1, 2 and the weights 1, 0.5, 0.25.
    frequency *= 2.0f;
    weight *= mf32_Persistence;
  }
  return sum;
}

void K3D_texpro_perlin::Draw(u32* texels, u32 width, u32 height) const {
  if (texels == nullptr) return;
  f32 low = 1000000.0f;
  f32 high = -1000000.0f;
  const bool normalise = (mu32_Flags & 1) != 0;
  // The range is known only after every texel has been summed, so normalising takes a pass of its
  // own and computes each sum twice.
  if (normalise) {
    for (u32 j = 0; j < height; ++j) {
      for (u32 i = 0; i < width; ++i) {
        const f32 s = f32_OctaveSum(i, j);
        if (s < low) low = s;
        if (s > high) high = s;
      }
    }
  }
  for (u32 j = 0; j < height; ++j) {
    for (u32 i = 0; i < width; ++i) {
      f32 v = (f32_OctaveSum(i, j) + mf32_Offset) * mf32_Multiplier;
      // An empty range (max = min) draws colour 0.
      if (normalise) v = high > low ? (v - low) / (high - low) : 0.0f;
      texels[static_cast<size_t>(j) * width + i] = COLOR_u32_Blend(mu32_Color0, mu32_Color1, v);
    }
  }
}

K3D_texpro* K3D_texpro_perlin::po_Create(BIG* bigfile, K3D_texture* texture) {
  auto* generator = new K3D_texpro_perlin;
  generator->Init(bigfile, texture);
  generator->b_DrawTexture();
  return generator;
}

const u8* K3D_texpro_perlin::pu32_LoadParams(const u8* cursor, const u8* end) {
  if (cursor == nullptr || end < cursor || static_cast<size_t>(end - cursor) < mcu32_ParamBytes) return nullptr;
  LoadParams(cursor);
  b_DrawTexture();
  return cursor + mcu32_ParamBytes;
}

void K3D_texpro_perlin::UpdateIfBound() {
  // The base call runs u32_Update, which this kind inherits and which draws nothing; the drawing
  // comes from the next call.
  K3D_texpro::UpdateIfBound();
  b_DrawTexture();
}

u32 K3D_texpro_perlin::b_DrawTexture() {
  if (mpo_Texture == nullptr) return 0;
  const u32 width = mpo_Texture->mu16_Width;
  const u32 height = mpo_Texture->mu16_Height;
  if (mpo_Texture->mpo_DeviceTexture == nullptr || width == 0 || height == 0) return 0;
  // Composing in ordinary memory keeps the texture locked only for the final copy.
  std::vector<u32> texels(static_cast<size_t>(width) * height);
  Draw(texels.data(), width, height);
  return b_WriteLevel0(texels.data(), width, height);
}
