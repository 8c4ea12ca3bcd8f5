/*
 * Answers XInput-style calls from the pad provider. Each state read is compared with the copy kept
 * for that user, and the packet number moves on only when the two differ, so polling an idle pad
 * keeps returning the same number.
 */
#include "platform/pad/xinput.h"

#include <cstring>

namespace pad {

namespace {

struct LastState {
  u32 u32_Packet = 0;
  XInputGamepad st_Gamepad{};
};
LastState g_Last[kMaxControllers];

}  // namespace

u32 u32_XInputGetState(u32 user, XInputState* state) {
  if (user >= kMaxControllers || state == nullptr) return kXInputBadArguments;
  XInputGamepad gamepad{};
  if (!po_Provider()->b_ReadController(user, &gamepad)) return kXInputNotConnected;
  LastState& last = g_Last[user];
  // A first read that is all zero equals the initial copy, so its packet number stays 0.
  if (std::memcmp(&gamepad, &last.st_Gamepad, sizeof gamepad) != 0) {
    last.st_Gamepad = gamepad;
    ++last.u32_Packet;
  }
  state->u32_PacketNumber = last.u32_Packet;
  state->st_Gamepad = gamepad;
  return kXInputSuccess;
}

u32 u32_XInputSetState(u32 user, const XInputVibration* vibration) {
  if (user >= kMaxControllers || vibration == nullptr) return kXInputBadArguments;
  return po_Provider()->b_SetControllerMotors(user, vibration->u16_LeftMotorSpeed, vibration->u16_RightMotorSpeed)
             ? kXInputSuccess
             : kXInputNotConnected;
}

}  // namespace pad
