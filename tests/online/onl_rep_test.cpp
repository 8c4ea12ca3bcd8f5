// The replication modifier and the replicated script variables against a
// peer station in memory: records by version, who publishes, the push
// period, the script functions' answers, the orphan and migration events,
// and variables in both directions (elements written and read by hand).

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/loader/loa_loader.h"
#include "engine/core/vid_engine.h"
#include "modifiers/anim/skl_skeleton.h"
#include "online/natives/rep_natives.h"
#include "online/onl_classes.h"
#include "online/onl_replicated.h"
#include "online/onl_session.h"
#include "online/onl_vars.h"
#include "online/rep_replication.h"
#include "online_fixture.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

namespace {

using onltest::Fields;
using onltest::Peer;
using Element = Quazal::_Type_NetZZemAIVar;

constexpr u32 kMigrated = REP_kEventMigrated;
constexpr u32 kOrphaned = REP_kEventOrphaned;

// The replicated variables of each object, as a script would hold them.
struct Vars {
  i32 integer = 0;   // reliable, code 1
  f32 real = 0;      // reliable, code 1
  u32 objects[2] = {};  // reliable object list
  i32 onRequest = 0;    // upon request
};
std::map<OBJ*, Vars*>& VarsOf() {
  static std::map<OBJ*, Vars*> m;
  return m;
}
void Walk(OBJ* o, const std::function<void(const ONL_tt_ScriptVar&)>& visit) {
  const auto it = VarsOf().find(o);
  if (it == VarsOf().end()) return;
  Vars* v = it->second;
  auto var = [&](void* at, u32 type, u32 size, u32 flags, u8 code) {
    ONL_tt_ScriptVar s;
    s.pu8_Address = static_cast<u8*>(at);
    s.u32_Type = type;
    s.u32_Size = size;
    s.u32_Count = type == ONL_kVarTypeObject ? 1 : 1;
    s.u32_Flags = flags;
    s.u8_Compression = code;
    visit(s);
  };
  var(&v->integer, ONL_kVarTypeInteger, 4, ONL_kVarReliable, 1);
  var(&v->real, ONL_kVarTypeFloat, 4, ONL_kVarReliable, 1);
  var(v->objects, ONL_kVarTypeObject, 8, ONL_kVarReliable, 0);
  var(&v->onRequest, ONL_kVarTypeInteger, 4, ONL_kVarUponRequest, 0);
}


class Rep : public onltest::OnlineTest {
 protected:
  void SetUp() override {
    OnlineTest::SetUp();
    ASSERT_EQ(LOA_b_Init(), 1u);
    ONL_RegisterEngineTypes();
    ASSERT_EQ(ViD::RegisterModifiers(), 1u);
    ONL_gpfn_ForEachReplicatedVar = &Walk;
    ONL_gpfn_Report = [](const char* t) { Reports().emplace_back(t); };
  }
  void TearDown() override {
    ONL_Shutdown();
    for (OBJ* copy : mo_Copies) copy->Destroy(0, 1);
    VarsOf().clear();
    ONL_gpfn_ForEachReplicatedVar = nullptr;
    ONL_gpfn_Report = nullptr;
    ViD::DestroyModifiers();
    OnlineTest::TearDown();
    LOA_Destroy();
  }
  static std::vector<std::string>& Reports() {
    static std::vector<std::string> r;
    return r;
  }
  // A loaded object under key with a replication modifier (options all on)
  // and a script modifier that records the two events of the modifier.
  OBJ* Object(u32 key, bool load = true, bool copy = false) {
    OBJ* o = NewObject("o", 1);
    o->AllocMatrix(nullptr);
    o->mu32_Key = key;
    if (copy) o->mu32_Status |= OBJ_kStatusDuplicate;
    auto* rep = new REP;
    rep->mpo_Owner = o;
    rep->mu32_Control |= REP_kOptionsAll;
    mo_Modifiers.push_back(rep);
    o->b_AddModifier(rep);
    auto* script = NewModifier("scr", o, 0);
    for (u32 code : {kMigrated, kOrphaned}) script->u32_AddCallback(&onltest::RecordEvent, code, 0, 0, 0, 0, 0);
    o->b_AddModifier(script);
    if (load) {
      LOA_AddAddress(key, o);
      mpo_World->OBJListInsert(o);
    }
    return o;
  }
  static REP* RepOf(OBJ* o) { return static_cast<REP*>(o->po_ModifierFindByRank(REP::kEngineType, 0)); }
  // The engine's apply of the modifier and the callbacks after the pass.
  void Apply(OBJ* o) {
    RepOf(o)->Apply();
    mpo_Engine->CallCallback(ViD_kCallbackOnceAfterApply, nullptr);
  }
  u32 Count(u32 code) {
    u32 n = 0;
    for (const onltest::Raised& r : RaisedEvents())
      if (r.code == code) ++n;
    return n;
  }
  static std::vector<onltest::Raised>& RaisedEvents() { return onltest::RaisedEvents(); }
  // The layer hosts; b joins.
  void Host(Peer& b) {
    ASSERT_EQ(ONL_b_CreateSession("Arena"), 1u);
    ASSERT_TRUE(b.b_Join());
    Frames();
  }
  // The peer hosts and this station joins (what a peer publishes of a
  // stored object binds only when the peer is the session master).
  void JoinPeer(Peer& b) {
    ASSERT_TRUE(b_JoinHostedBy(b));
    Frames();
  }
  void Frames(u32 n = 3) {
    for (u32 i = 0; i < n; ++i) Frame();
  }
  // The peer's element vector of a variable dataset (0, 1, 2) of an object.
  static std::vector<Element> PeerVars(Peer& b, netkit::Handle h, u32 d) {
    b.kit->Lock();
    auto* ds = b.kit->p_DatasetAs<ONL_tt_VarDataset>(h, Quazal::_DOC_ReplicatedOBJ::kStdVars + d);
    std::vector<Element> out = ds != nullptr ? ds->Vector().Elements() : std::vector<Element>{};
    b.kit->Unlock();
    return out;
  }
  // A peer-mastered object with its variable elements written by hand.
  netkit::Handle PeerPublish(Peer& b, u32 key, const std::vector<std::vector<u8>>& reliable, i32 sector = -1) {
    netkit::Facade& k = *b.kit;
    const netkit::Handle h = k.CreateObject(k.u32_ClassId("ReplicatedOBJ"), -1);
    k.Lock();
    k.p_DatasetAs<netkit::BytesDataset>(h, 1)->b_Set(Fields().U8(1).U8(0).U32(key).b);
    k.p_DatasetAs<netkit::BytesDataset>(h, 2)->b_Set(Fields().U32(static_cast<u32>(sector)).b);
    auto* ds = k.p_DatasetAs<ONL_tt_VarDataset>(h, Quazal::_DOC_ReplicatedOBJ::kStdVars);
    for (const std::vector<u8>& bytes : reliable) {
      netkit::wire::Reader r(bytes.data(), bytes.size());
      Element e;
      EXPECT_TRUE(ONL_ReadAIVar(r, &e));
      e.m_bReceived = 0;
      ds->Vector().Append(e);
    }
    k.Unlock();
    EXPECT_TRUE(k.b_Publish(h));
    return h;
  }

  std::vector<OBJ*> mo_Copies;
};

TEST_F(Rep, RecordsByVersion) {
  auto header = [](u16 version, u32 control = 0x0F) { return Fields().U32(control).U16(version).U16(45); };
  // Version 8: approval, copies only, period, sector; no option forced on.
  Fields v8 = header(8, 0x5000F).U32(1).U32(1).U8(3).U32(static_cast<u32>(-5));
  std::unique_ptr<REP> r(REP::po_ReadRecord(reinterpret_cast<char*>(v8.b.data()), static_cast<u32>(v8.b.size()), 0x44000001));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->mu32_Approval, 1u);
  EXPECT_EQ(r->mu32_CopiesOnly, 1u);
  EXPECT_EQ(r->mu8_UpdatePeriod, 3);
  EXPECT_EQ(r->mi32_Sector, -5);
  EXPECT_EQ(r->mu32_Control & REP_kOptionsAll, 0x50000u) << "the stored loaded bits only";
  r->Reinit();
  EXPECT_EQ(r->mu32_Control & REP_kOptionsAll, 0xF0000u) << "Reinit copies the loaded bit into the active bit";

  // Version 5: the tolerances and convergence replace the settings, and the
  // six option bits come on.
  Fields v5 = header(5).U32(0).U32(0).U8(1);
  for (f32 f : {0.5f, 0.01f, 0.0f, 4.0f, 0.05f, 0.0f, 0.0f, -1.0f}) v5.U32(std::bit_cast<u32>(f));
  v5.U32(0).U32(1);
  for (f32 f : {2.0f, 3.0f, 10.0f, 20.0f}) v5.U32(std::bit_cast<u32>(f));
  v5.U32(100).U32(500).U32(120).U32(600);
  r.reset(REP::po_ReadRecord(reinterpret_cast<char*>(v5.b.data()), static_cast<u32>(v5.b.size()), 0x44000002));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->mu32_Control & REP_kOptionsAll, REP_kOptionsAll);
  EXPECT_EQ(r->mi32_Sector, -1);
  const ONL_tt_Settings& s = ONL_gst_Settings;
  EXPECT_EQ(s.f32_ConstPosTolerance, 0.5f);
  EXPECT_EQ(s.f32_MaxPosTolerance, 4.0f);
  EXPECT_EQ(s.f32_ConstRotTolerance, 0.05f);
  EXPECT_EQ(s.u32_PosConvergence, 0u);
  EXPECT_EQ(s.f32_PosTrackingAngleThreshold, 2.0f);
  EXPECT_EQ(s.f32_RotConvergenceAngleThreshold, 20.0f);
  EXPECT_EQ(s.u32_PosMinConvergenceDelay, 100u);
  EXPECT_EQ(s.u32_RotMaxConvergenceDelay, 600u);
  // They reach the kit at its next start-up.
  Peer b(mo_Net, "bravo");
  Host(b);
  const netkit::DeadReckoning dr =
      ONL_gpo_Facade->GetDeadReckoning(ONL_gu32_ReplicatedOBJClassId, Quazal::_DOC_ReplicatedOBJ::kPosition);
  EXPECT_EQ(dr.tolerance.constant, 0.5f);
  EXPECT_EQ(dr.tolerance.maximum, 4.0f);
  EXPECT_FALSE(dr.convergence);
  EXPECT_EQ(dr.convergenceMinMs, 100u);
  EXPECT_EQ(dr.convergenceMaxMs, 500u);

  // Cut short by one byte, at every version with fields: refused, naming the key.
  for (u16 version : {1, 2, 3, 4, 5, 6, 8}) {
    Reports().clear();
    Fields full = header(version);
    const u32 bytes = (version >= 1 ? 4 : 0) + (version >= 2 ? 4 : 0) + (version >= 3 ? 1 : 0) +
                      (version >= 4 && version <= 6 ? 32 : 0) + (version >= 5 && version <= 6 ? 40 : 0) +
                      (version >= 8 ? 4 : 0);
    for (u32 i = 0; i + 1 < bytes; ++i) full.U8(0);
    EXPECT_EQ(REP::po_ReadRecord(reinterpret_cast<char*>(full.b.data()), static_cast<u32>(full.b.size()), 0x44000003),
              nullptr)
        << "version " << version;
    ASSERT_FALSE(Reports().empty());
    EXPECT_NE(Reports().back().find("44000003"), std::string::npos) << Reports().back();
  }
}

TEST_F(Rep, OnlyTheSessionMasterPublishesStoredObjects) {
  // b hosts; the layer joins: its stored object stays unpublished, its
  // run-time copy is published.
  Peer host(mo_Net, "host");
  ASSERT_TRUE(host.kit->b_CreateSession("Arena", true));
  ASSERT_EQ(ONL_b_JoinSessionByName("Arena"), 1u);
  Frames();
  OBJ* stored = Object(0x3300001);
  OBJ* copy = Object(0x3300002, true, true);
  Apply(stored);
  Apply(copy);
  Frames();
  EXPECT_EQ(RepOf(stored)->mu32_ReplicaHandle, 0u);
  const netkit::Handle h = RepOf(copy)->mu32_ReplicaHandle;
  ASSERT_NE(h, 0u);
  EXPECT_TRUE(host.kit->b_IsValid(h)) << "the host holds the copy's duplica";
  EXPECT_EQ(REP_IsReplicationMaster_C(RepOf(copy)), 1);
  EXPECT_EQ(REP_SectorGet_C(RepOf(copy)), -2) << "on the master";
}

TEST_F(Rep, TheMasterPushesOnEveryNthApply) {
  Peer b(mo_Net, "bravo");
  Host(b);
  OBJ* o = Object(0x3300003);
  REP* rep = RepOf(o);
  rep->mu8_UpdatePeriod = 3;
  Apply(o);
  ASSERT_NE(rep->mu32_ReplicaHandle, 0u) << "the session master publishes a stored object";
  EXPECT_EQ(REP_IsReplicationMaster_C(rep), 1);
  EXPECT_EQ(REP_IsReplicationSlave_C(rep), 0);
  EXPECT_EQ(REP_SectorGet_C(rep), -2);
  EXPECT_EQ(REP_RefGet_C(static_cast<i32>(rep->mu32_ReplicaHandle)), rep);
  EXPECT_EQ(REP_RefGet_C(0), nullptr);
  u32 pushes = 0;
  for (u32 i = 0; i < 9; ++i) {
    rep->Apply();
    if (rep->mu32_PushCallback != 0) ++pushes;
    mpo_Engine->CallCallback(ViD_kCallbackOnceAfterApply, nullptr);
  }
  EXPECT_EQ(pushes, 3u);
  rep->mu8_UpdatePeriod = 0;
  rep->Apply();
  EXPECT_EQ(rep->mu32_PushCallback, 0u) << "period 0: no periodic push";
  // The owner's apply switch goes to the duplicas from the master.
  rep->ChangeOBJControlApply(0);
  mpo_Engine->CallCallback(ViD_kCallbackOnceAfterApply, nullptr);
  EXPECT_EQ(REP_ReplicationMasterApplyIs_C(rep), 0);
  EXPECT_FALSE(ReplicatedOBJ::po_Find(rep->mu32_ReplicaHandle)->GetConstants().m_bApply);
  REP_EnableAutomaticReplication_C(rep, 3, 0);
  EXPECT_EQ(rep->mu32_Control & REP_kOptionsAll, REP_kOptionsAll) << "option 3 changes nothing";
  REP_EnableAutomaticReplication_C(rep, 2, 0);
  EXPECT_EQ(rep->mu32_Control & REP_kOptionsAll, REP_kOptionsAll & ~REP_kOptionSight);
}

TEST_F(Rep, AnOrphanedCopyRaisesItsEventOnce) {
  OBJ* copy = Object(0x3300004, true, true);
  REP* rep = RepOf(copy);
  rep->mu8_Orphaned = 1;
  rep->mu32_Control |= MDF_kControlApply;
  Apply(copy);
  Apply(copy);
  EXPECT_EQ(Count(kOrphaned), 1u);
  EXPECT_EQ(rep->mu32_Control & MDF_kControlApply, 0u) << "it stops applying";
  // A copies-only modifier on a stored object does nothing at all.
  OBJ* stored = Object(0x3300005);
  RepOf(stored)->mu32_CopiesOnly = 1;
  RepOf(stored)->mu8_Orphaned = 1;
  Apply(stored);
  EXPECT_EQ(Count(kOrphaned), 1u);
}

TEST_F(Rep, VariablesGoToTheDuplicasInTheirForms) {
  Peer b(mo_Net, "bravo");
  Host(b);
  OBJ* target = Object(0x3300006);
  OBJ* o = Object(0x3300007);
  Vars v{70000, 300.0f, {sys::ToU32(target), 0}, 5};
  VarsOf()[o] = &v;
  Apply(o);
  const netkit::Handle h = RepOf(o)->mu32_ReplicaHandle;
  ASSERT_NE(h, 0u);
  Frames();
  // 70000 in 16 bits, 300 as the 16-bit form's largest, the stored object
  // by key (kind 2) and an empty slot; the upon-request one whole.
  std::vector<Element> got = PeerVars(b, h, 0);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].m_Buffer, (std::vector<u8>{0x70, 0x11}));
  EXPECT_EQ(got[1].m_Buffer, (std::vector<u8>{0x00, 0x78}));
  EXPECT_EQ(got[2].m_uiKind, 1);
  EXPECT_EQ(got[2].m_Buffer, (std::vector<u8>{2, 0x06, 0x00, 0x30, 0x03, 0}));
  ASSERT_EQ(PeerVars(b, h, 2).size(), 1u);
  EXPECT_EQ(PeerVars(b, h, 2)[0].m_Buffer, (std::vector<u8>{5, 0, 0, 0}));

  // Changes: a slot cleared to null is a change; the upon-request variable
  // waits for a request.
  v.integer = -1;
  v.objects[0] = 0;
  v.onRequest = 6;
  RepOf(o)->Push();
  Frames();
  got = PeerVars(b, h, 0);
  EXPECT_EQ(got[0].m_Buffer, (std::vector<u8>{0xFF, 0xFF}));
  EXPECT_EQ(got[2].m_Buffer, (std::vector<u8>{0, 0}));
  EXPECT_EQ(PeerVars(b, h, 2)[0].m_Buffer, (std::vector<u8>{5, 0, 0, 0})) << "not asked for yet";
  REP_ReplicateVars_C(RepOf(o));
  RepOf(o)->Push();
  Frames();
  EXPECT_EQ(PeerVars(b, h, 2)[0].m_Buffer, (std::vector<u8>{6, 0, 0, 0}));
}

// The capture pass keeps links to the object's variable datasets. Whichever
// side goes first, the other never reaches it afterwards (the checked build
// reports a use after free), and a second replicated object of the same
// handle takes the links over.
TEST_F(Rep, TheCapturePassesLinksToTheDatasetsOutliveNeitherSide) {
  ASSERT_EQ(ONL_b_CreateSession("Arena"), 1u);
  netkit::Facade* f = ONL_gpo_Facade;
  i32 value = 1;
  auto object = [&] {
    const netkit::Handle h = f->CreateObject(ONL_gu32_ReplicatedOBJClassId, -1);
    ONL_tt_ScriptVar v;
    v.pu8_Address = reinterpret_cast<u8*>(&value);
    v.u32_Type = ONL_kVarTypeInteger;
    v.u32_Size = 4;
    v.u32_Flags = ONL_kVarReliable;
    f->Lock();
    f->p_DatasetAs<ONL_tt_VarDataset>(h, Quazal::_DOC_ReplicatedOBJ::kStdVars)->Vector().Append(ONL_BuildAIVar(v));
    f->Unlock();
    return h;
  };
  // The datasets go first.
  const netkit::Handle h = object();
  auto first = std::make_unique<ReplicatedOBJ>(f, h);
  EXPECT_FALSE(first->b_UpdateVarDatasets());
  value = 2;
  EXPECT_TRUE(first->b_UpdateVarDatasets()) << "linked, then captured through the links";
  ASSERT_TRUE(f->b_DeleteObject(h));
  value = 3;
  EXPECT_FALSE(first->b_UpdateVarDatasets()) << "the object and its datasets are gone";
  first.reset();
  // The replicated objects go first, the one that linked first before the other.
  const netkit::Handle h2 = object();
  auto a = std::make_unique<ReplicatedOBJ>(f, h2);
  auto b = std::make_unique<ReplicatedOBJ>(f, h2);
  EXPECT_FALSE(a->b_UpdateVarDatasets());
  EXPECT_FALSE(b->b_UpdateVarDatasets());
  a.reset();
  value = 4;
  EXPECT_TRUE(b->b_UpdateVarDatasets()) << "the links taken over stay";
  b.reset();
  EXPECT_TRUE(f->b_DeleteObject(h2));
}

TEST_F(Rep, ADuplicaTakesTheReceivedVariables) {
  Peer b(mo_Net, "bravo");
  JoinPeer(b);
  OBJ* o = Object(0x3300008);
  OBJ* later = Object(0x3300009, false);  // its duplica comes second
  OBJ* owner = Object(0x330000A);         // a stored owner of bones
  OBJ* bone0 = NewObject("bone", 1);
  OBJ* bone1 = NewObject("bone", 1);
  auto* skl = new SKL;
  mo_Modifiers.push_back(skl);
  skl->mpo_Owner = owner;
  skl->mu16_ChannelCount = 2;
  skl->mapo_BonesByChannel = {bone0, bone1};
  owner->b_AddModifier(skl);
  Vars v;
  v.objects[0] = v.objects[1] = 0xDEAD0000u;
  VarsOf()[o] = &v;
  const netkit::Handle hLater = b.kit->CreateObject(b.kit->u32_ClassId("ReplicatedOBJ"), -1);
  // Integer 4464 as 16 bits, float 1.5 in 16 bits; the list: the later
  // duplica (kind 1) and bone channel 1 of the owner by key (kind 6).
  const netkit::Handle h = PeerPublish(
      b, o->mu32_Key,
      {{0x82, 0x70, 0x11}, {0x82, 0x00, 0x3C}, Fields().U8(12).U8(1).U32(hLater).U8(6).U32(owner->mu32_Key).U16(1).b});
  Frames();
  ASSERT_EQ(ReplicatedOBJ::po_Find(h)->po_GetObject(), o);
  EXPECT_EQ(v.integer, 4464);
  EXPECT_EQ(v.real, 1.5f);
  EXPECT_EQ(v.objects[0], 0u) << "the later duplica is not bound yet";
  EXPECT_EQ(v.objects[1], sys::ToU32(bone1));
  EXPECT_EQ(REP_AreVariablesReady_C(RepOf(o)), 1);
  EXPECT_EQ(REP_SectorGet_C(RepOf(o)), -1) << "a duplica answers the received sector";

  // The later duplica binds: the next refresh fills the slot without a new
  // update.
  b.kit->Lock();
  b.kit->p_DatasetAs<netkit::BytesDataset>(hLater, 1)->b_Set(Fields().U8(1).U8(0).U32(later->mu32_Key).b);
  b.kit->Unlock();
  ASSERT_TRUE(b.kit->b_Publish(hLater));
  LOA_AddAddress(later->mu32_Key, later);
  mpo_World->OBJListInsert(later);
  Frames();
  ASSERT_EQ(ReplicatedOBJ::po_Find(hLater)->po_GetObject(), later);
  RepOf(o)->Pull();
  EXPECT_EQ(v.objects[0], sys::ToU32(later));

  // A copy without a replica and an unloaded key arrive as null, the key
  // without a retry.
  b.kit->Lock();
  auto* ds = b.kit->p_DatasetAs<ONL_tt_VarDataset>(h, Quazal::_DOC_ReplicatedOBJ::kStdVars);
  Element list;
  list.m_uiKind = 1;
  list.m_Buffer = Fields().U8(0).U8(2).U32(0x3399999).b;
  list.m_uiWireByteSize = static_cast<u8>(list.m_Buffer.size());
  ds->Vector().Replace(2, list);
  b.kit->b_MarkChanged(h, Quazal::_DOC_ReplicatedOBJ::kStdVars);
  b.kit->Unlock();
  b.kit->b_Update(h, b.kit->i64_SessionTime());
  Frames();
  RepOf(o)->Pull();
  EXPECT_EQ(v.objects[0], 0u);
  EXPECT_EQ(v.objects[1], 0u);
  EXPECT_EQ(ReplicatedOBJ::po_Find(h)->m_abVarsReceived[0].load(), 0) << "an unloaded key is not retried";
}

TEST_F(Rep, AskingForMigrationMovesMasteryAndRaisesTheEvent) {
  netkit::Facade* peerKit = nullptr;
  Peer b(mo_Net, "bravo", 9876, nullptr, [&peerKit](netkit::ServedCall& call) {
    // The master serves the request: the object goes to the caller.
    return peerKit->b_MigrateTo(call.Object(), call.CallingStation()) ? netkit::kCallSuccess : netkit::kBadRequest;
  });
  peerKit = b.kit.get();
  JoinPeer(b);
  OBJ* o = Object(0x330000B);
  Vars v;
  VarsOf()[o] = &v;
  const netkit::Handle h = PeerPublish(b, o->mu32_Key, {{0x82, 0x05, 0x00}, {0x82, 0, 0}, {0}});
  Frames();
  REP* rep = RepOf(o);
  ASSERT_EQ(rep->mu32_ReplicaHandle, h);
  EXPECT_EQ(REP_IsReplicationSlave_C(rep), 1);
  EXPECT_EQ(REP_GetMasterStationId_C(rep), static_cast<i32>(b.kit->LocalStation()));
  EXPECT_EQ(v.integer, 5);
  // The peer moves its object from x = 1 to x = 2 in two updates; between
  // updates the duplica goes on along that slope, past 2.
  for (f32 x : {1.0f, 2.0f}) {
    const f32 at[3] = {x, 0.0f, 0.0f};
    b.kit->Lock();
    b.kit->p_DatasetAs<netkit::ExtrapolatedDataset>(h, Quazal::_DOC_ReplicatedOBJ::kPosition)
        ->Set(b.kit->i64_SessionTime(), at, x == 1.0f);
    b.kit->Unlock();
    b.kit->b_Update(h, b.kit->i64_SessionTime());
    Frames(8);  // past the kit's least delay between updates
  }
  Frames(15);  // past the convergence to the second update
  Apply(o);
  ASSERT_GT(o->mpst_GlobalMatrix->t_Translation.x, 2.5f) << "the duplica extrapolates";
  REP_AskMigration_C(rep);
  Frames(5);
  Apply(o);
  EXPECT_EQ(REP_IsReplicationMaster_C(rep), 1);
  EXPECT_EQ(Count(kMigrated), 1u);
  // The new master holds the object at the last received place, not where
  // the extrapolation had left it, and the old master gets that place.
  for (u32 frame = 0; frame < 5; ++frame) {
    EXPECT_FLOAT_EQ(o->mpst_GlobalMatrix->t_Translation.x, 2.0f) << "frame " << frame;
    Frames();
    Apply(o);
  }
  f32 there[3] = {};
  ASSERT_TRUE(b.kit->b_Refresh(h, b.kit->i64_SessionTime(), Quazal::_DOC_ReplicatedOBJ::kPosition, there));
  EXPECT_FLOAT_EQ(there[0], 2.0f);
  // The new master's variables go out whole.
  v.integer = 9;
  rep->Push();
  Frames();
  const std::vector<Element> got = PeerVars(b, h, 0);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].m_Buffer, (std::vector<u8>{9, 0}));
}

}  // namespace
