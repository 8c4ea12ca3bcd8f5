/*
 * Both per-frame updates only log a name, doing no collision work.
 */
#include "frame_recording.h"
#include "modifiers/collision/cob_collision.h"

void COB::NavFrameUpdate() { framerec::Record("nav"); }
void SnP_Manager::OneFrame() { framerec::Record("snp"); }
