#include "visual/photo_store_texture.h"

#include <vector>

#include "visual/k3d_material.h"
#include "visual/materials/k3d_texture.h"

// The material's sub-material `layer`, its template `templateIndex`, the
// template's textures as it lists them, texture `entry` of that list: its
// generator when that is a photo generator.
K3D_texpro_photo* K3D_pt_PhotoTextureFind(K3D_material* material, i32 layer, i32 templateIndex, i32 entry) {
  if (material == nullptr || layer < 0 || templateIndex < 0 || entry < 0 || layer > 0xFFFF) return nullptr;
  const K3D_material_atomic* sub = material->po_GetSub(static_cast<u16>(layer));
  K3D_material_template* t = sub != nullptr ? sub->po_GetTemplate(static_cast<u32>(templateIndex)) : nullptr;
  if (t == nullptr) return nullptr;
  std::vector<void*> textures;
  t->CollectResources(&textures);
  if (static_cast<u32>(entry) >= textures.size()) return nullptr;
  const K3D_texture* texture = static_cast<const K3D_texture*>(textures[static_cast<u32>(entry)]);
  return dynamic_cast<K3D_texpro_photo*>(texture->mp_Procedural);
}
