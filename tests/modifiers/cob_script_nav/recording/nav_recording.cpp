// A recording navigation neighbour: the operations the tests look into
// record their arguments and answer what the test set (navrec::St()) while
// it says they are available; every other operation answers "not
// available" like the least form.

#include "nav_recording.h"

#include "modifiers/navigation/services/nav_services.h"

namespace navrec {
State& St() {
  static State state;
  return state;
}
}  // namespace navrec

COB_tt_NavSearchParam COB::mt_NavSearchParam{};
u32 COB::mu32_NavZoneGroupID = 0;
u32 COB::mu32_NavZoneForbiddenBit = 1;
u32 COB::mu32_FollowGroundRayCastFlag = 0;
COB_tt_Vector3 COB::mt_Ray_End_Pos{};
COB* COB::mpo_Ray_Cob = nullptr;

namespace {

u32 gu32_NotAvailable = 0;

// Answers "not available" with the failure value.
template <class T>
T Unavailable(T failure) {
  gu32_NotAvailable = 1;
  return failure;
}
void Unavailable() { gu32_NotAvailable = 1; }

constexpr u32 kNone = 0xFFFFFFFF;

}  // namespace

void COB::NavPonderationSet(const f32*, const f32*) { Unavailable(); }
u32 COB::NavTriGet(const MTH_tt_Vector3*, f32, i32*, MTH_tt_Vector3*) { return Unavailable(0u); }
u32 COB::NavEdgeUncrossableBitGet(u32, u32, u32, u32, u32, u32) { return Unavailable(kNone); }
u32 COB::NavRoutingDataCompute(u32) { return Unavailable(0u); }
u32 COB::NavRoutingNextNodeGet(i32, i32, i32*) { return Unavailable(0u); }
u32 COB::u32_NavHidePosGet(i32*, u32, i32, const MTH_tt_Vector3*, u32, const MTH_tt_Vector3*, const void*) {
  return Unavailable(0u);
}
u32 COB::NavSpawnPosGet(u32, const MTH_tt_Vector3*, const void*) { return Unavailable(0u); }
u32 COB::FollowGroundRayCast(const MTH_tt_Vector3*, i32*, const MTH_tt_Vector3*, i32*) { return Unavailable(0u); }
u32 COB::NavLayerBuild(f32, u16) { return Unavailable(0u); }
void COB::NavNodeNormalsGet(u32, u32, MTH_tt_Vector3*, MTH_tt_Vector3*) { Unavailable(); }
u32 COB::NavExternalNodeRealNodeGet(u32, u32) { return Unavailable(kNone); }
u32 COB::NavLinkExternalAdd(u32, u32, u32, u32, f32, MDF*) { return Unavailable(kNone); }
u32 COB::NavBuildReachableNodeList(u32, u32, const MTH_tt_Vector3*, u32, i32*) { return Unavailable(0u); }
u32 COB::NavWallRayCast3(u32, const MTH_tt_Vector3*, i32*, const MTH_tt_Vector3*, u32) { return Unavailable(0u); }
COB_tt_NavDynWall_* COB::NavDynWallGet(u32, u32) { return Unavailable<COB_tt_NavDynWall_*>(nullptr); }
u32 COB::NavDynWallAdd(u32, OBJ*, const MTH_tt_Vector3*, const MTH_tt_Vector3*, f32, u32, u32, MDF*) {
  return Unavailable(kNone);
}
void COB::NavDynWallDel(u32, u32) { Unavailable(); }
void COB::NavDynWallBitSet(u32, u32, u32, u32) { Unavailable(); }
void COB::NavDynWallFlagSet(u32, u32, u32, u32) { Unavailable(); }
u32 COB::u32_NavShortWayToValidPos(i32*, u32, i32, const MTH_tt_Vector3*) { return Unavailable(kNone); }
void COB::NavPathHideCompute(i32*, u32, u16, const COB_tt_Vector3*, f32, u32, const MTH_tt_Vector3*, const void*,
                             MDF*) {
  Unavailable();
}
u32 COB::NavPathNodeGet(u32, i32*) { return Unavailable(0u); }
u32 COB::NavPathDynWallIDGet(u32, u32, i32*) { return Unavailable(0u); }
u32 COB::NavPathNextGmatChangePosGet(u32, u32, f32, i32*, i32*, i32*, f32*, MTH_tt_Vector3*) {
  return Unavailable(0u);
}
void COB::NavPathNextNodeSkip(u32) { Unavailable(); }
u32 COB::NavPathLinkMdfGet(u32, u32, i32*, u32*) { return Unavailable(0u); }

u32 NAV_b_TakeNotAvailable() {
  const u32 was = gu32_NotAvailable;
  gu32_NotAvailable = 0;
  return was;
}

namespace {
bool b_On() {
  if (navrec::St().b_Available) return true;
  gu32_NotAvailable = 1;
  return false;
}
}  // namespace

u32 COB::NavLayerCount() { return b_On() ? navrec::St().u32_Layers : 0u; }
COB_tt_NavZone_* COB::NavZones(u32* count) {
  *count = 0;
  if (!b_On()) return nullptr;
  *count = navrec::St().u32_ZoneCount;
  return navrec::St().pt_Zones;
}
COB_tt_NavPath_* COB::NavPathGet(u32 path) {
  if (!b_On()) return nullptr;
  return path == navrec::kPath ? &navrec::St().st_Path : nullptr;
}
COB_tt_NavNode_* COB::NavNodeGet(u32, u32 node) {
  if (!b_On()) return nullptr;
  return node == navrec::kNode ? &navrec::St().st_Node : nullptr;
}
u32 COB::NavNodeCount(u32) { return b_On() ? navrec::kNode + 1 : 0u; }
void COB::NavComputePosTri2(u32 element, u32 triangle, const MTH_tt_Vector3* position, MTH_tt_Vector3* out) {
  if (!b_On()) return;
  navrec::St().au32_Triangle[0] = element;
  navrec::St().au32_Triangle[1] = triangle;
  *out = {position->x, position->y, position->z + 1.0f};
}
u32 COB::NavNodeExternalAdd(u32 layer, const MTH_tt_Vector3* position, f32, MDF* owner) {
  if (!b_On()) return 0xFFFFFFFF;
  navrec::St().u32_Layer = layer;
  navrec::St().st_Position = *position;
  navrec::St().po_Owner = owner;
  return navrec::kNode;
}
u32 COB::u32_NavShortWay(i32* out, u32 max, i32, const MTH_tt_Vector3* startPos, i32, const MTH_tt_Vector3*) {
  if (!b_On()) return 0xFFFFFFFF;
  navrec::St().u32_Max = max;
  navrec::St().st_Position = *startPos;
  const u32 n = max < 3 ? max : 3;
  for (u32 i = 0; i < n; ++i) out[i] = static_cast<i32>(100 + i);
  return n;
}
void COB::NavPathCompute(i32* path, u32 layer, u16, const COB_tt_Vector3* start, const COB_tt_Vector3* end, f32,
                         MDF* owner, u32) {
  if (!b_On()) return;
  navrec::St().u32_Layer = layer;
  navrec::St().st_Start = *start;
  navrec::St().st_End = *end;
  navrec::St().po_Owner = owner;
  *path = static_cast<i32>(navrec::kPath);
}
