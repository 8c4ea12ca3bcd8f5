// The flexible bones' simulating kinds: the chain, the rope and the springs.
// Speeds multiplied by dt x 60 are per-frame factors at 60 frames per
// second; nothing moves for a frame time below 1e-7.

#include <cmath>

#include "math/math_matrix44.h"
#include "math/math_numeric_utils.h"
#include "math/math_rotations.h"
#include "math/math_transforms.h"
#include "math/math_vectors.h"
#include "modifiers/anim/flx_flexi.h"
#include "world/obj_object.h"

namespace {
namespace flx {

constexpr f32 kMinDt = 1e-7f;

MTH_tt_Vector3 Add(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
MTH_tt_Vector3 Sub(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
MTH_tt_Vector3 Mul(const MTH_tt_Vector3& a, f32 s) { return {a.x * s, a.y * s, a.z * s}; }
f32 Length(const MTH_tt_Vector3& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
MTH_tt_Vector3 Unit(const MTH_tt_Vector3& a) {
  MTH_tt_Vector3 out;
  MTH_Vec3Normalize(&out, &a);
  return out;
}
// Rows of the rotation are the frame's X, Y and Z axes in world space. An index other than 0 or 1
// gives the Z row.
MTH_tt_Vector3 Row(const MTH_tt_Matrix44& m, u32 i) {
  return i == 0 ? MTH_tt_Vector3{m.m00, m.m01, m.m02}
                : (i == 1 ? MTH_tt_Vector3{m.m10, m.m11, m.m12} : MTH_tt_Vector3{m.m20, m.m21, m.m22});
}
// Returns a reference, so the loops over a can write a component as well as read it.
f32& At(MTH_tt_Vector3& v, u32 a) { return a == 0 ? v.x : (a == 1 ? v.y : v.z); }
MTH_tt_Vector3 BlendRotate(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b, f32 t) {
  MTH_tt_Vector3 out;
  MTH_Vec3BlendRotate(&out, &a, &b, t);
  return out;
}
// A rotation turned to direction d (X, Y or Z axis by `axis`) with hint h.
MTH_tt_Matrix44 RotUsing(u32 axis, const MTH_tt_Vector3& d, const MTH_tt_Vector3& h) {
  MTH_tt_Matrix44 m;
  MTH_Matrix44SetIdentity(&m);
  if (axis == 0)
    MTH_Matrix44MakeRotUsingX(&m, &d, &h);
  else if (axis == 1)
    MTH_Matrix44MakeRotUsingY(&m, &d, &h);
  else
    MTH_Matrix44MakeRotUsingZ(&m, &d, &h);
  return m;
}
// A point of world space in the frame of t, and back.
MTH_tt_Vector3 IntoFrame(const MTH_tt_TrMatrix& t, const MTH_tt_Vector3& p) {
  const MTH_tt_TrMatrix inverse = MTH_TrMatrixInverse(&t);
  MTH_tt_Vector3 out;
  MTH_TrMatrixVertex3Transform(&out, &inverse, &p);
  return out;
}
MTH_tt_Vector3 OutOfFrame(const MTH_tt_TrMatrix& t, const MTH_tt_Vector3& p) {
  MTH_tt_Vector3 out;
  MTH_TrMatrixVertex3Transform(&out, &t, &p);
  return out;
}

}  // namespace flx
}  // namespace

// ---- Chain.

void Flexi::ReinitChain() {
  // Bone 0 is the owner itself. It leads the chain and is not restored with the others.
  mast_Bones[0].po_Object = po_GetOwnerObject();
  // Every bone goes back to its initial matrix before anything is measured, since the rest lengths
  // must come from the initial pose. A missing bone ends the method with the lengths unmeasured.
  for (u32 i = 1; i < mast_Bones.size(); ++i) {
    OBJ* o = po_Bone(i);
    if (o == nullptr) return;
    o->RestoreMatrixFromInit();
  }
  // Entry k of the rest lengths is the distance from bone k - 1 to bone k, so entry 0 is not
  // written here.
  for (u32 k = 0; k < mast_Bones.size(); ++k) {
    OBJ* o = po_Bone(k);
    if (o == nullptr) return;
    mast_Bones[k].st_Matrix = *o->pt_GetMatrix(0, 1);
    if (k >= 1)
      mpst_Chain->af32_RestLengths[k] =
          flx::Length(flx::Sub(mast_Bones[k].st_Matrix.t_Translation, mast_Bones[k - 1].st_Matrix.t_Translation));
  }
}

// Walks from the owner outwards, because each bone is placed from the parent matrix already set in
// this same step. The lag comes from the stored world matrices: a bone starts where the last step
// left it and turns only part of the way to its goal.
void Flexi::StepChain(f32 dt) {
  if (dt < flx::kMinDt) return;
  const u32 n = static_cast<u32>(mast_Bones.size());
  // All bones are checked before the first one moves, so a missing bone cannot leave the chain
  // half stepped.
  for (u32 i = 0; i < n; ++i)
    if (po_Bone(i) == nullptr) return;
  const Flexi_tt_Chain& ch = *mpst_Chain;
  const u32 axis = ch.u8_Axis;
  f32 ds = 0.0f, ps = 0.0f, carried = 0.0f;
  for (u32 i = 1; i < n; ++i) {
    const MTH_tt_TrMatrix p = *po_Bone(i - 1)->pt_GetMatrix(0, 1);
    const MTH_tt_TrMatrix& s = mast_Bones[i].st_Matrix;
    // The roll hint has to differ from the axis being aimed: with axis 2 the Y row serves, with
    // axes 0 and 1 the Z row.
    const u32 rollRow = axis == 2 ? 1 : 2;
    const MTH_tt_Vector3 roll =
        flx::BlendRotate(flx::Row(s.t_Rotation, rollRow), flx::Row(p.t_Rotation, rollRow), (ch.f32_DirSpeed + ds) * dt);
    MTH_tt_Vector3 o = flx::Sub(s.t_Translation, p.t_Translation);
    // The length starts from the gap between the bone's old place and the parent's new one, and
    // moves towards the scaled rest length. A parent that jumps away therefore stretches the
    // segment for a while.
    const f32 len = MTH_f32_FloatBlend(flx::Length(o), ch.af32_RestLengths[i] * ch.f32_LenScale, ch.f32_LenSpeed * dt);
    MTH_tt_Vector3 g;
    if (i == 1) {
      if (axis <= 2) {
        g = flx::Row(p.t_Rotation, axis);
      } else {
        // Axes 3 and above: the parent's rows by the axis weights.
        g = flx::Add(flx::Add(flx::Mul(flx::Row(p.t_Rotation, 0), ch.af32_AxisWeights[0]),
                              flx::Mul(flx::Row(p.t_Rotation, 1), ch.af32_AxisWeights[1])),
                     flx::Mul(flx::Row(p.t_Rotation, 2), ch.af32_AxisWeights[2]));
      }
    } else {
      // From the second bone on, the goal is the straight continuation of the segment before it.
      // Bone i - 2 has already moved in this step, so the line is the current one.
      g = flx::Sub(p.t_Translation, *po_Bone(i - 2)->pt_GetTranslation(1));
    }
    // Bone 1 takes the bend in full, bone 2 none, and from there it grows by f32_BendStep. With a
    // step of 0.1, bones 1 to 5 get 1, 0, 0.1, 0.2 and 0.3.
    const f32 a = i == 1 ? 1.0f : (i == 2 ? 0.0f : carried);
    // The two bend directions are the axes that follow the chosen one in cyclic order: axis 1
    // gives rows 2 and 0. Axes above 2 bend like axis 2.
    const u32 u = axis == 0 ? 1 : (axis == 1 ? 2 : 0);
    const u32 v = axis == 0 ? 2 : (axis == 1 ? 0 : 1);
    // The bend is added before g is normalised. Past bone 1, g is as long as the previous segment,
    // so the same bend turns a long segment less than a short one.
    g = flx::Add(g, flx::Add(flx::Mul(flx::Row(p.t_Rotation, u), ch.f32_Bend1 * a),
                             flx::Mul(flx::Row(p.t_Rotation, v), ch.f32_Bend2 * a)));
    carried = a + ch.f32_BendStep;
    g = flx::Mul(flx::Unit(g), len);
    o = flx::BlendRotate(o, g, (ch.f32_PosSpeed + ps) * dt);
    ds += ch.f32_DirSpeedStep;
    // The clamp keeps the summed speed of the following bones from going below zero, which would
    // turn them away from the goal. With a speed of 6 and a step of -4, bones 1 to 4 use 6, 2, 0
    // and 0. The position speed below works the same way.
    if (ds < -ch.f32_DirSpeed) ds = -ch.f32_DirSpeed;
    ps += ch.f32_PosSpeedStep;
    if (ps < -ch.f32_PosSpeed) ps = -ch.f32_PosSpeed;
    // Scaled again after the turn, so the segment has exactly the length chosen above.
    o = flx::Mul(flx::Unit(o), len);
    MTH_tt_TrMatrix next = s;
    const MTH_tt_Matrix44 rotation = flx::RotUsing(axis <= 1 ? axis : 2, flx::Unit(o), flx::Unit(roll));
    MTH_TrMatrixSetRotation(&next, &rotation);
    const MTH_tt_Vector3 at = flx::Add(p.t_Translation, o);
    MTH_TrMatrixSetTranslation(&next, &at);
    po_Bone(i)->SetMatrix(&next, 1, 1);
    // This world matrix is where the bone starts from in the next step.
    mast_Bones[i].st_Matrix = next;
  }
}

// ---- Rope.

void Flexi::ReinitRope() {
  // Only the motion is cleared here. The bones stay where they are, and the next step starts from
  // those places at zero speed.
  mast_Bones[0].po_Object = po_GetOwnerObject();
  Flexi_tt_Rope& rp = *mpst_Rope;
  for (u32 i = 1; i < mast_Bones.size(); ++i) {
    if (po_Bone(i) == nullptr) return;
    rp.ast_Corrections[i] = {0, 0, 0};
    rp.ast_Velocities[i] = {0, 0, 0};
  }
}

// Speeds move the points, relaxation pulls the segments back to length, and the new speeds are
// then taken from the distance really covered. The frame time guard also protects the division by
// dt near the end.
void Flexi::StepRope(f32 dt) {
  if (dt < flx::kMinDt || mast_Bones.empty() || po_Bone(0) == nullptr) return;
  Flexi_tt_Rope& rp = *mpst_Rope;
  const u32 n = static_cast<u32>(mast_Bones.size());
  const MTH_tt_TrMatrix anchor = *po_Bone(0)->pt_GetMatrix(0, 1);
  std::vector<MTH_tt_TrMatrix>& m = rp.ast_Matrices;
  // Starts from the objects' present matrices, so a bone moved from outside is followed. A missing
  // bone keeps its matrix from the step before and still takes part as a point of the rope.
  for (u32 i = 1; i < n; ++i)
    if (OBJ* o = po_Bone(i)) m[i] = *o->pt_GetMatrix(0, 1);
  for (u32 i = 1; i < n; ++i) {
    rp.ast_Velocities[i] = flx::Add(rp.ast_Velocities[i], flx::Mul(rp.st_Gravity, dt));
    // Kept before walls, motion and relaxation, so that all three count in the speed computed at
    // the end.
    rp.ast_Previous[i] = m[i].t_Translation;
  }
  // The push along the axis, weakening along the rope.
  const MTH_tt_Vector3 push = rp.u8_Axis <= 2 ? flx::Row(anchor.t_Rotation, rp.u8_Axis) : rp.st_CustomAxis;
  // The push drops by an equal share for each bone. With strength 8, falloff 1 and four bones
  // including the anchor, bones 1 to 3 lose 8, 6 and 4 of speed along the axis.
  f32 u = rp.f32_PushStrength;
  for (u32 i = 1; i < n; ++i) {
    rp.ast_Velocities[i] = flx::Sub(rp.ast_Velocities[i], flx::Mul(push, u));
    u -= rp.f32_PushStrength * rp.f32_PushFalloff / static_cast<f32>(n);
  }
  // Walls: a point that reaches a limit stays on it, loses its speed across
  // it and rubs along it.
  for (u32 i = 1; i < n; ++i) {
    MTH_tt_Vector3& p = m[i].t_Translation;
    MTH_tt_Vector3& vel = rp.ast_Velocities[i];
    for (u32 a = 0; a < 3; ++a) {
      // One control bit per axis, starting at Flexi_kRopeUpperX, tells whether the limit bounds
      // the point from above or from below.
      const bool upper = (mu32_Control & (Flexi_kRopeUpperX << a)) != 0;
      const f32 limit = rp.af32_Limit[a];
      if (upper ? flx::At(p, a) >= limit : flx::At(p, a) <= limit) {
        flx::At(p, a) = limit;
        flx::At(vel, a) = 0.0f;
        // The other two axes are found by wrapping round: for a = 1 they are 2 and 0. A point
        // touching two walls is slowed by both frictions on the third axis.
        flx::At(vel, (a + 1) % 3) *= rp.af32_Friction[a];
        flx::At(vel, (a + 2) % 3) *= rp.af32_Friction[a];
      }
    }
    p = flx::Add(p, flx::Mul(vel, dt));
  }
  // Relaxation of the segment lengths.
  for (u32 pass = 0; pass < rp.u8_Iterations; ++pass) {
    // Corrections are gathered from unchanged positions and applied together after the loop, so a
    // pass does not depend on the order of the segments.
    for (u32 i = 1; i < n; ++i) rp.ast_Corrections[i] = {0, 0, 0};
    for (u32 i = 1; i < n; ++i) {
      const MTH_tt_Vector3 q = i == 1 ? anchor.t_Translation : m[i - 1].t_Translation;
      MTH_tt_Vector3 d = flx::Sub(q, m[i].t_Translation);
      // A positive error means too long, and d points from bone i to its upper neighbour. With a
      // segment of 10 and a distance of 12 the error is 2: two free bones approach by 1 each, but
      // bone 1 moves the full 2 because the anchor cannot give way.
      const f32 err = flx::Length(d) - rp.f32_Segment;
      d = flx::Unit(d);
      if (i == 1) {
        rp.ast_Corrections[1] = flx::Add(rp.ast_Corrections[1], flx::Mul(d, err));
      } else {
        rp.ast_Corrections[i - 1] = flx::Sub(rp.ast_Corrections[i - 1], flx::Mul(d, err * 0.5f));
        rp.ast_Corrections[i] = flx::Add(rp.ast_Corrections[i], flx::Mul(d, err * 0.5f));
      }
    }
    for (u32 i = 1; i < n; ++i) m[i].t_Translation = flx::Add(m[i].t_Translation, rp.ast_Corrections[i]);
  }
  // A move of 0.2 in 0.02 seconds is a speed of 10. With a damping of 0.9 the rope keeps 9.
  for (u32 i = 1; i < n; ++i)
    rp.ast_Velocities[i] = flx::Mul(flx::Sub(m[i].t_Translation, rp.ast_Previous[i]), rp.f32_Damping / dt);
  // Runs outwards, since the hint for bone i is a row of the neighbour's rotation, which this loop
  // has just set. The aimed axis points back towards the anchor.
  for (u32 i = 1; i < n; ++i) {
    const MTH_tt_TrMatrix& l = i == 1 ? anchor : m[i - 1];
    const MTH_tt_Vector3 dir = flx::Sub(l.t_Translation, m[i].t_Translation);
    MTH_tt_Matrix44 rotation;
    MTH_Matrix44SetIdentity(&rotation);
    if (rp.u8_Axis <= 1)
      rotation = flx::RotUsing(rp.u8_Axis, dir, flx::Row(l.t_Rotation, 2));
    else if (rp.u8_Axis == 2)
      rotation = flx::RotUsing(2, dir, flx::Row(l.t_Rotation, 1));
    else
      MTH_Matrix44MakeRotAxisAngle(&rotation, &rp.st_CustomAxis, 0.0f);
    MTH_TrMatrixSetRotation(&m[i], &rotation);
  }
  for (u32 i = 1; i < n; ++i)
    if (OBJ* o = po_Bone(i)) o->SetMatrix(&m[i], 1, 1);
}

// ---- Springs.

void Flexi::ReinitSprings() {
  mpst_Springs->st_Force = {0, 0, 0};
  for (u32 i = 0; i < mast_Bones.size(); ++i) {
    OBJ* o = po_Bone(i);
    if (o == nullptr) return;
    o->RestoreMatrixFromInit();
    mast_Bones[i].st_Matrix = *o->pt_GetMatrix(0, 1);
  }
}

// Each bone is drawn from its last world place towards the rest place under its father, then
// brought near its rest distance and, if asked, held in a box. Only the translation is simulated.
// The local rotation remains the initial one.
void Flexi::StepSprings(f32 dt) {
  if (dt < flx::kMinDt) return;
  Flexi_tt_Springs& sp = *mpst_Springs;
  const u32 count = static_cast<u32>(sp.ast_Entries.size());
  for (u32 i = 0; i < mast_Bones.size() && i < count; ++i) {
    OBJ* bone = po_Bone(i);
    OBJ* father = bone != nullptr ? bone->po_HieGetFather() : nullptr;
    if (father == nullptr) continue;
    const Flexi_tt_SpringEntry& e = sp.ast_Entries[i];
    MTH_tt_TrMatrix& stored = mast_Bones[i].st_Matrix;
    // A fixed bone is not simulated. Its present matrix is still recorded.
    if ((e.u32_Flags & Flexi_kSpringFixed) != 0) {
      stored = *bone->pt_GetMatrix(0, 1);
      continue;
    }
    // The reference of the box limits: an earlier bone or the modifier's
    // object; the rest position in its space from both initial matrices.
    OBJ* reference = nullptr;
    MTH_tt_Vector3 restInReference{0, 0, 0};
    // The reference must come before this bone in the list, so that it already has its place for
    // this step: bone 3 may name bones 0 to 2. A negative index means the owner. With any other
    // index the limits are not applied.
    if ((e.u32_Flags & Flexi_kSpringLimits) != 0 && e.i32_Reference < static_cast<i32>(count) &&
        e.i32_Reference < static_cast<i32>(i)) {
      reference = e.i32_Reference < 0 ? po_GetOwnerObject() : po_Bone(static_cast<u32>(e.i32_Reference));
      if (reference != nullptr) {
        MTH_tt_TrMatrix scratchBone, scratchRef;
        const MTH_tt_TrMatrix boneInit = *bone->pt_GetGlobalMatrixInit(&scratchBone);
        const MTH_tt_TrMatrix refInit = *reference->pt_GetGlobalMatrixInit(&scratchRef);
        restInReference = flx::IntoFrame(refInit, boneInit.t_Translation);
      }
    }
    const MTH_tt_TrMatrix f = *father->pt_GetMatrix(0, 1);
    const MTH_tt_TrMatrix localInit = *bone->pt_GetMatrixInit();
    // The place the bone would have if it followed its father rigidly.
    MTH_tt_Vector3 rest;
    MTH_Matrix44Vec3Transform(&rest, &f.t_Rotation, &localInit.t_Translation);
    rest = flx::Add(rest, f.t_Translation);
    MTH_tt_Vector3 v = flx::Sub(rest, stored.t_Translation);
    MTH_tt_Vector3 local;
    // The gap is taken into the father's axes so that each axis can have its own follow factor. A
    // factor of 0.1 closes a tenth of the gap in a frame of 1/60 second and a fifth in one of
    // 1/30.
    MTH_TrMatrixVec3GlobalToLocal(&local, &f, &v);
    for (u32 a = 0; a < 3; ++a) flx::At(local, a) *= e.af32_Follow[a] * dt * 60.0f;
    MTH_Matrix44Vec3LocalToGlobal(&v, &f.t_Rotation, &local);
    v = flx::Add(v, flx::Mul(sp.st_Force, dt));
    MTH_tt_Vector3 p = flx::Sub(flx::Add(stored.t_Translation, v), f.t_Translation);
    const f32 len = MTH_f32_FloatBlend(flx::Length(p), flx::Length(localInit.t_Translation), e.f32_Stiffness * dt * 60.0f);
    p = flx::Mul(flx::Unit(p), len);
    MTH_tt_TrMatrix next = localInit;
    MTH_TrMatrixVec3GlobalToLocal(&next.t_Translation, &f, &p);
    bone->SetLocalMatrix(&next);
    if (reference != nullptr) {
      // The limits work on the bone's world place, so the local matrix just set has to be carried
      // through first.
      bone->HieValidate(1, 1);
      const MTH_tt_TrMatrix refWorld = *reference->pt_GetMatrix(0, 1);
      MTH_tt_Vector3 c = flx::IntoFrame(refWorld, *bone->pt_GetTranslation(1));
      for (u32 a = 0; a < 3; ++a) {
        const f32 r0 = flx::At(restInReference, a);
        // Two bits per axis, the lower for below and the higher for above: 0x10 and 0x20 for X,
        // 0x40 and 0x80 for Y, 0x100 and 0x200 for Z. With a rest of 5, above 2 and below 1, a
        // coordinate of 8 becomes 7 and one of 3 becomes 4.
        if ((e.u32_Flags & (0x20u << (2 * a))) != 0 && flx::At(c, a) > r0 + e.af32_Above[a] + 1e-7f)
          flx::At(c, a) = r0 + e.af32_Above[a];
        if ((e.u32_Flags & (0x10u << (2 * a))) != 0 && flx::At(c, a) < r0 - e.af32_Below[a] - 1e-7f)
          flx::At(c, a) = r0 - e.af32_Below[a];
      }
      // Back from the reference's space to the father's. The length is not adjusted again, so the
      // box wins over the rest distance.
      const MTH_tt_Vector3 world = flx::Sub(flx::OutOfFrame(refWorld, c), f.t_Translation);
      MTH_TrMatrixVec3GlobalToLocal(&next.t_Translation, &f, &world);
      bone->SetLocalMatrix(&next);
    }
    bone->HieValidate(1, 1);
    // Recorded after the limits, so the next step starts from the limited place.
    stored = *bone->pt_GetMatrix(0, 1);
  }
}
