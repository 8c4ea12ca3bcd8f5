/*
 * Owns the UI library's engine and links it to the rest of the program. Packages, textures and
 * fonts are registered under keys; LoadPackage then turns a registered package into one whose
 * pages and areas can be found by id or name and pushed on the engine's page stack. Init must have
 * made the engine before packages can load or pages can be pushed. Pointer input is queued per
 * controller by the mouse calls and handed to the page stack by DeliverInput. Registry changes and
 * loads set mb_Loading, and pushing or popping pages does nothing while it is set.
 */
#include "ui/vlm_manager.h"

#include <cstring>

#include "base/config/cfg_text.h"
#include "base/bigfile/big_swap_table.h"
#include "base/text/std_print.h"
#include "base/text/std_string.h"
#include "engine/core/vid_hooks.h"
#include "input/io_input.h"
#include "input/io_joystick.h"
#include "ui/text/txt_text.h"
#include "ui/vlm_files.h"
#include "ui/vlm_services.h"
#include "velum/area.h"
#include "velum/displaystack.h"
#include "velum/element.h"
#include "velum/engine.h"
#include "velum/filename.h"
#include "velum/memory.h"
#include "velum/package.h"
#include "velum/page.h"
#include "visual/k3d_2d_renderer.h"
#include "visual/k3d_display.h"

namespace {

VLM_Interface* gpo_VlmManager = nullptr;
// The VLM_Manager built last, whereas gpo_VlmManager may point to another implementation put there
// by po_SwapManager; po_Get compares the two.
VLM_Manager* gpo_VlmInstance = nullptr;
VLM_PackageList* gpo_VlmPackages = nullptr;

// The library's allocation hooks on the engine arena.
void* vlm_p_Alloc(velum::UInt32 size, velum::UInt32) { return MEM_gpo_Main != nullptr ? MEM_gpo_Main->p_Alloc(size) : nullptr; }
// Blocks that arrive when the arena is already gone are ignored, as is null.
void vlm_Free(void* block) {
  if (block != nullptr && MEM_gpo_Main != nullptr) MEM_gpo_Main->Free(block);
}

K3D_2DRenderer* vlm_po_2DRenderer() { return K3D_gpo_Display != nullptr ? K3D_po_Get2DRenderer(K3D_gpo_Display) : nullptr; }

// Calls f(token, position) for each ';'-separated token of the list, its
// leading blanks skipped.
template <class F>
void vlm_ForEachToken(const char* list, F f) {
  // Empty tokens count too: "a;;b" calls f at positions 0, 1 and 2, and an empty list still gives
  // one call.
  u32 position = 0;
  for (const char* p = list;; ++position) {
    while (*p == ' ' || *p == '\t') ++p;
    // The token is not cut off at its ';': f sees the rest of the list behind it and must limit
    // its own comparison.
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
  // The first name given stays for the record's lifetime; later calls and null names change
  // nothing.
  if (target[0] == 0 && name != nullptr) STD_strncpy_s(target, sizeof target, name, VLM_kNameSize);
}

template <class T>
u32 vlm_u32_IndexOf(const TOOvector<T*>& list, const T* record) {
  // Compares the pointers themselves, not the keys. Callers pass a record they just found in the
  // same list, so the index is valid for RemoveAt.
  for (u32 i = 0; i < list.size(); ++i)
    if (list[i] == record) return i;
  return kTOO_BadIndex;
}

}  // namespace

// ---- The single manager.

VLM_Interface* VLM_Interface::GetManager() {
  // Only the object is made here; the UI library starts later, in Init.
  if (gpo_VlmManager == nullptr) gpo_VlmManager = new VLM_Manager;
  return gpo_VlmManager;
}

// Deletes whichever implementation is in place, including one that po_SwapManager put there.
u32 VLM_Interface::DestroyManager() {
  if (gpo_VlmManager == nullptr) return 0;
  delete gpo_VlmManager;
  gpo_VlmManager = nullptr;
  return 1;
}

// Nothing is deleted: the caller takes over the returned manager and has to put it back or delete
// it. After swapping in null, the next GetManager call makes a new VLM_Manager.
VLM_Interface* VLM_Interface::po_SwapManager(VLM_Interface* manager) {
  VLM_Interface* previous = gpo_VlmManager;
  gpo_VlmManager = manager;
  return previous;
}

// Gives null while another implementation is in place, so callers that need VLM_Manager's own
// members never reach into a foreign object.
VLM_Manager* VLM_Manager::po_Get() { return gpo_VlmManager == gpo_VlmInstance ? gpo_VlmInstance : nullptr; }

VLM_Manager::VLM_Manager() {
  gpo_VlmInstance = this;
  ResetControllers();
}

// The stack is emptied directly rather than through PopAllPages, which would do nothing if
// mb_Loading were still set. It must be empty before the engine is deleted.
VLM_Manager::~VLM_Manager() {
  // When a newer VLM_Manager has already taken the pointer, this one leaves it alone.
  if (gpo_VlmInstance == this) gpo_VlmInstance = nullptr;
  if (mpo_Engine != nullptr) {
    // The pages go with their packages' pools: none stays on the stack.
    velum::PageStack& stack = mpo_Engine->GetPageStack();
    while (stack.FindTopPage(false, 127) != nullptr) stack.Pop(true, 127, true);
    delete mpo_Engine;
  }
  mpo_Engine = nullptr;
}

// Brings all controllers back to inactive with nothing queued; SetActiveController has to be
// called again before DeliverInput serves any of them.
void VLM_Manager::ResetControllers() {
  for (u32 c = 0; c < VLM_kControllers; ++c) {
    mai16_PointerX[c] = mai16_PointerY[c] = 0;
    mau32_QueuedInput[c] = 0;
    mab_InputPending[c] = 0;
    mab_ControllerActive[c] = 0;
  }
  // The bindings follow the slot order of kVlmPointerButtons, not the button values: slot 0 is LB
  // (1), slot 1 is MB (4), slot 2 is RB (2).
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
  // The hooks are set before the engine is made, so that what the library allocates while starting
  // already comes from the engine arena.
  g_pfnVelumAlloc = &vlm_p_Alloc;
  g_pfnVelumFree = &vlm_Free;
  VLM_ClientFactory client;
  auto* engine = new VLM_Engine(&client);
  if (!VELUM_CHECK(engine != 0)) return;
  // The library has one engine at a time: if a singleton exists already, the new engine is dropped
  // and mpo_Engine stays null.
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
  // Set last, so a failed start leaves mpo_Engine null, which the page operations and DeliverInput
  // test before using it.
  mpo_Engine = engine;
}

// Registered packages, textures and fonts stay; only the controller state and the page stack are
// cleared, the latter not while mb_Loading is set.
void VLM_Manager::Reset() {
  ResetControllers();
  PopAllPages();
}

u32 VLM_Manager::IsAt30fps() {
  const K3D_2DRenderer* renderer = vlm_po_2DRenderer();
  return renderer != nullptr ? renderer->Is30fps() : 0u;
}

void VLM_Manager::SetTo30fps(u32 on) {
  // Lifts the 30 fps frame skipping in Update and Render until the next draw clears the flag.
  mb_ForcedRedraw = 1;
  if (K3D_2DRenderer* renderer = vlm_po_2DRenderer()) renderer->SetTo30fps(on);
}

void VLM_Manager::Render() {
  const velum::DisplayStack* display = velum::DisplayStack::GetSingleton();
  // A reference size of 0 would divide by zero, so the former scale is kept then. The scale is
  // refreshed even when nothing gets drawn: a 1280 wide screen over a reference width of 640 gives
  // 2.0.
  if (K3D_gpo_Display != nullptr && display != nullptr && display->GetReferenceWidth() != 0 &&
      display->GetReferenceHeight() != 0) {
    mf32_ScaleX = static_cast<f32>(K3D_gpo_Display->u32_GetScreenWidth()) / static_cast<f32>(display->GetReferenceWidth());
    mf32_ScaleY = static_cast<f32>(K3D_gpo_Display->u32_GetScreenHeight()) / static_cast<f32>(display->GetReferenceHeight());
  }
  if (mb_Active == 0 || mb_Visible == 0) return;
  const K3D_2DRenderer* renderer = vlm_po_2DRenderer();
  // At 30 fps Render skips the hold frames while Update skips the other ones, so updating and
  // drawing fall on different frames unless a redraw is forced.
  if (renderer != nullptr && renderer->Is30fps() != 0 && renderer->IsHoldFrame() != 0 && mb_ForcedRedraw == 0) return;
  if (mpo_Engine != nullptr) mpo_Engine->GetPageStack().Render();
  ++mu32_Draws;
  // Cleared only after a draw, so a redraw requested while the UI is hidden or inactive remains
  // due.
  mb_ForcedRedraw = 0;
}

// ---- Platforms and languages.

void VLM_Manager::SetPlatforms(const char* list) {
  // Null leaves the present list untouched, whereas any other text replaces it.
  if (list == nullptr) return;
  mo_Platforms.Clear();
  // An unknown token is reported and the rest of the list still gets read. The reported position
  // counts from 0, so the second token is number 1.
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
    // The list stores the index of the language, not its code. Two characters decide, regardless
    // of case, and a token matching no code is passed over without a report.
    for (u32 i = 0; i < TXT::kLanguageCount; ++i)
      if (STD_strncmpi(token, TXT::pz_GetLangCode(i), 2) == 0) {
        vlm_AddUnique(mo_Languages, i);
        // Leaves only the lambda, so the walk goes on with the next token.
        return;
      }
  });
}

// ---- Registry.

VLM_VelumFile* VLM_Manager::pt_FindFile(const TOOvector<VLM_VelumFile*>& list, u32 key) {
  // Key 0 stands for no key and is never found, even if a record holds it.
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

// Compares only as many characters as the given name has, so "abc" also finds a font named
// "abcdef"; the first match in registration order wins.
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
    // A key already listed keeps its first blob and only gains a reference, which takes one more
    // UnloadPackage to give back.
    ++record->mu32_RefCount;
  } else if (auto* fresh = new VLM_VelumFile) {
    fresh->mh_Key = key;
    fresh->mpo_Blob = blob;
    // A record the list could not take has no other owner, so it is deleted here.
    if (mo_Packages.x_Add(fresh) == kTOO_BadIndex) delete fresh;
  }
  mb_Loading = 0;
  return true;
}

void VLM_Manager::SetPackageName(u32 key, const char* name) {
  for (u32 i = 0; i < mo_Packages.size(); ++i)
    if (mo_Packages[i]->mh_Key == key) vlm_NameOnce(mo_Packages[i]->maz_Name, name);
}

// Loads a package that RegisterPackage has listed and whose blob holds data; the library is asked
// for it by the record's name, so SetPackageName has to come first. mpt_PackageBeingLoaded points
// to the record only during the call and is null again on every way out.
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
  // A repeated load succeeds with a warning and keeps the package that is already there.
  if (record->mb_Loaded != 0) {
    CFG_Report("[VeLUm]WAR2001: VLM_Manager: Package Loading: Package $k%0x is already loaded ! LoadPackage shouldn't be "
               "called twice for the same package...\n",
               key);
    mpt_PackageBeingLoaded = nullptr;
    return true;
  }
  mb_Loading = 1;
  // Starts as a failure: without an engine no load happens, and the value 1 leads to the report by
  // number at the end.
  velum::Int32 error = 1;
  velum::Package* package = nullptr;
  if (mpo_Engine != nullptr) {
    velum::FileNameStd base;
    package = mpo_Engine->LoadPackageRelative(&base, record->maz_Name, &error);
  }
  mb_Loading = 0;
  mpt_PackageBeingLoaded = nullptr;
  // Both conditions must hold; until then the record stays unloaded, so a later call may try
  // again.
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

// Pages are among a package's areas, so the page is looked for by address among them. A null
// package holds none.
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
  // With a count of 2 this call leaves 1 and returns; the next one reaches 0 and really unloads.
  if (--record->mu32_RefCount > 0) return;
  if (mpo_Engine != nullptr && record->mpo_Package != nullptr) {
    const velum::PageStack& stack = mpo_Engine->GetPageStack();
    // Removing the package takes its pages along, so none may stay on the stack. A single one of
    // them is enough to pop everything, after which there is nothing left to search.
    for (i32 i = stack.GetPageCount() - 1; i >= 0; --i) {
      const velum::PageStack::Entry* entry = stack.GetEntry(i);
      if (entry != nullptr && b_PackageHoldsPage(record->mpo_Package, entry->m_page)) {
        PopAllPages();
        break;
      }
    }
  }
  // This has to come after the popping above, as PopAllPages does nothing while the flag is set.
  // The old value is restored at the end, so unloading in the middle of a load does not end the
  // loading state early.
  const u32 saved = mb_Loading;
  mb_Loading = 1;
  if (mpo_Engine != nullptr && record->mpo_Package != nullptr) mpo_Engine->RemovePackage(&record->mpo_Package);
  // The record leaves the list before it is deleted, so no search meets freed memory.
  mo_Packages.RemoveAt(vlm_u32_IndexOf(mo_Packages, record));
  delete record;
  mb_Loading = saved;
}

// Returns the address of the texture pointer inside the record, for the caller to fill or replace.
// The list holds pointers, so its growth doesn't move the slot; it stays valid until the
// UnloadTexture call that deletes the record. Null means the record could not be made or listed.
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
  // The comparison sees the count before the decrement: 1 means this was the last reference and
  // gives 1, while 3 becomes 2 and gives 0.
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

// Takes no reference, so the slot lives only as long as the RegisterTexture calls keep the record.
K3D_texture** VLM_Manager::GetAlphaTextureSlot(u32 key) {
  VLM_TextureInfo* record = pt_FindTexture(key);
  return record != nullptr ? &record->mpo_AlphaTexture : nullptr;
}

// Fonts are not counted, unlike packages and textures: a second registration is refused with
// false, and one UnloadFont removes the font.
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
  // The packages' and textures' naming methods compare the key as given; here it goes through
  // LOA_h_SwapRef first, while RegisterFont stores its key unchanged.
  const u32 swapped = LOA_h_SwapRef(key);
  for (u32 i = 0; i < mo_Fonts.size(); ++i)
    if (mo_Fonts[i]->mh_Key == swapped) vlm_NameOnce(mo_Fonts[i]->maz_Name, name);
}

// ---- Pages.

velum::Area* VLM_Manager::po_FindArea(u32 id) const {
  // Goes through the packages in registration order and skips those not loaded yet; if two hold
  // the same id, the earlier one wins.
  for (u32 i = 0; i < mo_Packages.size(); ++i)
    if (const velum::Package* package = mo_Packages[i]->mpo_Package)
      if (velum::Area* area = package->FindArea(velum::Id(id))) return area;
  return nullptr;
}

velum::Page* VLM_Manager::FindPage(u32 id) const {
  velum::Area* area = po_FindArea(id);
  return area != nullptr ? area->As<velum::Page>() : nullptr;
}

velum::Page* VLM_Manager::FindPageByName(const char* name) const {
  // The name is turned into its id, so names and numbers end in the same search.
  return name != nullptr ? FindPage(velum::Id(name).GetValue()) : nullptr;
}

velum::Area* VLM_Manager::FindAreaByName(const char* name) const {
  return name != nullptr ? po_FindArea(velum::Id(name).GetValue()) : nullptr;
}

void VLM_Manager::PushPageFromID(i32 page, u32 flags, i32 layer) {
  if (mb_Loading != 0 || mpo_Engine == nullptr) return;
  velum::Page* found = FindPage(static_cast<u32>(page));
  if (found == nullptr) {
    CFG_Report("[VeLUm]WAR2005: VLM_Manager: Unable to find page with id '%u'\n", static_cast<u32>(page));
    return;
  }
  // A page already on the stack is left where it is without a word, whereas PushPageFromName
  // reports it. The layer is narrowed to eight bits, so it must lie between -128 and 127 to keep
  // its value.
  if (!found->IsOnStack()) mpo_Engine->GetPageStack().Push(found, flags != 0, static_cast<velum::Int8>(layer));
}

void VLM_Manager::PushPageFromName(const char* name, u32 flags, i32 layer) {
  if (mb_Loading != 0 || mpo_Engine == nullptr || name == nullptr) return;
  velum::Page* found = FindPageByName(name);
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
  // Ends when no page is found up to layer 127, the highest an Int8 can hold. The last argument is
  // false here, while the destructor passes true.
  velum::PageStack& stack = mpo_Engine->GetPageStack();
  while (stack.FindTopPage(false, 127) != nullptr) stack.Pop(true, 127, false);
}

void VLM_Manager::FindAndSetAreaVisibility(i32 area, i32 visible) {
  if (mb_Loading != 0) return;
  if (velum::Area* found = po_FindArea(static_cast<u32>(area))) found->SetVisibility(visible != 0, true);
}

// ---- Element display order.

namespace {

bool vlm_b_BothGiven(const velum::Area* area, const velum::Element* element, const char* operation) {
  if (area != nullptr && element != nullptr) return true;
  // The addresses are cut to 32 bits for printing, so a 64-bit build shows only their lower half.
  CFG_Report("[VeLUm]ERR1117: %s: the main area (%0x) or current element (%0x) are invalid pointers\n", operation,
             static_cast<u32>(reinterpret_cast<uintptr_t>(area)), static_cast<u32>(reinterpret_cast<uintptr_t>(element)));
  return false;
}

void vlm_ReportNotInArea(const velum::Area* area, const velum::Element* element, const char* operation) {
  CFG_Report("[VeLUm]WAR2012: %s: the main area (%u) doesn't point to the given element (%u)\n", operation,
             area->GetId().GetValue(), element->GetId().GetValue());
}

}  // namespace

// The order of an area's elements is their display order, with the last one on top. Taking the
// element out and adding it again puts it at the end; it is found by id, so the area's own element
// is the one moved.
void VLM_Manager::BringElementToTop(velum::Area* area, velum::Element* element) {
  if (!vlm_b_BothGiven(area, element, "BringElementToTop")) return;
  velum::Element* found = area->FindElement(element->GetId());
  if (found == nullptr) {
    vlm_ReportNotInArea(area, element, "BringElementToTop");
    return;
  }
  area->RemoveElement(found);
  area->AddElement(found);
}

// Returns -1 both for missing pointers and for an element outside the area; the report tells them
// apart.
i32 VLM_Manager::GetElementDisplayOrder(velum::Area* area, velum::Element* element) {
  if (!vlm_b_BothGiven(area, element, "GetElementDisplayOrder")) return -1;
  const i32 index = area->GetElementIndex(element);
  if (index < 0) vlm_ReportNotInArea(area, element, "GetElementDisplayOrder");
  return index < 0 ? -1 : index;
}

void VLM_Manager::SetElementDisplayOrder(velum::Area* area, velum::Element* element, i32 order) {
  if (order < 0) {
    CFG_Report("[VeLUm]ERR1118: SetElementDisplayOrder: can't set the display order to a value inferior to 0 ! \n");
    return;
  }
  if (!vlm_b_BothGiven(area, element, "SetElementDisplayOrder")) return;
  if (area->GetElementIndex(element) < 0) {
    vlm_ReportNotInArea(area, element, "SetElementDisplayOrder");
    return;
  }
  // The order is the index the element has afterwards, because it is taken out first. In an area
  // of 4 elements 3 remain: order 2 inserts before the last of them, and 3 or more appends.
  area->RemoveElement(element);
  if (order < static_cast<i32>(area->GetElementCount()))
    area->InsertElement(element, order);
  else
    area->AddElement(element);
}

// Unlike its neighbours it reports nothing: missing pointers, an empty area and a foreign element
// all give 0. With 3 elements only index 2 is on top.
u32 VLM_Manager::IsElementOnTop(velum::Area* area, velum::Element* element) {
  if (area == nullptr || element == nullptr || area->GetElementCount() == 0) return 0;
  const i32 index = area->GetElementIndex(element);
  return index >= 0 && index == static_cast<i32>(area->GetElementCount()) - 1 ? 1u : 0u;
}

i32 VLM_Manager::GetTopLevelPageID() {
  const velum::Page* page = mpo_Engine != nullptr ? mpo_Engine->GetPageStack().FindTopPage(false, 127) : nullptr;
  return page != nullptr ? static_cast<i32>(page->GetId().GetValue()) : -1;
}

// The id is worked out from the name alone, so getting one doesn't prove that such an object
// exists.
i32 VLM_Manager::GetObjectIDFromString(const char* name) {
  return name != nullptr ? static_cast<i32>(velum::Id(name).GetValue()) : -1;
}

// Until the display stack exists, 640 by 480 is assumed; MouseMove scales its positions with these
// sizes too.
i32 VLM_Manager::GetViewportWidth() {
  const velum::DisplayStack* display = velum::DisplayStack::GetSingleton();
  return display != nullptr ? display->GetReferenceWidth() : 640;
}

i32 VLM_Manager::GetViewportHeight() {
  const velum::DisplayStack* display = velum::DisplayStack::GetSingleton();
  return display != nullptr ? display->GetReferenceHeight() : 480;
}

// ---- Controllers.

namespace {

// The pointer buttons in the order the emulation runs them: LB, MB, RB.
constexpr u32 kVlmPointerButtons[3] = {1, 4, 2};

// Gives 0 for button 1, 1 for button 4 and 2 for button 2. Anything else gives -1, including
// combinations such as 3.
i32 vlm_i32_ButtonSlot(i32 button) {
  for (i32 i = 0; i < 3; ++i)
    if (static_cast<i32>(kVlmPointerButtons[i]) == button) return i;
  return -1;
}

}  // namespace

void VLM_Manager::SetActiveController(i32 controller, u32 active) {
  if (mb_Loading != 0 || controller < 0 || controller >= static_cast<i32>(VLM_kControllers)) return;
  const auto c = static_cast<velum::UInt8>(controller);
  if (mpo_Engine != nullptr) {
    velum::PageStack& stack = mpo_Engine->GetPageStack();
    if (active != 0) {
      stack.SetControllerActive(c, true);
      stack.SetControllerState(c, true);
    } else {
      // The state is switched off while the controller still counts as active; deactivating it
      // comes second.
      if (stack.IsPointerActive(c)) stack.SetControllerState(c, false);
      stack.SetControllerActive(c, false);
    }
  }
  // Recorded even without an engine; DeliverInput passes over controllers whose entry is 0.
  mab_ControllerActive[controller] = active & 0xFF;
}

void VLM_Manager::BindButtonToJoystick(i32 pointerButton, i32 joystickButton) {
  const i32 slot = vlm_i32_ButtonSlot(pointerButton);
  if (slot < 0) {
    CFG_Report("[VeLUm]WAR2011: Mouse binding: button %i is unknown. Use LB(%i), MB(%i) or RB(%i)\n", pointerButton, 1, 4, 2);
    return;
  }
  // One binding serves all controllers. A joystick button of 0 switches the emulation of this
  // pointer button off, as EmulateButtons skips it.
  mau32_JoystickBindings[slot] = static_cast<u32>(joystickButton);
}

u32 VLM_Manager::u32_GetJoystickBinding(u32 button) const {
  const i32 slot = vlm_i32_ButtonSlot(static_cast<i32>(button));
  // An answer of 0 means either an unknown button or one that is bound to nothing.
  return slot >= 0 ? mau32_JoystickBindings[slot] : 0u;
}

void VLM_Manager::PushMouseCursor(const char* page, const char* cursor) {
  if (mb_Loading != 0 || page == nullptr || cursor == nullptr) return;
  velum::Page* found = FindPageByName(page);
  if (found == nullptr) {
    CFG_Report("[VeLUm]WAR2007: VLM_Manager: Unable to find page '%s'\n", page);
    return;
  }
  // The cursor is an ordinary area, searched in all loaded packages and not only in the page's
  // own.
  velum::Area* area = FindAreaByName(cursor);
  if (area == nullptr) {
    CFG_Report("[VeLUm]WAR2006: VLM_Manager: Unable to find cursor '%s'\n", cursor);
    return;
  }
  found->PushCursor(area, true);
}

void VLM_Manager::PopMouseCursor(const char* page) {
  if (mb_Loading != 0 || page == nullptr) return;
  velum::Page* found = FindPageByName(page);
  if (found == nullptr) {
    CFG_Report("[VeLUm]WAR2007: VLM_Manager: Unable to find page '%s'\n", page);
    return;
  }
  found->PopCursor();
}

// Callers use the controller as an array index right after this check, so it must come first.
bool VLM_Manager::b_KnownController(i32 controller, const char* operation) {
  if (controller >= 0 && controller < static_cast<i32>(VLM_kControllers)) return true;
  CFG_Report("[VeLUm]WAR2009: %s: Unknown controller id %i\n", operation, controller);
  return false;
}

void VLM_Manager::MouseMove(i32 controller, f32 x, f32 y) {
  if (!b_KnownController(controller, "MouseMove")) return;
  // Positions are fractions of the viewport: at a width of 640, 0.5 gives 320 and everything above
  // 1 gives 640. Nothing is sent yet; DeliverInput passes the position on.
  x = x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
  y = y < 0.0f ? 0.0f : y > 1.0f ? 1.0f : y;
  mai16_PointerX[controller] = static_cast<i16>(static_cast<f32>(GetViewportWidth()) * x);
  mai16_PointerY[controller] = static_cast<i16>(static_cast<f32>(GetViewportHeight()) * y);
  mab_InputPending[controller] = 1;
}

// Expects a controller already checked by the caller, because it indexes the arrays without a test
// of its own.
void VLM_Manager::QueueButton(i32 controller, i32 button, u32 kind) {
  if (vlm_i32_ButtonSlot(button) < 0) {
    CFG_Report("[VeLUm]WAR2010: Mouse cursor: button %i is unknown. Use LB(%i), MB(%i) or RB(%i)\n", button, 1, 4, 2);
    return;
  }
  // The lower 12 bits collect buttons, and the mask drops the earlier kind so that the latest one
  // counts for all of them. Presses of 1 and 4 before a delivery go out as one press with code 5;
  // a release of 4 after a press of 1 goes out as a release of 5.
  mau32_QueuedInput[controller] = ((mau32_QueuedInput[controller] | static_cast<u32>(button)) & 0xFFFu) | kind;
  mab_InputPending[controller] = 1;
}

void VLM_Manager::MouseDown(i32 controller, i32 button) {
  if (b_KnownController(controller, "MouseDown")) QueueButton(controller, button, VLM_kQueuedPress);
}

void VLM_Manager::MouseUp(i32 controller, i32 button) {
  if (b_KnownController(controller, "MouseUp")) QueueButton(controller, button, VLM_kQueuedRelease);
}

void VLM_Manager::EmulateButtons(u32 controller) {
  // The mouse takes part only for a controller without a pad; with a pad connected, just its bound
  // buttons count.
  const bool noPad = IO_b_JoystickHere(static_cast<i32>(controller), 0) == 0;
  for (u32 i = 0; i < 3; ++i) {
    const u32 binding = mau32_JoystickBindings[i];
    if (binding == 0) continue;
    const u32 button = kVlmPointerButtons[i];
    const auto pad = static_cast<i32>(controller);
    // Releases are tested first, so a button that reports both in one frame is queued as released.
    if ((noPad && IO_b_MouseButtonJustReleased(button) != 0) || IO_b_JoystickButtonJustReleased(pad, binding) != 0)
      QueueButton(static_cast<i32>(controller), static_cast<i32>(button), VLM_kQueuedRelease);
    else if ((noPad && IO_b_MouseButtonJustPressed(button) != 0) || IO_b_JoystickButtonJustPressed(pad, binding) != 0)
      QueueButton(static_cast<i32>(controller), static_cast<i32>(button), VLM_kQueuedPress);
  }
}

void VLM_Manager::DeliverInput() {
  if (mpo_Engine == nullptr) return;
  velum::PageStack& stack = mpo_Engine->GetPageStack();
  for (u32 c = 0; c < VLM_kControllers; ++c) {
    // An inactive controller keeps what was queued for it until it becomes active.
    if (mab_ControllerActive[c] == 0) continue;
    // Runs before the pending flag is read, so buttons pressed in this frame are delivered in this
    // frame.
    EmulateButtons(c);
    velum::PointerInput input;
    input.m_controller = static_cast<velum::UInt8>(c);
    input.m_position = velum::Point{mai16_PointerX[c], mai16_PointerY[c]};
    if (mab_InputPending[c] != 0) {
      stack.SetControllerState(static_cast<velum::UInt8>(c), true);
      // The move goes ahead of the button, so that a press or release takes effect at the new
      // position.
      stack.PointerMove(input);
      const u32 word = mau32_QueuedInput[c];
      // With key input off the buttons stay queued, though the pending flag is cleared below: they
      // go out with the first new input after it is switched on again.
      if (mb_KeyInput != 0 && (word & (VLM_kQueuedPress | VLM_kQueuedRelease)) != 0) {
        input.m_buttonCode = word & 0xFFFu;
        if ((word & VLM_kQueuedPress) != 0)
          stack.PointerPress(input);
        else
          stack.PointerRelease(input);
        mau32_QueuedInput[c] = 0;
      }
    }
    mab_InputPending[c] = 0;
  }
}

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

// Adding a listed descriptor again counts as success but raises no count, so one Remove takes it
// out.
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
  // LoadPending has already taken visited descriptors off the pending count. The test for 0 keeps
  // the unsigned count from wrapping round.
  if (file->b_IsVisited() == 0 && mu32_Pending > 0) --mu32_Pending;
  return 1;
}

void (*VLM_gpfn_IdleHook)() = nullptr;

void VLM_WaitWhileLoading() {
  if (VLM_gpfn_IdleHook != nullptr) VLM_gpfn_IdleHook();
}

void VLM_PackageList::LoadPending(u32 threaded) {
  VLM_Interface* manager = VLM_Interface::GetManager();
  if (mo_Files.size() == 0 || manager == nullptr) return;
  // The previous state is restored at the end, so a manager that was inactive before the load
  // remains inactive.
  const u32 active = manager->IsActive();
  manager->SetActive(0);
  velum::Engine* engine = velum::Engine::GetSingleton();
  if (engine != nullptr && threaded != 0) engine->SetLoadCallback(&VLM_WaitWhileLoading);
  // The files may change while they load: the list is read again at every step.
  for (u32 i = 0; i < mo_Files.size(); ++i) {
    VLF* file = mo_Files[i];
    // Descriptors visited in an earlier call are passed over, so calling this again loads only
    // what was added since.
    if (file->b_IsVisited() != 0) continue;
    file->Visit();
    if (mu32_Pending > 0) --mu32_Pending;
  }
  manager->SetActive(active);
  // Cleared whether or not this call set it, so later loads don't run the wait callback by
  // accident.
  if (engine != nullptr) engine->SetLoadCallback(nullptr);
}

void VLM_InstallHooks() {
  ViD_go_WorldTeardownBeginHooks.b_Add([] {
    // The lookup happens at teardown and so reaches a swapped-in manager as well. If there is
    // none, GetManager makes one, whose PopAllPages returns at once for lack of an engine.
    if (VLM_Interface* manager = VLM_Interface::GetManager()) manager->PopAllPages();
  });
}
