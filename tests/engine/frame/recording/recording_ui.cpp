/*
 * Logs text and UI updates; only the latter carries its seconds.
 */
#include "frame_recording.h"
#include "ui/text/txt_text.h"
#include "ui/vlm_manager.h"

void TXT::OneFrame() { framerec::Record("txt"); }
void VLM_Manager::Update(f32 seconds) { framerec::Record(framerec::Call("ui", seconds)); }
