// Textures of the renderer: only what the engine configuration sets today,
// the global mipmap bias (K3D_TextureLodBias). The materials subsystem gives
// textures their loading, formats and sampling.
#pragma once

#include "platform/sys/types.h"

class K3D_texture {
 public:
  // Added to the mipmap level of every texture.
  static f32 mf32_GlobalMipmapBias;
};
