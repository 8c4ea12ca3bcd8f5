#include "input/io_input.h"

u32 ViD_gu32_HasFocus = 0;

namespace {
wnd::Window* gpo_Window = nullptr;
wnd::Message gst_LastWheel{};
i32 gai32_WindowRect[4] = {};
}  // namespace

void IO_Init(wnd::Window* window) { gpo_Window = window; }

void IO_CatchWheelMessage(const wnd::Message* message) {
  if (message != nullptr && message->u32_Message == wnd::kMsgMouseWheel) gst_LastWheel = *message;
}

void IO_SetWindowRect(i32 left, i32 top, i32 right, i32 bottom) {
  gai32_WindowRect[0] = left;
  gai32_WindowRect[1] = top;
  gai32_WindowRect[2] = right;
  gai32_WindowRect[3] = bottom;
}

void IO_Destroy() { gpo_Window = nullptr; }
wnd::Window* IO_po_GetWindow() { return gpo_Window; }
