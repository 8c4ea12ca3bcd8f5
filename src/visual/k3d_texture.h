// Textures of the renderer: the global mipmap bias the engine configuration
// sets (K3D_TextureLodBias), and the image resources scripts load by key:
// TGA blocks (the 18 header bytes followed by the pixels, as scripts read
// them) and JPEG textures. The materials subsystem gives textures their
// loading, formats and sampling; no JPEG texture loads yet.
#pragma once

#include "platform/sys/types.h"

struct LOA_tt_Ref;

class K3D_texture {
 public:
  // Added to the mipmap level of every texture.
  static f32 mf32_GlobalMipmapBias;

  // A 32-bit TGA without colour map, of an image type below 9 other than 3:
  // an arena block of width * height * 4 + 50 bytes holding the 18 header
  // bytes and the pixels (u32, file order). Null for any other image, or
  // when the pixels run past the entry.
  static void* p_Callback_LoadTga(LOA_tt_Ref* ref);
  // JPEG texture resources: none loads yet (null).
  static void* p_Callback_LoadJpeg(LOA_tt_Ref* ref);
  // Free the data of a TGA or JPEG resource at its loader's last reference.
  static void DestroyTga(void* data);
  static void DestroyJpeg(void* data);
};

inline constexpr u32 K3D_kTgaHeaderBytes = 18;
