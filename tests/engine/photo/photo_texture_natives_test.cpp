// The photo texture's script functions: 16-bit photo ids (-1 none), the
// skip and dirty marks they leave, the border, the mosaic capped at 8 x 8,
// and mosaic cells addressed by column (below the column count) then row,
// as the drawing reads cell c x 8 + r.

#include <gtest/gtest.h>

#include <utility>

#include "engine/core/vid_photo.h"
#include "photo_test_support.h"
#include "visual/photo_store_texture.h"

namespace {

using PhotoTextureNatives = phototest::PhotoTest;

TEST_F(PhotoTextureNatives, SettingsReachTheGenerator) {
  K3D_texpro_photo p;
  p.mb_Dirty = 0;
  EXPECT_EQ(PHOTO_TextureGetPhotoId_C(nullptr), -1);
  EXPECT_EQ(PHOTO_TextureGetPhotoId_C(&p), -1);
  PHOTO_TextureSetPhotoId_C(&p, 7);
  EXPECT_EQ(p.mi16_RequestedId, 7);
  EXPECT_EQ(p.mb_Skip, 1u);
  PHOTO_TextureSetPhotoId_C(&p, 0xFFFFFFFF);
  EXPECT_EQ(p.mi16_RequestedId, -1);
  p.mi16_DisplayedId = 3;
  EXPECT_EQ(PHOTO_TextureGetPhotoId_C(&p), 3);

  p.mppt_Store = nullptr;
  PHOTO_TextureSetData_C(&p, PHOTO_GetData_C(0));
  EXPECT_EQ(p.mppt_Store, &PHOTO_gpt_Store);
  EXPECT_EQ(p.mb_Dirty, 1u);

  PHOTO_TextureBorderSet_C(&p, 4, 0xFF0000FF);
  EXPECT_EQ(p.mb_Border, 1u);
  EXPECT_EQ(p.mi32_BorderWidth, 4);
  EXPECT_EQ(p.mu32_BorderColor, 0xFF0000FFu);
  PHOTO_TextureBorderSet_C(&p, 0, 0);
  EXPECT_EQ(p.mb_Border, 0u);
  EXPECT_EQ(p.mi32_BorderWidth, 4);
}

TEST_F(PhotoTextureNatives, MosaicCellsAreColumnThenRow) {
  K3D_texpro_photo p;
  PHOTO_TextureMosaicSet_C(&p, 1, 12, 9);
  EXPECT_EQ(p.mb_Mosaic, 1u);
  EXPECT_EQ(p.mi16_MosaicRows, 8);
  EXPECT_EQ(p.mi16_MosaicColumns, 8);
  PHOTO_TextureMosaicSet_C(&p, 1, 0, 3);
  EXPECT_EQ(p.mb_Mosaic, 0u);
  PHOTO_TextureMosaicSet_C(&p, 1, 2, 5);  // 2 rows, 5 columns
  p.mb_Dirty = 0;
  PHOTO_TextureMosaicCellSet_C(&p, 4, 1, 21);
  EXPECT_EQ(p.mai32_Cells[4 * 8 + 1], 21);
  EXPECT_EQ(p.mb_Dirty, 1u);
  // Out of range: a row past the row count, a column past the column count.
  for (const auto& [column, row] : {std::pair{1, 2}, std::pair{5, 0}, std::pair{-1, 0}}) {
    PHOTO_TextureMosaicCellSet_C(&p, column, row, 99);
    for (const i32 cell : p.mai32_Cells) EXPECT_NE(cell, 99) << column << "," << row;
  }
  // The default cells: photos 0, 1, 2 in column 0, 3, 4, 5 in column 1.
  K3D_texpro_photo fresh;
  EXPECT_EQ(fresh.mai32_Cells[1 * 8 + 2], 5);
  EXPECT_EQ(fresh.mai32_Cells[3 * 8 + 0], -1);
}

}  // namespace
