/*
 * Releases the kd-tree, candidate and search-result storage; Destroy also rewinds the search
 * cursor but leaves the state as it is.
 */
#include "engine/raycast/vid_raycast_manager.h"

VID_RayCastManager::VID_RayCastManager() : mi32_State(VID_kRayCastOff), mu32_SearchCursor(0) {}

VID_RayCastManager::~VID_RayCastManager() {
  mo_SearchResults.Destroy();
  mo_Candidates.Destroy();
  TOOkdTreeBase::Destroy();
}

void VID_RayCastManager::Destroy() {
  TOOkdTreeBase::Destroy();
  mo_Candidates.Destroy();
  mo_SearchResults.Destroy();
  mu32_SearchCursor = 0;
}
