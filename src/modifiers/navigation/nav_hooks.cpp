// Installs what the collision maps call of the navigation library.

#include "modifiers/collision/cob_collision.h"
#include "modifiers/navigation/nav_hooks.h"

void NAV_InstallNodeHooks() { COB::mpfn_NavNodeBufferApply = &COB::NavNodeBufferApply; }
