// Remote calls over the in-memory network: targets, the caller's identity,
// delivery under loss and reordering, and a rogue peer's frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "netkit_fixture.h"

namespace {

using kittest::Bytes;
using kittest::Node;
using kittest::Rogue;
using netkit::Handle;

netkit::Settings RmcSettings(netkit::MemoryNetwork& net) {
  netkit::Settings s;
  s.memoryNetwork = &net;
  s.singleThreaded = true;
  s.engineVersion = 7;
  s.connectionTimeoutMs = 2000;
  return s;
}

struct Session {
  netkit::MemoryNetwork net;
  Node a{RmcSettings(net)}, b{RmcSettings(net)}, c{RmcSettings(net)};
  Handle object = 0;  // a Probe mastered by b

  void Start() {
    ASSERT_TRUE(a.kit->b_CreateSession("Calls", true));
    std::vector<netkit::SessionDescription> list;
    ASSERT_EQ(b.kit->u32_DiscoverSessions(1000, &list), 1u);
    ASSERT_TRUE(b.kit->b_JoinSession(list[0]));
    ASSERT_TRUE(c.kit->b_JoinSession(list[0]));
    object = b.kit->CreateObject(b.kit->u32_ClassId("Probe"), -1);
    ASSERT_TRUE(b.kit->b_Publish(object));
    net.Step(20);
  }
  std::set<Handle> ServedBy() {
    std::set<Handle> out;
    for (Node* n : {&a, &b, &c})
      for (const auto& s : n->TakeServed()) out.insert(s.server);
    return out;
  }
};

TEST(NetkitCalls, TargetsReachTheirStationsWithTheCallersIdentity) {
  Session s;
  s.Start();
  const Handle ha = s.a.kit->LocalStation(), hb = s.b.kit->LocalStation(), hc = s.c.kit->LocalStation();
  EXPECT_EQ(netkit::ClassIdOf(s.object), s.a.kit->u32_ClassId("Probe"));
  EXPECT_TRUE(s.a.kit->b_IsA(s.object, s.a.kit->u32_ClassId("Probe")));
  EXPECT_EQ(s.c.kit->MasterStation(s.object), hb);

  struct Case {
    const char* what;
    Node* caller;
    u32 flags;
    Handle target;
    std::set<Handle> reached;
  } cases[] = {
      {"-1 from c", &s.c, netkit::kCallAll | netkit::kCallIncludeLocal, 0, {ha, hb, hc}},
      {"-2 from c", &s.c, netkit::kCallAll, 0, {ha, hb}},
      {"-3 from c", &s.c, netkit::kCallMaster | 0x40 | 0x100, 0, {hb}},
      {"-3 from the master", &s.b, netkit::kCallMaster, 0, {hb}},
      {"-4 from the master", &s.b, netkit::kCallDuplicas, 0, {ha, hc}},
      {"station a from c", &s.c, netkit::kCallStation, ha, {ha}},
      {"station c from b", &s.b, netkit::kCallStation, hc, {hc}},
      {"-1 from the host", &s.a, netkit::kCallAll | netkit::kCallIncludeLocal, 0, {ha, hb, hc}},
  };
  u32 value = 100;
  for (const Case& c : cases) {
    ASSERT_TRUE(c.caller->Call(s.object, c.flags, c.target, ++value)) << c.what;
    s.net.Step(10);
    std::set<Handle> reached;
    const Handle caller = c.caller->kit->LocalStation();
    for (Node* n : {&s.a, &s.b, &s.c}) {
      for (const auto& served : n->TakeServed()) {
        reached.insert(served.server);
        EXPECT_EQ(served.caller, caller) << c.what;
        EXPECT_EQ(served.value, value) << c.what;
        EXPECT_EQ(served.object, s.object) << c.what;
      }
    }
    EXPECT_EQ(reached, c.reached) << c.what;
  }

  // Calls that cannot be made fail at the start.
  netkit::RMCContext context;
  netkit::RMCCall call;
  EXPECT_FALSE(s.c.kit->b_StartCall(&call, &context, 0x00C0FFFF, s.c.kit->u32_MethodId("Hit")));
  EXPECT_EQ(s.c.kit->LastError(), netkit::kUnknownObject);
  EXPECT_FALSE(s.c.kit->b_StartCall(&call, &context, s.object, 999));
  EXPECT_FALSE(s.c.kit->b_StartCall(&call, &context, hb, s.c.kit->u32_MethodId("Hit")));  // a station is no Probe
  context.SetFlag(netkit::kCallStation);
  context.SetTargetStation(0x0040FFFF);
  EXPECT_FALSE(s.c.kit->b_StartCall(&call, &context, s.object, s.c.kit->u32_MethodId("Hit")));
  EXPECT_EQ(s.c.kit->LastError(), netkit::kUnknownStation);

  // A served call that does not answer 0x60001 is logged where it ran.
  ASSERT_TRUE(s.c.Call(s.object, netkit::kCallMaster, 0, 1, "Probe::Fail"));
  s.net.Step(10);
  EXPECT_TRUE(s.b.HasLog("call Fail on 0x"));
}

TEST(NetkitCalls, ReliableStaysOrderedUnderLossAndReorderingUnreliableDoesNot) {
  Session s;
  s.Start();
  s.net.SetLink(5, 4, 0.3f);
  constexpr u32 kCalls = 60;
  for (u32 i = 1; i <= kCalls; ++i) {
    ASSERT_TRUE(s.c.Call(s.object, netkit::kCallStation, s.a.kit->LocalStation(), i));
    s.net.Step(1);
  }
  s.net.Step(2000);
  std::vector<u32> got;
  for (const auto& served : s.a.TakeServed()) got.push_back(served.value);
  ASSERT_EQ(got.size(), kCalls);
  for (u32 i = 0; i < kCalls; ++i) EXPECT_EQ(got[i], i + 1);

  for (u32 i = 1; i <= kCalls; ++i) {
    ASSERT_TRUE(s.c.Call(s.object, netkit::kCallStation | netkit::kCallUnreliable, s.a.kit->LocalStation(), i));
    s.net.Step(1);
  }
  s.net.Step(2000);
  got.clear();
  for (const auto& served : s.a.TakeServed()) got.push_back(served.value);
  EXPECT_LT(got.size(), kCalls);  // some were lost
  EXPECT_GT(got.size(), 0u);
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));  // sequenced: never older after newer
}

TEST(NetkitPeers, CallerComesFromTheConnectionAndForgedFramesAreDropped) {
  Session s;
  s.Start();
  Rogue rogue(s.net);
  rogue.Join(s.net, s.a.kit->BoundAddress(), s.a.kit->u32_ClassDigest());
  ASSERT_NE(rogue.station, 0u);
  s.net.Step(10);

  // A call whose fields claim to come from station a is served as the rogue's.
  const u32 hit = s.a.kit->u32_MethodId("Probe::Hit");
  rogue.Send(Bytes().U8(1).U8(8).U32(s.object).U32(hit).U32(netkit::kCallMaster).U32(0).U16(4).U32(
      s.a.kit->LocalStation()));
  s.net.Step(10);
  auto served = s.b.TakeServed();
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(served[0].caller, rogue.station);

  // Undecodable frame: dropped with a line naming the peer; the peer stays.
  rogue.Send(Bytes().U8(1).U8(8).U32(1));
  s.net.Step(10);
  EXPECT_TRUE(s.a.HasLog("frame from " + netkit::FormatAddress(rogue.address)));
  // Removing an object mastered by another station: dropped.
  rogue.Send(Bytes().U8(1).U8(7).U32(s.object).U8(1));
  s.net.Step(10);
  EXPECT_TRUE(s.a.HasLog("not its master"));
  EXPECT_TRUE(s.c.kit->b_IsValid(s.object));
  // An object in another station's id range: dropped.
  rogue.Send(Bytes().U8(1).U8(6).U32(netkit::MakeHandle(3, 1 << 12 | 5)).U32(rogue.station).U16(0));
  s.net.Step(10);
  EXPECT_TRUE(s.a.HasLog("outside the station's range"));
  EXPECT_FALSE(rogue.dropped);

  // A relay (a host's frame) from a station: the peer is dropped and leaves.
  rogue.Send(Bytes().U8(1).U8(9).U32(s.a.kit->LocalStation()).U32(s.object).U32(hit).U32(netkit::kCallAll).U32(0).U16(4).U32(1));
  s.net.Step(20);
  rogue.Drain();
  EXPECT_TRUE(s.a.HasLog("sent frame type 9, which it may not send"));
  EXPECT_TRUE(s.c.HasOp(netkit::kOpRemoveFromStore, rogue.station));
  EXPECT_TRUE(s.b.TakeServed().empty());
}

TEST(NetkitPeers, FramesBeforeJoiningAndSlowPeersAreDropped) {
  Session s;
  s.Start();
  // A call before any join request.
  Rogue early(s.net);
  early.Join(s.net, s.a.kit->BoundAddress(), 0);  // wrong digest: refused
  EXPECT_EQ(early.station, 0u);
  Rogue stranger(s.net);
  stranger.peer = stranger.transport->Connect(s.a.kit->BoundAddress());
  s.net.Step(5);
  stranger.Drain();
  stranger.Send(Bytes().U8(1).U8(8).U32(s.object).U32(1).U32(netkit::kCallAll).U32(0).U16(0));
  s.net.Step(10);
  EXPECT_TRUE(s.a.HasLog("sent frame type 8"));
  EXPECT_TRUE(s.b.TakeServed().empty());

  // A station that stops reading: its queue on the host overflows and it is dropped.
  netkit::MemoryNetwork net;
  netkit::Settings hs = RmcSettings(net);
  hs.peerQueueBytes = 4096;
  hs.peerWindow = 4;
  Node host(hs);
  ASSERT_TRUE(host.kit->b_CreateSession("Q", true));
  const Handle obj = host.kit->CreateObject(host.kit->u32_ClassId("Probe"), -1);
  ASSERT_TRUE(host.kit->b_Publish(obj));
  Rogue slow(net);
  slow.Join(net, host.kit->BoundAddress(), host.kit->u32_ClassDigest());
  ASSERT_NE(slow.station, 0u);
  for (u32 i = 0; i < 200 && !host.HasLog("send queue over"); ++i) {
    host.Call(obj, netkit::kCallStation, slow.station, i);
    net.Step(1);
  }
  EXPECT_TRUE(host.HasLog("send queue over 4096 bytes"));
  EXPECT_TRUE(host.HasOp(netkit::kOpRemoveFromStore, slow.station));
}

}  // namespace
