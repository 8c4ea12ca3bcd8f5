// The flexible-bone modifier: blend, follow and aim kinds, the chain, rope
// and spring solvers, the value accessors and the ".tsr" record.

#include <cmath>

#include "anim/animmods_writers.h"
#include "anim_test_support.h"
#include "modifiers/anim/anim_modifiers.h"
#include "animmods_load_support.h"

namespace animtest {
namespace {

using FlexBones = AnimTest;

// One frame at 60 per second. A speed of 60 times this step gives 1, which is why the chain tests
// expect a speed of 60 to close a whole gap in a single Step.
constexpr f32 kDt = 1.0f / 60.0f;

// Returns a copy, so a place read before a Step can be compared with the one after it.
MTH_tt_Vector3 Pos(OBJ* o) { return *o->pt_GetTranslation(1); }
void MoveTo(OBJ* o, MTH_tt_Vector3 at) { o->SetMatrixTranslation(&at, 1, 1); }
f32 Dist(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}
// Rotates a copy of the object's matrix and writes it back. The blend and follow tests count on
// the place staying put: a bone at (5, 6, 7) must still be there after its turn.
void Turn(OBJ* o, f32 angle, const MTH_tt_Vector3& axis) {
  MTH_tt_TrMatrix m = *o->pt_GetMatrix(0, 1);
  MTH_TrMatrixRotate(&m, angle, &axis);
  o->SetMatrix(&m, 1, 1);
}

// The kind is set before the bones are sized, because ResizeBones also sizes the per-bone entries
// held in that kind's block. A null bone is allowed and leaves its slot empty. The caller has to
// end the modifier with Destroy.
Flexi* Make(OBJ* owner, u32 kind, std::vector<OBJ*> bones) {
  auto* f = static_cast<Flexi*>(Flexi().po_GetNewInstance(owner, nullptr));
  f->SetKind(kind);
  f->ResizeBones(static_cast<u32>(bones.size()));
  for (u32 i = 0; i < bones.size(); ++i) f->mast_Bones[i].po_Object = bones[i];
  return f;
}

// Three steps on one modifier, each changing the settings left by the one before: the weighted
// place, then the rotation, then the orient flag.
TEST_F(FlexBones, BlendTakesTheWeightedMeanOfTheFlaggedBones) {
  OBJ* owner = Obj({9, 9, 9});
  OBJ* b0 = Obj({1, 0, 0});
  OBJ* b1 = Obj({0, 2, 0});
  OBJ* b2 = Obj({0, 0, 4});
  OBJ* b3 = Obj({100, 100, 100});
  Turn(b1, 0.7f, MTH_gt_Vec3BaseK);
  Flexi* f = Make(owner, Flexi_kKindBlend, {b0, b1, b2, b3});
  auto& e = f->mpst_Blend->ast_Entries;
  // Each entry starts with its flags and its weight. The weights that count for the place are 1, 1
  // and 2, so the sums (1, 2, 8) are divided by 4. Were bone 3 counted with its weight of 5, its
  // place at 100 would swamp the result.
  e[0] = {0x1, 1, 1, 1};
  e[1] = {0x3, 1, 1, 1};  // the only rotation bone
  e[2] = {0x1, 2, 1, 1};
  e[3] = {0x6, 5, 1, 1};  // no position flag: its place does not count
  f->Step(kDt);
  const MTH_tt_Vector3 p = Pos(owner);
  EXPECT_NEAR(p.x, 1.0f / 4, 1e-6);
  EXPECT_NEAR(p.y, 2.0f / 4, 1e-6);
  EXPECT_NEAR(p.z, 8.0f / 4, 1e-6);
  // Bones 1 and 3 carry rotation, bone 3 unturned with weight 1: half-way.
  e[3].u8_Flags = 0x4;
  // With entry 3 down to flag 0x4, bone 1 is the one source of rotation left, so the elements must
  // match its own exactly and are compared without tolerance.
  f->Step(kDt);
  const MTH_tt_Matrix44& r = owner->pt_GetMatrix(0, 1)->t_Rotation;
  const MTH_tt_Matrix44& want = b1->pt_GetMatrix(0, 1)->t_Rotation;
  EXPECT_EQ(r.m00, want.m00);
  EXPECT_EQ(r.m01, want.m01);
  EXPECT_EQ(r.m10, want.m10);
  // With the orient flag the object turns its X axis at the aim bone.
  f->mu32_Control |= Flexi_kOrient;
  f->mpst_Blend->u32_AimBone = 3;
  f->mpst_Blend->u8_OrientAxis = 0;
  f->Step(kDt);
  // The place is still blended while orienting, so the direction runs from (0.25, 0.5, 2) to (100,
  // 100, 100), a distance of about 171.6. Row 0 of the rotation is the X axis, hence m00 is about
  // 99.75 / 171.6 = 0.58.
  const MTH_tt_Vector3 at = Pos(owner), aim = Pos(b3);
  const f32 d = Dist(at, aim);
  const MTH_tt_Matrix44& turned = owner->pt_GetMatrix(0, 1)->t_Rotation;
  EXPECT_NEAR(turned.m00, (aim.x - at.x) / d, 1e-5);
  EXPECT_NEAR(turned.m01, (aim.y - at.y) / d, 1e-5);
  f->Destroy(1, 0);
}

// The bone differs from the owner in place, rotation and scale, so a part copied without its flag
// would show. The first step has the position flag alone, and the second adds the others to it.
TEST_F(FlexBones, FollowCopiesOnlyTheChosenParts) {
  OBJ* owner = Obj({1, 1, 1});
  OBJ* bone = Obj({5, 6, 7});
  Turn(bone, 1.0f, MTH_gt_Vec3BaseK);
  MTH_tt_TrMatrix scaled = *bone->pt_GetMatrix(0, 1);
  MTH_TrMatrixSetScale(&scaled, 2, 2, 2);
  bone->SetMatrix(&scaled, 1, 1);
  Flexi* f = Make(owner, Flexi_kKindFollow, {bone});
  f->mu32_Control |= Flexi_kFollowPosition;
  f->Step(kDt);
  EXPECT_EQ(Pos(owner).y, 6.0f);
  EXPECT_EQ(owner->pt_GetMatrix(0, 1)->t_Rotation.m00, 1.0f);
  EXPECT_EQ(owner->pt_GetMatrix(0, 1)->hasScale(), 0u);
  f->mu32_Control |= Flexi_kFollowRotation | Flexi_kFollowScale | Flexi_kFollowOffset;
  f->mpst_Follow->st_Offset = {0, 0, 1};
  f->Step(kDt);
  // The bone's z of 7 plus the offset of 1 gives 8. It would be 9 if the offset were stretched by
  // the bone's scale of 2.
  EXPECT_EQ(Pos(owner).z, 8.0f);
  // The scale is kept apart from the rotation: m00 is cos(1), about 0.54, and not twice that.
  EXPECT_NEAR(owner->pt_GetMatrix(0, 1)->t_Rotation.m00, std::cos(1.0f), 1e-6);
  EXPECT_NE(owner->pt_GetMatrix(0, 1)->hasScale(), 0u);
  f->Destroy(1, 0);
}

// The target at (3, 0, 4) is 5 away, so the direction is (0.6, 0, 0.8). Row 2 is the Z axis. Its
// dot product with the direction must be -1 for the negative axis to point there, which the
// negation turns into 1.
TEST_F(FlexBones, AimPointsTheNegativeZAxisAtBoneZero) {
  OBJ* owner = Obj({0, 0, 0});
  OBJ* target = Obj({3, 0, 4});
  Flexi* f = Make(owner, Flexi_kKindAim, {target});
  // 5 selects the negative Z axis and is the last value used here; the loading test below has 6
  // refused.
  f->mpst_Aim->u8_AimAxis = 5;
  f->Step(kDt);
  const MTH_tt_Matrix44& r = owner->pt_GetMatrix(0, 1)->t_Rotation;
  EXPECT_NEAR(-(r.m20 * 0.6f + r.m22 * 0.8f), 1.0f, 1e-5);
  f->Destroy(1, 0);
}

// Ids 1 to 10 reach the chain's parameters and id 100 the vector of the springs. A kind that does
// not own an id must ignore the set and answer zero or null.
TEST_F(FlexBones, ValueAccessorsAnswerOnlyTheirKinds) {
  OBJ* owner = Obj({0, 0, 0});
  Flexi* chain = Make(owner, Flexi_kKindChain, {});
  // Each id gets its own value, so two swapped ids would show: id 6 stores 3.0 as the length scale
  // and id 9 stores 4.5 as the bend step.
  for (i32 id = 1; id <= 9; ++id) chain->IFVSetf(id, static_cast<f32>(id) * 0.5f);
  // The value is kept in a byte, so 0x102 reads back as 2. This id answers through the integer
  // getter only; the float getter gives 0 for it.
  chain->IFVSeti(10, 0x102);
  EXPECT_EQ(chain->mpst_Chain->f32_LenScale, 3.0f);
  EXPECT_EQ(chain->mpst_Chain->f32_BendStep, 4.5f);
  EXPECT_EQ(chain->IFVGetf(2), 1.0f);
  EXPECT_EQ(chain->IFVGeti(10), 2);
  EXPECT_EQ(chain->IFVGetf(10), 0.0f);
  EXPECT_EQ(chain->IFVGetv(100), nullptr);
  // Kind 7 stands for a number without a block, where the accessors must cope with having nothing
  // to read.
  for (u32 kind : {Flexi_kKindRope, Flexi_kKindSprings, 7u}) {
    Flexi* other = Make(owner, kind, {});
    other->IFVSetf(1, 5.0f);
    EXPECT_EQ(other->IFVGetf(1), 0.0f) << kind;
    EXPECT_EQ(other->IFVGeti(10), 0) << kind;
    MTH_tt_Vector3 force{0, 0, -3};
    other->IFVSetv(100, &force);
    const MTH_tt_Vector3* got = other->IFVGetv(100);
    if (kind == Flexi_kKindSprings) {
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(got->z, -3.0f);
    } else {
      EXPECT_EQ(got, nullptr);
    }
    other->Destroy(1, 0);
  }
  chain->Destroy(1, 0);
}

// A chain of three bones along +X from the owner at the origin.
struct Chain {
  OBJ* owner = AnimTest::Obj({0, 0, 0});
  OBJ* b1 = AnimTest::Obj({1, 0, 0});
  OBJ* b2 = AnimTest::Obj({2, 0, 0});
  Flexi* f;
  explicit Chain(const Flexi_tt_Chain& params) {
    // Slot 0 is left empty on purpose: Reinit puts the owner there as the root of the chain.
    f = Make(owner, Flexi_kKindChain, {nullptr, b1, b2});
    *f->mpst_Chain = params;
    // The assignment above replaced the whole block, including the array of rest lengths, so that
    // array has to be sized for three bones again before Reinit fills it.
    f->ResizeBones(3);
    // Measures the rest lengths from where the objects stand now, so a test may move them only
    // after construction.
    f->Reinit();
  }
  ~Chain() { f->Destroy(1, 0); }
};

// Each block builds its own chain and destroys it at the closing brace, so no stored matrix or
// length carries over to the next.
TEST_F(FlexBones, ChainHoldsWithZeroSpeedsAndRestoresLengthsAtSpeed60) {
  {
    Chain c({});
    EXPECT_EQ(c.f->mast_Bones[0].po_Object.get(), c.owner);
    // Entry 2 is the distance from bone 1 to bone 2, from x = 1 to x = 2.
    EXPECT_NEAR(c.f->mpst_Chain->af32_RestLengths[2], 1.0f, 1e-6);
    MoveTo(c.owner, {0, 0.5f, 0});
    c.f->Step(kDt);
    // Zero speeds: each link stays where it was.
    EXPECT_NEAR(Dist(Pos(c.b1), {1, 0, 0}), 0.0f, 1e-5);
    EXPECT_NEAR(Dist(Pos(c.b2), {2, 0, 0}), 0.0f, 1e-5);
  }
  {
    Flexi_tt_Chain p;
    p.f32_LenSpeed = 60.0f;
    p.f32_LenScale = 1.0f;
    Chain c(p);
    MoveTo(c.b1, {3, 0, 0});  // stretched: the stored matrices still hold the rest pose
    // The modifier keeps its own matrix for each bone. It is moved along with the object, so that
    // the step starts from the stretched place in both.
    c.f->mast_Bones[1].st_Matrix.t_Translation = {3, 0, 0};
    c.f->Step(kDt);
    // Length speed 60 times 1/60 is 1, so the stretch from 1 to 3 is undone in one step. Bone 2 is
    // then placed against the corrected bone 1, not against its old place.
    EXPECT_NEAR(Dist(Pos(c.b1), Pos(c.owner)), 1.0f, 1e-5);
    EXPECT_NEAR(Dist(Pos(c.b2), Pos(c.b1)), 1.0f, 1e-5);
    EXPECT_NEAR(Pos(c.b1).x, 1.0f, 1e-5);
  }
  {
    // Full position speed pulls link 1 onto the owner's X axis.
    Flexi_tt_Chain p;
    p.f32_PosSpeed = 60.0f;
    p.f32_LenScale = 1.0f;
    Chain c(p);
    Turn(c.owner, 0.5f, MTH_gt_Vec3BaseK);
    c.f->Step(kDt);
    const MTH_tt_Matrix44& r = c.owner->pt_GetMatrix(0, 1)->t_Rotation;
    // Link 1 belongs one rest length of 1 along the owner's X axis, which is row 0 of its
    // rotation. Reading the row from the owner keeps the check independent of the direction in
    // which Turn rotates.
    EXPECT_NEAR(Pos(c.b1).x, r.m00, 1e-5);
    EXPECT_NEAR(Pos(c.b1).y, r.m01, 1e-5);
  }
}

// The points start 0.8 apart along +X, shorter than the segment of 1, so the solver has to
// lengthen the segments as well as let the rope swing down and come to rest.
TEST_F(FlexBones, RopeSegmentsSettleAtTheirLength) {
  OBJ* owner = Obj({0, 0, 5});
  std::vector<OBJ*> bones{nullptr};
  for (int i = 1; i <= 3; ++i) bones.push_back(Obj({static_cast<f32>(i) * 0.8f, 0, 5}));
  Flexi* f = Make(owner, Flexi_kKindRope, bones);
  Flexi_tt_Rope& rp = *f->mpst_Rope;
  rp.st_Gravity = {0, 0, -10};
  rp.f32_Segment = 1.0f;
  rp.f32_Damping = 0.9f;
  // With no wall flags set the limits are lower bounds, and -1000 puts them far out of the rope's
  // way on all axes.
  for (f32& l : rp.af32_Limit) l = -1000.0f;
  f->Reinit();
  // 600 steps are ten seconds, time for the damping to still the swing. Three segments of 1 below
  // the owner at z = 5 then end at z = 2.
  for (int frame = 0; frame < 600; ++frame) f->Step(kDt);
  EXPECT_NEAR(Dist(Pos(bones[1]), Pos(owner)), 1.0f, 1e-2);
  for (int i = 2; i <= 3; ++i) EXPECT_NEAR(Dist(Pos(bones[i]), Pos(bones[i - 1])), 1.0f, 1e-2) << i;
  EXPECT_NEAR(Pos(bones[3]).z, 2.0f, 0.05f);  // hanging straight down
  f->Destroy(1, 0);
}

// The three cases are a point below the floor, a free point above it and a point above the
// ceiling. A wall puts the point back at z = 0 and cuts the sideways speed from 0.6 to 0.3 at
// friction 0.5; the free point keeps its 0.6 and falls by 1/60.
TEST_F(FlexBones, RopeWallsHoldThePointAndRub) {
  struct Case {
    u32 flags;
    MTH_tt_Vector3 start;
    f32 wantZ, wantVx;
  };
  // Floor at z = 0 (no flag) and ceiling at z = 0 (flag 0x40000).
  for (const Case& c : {Case{0, {1, 0, -0.2f}, 0.0f, 0.3f}, Case{0, {1, 0, 0.5f}, 0.5f - 1 * kDt, 0.6f},
                        Case{Flexi_kRopeUpperZ, {1, 0, 0.2f}, 0.0f, 0.3f}}) {
    OBJ* owner = Obj({0, 0, 0});
    OBJ* point = Obj(c.start);
    Flexi* f = Make(owner, Flexi_kKindRope, {nullptr, point});
    f->mu32_Control |= c.flags;
    Flexi_tt_Rope& rp = *f->mpst_Rope;
    rp.st_Gravity = {0, 0, 0};
    rp.f32_Damping = 1.0f;
    // No gravity, a damping of 1 and no iterations leave the wall as the only thing that can
    // change the point's motion.
    rp.u8_Iterations = 0;
    rp.af32_Limit[0] = rp.af32_Limit[1] = -1000.0f;
    rp.af32_Limit[2] = 0.0f;
    rp.af32_Friction[2] = 0.5f;
    f->Reinit();
    // Set after Reinit so that the step starts from it. The z speed points into the wall: up for
    // the ceiling, down for the floor.
    rp.ast_Velocities[1] = {0.6f, 0, c.flags != 0 ? 1.0f : -1.0f};
    f->Step(kDt);
    EXPECT_NEAR(Pos(point).z, c.wantZ, 1e-6) << c.start.z;
    // The friction acts before the point moves sideways, so a held point covers 0.3 / 60 = 0.005
    // in this same step, not 0.01.
    EXPECT_NEAR(Pos(point).x, 1.0f + c.wantVx * kDt, 1e-6) << c.start.z;
    EXPECT_NEAR(rp.ast_Velocities[1].x, c.wantVx, 1e-4) << c.start.z;
    f->Destroy(1, 0);
  }
}

// A spring bone one unit above its father along +X.
struct Spring {
  OBJ* owner = AnimTest::Obj({0, 0, 0});
  OBJ* father = AnimTest::Obj({0, 0, 0});
  OBJ* bone = AnimTest::Obj({1, 0, 0}, father);
  Flexi* f;
  explicit Spring(const Flexi_tt_SpringEntry& e) {
    // The local matrix is worked out from the two world places first, and only then stored as the
    // initial one, which is the rest pose the spring returns to.
    bone->HieComputeLocalWithGlobal();
    MTH_tt_TrMatrix local = *bone->pt_GetMatrixLocal();
    bone->SetLocalMatrixInit(&local);
    f = Make(owner, Flexi_kKindSprings, {bone});
    // Only the entry is replaced, not the whole block, so the sizes made by ResizeBones still
    // hold. It must be in place before Reinit.
    f->mpst_Springs->ast_Entries[0] = e;
    f->Reinit();
  }
  ~Spring() { f->Destroy(1, 0); }
};

// The father jumps 2 up, which moves the bone's rest place to (1, 2, 0). A follow factor of 1 gets
// there in one step, while 0.1 must lag yet already be moving up.
TEST_F(FlexBones, SpringsTrailByTheirFollowFactors) {
  for (f32 follow : {1.0f, 0.1f}) {
    Flexi_tt_SpringEntry e;
    e.af32_Follow[0] = e.af32_Follow[1] = e.af32_Follow[2] = follow;
    Spring s(e);
    MoveTo(s.father, {0, 2, 0});
    s.f->Step(kDt);
    const MTH_tt_Vector3 p = Pos(s.bone);
    EXPECT_NEAR(Dist(p, Pos(s.father)), 1.0f, 1e-5) << follow;  // stiffness 1 keeps the length
    if (follow == 1.0f) {
      EXPECT_NEAR(Dist(p, {1, 2, 0}), 0.0f, 1e-5);
    } else {
      EXPECT_GT(Dist(p, {1, 2, 0}), 0.5f);  // trails well behind its rest place
      EXPECT_GT(p.y, 0.0f);
    }
  }
  // A fixed bone follows its animation exactly.
  Flexi_tt_SpringEntry fixed;
  fixed.u32_Flags = Flexi_kSpringFixed;
  // Slow factors, so the bone would visibly lag if the fixed flag were ignored.
  fixed.af32_Follow[0] = fixed.af32_Follow[1] = fixed.af32_Follow[2] = 0.1f;
  Spring s(fixed);
  MoveTo(s.father, {0, 2, 0});
  // Brings the bone's world matrix up to date with the moved father, so that the place read next
  // is the animated one.
  s.bone->HieValidate(1, 1);
  const MTH_tt_Vector3 animated = Pos(s.bone);
  s.f->Step(kDt);
  EXPECT_EQ(Pos(s.bone).y, animated.y);
  // The modifier's stored matrix has to agree with the object too, since later steps start from
  // it.
  EXPECT_EQ(s.f->mast_Bones[0].st_Matrix.t_Translation.y, animated.y);
}

TEST_F(FlexBones, SpringLimitKeepsTheBoneWithinItsBox) {
  Flexi_tt_SpringEntry e;
  e.u32_Flags = 0x20;  // upper x limit
  e.af32_Above[0] = 0.2f;
  // Without a reference the box stays around the bone's starting place at x = 1 and does not
  // travel with the father.
  e.i32_Reference = -1;
  Spring s(e);
  MoveTo(s.father, {1.5f, 0, 0});
  s.f->Step(kDt);
  // The rigid rest place would be x = 2.5; the box allows 1 + 0.2.
  EXPECT_LE(Pos(s.bone).x, 1.2f + 1e-6f);
  EXPECT_NEAR(Pos(s.bone).x, 1.2f, 1e-5);
}

// Growing from one bone to three must keep the flags already set in entry 0 and give the added
// entries their defaults, with empty object slots.
TEST_F(FlexBones, ResizeGivesNewEntriesTheirDefaults) {
  OBJ* owner = Obj({0, 0, 0});
  Flexi* f = Make(owner, Flexi_kKindSprings, {owner});
  f->mpst_Springs->ast_Entries[0].u32_Flags = 0x3F1;
  f->ResizeBones(3);
  ASSERT_EQ(f->mpst_Springs->ast_Entries.size(), 3u);
  EXPECT_EQ(f->mpst_Springs->ast_Entries[0].u32_Flags, 0x3F1u);
  EXPECT_EQ(f->mpst_Springs->ast_Entries[2].u32_Flags, 0u);
  EXPECT_EQ(f->mpst_Springs->ast_Entries[2].i32_Reference, -1);
  EXPECT_EQ(f->mpst_Springs->ast_Entries[2].f32_Stiffness, 1.0f);
  EXPECT_EQ(f->mast_Bones[2].po_Object.get(), nullptr);
  f->Destroy(1, 0);
}

// The ".tsr" record.
constexpr u32 kTsrKey = 0x0C001100;

class FlexLoad : public AnimModsLoad {
 protected:
  // Eight bytes: the control word, the version, which decides the fields that follow, and the type
  // number 11.
  static void Header(rec::Writer& w, u32 control, u16 version) { w.U32(control).U16(version).U16(11); }
};

// Older versions store fewer fields, and the loader has to fill the rest: the chain copies its
// position speeds to the direction ones and the springs get default flags and reference.
TEST_F(FlexLoad, RecordsOfEveryKindLoadFieldByField) {
  rec::Writer chain;  // version 2: direction speed and its step repeat the position ones
  Header(chain, 0x1, 2);
  chain.U32(0).F32(0.5f).F32(3.0f).F32(-0.1f).F32(1.0f).U8(2);  // kind, pos, len, pos step, scale, axis
  chain.U32(2).U32(0x21).U32(0x22);                             // bones
  rec::Writer springs;  // version 6: stiffness and follows only
  Header(springs, 0x1, 6);
  // Kind, entry count, stiffness, three follow factors, then the bone count and one bone key.
  springs.U32(5).U32(1).F32(0.5f).F32(0.25f).F32(0.125f).F32(1.0f).U32(1).U32(0x31);
  rec::Writer rope;
  Header(rope, 0x1, 6);
  rope.U32(1).F32(0).F32(0).F32(-9).F32(2).F32(0.5f).F32(3).F32(0.8f);  // gravity, segment, falloff, push, damping
  rope.F32(-1).F32(-2).F32(-3).F32(0.1f).F32(0.2f).F32(0.3f);          // limits, frictions
  rope.U8(3).U8(4).F32(1).F32(0).F32(0);                                // axis, iterations, custom axis
  rope.U32(0);
  rec::Writer odd;  // kind 9: no block
  Header(odd, 0x1, 7);
  // With no block for this kind the bone count comes straight after it. The record still loads and
  // keeps its number.
  odd.U32(9).U32(1).U32(0x41);
  rec::Writer follow;
  Header(follow, 0x80000, 7);
  follow.U32(3).F32(1).F32(2).F32(3).U32(0);
  Open({wtool::MakeEntry("a.tsr", kTsrKey, chain.take()), wtool::MakeEntry("b.tsr", kTsrKey + 1, springs.take()),
        wtool::MakeEntry("c.tsr", kTsrKey + 2, rope.take()), wtool::MakeEntry("d.tsr", kTsrKey + 3, odd.take()),
        wtool::MakeEntry("e.tsr", kTsrKey + 4, follow.take())});
  Flexi* c = Load<Flexi>(kTsrKey, Flexi::p_Callback_LoadTSR);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->mpst_Chain->f32_DirSpeed, 0.5f);
  EXPECT_EQ(c->mpst_Chain->f32_DirSpeedStep, -0.1f);
  EXPECT_EQ(c->mpst_Chain->f32_LenSpeed, 3.0f);
  EXPECT_EQ(c->mpst_Chain->u8_Axis, 2u);
  EXPECT_EQ(c->mpst_Chain->f32_Bend1, 0.0f);
  ASSERT_EQ(c->mast_Bones.size(), 2u);
  // After loading, the slot still holds the key from the record and not an object.
  EXPECT_EQ(c->mast_Bones[1].po_Object.u32_Raw(), 0x22u);
  EXPECT_EQ(c->mpst_Chain->af32_RestLengths.size(), 2u);
  EXPECT_EQ(c->u32_GetAbleFlags(), 0x80u);
  c->Destroy(1, 0);
  Flexi* s = Load<Flexi>(kTsrKey + 1, Flexi::p_Callback_LoadTSR);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->mpst_Springs->ast_Entries.size(), 1u);
  const Flexi_tt_SpringEntry& e = s->mpst_Springs->ast_Entries[0];
  EXPECT_EQ(e.u32_Flags, 0u);
  EXPECT_EQ(e.i32_Reference, -1);
  EXPECT_EQ(e.f32_Stiffness, 0.5f);
  EXPECT_EQ(e.af32_Follow[2], 1.0f);
  s->Destroy(1, 0);
  Flexi* r = Load<Flexi>(kTsrKey + 2, Flexi::p_Callback_LoadTSR);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->mpst_Rope->st_Gravity.z, -9.0f);
  EXPECT_EQ(r->mpst_Rope->f32_Damping, 0.8f);
  EXPECT_EQ(r->mpst_Rope->af32_Limit[2], -3.0f);
  EXPECT_EQ(r->mpst_Rope->af32_Friction[0], 0.1f);
  EXPECT_EQ(r->mpst_Rope->u8_Axis, 3u);
  EXPECT_EQ(r->mpst_Rope->u8_Iterations, 4u);
  EXPECT_EQ(r->mpst_Rope->st_CustomAxis.x, 1.0f);
  r->Destroy(1, 0);
  Flexi* o = Load<Flexi>(kTsrKey + 3, Flexi::p_Callback_LoadTSR);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->mu32_Kind, 9u);
  EXPECT_EQ(o->mast_Bones[0].po_Object.u32_Raw(), 0x41u);
  o->Step(kDt);  // inert
  o->Destroy(1, 0);
  Flexi* fo = Load<Flexi>(kTsrKey + 4, Flexi::p_Callback_LoadTSR);
  ASSERT_NE(fo, nullptr);
  EXPECT_EQ(fo->mpst_Follow->st_Offset.z, 3.0f);
  fo->Destroy(1, 0);
}

// Each bad record is a valid one with a single fault, so the reported text can be tied to that
// fault.
TEST_F(FlexLoad, BadRecordsAreRefusedNamingTheFault) {
  auto write = [](const animtool::TsrValues& v) {
    rec::Writer w;
    animtool::WriteTsr(w, v);
    return w.take();
  };
  animtool::TsrValues springs;
  springs.kind = 5;
  springs.springs.resize(2);
  springs.boneKeys = {1, 2};
  std::vector<uint8_t> good = write(springs);
  std::vector<uint8_t> cut = write({});  // a chain, cut inside its block
  // Header 8, kind 4, then 10 bytes of the block, which ends in the middle of its third float.
  cut.resize(8 + 4 + 10);
  std::vector<uint8_t> hugeSprings = good;
  // The count follows the header and the kind, low byte first. Setting its top byte turns 2 into
  // 0x10000002, far more entries than the record could hold.
  hugeSprings[8 + 4 + 3] = 0x10;  // the entry count's high byte
  std::vector<uint8_t> hugeBones = good;
  // The record ends with the bone count and two keys of 4 bytes each, so the count starts 12 bytes
  // from the end.
  hugeBones[good.size() - 12 + 3] = 0x10;
  animtool::TsrValues aim;
  aim.kind = 4;
  aim.aimAxis = 6;
  animtool::TsrValues blend;
  blend.kind = 2;
  blend.blend.resize(3);
  std::vector<uint8_t> cutBlend = write(blend);
  // Leaves 13 bytes after the entry count, too few for the 3 entries that it still promises.
  cutBlend.resize(8 + 4 + 4 + 13);
  Open({wtool::MakeEntry("a.tsr", kTsrKey, good), wtool::MakeEntry("b.tsr", kTsrKey + 1, cut),
        wtool::MakeEntry("c.tsr", kTsrKey + 2, hugeSprings), wtool::MakeEntry("d.tsr", kTsrKey + 3, hugeBones),
        wtool::MakeEntry("e.tsr", kTsrKey + 4, write(aim)), wtool::MakeEntry("f.tsr", kTsrKey + 5, cutBlend)});
  // The unchanged record must load, or the refusals below would prove nothing.
  Flexi* ok = Load<Flexi>(kTsrKey, Flexi::p_Callback_LoadTSR);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->mpst_Springs->ast_Entries.size(), 2u);
  ok->Destroy(1, 0);
  struct Bad {
    u32 key;
    const char* fault;
  };
  for (const Bad& b : {Bad{kTsrKey + 1, "cut short"}, Bad{kTsrKey + 2, "spring entry count exceeds"},
                       Bad{kTsrKey + 3, "bone count exceeds"}, Bad{kTsrKey + 4, "aim axis out of range"},
                       Bad{kTsrKey + 5, "blend entry count exceeds"}}) {
    EXPECT_EQ(Load<Flexi>(b.key, Flexi::p_Callback_LoadTSR), nullptr) << b.fault;
    EXPECT_TRUE(Reported(b.fault)) << b.fault;
    // Clears the failure left by this record before the next one is loaded.
    LOA_ClearReadFailed();
  }
  EXPECT_TRUE(Reported("flexible bones with key"));
}

}  // namespace
}  // namespace animtest
