// The compiled-script switch: one per process. When the module
// "<bigfile base>_f.so" beside the program exports all nine entry points and
// accepts the game, compiled mode is on: the script loaders ask the module
// for a compiled entry of every function, rule, model and signal and drop
// the node streams that received one; execution calls those entries; each
// instance owns a compiled state made by its model's creation entry. Pieces
// without an entry keep their streams and are interpreted.
//
// The module is looked for in the program's folder only, through the
// checked module loader (sys::ModuleOpenChecked). Once active it stays
// loaded for the rest of the run.
#pragma once

#include "platform/sys/types.h"
#include "script/scr2cpp_module.h"

class SCR;

// Loads and validates the module; the active flag (1 at once when already
// active). A missing module, a missing export or a game the module refuses
// leave compiled mode off, silently; a refusal of the checks is reported.
u32 SCR2CPP_b_LoadDll();
// Releases the module, clears the entry points and the active flag.
void SCR2CPP_UnloadDll();
// Nothing when wanted equals the active flag; else unloads, then loads when
// wanted. Start-up calls it once (0 with "nocpp").
void SCR2CPP_SetActive(u32 wanted);
u32 SCR2CPP_b_IsActive();

// The module's entry points: each does nothing (or gives null, or the value
// named) while the export is not resolved.
u32 SCR2CPP_CallInitializeGame();  // 1 when not resolved
u32 SCR2CPP_b_IsWorCompiled();
void SCR2CPP_CallInitializeModels();
void SCR2CPP_CallInitializeGlobalLibrary();
void SCR2CPP_CallDestroyModel(void* state);
SCR2CPP_tdpfn_CreateModel SCR2CPP_CallGetCreateModelFunction(u32 key);
SCR2CPP_tdpfn_Track SCR2CPP_CallGetModelTrackFunction(u32 key);
SCR2CPP_tdpfn_Rule SCR2CPP_CallGetModelRuleFunctions(u32 key, u16 order, SCR2CPP_tdpfn_Rule* start,
                                                     SCR2CPP_tdpfn_Rule* stop);
SCR2CPP_tdpfn_Trigger SCR2CPP_CallGetTriggerFunction(u32 key, const char* name);

// The end of an unthreaded load list or group: the global library's
// initialisation, then the universe's compiled state when it has none yet.
void SCR2CPP_AfterLoading();

// The module file for a bigfile opened under bigFilePath, in folder (no
// trailing separator): the base name (after the last '/' or '\', before the
// last '.') followed by "_f.so". False when the path is empty.
bool SCR2CPP_b_ModuleName(const char* bigFilePath, char* out, u32 size);

// Trigger handlers enter signals as 1-based indexes into a grow-only table
// (0: none). The index of a handler (added when new; 0 for null), and the
// handler of an index (null for 0 or beyond the table).
u32 SCR2CPP_u32_HandlerIndex(SCR2CPP_tdpfn_Trigger handler);
SCR2CPP_tdpfn_Trigger SCR2CPP_pfn_Handler(u32 index);

// The instance's compiled state from its model's creation entry (null when
// compiled mode is off or the model has none).
void* SCR2CPP_p_CreateState(SCR* instance);
