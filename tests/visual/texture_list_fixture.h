// A display on the Null device with the loader and a texture list, and a
// bigfile the test writes entry by entry (closed at the end).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/bigfile/big_file.h"
#include "base/loader/loa_loader.h"
#include "bigfile/bigfile_writer.h"
#include "common/temp_folder.h"
#include "display_fixture.h"
#include "visual/materials/k3d_texture.h"
#include "visual/materials/k3d_texture_list.h"

namespace k3dtest {

class TextureListFixture : public DisplayFixture {
 protected:
  void SetUp() override {
    DisplayFixture::SetUp();
    Create();
    ASSERT_EQ(LOA_b_Init(), 1u);
    mo_List.Init(mpo_Display);
    K3D_texture::InstallLoader();
  }
  void TearDown() override {
    for (u32 i = 0; i < mo_List.u16_GetSlotCount(); ++i)
      if (K3D_texture* t = mo_List.po_GetSlot(i)) mo_List.DelTex(t);
    mo_List.Close();
    if (mpo_Big != nullptr) {
      mpo_Big->Destroy();
      delete mpo_Big;
    }
    LOA_Destroy();
    K3D_texture::InstallLoader();
    DisplayFixture::TearDown();
  }
  static void AddEntry(bfw::Writer& writer, u32 key, std::vector<uint8_t> bytes) {
    bfw::Entry e;
    e.name = "texture";
    e.key = key;
    e.data = std::move(bytes);
    ASSERT_TRUE(writer.Add(std::move(e)));
  }
  // Writes the bigfile and opens it as mpo_Big.
  void Open(bfw::Writer& writer) {
    const std::string path = mo_Folder.File("textures.bf");
    std::string error;
    ASSERT_TRUE(writer.Write(path, &error)) << error;
    mpo_Big = new BIG_S_P4;
    ASSERT_TRUE(mpo_Big->b_Open(path.c_str(), 0, 1));
  }

  zemtest::TempFolder mo_Folder;
  BIG_S_P4* mpo_Big = nullptr;
  K3D_texturelist mo_List;
};

}  // namespace k3dtest
