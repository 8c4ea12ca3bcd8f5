#include "frame_recording.h"
#include "ui/text/txt_text.h"
#include "ui/vlm_interface.h"

void TXT::OneFrame() { framerec::Record("txt"); }
void VLM_Interface::Update(f32 seconds) { framerec::Record(framerec::Call("ui", seconds)); }
