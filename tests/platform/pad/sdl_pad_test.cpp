// The SDL provider through SDL virtual joysticks (no hardware): game
// controllers read as XInput-shaped controllers and never as joysticks, plain
// joysticks in the DirectInput-shaped layout, unplugging and plugging back
// in, motor speeds reaching the device, and the system keyboard and mouse as
// the window received them.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/sdl_virtual_pad.h"
#include "platform/pad/direct_input.h"
#include "platform/pad/key_codes.h"
#include "platform/pad/xinput.h"
#include "platform/window/virtual_keys.h"
#include "platform/window/window.h"

namespace {

using testpad::VirtualPad;

class SdlPad : public testing::Test {
 protected:
  // The tests count on the virtual pad taking controller slot 0 and on a single listed joystick; a
  // real pad would upset both, hence the skip. The check comes after po_Provider() because SDL
  // finds devices only once its subsystem runs.
  void SetUp() override {
    pad::po_SetProvider(nullptr);
    pad::po_Provider();  // starts SDL's game-controller subsystem
    if (testpad::b_RealPadPresent()) GTEST_SKIP() << "a real pad is plugged in";
    ASSERT_TRUE(pad::b_DiSucceeded(pad::i32_DirectInput8Create(pad::kDirectInputVersion, &mpo_Input)));
  }
  // Also runs after SetUp has skipped or failed, when mpo_Input is still null.
  void TearDown() override {
    if (mpo_Input != nullptr) mpo_Input->u32_Release();
  }

  // The names of the joysticks the DirectInput-shaped interface lists.
  std::vector<pad::DeviceInstance> Listed() {
    std::vector<pad::DeviceInstance> listed;
    mpo_Input->i32_EnumDevices(
        pad::kDi8DevClassGameCtrl,
        [](const pad::DeviceInstance* device, void* context) {
          // Copies the whole instance, so the list doesn't depend on the callback's pointer
          // afterwards.
          static_cast<std::vector<pad::DeviceInstance>*>(context)->push_back(*device);
          return pad::kDiEnumContinue;
        },
        &listed, pad::kDiEdflAttachedOnly);
    return listed;
  }

  // A device for the only joystick listed, acquired; null when that fails.
  pad::DirectInputDevice* po_OnlyJoystick() {
    // EXPECT is used throughout because gtest's ASSERT needs a function returning void. Null comes
    // back when the listing or the creation fails; a later failure is recorded and the device
    // still returned. The caller owns the reference and must release it.
    const std::vector<pad::DeviceInstance> listed = Listed();
    EXPECT_EQ(listed.size(), 1u);
    pad::DirectInputDevice* device = nullptr;
    // The size test comes first and guards listed[0] when the list is empty.
    if (listed.size() != 1 || mpo_Input->i32_CreateDevice(listed[0].st_GuidInstance, &device) != pad::kDiOk) {
      return nullptr;
    }
    // The data format has to precede i32_Acquire, which refuses a device without one.
    EXPECT_EQ(device->i32_SetDataFormat(pad::DataFormat::kJoystick2), pad::kDiOk);
    EXPECT_EQ(device->i32_SetCooperativeLevel(nullptr, pad::kDisclNonExclusive | pad::kDisclBackground), pad::kDiOk);
    EXPECT_EQ(device->i32_Acquire(), pad::kDiOk);
    return device;
  }

  pad::DirectInput* mpo_Input = nullptr;
};

TEST_F(SdlPad, GameControllerReadsInTheXInputLayout) {
  VirtualPad controller = VirtualPad::Controller("Virtual Controller");
  ASSERT_TRUE(controller.b_Plugged());
  // Buttons from different groups are pressed together, so a wrong bit for one of them shows up in
  // the exact comparison of the mask below.
  controller.Button(SDL_CONTROLLER_BUTTON_A, true);
  controller.Button(SDL_CONTROLLER_BUTTON_Y, true);
  controller.Button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
  controller.Button(SDL_CONTROLLER_BUTTON_START, true);
  controller.Button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
  controller.Button(SDL_CONTROLLER_BUTTON_RIGHTSTICK, true);
  controller.Axis(SDL_CONTROLLER_AXIS_LEFTX, 1000);
  controller.Axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);  // fully up
  controller.Axis(SDL_CONTROLLER_AXIS_RIGHTX, -32768);
  controller.Axis(SDL_CONTROLLER_AXIS_RIGHTY, 32767);  // fully down
  controller.Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
  controller.Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);  // half way

  pad::XInputState state;
  ASSERT_EQ(pad::u32_XInputGetState(0, &state), pad::kXInputSuccess);
  EXPECT_EQ(state.st_Gamepad.u16_Buttons, pad::kXInputA | pad::kXInputY | pad::kXInputDpadUp | pad::kXInputStart |
                                              pad::kXInputLeftShoulder | pad::kXInputRightThumb);
  EXPECT_EQ(state.st_Gamepad.i16_ThumbLX, 1000);
  // SDL's y grows downward, so the sign is turned. Fully up, -32768, would become 32768, which a
  // 16-bit value can't hold, and is limited to 32767; fully down, 32767, becomes -32767. The x
  // axes pass through unchanged, as -32768 on the right stick shows.
  EXPECT_EQ(state.st_Gamepad.i16_ThumbLY, 32767);  // y grows upward
  EXPECT_EQ(state.st_Gamepad.i16_ThumbRX, -32768);
  EXPECT_EQ(state.st_Gamepad.i16_ThumbRY, -32767);
  // A trigger's raw axis runs from -32768 to 32767 and is scaled to 0 to 255. The top end gives
  // 255, and 0, half way, gives 127.5 cut down to 127.
  EXPECT_EQ(state.st_Gamepad.u8_LeftTrigger, 255);
  EXPECT_EQ(state.st_Gamepad.u8_RightTrigger, 127);

  // The packet number moves only when the state does.
  pad::XInputState again;
  ASSERT_EQ(pad::u32_XInputGetState(0, &again), pad::kXInputSuccess);
  EXPECT_EQ(again.u32_PacketNumber, state.u32_PacketNumber);
  controller.Button(SDL_CONTROLLER_BUTTON_A, false);
  ASSERT_EQ(pad::u32_XInputGetState(0, &again), pad::kXInputSuccess);
  // Only a different number is required, not a step of one.
  EXPECT_NE(again.u32_PacketNumber, state.u32_PacketNumber);

  // Slot 1 is a valid index with nothing in it, while 4 lies past the last slot, 3, and is an
  // argument error whatever is plugged in.
  EXPECT_EQ(pad::u32_XInputGetState(1, &state), pad::kXInputNotConnected);
  EXPECT_EQ(pad::u32_XInputGetState(4, &state), pad::kXInputBadArguments);
  controller.Unplug();
  EXPECT_EQ(pad::u32_XInputGetState(0, &state), pad::kXInputNotConnected);
}

TEST_F(SdlPad, GameControllerIsNeverListedAsAJoystick) {
  VirtualPad controller = VirtualPad::Controller("Virtual Controller");
  // Four axes, twelve buttons and one hat. It is plugged in beside the controller so that each
  // interface has a device it must leave out.
  VirtualPad joystick = VirtualPad::Joystick("Plain Stick", 4, 12, 1);
  const std::vector<pad::DeviceInstance> listed = Listed();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_STREQ(listed[0].az_ProductName, "Plain Stick");
  EXPECT_STREQ(listed[0].az_InstanceName, "Plain Stick");
  pad::XInputState state;
  EXPECT_EQ(pad::u32_XInputGetState(0, &state), pad::kXInputSuccess);
  // The plain joystick must not take the next controller slot either.
  EXPECT_EQ(pad::u32_XInputGetState(1, &state), pad::kXInputNotConnected);
}

TEST_F(SdlPad, JoystickReadsInTheDirectInputLayout) {
  VirtualPad joystick = VirtualPad::Joystick("Plain Stick", 4, 12, 1);
  // Acquired before any input is set, so the values below reach a device that is already open.
  pad::DirectInputDevice* device = po_OnlyJoystick();
  ASSERT_NE(device, nullptr);

  joystick.Axis(0, -32768);
  joystick.Axis(1, 32767);
  joystick.Axis(2, 0);
  joystick.Axis(3, -1);
  joystick.Button(0, true);
  joystick.Button(11, true);
  pad::JoyState2 state;
  ASSERT_EQ(device->i32_Poll(), pad::kDiOk);
  ASSERT_EQ(device->i32_GetDeviceState(sizeof state, &state), pad::kDiOk);
  // The signed SDL range is moved up by 32768: -32768 gives 0, 32767 gives 65535, 0 gives 32768
  // and -1 gives 32767. An axis the joystick lacks is fixed at 32767, one less than a real axis at
  // 0.
  EXPECT_EQ(state.i32_X, 0);
  EXPECT_EQ(state.i32_Y, 65535);
  EXPECT_EQ(state.i32_Z, 32768);
  EXPECT_EQ(state.i32_Rz, 32767);  // the fourth axis: the second stick's other half
  EXPECT_EQ(state.i32_Rx, 32767);  // axes the joystick lacks rest at the centre
  EXPECT_EQ(state.au8_Buttons[0], 0x80);
  EXPECT_EQ(state.au8_Buttons[1], 0);
  EXPECT_EQ(state.au8_Buttons[11], 0x80);
  EXPECT_EQ(state.au8_Buttons[12], 0);  // beyond the joystick's buttons
  // The joystick has one hat, so the second one reads as centred and not as 0, which is up.
  EXPECT_EQ(state.au32_Pov[1], pad::kPovCentred);

  // Angles are hundredths of a degree, clockwise from up, so right is 9000 and the diagonal
  // between up and right is 4500. Centred needs a value of its own because 0 is a direction.
  const struct {
    Uint8 hat;
    u32 pov;
  } hats[] = {{SDL_HAT_CENTERED, pad::kPovCentred},
              {SDL_HAT_UP, 0},
              {SDL_HAT_RIGHTUP, 4500},
              {SDL_HAT_RIGHT, 9000},
              {SDL_HAT_RIGHTDOWN, 13500},
              {SDL_HAT_DOWN, 18000},
              {SDL_HAT_LEFTDOWN, 22500},
              {SDL_HAT_LEFT, 27000},
              {SDL_HAT_LEFTUP, 31500}};
  for (const auto& c : hats) {
    joystick.Hat(0, c.hat);
    ASSERT_EQ(device->i32_GetDeviceState(sizeof state, &state), pad::kDiOk);
    // The braces turn the Uint8 into an int, which would otherwise be printed as a character.
    EXPECT_EQ(state.au32_Pov[0], c.pov) << int{c.hat};
  }
  device->u32_Release();
}

// A device reads its joystick by identity: unplugged, it stops answering;
// plugged back in, the same device object acquires it again.
TEST_F(SdlPad, UnpluggedJoystickFailsUntilPluggedBackIn) {
  VirtualPad joystick = VirtualPad::Joystick("Plain Stick", 2, 2, 0);
  pad::DirectInputDevice* device = po_OnlyJoystick();
  ASSERT_NE(device, nullptr);

  joystick.Unplug();
  pad::JoyState2 state;
  // The order of these calls matters. The first Poll after unplugging reports the loss and ends
  // the acquisition, so the read after it says only that the device isn't acquired, and
  // i32_Acquire then gives the cause.
  EXPECT_EQ(device->i32_Poll(), pad::kDiErrInputLost);
  EXPECT_EQ(device->i32_GetDeviceState(sizeof state, &state), pad::kDiErrNotAcquired);
  EXPECT_EQ(device->i32_Acquire(), pad::kDiErrUnplugged);
  EXPECT_TRUE(Listed().empty());

  joystick.Plug();
  // Plugging back in doesn't restore the acquisition: the caller has to acquire again before input
  // flows.
  EXPECT_EQ(device->i32_Poll(), pad::kDiErrNotAcquired);
  EXPECT_EQ(device->i32_Acquire(), pad::kDiOk);
  joystick.Button(1, true);
  ASSERT_EQ(device->i32_GetDeviceState(sizeof state, &state), pad::kDiOk);
  EXPECT_EQ(state.au8_Buttons[1], 0x80);
  device->u32_Release();
}

TEST_F(SdlPad, MotorSpeedsReachTheController) {
  VirtualPad controller = VirtualPad::Controller("Virtual Controller");
  // Two different speeds, so that swapped motors would be noticed.
  const pad::XInputVibration vibration{1000, 32767};
  EXPECT_EQ(pad::u32_XInputSetState(0, &vibration), pad::kXInputSuccess);
  ASSERT_EQ(controller.Motors().size(), 1u);
  EXPECT_EQ(controller.Motors()[0].first, 1000);    // left: low frequency
  EXPECT_EQ(controller.Motors()[0].second, 32767);  // right: high frequency
  EXPECT_EQ(pad::u32_XInputSetState(1, &vibration), pad::kXInputNotConnected);
}

// The system keyboard and mouse are there without a scripted provider and
// read what the window has received.
TEST_F(SdlPad, SystemKeyboardAndMouseReadTheWindow) {
  // Set before the window is created, so that the test needs no display. The former setting is
  // kept and put back at the end.
  const bool wasForced = wnd::b_ForceHeadless(true);
  wnd::WindowDesc desc;
  desc.title = "pads";
  desc.x = 100;
  desc.y = 50;
  wnd::Window* window = wnd::Window::p_Create(desc);
  ASSERT_NE(window, nullptr);
  window->Show();
  // Returns void so that ASSERT can be used inside; a failure there leaves only the lambda.
  // Arguments that an event kind has no use for are passed as 0.
  const auto inject = [&](wnd::EventKind kind, i32 x, i32 y, u32 code, i32 wheel = 0) {
    wnd::Event event{kind};
    event.i32_X = x;
    event.i32_Y = y;
    event.u32_Code = code;
    event.i32_Wheel = wheel;
    ASSERT_TRUE(wnd::b_InjectEvent(window, event));
  };
  // No cooperative level is set: the system devices can be acquired with a data format alone. As
  // in po_OnlyJoystick, null means that the creation failed.
  const auto open = [&](const pad::Guid& guid, pad::DataFormat format) {
    pad::DirectInputDevice* device = nullptr;
    EXPECT_EQ(mpo_Input->i32_CreateDevice(guid, &device), pad::kDiOk);
    if (device == nullptr) return device;
    EXPECT_EQ(device->i32_SetDataFormat(format), pad::kDiOk);
    EXPECT_EQ(device->i32_Acquire(), pad::kDiOk);
    return device;
  };
  pad::DirectInputDevice* keyboard = open(pad::kGuidSysKeyboard, pad::DataFormat::kKeyboard);
  pad::DirectInputDevice* mouse = open(pad::kGuidSysMouse, pad::DataFormat::kMouse2);
  ASSERT_NE(keyboard, nullptr);
  ASSERT_NE(mouse, nullptr);
  u8 keys[256];
  pad::MouseState2 state;
  inject(wnd::EventKind::kMouseMove, 10, 20, 0);
  // Mouse motion is relative, so this read fixes the start at 10, 20. The button event at 13, 24
  // then accounts for a motion of 3 and 4.
  ASSERT_EQ(mouse->i32_GetDeviceState(sizeof state, &state), pad::kDiOk);  // where the motion starts

  // The window reports virtual key codes, here 'A', while the keyboard state is indexed by the pad
  // layer's own codes, here kDikA.
  inject(wnd::EventKind::kKeyDown, 0, 0, 'A');
  inject(wnd::EventKind::kButtonDown, 13, 24, wnd::kVkLButton);
  inject(wnd::EventKind::kWheel, 0, 0, 0, -240);
  ASSERT_EQ(keyboard->i32_GetDeviceState(sizeof keys, keys), pad::kDiOk);
  // All 256 entries are compared, so a key that lands on a second code as well is caught.
  for (u32 code = 0; code < 256; ++code) EXPECT_EQ(keys[code], code == pad::kDikA ? 0x80 : 0) << code;
  ASSERT_EQ(mouse->i32_GetDeviceState(sizeof state, &state), pad::kDiOk);
  EXPECT_EQ(state.i32_X, 3);
  EXPECT_EQ(state.i32_Y, 4);
  // The wheel value arrives as injected, neither scaled nor cut to single notches.
  EXPECT_EQ(state.i32_Z, -240);
  EXPECT_EQ(state.au8_Buttons[0], 0x80);
  EXPECT_EQ(state.au8_Buttons[1], 0);

  inject(wnd::EventKind::kKeyUp, 0, 0, 'A');
  inject(wnd::EventKind::kButtonUp, 13, 24, wnd::kVkLButton);
  ASSERT_EQ(keyboard->i32_GetDeviceState(sizeof keys, keys), pad::kDiOk);
  EXPECT_EQ(keys[pad::kDikA], 0);
  // The button was released where it was pressed, so there is no new motion to report.
  ASSERT_EQ(mouse->i32_GetDeviceState(sizeof state, &state), pad::kDiOk);
  EXPECT_EQ(state.au8_Buttons[0], 0);
  EXPECT_EQ(state.i32_X, 0);  // motion and wheel are handed out once
  EXPECT_EQ(state.i32_Z, 0);

  // The devices go before the window layer they read from is shut down.
  keyboard->u32_Release();
  mouse->u32_Release();
  wnd::Shutdown();
  wnd::b_ForceHeadless(wasForced);
}

}  // namespace
