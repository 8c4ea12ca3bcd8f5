#include "online/onl_session.h"

ONL_tt_Settings ONL_gst_Settings;

void ONL_RegisterScript() {}
__attribute__((weak)) u32 ONL_b_IsSessionActive() { return 0; }
__attribute__((weak)) void ONL_OneFrame() {}
void ONL_Shutdown() {}
__attribute__((weak)) void ONL_ShutdownIfActive() {}
u32 ONL_b_CreateSession(const char*) { return 0; }
u32 ONL_b_JoinSessionByName(const char*) { return 0; }
