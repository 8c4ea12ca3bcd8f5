/*
 * Answers whether a font texture can show a character, and gives a texture its sampler state. The
 * glyph test uses the font description when there is one and falls back to a plain character list;
 * the sampler state comes from the driver's cache and is held until ReleaseSamplerState.
 */
#include "visual/k3d_texture.h"

#include <cmath>

#include "driver/grd_driver.h"
#include "driver/grd_state_cache.h"

u32 K3D_texture::b_IsCharInFont(char16_t character) const {
  if (const K3D_texture_tt_FontDesc* font = mpst_Font) {
    u32 glyph = character;
    if (!font->o_CharMap.empty()) {
      const auto found = font->o_CharMap.find(static_cast<u16>(character));
      if (found == font->o_CharMap.end()) return 0;
      glyph = found->second;
    } else if (character > 255) {
      return 0;
    }
    if (glyph >= font->u16_GlyphCount) return 0;
    // Each glyph takes eight floats; a gap of 0.01 or less in either of the first two pairs counts
    // as no glyph, so 0.200 and 0.205 fail.
    const f32* f = &font->af32_Glyphs[static_cast<size_t>(glyph) * 8];
    return std::fabs(f[0] - f[1]) > 0.01f && std::fabs(f[2] - f[3]) > 0.01f ? 1u : 0u;
  }
  if (mpz_FontCharacters == nullptr || character == 0) return 0;
  for (const char16_t* c = mpz_FontCharacters; *c != 0; ++c)
    if (*c == character) return 1;
  return 0;
}

// ---- Sampler state of a texture

void K3D_texture::CreateSamplerState() {
  if (mpo_SamplerState != nullptr || GRD_gpo_Driver == nullptr) return;
  GRD_tt_SamplerStateDesc desc;
  desc.u8_Filter = 5;  // linear, linear, linear
  desc.au8_Address[0] = desc.au8_Address[1] = desc.au8_Address[2] = 1;
  desc.SetMipLodBias(f32_GetMipBias());
  mpo_SamplerState = GRD_gpo_Driver->o_GetStateCache().po_GetSamplerState(desc);
}

void K3D_texture::ReleaseSamplerState() {
  if (mpo_SamplerState != nullptr) mpo_SamplerState->Release();
  mpo_SamplerState = nullptr;
}
