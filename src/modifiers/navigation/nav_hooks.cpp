// Installs what the collision maps call of the navigation library, and
// records the notices to path requests.

#include "modifiers/collision/cob_collision.h"
#include "modifiers/navigation/nav_hooks.h"

void NAV_InstallNodeHooks() {
  COB::mpfn_NavNodeBufferApply = &COB::NavNodeBufferApply;
  COB::mpfn_NavDynDataDel = [](COB* map, u32 flag) { map->NavDynDataDel(flag); };
  NAV_InstallDynWallHooks();
}

std::vector<NAV_tt_PathNotice>& NAV_PathNotices() {
  static std::vector<NAV_tt_PathNotice> notices;
  return notices;
}

void NAV_PathNotice(NAV_te_PathNotice kind, const COB* map, u16 layer, u16 index) {
  std::vector<NAV_tt_PathNotice>& notices = NAV_PathNotices();
  // Nothing reads old notices: the record keeps the latest ones only.
  if (notices.size() >= NAV_kPathNoticesKept) notices.erase(notices.begin(), notices.begin() + NAV_kPathNoticesKept / 2);
  notices.push_back({kind, map, layer, index});
}

void COB::NavPathWallDel(u16 layer, u16 wall) { NAV_PathNotice(NAV_kNoticeWallDel, this, layer, wall); }
void COB::NavPathLinkDel(u16 layer, u16 link) { NAV_PathNotice(NAV_kNoticeLinkDel, this, layer, link); }
void COB::NavPathWallUpdate(u16 layer) { NAV_PathNotice(NAV_kNoticeWallUpdate, this, layer, COB_kNavNone); }
