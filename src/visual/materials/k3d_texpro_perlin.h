// The "Perlin Noise" texture generator: a colour ramp over fractal value
// noise, drawn once into a 32-bit texture.
#pragma once

#include "platform/sys/types.h"
#include "visual/materials/k3d_texpro.h"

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

  // A new generator, drawn at once (nothing is drawn before the texture is
  // on the device).
  K3D_texpro* po_Create(BIG* bigfile, K3D_texture* texture) override;
  const char* pz_GetName() const override { return "Perlin Noise"; }
  // The 48-byte block, then a drawing.
  const u8* pu32_LoadParams(const u8* cursor, const u8* end) override;
  // The base behaviour, then a drawing.
  void UpdateIfBound() override;
  // Draws level 0 of the owner texture at its size; 0 when it cannot be
  // locked.
  u32 b_DrawTexture();

  // Reads the 48-byte parameter block (little-endian: u32 ignored, octave
  // count, persistence, base frequency, amplitude, seed, scale, offset,
  // colour 0, colour 1, multiplier, flags).
  void LoadParams(const u8* block);
  // Value noise at (x, y) and the octave sum at texel (i, j).
  f32 f32_Noise(f32 x, f32 y) const;
  f32 f32_OctaveSum(u32 i, u32 j) const;
  // Draws width x height 32-bit texels, rows contiguous.
  void Draw(u32* texels, u32 width, u32 height) const;
  // The noise corner value of lattice point m.
  static f32 f32_Corner(u32 m);
};
