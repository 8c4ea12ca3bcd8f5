// The visual modifier's ray casts and collision queries: gated by the
// modifier's and the object's bits, run on the current mesh in object
// space, with the engine's material filters on the elements' sub-materials
// and the display's current instance set to the tested one (a deformed
// mesh is hit where it is drawn).

#include "engine/core/vid_engine.h"
#include "engine/records/vid_raycast.h"
#include "math/math_transforms.h"
#include "modifiers/scene/vis_modifier.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_material.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

// Tests rays, triangles, spheres and boxes against the visual's current mesh, and computes its
// bounds. Each query first checks that a mesh exists, and all but the bounds check control bits
// too, before the work is handed to the mesh. The mesh's triangle check carries no material, so
// b_RayCast publishes its record in this global and VIS_u32_FilterMaterial reads the material back
// from it. The global therefore has to be set before the mesh is tested, and two casts cannot run
// at the same time.
ViD_tt_RayCast* VIS_gpt_CurrentRayCast = nullptr;

// Answers 1, meaning the triangle is kept, whenever there is nothing to filter with: no cast, no
// material, no sub-material or no engine.
u32 VIS_u32_FilterMaterial(u32 index) {
  const ViD_tt_RayCast* cast = VIS_gpt_CurrentRayCast;
  const auto* material = cast != nullptr ? static_cast<const K3D_material*>(cast->p_MaterialContext) : nullptr;
  if (material == nullptr) return 1;
  // An index past the end falls back to sub-material 0: with 3 of them, index 5 tests the first.
  const K3D_material_atomic* sub =
      material->po_GetSub(index < material->mu16_SubMaterialCount ? static_cast<u16>(index) : u16{0});
  if (sub == nullptr || ViD_gpo_Engine == nullptr) return 1;
  return ViD_gpo_Engine->b_TestFilterMaterial(&sub->mu16_Flags);
}

namespace {

// The mesh test's per-triangle check: the element's sub-material index
// through the material filter.
u32 u32_VisQueriesElementCheck(ViD_tt_RayCast*, const K3D_geometric* mesh, u32 element, u32) {
  return element < mesh->mo_Elements.size() ? VIS_u32_FilterMaterial(mesh->mo_Elements[element].u16_MaterialId) : 1u;
}

bool b_VisQueriesMaterialFilters() {
  return ViD_gpo_Engine != nullptr && ViD_gpo_Engine->mast_Filters[ViD_kFilterMaterials].u32_Count != 0;
}

u32 u32_VisQueriesLevelOf(const K3D_VisualInstance* instance) {
  return instance != nullptr ? instance->mu8_LODLevel : 0u;
}

}  // namespace

// Answers 1 and fills in the hit's element, triangle, material id and modifier, or answers 0. The
// object and the modifier must both be rendered, and kControlNoRayCast must be clear.
u32 VIS::b_RayCast(MTH_tt_Vector3* origin, MTH_tt_Vector3* direction, ViD_tt_RayCast* cast) {
  OBJ* owner = po_GetOwnerObject();
  K3D_geometric* mesh = po_GetGeometric(-1);
  if (cast == nullptr || owner == nullptr || (owner->mu32_Control & OBJ_kControlRenderEffective) == 0 ||
      (mu32_Control & MDF_kControlRender) == 0 || (mu32_Control & kControlNoRayCast) != 0 ||
      mo_Instance.mpo_Visual == nullptr || mesh == nullptr)
    return 0;
  // The cached element and triangle are indices into one modifier's mesh. For another modifier
  // they would point at unrelated triangles, so they go back to -1.
  if (cast->po_CachedModifier != this) {
    cast->po_CachedModifier = nullptr;
    cast->i32_CachedElement = cast->i32_CachedTriangle = -1;
    cast->ai32_SpareCache[0] = cast->ai32_SpareCache[1] = -1;
  }
  const MTH_tt_TrMatrix* matrix = owner->pt_GetMatrix(0, 1);
  cast->p_MaterialContext = mo_Instance.mpo_Material;
  cast->p_MaterialContext2 = nullptr;
  // The display's current instance and level are borrowed for the test.
  K3D_S* display = K3D_gpo_Display;
  K3D_VisualInstance* saved = display != nullptr ? display->mpo_CurrentVisualInstance : nullptr;
  if (display != nullptr) {
    display->mpo_CurrentVisualInstance = &mo_Instance;
    display->mu32_CurrentLevel = u32_VisQueriesLevelOf(&mo_Instance);
  }
  VIS_gpt_CurrentRayCast = cast;
  // With no material filter set, the mesh gets a null check and makes no call per triangle.
  const K3D_tdpfn_TriangleCheck filter = b_VisQueriesMaterialFilters() ? &u32_VisQueriesElementCheck : nullptr;
  const u32 hit = mesh->b_RayCast(matrix, origin, direction, cast, &cast->i32_Element, &cast->i32_Triangle,
                                  &cast->i32_CachedElement, &cast->i32_CachedTriangle, filter, nullptr);
  // Restored before the hit is looked at, so a miss leaves the display as it was too. The level is
  // derived from the saved instance, and is 0 when there was none.
  if (display != nullptr) {
    display->mpo_CurrentVisualInstance = saved;
    display->mu32_CurrentLevel = u32_VisQueriesLevelOf(saved);
  }
  if (hit == 0) return 0;
  const i32 element = cast->i32_Element;
  // The material id is -1 when the element reported is outside the mesh.
  cast->i32_MaterialId = element >= 0 && static_cast<u32>(element) < mesh->mo_Elements.size()
                             ? i32{mesh->mo_Elements[static_cast<u32>(element)].u16_MaterialId}
                             : -1;
  cast->po_HitModifier = this;
  return 1;
}

namespace {

bool b_VisQueriesCollides(const MDF* vis) {
  return (vis->mu32_Control & MDF_kControlApply) != 0 && (vis->mu32_Control & VIS::kControlNoCollision) == 0;
}

}  // namespace

// Takes the triangle into object space through the inverse of the caller's matrix, which costs
// three transforms instead of one for each mesh point.
u32 VIS::b_CollisionAgainstTriangle(MTH_tt_Vector3* a, MTH_tt_Vector3* b, MTH_tt_Vector3* c, MTH_tt_TrMatrix* matrix) {
  K3D_geometric* mesh = po_GetGeometric(-1);
  if (mesh == nullptr || !b_VisQueriesCollides(this) || matrix == nullptr) return 0;
  MTH_tt_TrMatrix inverse;
  MTH_TrMatrixInvert(&inverse, matrix);
  MTH_tt_Vector3 p[3];
  MTH_TrMatrixVertex3Transform(&p[0], &inverse, a);
  MTH_TrMatrixVertex3Transform(&p[1], &inverse, b);
  MTH_TrMatrixVertex3Transform(&p[2], &inverse, c);
  return mesh->b_CollisionAgainstTriangle(&p[0], &p[1], &p[2]);
}

u32 VIS::b_CollisionAgainstSphere(MTH_tt_Vector3* centre, f32 radius, MTH_tt_TrMatrix* matrix) {
  K3D_geometric* mesh = po_GetGeometric(-1);
  if (mesh == nullptr || !b_VisQueriesCollides(this) || matrix == nullptr) return 0;
  MTH_tt_TrMatrix inverse;
  MTH_TrMatrixInvert(&inverse, matrix);
  MTH_tt_Vector3 local;
  MTH_TrMatrixVertex3Transform(&local, &inverse, centre);
  // The radius is not scaled: a scaled object is tested with it as given.
  return mesh->b_CollisionAgainstSphere(&local, radius);
}

// The box and the matrix go to the mesh unchanged, so unlike the other two tests this one does not
// refuse a null matrix itself.
u32 VIS::b_CollisionAgainstBox(MTH_tt_Vector3* min, MTH_tt_Vector3* max, MTH_tt_TrMatrix* matrix) {
  K3D_geometric* mesh = po_GetGeometric(-1);
  if (mesh == nullptr || !b_VisQueriesCollides(this)) return 0;
  return mesh->b_CollisionAgainstBox(min, max, matrix);
}

// Tests no control bits, so a hidden or non-colliding visual still gets its bounds. Without a mesh
// or an owner it answers 0 and writes nothing.
u32 VIS::bComputeBV(MTH_tt_Vector3* localMin, MTH_tt_Vector3* localMax, MTH_tt_Vector3* worldMin,
                    MTH_tt_Vector3* worldMax) {
  K3D_geometric* mesh = po_GetGeometric(-1);
  OBJ* owner = po_GetOwnerObject();
  if (mesh == nullptr || owner == nullptr) return 0;
  return mesh->bComputeBV(owner->pt_GetMatrix(0, 1), localMin, localMax, worldMin, worldMax);
}
