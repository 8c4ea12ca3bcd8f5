#include "engine/vid_engine.h"
#include "frame_recording.h"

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
void ViD::LoadList_Cancel(u32 noWait) { framerec::Record(framerec::Call("cancel", noWait)); }
