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

// External slots a and b of the layer; the flags are the link's filter
// bits, the cost its length. The record, or -1.
u32 COB::NavLinkExternalAdd(u32 layer, u32 a, u32 b, u32 flags, f32 cost, MDF* owner) {
  COB_tt_Layer* l = NAV_pt_Layer(this, layer);
  if (l == nullptr || a >= l->u16_ExtNodeCap || b >= l->u16_ExtNodeCap) return NAV_kNone;
  const u16 record = NavLinkExternalAdd(l, static_cast<u16>(a), static_cast<u16>(b), flags, cost, owner);
  return record == COB_kNavNone ? NAV_kNone : record;
}

namespace {

// The live dynamic-wall slot of the layer, null when there is none.
COB_tt_NavDynWall_* NavServices_pt_DynWall(COB* map, u32 layer, u32 slot) {
  COB_tt_Layer* l = NAV_pt_Layer(map, layer);
  if (l == nullptr || slot >= l->u16_DynWallCap || (l->pst_DynWalls[slot].u32_Flags & COB_kNavDynWallFree) != 0)
    return nullptr;
  return &l->pst_DynWalls[slot];
}

}  // namespace

COB_tt_NavDynWall_* COB::NavDynWallGet(u32 layer, u32 slot) { return NavServices_pt_DynWall(this, layer, slot); }

u32 COB::NavDynWallAdd(u32 layer, OBJ* object, const MTH_tt_Vector3* a, const MTH_tt_Vector3* b, f32 size, u32 flags,
                       u32 bits, MDF* owner) {
  COB_tt_Layer* l = NAV_pt_Layer(this, layer);
  if (l == nullptr || object == nullptr || a == nullptr || b == nullptr) return NAV_kNone;
  const u16 slot = NavDynWallAdd(l, object, a, b, size, bits, flags, owner);
  return slot == COB_kNavNone ? NAV_kNone : slot;
}

void COB::NavDynWallDel(u32 layer, u32 slot) {
  if (NavServices_pt_DynWall(this, layer, slot) != nullptr) NavDynWallDel(NAV_pt_Layer(this, layer), static_cast<u16>(slot));
}

void COB::NavDynWallBitSet(u32 layer, u32 slot, u32 set, u32 clear) {
  if (NavServices_pt_DynWall(this, layer, slot) != nullptr)
    NavDynWallBitSet(NAV_pt_Layer(this, layer), static_cast<u16>(slot), set, clear);
}

void COB::NavDynWallFlagSet(u32 layer, u32 slot, u32 set, u32 clear) {
  if (NavServices_pt_DynWall(this, layer, slot) != nullptr)
    NavDynWallFlagSet(NAV_pt_Layer(this, layer), static_cast<u16>(slot), set, clear);
}
