// libFuzzer target: input recordings. The first byte picks the reader: even,
// a pad recording replayed into a pad by the library's playback pad; odd, a
// replay file loaded by the engine's replay recorder from its record folder
// and played back for a few frames. The rest is the file.

#include <string>

#include "engine/replay/vid_replay_system.h"
#include "fuzz/entry_fuzz_driver.h"
#include "fuzz/wisp_fuzz_env.h"
#include "wisp/device/device_manager.h"
#include "wisp/device/disk_device.h"
#include "wisp/input/interactive_device.h"
#include "wisp/input/pad_recorder.h"

namespace {

void PlayPadRecording(const uint8_t* data, size_t size) {
  static Wisp::DeviceManager manager;
  static Wisp::DiskDevice disk;
  const std::string path = entryfuzz::WriteFile("fuzz.padr", data, size);
  if (path.empty()) return;
  Wisp::Input::GamePadVirtual pad;
  Wisp::Input::CapabilityMask all;
  all.FillAll();
  pad.SetCapabilities(all);
  {
    Wisp::Input::GamePadPlayer player(&pad, ("disk:" + path).c_str());
    for (u32 time = 0; time < 64 && !player.IsFinished(); time += 8) player.Update(time);
    player.Update(0xFFFFFFFFu);
  }
  entryfuzz::RemoveFile(path);
}

void PlayReplay(const uint8_t* data, size_t size) {
  const std::string path = entryfuzz::WriteFile("Records/fuzz.rec", data, size);
  if (path.empty()) return;
  VID_ReplaySystem* replay = VID_ReplaySystem::Get();
  if (replay->LoadSession("fuzz.rec") != 0) {
    replay->StartPlaySession();
    for (int frame = 0; frame < 4; ++frame) replay->Update();
    replay->StopPlaySession();
  }
  VID_ReplaySystem::DestroyInstance();
  entryfuzz::RemoveFile(path);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (entryfuzz::i_Start(entryfuzz::Setup::kArena) != 0 || wispfuzz::i_Start() != 0) return 1;
  VID_ReplaySystem::SetRecordPath(entryfuzz::Folder().c_str());
  return entryfuzz::MakeFolder("Records") ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if ((data[0] & 1) == 0)
    PlayPadRecording(data + 1, size - 1);
  else
    PlayReplay(data + 1, size - 1);
  return 0;
}
