/*
 * Answers the engine's loading calls without loading anything; only the post step and cancelling
 * leave an entry.
 */
#include "engine/core/vid_engine.h"
#include "frame_recording.h"

// The optional result is zeroed too, so a caller never reads an unset value.
u32 ViD::b_LoadList(u32, u32, u32, u32, u32* result, u32) {
  if (result != nullptr) *result = 0;
  return 0;
}
u32 ViD::b_LoadGroup(u32, u32, u32, u32, u32* result, u32) {
  if (result != nullptr) *result = 0;
  return 0;
}
u32 ViD::b_LoadList_HasAsync() { return framerec::gu32_LoadRunning; }
void ViD::LoadList_AsyncPost() { framerec::Record("loadpost"); }
// The argument is part of the entry: noWait 0 logs cancel(0).
void ViD::LoadList_Cancel(u32 noWait) { framerec::Record(framerec::Call("cancel", noWait)); }
// Reached by the world script functions (no load statistics here).
u32 ViD::b_GetLoadStatsItem(const char*& name, f32& seconds, u32& mem1, u32& mem2) {
  name = nullptr;
  seconds = 0.0f;
  mem1 = mem2 = 0;
  return 0;
}
f32 ViD::f32_LoadList_SetThrottle(f32) { return 0.0f; }
