// The texture list: slots and their reuse, growth, the budget pass class by
// class with device textures spared until no progress is made, and loads
// from a written bigfile uploaded on the Null device and read back.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/bigfile/big_file.h"
#include "base/loader/loa_loader.h"
#include "bigfile/bigfile_writer.h"
#include "common/temp_folder.h"
#include "display_fixture.h"
#include "driver/grd_texture.h"
#include "records/record_writer.h"
#include "texture_list_fixture.h"
#include "visual/materials/k3d_texpro_perlin.h"
#include "visual/materials/k3d_texture.h"
#include "visual/materials/k3d_texture_list.h"

namespace {

// A 64 x 64 A8R8G8B8 texture made by code (7 levels, 21844 bytes).
K3D_texture* NewTexture(u8 budgetClass, u32 flags = K3D_kTexFlag_DataLoaded) {
  auto* t = new K3D_texture;
  t->mu32_Flags = flags | K3D_kTexFlag_CreatedByCode;
  t->mu16_Width = t->mu16_Height = 64;
  t->mu8_MipCount = K3D_texture::u8_ComputeMipLevels(t->mu32_Flags, 64, 64, 0);
  t->mu8_BudgetClass = budgetClass;
  return t;
}
constexpr u32 kFull = 21844;

// A device texture pointer the list only compares (no display: a release
// just clears it).
GRD_BaseTexture* FakeDevice() {
  static int marker;
  return reinterpret_cast<GRD_BaseTexture*>(&marker);
}

class TextureList : public testing::Test {
 protected:
  void SetUp() override { mo_List.Init(); }
  void TearDown() override {
    for (u32 i = 0; i < mo_List.u16_GetSlotCount(); ++i)
      if (K3D_texture* t = mo_List.po_GetSlot(i)) {
        t->mpo_DeviceTexture = nullptr;
        mo_List.DelTex(t);
      }
    mo_List.Close();
  }
  K3D_texture* Add(K3D_texture* t) {
    mo_List.AddTex(t);
    return t;
  }
  K3D_texturelist mo_List;
};

TEST_F(TextureList, SlotsAreKeptReusedAndGrown) {
  K3D_texture* a = Add(NewTexture(2));
  mo_List.AddTex(a);
  EXPECT_EQ(mo_List.u16_GetTextureCount(), 1);
  EXPECT_EQ(mo_List.u16_GetSlotCount(), 1);
  K3D_texture* b = Add(NewTexture(2));
  Add(NewTexture(2));
  Add(NewTexture(2));
  EXPECT_EQ(b->mu16_ListSlot, 1);
  mo_List.DelTex(a);
  mo_List.DelTex(b);
  EXPECT_EQ(mo_List.u16_GetTextureCount(), 2);
  K3D_texture* c = Add(NewTexture(2));
  EXPECT_EQ(c->mu16_ListSlot, 1);  // the highest free slot below the slot count
  EXPECT_EQ(mo_List.u16_GetSlotCount(), 4);
  mo_List.mu32_Dirty = 0;
  for (int i = 0; i < 197; ++i) Add(NewTexture(2));
  EXPECT_EQ(mo_List.u16_GetCapacity(), 200);
  EXPECT_EQ(mo_List.u16_GetSlotCount(), 200);
  K3D_texture* last = Add(NewTexture(2));
  EXPECT_EQ(last->mu16_ListSlot, 200);
  EXPECT_EQ(mo_List.u16_GetCapacity(), 250);
  EXPECT_EQ(mo_List.mu32_Dirty, 1u);
  u16 cursor = 0;
  last->mu32_DataKey = 0x99;
  EXPECT_EQ(mo_List.FindTexFromHTexData(0x99, cursor), last);
  EXPECT_EQ(cursor, 201);
  EXPECT_EQ(mo_List.FindTexFromHTexData(0x99, cursor), last);  // from slot 0 again
  EXPECT_EQ(mo_List.FindTexFromHTexData(0x98, cursor), nullptr);
  EXPECT_EQ(cursor, 0);
}

TEST_F(TextureList, BudgetMetChangesNothing) {
  for (u8 c = 0; c < 5; ++c) Add(NewTexture(c));
  mo_List.mu32_Budget = 5 * kFull;
  mo_List.ComputeCompression();
  EXPECT_EQ(mo_List.mu32_Total, 5 * kFull);
  EXPECT_EQ(mo_List.mi32_Remaining, 0);
  for (u32 i = 0; i < 5; ++i) EXPECT_EQ(mo_List.po_GetSlot(i)->mu8_FirstMip, 0);
}

// Class 0 alone in the first pass, classes 0 and 1 in the second: class 0
// loses a second level before class 1 loses one.
TEST_F(TextureList, ClassesEnterOneByOne) {
  std::vector<K3D_texture*> byClass;
  for (u8 c = 0; c < 5; ++c) byClass.push_back(Add(NewTexture(c)));
  mo_List.mu32_Budget = 5 * kFull - 20000;
  mo_List.ComputeCompression();
  EXPECT_EQ(byClass[0]->mu8_FirstMip, 2);
  for (u32 c = 1; c < 5; ++c) EXPECT_EQ(byClass[c]->mu8_FirstMip, 0) << c;
  EXPECT_EQ(mo_List.mu32_Current, 5 * kFull - 16384 - 4096);
  EXPECT_GT(mo_List.mi32_Remaining, 0);
}

// A texture on the device is spared until a cycle of five passes made no
// progress; then it is released and reduced.
TEST_F(TextureList, DeviceTexturesAreSparedUntilStalled) {
  K3D_texture* loaded = Add(NewTexture(0));
  K3D_texture* free = Add(NewTexture(0));
  loaded->mpo_DeviceTexture = FakeDevice();
  mo_List.mu32_Budget = 2 * kFull - 30000;
  mo_List.ComputeCompression();
  EXPECT_EQ(free->mu8_FirstMip, 6);
  EXPECT_EQ(loaded->mpo_DeviceTexture, nullptr);
  EXPECT_EQ(loaded->mu8_FirstMip, 1);
  EXPECT_GT(mo_List.mi32_Remaining, 0);
}

// 300 textures and a budget that cannot be met: every stored texture ends
// at its smallest level, fonts and procedural textures keep theirs, and the
// pass ends after two checks without progress.
TEST_F(TextureList, UnreachableBudgetStopsAfterTwoChecks) {
  for (int i = 0; i < 298; ++i) Add(NewTexture(static_cast<u8>(i % 5)));
  K3D_texture* font = Add(NewTexture(0));
  font->mu32_FontKey = 0x44;
  K3D_texture* generated = Add(NewTexture(0, K3D_kTexFlag_Procedural));
  EXPECT_EQ(mo_List.GetProcedural().size(), 1u);
  mo_List.mu32_Budget = 1;
  mo_List.ComputeCompression();
  for (u32 i = 0; i < 298; ++i) EXPECT_EQ(mo_List.po_GetSlot(i)->mu8_FirstMip, 6) << i;
  EXPECT_EQ(font->mu8_FirstMip, 0);
  EXPECT_EQ(generated->mu8_FirstMip, 0);
  EXPECT_EQ(mo_List.mu32_Current, 298u * 4 + 2 * kFull);
  EXPECT_LT(mo_List.mi32_Remaining, 0);
  mo_List.DelTex(generated);
  EXPECT_TRUE(mo_List.GetProcedural().empty());
  mo_List.Unload();
  EXPECT_EQ(mo_List.po_GetSlot(0)->mu8_FirstMip, 0);
}

// ---- Loads on the Null device

using TextureListLoad = k3dtest::TextureListFixture;

// A 4 x 4 A8R8G8B8 texture of 3 levels and its data entry, written field by
// field; the list reads the data with the budget's skipped level and uploads
// the kept levels, which read back from the device.
TEST_F(TextureListLoad, WrittenTextureUploadsAndReadsBack) {
  bfw::Writer writer;
  rec::Writer tex;
  tex.U32(0xC0DEC0DE).U32(13).U32(0x1 | 0x02000000);
  tex.U16(4).U16(4).U8(0).U8(0).U8(0).U8(1).U8(1).U32(0).U32(0).U16(0).U8(0).F32(0);
  tex.F32(0).F32(0).F32(0).F32(0).U32(0).U16(0).U16(0).U8(0).U32(0x2002);
  AddEntry(writer, 0x2001, tex.take());
  rec::Writer data;
  data.U32(1).U8(0).U8(3).U8(0).U8(0).U8(0);
  for (const uint16_t side : {4, 2, 1}) {
    data.U16(side).U16(side);
    for (u32 b = 0; b < side * side * 4u; ++b) data.U8(static_cast<uint8_t>(side * 16 + b));
  }
  AddEntry(writer, 0x2002, data.take());
  Open(writer);

  K3D_texture* texture = nullptr;
  LOA_MakeFileRef(0x2001, &texture, &K3D_texture::p_Callback_LoadTexture, 0, 0);
  LOA_Resolve(mpo_Big, 0);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->u8_GetNumMipMapLevel(), 3);
  mo_List.AddTex(texture);
  mo_List.mu32_Budget = 80;  // 64 + 16 + 4 bytes do not fit: level 0 is skipped
  EXPECT_EQ(mo_List.u32_Load(mpo_Big, 0, 0), 0u);
  EXPECT_EQ(mo_List.mu32_Dirty, 0u);
  EXPECT_EQ(texture->mu8_FirstMip, 1);
  GRD_BaseTexture* device = texture->mpo_DeviceTexture;
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->ux_GetWidth(), 2u);
  EXPECT_EQ(device->ux_GetMipCount(), 2u);
  GRD_tt_TextureLockInfo lock(GRD_kTextureLock_ReadOnly, 0, 0);
  ASSERT_NE(device->b_Lock(&lock), 0u);
  const u8* row1 = static_cast<const u8*>(lock.p_Data) + lock.u32_Pitch;
  EXPECT_EQ(static_cast<const u8*>(lock.p_Data)[0], 32);
  EXPECT_EQ(row1[0], 32 + 8);
  device->Unlock(lock);
}

// A Perlin texture entry: its generator reads the 48-byte block and the
// upload draws its texels on the device.
TEST_F(TextureListLoad, PerlinTextureDrawsAtUpload) {
  bfw::Writer writer;
  rec::Writer tex;
  tex.U32(0xC0DEC0DE).U32(13).U32(0x8 | 0x02000000);
  tex.U16(8).U16(4).U8(0).U8(0).U8(0).U8(1).U8(1).U32(0).U32(0).U16(0).U8(0).F32(0);
  tex.F32(0).F32(0).F32(0).F32(0);
  tex.U32(3);                                           // Perlin
  tex.U32(0).U32(2).F32(0.5f).F32(0.25f).F32(1.0f);      // ignored, octaves, persistence, frequency, amplitude
  tex.U32(11).F32(2.0f).F32(0.5f);                       // seed, scale, offset
  tex.U32(0xFF000000).U32(0xFFFFFFFF).F32(0.5f).U32(0);  // colours, multiplier, flags
  tex.U32(0);                                            // data key
  AddEntry(writer, 0x4001, tex.take());
  Open(writer);
  K3D_texture* texture = nullptr;
  LOA_MakeFileRef(0x4001, &texture, &K3D_texture::p_Callback_LoadTexture, 0, 0);
  LOA_Resolve(mpo_Big, 0);
  ASSERT_NE(texture, nullptr);
  mo_List.AddTex(texture);
  EXPECT_EQ(mo_List.GetProcedural().size(), 1u);
  mo_List.u32_Load(mpo_Big, 0, 0);
  ASSERT_NE(texture->mpo_DeviceTexture, nullptr);

  K3D_texpro_perlin expected;
  expected.mu32_Octaves = 2;
  expected.mf32_Persistence = 0.5f;
  expected.mf32_BaseFrequency = 0.25f;
  expected.mu32_Seed = 11;
  expected.mf32_Scale = 2.0f;
  expected.mf32_Offset = 0.5f;
  expected.mf32_Multiplier = 0.5f;
  std::vector<u32> texels(8 * 4);
  expected.Draw(texels.data(), 8, 4);
  GRD_tt_TextureLockInfo lock(GRD_kTextureLock_ReadOnly, 0, 0);
  ASSERT_NE(texture->mpo_DeviceTexture->b_Lock(&lock), 0u);
  for (u32 row = 0; row < 4; ++row) {
    std::vector<u32> got(8);
    std::memcpy(got.data(), static_cast<const u8*>(lock.p_Data) + row * lock.u32_Pitch, 32);
    EXPECT_EQ(got, std::vector<u32>(texels.begin() + row * 8, texels.begin() + row * 8 + 8)) << row;
  }
  texture->mpo_DeviceTexture->Unlock(lock);
}

// Missing data leaves the texture without a device texture; a count stops
// the load at the slot of its last upload, and no budget pass runs.
TEST_F(TextureListLoad, CountedLoadStopsAtItsLastUpload) {
  bfw::Writer writer;
  AddEntry(writer, 0x3000, {0});
  Open(writer);
  K3D_texture* missing = NewTexture(0);
  missing->mu32_DataKey = 0x3999;
  mo_List.AddTex(missing);
  std::vector<K3D_texture*> targets;
  for (int i = 0; i < 5; ++i) {
    targets.push_back(NewTexture(0, K3D_kTexFlag_Empty));
    mo_List.AddTex(targets.back());
  }
  mo_List.mu32_Budget = 1;
  EXPECT_EQ(mo_List.u32_Load(mpo_Big, 3, 2), 4u);
  EXPECT_EQ(mo_List.mu32_Dirty, 1u);
  EXPECT_EQ(targets[0]->mpo_DeviceTexture, nullptr);
  EXPECT_EQ(targets[1]->mpo_DeviceTexture, nullptr);
  EXPECT_NE(targets[2]->mpo_DeviceTexture, nullptr);
  EXPECT_NE(targets[3]->mpo_DeviceTexture, nullptr);
  EXPECT_EQ(targets[4]->mpo_DeviceTexture, nullptr);
  EXPECT_EQ(targets[2]->mu8_FirstMip, 0);
  EXPECT_EQ(mo_List.u32_Load(mpo_Big, 0, 0), 0u);
  EXPECT_EQ(missing->mpo_DeviceTexture, nullptr);
  EXPECT_NE(targets[0]->mpo_DeviceTexture, nullptr);
}

}  // namespace
