// Dataset traffic of the networking kit: 200 objects moving on curves, each
// with a dead-reckoned position and sight (the 150 ms minimum delay and the
// default tolerances), updated every 10 ms on the host for 3 s over ENet on
// 127.0.0.1 with a guest receiving them. Reported: the kit's update bytes
// per second (goal: at most 80 KB/s), the zlib ratio of one bundled pass
// of such updates, and, beside it, the time raw ENet takes to carry the
// same bytes in packets of the same size on the same loopback (so the
// time ratio is the share of the loopback the kit's traffic needs).

#include <benchmark/benchmark.h>
#include <enet/enet.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "common/compare.h"
#include "platform/netkit/netkit.h"

namespace {

constexpr u32 kObjects = 200;
constexpr i64 kRunMs = 3000;
enum : u32 { kPosition = 0, kSight = 1 };

// What the kit run measured, for the ENet run that follows it.
u64 g_Bytes = 0;
u64 g_Updates = 0;

netkit::Settings MoverSettings() {
  netkit::Settings s;
  s.sessionPort = 0;
  netkit::ClassDecl mover;
  mover.name = "Mover";
  mover.datasets = {{"position", netkit::UpdateFilter::Extrapolated, 3},
                    {"sight", netkit::UpdateFilter::Extrapolated, 3}};
  mover.methods = {"Nothing"};
  s.declarationSets = {netkit::DeclarationSet{{mover}}};
  return s;
}

void Place(u32 i, i64 t, f32* pos, f32* sight) {
  // Each object on its own circle, some turning fast, some slowly.
  const f64 speed = 0.2 + 0.8 * (i % 5) / 4.0;
  const f64 a = static_cast<f64>(t) / 1000.0 * speed + i;
  const f64 r = 5.0 + (i % 7);
  pos[0] = static_cast<f32>(r * std::cos(a));
  pos[1] = static_cast<f32>(r * std::sin(a));
  pos[2] = static_cast<f32>(i % 3);
  sight[0] = static_cast<f32>(-std::sin(a));
  sight[1] = static_cast<f32>(std::cos(a));
  sight[2] = 0;
}

void BM_KitDatasets200(benchmark::State& state) {
  auto host = std::make_unique<netkit::Facade>(MoverSettings());
  auto guest = std::make_unique<netkit::Facade>(MoverSettings());
  if (!host->b_CreateSession("bench", true)) return state.SkipWithError("no session");
  if (!guest->b_JoinSession(host->CurrentSession())) return state.SkipWithError("no join");
  const u32 cls = host->u32_ClassId("Mover");
  netkit::DeadReckoning pos, rot;
  rot.tolerance.constant = 0.01f;
  host->b_SetDeadReckoning(cls, kPosition, pos);
  host->b_SetDeadReckoning(cls, kSight, rot);
  std::vector<netkit::Handle> objects;
  for (u32 i = 0; i < kObjects; ++i) {
    objects.push_back(host->CreateObject(cls, -1));
    host->b_Publish(objects.back());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  u64 received = 0;
  f64 zlibRatio = 0;
  for (auto _ : state) {
    const u64 sentBefore = host->p_Counter(cls, kPosition)->sent + host->p_Counter(cls, kSight)->sent;
    const u64 gotBefore = guest->p_Counter(cls, kPosition)->received + guest->p_Counter(cls, kSight)->received;
    const auto start = std::chrono::steady_clock::now();
    u64 bytes = 0;
    std::vector<u8> pass;
    for (i64 t0 = host->i64_SessionTime(), t = t0; t - t0 < kRunMs; t = host->i64_SessionTime()) {
      host->Lock();
      for (u32 i = 0; i < kObjects; ++i) {
        f32 p[3], s[3];
        Place(i, t, p, s);
        host->p_DatasetAs<netkit::ExtrapolatedDataset>(objects[i], kPosition)->Set(t, p);
        host->p_DatasetAs<netkit::ExtrapolatedDataset>(objects[i], kSight)->Set(t, s);
        host->b_Update(objects[i], t);
      }
      host->Unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const f64 seconds = std::chrono::duration<f64>(std::chrono::steady_clock::now() - start).count();
    // The bandwidth samplers hold the last 2000 ms of update frames.
    bytes = host->p_Counter(cls, kPosition)->bandwidth.u64_Sum() + host->p_Counter(cls, kSight)->bandwidth.u64_Sum();
    const u64 updates = host->p_Counter(cls, kPosition)->sent + host->p_Counter(cls, kSight)->sent - sentBefore;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    received = guest->p_Counter(cls, kPosition)->received + guest->p_Counter(cls, kSight)->received - gotBefore;
    state.counters["bytes_per_s"] = static_cast<f64>(bytes) / 2.0;
    state.counters["updates_per_s"] = static_cast<f64>(updates) / seconds;
    state.counters["received_share"] = updates ? static_cast<f64>(received) / static_cast<f64>(updates) : 0;
    g_Bytes = bytes;
    g_Updates = updates * 2000 / static_cast<u64>(seconds * 1000);

    // zlib on one pass's worth of update frames (what one bundled send of
    // the kit's ENet link compresses), written as the kit writes them.
    for (u32 i = 0; i < kObjects; ++i) {
      netkit::wire::Frame f;
      f.type = netkit::wire::FrameType::ObjectUpdate;
      f.a = objects[i];
      f.t0 = static_cast<u64>(host->i64_SessionTime());
      netkit::wire::Writer w;
      host->p_DatasetAs<netkit::ExtrapolatedDataset>(objects[i], kPosition)->Write(w, false);
      f.fields = w.Out();
      const std::vector<u8> frame = netkit::wire::EncodeFrame(f);
      pass.insert(pass.end(), frame.begin(), frame.end());
    }
    uLongf packed = compressBound(pass.size());
    std::vector<u8> out(packed);
    compress2(out.data(), &packed, pass.data(), pass.size(), 1);
    zlibRatio = static_cast<f64>(packed) / static_cast<f64>(pass.size());
  }
  state.counters["zlib_ratio"] = zlibRatio;
  for (netkit::Facade* kit : {guest.get(), host.get()}) {
    netkit::RMCContext done;
    kit->Terminate(&done);
    done.b_Wait(5000);
  }
}

// Raw ENet carrying the bytes the kit sent in the last 2 s, in packets of
// the kit's mean update size, unreliable, as fast as the loopback takes it.
void BM_EnetSameBytes(benchmark::State& state) {
  if (g_Updates == 0) return state.SkipWithError("run the kit benchmark first");
  if (enet_initialize() != 0) return state.SkipWithError("no ENet");
  ENetAddress at{};
  enet_address_set_host_ip(&at, "127.0.0.1");
  at.port = 0;
  ENetHost* server = enet_host_create(&at, 4, 2, 0, 0);
  enet_socket_get_address(server->socket, &at);
  std::atomic<u64> got{0};
  std::atomic<bool> stop{false};
  std::thread sink([&] {
    while (!stop.load()) {
      ENetEvent ev;
      while (enet_host_service(server, &ev, 1) > 0) {
        if (ev.type != ENET_EVENT_TYPE_RECEIVE) continue;
        got.fetch_add(ev.packet->dataLength);
        enet_packet_destroy(ev.packet);
      }
    }
  });
  ENetHost* client = enet_host_create(nullptr, 1, 2, 0, 0);
  ENetPeer* peer = enet_host_connect(client, &at, 2, 0);
  ENetEvent ev;
  while (enet_host_service(client, &ev, 100) > 0 && ev.type != ENET_EVENT_TYPE_CONNECT) {
  }
  const std::size_t packet = std::max<u64>(1, g_Bytes / g_Updates);
  const std::vector<u8> bytes(packet, 7);
  f64 seconds = 0;
  for (auto _ : state) {
    const u64 target = got.load() + g_Updates * packet;
    const auto start = std::chrono::steady_clock::now();
    for (u64 n = 0; n < g_Updates; ++n) {
      enet_peer_send(peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
      if (n % 64 == 63) enet_host_service(client, &ev, 0);
    }
    enet_host_flush(client);
    while (got.load() < target && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
      enet_host_service(client, &ev, 1);
    seconds += std::chrono::duration<f64>(std::chrono::steady_clock::now() - start).count();
  }
  // The share of 2 s of loopback time that the kit's 2 s of traffic takes.
  state.counters["loopback_share"] = seconds / static_cast<f64>(state.iterations()) / 2.0;
  state.counters["packet_bytes"] = static_cast<f64>(packet);
  enet_peer_disconnect_now(peer, 0);
  stop.store(true);
  sink.join();
  enet_host_destroy(client);
  enet_host_destroy(server);
}

BENCHMARK(BM_KitDatasets200)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnetSameBytes)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunAndCompare(
      argc, argv,
      {{"2 s of 200 movers vs raw ENet carrying the same bytes", "BM_KitDatasets200/iterations:1/real_time",
        "BM_EnetSameBytes/real_time"}});
}
