// The ray-cast tree: its build spread over frames within the time budget
// (an injected performance counter), stopping and starting again, the split
// rules, descent at a split plane, the depth limit, full leaves, and the
// layout of child cells.

#include "raycast_test_support.h"

namespace {

using raytest::CheckLayout;
using raytest::FakeCounter;
using raytest::Ray;
using raytest::RayCastScene;
using raytest::V3;

constexpr f32 kExtent = 40.0f;
constexpr u64 kMillisecond = 1000000;  // counter ticks (nanoseconds)

class RayCastTree : public RayCastScene {
 protected:
  void SetUp() override {
    RayCastScene::SetUp();
    FakeCounter::su64_Now = 0;
    FakeCounter::su64_Step = 0;
    FakeCounter::su32_Reads = 0;
  }

  // An object with a ray-cast box of its own (and a modifier, so that the
  // tree takes it), listed in the engine.
  OBJ* BoxObject(V3 min, V3 max) {
    OBJ* o = new OBJ;
    o->mu32_Control = OBJ_kControlApplyEnabled;
    o->b_AddModifier(NewModifier("m", o));
    auto* box = static_cast<OBJ_tt_RayCastBox*>(MEM_gpo_Main->p_Alloc(sizeof(OBJ_tt_RayCastBox)));
    *box = OBJ_tt_RayCastBox{min, 0.0f, max, V3{}, 0};
    o->mpst_RayCastBox = box;
    Engine().mst_OBJList.x_Add4(o);
    return o;
  }

  std::vector<OBJ*> Listed() {
    std::vector<OBJ*> out;
    for (u32 i = 0; i < Engine().u32_OBJGetCount(); ++i) out.push_back(Engine().po_OBJGetAt(i));
    return out;
  }
  std::string Layout() { return CheckLayout(Tree(), Listed()); }

  // Segment and box queries compared with brute force.
  void CheckQueries(u32 seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<f32> p(-kExtent, kExtent), size(0.0f, 20.0f);
    for (const Ray& r : RandomRays(20, seed, kExtent)) {
      V3 end;
      MTH_Vec3Add(&end, &r.st_Origin, &r.st_Vector);
      Tree().CollectSegment(&Tree().mo_Candidates, r.st_Origin, end);
      EXPECT_EQ(Once(Tree().mo_Candidates), SegmentReference(r.st_Origin, end));
      V3 min{p(random), p(random), p(random)};
      V3 max{min.x + size(random), min.y + size(random), min.z + size(random)};
      Engine().SearchAABB(&min, &max);
      EXPECT_EQ(Once(Tree().mo_SearchResults), BoxReference(min, max));
    }
  }

  // Starts the tree and runs updates with the counter advancing `step` per
  // read; returns the reads of each frame until the build is complete.
  std::vector<u32> BuildWithCounter(u64 step, bool checkQueries = false) {
    sys::SetPerformanceCounterSource(FakeCounter::Read);
    FakeCounter::su64_Step = step;
    Engine().StartRayCastOptim();
    std::vector<u32> reads;
    for (u32 frame = 0; frame < 5000; ++frame) {
      FakeCounter::su32_Reads = 0;
      Engine().UpdateRayCastOptim();
      if (Tree().mi32_State != 0) {
        EXPECT_EQ(FakeCounter::su32_Reads, 0u);  // requested: nothing built yet
        continue;
      }
      reads.push_back(FakeCounter::su32_Reads);
      if (checkQueries && frame % 7 == 0) CheckQueries(frame);
      if (Tree().mi32_StackTop < 0) break;
    }
    return reads;
  }
};

TEST_F(RayCastTree, TheBuildRunsOverFramesWithinTheBudget) {
  RandomScene(400, 10, kExtent);
  // 1 ms per counter read: a frame reads the start, then once after each
  // split; past 3 ms it stops, so four splits a frame.
  const std::vector<u32> reads = BuildWithCounter(kMillisecond, true);
  ASSERT_GT(reads.size(), 5u);
  for (u32 i = 0; i + 1 < reads.size(); ++i) EXPECT_EQ(reads[i], 5u) << "frame " << i;
  EXPECT_LE(reads.back(), 5u);
  const std::string overFrames = Layout();
  CheckQueries(1);

  // The same objects built at once give the same tree.
  Engine().StopRayCastOptim();
  EXPECT_EQ(BuildWithCounter(0).size(), 1u);
  EXPECT_EQ(Layout(), overFrames);

  // A split that takes longer than the budget: one split a frame.
  Engine().StopRayCastOptim();
  const std::vector<u32> slow = BuildWithCounter(5 * kMillisecond);
  for (u32 i = 0; i + 1 < slow.size(); ++i) EXPECT_EQ(slow[i], 2u) << "frame " << i;
  EXPECT_EQ(Layout(), overFrames);
}

TEST_F(RayCastTree, StoppingLeavesNothingAndStartingAgainRebuilds) {
  std::vector<OBJ*> objects = RandomScene(300, 11, kExtent);
  sys::SetPerformanceCounterSource(FakeCounter::Read);
  FakeCounter::su64_Step = kMillisecond;
  Engine().StartRayCastOptim();
  for (u32 i = 0; i < 4; ++i) Engine().UpdateRayCastOptim();
  ASSERT_EQ(Tree().mi32_State, 0);
  ASSERT_GE(Tree().mi32_StackTop, 0);  // mid-build
  V3 min{-5, -5, -5}, max{5, 5, 5};
  Engine().SearchAABB(&min, &max);
  Engine().AddToListObjectsRaycastMatrixChange(objects[0]);
  Engine().AddToListObjectsRaycastMatrixChange(objects[0]);
  EXPECT_NE(objects[0]->mu32_Status & OBJ_kStatusRayCastMove, 0u);

  Engine().StopRayCastOptim();
  EXPECT_EQ(Tree().mi32_State, -1);
  EXPECT_EQ(Tree().mi32_StackTop, -1);
  EXPECT_EQ(Tree().mo_Candidates.u32_GetMaxSize(), 0u);
  EXPECT_EQ(Engine().mst_RayCastMatrixChangeList.u32_GetCount(), 0u);
  for (OBJ* o : objects) {
    EXPECT_EQ(o->mpst_RayCastBox, nullptr);
    EXPECT_EQ(o->mu32_Status & OBJ_kStatusRayCastMove, 0u);
  }
  EXPECT_EQ(Layout(), "[]");  // one empty leaf
  // Off: updates do nothing, objects are neither inserted nor queued.
  FakeCounter::su32_Reads = 0;
  for (u32 i = 0; i < 5; ++i) Engine().UpdateRayCastOptim();
  EXPECT_EQ(FakeCounter::su32_Reads, 0u);
  EXPECT_EQ(Tree().mi32_State, -1);
  Engine().AddObjectToRayCastOptim(objects[1]);
  Engine().AddToListObjectsRaycastMatrixChange(objects[1]);
  EXPECT_EQ(objects[1]->mpst_RayCastBox, nullptr);
  EXPECT_EQ(Engine().mst_RayCastMatrixChangeList.u32_GetCount(), 0u);
  EXPECT_EQ(Layout(), "[]");

  // Started again (as an engine reinitialisation does): a whole tree.
  Engine().ReinitRayCastOptim();
  EXPECT_EQ(Tree().mi32_State, 2);
  FakeCounter::su64_Step = 0;
  for (u32 i = 0; i < 2; ++i) Engine().UpdateRayCastOptim();
  EXPECT_EQ(Tree().mi32_StackTop, -1);
  Layout();
  CheckQueries(2);
}

TEST_F(RayCastTree, RemovingAnObjectTakesItOutOfTheTreeAndTheMoveList) {
  std::vector<OBJ*> objects = RandomScene(200, 12, kExtent);
  BuildTree();
  OBJ* gone = objects[5];
  Engine().AddToListObjectsRaycastMatrixChange(gone);
  Engine().AddToListObjectsRaycastMatrixChange(objects[6]);
  Engine().AddToListObjectsRaycastMatrixChange(gone);
  Engine().RemoveObjectFromLists(gone);
  EXPECT_EQ(gone->mpst_RayCastBox, nullptr);
  ASSERT_EQ(Engine().mst_RayCastMatrixChangeList.u32_GetCount(), 1u);
  EXPECT_EQ(Engine().mst_RayCastMatrixChangeList.p_GetPointerAt(0), static_cast<void*>(objects[6]));
  std::vector<OBJ*> order = objects;
  order.erase(order.begin() + 5);
  const std::string layout = CheckLayout(Tree(), order);
  EXPECT_EQ(layout.find("-1,"), std::string::npos) << "the removed object is still in a leaf";
  CheckQueries(3);
}

TEST_F(RayCastTree, SplitsNeedFourElementsWhollyOnEachSide) {
  struct Case {
    const char* what;
    std::vector<std::pair<f32, f32>> boxes;  // along x; y and z in [0, 1]
    const char* layout;
  };
  const Case cases[] = {
      {"five apart", {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}}, "[0,1,2,3,4,]"},
      {"eight identical", std::vector<std::pair<f32, f32>>(8, {0, 1}), "[0,1,2,3,4,5,6,7,]"},
      {"eight apart",
       {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 11}, {12, 13}, {14, 15}},
       "(0:7.500000[0,1,2,3,][4,5,6,7,])"},
      {"gaps too narrow for their magnitude",
       {{1e6f, 1e6f},
        {1e6f + 0.25f, 1e6f + 0.25f},
        {1e6f + 0.5f, 1e6f + 0.5f},
        {1e6f + 0.75f, 1e6f + 0.75f},
        {1e6f + 1, 1e6f + 1},
        {1e6f + 1.25f, 1e6f + 1.25f},
        {1e6f + 1.5f, 1e6f + 1.5f},
        {1e6f + 1.75f, 1e6f + 1.75f}},
       "[0,1,2,3,4,5,6,7,]"},
      {"eight apart and one across",
       {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 11}, {12, 13}, {14, 15}, {0, 15}},
       "(0:7.500000[0,1,2,3,8,][4,5,6,7,8,])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Engine().StopRayCastOptim();  // frees the boxes of the last case's objects
    Engine().mst_OBJList.Clear();
    for (const auto& [lo, hi] : c.boxes) BoxObject(V3{lo, 0, 0}, V3{hi, 1, 1});
    BuildTree();
    EXPECT_EQ(Layout(), c.layout);
  }
  // The straddling object (the last case's) is listed once by a query that
  // crosses both leaves.
  const V3 from{-1, 0.5f, 0.5f}, to{16, 0.5f, 0.5f};
  Tree().CollectSegment(&Tree().mo_Candidates, from, to);
  EXPECT_EQ(Once(Tree().mo_Candidates).size(), 9u);
}

TEST_F(RayCastTree, ASegmentOnTheSplitPlaneDescendsOnlyWhereItReaches) {
  for (f32 x = 0; x < 16; x += 2) BoxObject(V3{x, 0, 0}, V3{x + 1, 1, 1});
  BuildTree();
  const u32 root = Tree().u32_GetWord(TOOkdTreeBase::kRoot);
  ASSERT_FALSE(TOOkdTreeBase::b_IsLeaf(root));
  const f32 x = TOOkdTreeBase::f32_SplitPosition(root);
  const std::vector<OBJ*> objects = Listed();
  auto stamped = [&] {
    std::string s;
    for (OBJ* o : objects) s += o->mpst_RayCastBox->u32_QueryStamp == Tree().mu32_QueryStamp ? '1' : '0';
    return s;
  };
  // Both ends at or above the split position: the high side only.
  Tree().CollectSegment(&Tree().mo_Candidates, V3{x, 0.5f, 0.5f}, V3{x + 20, 0.5f, 0.5f});
  EXPECT_EQ(stamped(), "00001111");
  // One end below: both sides.
  Tree().CollectSegment(&Tree().mo_Candidates, V3{x - 20, 0.5f, 0.5f}, V3{x, 0.5f, 0.5f});
  EXPECT_EQ(stamped(), "11111111");
  EXPECT_EQ(Tree().mo_Candidates.u32_GetCount(), 4u);

  // Boxes touching the split plane are kept where queries touching it look.
  OBJ* flat = BoxObject(V3{x, 0, 0}, V3{x, 1, 1});
  OBJ* below = BoxObject(V3{x - 0.1f, 0, 0}, V3{x, 1, 1});
  flat->mpst_RayCastBox->u32_QueryStamp = below->mpst_RayCastBox->u32_QueryStamp = 0;
  Engine().AddObjectToRayCastOptim(flat);
  Engine().AddObjectToRayCastOptim(below);
  V3 min{x, 0, 0}, max{x + 0.05f, 1, 1};
  Engine().SearchAABB(&min, &max);
  EXPECT_EQ(Once(Tree().mo_SearchResults), (std::set<OBJ*>{flat, below}));
  max.x = x;
  Engine().SearchAABB(&min, &max);
  EXPECT_EQ(Once(Tree().mo_SearchResults), (std::set<OBJ*>{flat, below}));
  Layout();
}

TEST_F(RayCastTree, NodesThirtyLevelsDownAreNotSplit) {
  for (f32 x = 0; x < 16; x += 2) BoxObject(V3{x, 0, 0}, V3{x + 1, 1, 1});
  Engine().mo_RayCastManager.mi32_State = 0;
  for (OBJ* o : Listed()) o->AddToRayCastKdTree();
  Tree().ComputeBounds();
  for (u32 top : {29u, 28u}) {
    SCOPED_TRACE(top);
    // The root as if it lay `top` levels down (the entries above it only
    // pop).
    for (u32 i = 0; i < top; ++i) Tree().mau32_StackSteps[i] = 4;
    Tree().mi32_StackTop = static_cast<i32>(top);
    Tree().mau32_StackNodes[top] = TOOkdTreeBase::kRoot;
    Tree().mast_StackMin[top] = Tree().mst_BoundsMin;
    Tree().mast_StackMax[top] = Tree().mst_BoundsMax;
    Tree().mau32_StackSteps[top] = 0;
    EXPECT_EQ(Tree().b_BuildStep(1000.0f), 1u);
    EXPECT_EQ(Tree().mi32_StackTop, -1);
    EXPECT_EQ(TOOkdTreeBase::b_IsLeaf(Tree().u32_GetWord(TOOkdTreeBase::kRoot)), top == 29 ? 1u : 0u);
  }
}

TEST_F(RayCastTree, AFullLeafRefusesTheElement) {
  static char elements[TOOkd_kMaxLeafElements + 1];
  const TOOkdVector min{0, 0, 0}, max{1, 1, 1};
  for (char& e : elements) Tree().TOOkdTreeBase::InsertInBox(TOOkdTreeBase::kRoot, &e, min, max);
  const TOOkdLeaf* leaf = Tree().pst_GetLeaf(Tree().u32_GetWord(TOOkdTreeBase::kRoot));
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->u16_Count, TOOkd_kMaxLeafElements);
  EXPECT_EQ(leaf->pp_Elements[TOOkd_kMaxLeafElements - 1], &elements[TOOkd_kMaxLeafElements - 1]);
  // Room again after a removal.
  EXPECT_EQ(Tree().TOOkdTreeBase::b_Remove(&elements[0], min, max), 1u);
  Tree().TOOkdTreeBase::InsertInBox(TOOkdTreeBase::kRoot, &elements[TOOkd_kMaxLeafElements], min, max);
  EXPECT_EQ(leaf->pp_Elements[TOOkd_kMaxLeafElements - 1], &elements[TOOkd_kMaxLeafElements]);
  Tree().Reset();
}

TEST(KdTreeCells, ChildCellsStayTogetherAfterTheirParent) {
  TOOkdTreeBase tree;
  tree.Init();
  auto ref = TOOkdTreeBase::u32_Ref;
  auto split = [&](u32 node) {
    u32 low = 0, high = 0;
    EXPECT_EQ(tree.SplitCell(node, &low, &high), 1u);
    return std::pair<u32, u32>{low, high};
  };
  auto children = [&](u32 node) {
    u32 low = 0, high = 0;
    tree.GetChildren(node, &low, &high);
    return std::pair<u32, u32>{low, high};
  };
  auto link = [&](u32 cell) { return tree.mo_Cells[cell].au32_Words[7]; };
  EXPECT_EQ(split(ref(0, 0)), (std::pair{ref(0, 1), ref(0, 2)}));
  EXPECT_EQ(split(ref(0, 2)), (std::pair{ref(0, 5), ref(0, 6)}));
  // A bottom word without child cells appends two.
  EXPECT_EQ(split(ref(0, 6)), (std::pair{ref(1, 0), ref(2, 0)}));
  EXPECT_EQ(link(0), (1u << 4) | 0x8u);
  // Cell 1 grows children of its own.
  split(ref(1, 0));
  split(ref(1, 1));
  EXPECT_EQ(split(ref(1, 3)), (std::pair{ref(3, 0), ref(4, 0)}));
  tree.mo_Cells[3].au32_Words[1] = 0xC3;  // markers that follow their cells
  tree.mo_Cells[4].au32_Words[1] = 0xC4;
  // Word 5 of cell 0 (bit 2) comes before word 6 (bit 3): its cells go in
  // first, and cell 1's children move up by two.
  EXPECT_EQ(split(ref(0, 5)), (std::pair{ref(1, 0), ref(2, 0)}));
  EXPECT_EQ(link(0), (1u << 4) | 0xCu);
  EXPECT_EQ(children(ref(0, 6)), (std::pair{ref(3, 0), ref(4, 0)}));
  EXPECT_EQ(link(3), (5u << 4) | 0x1u);
  EXPECT_EQ(children(ref(3, 3)), (std::pair{ref(5, 0), ref(6, 0)}));
  EXPECT_EQ(tree.mo_Cells[5].au32_Words[1], 0xC3u);
  EXPECT_EQ(tree.mo_Cells[6].au32_Words[1], 0xC4u);
  EXPECT_EQ(tree.mo_Cells[1].au32_Words[1], 0u);  // the new cells are zeroed
  EXPECT_EQ(tree.mo_Cells.u32_GetCount(), 7u);
}

}  // namespace
