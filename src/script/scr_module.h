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
#include "script/scr_nodes.h"
#include "world/mdf_modifier.h"

class OBJ;
struct SCR_tt_Signal_;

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

  // Registers the script's own keys (owner 0): the keywords, the field
  // selectors, then the natives. Each list is filled by the part of the
  // language that defines it; registration happens in fast mode.
  void RegisterScript() override;
  static void RegisterKeywords();
  static void RegisterFields();
  static void RegisterFunctions();

  // Bit 1 of the info word of a key's element, as 0 or 1 (0 when the key is
  // not registered); the second argument is ignored.
  static u32 b_TypeKey(u32 key);
  static u32 b_TypeKeyInfo(u32 key, u32);
  // The node word after `node` in an unresolved stream (the key still in the
  // word): the node and its operands; an unregistered key advances one word.
  static u32* pu32_NextNode(u32* node);
  // The load-time pass over a stored stream of `wordCount` words: resource
  // keys of key operands become addresses, inline stocks and signals are
  // resolved (`context` is handed to the resolvers), node keys become ranks;
  // an unregistered key becomes 0 and ends the stream there. A stream whose
  // operands run past its end, that has no final 0, holds a word that is no
  // node key, or jumps to a word that starts no node is refused: reported,
  // it becomes a single 0 word and 0 is returned. A null stream does nothing.
  static u32 ResolveNodes(u32* stream, u32 wordCount, SCR_tt_Model_* model, u32 context);
  // Retargets object references of a resolved stream from `from` to `to`;
  // the ranks stay. A null stream does nothing.
  static void ChangeReferenceNodes(u32* stream, OBJ* from, OBJ* to);
  // Resolves a signal's target and procedure (the script resources give it
  // its work; `name` names the caller in reports).
  static void ResolveSignal(SCR_tt_Signal_* signal, u32 context, const char* name);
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

// Allocates the three stacks, creates the dispatch table (payload of one
// handler, growth 100) and registers the base nodes in sorted mode. 0 on
// failure.
u32 SCR_b_Init();
// Frees the dispatch table, its rows and the stacks.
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
