// Messages that the window layer delivers to window procedures.
//
// The numbers and parameter layouts are those of the system message queue that
// engine code was written against: the input layer recognises the wheel
// message by its number (0x20A) and reads its first parameter as a signed
// 32-bit word, and window procedures unpack sizes and positions from the
// second parameter as low and high 16-bit halves. Only the messages below are
// ever produced.
#pragma once

#include "platform/sys/types.h"

namespace wnd {

class Window;

// wParam: 0. lParam: new client left (low 16 bits) and top (high 16), screen
// coordinates.
constexpr u32 kMsgMove = 0x0003;
// wParam: kSizeRestored, kSizeMinimized or kSizeMaximized. lParam: new client
// width (low 16 bits) and height (high 16).
constexpr u32 kMsgSize = 0x0005;
// The window gained / lost the keyboard focus. wParam, lParam: 0.
constexpr u32 kMsgSetFocus = 0x0007;
constexpr u32 kMsgKillFocus = 0x0008;
// The user (or RequestClose) asks the window to close. Default processing
// only records the request (Window::b_CloseRequested).
constexpr u32 kMsgClose = 0x0010;
// The pointer moves over the client area: the procedure may choose the
// cursor. Sent before every kMsgMouseMove. wParam: 0. lParam: kHitClient (low
// 16 bits) and the mouse message that follows (high 16).
constexpr u32 kMsgSetCursor = 0x0020;
// Keys. wParam: virtual-key code (virtual_keys.h; the side-neutral code for
// Shift, Ctrl and Alt). lParam: repeat count 1 (bits 0-15), kKeyAltDown (bit
// 29), kKeyWasDown (bit 30, set on auto-repeat and on release), kKeyReleased
// (bit 31). The "Sys" forms come while Alt is held without Ctrl, and for F10.
constexpr u32 kMsgKeyDown = 0x0100;
constexpr u32 kMsgKeyUp = 0x0101;
constexpr u32 kMsgSysKeyDown = 0x0104;
constexpr u32 kMsgSysKeyUp = 0x0105;
// A window command. The only one produced is kSysCommandKeyMenu (lParam 0):
// Alt pressed and released alone, or F10 released, which would open the
// window menu. There is no window menu, so default processing does nothing.
constexpr u32 kMsgSysCommand = 0x0112;
// Mouse in the client area. wParam: kMouseFlag* of the buttons held. lParam:
// client x (low 16 bits) and y (high 16).
constexpr u32 kMsgMouseMove = 0x0200;
constexpr u32 kMsgLButtonDown = 0x0201;
constexpr u32 kMsgLButtonUp = 0x0202;
constexpr u32 kMsgRButtonDown = 0x0204;
constexpr u32 kMsgRButtonUp = 0x0205;
constexpr u32 kMsgMButtonDown = 0x0207;
constexpr u32 kMsgMButtonUp = 0x0208;
// Wheel, sent to the window with the keyboard focus (to the window under the
// pointer when none has it). wParam: signed delta in
// the high 16 bits (kWheelDelta per notch, positive away from the user) and
// the kMouseFlag* of the buttons held in the low 16. lParam: cursor position
// in screen coordinates (x low 16 bits, y high 16).
constexpr u32 kMsgMouseWheel = 0x020A;

constexpr u32 kSizeRestored = 0;
constexpr u32 kSizeMinimized = 1;
constexpr u32 kSizeMaximized = 2;
constexpr i32 kHitClient = 1;
constexpr u32 kSysCommandKeyMenu = 0xF100;
constexpr u32 kKeyAltDown = 1u << 29;
constexpr u32 kKeyWasDown = 1u << 30;
constexpr u32 kKeyReleased = 1u << 31;
constexpr u32 kMouseFlagLeft = 0x0001;
constexpr u32 kMouseFlagRight = 0x0002;
constexpr u32 kMouseFlagShift = 0x0004;
constexpr u32 kMouseFlagControl = 0x0008;
constexpr u32 kMouseFlagMiddle = 0x0010;
constexpr i32 kWheelDelta = 120;

// One queued message. The record lives in memory only (it is never stored),
// so it holds a native window pointer.
struct Message {
  Window* po_Window;
  u32 u32_Message;
  u32 u32_WParam;
  i32 i32_LParam;
  u32 u32_Time;     // tick count (milliseconds) when it was queued
  i32 i32_CursorX;  // cursor position in screen coordinates when queued
  i32 i32_CursorY;
};

// Packing and unpacking of the 16-bit halves of a parameter.
constexpr i32 i32_MakeLParam(i32 low, i32 high) {
  return static_cast<i32>((static_cast<u32>(low) & 0xFFFFu) | (static_cast<u32>(high) << 16));
}
constexpr i32 i32_LowWord(i32 value) { return static_cast<i16>(static_cast<u32>(value) & 0xFFFFu); }
constexpr i32 i32_HighWord(i32 value) { return static_cast<i16>(static_cast<u32>(value) >> 16); }
// The signed wheel delta of a kMsgMouseWheel.
constexpr i32 i32_WheelDelta(u32 wParam) { return static_cast<i16>(wParam >> 16); }

}  // namespace wnd
