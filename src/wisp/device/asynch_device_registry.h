// The registry of asynchronous devices: the disk device under "disk:" and
// the generic asynchronous device under "asynchgeneric:" with its worker,
// built by start-up (after the device manager) and destroyed at shutdown.
#pragma once

#include "platform/sys/types.h"

namespace Wisp {

class AsynchGeneric;
class DiskDevice;

class AsynchDeviceRegistry {
 public:
  static constexpr u32 kDiskDeviceId = 255;

  AsynchDeviceRegistry();
  ~AsynchDeviceRegistry();
  AsynchDeviceRegistry(const AsynchDeviceRegistry&) = delete;
  AsynchDeviceRegistry& operator=(const AsynchDeviceRegistry&) = delete;

  u32 GetDeviceCount() const { return (mp_Disk != nullptr ? 1 : 0) + (mp_Generic != nullptr ? 1 : 0); }
  DiskDevice* GetDiskDevice() const { return mp_Disk; }
  AsynchGeneric* GetGeneric() const { return mp_Generic; }

 private:
  DiskDevice* mp_Disk = nullptr;
  AsynchGeneric* mp_Generic = nullptr;
};

// The registry built by start-up (null before it and after shutdown).
AsynchDeviceRegistry* GetAsynchDeviceRegistry();

}  // namespace Wisp
