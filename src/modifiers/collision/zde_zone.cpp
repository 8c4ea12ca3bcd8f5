// The detection zone: lifecycle, broad phase and geometry.

#include "modifiers/collision/zde_zone.h"

#include <algorithm>
#include <cmath>

#include "base/loader/loa_loader.h"
#include "engine/core/vid_engine.h"
#include "math/bv/bv_box_geometry.h"
#include "math/math_shapes.h"
#include "math/math_transforms.h"
#include "math/math_vectors.h"
#include "modifiers/collision/snp_broadphase.h"
#include "world/obj_object.h"

// Keeps a zone's reference in a broad-phase space in step with its owner, and answers precise
// questions about the zone's volume. Registration goes through b_Register, and UpdateSnPBox then
// gives the reference its box. The overlap and distance queries call Apply first, which refreshes
// that box, then take the owner's matrix and branch on the shape. GetWorldSphere and GetOwnerBox
// hold the scale rule for them, so a query must not apply scale again. Stored min and max are
// offsets from the centre, and a sphere keeps its radius in min.x.
void (*ZDE::mpfn_RegisterScript)() = nullptr;
void (*ZDE::mpfn_NetAddPathNode)(u32, OBJ*, const MTH_tt_Box*) = nullptr;
void (*ZDE::mpfn_NetDeleteObj)(u32, OBJ*) = nullptr;

namespace {

using V = MTH_tt_Vector3;

f32 Axis(const V& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }
void SetAxis(V* v, int i, f32 value) { (i == 0 ? v->x : (i == 1 ? v->y : v->z)) = value; }

// The scale factors of a transform (1 without scale).
V ScaleOf(const MTH_tt_TrMatrix* m) {
  MTH_tt_Matrix44 s{};
  m->getScale(s);
  return V{s.m00, s.m11, s.m22};
}

f32 SqrDistance(const V& a, const V& b) {
  const f32 x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
  return x * x + y * y + z * z;
}

// A copy of the matrix with its scale removed.
MTH_tt_TrMatrix Unscaled(const MTH_tt_TrMatrix* m) {
  MTH_tt_TrMatrix copy = *m;
  MTH_TrMatrixResetScale(&copy);
  return copy;
}

}  // namespace

ZDE::ZDE() { SetType(kEngineType); }

ZDE::~ZDE() = default;

ZDE* ZDE::po_Create(OBJ* owner, ZDE* storage) {
  // A zone passed as storage is reused in place: only its owner, space and reference are set here,
  // and its other fields keep their values.
  ZDE* zone = storage != nullptr ? storage : new ZDE;
  zone->mpo_Owner = owner;
  zone->mu8_Space = 1;
  zone->mpo_SnPRef = nullptr;
  return zone;
}

// A reuse candidate that is not a zone casts to null, so a new zone is allocated instead.
MDF* ZDE::po_GetNewInstance(OBJ* owner, MDF* reuse) { return po_Create(owner, dynamic_cast<ZDE*>(reuse)); }

void ZDE::RegisterScript() {
  if (mpfn_RegisterScript != nullptr) mpfn_RegisterScript();
}

// ---- Lifecycle.

void ZDE::ForEachNetwork(u32 add) {
  OBJ* owner = po_GetOwnerObject();
  // A key of 0 means the zone belongs to no network, so neither hook is called.
  if (mu32_NetworkKey == 0 || owner == nullptr) return;
  if (add != 0) {
    if (mpfn_NetAddPathNode != nullptr) mpfn_NetAddPathNode(mu32_NetworkKey, owner, &mst_Geometry);
  } else if (mpfn_NetDeleteObj != nullptr) {
    mpfn_NetDeleteObj(mu32_NetworkKey, owner);
  }
}

// With detachOnly the zone only leaves its space and stays alive, so it can register again later.
// Otherwise it is torn down, and its memory is freed only when deleteSelf is set.
void ZDE::Destroy(u32 deleteSelf, u32 detachOnly) {
  if (detachOnly != 0) {
    Unregister(0);
    return;
  }
  if (LOA_b_DeleteAddress(this) == 0) return;
  // The network removal looks up the owner through the modifier, so it runs before the base class
  // teardown.
  ForEachNetwork(0);
  Unregister(1);
  MDF::Destroy(1, 0);
  // This has to stay the last statement, because no member may be touched once the object is
  // deleted.
  if (deleteSelf != 0) delete this;
}

// Puts back the flags and custom bits held in the initial copies. Shape, geometry and space are
// not restored here, so changes made to them persist.
void ZDE::Reinit() {
  mu8_Flags = mu8_InitFlags;
  mu32_CustomBits = mu32_InitCustomBits;
  MDF::Reinit();
}

MDF* ZDE::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  auto* copy = dynamic_cast<ZDE*>(po_GetNewInstance(owner, reuse));
  if (copy == nullptr) return nullptr;
  MDF::Duplicate(owner, copy, mode);
  copy->mu8_Shape = mu8_Shape;
  copy->mu8_Flags = mu8_Flags;
  copy->mu8_InitFlags = mu8_InitFlags;
  copy->mu32_CustomBits = mu32_CustomBits;
  copy->mu32_InitCustomBits = mu32_InitCustomBits;
  copy->mu32_NetworkKey = mu32_NetworkKey;
  // Only the fields the shape uses are copied: a sphere has no use for the rest of min or for max.
  if (mu8_Shape == ZDE_kSphere) {
    copy->mst_Geometry.t_Center = mst_Geometry.t_Center;
    copy->mst_Geometry.t_Min.x = mst_Geometry.t_Min.x;
  } else if (mu8_Shape <= ZDE_kAxisBox) {
    copy->mst_Geometry = mst_Geometry;
  }
  // po_Create set the copy's space to 1, so the real one must be in place before registration,
  // which picks the space by this field. The source's reference is not copied, as each zone needs
  // its own.
  copy->mu8_Space = mu8_Space;
  if (copy->RegisterToSnPIfApplyable() != 0) copy->UpdateSnPBox();
  return copy;
}

// With custom bits 0x6, want 0x2 and reject 0x8 give 1, while reject 0x4 gives 0. A want of 0
// never matches.
u32 ZDE::u32_TestSpecific1(u32 want, u32 reject, u32) {
  return (mu32_CustomBits & want) != 0 && (mu32_CustomBits & reject) == 0 ? 1u : 0u;
}

u32 ZDE::Load(OBJ* owner, u32 key, void** slot) {
  // The owner travels as a 32-bit number in the reference's parameter, and p_Callback_LoadZDE
  // converts it back to a pointer.
  LOA_MakeFileRef(key, slot, p_Callback_LoadZDE, sys::ToU32(owner), 0);
  return 1;
}

void ZDE::ComputingPass() { ForEachNetwork(1); }

// ---- Broad phase.

u32 ZDE::b_OwnerCanApply() const {
  OBJ* owner = po_GetOwnerObject();
  return owner != nullptr && ViD_gpo_Engine != nullptr && ViD_gpo_Engine->b_OBJCanApply(owner) != 0 ? 1u : 0u;
}

// Overwrites mpo_SnPRef without looking at it, so callers first make sure it is null. The new
// reference has no box from this method; UpdateSnPBox supplies it. Returns 0, with nothing stored,
// when the owner, the manager, the space or the reference is lacking.
u32 ZDE::b_Register() {
  OBJ* owner = po_GetOwnerObject();
  SnP_Manager* manager = SnP_Manager::po_Get();
  SnP_Space* space = manager != nullptr ? manager->po_Space(mu8_Space) : nullptr;
  if (owner == nullptr || space == nullptr) return 0;
  SnP_Reference* ref = space->AddReference();
  if (ref == nullptr) return 0;
  owner->HieValidate(1, 1);
  ref->SetPosition(&owner->mpst_GlobalMatrix->t_Translation.x);
  ref->SetPreviousPosition(&owner->pt_GetMatrixOld()->t_Translation.x);
  ref->po_OwnerObject = owner;
  ref->po_OwnerModifier = this;
  mpo_SnPRef = ref;
  return 1;
}

void ZDE::Unregister(u32 free) {
  if (mpo_SnPRef == nullptr) return;
  if (mpo_SnPRef->mpo_Space != nullptr) mpo_SnPRef->mpo_Space->RemoveReference(mpo_SnPRef, free);
  // Clearing the pointer makes a second call do nothing and lets the zone register again.
  mpo_SnPRef = nullptr;
}

// Returns 1 only when this call created a reference, which tells the caller that a box is still to
// be set. An existing reference or space 0 gives 0. If the owner cannot apply, an existing
// reference is removed as well.
u32 ZDE::RegisterToSnPIfApplyable() {
  if (b_OwnerCanApply() != 0) {
    if (mpo_SnPRef != nullptr || mu8_Space == 0) return 0;
    return b_Register();
  }
  Unregister(0);
  return 0;
}

void ZDE::InitSnP() {
  if (RegisterToSnPIfApplyable() != 0) UpdateSnPBox();
}

void ZDE::ChangeControlApply(u32 on, u32) {
  if (on != 0) {
    // This path tests the reference and the space itself and calls b_Register directly, so
    // b_OwnerCanApply is not consulted here.
    if (mpo_SnPRef == nullptr && mu8_Space != 0 && b_Register() != 0) UpdateSnPBox();
  } else {
    Unregister(0);
  }
}

void ZDE::u32_SetSnP(u32 index) {
  if (index == mu8_Space || index >= ZDE_kSpaceCount) return;
  // The old reference has to go first, since RegisterToSnPIfApplyable refuses a zone that still
  // holds one. Changing to space 0 therefore ends with the zone unregistered.
  Unregister(0);
  mu8_Space = static_cast<u8>(index);
  if (RegisterToSnPIfApplyable() != 0) UpdateSnPBox();
}

// Gives the reference the same two translation addresses as b_Register does, taken afresh from the
// owner's current and old matrices. The box is left alone.
void ZDE::AfterMatrixReAlloc() {
  OBJ* owner = po_GetOwnerObject();
  if (mpo_SnPRef == nullptr || owner == nullptr) return;
  owner->HieValidate(1, 1);
  mpo_SnPRef->SetPosition(&owner->mpst_GlobalMatrix->t_Translation.x);
  mpo_SnPRef->SetPreviousPosition(&owner->pt_GetMatrixOld()->t_Translation.x);
}

// Recomputes the axis-aligned box around the zone from its shape and the owner's matrix. An
// unknown shape returns early and leaves the reference's last box in place.
void ZDE::UpdateSnPBox() {
  const MTH_tt_TrMatrix* m = pst_OwnerMatrix();
  if (m == nullptr) return;
  const u32 scaled = (mu8_Flags & ZDE_kFlagNoScale) == 0 ? 1u : 0u;
  MTH_tt_Box box{};
  switch (mu8_Shape) {
    case ZDE_kSphere: {
      const MTH_tt_Sphere sphere{mst_Geometry.t_Center, f32_Radius()};
      SnP_BoxFromSphere(&box, &sphere, m, scaled);
      break;
    }
    case ZDE_kOrientedBox: MTH_BoxRotateToAABox(&mst_Geometry, &box, m, scaled); break;
    case ZDE_kAxisBox: {
      // The rotation is reset on a copy, so the box keeps to the world axes while the owner's own
      // matrix stays intact.
      MTH_tt_TrMatrix still = *m;
      MTH_TrMatrixResetRotation(&still);
      MTH_BoxRotateToAABox(&mst_Geometry, &box, &still, scaled);
      break;
    }
    default: return;
  }
  if (mpo_SnPRef == nullptr) return;
  mpo_SnPRef->SetBox(&box);
  // The reference is marked as moved only after its new box is set.
  if (mpo_SnPRef->mpo_Space != nullptr) mpo_SnPRef->mpo_Space->SetMoved(mpo_SnPRef, 1);
}

u32 ZDE::b_GetOOBox(MTH_tt_Box* box) {
  MTH_BoxInit(box);
  return 1;
}

// The reference's box is relative to the owner's position, so the translation is added to get
// world coordinates. The box is refreshed first. A zone without a reference, or a nonzero flag,
// gives 0 and leaves the output unwritten.
u32 ZDE::b_GetAABox(MTH_tt_Box* box, u32 flag) {
  if (flag != 0 || mpo_SnPRef == nullptr) return 0;
  UpdateSnPBox();
  const MTH_tt_TrMatrix* m = pst_OwnerMatrix();
  if (m == nullptr) return 0;
  MTH_Vec3Add(&box->t_Min, &mpo_SnPRef->st_Box.t_Min, &m->t_Translation);
  MTH_Vec3Add(&box->t_Max, &mpo_SnPRef->st_Box.t_Max, &m->t_Translation);
  return 1;
}

// ---- Geometry.

const MTH_tt_TrMatrix* ZDE::pst_OwnerMatrix() const {
  OBJ* owner = po_GetOwnerObject();
  if (owner == nullptr || owner->mpst_GlobalMatrix == nullptr) return nullptr;
  // The hierarchy is validated before the matrix is handed out, and the pointer is read again
  // afterwards.
  owner->HieValidate(1, 1);
  return owner->mpst_GlobalMatrix;
}

u32 ZDE::b_Scaled(const MTH_tt_TrMatrix* m) const {
  return m->hasScale() != 0 && (mu8_Flags & ZDE_kFlagNoScale) == 0 ? 1u : 0u;
}

void ZDE::GetWorldSphere(MTH_tt_Vector3* centre, f32* radius) const {
  const MTH_tt_TrMatrix* m = pst_OwnerMatrix();
  *radius = f32_Radius();
  // Without an owner matrix the centre is returned in local coordinates and the radius unscaled.
  if (m == nullptr) {
    *centre = mst_Geometry.t_Center;
    return;
  }
  // The radius is multiplied by one factor for all axes, so the volume remains a sphere even when
  // the owner is scaled unevenly.
  if (b_Scaled(m) != 0) {
    MTH_TrMatrixVertex3Transform(centre, m, &mst_Geometry.t_Center);
    *radius *= MTH_f32_TrMatrixGetMaxScaleDiag(m);
  } else {
    MTH_TrMatrixVertex3TransformNoScale(centre, m, &mst_Geometry.t_Center);
  }
}

// The result includes the centre and the scale but neither rotation nor translation; callers add
// those. With scale 2, centre 3, min -1 and max 1 on an axis, the box runs from 4 to 8. Without
// scale it runs from 2 to 4.
void ZDE::GetOwnerBox(MTH_tt_Vector3* min, MTH_tt_Vector3* max) const {
  const MTH_tt_TrMatrix* m = pst_OwnerMatrix();
  const V& c = mst_Geometry.t_Center;
  if (m != nullptr && b_Scaled(m) != 0) {
    const V s = ScaleOf(m);
    for (int i = 0; i < 3; ++i) {
      SetAxis(min, i, Axis(s, i) * Axis(mst_Geometry.t_Min, i) + Axis(s, i) * Axis(c, i));
      SetAxis(max, i, Axis(s, i) * Axis(mst_Geometry.t_Max, i) + Axis(s, i) * Axis(c, i));
    }
    return;
  }
  MTH_Vec3Add(min, &mst_Geometry.t_Min, &c);
  MTH_Vec3Add(max, &mst_Geometry.t_Max, &c);
}

namespace {

// The world point in the frame of an oriented-box zone: the inverse of the
// owner's matrix without its scale (the owner-frame box carries the scale).
V ZoneFramePoint(const MTH_tt_TrMatrix* m, const V& p) {
  const MTH_tt_TrMatrix rigid = Unscaled(m);
  MTH_tt_TrMatrix inverse;
  MTH_TrMatrixInvert(&inverse, &rigid);
  V q;
  MTH_TrMatrixVertex3Transform(&q, &inverse, &p);
  return q;
}

}  // namespace

u32 ZDE::b_PosOverlap(const MTH_tt_Vector3* position) {
  if (position == nullptr || b_OwnerCanApply() == 0 || (mu8_Flags & ZDE_kFlagDisabled) != 0) return 0;
  Apply();
  const MTH_tt_TrMatrix* m = pst_OwnerMatrix();
  if (m == nullptr) return 0;
  switch (mu8_Shape) {
    case ZDE_kSphere: {
      V centre;
      f32 radius = 0.0f;
      GetWorldSphere(&centre, &radius);
      // The comparison is strict, so a point exactly on the surface is outside: with radius 2, a
      // squared distance of 4 does not count.
      return SqrDistance(*position, centre) < radius * radius ? 1u : 0u;
    }
    case ZDE_kOrientedBox: {
      MTH_tt_Box box{};
      GetOwnerBox(&box.t_Min, &box.t_Max);
      // The point is brought into the owner's frame rather than the box into the world, so a plain
      // min and max test is enough for a rotated box.
      const V q = ZoneFramePoint(m, *position);
      return MTH_b_PointInBox(&box, &q);
    }
    case ZDE_kAxisBox: {
      MTH_tt_Box box{};
      GetOwnerBox(&box.t_Min, &box.t_Max);
      MTH_Vec3AddEqual(&box.t_Min, &m->t_Translation);
      MTH_Vec3AddEqual(&box.t_Max, &m->t_Translation);
      return MTH_b_PointInBox(&box, position);
    }
    // A shape other than the three known ones accepts any position that gets past the checks
    // above, whereas b_ZoneOverlap answers 0 for it.
    default: return 1;
  }
}

// Passing 0 for checkApply lets a caller measure a zone whose owner cannot apply, but a disabled
// zone still answers the far distance. That same value covers a null position, an unknown shape
// and a missing matrix, so callers can compare results without a separate error case.
f32 ZDE::f32_SqrDistToPos(const MTH_tt_Vector3* position, u32 checkApply) {
  if ((checkApply != 0 && b_OwnerCanApply() == 0) || (mu8_Flags & ZDE_kFlagDisabled) != 0 ||
      mu8_Shape > ZDE_kAxisBox || position == nullptr)
    return ZDE_kFarDistance;
  Apply();
  const MTH_tt_TrMatrix* m = pst_OwnerMatrix();
  if (m == nullptr) return ZDE_kFarDistance;
  MTH_tt_Box box{};
  switch (mu8_Shape) {
    case ZDE_kSphere: {
      V centre;
      f32 radius = 0.0f;
      GetWorldSphere(&centre, &radius);
      // The clamp keeps positions inside the sphere at 0 instead of a negative value.
      return std::max(0.0f, SqrDistance(*position, centre) - radius * radius);
    }
    case ZDE_kOrientedBox: {
      GetOwnerBox(&box.t_Min, &box.t_Max);
      const V q = ZoneFramePoint(m, *position);
      return MTH_f32_BoxSqrDistToPoint(&box, &q);
    }
    // Only the axis-aligned box can get here, because larger shape values were refused at the top.
    default:
      GetOwnerBox(&box.t_Min, &box.t_Max);
      MTH_Vec3AddEqual(&box.t_Min, &m->t_Translation);
      MTH_Vec3AddEqual(&box.t_Max, &m->t_Translation);
      return MTH_f32_BoxSqrDistToPoint(&box, position);
  }
}

namespace {

// A sphere zone against a box zone: the sphere's world centre against the
// box grown by the radius, in the box zone's frame (oriented) or moved by
// its owner's translation (axis-aligned).
u32 b_SphereBox(ZDE* sphere, ZDE* box) {
  V centre;
  f32 radius = 0.0f;
  sphere->GetWorldSphere(&centre, &radius);
  const MTH_tt_TrMatrix* m = box->pst_OwnerMatrix();
  V min, max;
  box->GetOwnerBox(&min, &max);
  if (box->mu8_Shape == ZDE_kOrientedBox) {
    const V q = ZoneFramePoint(m, centre);
    return MTH_b_PointInExpandedBox(&q, radius, &min, &max) != 0 ? 1u : 0u;
  }
  MTH_Vec3AddEqual(&min, &m->t_Translation);
  MTH_Vec3AddEqual(&max, &m->t_Translation);
  return MTH_b_PointInExpandedBox(&centre, radius, &min, &max) != 0 ? 1u : 0u;
}

// The frame a box zone turns with: its owner's matrix, with the rotation
// reset for an axis-aligned zone.
MTH_tt_TrMatrix BoxFrame(ZDE* zone) {
  MTH_tt_TrMatrix m = *zone->pst_OwnerMatrix();
  // Works on the copy, so the owner keeps its rotation.
  if (zone->mu8_Shape == ZDE_kAxisBox) MTH_TrMatrixResetRotation(&m);
  return m;
}

// Two box zones by separating axes, B placed in A's frame.
u32 b_BoxBox(ZDE* a, ZDE* b, u32 precise) {
  const MTH_tt_TrMatrix ma = BoxFrame(a);
  const MTH_tt_TrMatrix mb = BoxFrame(b);
  MTH_tt_TrMatrix inverse;
  const MTH_tt_TrMatrix rigidA = Unscaled(&ma);
  MTH_TrMatrixInvert(&inverse, &rigidA);
  // The placement: B's rotation followed by A's inverse rotation (unit
  // axes; the scales go into the half extents).
  MTH_tt_TrMatrix rigidB = Unscaled(&mb);
  MTH_tt_TrMatrix placement;
  MTH_TrMatrixMul(&placement, &rigidB, &inverse);
  MTH_TrMatrixResetScale(&placement);
  // Min and max need not be symmetric, so the box's true middle can differ from the stored centre.
  // With centre 1, min -1 and max 3 on an axis, the middle is 1 - 1 + 4 * 0.5 = 2.
  auto worldCentre = [](ZDE* zone, const MTH_tt_TrMatrix& m) {
    const MTH_tt_Box& g = zone->mst_Geometry;
    V local;
    for (int i = 0; i < 3; ++i)
      SetAxis(&local, i,
              Axis(g.t_Center, i) + Axis(g.t_Min, i) + (Axis(g.t_Max, i) - Axis(g.t_Min, i)) * 0.5f);
    V world;
    MTH_TrMatrixVertex3Transform(&world, &m, &local);
    return world;
  };
  const V ca = worldCentre(a, ma), cb = worldCentre(b, mb);
  V d;
  MTH_Vec3Sub(&d, &cb, &ca);
  // The offset between the two middles is a direction, so it is only turned into A's frame. It
  // replaces the translation left by the matrix product, which was measured between the owners'
  // origins and not the boxes' middles.
  MTH_TrMatrixVec3TransformNoScale(&placement.t_Translation, &inverse, &d);
  MTH_tt_Matrix44 scaleA{}, scaleB{};
  // A null scale pointer tells the overlap test that the zone ignores its owner's scale.
  const MTH_tt_Matrix44* pa = nullptr;
  const MTH_tt_Matrix44* pb = nullptr;
  if ((a->mu8_Flags & ZDE_kFlagNoScale) == 0) {
    ma.getScale(scaleA);
    pa = &scaleA;
  }
  if ((b->mu8_Flags & ZDE_kFlagNoScale) == 0) {
    mb.getScale(scaleB);
    pb = &scaleB;
  }
  const MTH_tt_Box& ga = a->mst_Geometry;
  const MTH_tt_Box& gb = b->mst_Geometry;
  return precise != 0 ? MTH_b_OBoxOverlapPrecise(&ga.t_Min, &ga.t_Max, &gb.t_Min, &gb.t_Max, &placement, pa, pb)
                      : MTH_b_OBoxOverlap(&ga.t_Min, &ga.t_Max, &gb.t_Min, &gb.t_Max, &placement, pa, pb);
}

}  // namespace

// Picks the cheapest test that fits the pair of shapes. The precise argument matters only when the
// pair reaches b_BoxBox, that is two boxes of which at least one is oriented. A modifier that is
// null or not a zone gives 0. Both zones are applied on the way, so their broad-phase boxes are
// refreshed too.
u32 ZDE::b_ZoneOverlap(ZDE* a, MDF* other, u32 precise) {
  auto* b = dynamic_cast<ZDE*>(other);
  if (a == nullptr || b == nullptr) return 0;
  if (a->b_OwnerCanApply() == 0 || b->b_OwnerCanApply() == 0) return 0;
  if ((a->mu32_Control & MDF_kControlApply) == 0 || (b->mu32_Control & MDF_kControlApply) == 0) return 0;
  if (((a->mu8_Flags | b->mu8_Flags) & ZDE_kFlagDisabled) != 0) return 0;
  a->Apply();
  b->Apply();
  const u8 sa = a->mu8_Shape, sb = b->mu8_Shape;
  if (sa > ZDE_kAxisBox || sb > ZDE_kAxisBox) return 0;
  if (sa == ZDE_kSphere && sb == ZDE_kSphere) {
    V ca, cb;
    f32 ra = 0.0f, rb = 0.0f;
    a->GetWorldSphere(&ca, &ra);
    b->GetWorldSphere(&cb, &rb);
    // Two spheres meet when their centres are closer than the sum of the radii, so radii 2 and 3
    // give a limit of 5.
    return MTH_b_PointsCloser(&ca, ra + rb, &cb);
  }
  if (sa == ZDE_kSphere) return b_SphereBox(a, b);
  // The arguments are swapped because b_SphereBox expects the sphere first; overlap does not
  // depend on the order.
  if (sb == ZDE_kSphere) return b_SphereBox(b, a);
  // Two axis-aligned boxes can be compared directly once each is moved by its owner's translation,
  // without any change of frame.
  if (sa == ZDE_kAxisBox && sb == ZDE_kAxisBox) {
    MTH_tt_Box ba{}, bb{};
    a->GetOwnerBox(&ba.t_Min, &ba.t_Max);
    b->GetOwnerBox(&bb.t_Min, &bb.t_Max);
    const MTH_tt_Vector3& ta = a->pst_OwnerMatrix()->t_Translation;
    const MTH_tt_Vector3& tb = b->pst_OwnerMatrix()->t_Translation;
    MTH_Vec3AddEqual(&ba.t_Min, &ta);
    MTH_Vec3AddEqual(&ba.t_Max, &ta);
    MTH_Vec3AddEqual(&bb.t_Min, &tb);
    MTH_Vec3AddEqual(&bb.t_Max, &tb);
    return MTH_b_BoxIntersectBox(&ba, &bb);
  }
  return b_BoxBox(a, b, precise);
}

void ZDE::GetPointInZone(MTH_tt_Vector3* out, f32 a, f32 b, f32 c) {
  Apply();
  const MTH_tt_TrMatrix* m = pst_OwnerMatrix();
  if (m == nullptr) return;
  auto blend = [&](const V& min, const V& max) {
    return V{(1.0f - a) * max.x + a * min.x, (1.0f - b) * max.y + b * min.y, (1.0f - c) * max.z + c * min.z};
  };
  switch (mu8_Shape) {
    case ZDE_kOrientedBox: {
      V min, max;
      GetOwnerBox(&min, &max);
      const V q = blend(min, max);
      // The owner-frame box already carries the scale.
      MTH_TrMatrixVertex3TransformNoScale(out, m, &q);
      break;
    }
    case ZDE_kAxisBox: {
      V min, max;
      GetOwnerBox(&min, &max);
      MTH_Vec3AddEqual(&min, &m->t_Translation);
      MTH_Vec3AddEqual(&max, &m->t_Translation);
      *out = blend(min, max);
      break;
    }
    case ZDE_kSphere: {
      V centre;
      f32 radius = 0.0f;
      GetWorldSphere(&centre, &radius);
      // For a sphere, a and b are fractions of a full turn and c is the fraction of the radius.
      // The sine and cosine products form a unit vector, so the point lies exactly rho from the
      // centre. With a = 0, b = 0 and c = 1 it is one radius along y.
      const f32 theta = b * 6.2831855f, phi = a * 6.2831855f, rho = radius * c;
      out->x = centre.x + rho * std::sin(phi) * std::cos(theta);
      out->y = centre.y + rho * std::cos(phi) * std::cos(theta);
      out->z = centre.z + rho * std::sin(theta);
      break;
    }
    default: break;
  }
}

// Changes only the stored geometry and keeps the centre, so the broad-phase box follows at the
// next Apply. A size of 4 on an axis gives -2 to 2.
void ZDE::SetSize(const MTH_tt_Vector3* size) {
  if (mu8_Shape == ZDE_kSphere) {
    mst_Geometry.t_Min.x = size->x;
    return;
  }
  if (mu8_Shape > ZDE_kAxisBox) return;
  MTH_Vec3Scale(&mst_Geometry.t_Max, size, 0.5f);
  MTH_Vec3Scale(&mst_Geometry.t_Min, size, -0.5f);
}

// Gives the longest edge of a box, so edges 2, 6 and 4 answer 6, but the radius of a sphere and
// not its diameter. The owner's scale is not included.
f32 ZDE::f32_GetSize() const {
  if (mu8_Shape == ZDE_kSphere) return f32_Radius();
  if (mu8_Shape > ZDE_kAxisBox) return 0.0f;
  const V& lo = mst_Geometry.t_Min;
  const V& hi = mst_Geometry.t_Max;
  return std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
}

void ZDE::SetLocalPos(const MTH_tt_Vector3* position) {
  if (mu8_Shape <= ZDE_kAxisBox) mst_Geometry.t_Center = *position;
}

void ZDE::GetLocalPos(MTH_tt_Vector3* out) const {
  if (mu8_Shape <= ZDE_kAxisBox) *out = mst_Geometry.t_Center;
}

// A sphere takes its radius from min->x and ignores max, which matches what GetMin returns for it.
void ZDE::SetMinMax(const MTH_tt_Vector3* min, const MTH_tt_Vector3* max) {
  if (mu8_Shape == ZDE_kSphere) {
    mst_Geometry.t_Min.x = min->x;
  } else if (mu8_Shape <= ZDE_kAxisBox) {
    mst_Geometry.t_Min = *min;
    mst_Geometry.t_Max = *max;
  }
}

void ZDE::GetMin(MTH_tt_Vector3* out) const {
  if (mu8_Shape == ZDE_kSphere)
    *out = V{f32_Radius(), 0.0f, 0.0f};
  else if (mu8_Shape <= ZDE_kAxisBox)
    *out = mst_Geometry.t_Min;
}

// A sphere answers its radius in x here as well as in GetMin, so the two results do not span a
// volume for that shape.
void ZDE::GetMax(MTH_tt_Vector3* out) const {
  if (mu8_Shape == ZDE_kSphere)
    *out = V{f32_Radius(), 0.0f, 0.0f};
  else if (mu8_Shape <= ZDE_kAxisBox)
    *out = mst_Geometry.t_Max;
}

void ZDE::GetGlobalPos(MTH_tt_Vector3* out) const {
  const MTH_tt_TrMatrix* m = pst_OwnerMatrix();
  if (mu8_Shape <= ZDE_kAxisBox) *out = mst_Geometry.t_Center;
  // Without an owner matrix the output stays the local centre.
  if (m == nullptr) return;
  // The position is copied first, because the transform below writes to the same vector it would
  // otherwise read.
  const V p = *out;
  if ((mu8_Flags & ZDE_kFlagNoScale) != 0)
    MTH_TrMatrixVertex3TransformNoScale(out, m, &p);
  else
    MTH_TrMatrixVertex3Transform(out, m, &p);
}
