// The animation events' per-frame entry point (a frame test links a
// recording version in place of this file's).

#include "modifiers/anim/eve_event_tracks.h"

void EVE::ApplyEffects() {}
