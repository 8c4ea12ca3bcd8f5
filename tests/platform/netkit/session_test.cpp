// Sessions over the in-memory network, pumped by hand: creation, discovery,
// joining and its refusals, stations, departures and the end of a session.

#include <gtest/gtest.h>

#include "netkit_fixture.h"

namespace {

using kittest::Node;
using netkit::Handle;

// Runs whole sessions between kits that share one in-memory network, from creation and discovery
// through joining to departure. The settings built here are the common ground: the nodes meet
// because they point at the same network, and a test that wants a mismatch changes one field
// afterwards. Calls such as discovery and joining wait for their own result, while news for the
// other stations arrives only when the test steps the network. A check on a third station
// therefore comes after a Step. The network must outlive every node, since the settings keep only
// its address.
netkit::Settings MemSettings(netkit::MemoryNetwork& net, const char* name) {
  netkit::Settings s;
  s.memoryNetwork = &net;
  s.singleThreaded = true;
  s.engineVersion = 7;
  s.pingIntervalMs = 100;
  s.connectionTimeoutMs = 2000;
  s.title = name;
  return s;
}

// Three stations: a hosts "Arena", b and c join it.
struct Trio {
  // Declared ahead of the nodes because their initialisers take its address. Members are destroyed
  // in reverse order, so the nodes close while the network still exists.
  netkit::MemoryNetwork net;
  Node a{MemSettings(net, "a")}, b{MemSettings(net, "b")}, c{MemSettings(net, "c")};
  netkit::SessionDescription found;

  // The names are set before the session is created or joined, so they travel with each station's
  // first record. A failed ASSERT ends only this helper; the calling test carries on.
  void Start() {
    a.kit->SetStationName("[user:alpha]");
    b.kit->SetStationName("[user:bravo]");
    c.kit->SetStationName("[user:charlie]");
    ASSERT_TRUE(a.kit->b_CreateSession("Arena", true));
    std::vector<netkit::SessionDescription> list;
    ASSERT_EQ(b.kit->u32_DiscoverSessions(1000, &list), 1u);
    found = list[0];
    ASSERT_TRUE(b.kit->b_JoinSession(found));
    ASSERT_TRUE(c.kit->b_JoinSession(found));
    // b joined before c, so it can learn of c only from frames delivered in these steps.
    net.Step(20);
  }
};

// Goes through the steps of Trio::Start by hand, because the checks lie between them: what the
// announce carries, and that a round trip is unknown straight after joining.
TEST(NetkitSession, CreateDiscoverJoinAndSeeEveryStation) {
  Trio t;
  t.a.kit->SetStationName("[user:alpha]");
  ASSERT_TRUE(t.a.kit->b_CreateSession("Arena", true));
  ASSERT_TRUE(t.a.kit->b_SetSessionVersion(3));
  ASSERT_TRUE(t.a.kit->b_SetSessionProperty("WorldKey", "1234"));
  ASSERT_TRUE(t.a.kit->b_CommitSession());

  const i64 before = t.net.i64_NowMs();
  std::vector<netkit::SessionDescription> list;
  ASSERT_EQ(t.b.kit->u32_DiscoverSessions(1000, &list), 1u);
  // The 1000 ms is an upper limit. Discovery has to return before it is used up, measured on the
  // network's clock.
  EXPECT_LT(t.net.i64_NowMs() - before, 1000);
  EXPECT_EQ(list[0].name, "Arena");
  EXPECT_EQ(list[0].versionField, 3u);
  ASSERT_NE(list[0].p_Property("WorldKey"), nullptr);
  EXPECT_EQ(*list[0].p_Property("WorldKey"), "1234");
  // A property that was never set gives a null pointer, not an empty string. The end of the test
  // sets this one and looks again.
  EXPECT_EQ(list[0].p_Property("JoinSession"), nullptr);

  t.b.kit->SetStationName("[user:bravo]");
  t.c.kit->SetStationName("[user:charlie]");
  ASSERT_TRUE(t.b.kit->b_JoinSession(list[0]));
  // No estimate yet right after joining.
  EXPECT_EQ(t.b.kit->i32_RoundTrip(t.a.kit->LocalStation()), -1);
  ASSERT_TRUE(t.c.kit->b_JoinSession(list[0]));
  t.net.Step(20);

  const Handle ha = t.a.kit->LocalStation(), hb = t.b.kit->LocalStation(), hc = t.c.kit->LocalStation();
  EXPECT_EQ(netkit::ClassIdOf(ha), netkit::kStationClass);
  EXPECT_NE(hb, hc);
  // Handles taken from one kit are used on the other two, so the same number must name the same
  // station everywhere.
  for (Node* n : {&t.a, &t.b, &t.c}) {
    const auto stations = n->kit->Select(netkit::kStationClass, netkit::Selection::All);
    ASSERT_EQ(stations.size(), 3u);
    EXPECT_EQ(n->kit->StationName(ha), "[user:alpha]");
    EXPECT_EQ(n->kit->StationName(hb), "[user:bravo]");
    EXPECT_EQ(n->kit->StationName(hc), "[user:charlie]");
    EXPECT_EQ(n->kit->i32_StationState(hc), static_cast<i32>(netkit::kStationParticipating));
    EXPECT_EQ(n->kit->SessionMaster(), ha);
    // Each kit masters only its own station, so Masters gives 1 where All gives 3.
    EXPECT_EQ(n->kit->Select(netkit::kStationClass, netkit::Selection::Masters).size(), 1u);
    EXPECT_TRUE(n->HasOp(netkit::kOpAddToStore, hc));
    EXPECT_EQ(n->kit->CurrentSession().sessionId, list[0].sessionId);
  }
  EXPECT_TRUE(t.a.kit->b_IsMaster(netkit::kSessionHandle));
  EXPECT_TRUE(t.c.kit->b_IsDuplica(netkit::kSessionHandle));
  // A handle that names no station gives -1, which cannot be mistaken for a state.
  EXPECT_EQ(t.c.kit->i32_StationState(0x12345), -1);

  // Pings give estimates and the session clock follows the host's.
  t.net.Step(300);
  EXPECT_GE(t.b.kit->i32_RoundTrip(ha), 0);
  EXPECT_GE(t.a.kit->i32_RoundTrip(hc), 0);
  // The local station answers 0 and not -1, as no ping is needed to know it.
  EXPECT_EQ(t.a.kit->i32_RoundTrip(ha), 0);
  // The two clocks may differ by up to 2, since c only follows the host's clock from outside.
  EXPECT_LE(std::abs(t.a.kit->i64_SessionTime() - t.c.kit->i64_SessionTime()), 2);

  // Properties committed later reach the stations already in.
  ASSERT_TRUE(t.a.kit->b_SetSessionProperty("JoinSession", "Enable"));
  ASSERT_TRUE(t.a.kit->b_CommitSession());
  t.net.Step(10);
  const auto current = t.c.kit->CurrentSession();
  ASSERT_NE(current.p_Property("JoinSession"), nullptr);
  EXPECT_FALSE(t.c.kit->b_SetSessionProperty("WorldKey", "1"));  // only the master
  // Even the master cannot store a value holding a line break.
  EXPECT_FALSE(t.a.kit->b_SetSessionProperty("Bad", "line\nbreak"));
}

TEST(NetkitSession, ApprovalRefusesAcceptsAndSeesTheHostsRecord) {
  Trio t;
  ASSERT_TRUE(t.a.kit->b_CreateSession("Arena", true));
  std::vector<netkit::JoinRequest> asked;
  u32 decision = netkit::kJoinRefuse;
  // The hook captures decision by reference, so the test changes the host's verdict later without
  // installing a new hook. The code it returns reaches the refused joiner as LastError; the second
  // join succeeds with the same code set, so the code matters only on refusal.
  t.a.kit->SetJoinApproval([&](const netkit::JoinRequest& request) {
    asked.push_back(request);
    netkit::JoinAnswer answer;
    answer.decision = decision;
    answer.code = netkit::kJoinRefused;
    return answer;
  });
  std::vector<netkit::SessionDescription> list;
  ASSERT_EQ(t.b.kit->u32_DiscoverSessions(1000, &list), 1u);
  t.b.kit->SetStationName(std::string(100, 'n'));
  EXPECT_FALSE(t.b.kit->b_JoinSession(list[0]));
  EXPECT_EQ(t.b.kit->LastError(), netkit::kJoinRefused);
  EXPECT_FALSE(t.b.kit->b_InSession());
  ASSERT_EQ(asked.size(), 1u);
  // The hook runs while the station is still joining, yet its handle has already been given out.
  EXPECT_EQ(asked[0].state, netkit::kStationJoining);
  // 100 characters were set and 71 arrive: the name is cut to the longest one the wire decoder
  // takes.
  EXPECT_EQ(asked[0].name, std::string(71, 'n'));
  EXPECT_EQ(netkit::ClassIdOf(asked[0].station), netkit::kStationClass);
  t.net.Step(20);
  // A refusal must leave no station behind, so the host counts only itself.
  EXPECT_EQ(t.a.kit->Select(netkit::kStationClass, netkit::Selection::All).size(), 1u);

  // Undecided is accepted, and the refused station may try again.
  decision = netkit::kJoinUndecided;
  EXPECT_TRUE(t.b.kit->b_JoinSession(list[0]));
  // Counted without another Step: the join itself must have brought in the host's station beside
  // b's own.
  EXPECT_EQ(t.b.kit->Select(netkit::kStationClass, netkit::Selection::All).size(), 2u);
}

// Each row departs from the host in one respect only, so the expected result can have no other
// cause. The host runs engine version 7 and accepts protocol 1.
TEST(NetkitSession, JoinRefusedOnProtocolEngineOrClassTableMismatch) {
  struct Case {
    const char* what;
    u32 protocol;
    u32 engine;
    bool extraMethod;
    netkit::Result expected;
  } cases[] = {
      {"protocol", 2, 7, false, netkit::kProtocolMismatch},
      {"engine version", 1, 8, false, netkit::kEngineVersionMismatch},
      {"class table", 1, 7, true, netkit::kClassTableMismatch},
  };
  for (const Case& c : cases) {
    // A new network for each row keeps the previous host out of discovery, which must find exactly
    // one session.
    netkit::MemoryNetwork net;
    Node host(MemSettings(net, "host"));
    netkit::Settings s = MemSettings(net, "joiner");
    s.protocolVersion = c.protocol;
    s.engineVersion = c.engine;
    Node joiner(s, c.extraMethod);
    ASSERT_TRUE(host.kit->b_CreateSession("S", true));
    std::vector<netkit::SessionDescription> list;
    // Discovery succeeds even for a mismatched kit; the versions are judged at the join.
    ASSERT_EQ(joiner.kit->u32_DiscoverSessions(1000, &list), 1u) << c.what;
    EXPECT_FALSE(joiner.kit->b_JoinSession(list[0])) << c.what;
    EXPECT_EQ(joiner.kit->LastError(), c.expected) << c.what;
    EXPECT_TRUE(host.HasLog("refused")) << c.what;
  }
}

TEST(NetkitSession, LeaverIsRemovedEverywhereAndHostLeavingEndsTheSession) {
  Trio t;
  t.Start();
  // Set after Start, so the joins run over the default link and the departures over this one.
  t.net.SetLink(20, 0, 0.0f);
  // The handles are read now because a kit that has left is no longer initialised and cannot be
  // asked.
  const Handle ha = t.a.kit->LocalStation(), hb = t.b.kit->LocalStation(), hc = t.c.kit->LocalStation();
  const Handle object = t.b.kit->CreateObject(t.b.kit->u32_ClassId("Probe"), -1);
  ASSERT_TRUE(t.b.kit->b_Publish(object));
  t.net.Step(100);
  // c must hold the object first, or its absence later would prove nothing.
  ASSERT_TRUE(t.c.kit->b_IsValid(object));

  // b leaves: its station and its object go away on a and c.
  const i64 before = t.net.i64_NowMs();
  ASSERT_TRUE(t.b.Leave());
  EXPECT_LT(t.net.i64_NowMs() - before, 5000);
  // Its departure shows as state 4 until the station is removed.
  EXPECT_EQ(t.c.kit->i32_StationState(hb), static_cast<i32>(netkit::kStationLeaving));
  // The leaving state has to be checked before this Step, which brings the removal.
  t.net.Step(100);
  for (Node* n : {&t.a, &t.c}) {
    EXPECT_TRUE(n->HasOp(netkit::kOpRemoveFromStore, hb));
    EXPECT_TRUE(n->HasOp(netkit::kOpRemoveFromStore, object));
    EXPECT_FALSE(n->kit->b_IsValid(object));
    EXPECT_EQ(n->kit->Select(netkit::kStationClass, netkit::Selection::All).size(), 2u);
  }
  EXPECT_FALSE(t.b.kit->b_IsInitialized());

  // The host leaves: c sees every station removed and is out of the session.
  ASSERT_TRUE(t.a.Leave());
  t.net.Step(100);
  EXPECT_TRUE(t.c.HasOp(netkit::kOpRemoveFromStore, ha));
  // c is told of the removal of its own station too, not just the host's.
  EXPECT_TRUE(t.c.HasOp(netkit::kOpRemoveFromStore, hc));
  EXPECT_FALSE(t.c.kit->b_InSession());
  // The error is set although c made no failing call; it is how c learns why it is out.
  EXPECT_EQ(t.c.kit->LastError(), netkit::kSessionEnded);
}

TEST(NetkitSession, AllocatorHooksCarryTheKitsBuffers) {
  // Both kits add to this one counter. It is declared outside their block, so the hooks can still
  // reach it while the kits close.
  struct Count {
    std::size_t allocs = 0, frees = 0;
  } count;
  netkit::MemoryNetwork net;
  auto counted = [&](const char* name) {
    netkit::Settings s = MemSettings(net, name);
    // The hooks capture nothing, so the counter reaches them only through this pointer.
    s.allocator.user = &count;
    s.allocator.alloc = [](std::size_t size, void* user) -> void* {
      ++static_cast<Count*>(user)->allocs;
      return ::operator new(size);
    };
    s.allocator.release = [](void* block, void* user) {
      ++static_cast<Count*>(user)->frees;
      ::operator delete(block);
    };
    return s;
  };
  {
    // The inner block destroys both kits before the counts are compared; a buffer still held would
    // leave frees short of allocs.
    Node a(counted("a")), b(counted("b"));
    ASSERT_TRUE(a.kit->b_CreateSession("S", true));
    std::vector<netkit::SessionDescription> list;
    ASSERT_EQ(b.kit->u32_DiscoverSessions(1000, &list), 1u);
    ASSERT_TRUE(b.kit->b_JoinSession(list[0]));
  }
  // Without this check, hooks that were never called would pass the next line as 0 == 0.
  EXPECT_GT(count.allocs, 0u);
  EXPECT_EQ(count.allocs, count.frees);
}

TEST(NetkitSession, DiscoveryKeepsOnlyWellFormedAnswersFromProbedAddresses) {
  netkit::MemoryNetwork net;
  // A fake host that answers probes with a bad announce, then a good one,
  // and a stranger that answers though nobody probed it.
  auto fake = net.NewTransport();
  auto stranger = net.NewTransport();
  netkit::Address fakeAt, strangerAt;
  ASSERT_TRUE(fake->b_Open(netkit::Address{netkit::kLoopbackHost, 5000}, &fakeAt));
  ASSERT_TRUE(stranger->b_Open(netkit::Address{netkit::kLoopbackHost, 5001}, &strangerAt));
  netkit::Settings s = MemSettings(net, "seeker");
  // Only port 5000 is probed, which makes any answer from 5001 unasked for.
  s.discoveryAddresses = {"127.0.0.1:5000"};
  Node seeker(s);
  netkit::Address seekerAt;
  // The test has one thread and discovery blocks it, so the fake host has to answer from inside
  // the network's pump.
  fake->SetPump([&] {
    netkit::TransportEvent ev;
    while (fake->b_Poll(&ev)) {
      if (ev.kind != netkit::TransportEvent::Kind::Datagram) continue;
      seekerAt = ev.from;
      // The nonce follows four bytes of magic, one of version and one of type, low byte first: 2A
      // 00 00 00 at offsets 6 to 9 reads as 42. The answers repeat it.
      const u32 nonce = static_cast<u32>(ev.data[6] | (ev.data[7] << 8) | (ev.data[8] << 16) | (ev.data[9] << 24));
      const auto bad = kittest::Bytes().U32(0x444B4E5A).U8(1).U8(2).U32(nonce).U32(1).U32(1).Text("Bad").U8(9);
      fake->b_SendDatagram(ev.from, bad.b.data(), bad.b.size());
      // Well formed and carrying the right nonce, so its source address is the only ground for
      // dropping it.
      const auto odd = kittest::Bytes().U32(0x444B4E5A).U8(1).U8(2).U32(nonce).U32(2).U32(1).Text("Odd").U8(0);
      stranger->b_SendDatagram(ev.from, odd.b.data(), odd.b.size());
      // Sent last and from the same address as the bad one: a malformed answer must not shut out a
      // later good one.
      const auto good = kittest::Bytes().U32(0x444B4E5A).U8(1).U8(2).U32(nonce).U32(3).U32(1).Text("Good").U8(0);
      fake->b_SendDatagram(ev.from, good.b.data(), good.b.size());
    }
  });
  std::vector<netkit::SessionDescription> list;
  ASSERT_EQ(seeker.kit->u32_DiscoverSessions(1000, &list), 1u);
  EXPECT_EQ(list[0].name, "Good");
  // The announce carries no address, so this one must come from the datagram's source.
  EXPECT_EQ(list[0].address, fakeAt);
  EXPECT_TRUE(seeker.HasLog("datagram from 127.0.0.1:5000 dropped: datagram: property count: 9"));
  EXPECT_TRUE(seeker.HasLog("announce from 127.0.0.1:5001 dropped"));
  // The pump refers to locals that are destroyed before the transport, so it is taken off while
  // they still exist.
  fake->SetPump(nullptr);
}

}  // namespace
