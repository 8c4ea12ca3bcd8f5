// The sound layer's per-frame entry points (a frame test links recording
// versions in place of this file's).

#include "sound/slib_sound.h"
#include "sound/snf_modifier.h"

// The sound-area frame step, right after the engine has applied the
// worlds: the global sound areas, then the ageing of the occlusion cache.
void SNF_OneFrame() {
  SNF_ZonesUpdate();
  SNF_OcclusionCacheAge();
}
