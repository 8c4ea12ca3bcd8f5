/*
 * Records snf on each call and plays no sound.
 */
#include "frame_recording.h"
#include "sound/slib_sound.h"

void SNF_OneFrame() { framerec::Record("snf"); }
