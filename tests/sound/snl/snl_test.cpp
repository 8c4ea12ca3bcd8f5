// The sound linker: the link graph resource (versions, base merge, records
// cut short, a base chain that returns), and the transitions in a rig of
// probe sounds whose play positions the test moves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/loader/loa_loader.h"
#include "math/stored/math_curves.h"
#include "records/record_writer.h"
#include "snl_test_support.h"
#include "sound/snl_writer.h"
#include "world/world_writers.h"

namespace snltest {
namespace {

constexpr u32 kNone = 0xFFFFFFFFu;

// Both texts must occur in the same report. Keys are searched as lower-case hex without the
// leading zero, so 0x0C00E200 is looked up as c00e200.
bool b_ReportedWith(const char* a, const char* b) {
  for (const std::string& r : worldtest::Reports())
    if (r.find(a) != std::string::npos && r.find(b) != std::string::npos) return true;
  return false;
}

// ---- The graph resource.

using Graph = LinkTest;

// Gives the raw stored form, which the tests cut short or patch before they put it in an archive.
std::vector<uint8_t> Bytes(const sndw::SnlGraph& g) {
  rec::Writer w;
  sndw::WriteSnlGraph(w, g);
  return w.take();
}

// Two silent nodes (ids 7 and 9) and two transitions between them.
sndw::SnlGraph TwoNodes(uint32_t version) {
  sndw::SnlGraph g;
  g.version = version;
  // Each node ends with its row, which holds one transition index per target node. Node 0 reaches
  // node 1 through transition 0, node 1 reaches node 0 through transition 1, and kNone on the
  // diagonal means no transition to itself.
  g.nodes = {{2, 0, 0, 7, {kNone, 0}}, {2, 0, 0, 9, {1, kNone}}};
  sndw::SnlTransition t;
  t.syncMode = 1;
  t.markerStep = 2;
  t.fadeInStart = -0.5f;
  t.fadeInLength = 2.0f;
  t.returnLength = 1.5f;
  g.transitions = {t, t};
  g.transitions[1].syncMode = 2;
  return g;
}

// The same graph is written in each layout from 0 to 5. A field that a layout does not store must
// load as its default, so the expected values depend on the version.
TEST_F(Graph, EachVersionReadsItsFields) {
  for (uint32_t v = 0; v <= 5; ++v) {
    SCOPED_TRACE(v);
    const u32 key = 0x0C00E000 + v;
    Open({wtool::MakeEntry("g.snl", key, Bytes(TwoNodes(v)))});
    SNL_tt_Graph* g = Load<SNL_tt_Graph>(key, &SNL_p_Callback_LoadGraph);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->u32_NodeCount, 2u);
    // Version 0 stores no ids and a node's id is then its index, so id 1 finds node 1. From
    // version 1 on the written id 9 finds it.
    EXPECT_EQ(g->i32_NodeOfId(v >= 1 ? 9 : 1), 1);
    ASSERT_EQ(g->u32_TransitionCount, 2u);
    ASSERT_NE(g->apt_Transitions[0], nullptr);
    EXPECT_EQ(g->apt_Transitions[0]->u16_MarkerStep, 2);
    EXPECT_EQ(g->apt_Transitions[0]->f32_FadeInStart, -0.5f);
    EXPECT_EQ(g->apt_Transitions[0]->f32_FadeInLength, v >= 4 ? 2.0f : 0.0f);
    EXPECT_EQ(g->apt_Transitions[0]->f32_ReturnLength, v >= 5 ? 1.5f : 0.0f);
    // Below version 2 there is no transition 1.
    EXPECT_EQ(g->apt_Transitions[1] == nullptr, v < 2);
    // Node 1's written row names transition 1, so where that transition is absent the lookup from
    // 1 to 0 has to give null.
    EXPECT_EQ(SNL_pt_FindTransition(g, 1, 0) == nullptr, v < 2);
    EXPECT_EQ(SNL_pt_FindTransition(g, 0, 1), g->apt_Transitions[0].get());
    EXPECT_EQ(SNL_pt_FindTransition(g, 0, 0), nullptr);
    SNL_DestroyGraph(g);
    // Clears the loader so the next version starts with its own archive and no graph left over.
    LOA_Reset();
  }
}

// A base graph (ids 1 and 2, transition 0 between them) and a graph of one
// own node (id 3) over it.
struct BaseAndOwn {
  // Both directions use transition 0, so after the merge 0 to 1 and 1 to 0 must both find id 100.
  sndw::SnlGraph base = [] {
    sndw::SnlGraph g;
    g.nodes = {{2, 0, 0, 1, {kNone, 0}}, {2, 0, 0, 2, {0, kNone}}};
    g.transitions = {sndw::SnlTransition{}};
    g.transitions[0].id = 100;
    return g;
  }();
  sndw::SnlGraph own = [] {
    sndw::SnlGraph g;
    g.nodes = {{2, 0, 0, 3, {kNone}}};
    g.transitions = {sndw::SnlTransition{}, sndw::SnlTransition{}};
    g.transitions[0].id = 200;
    g.transitions[1].id = 201;
    g.baseKey = 0x0C00E101;
    g.baseCount = 2;
    // Table A has a row per own node and a column per base node, table B a row per base node and a
    // column per own node. With two base nodes and one own node, entry 1 of table B is base 1 to
    // own 0.
    g.tableA = {0, kNone};  // own node 0 -> base node 0: transition 0
    g.tableB = {kNone, 1};  // base node 1 -> own node 0: transition 1
    return g;
  }();
};

// Loading only attaches the base; AfterLoading merges it. Indices then shift by the base's node
// count, so own node 0 becomes node 2. The cases compare ids because a transition's index does not
// tell which graph it came from.
TEST_F(Graph, TheBaseGraphsNodesComeFirstAfterTheMerge) {
  BaseAndOwn b;
  Open({wtool::MakeEntry("base.snl", 0x0C00E101, Bytes(b.base)),
        wtool::MakeEntry("own.snl", 0x0C00E102, Bytes(b.own))});
  SNL_tt_Graph* g = Load<SNL_tt_Graph>(0x0C00E102, &SNL_p_Callback_LoadGraph);
  ASSERT_NE(g, nullptr);
  ASSERT_NE(g->pt_Base, nullptr);
  g->AfterLoading();
  ASSERT_EQ(g->u32_NodeCount, 3u);
  EXPECT_EQ(g->apt_Nodes[0]->u32_Id, 1u);
  EXPECT_EQ(g->apt_Nodes[1]->u32_Id, 2u);
  EXPECT_EQ(g->apt_Nodes[2]->u32_Id, 3u);
  EXPECT_EQ(g->i32_NodeOfId(3), 2);
  struct Case {
    i32 from, to;
    u32 id;  // 0: none
  } cases[] = {{2, 0, 200}, {2, 1, 0}, {1, 2, 201}, {0, 2, 0}, {0, 1, 100}, {1, 0, 100}};
  for (const Case& c : cases) {
    // The trace packs the pair into one number: 12 is from node 1 to node 2.
    SCOPED_TRACE(c.from * 10 + c.to);
    const SNL_tt_Transition* t = SNL_pt_FindTransition(g, c.from, c.to);
    EXPECT_EQ(t != nullptr ? t->u32_Id : 0u, c.id);
  }
  // A second merge would put the base nodes in front again, so the count has to stay at 3.
  g->AfterLoading();  // once only
  EXPECT_EQ(g->u32_NodeCount, 3u);
  SNL_DestroyGraph(g);
}

// The own graph was stored for a base of two nodes but finds three. The merge has to widen both
// tables to the real count, or their entries would be read with the wrong stride.
TEST_F(Graph, ABaseWithMoreNodesThanRecordedGetsNoTransitionInTheNewColumns) {
  BaseAndOwn b;
  b.base.nodes.push_back({2, 0, 0, 5, {kNone, kNone, kNone}});
  // Every base row needs a column per node, so the two older rows grow to three entries as well.
  for (auto& n : b.base.nodes) n.row.resize(3, kNone);
  Open({wtool::MakeEntry("base.snl", 0x0C00E101, Bytes(b.base)),
        wtool::MakeEntry("own.snl", 0x0C00E102, Bytes(b.own))});
  SNL_tt_Graph* g = Load<SNL_tt_Graph>(0x0C00E102, &SNL_p_Callback_LoadGraph);
  ASSERT_NE(g, nullptr);
  g->AfterLoading();
  ASSERT_EQ(g->u32_NodeCount, 4u);
  // The extra base node takes index 2 and moves the own node to 3.
  EXPECT_EQ(g->i32_NodeOfId(3), 3);
  EXPECT_EQ(SNL_pt_FindTransition(g, 3, 0)->u32_Id, 200u);
  EXPECT_EQ(SNL_pt_FindTransition(g, 3, 2), nullptr);        // table A's new column
  // A zero in table B counts among the own graph's transitions, so this finds id 200 and not the
  // base's 100.
  EXPECT_EQ(SNL_pt_FindTransition(g, 2, 3)->u32_Id, 200u);   // table B's new row: 0
  SNL_DestroyGraph(g);
}

// Two graphs name each other as base, then one names itself. Following such a chain would never
// end, so the merge must drop the base, keep only the graph's own node and report the key.
TEST_F(Graph, ABaseChainThatReturnsToItsGraphIsDropped) {
  sndw::SnlGraph self;
  self.nodes = {{2, 0, 0, 4, {kNone}}};
  self.baseKey = 0x0C00E200;
  self.baseCount = 1;
  self.tableA = {kNone};
  self.tableB = {kNone};
  sndw::SnlGraph other = self;
  other.baseKey = 0x0C00E201;  // 0x..200 -> 0x..201 -> 0x..200
  // Replaces the self reference that the copy above started from, so that the two graphs now point
  // at each other.
  self.baseKey = 0x0C00E201;
  other.baseKey = 0x0C00E200;
  Open({wtool::MakeEntry("a.snl", 0x0C00E200, Bytes(self)), wtool::MakeEntry("b.snl", 0x0C00E201, Bytes(other))});
  SNL_tt_Graph* g = Load<SNL_tt_Graph>(0x0C00E200, &SNL_p_Callback_LoadGraph);
  ASSERT_NE(g, nullptr);
  g->AfterLoading();
  EXPECT_EQ(g->pt_Base, nullptr);
  EXPECT_EQ(g->u32_NodeCount, 1u);
  EXPECT_TRUE(b_ReportedWith("c00e200", "returns to it")) << worldtest::Reports().size();
  SNL_DestroyGraph(g);
  // A graph that is its own base.
  LOA_Reset();
  self.baseKey = 0x0C00E202;
  Open({wtool::MakeEntry("c.snl", 0x0C00E202, Bytes(self))});
  g = Load<SNL_tt_Graph>(0x0C00E202, &SNL_p_Callback_LoadGraph);
  ASSERT_NE(g, nullptr);
  g->AfterLoading();
  EXPECT_EQ(g->pt_Base, nullptr);
  EXPECT_EQ(g->u32_NodeCount, 1u);
  SNL_DestroyGraph(g);
}

// Covers a graph cut at each word boundary including an empty entry, a node count far beyond the
// data, and a linker record two bytes short. Each must load as null and leave a report with its
// key.
TEST_F(Graph, GraphsAndRecordsCutShortOrOverCountedAreRefused) {
  BaseAndOwn b;
  b.own.version = 5;
  const std::vector<uint8_t> whole = Bytes(b.own);
  std::vector<bfw::Entry> entries;
  // Every shorter entry is refused.
  for (size_t size = 0; size < whole.size(); size += 4)
    entries.push_back(wtool::MakeEntry("g.snl", 0x0C00E300 + static_cast<u32>(size),
                                       std::vector<uint8_t>(whole.begin(), whole.begin() + size)));
  sndw::SnlGraph many = TwoNodes(5);
  std::vector<uint8_t> counted = Bytes(many);
  const u32 huge = 0x40000000;
  // The node count is the second word, after the version, hence offset 4.
  std::memcpy(counted.data() + 4, &huge, 4);
  entries.push_back(wtool::MakeEntry("n.snl", 0x0C00E400, counted));
  rec::Writer record;
  sndw::WriteSnl(record, sndw::SnlRecord{0xF, 0, 3, 0x0C00E102});
  std::vector<uint8_t> cut = record.take();
  cut.resize(cut.size() - 2);
  entries.push_back(wtool::MakeEntry("r.snl", 0x0C00E500, cut));
  Open(entries);
  for (size_t size = 0; size < whole.size(); size += 4) {
    SCOPED_TRACE(size);
    EXPECT_EQ(Load<SNL_tt_Graph>(0x0C00E300 + static_cast<u32>(size), &SNL_p_Callback_LoadGraph), nullptr);
  }
  EXPECT_EQ(Load<SNL_tt_Graph>(0x0C00E400, &SNL_p_Callback_LoadGraph), nullptr);
  EXPECT_TRUE(b_ReportedWith("c00e400", "node count"));
  for (size_t size = 0; size < whole.size(); size += 4) {
    // Each cut has its own key, so a missing report for one length cannot be hidden by the report
    // of another.
    char key[16];
    std::snprintf(key, sizeof key, "%x", 0x0C00E300 + static_cast<u32>(size));
    EXPECT_TRUE(b_ReportedWith(key, "Sound link graph")) << key;
  }
  EXPECT_EQ(Load<SNL>(0x0C00E500, &SNL::p_Callback_LoadSNL), nullptr);
  EXPECT_TRUE(b_ReportedWith("c00e500", "Sound linker"));
}

// Loading the linker record alone must also bring in the graph it names, with the pointer already
// set before any AfterLoading call.
TEST_F(Graph, TheRecordQueuesItsGraph) {
  Open({wtool::MakeEntry("g.snl", 0x0C00E600, Bytes(TwoNodes(5))), [] {
          rec::Writer w;
          sndw::WriteSnl(w, sndw::SnlRecord{0xF, 0, 2, 0x0C00E600});
          return wtool::MakeEntry("r.snl", 0x0C00E601, w.take());
        }()});
  SNL* snl = Load<SNL>(0x0C00E601, &SNL::p_Callback_LoadSNL);
  ASSERT_NE(snl, nullptr);
  ASSERT_NE(snl->mpt_Graph, nullptr);
  EXPECT_EQ(snl->mu32_GraphKey, 0x0C00E600u);
  EXPECT_EQ(snl->mpt_Graph->u32_NodeCount, 2u);
  snl->Destroy(1, 0);
}

// ---- The rig.

// A linear curve from (x0, y0) to (x1, y1), in decibels.
struct Line {
  // The arguments are both x values, then both y values. The curve points at this object's own
  // keys array, so a Line must stay where it was built: a copied curve would still point at the
  // keys of the source.
  Line(f32 x0, f32 x1, f32 y0, f32 y1) : curve{x0, x1, y0, y1, 10, keys, 0, nullptr} {
    const u32 linear = MTH_kCurveKeyLinear;
    // This key slot holds an integer kind inside a float array, so its bits are copied; an
    // assignment would convert the number to a float.
    std::memcpy(&keys[4], &linear, 4);
    keys[5] = 1.0f;
    keys[6] = 1.0f;
  }
  f32 keys[10] = {};
  MTH_tt_Curve curve;
};

// As the linker rounds: + 0.5, toward zero.
i32 Level(f64 decibels) { return static_cast<i32>(decibels * 100.0 + 0.5); }

// A linker over three sounds of 10000 samples at 1000 samples a second, with nodes 0, 1 and 2
// under ids 10, 20 and 30. The graph is built in memory, and each test adds the transitions it
// needs. Tests move the play position by hand, then run frames to see how state, clock and volumes
// answer.
class Linker : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    // One frame is 0.1 s, or 100 samples of these sounds.
    mpo_Lib->mf32_FrameTime = 0.1f;
    // Each marker is a sample position, a label and a number. The bar marker lies beside the beats
    // to show that the label is compared too.
    mpo_A = po_File(0xA, 10000, {{1000, "beat", 1}, {1400, "beat", 2}, {3000, "beat", 4}, {3500, "bar", 4}});
    mpo_B = po_File(0xB, 10000);
    mpo_C = po_File(0xC, 10000);
    mo_Graph.u32_NodeCount = 3;
    const u32 ids[3] = {10, 20, 30};
    SLib_file* mains[3] = {mpo_A, mpo_B, mpo_C};
    for (u32 i = 0; i < 3; ++i) {
      auto node = std::make_unique<SNL_tt_Node>();
      node->po_Main = mains[i];
      node->u32_Id = ids[i];
      // No node leads anywhere until Link fills an entry.
      node->au32_Row.assign(3, kNone);
      mo_Graph.apt_Nodes.push_back(std::move(node));
    }
    // Start takes ids, not indices, so the id table is built once all nodes are in place.
    mo_Graph.BuildIdTable();
    mpo_Snl = SNL::spo_GetNewSNLInstance(nullptr, nullptr);
    mpo_Snl->mpt_Graph = &mo_Graph;
  }
  void TearDown() override {
    // Reinit runs while the graph is still attached. The graph is a member of the fixture, so the
    // pointer to it is cleared before Destroy.
    mpo_Snl->Reinit();
    mpo_Snl->mpt_Graph = nullptr;
    mpo_Snl->Destroy(1, 0);
    LinkTest::TearDown();
  }
  // A crossfade transition: the current main falls over 1 s from the point,
  // the next one rises from -100 dB over 1 s from its start.
  SNL_tt_Transition* Link(i32 from, i32 to, u16 syncMode, f32 fadeInStart) {
    auto t = std::make_unique<SNL_tt_Transition>();
    t->u16_SyncMode = syncMode;
    t->pt_FadeOut = &mo_Out.curve;
    t->pt_FadeIn = &mo_In.curve;
    t->f32_FadeInStart = fadeInStart;
    t->f32_ReturnLength = 1.0f;
    t->f32_ReleaseLength = 2.0f;
    // The old count is the new transition's index, so the push below must follow for row and list
    // to agree: the first call stores 0 and fills slot 0.
    mo_Graph.apt_Nodes[from]->au32_Row[to] = mo_Graph.u32_TransitionCount++;
    mo_Graph.apt_Transitions.push_back(std::move(t));
    return mo_Graph.apt_Transitions.back().get();
  }
  // Unchecked cast: it holds only for instances that really are LinkProbes.
  static LinkProbe* Probe(SLib_instance* i) { return static_cast<LinkProbe*>(i); }
  // One frame of the linker (frame volumes start from 0).
  void Frame() {
    // All three roles are cleared because a sound can change from next to current or previous
    // during a test.
    for (SLib_instance* i : {mpo_Snl->mpo_CurrentMain, mpo_Snl->mpo_NextMain, mpo_Snl->mpo_PreviousMain})
      if (i != nullptr) i->mi32_FrameVolume = 0;
    mpo_Snl->Apply();
  }
  // The stored start is an absolute engine time. The difference to now keeps changing as that
  // clock runs, so callers compare with a tolerance.
  static f32 StartsIn(SLib_instance* i) { return i->mf32_DelayedStart - SLib_f32_EngineSeconds(); }

  Line mo_Out{0.0f, 1.0f, 0.0f, -100.0f};
  Line mo_In{0.0f, 1.0f, -100.0f, 0.0f};
  SLib_file* mpo_A = nullptr;
  SLib_file* mpo_B = nullptr;
  SLib_file* mpo_C = nullptr;
  SNL_tt_Graph mo_Graph;
  SNL* mpo_Snl = nullptr;
};

// At sample 1000 the sync point 3000 is 2 s away, so the clock starts at -2. The fade-in start of
// -0.5 lets the next sound begin half a second before the point, in 1.5 s.
TEST_F(Linker, ATransitionWaitsForTheNextSuitableMarkerThenCrossfadesFrameByFrame) {
  SNL_tt_Transition* t = Link(0, 1, 1, -0.5f);
  // The label is compared as a 32-bit word, so the four characters are copied in without a
  // terminator.
  std::memcpy(&t->u32_MarkerLabel, "beat", 4);
  t->u16_MarkerStep = 2;
  SLib_instance* a = mpo_Snl->Start(10);
  ASSERT_NE(a, nullptr);
  // Markers after 1000: 1400 is too close (0.4 s < 0.5 s), 3000 passes.
  Probe(a)->mu32_At = 1000;
  SLib_instance* b = mpo_Snl->Start(20);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SNL_StatusGet_C(mpo_Snl), 2);
  EXPECT_EQ(mpo_Snl->mu32_SyncTarget, 3000u);
  EXPECT_FLOAT_EQ(mpo_Snl->mf32_Clock, -2.0f);
  EXPECT_NEAR(StartsIn(b), 1.5f, 0.01f);
  Probe(a)->mu32_At = 2000;
  Frame();
  EXPECT_EQ(mpo_Snl->mu32_State, SNL_kStateWaiting);
  EXPECT_FLOAT_EQ(mpo_Snl->mf32_Clock, -1.0f);
  // 50 samples are left and a frame covers 100, so the linker takes the point as reached and sets
  // the clock to exactly 0.
  Probe(a)->mu32_At = 2950;  // less than a frame's samples left
  Frame();
  EXPECT_EQ(mpo_Snl->mu32_State, SNL_kStateCrossfading);
  EXPECT_EQ(mpo_Snl->mf32_Clock, 0.0f);
  for (int frame = 1; mpo_Snl->mu32_State == SNL_kStateCrossfading; ++frame) {
    // A fade of 1 s takes about ten frames; the bound keeps a stuck state from looping forever.
    ASSERT_LT(frame, 20);
    Frame();
    const f64 clock = mpo_Snl->mf32_Clock;
    // The transition can end within this frame, and then there are no fade levels left to compare.
    if (mpo_Snl->mpo_CurrentMain == nullptr) break;
    SCOPED_TRACE(clock);
    // At clock 0.3 the outgoing sound is at -30 dB, which rounds to -2999. The incoming one is
    // already 0.8 s into its curve, at -20 dB or -1999, and reaches full volume at clock 0.5.
    EXPECT_EQ(a->mi32_FrameVolume, Level(-100.0 * clock));
    EXPECT_EQ(b->mi32_FrameVolume, Level(-100.0 + 100.0 * std::min(clock + 0.5, 1.0)));  // held at the end
  }
  EXPECT_EQ(mpo_Snl->mu32_State, SNL_kStatePlaying);
  EXPECT_EQ(mpo_Snl->mpo_CurrentMain, b);
  EXPECT_EQ(mpo_Snl->mi32_Current, 1);
  EXPECT_EQ(SNL_StatusGet_C(mpo_Snl), 1);
}

// In this mode the sync point is the end of the sound, 10000. From 9000 that is 1 s away, and a
// fade-in start of -0.25 puts the next sound's start at 0.75 s.
TEST_F(Linker, SyncMode2StartsTheIncomingSegmentRelativeToTheEnd) {
  Link(0, 2, 2, -0.25f);
  SLib_instance* a = mpo_Snl->Start(10);
  ASSERT_NE(a, nullptr);
  Probe(a)->mu32_At = 9000;
  SLib_instance* c = mpo_Snl->Start(30);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(mpo_Snl->mu32_SyncTarget, 10000u);
  EXPECT_FLOAT_EQ(mpo_Snl->mf32_Clock, -1.0f);
  EXPECT_NEAR(StartsIn(c), 0.75f, 0.01f);
}

// From 900 the marker at 1000 is 0.1 s away, less than the 0.5 s lead. A looping sound therefore
// waits for the marker after the wrap: 10000 - 900 + 1000 = 10100 samples, so the clock is -10.1.
TEST_F(Linker, OnALoopingSoundWithMarkersTooCloseItWaitsForTheNextLoop) {
  for (u32 loop : {1u, 0u}) {
    SCOPED_TRACE(loop);
    mpo_A->mpt_Data->mat_Markers.resize(1);  // beat1 at 1000
    // The graph outlives the loop body, so the transition is added only on the first pass; Reinit
    // below resets the linker for the second.
    if (mo_Graph.u32_TransitionCount == 0) Link(0, 1, 1, -0.5f);
    mpo_Snl->Reinit();
    SLib_instance* a = mpo_Snl->Start(10);
    ASSERT_NE(a, nullptr);
    a->mu32_Loop = loop;
    Probe(a)->mu32_At = 900;
    ASSERT_NE(mpo_Snl->Start(20), nullptr);
    if (loop == 0) {
      // No marker to wait for: the transition runs at once.
      EXPECT_EQ(mpo_Snl->mu32_State, SNL_kStateCrossfading);
      continue;
    }
    EXPECT_FLOAT_EQ(mpo_Snl->mf32_Clock, -10.1f);
    Probe(a)->mu32_At = 990;  // the marker of this loop is not the point
    Frame();
    EXPECT_EQ(mpo_Snl->mu32_State, SNL_kStateWaiting);
    // Still counted through the wrap: 10000 - 990 + 1000 = 10010 samples. Only when the position
    // falls back to 100 does the distance become the plain 900.
    EXPECT_FLOAT_EQ(mpo_Snl->mf32_Clock, -10.01f);
    Probe(a)->mu32_At = 100;  // wrapped
    Frame();
    EXPECT_FLOAT_EQ(mpo_Snl->mf32_Clock, -0.9f);
    Probe(a)->mu32_At = 950;
    Frame();
    EXPECT_EQ(mpo_Snl->mu32_State, SNL_kStateCrossfading);
  }
}

// Interrupts a running crossfade in two ways: back to the segment being left, and on to a third
// one. In both, the sound that loses its role becomes the previous one and falls from its present
// level, so no volume jumps.
TEST_F(Linker, AnInterruptionReleasesTheOutgoingSoundAndRampsTheCurrentOneBack) {
  Link(0, 1, 0, 0.0f);
  Link(1, 0, 0, 0.0f);
  Link(1, 2, 0, 0.0f);
  // Going back to the current segment: status 1 while the ramp runs.
  SLib_instance* a = mpo_Snl->Start(10);
  SLib_instance* b = mpo_Snl->Start(20);
  ASSERT_NE(b, nullptr);
  Frame();
  Frame();
  const i32 level = mpo_Snl->mi32_CurrentLevel;
  EXPECT_EQ(level, Level(-100.0 * mpo_Snl->mf32_Clock));
  const i32 incoming = mpo_Snl->mi32_NextLevel;
  // Returns 0 because no new sound is started: a keeps its role and is only ramped back up.
  EXPECT_EQ(SNL_Start_C(mpo_Snl, 10), 0);
  EXPECT_EQ(SNL_StatusGet_C(mpo_Snl), 1);
  EXPECT_EQ(mpo_Snl->mpo_CurrentMain, a);
  EXPECT_EQ(mpo_Snl->mpo_PreviousMain, b);
  // Rates are hundredths of a decibel per second. At clock 0.2 the level is -1999, so a return of
  // 1 s gives 1999. The incoming sound at -7999 falls to -10000 over 2 s, which gives -1000.
  EXPECT_EQ(mpo_Snl->mi32_ReturnRate, static_cast<i32>(-level / 1.0 + 0.5));
  EXPECT_EQ(mpo_Snl->mi32_ReleaseRate, static_cast<i32>((-10000.0 - incoming) / 2.0 + 0.5));
  Frame();
  // The ramp is added to the level held at the interruption: with a rate of 1999 one frame adds
  // 200, so -1999 becomes -1799.
  EXPECT_EQ(a->mi32_FrameVolume, static_cast<i32>(0.1 * mpo_Snl->mi32_ReturnRate + 0.5) + level);
  EXPECT_EQ(b->mi32_FrameVolume, static_cast<i32>(0.1 * mpo_Snl->mi32_ReleaseRate + 0.5) + incoming);
  for (int frame = 0; frame < 12 && mpo_Snl->mu32_State == SNL_kStateReturning; ++frame) Frame();
  EXPECT_EQ(mpo_Snl->mu32_State, SNL_kStatePlaying);

  // On to a third segment: the outgoing one falls, the transition goes on.
  mpo_Snl->Reinit();
  a = mpo_Snl->Start(10);
  b = mpo_Snl->Start(20);
  Frame();
  const i32 outgoing = mpo_Snl->mi32_CurrentLevel;
  // This uses the transition from 1 to 2, since the segment that was coming in now counts as the
  // current one. The first sound falls over the release length of 2 s from the level it had
  // reached.
  SLib_instance* c = mpo_Snl->Start(30);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(SNL_StatusGet_C(mpo_Snl), 2);
  EXPECT_EQ(mpo_Snl->mpo_PreviousMain, a);
  EXPECT_EQ(mpo_Snl->mpo_CurrentMain, b);
  EXPECT_EQ(mpo_Snl->mpo_NextMain, c);
  EXPECT_EQ(mpo_Snl->mi32_ReleaseRate, static_cast<i32>((-10000.0 - outgoing) / 2.0 + 0.5));
  Frame();
  EXPECT_EQ(a->mi32_FrameVolume, static_cast<i32>(0.1 * mpo_Snl->mi32_ReleaseRate + 0.5) + outgoing);
}

TEST_F(Linker, StartingTheCurrentSegmentRestartsItWhenIdleAndFindsNoTransitionWhilePlaying) {
  SLib_instance* a = mpo_Snl->Start(10);
  ASSERT_NE(a, nullptr);
  // The library's frame carries out the start, so the linker then sees a playing sound.
  mpo_Lib->OneFrame(1);  // it plays
  // While the segment plays, starting it again needs a transition from node 0 to itself, and the
  // row holds none.
  EXPECT_EQ(mpo_Snl->Start(10), nullptr);
  EXPECT_EQ(mpo_Snl->Start(99), nullptr);  // no node has the id
  EXPECT_EQ(SNL_StatusGet_C(mpo_Snl), 1);
  SNL_Stop_C(mpo_Snl);
  EXPECT_EQ(mpo_Snl->mu32_State, SNL_kStateStopping);
  EXPECT_EQ(SNL_StatusGet_C(mpo_Snl), 1);
  // The stop is only noticed by the linker's next Apply, so until then the status stays 1.
  Frame();  // the stopped sound ended: idle
  EXPECT_EQ(mpo_Snl->mu32_State, SNL_kStateIdle);
  EXPECT_EQ(SNL_StatusGet_C(mpo_Snl), 0);
  const i32 handle = SNL_Start_C(mpo_Snl, 10);
  ASSERT_NE(handle, 0);
  EXPECT_EQ(SLib_po_GetInstance(static_cast<u32>(handle)), mpo_Snl->mpo_CurrentMain);
  EXPECT_EQ(mpo_Snl->mi32_Current, 0);
  const MTH_tt_Vector3 at{1.0f, 2.0f, 3.0f};
  // The native takes a non-const pointer, hence the cast. The position must reach the current main
  // sound.
  SNL_PosSet_C(mpo_Snl, const_cast<MTH_tt_Vector3*>(&at));
  EXPECT_EQ(mpo_Snl->mpo_CurrentMain->mt_FixedPosition.y, 2.0f);
}

}  // namespace
}  // namespace snltest
