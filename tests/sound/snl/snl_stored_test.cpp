// The stored linker and prefetch records written field by field, word by
// word, without the record tools: a graph of the newest layout over a base
// graph of an older one, the linker record that names it, and a prefetch
// record. Every field must come back as written, and the merged graph must
// expose the transitions the two tables place.

#include <gtest/gtest.h>

#include "math/stored/math_curves.h"
#include "records/record_writer.h"
#include "snl_test_support.h"
#include "world/world_writers.h"

namespace snltest {
namespace {

using Stored = LinkTest;

constexpr u32 kNone = 0xFFFFFFFFu;
constexpr u32 kRecord = 0x0C00F000;
constexpr u32 kOwn = 0x0C00F001;
constexpr u32 kBase = 0x0C00F002;
constexpr u32 kMain = 0x0C00F010;
constexpr u32 kSting = 0x0C00F011;
constexpr u32 kFadeOut = 0x0C00F020, kFadeIn = 0x0C00F021, kSend = 0x0C00F022;

// A mono 16-bit memory sound of four samples.
std::vector<uint8_t> Wave() {
  rec::Writer w;
  w.Chars("RIFF", 4).U32(36 + 8).Chars("WAVE", 4);
  w.Chars("fmt ", 4).U32(16).U16(1).U16(1).U32(1000).U32(2000).U16(2).U16(16);
  w.Chars("data", 4).U32(8).U16(1).U16(2).U16(3).U16(4);
  return w.take();
}

// A curve without keys over [0, maxX]; maxX tells the curves apart.
std::vector<uint8_t> Curve(f32 maxX) {
  rec::Writer w;
  w.U32(4).F32(0.0f).F32(0.0f).F32(maxX).F32(1.0f).U32(0).U32(0);
  w.U32(0, rec::kModeNotIn23).U32(0, rec::kModeNotIn23);
  return w.take();
}

// The newest layout (version 5): two nodes, three transitions, over a base
// of two nodes.
std::vector<uint8_t> OwnGraph() {
  rec::Writer w;
  w.U32(5).U32(2);
  // Node 0: kind 1, main, no secondary, id 70, row {none, 1}.
  w.U32(1).U32(kMain).U32(0).U32(70).U32(kNone).U32(1);
  // Node 1: silent, id 71, row {none, none}.
  w.U32(1).U32(0).U32(0).U32(71).U32(kNone).U32(kNone);
  w.U32(3);
  // Transition 0: every field distinct.
  w.U32(0x1111).U16(1).U16(3).U32(0x74616562);  // id, sync mode, step, label "beat"
  w.U32(kFadeOut).F32(1.25f).F32(-0.75f).F32(99.0f);  // curve, length, start, spare
  w.F32(0.5f).F32(2.5f);                              // return, release lengths
  w.U32(kFadeIn).F32(1.75f).F32(-0.25f);
  w.U32(kSend).F32(3.5f).F32(0.125f);
  w.U32(1).U32(kSting).F32(-1.5f);  // sound kind, key, start
  // Transitions 1 and 2: ids only.
  for (u32 id : {0x2222u, 0x2223u}) {
    w.U32(id).U16(2).U16(0).U32(0);
    w.U32(0).F32(0.0f).F32(0.0f).F32(0.0f).F32(0.0f).F32(0.0f);
    w.U32(0).F32(0.0f).F32(0.0f);
    w.U32(0).F32(0.0f).F32(0.0f);
    w.U32(0).U32(0).F32(0.0f);
  }
  w.U32(kBase).U32(2);
  // Table A, own node x base node: own 0 -> base 0 is transition 0.
  w.U32(0).U32(kNone).U32(kNone).U32(kNone);
  // Table B, base node x own node: base 1 -> own 1 is transition 2.
  w.U32(kNone).U32(kNone).U32(kNone).U32(2);
  return w.take();
}

// An older layout (version 3): no secondary key, no lengths; ids and a
// (null) base key.
std::vector<uint8_t> BaseGraph() {
  rec::Writer w;
  w.U32(3).U32(2);
  w.U32(1).U32(0).U32(50).U32(kNone).U32(0);
  w.U32(1).U32(0).U32(51).U32(kNone).U32(kNone);
  w.U32(1);
  w.U32(0x3333).U16(2).U16(4).U32(7);
  w.U32(0).F32(0.5f).F32(0.0f);   // fade-out curve, start, spare
  w.U32(0).F32(0.25f);            // fade-in curve, start
  w.U32(0).F32(0.375f);           // send curve, start
  w.U32(0).U32(0).F32(0.75f);     // sound kind, key, start
  w.U32(0);                       // no base
  return w.take();
}

TEST_F(Stored, TheLinkerRecordAndItsGraphsReadEveryFieldAndMerge) {
  rec::Writer record;
  record.U32(0x1).U16(0).U16(41).U32(9).U32(kOwn);  // version word 0: a version follows
  Open({wtool::MakeEntry("r.snl", kRecord, record.take()), wtool::MakeEntry("own.snl", kOwn, OwnGraph()),
        wtool::MakeEntry("base.snl", kBase, BaseGraph()), wtool::MakeEntry("main.wav", kMain, Wave()),
        wtool::MakeEntry("sting.wav", kSting, Wave()), wtool::MakeEntry("out.crv", kFadeOut, Curve(2.0f)),
        wtool::MakeEntry("in.crv", kFadeIn, Curve(3.0f)), wtool::MakeEntry("send.crv", kSend, Curve(4.0f))});
  SNL* snl = Load<SNL>(kRecord, &SNL::p_Callback_LoadSNL);
  ASSERT_NE(snl, nullptr);
  EXPECT_EQ(snl->mu32_GraphKey, kOwn);
  SNL_tt_Graph* g = snl->mpt_Graph;
  ASSERT_NE(g, nullptr);

  // As stored, before the merge.
  EXPECT_EQ(g->u32_Key, kOwn);
  ASSERT_EQ(g->u32_NodeCount, 2u);
  ASSERT_NE(g->apt_Nodes[0]->po_Main, nullptr);
  EXPECT_EQ(g->apt_Nodes[0]->po_Main->mu32_Key, kMain);
  EXPECT_EQ(g->apt_Nodes[0]->po_Secondary, nullptr);
  EXPECT_EQ(g->apt_Nodes[0]->u32_Id, 70u);
  EXPECT_EQ(g->apt_Nodes[0]->au32_Row, (std::vector<u32>{kNone, 1}));
  EXPECT_EQ(g->apt_Nodes[1]->po_Main, nullptr);
  EXPECT_EQ(g->apt_Nodes[1]->u32_Id, 71u);
  ASSERT_EQ(g->u32_TransitionCount, 3u);
  const SNL_tt_Transition& t = *g->apt_Transitions[0];
  EXPECT_EQ(t.u32_Id, 0x1111u);
  EXPECT_EQ(t.u16_SyncMode, 1);
  EXPECT_EQ(t.u16_MarkerStep, 3);
  EXPECT_EQ(t.u32_MarkerLabel, 0x74616562u);
  ASSERT_NE(t.pt_FadeOut, nullptr);
  EXPECT_EQ(MTH_FloatCurveMaxXGet_C(t.pt_FadeOut), 2.0f);
  EXPECT_EQ(t.f32_FadeOutLength, 1.25f);
  EXPECT_EQ(t.f32_FadeOutStart, -0.75f);
  EXPECT_EQ(t.f32_ReturnLength, 0.5f);
  EXPECT_EQ(t.f32_ReleaseLength, 2.5f);
  ASSERT_NE(t.pt_FadeIn, nullptr);
  EXPECT_EQ(MTH_FloatCurveMaxXGet_C(t.pt_FadeIn), 3.0f);
  EXPECT_EQ(t.f32_FadeInLength, 1.75f);
  EXPECT_EQ(t.f32_FadeInStart, -0.25f);
  ASSERT_NE(t.pt_Send, nullptr);
  EXPECT_EQ(MTH_FloatCurveMaxXGet_C(t.pt_Send), 4.0f);
  EXPECT_EQ(t.f32_SendLength, 3.5f);
  EXPECT_EQ(t.f32_SendStart, 0.125f);
  ASSERT_NE(t.po_Sound, nullptr);
  EXPECT_EQ(t.po_Sound->mu32_Key, kSting);
  EXPECT_EQ(t.f32_SoundStart, -1.5f);
  EXPECT_EQ(g->apt_Transitions[1]->u32_Id, 0x2222u);
  EXPECT_EQ(g->apt_Transitions[1]->u16_SyncMode, 2);
  EXPECT_EQ(g->apt_Transitions[2]->u32_Id, 0x2223u);
  EXPECT_EQ(g->u32_BaseCount, 2u);
  EXPECT_EQ(g->au32_TableA, (std::vector<u32>{0, kNone, kNone, kNone}));
  EXPECT_EQ(g->au32_TableB, (std::vector<u32>{kNone, kNone, kNone, 2}));

  // The older base: no lengths, ids read, its one transition.
  const SNL_tt_Graph* base = g->pt_Base;
  ASSERT_NE(base, nullptr);
  ASSERT_EQ(base->u32_NodeCount, 2u);
  EXPECT_EQ(base->apt_Nodes[1]->u32_Id, 51u);
  EXPECT_EQ(base->apt_Nodes[0]->au32_Row, (std::vector<u32>{kNone, 0}));
  ASSERT_EQ(base->u32_TransitionCount, 1u);
  const SNL_tt_Transition& bt = *base->apt_Transitions[0];
  EXPECT_EQ(bt.u32_Id, 0x3333u);
  EXPECT_EQ(bt.u16_SyncMode, 2);
  EXPECT_EQ(bt.u16_MarkerStep, 4);
  EXPECT_EQ(bt.u32_MarkerLabel, 7u);
  EXPECT_EQ(bt.f32_FadeOutStart, 0.5f);
  EXPECT_EQ(bt.f32_FadeInStart, 0.25f);
  EXPECT_EQ(bt.f32_SendStart, 0.375f);
  EXPECT_EQ(bt.f32_SoundStart, 0.75f);
  EXPECT_EQ(bt.f32_FadeOutLength + bt.f32_FadeInLength + bt.f32_SendLength, 0.0f);
  EXPECT_EQ(bt.f32_ReturnLength + bt.f32_ReleaseLength, 0.0f);

  // The merge: base nodes first, then the own ones; the transitions the
  // rows and the two tables place.
  snl->AfterLoading();
  ASSERT_EQ(g->u32_NodeCount, 4u);
  const u32 ids[4] = {50, 51, 70, 71};
  for (i32 i = 0; i < 4; ++i) EXPECT_EQ(g->i32_NodeOfId(ids[i]), i);
  ASSERT_NE(g->apt_Nodes[2]->po_Main, nullptr);
  EXPECT_EQ(g->apt_Nodes[2]->po_Main->mu32_Key, kMain);
  struct Case {
    i32 from, to;
    u32 id;  // 0: none
  } cases[] = {{2, 0, 0x1111}, {2, 3, 0x2222}, {1, 3, 0x2223}, {0, 1, 0x3333},
               {3, 2, 0},      {0, 2, 0},      {1, 0, 0},      {2, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from * 10 + c.to);
    const SNL_tt_Transition* found = SNL_pt_FindTransition(g, c.from, c.to);
    EXPECT_EQ(found != nullptr ? found->u32_Id : 0u, c.id);
  }
  snl->Destroy(1, 0);
}

TEST_F(Stored, ThePrefetchRecordReadsEveryField) {
  rec::Writer w;
  w.U32(0x1).U16(1).U16(57);
  w.U32(0x0C00F030).U32(150).F32(2.5f).F32(7.5f);  // table key (no entry), microphone 50, distances
  Open({wtool::MakeEntry("a.sdp", kRecord, w.take())});
  SDP* sdp = Load<SDP>(kRecord, &SDP::p_Callback_LoadSDP);
  ASSERT_NE(sdp, nullptr);
  EXPECT_EQ(sdp->mu32_FileTableKey, 0x0C00F030u);
  EXPECT_EQ(sdp->mu32_Listener, 150u);
  EXPECT_EQ(sdp->mf32_RequestDistance, 2.5f);
  EXPECT_EQ(sdp->mf32_ReleaseDistance, 7.5f);
  sdp->AfterLoading();
  EXPECT_EQ(sdp->mu32_Listener, 150u);  // a microphone is not an object key
  sdp->Reinit();
  EXPECT_EQ(sdp->mu32_Mode, 3u);
  sdp->Destroy(1, 0);
}

}  // namespace
}  // namespace snltest
