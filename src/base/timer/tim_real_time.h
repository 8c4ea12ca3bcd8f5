// Real time: seconds since the engine timer started, whatever the game time
// does (pauses, time factor). The pad layer times its rumble effects and its
// device refresh with it; scripts read it too.
#pragma once

#include "platform/sys/types.h"

// (performance counter now - counter at TIM_Init) x seconds per tick.
f32 TIME_RealGet_C();
