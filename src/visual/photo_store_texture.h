// The photo procedural texture (generator kind 5) as the photo script
// functions see it: which store it reads, which photo it shows, its border
// and its mosaic. The materials subsystem gives it its decoding and drawing
// and finds it behind a material's texture; until then no material holds
// one and the look-up finds none.
#pragma once

#include "platform/sys/types.h"

class K3D_material;

inline constexpr u32 K3D_kGeneratorPhoto = 5;
inline constexpr u32 K3D_kPhotoMosaicMax = 8;

struct K3D_texpro_photo {
  u32 u32_Source = 0;  // 32-bit address of a photo-store holder; 0: PHOTO_gpt_Store
  u32 b_Update = 1;
  u16 u16_CurrentId = 0;
  u16 u16_RequestedId = 0;
  u32 b_Refresh = 0;
  u32 b_Border = 0;
  u32 u32_BorderWidth = 2;
  u32 u32_BorderColour = 0;
  u32 b_Mosaic = 0;
  u16 u16_MosaicFirst = 3;
  u16 u16_MosaicSecond = 3;
  u16 au16_Cells[K3D_kPhotoMosaicMax * K3D_kPhotoMosaicMax] = {};  // cell (i, j) at i * 8 + j
};

// The photo texture behind texture `entry` of template `templateIndex` of
// layer `layer` of the material, or null.
K3D_texpro_photo* K3D_pt_PhotoTextureFind(K3D_material* material, i32 layer, i32 templateIndex, i32 entry);
