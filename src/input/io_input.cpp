/*
 * Starts and stops the pad, keyboard and mouse parts and keeps the window pointer given at
 * start-up.
 */
#include "input/io_input.h"

u32 ViD_gu32_HasFocus = 0;

namespace {
wnd::Window* g_Window = nullptr;
}  // namespace

void IO_Init(wnd::Window* window) {
  g_Window = window;
  IO_JoystickInit();
  IO_KeyboardInit();
  IO_MouseInit();
}

void IO_Destroy() {
  IO_JoystickDestroy();
  IO_KeyboardDestroy();
  g_Window = nullptr;
}

wnd::Window* IO_po_GetWindow() { return g_Window; }
