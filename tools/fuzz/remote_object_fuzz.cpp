// libFuzzer target: remote-object messages as a server manager receives them
// from a connection: the input is the byte stream a peer sends on a loopback
// TCP connection (channel headers, user messages carrying connect requests,
// calls, replies and close notices). The server's factory makes an object
// for the interface 0xC0FFEE, owned by this thread, which runs the calls that
// arrive for it.

#include <csignal>
#include <cstdlib>

#include "fuzz/net_fuzz_peer.h"
#include "fuzz/wisp_fuzz_env.h"
#include "wisp/memory/memory_manager.h"
#include "wisp/net/remote_object.h"

namespace {

class Sink : public Wisp::RemoteInterface {
 public:
  Wisp::Result Invoke(const u8* data, u32 size) override {
    u32 sum = 0;
    for (u32 i = 0; i < size; ++i) sum += data[i];
    return sum & 1;
  }
};

class SinkFactory : public Wisp::RemoteFactory {
 public:
  Wisp::Result CreateB(const Wisp::InterfaceId& id, Wisp::RemoteInterface** object, void*) override {
    if (id.au32_Words[0] != 0xC0FFEE) return Wisp::kNoFactory;
    *object = Wisp::NewObject<Sink>(nullptr, "fuzz");
    return *object != nullptr ? Wisp::kFactoryDone : Wisp::kNoFactory;
  }
};

Wisp::RemoteObjectManager* g_Server = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::signal(SIGPIPE, SIG_IGN);
  if (wispfuzz::i_Start() != 0) return 1;
  g_Server = new Wisp::RemoteObjectManager;
  if (g_Server->StartSocketServer(0) != Wisp::kRemoteDone || g_Server->ListenerPort() == 0) return 1;
  g_Server->Factories().Insert(Wisp::NewObject<SinkFactory>(nullptr, "fuzz"));
  if (g_Server->RegisterThread() != Wisp::kRemoteDone) return 1;
  // The manager's contexts live in the library's heap, which the leak checker
  // does not scan: the manager is taken down before it looks at exit.
  std::atexit([] {
    g_Server->Stop();
    g_Server->UnregisterThread();
    delete g_Server;
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const i32 peer = net::i32_ConnectLoopback(g_Server->ListenerPort());
  if (peer == net::kNoSocket) return 0;
  g_Server->PumpAll();  // accepts the connection
  netfuzz::b_SendAndShut(peer, data, size);
  for (int pump = 0; pump < 8; ++pump) {
    g_Server->PumpAll();
    g_Server->RunQueuedCalls();
  }
  net::b_Close(peer);
  g_Server->PumpAll();
  g_Server->RunQueuedCalls();
  return 0;
}
