// The session layer's per-frame entry points (a frame test links recording
// versions in place of this file's).

#include "online/onl_session.h"

u32 ONL_b_IsSessionActive() { return ONL_gpo_Facade != nullptr ? 1 : 0; }
void ONL_OneFrame() { ONL_FrameSteps(); }
