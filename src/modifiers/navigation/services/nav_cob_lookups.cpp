// The navigation lookups of collision maps (layers, nodes, zones, path
// slots, the nearest position, the short way, node and path creation). The
// layer and node lookups and external node creation are built, over the
// map's navigation data; the others keep their least form: each answers
// "not available".

#include "modifiers/collision/cob_collision.h"
#include "modifiers/navigation/services/nav_services.h"

void COB::NavComputePosTri2(u32, u32, const MTH_tt_Vector3*, MTH_tt_Vector3*) { NAV_SetNotAvailable(); }
u32 COB::u32_NavShortWay(i32*, u32, i32, const MTH_tt_Vector3*, i32, const MTH_tt_Vector3*) {
  return NAV_Unavailable(NAV_kNone);
}
u32 COB::NavLayerCount() { return mu16_NavLayerNb; }
// Any slot of the node index space (free dynamic slots have flag 0x2).
COB_tt_NavNode_* COB::NavNodeGet(u32 layer, u32 node) {
  COB_tt_Layer* l = NAV_pt_Layer(this, layer);
  if (l == nullptr || node >= NavNodeCount(layer)) return nullptr;
  return NavNodeGet(l, static_cast<u16>(node));
}
u32 COB::NavNodeCount(u32 layer) {
  const COB_tt_Layer* l = NAV_pt_Layer(this, layer);
  return l != nullptr ? u32{l->u16_StaticNodeNb} + l->u16_DynNodeCap : 0u;
}
// The position is in world space; the result is the external slot.
u32 COB::NavNodeExternalAdd(u32 layer, const MTH_tt_Vector3* position, f32 radius, MDF* owner) {
  COB_tt_Layer* l = NAV_pt_Layer(this, layer);
  if (l == nullptr) return NAV_kNone;
  const u16 slot = NavNodeExternalAdd(l, position, radius, owner);
  return slot == COB_kNavNone ? NAV_kNone : slot;
}
COB_tt_NavZone_* COB::NavZones(u32* count) {
  *count = 0;
  return NAV_Unavailable<COB_tt_NavZone_*>(nullptr);
}
COB_tt_NavPath_* COB::NavPathGet(u32) { return NAV_Unavailable<COB_tt_NavPath_*>(nullptr); }
void COB::NavPathCompute(i32*, u32, u16, const COB_tt_Vector3*, const COB_tt_Vector3*, f32, MDF*, u32) {
  NAV_SetNotAvailable();
}
