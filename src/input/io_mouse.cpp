// The mouse: cursor position relative to the main window and to the rendered
// viewport, movement scaled by a sensitivity, and a five-bit button word
// (three buttons, and the wheel turned away from or towards the user in this
// frame).

#include <cmath>
#include <cstdint>

#include "input/io_input.h"
#include "platform/window/virtual_keys.h"
#include "platform/window/window.h"

namespace {

constexpr f32 kDefaultSensitivity = 200.0f;
constexpr u32 kAllOnes = 0xFFFFFFFFu;

IO_tt_Mouse g_Mouse;

// The cursor relative to the window's top-left corner; false (and nothing
// written) when the window layer cannot tell where it is.
bool b_CursorInWindow(i32* position) {
  i32 x = 0;
  i32 y = 0;
  if (!wnd::b_GetCursorPos(&x, &y)) return false;
  position[0] = x - g_Mouse.ai32_WindowRect[0];
  position[1] = y - g_Mouse.ai32_WindowRect[1];
  return true;
}

// Normalised x or y from a window coordinate; a viewport side of 0 gives 0.
f32 f_Normalised(i32 position, i32 origin, i32 size) {
  return size != 0 ? static_cast<f32>(position - origin) / static_cast<f32>(size) : 0.0f;
}

// Window coordinate from a normalised one, truncated toward zero; values
// beyond the coordinate range stop at its ends.
i32 i32_WindowCoordinate(f32 normalised, i32 origin, i32 size) {
  // With a size of 800 and an origin of 10, 0.5 becomes 410.
  const f32 value = normalised * static_cast<f32>(size) + static_cast<f32>(origin);
  if (std::isnan(value)) return 0;
  // The ends are tested before the cast because converting an out-of-range float to an integer is
  // undefined. The upper test uses 2147483648 since INT32_MAX has no exact f32 form.
  if (value <= -2147483648.0f) return INT32_MIN;
  if (value >= 2147483648.0f) return INT32_MAX;
  return static_cast<i32>(value);
}

}  // namespace

const IO_tt_Mouse* IO_pst_MouseGet() { return &g_Mouse; }

void IO_MouseReset() {
  g_Mouse.u32_Enabled = 1;
  g_Mouse.f_Sensitivity = kDefaultSensitivity;
  g_Mouse.u32_ButtonsBefore = 0;
  g_Mouse.u32_ButtonsNow = 0;
  g_Mouse.u32_ButtonMask = kAllOnes;
  // Making both positions equal keeps a jump from before the reset out of the next movement.
  if (b_CursorInWindow(g_Mouse.ai32_Pos)) {
    g_Mouse.ai32_PrevPos[0] = g_Mouse.ai32_Pos[0];
    g_Mouse.ai32_PrevPos[1] = g_Mouse.ai32_Pos[1];
  }
  g_Mouse.st_Move = {0.0f, 0.0f, 0.0f};
  g_Mouse.st_Wheel = IO_tt_WheelMessage{};
}

void IO_MouseInit() {
  IO_MouseReset();
  for (i32& side : g_Mouse.ai32_WindowRect) side = 0;
}

void IO_MouseOneFrame() {
  // Without focus the whole state stands still, including the held buttons and a waiting wheel
  // message, until the first frame with focus.
  if (ViD_gu32_HasFocus == 0) return;
  g_Mouse.ai32_PrevPos[0] = g_Mouse.ai32_Pos[0];
  g_Mouse.ai32_PrevPos[1] = g_Mouse.ai32_Pos[1];
  // When the cursor cannot be read, the position stays as it was and the movement below comes out
  // as 0.
  b_CursorInWindow(g_Mouse.ai32_Pos);
  const f64 sensitivity = g_Mouse.f_Sensitivity;
  // The sensitivity is a divisor: 100 pixels at 200 give 0.5, so a larger value means slower
  // movement.
  g_Mouse.st_Move.x = static_cast<f32>(static_cast<f64>(g_Mouse.ai32_Pos[0] - g_Mouse.ai32_PrevPos[0]) / sensitivity);
  g_Mouse.st_Move.y = static_cast<f32>(static_cast<f64>(g_Mouse.ai32_Pos[1] - g_Mouse.ai32_PrevPos[1]) / sensitivity);
  g_Mouse.st_Move.z = 0.0f;

  g_Mouse.u32_ButtonsBefore = g_Mouse.u32_ButtonsNow;
  u32 buttons = 0;
  if (wnd::u8_KeyState(wnd::kVkLButton) != 0) buttons |= IO_kMouseLeft;
  if (wnd::u8_KeyState(wnd::kVkRButton) != 0) buttons |= IO_kMouseRight;
  if (wnd::u8_KeyState(wnd::kVkMButton) != 0) buttons |= IO_kMouseMiddle;
  if (g_Mouse.st_Wheel.u32_Message == wnd::kMsgMouseWheel) {
    // The wheel delta sits in the high 16 bits of the word, so the sign of the whole word is the
    // sign of the delta: -120 arrives as 0xFF88 in the high half and reads as negative.
    const i32 delta = static_cast<i32>(g_Mouse.st_Wheel.u32_WParam);
    if (delta > 0) buttons |= IO_kMouseWheelAway;
    if (delta < 0) buttons |= IO_kMouseWheelTowards;
  }
  g_Mouse.u32_ButtonsNow = buttons;
  // Dropping the message makes a wheel bit last one frame, so a single turn reads as just pressed
  // now and just released in the next frame.
  g_Mouse.st_Wheel = IO_tt_WheelMessage{};
}

void IO_MouseWheelMessageSet(const wnd::Message* message) {
  // A later wheel message replaces one still waiting for IO_MouseOneFrame; turns are not added up.
  if (message == nullptr || message->u32_Message != wnd::kMsgMouseWheel) return;
  g_Mouse.st_Wheel = {0,
                      message->u32_Message,
                      message->u32_WParam,
                      message->i32_LParam,
                      message->u32_Time,
                      message->i32_CursorX,
                      message->i32_CursorY};
}

void IO_WindowRectSet(i32 left, i32 top, i32 right, i32 bottom) {
  g_Mouse.ai32_WindowRect[0] = left;
  g_Mouse.ai32_WindowRect[1] = top;
  g_Mouse.ai32_WindowRect[2] = right;
  g_Mouse.ai32_WindowRect[3] = bottom;
}

void IO_ViewportRectSet(i32 x, i32 y, i32 width, i32 height) {
  g_Mouse.ai32_Viewport[0] = x;
  g_Mouse.ai32_Viewport[1] = y;
  g_Mouse.ai32_Viewport[2] = width;
  g_Mouse.ai32_Viewport[3] = height;
}

void IO_MouseMoveGet(MTH_tt_Vector3* out) {
  if (out == nullptr) return;
  *out = g_Mouse.u32_Enabled != 0 ? g_Mouse.st_Move : MTH_tt_Vector3{0.0f, 0.0f, 0.0f};
}

// Gives the position as a fraction of the viewport, with z as an inside flag. A cursor at 500 in a
// viewport 800 wide that starts at 100 gives x 0.5. The far edges count as inside, and a viewport
// side of 0 never does.
void IO_MousePosGet(MTH_tt_Vector3* out) {
  if (out == nullptr) return;
  *out = {0.0f, 0.0f, 0.0f};
  if (g_Mouse.u32_Enabled == 0) return;
  const i32* viewport = g_Mouse.ai32_Viewport;
  out->x = f_Normalised(g_Mouse.ai32_Pos[0], viewport[0], viewport[2]);
  out->y = f_Normalised(g_Mouse.ai32_Pos[1], viewport[1], viewport[3]);
  const bool inside =
      viewport[2] != 0 && viewport[3] != 0 && out->x >= 0.0f && out->x <= 1.0f && out->y >= 0.0f && out->y <= 1.0f;
  out->z = inside ? 1.0f : 0.0f;
}

// The stored position moves along with the cursor, so the next IO_MouseOneFrame takes it as the
// previous one and the jump does not show up as movement. While the mouse is disabled the caller's
// vector is zeroed and the cursor stays put.
void IO_MousePosSet(MTH_tt_Vector3* position) {
  if (position == nullptr) return;
  if (g_Mouse.u32_Enabled == 0) {
    *position = {0.0f, 0.0f, 0.0f};
    return;
  }
  const i32* viewport = g_Mouse.ai32_Viewport;
  g_Mouse.ai32_Pos[0] = i32_WindowCoordinate(position->x, viewport[0], viewport[2]);
  g_Mouse.ai32_Pos[1] = i32_WindowCoordinate(position->y, viewport[1], viewport[3]);
  // The sum is formed in 64 bits because the coordinate may sit at either end of the i32 range,
  // where adding the window origin could overflow.
  wnd::b_SetCursorPos(static_cast<i32>(static_cast<i64>(g_Mouse.ai32_Pos[0]) + g_Mouse.ai32_WindowRect[0]),
                      static_cast<i32>(static_cast<i64>(g_Mouse.ai32_Pos[1]) + g_Mouse.ai32_WindowRect[1]));
}

u32 IO_b_MouseButtonPressed(u32 mask) { return (mask & g_Mouse.u32_ButtonMask & g_Mouse.u32_ButtonsNow) != 0 ? 1 : 0; }

// Treats the masked buttons as one group: with left already held, pressing right under a mask of
// both gives 0.
u32 IO_b_MouseButtonJustPressed(u32 mask) {
  const u32 m = mask & g_Mouse.u32_ButtonMask;
  return (m & g_Mouse.u32_ButtonsNow) != 0 && (m & g_Mouse.u32_ButtonsBefore) == 0 ? 1 : 0;
}

u32 IO_b_MouseButtonJustReleased(u32 mask) {
  const u32 m = mask & g_Mouse.u32_ButtonMask;
  return (m & g_Mouse.u32_ButtonsNow) == 0 && (m & g_Mouse.u32_ButtonsBefore) != 0 ? 1 : 0;
}

f32 IO_f32_MouseSensitivityGet() { return g_Mouse.f_Sensitivity; }

// Zero is replaced by 1 because IO_MouseOneFrame divides by this value.
void IO_MouseSensitivitySet(f32 sensitivity) { g_Mouse.f_Sensitivity = sensitivity == 0.0f ? 1.0f : sensitivity; }

u32 IO_u32_MouseButtonMaskGet() { return g_Mouse.u32_ButtonMask; }

// The mask filters the queries, not the stored button word, so a change takes effect at once, for
// the previous frame's buttons too.
void IO_MouseButtonMaskSet(u32 mask) { g_Mouse.u32_ButtonMask = mask; }

// Affects the position and movement calls only; buttons and per-frame tracking carry on while
// disabled.
void IO_MouseEnable(u32 enabled) { g_Mouse.u32_Enabled = enabled; }
