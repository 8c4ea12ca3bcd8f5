#include "modifiers/collision/cob_collision.h"

#include "engine/core/vid_hooks.h"
#include "math/math_transforms.h"
#include "world/obj_object.h"

u16 COB::mu16_RayCastType = 0;
COB_tdpfn_TestGameMaterial COB_gpfn_TestGameMaterial = nullptr;
COB_tt_NavStampWindow COB::mast_NavStampWindows[2] = {{0, 0, 1}, {0, 0, 1}};
u16 COB::mu16_NavFrameCounter = 0;
u32 COB::mu32_NavPathDelCount = 0;
u16 COB::mu16_LastNavPathDel = 0;

void COB::NavPathDel(u16 pathId) {
  ++mu32_NavPathDelCount;
  mu16_LastNavPathDel = pathId;
}

namespace {

u32 gu32_RotUpdate = 1;

// The box of the mesh's eight box corners placed by the matrix (null: as
// they are).
void PlacedBounds(const K3D_geometric* mesh, const MTH_tt_TrMatrix* matrix, MTH_tt_Vector3* min,
                  MTH_tt_Vector3* max) {
  MTH_tt_Vector3 lo, hi;
  mesh->GetBounds(&lo, &hi);
  if (matrix == nullptr) {
    *min = lo;
    *max = hi;
    return;
  }
  for (u32 k = 0; k < 8; ++k) {
    const MTH_tt_Vector3 corner{(k & 1) != 0 ? hi.x : lo.x, (k & 2) != 0 ? hi.y : lo.y, (k & 4) != 0 ? hi.z : lo.z};
    MTH_tt_Vector3 p;
    MTH_TrMatrixVertex3Transform(&p, matrix, &corner);
    if (k == 0 || p.x < min->x) min->x = p.x;
    if (k == 0 || p.y < min->y) min->y = p.y;
    if (k == 0 || p.z < min->z) min->z = p.z;
    if (k == 0 || p.x > max->x) max->x = p.x;
    if (k == 0 || p.y > max->y) max->y = p.y;
    if (k == 0 || p.z > max->z) max->z = p.z;
  }
}

u32 b_BoxesMeet(const MTH_tt_Vector3& aMin, const MTH_tt_Vector3& aMax, const MTH_tt_Vector3& bMin,
                const MTH_tt_Vector3& bMax) {
  return aMin.x <= bMax.x && aMax.x >= bMin.x && aMin.y <= bMax.y && aMax.y >= bMin.y && aMin.z <= bMax.z &&
                 aMax.z >= bMin.z
             ? 1u
             : 0u;
}

// The game material of a mesh element's material id in the list the record's
// material context points at; null when it has none.
COB_tt_GameMaterial_* pst_GameMaterialOf(const COB_tt_GameMaterialList* list, i32 id) {
  return list != nullptr && id >= 0 && static_cast<u32>(id) < list->u32_Count ? &list->pst_Materials[id] : nullptr;
}

// The per-triangle check of a map's cast: a triangle with a game material
// that the engine's filter rejects is skipped.
u32 b_GameMaterialPasses(ViD_tt_RayCast* record, const K3D_geometric* mesh, u32 element, u32) {
  const COB_tt_GameMaterial_* material = pst_GameMaterialOf(
      static_cast<const COB_tt_GameMaterialList*>(record->p_MaterialContext), mesh->GetElement(element).i32_MaterialId);
  return material == nullptr || COB_gpfn_TestGameMaterial == nullptr || COB_gpfn_TestGameMaterial(material) != 0 ? 1u
                                                                                                                  : 0u;
}

}  // namespace

u32 COB::b_RayCast(MTH_tt_Vector3* origin, MTH_tt_Vector3* direction, ViD_tt_RayCast* record) {
  const MTH_tt_Vector3* from = origin;
  const MTH_tt_Vector3* along = direction;
  return b_RayCast(from, along, record);
}

u32 COB::b_RayCast(const MTH_tt_Vector3* origin, const MTH_tt_Vector3* direction, ViD_tt_RayCast* record) {
  const OBJ* owner = po_GetOwnerObject();
  if (owner != nullptr && (owner->mu32_Control & OBJ_kControlApplyEnabled) == 0) return 0;
  if ((mu32_Control & (MDF_kControlApply | COB_kControlRayCastOn)) == 0 || (mu32_Control & COB_kControlRayCastOff) != 0)
    return 0;
  if (mu16_OwnRayCastType != mu16_RayCastType || mpo_Mesh == nullptr) return 0;
  record->p_MaterialContext = &mst_GameMaterials;
  const MTH_tt_TrMatrix* matrix = owner != nullptr ? owner->mpst_GlobalMatrix : nullptr;
  if (!mpo_Mesh->b_RayCast(matrix, origin, direction, record, &record->i32_Element, &record->i32_Triangle,
                           &record->i32_CachedElement, &record->i32_CachedTriangle, b_GameMaterialPasses, nullptr))
    return 0;
  const i32 material = mpo_Mesh->GetElement(static_cast<u32>(record->i32_Element)).i32_MaterialId;
  record->po_HitModifier = this;
  record->i32_Shape = -1;
  record->i32_MaterialId = material;
  record->p_MaterialContext = pst_GameMaterialOf(&mst_GameMaterials, material);
  record->p_MaterialContext2 = nullptr;
  return 1;
}

u32 COB::b_CollisionAgainstTriangle(MTH_tt_Vector3* a, MTH_tt_Vector3* b, MTH_tt_Vector3* c,
                                    MTH_tt_TrMatrix* matrix) {
  if (mpo_Mesh == nullptr) return 0;
  MTH_tt_Vector3 min, max;
  PlacedBounds(mpo_Mesh, matrix, &min, &max);
  MTH_tt_Vector3 lo = *a, hi = *a;
  for (const MTH_tt_Vector3* p : {b, c}) {
    if (p->x < lo.x) lo.x = p->x;
    if (p->y < lo.y) lo.y = p->y;
    if (p->z < lo.z) lo.z = p->z;
    if (p->x > hi.x) hi.x = p->x;
    if (p->y > hi.y) hi.y = p->y;
    if (p->z > hi.z) hi.z = p->z;
  }
  return b_BoxesMeet(min, max, lo, hi);
}

u32 COB::b_CollisionAgainstSphere(MTH_tt_Vector3* centre, f32 radius, MTH_tt_TrMatrix* matrix) {
  if (mpo_Mesh == nullptr) return 0;
  MTH_tt_Vector3 min, max;
  PlacedBounds(mpo_Mesh, matrix, &min, &max);
  // Squared distance from the centre to the box.
  f64 d2 = 0.0;
  const f32 c[3] = {centre->x, centre->y, centre->z};
  const f32 lo[3] = {min.x, min.y, min.z};
  const f32 hi[3] = {max.x, max.y, max.z};
  for (u32 i = 0; i < 3; ++i) {
    const f64 d = c[i] < lo[i] ? static_cast<f64>(lo[i]) - c[i] : c[i] > hi[i] ? static_cast<f64>(c[i]) - hi[i] : 0.0;
    d2 += d * d;
  }
  return d2 <= static_cast<f64>(radius) * radius ? 1u : 0u;
}

u32 COB::b_CollisionAgainstBox(MTH_tt_Vector3* min, MTH_tt_Vector3* max, MTH_tt_TrMatrix* matrix) {
  if (mpo_Mesh == nullptr) return 0;
  MTH_tt_Vector3 lo, hi;
  PlacedBounds(mpo_Mesh, matrix, &lo, &hi);
  return b_BoxesMeet(lo, hi, *min, *max);
}

u32 COB::bComputeBV(MTH_tt_Vector3* localMin, MTH_tt_Vector3* localMax, MTH_tt_Vector3* worldMin,
                    MTH_tt_Vector3* worldMax) {
  if (mpo_Mesh == nullptr) return 0;
  mpo_Mesh->GetBounds(localMin, localMax);
  const OBJ* owner = po_GetOwnerObject();
  PlacedBounds(mpo_Mesh, owner != nullptr ? owner->mpst_GlobalMatrix : nullptr, worldMin, worldMax);
  return 1;
}

void DYN_SetRotUpdate(u32 value) { gu32_RotUpdate = value; }
u32 DYN_u32_GetRotUpdate() { return gu32_RotUpdate; }

void COB_InstallHooks() {
  ViD_go_FilterClearHooks.b_Add([] { COB::mu16_RayCastType = 0; });
}
