// The network layer: the start and stop of the system's socket service, and
// the local host's name and address.
//
// Least form for now: sockets need no start on this system, so `Start`
// marks the layer started and `Stop` marks it stopped. Start-up builds,
// starts and publishes it; shutdown stops and destroys it. Sockets and the
// host queries come with the message channels.
#pragma once

#include "platform/sys/types.h"

namespace Wisp {

class Network {
 public:
  Network();
  ~Network();
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  // True at once when started.
  bool Start();
  void Stop();
  bool IsStarted() const { return mu8_Started != 0; }

 private:
  u8 mu8_Started = 0;
};

// The layer built by start-up (null before it and after shutdown).
Network* GetNetwork();

}  // namespace Wisp
