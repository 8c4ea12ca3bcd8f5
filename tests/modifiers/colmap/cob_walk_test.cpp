// Mesh walks over strips of unit squares: each walk parameter ends a walk
// with its result record.

#include <cstring>
#include <functional>

#include "cob_test_support.h"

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

}  // namespace
}  // namespace coltest
