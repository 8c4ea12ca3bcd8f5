// The scripting module's per-frame entry points (a frame test links
// recording versions in place of this file's).

#include "script/scr_module.h"

#include "script/scr_com.h"

void SCR_ComOneFrame() { SCR_ComUpdate(); }
