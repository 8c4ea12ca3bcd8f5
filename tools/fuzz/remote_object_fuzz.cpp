// libFuzzer target: remote-object messages as a server manager receives them
// from a connection: the input is the byte stream a peer sends on it
// (channel headers, user messages carrying connect requests, calls, replies
// and close notices), then the peer shuts its side. The server's factory
// makes an object for the interface 0xC0FFEE, owned by this thread, which
// runs the calls that arrive for it. The connection is an in-memory one
// (wisp/net/memory_channel.h): no network cuts the stream or times it, so a
// saved input replays its run.

#include <cstdlib>

#include "fuzz/wisp_fuzz_env.h"
#include "wisp/memory/memory_manager.h"
#include "wisp/net/memory_channel.h"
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
Wisp::MemoryServerTransport* g_Listener = nullptr;  // the manager's

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (wispfuzz::i_Start() != 0) return 1;
  g_Server = new Wisp::RemoteObjectManager;
  g_Listener = Wisp::NewObject<Wisp::MemoryServerTransport>(nullptr, "fuzz");
  if (g_Server->StartServer(g_Listener, nullptr, 0) != Wisp::kRemoteDone) return 1;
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
  Wisp::MemoryChannel* peer = g_Listener->Connect();
  if (peer == nullptr) return 0;
  peer->Feed(data, size);
  // The server reads it all and runs the calls it queued (answering on the
  // open channel); then it reads the end of the stream. The pump that finds
  // the channel closed deletes it (the server owns it): bad input closes it
  // in the first.
  g_Server->PumpAll();
  g_Server->RunQueuedCalls();
  Wisp::ChannelEntry open;
  if (!g_Listener->GetServer().FindChannel(peer, &open)) return 0;
  peer->Shut();
  g_Server->PumpAll();
  g_Server->RunQueuedCalls();
  return 0;
}
