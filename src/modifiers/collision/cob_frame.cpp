// The collision layer's per-frame entry points (a frame test links
// recording versions in place of this file's).

#include "modifiers/collision/cob_collision.h"

void COB::NavNodeBufferApply() {}
void SnP_Manager::OneFrame() {}
