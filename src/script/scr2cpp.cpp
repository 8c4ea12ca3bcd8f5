/*
 * Switches the engine between interpreted scripts and a compiled script module, and offers the
 * services that compiled code calls back into. SCR2CPP_b_LoadDll derives the module's name from
 * the project path, resolves its exports into g_Switch and runs its game initialisation; if a step
 * fails, everything is unloaded again. The SCR2CPP_Call functions forward through that table and
 * give a neutral result when an entry is null. After a successful load, SCR2CPP_AfterLoading sets
 * up the global library and the universe's compiled state. The services work on the instance
 * passed in or on the current call frame.
 */
#include "script/scr2cpp.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/config/cfg_text.h"
#include "base/files/std_file.h"
#include "base/loader/loa_loader.h"
#include "base/memory/memory_arena.h"
#include "base/bigfile/big_file.h"
#include "engine/core/vid_engine.h"
#include "platform/sys/modules.h"
#include "script/scr_exec.h"
#include "script/scr_lib.h"
#include "script/scr_modifier.h"
#include "script/scr_natives_modifier.h"
#include "script/scr_module.h"
#include "script/scr_stack.h"

namespace {

// The default values mean "no module", so assigning Switch{} resets everything. Entries can be
// filled while b_Active is still 0, as they are while the module's game initialisation runs.
struct Switch {
  u32 b_Active = 0;
  void* p_Module = nullptr;
  i32 (*pfn_InitializeGame)() = nullptr;
  i32 (*pfn_WorCompiled)() = nullptr;
  void (*pfn_InitializeModels)() = nullptr;
  void (*pfn_InitializeGlobalLibrary)() = nullptr;
  void (*pfn_DestroyModel)(void*) = nullptr;
  SCR2CPP_tdpfn_CreateModel (*pfn_GetCreateModelFunction)(u32) = nullptr;
  SCR2CPP_tdpfn_Track (*pfn_GetModelTrackFunction)(u32) = nullptr;
  SCR2CPP_tdpfn_Rule (*pfn_GetModelRuleFunctions)(u32, u16, SCR2CPP_tdpfn_Rule*, SCR2CPP_tdpfn_Rule*) = nullptr;
  SCR2CPP_tdpfn_Trigger (*pfn_GetTriggerFunction)(u32, const char*) = nullptr;
};
Switch g_Switch;

// Triggers are referred to by their place in this table plus one. Entries are only appended until
// an unload clears the table, so an index stays good for as long as the module is loaded.
std::vector<SCR2CPP_tdpfn_Trigger>& Handlers() {
  static std::vector<SCR2CPP_tdpfn_Trigger> table;
  return table;
}

// Resolves one export into its entry; false when it is missing.
template <class F>
bool b_Resolve(void* module, const char* name, F* entry) {
  void* address = sys::p_ModuleSymbol(module, name);
  *entry = reinterpret_cast<F>(address);
  return address != nullptr;
}

// The wait timer of the running piece: the rule's while a rule runs, else
// the frame's track's; null while neither runs.
f32* pf_MetaWait() {
  const SCR_tt_CallFrame_& f = SCR_CurFrame();
  SCR* instance = f.po_Instance;
  if (instance == nullptr) return nullptr;
  // The rule is tested before the track, so a frame that has both uses the rule's timer. A
  // negative index means none and is ruled out before the unsigned comparison, where it would turn
  // into a huge number.
  if (f.i32_Rule >= 0 && static_cast<u32>(f.i32_Rule) < instance->mu32_RuleExecCount)
    return &instance->mpt_RuleExecs[f.i32_Rule].f32_Wait;
  if (f.i32_Track >= 0 && static_cast<u32>(f.i32_Track) < SCR_kTrackCount) return &instance->maf32_TrackWait[f.i32_Track];
  return nullptr;
}

// Labels are kept per track only, so the frame's rule plays no part here. Null without an instance
// or a valid track index.
u32* pu32_MetaLabel() {
  const SCR_tt_CallFrame_& f = SCR_CurFrame();
  if (f.po_Instance == nullptr || f.i32_Track < 0 || static_cast<u32>(f.i32_Track) >= SCR_kTrackCount) return nullptr;
  return &f.po_Instance->mau32_TrackMeta[f.i32_Track];
}

}  // namespace

// ---- The switch.

bool SCR2CPP_b_ModuleName(const char* bigFilePath, char* out, u32 size) {
  // Builds "<project>_f.so" from the file name without folder or extension: "data/Game.bf" gives
  // "Game_f.so". Both kinds of slash end a folder.
  if (bigFilePath == nullptr || bigFilePath[0] == 0 || size == 0) return false;
  const char* start = bigFilePath;
  for (const char* p = bigFilePath; *p != 0; ++p)
    if (*p == '/' || *p == '\\') start = p + 1;
  const char* dot = std::strrchr(bigFilePath, '.');
  // The last dot counts only when it lies in the file name: for "a.b/game" it belongs to the
  // folder, and the whole of "game" is kept.
  const std::size_t length = dot != nullptr && dot >= start ? static_cast<std::size_t>(dot - start) : std::strlen(start);
  const int written = std::snprintf(out, size, "%.*s_f.so", static_cast<int>(length), start);
  // snprintf returns the length it needed, so a value of size or more means the name was cut
  // short, and a cut name is refused.
  return written > 0 && static_cast<u32>(written) < size;
}

u32 SCR2CPP_b_LoadDll() {
  if (g_Switch.b_Active != 0) return 1;
  char name[sys::kModuleNameMax + 8];
  const char* path = ViD_gpo_Project != nullptr ? ViD_gpo_Project->pz_GetPath() : nullptr;
  if (!SCR2CPP_b_ModuleName(path, name, sizeof name)) return 0;
  sys::ModuleRefusal why = sys::ModuleRefusal::kNone;
  void* module = sys::ModuleOpenChecked(STD_IOGetExecPath(), name, &why);
  if (module == nullptr) {
    // No module is the ordinary case; a module the checks refused is said.
    if (why != sys::ModuleRefusal::kNotFound)
      CFG_Report("[SCR]WAR0001: Compiled scripts %s not loaded: %s\n", name, sys::pz_ModuleRefusalText(why));
    return 0;
  }
  // The entries are gathered in a local copy. The chain stops at the first missing export, which
  // leaves the later entries null.
  Switch s;
  s.p_Module = module;
  const bool all = b_Resolve(module, "SCR2CPP_InitializeGame", &s.pfn_InitializeGame) &&
                   b_Resolve(module, "SCR2CPP_WorCompiled", &s.pfn_WorCompiled) &&
                   b_Resolve(module, "SCR2CPP_InitializeModels", &s.pfn_InitializeModels) &&
                   b_Resolve(module, "SCR2CPP_InitializeGlobalLibrary", &s.pfn_InitializeGlobalLibrary) &&
                   b_Resolve(module, "SCR2CPP_DestroyModel", &s.pfn_DestroyModel) &&
                   b_Resolve(module, "SCR2CPP_pfn_GetCreateModelFunction", &s.pfn_GetCreateModelFunction) &&
                   b_Resolve(module, "SCR2CPP_pfn_GetModelTrackFunction", &s.pfn_GetModelTrackFunction) &&
                   b_Resolve(module, "SCR2CPP_pfn_GetModelRuleFunctions", &s.pfn_GetModelRuleFunctions) &&
                   b_Resolve(module, "SCR2CPP_pfn_GetTriggerFunction", &s.pfn_GetTriggerFunction);
  // The table has to be in place before the next line, because SCR2CPP_CallInitializeGame reads
  // its entry from g_Switch. b_Active is still 0 during that call, so SCR2CPP_p_CreateState would
  // return null there.
  g_Switch = s;
  g_Switch.b_Active = all && SCR2CPP_CallInitializeGame() != 0 ? 1u : 0u;
  // Covers both a missing export and an initialisation that returned 0; the module is closed and
  // the table emptied.
  if (g_Switch.b_Active == 0) SCR2CPP_UnloadDll();
  return g_Switch.b_Active;
}

void SCR2CPP_UnloadDll() {
  sys::ModuleClose(g_Switch.p_Module);
  g_Switch = Switch{};
  // The handlers are addresses inside the module and mean nothing once it is closed. Indices
  // handed out earlier no longer resolve, and after another load the same number may name a
  // different handler.
  Handlers().clear();
}

void SCR2CPP_SetActive(u32 wanted) {
  // Reduced to 0 or 1 so that it compares with b_Active: a request for 2 while active changes
  // nothing.
  const u32 w = wanted != 0 ? 1u : 0u;
  if (w == g_Switch.b_Active) return;
  SCR2CPP_UnloadDll();
  // Loading can fail, so a caller that needs to know must ask SCR2CPP_b_IsActive afterwards.
  if (w != 0) SCR2CPP_b_LoadDll();
}

u32 SCR2CPP_b_IsActive() { return g_Switch.b_Active; }

u32 SCR2CPP_CallInitializeGame() {
  // Without an entry the answer is 1, success; from the module, 0 means that initialisation
  // failed.
  return g_Switch.pfn_InitializeGame != nullptr ? static_cast<u32>(g_Switch.pfn_InitializeGame()) : 1u;
}

u32 SCR2CPP_b_IsWorCompiled() {
  return g_Switch.b_Active != 0 && g_Switch.pfn_WorCompiled != nullptr && g_Switch.pfn_WorCompiled() != 0 ? 1u : 0u;
}

void SCR2CPP_CallInitializeModels() {
  if (g_Switch.pfn_InitializeModels != nullptr) g_Switch.pfn_InitializeModels();
}

void SCR2CPP_CallInitializeGlobalLibrary() {
  if (g_Switch.pfn_InitializeGlobalLibrary != nullptr) g_Switch.pfn_InitializeGlobalLibrary();
}

void SCR2CPP_CallDestroyModel(void* state) {
  if (g_Switch.pfn_DestroyModel != nullptr) g_Switch.pfn_DestroyModel(state);
}

SCR2CPP_tdpfn_CreateModel SCR2CPP_CallGetCreateModelFunction(u32 key) {
  return g_Switch.pfn_GetCreateModelFunction != nullptr ? g_Switch.pfn_GetCreateModelFunction(key) : nullptr;
}

SCR2CPP_tdpfn_Track SCR2CPP_CallGetModelTrackFunction(u32 key) {
  return g_Switch.pfn_GetModelTrackFunction != nullptr ? g_Switch.pfn_GetModelTrackFunction(key) : nullptr;
}

SCR2CPP_tdpfn_Rule SCR2CPP_CallGetModelRuleFunctions(u32 key, u16 order, SCR2CPP_tdpfn_Rule* start,
                                                     SCR2CPP_tdpfn_Rule* stop) {
  // Without a module the start and stop outputs are left unwritten, so the caller must set them
  // beforehand if it reads them.
  return g_Switch.pfn_GetModelRuleFunctions != nullptr ? g_Switch.pfn_GetModelRuleFunctions(key, order, start, stop)
                                                       : nullptr;
}

SCR2CPP_tdpfn_Trigger SCR2CPP_CallGetTriggerFunction(u32 key, const char* name) {
  if (g_Switch.pfn_GetTriggerFunction == nullptr) return nullptr;
  char bounded[SCR_kNameSize];
  // The module receives a terminated name of at most SCR_kNameSize - 1 characters; a longer one is
  // cut and null becomes empty text.
  std::snprintf(bounded, sizeof bounded, "%s", name != nullptr ? name : "");
  return g_Switch.pfn_GetTriggerFunction(key, bounded);
}

void SCR2CPP_AfterLoading() {
  if (g_Switch.b_Active == 0) return;
  SCR2CPP_CallInitializeGlobalLibrary();
  SCR& universe = SCR_go_Universe;
  // Created only once: a repeated call runs the library initialisation again but keeps the
  // existing state.
  if (universe.mp_CompiledState == nullptr) universe.mp_CompiledState = SCR2CPP_p_CreateState(&universe);
}

// The model keeps its create function as an untyped pointer. A model without one gives null, as
// does an inactive switch.
void* SCR2CPP_p_CreateState(SCR* instance) {
  if (g_Switch.b_Active == 0 || instance == nullptr || instance->mpt_Model == nullptr) return nullptr;
  auto create = reinterpret_cast<SCR2CPP_tdpfn_CreateModel>(instance->mpt_Model->p_CompiledCreate);
  return create != nullptr ? create(instance) : nullptr;
}

// Returns the handler's place counted from 1, with 0 kept for "no handler". A known handler gets
// its old number: registering A, B and A again gives 1, 2 and 1.
u32 SCR2CPP_u32_HandlerIndex(SCR2CPP_tdpfn_Trigger handler) {
  if (handler == nullptr) return 0;
  std::vector<SCR2CPP_tdpfn_Trigger>& table = Handlers();
  for (u32 i = 0; i < table.size(); ++i)
    if (table[i] == handler) return i + 1;
  table.push_back(handler);
  return static_cast<u32>(table.size());
}

SCR2CPP_tdpfn_Trigger SCR2CPP_pfn_Handler(u32 index) {
  const std::vector<SCR2CPP_tdpfn_Trigger>& table = Handlers();
  return index != 0 && index <= table.size() ? table[index - 1] : nullptr;
}

// ---- Services for compiled code.

void* SCR_go_Malloc(u32 size) { return MEM_gpo_Main->p_Alloc(size); }
void* SCR_New(u32 size) { return SCR_go_Malloc(size); }
// The tag is ignored; this is the same allocation as SCR_New.
void* SCR_NewTag(u32 size, const char*) { return SCR_go_Malloc(size); }
void* SCR_go_Realloc(void* p, u32 size) { return MEM_gpo_Main->p_Realloc(p, size); }
void SCR_go_Free(void* p) {
  if (p != nullptr) MEM_gpo_Main->Free(p);
}
void SCR_Delete(void* p) { SCR_go_Free(p); }

// Objects of derived classes live on the engine's main heap, so they must be released through the
// matching operator delete below. The size is narrowed to 32 bits.
void* SCR_BaseClass::operator new(std::size_t size) { return SCR_go_Malloc(static_cast<u32>(size)); }
void SCR_BaseClass::operator delete(void* p) { SCR_go_Free(p); }

void* SCR_go_GetUniverse() { return SCR_go_Universe.mpu8_CurBlock; }
void* SCR_go_GetVars(SCR* instance) { return instance != nullptr ? instance->mpu8_CurBlock : nullptr; }

void* SCR_go_GetLibVars(SCR* instance, SCR_tt_ProcedureList_* library) {
  if (instance == nullptr || instance->mppu8_ProcCurBlocks == nullptr || instance->mu32_ProcBlockCount == 0)
    return nullptr;
  u32 index = instance->u32_ProcListIndex(library);
  // An index beyond the blocks falls back to the first one: with 4 blocks, index 7 reads block 0.
  // The count was checked above, so block 0 exists.
  if (index >= instance->mu32_ProcBlockCount) index = 0;
  return instance->mppu8_ProcCurBlocks[index];
}

// Searches the global libraries for the one whose loader key matches. The first match decides,
// even when it has no current block and the result is null.
void* SCR_go_GetGlobalLibVars(u32 key) {
  for (u32 i = 0; i < SCR_gu32_NumGlobalLibrary; ++i) {
    SCR_tt_ProcedureList_* list = SCR_gapt_GlobalLibrary[i];
    if (list == nullptr || LOA_h_AddressSearchKey(list, nullptr) != key) continue;
    return list->ppu8_LibCurrent != nullptr ? *list->ppu8_LibCurrent : nullptr;
  }
  return nullptr;
}

void* SCR_go_GetNativeObject(SCR* instance) { return instance != nullptr ? instance->mp_CompiledState : nullptr; }
OBJ* SCR_go_GetObject(SCR* instance) { return MDF_OwnerGet_C(instance); }

i32 SCR_CallTrack(SCR* instance, SCR_tt_Function_* function) {
  if (instance == nullptr || function == nullptr) return 0;
  auto track = reinterpret_cast<SCR2CPP_tdpfn_Track>(function->p_CompiledEntry);
  // Compiled tracks take the instance's compiled state, not the instance itself. A function
  // without a compiled entry is skipped and gives 0.
  return track != nullptr ? track(instance->mp_CompiledState, 0) : 0;
}

SCR_tt_Signal_ SCR_CreateSignal(SCR* instance, const char* name, SCR2CPP_tdpfn_Trigger handler) {
  SCR_tt_Signal_ signal{};
  std::snprintf(signal.az_ProcName, sizeof signal.az_ProcName, "%s", name != nullptr ? name : "");
  signal.po_Modifier = instance;
  // The signal stores the handler's index instead of its address; SCR2CPP_pfn_Handler turns it
  // back into a function.
  signal.u32_Entry = SCR2CPP_u32_HandlerIndex(handler);
  return signal;
}

void SCR_CreateRule(SCR_tt_TypeRule_* rule, const char* name) {
  if (rule == nullptr) return;
  // The whole record is cleared first, so anything else in the rule must be filled in after this
  // call.
  std::memset(rule, 0, sizeof *rule);
  std::snprintf(rule->az_Name, sizeof rule->az_Name, "%s", name != nullptr ? name : "");
}

i32 SCR_i_GetMetaLabel() {
  const u32* label = pu32_MetaLabel();
  // 0 is returned both for a label of 0 and when no track is running.
  return label != nullptr ? static_cast<i32>(*label) : 0;
}

void SCR_SetMetaLabel(i32 label) {
  if (u32* slot = pu32_MetaLabel()) *slot = static_cast<u32>(label);
}

void SCR_InitMetaWait(f32 seconds) {
  // Does nothing when neither a rule nor a track is running.
  if (f32* timer = pf_MetaWait()) *timer = seconds;
}

u32 SCR_b_CheckMetaWait() {
  const f32* timer = pf_MetaWait();
  return timer != nullptr && *timer <= 0.0f ? 1u : 0u;
}

// Counterpart of SCR_b_CheckMetaWait: with 0.5 left only this one gives 1, below 0 only the other,
// and at exactly 0 both do. Without a timer both give 0.
u32 SCR_b_CheckMetaDuring() {
  const f32* timer = pf_MetaWait();
  return timer != nullptr && *timer >= 0.0f ? 1u : 0u;
}

void SCR2CPP_PushContext(SCR_tt_MemoContext_& memo, SCR* instance) { SCR::PushContext(memo, instance); }
void SCR2CPP_PopContext(SCR_tt_MemoContext_& memo) { SCR::PopContext(memo); }
