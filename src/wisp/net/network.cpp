#include "wisp/core/published.h"
#include "wisp/net/network.h"
#include "wisp/net/remote_object.h"

namespace Wisp {
namespace {
Published<Network> g_pNetwork;
Published<RemoteObjectManager> g_pRemoteObjects;
}  // namespace

Network::Network() { g_pNetwork.Publish(this); }
Network::~Network() { g_pNetwork.Withdraw(this); }

bool Network::Start() {
  mu8_Started = 1;
  return true;
}

void Network::Stop() { mu8_Started = 0; }

Network* GetNetwork() { return g_pNetwork.Get(); }

RemoteObjectManager::RemoteObjectManager() { g_pRemoteObjects.Publish(this); }
RemoteObjectManager::~RemoteObjectManager() { g_pRemoteObjects.Withdraw(this); }
RemoteObjectManager* GetRemoteObjectManager() { return g_pRemoteObjects.Get(); }

}  // namespace Wisp
