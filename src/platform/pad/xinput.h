// The XInput-shaped game-controller interface: the state of controller 0 to 3
// and the speeds of its two motors. The controllers come from the pad
// provider (pad_provider.h).
#pragma once

#include "platform/pad/pad_provider.h"
#include "platform/sys/types.h"

namespace pad {

// Results: the system's error numbers.
constexpr u32 kXInputSuccess = 0;
constexpr u32 kXInputBadArguments = 160;
constexpr u32 kXInputNotConnected = 1167;

// 16 bytes: the packet number grows whenever the state differs from the one
// read before.
struct XInputState {
  u32 u32_PacketNumber;
  XInputGamepad st_Gamepad;
};
static_assert(sizeof(XInputState) == 16);

struct XInputVibration {
  u16 u16_LeftMotorSpeed;   // low-frequency motor
  u16 u16_RightMotorSpeed;  // high-frequency motor
};

// kXInputSuccess and the state, kXInputNotConnected (state untouched) or
// kXInputBadArguments (user above 3, null state).
u32 u32_XInputGetState(u32 user, XInputState* state);
// Sets both motor speeds; they hold until the next call.
u32 u32_XInputSetState(u32 user, const XInputVibration* vibration);

}  // namespace pad
