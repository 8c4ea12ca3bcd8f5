#include "visual/gom_morph.h"

#include <algorithm>
#include <map>

namespace {
// Mesh -> its morphs, in the order they were attached.
std::map<const K3D_geometric*, std::vector<GOM_morph*>>& MorphsByMesh() {
  static std::map<const K3D_geometric*, std::vector<GOM_morph*>> table;
  return table;
}
}  // namespace

MORPH_tt_Instance* GOM_morph::pt_GetInstance(K3D_VisualInstance* instance) {
  for (const std::unique_ptr<MORPH_tt_Instance>& r : mapst_Instances)
    if (r->po_Instance == instance) return r.get();
  mapst_Instances.push_back(std::make_unique<MORPH_tt_Instance>());
  mapst_Instances.back()->po_Instance = instance;
  return mapst_Instances.back().get();
}

void GOM_morph::Reinit(K3D_VisualInstance* instance) {
  MORPH_tt_Instance* r = pt_GetInstance(instance);
  *r = MORPH_tt_Instance{};
  r->po_Instance = instance;
}

void GOM_morph::SetInstanceChannels(MORPH_tt_Instance* record, const u32* ids, const f32* weights, u32 n) {
  n = std::min(n, MORPH_kMaxChannels);
  std::copy(ids, ids + n, record->au32_Targets);
  std::copy(weights, weights + n, record->af32_Weights);
  record->u32_Count = n;
}

GOM_morph* GOM_po_GetGOM(const K3D_geometric* mesh, u32 type, u32 n) {
  if (type != GOM_morph::kType) return nullptr;
  auto it = MorphsByMesh().find(mesh);
  return it != MorphsByMesh().end() && n < it->second.size() ? it->second[n] : nullptr;
}

void GOM_AttachMorph(const K3D_geometric* mesh, GOM_morph* morph) {
  if (mesh != nullptr && morph != nullptr) MorphsByMesh()[mesh].push_back(morph);
}

void GOM_DetachAll(const K3D_geometric* mesh) { MorphsByMesh().erase(mesh); }
