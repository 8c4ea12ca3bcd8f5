#include "online/onl_session.h"

void ONL_RegisterScript() {}
void ONL_OneFrame() {}
void ONL_Shutdown() {}
void ONL_ShutdownIfActive() {}
u32 ONL_b_CreateSession(const char*) { return 0; }
u32 ONL_b_JoinSessionByName(const char*) { return 0; }
