/*
 * Logs the frame time passed in; %g rounds 0.02f to str(0.02).
 */
#include "debug/str_debug_strings.h"
#include "frame_recording.h"

void STR_OneFrame(f32 dt) { framerec::Record(framerec::Call("str", dt)); }
