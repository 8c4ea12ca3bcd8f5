// The library's input device manager: the one owner of every input device
// of the process (keyboard, mouse, game controllers, Wii remotes).
//
// Least form for now: start-up builds it, initialises it and publishes it
// with no device; shutdown destroys it. Devices, slots, hooks and the
// per-frame update come with the input devices.
#pragma once

#include "platform/sys/types.h"

namespace Wisp::Input {

class InteractiveDeviceManager {
 public:
  InteractiveDeviceManager();
  ~InteractiveDeviceManager();
  InteractiveDeviceManager(const InteractiveDeviceManager&) = delete;
  InteractiveDeviceManager& operator=(const InteractiveDeviceManager&) = delete;

  void Init() { mu8_Initialised = 1; }
  bool IsInitialised() const { return mu8_Initialised != 0; }
  u32 GetDeviceCount() const { return 0; }

 private:
  u8 mu8_Initialised = 0;
};

// The manager built by start-up (null before it and after shutdown).
InteractiveDeviceManager* GetInteractiveDeviceManager();

}  // namespace Wisp::Input
