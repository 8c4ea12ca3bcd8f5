/*
 * Records eve on each call and applies no effects.
 */
#include "frame_recording.h"
#include "modifiers/anim/eve_event_tracks.h"

void EVE::ApplyEffects() { framerec::Record("eve"); }
