/*
 * Ties script instances to plug-in code. An instance's record asks the shared manager for the
 * module its model names, takes the factory from it and has the factory create the model object
 * that later calls go through. The manager keeps one entry per loaded name with plain pointers to
 * the records using it, so a record has to be released before its memory goes away. Unloading runs
 * in reverse: the factory destroys the model objects, then the module's shutdown runs, and only
 * then is the module closed.
 */
#include "script/scr_iadll.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "base/config/cfg_text.h"
#include "base/files/std_file.h"
#include "base/timer/tim_frame_timer.h"
#include "engine/core/vid_engine.h"
#include "platform/sys/modules.h"
#include "script/scr_modifier.h"

u32 SCR_gb_IADllEnabled = 1;
SCR_IADll_Manager* SCR_IADll_Manager::mpo_Singleton = nullptr;

namespace {

// Reports a refused plug-in once per name.
void ReportRefusal(const char* name, sys::ModuleRefusal why) {
  // The list lasts as long as the process and holds names only, so a name refused once stays
  // silent even when a later refusal has another reason.
  static std::vector<std::string> reported;
  for (const std::string& r : reported)
    if (strcasecmp(r.c_str(), name) == 0) return;
  reported.emplace_back(name);
  CFG_Report("[SCR]WAR0002: AI plug-in %s not loaded: %s\n", name, sys::pz_ModuleRefusalText(why));
}

// Removes element i by moving the last one into its place.
template <class T>
void RemoveAt(std::vector<T>& v, std::size_t i) {
  // Order is not kept: removing element 0 of a, b, c leaves c, b. The vector must not be empty.
  if (i + 1 != v.size()) v[i] = std::move(v.back());
  v.pop_back();
}

}  // namespace

// Only the ending is swapped: "x.DLL" has length 5, so one character is kept and ".so" follows. A
// result that did not fit whole is refused, so a shortened name is not tried.
bool SCR_b_IADllFileName(const char* name, char* out, u32 size) {
  if (name == nullptr || name[0] == 0) return false;
  const std::size_t length = strnlen(name, 128);
  if (length >= 128) return false;
  const bool dll = length >= 4 && strcasecmp(name + length - 4, ".dll") == 0;
  const int written = dll ? std::snprintf(out, size, "%.*s.so", static_cast<int>(length - 4), name)
                          : std::snprintf(out, size, "%s", name);
  return written > 0 && static_cast<u32>(written) < size;
}

// ---- The manager.

SCR_IADll_Manager* SCR_IADll_Manager::oGet() {
  if (mpo_Singleton == nullptr) mpo_Singleton = new (std::nothrow) SCR_IADll_Manager;
  return mpo_Singleton;
}

void SCR_IADll_Manager::oRelease() {
  delete mpo_Singleton;
  mpo_Singleton = nullptr;
}

SCR_IADll_Manager::~SCR_IADll_Manager() { UnLoadAllDlls(); }

void* SCR_IADll_Manager::LoadDll(const char* name, SCR_IADll* user) {
  if (name == nullptr || name[0] == 0) return nullptr;
  // Modules already loaded are shared before the switch is looked at, so SCR_gb_IADllEnabled set
  // to 0 stops new loads only.
  for (SCR_tt_IADllEntry_& entry : m_Entries) {
    if (strncasecmp(entry.az_Name, name, sizeof entry.az_Name) != 0) continue;
    entry.apt_Users.push_back(user);
    ++entry.i32_RefCount;
    return entry.p_Module;
  }
  if (SCR_gb_IADllEnabled == 0) return nullptr;
  char file[sizeof SCR_tt_IADllEntry_::az_Name];
  // Preset because the loader is not called for a name that SCR_b_IADllFileName turns down; such a
  // name is then reported as a bad one.
  sys::ModuleRefusal why = sys::ModuleRefusal::kBadName;
  void* module = SCR_b_IADllFileName(name, file, sizeof file)
                     ? sys::ModuleOpenChecked(STD_IOGetExecPath(), file, &why, true)
                     : nullptr;
  if (module == nullptr) {
    if (why != sys::ModuleRefusal::kNotFound) ReportRefusal(name, why);
    return nullptr;
  }
  SCR_tt_IADllEntry_ entry{};
  std::snprintf(entry.az_Name, sizeof entry.az_Name, "%s", name);
  entry.p_Module = module;
  entry.pfn_Init = reinterpret_cast<void (*)()>(sys::p_ModuleSymbol(module, "IADll_Init"));
  entry.pfn_Shutdown = reinterpret_cast<void (*)()>(sys::p_ModuleSymbol(module, "IADll_Shutdown"));
  // Runs before the caller can look up the factory, so the module is initialised when its first
  // model is created.
  if (entry.pfn_Init != nullptr) entry.pfn_Init();
  entry.i32_RefCount = 1;
  entry.apt_Users.push_back(user);
  m_Entries.push_back(std::move(entry));
  return module;
}

void SCR_IADll_Manager::UnLoadDll(void* module, SCR_IADll* user) {
  u32 index = 0;
  while (index < m_Entries.size() && m_Entries[index].p_Module != module) ++index;
  if (index == m_Entries.size()) return;
  SCR_tt_IADllEntry_& entry = m_Entries[index];
  if (user != nullptr) {
    u32 u = 0;
    while (u < entry.apt_Users.size() && entry.apt_Users[u] != user) ++u;
    // A record that does not use this module releases nothing.
    if (u == entry.apt_Users.size()) return;
    --entry.i32_RefCount;
    RemoveAt(entry.apt_Users, u);
    // Unload calls the factory, which is code inside the module, so it has to come before
    // ReleaseEntry closes that module.
    user->Unload();
    if (entry.i32_RefCount != 0) return;
  }
  ReleaseEntry(index);
}

void SCR_IADll_Manager::UnLoadAllDlls() {
  while (!m_Entries.empty()) ReleaseEntry(0);
}

void SCR_IADll_Manager::ReleaseEntry(u32 index) {
  SCR_tt_IADllEntry_& entry = m_Entries[index];
  while (!entry.apt_Users.empty()) {
    --entry.i32_RefCount;
    SCR_IADll* first = entry.apt_Users.front();
    RemoveAt(entry.apt_Users, 0);
    first->Unload();
  }
  if (entry.pfn_Shutdown != nullptr) entry.pfn_Shutdown();
  sys::ModuleClose(entry.p_Module);
  // Another entry may move into this index, so the reference taken above must not be used after
  // this.
  RemoveAt(m_Entries, index);
}

// ---- The plug-in record.

void SCR_IADll::Init(SCR* owner) {
  po_Owner = owner;
  p_Module = nullptr;
  pfn_Factory = nullptr;
  po_Model = nullptr;
}

void SCR_IADll::Load() {
  // A held module makes this do nothing, so Reinit can call it repeatedly without entering the
  // record twice among the users.
  if (p_Module != nullptr || po_Owner == nullptr || po_Owner->mpt_Model == nullptr) return;
  SCR_IADll_Manager* manager = SCR_IADll_Manager::oGet();
  if (manager == nullptr) return;
  const SCR_tt_Model_* model = po_Owner->mpt_Model;
  p_Module = manager->LoadDll(model->az_PlugInDll, this);
  if (p_Module == nullptr) return;
  pfn_Factory = reinterpret_cast<SCR_tdpfn_IADllFactory>(sys::p_ModuleSymbol(p_Module, model->az_PlugInFactory));
  // The module stays held even without a factory: the record is still counted as a user, and
  // Release is still needed.
  if (pfn_Factory == nullptr) return;
  po_Model = pfn_Factory(nullptr);
  if (po_Model != nullptr) po_Model->po_Owner = po_Owner;
}

SCR_IADll_Model* SCR_IADll::Unload() {
  SCR_IADll_Model* result = nullptr;
  if (po_Model != nullptr && pfn_Factory != nullptr) result = pfn_Factory(po_Model);
  pfn_Factory = nullptr;
  p_Module = nullptr;
  po_Model = nullptr;
  return result;
}

void SCR_IADll::Release() {
  // UnLoadDll calls back into Unload, which clears p_Module, so a second Release does nothing. The
  // singleton is read directly because oGet would create a manager just to release from it.
  if (p_Module != nullptr && SCR_IADll_Manager::mpo_Singleton != nullptr)
    SCR_IADll_Manager::mpo_Singleton->UnLoadDll(p_Module, this);
}

void SCR_IADll::Reinit(SCR* owner) {
  po_Owner = owner;
  if (owner != nullptr && owner->mpt_Model != nullptr && owner->mpt_Model->az_PlugInDll[0] != 0) Load();
  if (po_Model != nullptr) po_Model->ReInit();
}

void SCR_IADll::Update() {
  if (po_Model != nullptr) po_Model->Update(TIM_gf_DT);
}

i32 SCR_IADll::i_Callback(u32 type, ViD_tt_Stock_* stock) {
  return po_Model != nullptr ? po_Model->Callback(type, stock) : -2;
}

// ---- The plug-in model base.

SCR_IADll_Model::~SCR_IADll_Model() = default;
// A model that does not override this answers -1, which differs from the -2 that i_Callback gives
// when there is no model.
i32 SCR_IADll_Model::Callback(u32, ViD_tt_Stock_*) { return -1; }
void SCR_IADll_Model::ReInit() {}
void SCR_IADll_Model::Update(f32) {}

void* SCR_IADll_Model::GetDefaultVars() { return po_Owner != nullptr ? po_Owner->mpu8_CurBlock : nullptr; }
const void* SCR_IADll_Model::GetDefaultVars_InitValues() {
  return po_Owner != nullptr ? po_Owner->mpu8_InitBlock : nullptr;
}

void SCR_IADll_Model::CallSCRCallback(i32 type, ViD_tt_Stock_* stock) {
  if (ViD_gpo_Engine != nullptr) ViD_gpo_Engine->CallCallback(static_cast<u32>(type), stock);
}

SCR_IADll_Model* SCR_IADll_Model::po_GetModel(SCR*) {
  return po_Owner != nullptr && po_Owner->mpt_IADll != nullptr ? po_Owner->mpt_IADll->po_Model : nullptr;
}

void* SCR_IADll_Model::operator new(std::size_t size) { return SCR_go_Malloc(static_cast<u32>(size)); }
void SCR_IADll_Model::operator delete(void* p) { SCR_go_Free(p); }

void SCR_IADll_Model::ForceTheLinker() {}
