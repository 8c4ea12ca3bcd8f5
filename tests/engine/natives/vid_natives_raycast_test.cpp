// Ray casts, collision queries, box searches and the mesh reaper from
// scripts: the hits of the engine's casts through the scripts' ray-cast
// record, filters cleared after each query, the reaper parameters reset
// after each reaper cast.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "math/math_transforms.h"
#include "modifiers/collision/cob_collision.h"
#include "natives_test_support.h"
#include "visual/k3d_geometric.h"
#include "world/obj_object.h"

namespace {

using nativestest::Key;
using nativestest::NativeCall;
using V3 = MTH_tt_Vector3;

class RayNatives : public nativestest::NativesTest {
 protected:
  void SetUp() override {
    NativesTest::SetUp();
    mpo_Engine->mo_RayCastManager.Init();
    VID_gst_ScriptRayCast = ViD_tt_RayCast{};
    VID_gst_MeshReaperResult = ViD_tt_RayCast{};
    ViD::ReinitMeshReaperParams(&VID_gst_MeshReaperParams);
    COB::mu16_RayCastType = 0;
  }
  void TearDown() override {
    VID_gst_ScriptRayCast = ViD_tt_RayCast{};
    mpo_Engine->ClearFilter();
    NativesTest::TearDown();
  }

  // An object at `position` carrying one collision map over a box of half
  // size 1, listed in the engine's object list.
  OBJ* BoxAt(V3 position) {
    auto* mesh = new K3D_geometric;
    mo_Meshes.emplace_back(mesh);
    EXPECT_EQ(mesh->b_AddBox(V3{1, 1, 1}, 0), 1u);
    OBJ* o = new OBJ;
    o->mu32_Control = OBJ_kControlApplyEnabled | OBJ_kControlIgnoreSectors;
    o->mu32_Status = 0;
    MTH_tt_TrMatrix m;
    MTH_TrMatrixSetIdentity(&m);
    MTH_TrMatrixSetTranslation(&m, &position);
    o->AllocMatrix(&m);
    auto* map = new COB;
    map->mpo_Owner = o;
    map->mpo_Mesh = mesh;
    mo_Modifiers.push_back(map);
    o->b_AddModifier(map);
    mpo_Engine->mst_OBJList.x_Add4(o);
    return o;
  }
  static COB* MapOf(OBJ* o) { return static_cast<COB*>(o->po_ModifierGetAt(0)); }

  u32 CastWorld(V3 origin, V3 ray, u32 flags = 0) { return NativeCall<u32>(Key(1700), origin, ray, flags); }
  u32 FilterCount() const {
    u32 n = 0;
    for (const ViD_tt_FilterSlot& s : mpo_Engine->mast_Filters) n += s.u32_Count;
    return n;
  }

  std::vector<std::unique_ptr<K3D_geometric>> mo_Meshes;
};

TEST_F(RayNatives, WorldAndObjectCastsGiveTheNearestHitAndItsFields) {
  OBJ* near = BoxAt(V3{10, 0, 0});
  OBJ* far = BoxAt(V3{20, 0, 0});
  EXPECT_EQ(CastWorld(V3{0, 0, 0}, V3{100, 0, 0}), sys::ToU32(MapOf(near)));
  const V3 pos = NativeCall<V3>(Key(1702));
  EXPECT_FLOAT_EQ(pos.x, 9.0f);
  EXPECT_FLOAT_EQ(NativeCall<V3>(Key(1703)).x, -1.0f);
  const ViD_tt_RayCast& r = VID_gst_ScriptRayCast;
  EXPECT_EQ(NativeCall<i32>(Key(1704)), r.i32_Element);
  EXPECT_EQ(NativeCall<i32>(Key(1707)), r.i32_Triangle);
  EXPECT_EQ(NativeCall<i32>(Key(1709)), (r.i32_Element & 0xFF) | r.i32_Triangle << 8);
  EXPECT_EQ(NativeCall<i32>(Key(1710)), -1);
  EXPECT_EQ(NativeCall<i32>(Key(1717)), 0);
  EXPECT_GE(r.i32_Triangle, 0);

  // A ray too short, a zero ray: nothing hit.
  EXPECT_EQ(CastWorld(V3{0, 0, 0}, V3{5, 0, 0}), 0u);
  EXPECT_EQ(CastWorld(V3{0, 0, 0}, V3{0, 0, 0}), 0u);

  // Against the receiver only: the far box although the near one is in the
  // way; no receiver object, no cast.
  SCR_SetDefaultReceivers(far, nullptr);
  EXPECT_EQ(NativeCall<u32>(Key(1701), V3{0, 0, 0}, V3{100, 0, 0}, 0u), sys::ToU32(MapOf(far)));
  SCR_SetDefaultReceivers(nullptr, nullptr);
  EXPECT_EQ(NativeCall<u32>(Key(1701), V3{0, 0, 0}, V3{100, 0, 0}, 0u), 0u);
}

TEST_F(RayNatives, QueriesClearTheFiltersAfterThemselves) {
  OBJ* box = BoxAt(V3{10, 0, 0});
  // A ray-cast type no map has: the cast misses, then the type is reset.
  COB::mu16_RayCastType = 5;
  mpo_Engine->AddFilter(ViD_kFilterModifiers, 0, 0, 0, 0);
  EXPECT_EQ(CastWorld(V3{0, 0, 0}, V3{100, 0, 0}), 0u);
  EXPECT_EQ(COB::mu16_RayCastType, 0);
  EXPECT_EQ(FilterCount(), 0u);
  EXPECT_EQ(CastWorld(V3{0, 0, 0}, V3{100, 0, 0}), sys::ToU32(MapOf(box)));

  struct Query {
    const char* pz_Name;
    void (*pfn_Run)();
  };
  const Query queries[] = {
      {"box", [] { EXPECT_EQ(NativeCall<i32>(Key(1720), V3{9, -1, -1}, V3{12, 1, 1}), 1); }},
      {"sphere", [] { EXPECT_EQ(NativeCall<i32>(Key(1719), V3{50, 0, 0}, 1.0f), 0); }},
      {"triangle", [] { EXPECT_EQ(NativeCall<i32>(Key(1718), V3{9, 0, 0}, V3{11, 0, 0}, V3{10, 1, 0}), 1); }},
      {"search", [] { NativeCall(Key(1770), V3{-100, -100, -100}, V3{100, 100, 100}); }},
      {"object cast", [] { NativeCall<u32>(Key(1701), V3{0, 0, 0}, V3{1, 0, 0}, 0u); }},
  };
  SCR_SetDefaultReceivers(box, nullptr);
  for (const Query& q : queries) {
    mpo_Engine->AddFilter(ViD_kFilterObjects, 0, 0, 0, 0);
    COB::mu16_RayCastType = 3;
    q.pfn_Run();
    EXPECT_EQ(FilterCount(), 0u) << q.pz_Name;
    EXPECT_EQ(COB::mu16_RayCastType, 0) << q.pz_Name;
    SCR_SetDefaultReceivers(box, nullptr);
  }
}

TEST_F(RayNatives, GameMaterialFieldsOfACollisionMapHit) {
  OBJ* box = BoxAt(V3{10, 0, 0});
  // Words 0 to 4 (id, sound, two parameters, flags), the five factors, and
  // word 13.
  COB_tt_GameMaterial_ material{0x11, 21, 22, 23, 24, {0.5f, 1.5f, 2.5f, 3.5f, 4.5f}, {}, {33, 0, 0}, 1, 0};
  COB_tt_GameMaterialList_ library{&material, 1, 1};
  for (u32 t = 0; t < 12; ++t) MapOf(box)->mpo_Mesh->b_SetGMatID(0, t, 0x11, 0);
  MapOf(box)->mapst_GMatLib[0] = &library;
  // Before any hit every field reads 0.
  EXPECT_EQ(NativeCall<i32>(Key(1706), i32{0}), 0);
  ASSERT_NE(CastWorld(V3{0, 0, 0}, V3{100, 0, 0}), 0u);

  COB_tt_GameMaterial_ second{40, 41, 42, 43, 0, {}, {}, {}, 1, 0};
  VID_gst_ScriptRayCast.p_MaterialContext2 = &second;
  // index -> expected integer field.
  const std::pair<i32, i32> ints[] = {{0, 0x11}, {1, 33}, {2, 41}, {3, 22}, {4, 23}, {5, 24},
                                      {6, 0},    {7, 40}, {8, 42}, {9, 43}, {10, 0}, {-1, 0}};
  for (auto [index, expected] : ints) EXPECT_EQ(NativeCall<i32>(Key(1706), index), expected) << index;
  for (i32 i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(NativeCall<f32>(Key(1705), i), 0.5f + static_cast<f32>(i)) << i;
  EXPECT_EQ(NativeCall<f32>(Key(1705), i32{5}), 0.0f);

  // A hit modifier that is no collision map: only the material id reads.
  VID_gst_ScriptRayCast.po_HitModifier = NewModifier("visual");
  VID_gst_ScriptRayCast.i32_MaterialId = 7;
  EXPECT_EQ(NativeCall<i32>(Key(1706), i32{6}), 7);
  EXPECT_EQ(NativeCall<i32>(Key(1706), i32{0}), 0);
  EXPECT_EQ(NativeCall<f32>(Key(1705), i32{0}), 0.0f);
  MapOf(box)->mapst_GMatLib[0] = nullptr;
}

TEST_F(RayNatives, SearchResultsAreWalkedOnceAndStayNullAtTheEnd) {
  // Nothing searched yet.
  EXPECT_EQ(NativeCall<u32>(Key(1771)), 0u);
  EXPECT_EQ(NativeCall<u32>(Key(1772)), 0u);

  OBJ* a = BoxAt(V3{0, 0, 0});
  OBJ* b = BoxAt(V3{5, 0, 0});
  OBJ* c = BoxAt(V3{9, 0, 0});
  NativeCall(Key(1770), V3{-100, -100, -100}, V3{100, 100, 100});
  EXPECT_EQ(NativeCall<u32>(Key(1771)), sys::ToU32(a));
  EXPECT_EQ(NativeCall<u32>(Key(1772)), sys::ToU32(b));
  EXPECT_EQ(NativeCall<u32>(Key(1772)), sys::ToU32(c));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(NativeCall<u32>(Key(1772)), 0u);
  EXPECT_EQ(NativeCall<u32>(Key(1771)), sys::ToU32(a));  // the walk starts again

  // An object leaving the engine leaves the results: the walk goes on with
  // the next one and never hands out the object that is gone.
  mpo_Engine->RemoveObjectFromLists(b);
  EXPECT_EQ(NativeCall<u32>(Key(1772)), sys::ToU32(c));
  EXPECT_EQ(NativeCall<u32>(Key(1771)), sys::ToU32(a));
  mpo_Engine->RemoveObjectFromLists(a);
  EXPECT_EQ(NativeCall<u32>(Key(1772)), sys::ToU32(c));
  EXPECT_EQ(NativeCall<u32>(Key(1772)), 0u);
}

TEST_F(RayNatives, RayCastSensitivityBitsOfCollisionMaps) {
  COB map;
  struct Case {
    i32 i32_Sensitive, i32_Second;
    u32 u32_Before, u32_After;
  };
  const u32 off = COB_kControlRayCastOff, on = COB_kControlRayCastOn;
  const Case cases[] = {{0, 0, on | 0x2, off | 0x2}, {0, 1, on, off}, {1, 1, off, on}, {1, 0, off | on, 0}, {2, 0, on, 0}};
  for (const Case& c : cases) {
    map.mu32_Control = c.u32_Before;
    SCR_SetDefaultReceivers(nullptr, &map);
    NativeCall(Key(1721), c.i32_Sensitive, c.i32_Second);
    EXPECT_EQ(map.mu32_Control, c.u32_After) << c.i32_Sensitive << " " << c.i32_Second;
  }
  // Another modifier type keeps its control word.
  MDF* other = NewModifier("script", nullptr, 0);
  other->mu32_Control = on;
  SCR_SetDefaultReceivers(nullptr, other);
  NativeCall(Key(1721), i32{0}, i32{0});
  EXPECT_EQ(other->mu32_Control, on);
}

TEST_F(RayNatives, ReaperParametersLastOneCastAndResultsAreRead) {
  VID_tt_MeshReaperParams_ defaults;
  ViD::ReinitMeshReaperParams(&defaults);
  const VID_tt_MeshReaperParams_& p = VID_gst_MeshReaperParams;
  NativeCall(Key(1715), i32{2}, 3.5f, i32{1});
  NativeCall(Key(1716), i32{1}, i32{7}, i32{1});
  NativeCall(Key(1716), i32{6}, i32{250}, i32{0});
  NativeCall(Key(1712), i32{4}, 9.0f);
  NativeCall(Key(1713), i32{3}, i32{5});
  NativeCall(Key(1713), i32{5}, i32{-4});
  EXPECT_EQ(p.ast_Float[2].u32_Set, 1u);
  EXPECT_EQ(p.ast_Float[2].f32_Value, 3.5f);
  EXPECT_EQ(p.ast_Int[1].u32_Set, 1u);
  EXPECT_EQ(p.ast_Int[1].u32_Value, 1u);
  EXPECT_EQ(p.i32_Param6, 250);
  EXPECT_EQ(p.ast_Float[4].u32_Set, 1u);
  EXPECT_EQ(p.ast_Int[3].u32_Set, 0u);  // the flag stays
  EXPECT_EQ(p.ast_Int[3].u32_Value, 1u);
  EXPECT_EQ(p.i32_Param5, -4);
  // Types outside the ranges do nothing.
  VID_tt_MeshReaperParams_ before = p;
  NativeCall(Key(1715), i32{5}, 1.0f, i32{1});
  NativeCall(Key(1712), i32{-1}, 1.0f);
  NativeCall(Key(1713), i32{7}, i32{1});
  NativeCall(Key(1716), i32{-2}, i32{1}, i32{1});
  EXPECT_EQ(std::memcmp(&before, &p, sizeof p), 0);

  // A reaper cast (no walk finds a point yet) gives 0, resets the
  // parameters and leaves the filters alone.
  OBJ* self = BoxAt(V3{0, 0, 0});
  SCR_SetDefaultReceivers(self, nullptr);
  COB::mu16_RayCastType = 3;
  EXPECT_EQ(NativeCall<i32>(Key(1714), V3{1, 0, 0}, V3{0, 1, 0}, i32{0}), 0);
  EXPECT_EQ(std::memcmp(&defaults, &p, sizeof p), 0);
  EXPECT_EQ(COB::mu16_RayCastType, 3);

  // The mesh-reaper result's fields.
  ViD_tt_RayCast& result = VID_gst_MeshReaperResult;
  result.st_HitPosition = V3{1, 2, 3};
  result.st_HitNormal = V3{0, 0, 1};
  const V3 next{0, 1, 0};
  std::memcpy(result.au32_Reserved, &next, sizeof next);
  result.i32_Element = 0x102;
  result.i32_Triangle = 9;
  result.ai32_SpareCache[0] = 11;
  result.ai32_SpareCache[1] = 12;
  SCR_SetDefaultReceivers(self, nullptr);
  NativeCall(Key(1712), i32{0}, 2.0f);
  const V3 cast = NativeCall<V3>(Key(1711), V3{1, 0, 0}, V3{0, 1, 0}, i32{4});
  EXPECT_EQ(cast.z, 3.0f);
  EXPECT_EQ(p.ast_Float[0].u32_Set, 0u);
  SCR_SetDefaultReceivers(self, nullptr);
  const V3 full = NativeCall<V3>(Key(1708), V3{1, 0, 0}, V3{0, 1, 0}, i32{9}, 1.0f, 2.0f, i32{1}, i32{1}, i32{1},
                                 i32{1}, i32{1});
  EXPECT_EQ(full.y, 2.0f);
  EXPECT_EQ(std::memcmp(&defaults, &p, sizeof p), 0);
  EXPECT_EQ(NativeCall<V3>(Key(1750)).y, 2.0f);
  EXPECT_EQ(NativeCall<V3>(Key(1751)).z, 1.0f);
  EXPECT_EQ(NativeCall<V3>(Key(1752)).y, 1.0f);
  EXPECT_EQ(NativeCall<i32>(Key(1753)), 11);
  EXPECT_EQ(NativeCall<i32>(Key(1754)), 12);
  EXPECT_EQ(NativeCall<i32>(Key(1755)), 0x02 | 9 << 8);
}

}  // namespace
