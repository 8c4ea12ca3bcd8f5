// The engine's globals that objects, worlds and scripts reach, and the hook
// lists through which they tell the subsystems above them of their events.

#include "engine/core/vid_engine.h"
#include "engine/core/vid_hooks.h"

ViD* ViD_gpo_Engine = nullptr;
BIG_S_P4* ViD_gpo_Project = nullptr;
u32 ViD_gu32_InApply = 0;
std::atomic<u32> ViD_gu32_LoadingThreadId{ViD_kNoLoadingThread};

// The class's key function: its virtual table and type information are
// made here, below every library that calls the engine.
ViD::~ViD() = default;

void ViD::BugExceptionScript(void*, const char*, const char*) {}

u32 ViD_u32_LoadingThreadId() { return ViD_gu32_LoadingThreadId.load(std::memory_order_acquire); }

constinit ViD_HookList<const OBJ*> ViD_go_ObjectForgetHooks;
constinit ViD_HookList<OBJ*> ViD_go_ObjectDestroyHooks;
constinit ViD_HookList<> ViD_go_WorldTeardownBeginHooks;
constinit ViD_HookList<> ViD_go_WorldTeardownEndHooks;
constinit ViD_HookList<MDF*> ViD_go_ActionsBeforeApplyHooks;
constinit ViD_HookList<> ViD_go_FilterClearHooks;
constinit ViD_HookList<> ViD_go_ProcessExitHooks;
constinit ViD_tt_EngineSteps ViD_gst_EngineSteps = {};
