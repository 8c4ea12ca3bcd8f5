#include "visual/k3d_material.h"

namespace {
// How many entries a layer may describe.
constexpr u32 kLayerEntries = 8;
}  // namespace

K3D_tt_FontData* K3D_material::pt_GetFontData(u32 subMaterial) {
  if (mu16_SubMaterialCount == 0 || mapo_SubMaterials == nullptr) return nullptr;
  if (subMaterial >= mu16_SubMaterialCount) subMaterial = mu16_SubMaterialCount - 1u;
  K3D_material_atomic* atomic = mapo_SubMaterials[subMaterial];
  if (atomic == nullptr || atomic->po_FirstLayer == nullptr) return nullptr;
  K3D_tt_LayerEntry entries[kLayerEntries] = {};
  if (atomic->po_FirstLayer->u32_GetEntries(entries, kLayerEntries) == 0 || entries[0].p_Data == nullptr)
    return nullptr;
  K3D_tt_FontData* font = static_cast<K3D_tt_FontData*>(entries[0].p_Data);
  font->u16_TextureWidth = entries[0].u16_Width;
  font->u16_TextureHeight = entries[0].u16_Height;
  return font;
}

K3D_material_atomic* K3D_material::po_GetSubMin(u16 i) const {
  if (mu16_SubMaterialCount == 0 || mapo_SubMaterials == nullptr) return nullptr;
  return mapo_SubMaterials[i < mu16_SubMaterialCount ? i : mu16_SubMaterialCount - 1u];
}

K3D_material_atomic* K3D_material::po_GetElementSub(u32 element, u16 materialId, K3D_VisualInstance* instance) const {
  (void)element;
  (void)instance;
  return po_GetSubMin(materialId);
}

u32 K3D_material::u32_ComputeRenderMask() {
  mb_RenderMaskStale = 0;
  u32 mask = 0;
  for (u16 i = 0; i < mu16_SubMaterialCount && mapo_SubMaterials != nullptr; ++i)
    if (mapo_SubMaterials[i] != nullptr) mask |= mapo_SubMaterials[i]->mu32_RenderMask;
  return mask;
}
