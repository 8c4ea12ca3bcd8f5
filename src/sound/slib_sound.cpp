#include "sound/slib_sound.h"

namespace {
SLib_S go_PCSoundLibrary;
}

SLib* SLib_gpo_Main = &go_PCSoundLibrary;

// No device exists yet: it always starts.
u32 SLib::b_InitDevice(wnd::Window*) { return 1; }

void SNF_OcclusionCreate() {}
void SNF_OcclusionDestroy() {}
void SNK_DestroyGlobals() {}
