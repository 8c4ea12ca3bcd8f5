// Mesh walks over strips of unit squares: each walk parameter ends a walk
// with its result record.

#include <cstring>
#include <functional>

#include "cob_test_support.h"
#include "modifiers/collision/dyn_modifier.h"

namespace coltest {
namespace {

using ColWalk = ColTest;

VID_tt_MeshReaperParams_& Params() { return VID_gst_MeshReaperParams; }
void SetI(u32 k, u32 flag) { Params().ast_Int[k] = {flag, 1}; }
void SetF(u32 k, f32 value, u32 flag) { Params().ast_Float[k] = {flag, value}; }

V3 SecondNormal() {
  V3 n;
  std::memcpy(&n, VID_gst_MeshReaperResult.au32_Reserved, sizeof n);
  return n;
}

TEST_F(ColWalk, EachParameterEndsTheWalkWithItsRecord) {
  enum Kind { kFlat, kSplit, kSlope, kIds };
  struct Case {
    const char* what;
    Kind mesh;
    u32 squares;
    std::function<void()> set;
    u32 result;
    f32 x;        // final point
    i32 element;  // result element and triangle
    i32 triangle;
    bool blocked;  // a blocking triangle with the edge of points 10 and 11
  };
  const Case cases[] = {
      {"defaults: at most 99 edges", kFlat, 60, [] {}, 1, 49.5f, 0, 98, false},
      {"the border", kFlat, 10, [] {}, 0, 10.0f, -1, -1, false},
      {"I6 = 2 crosses one edge", kFlat, 10, [] { Params().i32_Param6 = 2; }, 1, 0.5f, 0, 0, false},
      {"I6 = 1 reports nothing", kFlat, 10, [] { Params().i32_Param6 = 1; }, 0, 0.5f, -1, -1, false},
      {"I6 above 256 is 256", kFlat, 200, [] { Params().i32_Param6 = 1000; }, 1, 127.5f, 0, 254, false},
      {"I0 another element, flag 1", kSplit, 10, [] { SetI(0, 1); }, 1, 5.0f, 1, 1, true},
      {"I0 another element, flag 0", kSplit, 10, [] { SetI(0, 0); }, 0, 5.0f, 1, 1, true},
      {"I1 a slope, flag 0", kSlope, 10, [] { SetI(1, 0); }, 0, 5.0f, 0, 11, true},
      {"I2 flat at the start", kFlat, 10, [] { SetI(2, 1); }, 1, 0.2f, 0, 1, false},
      {"I3 first ids differ", kIds, 10, [] { SetI(3, 1); }, 1, 5.0f, 0, 11, true},
      {"I4 second ids differ", kIds, 10, [] { SetI(4, 0); }, 0, 5.0f, 0, 11, true},
      {"F1 a crease", kSlope, 10, [] { SetF(1, 0.5f, 1); }, 1, 5.0f, 0, 11, true},
      {"F2 distance, flag 0", kFlat, 10, [] { SetF(2, 3.2f, 0); }, 0, 3.5f, 0, 7, false},
      {"F2 distance, flag 1", kFlat, 10, [] { SetF(2, 3.2f, 1); }, 1, 3.5f, 0, 6, false},
      {"F3 height, flag 1", kSlope, 10, [] { SetF(3, 1.0f, 1); }, 1, 5.5f, 0, 10, false},
      {"F4 with I2: a steep face counts as flat", kSlope, 10,
       [] {
         SetF(0, 2.0f, 0);
         SetF(4, 0.5f, 0);
         SetI(2, 0);
       },
       0, 5.0f, 0, 11, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViD::ReinitMeshReaperParams(&Params());
    K3D_geometric* mesh = c.mesh == kSplit   ? Strip(c.squares, 5)
                          : c.mesh == kSlope ? Strip(c.squares, 0xFFFF, 5)
                                             : Strip(c.squares);
    if (c.mesh == kIds)
      for (u32 t = 0; t < 2 * c.squares; ++t)
        mesh->b_SetGMatID(0, t, static_cast<u16>(t < 10 ? 1 : 2), static_cast<u16>(t < 10 ? 3 : 4));
    OBJ* owner = Owner({0, 0, 0});
    c.set();
    V3 start{0.2f, 0.5f, 0}, a{1, 0, 0}, b{0, 0, -1};
    VID_gst_MeshReaperResult = ViD_tt_RayCast{};
    VID_gst_MeshReaperResult.ai32_SpareCache[0] = VID_gst_MeshReaperResult.ai32_SpareCache[1] = -1;
    EXPECT_EQ(COB_u32_MeshWalk(owner, &start, &a, &b, mesh, 0, 1), c.result);
    const ViD_tt_RayCast& r = VID_gst_MeshReaperResult;
    EXPECT_NEAR(r.st_HitPosition.x, c.x, 1e-4f);
    EXPECT_NEAR(r.st_HitPosition.y, 0.5f, 1e-4f);
    EXPECT_EQ(r.i32_Element, c.element);
    EXPECT_EQ(r.i32_Triangle, c.triangle);
    EXPECT_EQ(r.ai32_SpareCache[0], c.blocked ? 10 : -1);
    EXPECT_EQ(r.ai32_SpareCache[1], c.blocked ? 11 : -1);
    if (c.element < 0 && c.result == 0 && c.x != 10.0f) {
      EXPECT_EQ(r.st_HitNormal.z, 0.0f);  // no triangle left
    } else {
      // The normal of the last triangle left (the slope rises at 70 degrees).
      EXPECT_NEAR(r.st_HitNormal.z, c.x > 5.0f && c.mesh == kSlope ? 0.34202f : 1.0f, 1e-5f);
    }
    if (c.blocked) {
      EXPECT_GT(SecondNormal().z, 0.3f);
    }
  }
}

TEST_F(ColWalk, AFirstStepWithEveryEdgeBehindLeavesByTheNearest) {
  // The point lies past triangle 1 along the walk: its diagonal (x = 0.5)
  // and its left edge (x = 0) are both behind; the nearer one is taken.
  K3D_geometric* mesh = Strip(4);
  ViD::ReinitMeshReaperParams(&Params());
  Params().i32_Param6 = 2;
  V3 start{2.0f, 0.5f, 0}, a{1, 0, 0}, b{0, 0, -1};
  EXPECT_EQ(COB_u32_MeshWalk(Owner({0, 0, 0}), &start, &a, &b, mesh, 0, 1), 1u);
  EXPECT_NEAR(VID_gst_MeshReaperResult.st_HitPosition.x, 0.5f, 1e-5f);
  EXPECT_EQ(VID_gst_MeshReaperResult.i32_Triangle, 0);
}

TEST_F(ColWalk, ReaperStartsFromALiveMapOnly) {
  K3D_geometric* mesh = Strip(10);
  COB* map = Map(Owner({0, 0, 0}), mesh);
  ViD::ReinitMeshReaperParams(&Params());
  Params().i32_Param6 = 2;
  VID_gst_ScriptRayCast = ViD_tt_RayCast{};
  VID_gst_ScriptRayCast.po_HitModifier = map;
  VID_gst_ScriptRayCast.st_HitPosition = {0.2f, 0.5f, 0};
  VID_gst_ScriptRayCast.i32_Element = 0;
  VID_gst_ScriptRayCast.i32_Triangle = 1;
  V3 out, a{2, 0, 0}, b{0, 0, -3};
  EXPECT_EQ(COB_u32_MeshReaperCast(nullptr, &out, &a, &b, 0), 1u);
  EXPECT_FLOAT_EQ(out.x, 0.2f);  // the start point
  EXPECT_FLOAT_EQ(VID_gst_MeshReaperResult.st_HitPosition.x, 0.5f);
  EXPECT_FLOAT_EQ(a.x, 1.0f);  // directions normalised
  EXPECT_EQ(VID_gst_MeshReaperResult.po_HitModifier, map);
  // The same record once the map is gone: not walked, nothing read from it.
  mo_Maps.pop_back();
  delete map;
  out = {};
  EXPECT_EQ(COB_u32_MeshReaperCast(nullptr, &out, &a, &b, 0), 0u);
  EXPECT_FLOAT_EQ(out.x, 0.2f);
  VID_gst_ScriptRayCast = ViD_tt_RayCast{};
  VID_gst_MeshReaperResult = ViD_tt_RayCast{};
}

// Walks from the contact reports of an object's dynamics over a strip.
class ColWalkReports : public ColTest {
 protected:
  void SetUp() override {
    ColTest::SetUp();
    mpo_Map = Map(Owner({0, 0, 0}), Strip(10));
    mpo_Walker = Owner({0, 0, 2});
    mpo_Walker->ModifierListInsert(&mo_Dynamics);
    ViD::ReinitMeshReaperParams(&Params());
    Params().i32_Param6 = 2;  // one edge: the walk's end tells where it started
    VID_gst_MeshReaperResult = ViD_tt_RayCast{};
  }
  void TearDown() override {
    if (mpo_Walker != nullptr) mpo_Walker->ModifierListRemove(&mo_Dynamics);
    VID_gst_MeshReaperResult = ViD_tt_RayCast{};
    ColTest::TearDown();
  }

 public:  // for the case tables' set-up functions
  // A report at (x, 0.5, 0) on the map's triangle, chosen by the step when
  // `select`.
  void Report(u32 flags, f32 x, u32 triangle, bool select = true, MDF* hit = nullptr) {
    DYN_tt_Report r;
    r.po_Hit = hit != nullptr ? hit : mpo_Map;
    r.st_ContactPoint = {x, 0.5f, 0};
    r.u32_Element = 0;
    r.u32_Triangle = triangle;
    r.u32_Flags = flags;
    mo_Dynamics.pt_AddReport(r);
    if (select) mo_Dynamics.SelectReport(static_cast<i32>(mo_Dynamics.mo_Reports.size() - 1));
  }
  u32 Reap(u32 source, V3* out) {
    V3 a{1, 0, 0}, b{0, 0, -1};
    return COB_u32_MeshReaperCast(mpo_Walker, out, &a, &b, source);
  }

  COB* mpo_Map = nullptr;
  OBJ* mpo_Walker = nullptr;
  DYN mo_Dynamics;
};

TEST_F(ColWalkReports, GroundAndWallSourcesWalkFromTheChosenReport) {
  // Chosen oldest to newest: ground at 0.2, wall at 3.2, ground at 5.2,
  // wall-and-ground at 7.2; the newest report of all is a ground contact
  // the step did not choose.
  Report(DYN_kReportGround, 0.2f, 1);
  Report(DYN_kReportWall, 3.2f, 7);
  Report(DYN_kReportGround, 5.2f, 11);
  Report(DYN_kReportWall | DYN_kReportGround, 7.2f, 15);
  Report(DYN_kReportGround, 9.2f, 19, false);
  struct Case {
    const char* what;
    u32 source;
    i32 i5;
    u32 result;
    f32 start;  // the out point: the report's contact point (0: none)
    f32 end;    // where the walk stops: across the square's diagonal
    i32 triangle;
  };
  const Case cases[] = {
      {"ground, I5 -1 is the newest", 1, -1, 1, 7.2f, 7.5f, 14},
      {"ground, I5 0", 1, 0, 1, 7.2f, 7.5f, 14},
      {"ground, I5 1 the second newest", 1, 1, 1, 5.2f, 5.5f, 10},
      {"ground, I5 2 skips the wall", 1, 2, 1, 0.2f, 0.5f, 0},
      {"ground, I5 3: none", 1, 3, 0, 0.0f, 0.0f, 0},
      {"wall, I5 -1", 2, -1, 1, 7.2f, 7.5f, 14},
      {"wall, I5 1", 2, 1, 1, 3.2f, 3.5f, 6},
      {"wall, I5 2: none", 2, 2, 0, 0.0f, 0.0f, 0},
      {"another source", 3, -1, 0, 0.0f, 0.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViD::ReinitMeshReaperParams(&Params());
    Params().i32_Param6 = 2;
    Params().i32_Param5 = c.i5;
    VID_gst_MeshReaperResult = ViD_tt_RayCast{};
    V3 out{9, 9, 9};
    EXPECT_EQ(Reap(c.source, &out), c.result);
    EXPECT_FLOAT_EQ(out.x, c.start);
    const ViD_tt_RayCast& r = VID_gst_MeshReaperResult;
    if (c.result == 0) {
      EXPECT_EQ(r.po_HitModifier, nullptr);
      continue;
    }
    EXPECT_EQ(r.po_HitModifier, mpo_Map);
    EXPECT_EQ(r.i32_Shape, -1);
    EXPECT_NEAR(r.st_HitPosition.x, c.end, 1e-5f);
    EXPECT_EQ(r.i32_Triangle, c.triangle);
  }
}

TEST_F(ColWalkReports, NoWalkWithoutAUsableReport) {
  struct Case {
    const char* what;
    std::function<void(ColWalkReports&)> set;
    f32 start;      // the out point
    bool recorded;  // the report's hit modifier is in the result record
  };
  const Case cases[] = {
      {"no dynamics", [](ColWalkReports& t) { t.mpo_Walker->ModifierListRemove(&t.mo_Dynamics); }, 0.0f, false},
      {"no object", [](ColWalkReports& t) { t.mpo_Walker = nullptr; }, 0.0f, false},
      {"only a wall report", [](ColWalkReports& t) { t.Report(DYN_kReportWall, 3.2f, 7); }, 0.0f, false},
      {"a null hit modifier",
       [](ColWalkReports& t) {
         t.Report(DYN_kReportGround, 0.2f, 1);
         t.mo_Dynamics.mo_Reports.back().po_Hit = nullptr;
       },
       0.0f, false},
      {"a triangle outside the element", [](ColWalkReports& t) { t.Report(DYN_kReportGround, 0.2f, 20); }, 0.2f, true},
      {"the capsule's -1s", [](ColWalkReports& t) { t.Report(DYN_kReportGround, 0.2f, 0xFFFFFFFF); }, 0.2f, true},
      {"a hit that is no collision map",
       [](ColWalkReports& t) { t.Report(DYN_kReportGround, 0.2f, 1, true, &t.mo_Dynamics); }, 0.2f, true},
  };
  OBJ* const walker = mpo_Walker;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mpo_Walker = walker;
    if (DYN::po_Find(walker) == nullptr) walker->ModifierListInsert(&mo_Dynamics);
    mo_Dynamics.ClearReports();
    c.set(*this);
    VID_gst_MeshReaperResult = ViD_tt_RayCast{};
    V3 out{9, 9, 9};
    EXPECT_EQ(Reap(1, &out), 0u);
    EXPECT_FLOAT_EQ(out.x, c.start);
    EXPECT_EQ(VID_gst_MeshReaperResult.po_HitModifier != nullptr, c.recorded);
    EXPECT_FLOAT_EQ(VID_gst_MeshReaperResult.st_HitPosition.x, 0.0f);  // nothing walked
  }
  mpo_Walker = walker;
}

TEST_F(ColWalkReports, FlatnessMinusOneTakesTheWallAngle) {
  // I2 stops a walk that starts on a flat triangle. The strip's normal is
  // straight up: flat under the default angle, not flat under an angle of 1.
  Report(DYN_kReportGround, 0.2f, 1);
  for (const f32 angle : {0.5f, 1.0f}) {
    SCOPED_TRACE(angle);
    mo_Dynamics.mf32_WallCosAngle = angle;
    ViD::ReinitMeshReaperParams(&Params());
    Params().i32_Param6 = 2;
    SetI(2, 1);
    SetF(0, -1.0f, 0);
    V3 out;
    EXPECT_EQ(Reap(1, &out), 1u);
    EXPECT_FLOAT_EQ(Params().ast_Float[0].f32_Value, angle);
    EXPECT_NEAR(VID_gst_MeshReaperResult.st_HitPosition.x, angle == 1.0f ? 0.5f : 0.2f, 1e-5f);
  }
}

}  // namespace
}  // namespace coltest
