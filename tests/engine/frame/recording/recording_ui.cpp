#include "frame_recording.h"
#include "ui/txt_text_list.h"
#include "ui/vlm_manager.h"

void TXT::OneFrame() { framerec::Record("txt"); }
void VLM_Manager::Update(f32 seconds) { framerec::Record(framerec::Call("ui", seconds)); }
