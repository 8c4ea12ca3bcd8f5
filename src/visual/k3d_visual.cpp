// The visual base: the level choice of the visuals without levels and the
// render mask shared by the visuals that do not give their own.

#include "visual/k3d_visual.h"

#include "visual/k3d_material.h"
#include "visual/k3d_visual_instance.h"

void K3D_visual::ApplyLod(K3D_VisualInstance* instance) {
  instance->mpo_CurrentVisual = this;
  instance->mu8_LODLevel = 0;
}

u32 K3D_visual::GetRenderMask(K3D_VisualInstance* instance, K3D_material* material) {
  K3D_geometric* mesh = GetCurGeometric(instance);
  if (material == nullptr || material->mu16_SubMaterialCount == 0 || material->mapo_SubMaterials == nullptr)
    return 0x2002;
  if (material->mb_RenderMaskStale) material->u32_ComputeRenderMask();
  u32 mask = 0;
  if (mesh == nullptr) return mask;
  for (u32 i = 0; i < mesh->u32_GetElementCount(); ++i) {
    const K3D_geometric_tt_ElementIT_& e = *mesh->pt_GetElement(i);
    if (const K3D_material_atomic* sub = material->po_GetElementSub(i, e.u16_MaterialId, instance))
      mask |= sub->mu32_RenderMask;
    // A second id of 0xFFFF names no sub-material.
    if (e.u16_SecondMaterialId == 0xFFFF) continue;
    if (const K3D_material_atomic* sub = material->po_GetElementSub(i, e.u16_SecondMaterialId, instance))
      mask |= sub->mu32_RenderMask;
  }
  // The instance asks its glow elements to be drawn as glow as well.
  if ((mask & K3D_kRM_Glow) != 0 && instance != nullptr && (instance->mu32_Flags & K3D_kInstFlag_GlowAlso) != 0)
    mask |= K3D_kRM_GlowAlso;
  return mask;
}

void K3D_visual::DestroyVis(K3D_visual* visual) { visual->Destroy(); }
