// "Photo Displayer": a texture showing one photo of a photo store, or a
// mosaic of photos, with an optional border. Scripts choose the store, the
// photo, the border and the mosaic; the texture list's update draws it
// when something changed.
#pragma once

#include <vector>

#include "platform/sys/types.h"
#include "visual/materials/k3d_texpro.h"

struct PHOTO_tt_Store_;

inline constexpr u32 K3D_kPhotoMosaicMax = 8;

struct K3D_texpro_photo : public K3D_texpro {
  // The store shown: the address of the store pointer (operations that
  // resize a store replace the pointer).
  PHOTO_tt_Store_** mppt_Store;
  i16 mi16_DisplayedId = -1;
  i16 mi16_RequestedId = -1;
  u32 mb_Dirty = 1;  // draw at the next update
  u32 mb_Skip = 0;   // the next update only clears it and sets dirty
  u32 mb_Border = 0;
  i32 mi32_BorderWidth = 2;
  u32 mu32_BorderColor = 0xFFFFFFFF;
  u32 mb_Mosaic = 0;
  i16 mi16_MosaicRows = 3;
  i16 mi16_MosaicColumns = 3;
  // Photo id of the cell of column c and row r at c x 8 + r (-1: none).
  i32 mai32_Cells[K3D_kPhotoMosaicMax * K3D_kPhotoMosaicMax];

  K3D_texpro_photo();
  K3D_texpro* po_Create(BIG* bigfile, K3D_texture* texture) override;
  const char* pz_GetName() const override { return "Photo Displayer"; }
  // One u32, ignored.
  const u8* pu32_LoadParams(const u8* cursor, const u8* end) override;
  // Draws the photo or the mosaic when asked to; 1 when it drew.
  u32 u32_Update() override;
  // The base behaviour, then dirty.
  void UpdateIfBound() override;

  // The texels of a W x H drawing (rows of W 32-bit texels) as the update
  // writes them into the texture.
  std::vector<u32> Compose(u32 width, u32 height) const;
};
