// The two-bone solver and the IK3 modifier.

#include "modifiers/anim/ik3_ik.h"

#include <cmath>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "engine/core/vid_engine.h"
#include "math/math_matrix44.h"
#include "math/math_transforms.h"
#include "math/math_vectors.h"
#include "world/obj_object.h"

namespace {

MTH_tt_Vector3 Sub(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
MTH_tt_Vector3 Cross(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) {
  MTH_tt_Vector3 out;
  MTH_Vec3CrossProduct(&out, &a, &b);
  return out;
}
MTH_tt_Vector3 Unit(const MTH_tt_Vector3& a) {
  MTH_tt_Vector3 out;
  MTH_Vec3Normalize(&out, &a);
  return out;
}
MTH_tt_Vector3 Scaled(const MTH_tt_Vector3& a, f32 s) {
  MTH_tt_Vector3 out;
  MTH_Vec3Scale(&out, &a, s);
  return out;
}
f32 Length(const MTH_tt_Vector3& a) { return std::sqrt(MTH_f32_Vec3Sqr(&a)); }
double Sq(const MTH_tt_Vector3& a) {
  return static_cast<double>(a.x) * a.x + static_cast<double>(a.y) * a.y + static_cast<double>(a.z) * a.z;
}

// Turns bone x so that its local Z axis points at its child y, corrected by
// the direction of the child's rest offset.
void OrientTowards(OBJ* x, OBJ* y) {
  // The child's rest direction in x's own frame. When it lies along Z no correction is needed.
  const MTH_tt_Vector3 r = Unit(y->pt_GetMatrixInit()->t_Translation);
  const MTH_tt_TrMatrix* xm = x->pt_GetMatrix(0, 1);
  u32 correct = 0;
  f32 angle = 0.0f;
  MTH_tt_Vector3 axis{};
  if (r.z < 0.9999f) {
    correct = 1;
    angle = std::acos(r.z);
    // This axis is perpendicular to both Z and the rest direction. For a rest direction of (0.6,
    // 0, 0.8) it is (0, 0.6, 0), with an angle of acos(0.8), about 0.64 radians.
    const MTH_tt_Vector3 local{-r.y, r.x, 0.0f};
    MTH_Matrix44Vec3LocalToGlobal(&axis, &xm->t_Rotation, &local);
  }
  MTH_tt_Vector3 z = Sub(*y->pt_GetTranslation(1), xm->t_Translation);
  if (correct != 0) {
    MTH_tt_Vector3 turned;
    MTH_Vec3Rotate(&turned, &z, angle, &axis);
    z = turned;
  }
  z = Unit(z);
  const MTH_tt_Matrix44& old = xm->t_Rotation;
  const MTH_tt_Vector3 xOld{old.m00, old.m01, old.m02};
  const MTH_tt_Vector3 yOld{old.m10, old.m11, old.m12};
  // Crossing with the old X axis keeps the bone's roll close to what it was. When z is nearly
  // parallel to that axis the cross product vanishes, so the old Y axis is used instead.
  const MTH_tt_Vector3 yAxis = std::fabs(MTH_VecDotProduct_C(&z, &xOld)) > 0.9999f ? yOld : Unit(Cross(z, xOld));
  const MTH_tt_Vector3 xAxis = Unit(Cross(yAxis, z));
  MTH_tt_Matrix44 rotation;
  MTH_Matrix44SetIdentity(&rotation);
  rotation.m00 = xAxis.x, rotation.m01 = xAxis.y, rotation.m02 = xAxis.z;
  rotation.m10 = yAxis.x, rotation.m11 = yAxis.y, rotation.m12 = yAxis.z;
  rotation.m20 = z.x, rotation.m21 = z.y, rotation.m22 = z.z;
  x->SetMatrixRotation(&rotation, 0, 0);
}

}  // namespace

// Solves the triangle whose sides are the two bone lengths and the distance from root to end. All
// the tests that return early come before the first write, so an early return leaves the three
// objects in place.
u32 IK3_u32_Solve(OBJ* root, OBJ* middle, OBJ* end, u32 flags) {
  if (root == nullptr || middle == nullptr || end == nullptr) return 0;
  // The world positions read below must be up to date for the middle and the end.
  middle->HieValidate(1, 1);
  end->HieValidate(1, 1);
  MTH_tt_TrMatrix scratch;
  // The three calls share one scratch matrix, so each translation is copied out before the next
  // call.
  const MTH_tt_Vector3 r0 = root->pt_GetGlobalMatrixInit(&scratch)->t_Translation;
  const MTH_tt_Vector3 m0 = middle->pt_GetGlobalMatrixInit(&scratch)->t_Translation;
  const MTH_tt_Vector3 e0 = end->pt_GetGlobalMatrixInit(&scratch)->t_Translation;
  // Squared lengths are kept in double: the consistency test below compares
  // them within 1e-7, finer than single precision holds a square.
  const MTH_tt_Vector3 rest1 = Sub(m0, r0), rest2 = Sub(e0, m0);
  double l1Sq = Sq(rest1), l2Sq = Sq(rest2);

  const MTH_tt_Vector3 r = *root->pt_GetTranslation(1);
  const MTH_tt_Vector3 m = *middle->pt_GetTranslation(1);
  const MTH_tt_Vector3 e = *end->pt_GetTranslation(1);
  const f32 distance = Length(Sub(e, r));

  MTH_tt_Matrix44 s;
  MTH_TrMatrixGetScale(&s, root->pt_GetMatrix(0, 1));
  const f32 off[6] = {s.m01, s.m02, s.m10, s.m12, s.m20, s.m21};
  // Lengths follow the root's scale only when it is the same on all three axes and free of shear,
  // within 0.001. With a scale of 2 a squared length of 9 becomes 36, a bone of 3 becoming 6. With
  // any other scale the unscaled lengths are used.
  u32 uniform = std::fabs(s.m11 - s.m00) <= 0.001f && std::fabs(s.m22 - s.m00) <= 0.001f ? 1 : 0;
  for (f32 v : off)
    if (std::fabs(v) > 0.001f) uniform = 0;
  if (uniform != 0) {
    l1Sq *= static_cast<double>(s.m00) * s.m00;
    l2Sq *= static_cast<double>(s.m00) * s.m00;
  }
  const f32 l1 = static_cast<f32>(std::sqrt(l1Sq));
  const f32 l2 = static_cast<f32>(std::sqrt(l2Sq));

  // The end can be reached between the difference and the sum of the lengths: bones of 5 and 3
  // reach from 2 to 8. The slack of 0.0001 absorbs rounding at both ends.
  if (l1 + l2 + 0.0001f < distance || distance < l2 - l1 - 0.0001f || distance < l1 - l2 - 0.0001f) return 0;

  // Both distances already fit, so the chain counts as solved. The orientation step is skipped
  // too.
  if (std::fabs(Sq(Sub(r, m)) - l1Sq) < 1e-7 && std::fabs(Sq(Sub(m, e)) - l2Sq) < 1e-7) return 1;
  // Root and end at one place: every point of a sphere would do; nothing
  // moves rather than dividing by zero.
  if (distance < 1e-6f) return 0;

  const MTH_tt_Vector3 bend = Unit(Sub(m, r));
  const f32 c = distance;
  // f is how far along the line from root to end the middle's foot lies, and h is its height above
  // that line. Two bones of 5 with a distance of 8 give f = 64 / 16 = 4 and h = 3.
  f32 f = (l1 * l1 - l2 * l2 + c * c) / (2.0f * c);
  // Within the slack, a stretched chain can give f slightly above l1. Then the middle is put on
  // the line with h = 0. The test on hh does the same for a fully folded chain, where f can fall
  // just below -l1.
  if (f > l1) f = l1;
  const f32 hh = l1 * l1 - f * f;
  const f32 h = hh > 0.0f ? std::sqrt(hh) : 0.0f;
  const MTH_tt_Vector3 d = Scaled(Unit(Sub(e, r)), f);
  // Crossing d with (bend x d) leaves the part of bend perpendicular to d, which is the side where
  // the middle is now. Swapping the operands negates it, so without IK3_kKeepSide the joint goes
  // to the opposite side.
  const MTH_tt_Vector3 n = (flags & IK3_kKeepSide) != 0 ? Cross(bend, d) : Cross(d, bend);
  const MTH_tt_Vector3 mm = Scaled(Unit(Cross(d, n)), h);
  const MTH_tt_Vector3 placed{r.x + d.x + mm.x, r.y + d.y + mm.y, r.z + d.z + mm.z};
  middle->SetMatrixTranslation(&placed, 0, 0);
  if ((flags & IK3_kOrient) != 0) {
    // The root is turned after the middle is placed, because it aims at the new position. A bone
    // of no length has no direction to aim along and is left out.
    if (l1 > 1e-6f) OrientTowards(root, middle);
    if (l2 > 1e-6f) OrientTowards(middle, end);
  }
  // World matrices were written directly, so the local ones are derived from them again. This
  // covers the end as well, whose father has changed under it.
  root->HieComputeLocalWithGlobal();
  middle->HieComputeLocalWithGlobal();
  end->HieComputeLocalWithGlobal();
  root->HieUnvalidateChildren(1, 0);
  return 1;
}

IK3::IK3() {
  SetType(kEngineType);
  // The default word contains neither IK3_kKeepSide nor IK3_kOrient.
  mu32_Control |= IK3_kControlDefault;
}

void IK3::Destroy(u32 free, u32 dying) {
  MDF::Destroy(free, dying);
  if (free != 0) delete this;
}

// The end is marked before the chain is checked, and stays marked even if nothing is solved.
u32 IK3::b_ApplyChain() {
  OBJ* root = mpo_Root.get();
  OBJ* end = mpo_End.get();
  if (root == nullptr || end == nullptr) return 0;
  end->mu32_Status |= OBJ_kStatusIKEnd;
  OBJ* middle = end->po_HieGetFather();
  // An end without father has no middle joint: nothing to solve.
  if (middle == nullptr) return 0;
  // If a joint from the middle up to, but not including, the root is itself marked as an end, this
  // chain is left unsolved. The root need not be the middle's direct father.
  for (OBJ* o = middle; o != nullptr && o != root; o = o->po_HieGetFather())
    if ((o->mu32_Status & OBJ_kStatusIKEnd) != 0) return 0;
  return IK3_u32_Solve(root, middle, end, mu32_Control);
}

void IK3::Apply() { b_ApplyChain(); }

void IK3::Reinit() {
  MDF::Reinit();
  OBJ* owner = po_GetOwnerObject();
  // Root and end are restarted only when both are set. The owner is left out in either role.
  if (mpo_Root.get() == nullptr || mpo_End.get() == nullptr) return;
  if (mpo_Root.get() != owner) mpo_Root->Reinit();
  if (mpo_End.get() != owner) mpo_End->Reinit();
}

// A reused instance is returned as it is, without its owner being set here.
MDF* IK3::po_GetNewInstance(OBJ* owner, MDF* reuse) {
  if (reuse != nullptr) return reuse;
  IK3* ik = new IK3;
  if (ik != nullptr) ik->mpo_Owner = owner;
  return ik;
}

MDF* IK3::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  auto* copy = static_cast<IK3*>(po_GetNewInstance(owner, reuse));
  if (copy == nullptr) return nullptr;
  Duplicate(owner, copy, mode);
  // The copy refers to the same root and end as its source until ChangeReference replaces them.
  copy->mpo_Root = mpo_Root;
  copy->mpo_End = mpo_End;
  copy->mf32_Weight = mf32_Weight;
  return copy;
}

void IK3::ChangeReference(OBJ* oldObject, OBJ* newObject) {
  // The two roles are tested separately, so an object that fills both is replaced in both.
  if (mpo_Root.get() == oldObject) mpo_Root = newObject;
  if (mpo_End.get() == oldObject) mpo_End = newObject;
}

u32 IK3::Load(OBJ* owner, u32 key, void** slot) {
  // The owner travels as the reference's 32-bit parameter, which the callback turns back into a
  // pointer.
  LOA_MakeFileRef(key, slot, p_Callback_LoadIK3, sys::ToU32(owner), 0);
  return 1;
}

void IK3::AfterLoading() {
  if (ViD_gpo_Engine == nullptr) return;
  // Until this point the two fields hold raw keys from the record. The engine is given the address
  // of each field as a 32-bit word, so the pointer type must keep that size.
  ViD_gpo_Engine->ResolveKeyForObj(ViD_gpo_Project, reinterpret_cast<u32*>(&mpo_Root), 0, "IK root");
  ViD_gpo_Engine->ResolveKeyForObj(ViD_gpo_Project, reinterpret_cast<u32*>(&mpo_End), 0, "IK end");
}

void* IK3::p_Callback_LoadIK3(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return nullptr;
  IK3* ik = new IK3;
  if (ik == nullptr) return nullptr;
  ik->mpo_Owner = sys::FromU32<OBJ>(ref->u32_Param);
  char* c = ik->pu32_BeginLoad(cursor, ref->h_Key);
  if (c == nullptr) {
    delete ik;
    return nullptr;
  }
  // Order of the record after the header: root key, end key, control word, weight. The reads must
  // stay in this order.
  ik->mpo_Root.SetRaw(LOA_u32_Read(&c, LOA_kModeAlways));
  ik->mpo_End.SetRaw(LOA_u32_Read(&c, LOA_kModeAlways));
  const u32 control = LOA_u32_Read(&c, LOA_kModeAlways);
  ik->mf32_Weight = LOA_f32_Read(&c, LOA_kModeAlways);
  // One check after the four reads covers them all, and a failed record is deleted before its
  // control word is used.
  if (LOA_b_ReadFailed()) {
    CFG_Report("[IK3]ERR0001: IK modifier with key $k%x is cut short\n", ref->h_Key);
    delete ik;
    return nullptr;
  }
  // Replaces the whole control word, including the defaults set by the constructor.
  ik->mu32_Control = control;
  ik->EndLoad(ref->h_Key);
  return ik;
}
