// The DirectInput- and XInput-shaped interfaces over the scripted provider:
// the results a caller sees in each state of a device.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "direct_input_fixture.h"
#include "platform/pad/direct_input.h"
#include "platform/pad/pad_scripted.h"
#include "platform/pad/xinput.h"

namespace {

using PadInterfaces = DirectInputFixture;

// Every failure here is checked twice, once by its result code and once by the out pointer, which
// must still be null so that a caller who tests only the pointer doesn't use a stray object.
TEST_F(PadInterfaces, CreationChecksVersionAndDevice) {
  pad::DirectInput* other = nullptr;
  EXPECT_EQ(pad::i32_DirectInput8Create(0x0700, &other), pad::kDiErrOldVersion);
  EXPECT_EQ(other, nullptr);
  pad::DirectInputDevice* device = nullptr;
  EXPECT_EQ(mpo_Input->i32_CreateDevice(pad::Guid{}, &device), pad::kDiErrDeviceNotRegistered);
  EXPECT_EQ(device, nullptr);
}

TEST_F(PadInterfaces, EnumerationListsAttachedJoysticksUntilStopped) {
  m_Provider.st_AddJoystick("First", "First Pad");
  const pad::Guid second = m_Provider.st_AddJoystick("Second", "Second Pad");
  m_Provider.st_AddJoystick("Third", "Third Pad");
  // The second pad stays known to the provider but detached, so the attached-only listing has to
  // skip it and still keep the order in which the others were added.
  m_Provider.SetJoystickAttached(second, false);
  // Collects the product names handed to the callback. The inner lambda captures nothing, so it
  // can pass as a plain function pointer, and the names and limit travel through the context
  // pointer.
  auto list = [this](u32 deviceClass, u32 stopAfter) {
    struct Seen {
      std::vector<std::string> names;
      u32 stopAfter;
    } seen{{}, stopAfter};
    mpo_Input->i32_EnumDevices(
        deviceClass,
        [](const pad::DeviceInstance* device, void* context) {
          auto* s = static_cast<Seen*>(context);
          s->names.emplace_back(device->az_ProductName);
          // The name is stored before the test, so stopAfter 1 ends the listing after one name. A
          // stopAfter of 0 never matches, as the size is at least 1 by then.
          return s->names.size() == s->stopAfter ? pad::kDiEnumStop : pad::kDiEnumContinue;
        },
        &seen, pad::kDiEdflAttachedOnly);
    return seen.names;
  };
  EXPECT_EQ(list(pad::kDi8DevClassGameCtrl, 0), (std::vector<std::string>{"First Pad", "Third Pad"}));
  EXPECT_EQ(list(pad::kDi8DevClassAll, 1), (std::vector<std::string>{"First Pad"}));
  EXPECT_TRUE(list(3, 0).empty());  // keyboards are the window layer's
}

TEST_F(PadInterfaces, DeviceResultsFollowItsState) {
  const pad::Guid guid = m_Provider.st_AddJoystick("Stick", "Stick");
  pad::DirectInputDevice* device = nullptr;
  ASSERT_EQ(mpo_Input->i32_CreateDevice(guid, &device), pad::kDiOk);
  pad::JoyState2 state;
  EXPECT_EQ(device->i32_Acquire(), pad::kDiErrInvalidParam);  // no data format yet
  EXPECT_EQ(device->i32_SetDataFormat(pad::DataFormat::kJoystick2), pad::kDiOk);
  // A valid level takes exactly one of exclusive and non-exclusive and one of foreground and
  // background. These sets have neither choice, no second choice, both of the first pair and both
  // of the second.
  for (u32 flags : {0u, pad::kDisclNonExclusive, pad::kDisclExclusive | pad::kDisclNonExclusive | pad::kDisclBackground,
                    pad::kDisclNonExclusive | pad::kDisclForeground | pad::kDisclBackground}) {
    EXPECT_EQ(device->i32_SetCooperativeLevel(nullptr, flags), pad::kDiErrInvalidParam) << flags;
  }
  EXPECT_EQ(device->i32_Poll(), pad::kDiErrNotAcquired);
  EXPECT_EQ(device->i32_GetDeviceState(sizeof state, &state), pad::kDiErrNotAcquired);
  EXPECT_EQ(device->i32_Acquire(), pad::kDiOk);
  EXPECT_EQ(device->i32_Acquire(), pad::kDiFalse);
  // The device is acquired here, so only the size can be at fault: it must be that of the data
  // format chosen above.
  EXPECT_EQ(device->i32_GetDeviceState(80, &state), pad::kDiErrInvalidParam);
  // Written straight into the scripted joystick. No Poll follows, so the read itself has to fetch
  // the new state.
  m_Provider.pst_Joystick(guid)->au8_Buttons[3] = 0x80;
  ASSERT_EQ(device->i32_GetDeviceState(sizeof state, &state), pad::kDiOk);
  EXPECT_EQ(state.au8_Buttons[3], 0x80);
  // Untouched inputs have resting values that aren't zero: an axis sits mid-range, and a hat at 0
  // would mean up.
  EXPECT_EQ(state.i32_X, 32767);
  EXPECT_EQ(state.au32_Pov[0], pad::kPovCentred);
  EXPECT_EQ(device->i32_Unacquire(), pad::kDiOk);
  EXPECT_EQ(device->i32_Unacquire(), pad::kDiFalse);
  // i32_CreateDevice hands over one reference, so AddRef makes two and the two releases count down
  // to 0. The pointer is dead after the second.
  EXPECT_EQ(device->u32_AddRef(), 2u);
  EXPECT_EQ(device->u32_Release(), 1u);
  EXPECT_EQ(device->u32_Release(), 0u);
}

TEST_F(PadInterfaces, ControllerStateAndMotorsGoThroughTheProvider) {
  pad::XInputState state;
  EXPECT_EQ(pad::u32_XInputGetState(0, &state), pad::kXInputNotConnected);
  const pad::XInputVibration vibration{1, 2};
  EXPECT_EQ(pad::u32_XInputSetState(0, &vibration), pad::kXInputNotConnected);
  // A refused call must not reach the provider.
  EXPECT_TRUE(m_Provider.MotorCalls().empty());
  m_Provider.SetControllerConnected(0, true);
  m_Provider.pst_Controller(0)->u16_Buttons = pad::kXInputB;
  ASSERT_EQ(pad::u32_XInputGetState(0, &state), pad::kXInputSuccess);
  EXPECT_EQ(state.st_Gamepad.u16_Buttons, pad::kXInputB);
  EXPECT_EQ(pad::u32_XInputSetState(0, &vibration), pad::kXInputSuccess);
  EXPECT_EQ(pad::u32_XInputSetState(0, nullptr), pad::kXInputBadArguments);
  // One entry, for controller 0 with speeds 1 and 2: neither the call before connection nor the
  // null one left a trace.
  EXPECT_EQ(m_Provider.MotorCalls(), (std::vector<pad::ScriptedProvider::MotorCall>{{0, 1, 2}}));
}

}  // namespace
