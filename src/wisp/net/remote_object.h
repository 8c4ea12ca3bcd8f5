// The remote-object server: objects called from other processes over the
// message channels, served by the "RemoteObjectThread".
//
// Least form for now: start-up builds the manager and its thread object and
// publishes the manager; the server is never started in this program, so
// the thread never runs. Shutdown stops the manager (nothing to stop) and
// destroys both. Objects, contexts and calls come with the channels.
#pragma once

#include "platform/sys/types.h"
#include "wisp/thread/thread.h"

namespace Wisp {

class RemoteObjectManager {
 public:
  RemoteObjectManager();
  ~RemoteObjectManager();
  RemoteObjectManager(const RemoteObjectManager&) = delete;
  RemoteObjectManager& operator=(const RemoteObjectManager&) = delete;

  void Stop() {}
};

// The thread that serves calls; its body returns at once until the server
// exists.
class RemoteObjectThread : public Thread {
 public:
  RemoteObjectThread() { SetName("RemoteObjectThread"); }
  void Run() override {}
};

// The manager built by start-up (null before it and after shutdown).
RemoteObjectManager* GetRemoteObjectManager();

}  // namespace Wisp
