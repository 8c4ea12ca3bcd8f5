// The network layer: the start and stop of the socket service, and the local
// host's name and address, read when it starts.
//
// This system's sockets need no service start: `Start` reads the local host
// and marks the layer started, `Stop` marks it stopped; neither can fail.
// Start-up builds, starts and publishes the layer; shutdown stops and
// destroys it.
#pragma once

#include "platform/sys/types.h"
#include "wisp/net/socket.h"

namespace Wisp {

class Network {
 public:
  Network();
  ~Network();
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  // True at once when started. Otherwise the current error becomes 0, the
  // local host is read and the layer is started.
  bool Start();
  // Clears the first word and the started flag, then starts.
  bool Restart();
  // True when not started; stops.
  bool Stop();
  bool IsStarted() const { return mu8_Started != 0; }
  const char* GetHostName() const { return mac_HostName; }
  const char* GetAddressText() const { return mac_AddressText; }

 private:
  u32 mu32_Word = 0;
  char mac_HostName[HostInfo::kNameSize] = {};
  char mac_AddressText[16] = {};
  u8 mu8_Started = 0;
};

// The layer built by start-up (null before it and after shutdown).
Network* GetNetwork();

}  // namespace Wisp
