// The device manager: every file access of the library goes through it (a
// path starts with a device prefix, "disk:" or "asynchgeneric:", and the
// device that owns the prefix does the work).
//
// Least form for now: start-up builds and publishes it with no device
// registered; shutdown destroys it. Devices, aliases and file operations
// come with the devices.
#pragma once

#include "platform/sys/types.h"

namespace Wisp {

class DeviceManager {
 public:
  DeviceManager();
  ~DeviceManager();
  DeviceManager(const DeviceManager&) = delete;
  DeviceManager& operator=(const DeviceManager&) = delete;

  u32 GetDeviceCount() const { return 0; }
};

// The manager built by start-up (null before it and after shutdown).
DeviceManager* GetDeviceManager();

}  // namespace Wisp
