// The UI's per-frame entry points (a frame test links recording versions in
// place of this file's).

#include "ui/txt_text_list.h"
#include "ui/vlm_interface.h"

void TXT::OneFrame() {}
void VLM_Interface::Update(f32) {}
