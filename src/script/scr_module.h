// The scripting module: only what the engine core needs of it today. Its
// start-up creates the dispatch table through which script nodes and native
// functions are found; the universe script is applied once per frame; the
// communication links are updated every frame; reinitialisation and resets
// clear scripting state; compiled scripts can be switched on and off. The
// scripting subsystem gives the module its interpreter, stacks, tasks and
// libraries.
//
// The universe and the global library load from the keys the configuration
// names. Compiled scripts are switched by script/scr2cpp.h. A test program
// may link a recording library in place of this one.
#pragma once

#include "base/containers/too_sarray.h"
#include "platform/sys/types.h"
#include "script/scr2cpp.h"
#include "script/scr_modifier.h"
#include "script/scr_nodes.h"

// The dispatch table: node and native handlers by key. In fast mode entries
// are appended unsorted; leaving fast mode sorts them.
extern TOOsarray SCR_go_KeyHandlers;

// Settings read from the engine configuration: the node count after which a
// script is taken to loop (SCR_AISeemsToLoopNodeNb) and whether scripts are
// exported in a prepass (SCR_ExportPrepass).
extern u32 SCR_gu32_AISeemsToLoopNodeNb;
extern u32 SCR_gu32_ExportPrepass;
// 1 from SCR_b_Init to SCR_Destroy: rows are registered only meanwhile.
extern u32 SCR_gb_Started;
// The on-screen debug strings, started and stopped with the module.
struct STR_tt_State;
extern STR_tt_State SCR_gst_DebugStrings;

// Allocates the three stacks, creates the dispatch table (payload of one
// handler, growth 100) and registers the base nodes in sorted mode. 0 on
// failure.
u32 SCR_b_Init();
// Frees the dispatch table, its rows and the stacks.
void SCR_Destroy();
// Applies the universe script modifier once.
void SCR_ApplyUniverse();

// Destroys the universe script's instance data and clears the save
// system's enabled flag.
void SCR_DestroyUniverse();
// Creates the universe's instance data from the model named by the
// configuration key "SCR_Universe" (hexadecimal). 1 when the key is absent
// or 0 (no model), or when the model loaded; 0 when a model was named and
// did not load.
u32 SCR_b_CreateUniverse();
// Destroys the universe's instance data and creates it again.
void SCR_ReloadUniverse();
// The global library: the procedure lists the reference table of the entry
// named by "SCR_GlobalLibrary" lists (kind 0xFFFFFFFF), loaded at once.
void SCR_LoadGlobalLibrary();
// Gives a loaded library list its variable blocks and resolves its streams.
void SCR_InitGlobalLibrary(SCR_tt_ProcedureList_* list);
void SCR_DestroyGlobalLibrary();
// Destroys and reloads the global script library.
void SCR_ReloadGlobalLibrary();
// Per-frame update of the communication emitters and their links.
void SCR_ComOneFrame();
// Frees the pending messages of every communication emitter.
void SCR_ComDestroyMessages();
// Reinitialises scripting state for a world reinitialisation: the
// procedure-link counter advances, the script flags are cleared, the photo
// store is emptied (same capacity), the JPEG state and the debug strings are
// reset, the main actors are cleared, universe variables flagged 0x200 and
// such variables of the global library return to their initial values.
void SCR_ReinitUniverse();
// Clears the execution context (frames and receivers) and the main-actor
// table.
void SCR_Reset();
// Installs the scripts' hooks: a destroyed or detached object leaves the
// main-actor slots; tearing the worlds down resets the scripts (before the
// online session ends). Called by start-up.
void SCR_InstallHooks();
// Installs the track lists' script events (kind 1) into the player's tables.
void SCR_InstallEventKinds();
// Clears every script flag.
void SF_ClearAll();

// Adds the script type to the engine-type registry (world/vid_engine_types.h);
// called by start-up. 0 when the registry takes no more tables.
u32 SCR_RegisterEngineTypes();
