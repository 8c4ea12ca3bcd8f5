// The online layer's frame (ONL_OneFrame) on a session master that holds N
// duplicas of replicated objects made by another station: dynamic copies
// spread over 16 sectors, all 16 active on the local camera, their keys
// not loaded (so their creation steps stay queued), and the network event
// queue holding, for each of two stations, as many messages as a station may
// keep waiting, each for an object that never loads. Each frame walks the queue and runs the relevance pass over every
// duplica. Run with 1000 and with 2000 duplicas; the figure printed after
// the benchmark is the time of the 2000 frame over the 1000 frame (goal:
// linear, at most 2.2).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "common/compare.h"
#include "online/natives/onl_natives.h"
#include "online/onl_classes.h"
#include "online/onl_events.h"
#include "online/onl_replicated.h"
#include "online/onl_session.h"
#include "platform/netkit/netkit.h"
#include "platform/netkit/netkit_transport.h"

namespace {

constexpr u32 kSectors = 16;

netkit::Settings Memory(netkit::MemoryNetwork* net) {
  netkit::Settings s;
  s.memoryNetwork = net;
  s.singleThreaded = true;
  s.connectionTimeoutMs = 600000;
  s.keepAliveTimeoutMs = 600000;
  return s;
}

std::vector<u8> Le(std::initializer_list<std::pair<u32, u32>> fields) {
  std::vector<u8> out;
  for (auto [value, bytes] : fields)
    for (u32 b = 0; b < bytes; ++b) out.push_back(static_cast<u8>(value >> (8 * b)));
  return out;
}

class Scene {
 public:
  explicit Scene(u32 duplicas) {
    ONL_KitSettings() = Memory(&mo_Net);
    if (ONL_b_CreateSession("Bench") == 0) return;
    for (u32 s = 0; s < kSectors; ++s) ONL_SectorAdd_C(static_cast<i32>(s));
    netkit::Settings s = Memory(&mo_Net);
    s.declarationSets = ONL_DeclarationSets();
    s.engineVersion = ONL_u32_EngineVersion();
    for (netkit::DeclarationSet& set : s.declarationSets)
      for (netkit::ClassDecl& c : set.classes) c.dispatch = nullptr;
    mpo_Peer = std::make_unique<netkit::Facade>(std::move(s));
    std::vector<netkit::SessionDescription> found;
    mpo_Peer->u32_DiscoverSessions(1000, &found);
    if (found.empty() || !mpo_Peer->b_JoinSession(found[0])) return;
    const u32 cls = mpo_Peer->u32_ClassId("ReplicatedOBJ");
    for (u32 i = 0; i < duplicas; ++i) {
      const netkit::Handle h = mpo_Peer->CreateObject(cls, -1);
      mpo_Peer->Lock();
      mpo_Peer->p_DatasetAs<netkit::BytesDataset>(h, 0)->b_Set(Le({{0xFFFF, 2}}));
      mpo_Peer->p_DatasetAs<netkit::BytesDataset>(h, 1)->b_Set(Le({{1, 1}, {1, 1}, {0x5000000 + i, 4}}));
      mpo_Peer->p_DatasetAs<netkit::BytesDataset>(h, 2)->b_Set(Le({{i % kSectors, 4}}));
      mpo_Peer->Unlock();
      mpo_Peer->b_Publish(h);
    }
    for (u32 n = 0; n < 200 && Duplicas() < duplicas; ++n) Frame();
    // Two stations' bounds of waiting messages, whose sender keys never load.
    for (i32 station = 1; station <= 2; ++station)
      for (u32 n = 0; n < ONL_go_EventQueue.mu32_MaxWaitingMessages; ++n) {
        auto* m = new ONLEvents_MSG;
        m->mst_Message.IdStationSource = station;
        m->mu32_Sender = 0x6000000 + ONL_go_EventQueue.u32_Count();
        ONL_go_EventQueue.Push(m);
      }
    mb_Ready = Duplicas() == duplicas;
  }
  ~Scene() {
    ONL_Shutdown();
    mpo_Peer.reset();
    ONL_go_EventQueue.Clear();
    ONL_KitSettings() = netkit::Settings{};
  }
  u32 Duplicas() const {
    return static_cast<u32>(ONL_gpo_Facade->Select(ONL_gu32_ReplicatedOBJClassId, netkit::Selection::Duplicas).size());
  }
  void Frame() {
    mo_Net.Step(1);
    mpo_Peer->Schedule();
    ONL_OneFrame();
  }
  bool mb_Ready = false;

 private:
  netkit::MemoryNetwork mo_Net;
  std::unique_ptr<netkit::Facade> mpo_Peer;
};

void BM_OnlineFrame(benchmark::State& state) {
  Scene scene(static_cast<u32>(state.range(0)));
  if (!scene.mb_Ready) {
    state.SkipWithError("the duplicas did not arrive");
    return;
  }
  for (auto _ : state) scene.Frame();
  state.counters["queued"] = static_cast<double>(ONL_go_EventQueue.u32_Count());
}
BENCHMARK(BM_OnlineFrame)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunAndCompare(
      argc, argv, {{"frame time, 2000 over 1000 duplicas (goal <= 2.2)", "BM_OnlineFrame/1000", "BM_OnlineFrame/2000"}});
}
