// The registry of asynchronous devices (the disk device's asynchronous
// files and the "asynchgeneric:" device, with their worker).
//
// Least form for now: start-up builds and publishes it empty; shutdown
// destroys it. The devices and their worker come with them.
#pragma once

#include "platform/sys/types.h"

namespace Wisp {

class AsynchDeviceRegistry {
 public:
  AsynchDeviceRegistry();
  ~AsynchDeviceRegistry();
  AsynchDeviceRegistry(const AsynchDeviceRegistry&) = delete;
  AsynchDeviceRegistry& operator=(const AsynchDeviceRegistry&) = delete;

  u32 GetDeviceCount() const { return 0; }
};

// The registry built by start-up (null before it and after shutdown).
AsynchDeviceRegistry* GetAsynchDeviceRegistry();

}  // namespace Wisp
