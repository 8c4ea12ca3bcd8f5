// The event kinds that reach out of the animation system: value events
// (kinds 7, 8, 9: a float, a packed colour or a vector handed to the value
// setters of a modifier or of the engine) and comment events (kind 11). The
// operations are members of EVE (eve_event_tracks.h).
#pragma once

#include "modifiers/anim/eve_event_tracks.h"

// Event flags these kinds read.
constexpr u16 EVE_kEventStep = 0x0010;   // the key's own value for the whole key
constexpr u16 EVE_kEventCurve = 0x0100;  // a time curve follows the value

// Installs the loaders, play steps and destroys of kinds 7, 8, 9 and 11.
void EVE_InstallValueKinds();
