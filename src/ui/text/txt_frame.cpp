// The text module's per-frame entry point (a frame test links a recording
// version in place of this file's): the dialogue history ages by the
// engine's frame time.

#include "base/timer/tim_frame_timer.h"
#include "ui/text/txt_text.h"

void TXT::OneFrame() { HistoryUpdate(TIM_gf_DT); }
