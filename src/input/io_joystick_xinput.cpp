// The XInput back end: game controller 0, with its two rumble motors.

#include "base/timer/tim_real_time.h"
#include "input/io_joystick_backends.h"
#include "platform/pad/xinput.h"

namespace {

// A failed read clears u32_Present while u32_Attached stays 1, and that mismatch is what makes the
// next IO_JoystickXI_Refresh detach the slot. i32_Slot has meaning only while u32_Attached is 1; a
// detach leaves the old number in it.
struct XIState {
  u32 u32_Attached = 0;
  u32 u32_Present = 0;
  u32 u32_KnownConnected = 0;  // a state read succeeded since the last detach
  i32 i32_Slot = -1;
};

XIState g_XI;

// The controller's state; every read sets the presence.
bool b_ReadState(i32 slot, pad::XInputState* state) {
  const IO_tt_PadSlot* pad = IO_pst_JoystickSlotGet(slot);
  // A slot without a pad leaves the presence as it was, since the controller was not asked.
  if (pad == nullptr) return false;
  *state = pad::XInputState{};
  const bool ok = pad::u32_XInputGetState(static_cast<u32>(pad->i32_Device), state) == pad::kXInputSuccess;
  g_XI.u32_Present = ok ? 1 : 0;
  return ok;
}

}  // namespace

// While unattached, looks for the controller and requests a slot. While attached it polls nothing
// itself and relies on the presence that the last button or stick read left behind. Switching the
// kind off clears that presence, so it takes the same detach path as a failed read.
void IO_JoystickXI_Refresh() {
  const bool enabled = (IO_u32_JoystickKindsEnabled() & IO_kKindBitXInput) != 0;
  if (g_XI.u32_Attached == 0) {
    if (!enabled) {
      g_XI.u32_Present = 0;
      return;
    }
    // Reached when an earlier refresh found the controller but u32_Attached is still 0: the slot
    // is requested again without another state read.
    if (g_XI.u32_KnownConnected != 0) {
      g_XI.u32_Present = 1;
    } else {
      pad::XInputState state{};
      const u32 connected = pad::u32_XInputGetState(0, &state) == pad::kXInputSuccess ? 1 : 0;
      g_XI.u32_Present = connected;
      g_XI.u32_KnownConnected = connected;
    }
    if (g_XI.u32_Present != 0) IO_i32_JoystickSlotAttach(IO_kPadXInput, 0);
  } else {
    if (!enabled) g_XI.u32_Present = 0;
    if (g_XI.u32_Present == 0) {
      // Cleared before the slot is given up, so a refresh made during the detach would not detach
      // a second time. With u32_KnownConnected at 0, the next attach needs a fresh successful
      // read.
      g_XI.u32_Attached = 0;
      g_XI.u32_KnownConnected = 0;
      IO_JoystickSlotDetach(g_XI.i32_Slot);
    }
  }
}

void IO_JoystickXI_Destroy() { g_XI = XIState(); }

void IO_JoystickXI_Attach(i32 device, i32 slot) {
  IO_tt_PadSlot* pad = IO_pst_JoystickSlotGet(slot);
  pad->i32_Kind = IO_kPadXInput;
  pad->u32_RumbleCount = 2;
  g_XI.u32_Attached = 1;
  g_XI.i32_Slot = slot;
  IO_JoystickIdSet(10 + device, slot);
  IO_JoystickIdSet(30 + device, slot);
}

void IO_JoystickXI_SlotSetup(i32 slot) {
  // Raw bits are the controller's button bits, then 16 and 17 for the
  // triggers; bits 10 and 11 carry nothing.
  static constexpr u32 kMap[18] = {IO_kPadUp,
                                   IO_kPadDown,
                                   IO_kPadLeft,
                                   IO_kPadRight,
                                   IO_kPadStart,
                                   IO_kPadBack,
                                   IO_kPadStickLeft,
                                   IO_kPadStickRight,
                                   IO_kPadShoulderLeft,
                                   IO_kPadShoulderRight,
                                   0,
                                   0,
                                   IO_kPadButtonA,
                                   IO_kPadButtonB,
                                   IO_kPadButtonX,
                                   IO_kPadButtonY,
                                   IO_kPadTriggerLeft,
                                   IO_kPadTriggerRight};
  IO_tt_PadSlot* pad = IO_pst_JoystickSlotGet(slot);
  pad->st_Pad = IO_tt_Pad{};
  for (IO_tt_StickCalibration& calibration : pad->st_Pad.ast_Calibration) calibration = {-1, 0, 8192, 30150};
  for (u32 i = 0; i < 18; ++i) pad->au32_ButtonMap[i] = kMap[i];
  // The calibration turns y over for axes that grow downward; these grow
  // upward, so y is turned back after it.
  pad->st_Pad.u32_AxisFlags |= IO_kAxisInvertStick0Y | IO_kAxisInvertStick1Y;
}

u32 IO_u32_JoystickXI_ButtonsGet(i32 slot) {
  pad::XInputState state;
  if (!b_ReadState(slot, &state)) return 0;
  u32 buttons = state.st_Gamepad.u16_Buttons;
  // A trigger counts as pressed from its smallest nonzero value, 1 of 255. Bits 16 and 17 lie just
  // above the 16-bit button word, so button bit 0 with the left trigger gives 0x10001.
  if (state.st_Gamepad.u8_LeftTrigger != 0) buttons |= 0x10000;
  if (state.st_Gamepad.u8_RightTrigger != 0) buttons |= 0x20000;
  return buttons;
}

void IO_JoystickXI_StickGet(i32 slot, u32 stick, MTH_tt_Vector3* out) {
  *out = {0.0f, 0.0f, 0.0f};
  pad::XInputState state;
  if (!b_ReadState(slot, &state)) return;
  const pad::XInputGamepad& gamepad = state.st_Gamepad;
  // Sticks 0 and 1 go out as raw counts, -32768 to 32767, while the triggers are already scaled to
  // 0 to 1, the right one in x and the left one in y. Other numbers keep the zero vector.
  switch (stick) {
    case 0: *out = {static_cast<f32>(gamepad.i16_ThumbLX), static_cast<f32>(gamepad.i16_ThumbLY), 0.0f}; break;
    case 1: *out = {static_cast<f32>(gamepad.i16_ThumbRX), static_cast<f32>(gamepad.i16_ThumbRY), 0.0f}; break;
    case 2:
      *out = {static_cast<f32>(gamepad.u8_RightTrigger) / 255.0f, static_cast<f32>(gamepad.u8_LeftTrigger) / 255.0f,
              0.0f};
      break;
    default: break;
  }
}

void IO_JoystickXI_RumbleUpdate(i32 slot) {
  IO_tt_PadSlot* pad = IO_pst_JoystickSlotGet(slot);
  if (pad == nullptr) return;
  const f32 t = TIME_RealGet_C();
  u16 speeds[2] = {0, 0};
  bool active = false;
  for (u32 motor = 0; motor < 2; ++motor) {
    IO_tt_Rumble& rumble = pad->ast_Rumble[motor];
    if (rumble.f_Strength == 0.0f) continue;
    active = true;
    // An expired motor has already set active, so this call still sends its speed of 0 and stops
    // it; later calls skip it. With start 10 and duration 0.5, the first update at 10.5 or later
    // does this.
    if (t - rumble.f_Start >= rumble.f_Duration) rumble.f_Strength = 0.0f;
    // Expects a strength from 0 to 1: 0.5 gives 32767, and a value above 1 would not fit the
    // 16-bit speed.
    speeds[motor] = static_cast<u16>(rumble.f_Strength * 65535.0f);
  }
  if (!active) return;
  // Motor 0 is the right (high-frequency) motor, motor 1 the left one.
  const pad::XInputVibration vibration{speeds[1], speeds[0]};
  pad::u32_XInputSetState(static_cast<u32>(pad->i32_Device), &vibration);
}
