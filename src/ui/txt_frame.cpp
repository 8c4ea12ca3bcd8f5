// The UI's per-frame entry point (a frame test links a recording version in
// place of this file's).

#include "ui/vlm_interface.h"

void VLM_Interface::Update(f32) {}
