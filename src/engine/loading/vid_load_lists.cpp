// The engine's world loading: here only the calls of the start-up and the
// frame, with the least behaviour they need. Nothing is ever loaded or
// loading yet; the load lists give these their contents.

#include "engine/vid_engine.h"

u32 ViD::b_LoadList(u32, u32, u32, u32, u32* result, u32) {
  if (result != nullptr) *result = 0;
  return 0;
}

u32 ViD::b_LoadGroup(u32 key, u32 a, u32 b, u32 c, u32* result, u32 d) { return b_LoadList(key, a, b, c, result, d); }
u32 ViD::b_LoadList_HasAsync() { return 0; }
void ViD::LoadList_AsyncPost() {}
void ViD::LoadList_Cancel(u32) {}
