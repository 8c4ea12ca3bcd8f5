#include "ui/vlm_manager.h"

#include <cstring>

#include "base/config/cfg_text.h"
#include "base/bigfile/big_swap_table.h"
#include "base/text/std_print.h"
#include "base/text/std_string.h"
#include "engine/core/vid_hooks.h"
#include "ui/text/txt_text.h"
#include "ui/vlm_files.h"
#include "velum/displaystack.h"
#include "velum/engine.h"
#include "velum/filename.h"
#include "velum/memory.h"
#include "velum/package.h"
#include "velum/page.h"
#include "visual/k3d_2d_renderer.h"
#include "visual/k3d_display.h"

namespace {

VLM_Interface* gpo_VlmManager = nullptr;
VLM_Manager* gpo_VlmInstance = nullptr;
VLM_PackageList* gpo_VlmPackages = nullptr;

// The library's allocation hooks on the engine arena.
void* vlm_p_Alloc(velum::UInt32 size, velum::UInt32) { return MEM_gpo_Main != nullptr ? MEM_gpo_Main->p_Alloc(size) : nullptr; }
void vlm_Free(void* block) {
  if (block != nullptr && MEM_gpo_Main != nullptr) MEM_gpo_Main->Free(block);
}

K3D_2DRenderer* vlm_po_2DRenderer() { return K3D_gpo_Display != nullptr ? K3D_po_Get2DRenderer(K3D_gpo_Display) : nullptr; }

// Calls f(token, position) for each ';'-separated token of the list, its
// leading blanks skipped.
template <class F>
void vlm_ForEachToken(const char* list, F f) {
  u32 position = 0;
  for (const char* p = list;; ++position) {
    while (*p == ' ' || *p == '\t') ++p;
    f(p, position);
    const char* end = std::strchr(p, ';');
    if (end == nullptr) return;
    p = end + 1;
  }
}

void vlm_AddUnique(TOOvector<u32>& list, u32 value) {
  if (list.x_Find(value) == kTOO_BadIndex) list.push_back(value);
}

// Copies the first 64 characters of the name into an empty name.
void vlm_NameOnce(char (&target)[VLM_kNameSize + 1], const char* name) {
  if (target[0] == 0 && name != nullptr) STD_strncpy_s(target, sizeof target, name, VLM_kNameSize);
}

template <class T>
u32 vlm_u32_IndexOf(const TOOvector<T*>& list, const T* record) {
  for (u32 i = 0; i < list.size(); ++i)
    if (list[i] == record) return i;
  return kTOO_BadIndex;
}

}  // namespace

// ---- The single manager.

VLM_Interface* VLM_Interface::GetManager() {
  if (gpo_VlmManager == nullptr) gpo_VlmManager = new VLM_Manager;
  return gpo_VlmManager;
}

u32 VLM_Interface::DestroyManager() {
  if (gpo_VlmManager == nullptr) return 0;
  delete gpo_VlmManager;
  gpo_VlmManager = nullptr;
  return 1;
}

VLM_Interface* VLM_Interface::po_SwapManager(VLM_Interface* manager) {
  VLM_Interface* previous = gpo_VlmManager;
  gpo_VlmManager = manager;
  return previous;
}

VLM_Manager* VLM_Manager::po_Get() { return gpo_VlmManager == gpo_VlmInstance ? gpo_VlmInstance : nullptr; }

VLM_Manager::VLM_Manager() {
  gpo_VlmInstance = this;
  ResetControllers();
}

VLM_Manager::~VLM_Manager() {
  if (gpo_VlmInstance == this) gpo_VlmInstance = nullptr;
  if (mpo_Engine != nullptr) delete mpo_Engine;
  mpo_Engine = nullptr;
}

void VLM_Manager::ResetControllers() {
  for (u32 c = 0; c < VLM_kControllers; ++c) {
    mai16_PointerX[c] = mai16_PointerY[c] = 0;
    mau32_QueuedInput[c] = 0;
    mab_InputPending[c] = 0;
    mab_ControllerActive[c] = 0;
  }
  mau32_JoystickBindings[0] = 1;
  mau32_JoystickBindings[1] = 128;
  mau32_JoystickBindings[2] = 2;
  mb_KeyInput = 1;
  mb_ForcedRedraw = 1;
  mf32_ScaleX = mf32_ScaleY = 1.0f;
  mf32_AccumulatedTime = 0.0f;
}

void VLM_Manager::Init() {
  if (mpo_Engine != nullptr) return;
  g_pfnVelumAlloc = &vlm_p_Alloc;
  g_pfnVelumFree = &vlm_Free;
  VLM_ClientFactory client;
  auto* engine = new velum::Engine(&client);
  if (!VELUM_CHECK(engine != 0)) return;
  if (!VELUM_CHECK(velum::Engine::GetSingleton() == 0)) {
    delete engine;
    return;
  }
  velum::Engine::SetSingleton(engine);
  if (!engine->Init()) {
    CFG_Report("[VeLUm]ERR1001: VLM_Manager: the UI library did not start\n");
    delete engine;
    return;
  }
  RegisterCustomActions();
  mpo_Engine = engine;
}

void VLM_Manager::Reset() {
  ResetControllers();
  PopAllPages();
}

u32 VLM_Manager::IsAt30fps() {
  const K3D_2DRenderer* renderer = vlm_po_2DRenderer();
  return renderer != nullptr ? renderer->Is30fps() : 0u;
}

void VLM_Manager::SetTo30fps(u32 on) {
  mb_ForcedRedraw = 1;
  if (K3D_2DRenderer* renderer = vlm_po_2DRenderer()) renderer->SetTo30fps(on);
}

void VLM_Manager::Render() {
  const velum::DisplayStack* display = velum::DisplayStack::GetSingleton();
  if (K3D_gpo_Display != nullptr && display != nullptr && display->GetReferenceWidth() != 0 &&
      display->GetReferenceHeight() != 0) {
    mf32_ScaleX = static_cast<f32>(K3D_gpo_Display->u32_GetScreenWidth()) / static_cast<f32>(display->GetReferenceWidth());
    mf32_ScaleY = static_cast<f32>(K3D_gpo_Display->u32_GetScreenHeight()) / static_cast<f32>(display->GetReferenceHeight());
  }
  if (mb_Active == 0 || mb_Visible == 0) return;
  const K3D_2DRenderer* renderer = vlm_po_2DRenderer();
  if (renderer != nullptr && renderer->Is30fps() != 0 && renderer->IsHoldFrame() != 0 && mb_ForcedRedraw == 0) return;
  if (mpo_Engine != nullptr) mpo_Engine->GetPageStack().Render();
  ++mu32_Draws;
  mb_ForcedRedraw = 0;
}

// ---- Platforms and languages.

void VLM_Manager::SetPlatforms(const char* list) {
  if (list == nullptr) return;
  mo_Platforms.Clear();
  vlm_ForEachToken(list, [this](const char* token, u32 position) {
    const CFG_te_Platform platform = CFG_e_GetPlatformFromString(token);
    if (platform != CFG_e_PlatformNone)
      vlm_AddUnique(mo_Platforms, static_cast<u32>(platform));
    else
      CFG_Report("[VeLUm]ERR1003: VLM_Manager: Unknown platform token in config file (n\xB0%i) !\n", static_cast<i32>(position));
  });
}

void VLM_Manager::SetLanguages(const char* list) {
  if (list == nullptr) return;
  mo_Languages.Clear();
  vlm_ForEachToken(list, [this](const char* token, u32) {
    for (u32 i = 0; i < TXT::kLanguageCount; ++i)
      if (STD_strncmpi(token, TXT::pz_GetLangCode(i), 2) == 0) {
        vlm_AddUnique(mo_Languages, i);
        return;
      }
  });
}

// ---- Registry.

VLM_VelumFile* VLM_Manager::pt_FindFile(const TOOvector<VLM_VelumFile*>& list, u32 key) {
  for (u32 i = 0; key != 0 && i < list.size(); ++i)
    if (list[i]->mh_Key == key) return list[i];
  return nullptr;
}

VLM_TextureInfo* VLM_Manager::pt_FindTexture(u32 key) const {
  for (u32 i = 0; key != 0 && i < mo_Textures.size(); ++i)
    if (mo_Textures[i]->mh_Key == key) return mo_Textures[i];
  return nullptr;
}

VLM_TextureInfo* VLM_Manager::FindTextureByName(const char* name) const {
  for (u32 i = 0; name != nullptr && i < mo_Textures.size(); ++i)
    if (STD_strcmpi(mo_Textures[i]->maz_Name, name) == 0) return mo_Textures[i];
  return nullptr;
}

VLM_VelumFile* VLM_Manager::FindFontByName(const char* name) const {
  if (name == nullptr) return nullptr;
  const i32 length = static_cast<i32>(std::strlen(name));
  for (u32 i = 0; i < mo_Fonts.size(); ++i)
    if (STD_strncmpi(mo_Fonts[i]->maz_Name, name, length) == 0) return mo_Fonts[i];
  return nullptr;
}

bool VLM_Manager::RegisterPackage(u32 key, VLB* blob) {
  mb_Loading = 1;
  if (VLM_VelumFile* record = pt_FindPackage(key)) {
    ++record->mu32_RefCount;
  } else if (auto* fresh = new VLM_VelumFile) {
    fresh->mh_Key = key;
    fresh->mpo_Blob = blob;
    if (mo_Packages.x_Add(fresh) == kTOO_BadIndex) delete fresh;
  }
  mb_Loading = 0;
  return true;
}

void VLM_Manager::SetPackageName(u32 key, const char* name) {
  for (u32 i = 0; i < mo_Packages.size(); ++i)
    if (mo_Packages[i]->mh_Key == key) vlm_NameOnce(mo_Packages[i]->maz_Name, name);
}

bool VLM_Manager::LoadPackage(u32 key) {
  VLM_VelumFile* record = pt_FindPackage(key);
  mpt_PackageBeingLoaded = record;
  if (record == nullptr || record->mpo_Blob == nullptr || record->mpo_Blob->pu8_GetData() == nullptr) {
    CFG_Report("[VeLUm]ERR1005: VLM_Manager: Package Loading: Package $k%0x hasn't been preloaded ! Maybe you need to add "
               "it in the bigfile ?\n",
               key);
    mpt_PackageBeingLoaded = nullptr;
    return false;
  }
  if (record->mb_Loaded != 0) {
    CFG_Report("[VeLUm]WAR2001: VLM_Manager: Package Loading: Package $k%0x is already loaded ! LoadPackage shouldn't be "
               "called twice for the same package...\n",
               key);
    mpt_PackageBeingLoaded = nullptr;
    return true;
  }
  mb_Loading = 1;
  velum::Int32 error = 1;
  velum::Package* package = nullptr;
  if (mpo_Engine != nullptr) {
    velum::FileNameStd base;
    package = mpo_Engine->LoadPackageRelative(&base, record->maz_Name, &error);
  }
  mb_Loading = 0;
  mpt_PackageBeingLoaded = nullptr;
  if (error == 0 && package != nullptr) {
    record->mpo_Package = package;
    record->mb_Loaded = 1;
    return true;
  }
  const char* reason = error == 4   ? "invalid velum header found in the binary data"
                       : error == 5 ? "wrong velum version"
                       : error == 6 ? "wrong endian alignment"
                                    : nullptr;
  if (reason != nullptr)
    CFG_Report("[VeLUm]ERR1006: VLM_Manager : Package Loading : Package '%s' can't be loaded ! : %s\n", record->maz_Name, reason);
  else
    CFG_Report("[VeLUm]ERR1006: VLM_Manager : Package Loading : Package '%s' can't be loaded ! error id = %i\n",
               record->maz_Name, static_cast<i32>(error));
  return false;
}

bool VLM_Manager::b_PackageHoldsPage(const velum::Package* package, const velum::Page* page) {
  for (u32 i = 0; package != nullptr && i < package->GetAreaCount(); ++i)
    if (package->GetArea(i) == page) return true;
  return false;
}

void VLM_Manager::UnloadPackage(u32 key) {
  VLM_VelumFile* record = pt_FindPackage(key);
  if (record == nullptr) {
    CFG_Report("[VeLUm]ERR1007: VLM_Manager: Package Unloading: Package $k%0x isn't loaded !\n", key);
    return;
  }
  if (--record->mu32_RefCount > 0) return;
  if (mpo_Engine != nullptr && record->mpo_Package != nullptr) {
    const velum::PageStack& stack = mpo_Engine->GetPageStack();
    for (i32 i = stack.GetPageCount() - 1; i >= 0; --i) {
      const velum::PageStack::Entry* entry = stack.GetEntry(i);
      if (entry != nullptr && b_PackageHoldsPage(record->mpo_Package, entry->m_page)) {
        PopAllPages();
        break;
      }
    }
  }
  const u32 saved = mb_Loading;
  mb_Loading = 1;
  if (mpo_Engine != nullptr && record->mpo_Package != nullptr) mpo_Engine->RemovePackage(&record->mpo_Package);
  mo_Packages.RemoveAt(vlm_u32_IndexOf(mo_Packages, record));
  delete record;
  mb_Loading = saved;
}

K3D_texture** VLM_Manager::RegisterTexture(u32 key) {
  mb_Loading = 1;
  VLM_TextureInfo* record = pt_FindTexture(key);
  if (record != nullptr) {
    ++record->mu32_RefCount;
  } else if ((record = new VLM_TextureInfo) != nullptr) {
    record->mh_Key = key;
    if (mo_Textures.x_Add(record) == kTOO_BadIndex) {
      delete record;
      record = nullptr;
    }
  }
  mb_Loading = 0;
  return record != nullptr ? &record->mpo_Texture : nullptr;
}

u32 VLM_Manager::UnloadTexture(u32 key) {
  VLM_TextureInfo* record = pt_FindTexture(key);
  if (record == nullptr) {
    CFG_Report("[VeLUm]ERR1009: VLM_Manager: Texture deleting: Texture $k%0x isn't in the list !\n", key);
    return 0;
  }
  mb_Loading = 1;
  const u32 deleted = record->mu32_RefCount-- == 1 ? 1u : 0u;
  if (deleted != 0) {
    mo_Textures.RemoveAt(vlm_u32_IndexOf(mo_Textures, record));
    delete record;
  }
  mb_Loading = 0;
  return deleted;
}

void VLM_Manager::SetTextureName(u32 key, const char* name) {
  for (u32 i = 0; i < mo_Textures.size(); ++i)
    if (mo_Textures[i]->mh_Key == key) vlm_NameOnce(mo_Textures[i]->maz_Name, name);
}

K3D_texture** VLM_Manager::GetAlphaTextureSlot(u32 key) {
  VLM_TextureInfo* record = pt_FindTexture(key);
  return record != nullptr ? &record->mpo_AlphaTexture : nullptr;
}

bool VLM_Manager::RegisterFont(u32 key, VLB* blob) {
  if (pt_FindFont(key) != nullptr) return false;
  mb_Loading = 1;
  auto* record = new VLM_VelumFile;
  bool added = false;
  if (record != nullptr) {
    record->mh_Key = key;
    record->mpo_Blob = blob;
    added = mo_Fonts.x_Add(record) != kTOO_BadIndex;
    if (!added) delete record;
  }
  mb_Loading = 0;
  return added;
}

void VLM_Manager::UnloadFont(u32 key) {
  VLM_VelumFile* record = pt_FindFont(key);
  if (record == nullptr) {
    CFG_Report("[VeLUm]ERR1012: VLM_Manager: Font deleting: Font $k%0x isn't in the list !\n", key);
    return;
  }
  mb_Loading = 1;
  mo_Fonts.RemoveAt(vlm_u32_IndexOf(mo_Fonts, record));
  delete record;
  mb_Loading = 0;
}

void VLM_Manager::SetFontName(u32 key, const char* name) {
  const u32 swapped = LOA_h_SwapRef(key);
  for (u32 i = 0; i < mo_Fonts.size(); ++i)
    if (mo_Fonts[i]->mh_Key == swapped) vlm_NameOnce(mo_Fonts[i]->maz_Name, name);
}

// ---- Pages.

velum::Page* VLM_Manager::po_FindPage(u32 id) const {
  for (u32 i = 0; i < mo_Packages.size(); ++i)
    if (const velum::Package* package = mo_Packages[i]->mpo_Package)
      if (velum::Area* area = package->FindArea(velum::Id(id)))
        if (velum::Page* page = area->As<velum::Page>()) return page;
  return nullptr;
}

void VLM_Manager::PushPageFromID(i32 page, u32 flags, i32 layer) {
  if (mb_Loading != 0 || mpo_Engine == nullptr) return;
  velum::Page* found = po_FindPage(static_cast<u32>(page));
  if (found == nullptr) {
    CFG_Report("[VeLUm]WAR2005: VLM_Manager: Unable to find page with id '%u'\n", static_cast<u32>(page));
    return;
  }
  if (!found->IsOnStack()) mpo_Engine->GetPageStack().Push(found, flags != 0, static_cast<velum::Int8>(layer));
}

void VLM_Manager::PushPageFromName(const char* name, u32 flags, i32 layer) {
  if (mb_Loading != 0 || mpo_Engine == nullptr || name == nullptr) return;
  velum::Page* found = po_FindPage(velum::Id(name).GetValue());
  if (found == nullptr) {
    CFG_Report("[VeLUm]WAR2004: VLM_Manager: Unable to find page with id '%s'\n", name);
  } else if (found->IsOnStack()) {
    CFG_Report("[Velum]ERR1127: VLM_Manager_Utils:You are pushing a page that is already present on the stack !(Page Name "
               ": %s]\n",
               name);
  } else {
    mpo_Engine->GetPageStack().Push(found, flags != 0, static_cast<velum::Int8>(layer));
  }
}

void VLM_Manager::PopPage(u32 all, i32 layer, u32 quiet) {
  if (mb_Loading != 0 || mpo_Engine == nullptr) return;
  velum::PageStack& stack = mpo_Engine->GetPageStack();
  if (stack.GetPageCount() > 0) stack.Pop(all != 0, static_cast<velum::Int8>(layer), quiet != 0);
}

void VLM_Manager::PopAllPages() {
  if (mb_Loading != 0 || mpo_Engine == nullptr) return;
  velum::PageStack& stack = mpo_Engine->GetPageStack();
  while (stack.FindTopPage(false, 127) != nullptr) stack.Pop(true, 127, false);
}

void VLM_Manager::FindAndSetAreaVisibility(i32 area, i32 visible) {
  if (mb_Loading != 0) return;
  for (u32 i = 0; i < mo_Packages.size(); ++i)
    if (const velum::Package* package = mo_Packages[i]->mpo_Package)
      if (velum::Area* found = package->FindArea(velum::Id(static_cast<u32>(area)))) {
        found->SetVisibility(visible != 0, true);
        return;
      }
}

i32 VLM_Manager::GetTopLevelPageID() {
  const velum::Page* page = mpo_Engine != nullptr ? mpo_Engine->GetPageStack().FindTopPage(false, 127) : nullptr;
  return page != nullptr ? static_cast<i32>(page->GetId().GetValue()) : -1;
}

i32 VLM_Manager::GetObjectIDFromString(const char* name) {
  return name != nullptr ? static_cast<i32>(velum::Id(name).GetValue()) : -1;
}

i32 VLM_Manager::GetViewportWidth() {
  const velum::DisplayStack* display = velum::DisplayStack::GetSingleton();
  return display != nullptr ? display->GetReferenceWidth() : 640;
}

i32 VLM_Manager::GetViewportHeight() {
  const velum::DisplayStack* display = velum::DisplayStack::GetSingleton();
  return display != nullptr ? display->GetReferenceHeight() : 480;
}

// ---- Controllers. The pointer and button input, cursors and the property
// access come with the UI input and property work; until then they keep
// only what the controller records hold.

void VLM_Manager::SetActiveController(i32 controller, u32 active) {
  if (mb_Loading != 0 || controller < 0 || controller >= static_cast<i32>(VLM_kControllers)) return;
  mab_ControllerActive[controller] = active != 0 ? 1u : 0u;
  if (mpo_Engine != nullptr) mpo_Engine->GetPageStack().SetControllerActive(static_cast<velum::UInt8>(controller), active != 0);
}

void VLM_Manager::BindButtonToJoystick(i32 pointerButton, i32 joystickButton) {
  const i32 slot = pointerButton == 1 ? 0 : pointerButton == 2 ? 1 : pointerButton == 4 ? 2 : -1;
  if (slot >= 0) mau32_JoystickBindings[slot] = static_cast<u32>(joystickButton);
}

void VLM_Manager::PushMouseCursor(const char*, const char*) {}
void VLM_Manager::PopMouseCursor(const char*) {}
void VLM_Manager::MouseMove(i32, f32, f32) {}
void VLM_Manager::MouseDown(i32, i32) {}
void VLM_Manager::MouseUp(i32, i32) {}
void VLM_Manager::SetIntProperty(i32, i32, i32, i32, i32) {}
void VLM_Manager::SetFloatProperty(i32, i32, i32, f32, i32) {}
void VLM_Manager::SetStringProperty(i32, i32, i32, const char*, i32) {}
void VLM_Manager::SetWStringProperty(i32, i32, i32, const char16_t*, i32) {}
i32 VLM_Manager::GetIntProperty(i32, i32, i32) { return 0; }
f32 VLM_Manager::GetFloatProperty(i32, i32, i32) { return 0.0f; }
i32 VLM_Manager::GetGenericObjectIDFromString(const char*) { return -1; }

// ---- The package list.

VLM_PackageList* VLM_PackageList::GetInstance() {
  if (gpo_VlmPackages == nullptr) gpo_VlmPackages = new VLM_PackageList;
  return gpo_VlmPackages;
}

void VLM_PackageList::DestroyInstance() {
  delete gpo_VlmPackages;
  gpo_VlmPackages = nullptr;
}

u32 VLM_PackageList::Add(VLF* file) {
  if (mo_Files.x_Find(file) != kTOO_BadIndex) return 1;
  if (mo_Files.x_Add(file) == kTOO_BadIndex) return 0;
  ++mu32_Count;
  ++mu32_Pending;
  return 1;
}

u32 VLM_PackageList::Remove(VLF* file) {
  const u32 index = mo_Files.x_Find(file);
  if (index == kTOO_BadIndex) return 0;
  mo_Files.RemoveAt(index);
  --mu32_Count;
  if (file->b_IsVisited() == 0 && mu32_Pending > 0) --mu32_Pending;
  return 1;
}

void VLM_PackageList::LoadPending() {
  VLM_Interface* manager = VLM_Interface::GetManager();
  if (mo_Files.size() == 0 || manager == nullptr) return;
  const u32 active = manager->IsActive();
  manager->SetActive(0);
  // The files may change while they load: the list is read again at every step.
  for (u32 i = 0; i < mo_Files.size(); ++i) {
    VLF* file = mo_Files[i];
    if (file->b_IsVisited() != 0) continue;
    file->Visit();
    if (mu32_Pending > 0) --mu32_Pending;
  }
  manager->SetActive(active);
}

void VLM_InstallHooks() {
  ViD_go_WorldTeardownBeginHooks.b_Add([] {
    if (VLM_Interface* manager = VLM_Interface::GetManager()) manager->PopAllPages();
  });
}
