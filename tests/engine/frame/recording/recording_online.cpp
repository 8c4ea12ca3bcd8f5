/*
 * The session answer comes from the test's flag; script registration does nothing.
 */
#include "frame_recording.h"
#include "online/onl_session.h"

u32 ONL_b_IsSessionActive() { return framerec::gu32_SessionActive; }
void ONL_OneFrame() { framerec::Record("onl"); }
void ONL_RegisterScript() {}
