// The detection zone's script functions: the rows, and the overlap
// collections under the engine's filters.

#include "engine/core/vid_engine.h"
#include "modifiers/collision/script/zde_script.h"
#include "platform/sys/address32.h"
#include "zde_test_support.h"

namespace zdetest {
namespace {

using ZoneNatives = ZoneTest;

TEST(ZoneRows, TwentyNineNativesUnderTheZoneType) {
  u32 count = 0;
  const SCR_tt_NodeRow* rows = ZDE_pst_ScriptRows(&count);
  ASSERT_EQ(count, 29u);
  const u32 ids[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
                     0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  for (u32 i = 0; i < count; ++i) EXPECT_EQ(rows[i].u32_Key, (ids[i] << 16) | 19u) << i;
}

// A zone (half size 2) at the origin; object P at x 1 owning two zones, Q at
// x 1.5 owning one, R far away owning one.
class Scene : public ZoneNatives {
 protected:
  void SetUp() override {
    ZoneNatives::SetUp();
    mpo_A = Owner({0, 0, 0});
    mpo_P = Owner({1, 0, 0});
    mpo_Q = Owner({1.5f, 0, 0});
    mpo_R = Owner({10, 0, 0});
    mpo_Zone = Box(mpo_A, 2);
    mpo_P1 = Box(mpo_P, 0.5f);
    mpo_P2 = Sphere(mpo_P, 0.5f);
    mpo_Q1 = Box(mpo_Q, 0.5f);
    Box(mpo_R, 0.5f);
    Sort();
  }
  OBJ *mpo_A = nullptr, *mpo_P = nullptr, *mpo_Q = nullptr, *mpo_R = nullptr;
  ZDE *mpo_Zone = nullptr, *mpo_P1 = nullptr, *mpo_P2 = nullptr, *mpo_Q1 = nullptr;
};

TEST_F(Scene, AnObjectOwningTwoZonesIsListedOnceAmongObjectsAndTwiceAmongModifiers) {
  EXPECT_EQ(ZDE_GetNbOverlaps_C(mpo_Zone, 0), 3);
  sys::Ptr32<OBJ> objects[8];
  sys::Ptr32<MDF> modifiers[8];
  for (auto precise : {false, true}) {
    const i32 n = precise ? ZDE_ZdeMdfGetAllOverlaps_Precise_C(mpo_Zone, objects, 8, 0)
                          : ZDE_ZdeMdfGetAllOverlaps_C(mpo_Zone, objects, 8, 0);
    ASSERT_EQ(n, 2);
    EXPECT_NE(objects[0].get(), objects[1].get());
    const i32 m = precise ? ZDE_ZdeMdfGetAllMdfOverlaps_Precise_C(mpo_Zone, modifiers, 8, 0)
                          : ZDE_ZdeMdfGetAllMdfOverlaps_C(mpo_Zone, modifiers, 8, 0);
    EXPECT_EQ(m, 3);
  }
  // The maximum bounds the writes; 0 writes nothing.
  sys::Ptr32<MDF> one[1];
  EXPECT_EQ(ZDE_ZdeMdfGetAllMdfOverlaps_C(mpo_Zone, one, 1, 0), 1);
  EXPECT_EQ(ZDE_ZdeMdfGetAllOverlaps_C(mpo_Zone, objects, 0, 0), 0);
  // The room of the caller's array bounds them too.
  EXPECT_EQ(mpo_Zone->u32_ZoneGetAllOverlaps(nullptr, modifiers, 2, 8, 0), 2u);
}

TEST_F(Scene, PositionOverlapsNeedModeBitOneAndListOwnersInside) {
  sys::Ptr32<OBJ> objects[8];
  EXPECT_EQ(ZDE_ZdePosGetAllOverlaps_C(mpo_Zone, objects, 1, 99), 0);
  EXPECT_EQ(ZDE_ZdePosGetAllOverlaps_C(mpo_Zone, objects, 2, 0), 2);
  EXPECT_TRUE((objects[0].get() == mpo_P && objects[1].get() == mpo_Q) ||
              (objects[0].get() == mpo_Q && objects[1].get() == mpo_P));
  // Q moved out of the zone but still overlapping its box: not listed.
  mpo_Zone->mst_Geometry.t_Max.x = 1.2f;
  EXPECT_EQ(ZDE_ZdePosGetAllOverlaps_C(mpo_Zone, objects, 2, 0), 1);
  EXPECT_EQ(objects[0].get(), mpo_P);
  EXPECT_EQ(mpo_Zone->u32_PosGetAllOverlaps(objects, 0, 2), 0u);
}

TEST_F(Scene, AFilterSetBeforeAQueryAppliesToItAndIsThenCleared) {
  ASSERT_NE(ViD_gpo_Engine, nullptr);
  sys::Ptr32<OBJ> objects[8];
  // Kind 9: the named object is rejected.
  ViD_gpo_Engine->AddFilter((0x9u << 16) | ViD_kFilterObjects, sys::ToU32(mpo_P), 0, 0, 0);
  EXPECT_EQ(ZDE_ZdeMdfGetAllOverlaps_C(mpo_Zone, objects, 8, 0), 1);
  EXPECT_EQ(objects[0].get(), mpo_Q);
  EXPECT_EQ(ZDE_ZdeMdfGetAllOverlaps_C(mpo_Zone, objects, 8, 0), 2);
  // A modifier filter: only zones carrying custom bit 4 (kind 5: type and
  // the zone's own test).
  mpo_P2->mu32_CustomBits = 0x4;
  ViD_gpo_Engine->AddFilter((0x5u << 16) | ViD_kFilterModifiers, 19, 0x4, 0, 0);
  sys::Ptr32<MDF> modifiers[8];
  EXPECT_EQ(ZDE_ZdeMdfGetAllMdfOverlaps_C(mpo_Zone, modifiers, 8, 0), 1);
  EXPECT_EQ(modifiers[0].get(), mpo_P2);
  ViD_gpo_Engine->AddFilter((0x9u << 16) | ViD_kFilterObjects, sys::ToU32(mpo_Q), 0, 0, 0);
  EXPECT_EQ(ZDE_ZdePosGetAllOverlaps_C(mpo_Zone, objects, 2, 0), 1);
  EXPECT_EQ(ZDE_ZdePosGetAllOverlaps_C(mpo_Zone, objects, 2, 0), 2);
}

TEST_F(Scene, OverlapEntriesByIndexAndTheSpaceSetters) {
  const i32 count = ZDE_GetNbOverlaps_C(mpo_Zone, 0);
  for (i32 i = 0; i < count; ++i) {
    EXPECT_NE(ZDE_GetOverlapObj_C(mpo_Zone, i, 0), nullptr);
    EXPECT_NE(ZDE_GetOverlapMdf_C(mpo_Zone, i, 0), nullptr);
  }
  EXPECT_EQ(ZDE_GetOverlapObj_C(mpo_Zone, count, 0), nullptr);
  EXPECT_EQ(ZDE_GetOverlapMdf_C(mpo_Zone, -1, 0), nullptr);
  SnP_Reference* ref = mpo_Zone->mpo_SnPRef;
  ZDE_SetSnP_C(mpo_Zone, 1);
  ZDE_SnPSet_C(mpo_Zone, 3);
  EXPECT_EQ(mpo_Zone->mpo_SnPRef, ref);
  EXPECT_EQ(ZDE_SnPGet_C(mpo_Zone), 1);
  // Moved to space 2 the zone is alone: its list empties at the next sort.
  ZDE_SetSnP_C(mpo_Zone, 2);
  Sort();
  EXPECT_EQ(ZDE_SnPGet_C(mpo_Zone), 2);
  EXPECT_EQ(ZDE_GetNbOverlaps_C(mpo_Zone, 0), 0);
  EXPECT_EQ(ZDE_GetOverlapObj_C(mpo_Zone, 0, 0), nullptr);
  // A disabled zone collects nothing.
  ZDE_SetSnP_C(mpo_Zone, 1);
  Sort();
  ZDE_FlagsSet_C(mpo_Zone, ZDE_kFlagDisabled, 0);
  sys::Ptr32<OBJ> objects[8];
  EXPECT_EQ(ZDE_ZdeMdfGetAllOverlaps_C(mpo_Zone, objects, 8, 0), 0);
  EXPECT_EQ(ZDE_ZdeZdeOverlap_C(mpo_Zone, mpo_P1), 0);
  ZDE_FlagsSet_C(mpo_Zone, 0x100, ZDE_kFlagDisabled);
  EXPECT_EQ(ZDE_FlagsGet_C(mpo_Zone), 1);
  EXPECT_EQ(ZDE_ZdeZdeOverlap_C(mpo_Zone, mpo_P1), 1);
  EXPECT_EQ(ZDE_ZdeZdeOverlap_Precise_C(mpo_Zone, mpo_Q1), 1);
}

TEST_F(Scene, GeometryNativesKeepTheBroadPhaseBoxCurrent) {
  V3 size{10, 10, 10};
  ZDE_SizeSet_C(mpo_Q1, &size);
  EXPECT_EQ(ZDE_SizeGet_C(mpo_Q1), 10.0f);
  EXPECT_NEAR(mpo_Q1->mpo_SnPRef->st_Box.t_Max.x, 5.01f, 1e-5f);
  V3 lo{-1, -1, -1}, hi{3, 1, 1};
  ZDE_SetMinMax_C(mpo_Q1, &lo, &hi);
  EXPECT_NEAR(mpo_Q1->mpo_SnPRef->st_Box.t_Max.x, 3.01f, 1e-5f);
  V3 at{5, 0, 0};
  ZDE_LocalPosSet_C(mpo_Q1, &at);
  V3 out{};
  ZDE_GlobalPosGet_C(mpo_Q1, &out);
  EXPECT_EQ(out.x, 6.5f);
  ZDE_CustomBitsSet_C(mpo_Q1, 0x30, 0x10);
  EXPECT_EQ(ZDE_CustomBitsGet_C(mpo_Q1), 0x20);
  EXPECT_EQ(ZDE_TypeGet_C(mpo_P2), 0);
  ZDE_Sort_C(mpo_Q1, 0x2);
  ZDE_SortRef_C(mpo_Q1, 0x2);
  // Re-sorted at once: now 5.5 .. 9.5, it meets only the far zone.
  EXPECT_EQ(ZDE_GetNbOverlaps_C(mpo_Q1, 0), 1);
  EXPECT_EQ(ZDE_GetOverlapObj_C(mpo_Q1, 0, 0), mpo_R);
}

}  // namespace
}  // namespace zdetest
