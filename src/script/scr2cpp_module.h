// The one header that compiled-script modules and AI plug-ins compile
// against: the entry points they export (C linkage, looked up by name), the
// engine services they call (resolved against the program at load), and the
// plug-in model base class.
//
// Rules of the boundary:
// - Modules are position-independent shared objects built by the same
//   compiler; they link no engine library and reach the engine only through
//   the program's exported symbols.
// - Memory a module hands the engine comes from SCR_go_Malloc (or the
//   plug-in model's operator new), or is a pointer the engine gave it. Module
//   code and static data never go into a 32-bit word: a trigger handler
//   enters a signal as an index into the engine's handler table.
// - Module code runs on the engine thread only. A plug-in stops all of its
//   work in "IADll_Shutdown": its library is released right after.
#pragma once

#include <cstddef>

#include "platform/sys/types.h"
#include "script/scr_records.h"

class OBJ;
class SCR;
struct SCR_tt_Function_;
struct SCR_tt_ProcedureList_;
struct SCR_tt_MemoContext_;
struct ViD_tt_Stock_;

// ---- Compiled-script modules.

// A script model's creation entry: the instance's compiled state.
using SCR2CPP_tdpfn_CreateModel = void* (*)(SCR* instance);
// A function's track entry: (compiled state, 1 from a track step or 0 from
// SCR_CallTrack) -> a control code (1: call again next step, 3: end the
// instance's apply, 5: run the track again now, else: finished).
using SCR2CPP_tdpfn_Track = i32 (*)(void* state, i32 flag);
// A rule's start condition, stop condition (truth value) or action (a
// control code).
using SCR2CPP_tdpfn_Rule = i32 (*)(void* state);
// A signal's handler: (target's compiled state or null, stock) -> result.
using SCR2CPP_tdpfn_Trigger = i32 (*)(void* state, ViD_tt_Stock_& stock);

// The nine exports of a compiled-script module, "<bigfile base>_f.so" beside
// the program; all nine are required.
extern "C" {
i32 SCR2CPP_InitializeGame();
i32 SCR2CPP_WorCompiled();
void SCR2CPP_InitializeModels();
void SCR2CPP_InitializeGlobalLibrary();
void SCR2CPP_DestroyModel(void* state);
SCR2CPP_tdpfn_CreateModel SCR2CPP_pfn_GetCreateModelFunction(u32 modelKey);
SCR2CPP_tdpfn_Track SCR2CPP_pfn_GetModelTrackFunction(u32 functionKey);
// The rule's action; *start and *stop receive its conditions.
SCR2CPP_tdpfn_Rule SCR2CPP_pfn_GetModelRuleFunctions(u32 ruleListKey, u16 order, SCR2CPP_tdpfn_Rule* start,
                                                     SCR2CPP_tdpfn_Rule* stop);
// The handler of a procedure (name: at most 63 characters) of the procedure
// list with that key.
SCR2CPP_tdpfn_Trigger SCR2CPP_pfn_GetTriggerFunction(u32 procListKey, const char* name);
}

// ---- Engine services for compiled code.

// The engine's main allocator.
void* SCR_go_Malloc(u32 size);
void* SCR_New(u32 size);
void* SCR_NewTag(u32 size, const char* tag);  // the tag is ignored
void* SCR_go_Realloc(void* p, u32 size);
void SCR_go_Free(void* p);
void SCR_Delete(void* p);

// A base class whose objects live in the engine's allocator.
class SCR_BaseClass {
 public:
  static void* operator new(std::size_t size);
  static void operator delete(void* p);
};

// Variable blocks: the universe's, an instance's, an instance's block for a
// procedure library (block 0 when the library is not mapped), and the
// global library's list with that key (null when none or no variables).
void* SCR_go_GetUniverse();
void* SCR_go_GetVars(SCR* instance);
void* SCR_go_GetLibVars(SCR* instance, SCR_tt_ProcedureList_* library);
void* SCR_go_GetGlobalLibVars(u32 key);
// The instance's compiled state, its owner object, the default object.
void* SCR_go_GetNativeObject(SCR* instance);
OBJ* SCR_go_GetObject(SCR* instance);
OBJ* SCR_go_GetInitObject();
// Runs the function's track entry with the instance's state and flag 0.
i32 SCR_CallTrack(SCR* instance, SCR_tt_Function_* function);
// A signal bound to the instance, calling handler (name cut to 63
// characters).
SCR_tt_Signal_ SCR_CreateSignal(SCR* instance, const char* name, SCR2CPP_tdpfn_Trigger handler);
// A cleared rule descriptor with that name (cut to 63 characters).
void SCR_CreateRule(SCR_tt_TypeRule_* rule, const char* name);
// The meta label of the frame's track, and the wait timer of the running
// piece (the rule's while a rule runs, else the track's).
i32 SCR_i_GetMetaLabel();
void SCR_SetMetaLabel(i32 label);
void SCR_InitMetaWait(f32 seconds);
u32 SCR_b_CheckMetaWait();    // 1 when the timer is at or below 0
u32 SCR_b_CheckMetaDuring();  // 1 when the timer is at or above 0
// Make the instance current, and restore what the memo holds.
void SCR2CPP_PushContext(SCR_tt_MemoContext_& memo, SCR* instance);
void SCR2CPP_PopContext(SCR_tt_MemoContext_& memo);

// ---- AI plug-ins.

// The base of a plug-in's model: one per script instance whose model names
// the plug-in. Objects live in the engine's allocator.
class SCR_IADll_Model {
 public:
  SCR_IADll_Model() = default;
  SCR_IADll_Model(const SCR_IADll_Model&) = delete;
  SCR_IADll_Model& operator=(const SCR_IADll_Model&) = delete;
  virtual ~SCR_IADll_Model();
  // A script's call; the base answers -1.
  virtual i32 Callback(u32 type, ViD_tt_Stock_* stock);
  // At every reinitialisation of the instance.
  virtual void ReInit();
  // Once per frame, before the instance's scripts run.
  virtual void Update(f32 dt);

  // The owner instance's current variable block and initial values.
  void* GetDefaultVars();
  const void* GetDefaultVars_InitValues();
  // Calls the engine callbacks of that type with the stock.
  void CallSCRCallback(i32 type, ViD_tt_Stock_* stock);
  // The plug-in model of this model's own owner (the argument takes no
  // part).
  SCR_IADll_Model* po_GetModel(SCR* instance);

  static void* operator new(std::size_t size);
  static void operator delete(void* p);

  SCR* po_Owner = nullptr;  // set by the engine after creation

 protected:
  void ForceTheLinker();
};

// A plug-in's factory: called with null it creates a model, called with a
// model it destroys it (and returns null).
using SCR_tdpfn_IADllFactory = SCR_IADll_Model* (*)(SCR_IADll_Model*);

// Optional exports of a plug-in: called once when it is first loaded, and
// before it is released.
extern "C" {
void IADll_Init();
void IADll_Shutdown();
}
