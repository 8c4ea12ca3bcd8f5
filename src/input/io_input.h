// The engine's input layer: only what the engine core needs of it today, the
// start on the main window, the per-frame poll, the copy of the last wheel
// message, the main window's screen rectangle, the reset and the shutdown.
// The input subsystem gives it its keyboard, mouse and pad state.
//
// A test program may link a recording library in place of this one.
#pragma once

#include "platform/sys/types.h"
#include "platform/window/window_messages.h"

namespace wnd {
class Window;
}

// 1 while the main window has the keyboard focus; the main loop writes it
// once per turn, the input layer reads it.
extern u32 ViD_gu32_HasFocus;

// Starts the input layer on the main window.
void IO_Init(wnd::Window* window);
// Reads the keyboard state, the pads and the mouse for this frame.
void IO_ReadInputs();
// Keeps a copy of the message when it is the mouse wheel (the mouse reading
// takes its delta from there); other messages are ignored.
void IO_CatchWheelMessage(const wnd::Message* message);
// Stores the main window's screen rectangle, for the mouse position.
void IO_SetWindowRect(i32 left, i32 top, i32 right, i32 bottom);
// Resets the input layer's state.
void IO_Reinit();
// Shuts the input layer down and frees its storage.
void IO_Destroy();
// The window the input layer was started on, or null.
wnd::Window* IO_po_GetWindow();
