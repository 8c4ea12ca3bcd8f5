// Texture operations on the Null device: binding a device texture, texels
// written under a write lock read back (a cube face apart from the others),
// the texture list's procedural passes drawing a Perlin texture (checked
// against the formula and a golden image), and a texture handed back to the
// display's list.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/golden_image.h"
#include "display_fixture.h"
#include "driver/grd_state_cache.h"
#include "texture_readback.h"
#include "visual/materials/k3d_texpro_perlin.h"
#include "visual/materials/k3d_texture.h"
#include "visual/materials/k3d_texture_list.h"

namespace {

class TextureOps : public k3dtest::DisplayFixture {
 protected:
  void SetUp() override {
    DisplayFixture::SetUp();
    Create();
  }
  static std::vector<u8> Read(K3D_texture& t, u32 level, u32 face, u32 rows, u32 rowBytes) {
    return k3dtest::ReadLevel(t, level, face, rows, rowBytes);
  }
  static void Write(K3D_texture& t, u32 level, u32 face, u32 rows, u32 rowBytes, u8 seed) {
    void* bits = nullptr;
    u32 pitch = 0;
    ASSERT_EQ(t.b_Lock(&bits, &pitch, level, 1, face), 1u);
    EXPECT_EQ(t.mu8_LockWrite, 1);
    for (u32 r = 0; r < rows; ++r)
      for (u32 b = 0; b < rowBytes; ++b) static_cast<u8*>(bits)[r * pitch + b] = static_cast<u8>(seed + r * 16 + b);
    t.Unlock();
  }
  static std::vector<u8> Expected(u32 rows, u32 rowBytes, u8 seed) {
    std::vector<u8> out(static_cast<size_t>(rows) * rowBytes);
    for (u32 r = 0; r < rows; ++r)
      for (u32 b = 0; b < rowBytes; ++b) out[r * rowBytes + b] = static_cast<u8>(seed + r * 16 + b);
    return out;
  }
};

TEST_F(TextureOps, WrittenTexelsReadBackAndBindTakesTheDeviceSize) {
  K3D_texture t;
  void* bits = nullptr;
  EXPECT_EQ(t.b_Lock(&bits, nullptr, 0, 1, 0), 0u);  // no device texture
  t.mu32_Flags = K3D_kTexFlag_Empty;
  t.mu16_Width = 8;
  t.mu16_Height = 4;
  t.mu8_MipCount = 2;
  mpo_Display->TexCreateDevice(&t);
  ASSERT_NE(t.mpo_DeviceTexture, nullptr);
  EXPECT_EQ(t.b_Lock(nullptr, nullptr, 0, 1, 0), 0u);  // no bits pointer
  Write(t, 0, 0, 4, 32, 1);
  Write(t, 1, 0, 2, 16, 90);
  EXPECT_EQ(Read(t, 0, 0, 4, 32), Expected(4, 32, 1));
  EXPECT_EQ(Read(t, 1, 0, 2, 16), Expected(2, 16, 90));
  EXPECT_EQ(t.mu8_LockWrite, 0);

  // Another texture bound to the same device texture takes its size and
  // format; a null device changes nothing.
  K3D_texture bound;
  bound.SetBind(t.mpo_DeviceTexture);
  EXPECT_EQ(bound.mu16_Width, 8);
  EXPECT_EQ(bound.mu16_Height, 4);
  EXPECT_EQ(bound.mu8_Format, 0);
  bound.SetBind(nullptr);
  EXPECT_EQ(bound.mpo_DeviceTexture, t.mpo_DeviceTexture);
  EXPECT_EQ(Read(bound, 0, 0, 4, 32), Expected(4, 32, 1));
  bound.Unbind();
  EXPECT_EQ(bound.b_IsBound(), 0u);
  mpo_Display->TexReleaseDevice(&t);

  // A cube: the face written is the face read; the others stay cleared.
  K3D_texture cube;
  cube.mu32_Flags = K3D_kTexFlag_DataLoaded | K3D_kTexFlag_CubeOrTarget;
  cube.mu16_Width = cube.mu16_Height = 4;
  cube.mu8_MipCount = 1;
  mpo_Display->TexCreateDevice(&cube);
  ASSERT_NE(cube.mpo_DeviceTexture, nullptr);
  Write(cube, 0, 0, 4, 16, 0);
  Write(cube, 0, 3, 4, 16, 7);
  EXPECT_EQ(Read(cube, 0, 3, 4, 16), Expected(4, 16, 7));
  EXPECT_EQ(Read(cube, 0, 0, 4, 16), Expected(4, 16, 0));
  mpo_Display->TexReleaseDevice(&cube);
}

// A 32 x 32 Perlin texture in the list: made on the device by the list's
// procedural pass, drawn by its reinit, released by its destroy pass.
TEST_F(TextureOps, ProceduralPassesDrawAPerlinTexture) {
  K3D_texturelist& list = mpo_Display->o_GetTextureList();
  auto* t = new K3D_texture;
  t->mu32_Flags = K3D_kTexFlag_CreatedByCode;
  t->SetType(K3D_kTexFlag_Procedural, 3);
  EXPECT_EQ(t->mu16_Width, 128);  // a new procedural texture's size
  t->mu16_Width = t->mu16_Height = 32;
  K3D_texpro_perlin prototype;
  auto* perlin = static_cast<K3D_texpro_perlin*>(prototype.po_Create(nullptr, t));
  perlin->mu32_Octaves = 4;
  perlin->mu32_Seed = 3;
  perlin->mf32_Scale = 4.0f;
  perlin->mu32_Flags = 1;
  perlin->mu32_Color0 = 0xFF200000;
  perlin->mu32_Color1 = 0xFFE0F0FF;
  t->mp_Procedural = perlin;
  t->mb_OwnsProcedural = 1;
  mpo_Display->TL_AddTex(t);
  ASSERT_EQ(list.GetProcedural().size(), 1u);
  list.CreateProcedural();
  ASSERT_NE(t->mpo_DeviceTexture, nullptr);
  EXPECT_EQ(Read(*t, 0, 0, 32, 128), std::vector<u8>(32 * 128, 0));  // made cleared
  list.ReinitProcedural();
  std::vector<u32> expected(32 * 32);
  perlin->Draw(expected.data(), 32, 32);
  const std::vector<u8> texels = Read(*t, 0, 0, 32, 128);
  EXPECT_EQ(std::memcmp(texels.data(), expected.data(), texels.size()), 0);
  // Normalised: the ramp's two ends are both reached.
  EXPECT_NE(std::find(expected.begin(), expected.end(), 0xFF200000u), expected.end());
  EXPECT_NE(std::find(expected.begin(), expected.end(), 0xFFE0F0FFu), expected.end());
  zemtest::ExpectGoldenArgb(ZEM_GOLDEN_DIR, "perlin_32", 32, 32, texels);

  list.DestroyProcedural();
  EXPECT_EQ(t->mpo_DeviceTexture, nullptr);
  // Handed back: the list lets it go and destroys it.
  K3D_texture::DestroyTexture(t);
  EXPECT_TRUE(list.GetProcedural().empty());
  EXPECT_EQ(list.u16_GetTextureCount(), 0);
}

// The sampler state follows the filtering flags and the address modes; an
// equal state is kept, a changed flag makes a new one.
TEST_F(TextureOps, SamplerStateFollowsTheFlags) {
  struct Case {
    u32 flags;
    u8 filter;
  };
  const Case cases[] = {
      {0, 1},
      {0x02000000, 4},
      {0x02000000 | 0x800, 3},
      {0x02000000 | 0x04000000, 5},
      {0x02000000 | 0x04000000 | 0x08000000, 6},
      {0x04000000 | 0x08000000, 1},
  };
  mpo_Display->mu32_AnisotropyLevel = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    K3D_texture t;
    t.mu32_Flags = c.flags;
    t.mu8_AddressU = 0;
    t.mu8_AddressV = 9;  // not a driver code: stays wrap
    t.CreateSamplerState();
    ASSERT_NE(t.mpo_SamplerState, nullptr);
    EXPECT_EQ(t.mpo_SamplerState->t_Desc.u8_Filter, c.filter);
    EXPECT_EQ(t.mpo_SamplerState->t_Desc.au8_Address[0], 0);
    EXPECT_EQ(t.mpo_SamplerState->t_Desc.au8_Address[1], 1);
    EXPECT_EQ(t.mpo_SamplerState->t_Desc.u8_MaxAnisotropy, 3);
    GRD_SamplerState* first = t.mpo_SamplerState;
    t.CreateSamplerState();
    EXPECT_EQ(t.mpo_SamplerState, first);
    t.ReleaseSamplerState();
  }
  K3D_texture t;
  t.mu32_Flags = 0x02000000 | 0x04000000;
  t.CreateSamplerState();
  t.SetTextureSamplerFlags(0x02000000, 0);  // no change
  EXPECT_EQ(t.mpo_SamplerState->t_Desc.u8_Filter, 5);
  t.ResetTextureSamplerFlags();
  EXPECT_EQ(t.u32_GetTextureFlags(), 0u);
  EXPECT_EQ(t.mpo_SamplerState->t_Desc.u8_Filter, 1);
  t.ReleaseSamplerState();
}

// CPU data for a texture: every face and level with its CPU size, the
// compression kind from the flags; made again it is emptied first.
TEST_F(TextureOps, AllocatedDataHasTheTexturesLevels) {
  K3D_texture t;
  t.mu32_Flags = K3D_kTexFlag_DataLoaded | K3D_kTexFlag_CubeOrTarget | K3D_kTexFlag_Compression2 | K3D_kTexFlag_CreatedByCode;
  t.mu16_Width = 16;
  t.mu16_Height = 8;
  t.mu8_MipCount = 4;
  t.mu8_Format = K3D_kTexFormatDXT1;
  t.AllocTexData(K3D_kTexFormatDXT1);
  ASSERT_NE(t.mpst_TexData, nullptr);
  const K3D_texture_tt_texdata& d = *t.mpst_TexData;
  EXPECT_EQ(d.u8_LevelCount, 4);
  EXPECT_EQ(d.u8_Compression, 2);
  EXPECT_EQ(d.u8_Flags, 1);
  ASSERT_EQ(d.levels.size(), 24u);
  // 16 x 8: 4 x 2 blocks; 8 x 4: 2 x 1; 4 x 2 and 2 x 1: one block each.
  const u32 bytes[] = {64, 16, 8, 8};
  for (u32 i = 0; i < 24; ++i) EXPECT_EQ(d.levels[i].texels.size(), bytes[i % 4]) << i;
  EXPECT_EQ(d.levels[5].u16_Width, 8);  // face 1, level 1
  EXPECT_EQ(d.levels[5].u16_Height, 4);
  t.mpst_TexData->levels[0].texels[0] = 9;
  t.mu32_Flags &= ~K3D_kTexFlag_CubeOrTarget;
  t.AllocTexData(0);
  EXPECT_EQ(t.mpst_TexData->levels.size(), 4u);
  EXPECT_EQ(t.mpst_TexData->levels[0].texels, std::vector<u8>(16 * 8 * 4, 0));
  t.DestroyTexData();
  EXPECT_EQ(t.mpst_TexData, nullptr);
}

}  // namespace
