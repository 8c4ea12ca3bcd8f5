// A display (Null device by default, Soft where pixels matter) whose engine
// shader folder is a temporary folder, with the loader, a bigfile the test
// writes entry by entry, and the reports captured.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/bigfile/big_file.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "bigfile/bigfile_writer.h"
#include "common/temp_folder.h"
#include "display_fixture.h"
#include "records/record_writer.h"
#include "report_capture.h"
#include "visual/materials/k3d_hlsl.h"
#include "visual/materials/k3d_hlsl_instance.h"
#include "visual/materials/k3d_texture.h"

namespace k3dtest {

class EffectFixture : public DisplayFixture {
 protected:
  explicit EffectFixture(u32 width = 32, u32 height = 32) : DisplayFixture(width, height) {}

  void SetUp() override {
    DisplayFixture::SetUp();
    mpo_PreviousReport = StartCapture();
    ASSERT_EQ(LOA_b_Init(), 1u);
    K3D_texture::InstallLoader();
  }
  void TearDown() override {
    LOA_Reset();
    if (mpo_Display != nullptr) mpo_Display->SetBigFile(nullptr);
    DisplayFixture::TearDown();
    if (mpo_Big != nullptr) {
      mpo_Big->Destroy();
      delete mpo_Big;
    }
    LOA_Destroy();
    CFG_SetReportFunction(mpo_PreviousReport);
  }

  // A file of the engine shader folder (made before the display).
  void ShaderFile(const std::string& name, const std::string& content) {
    const std::filesystem::path path = std::filesystem::path(mo_Folder.Path()) / "shaders" / name;
    std::filesystem::create_directories(path.parent_path());
    mo_Folder.Write("shaders/" + name, content);
  }
  // The display with the folder as the program's folder.
  K3D_S& Make(const gfx::DeviceConfig& config) {
    gfx::SetConfig(config);
    mpo_Display = new K3D_S;
    mpo_Display->SetDriverFolders(ZEM_SHADERS_DIR, mo_Temp.File("Cache").c_str());
    mpo_Display->SetShaderPath(mo_Folder.Path().c_str());
    EXPECT_EQ(mpo_Display->b_Create(mpo_Window->u32_Id(), 0), 1u);
    return *mpo_Display;
  }

  void AddEntry(u32 key, std::vector<uint8_t> bytes) {
    bfw::Entry e;
    e.name = "effect";
    e.key = key;
    e.data = std::move(bytes);
    ASSERT_TRUE(mo_Writer.Add(std::move(e)));
  }
  // Writes the bigfile and opens it as the display's.
  void OpenBig() {
    const std::string path = mo_Folder.File("effects.bf");
    std::string error;
    ASSERT_TRUE(mo_Writer.Write(path, &error)) << error;
    mpo_Big = new BIG_S_P4;
    ASSERT_TRUE(mpo_Big->b_Open(path.c_str(), 0, 1));
    if (mpo_Display != nullptr) mpo_Display->SetBigFile(mpo_Big);
  }

  // Reads an instance chunk and resolves what it queued; *used: the bytes
  // the chunk took.
  K3D_HLSL_Instance* Instance(std::vector<uint8_t> bytes, size_t* used = nullptr) {
    LOA_ClearReadFailed();
    K3D_HLSL_Instance* instance = nullptr;
    {
      LOA_ReadBufferScope scope(bytes.data(), static_cast<u32>(bytes.size()));
      char* cursor = reinterpret_cast<char*>(bytes.data());
      instance = K3D_HLSL_Instance::p_CreateFromBuffer(&cursor);
      if (used != nullptr) *used = instance != nullptr ? static_cast<size_t>(cursor - reinterpret_cast<char*>(bytes.data())) : 0;
    }
    if (mpo_Big != nullptr) {
      LOA_Resolve(mpo_Big, 0);
    } else {
      EXPECT_EQ(LOA_u32_PendingCount(), instance != nullptr ? 1u : 0u);  // the resolve step only
      LOA_Reset();
    }
    return instance;
  }

  bool Reported(const std::string& part) const {
    for (const std::string& r : gCapturedReports)
      if (r.find(part) != std::string::npos) return true;
    return false;
  }

  zemtest::TempFolder mo_Folder{"k3d_effects"};
  bfw::Writer mo_Writer;
  BIG_S_P4* mpo_Big = nullptr;
  CFG_tdpfn_Report mpo_PreviousReport = nullptr;
};

}  // namespace k3dtest
