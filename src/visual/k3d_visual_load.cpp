// Visual entries by key: the meshes made in code and registered under a key,
// and the stored visual entries of the bigfile.

#include <memory>
#include <vector>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "visual/gom_registry.h"
#include "visual/k3d_lod.h"
#include "visual/k3d_mesh_list.h"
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
  if (ref->p_Big == nullptr) return nullptr;
  u32 size = 0;
  u8* cursor = static_cast<u8*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return nullptr;
  // Geometry modifiers made while the body loads resolve their references
  // in the same bigfile.
  GOM::mpo_Project = ref->p_Big;
  // A level-of-detail entry reads its own chunk after the same header.
  if (size >= 4 && (cursor[0] | (cursor[1] << 8) | (cursor[2] << 16) | (static_cast<u32>(cursor[3]) << 24)) == kTypeLod)
    return K3D_lod::po_LoadFromEntry(cursor, size, ref->h_Key, 1);
  // So does a mesh-list entry.
  if (size >= 4 && cursor[0] == kTypeMeshList && cursor[1] == 0 && cursor[2] == 0 && cursor[3] == 0)
    return K3D_MeshList::po_LoadFromEntry(cursor, size, ref->h_Key, 1);
  return po_LoadVisualFromBuffer(cursor, size, ref->h_Key);
}

K3D_geometric* K3D_visual::po_LoadVisualFromBuffer(u8*& cursor, u32 remaining, u32 key, u32 variant) {
  // kind, load flags, three vectors, and the box word in the entry.
  const u32 envelope = 4 + 2 + 36 + (variant < 2 ? 4 : 0);
  if (remaining < envelope) {
    CFG_Report("[K3D]ERR0122: visual %08X: entry of %u bytes is shorter than its header\n", key, remaining);
    return nullptr;
  }
  const u32 kind = cursor[0] | (cursor[1] << 8) | (cursor[2] << 16) | (static_cast<u32>(cursor[3]) << 24);
  if (kind != 1) {
    CFG_Report("[K3D]ERR0122: visual %08X: kind %u is not a mesh\n", key, kind);
    return nullptr;
  }
  std::unique_ptr<K3D_geometric> mesh(new K3D_geometric);
  u8* chunk = cursor + envelope;
  mesh->mu16_LoadFlags = static_cast<u16>(cursor[4] | (cursor[5] << 8));
  if (!mesh->b_LoadFromBuffer(chunk, remaining - envelope, key, variant)) return nullptr;
  mesh->mb_LoadedFromEntry = 1;
  cursor = chunk;
  return mesh.release();
}
