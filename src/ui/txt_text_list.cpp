#include "ui/txt_text_list.h"

namespace {
u32 gb_Open = 0;
}

void TXT::OpenModule() { gb_Open = 1; }
void TXT::CloseModule() { gb_Open = 0; }
u32 TXT::b_IsModuleOpen() { return gb_Open; }
