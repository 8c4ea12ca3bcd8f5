// Game pads: where the pad layer's devices come from.
//
// The engine reads pads through two interfaces shaped like those it was
// written for: a DirectInput-shaped one for joysticks (direct_input.h) and an
// XInput-shaped one for game controllers (xinput.h). Both read their devices
// from the provider in use:
// - SDL (the default): SDL's game controllers are the XInput-shaped
//   controllers, in SDL's device order; every other SDL joystick is offered to
//   the DirectInput-shaped interface. A device is either a controller or a
//   joystick, never both. The system keyboard and mouse are those of the
//   window layer.
// - scripted (pad_scripted.h): devices and states that a test sets, and a
//   record of the motor speeds sent.
//
// Main thread only.
#pragma once

#include "platform/sys/types.h"

namespace pad {

// Identity of a device; the same for as long as the process runs and for the
// same device unplugged and plugged in again.
struct Guid {
  u8 au8_Bytes[16];
  bool operator==(const Guid& other) const;
};

// Joystick state in the layout of the interface the engine expects: six axes
// (0 to 65535 by default, centre 32767), two sliders, four hats (hundredths of
// a degree clockwise from north, 0xFFFFFFFF when centred), 128 buttons (0x80
// when down), then velocity, acceleration and force fields the pad layer
// never fills. 272 bytes.
struct JoyState2 {
  i32 i32_X;
  i32 i32_Y;
  i32 i32_Z;
  i32 i32_Rx;
  i32 i32_Ry;
  i32 i32_Rz;
  i32 ai32_Slider[2];
  u32 au32_Pov[4];
  u8 au8_Buttons[128];
  i32 ai32_Extra[24];
};
static_assert(sizeof(JoyState2) == 272);

constexpr u32 kPovCentred = 0xFFFFFFFFu;

// A game controller in the XInput layout: the button bits below, triggers 0
// to 255, thumb sticks -32768 to 32767 with y growing upward. 12 bytes.
struct XInputGamepad {
  u16 u16_Buttons;
  u8 u8_LeftTrigger;
  u8 u8_RightTrigger;
  i16 i16_ThumbLX;
  i16 i16_ThumbLY;
  i16 i16_ThumbRX;
  i16 i16_ThumbRY;
};
static_assert(sizeof(XInputGamepad) == 12);

// Button bits of XInputGamepad; engine code maps them by these values.
constexpr u16 kXInputDpadUp = 0x0001;
constexpr u16 kXInputDpadDown = 0x0002;
constexpr u16 kXInputDpadLeft = 0x0004;
constexpr u16 kXInputDpadRight = 0x0008;
constexpr u16 kXInputStart = 0x0010;
constexpr u16 kXInputBack = 0x0020;
constexpr u16 kXInputLeftThumb = 0x0040;
constexpr u16 kXInputRightThumb = 0x0080;
constexpr u16 kXInputLeftShoulder = 0x0100;
constexpr u16 kXInputRightShoulder = 0x0200;
constexpr u16 kXInputA = 0x1000;
constexpr u16 kXInputB = 0x2000;
constexpr u16 kXInputX = 0x4000;
constexpr u16 kXInputY = 0x8000;

// A joystick offered to the DirectInput-shaped interface.
struct JoystickInfo {
  Guid st_Instance;
  Guid st_Product;
  char az_InstanceName[260];
  char az_ProductName[260];
  // USB vendor and product ids (0 when the device does not tell).
  u16 u16_VendorId;
  u16 u16_ProductId;
};

// The system mouse in the interface's eight-button layout: motion since the
// last read (x, y, wheel) and 8 button bytes (0x80 when down). 20 bytes.
struct MouseState2 {
  i32 i32_X;
  i32 i32_Y;
  i32 i32_Z;
  u8 au8_Buttons[8];
};
static_assert(sizeof(MouseState2) == 20);

class Provider {
 public:
  virtual ~Provider() = default;

  // The system keyboard (256 key bytes by DirectInput key code, key_codes.h,
  // 0x80 when down) and mouse, for the DirectInput-shaped system devices;
  // null: only whether there is one. The SDL provider offers both, read from
  // the window layer (the keys and buttons its messages left down, the
  // pointer's motion and the wheel's turns since the last read).
  virtual bool b_ReadSystemKeyboard(u8* keys) {
    (void)keys;
    return false;
  }
  virtual bool b_ReadSystemMouse(MouseState2* state) {
    (void)state;
    return false;
  }

  // Joysticks attached now, in enumeration order.
  virtual u32 u32_JoystickCount() = 0;
  virtual bool b_GetJoystick(u32 index, JoystickInfo* info) = 0;
  // The state of a joystick by its identity (null: only whether it is
  // attached). False when it is not attached.
  virtual bool b_ReadJoystick(const Guid& instance, JoyState2* state) = 0;

  // Game controller `user` (0 to 3); false when there is none.
  virtual bool b_ReadController(u32 user, XInputGamepad* state) = 0;
  // Motor speeds, 0 to 65535: left the low-frequency motor, right the
  // high-frequency one. They hold until changed. False when there is no such
  // controller.
  virtual bool b_SetControllerMotors(u32 user, u16 left, u16 right) = 0;
};

// Number of game controllers the interfaces serve.
constexpr u32 kMaxControllers = 4;

// Makes `provider` the one in use (null: the SDL provider) and returns the
// previous one (null when it was the SDL provider). The caller keeps
// ownership.
Provider* po_SetProvider(Provider* provider);
// The provider in use; the SDL one is started on first use.
Provider* po_Provider();

}  // namespace pad
