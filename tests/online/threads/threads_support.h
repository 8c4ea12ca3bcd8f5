// What the threaded online tests share: kit settings over an in-memory
// network with the kit's own threads, and a peer station joining the
// session this process created.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "online/onl_session.h"
#include "platform/netkit/netkit.h"
#include "platform/netkit/netkit_transport.h"

namespace onlthreads {

inline netkit::Settings Threaded(netkit::MemoryNetwork& net) {
  netkit::Settings s;
  s.memoryNetwork = &net;
  s.pingIntervalMs = 100;
  s.connectionTimeoutMs = 2000;
  s.terminateGraceMs = 200;
  return s;
}

// A peer with the layer's classes (serving no calls) that has found and
// joined the one session on net; null when it could not.
inline std::unique_ptr<netkit::Facade> JoinedPeer(netkit::MemoryNetwork& net) {
  netkit::Settings s = Threaded(net);
  s.declarationSets = ONL_DeclarationSets();
  for (netkit::DeclarationSet& set : s.declarationSets)
    for (netkit::ClassDecl& c : set.classes) c.dispatch = nullptr;
  auto peer = std::make_unique<netkit::Facade>(std::move(s));
  std::vector<netkit::SessionDescription> found;
  if (peer->u32_DiscoverSessions(1000, &found) != 1u || !peer->b_JoinSession(found[0])) return nullptr;
  return peer;
}

}  // namespace onlthreads
