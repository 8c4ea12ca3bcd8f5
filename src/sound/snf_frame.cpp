// The sound layer's per-frame entry points (a frame test links recording
// versions in place of this file's).

#include "sound/slib_sound.h"

void SNF_OneFrame() {}
