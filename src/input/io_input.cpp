#include "input/io_input.h"

namespace {
wnd::Window* gpo_Window = nullptr;
}

void IO_Init(wnd::Window* window) { gpo_Window = window; }
void IO_ReadInputs() {}
void IO_Reinit() {}
void IO_Destroy() { gpo_Window = nullptr; }
wnd::Window* IO_po_GetWindow() { return gpo_Window; }
