// The UI fixture: the world load fixture with a started UI manager (its
// library engine on the arena) and the package list; both are destroyed
// with the fixture, and the current language is restored.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/loader/loa_loader.h"
#include "records/texture_writer.h"
#include "ui/text/txt_text.h"
#include "ui/vlm_files.h"
#include "ui/vlm_manager.h"
#include "ui/vlm_modifier.h"
#include "uipkg/ui_descriptor_writer.h"
#include "uipkg/uipkg_writer.h"
#include "velum/engine.h"
#include "visual/k3d_2d_renderer.h"
#include "visual/k3d_display.h"
#include "world/world_load_support.h"

namespace vlmtest {

inline bfw::Entry Entry(uint32_t key, std::vector<uint8_t> data) {
  bfw::Entry e;
  e.name = "e" + std::to_string(key);
  e.key = key;
  e.data = std::move(data);
  return e;
}

// A package whose pages are named by `pages`.
inline uipkg::PackageDesc PagesDesc(const std::string& name, const std::vector<std::string>& pages) {
  uipkg::PackageDesc package;
  package.caller.name = name;
  for (const std::string& page : pages) {
    uipkg::AreaDesc area;
    area.cls = "Page";
    area.caller.name = page;
    package.areas.push_back(area);
  }
  return package;
}

inline std::vector<uint8_t> PackageBytes(const std::string& name, const std::vector<std::string>& pages) {
  const std::vector<unsigned char> bytes = uipkg::Write(PagesDesc(name, pages));
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

inline std::vector<uint8_t> TextureBytes() { return rec::WriteTexture(rec::TextureRecord{}); }

// A descriptor of one platform-1 row with the given cells: {language, key}.
inline uidesc::DescriptorValues Descriptor(const std::string& name,
                                           const std::vector<std::pair<uint32_t, uint32_t>>& cells) {
  uidesc::DescriptorValues d;
  d.name = name;
  d.platforms = {{0, VLF_kPlatform}};
  for (uint32_t i = 0; i < cells.size(); ++i) {
    d.languages.push_back({i, cells[i].first});
    d.table.push_back(cells[i].second);
  }
  return d;
}

class VlmTest : public worldtest::LoadTest {
 protected:
  void SetUp() override {
    worldtest::LoadTest::SetUp();
    mu32_SavedLang = TXT::mu32_CurrentLang;
    VLM_PackageList::DestroyInstance();
    VLM_Interface::DestroyManager();
    ASSERT_NE(VLM_Interface::GetManager(), nullptr);
    Manager().Init();
    ASSERT_NE(Manager().po_GetEngine(), nullptr);
  }
  void TearDown() override {
    VLM_PackageList::DestroyInstance();
    VLM_Interface::DestroyManager();
    mo_Blobs.clear();
    TXT::mu32_CurrentLang = mu32_SavedLang;
    worldtest::LoadTest::TearDown();
  }
  static VLM_Manager& Manager() { return *VLM_Manager::po_Get(); }
  static VLM_PackageList& List() { return *VLM_PackageList::GetInstance(); }
  static u32 RootPackages() { return static_cast<u32>(Manager().po_GetEngine()->GetRootObject().GetPackageCount()); }
  static bool RegistryEmpty() {
    return Manager().o_GetPackages().size() == 0 && Manager().o_GetTextures().size() == 0 &&
           Manager().o_GetFonts().size() == 0;
  }
  // Whether a report holds all of the texts.
  static bool Reported(std::initializer_list<const char*> texts) {
    for (const std::string& r : worldtest::Reports()) {
      bool all = true;
      for (const char* t : texts) all = all && r.find(t) != std::string::npos;
      if (all) return true;
    }
    return false;
  }
  // A UI modifier loaded through the loader from its entry.
  VLM* LoadVlm(u32 key) {
    VLM* vlm = Load<VLM>(key, &VLM::p_Callback_LoadVLM);
    if (vlm != nullptr) vlm->AfterLoading();
    return vlm;
  }

  // Registers the package the description writes under `key` with the
  // file name, and loads it.
  void LoadPackage(u32 key, const uipkg::PackageDesc& package, const char* name) {
    const std::vector<unsigned char> bytes = uipkg::Write(package);
    mo_Blobs.push_back(std::make_unique<VLB>(key, static_cast<u32>(bytes.size())));
    std::memcpy(mo_Blobs.back()->pu8_GetData(), bytes.data(), bytes.size());
    Manager().RegisterPackage(key, mo_Blobs.back().get());
    Manager().SetPackageName(key, name);
    ASSERT_TRUE(Manager().LoadPackage(key)) << name;
  }

  u32 mu32_SavedLang = 1;
  std::vector<std::unique_ptr<VLB>> mo_Blobs;
};

// With a display of 640 x 480 whose 2D renderer takes the UI's quads.
class VlmDisplayTest : public VlmTest {
 protected:
  void SetUp() override {
    VlmTest::SetUp();
    mpo_Saved = K3D_gpo_Display;
    K3D_gpo_Display = mpo_Display = new K3D_S;
    mpo_Display->SetScreenWidth(640);
    mpo_Display->SetScreenHeight(480);
  }
  void TearDown() override {
    delete mpo_Display;
    K3D_gpo_Display = mpo_Saved;
    VlmTest::TearDown();
  }
  K3D_2DRenderer& Renderer() { return *K3D_po_Get2DRenderer(mpo_Display); }

  K3D_S* mpo_Display = nullptr;
  K3D_S* mpo_Saved = nullptr;
};

}  // namespace vlmtest
