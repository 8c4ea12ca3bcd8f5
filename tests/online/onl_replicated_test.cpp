// The replicated object: its datasets and calls on the wire (fixtures written
// field by field), the checks on the stations that call it, and, against a
// peer station in memory, duplicas that find or copy their world object,
// take the apply switch and the action, carry messages and go away.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/loader/loa_loader.h"
#include "math/math_transforms.h"
#include "modifiers/anim/act_natives.h"
#include "modifiers/anim/anim_modifiers.h"
#include "online/natives/onl_natives.h"
#include "online/onl_camera.h"
#include "online/onl_classes.h"
#include "online/onl_replicated.h"
#include "online/onl_world.h"
#include "online/rep_replication.h"
#include "online_fixture.h"
#include "script/scr_natives_message.h"
#include "script/scr_stack.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

namespace {

using onltest::Fields;
using onltest::Peer;

// What layer 0 of an actions modifier plays.
struct LayerZero {
  // The destination is ACT_kNoAction when the layer is not on its way to another action;
  // transition tells whether one is under way.
  u16 action, destination;
  bool transition;
};
// Reads layer 0 directly, so the modifier must have that layer before this is called.
LayerZero LastActionSet(const ACT* act) {
  const ACT_tt_Layer* l = act->mapst_Layers[0];
  return {l->st_Eval.u16_Action, l->u16_Destination, l->pst_Transition != nullptr};
}

// A kit of one-item actions 4, 6, 7 and 9, owned by the test. Action 6 goes
// to 9 through 7: an object that played 6 before it is asked for 9 shows 7.
struct ActionKit {
  // The kit points into the actions array beside it, so an ActionKit must stay where it was built:
  // a copy would still point at the first one's actions.
  ACT_tt_Kit kit;
  ACT_tt_Action actions[4];
  ActionKit() {
    // Array index and action number differ: actions[1] is action 6, which is why the transition
    // below is added to index 1.
    const u16 slots[4] = {4, 6, 7, 9};
    for (u32 i = 0; i < 4; ++i) {
      actions[i].u8_ItemCount = 1;
      kit.apst_Actions[slots[i]] = &actions[i];
    }
    actions[1].ast_Items[0].ast_Transitions.push_back({9, 7, 0, 0, 0});
  }
};

// The bit pattern of a float, for comparing with the words of a message.
u32 Bits(f32 f) {
  u32 b;
  std::memcpy(&b, &f, 4);
  return b;
}

// ---- Wire forms ----

TEST(ReplicatedWire, DatasetsTravelFieldByField) {
  // Large enough for the longest form written here, the six bytes of the constants.
  u8 out[8];
  Quazal::RepOBJConstants c;
  c.m_bApply = true;
  c.m_uiKey = 0x12345678;
  c.Write(out);
  // Apply flag, dynamic flag, then the key with its low byte first. The dynamic flag was never set
  // and travels as 0.
  EXPECT_EQ(std::vector<u8>(out, out + 6), (std::vector<u8>{1, 0, 0x78, 0x56, 0x34, 0x12}));
  Quazal::RepOBJAction{0xA1B2}.Write(out);
  EXPECT_EQ(std::vector<u8>(out, out + 2), (std::vector<u8>{0xB2, 0xA1}));
  // A sector left at its default is -1, which is four 0xFF bytes on the wire.
  Quazal::RepOBJSector{}.Write(out);
  EXPECT_EQ(std::vector<u8>(out, out + 4), (std::vector<u8>{0xFF, 0xFF, 0xFF, 0xFF})) << "no sector";

  // The two flags are the opposite of those written above, so a reader that swapped them would
  // fail here.
  const u8 in[] = {0, 1, 0xD0, 0xC0, 0xB0, 0xA0};
  Quazal::RepOBJConstants r;
  r.Read(in);
  EXPECT_FALSE(r.m_bApply);
  EXPECT_TRUE(r.m_bDynamic);
  EXPECT_EQ(r.m_uiKey, 0xA0B0C0D0u);

  // Names count from 1 to 8, one higher than the dataset numbers passed to the kit: the action is
  // dataset 0 there and name 1 here.
  EXPECT_STREQ(Quazal::_DOC_ReplicatedOBJ::pz_DatasetName(1), "RepOBJAction");
  EXPECT_STREQ(Quazal::_DOC_ReplicatedOBJ::pz_DatasetName(8), "NetZUponRequestAIDataset");
  EXPECT_STREQ(Quazal::_DOC_ReplicatedOBJ::pz_DatasetName(0), "Invalid dataset index");
  EXPECT_STREQ(Quazal::_DOC_ReplicatedOBJ::pz_DatasetName(9), "Invalid dataset index");
}

// Bit 0x200 sends a call to the duplicas and 0x400 to the master. Action and apply must carry the
// first without the second, a migration request the reverse.
TEST(ReplicatedWire, OwnCallsGoToDuplicasOrMasterReliably) {
  struct Case {
    u32 method, set, clear;
  } cases[] = {
      {ONL_kRepActionSet, 0x200 | 0x6, 0x8 | 0x20 | 0x400},
      {ONL_kRepApplySet, 0x200 | 0x6, 0x8 | 0x20 | 0x400},
      {ONL_kRepAskMigration, 0x400 | 0x6, 0x8 | 0x20 | 0x200},
  };
  for (const Case& c : cases) {
    CountedRMCContext ctx;
    // The bit is switched on beforehand, so the check below proves that ONL_ReplicatedCallFlags
    // takes it off and does not merely leave it unset.
    ctx.SetFlag(0x8);
    ONL_ReplicatedCallFlags(c.method, &ctx);
    EXPECT_EQ(ctx.u32_Flags() & c.set, c.set) << c.method;
    EXPECT_EQ(ctx.u32_Flags() & c.clear, 0u) << c.method;
  }
}

// ---- Served calls, without a kit ----

class ServedCalls : public ::testing::Test {
 protected:
  // The event queue is global, so it is emptied on both sides of a test; otherwise the counts
  // below would include another test's events.
  void SetUp() override { ONL_go_EventQueue.Clear(); }
  void TearDown() override { ONL_go_EventQueue.Clear(); }
  // Builds a call from raw bytes and hands it over with a made-up view of the caller, so the
  // station checks run without a session. A test that does not care where a migration goes leaves
  // migrate null.
  netkit::Result Serve(u32 method, const Fields& f, const ONL_tt_CallerView& view, netkit::Handle* migrate = nullptr) {
    netkit::Handle ignored = 0;
    // A call carries the method number counted from 1, while the serving function takes it from 0.
    netkit::ServedCall call(kObject, method + 1, view.caller, f.b);
    return ONL_ServeReplicatedMethod(&obj, method, call, view, migrate != nullptr ? migrate : &ignored);
  }
  static constexpr netkit::Handle kObject = netkit::MakeHandle(5, 7);
  static constexpr netkit::Handle kMaster = netkit::MakeHandle(1, 1);
  static constexpr netkit::Handle kOther = netkit::MakeHandle(1, 3);
  // It is bound to no kit, so what these tests serve must be decided from the caller's view and
  // the object's own fields.
  ReplicatedOBJ obj{nullptr, kObject};
};

TEST_F(ServedCalls, ActionAndApplyOnlyFromTheMaster) {
  // The view holds the caller, the object's master, then whether this station is the master,
  // whether the caller is in the session and whether the caller holds a duplica.
  ONL_tt_CallerView fromMaster{kMaster, kMaster, false, true, true};
  ONL_tt_CallerView fromOther{kOther, kMaster, false, true, true};
  Fields action;
  // Modifier 3, action 0x0102, flags 0xFFFFFFFE, which are read back below as the signed value -2.
  action.U16(3).U16(0x0102).U32(0xFFFFFFFE);
  // The counter runs on across tests, so only the difference is compared.
  const u64 dropped = ONL_u64_DroppedCalls();
  EXPECT_EQ(Serve(ONL_kRepActionSet, action, fromOther), netkit::kBadRequest);
  EXPECT_EQ(Serve(ONL_kRepApplySet, Fields().U8(1), fromOther), netkit::kBadRequest);
  EXPECT_EQ(ONL_u64_DroppedCalls(), dropped + 2);
  // 0xFFFF marks that no action is pending; a refused call must leave it so.
  EXPECT_EQ(obj.m_uiPendingActionMdfId.load(), 0xFFFF) << "nothing stored from another station";
  EXPECT_EQ(ONL_go_EventQueue.u32_Count(), 0u);

  EXPECT_EQ(Serve(ONL_kRepActionSet, action, fromMaster), netkit::kCallSuccess);
  EXPECT_EQ(obj.m_uiPendingActionMdfId.load(), 3);
  EXPECT_EQ(obj.m_uiPendingAction.load(), 0x0102);
  EXPECT_EQ(obj.m_iPendingActionFlags.load(), -2);
  // The two calls are kept differently: the action only goes into the pending fields, while the
  // apply switch is queued as an event. That is why the count is 1 after both.
  EXPECT_EQ(Serve(ONL_kRepApplySet, Fields().U8(1), fromMaster), netkit::kCallSuccess);
  EXPECT_EQ(ONL_go_EventQueue.u32_Count(), 1u) << "the apply event";
}

// All conditions must hold together. The first row meets them, and the others each break at least
// one of them.
TEST_F(ServedCalls, MigrationOnlyOnTheMasterForAStationWithADuplica) {
  struct Case {
    ONL_tt_CallerView view;
    bool served;
    const char* what;
  } cases[] = {
      {{kOther, kMaster, true, true, true}, true, "a session station with a duplica"},
      {{kOther, kMaster, false, true, true}, false, "this station is not the master"},
      {{kOther, kMaster, true, false, true}, false, "not a station of the session"},
      {{kOther, kMaster, true, true, false}, false, "holds no duplica"},
      {{kMaster, kMaster, true, true, true}, false, "the master itself"},
      {{0, kMaster, true, false, false}, false, "no station"},
  };
  for (const Case& c : cases) {
    // Starts at a value that is neither answer, so a refusal has to write 0 itself and cannot pass
    // by leaving the target alone.
    netkit::Handle to = 0xFFFF;
    const u64 dropped = ONL_u64_DroppedCalls();
    const netkit::Result r = Serve(ONL_kRepAskMigration, Fields(), c.view, &to);
    EXPECT_EQ(r == netkit::kCallSuccess, c.served) << c.what;
    EXPECT_EQ(to, c.served ? kOther : 0u) << c.what;
    EXPECT_EQ(ONL_u64_DroppedCalls(), dropped + (c.served ? 0 : 1)) << c.what;
  }
}

// The caller is the master throughout, so the station checks pass and a refusal can come only from
// the bytes.
TEST_F(ServedCalls, CallsThatDoNotDecodeAreDropped) {
  ONL_tt_CallerView view{kMaster, kMaster, false, true, true};
  // The common start of both message forms: sender in four bytes, queue rank in one, message id in
  // two, control flags in one.
  auto header = [](i32 rank) { return Fields().U32(0).U8(static_cast<u32>(rank)).U16(1).U8(0); };
  // The mask names the 30 fields and 31 words really follow, so the payload is not short: the
  // count itself is over the limit.
  Fields many = header(0).U32(0x3FFFFFFF).U8(1).U32(31);
  for (u32 i = 0; i < 31; ++i) many.U32(1);
  struct Case {
    u32 method;
    Fields f;
    const char* what;
  } cases[] = {
      {ONL_kRepActionSet, Fields().U16(1).U16(2), "flags cut short"},
      {ONL_kRepApplySet, Fields().U8(1).U8(0), "a byte left over"},
      {ONL_kRepAskMigration, Fields().U8(0), "migration takes no field"},
      {ONL_kRepMsgBw, header(-1).U32(1).U8(1).U32(1).U32(5), "negative queue rank"},
      {ONL_kRepMsgBw, header(0).U32(1).U8(0).U32(1).U32(5), "a change list, not a whole vector"},
      {ONL_kRepMsgBw, many, "31 words"},
      {ONL_kRepMsgBw, header(0).U32(1).U8(1).U32(2).U32(5), "fewer words than counted"},
      {ONL_kRepMsg, header(0).U32(7), "every field of ProcessMsg is needed"},
  };
  for (const Case& c : cases) {
    const u64 dropped = ONL_u64_DroppedCalls();
    // Each bad call is refused whole and counted once, and the queue is still empty after the last
    // of them.
    EXPECT_EQ(Serve(c.method, c.f, view), netkit::kBadRequest) << c.what;
    EXPECT_EQ(ONL_u64_DroppedCalls(), dropped + 1) << c.what;
  }
  EXPECT_EQ(ONL_go_EventQueue.u32_Count(), 0u);
}

// The caller is not the object's master and is still served: messages are open to other stations,
// unlike the action and apply calls.
TEST_F(ServedCalls, AMessageCarriesItsCallerAndIgnoresMaskBits30And31) {
  // ProcessMsgBw: sender 0x44, rank 2, id 0x2345, CtrlFlags 0x8 (obj3 a
  // handle); mask: i1, vec1 Y, obj3, bits 30 and 31; three words.
  Fields f;
  // After the mask come the byte that marks a whole vector and the word count. Bits 0, 11 and 27
  // take the three words in that order; bits 30 and 31 have none, or the count would not match.
  f.U32(0x44).U8(2).U16(0x2345).U8(0x8).U32(1u | (1u << 11) | (1u << 27) | 0xC0000000u).U8(1).U32(3);
  f.U32(7).U32(Bits(2.5f)).U32(0x00C00009);
  ONL_tt_CallerView view{kOther, kMaster, false, true, true};
  ASSERT_EQ(Serve(ONL_kRepMsgBw, f, view), netkit::kCallSuccess);
  ASSERT_EQ(ONL_go_EventQueue.u32_Count(), 1u);
  // The event waits for obj3's replicated object (none here), so look at it
  // through a queue of our own.
  ONL_go_EventQueue.Clear();
  // Serve read its own call to the end, so the same bytes are wrapped in a new one, again with the
  // method counted from 1.
  netkit::ServedCall again(kObject, ONL_kRepMsgBw + 1, kOther, f.b);
  ONL_tt_ReplicatedCall p;
  const char* fault = nullptr;
  ASSERT_TRUE(ONL_b_DecodeReplicatedCall(ONL_kRepMsgBw, again, &p, &fault));
  EXPECT_EQ(p.u32_Sender, 0x44u);
  EXPECT_EQ(p.i8_MdfIdx, 2);
  EXPECT_EQ(p.u16_MsgId, 0x2345);
  EXPECT_EQ(p.st_Values.ai32_Int[0], 7);
  EXPECT_EQ(p.st_Values.ast_Vec[0].y, 2.5f);
  EXPECT_EQ(p.st_Values.au32_Obj[2], 0x00C00009u);
  // The full form: every field in order.
  Fields full;
  // The header, then all 30 values with neither mask nor count: 8 + 30 * 4 = 128 bytes.
  full.U32(0).U8(0).U16(9).U8(0);
  for (u32 i = 0; i < 5; ++i) full.U32(i + 1);
  for (u32 i = 0; i < 5; ++i) full.U32(Bits(0.5f * static_cast<f32>(i)));
  // Fifteen components count up from 0, so Z of the last vector is 4 * 3 + 2 = 14, the value
  // checked below.
  for (u32 i = 0; i < 15; ++i) full.U32(Bits(static_cast<f32>(i)));
  for (u32 i = 0; i < 5; ++i) full.U32(0x100 + i);
  netkit::ServedCall msg(kObject, ONL_kRepMsg + 1, kOther, full.b);
  ASSERT_TRUE(ONL_b_DecodeReplicatedCall(ONL_kRepMsg, msg, &p, &fault)) << fault;
  EXPECT_EQ(p.st_Values.ai32_Int[4], 5);
  EXPECT_EQ(p.st_Values.af32_Float[3], 1.5f);
  EXPECT_EQ(p.st_Values.ast_Vec[4].z, 14.0f);
  EXPECT_EQ(p.st_Values.au32_Obj[4], 0x104u);
}

// ---- Against a peer station ----

class Replicated : public onltest::OnlineTest {
 protected:
  void SetUp() override {
    OnlineTest::SetUp();
    // The loader comes up after the base fixture and goes down after it in TearDown, so the
    // world's objects are released while the loader still exists.
    ASSERT_EQ(LOA_b_Init(), 1u);
  }
  void TearDown() override {
    for (MDF* m : mo_Modifiers)
      if (auto* act = dynamic_cast<ACT*>(m)) act->mpst_Kit = nullptr;  // the kit is the test's
    // Run-time copies stay with the world after the session ends; this
    // world goes without a frame that would destroy them.
    ONL_Shutdown();
    // The list holds the copies that passed through ObjectOf, so a test that makes a run-time copy
    // has to fetch it that way at least once.
    for (OBJ* copy : mo_Copies) copy->Destroy(0, 1);
    OnlineTest::TearDown();
    LOA_Destroy();
  }
  // A stored object of the world under `key` (not yet loaded when load is
  // false), with a replication, an actions and a message-queue modifier.
  OBJ* Stored(u32 key, bool load = true) {
    OBJ* o = NewObject("stored", 1);
    o->AllocMatrix(nullptr);
    o->mu32_Key = key;
    // The object starts unapplied, so a test can tell that a replica switched it on.
    o->mu32_Control &= ~OBJ_kControlApply;
    // Each object gets one modifier of each kind, which is why Mdf can ask for rank 0. The owner
    // is set before the modifier is added.
    for (MDF* m : {static_cast<MDF*>(new REP), static_cast<MDF*>(new ACT), static_cast<MDF*>(new MSSG)}) {
      m->mpo_Owner = o;
      mo_Modifiers.push_back(m);
      o->b_AddModifier(m);
    }
    if (load) Load(o);
    return o;
  }
  void Load(OBJ* o) {
    // Both steps are needed: the loader makes the key known, which a waiting creation looks for,
    // and the world takes the object in.
    LOA_AddAddress(o->mu32_Key, o);
    mpo_World->OBJListInsert(o);
  }
  template <typename T>
  T* Mdf(OBJ* o) {
    // The cast is unchecked and relies on kEngineType belonging to T. The tests use the result
    // directly, so the object must carry such a modifier.
    return static_cast<T*>(o->po_ModifierFindByRank(T::kEngineType, 0));
  }
  // The peer masters a replicated object; its creation data is written
  // field by field.
  netkit::Handle Publish(Peer& p, u32 key, bool dynamic, bool apply, std::vector<u16> actions, MTH_tt_Vector3 pos,
                         MTH_tt_Vector3 sight, i32 sector = -1) {
    netkit::Facade& k = *p.kit;
    const netkit::Handle h = k.CreateObject(k.u32_ClassId("ReplicatedOBJ"), -1);
    EXPECT_NE(h, 0u);
    // The datasets are written under the kit's lock and before b_Publish, so other stations
    // receive the replica with its creation data complete.
    k.Lock();
    // The actions overwrite one another in dataset 0, so the last one is what the dataset holds;
    // an empty list leaves the default.
    for (u16 a : actions) k.p_DatasetAs<netkit::BytesDataset>(h, 0)->b_Set(Fields().U16(a).b);
    k.p_DatasetAs<netkit::BytesDataset>(h, 1)->b_Set(Fields().U8(apply).U8(dynamic).U32(key).b);
    k.p_DatasetAs<netkit::BytesDataset>(h, 2)->b_Set(Fields().U32(static_cast<u32>(sector)).b);
    // Sight goes to dataset 3 and position to dataset 4, the reverse of the order of the
    // parameters.
    const f32 s[3] = {sight.x, sight.y, sight.z}, t[3] = {pos.x, pos.y, pos.z};
    k.p_DatasetAs<netkit::ExtrapolatedDataset>(h, 3)->Set(k.i64_SessionTime(), s, true);
    k.p_DatasetAs<netkit::ExtrapolatedDataset>(h, 4)->Set(k.i64_SessionTime(), t, true);
    k.Unlock();
    EXPECT_TRUE(k.b_Publish(h));
    return h;
  }
  // Three frames by default give a change time to reach the other station and be applied. Where
  // only this station has work left, the tests run a single Frame.
  void Frames(u32 n = 3) {
    for (u32 i = 0; i < n; ++i) Frame();
  }
  // The object of a duplica, kept to be destroyed at the end when it is a
  // run-time copy.
  OBJ* ObjectOf(netkit::Handle h) {
    // Null both for a handle with no duplica here and for a duplica that is not bound to an
    // object.
    ReplicatedOBJ* r = ReplicatedOBJ::po_Find(h);
    OBJ* o = r != nullptr ? r->po_GetObject() : nullptr;
    // Stored objects are left to the base fixture. A copy is listed once even when asked for
    // again, since TearDown destroys every entry.
    if (o != nullptr && (o->mu32_Status & OBJ_kStatusDuplicate) != 0 &&
        std::find(mo_Copies.begin(), mo_Copies.end(), o) == mo_Copies.end())
      mo_Copies.push_back(o);
    return o;
  }
  // This station masters a replicated object bound to o (dynamic: a run-time
  // copy as far as the datasets say), published.
  ReplicatedOBJ* Master(OBJ* o, bool dynamic = false) {
    ReplicatedOBJ* r = ReplicatedOBJ::po_Create(ONL_gpo_Facade);
    EXPECT_NE(r, nullptr);
    r->SetObject(o);
    if (dynamic) {
      // The constants are read back after SetObject, and the flag alone is changed, so the key
      // placed there for the object is kept.
      Quazal::RepOBJConstants c = r->GetConstants();
      c.m_bDynamic = true;
      r->SetConstants(c);
    }
    // SetObject ties the replica to the object; this ties the object's modifier to the replica.
    // Both are set before publishing.
    Mdf<REP>(o)->mu32_ReplicaHandle = r->Handle();
    EXPECT_TRUE(r->b_Publish());
    return r;
  }
  // A call a peer served: the class and method names and the fields.
  struct Received {
    std::string method;
    std::vector<u8> fields;
  };
  // Serves a peer's calls of class `cls` by keeping them in mo_Received.
  std::function<netkit::Result(netkit::ServedCall&)> Recorder(const char* cls) {
    // The function keeps this fixture and the name pointer, so cls must be a literal and the peer
    // must go before the fixture, as a local of the test body does.
    return [this, cls](netkit::ServedCall& call) {
      Received r;
      const std::string prefix = std::string(cls) + "::";
      for (const char* m : Quazal::_DOC_ReplicatedOBJ::kMethods)  // the world's is one of these names
        if (ONL_gpo_Facade->u32_MethodId(prefix + m) == call.u32_Method()) r.method = prefix + m;
      while (call.Left() != 0) r.fields.push_back(call.u8_Read());
      mo_Received.push_back(r);
      return netkit::kCallSuccess;
    };
  }
  ActionKit mo_Kit;
  std::vector<OBJ*> mo_Copies;
  std::vector<Received> mo_Received;
};

TEST_F(Replicated, AStoredObjectWaitsForItsKeyThenMovesInPlace) {
  // bravo hosts: a stored object's replica binds only from the session master.
  Peer b(mo_Net, "bravo");
  ASSERT_TRUE(b_JoinHostedBy(b));
  // Its key stays unknown to the loader until Load below, which is what makes the creation wait.
  OBJ* stored = Stored(0x3300001, false);
  Mdf<ACT>(stored)->mpst_Kit = &mo_Kit.kit;
  const netkit::Handle h = Publish(b, stored->mu32_Key, false, true, {4, 6, 9}, {1, 2, 3}, {1, 0, 0});
  Frames();
  ReplicatedOBJ* r = ReplicatedOBJ::po_Find(h);
  ASSERT_NE(r, nullptr);
  // State 1 means the creation is queued and not yet applied; it becomes 2 once it has run.
  EXPECT_EQ(r->m_uiInitDoState.load(), 1u);
  EXPECT_EQ(r->po_GetObject(), nullptr) << "its key is not loaded";
  EXPECT_EQ(ONL_go_EventQueue.u32_Count(), 1u);

  Load(stored);
  // One frame is enough: the creation is already in this station's queue and only lacked the key.
  Frame();
  EXPECT_EQ(r->m_uiInitDoState.load(), 2u);
  ASSERT_EQ(r->po_GetObject(), stored) << "the stored object itself";
  const MTH_tt_TrMatrix* m = stored->pt_GetMatrix(0, 1);
  EXPECT_FLOAT_EQ(m->t_Translation.x, 1.0f);
  EXPECT_FLOAT_EQ(m->t_Translation.z, 3.0f);
  // The sight is the Y axis of the rotation.
  EXPECT_NEAR(m->t_Rotation.m10, 1.0f, 1e-5f);
  EXPECT_NEAR(m->t_Rotation.m11, 0.0f, 1e-5f);
  EXPECT_NE(stored->mu32_Control & OBJ_kControlApply, 0u) << "apply came on";
  EXPECT_EQ(Mdf<REP>(stored)->mu32_ReplicaHandle, h);
  EXPECT_EQ(Mdf<REP>(stored)->mu8_Apply, 1);
  const LayerZero a = LastActionSet(Mdf<ACT>(stored));
  // The kit's way from 6 to 9 leads through 7, so had the actions been played in turn, the layer
  // would show 7 with 9 as its destination.
  EXPECT_EQ(a.action, 9u) << "only the last action starts, not 9 by way of 6";
  EXPECT_EQ(a.destination, ACT_kNoAction);
  EXPECT_FALSE(a.transition);

  // Deleted by its master: the duplica goes, the stored object stays unbound.
  ASSERT_TRUE(b.kit->b_DeleteObject(h));
  Frames();
  EXPECT_EQ(ReplicatedOBJ::po_Find(h), nullptr);
  // Losing the replica clears the link in the modifier, so the object can be bound again, and the
  // object itself is not marked dying.
  EXPECT_EQ(Mdf<REP>(stored)->mu32_ReplicaHandle, 0u);
  EXPECT_EQ(stored->mu32_Status & OBJ_kStatusDying, 0u);
}

// Here the publisher is a joiner, not the session master. That bars it from binding a stored
// object, but a dynamic one arrives as a copy and takes nothing over.
TEST_F(Replicated, ADynamicObjectArrivesAsANewCopy) {
  ASSERT_EQ(ONL_b_CreateSession("Arena"), 1u);
  Peer b(mo_Net, "bravo");
  ASSERT_TRUE(b.b_Join());
  OBJ* stored = Stored(0x3300002);
  const netkit::Handle h = Publish(b, stored->mu32_Key, true, false, {}, {5, 0, -1}, {0, 1, 0});
  Frames();
  ReplicatedOBJ* r = ReplicatedOBJ::po_Find(h);
  ASSERT_NE(r, nullptr);
  OBJ* copy = ObjectOf(h);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, stored);
  EXPECT_NE(copy->mu32_Status & OBJ_kStatusDuplicate, 0u);
  // The stored object is only the model: its key says what to copy, and the position received goes
  // to the copy.
  EXPECT_EQ(copy->mu32_ModelKey, stored->mu32_Key);
  EXPECT_FLOAT_EQ(copy->pt_GetMatrix(0, 1)->t_Translation.x, 5.0f);
  EXPECT_FLOAT_EQ(stored->pt_GetMatrix(0, 1)->t_Translation.x, 0.0f) << "the stored object stays";
  EXPECT_EQ(copy->mu32_Control & OBJ_kControlApply, 0u) << "apply off";
}

// The layer's reports that contain a word, kept from KeepReportsWith on.
std::vector<std::string>& KeptReports() {
  static std::vector<std::string> reports;
  return reports;
}
const char* gpz_KeptWord = "";
void KeepReport(const char* text) {
  // State sits in globals because the report hook is a plain function pointer and cannot carry
  // any.
  if (std::strstr(text, gpz_KeptWord) != nullptr) KeptReports().emplace_back(text);
}
// The word is kept by pointer, so pass a literal. The hook stays installed until the test sets
// ONL_gpfn_Report back to null.
void KeepReportsWith(const char* word) {
  KeptReports().clear();
  gpz_KeptWord = word;
  ONL_gpfn_Report = &KeepReport;
}

TEST_F(Replicated, AJoinerDoesNotTakeOverTheHostsStoredObject) {
  ASSERT_EQ(ONL_b_CreateSession("Arena"), 1u);
  Peer b(mo_Net, "bravo");
  ASSERT_TRUE(b.b_Join());
  KeepReportsWith("refused");
  OBJ* mine = Stored(0x3300020);
  MTH_tt_TrMatrix at;
  MTH_TrMatrixSetIdentity(&at);
  at.t_Translation = {7, 8, 9};
  // A place far from the joiner's {1, 2, 3}, so a takeover would show in the position as well as
  // in the handle.
  mine->SetMatrix(&at, 1, 1);
  const ReplicatedOBJ* own = Master(mine);
  Frames();
  // The joiner publishes a stored object's replica under the same key.
  const netkit::Handle theirs = Publish(b, mine->mu32_Key, false, true, {}, {1, 2, 3}, {1, 0, 0});
  Frames(4);
  // The joiner's duplica does exist here; it is only refused the object, so it stays unbound.
  ASSERT_NE(ReplicatedOBJ::po_Find(theirs), nullptr);
  EXPECT_EQ(ReplicatedOBJ::po_Find(theirs)->po_GetObject(), nullptr);
  EXPECT_EQ(Mdf<REP>(mine)->mu32_ReplicaHandle, own->Handle()) << "the host's binding stays";
  EXPECT_FLOAT_EQ(mine->pt_GetMatrix(0, 1)->t_Translation.x, 7.0f) << "and so does its position";
  char station[32];
  // The report has to name the publishing station, which is known only at run time, so the
  // expected text is built from the peer's number.
  std::snprintf(station, sizeof station, "station 0x%x", b.kit->LocalStation());
  ASSERT_EQ(KeptReports().size(), 1u) << "reported once, not every frame";
  EXPECT_NE(KeptReports()[0].find(station), std::string::npos) << KeptReports()[0];
  ONL_gpfn_Report = nullptr;
}

TEST_F(Replicated, TheSessionMastersStoredObjectBindsOnce) {
  Peer host(mo_Net, "host");
  ASSERT_TRUE(b_JoinHostedBy(host));
  KeepReportsWith("refused");
  OBJ* stored = Stored(0x3300021);
  const netkit::Handle first = Publish(host, stored->mu32_Key, false, true, {}, {1, 2, 3}, {1, 0, 0});
  Frames();
  EXPECT_EQ(Mdf<REP>(stored)->mu32_ReplicaHandle, first) << "the session master's publish binds";
  EXPECT_FLOAT_EQ(stored->pt_GetMatrix(0, 1)->t_Translation.x, 1.0f);
  // A second replica for the same object, even from the session master,
  // does not take it from the first while that one lives.
  const netkit::Handle second = Publish(host, stored->mu32_Key, false, true, {}, {4, 5, 6}, {1, 0, 0});
  Frames();
  EXPECT_EQ(Mdf<REP>(stored)->mu32_ReplicaHandle, first);
  // A later claim loses even with the right publisher. Its position {4, 5, 6} is not applied
  // either, so x stays at 1.
  EXPECT_EQ(ReplicatedOBJ::po_Find(second)->po_GetObject(), nullptr);
  EXPECT_FLOAT_EQ(stored->pt_GetMatrix(0, 1)->t_Translation.x, 1.0f);
  EXPECT_EQ(KeptReports().size(), 1u);
  ONL_gpfn_Report = nullptr;
  // Destroy 1 on a stored object only unbinds it.
  ONL_go_EventQueue.Push(new ONLEvents_Destroy(first, 1));
  // The event is pushed by hand and takes effect when the frame processes the queue.
  Frame();
  EXPECT_EQ(ReplicatedOBJ::po_Find(first)->po_GetObject(), nullptr);
  EXPECT_EQ(Mdf<REP>(stored)->mu32_ReplicaHandle, 0u);
  EXPECT_EQ(stored->mu32_Status & OBJ_kStatusDying, 0u);
}

// Three creations with three ends: one whose object loads late, one whose replica is deleted first
// and one that still waits when the session ends.
TEST_F(Replicated, ACreationWaitsForItsObjectAsLongAsItsReplicaLives) {
  Peer b(mo_Net, "bravo");
  ASSERT_TRUE(b_JoinHostedBy(b));
  KeepReportsWith("unapplied");
  OBJ* slow = Stored(0x3300040, false);
  OBJ* gone = Stored(0x3300041, false);
  OBJ* never = Stored(0x3300042, false);
  const netkit::Handle hSlow = Publish(b, slow->mu32_Key, false, true, {}, {4, 0, 0}, {0, 1, 0});
  const netkit::Handle hGone = Publish(b, gone->mu32_Key, false, true, {}, {0, 0, 0}, {0, 1, 0});
  Publish(b, never->mu32_Key, false, true, {}, {0, 0, 0}, {0, 1, 0});
  // 45 s of frames while this station loads its level.
  for (u32 i = 0; i < 450; ++i) Frame(100);
  EXPECT_EQ(ONL_go_EventQueue.u32_Count(), 3u) << "all three creations still wait";
  Load(slow);
  Frame();
  EXPECT_EQ(ObjectOf(hSlow), slow) << "applied once its object is loaded";
  EXPECT_FLOAT_EQ(slow->pt_GetMatrix(0, 1)->t_Translation.x, 4.0f);
  // A replica that leaves the store first: its creation goes unapplied,
  // with a report.
  ASSERT_TRUE(b.kit->b_DeleteObject(hGone));
  Frames();
  // The object loads only after its replica has gone, so a creation left behind in the queue would
  // now find its key and bind it to a dead handle.
  Load(gone);
  Frames();
  EXPECT_EQ(Mdf<REP>(gone)->mu32_ReplicaHandle, 0u);
  ASSERT_EQ(KeptReports().size(), 1u);
  EXPECT_NE(KeptReports()[0].find("creation"), std::string::npos) << KeptReports()[0];
  // Of the three, one was applied and one discarded with its replica; the object never loaded
  // accounts for the last.
  EXPECT_EQ(ONL_go_EventQueue.u32_Count(), 1u);
  // The session's end clears what still waits.
  ONL_Shutdown();
  EXPECT_EQ(ONL_go_EventQueue.u32_Count(), 0u);
  ASSERT_EQ(KeptReports().size(), 2u);
  EXPECT_NE(KeptReports()[1].find("session ended: 1 waiting"), std::string::npos) << KeptReports()[1];
  ONL_gpfn_Report = nullptr;
}

// A copy is judged by its sector against those of this station's camera. Sector -1 and stored
// objects stay relevant whatever the camera lists.
TEST_F(Replicated, RelevanceReadsTheDuplicasSectorAgeAndKind) {
  ASSERT_EQ(ONL_b_CreateSession("Arena"), 1u);
  ONL_SectorAdd_C(3);
  ONL_SectorAdd_C(7);
  Peer b(mo_Net, "bravo");
  ASSERT_TRUE(b.b_Join());
  OBJ* source = Stored(0x3300010);
  OBJ* kept = Stored(0x3300011);
  // Three replicas: a copy in sector 7, a copy in no sector and a stored object in sector 7.
  const netkit::Handle in7 = Publish(b, source->mu32_Key, true, true, {}, {0, 0, 0}, {0, 1, 0}, 7);
  const netkit::Handle nowhere = Publish(b, source->mu32_Key, true, true, {}, {0, 0, 0}, {0, 1, 0}, -1);
  const netkit::Handle stored = Publish(b, kept->mu32_Key, false, true, {}, {0, 0, 0}, {0, 1, 0}, 7);
  Frames();
  netkit::Facade* f = ONL_gpo_Facade;
  const netkit::Handle camera = ONL_po_GetCamera()->Handle();
  OBJ* copy = ObjectOf(in7);
  ASSERT_NE(copy, nullptr) << "sector 7 against {3, 7}";
  // Called for its side effect: it lists the copy for TearDown.
  ObjectOf(nowhere);
  EXPECT_TRUE(ONL_go_NetSector.b_Relevance(f, in7, camera, false));
  ONL_SectorDel_C(7);
  EXPECT_FALSE(ONL_go_NetSector.b_Relevance(f, in7, camera, false)) << "sector 7 against {3}";
  // The creation time is moved back instead of running 1200 ms of frames. The sector still does
  // not match, so the answer now comes from age and from being held already.
  ReplicatedOBJ::po_Find(in7)->m_tCreation = f->i64_SessionTime() - 1200;
  EXPECT_TRUE(ONL_go_NetSector.b_Relevance(f, in7, camera, true)) << "1200 ms old, already held";
  EXPECT_TRUE(ONL_go_NetSector.b_Relevance(f, nowhere, camera, false)) << "sector -1";
  EXPECT_TRUE(ONL_go_NetSector.b_Relevance(f, stored, camera, false)) << "a stored object";

  // The frame's pass removes the copy that is no longer relevant here.
  Frame();
  // The duplica outlives its object: it is still found, but unbound, while the copy is marked
  // dying and stops applying.
  EXPECT_EQ(ReplicatedOBJ::po_Find(in7)->po_GetObject(), nullptr);
  EXPECT_NE(copy->mu32_Status & OBJ_kStatusDying, 0u);
  EXPECT_EQ(copy->mu32_Control & OBJ_kControlApply, 0u);
  // Destroy 1 on a copy standing for a bone (status 0x20000000) only
  // unbinds it.
  OBJ* bone = ObjectOf(nowhere);
  ASSERT_NE(bone, nullptr);
  bone->mu32_Status |= OBJ_kStatusStatic;
  ONL_go_EventQueue.Push(new ONLEvents_Destroy(nowhere, 1));
  // Processes this kind alone. A whole frame would also run the relevance pass, which makes a new
  // copy and would hide the unbound state checked next.
  ONL_go_EventQueue.Process(ONL_kEventDestroy);
  EXPECT_EQ(ReplicatedOBJ::po_Find(nowhere)->po_GetObject(), nullptr);
  EXPECT_EQ(bone->mu32_Status & OBJ_kStatusDying, 0u);
  EXPECT_NE(bone->mu32_Control & OBJ_kControlApply, 0u) << "left applying";
  // The bit was borrowed for this check. It is taken off so that the object is an ordinary copy
  // again when TearDown destroys it.
  bone->mu32_Status &= ~OBJ_kStatusStatic;
  EXPECT_EQ(ReplicatedOBJ::po_Find(stored)->po_GetObject(), nullptr)
      << "a stored object from a station that is not the session master";
  EXPECT_EQ(Mdf<REP>(kept)->mu32_ReplicaHandle, 0u);
  Frame();
  // The unbound copy's duplica is still relevant: the frame's pass made it
  // a new copy.
  OBJ* again = ObjectOf(nowhere);
  EXPECT_NE(again, nullptr);
  // The earlier copy was only unbound and still exists in the test's list, so comparing the two
  // pointers is meaningful.
  EXPECT_NE(again, bone);
}

TEST_F(Replicated, TheApplySwitchFollowsTheMasterUnlessTheModifierKeepsTheBit) {
  // bravo hosts: a stored object's replica binds only from the session master.
  Peer b(mo_Net, "bravo");
  ASSERT_TRUE(b_JoinHostedBy(b));
  // A third station that holds the object without mastering it, to send calls that must be
  // refused.
  Peer c(mo_Net, "charlie");
  ASSERT_TRUE(c.b_Join("Host"));
  OBJ* stored = Stored(0x3300003);
  const netkit::Handle h = Publish(b, stored->mu32_Key, false, true, {}, {0, 0, 0}, {0, 1, 0});
  Frames();
  ASSERT_EQ(ReplicatedOBJ::po_Find(h)->po_GetObject(), stored);
  ASSERT_NE(stored->mu32_Control & OBJ_kControlApply, 0u);

  const u64 dropped = ONL_u64_DroppedCalls();
  // Charlie's call reaches this station's duplica through bit 0x200, the same way bravo's does, so
  // only the caller's identity sets them apart.
  ASSERT_TRUE(c.b_CallReplica(h, "ProcessApplySet", Fields().U8(0).b, 0x200));
  Frames();
  EXPECT_NE(stored->mu32_Control & OBJ_kControlApply, 0u) << "not from the master";
  EXPECT_EQ(ONL_u64_DroppedCalls(), dropped + 1);

  ASSERT_TRUE(b.b_CallReplica(h, "ProcessApplySet", Fields().U8(0).b, 0x200));
  Frames();
  EXPECT_EQ(stored->mu32_Control & OBJ_kControlApply, 0u);
  EXPECT_EQ(Mdf<REP>(stored)->mu8_Apply, 0);

  // With this flag the switch is still recorded in the modifier's mu8_Apply, but the object's own
  // control bit is no longer touched.
  Mdf<REP>(stored)->mu32_Control |= REP_kFlagKeepApplyBit;
  ASSERT_TRUE(b.b_CallReplica(h, "ProcessApplySet", Fields().U8(1).b, 0x200));
  Frames();
  EXPECT_EQ(stored->mu32_Control & OBJ_kControlApply, 0u) << "flag 0x800000 leaves the bit";
  EXPECT_EQ(Mdf<REP>(stored)->mu8_Apply, 1);

  // The action triple is stored as received, from the master only.
  ASSERT_TRUE(c.b_CallReplica(h, "ProcessActionSet", Fields().U16(1).U16(2).U32(3).b, 0x200));
  ASSERT_TRUE(b.b_CallReplica(h, "ProcessActionSet", Fields().U16(4).U16(5).U32(6).b, 0x200));
  Frames();
  EXPECT_EQ(ReplicatedOBJ::po_Find(h)->m_uiPendingActionMdfId.load(), 4);
  EXPECT_EQ(ReplicatedOBJ::po_Find(h)->m_uiPendingAction.load(), 5);
}

// A message that names a duplica by handle stays queued until that duplica is bound to an object;
// then the handles and keys in it are turned into objects.
TEST_F(Replicated, AMessageWaitsForTheDuplicaItNamesAndTellsItsStation) {
  // bravo hosts: a stored object's replica binds only from the session master.
  Peer b(mo_Net, "bravo");
  ASSERT_TRUE(b_JoinHostedBy(b));
  OBJ* target = Stored(0x3300004);
  OBJ* named = Stored(0x3300005, false);
  OBJ* keyed = Stored(0x3300009);
  const netkit::Handle ht = Publish(b, target->mu32_Key, false, true, {}, {0, 0, 0}, {0, 1, 0});
  // The duplica exists here as soon as it is published, but its key is not loaded, so it has no
  // object to give to the message.
  const netkit::Handle hn = Publish(b, named->mu32_Key, false, true, {}, {0, 0, 0}, {0, 1, 0});
  Frames();
  ASSERT_EQ(ReplicatedOBJ::po_Find(ht)->po_GetObject(), target);
  // Sender = the target's own handle (CtrlFlags bit 0), id 0xFFFF, obj1 a
  // key, obj3 the handle of the duplica whose key is not loaded (bit 3).
  Fields f;
  // Mask bits 25 and 27 are the first and third object, so two words follow. Control bit 3 is set
  // and bit 1 is not: the third word is read as a handle and the first as a key.
  f.U32(ht).U8(0).U16(0xFFFF).U8(0x1 | 0x8).U32((1u << 25) | (1u << 27)).U8(1).U32(2).U32(keyed->mu32_Key).U32(hn);
  ASSERT_TRUE(b.b_CallReplica(ht, "ProcessMsgBw", f.b, 0x200));
  Frames();
  MSSG* q = Mdf<MSSG>(target);
  EXPECT_EQ(q->u32_GetCount(), 0u) << "waits for obj3";
  // Loading lets the duplica's own waiting creation run, and the message can be delivered after
  // that.
  Load(named);
  Frames();
  ASSERT_EQ(q->u32_GetCount(), 1u);
  const MSSG_tt_Struct_& m = *q->pt_GetAt(0);
  EXPECT_EQ(m.Id, 0xFFFF) << "zero-extended";
  EXPECT_EQ(m.Sender.get(), target);
  EXPECT_EQ(m.Obj[0].get(), keyed);
  EXPECT_EQ(m.Obj[2].get(), named);
  EXPECT_EQ(m.Lifetime, 0.0f);
  EXPECT_EQ(m.IdStationSource, static_cast<i32>(b.kit->LocalStation())) << "the calling station, from the kit";

  // A rank the object has no queue of: dropped once it is ready.
  f.b[4] = 1;
  // Byte 4 is the rank, just behind the four bytes of the sender. The rest is unchanged, so the
  // missing queue is the only reason for the drop.
  ASSERT_TRUE(b.b_CallReplica(ht, "ProcessMsgBw", f.b, 0x200));
  Frames();
  EXPECT_EQ(q->u32_GetCount(), 1u);
  // A message that can never be delivered must leave the queue too, or it would be tried again
  // each frame.
  EXPECT_EQ(ONL_go_EventQueue.u32_Count(), 0u);
}

TEST_F(Replicated, TheMastersCallsReachTheDuplicasFieldByField) {
  ASSERT_EQ(ONL_b_CreateSession("Arena"), 1u);
  Peer b(mo_Net, "bravo", 9876, nullptr, Recorder("ReplicatedOBJ"));
  ASSERT_TRUE(b.b_Join());
  OBJ* stored = Stored(0x3300006);
  ReplicatedOBJ* r = Master(stored);
  Frames();
  // The calls below go to duplicas, so the peer has to hold one before anything is sent.
  ASSERT_TRUE(b.kit->b_IsDuplica(r->Handle()));
  b.kit->Lock();
  EXPECT_EQ(b.kit->p_DatasetAs<netkit::BytesDataset>(r->Handle(), 1)->Bytes(),
            (std::vector<u8>{0, 0, 0x06, 0x00, 0x30, 0x03}))
      << "constants: apply, dynamic, key";
  b.kit->Unlock();

  ASSERT_TRUE(SendActionSet(stored, 2, 9, -1));
  ASSERT_TRUE(r->SendApplySet(true));
  ONL_tt_MessageValues v{};
  v.ast_Vec[0] = {0.0f, 2.5f, 0.0f};
  EXPECT_TRUE(ReplicatedOBJ::SendMsg(r->Handle(), 0x55, -4, 1, 1, 0x12345, 0, &v));
  Frames();
  // The master updates its own datasets along with sending the call, so both sides agree on action
  // and switch.
  EXPECT_EQ(r->GetAction().m_uiCurrentAction, 9);
  EXPECT_TRUE(r->GetConstants().m_bApply);
  ASSERT_EQ(mo_Received.size(), 3u);
  EXPECT_EQ(mo_Received[0].method, "ReplicatedOBJ::ProcessActionSet");
  // Modifier 2 and action 9 in two bytes each, then flags -1 in four; no header goes before them.
  EXPECT_EQ(mo_Received[0].fields, (std::vector<u8>{2, 0, 9, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(mo_Received[1].method, "ReplicatedOBJ::ProcessApplySet");
  EXPECT_EQ(mo_Received[1].fields, (std::vector<u8>{1}));
  EXPECT_EQ(mo_Received[2].method, "ReplicatedOBJ::ProcessMsgBw");
  Fields want;
  // The message form in full: 4 + 1 + 2 + 1 bytes of header, the mask, the whole-vector byte, a
  // count of 1 and the one word, 21 bytes together.
  want.U32(0x55).U8(1).U16(0x2345).U8(0).U32(1u << 11).U8(1).U32(1).U32(Bits(2.5f));
  EXPECT_EQ(mo_Received[2].fields, want.b) << "id cut to 16 bits, vec1 Y only";
  EXPECT_GT(ONL_go_ReliableCallBytes.u64_Sum(), 0u);
}

// Seven sends, of which four reach the peer. The other three name no replicated object, start from
// an object without the modifier or address duplicas from a station that is not the master.
TEST_F(Replicated, TheMessageNativesSendThroughTheReplicatedObjectOrTheWorld) {
  // bravo hosts: a stored object's replica binds only from the session master.
  Peer b(mo_Net, "bravo", 9876, Recorder("NetZWorld"), Recorder("ReplicatedOBJ"));
  ASSERT_TRUE(b_JoinHostedBy(b));
  Frames();
  // Emptied so that the calls made while joining do not shift the positions compared at the end.
  mo_Received.clear();  // the join's own calls
  OBJ* me = Stored(0x3300020);
  OBJ* other = Stored(0x3300021);
  OBJ* remote = Stored(0x3300022);
  OBJ* keyed = NewObject("k", 5);
  keyed->mu32_Key = 0x5C000010;
  OBJ* copy = NewObject("c", 5);
  copy->mu32_Key = 0x5C000011;
  copy->mu32_Status |= OBJ_kStatusDuplicate;
  const netkit::Handle hMe = Master(me)->Handle();
  const netkit::Handle hOther = Master(other)->Handle();
  // bravo masters the third; this station holds its duplica.
  const netkit::Handle hRemote = Publish(b, remote->mu32_Key, false, true, {}, {0, 0, 0}, {0, 1, 0});
  Frames();
  ASSERT_EQ(ObjectOf(hRemote), remote);
  const i32 bravo = static_cast<i32>(b.kit->LocalStation());

  MSSG_tt_Struct_ m;
  std::memset(&m, 0, sizeof m);
  m.Id = 0x12345;
  // The three ways an object can travel: one with only a key goes by key, a copy without a replica
  // goes as 0 and a replicated one goes by handle.
  m.Obj[0] = keyed;
  m.Obj[1] = copy;
  m.Obj[2] = other;
  m.Int[3] = 44;
  m.Vec[1] = {0, 5, 0};
  // The sending natives take the sender from the script's current object, so it is set again
  // before each call that depends on it.
  auto from = [](OBJ* o) { SCR_gst_Context.po_CurObject = o; };
  from(me);
  MSSG_NetPushStatic_C(-2, 0x5C0000AA, 3, &m, 1);
  from(me);
  MSSG_NetPushTo_C(bravo, static_cast<i32>(hMe), 2, &m, 1);
  from(me);
  MSSG_NetPushTo_C(bravo, 0x9999, 2, &m, 1);  // names no replicated object
  MSSG_NetPush_C(other, bravo, 1, &m, 1);     // the sender defaults to the object
  MSSG_NetPush_C(keyed, bravo, 1, &m, 1);     // no replication modifier
  from(me);
  MSSG_NetPushTo_C(-3, static_cast<i32>(hRemote), 4, &m, 1);  // a duplica's message to its master
  from(me);
  MSSG_NetPushTo_C(-4, static_cast<i32>(hRemote), 5, &m, 1);  // to the duplicas: only from the master
  Frames();
  // The sender is filled in for the wire, as the handles expected below show, but the caller's own
  // message must stay as it was.
  EXPECT_EQ(m.Sender.u32_Raw(), 0u) << "the natives send a copy";

  // Mask: Int4, vec2 Y, obj1 (a key), obj3 (a handle); obj2, a copy without
  // replication, travels as 0.
  auto payload = [&](Fields f) {
    // Int[3] is bit 3, Y of Vec[1] is 10 + 3 + 1 = 14, and objects 0 and 2 are bits 25 and 27.
    // Object 1 is 0 and therefore has neither a bit nor a word.
    return f.U32((1u << 3) | (1u << 14) | (1u << 25) | (1u << 27)).U8(1).U32(4).U32(44).U32(Bits(5.0f))
        .U32(keyed->mu32_Key).U32(hOther).b;
  };
  const std::vector<Received> want = {
      {"NetZWorld::ProcessMsgBw", payload(Fields().U32(hMe).U32(0x5C0000AA).U8(3).U16(0x2345).U8(0x1 | 0x8))},
      {"ReplicatedOBJ::ProcessMsgBw", payload(Fields().U32(hMe).U8(2).U16(0x2345).U8(0x1 | 0x8))},
      {"ReplicatedOBJ::ProcessMsgBw", payload(Fields().U32(hOther).U8(1).U16(0x2345).U8(0x1 | 0x8))},
      {"ReplicatedOBJ::ProcessMsgBw", payload(Fields().U32(hMe).U8(4).U16(0x2345).U8(0x1 | 0x8))},
  };
  // Must stop the test when the counts differ, since the loop below indexes both lists up to the
  // expected length.
  ASSERT_EQ(mo_Received.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(mo_Received[i].method, want[i].method) << i;
    EXPECT_EQ(mo_Received[i].fields, want[i].fields) << i;
  }
}

TEST_F(Replicated, RemovalAndMigrationHooks) {
  ASSERT_EQ(ONL_b_CreateSession("Arena"), 1u);
  OBJ* stored = Stored(0x3300007);
  const netkit::Handle local = ONL_gpo_Facade->LocalStation();
  // The handle is not one the kit created. The hooks are called by hand here, so the order and
  // content of the operations are under the test's control.
  ReplicatedOBJ r(ONL_gpo_Facade, netkit::MakeHandle(ONL_gu32_ReplicatedOBJClassId, 99));
  r.m_pObject = stored;
  netkit::Operation op;
  op.type = netkit::kOpChangeMasterStation;
  op.oldMaster = netkit::MakeHandle(1, 40);
  op.newMaster = netkit::MakeHandle(1, 41);
  r.OperationBegins(op);
  EXPECT_EQ(r.m_bMigrationInProgress.load(), 1);
  r.OperationEnds(op);
  EXPECT_EQ(r.m_bMigrationInProgress.load(), 0);
  // Neither 40 nor 41 is this station, so the operation passes through the in-progress flag and
  // leaves no trace.
  EXPECT_EQ(r.m_bMigrated.load(), 0) << "between two other stations";
  // With this station as the new master the same pair of calls has to set the migrated flag.
  op.newMaster = local;
  r.OperationBegins(op);
  r.OperationEnds(op);
  EXPECT_EQ(r.m_bMigrated.load(), 1);

  // Removal: 1 when the object became irrelevant, 0 when it was deleted.
  static std::vector<u32> flags;
  flags.clear();
  const ONL_tt_ReplicaHooks saved = ONL_gst_ReplicaHooks;
  // The stub calls every handle valid, so the removal events go on to pfn_ApplyDestroy, where
  // their flag is recorded.
  ONL_gst_ReplicaHooks.pfn_IsValid = [](u32) -> u32 { return 1; };
  ONL_gst_ReplicaHooks.pfn_ApplyDestroy = [](u32, u32 flag) { flags.push_back(flag); };
  op.type = netkit::kOpRemoveFromStore;
  for (bool deleted : {false, true}) {
    // Set back to applied each time round, since the removal resets the state to 0 and the second
    // case needs something to remove.
    r.m_uiInitDoState = 2;
    op.deleted = deleted;
    r.OperationEnds(op);
    EXPECT_EQ(r.m_uiInitDoState.load(), 0u);
  }
  // The removals were only queued by the hook. They are applied here in the order pushed, first
  // irrelevant and then deleted, which gives {1, 0}.
  ONL_go_EventQueue.Process(ONL_kEventDestroy);
  ONL_gst_ReplicaHooks = saved;
  EXPECT_EQ(flags, (std::vector<u32>{1, 0}));
  // The object belongs to the fixture, so the link is cut before r is destroyed.
  r.m_pObject = nullptr;
}

std::vector<std::string>& Reports() {
  static std::vector<std::string> reports;
  return reports;
}
// Both texts have to appear in the same report; a match spread over two reports does not count.
bool Reported(const std::string& a, const std::string& b) {
  for (const std::string& r : Reports())
    if (r.find(a) != std::string::npos && r.find(b) != std::string::npos) return true;
  return false;
}

// A dynamic object moves only if its replication modifier approves. The same request is made
// before and after approval, then to a station that is no longer the master.
TEST_F(Replicated, AMigrationAskedOfTheMasterWaitsForTheObjectsApproval) {
  Reports().clear();
  ONL_gpfn_Report = [](const char* text) { Reports().push_back(text); };
  ASSERT_EQ(ONL_b_CreateSession("Arena"), 1u);
  Peer b(mo_Net, "bravo");
  ASSERT_TRUE(b.b_Join());
  Peer c(mo_Net, "charlie");
  ASSERT_TRUE(c.b_Join());
  OBJ* o = Stored(0x3300040);
  ReplicatedOBJ* r = Master(o, true);
  const netkit::Handle h = r->Handle();
  Frames();
  ASSERT_TRUE(b.kit->b_IsDuplica(h));
  char bravo[16];
  std::snprintf(bravo, sizeof bravo, "0x%x", b.kit->LocalStation());

  // A dynamic object whose replication modifier does not approve stays.
  const u64 dropped = ONL_u64_DroppedCalls();
  // Bit 0x400 sends the request to the master, which is this station; the call has no fields.
  ASSERT_TRUE(b.b_CallReplica(h, "ProcessAskMigration", {}, 0x400));
  Frames();
  EXPECT_TRUE(ONL_gpo_Facade->b_IsMaster(h));
  EXPECT_EQ(ONL_u64_DroppedCalls(), dropped + 1);
  EXPECT_TRUE(Reported(bravo, "does not approve")) << "logged with the asking station";

  Mdf<REP>(o)->mu32_Approval = 1;
  ASSERT_TRUE(b.b_CallReplica(h, "ProcessAskMigration", {}, 0x400));
  Frames();
  EXPECT_TRUE(b.kit->b_IsMaster(h));
  // A granted request is not counted as dropped, so the counter still shows the first refusal
  // alone.
  EXPECT_EQ(ONL_u64_DroppedCalls(), dropped + 1);
  EXPECT_EQ(r->m_bMigrated.load(), 1) << "this station was the old master";

  // Now a duplica here: asked of it, nothing is approved or moved.
  Reports().clear();
  // Sent with 0x200, to the duplicas, because this station is one now. That way the request
  // arrives at a station with no right to grant it.
  ASSERT_TRUE(c.b_CallReplica(h, "ProcessAskMigration", {}, 0x200));
  Frames();
  EXPECT_TRUE(b.kit->b_IsMaster(h));
  EXPECT_EQ(ONL_u64_DroppedCalls(), dropped + 2);
  char charlie[16];
  std::snprintf(charlie, sizeof charlie, "0x%x", c.kit->LocalStation());
  EXPECT_TRUE(Reported(charlie, "does not master"));

  // A change of master between two other stations: nothing migrated here.
  r->m_bMigrated = 0;
  // This station keeps its duplica and sees the change, but is neither the old nor the new master.
  // The flag cleared above must therefore stay 0.
  ASSERT_TRUE(b.kit->b_MigrateTo(h, c.kit->LocalStation()));
  Frames();
  EXPECT_TRUE(c.kit->b_IsMaster(h));
  EXPECT_EQ(r->m_bMigrated.load(), 0);
  EXPECT_EQ(r->m_bMigrationInProgress.load(), 0);
  ONL_gpfn_Report = nullptr;
  // The object is unbound before TearDown, so the replica does not hold on to it while the session
  // and the world are taken down.
  r->SetObject(nullptr);
}

TEST_F(Replicated, DistanceAndApprovalAnswers) {
  ASSERT_EQ(ONL_b_CreateSession("Arena"), 1u);
  ReplicatedOBJ* a = ReplicatedOBJ::po_Create(ONL_gpo_Facade);
  ReplicatedOBJ* b = ReplicatedOBJ::po_Create(ONL_gpo_Facade);
  ASSERT_TRUE(a != nullptr && b != nullptr);
  a->SetPosition({0, 3, 0});
  b->SetPosition({4, 0, 0});
  // A 3-4-5 triangle: the offsets are 4 in x and 3 in y, so the distance is 5.
  EXPECT_FLOAT_EQ(a->f32_DistanceTo(b->Handle()), 5.0f);
  // -1 cannot be a distance, so it serves as the answer when the handle is not a replicated
  // object.
  EXPECT_EQ(a->f32_DistanceTo(ONL_po_GetWorld()->Handle()), -1.0f) << "another class";
  EXPECT_EQ(a->b_Approve(), 1u) << "a stored object";
  Quazal::RepOBJConstants c = a->GetConstants();
  c.m_bDynamic = true;
  a->SetConstants(c);
  EXPECT_EQ(a->b_Approve(), 0u) << "dynamic, nothing bound";
  OBJ* o = Stored(0x3300008);
  a->SetObject(o);
  // Set again because binding an object may rewrite the constants, and the dynamic flag is what
  // makes approval depend on the modifier.
  a->SetConstants(c);
  EXPECT_EQ(a->b_Approve(), 0u);
  Mdf<REP>(o)->mu32_Approval = 1;
  EXPECT_EQ(a->b_Approve(), 1u);
  char text[32];
  // Dataset and field are found by name, and the text holds the current value with six decimals.
  EXPECT_TRUE(Quazal::_DOC_ReplicatedOBJ::b_FieldText(ONL_gpo_Facade, a->Handle(), "m_dsPosition", "m_fY", text,
                                                       sizeof text));
  EXPECT_STREQ(text, "3.000000");
  EXPECT_TRUE(Quazal::_DOC_ReplicatedOBJ::b_FieldText(ONL_gpo_Facade, a->Handle(), "m_dsConstants", "m_bDynamic",
                                                       text, sizeof text));
  EXPECT_STREQ(text, "1");
  // A list of variables has no single value to print, so the answer is false.
  EXPECT_FALSE(Quazal::_DOC_ReplicatedOBJ::b_FieldText(ONL_gpo_Facade, a->Handle(), "m_dsStdAIVars", "m_AIVars",
                                                        text, sizeof text));
  a->SetObject(nullptr);
}

}  // namespace

// A script that sets an object's current action tells the duplicas only
// from the station that masters the object, and only while the object's
// replication modifier is applied and replicates actions.
TEST_F(Replicated, AScriptActionChangeIsSentOnlyByTheMaster) {
  // Connects the script's action change to replication; the calls recorded below depend on it.
  REP_InstallActionHook();
  // bravo hosts: a stored object's replica binds only from the session master.
  Peer b(mo_Net, "bravo", 9876, nullptr, Recorder("ReplicatedOBJ"));
  ASSERT_TRUE(b_JoinHostedBy(b));
  Frames();
  mo_Received.clear();
  // Both bits are needed. The loop further down takes them away one at a time to show it.
  constexpr u32 kReplicatesActions = MDF_kControlApply | REP_kOptionAction;

  OBJ* mine = Stored(0x3300010);
  ACT* act = Mdf<ACT>(mine);
  act->mpst_Kit = &mo_Kit.kit;
  Mdf<REP>(mine)->mu32_Control |= kReplicatesActions;
  ReplicatedOBJ* r = Master(mine);
  Frames();
  ASSERT_TRUE(b.kit->b_IsDuplica(r->Handle()));
  ACT_CurSet_C(act, 4, 1);
  Frames();
  EXPECT_EQ(LastActionSet(act).action, 4u);
  ASSERT_EQ(mo_Received.size(), 1u);
  EXPECT_EQ(mo_Received[0].method, "ReplicatedOBJ::ProcessActionSet");
  const u16 id = act->u16_GetID();
  // The modifier's id with its low byte first, action 4 in two bytes and the flags argument 1 in
  // four.
  EXPECT_EQ(mo_Received[0].fields, (std::vector<u8>{static_cast<u8>(id), static_cast<u8>(id >> 8), 4, 0, 1, 0, 0, 0}));
  EXPECT_EQ(r->GetAction().m_uiCurrentAction, 4);

  // Without the action option, or unapplied, the change stays here.
  for (u32 cleared : {REP_kOptionAction, MDF_kControlApply}) {
    Mdf<REP>(mine)->mu32_Control &= ~cleared;
    // The object already plays 4, so it goes to 9 and back. Both are real changes, and the next
    // round starts from the same action.
    ACT_CurSet_C(act, 9, 0);
    ACT_CurSet_C(act, 4, 0);
    Frames();
    EXPECT_EQ(mo_Received.size(), 1u) << std::hex << cleared;
    // Put back before the next round, so each bit is tested with the other one present.
    Mdf<REP>(mine)->mu32_Control |= cleared;
  }

  // A duplica of the peer's object sends nothing.
  OBJ* theirs = Stored(0x3300011);
  ACT* copy = Mdf<ACT>(theirs);
  copy->mpst_Kit = &mo_Kit.kit;
  // The same bits as on the mastered object, so the missing mastery is the only thing that can
  // keep this change from being sent.
  Mdf<REP>(theirs)->mu32_Control |= kReplicatesActions;
  const netkit::Handle h = Publish(b, theirs->mu32_Key, false, true, {}, {0, 0, 0}, {0, 1, 0});
  Frames();
  ASSERT_EQ(ReplicatedOBJ::po_Find(h)->po_GetObject(), theirs);
  const u16 before = ReplicatedOBJ::po_Find(h)->GetAction().m_uiCurrentAction;
  ACT_CurSet_C(copy, 9, 0);
  Frames();
  EXPECT_EQ(LastActionSet(copy).action, 9u) << "set here all the same";
  // The replica keeps the action its master last gave it, even though the object here now plays
  // another one.
  EXPECT_EQ(ReplicatedOBJ::po_Find(h)->GetAction().m_uiCurrentAction, before);
  EXPECT_EQ(mo_Received.size(), 1u);
}
