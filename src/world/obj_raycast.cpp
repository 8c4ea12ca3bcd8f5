// The object side of ray casts, collision queries and the ray-cast tree.

#include <cmath>

#include "engine/records/vid_raycast.h"
#include "engine/core/vid_engine.h"
#include "math/math_transforms.h"
#include "world/mdf_modifier.h"
#include "world/obj_object.h"

namespace {

// Forgets the remembered hit. A null modifier makes the next b_RayCast skip its cached attempt,
// and -1 stands for no element or triangle.
void ResetCache(ViD_tt_RayCast* record) {
  record->po_CachedModifier = nullptr;
  record->i32_CachedElement = -1;
  record->i32_CachedTriangle = -1;
  record->ai32_SpareCache[0] = -1;
  record->ai32_SpareCache[1] = -1;
}

// Without an engine there are no filter entries to ask, so the modifier is accepted.
u32 b_FilterAccepts(MDF* modifier) {
  return ViD_gpo_Engine == nullptr || ViD_gpo_Engine->b_TestFilterModifier(modifier) != 0 ? 1u : 0u;
}

// Each modifier the filter accepts, in list order, with the object's
// global matrix up to date; 1 at the first that answers non-zero.
template <class Test>
u32 b_CollisionWalk(OBJ* object, Test test) {
  for (u32 i = 0; i < object->u32_ModifierGetCount(); ++i) {
    MDF* modifier = object->po_ModifierGetAt(i);
    if (modifier == nullptr || !b_FilterAccepts(modifier)) continue;
    // Must come before the matrix is read in the next line, since the test works with the matrix
    // as it stands at that moment.
    object->HieValidate(1, 1);
    if (test(modifier, object->mpst_GlobalMatrix) != 0) return 1;
  }
  return 0;
}

}  // namespace

// Remembers the record's hit so that the next cast can try it first. Hits on duplicate objects and
// on merged or run-time modifiers are not remembered: the early returns leave the cache fields as
// they were, so b_RayCast resets them before its walk.
void OBJ::CacheRayCastHit(ViD_tt_RayCast* record) {
  MDF* hit = record->po_HitModifier;
  if (hit != nullptr) {
    const OBJ* owner = hit->po_GetOwnerObject();
    if (owner != nullptr && (owner->mu32_Status & OBJ_kStatusDuplicate) != 0) return;
    if ((hit->mu32_Control & (MDF_kControlMerged | MDF_kControlRunTime)) != 0) return;
  }
  // A null hit is stored too, which leaves the cache empty and sends the next cast straight to the
  // walk.
  record->po_CachedModifier = hit;
  record->i32_CachedElement = record->i32_Element;
  record->i32_CachedTriangle = record->i32_Triangle;
}

// Tries the modifier remembered from the last cast, then walks the whole list. With the first-hit
// flag the first success ends the work; without it each accepted modifier is cast against the same
// record, and a success of the cached one still counts if the walk adds nothing.
u32 OBJ::b_RayCast(MTH_tt_Vector3* origin, MTH_tt_Vector3* direction, ViD_tt_RayCast* record) {
  const u32 firstHit = record->u32_QueryFlags & ViD_kRayCastFirstHit;
  u32 result = 0;
  MDF* cached = record->po_CachedModifier;
  // The cached pointer is dereferenced here, so it must still point to a live modifier. A record
  // last used on another object loses its cache, because its element and triangle mean nothing for
  // this one.
  if (cached != nullptr && cached->po_GetOwnerObject() != this) {
    ResetCache(record);
    cached = nullptr;
  }
  if (cached != nullptr && cached->b_RayCast(origin, direction, record) != 0) {
    result = 1;
    record->po_HitModifier = cached;
    if (firstHit != 0) {
      CacheRayCastHit(record);
      return 1;
    }
  }
  // Needed before the walk because CacheRayCastHit may decline to store the new hit, and the old
  // one would then survive.
  ResetCache(record);
  for (u32 i = 0; i < u32_ModifierGetCount(); ++i) {
    MDF* modifier = po_ModifierGetAt(i);
    if (modifier == nullptr || !b_FilterAccepts(modifier)) continue;
    if (modifier->b_RayCast(origin, direction, record) == 0) continue;
    result = 1;
    // Leaves the loop rather than the method, so that the hit is still cached below.
    if (firstHit != 0) break;
  }
  CacheRayCastHit(record);
  return result;
}

u32 OBJ::b_CollisionAgainstTriangle(MTH_tt_Vector3* a, MTH_tt_Vector3* b, MTH_tt_Vector3* c) {
  return b_CollisionWalk(
      this, [=](MDF* m, MTH_tt_TrMatrix* matrix) { return m->b_CollisionAgainstTriangle(a, b, c, matrix); });
}

u32 OBJ::b_CollisionAgainstSphere(MTH_tt_Vector3* centre, f32 radius) {
  return b_CollisionWalk(
      this, [=](MDF* m, MTH_tt_TrMatrix* matrix) { return m->b_CollisionAgainstSphere(centre, radius, matrix); });
}

u32 OBJ::b_CollisionAgainstBox(MTH_tt_Vector3* min, MTH_tt_Vector3* max) {
  return b_CollisionWalk(this,
                         [=](MDF* m, MTH_tt_TrMatrix* matrix) { return m->b_CollisionAgainstBox(min, max, matrix); });
}

// Merges the bounds of the modifiers that report any into one local and one world box, and derives
// a sphere from the local one. It allocates a new record and overwrites the pointer, so call it
// only while mpst_RayCastBox is null. When nothing reports bounds or memory runs out, the pointer
// is left alone.
void OBJ::ComputeRayCastBV() {
  MTH_tt_Vector3 localMin{}, localMax{}, worldMin{}, worldMax{};
  u32 any = 0;
  for (u32 i = 0; i < u32_ModifierGetCount(); ++i) {
    MDF* modifier = po_ModifierGetAt(i);
    MTH_tt_Vector3 lMin, lMax, wMin, wMax;
    if (modifier == nullptr || modifier->bComputeBV(&lMin, &lMax, &wMin, &wMax) == 0) continue;
    // The first bounds are taken whole. Merging them with the zeroed start values would pull in
    // the origin: 5 to 7 would become 0 to 7.
    if (any == 0) {
      localMin = lMin, localMax = lMax, worldMin = wMin, worldMax = wMax;
      any = 1;
      continue;
    }
    localMin = {std::fmin(localMin.x, lMin.x), std::fmin(localMin.y, lMin.y), std::fmin(localMin.z, lMin.z)};
    localMax = {std::fmax(localMax.x, lMax.x), std::fmax(localMax.y, lMax.y), std::fmax(localMax.z, lMax.z)};
    worldMin = {std::fmin(worldMin.x, wMin.x), std::fmin(worldMin.y, wMin.y), std::fmin(worldMin.z, wMin.z)};
    worldMax = {std::fmax(worldMax.x, wMax.x), std::fmax(worldMax.y, wMax.y), std::fmax(worldMax.z, wMax.z)};
  }
  if (any == 0) return;
  auto* box = static_cast<OBJ_tt_RayCastBox*>(MEM_gpo_Main->p_Alloc(sizeof(OBJ_tt_RayCastBox)));
  if (box == nullptr) return;
  const f64 dx = static_cast<f64>(localMax.x) - localMin.x, dy = static_cast<f64>(localMax.y) - localMin.y,
            dz = static_cast<f64>(localMax.z) - localMin.z;
  box->st_Min = worldMin;
  box->st_Max = worldMax;
  box->st_LocalCenter = {static_cast<f32>((static_cast<f64>(localMin.x) + localMax.x) * 0.5),
                         static_cast<f32>((static_cast<f64>(localMin.y) + localMax.y) * 0.5),
                         static_cast<f32>((static_cast<f64>(localMin.z) + localMax.z) * 0.5)};
  // Half the diagonal of the local box: extents of 2, 4 and 4 give a diagonal of 6 and a radius of
  // 3.
  box->f32_Radius = static_cast<f32>(std::sqrt(dx * dx + dy * dy + dz * dz) * 0.5);
  box->u32_QueryStamp = 0;
  mpst_RayCastBox = box;
}

// Rebuilds the world bounds from the sphere instead of asking the modifiers again. The result is a
// cube that rotation cannot outgrow, though often looser than the first box: centre x 10 and
// radius 3 give 7 to 13.
void OBJ::UpdateRaycastAABB() {
  OBJ_tt_RayCastBox* box = mpst_RayCastBox;
  if (box == nullptr) return;
  HieValidate(1, 1);
  MTH_tt_Vector3 c = box->st_LocalCenter;
  if (mpst_GlobalMatrix != nullptr) MTH_TrMatrixVertex3Transform(&c, mpst_GlobalMatrix, &box->st_LocalCenter);
  const f32 r = box->f32_Radius;
  box->st_Min = {c.x - r, c.y - r, c.z - r};
  box->st_Max = {c.x + r, c.y + r, c.z + r};
}

// Builds the box on first use only. An existing box is inserted with the bounds it holds, so a
// moved object needs UpdateRaycastAABB first.
void OBJ::AddToRayCastKdTree() {
  if (mpst_RayCastBox == nullptr) ComputeRayCastBV();
  const OBJ_tt_RayCastBox* box = mpst_RayCastBox;
  if (box == nullptr || ViD_gpo_Engine == nullptr) return;
  ViD_gpo_Engine->mo_RayCastManager.InsertInBox(TOOkdTreeBase::kRoot, this, box->st_Min, box->st_Max);
}

void OBJ::FreeRayCastBox() {
  MEM_gpo_Main->Free(mpst_RayCastBox);
  // The null lets AddToRayCastKdTree build a fresh box later.
  mpst_RayCastBox = nullptr;
}
