#include "engine/raycast/vid_raycast_manager.h"

// No tree is built yet: there is nothing to initialise, update or free.
void VID_RayCastManager::InitTree() {}
void VID_RayCastManager::Update() {}
void VID_RayCastManager::Reinit() {}
void VID_RayCastManager::Destroy() {}
