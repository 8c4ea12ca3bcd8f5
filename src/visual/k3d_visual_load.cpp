// Visual entries by key: until the stored visual format is read, the meshes
// made in code and registered under a key.

#include <vector>

#include "base/loader/loa_loader.h"
#include "visual/k3d_visual.h"

namespace {

struct RegisteredMesh {
  u32 h_Key;
  K3D_geometric* po_Mesh;
};

std::vector<RegisteredMesh>& Registered() {
  static std::vector<RegisteredMesh> meshes;
  return meshes;
}

}  // namespace

void K3D_visual::RegisterMesh(u32 key, K3D_geometric* mesh) {
  std::vector<RegisteredMesh>& meshes = Registered();
  for (size_t i = 0; i < meshes.size(); ++i) {
    if (meshes[i].h_Key != key) continue;
    if (mesh != nullptr) {
      meshes[i].po_Mesh = mesh;
    } else {
      meshes.erase(meshes.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return;
  }
  if (mesh != nullptr) meshes.push_back(RegisteredMesh{key, mesh});
}

void* K3D_visual::p_Callback_LoadVisual(LOA_tt_Ref* ref) {
  for (const RegisteredMesh& m : Registered())
    if (m.h_Key == ref->h_Key) return m.po_Mesh;
  return nullptr;
}
