// The engine's input layer IO: mouse and keyboard (this header) and pads
// (io_joystick.h), as per-frame state that scripts, the UI and the movie UI
// poll. Plain functions over module-level state; main thread only.
//
// Life cycle, driven by the engine core: IO_Init once at the engine's second
// initialisation, IO_OneFrame first in every frame, IO_Reinit when the engine
// re-initialises, IO_Destroy at the engine's destruction. The main loop feeds
// the layer every window message (IO_MouseWheelMessageSet) and the main
// window's rectangle (IO_WindowRectSet) once per turn, and records the focus
// in ViD_gu32_HasFocus; the display sets the viewport rectangle
// (IO_ViewportRectSet).
//
// The keyboard and mouse are read through the window layer: its key-state
// table (virtual-key codes, 0x80 when down), the mouse buttons in that table,
// the cursor position and the wheel messages.
#pragma once

#include "input/io_joystick.h"
#include "math/math_records.h"
#include "platform/sys/types.h"
#include "platform/window/window_messages.h"

namespace wnd {
class Window;
}

// 1 while the main window has the keyboard focus; the main loop writes it
// once per turn, before it takes the window's messages. Mouse buttons and
// position, pad buttons and sticks are only read while it is 1.
extern u32 ViD_gu32_HasFocus;

// ---- Life cycle ----

// Pads (IO_JoystickInit), keyboard tables allocated and zeroed, then
// IO_MouseInit. The window is only kept for IO_po_GetWindow.
void IO_Init(wnd::Window* window = nullptr);
// Keyboard, pads, then mouse.
void IO_OneFrame();
// Pad button and stick enables back to all ones, then IO_MouseReset. The
// keyboard tables and the window and viewport rectangles are kept.
void IO_Reinit();
// Pads destroyed, keyboard tables freed.
void IO_Destroy();
// The window given to IO_Init, null after IO_Destroy.
wnd::Window* IO_po_GetWindow();

// The engine core's names of the life-cycle and main-loop calls. IO_ReadInputs
// is a function of its own (io_frame.cpp) so that a frame test can record it.
void IO_ReadInputs();

// ---- Mouse ----

// Button word bits.
constexpr u32 IO_kMouseLeft = 0x1;
constexpr u32 IO_kMouseRight = 0x2;
constexpr u32 IO_kMouseMiddle = 0x4;
constexpr u32 IO_kMouseWheelAway = 0x8;      // wheel turned away from the user this frame
constexpr u32 IO_kMouseWheelTowards = 0x10;  // wheel turned towards the user this frame

// The last wheel message of a frame: the 28-byte record of the system message
// the layer was written for (window, code, two parameters, time, cursor). The
// window word is always 0 here (the record keeps no native pointer).
struct IO_tt_WheelMessage {
  u32 u32_Window;
  u32 u32_Message;
  u32 u32_WParam;
  i32 i32_LParam;
  u32 u32_Time;
  i32 i32_CursorX;
  i32 i32_CursorY;
};
static_assert(sizeof(IO_tt_WheelMessage) == 28);

struct IO_tt_Mouse {
  i32 ai32_WindowRect[4];  // left, top, right, bottom (screen); left and top used
  i32 ai32_Viewport[4];    // x origin, y origin, width, height (window coordinates)
  IO_tt_WheelMessage st_Wheel;
  u32 u32_ButtonMask;  // enabled buttons, all ones by default
  u32 u32_ButtonsBefore;
  u32 u32_ButtonsNow;
  f32 f_Sensitivity;  // movement divisor, 200 by default
  MTH_tt_Vector3 st_Move;
  i32 ai32_Pos[2];      // cursor relative to the window's top-left corner
  i32 ai32_PrevPos[2];  // the same, one frame earlier
  u32 u32_Enabled;
};

// The mouse state (read by tests and tools; the queries below are the
// interface).
const IO_tt_Mouse* IO_pst_MouseGet();

// Enabled, sensitivity 200, no buttons, mask all ones, both positions at the
// cursor, no movement, no wheel message.
void IO_MouseReset();
// IO_MouseReset, and the window rectangle zeroed.
void IO_MouseInit();
// Reads the cursor, movement, buttons and wheel for this frame; nothing while
// the window has no focus.
void IO_MouseOneFrame();

// Keeps a copy of a wheel message (code 0x20A); other messages are ignored. A
// later wheel message of the same frame replaces an earlier one.
void IO_MouseWheelMessageSet(const wnd::Message* message);
// The main window's rectangle in screen coordinates.
void IO_WindowRectSet(i32 left, i32 top, i32 right, i32 bottom);
// The rendered viewport in window coordinates: origin, width and height in
// pixels; the display sets it whenever it assigns its viewport.
void IO_ViewportRectSet(i32 x, i32 y, i32 width, i32 height);

inline void IO_CatchWheelMessage(const wnd::Message* message) { IO_MouseWheelMessageSet(message); }
inline void IO_SetWindowRect(i32 left, i32 top, i32 right, i32 bottom) { IO_WindowRectSet(left, top, right, bottom); }

// Movement of this frame (x, y, 0); zero while disabled.
void IO_MouseMoveGet(MTH_tt_Vector3* out);
// Position relative to the viewport: 0 to 1 inside it, z = 1 when both x and
// y lie in [0, 1], else 0; zero while disabled. A viewport side of 0 gives 0
// for that coordinate.
void IO_MousePosGet(MTH_tt_Vector3* out);
// Moves the cursor to a position given as IO_MousePosGet gives it; while
// disabled the vector is zeroed and nothing else happens.
void IO_MousePosSet(MTH_tt_Vector3* position);
u32 IO_b_MouseButtonPressed(u32 mask);
u32 IO_b_MouseButtonJustPressed(u32 mask);
u32 IO_b_MouseButtonJustReleased(u32 mask);
f32 IO_f32_MouseSensitivityGet();
// 0 is stored as 1.
void IO_MouseSensitivitySet(f32 sensitivity);
u32 IO_u32_MouseButtonMaskGet();
void IO_MouseButtonMaskSet(u32 mask);
void IO_MouseEnable(u32 enabled);

// ---- Keyboard ----

// Key codes are virtual-key codes, taken modulo 256.
// 0x80 when the key is down this frame, else 0.
u32 IO_b_KeyboardKeyPressed(u32 key);
// 1 when down this frame and up the frame before.
u32 IO_b_KeyboardKeyJustPressed(u32 key);
// 1 when up this frame and down the frame before.
u32 IO_b_KeyboardKeyJustReleased(u32 key);

// The two 256-byte tables, from the engine memory manager; all queries answer
// 0 while they do not exist.
void IO_KeyboardInit();
// The current table becomes the previous one and takes the keyboard state.
void IO_KeyboardOneFrame();
void IO_KeyboardDestroy();
