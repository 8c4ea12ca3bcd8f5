// A remote call round trip through the networking kit (a call to the host's
// object, whose served call answers with a call back to the caller, each
// station's kit thread serving) against a plain ENet ping-pong of the same
// 8 bytes, both over 127.0.0.1 in the same run. Goal: the kit at most 2x
// (a throughput ratio of 0.5 or more).

#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <atomic>
#include <memory>
#include <thread>

#include "common/compare.h"
#include "platform/netkit/netkit.h"

namespace {

// Both stations are built from one declaration of class Echo, so a single dispatch lambda plays
// both roles: it answers a Ping with a Pong and counts a Pong. The guest's timed loop sends a Ping
// to the host's object and yields until its own counter shows the answer, which keeps one call in
// flight at a time. The ENet half has the same shape, with an echo thread behind the server and
// one reliable packet at a time from the client.
struct EchoStation {
  std::unique_ptr<netkit::Facade> kit;
  std::atomic<u64> pongs{0};
};

// The lambda keeps the station pointer and reads station->kit only when a call is served, so the
// settings can be built before the Facade that takes them exists. The station must outlive its
// kit.
netkit::Settings EchoSettings(EchoStation* station) {
  netkit::Settings s;
  s.sessionPort = 0;
  netkit::ClassDecl echo;
  echo.name = "Echo";
  echo.methods = {"Ping", "Pong"};
  echo.dispatch = [station](netkit::ServedCall& call) -> netkit::Result {
    // The declarators run left to right, so lo takes the first word written (1) and hi the second
    // (2).
    const u32 lo = call.u32_Read(), hi = call.u32_Read();
    netkit::Facade& kit = *station->kit;
    if (call.u32_Method() == kit.u32_MethodId("Echo::Pong")) {
      // Pairs with the acquire load in the guest's wait loop.
      station->pongs.fetch_add(1, std::memory_order_release);
      return netkit::kCallSuccess;
    }
    netkit::RMCContext context;
    context.SetFlag(netkit::kCallStation);
    context.SetTargetStation(call.CallingStation());
    netkit::RMCCall answer;
    if (!kit.b_StartCall(&answer, &context, call.Object(), kit.u32_MethodId("Echo::Pong"))) return netkit::kBadArgument;
    answer.WriteU32(lo);
    answer.WriteU32(hi);
    kit.b_SendCall(&answer);
    return netkit::kCallSuccess;
  };
  s.declarationSets = {netkit::DeclarationSet{{echo}}};
  return s;
}

void BM_KitCallRoundTrip(benchmark::State& state) {
  EchoStation host, guest;
  host.kit = std::make_unique<netkit::Facade>(EchoSettings(&host));
  guest.kit = std::make_unique<netkit::Facade>(EchoSettings(&guest));
  if (!host.kit->b_CreateSession("bench", true)) return state.SkipWithError("no session");
  const netkit::Handle echo = host.kit->CreateObject(host.kit->u32_ClassId("Echo"), 1);
  host.kit->b_Publish(echo);
  netkit::SessionDescription where = host.kit->CurrentSession();
  if (!guest.kit->b_JoinSession(where)) return state.SkipWithError("no join");
  const u32 ping = guest.kit->u32_MethodId("Echo::Ping");
  // Running total, as pongs is not reset: the third iteration waits until the counter reaches 3.
  u64 expected = 0;
  for (auto _ : state) {
    netkit::RMCContext context;
    context.SetFlag(netkit::kCallMaster);
    netkit::RMCCall call;
    guest.kit->b_StartCall(&call, &context, echo, ping);
    call.WriteU32(1);
    call.WriteU32(2);
    guest.kit->b_SendCall(&call);
    ++expected;
    while (guest.pongs.load(std::memory_order_acquire) < expected) std::this_thread::yield();
  }
  for (netkit::Facade* kit : {guest.kit.get(), host.kit.get()}) {
    netkit::RMCContext done;
    kit->Terminate(&done);
    done.b_Wait(5000);
  }
}

void BM_EnetPingPong(benchmark::State& state) {
  if (enet_initialize() != 0) return state.SkipWithError("no ENet");
  ENetAddress at{};
  enet_address_set_host_ip(&at, "127.0.0.1");
  at.port = 0;
  ENetHost* server = enet_host_create(&at, 4, 2, 0, 0);
  // Port 0 let the system pick a free port; reading the bound address back gives the client the
  // real one.
  enet_socket_get_address(server->socket, &at);
  std::atomic<bool> stop{false};
  std::thread echo([&] {
    while (!stop.load()) {
      ENetEvent ev;
      while (enet_host_service(server, &ev, 1) > 0) {
        if (ev.type != ENET_EVENT_TYPE_RECEIVE) continue;
        // enet_packet_create copies the data, so the received packet can be destroyed right after.
        enet_peer_send(ev.peer, 0, enet_packet_create(ev.packet->data, ev.packet->dataLength, ENET_PACKET_FLAG_RELIABLE));
        enet_packet_destroy(ev.packet);
        enet_host_flush(server);
      }
    }
  });
  ENetHost* client = enet_host_create(nullptr, 1, 2, 0, 0);
  ENetPeer* peer = enet_host_connect(client, &at, 2, 0);
  ENetEvent ev;
  while (enet_host_service(client, &ev, 100) > 0 && ev.type != ENET_EVENT_TYPE_CONNECT) {
  }
  // The words 1 and 2 in little-endian order, matching the kit's payload.
  const u8 bytes[8] = {1, 0, 0, 0, 2, 0, 0, 0};
  for (auto _ : state) {
    enet_peer_send(peer, 0, enet_packet_create(bytes, sizeof bytes, ENET_PACKET_FLAG_RELIABLE));
    // Sends now instead of at the next service call.
    enet_host_flush(client);
    bool back = false;
    while (!back && enet_host_service(client, &ev, 1) >= 0) {
      if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
        enet_packet_destroy(ev.packet);
        back = true;
      }
    }
  }
  enet_peer_disconnect_now(peer, 0);
  stop.store(true);
  // The echo thread uses server, so it must end before the hosts are destroyed.
  echo.join();
  enet_host_destroy(client);
  enet_host_destroy(server);
}

// Real time: the work happens on other threads.
BENCHMARK(BM_KitCallRoundTrip)->UseRealTime();
BENCHMARK(BM_EnetPingPong)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // UseRealTime appends "/real_time" to the registered names, so the lookup names carry it too.
  return bench::RunAndCompare(argc, argv,
                              {{"remote call round trip vs raw ENet ping-pong", "BM_KitCallRoundTrip/real_time",
                                "BM_EnetPingPong/real_time"}});
}
