/*
 * Reads the local host's name and address into fixed buffers when started, and publishes the
 * object for GetNetwork from its constructor until its destructor. Start does nothing while the
 * started flag is set, so Restart clears the flag to force a new read.
 */
#include <cstring>

#include "wisp/core/error.h"
#include "wisp/core/published.h"
#include "wisp/net/network.h"

namespace Wisp {
namespace {
Published<Network> g_pNetwork;
}  // namespace

Network::Network() { g_pNetwork.Publish(this); }
Network::~Network() { g_pNetwork.Withdraw(this); }

bool Network::Start() {
  if (mu8_Started != 0) return true;
  SetError(Error::Ok);
  mac_HostName[0] = 0;
  mac_AddressText[0] = 0;
  HostInfo local;
  CopyText(mac_AddressText, sizeof(mac_AddressText), local.AddressText());
  CopyText(mac_HostName, sizeof(mac_HostName), local.ac_Name);
  mu8_Started = 1;
  return true;
}

bool Network::Restart() {
  mu32_Word = 0;
  mu8_Started = 0;
  return Start();
}

bool Network::Stop() {
  mu8_Started = 0;
  return true;
}

Network* GetNetwork() { return g_pNetwork.Get(); }

}  // namespace Wisp
