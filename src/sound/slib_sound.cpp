#include "sound/slib_sound.h"

namespace {
SLib_S go_PCSoundLibrary;
}

SLib* SLib_gpo_Main = &go_PCSoundLibrary;

// No device exists yet: it always starts.
__attribute__((weak)) u32 SLib::b_InitDevice(wnd::Window*) { return 1; }

__attribute__((weak)) void SNF_OcclusionCreate() {}
__attribute__((weak)) void SNF_OcclusionDestroy() {}
__attribute__((weak)) void SNF_OneFrame() {}
__attribute__((weak)) void SNK_DestroyGlobals() {}
