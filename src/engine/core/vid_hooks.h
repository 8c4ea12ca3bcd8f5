// Hook lists: where a low library must tell higher ones of an event (an
// object destroyed or detached, the worlds torn down, the query filters
// cleared), it calls the functions of a list that start-up fills from the
// subsystems' own libraries (src/startup). The low library never names the
// subsystems; a list holds each function once, called in the order added.
#pragma once

#include "platform/sys/types.h"

class BV_BoundingVolume;
class MDF;
class OBJ;
class ViD;

template <class... Args>
class ViD_HookList {
 public:
  using Function = void (*)(Args...);
  static constexpr u32 kCapacity = 16;

  constexpr ViD_HookList() = default;

  // Adds the function unless it is listed already; 0 when the list is full.
  u32 b_Add(Function function) {
    for (u32 i = 0; i < mu32_Count; ++i)
      if (mapfn_Functions[i] == function) return 1;
    if (mu32_Count == kCapacity) return 0;
    mapfn_Functions[mu32_Count++] = function;
    return 1;
  }
  void Call(Args... args) const {
    for (u32 i = 0; i < mu32_Count; ++i) mapfn_Functions[i](args...);
  }
  u32 u32_GetCount() const { return mu32_Count; }
  void Clear() { mu32_Count = 0; }

 private:
  Function mapfn_Functions[kCapacity] = {};
  u32 mu32_Count = 0;
};

// OBJ::Destroy and OBJ::Detach, before anything else: whatever names the
// object outside the worlds forgets it (the scripts' main actors).
extern constinit ViD_HookList<const OBJ*> ViD_go_ObjectForgetHooks;
// OBJ::Destroy, once the object left the reference registry (the sound
// library's objects owned by it).
extern constinit ViD_HookList<OBJ*> ViD_go_ObjectDestroyHooks;
// ViD::DestroyWorld: once the current load list is released, before the
// worlds go (the UI's pages), and at the end, once the lists are destroyed
// (the scripts, the online session).
extern constinit ViD_HookList<> ViD_go_WorldTeardownBeginHooks;
extern constinit ViD_HookList<> ViD_go_WorldTeardownEndHooks;
// ViD::ModifierApply, for an actions modifier (type 15) about to be applied
// (the animation library's work before the actions' frame).
extern constinit ViD_HookList<MDF*> ViD_go_ActionsBeforeApplyHooks;
// ViD::ClearFilter, after the filter slots are emptied (the collision maps'
// ray-cast type).
extern constinit ViD_HookList<> ViD_go_FilterClearHooks;
// The program's ends that skip all clean-up (the close native, the main
// window's close, a fatal error), just before the process goes: what others
// must learn at once (the online session is left).
extern constinit ViD_HookList<> ViD_go_ProcessExitHooks;

// The engine's own steps that the load lists (src/engine/loading, below the
// engine) run at the end of a load: the reinitialisations of the frame, the
// bounding-volume pass of the render and the sector upkeep. The engine
// library fills the record (ViD_InstallEngineSteps, called by start-up).
struct ViD_tt_EngineSteps {
  void (ViD::*pfn_Reinit)();
  void (ViD::*pfn_ReinitObj)();
  void (ViD::*pfn_UpdateObjectsBVChange)(BV_BoundingVolume* volume);
  void (ViD::*pfn_UpdateRenderSecto)();
};
extern constinit ViD_tt_EngineSteps ViD_gst_EngineSteps;
// Defined by the engine library (src/engine).
void ViD_InstallEngineSteps();
