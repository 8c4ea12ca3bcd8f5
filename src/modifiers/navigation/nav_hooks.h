// What the navigation library installs in the collision maps, and the
// record of the notices its walls and links send to path requests.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/sys/types.h"

class COB;

// Installs the collision maps' hooks to the silhouette rebuild queue
// (COB::NavNodeBufferApply, called by the navigation frame step) and to the
// dropping of dynamic data (COB::NavDynDataDel, called when a map's
// navigation data go). Called by start-up.
void NAV_InstallNodeHooks();
// Installs the dynamic walls' hooks: the maps' frame step (COB::Apply) and
// the registry of the objects that carry walls (an object destroyed leaves
// it). Called by NAV_InstallNodeHooks.
void NAV_InstallDynWallHooks();

// A notice to the path requests: a wall deleted, a link deleted, the walls
// of a layer switched, a rebuilt dynamic wall to check paths against.
enum NAV_te_PathNotice : u32 {
  NAV_kNoticeWallDel,
  NAV_kNoticeLinkDel,
  NAV_kNoticeWallUpdate,
  NAV_kNoticeDynWallCheck,
};
struct NAV_tt_PathNotice {
  NAV_te_PathNotice e_Kind;
  const COB* po_Map;
  u16 u16_Layer;
  u16 u16_Index;  // the wall, link or dynamic-wall slot
};
// The path requests keep no pool yet: the notices are recorded here in
// order, the latest NAV_kPathNoticesKept at most (the tests read them; the
// path pool will take them in their place).
inline constexpr size_t NAV_kPathNoticesKept = 1024;
std::vector<NAV_tt_PathNotice>& NAV_PathNotices();
void NAV_PathNotice(NAV_te_PathNotice kind, const COB* map, u16 layer, u16 index);
