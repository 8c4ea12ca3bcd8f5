// The photo texture on the Null device: a requested photo shows at the
// second update (the first only clears the skip), the mosaic's cell edges,
// missing and corrupt photos drawn black, the border, and a bordered 3 x 3
// mosaic compared with a golden image and with the cells' own colours.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/images/gdk_images.h"
#include "common/golden_image.h"
#include "display_fixture.h"
#include "texture_readback.h"
#include "visual/materials/k3d_texpro_photo.h"
#include "visual/materials/k3d_texture.h"
#include "visual/materials/photo_store.h"

namespace {

// A w x h JPEG of one colour (red, green, blue).
std::vector<u8> Jpeg(u32 w, u32 h, u8 red, u8 green, u8 blue) {
  std::vector<u8> rgb(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = red;
    rgb[i + 1] = green;
    rgb[i + 2] = blue;
  }
  std::vector<u8> out(rgb.size() + 2048);
  GDK_tt_images_JPEG work{};
  work.pu8_Pixels = rgb.data();
  work.u32_Width = w;
  work.u32_Height = h;
  work.pu8_Output = out.data();
  work.u32_OutputSize = static_cast<u32>(out.size());
  work.i32_Quality = 100;
  GDK_images_JPEG_Compress(&work);
  EXPECT_EQ(work.u32_Error, 0u);
  out.resize(GDK_gu32_JPEGCompressedSize);
  return out;
}

// Colour of photo i as a texel (0xAARRGGBB): well apart from every other.
u32 u32_PhotoColor(u32 i) {
  const u8 r = static_cast<u8>(40 + 20 * i);
  const u8 g = static_cast<u8>(200 - 20 * i);
  const u8 b = static_cast<u8>(i % 2 ? 220 : 30);
  return 0xFF000000u | static_cast<u32>(r) << 16 | static_cast<u32>(g) << 8 | b;
}

bool b_Near(u32 a, u32 b) {
  for (u32 shift = 0; shift < 32; shift += 8)
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 3) return false;
  return true;
}

class PhotoTexture : public k3dtest::DisplayFixture {
 protected:
  void SetUp() override {
    DisplayFixture::SetUp();
    Create();
    mpt_Store = PHOTO_pt_NewStore(100);
    ASSERT_NE(mpt_Store, nullptr);
    mo_Texture.mu32_Flags = K3D_kTexFlag_Procedural | K3D_kTexFlag_CreatedByCode;
    mo_Texture.mu16_Width = mo_Texture.mu16_Height = 128;
    K3D_texpro_photo prototype;
    mpo_Photo = static_cast<K3D_texpro_photo*>(prototype.po_Create(nullptr, &mo_Texture));
    mo_Texture.mp_Procedural = mpo_Photo;
    mo_Texture.mb_OwnsProcedural = 1;
    mpo_Photo->mppt_Store = &mpt_Store;
    mpo_Display->TexCreateDevice(&mo_Texture);
    ASSERT_NE(mo_Texture.mpo_DeviceTexture, nullptr);
  }
  void TearDown() override {
    mpo_Display->TexReleaseDevice(&mo_Texture);
    mo_Texture.DropProcedural();
    PHOTO_DestroyStore(&mpt_Store);
    DisplayFixture::TearDown();
  }
  void AddPhoto(u32 id, const std::vector<u8>& bytes) {
    ASSERT_EQ(PHOTO_b_AddPhoto(&mpt_Store, id, 16, 16, static_cast<u32>(bytes.size()), bytes.data(), PHOTO_kKindJpeg), 1u);
  }
  // The texels of level 0, rows of 128.
  std::vector<u32> Texels() {
    const std::vector<u8> bytes = k3dtest::ReadLevel(mo_Texture, 0, 0, 128, 128 * 4);
    std::vector<u32> out(128 * 128);
    if (bytes.size() == out.size() * 4) std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
  }

  PHOTO_tt_Store_* mpt_Store = nullptr;
  K3D_texture mo_Texture;
  K3D_texpro_photo* mpo_Photo = nullptr;
};

TEST_F(PhotoTexture, ANewPhotoShowsAtTheSecondUpdate) {
  AddPhoto(4, Jpeg(16, 16, 200, 30, 60));
  EXPECT_EQ(mpo_Photo->u32_Update(), 1u);  // dirty at creation: nothing to show yet
  EXPECT_EQ(Texels()[0], 0u);
  mpt_Store->u32_LastId = 4;
  // What setting the photo id does: the requested id and a skip.
  mpo_Photo->mi16_RequestedId = 4;
  mpo_Photo->mb_Skip = 1;
  EXPECT_EQ(mpo_Photo->u32_Update(), 0u);
  EXPECT_EQ(mpo_Photo->mi16_DisplayedId, -1);
  EXPECT_EQ(Texels()[64 * 128 + 64], 0u);
  EXPECT_EQ(mpt_Store->u32_LastId, 4u);  // the skipped update reaches no store
  EXPECT_EQ(mpo_Photo->u32_Update(), 1u);
  EXPECT_EQ(mpo_Photo->mi16_DisplayedId, 4);
  EXPECT_EQ(mpt_Store->u32_LastId, 0xFFFFFFFFu);
  const std::vector<u32> texels = Texels();
  EXPECT_TRUE(b_Near(texels[0], 0xFFC81E3C)) << std::hex << texels[0];
  EXPECT_TRUE(b_Near(texels[127 * 128 + 127], 0xFFC81E3C));
  EXPECT_EQ(mpo_Photo->u32_Update(), 0u);  // nothing changed
  // Not in the viewport render mode: nothing is drawn.
  mpo_Photo->mb_Dirty = 1;
  mpo_Display->SetRenderMode(K3D_kRenderModeViewpoint);
  EXPECT_EQ(mpo_Photo->u32_Update(), 0u);
  mpo_Display->SetRenderMode(K3D_kRenderModeViewport);
  // The texture's reinit marks it dirty again.
  mo_Texture.Reinit();
  EXPECT_EQ(mpo_Photo->mb_Dirty, 1u);
  // A photo removed from the store shows black.
  PHOTO_RemovePhotoEntry(mpt_Store, PHOTO_pt_FindPhoto(mpt_Store, 4));
  EXPECT_EQ(mpo_Photo->u32_Update(), 1u);
  EXPECT_EQ(Texels()[64 * 128 + 64], 0u);
}

// Column edges 0, 42, 84, 128 and row edges 128, 86, 44, 0; the cell of
// column c and row r shows photo c x 3 + r; photo 4 is missing and photo 5
// corrupt (both black); a 2-texel border over everything.
TEST_F(PhotoTexture, BorderedMosaicMatchesItsCellsAndTheGolden) {
  for (u32 i = 0; i < 9; ++i) {
    if (i == 4) continue;
    const u32 c = u32_PhotoColor(i);
    std::vector<u8> bytes = Jpeg(16, 16, static_cast<u8>(c >> 16), static_cast<u8>(c >> 8), static_cast<u8>(c));
    if (i == 5) bytes.resize(bytes.size() / 3);
    AddPhoto(i, bytes);
  }
  mpo_Photo->mb_Mosaic = 1;
  mpo_Photo->mb_Border = 1;
  mpo_Photo->mi32_BorderWidth = 2;
  mpo_Photo->mu32_BorderColor = 0xFF00FF00;
  ASSERT_EQ(mpo_Photo->u32_Update(), 1u);
  const std::vector<u32> texels = Texels();
  auto at = [&texels](u32 x, u32 y) { return texels[y * 128 + x]; };
  const u32 xEdges[] = {0, 42, 84, 128};
  const u32 yEdges[] = {128, 86, 44, 0};
  for (u32 c = 0; c < 3; ++c) {
    for (u32 r = 0; r < 3; ++r) {
      SCOPED_TRACE(c * 3 + r);
      const u32 id = c * 3 + r;
      const u32 expected = id == 4 || id == 5 ? 0u : u32_PhotoColor(id);
      // The corners of the cell inside the border, and just past them.
      const u32 x0 = std::max(xEdges[c], 2u), x1 = std::min(xEdges[c + 1], 126u) - 1;
      const u32 y0 = std::max(yEdges[r + 1], 2u), y1 = std::min(yEdges[r], 126u) - 1;
      for (const u32 x : {x0, x1})
        for (const u32 y : {y0, y1}) EXPECT_TRUE(b_Near(at(x, y), expected)) << std::hex << at(x, y) << " at " << std::dec << x << "," << y;
    }
  }
  for (u32 k = 0; k < 128; ++k) {
    for (const u32 edge : {0u, 1u, 126u, 127u}) {
      EXPECT_EQ(at(k, edge), 0xFF00FF00u);
      EXPECT_EQ(at(edge, k), 0xFF00FF00u);
    }
  }
  EXPECT_NE(at(2, 64), 0xFF00FF00u);

  gfx::SurfaceImage image;
  image.desc.Format = gfx::Format::A8R8G8B8;
  image.desc.Width = 128;
  image.desc.Height = 128;
  image.pitch = 128 * 4;
  image.rows = 128;
  image.bytes.resize(128 * 128 * 4);
  std::memcpy(image.bytes.data(), texels.data(), image.bytes.size());
  zemtest::ExpectGolden(ZEM_GOLDEN_DIR, "photo_mosaic_bordered", image);
}

// Without a store the mosaic is all black; a failed lock draws nothing.
TEST_F(PhotoTexture, NoStoreClearsAndNoDeviceDrawsNothing) {
  mpo_Photo->mb_Mosaic = 1;
  mpo_Photo->mppt_Store = nullptr;
  EXPECT_EQ(mpo_Photo->Compose(128, 128), std::vector<u32>(128 * 128, 0u));
  mpo_Display->TexReleaseDevice(&mo_Texture);
  EXPECT_EQ(mpo_Photo->u32_Update(), 0u);
  void* bits = nullptr;
  EXPECT_EQ(mo_Texture.b_Lock(&bits, nullptr, 0, 1, 0), 0u);
}

}  // namespace
