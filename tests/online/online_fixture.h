// The online layer against stations of the networking kit in memory: the
// layer's own facade (one per process, as the program has it) and peers
// made with the program's declaration sets, all single-threaded on one
// in-memory network pumped by hand. A loaded world carries a script
// modifier that records the network events raised on it, and a message
// queue.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/command_line.h"
#include "engine_test_support.h"
#include "online/onl_events.h"
#include "online/onl_session.h"
#include "online/onl_world.h"
#include "platform/netkit/netkit.h"
#include "platform/netkit/netkit_transport.h"
#include "world/mssg_message_queue.h"
#include "world/wor_world.h"

namespace onltest {

struct Raised {
  u32 code;
  u32 word0;
  bool operator==(const Raised& o) const { return code == o.code && word0 == o.word0; }
};

inline std::vector<Raised>& RaisedEvents() {
  static std::vector<Raised> events;
  return events;
}

inline void RecordEvent(ViD_tt_EngCallback_* record, void* parameter) {
  const auto* stock = static_cast<const ViD_tt_Stock_*>(parameter);
  RaisedEvents().push_back({record->u32_Type, stock != nullptr ? stock->au32_Words[0] : 0xFFFFFFFFu});
}

inline netkit::Settings MemSettings(netkit::MemoryNetwork& net, u16 port = 9876) {
  netkit::Settings s;
  s.memoryNetwork = &net;
  s.singleThreaded = true;
  s.pingIntervalMs = 100;
  s.connectionTimeoutMs = 2000;
  s.terminateGraceMs = 200;
  s.sessionPort = port;
  return s;
}

// A station of the session that is not the layer: the program's classes,
// its served calls refused.
struct Peer {
  // worldDispatch: what serves the peer's NetZWorld calls (null: refused).
  // repDispatch: what serves the peer's ReplicatedOBJ calls (null: refused).
  explicit Peer(netkit::MemoryNetwork& net, const char* player, u16 port = 9876,
                std::function<netkit::Result(netkit::ServedCall&)> worldDispatch = nullptr,
                std::function<netkit::Result(netkit::ServedCall&)> repDispatch = nullptr) {
    netkit::Settings s = MemSettings(net, port);
    s.declarationSets = ONL_DeclarationSets();
    s.engineVersion = ONL_u32_EngineVersion();
    if (getenv("ONL_TEST_LOG") != nullptr) s.log = [](const std::string& l) { fprintf(stderr, "peer: %s\n", l.c_str()); };
    // The layer's approval answers for the layer's instances: a peer
    // approves every migration of what it masters.
    for (netkit::DeclarationSet& set : s.declarationSets)
      for (netkit::ClassDecl& c : set.classes) {
        c.dispatch = c.name == "NetZWorld" ? worldDispatch : c.name == "ReplicatedOBJ" ? repDispatch : nullptr;
        c.approve = nullptr;
      }
    kit = std::make_unique<netkit::Facade>(std::move(s));
    kit->SetStationName(std::string("[user:") + player + "]");
  }
  bool b_Join(const char* name = "Arena") {
    std::vector<netkit::SessionDescription> found;
    kit->u32_DiscoverSessions(1000, &found);
    for (const auto& d : found)
      if (d.name == name) return kit->b_JoinSession(d);
    return false;
  }
  netkit::Handle World() const {
    return kit->Select(kit->u32_ClassId("NetZWorld"), netkit::Selection::All).empty()
               ? 0
               : kit->Select(kit->u32_ClassId("NetZWorld"), netkit::Selection::All)[0];
  }
  // Calls a NetZWorld method with the fields given, to every station.
  bool b_CallWorld(const char* method, const std::vector<u8>& fields, u32 flags = 0x1000) {
    netkit::RMCContext context;
    context.SetFlag(flags);
    netkit::RMCCall call;
    if (!kit->b_StartCall(&call, &context, World(), kit->u32_MethodId(std::string("NetZWorld::") + method)))
      return false;
    for (u8 b : fields) call.WriteU8(b);
    return kit->b_SendCall(&call);
  }
  // Calls a ReplicatedOBJ method on an object with the fields given.
  bool b_CallReplica(netkit::Handle object, const char* method, const std::vector<u8>& fields, u32 flags) {
    netkit::RMCContext context;
    context.SetFlag(flags);
    netkit::RMCCall call;
    if (!kit->b_StartCall(&call, &context, object, kit->u32_MethodId(std::string("ReplicatedOBJ::") + method)))
      return false;
    for (u8 b : fields) call.WriteU8(b);
    return kit->b_SendCall(&call);
  }
  bool b_Leave() {
    netkit::RMCContext context;
    kit->Terminate(&context);
    return context.b_Wait(3000);
  }
  std::unique_ptr<netkit::Facade> kit;
};

class OnlineTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    RaisedEvents().clear();
    ONL_gst_Settings = ONL_tt_Settings{};
    ONL_gaz_PlayerName[0] = 0;
    ONL_KitSettings() = MemSettings(mo_Net);
    if (getenv("ONL_TEST_LOG") != nullptr) ONL_gpfn_Report = [](const char* t) { fprintf(stderr, "onl: %s\n", t); };
    mpo_World = new WOR;
    ASSERT_TRUE(mpo_Engine->b_AddWorld(mpo_World));
    // A script modifier listening to the four session events.
    mpo_Script = NewModifier("scr", nullptr, 0);
    for (u32 code : {ONL_kEventStationReady, ONL_kEventStationLeft, ONL_kEventObjectAppeared, ONL_kEventMasterChanged})
      mpo_Script->u32_AddCallback(&RecordEvent, code, 0, 0, 0, 0, 0);
    mpo_World->b_AddModifier(mpo_Script);
    mpo_Queue = new MSSG;
    mpo_World->b_AddModifier(mpo_Queue);
  }
  void TearDown() override {
    ONL_Shutdown();
    ONL_go_EventQueue.Clear();
    ONL_go_EventQueue.mu32_MaxWaitingMessages = ONL_kDefaultMaxWaitingMessages;
    ONL_go_EventQueue.mpfn_Report = nullptr;
    ONL_KitSettings() = netkit::Settings{};
    mpo_Script->DelAllCallback();
    mpo_World->mst_Modifiers.Clear();
    delete mpo_Queue;
    ForgetWorlds();
    delete mpo_World;
    EngineTest::TearDown();
  }
  // The layer joins a session that the peer hosts: the peer is its
  // session master, with a world of its own.
  bool b_JoinHostedBy(Peer& host) {
    netkit::Facade& k = *host.kit;
    if (!k.b_CreateSession("Host", true)) return false;
    const netkit::Handle world = k.CreateObject(k.u32_ClassId("NetZWorld"), 1);
    if (world == 0) return false;
    std::vector<u8> bytes(Quazal::NetZWorldData::kWireSize);
    Quazal::NetZWorldData().Write(bytes.data());
    if (!k.p_DatasetAs<netkit::BytesDataset>(world, 0)->b_Set(bytes) || !k.b_Publish(world)) return false;
    const u32 startKey = ViD_gt_CommandLine.u32_StartKey;
    const bool joined = ONL_b_JoinSessionByName("Host") == 1;
    ViD_gt_CommandLine.u32_StartKey = startKey;
    return joined;
  }
  // One frame of the layer with the network moved on.
  void Frame(u32 ms = 20) {
    mo_Net.Step(ms);
    ONL_OneFrame();
  }
  std::vector<Raised> Take() {
    std::vector<Raised> out;
    out.swap(RaisedEvents());
    return out;
  }

  netkit::MemoryNetwork mo_Net;
  WOR* mpo_World = nullptr;
  enginetest::RecordingMdf* mpo_Script = nullptr;
  MSSG* mpo_Queue = nullptr;
};

// Little-endian fields of a call, written by hand.
struct Fields {
  std::vector<u8> b;
  Fields& U8(u32 v) {
    b.push_back(static_cast<u8>(v));
    return *this;
  }
  Fields& U16(u32 v) { return U8(v).U8(v >> 8); }
  Fields& U32(u32 v) { return U16(v).U16(v >> 16); }
  // The common message header.
  Fields& Header(u32 sender, u32 dstKey, i32 mdfIdx, u32 msgId, u32 ctrl) {
    return U32(sender).U32(dstKey).U8(static_cast<u32>(mdfIdx)).U16(msgId).U8(ctrl);
  }
};

}  // namespace onltest
