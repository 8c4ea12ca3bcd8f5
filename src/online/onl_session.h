// The networked-session layer: only what the engine core needs of it today,
// the settings the engine configuration stores for it, the session calls of
// start-up and the per-frame update. With no networking built yet no session
// can be created or joined, so none ever exists. A test program may link a
// recording library in place of this one.
#pragma once

#include "platform/sys/types.h"

// Networking and replication settings, from the configuration keys ONL_*
// and REP_*; the values below stand until the configuration names them.
struct ONL_tt_Settings {
  u32 b_ModemEmulation = 0;
  u32 u32_Maxbps = 0xFFFFFFFFu;  // -1: no limit
  u32 u32_Ping = 0;
  u32 u32_Jitter = 0;
  f32 f32_PacketDrop = 0.0f;  // ratio 0 to 1
  u32 u32_ConnectionTimeout = 30000;
  u32 u32_KeepAliveTimeout = 0;
  u32 u32_Topology = 0;
  u32 u32_Compression = 0;
  u32 u32_BundlingTime = 50;
  u32 u32_GlobalExtrapolationDelay = 0;
  u32 u32_MinimumPosUpdateDelay = 150;
  u32 u32_MinimumRotUpdateDelay = 150;
  f32 f32_ConstPosTolerance = 0.001f;
  f32 f32_LinearPosTolerance = 0.0f;
  f32 f32_QuadraticPosTolerance = 0.0f;
  f32 f32_MaxPosTolerance = -1.0f;
  f32 f32_ConstRotTolerance = 0.01f;
  f32 f32_LinearRotTolerance = 0.0f;
  f32 f32_QuadraticRotTolerance = 0.0f;
  f32 f32_MaxRotTolerance = -1.0f;
  u32 u32_PosConvergence = 1;
  f32 f32_PosConvergenceAngleThreshold = -1.0f;
  u32 u32_PosMinConvergenceDelay = 250;
  u32 u32_PosMaxConvergenceDelay = 1000;
  f32 f32_PosTrackingAngleThreshold = 4.0f;
  u32 u32_RotConvergence = 1;
  f32 f32_RotConvergenceAngleThreshold = -1.0f;
  u32 u32_RotMinConvergenceDelay = 250;
  u32 u32_RotMaxConvergenceDelay = 1000;
  f32 f32_RotTrackingAngleThreshold = 4.0f;
};

extern ONL_tt_Settings ONL_gst_Settings;

// Registers the online script functions (none yet).
void ONL_RegisterScript();
// 1 while a session world exists.
u32 ONL_b_IsSessionActive();
// Per-frame update of the networked session.
void ONL_OneFrame();
// Leaves the session and releases the networking layer.
void ONL_Shutdown();
// Installs the online layer's hooks: tearing the worlds down ends the
// session (after the scripts' reset). Called by start-up.
void ONL_InstallHooks();
// The same when a session world exists.
void ONL_ShutdownIfActive();
// Non-zero when a networked session was created (none can be yet).
u32 ONL_b_CreateSession(const char* name);
// Non-zero when a session of that name was found and joined (none can be yet).
u32 ONL_b_JoinSessionByName(const char* name);
