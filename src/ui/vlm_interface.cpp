#include "ui/vlm_interface.h"

#include "base/text/std_print.h"

namespace {
VLM_Interface* gpo_Manager = nullptr;
VLM_PackageList* gpo_Packages = nullptr;
}  // namespace

VLM_Interface* VLM_Interface::GetManager() {
  if (gpo_Manager == nullptr) gpo_Manager = new VLM_Interface;
  return gpo_Manager;
}

void VLM_Interface::DestroyManager() {
  delete gpo_Manager;
  gpo_Manager = nullptr;
}

void VLM_Interface::Init() { mb_Initialised = 1; }
void VLM_Interface::Render() {}
void VLM_Interface::Reset() {}

void VLM_Interface::SetLanguages(const char* text) {
  STD_strncpy_s(maz_Languages, kImportSize, text != nullptr ? text : "", STD_TRUNCATE);
}

void VLM_Interface::SetPlatforms(const char* text) {
  STD_strncpy_s(maz_Platforms, kImportSize, text != nullptr ? text : "", STD_TRUNCATE);
}

VLM_PackageList* VLM_PackageList::GetInstance() {
  if (gpo_Packages == nullptr) gpo_Packages = new VLM_PackageList;
  return gpo_Packages;
}

void VLM_PackageList::DestroyInstance() {
  delete gpo_Packages;
  gpo_Packages = nullptr;
}
