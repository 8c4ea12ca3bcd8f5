// Textures of the renderer: only what other parts need of them today, the
// global mipmap bias the engine configuration sets (K3D_TextureLodBias), the
// glyph test of font textures, and the image resources scripts load by key:
// TGA blocks (the 18 header bytes followed by the pixels, as scripts read
// them) and JPEG textures. The materials subsystem gives textures their
// loading, formats, sampling and font tables; no JPEG texture loads yet.
#pragma once

#include "platform/sys/types.h"

struct LOA_tt_Ref;

class K3D_texture {
 public:
  // Added to the mipmap level of every texture.
  static f32 mf32_GlobalMipmapBias;

  // 1 when the font texture has a glyph for the wide character, else 0.
  // Until fonts are loaded, a texture's glyphs are the characters of
  // mpz_FontCharacters (null: it has none).
  u32 b_IsCharInFont(char16_t character) const;

  const char16_t* mpz_FontCharacters = nullptr;  // not owned, NUL-terminated

  // A 32-bit TGA without colour map, of an image type below 9 other than 3:
  // an arena block of width * height * 4 + 50 bytes holding the 18 header
  // bytes and the pixels (u32, file order). Null for any other image, or
  // when the pixels run past the entry.
  static void* p_Callback_LoadTga(LOA_tt_Ref* ref);
  // The same block made from a whole file in memory (null when refused).
  static void* p_TgaBlockFromBuffer(const u8* data, u32 size);
  // JPEG texture resources: none loads yet (null).
  static void* p_Callback_LoadJpeg(LOA_tt_Ref* ref);
  // Free the data of a TGA or JPEG resource at its loader's last reference.
  static void DestroyTga(void* data);
  static void DestroyJpeg(void* data);
};

inline constexpr u32 K3D_kTgaHeaderBytes = 18;
