// The scripting module: only what the engine core needs of it today. Its
// start-up creates the dispatch table through which script nodes and native
// functions are found; the universe script is applied once per frame; the
// communication links are updated every frame; reinitialisation and resets
// clear scripting state; compiled scripts can be switched on and off. The
// scripting subsystem gives the module its interpreter, stacks, tasks and
// libraries.
//
// With no interpreter built yet: the universe script has no model to load,
// so its creation always succeeds; no compiled-script library exists, so
// compiled scripts never become active; the per-frame and reset calls have
// no state to touch. A test program may link a recording library in place
// of this one.
#pragma once

#include "base/containers/too_sarray.h"
#include "platform/sys/types.h"
#include "world/mdf_modifier.h"

// Control bit of a script modifier: its tracks run in the apply-always pass
// instead of the apply pass.
inline constexpr u32 SCR_kControlApplyAlways = 0x10000;

// The script modifier (engine type 0, which its constructor keeps).
class SCR : public MDF {
 public:
  static constexpr u16 kEngineType = 0;
  // Applied every frame, or applied always in the apply-always mode.
  u32 u32_GetAbleFlags() override {
    return (mu32_Control & SCR_kControlApplyAlways) != 0 ? MDF_kAbleApplyAlways : MDF_kAbleApply;
  }
};

// One entry of the dispatch table, under the key (id << 16) | owner. In
// memory only: the adapter is a native function pointer.
struct SCR_tt_KeyHandler_ {
  void* pfn_Adapter;
  u32 u32_Key;
  u32 u32_Info;
};

// The dispatch table: node and native handlers by key. In fast mode entries
// are appended unsorted; leaving fast mode sorts them.
extern TOOsarray SCR_go_KeyHandlers;

// The universe script: exists for the whole run of the program.
extern SCR SCR_go_Universe;

// Settings read from the engine configuration: the node count after which a
// script is taken to loop (SCR_AISeemsToLoopNodeNb) and whether scripts are
// exported in a prepass (SCR_ExportPrepass).
extern u32 SCR_gu32_AISeemsToLoopNodeNb;
extern u32 SCR_gu32_ExportPrepass;

// Creates the dispatch table (payload of one handler, growth 100). 0 on
// failure.
u32 SCR_b_Init();
// Frees the dispatch table.
void SCR_Destroy();
// Applies the universe script modifier once.
void SCR_ApplyUniverse();

// Destroys the universe script's instance data.
void SCR_DestroyUniverse();
// Non-zero when the universe script named by the configuration key
// "SCR_Universe" was created and its model is valid.
u32 SCR_b_CreateUniverse();
// Destroys and reloads the global script library.
void SCR_ReloadGlobalLibrary();
// Per-frame update of the communication emitters and their links.
void SCR_ComOneFrame();
// Frees the pending messages of every communication emitter.
void SCR_ComDestroyMessages();
// Reinitialises scripting state for a world reinitialisation.
void SCR_ReinitUniverse();
// Clears the script context and the main-actor table.
void SCR_Reset();
// Clears every script flag.
void SF_ClearAll();

// Compiled scripts: switched on or off by start-up ("nocpp" switches them
// off); active only once their library is loaded.
void SCR2CPP_SetActive(u32 active);
u32 SCR2CPP_b_IsActive();
// Calls the compiled scripts' model initialisation when it exists.
void SCR2CPP_CallInitializeModels();
