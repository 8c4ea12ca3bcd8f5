/*
 * Records scr.com on each call and runs no script.
 */
#include "frame_recording.h"
#include "script/scr_module.h"

void SCR_ComOneFrame() { framerec::Record("scr.com"); }
