#include "sound/slib_sound.h"

SLib* SLib_gpo_Main = nullptr;

void SNF_OcclusionCreate() {}
void SNF_OcclusionDestroy() {}
void SNF_OneFrame() {}
void SNK_DestroyGlobals() {}
