// Three stations over ENet on 127.0.0.1 with kit threads: the session's
// port is chosen by the system, so tests running in parallel never collide.

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "netkit_fixture.h"

namespace {

using kittest::Node;
using netkit::Handle;

// Neither memoryNetwork nor singleThreaded is set, unlike the stations in objects_test.cpp. Port 0
// means the real port has to be read back from the host before anyone can find it.
netkit::Settings EnetSettings() {
  netkit::Settings s;
  s.sessionPort = 0;
  s.engineVersion = 7;
  s.pingIntervalMs = 50;
  s.connectionTimeoutMs = 5000;
  return s;
}

// Kit threads change state at their own pace, so the tests poll every 2 ms instead of sleeping for
// a fixed time. The predicate may run many times: one that drains records must collect them
// outside itself.
template <typename Pred>
bool Eventually(Pred pred, int ms = 3000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // One last check, so a sleep that overruns the deadline does not fail a condition that has
  // meanwhile come true.
  return pred();
}

TEST(NetkitEnet, ThreeStationsOnLoopback) {
  Node a(EnetSettings());
  a.kit->SetStationName("[user:alpha]");
  ASSERT_TRUE(a.kit->b_IsInitialized());
  ASSERT_TRUE(a.kit->b_CreateSession("Loop", true));
  const netkit::Address at = a.kit->BoundAddress();
  EXPECT_EQ(at.host, netkit::kLoopbackHost);
  ASSERT_NE(at.port, 0);
  // Set before anyone else joins. Only the refused name gets a decision written; the default
  // answer has to let bravo and charlie in.
  a.kit->SetJoinApproval([](const netkit::JoinRequest& request) {
    netkit::JoinAnswer answer;
    if (request.name == "[user:refused]") answer.decision = netkit::kJoinRefuse;
    return answer;
  });

  netkit::Settings js = EnetSettings();
  // The host's port is known only at run time, so the joining stations' settings are built after
  // the session exists.
  js.discoveryAddresses = {netkit::FormatAddress(at)};
  Node b(js), c(js), d(js);
  b.kit->SetStationName("[user:bravo]");
  c.kit->SetStationName("[user:charlie]");
  d.kit->SetStationName("[user:refused]");

  const auto start = std::chrono::steady_clock::now();
  std::vector<netkit::SessionDescription> list;
  ASSERT_EQ(b.kit->u32_DiscoverSessions(1000, &list), 1u);
  // The search must end once the host has answered, not use up its whole 1000 ms limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_EQ(list[0].name, "Loop");
  EXPECT_EQ(list[0].address, at);

  ASSERT_TRUE(b.kit->b_JoinSession(list[0]));
  ASSERT_TRUE(c.kit->b_JoinSession(list[0]));
  EXPECT_FALSE(d.kit->b_JoinSession(list[0]));
  EXPECT_EQ(d.kit->LastError(), netkit::kJoinRefused);
  // Refused once, the same facade may ask again (and is taken this time).
  d.kit->SetStationName("[user:delta]");
  ASSERT_TRUE(d.kit->b_JoinSession(list[0])) << netkit::ErrorText(d.kit->LastError());
  const Handle hd = d.kit->LocalStation();
  ASSERT_TRUE(Eventually([&] { return a.kit->i32_StationState(hd) == static_cast<i32>(netkit::kStationParticipating); }));
  ASSERT_TRUE(d.Leave());
  // A negative state means a no longer knows the station. Waiting for it keeps d out of the count
  // of three below.
  ASSERT_TRUE(Eventually([&] { return a.kit->i32_StationState(hd) < 0; }));

  const Handle ha = a.kit->LocalStation(), hb = b.kit->LocalStation(), hc = c.kit->LocalStation();
  for (Node* n : {&a, &b, &c}) {
    ASSERT_TRUE(Eventually([n] { return n->kit->Select(netkit::kStationClass, netkit::Selection::All).size() == 3; }));
    EXPECT_EQ(n->kit->StationName(hc), "[user:charlie]");
  }
  // The round trip is negative until one has been measured; at a 50 ms ping interval the 3000 ms
  // wait leaves room for about 60 pings.
  EXPECT_TRUE(Eventually([&] { return b.kit->i32_RoundTrip(ha) >= 0; }));

  // Remote calls: all with the local station, and one station; the caller
  // is the sending station.
  const Handle object = a.kit->CreateObject(a.kit->u32_ClassId("Probe"), -1);
  ASSERT_TRUE(a.kit->b_Publish(object));
  ASSERT_TRUE(Eventually([&] { return c.kit->b_IsValid(object); }));
  ASSERT_TRUE(c.Call(object, netkit::kCallAll | netkit::kCallIncludeLocal, 0, 5));
  ASSERT_TRUE(c.Call(object, netkit::kCallStation, hb, 6));
  // A multiset keeps repeats, so a call served twice shows as an extra pair. The first call gives
  // three entries and the second one, hence the wait for four.
  std::multiset<std::pair<Handle, u32>> got;
  ASSERT_TRUE(Eventually([&] {
    for (Node* n : {&a, &b, &c})
      for (const auto& s : n->TakeServed()) {
        EXPECT_EQ(s.caller, hc);
        got.insert({s.server, s.value});
      }
    return got.size() >= 4;
  }));
  EXPECT_EQ(got, (std::multiset<std::pair<Handle, u32>>{{ha, 5}, {hb, 5}, {hc, 5}, {hb, 6}}));

  // A large call goes through the zlib compressor and arrives whole.
  {
    // Built by hand because Node::Call writes a single u32. Here 4 bytes of value are followed by
    // 1000 floats, 4000 bytes more; the handler reads only the value.
    netkit::RMCContext context;
    context.SetFlag(netkit::kCallStation);
    context.SetTargetStation(ha);
    netkit::RMCCall call;
    ASSERT_TRUE(c.kit->b_StartCall(&call, &context, object, c.kit->u32_MethodId("Hit")));
    call.WriteU32(77);
    const std::vector<f32> zeros(1000, 0.0f);
    call.WriteFloats(zeros.data(), 1000);
    ASSERT_TRUE(c.kit->b_SendCall(&call));
    std::vector<kittest::Served> served;
    ASSERT_TRUE(Eventually([&] {
      for (const auto& s : a.TakeServed()) served.push_back(s);
      return !served.empty();
    }));
    // The polling above already drained a's record of the first call, so the first entry here is
    // this one.
    EXPECT_EQ(served[0].value, 77u);
  }

  // c leaves: operation 9 on a and b; then the host leaves and b is alone.
  const auto leave = std::chrono::steady_clock::now();
  ASSERT_TRUE(c.Leave());
  EXPECT_LT(std::chrono::steady_clock::now() - leave, std::chrono::seconds(5));
  // Waits for both stations before the host leaves, so c's removal is seen while the session still
  // runs.
  EXPECT_TRUE(Eventually([&] { return a.HasOp(netkit::kOpRemoveFromStore, hc) && b.HasOp(netkit::kOpRemoveFromStore, hc); }));
  ASSERT_TRUE(a.Leave());
  EXPECT_TRUE(Eventually([&] { return !b.kit->b_InSession(); }));
  // Checked without polling: by the time b reports that it is out of the session, it must already
  // have reported these removals.
  EXPECT_TRUE(b.HasOp(netkit::kOpRemoveFromStore, object));
  EXPECT_TRUE(b.HasOp(netkit::kOpRemoveFromStore, hb));
}

}  // namespace

namespace {

// A dataset written on the main thread while the kit threads send, relay
// and read it, and a migration asked across them.
TEST(NetkitEnet, DatasetsAndMigrationWithKitThreads) {
  Node a(EnetSettings()), b(EnetSettings());
  ASSERT_TRUE(a.kit->b_CreateSession("Objects", true));
  ASSERT_TRUE(b.kit->b_JoinSession(a.kit->CurrentSession()));
  const Handle object = b.kit->CreateObject(b.kit->u32_ClassId("Probe"), -1);
  ASSERT_TRUE(b.kit->b_Publish(object));
  ASSERT_TRUE(Eventually([&] { return a.kit->b_IsValid(object); }));
  // The lock covers both the lookup and the copy, since kit threads may change the dataset. A
  // missing dataset reads as an empty vector, which never equals the expected bytes.
  auto read = [&](Node& n) {
    n.kit->Lock();
    netkit::BytesDataset* d = n.kit->p_DatasetAs<netkit::BytesDataset>(object, 0);
    const std::vector<u8> bytes = d ? d->Bytes() : std::vector<u8>{};
    n.kit->Unlock();
    return bytes;
  };
  for (u8 i = 1; i <= 40; ++i) {
    // One lock spans the write, the mark and the update, so kit threads cannot come in between
    // them.
    b.kit->Lock();
    ASSERT_TRUE(b.kit->p_DatasetAs<netkit::BytesDataset>(object, 0)->b_Set({i, i}));
    ASSERT_TRUE(b.kit->b_MarkChanged(object, 0));
    b.kit->b_Update(object, b.kit->i64_SessionTime());
    b.kit->Unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Only the last value, {40, 40}, is awaited; earlier ones may be overwritten before a is read.
  EXPECT_TRUE(Eventually([&] { return read(a) == std::vector<u8>{40, 40}; }));
  ASSERT_TRUE(a.kit->b_AskMigration(object));
  EXPECT_TRUE(Eventually([&] { return b.kit->MasterStation(object) == a.kit->LocalStation(); }));
  // Not polled: once b names a as master, a must already hold that role.
  EXPECT_TRUE(a.kit->b_IsMaster(object));
  EXPECT_TRUE(Eventually([&] { return b.HasOp(netkit::kOpChangeMasterStation, object); }));
  EXPECT_TRUE(b.Leave());
  EXPECT_TRUE(a.Leave());
}

}  // namespace
