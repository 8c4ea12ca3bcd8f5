// The message-queue modifier and its natives: ageing and hand-over, the list
// natives, the literal and field-selector nodes, and the network sends
// without a session (in a session they are the online layer's tests).

#include <cstring>

#include "base/loader/loa_loader.h"
#include "base/timer/tim_frame_timer.h"
#include "native_call.h"
#include "script/scr_natives_message.h"
#include "script_test_support.h"
#include "world/mssg_message_queue.h"
#include "world/obj_object.h"
#include "world/vid_engine_types.h"
#include "startup/stu_startup.h"

using scripttest::At;
using scripttest::NativeCall;
using scripttest::NativeRunKey;

namespace {

// Drives message queues attached to test objects, partly by direct calls to Push and Apply and
// partly through registered natives looked up by key. Queue natives find their queue in
// SCR_gst_Context, so On runs before a call and the result is then read from the queue itself with
// Ids, pt_GetAt or u32_GetCount. The network sends work from the current object, or from an object
// key, instead. The frame time is a shared global that some tests set and the fixture restores.
u32 Key(u32 id) { return SCR_u32_Key(id, MSSG::kEngineType); }

// Zeroing the whole record leaves the sender, the references and the payload arrays empty, so a
// test sets just the fields it checks. The default lifetime 0 means the message does not expire.
MSSG_tt_Struct_ Msg(i32 id, f32 lifetime = 0.0f) {
  MSSG_tt_Struct_ m;
  std::memset(&m, 0, sizeof m);
  m.Id = id;
  m.Lifetime = lifetime;
  return m;
}

// The record is a local that is gone on return, so this relies on Push copying it into the queue.
void Add(MSSG* q, i32 id) {
  const MSSG_tt_Struct_ m = Msg(id);
  q->Push(&m, 0);
}

class Messages : public scripttest::SubsystemsTest {
 protected:
  void SetUp() override {
    SubsystemsTest::SetUp();
    // Saved after the base set-up and put back before the base teardown, so a test's 0.02 s frame
    // does not leak into later tests.
    mf_SavedDT = TIM_gf_DT;
  }
  void TearDown() override {
    TIM_gf_DT = mf_SavedDT;
    SubsystemsTest::TearDown();
  }

  // An object carrying `queues` message queues.
  OBJ* WithQueues(const char* name, u32 queues = 1) {
    OBJ* o = NewObject(name, 5);
    // Queues on one object are told apart by rank, the index that Queue passes to
    // MSSG_po_FindQueue.
    for (u32 i = 0; i < queues; ++i) o->ModifierListInsert(new MSSG);
    return o;
  }
  static MSSG* Queue(OBJ* o, i32 rank = 0) { return MSSG_po_FindQueue(o, rank); }
  static void On(MSSG* q) {
    SCR_gst_Context.po_CurModifier = q;
    SCR_gst_Context.u32_CurModifierRef = 0;
  }
  static std::vector<i32> Ids(const MSSG* q) {
    std::vector<i32> ids;
    for (u32 i = 0; i < q->u32_GetCount(); ++i) ids.push_back(q->pt_GetAt(i)->Id);
    return ids;
  }

  f32 mf_SavedDT = 0.0f;
};

TEST_F(Messages, AgeingOverFramesOfTwentyMilliseconds) {
  OBJ* o = WithQueues("q");
  OBJ* sender = NewObject("s", 5);
  MSSG* q = Queue(o);
  MSSG_tt_Struct_ forever = Msg(1), brief = Msg(2, 0.05f), negative = Msg(3, -1.0f), orphan = Msg(4);
  orphan.Sender = sender;
  for (const MSSG_tt_Struct_* m : {&forever, &brief, &negative, &orphan}) q->Push(m, 0);

  // 0.05 s at 0.02 s a frame leaves 0.03, then 0.01, then less than zero, so message 2 outlives
  // two calls and goes in the third.
  TIM_gf_DT = 0.02f;
  q->Apply();
  EXPECT_EQ(Ids(q), (std::vector<i32>{1, 2, 4})) << "a negative lifetime goes at the first Apply";
  q->Apply();
  EXPECT_EQ(Ids(q), (std::vector<i32>{1, 2, 4})) << "0.01 s left";
  // Marked between the second and third Apply, so one call drops message 4 for its sender and
  // message 2 for its age. Message 4 has lifetime 0 and would otherwise stay.
  sender->mu32_Status |= OBJ_kStatusDying;
  q->Apply();
  EXPECT_EQ(Ids(q), (std::vector<i32>{1})) << "gone after the third frame; a dying sender takes its message along";
  for (int i = 0; i < 100; ++i) q->Apply();
  EXPECT_EQ(Ids(q), (std::vector<i32>{1})) << "lifetime 0 never expires";
}

TEST_F(Messages, NextFrameListHandedOverAfterApply) {
  OBJ* o = WithQueues("q");
  MSSG* q = Queue(o);
  TIM_gf_DT = 0.02f;
  for (auto [id, list] : {std::pair{1, 0}, std::pair{2, 1}, std::pair{3, 2}}) {
    On(q);
    NativeCall(Key(0x66), Msg(id, 0.03f), i32{list});
  }
  EXPECT_EQ(Ids(q), (std::vector<i32>{1, 3})) << "list 1 waits for the next frame; list 2 has bit 0 clear";
  // Ages messages 1 and 3 from 0.03 to 0.01 first and then appends message 2 untouched; the other
  // order would have aged message 2 a frame early.
  q->Apply();
  EXPECT_EQ(Ids(q), (std::vector<i32>{1, 3, 2})) << "handed over last, after ageing";
  EXPECT_FLOAT_EQ(q->pt_GetAt(2)->Lifetime, 0.03f) << "aged from the following frame on";
  q->Apply();
  EXPECT_EQ(Ids(q), (std::vector<i32>{2}));
}

TEST_F(Messages, ListNatives) {
  OBJ* o = WithQueues("q");
  MSSG* q = Queue(o);
  auto fill = [&] {
    q->Clear();
    for (i32 id : {1, 2, 3}) Add(q, id);
  };
  fill();
  On(q);
  // Index 0 holds message 1; message 3 takes its slot and the count falls to 2. An index kept
  // across a delete may therefore name another message.
  NativeCall(Key(0x6b), i32{0});
  EXPECT_EQ(Ids(q), (std::vector<i32>{3, 2})) << "delete moves the last message into the gap";
  fill();
  On(q);
  EXPECT_EQ(NativeCall<MSSG_tt_Struct_>(Key(0x72)).Id, 1);
  EXPECT_EQ(Ids(q), (std::vector<i32>{2, 3})) << "pop-first keeps the order";
  On(q);
  // With 2 and 3 left, this pop takes the last message, so the count read next is 1.
  EXPECT_EQ(NativeCall<MSSG_tt_Struct_>(Key(0x67)).Id, 3);
  On(q);
  EXPECT_EQ(NativeCall<i32>(Key(0x64)), 1);

  fill();
  Add(q, 2);
  On(q);
  EXPECT_EQ(NativeCall<i32>(Key(0x69), i32{2}), 1) << "the lower index of two";
  On(q);
  EXPECT_EQ(NativeCall<i32>(Key(0x69), i32{9}), -1);
  // The valid indices are 0 to 3, so -1 and 4 are the values just outside either end.
  for (i32 bad : {-1, 4}) {
    On(q);
    const MSSG_tt_Struct_ r = NativeCall<MSSG_tt_Struct_>(Key(0x68), bad);
    EXPECT_EQ(r.Id, 0) << bad;
    On(q);
    EXPECT_EQ(NativeCall<i32>(Key(0x82), bad), 0) << "field readers outside the list: zero";
    On(q);
    NativeCall(Key(0x6b), bad);
  }
  EXPECT_EQ(q->u32_GetCount(), 4u) << "deleting outside the list does nothing";

  q->Clear();
  On(q);
  EXPECT_EQ(NativeCall<MSSG_tt_Struct_>(Key(0x67)).Id, 0) << "pop of an empty queue";
  On(q);
  EXPECT_EQ(NativeCall<i32>(Key(0x69), i32{0}), -1) << "search of an empty queue";
}

TEST_F(Messages, FieldReadersWriteAndReadTo) {
  OBJ* o = WithQueues("q");
  OBJ* other = NewObject("o", 5);
  MSSG* q = Queue(o);
  MSSG_tt_Struct_ m = Msg(0x77);
  // The numeric fields get different values, so a reader that picked a wrong field or element
  // would show.
  m.Int[4] = -5;
  m.Float[2] = 2.5f;
  m.Vec[4] = {1, 2, 3};
  m.Obj[1] = other;
  m.Mdf[3] = q;
  m.Sender = other;
  m.IdStationSource = 9;
  q->Push(&m, 0);
  On(q);
  EXPECT_EQ(NativeCall<i32>(Key(0x86), i32{0}), -5);
  On(q);
  EXPECT_FLOAT_EQ(NativeCall<f32>(Key(0x7f), i32{0}), 2.5f);
  On(q);
  EXPECT_FLOAT_EQ(NativeCall<MTH_tt_Vector3>(Key(0x7c), i32{0}).z, 3.0f);
  On(q);
  EXPECT_EQ(NativeCall<u32>(Key(0x88), i32{0}), sys::ToU32(other));
  On(q);
  EXPECT_EQ(NativeCall<u32>(Key(0x8f), i32{0}), sys::ToU32(q));
  On(q);
  EXPECT_EQ(NativeCall<u32>(Key(0x91), i32{0}), sys::ToU32(other));
  On(q);
  EXPECT_EQ(NativeCall<i32>(Key(0x92), i32{0}), 0x77);
  On(q);
  EXPECT_EQ(NativeCall<i32>(Key(0x93), i32{0}), 9);

  static MSSG_tt_Struct_ record;  // a script variable
  record = Msg(5);
  On(q);
  NativeCall(Key(0x6c), i32{0}, At(&record, 4));
  EXPECT_EQ(q->pt_GetAt(0)->Id, 5) << "write";
  // Cleared first, so a 5 afterwards can only have come from the queue.
  record = Msg(0);
  On(q);
  NativeCall(Key(0x6d), i32{0}, At(&record, 4));
  EXPECT_EQ(record.Id, 5) << "read-to";
}

TEST_F(Messages, SetNullLiteralAndFieldSelectors) {
  OBJ* o = WithQueues("q");
  MSSG* q = Queue(o);
  static MSSG_tt_Struct_ record;
  record = Msg(42);
  On(q);
  const scripttest::NativeRun run = NativeRunKey(Key(0x6a), At(&record, 4));
  EXPECT_EQ(run.pu8_Top, reinterpret_cast<const u8*>(&record)) << "the operand stays as the result";
  EXPECT_EQ(record.Id, 0);
  EXPECT_EQ(SCR_gst_Context.po_CurModifier, q) << "the receiver is kept";

  // A literal with Id 7 and Int2 = 9, then a selector of Int2's offset.
  std::vector<u32> words(1 + 39 + 2 + 1, 0);
  // Word 0 is the literal's node, words 1 to 39 are the 156-byte record, words 40 and 41 are the
  // selector and its byte offset.
  words[0] = SCR_u32_GetRankID(Key(0x01));
  words[1] = 7;
  // Record word 5 is byte 20, the same place as Int[1], which the selector's offset names.
  words[1 + 5] = 9;
  words[40] = SCR_u32_GetRankID(Key(0xc9));
  words[41] = offsetof(MSSG_tt_Struct_, Int) + 4;
  scripttest::Stream stream(words);
  const u32 val = SCR_gu32_NumGlobalStack_Val;
  // Handlers are called one at a time to check the returned position: the literal steps over 1 +
  // 39 words to word 40, the selector over 2 more to word 42.
  u32* next = SCR_pfn_HandlerAt(stream[0])(stream.p());
  EXPECT_EQ(next, stream.p() + 40);
  EXPECT_EQ(SCR_gu32_NumGlobalStack_Val, val + 156) << "156 bytes reserved";
  EXPECT_EQ(SCR_TopRef(), reinterpret_cast<u8*>(stream.p() + 1)) << "the inline record itself";
  next = SCR_pfn_HandlerAt(stream[40])(next);
  EXPECT_EQ(next, stream.p() + 42);
  i32 field = 0;
  std::memcpy(&field, SCR_TopRef(), 4);
  EXPECT_EQ(field, 9);
}

TEST_F(Messages, LocalFallbackWithoutSession) {
  OBJ* target = WithQueues("t", 2);
  OBJ* me = NewObject("me", 5);
  target->mu32_Key = 0x5C000001;
  // The send names its target by key, so the key has to be registered with the loader first.
  LOA_AddAddress(target->mu32_Key, target);
  static MSSG_tt_Struct_ record;

  record = Msg(1);
  // With null defaults, the reset of the current object after the send shows up as nullptr.
  SCR_SetDefaultReceivers(nullptr, nullptr);
  SCR_gst_Context.po_CurObject = me;
  NativeCall(Key(0x6e), i32{-1}, target->mu32_Key, i32{1}, At(&record, 4), i32{0});
  ASSERT_EQ(Queue(target, 1)->u32_GetCount(), 1u) << "station -1 appends to the keyed object's queue of that rank";
  EXPECT_EQ(Queue(target, 0)->u32_GetCount(), 0u);
  EXPECT_EQ(Queue(target, 1)->pt_GetAt(0)->Sender.get(), me) << "the sender default";
  EXPECT_EQ(record.Sender.get(), me) << "written into the argument's record";
  EXPECT_EQ(SCR_gst_Context.po_CurObject, nullptr) << "the current object is reset to the default";

  record = Msg(2);
  NativeCall(Key(0x6e), i32{3}, target->mu32_Key, i32{1}, At(&record, 4), i32{0});
  NativeCall(Key(0x6e), i32{-1}, target->mu32_Key, i32{5}, At(&record, 4), i32{0});
  NativeCall(Key(0x6f), i32{-1}, i32{1}, i32{0}, At(&record, 4), i32{0});
  EXPECT_EQ(Queue(target, 1)->u32_GetCount(), 1u) << "another station, a missing rank and a replica send do nothing";

  record = Msg(3);
  SCR_gst_Context.po_CurObject = target;
  NativeCall(Key(0x70), i32{-1}, i32{0}, At(&record, 4), i32{0});
  ASSERT_EQ(Queue(target, 0)->u32_GetCount(), 1u) << "the current object's own queue";
  EXPECT_EQ(Queue(target, 0)->pt_GetAt(0)->Sender.get(), target);
  EXPECT_EQ(record.Sender.u32_Raw(), 0u) << "the send works on a copy";
}

TEST_F(Messages, RemoteAppendsAreCapped) {
  OBJ* target = WithQueues("t");
  MSSG* q = Queue(target);
  const MSSG_tt_Struct_ arrived = Msg(7);
  while (q->u32_GetCount() < MSSG::kRemoteCap) ASSERT_EQ(q->b_AppendRemote(&arrived), 1u);
  // The first append past kRemoteCap returns 0, leaves the count alone and adds one to
  // mu32_RemoteDropped.
  EXPECT_EQ(q->b_AppendRemote(&arrived), 0u);
  EXPECT_EQ(q->u32_GetCount(), MSSG::kRemoteCap);
  EXPECT_EQ(q->mu32_RemoteDropped, 1u);
  const MSSG_tt_Struct_ local = Msg(1);
  q->Push(&local, 0);
  EXPECT_EQ(q->u32_GetCount(), MSSG::kRemoteCap + 1) << "local pushes are not capped";
}

}  // namespace
