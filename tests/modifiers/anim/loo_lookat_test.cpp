// The look-at modifier: both modes, the dead zone, the limit, smoothing,
// the target native, and the ".loo" record.

#include <cmath>

#include "anim/animmods_writers.h"
#include "anim_test_support.h"
#include "modifiers/anim/anim_modifiers.h"
#include "animmods_load_support.h"

namespace animtest {
namespace {

using LookAt = AnimTest;

constexpr f32 kDeg = 3.14159265f / 180.0f;

MTH_tt_Vector3 Row(OBJ* o, u32 i) {
  const MTH_tt_Matrix44& m = o->pt_GetMatrix(0, 1)->t_Rotation;
  return i == 0 ? MTH_tt_Vector3{m.m00, m.m01, m.m02}
                : (i == 1 ? MTH_tt_Vector3{m.m10, m.m11, m.m12} : MTH_tt_Vector3{m.m20, m.m21, m.m22});
}
f32 Dot(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
MTH_tt_Vector3 Unit(MTH_tt_Vector3 a) {
  const f32 l = std::sqrt(Dot(a, a));
  return {a.x / l, a.y / l, a.z / l};
}
// The signed aim axis of the object (aim axes 3 to 5 the negative rows).
MTH_tt_Vector3 Aim(OBJ* o, u8 axis) {
  const MTH_tt_Vector3 r = Row(o, axis % 3);
  return axis >= 3 ? MTH_tt_Vector3{-r.x, -r.y, -r.z} : r;
}
void MoveTo(OBJ* o, MTH_tt_Vector3 at) { o->SetMatrixTranslation(&at, 1, 1); }
// The angle of the X row in the XY plane, in degrees.
f32 HeadingOfX(OBJ* o) {
  const MTH_tt_Vector3 x = Row(o, 0);
  return std::atan2(x.y, x.x) / kDeg;
}

LOO* MakeLookAt(OBJ* owner, OBJ* target, u8 aim, u8 method, u32 simple) {
  auto* loo = static_cast<LOO*>(LOO().po_GetNewInstance(owner, nullptr));
  loo->mpo_Target = target;
  loo->mu8_AimAxis = aim;
  loo->mu8_BuildMethod = method;
  loo->mu32_Simple = simple;
  return loo;
}

TEST_F(LookAt, EveryAimAxisPointsAtTheTarget) {
  for (u8 method : {0, 1}) {
    for (u8 aim = 0; aim < 6; ++aim) {
      OBJ* owner = Obj({1, 1, 1});
      // Build method 0 turns about a kept axis (Z for aims X and Y, Y for
      // aim Z): the target lies in the plane it can reach.
      const MTH_tt_Vector3 to = method == 1 ? MTH_tt_Vector3{-2, 3, 5} : (aim % 3 == 2 ? MTH_tt_Vector3{-2, 1, 4}
                                                                                        : MTH_tt_Vector3{-2, 4, 1});
      OBJ* target = Obj(to);
      LOO* loo = MakeLookAt(owner, target, aim, method, 1);
      const MTH_tt_Vector3 kept = Row(owner, aim % 3 == 2 ? 1 : 2);
      loo->ApplyAlways();
      const MTH_tt_Vector3 d = Unit({to.x - 1, to.y - 1, to.z - 1});
      EXPECT_NEAR(Dot(Aim(owner, aim), d), 1.0f, 1e-5) << int(method) << " " << int(aim);
      EXPECT_NEAR(MTH_Matrix44Determinant33(&owner->pt_GetMatrix(0, 1)->t_Rotation), 1.0f, 1e-5);
      if (method == 0) {
        EXPECT_NEAR(Dot(Row(owner, aim % 3 == 2 ? 1 : 2), kept), 1.0f, 1e-6);
      }
      // The full mode does nothing while the simple one is chosen, and the
      // simple mode nothing for kinds above 1.
      loo->mu8_Kind = 2;
      MoveTo(target, {5, -5, 1});
      loo->ApplyAlways();
      loo->Apply();
      EXPECT_NEAR(Dot(Aim(owner, aim), d), 1.0f, 1e-5);
      loo->Destroy(1, 0);
    }
  }
}

TEST_F(LookAt, UnderAFatherTheLocalRotationTurns) {
  OBJ* father = Obj({0, 0, 0});
  MTH_tt_TrMatrix turned = *father->pt_GetMatrix(0, 1);
  MTH_TrMatrixSetIdentity(&turned);
  MTH_TrMatrixRotate(&turned, 90 * kDeg, &MTH_gt_Vec3BaseK);
  const MTH_tt_Vector3 at{2, 0, 0};
  MTH_TrMatrixSetTranslation(&turned, &at);
  father->SetMatrix(&turned, 0, 0);
  OBJ* child = Obj({2, 1, 0}, father);
  child->HieComputeLocalWithGlobal();
  OBJ* target = Obj({-3, 4, 0});
  for (u32 simple : {1u, 0u}) {
    LOO* loo = MakeLookAt(child, target, 0, 0, simple);
    if (simple != 0)
      loo->ApplyAlways();
    else
      loo->Apply();
    child->HieValidate(1, 1);
    EXPECT_NEAR(Dot(Row(child, 0), Unit({-5, 3, 0})), 1.0f, 1e-5) << simple;
    loo->Destroy(1, 0);
  }
}

TEST_F(LookAt, BlendSnapsOrTurnsAPartOfTheWay) {
  for (f32 blend : {1.0f, 0.25f}) {
    OBJ* owner = Obj({0, 0, 0});
    OBJ* target = Obj({0, 5, 0});
    LOO* loo = MakeLookAt(owner, target, 0, 0, 0);
    loo->mf32_Blend = blend;
    loo->Apply();
    EXPECT_NEAR(HeadingOfX(owner), blend == 1.0f ? 90.0f : 22.5f, 1e-3) << blend;
    loo->Apply();
    // The second step goes on from the reached direction.
    EXPECT_NEAR(HeadingOfX(owner), blend == 1.0f ? 90.0f : 22.5f + 67.5f * 0.25f, 1e-3) << blend;
    loo->Destroy(1, 0);
  }
}

TEST_F(LookAt, DeadZoneHoldsUntilTheTargetLeavesIt) {
  OBJ* owner = Obj({0, 0, 0});
  OBJ* target = Obj({5, 0, 0});
  LOO* loo = MakeLookAt(owner, target, 0, 0, 0);
  LOO_SetLookAtDeadZoneAngle_C(loo, 10 * kDeg);
  auto at = [&](f32 degrees) {
    MoveTo(target, {5 * std::cos(degrees * kDeg), 5 * std::sin(degrees * kDeg), 0});
    loo->Apply();
    return HeadingOfX(owner);
  };
  EXPECT_NEAR(at(5), 0.0f, 1e-4);
  EXPECT_NEAR(at(8), 0.0f, 1e-4);
  EXPECT_NEAR(at(-9), 0.0f, 1e-4);
  EXPECT_NEAR(at(20), 20.0f, 1e-3);   // out of the zone: follows
  EXPECT_NEAR(at(20), 20.0f, 1e-3);   // caught up: the zone is re-armed about 20
  EXPECT_NEAR(at(27), 20.0f, 1e-3);   // within 10 of the aim: holds
  EXPECT_NEAR(at(35), 35.0f, 1e-3);
  loo->Destroy(1, 0);
}

TEST_F(LookAt, TargetBeyondTheLimitCountsAsAbsent) {
  for (f32 blend : {0.5f, 1.0f}) {
    OBJ* father = Obj({0, 0, 0});
    OBJ* owner = Obj({0, 0, 0}, father);
    OBJ* target = Obj({5, 2, 0});
    LOO* loo = MakeLookAt(owner, target, 0, 0, 0);
    loo->mu8_RestAxis = 3;  // +X
    loo->SetAngles(60 * kDeg, 0, 0);
    loo->mf32_Blend = blend;
    for (int i = 0; i < 40; ++i) loo->Apply();
    owner->HieValidate(1, 1);
    const f32 front = HeadingOfX(owner);
    EXPECT_NEAR(front, std::atan2(2.0f, 5.0f) / kDeg, 0.1f) << blend;
    // Behind: the aim no longer follows; smoothing settles on the rest
    // direction and drops its state once within 0.01.
    MoveTo(target, {-5, 1, 0});
    int steps = 0;
    while (steps < 100 && !(loo->mst_Direction.x == 0 && loo->mst_Direction.y == 0 && loo->mst_Direction.z == 0)) {
      loo->Apply();
      ++steps;
      if (blend == 1.0f) break;
    }
    owner->HieValidate(1, 1);
    EXPECT_NEAR(HeadingOfX(owner), front, 0.1f) << blend;
    if (blend < 1.0f) {
      EXPECT_LT(steps, 100);
      // No target and no direction: nothing more happens.
      loo->Apply();
      EXPECT_NEAR(HeadingOfX(owner), front, 0.1f);
    } else {
      EXPECT_NE(loo->mst_Direction.x, 0.0f);  // without smoothing the state stays
    }
    loo->Destroy(1, 0);
  }
}

TEST_F(LookAt, SettingTheSameTargetKeepsTheSmoothingState) {
  OBJ* owner = Obj({0, 0, 0});
  OBJ* a = Obj({0, 5, 0});
  OBJ* b = Obj({0, -5, 0});
  LOO* loo = MakeLookAt(owner, a, 0, 0, 0);
  loo->mf32_Blend = 0.25f;
  loo->Apply();
  const MTH_tt_Vector3 kept = loo->mst_Direction;
  loo->mb_InDeadZone = 1;
  LOO_SetLookAtTarget_C(loo, a);
  EXPECT_EQ(loo->mst_Direction.y, kept.y);
  EXPECT_EQ(loo->mb_InDeadZone, 0u);
  LOO_SetLookAtTarget_C(loo, b);
  EXPECT_EQ(loo->mst_Direction.y, 0.0f);
  EXPECT_EQ(loo->mpo_Target.get(), b);
  // A null target keeps the state; the aim then eases back to rest.
  loo->Apply();
  LOO_SetLookAtTarget_C(loo, nullptr);
  EXPECT_NE(loo->mst_Direction.y, 0.0f);
  MTH_tt_Vector3 offset{1, 2, 3};
  LOO_SetLookAtTargetOffset_C(loo, &offset);
  EXPECT_EQ(loo->mst_Offset.z, 3.0f);
  // Duplicates carry the state; references to the target follow it.
  auto* copy = static_cast<LOO*>(loo->po_Duplicate(owner, 0, nullptr));
  EXPECT_EQ(copy->mst_Direction.y, loo->mst_Direction.y);
  copy->mpo_Target = a;
  copy->ChangeReference(a, b);
  EXPECT_EQ(copy->mpo_Target.get(), b);
  copy->Destroy(1, 0);
  loo->Destroy(1, 0);
}

// The ".loo" record.
constexpr u32 kLooKey = 0x0C001600;

using LookAtLoad = AnimModsLoad;

TEST_F(LookAtLoad, RecordLoadsFieldByFieldAndBadOnesAreRefused) {
  rec::Writer raw;
  raw.U32(0x1).U16(0).U16(16);           // header: control, version, type 16
  raw.U8(1).U8(1).U8(4).U8(9);           // kind, build method, aim axis, unused
  raw.U32(0x77).U32(0);                  // target key, full mode
  raw.U8(5);                             // rest axis
  raw.F32(1.0f).F32(0.5f).F32(0.25f);    // limit, cone, dead zone
  raw.F32(0.75f);                        // blend
  raw.F32(1).F32(2).F32(3);              // offset
  std::vector<uint8_t> good = raw.take();
  std::vector<uint8_t> cut(good.begin(), good.end() - 1);
  std::vector<uint8_t> badAim = good;
  badAim[8 + 2] = 6;
  rec::Writer written;
  animtool::WriteLoo(written, {.restAxis = 6});
  Open({wtool::MakeEntry("a.loo", kLooKey, good), wtool::MakeEntry("b.loo", kLooKey + 1, cut),
        wtool::MakeEntry("c.loo", kLooKey + 2, badAim), wtool::MakeEntry("d.loo", kLooKey + 3, written.take())});
  LOO* loo = Load<LOO>(kLooKey, LOO::p_Callback_LoadLOO);
  ASSERT_NE(loo, nullptr);
  EXPECT_EQ(loo->mu8_BuildMethod, 1u);
  EXPECT_EQ(loo->mu8_AimAxis, 4u);
  EXPECT_EQ(loo->mpo_Target.u32_Raw(), 0x77u);
  EXPECT_EQ(loo->mu32_Simple, 0u);
  EXPECT_EQ(loo->mu8_RestAxis, 5u);
  EXPECT_NEAR(loo->mf32_CosLimit, std::cos(1.0f), 1e-6);
  EXPECT_NEAR(loo->mf32_CosCone, std::cos(0.5f), 1e-6);
  EXPECT_NEAR(loo->mf32_CosDeadZone, std::cos(0.25f), 1e-6);
  EXPECT_EQ(loo->mf32_Blend, 0.75f);
  EXPECT_EQ(loo->mst_Offset.z, 3.0f);
  EXPECT_EQ(loo->u32_GetAbleFlags(), 0x90u);
  loo->Destroy(1, 0);
  EXPECT_EQ(Load<LOO>(kLooKey + 1, LOO::p_Callback_LoadLOO), nullptr);
  EXPECT_TRUE(Reported("look-at with key"));
  EXPECT_TRUE(Reported("cut short"));
  LOA_ClearReadFailed();
  for (u32 k : {kLooKey + 2, kLooKey + 3}) {
    EXPECT_EQ(Load<LOO>(k, LOO::p_Callback_LoadLOO), nullptr);
    LOA_ClearReadFailed();
  }
  EXPECT_TRUE(Reported("out of range"));
}

}  // namespace
}  // namespace animtest
