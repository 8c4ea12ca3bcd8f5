// The session layer with the networking kit's own threads: a peer joins,
// reports ready and leaves while the main thread runs the layer's frames;
// several threads push events while the main thread processes the queue.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "online/onl_events.h"
#include "online/onl_session.h"
#include "platform/netkit/netkit.h"
#include "platform/netkit/netkit_transport.h"
#include "threads_support.h"

namespace {

using onlthreads::JoinedPeer;
using onlthreads::Threaded;

using Clock = std::chrono::steady_clock;

// Guards gLines, which Keep appends to and b_Seen searches, so reports may arrive on a different
// thread from the one that is looking.
std::mutex gLock;
std::vector<std::string> gLines;

void Keep(const char* text) {
  std::lock_guard<std::mutex> lock(gLock);
  gLines.emplace_back(text);
}

bool b_Seen(const std::string& part) {
  std::lock_guard<std::mutex> lock(gLock);
  for (const std::string& l : gLines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

// Runs the layer's frames until `part` was reported (5 s at most).
bool b_FramesUntil(const std::string& part) {
  // A line that is already there ends the wait without running a frame. The search after the loop
  // still catches a line reported by the last frame before the deadline.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
  while (!b_Seen(part) && Clock::now() < deadline) {
    ONL_OneFrame();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return b_Seen(part);
}

TEST(OnlineThreads, ReadyAndLeaveCrossFromTheKitThread) {
  netkit::MemoryNetwork net(netkit::MemoryNetwork::ClockKind::Real);
  ONL_gst_Settings = ONL_tt_Settings{};
  ONL_KitSettings() = Threaded(net);
  ONL_gpfn_Report = &Keep;
  ASSERT_EQ(ONL_b_CreateSession("Arena"), 1u);

  std::unique_ptr<netkit::Facade> peer = JoinedPeer(net);
  ASSERT_NE(peer, nullptr);
  const netkit::Handle station = peer->LocalStation();
  // at(0) throws when the peer knows no NetZWorld object, so the test fails here instead of
  // calling on a bad handle.
  const netkit::Handle world = peer->Select(peer->u32_ClassId("NetZWorld"), netkit::Selection::All).at(0);

  netkit::RMCContext context;
  context.SetFlag(0x1000);
  netkit::RMCCall call;
  ASSERT_TRUE(peer->b_StartCall(&call, &context, world, peer->u32_MethodId("NetZWorld::ProcessReady")));
  ASSERT_TRUE(peer->b_SendCall(&call));
  // Both lines end in the peer's own station handle in hex, so an event from another station does
  // not match. The longest text is 34 characters plus the terminator.
  char ready[64], left[64];
  std::snprintf(ready, sizeof ready, "event 0x7D0FFFE station 0x%x", station);
  std::snprintf(left, sizeof left, "event 0x7D1FFFE station 0x%x", station);
  EXPECT_TRUE(b_FramesUntil(ready));

  netkit::RMCContext bye;
  peer->Terminate(&bye);
  ASSERT_TRUE(bye.b_Wait(3000));
  EXPECT_TRUE(b_FramesUntil(left));
  // The peer runs on net, so it goes before net leaves scope. The global settings also point at
  // net and are reset for the same reason.
  peer.reset();
  ONL_Shutdown();
  ONL_gpfn_Report = nullptr;
  ONL_KitSettings() = netkit::Settings{};
}

class Count : public ONLEvents {
 public:
  explicit Count(std::atomic<u32>* n) : ONLEvents(ONL_kEventMSG), mp_N(n) {}
  void Apply() override { mp_N->fetch_add(1); }
  std::atomic<u32>* mp_N;
};

TEST(OnlineThreads, PushesFromSeveralThreadsAreEachAppliedOnce) {
  ONLEventQueue q;
  std::atomic<u32> applied{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> pushers;
  // Four threads push 500 events each, 2000 in all, while the flusher is already processing the
  // queue.
  for (int t = 0; t < 4; ++t)
    pushers.emplace_back([&] {
      for (int i = 0; i < 500; ++i) q.Push(new Count(&applied));
    });
  std::thread flusher([&] {
    while (!done.load()) q.Process(ONL_kEventMSG);
  });
  for (std::thread& t : pushers) t.join();
  done.store(true);
  flusher.join();
  // The flusher can see done and stop with events still queued. With all threads joined, this last
  // pass applies what is left before the counts are compared.
  q.Process(ONL_kEventMSG);
  EXPECT_EQ(applied.load(), 2000u);
  EXPECT_EQ(q.u32_Count(), 0u);
}

}  // namespace
