// Bind shapes: inside tests, progressions, positions, side points and pan
// angles, one table per kind, on slots built in code.

#include <cmath>

#include "math/math_matrix44.h"
#include "math/math_transforms.h"
#include "sound/snf_modifier.h"
#include "visual/k3d_geometric.h"
#include "zone_test_support.h"

namespace zonetest {
namespace {

using V3 = MTH_tt_Vector3;

class BindShapes : public ZoneTest {
 protected:
  void SetUp() override {
    ZoneTest::SetUp();
    mo_Snf.mpo_Zon.reset(new ZON_Zon(2, 0, nullptr, nullptr));
    // Side points need a zone mesh.
    mo_Snf.mpo_Zon->mpo_Mesh = &mo_Mesh;
  }
  void TearDown() override {
    mo_Snf.mpo_Zon.reset();
    ZoneTest::TearDown();
  }

  // A slot of the kind with its points (pairs of them), widths, angles and a
  // box from (-20, -20, -10) to (20, 20, 10).
  static std::unique_ptr<ZON_ASlot_SNDFxBind> Slot(u32 kind, std::vector<V3> points, std::vector<f32> widths = {},
                                                   std::vector<f32> angles = {}) {
    std::unique_ptr<ZON_ASlot_SNDFxBind> slot(new ZON_ASlot_SNDFxBind);
    slot->mu32_Kind = kind;
    if (points.size() % 2) points.push_back(V3{});
    EXPECT_EQ(slot->b_SetPoints(points.data(), static_cast<u32>(points.size() / 2)), 1u);
    if (!widths.empty()) {
      EXPECT_EQ(slot->b_SetWidths(widths.data(), static_cast<u32>(widths.size())), 1u);
    }
    if (!angles.empty()) {
      EXPECT_EQ(slot->b_SetAngles(angles.data(), static_cast<u32>(angles.size())), 1u);
    }
    slot->mt_Box = MTH_tt_Box{{0, 0, 0}, {-20, -20, -10}, {20, 20, 10}};
    return slot;
  }

  u32 Inside(const ZON_ASlot_SNDFxBind& slot, V3 listener) {
    mo_Snf.mt_ListenerLocal = listener;
    return mo_Snf.b_InsideBind(&slot);
  }
  f32 Progression(const ZON_ASlot_SNDFxBind& slot, V3 listener) {
    mo_Snf.mt_ListenerLocal = listener;
    return mo_Snf.f32_Progression(&slot);
  }
  const SNF_tt_Face& Face() const { return mo_Snf.mat_Faces[0]; }

  K3D_geometric mo_Mesh;
  SNF mo_Snf;
};

void ExpectNear(const V3& a, const V3& b, const char* name) {
  EXPECT_NEAR(a.x, b.x, 1e-4) << name;
  EXPECT_NEAR(a.y, b.y, 1e-4) << name;
  EXPECT_NEAR(a.z, b.z, 1e-4) << name;
}

// Segment (0,0,0)-(10,0,0) of radius 2; side points (5,5,0) and (5,-5,0).
TEST_F(BindShapes, SegmentIsStrictAtItsRadiusAndEnds) {
  auto slot = Slot(ZON_kBindSegment, {{0, 0, 0}, {10, 0, 0}, {5, 5, 0}, {5, -5, 0}}, {2});
  const struct {
    V3 listener;
    u32 inside;
  } cases[] = {{{5, 2, 0}, 0},   {{5, 1.9f, 0}, 1}, {{0, 0, 0}, 0},   {{10, 0, 0}, 0},
               {{5, 0, 1.9f}, 1}, {{5, 0, 2.5f}, 0}, {{0.1f, 0, 0}, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(Inside(*slot, c.listener), c.inside) << c.listener.x << "," << c.listener.y << "," << c.listener.z;

  // A listener below the box's floor is never inside.
  slot->mt_Box.t_Min.z = 1;
  EXPECT_EQ(Inside(*slot, {5, 0, 0.5f}), 0u);
  slot->mt_Box.t_Min.z = -10;

  // Progression and positions through the zone matrix.
  mo_Snf.mpo_Zon->mt_Matrix.t_Translation = V3{100, 0, 0};
  EXPECT_NEAR(Progression(*slot, {2.5f, 1, 0}), 0.25f, 1e-6);
  EXPECT_EQ(Progression(*slot, {-3, 0, 0}), 0.f);
  EXPECT_EQ(Progression(*slot, {13, 0, 0}), 1.f);
  ExpectNear(Face().t_FirstPosition, {100, 0, 0}, "first");
  ExpectNear(Face().t_SecondPosition, {110, 0, 0}, "second");
  V3 a, b;
  ASSERT_EQ(mo_Snf.b_GetSidePoints(slot.get(), &a, &b), 1u);
  ExpectNear(a, {5, 5, 0}, "side A");
  ExpectNear(b, {5, -5, 0}, "side B");

  // A segment of no length contains nothing.
  auto point = Slot(ZON_kBindSegment, {{1, 1, 0}, {1, 1, 0}}, {5});
  EXPECT_EQ(Inside(*point, {1, 1, 0}), 0u);
}

TEST_F(BindShapes, RailsIncludeTheirEndsAndInterpolateBetweenRails) {
  auto rail = Slot(ZON_kBindRails, {{0, 0, 0}, {0, 10, 0}});
  const struct {
    V3 listener;
    u32 inside;
  } cases[] = {{{0, 10, 0}, 1}, {{0, 0, 0}, 1}, {{3, 0, 0}, 1}, {{0, 10.5f, 0}, 0}, {{0, -0.1f, 0}, 0}};
  for (const auto& c : cases) EXPECT_EQ(Inside(*rail, c.listener), c.inside) << c.listener.x << "," << c.listener.y;
  EXPECT_NEAR(Progression(*rail, {2, 2.5f, 0}), 0.25f, 1e-6);
  EXPECT_EQ(Progression(*rail, {0, 12, 0}), 1.f);
  V3 a, b;
  ASSERT_EQ(mo_Snf.b_GetSidePoints(rail.get(), &a, &b), 1u);
  ExpectNear(b, {0, 10, 0}, "side B");

  // Two rails: at (5, 5) the nearer rail (0,0)-(0,10) is blended 0.4 of
  // the way toward (10,0)-(10,20), giving the rail (4,0)-(4,14).
  auto rails = Slot(ZON_kBindRails, {{0, 0, 0}, {0, 10, 0}, {10, 0, 0}, {10, 20, 0}});
  V3 start, end;
  const V3 q{5, 5, 0};
  ASSERT_EQ(mo_Snf.InterpolateRail(rails.get(), &q, &start, &end), 1u);
  ExpectNear(start, {4, 0, 0}, "start");
  ExpectNear(end, {4, 14, 0}, "end");
  EXPECT_NEAR(Progression(*rails, q), 5.f / 14.f, 1e-6);

  // No rail: never inside, no side points.
  auto none = Slot(ZON_kBindRails, {});
  EXPECT_EQ(Inside(*none, {0, 0, 0}), 0u);
  EXPECT_EQ(mo_Snf.b_GetSidePoints(none.get(), &a, &b), 0u);
}

// Doorway: the square quad (10,0) (0,0) (0,10) (10,10); side A below y = 0,
// side B above y = 10; bands of 2, corner sectors of a quarter turn.
TEST_F(BindShapes, DoorwayRegionsGiveTheirProgressions) {
  const f32 quarter = 1.5707964f;
  auto slot = Slot(ZON_kBindDoorway, {{10, 0, 0}, {0, 0, 0}, {10, 10, 0}, {0, 10, 0}}, {2, 2, 2, 2},
                   {quarter, quarter, quarter, quarter});
  const struct {
    const char* name;
    V3 listener;
    u32 inside;
    f32 progression;
  } cases[] = {
      {"main quad", {3, 7, 0}, 1, 0.5f},
      {"main quad corner", {9.9f, 0.1f, 4}, 1, 0.5f},
      {"band A", {5, -1, 0}, 1, 0.25f},
      {"band A edge", {5, -2, 0}, 1, 0.0f},
      {"band B", {5, 11, 0}, 1, 0.75f},
      {"sector S0", {11, -1, 0}, 1, (1 - std::sqrt(2.f) / 2) * 0.5f},
      {"beyond band A", {5, -2.5f, 0}, 0, 0.0f},
      {"beyond band B", {5, 12.5f, 0}, 0, 1.0f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Inside(*slot, c.listener), c.inside) << c.name;
    EXPECT_NEAR(Progression(*slot, c.listener), c.progression, 1e-5) << c.name;
  }
  Progression(*slot, {5, -1, 0});
  ExpectNear(Face().t_SecondPosition, {5, 0, 0}, "band A position");
  Progression(*slot, {5, 11, 0});
  ExpectNear(Face().t_FirstPosition, {5, 10, 0}, "band B position");
  Progression(*slot, {11, -1, 0});
  ExpectNear(Face().t_SecondPosition, {10, 0, 0}, "sector position");

  V3 a, b;
  ASSERT_EQ(mo_Snf.b_GetSidePoints(slot.get(), &a, &b), 1u);
  ExpectNear(a, {5, -2, 0}, "side A");
  ExpectNear(b, {5, 12, 0}, "side B");
}

// Emitter: the quad (0,0) (10,0) (10,10) (0,10); side A its bottom edge,
// side B its top edge; inner 1 and outer 4 on both sides.
TEST_F(BindShapes, EmitterWeighsDistanceAndDirection) {
  auto slot = Slot(ZON_kBindEmitter, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, {1, 4, 1, 4});
  EXPECT_EQ(Inside(*slot, {5, 5, 0}), 1u);
  EXPECT_EQ(Inside(*slot, {-3, 5, 0}), 1u);  // the quad stretched by 4 along the edges
  EXPECT_EQ(Inside(*slot, {5, -2, 0}), 1u);
  EXPECT_EQ(Inside(*slot, {5, -5, 0}), 0u);
  EXPECT_EQ(Inside(*slot, {5, 13.9f, 0}), 1u);
  EXPECT_EQ(Progression(*slot, {5, 5, 0}), 0.5f);
  // Below the middle: distance 2 between 1 and 4 gives 2/3, straight on
  // (direction term 1): 0.5 x 2/3.
  EXPECT_NEAR(Progression(*slot, {5, -2, 0}), 1.f / 3.f, 1e-5);
  ExpectNear(Face().t_SecondPosition, {5, 0, 0}, "nearest point of side A");
  EXPECT_NEAR(Progression(*slot, {5, 12, 0}), 1.f - 1.f / 3.f, 1e-5);
  ExpectNear(Face().t_FirstPosition, {5, 10, 0}, "nearest point of side B");
  // The weight's parts: within the inner distance 1; beyond the outer 0.
  const V3 s{0, 0, 0}, e{10, 0, 0};
  const V3 near{5, -0.5f, 0}, far{5, -5, 0};
  EXPECT_NEAR(SNF_f32_EmitterWeight(&near, &s, &e, 1, 4, 0, 0), 1.f, 1e-6);
  EXPECT_EQ(SNF_f32_EmitterWeight(&far, &s, &e, 1, 4, 0, 0), 0.f);

  V3 a, b;
  ASSERT_EQ(mo_Snf.b_GetSidePoints(slot.get(), &a, &b), 1u);
  ExpectNear(a, {5, -4, 0}, "side A");
  ExpectNear(b, {5, 14, 0}, "side B");
}

// Polygon band: the square (0,0) (10,0) (10,10) (0,10) with widths
// (1, 3, 1, 3); outside the square is the side where c < 0.
TEST_F(BindShapes, PolygonBandProgressesAcrossItsEdges) {
  auto slot = Slot(ZON_kBindPolygonBand, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {}, {}, {}, {}},
                   {1, 3, 1, 3});
  slot->mpt_Tree.reset(new ZON_tt_BoxNode);
  slot->mpt_Tree->pu16_Edges = MEM_Owned<u16>::Alloc(5);
  const u16 edges[] = {4, 0, 1, 2, 3};
  for (u32 i = 0; i < 5; ++i) slot->mpt_Tree->pu16_Edges[i] = edges[i];
  mo_Snf.SizeScratch();

  const struct {
    const char* name;
    V3 listener;
    f32 progression;
  } cases[] = {
      {"outside within 1", {5, -0.5f, 0}, 0.5f}, {"inside within 1", {5, 0.5f, 0}, 0.5f},
      {"outside at 3", {5, -3, 0}, 0.0f},        {"inside at 3", {5, 3, 0}, 1.0f},
      {"inside at 2", {5, 2, 0}, 0.75f},         {"outside at 2", {5, -2, 0}, 0.25f},
      {"corner", {-1, -1, 0}, (3 - std::sqrt(2.f)) / 4},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Inside(*slot, c.listener), 1u) << c.name;
    EXPECT_NEAR(Progression(*slot, c.listener), c.progression, 1e-5) << c.name;
  }
  EXPECT_EQ(Inside(*slot, {5, -3.5f, 0}), 0u);
  Inside(*slot, {5, -0.5f, 0});
  Progression(*slot, {5, -0.5f, 0});
  ExpectNear(Face().t_SecondPosition, {5, -1, 0}, "outside position");
  Inside(*slot, {5, 2, 0});
  Progression(*slot, {5, 2, 0});
  ExpectNear(Face().t_FirstPosition, {5, 1, 0}, "inside position");

  V3 a, b;
  ASSERT_EQ(mo_Snf.b_GetSidePoints(slot.get(), &a, &b), 1u);
  const f32 d = 3 / std::sqrt(2.f);
  ExpectNear(a, {-d, -d, 0}, "side A");
  ExpectNear(b, {d, d, 0}, "side B");

  // Edge indices the polygon lacks are skipped.
  slot->mpt_Tree->pu16_Edges[1] = 9;
  EXPECT_EQ(Inside(*slot, {5, -0.5f, 0}), 0u);
  EXPECT_EQ(Inside(*slot, {10.5f, 5, 0}), 1u);
  EXPECT_NEAR(Progression(*slot, {10.5f, 5, 0}), 0.5f, 1e-6);

  // Two pairs make no polygon.
  slot->mu32_PairCount = 2;
  EXPECT_EQ(Inside(*slot, {0.5f, 5, 0}), 0u);
}

TEST_F(BindShapes, PolygonBandDescendsItsBoxTree) {
  auto slot = Slot(ZON_kBindPolygonBand, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {}, {}, {}, {}},
                   {1, 3, 1, 3});
  slot->mpt_Tree.reset(new ZON_tt_BoxNode);
  auto leaf = [](f32 minX, f32 maxX, u16 edge) {
    std::unique_ptr<ZON_tt_BoxNode> node(new ZON_tt_BoxNode);
    node->t_Box = MTH_tt_Box{{0, 0, 0}, {minX, -5, 0}, {maxX, 15, 0}};
    node->pu16_Edges = MEM_Owned<u16>::Alloc(2);
    node->pu16_Edges[0] = 1;
    node->pu16_Edges[1] = edge;
    return node;
  };
  slot->mpt_Tree->pt_First = leaf(-5, 5, 3);
  slot->mpt_Tree->pt_Second = leaf(5, 15, 1);
  EXPECT_EQ(Inside(*slot, {0.5f, 5, 0}), 1u);
  EXPECT_EQ(mo_Snf.mapt_Leaf[0], slot->mpt_Tree->pt_First.get());
  EXPECT_EQ(Inside(*slot, {9.5f, 5, 0}), 1u);
  EXPECT_EQ(mo_Snf.mapt_Leaf[0], slot->mpt_Tree->pt_Second.get());
  EXPECT_EQ(Inside(*slot, {5, 0.5f, 0}), 0u);  // edge 0 is in neither leaf
}

// A bind record without a slot never contains the listener.
TEST_F(BindShapes, RecordWithoutSlotIsNeverEntered) {
  ZON_tt_Area record;
  ZON_Zon::Init(&record);
  EXPECT_EQ(record.po_BindSlot(), nullptr);
  EXPECT_EQ(mo_Snf.b_InsideBind(record.po_BindSlot()), 0u);
  EXPECT_EQ(mo_Snf.f32_Progression(nullptr), 0.f);
}

// Pan angles across the doorway of the doorway test; the listener faces
// +x (its Y axis) unless the case says +y.
TEST_F(BindShapes, PanAngleFollowsTheSectionAtTheProgression) {
  const V3 x0{10, 0, 0}, x1{0, 0, 0}, x2{10, 10, 0}, x3{0, 10, 0};
  const struct {
    const char* name;
    f32 p;
    V3 listener;
    bool facingY;
    f32 degrees;
  } cases[] = {
      {"p 0.25 across edge X0-X1", 0.25f, {5, -1, 0}, false, 90.f},
      {"p 0.75 past X2", 0.75f, {12, 11, 0}, false, 26.565051f},
      {"p 0.5 across the section", 0.5f, {5, 3, 0}, false, 90.f},
      {"p 0.5 past the section's end", 0.5f, {-1, 3, 0}, true, -90.f},
  };
  for (const auto& c : cases) {
    MTH_Matrix44SetIdentity(&mo_Snf.mt_ListenerMatrix);
    if (!c.facingY) {
      mo_Snf.mt_ListenerMatrix.m10 = 1;
      mo_Snf.mt_ListenerMatrix.m11 = 0;
    }
    mo_Snf.mt_ListenerLocal = c.listener;
    EXPECT_NEAR(mo_Snf.f32_PanAngle(&x0, &x1, &x2, &x3, c.p), c.degrees, 1e-3) << c.name;
  }
  // A panning doorway stores its angle with its progression.
  auto slot = Slot(ZON_kBindDoorway, {x0, x1, x2, x3}, {2, 2, 2, 2});
  slot->mu32_Flags = ZON_kBindPanning;
  mo_Snf.mt_ListenerMatrix.m10 = 1;
  mo_Snf.mt_ListenerMatrix.m11 = 0;
  Progression(*slot, {5, -1, 0});
  EXPECT_NEAR(Face().f32_PanAngle, 90.f, 1e-3);
}

}  // namespace
}  // namespace zonetest
