// The networked-session layer: only what the engine core needs of it today.
// With no networking built yet no session ever exists.
#pragma once

#include "platform/sys/types.h"

// Registers the online script functions (none yet).
void ONL_RegisterScript();
// Per-frame update of the networked session.
void ONL_OneFrame();
// Leaves the session and releases the networking layer.
void ONL_Shutdown();
// The same when a session world exists.
void ONL_ShutdownIfActive();
// Non-zero when a networked session was created (none can be yet).
u32 ONL_b_CreateSession(const char* name);
// Non-zero when a session of that name was found and joined (none can be yet).
u32 ONL_b_JoinSessionByName(const char* name);
