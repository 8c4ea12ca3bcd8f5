// Communication links: script modifiers on objects declare emitters and
// receivers through the registered natives; the per-frame update asks their
// callbacks and links the best-rated pairs.

#include <vector>

#include "arena_blocks.h"
#include "base/timer/tim_frame_timer.h"
#include "native_call.h"
#include "script/scr_com.h"
#include "script/scr_task.h"
#include "world/obj_object.h"

using scripttest::At;
using scripttest::NativeCall;

namespace {

u32 Key(u32 id) { return SCR_u32_Key(id, 0); }

// What the callbacks saw, and what the emitters' callbacks answer.
struct Call {
  SCR* po_Called;
  u32 u32_Key;
  i32 i32_Param;
  u32 u32_Channel;
  f32 f32_Rating;
  SCR* po_Other;
};
std::vector<Call> g_Calls;
u32 g_EmitterAnswer = 1;

void Record(ViD_tt_EngCallback_* record, void* data) {
  auto* block = static_cast<ViD_tt_Stock_*>(data);
  g_Calls.push_back({sys::FromU32<SCR>(record->au32_Params[0]), record->u32_Type,
                     static_cast<i32>(block->au32_Words[1]), block->au32_Words[2], block->af32_Floats[0],
                     static_cast<SCR*>(block->apv_Refs[0].get())});
  if (record->u32_Type == SCR_kComCallbackEmitter) block->au32_Words[0] = g_EmitterAnswer;
}

// Identifiers live in static data: their addresses enter the address stack.
SCR_tt_ComLinkID_ g_Ids[8];

class ComLinks : public scripttest::NativesTest {
 protected:
  void SetUp() override {
    NativesTest::SetUp();
    g_Calls.clear();
    g_EmitterAnswer = 1;
    for (SCR_tt_ComLinkID_& id : g_Ids) id = {};
    m_SavedDt = TIM_gf_DT;
    TIM_gf_DT = 0.5f;
  }
  void TearDown() override {
    TIM_gf_DT = m_SavedDt;
    for (SCR* s : m_Scripts) s->DelAllCallback();
    NativesTest::TearDown();
  }

  // A script modifier on an object at x, listening to both link callbacks.
  SCR* NewScript(f32 x) {
    OBJ* o = new OBJ;
    o->AllocMatrix(nullptr);
    o->mpst_GlobalMatrix->t_Translation = {x, 0.0f, 0.0f};
    auto* s = new SCR;
    s->mpo_Owner = o;
    mo_Modifiers.push_back(s);
    m_Scripts.push_back(s);
    for (u32 key : {SCR_kComCallbackEmitter, SCR_kComCallbackReceiver})
      s->u32_AddCallback(Record, key, sys::ToU32(s), 0, 0, 0, 0);
    return s;
  }

  void Emitter(SCR* s, u32 id, i32 channel, i32 param = 0) {
    SCR_gst_Context.po_CurModifier = s;
    NativeCall(Key(0x1e78), At(&g_Ids[id], 8), channel, param);
  }
  void Receiver(SCR* s, u32 id, i32 channel, f32 duration, i32 max = 1, i32 param = 0) {
    SCR_gst_Context.po_CurModifier = s;
    NativeCall(Key(0x1e79), At(&g_Ids[id], 8), channel, max, duration, param);
  }
  MDF* Query(u32 native, SCR* s, u32 id) {
    SCR_gst_Context.po_CurModifier = s;
    return sys::FromU32<MDF>(NativeCall<u32>(Key(native), At(&g_Ids[id], 8)));
  }
  MDF* EmitterOf(u32 id) { return Query(0x1e7b, m_Scripts[0], id); }
  MDF* ReceiverOf(u32 id) { return Query(0x1e7a, m_Scripts[0], id); }
  MDF* ConcurrentOf(u32 id) { return Query(0x1e80, m_Scripts[0], id); }

  std::vector<SCR*> m_Scripts;
  f32 m_SavedDt = 0.0f;
};

TEST_F(ComLinks, APairIsAskedInTheSecondUpdateAndLinkedInTheThird) {
  SCR* e = NewScript(0.0f);
  SCR* r = NewScript(2.0f);
  // Frame N: declared after the update.
  SCR_ComUpdate();
  Emitter(e, 0, 5, 11);
  Receiver(r, 1, 5, 0.0f, 1, 22);
  // Frame N+1: one request, both callbacks, no link yet; the scripts keep
  // their slots.
  SCR_ComUpdate();
  ASSERT_EQ(g_Calls.size(), 2u);
  EXPECT_EQ(g_Calls[0].po_Called, e);
  EXPECT_EQ(g_Calls[0].u32_Key, SCR_kComCallbackEmitter);
  EXPECT_EQ(g_Calls[0].i32_Param, 11);
  EXPECT_EQ(g_Calls[0].u32_Channel, 5u);
  EXPECT_FLOAT_EQ(g_Calls[0].f32_Rating, 1.0f / 4.01f);
  EXPECT_EQ(g_Calls[0].po_Other, r);
  EXPECT_EQ(g_Calls[1].po_Called, r);
  EXPECT_EQ(g_Calls[1].u32_Key, SCR_kComCallbackReceiver);
  EXPECT_EQ(g_Calls[1].i32_Param, 22);
  EXPECT_EQ(g_Calls[1].po_Other, e);
  EXPECT_EQ(EmitterOf(1), nullptr);
  const SCR_tt_ComLinkID_ kept = g_Ids[0];
  Emitter(e, 0, 5, 11);
  Receiver(r, 1, 5, 0.0f, 1, 22);
  EXPECT_EQ(g_Ids[0].u32_Stamp, kept.u32_Stamp);
  // Frame N+2: linked, from either end.
  SCR_ComUpdate();
  for (u32 id : {0u, 1u}) {
    EXPECT_EQ(EmitterOf(id), e);
    EXPECT_EQ(ReceiverOf(id), r);
    SCR_gst_Context.po_CurModifier = e;
    EXPECT_EQ(NativeCall<i32>(Key(0x1e81), At(&g_Ids[id], 8)), 22);
    SCR_gst_Context.po_CurModifier = e;
    EXPECT_EQ(NativeCall<i32>(Key(0x1e82), At(&g_Ids[id], 8)), 11);
  }
  // A receiver of duration 0 never searches again while linked.
  g_Calls.clear();
  for (u32 frame = 0; frame < 3; ++frame) {
    Emitter(e, 0, 5, 11);
    Receiver(r, 1, 5, 0.0f, 1, 22);
    SCR_ComUpdate();
  }
  EXPECT_TRUE(g_Calls.empty());
  EXPECT_EQ(EmitterOf(1), e);
  // Breaking the link from the emitter's end frees both ends.
  SCR_gst_Context.po_CurModifier = e;
  NativeCall(Key(0x1e7c), At(&g_Ids[0], 8));
  EXPECT_EQ(ReceiverOf(1), nullptr);
}

TEST_F(ComLinks, TheNearerReceiverWinsAndTheOtherNamesItAsConcurrent) {
  SCR* e = NewScript(0.0f);
  SCR* near = NewScript(1.0f);
  SCR* far = NewScript(3.0f);
  auto declare = [&] {
    Emitter(e, 0, 7);
    Receiver(far, 2, 7, 0.0f);
    Receiver(near, 1, 7, 0.0f);
  };
  declare();
  SCR_ComUpdate();  // both ask
  ASSERT_EQ(g_Calls.size(), 4u);
  EXPECT_FLOAT_EQ(g_Calls[0].f32_Rating, 1.0f / 1.01f);
  EXPECT_FLOAT_EQ(g_Calls[2].f32_Rating, 1.0f / 9.01f);
  declare();
  SCR_ComUpdate();  // no new request: the channel decides
  EXPECT_EQ(ReceiverOf(0), near);
  EXPECT_EQ(EmitterOf(2), nullptr);
  EXPECT_EQ(ConcurrentOf(2), nullptr);
  declare();
  SCR_ComUpdate();  // the far one finds the emitter busy
  EXPECT_EQ(ConcurrentOf(2), near);
  EXPECT_EQ(EmitterOf(2), nullptr);
}

TEST_F(ComLinks, AnEmitterThatRefusesStopsTheReceiversCallbackAndIsNotLinked) {
  SCR* e = NewScript(0.0f);
  SCR* r = NewScript(1.0f);
  g_EmitterAnswer = 0;
  for (u32 frame = 0; frame < 3; ++frame) {
    Emitter(e, 0, 3);
    Receiver(r, 1, 3, 0.0f);
    SCR_ComUpdate();
  }
  for (const Call& c : g_Calls) EXPECT_EQ(c.u32_Key, SCR_kComCallbackEmitter);
  EXPECT_FALSE(g_Calls.empty());
  EXPECT_EQ(EmitterOf(1), nullptr);
}

TEST_F(ComLinks, ALinkLastsTheReceiversDuration) {
  SCR* e = NewScript(0.0f);
  SCR* r = NewScript(1.0f);
  auto frame = [&] {
    Emitter(e, 0, 4);
    Receiver(r, 1, 4, 2.0f);
    SCR_ComUpdate();
  };
  frame();  // the request
  frame();  // linked at the end of this update
  ASSERT_EQ(EmitterOf(1), e);
  g_Calls.clear();
  for (u32 i = 1; i <= 3; ++i) {
    frame();
    EXPECT_TRUE(g_Calls.empty()) << "update " << i << " after the link";
  }
  frame();
  EXPECT_EQ(g_Calls.size(), 2u) << "the fourth update after the link searches again";
}

TEST_F(ComLinks, DecideMaxDecidesInTheUpdateThatMakesEnoughRequests) {
  SCR* e[3] = {NewScript(0.0f), NewScript(10.0f), NewScript(20.0f)};
  SCR* r = NewScript(1.0f);
  SCR_gst_Context.po_CurModifier = r;
  NativeCall(Key(0x1e7e), i32{9}, i32{3});
  for (u32 i = 0; i < 3; ++i) Emitter(e[i], i, 9);
  Receiver(r, 3, 9, 0.0f, 3);
  SCR_ComUpdate();  // three requests in one update: decided at once
  EXPECT_EQ(EmitterOf(3), e[0]) << "the nearest emitter";
}

TEST_F(ComLinks, StaleAndInvalidIdentifiersAnswerNothingAndDeclareAnew) {
  SCR* e = NewScript(0.0f);
  SCR* r = NewScript(1.0f);
  for (u32 frame = 0; frame < 3; ++frame) {
    Emitter(e, 0, 6);
    Receiver(r, 1, 6, 0.0f, 1, 5);
    SCR_ComUpdate();
  }
  ASSERT_EQ(EmitterOf(1), e);
  const SCR_tt_ComLinkID_ old = g_Ids[1];
  SCR_ComUpdate();  // the receiver was not declared again: dropped
  SCR_ComUpdate();
  EXPECT_EQ(EmitterOf(0), nullptr) << "dropping the receiver broke the link";
  Receiver(e, 2, 6, 0.0f);  // takes the recycled slot with a new stamp
  EXPECT_EQ(g_Ids[2].u16_Index, old.u16_Index);
  EXPECT_NE(g_Ids[2].u32_Stamp, old.u32_Stamp);
  g_Ids[1] = old;
  SCR_gst_Context.po_CurModifier = r;
  EXPECT_EQ(NativeCall<i32>(Key(0x1e81), At(&g_Ids[1], 8)), 0);
  EXPECT_EQ(ConcurrentOf(1), nullptr);
  Receiver(r, 1, 6, 0.0f);
  EXPECT_NE(g_Ids[1].u32_Stamp, old.u32_Stamp) << "declared anew";
  // Channel 0 gives an identifier that is never valid: each declaration
  // makes another slot.
  Emitter(e, 4, 0);
  const SCR_tt_ComLinkID_ first = g_Ids[4];
  Emitter(e, 4, 0);
  EXPECT_EQ(SCR_b_ComIsValid(&first), 0u);
  EXPECT_NE(g_Ids[4].u16_Index, first.u16_Index);
  // Out-of-range channels declare nothing.
  g_Ids[5] = {};
  Emitter(e, 5, 128);
  Emitter(e, 5, -1);
  EXPECT_EQ(g_Ids[5].u16_Channel, 0u);
}

TEST_F(ComLinks, AFullChannelLeavesTheIdentifierUnchanged) {
  SCR* e = NewScript(0.0f);
  SCR_tt_ComLinkID_ id{};
  for (u32 i = 0; i < SCR_kComSlotsPerChannel; ++i) {
    id = {};
    ASSERT_NE(SCR_pt_ComDeclare(e, SCR::mat_ComEmitters, &id, 2, 0, 0.0f, 0), nullptr);
  }
  id = {};
  EXPECT_EQ(SCR_pt_ComDeclare(e, SCR::mat_ComEmitters, &id, 2, 0, 0.0f, 0), nullptr);
  EXPECT_EQ(id.u16_Channel, 0u);
}

TEST_F(ComLinks, ATargetedReceiverAcceptsOnlyItsTarget) {
  SCR* wanted = NewScript(5.0f);
  SCR* other = NewScript(0.0f);
  SCR* r = NewScript(1.0f);
  for (u32 frame = 0; frame < 3; ++frame) {
    Emitter(other, 0, 8);
    Emitter(wanted, 1, 8);
    SCR_gst_Context.po_CurModifier = r;
    NativeCall(Key(0x1e7f), sys::ToU32(wanted), At(&g_Ids[2], 8), i32{8}, i32{2}, 0.0f, i32{0});
    SCR_ComUpdate();
  }
  EXPECT_EQ(EmitterOf(2), wanted);
}

TEST_F(ComLinks, DestroyingATaskOrTheOwnerBreaksTheLink) {
  SCR* e = NewScript(0.0f);
  SCR* r = NewScript(1.0f);
  auto link = [&] {
    for (u32 frame = 0; frame < 3; ++frame) {
      Emitter(e, 0, 1);
      Receiver(r, 1, 1, 0.0f);
      SCR_ComUpdate();
    }
    ASSERT_EQ(EmitterOf(1), e);
  };
  link();
  auto* task = SCR_pt_New<SCR_tt_Task_>();
  task->st_ComLink = g_Ids[1];
  SCR::TaskDestroyOne(task);
  EXPECT_EQ(EmitterOf(0), nullptr);
  link();
  // A destroyed emitter's owner is never called again.
  SCR_ComForgetOwner(e);
  EXPECT_EQ(ReceiverOf(1), nullptr);
  g_Calls.clear();
  Receiver(r, 1, 1, 0.0f);
  SCR_ComUpdate();
  EXPECT_TRUE(g_Calls.empty());
}

}  // namespace
