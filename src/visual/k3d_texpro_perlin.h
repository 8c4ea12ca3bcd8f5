// The "Perlin Noise" texture generator: a colour ramp over fractal value
// noise, drawn once into a 32-bit texture.
#pragma once

#include "platform/sys/types.h"
#include "visual/k3d_texture.h"

class K3D_texpro_perlin : public K3D_texpro {
 public:
  static constexpr u32 mcu32_ParamBytes = 48;

  u32 mu32_Octaves = 8;
  f32 mf32_Persistence = 0.5f;
  f32 mf32_BaseFrequency = 0.5f;
  f32 mf32_Amplitude = 1.0f;
  u32 mu32_Seed = 0;
  f32 mf32_Scale = 1.0f;
  f32 mf32_Offset = 0.0f;
  f32 mf32_Multiplier = 1.0f;
  u32 mu32_Color0 = 0xFF000000;
  u32 mu32_Color1 = 0xFFFFFFFF;
  u32 mu32_Flags = 0;  // bit 0: normalise the sums to their range
  u32 mu32_Width = 128;
  u32 mu32_Height = 128;

  void GetSize(u32* width, u32* height) const override {
    *width = mu32_Width;
    *height = mu32_Height;
  }
  // Reads the 48-byte parameter block (little-endian: u32 ignored, octave
  // count, persistence, base frequency, amplitude, seed, scale, offset,
  // colour 0, colour 1, multiplier, flags).
  void LoadParams(const u8* block);
  // Value noise at (x, y) and the octave sum at texel (i, j).
  f32 f32_Noise(f32 x, f32 y) const;
  f32 f32_OctaveSum(u32 i, u32 j) const;
  // Draws width x height 32-bit texels, rows contiguous.
  void Draw(u32* texels, u32 width, u32 height) const;
  u32 b_Draw(u32* texels, u32 width, u32 height) override {
    Draw(texels, width, height);
    return 1;
  }
  // The noise corner value of lattice point m.
  static f32 f32_Corner(u32 m);
};
