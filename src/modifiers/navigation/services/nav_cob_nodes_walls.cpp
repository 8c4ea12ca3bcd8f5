// The node and wall operations the collision maps' script functions call,
// over the navigation library: the layer, node and slot numbers they are
// given are checked here.

#include "modifiers/collision/cob_collision.h"
#include "modifiers/navigation/services/nav_services.h"

namespace {

// A triangle id the mesh holds, else -1 (searched again by the operation).
u32 NavServices_u32_Triangle(const COB* map, u32 id) {
  const u32 e = COB_u32_NavTriElement(id), t = COB_u32_NavTriIndex(id);
  const K3D_geometric* mesh = map->mpo_Mesh;
  if (mesh == nullptr || e >= mesh->mo_Elements.size() || t >= mesh->mo_Elements[e].u32_GetTriangleCount())
    return COB_kNavNoTriangle;
  return id;
}

}  // namespace

void COB::NavNodeNormalsGet(u32 layer, u32 node, MTH_tt_Vector3* first, MTH_tt_Vector3* second) {
  COB_tt_Layer* l = NAV_pt_Layer(this, layer);
  if (l != nullptr && NAV_b_NodeIndex(l, node) != 0) NavNodeNormalsGet(l, static_cast<u16>(node), first, second);
}

u32 COB::NavExternalNodeRealNodeGet(u32 layer, u32 slot) {
  const COB_tt_Layer* l = NAV_pt_Layer(this, layer);
  if (l == nullptr || slot >= l->u16_ExtNodeCap || l->pst_ExtNodes[slot].u16_Node == COB_kNavNone) return NAV_kNone;
  return l->pst_ExtNodes[slot].u16_Node;
}

u32 COB::NavBuildReachableNodeList(u32 layer, u32 triangle, const MTH_tt_Vector3* position, u32 max, i32* out) {
  COB_tt_Layer* l = NAV_pt_Layer(this, layer);
  if (l == nullptr || out == nullptr || max == 0) return 0;
  std::vector<u32> found(max);
  const u32 n = NavBuildReachableNodeList(l, NavServices_u32_Triangle(this, triangle), *position, max, found.data());
  for (u32 i = 0; i < n; ++i) out[i] = static_cast<i32>(found[i]);
  return n;
}

u32 COB::NavWallRayCast3(u32 layer, const MTH_tt_Vector3* from, i32* triangle, const MTH_tt_Vector3* to, u32 flags) {
  COB_tt_Layer* l = NAV_pt_Layer(this, layer);
  if (l == nullptr || mpo_Mesh == nullptr) return 0;
  // A start triangle the mesh does not hold is searched again.
  *triangle = static_cast<i32>(NavServices_u32_Triangle(this, static_cast<u32>(*triangle)));
  return NavWallRayCast3(l, from, triangle, to, flags);
}
