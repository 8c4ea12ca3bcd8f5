// The navigation operations of collision maps not built yet, in their
// least form: each answers "not available" (the collision map loads and
// keeps the navigation data they will work on). (The lookups a test may record are in
// nav_cob_lookups.cpp; the node and wall operations built are in
// nav_cob_nodes_walls.cpp.)

#include "modifiers/collision/cob_collision.h"
#include "modifiers/navigation/services/nav_services.h"

u32 COB::mu32_FollowGroundRayCastFlag = 0;

namespace {

u32 gu32_NotAvailable = 0;

}  // namespace

void NAV_SetNotAvailable() { gu32_NotAvailable = 1; }

u32 NAV_b_TakeNotAvailable() {
  const u32 was = gu32_NotAvailable;
  gu32_NotAvailable = 0;
  return was;
}

u32 COB::NavTriGet(const MTH_tt_Vector3*, f32, i32*, MTH_tt_Vector3*) { return NAV_Unavailable(0u); }
u32 COB::NavEdgeUncrossableBitGet(u32, u32, u32, u32, u32, u32) { return NAV_Unavailable(NAV_kNone); }
u32 COB::NavRoutingDataCompute(u32) { return NAV_Unavailable(0u); }
u32 COB::NavRoutingNextNodeGet(i32, i32, i32*) { return NAV_Unavailable(0u); }
u32 COB::u32_NavShortWayToValidPos(i32*, u32, i32, const MTH_tt_Vector3*) { return NAV_Unavailable(NAV_kNone); }
u32 COB::u32_NavHidePosGet(i32*, u32, i32, const MTH_tt_Vector3*, u32, const MTH_tt_Vector3*, const void*) {
  return NAV_Unavailable(0u);
}
u32 COB::NavSpawnPosGet(u32, const MTH_tt_Vector3*, const void*) { return NAV_Unavailable(0u); }
u32 COB::FollowGroundRayCast(const MTH_tt_Vector3*, i32*, const MTH_tt_Vector3*, i32*) { return NAV_Unavailable(0u); }
void COB::NavPathHideCompute(i32*, u32, u16, const COB_tt_Vector3*, f32, u32, const MTH_tt_Vector3*, const void*,
                             MDF*) {
  NAV_SetNotAvailable();
}
u32 COB::NavPathNodeGet(u32, i32*) { return NAV_Unavailable(0u); }
u32 COB::NavPathDynWallIDGet(u32, u32, i32*) { return NAV_Unavailable(0u); }
u32 COB::NavPathNextGmatChangePosGet(u32, u32, f32, i32*, i32*, i32*, f32*, MTH_tt_Vector3*) {
  return NAV_Unavailable(0u);
}
void COB::NavPathNextNodeSkip(u32) { NAV_SetNotAvailable(); }
u32 COB::NavPathLinkMdfGet(u32, u32, i32*, u32*) { return NAV_Unavailable(0u); }
