// The navigation lookups of collision maps (layers, nodes, zones, path
// slots, the nearest position, the short way, node and path creation), in
// their least form: each answers "not available".

#include "modifiers/collision/cob_collision.h"
#include "modifiers/navigation/services/nav_services.h"

void COB::NavComputePosTri2(u32, u32, const MTH_tt_Vector3*, MTH_tt_Vector3*) { NAV_SetNotAvailable(); }
u32 COB::u32_NavShortWay(i32*, u32, i32, const MTH_tt_Vector3*, i32, const MTH_tt_Vector3*) {
  return NAV_Unavailable(NAV_kNone);
}
u32 COB::NavLayerCount() { return NAV_Unavailable(0u); }
COB_tt_NavNode_* COB::NavNodeGet(u32, u32) { return NAV_Unavailable<COB_tt_NavNode_*>(nullptr); }
u32 COB::NavNodeCount(u32) { return NAV_Unavailable(0u); }
u32 COB::NavNodeExternalAdd(u32, const MTH_tt_Vector3*, f32, MDF*) { return NAV_Unavailable(NAV_kNone); }
COB_tt_NavZone_* COB::NavZones(u32* count) {
  *count = 0;
  return NAV_Unavailable<COB_tt_NavZone_*>(nullptr);
}
COB_tt_NavPath_* COB::NavPathGet(u32) { return NAV_Unavailable<COB_tt_NavPath_*>(nullptr); }
void COB::NavPathCompute(i32*, u32, u16, const COB_tt_Vector3*, const COB_tt_Vector3*, f32, MDF*, u32) {
  NAV_SetNotAvailable();
}
