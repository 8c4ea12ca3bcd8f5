/*
 * Holds the one process-wide sound library and the global pointer to it, and hands objects being
 * destroyed to that library while the pointer is set.
 */
#include "sound/slib_sound.h"

#include "engine/core/vid_hooks.h"

namespace {
SLib_S go_PCSoundLibrary;
}

SLib* SLib_gpo_Main = &go_PCSoundLibrary;

// No device exists yet: it always starts.
u32 SLib::b_InitDevice(wnd::Window*) { return 1; }

void SNF_OcclusionCreate() {}
void SNF_OcclusionDestroy() {}
void SNK_DestroyGlobals() {}

void SNF_InstallHooks() {
  ViD_go_ObjectDestroyHooks.b_Add([](OBJ* object) {
    if (SLib_gpo_Main != nullptr) SLib_gpo_Main->OwnerDestroyed(object);
  });
}
