#include "engine/replay/vid_replay_system.h"

#include "base/text/std_print.h"

namespace {
VID_ReplaySystem* gpo_Replay = nullptr;

char gaz_RecordPath[VID_ReplaySystem::kRecordPathSize] = {};
}  // namespace

void VID_ReplaySystem::SetRecordPath(const char* folder) {
  STD_snprintf(gaz_RecordPath, static_cast<i32>(sizeof gaz_RecordPath), "%s/Records", folder != nullptr ? folder : "");
}

const char* VID_ReplaySystem::pz_GetRecordPath() { return gaz_RecordPath; }

VID_ReplaySystem* VID_ReplaySystem::Get() {
  if (gpo_Replay == nullptr) gpo_Replay = new VID_ReplaySystem;
  return gpo_Replay;
}

void VID_ReplaySystem::DestroyInstance() {
  delete gpo_Replay;
  gpo_Replay = nullptr;
}

void VID_ReplaySystem::Update() {}
void VID_ReplaySystem::Reset() {}
