// A recording navigation neighbour: the lookups the tests look into record
// their arguments and answer what the test set (navrec::St()) while it says
// they are available; the other operations are the least form's own
// (nav_cob_services.cpp, compiled into this library).

#include "nav_recording.h"

#include "modifiers/navigation/services/nav_services.h"

namespace navrec {
// The function-local static gives the tests and the operations below one shared object, so a test
// must assign a fresh State to drop what an earlier test recorded.
State& St() {
  static State state;
  return state;
}
}  // namespace navrec

namespace {
// Gate called by each operation before it records anything; when it fails, the caller's recorded
// fields keep their old values.
bool b_On() {
  if (navrec::St().b_Available) return true;
  NAV_SetNotAvailable();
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
// Slot 3 is the only one that answers; 4, or -2 wrapped to a large unsigned value, gets null.
COB_tt_NavPath_* COB::NavPathGet(u32 path) {
  if (!b_On()) return nullptr;
  return path == navrec::kPath ? &navrec::St().st_Path : nullptr;
}
COB_tt_NavNode_* COB::NavNodeGet(u32, u32 node) {
  if (!b_On()) return nullptr;
  return node == navrec::kNode ? &navrec::St().st_Node : nullptr;
}
// Gives 2, so index 0 is within the count although NavNodeGet returns null for it.
u32 COB::NavNodeCount(u32) { return b_On() ? navrec::kNode + 1 : 0u; }
// The raised z marks the answer as this function's: map-frame (0.5, 0.5, 0) comes back as (0.5,
// 0.5, 1).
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
  // Caps the writes at three entries: max 2 writes 100 and 101, max 0 leaves out untouched.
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
