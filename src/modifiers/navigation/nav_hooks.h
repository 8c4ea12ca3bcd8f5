// What the navigation library installs in the collision maps.
#pragma once

// Installs the collision maps' hook to the silhouette rebuild queue
// (COB::NavNodeBufferApply, called by the navigation frame step). Called by
// start-up.
void NAV_InstallNodeHooks();
