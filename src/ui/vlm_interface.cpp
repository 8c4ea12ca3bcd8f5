#include "ui/vlm_interface.h"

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

VLM_PackageList* VLM_PackageList::GetInstance() {
  if (gpo_Packages == nullptr) gpo_Packages = new VLM_PackageList;
  return gpo_Packages;
}

void VLM_PackageList::DestroyInstance() {
  delete gpo_Packages;
  gpo_Packages = nullptr;
}
