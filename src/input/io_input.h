// The engine's input layer: only what the engine core needs of it today, the
// start on the main window, the per-frame poll, the reset and the shutdown.
// The input subsystem gives it its keyboard, mouse and pad state.
#pragma once

#include "platform/sys/types.h"

namespace wnd {
class Window;
}

// Starts the input layer on the main window.
void IO_Init(wnd::Window* window);
// Reads the keyboard state, the pads and the mouse for this frame.
void IO_ReadInputs();
// Resets the input layer's state.
void IO_Reinit();
// Shuts the input layer down and frees its storage.
void IO_Destroy();
// The window the input layer was started on, or null.
wnd::Window* IO_po_GetWindow();
