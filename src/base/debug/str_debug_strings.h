// On-screen debug strings: short texts and segments that scripts show over
// the game for a given time. Here only the frame's call that ages them; the
// strings themselves (display, layout, drawing) are built later, and until
// then none is ever shown.
#pragma once

#include "platform/sys/types.h"

// Ages every shown string and segment by dt seconds (nothing when dt <= 0);
// one whose time runs out is no longer shown.
void STR_OneFrame(f32 dt);
