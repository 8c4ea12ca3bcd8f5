#include "frame_recording.h"
#include "ui/txt_text_list.h"
#include "ui/vlm_interface.h"

void TXT::OneFrame() { framerec::Record("txt"); }
void VLM_Interface::Update(f32 seconds) { framerec::Record(framerec::Call("ui", seconds)); }
