#include "online/onl_session.h"

#include "engine/core/vid_hooks.h"

ONL_tt_Settings ONL_gst_Settings;

void ONL_RegisterScript() {}
void ONL_Shutdown() {}
void ONL_ShutdownIfActive() {}
u32 ONL_b_CreateSession(const char*) { return 0; }
u32 ONL_b_JoinSessionByName(const char*) { return 0; }

void ONL_InstallHooks() { ViD_go_WorldTeardownEndHooks.b_Add(&ONL_Shutdown); }
