// The text module's per-frame entry point (a frame test links a recording
// version in place of this file's).

#include "ui/text/txt_text.h"

void TXT::OneFrame() {}
