// The look-at modifier: both modes, the frame building, loading and the
// natives' behaviour.

#include "modifiers/anim/loo_lookat.h"

#include <cmath>
#include <memory>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "engine/core/vid_engine.h"
#include "math/math_matrix44.h"
#include "math/math_rotations.h"
#include "math/math_transforms.h"
#include "math/math_vectors.h"
#include "world/obj_object.h"

namespace {
namespace loo {

MTH_tt_Vector3 Sub(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
MTH_tt_Vector3 Add(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
MTH_tt_Vector3 Neg(const MTH_tt_Vector3& a) { return {-a.x, -a.y, -a.z}; }
MTH_tt_Vector3 Cross(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) {
  MTH_tt_Vector3 out;
  MTH_Vec3CrossProduct(&out, &a, &b);
  return out;
}
// A zero vector stays zero.
MTH_tt_Vector3 Unit(const MTH_tt_Vector3& a) {
  MTH_tt_Vector3 out;
  MTH_Vec3Normalize(&out, &a);
  return out;
}
f32 Dot(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
bool IsZero(const MTH_tt_Vector3& a) { return a.x == 0.0f && a.y == 0.0f && a.z == 0.0f; }
// Tests each component against a strict bound, so this is a box and not a distance, and a
// difference in length counts as much as one in direction.
bool Within(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b, f32 e) {
  return std::fabs(a.x - b.x) < e && std::fabs(a.y - b.y) < e && std::fabs(a.z - b.z) < e;
}
MTH_tt_Vector3 Row(const MTH_tt_Matrix44& m, u32 i) {
  return i == 0 ? MTH_tt_Vector3{m.m00, m.m01, m.m02}
                : (i == 1 ? MTH_tt_Vector3{m.m10, m.m11, m.m12} : MTH_tt_Vector3{m.m20, m.m21, m.m22});
}
void SetRow(MTH_tt_Matrix44& m, u32 i, const MTH_tt_Vector3& v) {
  if (i == 0) m.m00 = v.x, m.m01 = v.y, m.m02 = v.z;
  if (i == 1) m.m10 = v.x, m.m11 = v.y, m.m12 = v.z;
  if (i == 2) m.m20 = v.x, m.m21 = v.y, m.m22 = v.z;
}

// The rest axis vectors of the limits, by stored number.
const MTH_tt_Vector3 kRestAxes[LOO_kRestAxisCount] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1},
                                                      {1, 0, 0},  {0, 1, 0},  {0, 0, 1}};

// The object's frame: the rotation the look-at turns (the local one under a
// hierarchy record, else the global one) and, under a father, the inverse of
// the father's global matrix that takes directions into his space.
struct Frame {
  MTH_tt_Matrix44 r;
  bool local = false;
  bool hasFather = false;
  MTH_tt_TrMatrix k;

  explicit Frame(OBJ* o) {
    const MTH_tt_TrMatrix* global = o->pt_GetMatrix(0, 1);
    // Both the hierarchy record and a local matrix are needed to work locally. Without a father,
    // hasFather stays false and ToFather hands directions back unchanged.
    if (o->mpst_Hierarchy != nullptr && o->pt_GetMatrixLocal() != nullptr) {
      local = true;
      r = o->pt_GetMatrixLocal()->t_Rotation;
      if (OBJ* father = o->po_HieGetFather()) {
        hasFather = true;
        k = MTH_TrMatrixInverse(father->pt_GetMatrix(0, 1));
      }
    } else {
      r = global->t_Rotation;
    }
  }
  MTH_tt_Vector3 ToFather(const MTH_tt_Vector3& v) const {
    if (!hasFather) return v;
    MTH_tt_Vector3 out;
    MTH_TrMatrixVec3Transform(&out, &k, &v);
    return out;
  }
};

// Turns the aim axis of the frame towards d and writes the rotation to the
// object. A direction along the kept axis (or zero) gives no frame: the
// rotation is left as it is.
void BuildAndSet(OBJ* o, const Frame& f, u8 method, u8 aimAxis, const MTH_tt_Vector3& d, const MTH_tt_Vector3& roll) {
  // Starts from the whole current rotation, so whatever the chosen method does not rewrite keeps
  // its value.
  MTH_tt_Matrix44 m = f.r;
  // Aim axes 3 to 5 share the rows of 0 to 2. The callers negate d for them: with aim axis 4, row
  // 1 is turned away from the target and so -Y points at it.
  const u32 axis = aimAxis % 3;
  if (method == 0) {
    const MTH_tt_Vector3 y = Row(m, 1), z = Row(m, 2);
    if (axis == 0) {
      // Z is kept and X takes the part of d square to it. With z = (0,0,1) and d = (3,4,5), z x d
      // is (-4,3,0), so Y becomes (-0.8,0.6,0) and X, as Y x Z, (0.6,0.8,0): the 5 along Z is
      // lost.
      const MTH_tt_Vector3 ny = Unit(Cross(z, d));
      if (IsZero(ny)) return;
      SetRow(m, 1, ny);
      SetRow(m, 0, Cross(ny, z));
    } else if (axis == 1) {
      const MTH_tt_Vector3 nx = Unit(Cross(d, z));
      if (IsZero(nx)) return;
      SetRow(m, 0, nx);
      SetRow(m, 1, Cross(z, nx));
    } else {
      // Here Y is the kept axis, since Z is the one that aims. The order of the cross products
      // keeps the frame right-handed.
      const MTH_tt_Vector3 nx = Unit(Cross(y, d));
      if (IsZero(nx)) return;
      SetRow(m, 0, nx);
      SetRow(m, 2, Cross(nx, y));
    }
  } else if (method == 1) {
    if (IsZero(d)) return;
    if (axis == 0) MTH_Matrix44MakeRotUsingX(&m, &d, &roll);
    if (axis == 1) MTH_Matrix44MakeRotUsingY(&m, &d, &roll);
    if (axis == 2) MTH_Matrix44MakeRotUsingZ(&m, &d, &roll);
  } else {
    return;
  }
  // The rotation must go back to the matrix Frame read it from; a local rotation written as a
  // global one would lose the father's part.
  if (f.local)
    o->SetLocalMatrixRotation(&m);
  else
    o->SetMatrixRotation(&m, 1, 1);
}

}  // namespace loo
}  // namespace

LOO::LOO() { SetType(kEngineType); }

void LOO::Destroy(u32 free, u32 keep) {
  // Kept while its owner is only starting to die, or while the data store
  // still holds another reference to it.
  if (keep != 0 || LOA_b_DeleteAddress(this) == 0) return;
  // Runs the base teardown before the memory goes. With free at 0 the object itself is left
  // allocated.
  MDF::Destroy(1, 0);
  if (free != 0) delete this;
}

// Angles are in radians. The cosines let Apply compare a dot product directly: a larger angle has
// a smaller cosine, so a value below mf32_CosLimit lies outside the limit. Change an angle and its
// cosine together.
void LOO::SetAngles(f32 limit, f32 cone, f32 deadZone) {
  mf32_LimitAngle = limit;
  mf32_ConeAngle = cone;
  mf32_DeadZoneAngle = deadZone;
  mf32_CosLimit = std::cos(limit);
  mf32_CosCone = std::cos(cone);
  mf32_CosDeadZone = std::cos(deadZone);
}

// Takes the difference of the global positions into the frame's space, negates it for a negative
// aim axis and lets BuildAndSet turn the object. The roll is written even when the build method
// does not use it, so the pointer must be valid.
void LOO_AimAtObject(OBJ* object, OBJ* target, u8 buildMethod, u8 aimAxis, MTH_tt_Vector3* roll) {
  const loo::Frame f(object);
  const MTH_tt_TrMatrix* tm = target->pt_GetMatrix(0, 1);
  MTH_tt_Vector3 d = f.ToFather(loo::Sub(tm->t_Translation, *object->pt_GetTranslation(1)));
  *roll = f.ToFather(loo::Row(tm->t_Rotation, 2));
  if (aimAxis >= 3) d = loo::Neg(d);
  loo::BuildAndSet(object, f, buildMethod, aimAxis, d, *roll);
}

void LOO::ApplyAlways() {
  // The mode word splits the work: Apply returns at once when it is non-zero, so a look-at is
  // driven by one of the two methods and not both.
  if (mu32_Simple == 0 || mu8_Kind > 1) return;
  OBJ* owner = po_GetOwnerObject();
  OBJ* target = mpo_Target.get();
  // An object aimed at itself would give a zero direction.
  if (owner == nullptr || target == nullptr || target == owner) return;
  LOO_AimAtObject(owner, target, mu8_BuildMethod, mu8_AimAxis, &mst_Roll);
}

// Chooses a direction in the frame's space, passes it through limit, dead zone, cone and blend,
// then has BuildAndSet write the rotation. mst_Direction carries the last aim to the next call,
// and mb_InDeadZone whether that aim is being held.
void LOO::Apply() {
  if (mu32_Simple != 0) return;
  OBJ* owner = po_GetOwnerObject();
  if (owner == nullptr) return;
  OBJ* target = mpo_Target.get();
  // With no target but a remembered direction the work goes on, so that the blend can lead the aim
  // back to rest.
  if (target == nullptr && loo::IsZero(mst_Direction)) return;
  const loo::Frame f(owner);
  const u32 axis = mu8_AimAxis % 3;
  // The aim axis as the object has it now, read before anything is written. It is the positive
  // axis even for aim axes 3 to 5, which matches the negated d.
  const MTH_tt_Vector3 rest = loo::Row(f.r, axis);
  const MTH_tt_Vector3& restAxis = loo::kRestAxes[mu8_RestAxis < LOO_kRestAxisCount ? mu8_RestAxis : 0];
  bool hasTarget = target != nullptr;
  MTH_tt_Vector3 d{0, 0, 0};
  if (hasTarget) {
    const MTH_tt_TrMatrix* tm = target->pt_GetMatrix(0, 1);
    d = f.ToFather(loo::Sub(loo::Add(tm->t_Translation, mst_Offset), *owner->pt_GetTranslation(1)));
    mst_Roll = f.ToFather(loo::Row(tm->t_Rotation, 2));
    if (mu8_AimAxis >= 3) d = loo::Neg(d);
    // Stays 1 without a father, so the cone test further down cannot pass: no cosine is above 1.
    f32 c = 1.0f;
    // Limits: measured against the rest axis in the father's space.
    if (f.hasFather && (mf32_LimitAngle != 0.0f || mf32_DeadZoneAngle != 0.0f)) {
      // Both vectors have unit length, so the dot product is the cosine of the angle between them.
      // With rest axis (0,0,1) and d = (3,0,4) it is 0.8, which is inside a limit whose cosine is
      // 0.5.
      c = loo::Dot(loo::Unit(d), restAxis);
      if (mf32_LimitAngle != 0.0f && c < mf32_CosLimit) hasTarget = false;
    }
    if (hasTarget && mf32_DeadZoneAngle != 0.0f) {
      const bool noDirection = loo::IsZero(mst_Direction);
      // The first aim has nothing to hold on to, so the zone is centred on the rest axis, or on
      // the current aim axis without a father.
      if (noDirection) mst_Direction = f.hasFather ? restAxis : rest;
      // The zone is tested again at the start, while the aim is held, and once a moving aim has
      // caught up with the target vector. In between, mb_InDeadZone stays 0, so a chase that has
      // begun is not stopped as soon as the angle gets small.
      if (noDirection || mb_InDeadZone != 0 || loo::Within(d, mst_Direction, 0.05f))
        mb_InDeadZone = loo::Dot(loo::Unit(mst_Direction), loo::Unit(d)) >= mf32_CosDeadZone ? 1 : 0;
      if (mb_InDeadZone != 0) {
        d = mst_Direction;
      } else if (mf32_ConeAngle != 0.0f && c < mf32_CosCone) {
        // Outside the cone, d becomes the rest axis turned by the cone angle about the
        // perpendicular of the two. When they are parallel there is no such perpendicular and d is
        // left alone.
        const MTH_tt_Vector3 about = loo::Cross(restAxis, d);
        if (!loo::IsZero(about)) MTH_Vec3Rotate(&d, &restAxis, -mf32_ConeAngle, &about);
      }
    }
  }
  if (!hasTarget) d = {0, 0, 0};
  // A blend of 0 or less, or of 1 or more, skips smoothing and uses d directly.
  if (mf32_Blend > 0.0f && mf32_Blend < 1.0f) {
    const MTH_tt_Vector3 to = hasTarget && !loo::IsZero(d) ? d : rest;
    const MTH_tt_Vector3 from = !loo::IsZero(mst_Direction) ? mst_Direction : rest;
    MTH_Vec3BlendRotate(&d, &from, &to, mf32_Blend);
    // The way back to rest is done: forgetting the direction makes later calls without a target
    // stop at the early return.
    if (!hasTarget && loo::Within(d, to, 0.01f)) {
      mst_Direction = {0, 0, 0};
      return;
    }
  } else if (!hasTarget) {
    return;
  }
  loo::BuildAndSet(owner, f, mu8_BuildMethod, mu8_AimAxis, d, mst_Roll);
  // Remembered even when BuildAndSet found no frame, so the next blend starts from here.
  mst_Direction = d;
}

MDF* LOO::po_GetNewInstance(OBJ* owner, MDF* reuse) {
  if (reuse != nullptr) return reuse;
  LOO* loo = new LOO;
  // Set on a new instance; a reused one is returned as it came.
  loo->mpo_Owner = owner;
  return loo;
}

MDF* LOO::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  auto* copy = static_cast<LOO*>(po_GetNewInstance(owner, reuse));
  if (copy == nullptr) return nullptr;
  Duplicate(owner, copy, mode);
  copy->mu8_Kind = mu8_Kind;
  copy->mu8_BuildMethod = mu8_BuildMethod;
  copy->mu8_AimAxis = mu8_AimAxis;
  copy->mu8_Unused = mu8_Unused;
  // Both copies aim at the same object; ChangeReference is what points one of them elsewhere.
  copy->mpo_Target = mpo_Target;
  copy->mu32_Simple = mu32_Simple;
  copy->mu8_RestAxis = mu8_RestAxis;
  copy->mf32_LimitAngle = mf32_LimitAngle;
  copy->mf32_ConeAngle = mf32_ConeAngle;
  copy->mf32_DeadZoneAngle = mf32_DeadZoneAngle;
  copy->mf32_Blend = mf32_Blend;
  copy->mst_Offset = mst_Offset;
  copy->mf32_CosLimit = mf32_CosLimit;
  copy->mf32_CosCone = mf32_CosCone;
  copy->mf32_CosDeadZone = mf32_CosDeadZone;
  copy->mst_Direction = mst_Direction;
  copy->mb_InDeadZone = mb_InDeadZone;
  return copy;
}

void LOO::ChangeReference(OBJ* oldObject, OBJ* newObject) {
  // Keeps the remembered direction and the dead-zone state, unlike LOO_SetLookAtTarget_C.
  if (mpo_Target.get() == oldObject) mpo_Target = newObject;
}

u32 LOO::Load(OBJ* owner, u32 key, void** slot) {
  // The owner travels as the 32-bit parameter of the reference, and p_Callback_LoadLOO turns it
  // back into a pointer.
  LOA_MakeFileRef(key, slot, p_Callback_LoadLOO, sys::ToU32(owner), 0);
  return 1;
}

void LOO::AfterLoading() {
  if (ViD_gpo_Engine == nullptr) return;
  // Until this point mpo_Target holds the raw key from the record; it is resolved in place.
  ViD_gpo_Engine->ResolveKeyForObj(ViD_gpo_Project, reinterpret_cast<u32*>(&mpo_Target), 0, "look-at target");
}

void* LOO::p_Callback_LoadLOO(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return nullptr;
  // Held by a unique_ptr so that each refusal below frees it; release() at the end hands it to the
  // caller.
  std::unique_ptr<LOO> loo(new LOO);
  loo->mpo_Owner = sys::FromU32<OBJ>(ref->u32_Param);
  char* c = loo->pu32_BeginLoad(cursor, ref->h_Key);
  if (c == nullptr) return nullptr;
  loo->mu8_Kind = LOA_u8_Read(&c, LOA_kModeAlways);
  loo->mu8_BuildMethod = LOA_u8_Read(&c, LOA_kModeAlways);
  loo->mu8_AimAxis = LOA_u8_Read(&c, LOA_kModeAlways);
  loo->mu8_Unused = LOA_u8_Read(&c, LOA_kModeAlways);
  loo->mpo_Target.SetRaw(LOA_u32_Read(&c, LOA_kModeAlways));
  loo->mu32_Simple = LOA_u32_Read(&c, LOA_kModeAlways);
  loo->mu8_RestAxis = LOA_u8_Read(&c, LOA_kModeAlways);
  const f32 limit = LOA_f32_Read(&c, LOA_kModeAlways);
  const f32 cone = LOA_f32_Read(&c, LOA_kModeAlways);
  const f32 deadZone = LOA_f32_Read(&c, LOA_kModeAlways);
  loo->mf32_Blend = LOA_f32_Read(&c, LOA_kModeAlways);
  loo->mst_Offset.x = LOA_f32_Read(&c, LOA_kModeAlways);
  loo->mst_Offset.y = LOA_f32_Read(&c, LOA_kModeAlways);
  loo->mst_Offset.z = LOA_f32_Read(&c, LOA_kModeAlways);
  // One test after the whole run of reads is enough, because nothing read so far has been acted
  // on.
  if (LOA_b_ReadFailed()) {
    CFG_Report("[LOO]ERR0001: look-at with key $k%x is cut short\n", ref->h_Key);
    return nullptr;
  }
  if (loo->mu8_AimAxis >= LOO_kAimAxisCount || loo->mu8_RestAxis >= LOO_kRestAxisCount) {
    CFG_Report("[LOO]ERR0002: look-at with key $k%x has aim axis %u or rest axis %u out of range (0 to 5)\n",
               ref->h_Key, loo->mu8_AimAxis, loo->mu8_RestAxis);
    return nullptr;
  }
  loo->SetAngles(limit, cone, deadZone);
  loo->EndLoad(ref->h_Key);
  return loo.release();
}

void LOO_SetLookAtTarget_C(LOO* loo, OBJ* target) {
  // A different target starts from rest and not from the old aim. A null target keeps the
  // direction, which Apply needs to blend back.
  if (target != nullptr && target != loo->mpo_Target.get()) loo->mst_Direction = {0, 0, 0};
  loo->mb_InDeadZone = 0;
  loo->mpo_Target = target;
}

// The offset is added to the target's global position before the change of space, so it is in
// world axes. The simple mode does not use it.
void LOO_SetLookAtTargetOffset_C(LOO* loo, MTH_tt_Vector3* offset) { loo->mst_Offset = *offset; }

void LOO_SetLookAtDeadZoneAngle_C(LOO* loo, f32 angle) {
  // An angle of 0 switches the dead zone off.
  loo->mf32_DeadZoneAngle = angle;
  loo->mf32_CosDeadZone = std::cos(angle);
}
