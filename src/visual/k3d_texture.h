// Textures of the renderer: only what other parts need of them today, the
// global mipmap bias (K3D_TextureLodBias) and the glyph test of font
// textures. The materials subsystem gives textures their loading, formats,
// sampling and font tables.
#pragma once

#include "platform/sys/types.h"

class K3D_texture {
 public:
  // Added to the mipmap level of every texture.
  static f32 mf32_GlobalMipmapBias;

  // 1 when the font texture has a glyph for the wide character, else 0.
  // Until fonts are loaded, a texture's glyphs are the characters of
  // mpz_FontCharacters (null: it has none).
  u32 b_IsCharInFont(char16_t character) const;

  const char16_t* mpz_FontCharacters = nullptr;  // not owned, NUL-terminated
};
