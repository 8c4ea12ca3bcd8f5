// The visual-farm script natives (keys (id << 16) | 42). Row and column
// arguments are compared unsigned; a bad one gives the failure answer and
// changes nothing.

#include <iterator>

#include "base/loader/loa_loader.h"
#include "math/math_rotations.h"
#include "math/math_transforms.h"
#include "modifiers/scene/mat_natives.h"
#include "modifiers/scene/vif_visual_farm.h"
#include "modifiers/scene/vis_modifier.h"
#include "script/scr_adapter.h"
#include "visual/k3d_material.h"
#include "visual/k3d_visual.h"

namespace {

// A negative argument turns into a huge index, -1 into 0xFFFFFFFF, so one unsigned comparison
// against the count refuses both ends of the range.
u32 u32_VifIndex(i32 i) { return static_cast<u32>(i); }

// Null for a bad row or column; the callers test it before they touch the entry.
VIF_tt_Instance_* pt_VifEntry(VIF* vif, i32 row, i32 col) {
  return vif->pt_GetInstance(u32_VifIndex(row), u32_VifIndex(col));
}

// Null for a bad row and also for a row that has no template yet.
K3D_VisualInstance* po_VifTemplate(VIF* vif, i32 row) {
  VIF_tt_Visual_* v = vif->pt_GetVisual(u32_VifIndex(row));
  return v != nullptr ? v->mpo_Template.get() : nullptr;
}

// The identity transform turned by (sight, banking) and moved to pos.
MTH_tt_TrMatrix t_VifOriented(const MTH_tt_Vector3* pos, const MTH_tt_Vector3* sight, const MTH_tt_Vector3* banking) {
  // Starting from the identity gives every part of the transform a defined value before the
  // rotation and translation are written over it.
  MTH_tt_TrMatrix t;
  MTH_TrMatrixSetIdentity(&t);
  MTH_tt_Matrix44 rotation;
  MTH_Matrix44MakeRotUsingY(&rotation, sight, banking);
  MTH_TrMatrixSetRotation(&t, &rotation);
  t.t_Translation = *pos;
  return t;
}

// The add natives all end here and differ only in the transform they build.
i32 i32_VifAdd(VIF* vif, i32 row, const MTH_tt_TrMatrix& t) {
  return static_cast<i32>(vif->u32_AddInstance(u32_VifIndex(row), VIF::kBad, t, 1));
}

// The setters write the entry's own transform first and then call this, so that the displayed
// matrix follows it. A new setter has to keep that order.
void VifPushMatrix(VIF* vif, i32 row, i32 col) {
  vif->UpdateInstanceDisplayMatrix(u32_VifIndex(row), u32_VifIndex(col));
}

// The output is zeroed before the lookup, so a bad row or column answers the zero vector.
void VifRow(VIF* vif, i32 row, i32 col, u32 r, MTH_tt_Vector3* out) {
  *out = {0, 0, 0};
  const VIF_tt_Instance_* e = pt_VifEntry(vif, row, col);
  if (e == nullptr) return;
  // Rows lie four floats apart: r = 1 starts at m00 + 4 and r = 2 at m00 + 8. The fourth float of
  // each row is skipped. The getters below use row 0 for horizon, 1 for sight and 2 for banking.
  const f32* m = &e->mt_Matrix.t_Rotation.m00 + 4 * r;
  *out = {m[0], m[1], m[2]};
}

}  // namespace

i32 VIF_AddMatrix_C(VIF* vif, i32 row, MTH_tt_Vector3* pos, MTH_tt_Vector3* sight, MTH_tt_Vector3* banking) {
  return i32_VifAdd(vif, row, t_VifOriented(pos, sight, banking));
}

i32 VIF_Add_C(VIF* vif, i32 row) {
  MTH_tt_TrMatrix t;
  MTH_TrMatrixSetIdentity(&t);
  return i32_VifAdd(vif, row, t);
}

i32 VIF_AddPos_C(VIF* vif, i32 row, MTH_tt_Vector3* pos) {
  MTH_tt_TrMatrix t;
  MTH_TrMatrixSetIdentity(&t);
  t.t_Translation = *pos;
  return i32_VifAdd(vif, row, t);
}

void VIF_Del_C(VIF* vif, i32 row, i32 col) { vif->DelInstance(u32_VifIndex(row), u32_VifIndex(col)); }

void VIF_PosSet_C(VIF* vif, i32 row, i32 col, MTH_tt_Vector3* pos) {
  VIF_tt_Instance_* e = pt_VifEntry(vif, row, col);
  if (e == nullptr) return;
  e->mt_Matrix.t_Translation = *pos;
  VifPushMatrix(vif, row, col);
}

void VIF_MatrixSet_C(VIF* vif, i32 row, i32 col, MTH_tt_Vector3* pos, MTH_tt_Vector3* sight, MTH_tt_Vector3* banking) {
  VIF_tt_Instance_* e = pt_VifEntry(vif, row, col);
  if (e == nullptr) return;
  // The whole transform is replaced, so a scale given earlier through VIF_ScaleSet_C is lost;
  // VIF_MatrixScaleSet_C sets both together.
  e->mt_Matrix = t_VifOriented(pos, sight, banking);
  VifPushMatrix(vif, row, col);
}

void VIF_Clean_C(VIF* vif, i32 row) { vif->DelGenerated(u32_VifIndex(row)); }

i32 VIF_AddMatrixScale_C(VIF* vif, i32 row, MTH_tt_Vector3* pos, MTH_tt_Vector3* sight, MTH_tt_Vector3* banking,
                         MTH_tt_Vector3* scale) {
  MTH_tt_TrMatrix t = t_VifOriented(pos, sight, banking);
  // The scale goes on after the rotation, because t_VifOriented builds a fresh transform without
  // one.
  MTH_TrMatrixSetScale(&t, scale->x, scale->y, scale->z);
  return i32_VifAdd(vif, row, t);
}

void VIF_MatrixScaleSet_C(VIF* vif, i32 row, i32 col, MTH_tt_Vector3* pos, MTH_tt_Vector3* sight,
                          MTH_tt_Vector3* banking, MTH_tt_Vector3* scale) {
  VIF_tt_Instance_* e = pt_VifEntry(vif, row, col);
  if (e == nullptr) return;
  e->mt_Matrix = t_VifOriented(pos, sight, banking);
  MTH_TrMatrixSetScale(&e->mt_Matrix, scale->x, scale->y, scale->z);
  VifPushMatrix(vif, row, col);
}

void VIF_ScaleSet_C(VIF* vif, i32 row, i32 col, MTH_tt_Vector3* scale) {
  VIF_tt_Instance_* e = pt_VifEntry(vif, row, col);
  if (e == nullptr) return;
  // The scale is written into the existing transform, so unlike the matrix setters this needs no
  // position or axes from the script.
  MTH_TrMatrixSetScale(&e->mt_Matrix, scale->x, scale->y, scale->z);
  VifPushMatrix(vif, row, col);
}

void VIF_HorizonGet_C(VIF* vif, i32 row, i32 col, MTH_tt_Vector3* out) { VifRow(vif, row, col, 0, out); }
void VIF_SightGet_C(VIF* vif, i32 row, i32 col, MTH_tt_Vector3* out) { VifRow(vif, row, col, 1, out); }
void VIF_BankingGet_C(VIF* vif, i32 row, i32 col, MTH_tt_Vector3* out) { VifRow(vif, row, col, 2, out); }

void VIF_PosGet_C(VIF* vif, i32 row, i32 col, MTH_tt_Vector3* out) {
  const VIF_tt_Instance_* e = pt_VifEntry(vif, row, col);
  *out = e != nullptr ? e->mt_Matrix.t_Translation : MTH_tt_Vector3{0, 0, 0};
}

// The answer is a 4x4 matrix rather than a vector. A bad row or column gives the identity, which
// reads as a scale of 1 on each axis.
void VIF_ScaleGet_C(VIF* vif, i32 row, i32 col, MTH_tt_Matrix44* out) {
  VIF_tt_Instance_* e = pt_VifEntry(vif, row, col);
  if (e != nullptr) {
    MTH_TrMatrixGetScale(out, &e->mt_Matrix);
    return;
  }
  MTH_tt_TrMatrix identity;
  MTH_TrMatrixSetIdentity(&identity);
  *out = identity.t_Rotation;
}

i32 VIF_VisualNumberGet_C(VIF* vif) { return static_cast<i32>(vif->mpt_Visuals.size()); }

// Answers 0 when the row, its template, the template's visual or the current mesh is missing, so a
// script cannot tell these cases apart.
u32 VIF_Visual_GeoKeyGet_C(VIF* vif, i32 row) {
  K3D_VisualInstance* t = po_VifTemplate(vif, row);
  K3D_geometric* mesh = t != nullptr && t->mpo_Visual != nullptr ? t->mpo_Visual->GetCurGeometric(t) : nullptr;
  return mesh != nullptr ? LOA_h_AddressSearchKey(mesh, nullptr) : 0u;
}

i32 VIF_Visual_InstanceNumberGet_C(VIF* vif, i32 row) {
  VIF_tt_Visual_* v = vif->pt_GetVisual(u32_VifIndex(row));
  return v != nullptr ? static_cast<i32>(v->mpt_Instances.size()) : 0;
}

// Swaps the template's visual for the one loaded under the key. The tests come first, so an answer
// of 0 leaves the farm unchanged; after the swap the row's instances are dropped, since they were
// made for the old visual.
i32 VIF_Visual_GeoKeySet_C(VIF* vif, i32 row, u32 key) {
  K3D_VisualInstance* t = po_VifTemplate(vif, row);
  // Key 0 is never looked up. The cast checks no type, so the key has to name a visual.
  auto* visual = static_cast<K3D_visual*>(key != 0 ? LOA_pt_KeySearchRealAddress(key, 0) : nullptr);
  // Setting the visual the template already has answers 0 and keeps the row's instances.
  if (t == nullptr || visual == nullptr || visual == t->mpo_Visual) return 0;
  // Only a visual the loader knows by a key is released here; one without a key is just replaced.
  if (t->mpo_Visual != nullptr && LOA_h_AddressSearchKey(t->mpo_Visual, nullptr) != 0) {
    // The template's reference on a loaded visual goes with its use.
    t->mpo_Visual->UseIt(t, 0);
    K3D_visual::DestroyVis(t->mpo_Visual);
  }
  LOA_AddRefToAddress(visual, 1);
  // Both pointers move together; otherwise the current one would still name the visual released
  // above.
  t->mpo_Visual = t->mpo_CurrentVisual = visual;
  // This pairs with the UseIt call with 0 that a later change of visual makes on the same
  // template.
  visual->UseIt(t, 1);
  t->SetBV(visual->mpo_BoundingVolume);
  // The vertex format is worked out for the farm as a whole, so a new visual in one row calls for
  // it again.
  vif->ComputeVertexFormat();
  vif->DestroyInstanceList(u32_VifIndex(row));
  // Marks the farm's entries as pending after the row's instance list has been destroyed.
  vif->mu32_Control |= VIF::kControlEntriesPending;
  return 1;
}

// A null material is accepted and leaves the template without one; it skips both the live test and
// the added reference.
i32 VIF_Visual_MaterialSet_C(VIF* vif, i32 row, K3D_material* material) {
  K3D_VisualInstance* t = po_VifTemplate(vif, row);
  if (t == nullptr) return 0;
  // This test stands before the old material is released, so a refused material changes nothing.
  if (material != nullptr && K3D_material::sb_IsLive(material) == 0) return 0;
  K3D_material::DestroyMat(t->mpo_Material);
  t->mpo_Material = material;
  if (material != nullptr) LOA_AddRefToAddress(material, 1);
  vif->DestroyInstanceList(u32_VifIndex(row));
  vif->mu32_Control |= VIF::kControlEntriesPending;
  return 1;
}

K3D_material* VIF_Visual_MaterialGet_C(VIF* vif, i32 row) { return vif->po_GetMaterial(u32_VifIndex(row)); }

i32 VIF_Visual_Search_C(VIF* vif, MDF* modifier) {
  // The type test has to come before the cast to VIS below, and it refuses a null modifier as
  // well.
  if (modifier == nullptr || modifier->u16_GetType() != VIS::kEngineType) return -1;
  const K3D_VisualInstance& in = static_cast<VIS*>(modifier)->mo_Instance;
  for (u32 row = 0; row < vif->mpt_Visuals.size(); ++row) {
    const K3D_VisualInstance* t = vif->mpt_Visuals[row].mpo_Template.get();
    // Material and visual must both be the same objects, compared by address. If rows 0 and 2
    // match, the answer is 0.
    if (t != nullptr && t->mpo_Material == in.mpo_Material && t->mpo_Visual == in.mpo_Visual)
      return static_cast<i32>(row);
  }
  return -1;
}

// Appends a row without looking for an equal one, so adding the same modifier twice makes two
// rows. A script that wants one row per visual calls VIF_Visual_Search_C first.
i32 VIF_Visual_Add_C(VIF* vif, MDF* modifier) {
  if (modifier == nullptr || modifier->u16_GetType() != VIS::kEngineType) return -1;
  const K3D_VisualInstance& in = static_cast<VIS*>(modifier)->mo_Instance;
  // The old count is the new row's index: with 3 rows the new one is row 3 and the count becomes
  // 4. The row must exist before its template can be set.
  const u32 row = static_cast<u32>(vif->mpt_Visuals.size());
  vif->SetVisualNumber(row + 1);
  vif->SetTemplateVisual(row, in.mpo_Visual, in.mpo_Material);
  vif->ComputeVertexFormat();
  return static_cast<i32>(row);
}

i32 VIF_Visual_Del_C(VIF* vif, i32 row) { return static_cast<i32>(vif->b_DelVisual(u32_VifIndex(row))); }

void VIF_NoOp_C(VIF*, i32) {}

f32 VIF_NoRenderingTimeGet_C(VIF* vif, i32 row, i32 col) {
  const VIF_tt_Instance_* e = pt_VifEntry(vif, row, col);
  // Mesh-list mode answers 0, as does an entry without an instance, because the time is read from
  // the entry's own instance. With a display time of 12.5 and a last display at 10.0 the answer is
  // 2.5.
  if (vif->b_MeshListMode() || e == nullptr || e->mpo_Instance == nullptr) return 0.0f;
  return K3D_GraphicInstance::mf_DisplayTime - e->mpo_Instance->mf32_LastDisplayTime;
}

// Bits are set first and cleared after, so a bit named in both ends up clear. Mask 1 with set 6
// and clear 2 becomes 7, then 5. A bad row is ignored.
void VIF_DrawMaskSet_C(VIF* vif, i32 row, i32 set, i32 clear) {
  if (K3D_VisualInstance* t = po_VifTemplate(vif, row))
    t->mu32_DrawMask = (t->mu32_DrawMask | static_cast<u32>(set)) & ~static_cast<u32>(clear);
}

// A bad row answers 0, the same as a mask with no bits set.
i32 VIF_DrawMaskGet_C(VIF* vif, i32 row) {
  const K3D_VisualInstance* t = po_VifTemplate(vif, row);
  return t != nullptr ? static_cast<i32>(t->mu32_DrawMask) : 0;
}

// Gives one farm instance its own clone of a sub-material and registers that clone for animation.
// It needs an entry whose instance exists and has a material; each failed step answers 0.
i32 MATANIM_CreateVisualFarmInstanceAnim_C(VIF* vif, i32 row, i32 col, i32 index) {
  const VIF_tt_Instance_* e = pt_VifEntry(vif, row, col);
  K3D_VisualInstance* copy = e != nullptr ? e->mpo_Instance.get() : nullptr;
  if (copy == nullptr || copy->mpo_Material == nullptr || index < 0) return 0;
  const u32 sub = static_cast<u32>(index);
  // The bound is the material's own count: index 2 of a material with 2 sub-materials finds no
  // source. Being below a 16-bit count, the index also survives the cast to u16.
  K3D_material_atomic* source =
      sub < copy->mpo_Material->mu16_SubMaterialCount ? copy->mpo_Material->po_GetSub(static_cast<u16>(sub)) : nullptr;
  if (source == nullptr) return 0;
  K3D_material_atomic* clone = MAT_po_InstanceClone(copy, source, sub);
  if (clone == nullptr) return 0;
  // The farm's own live test is handed over with the clone, since other natives here can destroy a
  // row's instances later.
  return MAT_i32_RegisterInstanceClone(clone, copy, sub, &VIF::sb_IsLiveInstance);
}

namespace {
// The type forms the low half of each script key and the row's id the high half, so VIF_Add_C with
// id 2 has the key (2 << 16) | 42 = 131114. Changing an id changes the key that scripts call it
// by. The kinds listed after the function are its result and then its arguments following the
// farm, and they must match the C signature.
constexpr u16 kVif = VIF::kEngineType;
// clang-format off
const SCR_tt_NodeRow kVifRows[] = {
    SCR_NATIVE(1,   kVif, Mdf, VIF_AddMatrix_C,                        I32,  I32, Vec, Vec, Vec),
    SCR_NATIVE(2,   kVif, Mdf, VIF_Add_C,                              I32,  I32),
    SCR_NATIVE(3,   kVif, Mdf, VIF_AddPos_C,                           I32,  I32, Vec),
    SCR_NATIVE(4,   kVif, Mdf, VIF_Del_C,                              None, I32, I32),
    SCR_NATIVE(5,   kVif, Mdf, VIF_PosSet_C,                           None, I32, I32, Vec),
    SCR_NATIVE(6,   kVif, Mdf, VIF_MatrixSet_C,                        None, I32, I32, Vec, Vec, Vec),
    SCR_NATIVE(7,   kVif, Mdf, VIF_Clean_C,                            None, I32),
    SCR_NATIVE(8,   kVif, Mdf, VIF_AddMatrixScale_C,                   I32,  I32, Vec, Vec, Vec, Vec),
    SCR_NATIVE(9,   kVif, Mdf, VIF_MatrixScaleSet_C,                   None, I32, I32, Vec, Vec, Vec, Vec),
    SCR_NATIVE(10,  kVif, Mdf, VIF_ScaleSet_C,                         None, I32, I32, Vec),
    SCR_NATIVE(11,  kVif, Mdf, VIF_HorizonGet_C,                       Vec,  I32, I32),
    SCR_NATIVE(12,  kVif, Mdf, VIF_SightGet_C,                         Vec,  I32, I32),
    SCR_NATIVE(13,  kVif, Mdf, VIF_BankingGet_C,                       Vec,  I32, I32),
    SCR_NATIVE(14,  kVif, Mdf, VIF_PosGet_C,                           Vec,  I32, I32),
    SCR_NATIVE(15,  kVif, Mdf, VIF_ScaleGet_C,                         M44,  I32, I32),
    SCR_NATIVE(16,  kVif, Mdf, VIF_VisualNumberGet_C,                  I32),
    SCR_NATIVE(17,  kVif, Mdf, VIF_Visual_GeoKeyGet_C,                 U32,  I32),
    SCR_NATIVE(18,  kVif, Mdf, VIF_Visual_InstanceNumberGet_C,         I32,  I32),
    SCR_NATIVE(19,  kVif, Mdf, VIF_Visual_GeoKeySet_C,                 I32,  I32, U32),
    SCR_NATIVE(20,  kVif, Mdf, VIF_Visual_MaterialSet_C,               I32,  I32, Ref<K3D_material>),
    SCR_NATIVE(21,  kVif, Mdf, VIF_Visual_MaterialGet_C,               Ref,  I32),
    SCR_NATIVE(22,  kVif, Mdf, VIF_Visual_Search_C,                    I32,  Mdf),
    SCR_NATIVE(23,  kVif, Mdf, VIF_Visual_Add_C,                       I32,  Mdf),
    SCR_NATIVE(24,  kVif, Mdf, VIF_Visual_Del_C,                       I32,  I32),
    SCR_NATIVE(25,  kVif, Mdf, VIF_NoOp_C,                             None, I32),
    SCR_NATIVE(26,  kVif, Mdf, VIF_NoRenderingTimeGet_C,               F32,  I32, I32),
    SCR_NATIVE(27,  kVif, Mdf, VIF_DrawMaskSet_C,                      None, I32, I32, I32),
    SCR_NATIVE(28,  kVif, Mdf, VIF_DrawMaskGet_C,                      I32,  I32),
    SCR_NATIVE(100, kVif, Mdf, MATANIM_CreateVisualFarmInstanceAnim_C, I32,  I32, I32, I32),
};
// clang-format on
}  // namespace

// The count comes from the array itself, so a row added to the table is registered without further
// change.
void VIF::RegisterScript() { SCR_RegisterRows(kVifRows, static_cast<u32>(std::size(kVifRows))); }
