// The UI fixture: the world load fixture with a started UI manager (its
// library engine on the arena) and the package list; both are destroyed
// with the fixture, and the current language is restored.
#pragma once

#include <cstring>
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
inline std::vector<uint8_t> PackageBytes(const std::string& name, const std::vector<std::string>& pages) {
  uipkg::PackageDesc package;
  package.caller.name = name;
  for (const std::string& page : pages) {
    uipkg::AreaDesc area;
    area.cls = "Page";
    area.caller.name = page;
    package.areas.push_back(area);
  }
  const std::vector<unsigned char> bytes = uipkg::Write(package);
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

  u32 mu32_SavedLang = 1;
};

}  // namespace vlmtest
