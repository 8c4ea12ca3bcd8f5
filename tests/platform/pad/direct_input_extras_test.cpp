// The DirectInput-shaped properties (USB ids, axis ranges), the object
// enumeration, the system keyboard and mouse devices and the key-code
// table.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "direct_input_fixture.h"
#include "platform/pad/direct_input.h"
#include "platform/pad/key_codes.h"
#include "platform/pad/pad_scripted.h"
#include "platform/window/virtual_keys.h"

namespace {

// Checks the DirectInput-shaped devices against a scripted provider: a test plants a device or raw
// values in the provider, then reads them back through the device interface. A device is created,
// given a data format, acquired and only then read, and the caller releases it at the end.
// Properties are addressed through a header that says whether the whole device or one object's
// offset is meant. The key-code test at the end stands apart and needs no device.
class DirectInputExtras : public DirectInputFixture {
 protected:
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The caller owns
  // the device and must release it.
  pad::DirectInputDevice* Create(const pad::Guid& guid) {
    pad::DirectInputDevice* device = nullptr;
    EXPECT_EQ(mpo_Input->i32_CreateDevice(guid, &device), pad::kDiOk);
    return device;
  }
};

// Fills in the header sizes and addresses the range by object offset. The limits are not checked,
// so tests can build bad ranges or an empty one to read into.
pad::DiPropRange Range(u32 offset, i32 lo, i32 hi) {
  pad::DiPropRange range{};
  range.st_Header = {sizeof range, sizeof(pad::DiPropHeader), offset, pad::kDiphByOffset};
  range.i32_Min = lo;
  range.i32_Max = hi;
  return range;
}

TEST_F(DirectInputExtras, UsbIdsAndBadPropertyHeaders) {
  const pad::Guid guid = m_Provider.st_AddJoystick("Pad", "Pad", 0x046D, 0xC216);
  pad::DirectInputDevice* device = Create(guid);
  pad::DiPropDword ids{};
  ids.st_Header = {sizeof ids, sizeof(pad::DiPropHeader), 0, pad::kDiphDevice};
  ASSERT_EQ(device->i32_GetProperty(pad::kDiPropVidPid, &ids.st_Header), pad::kDiOk);
  // The product id fills the high half and the vendor id the low: 0xC216 shifted left by 16, or
  // 0x046D, gives 0xC216046D.
  EXPECT_EQ(ids.u32_Data, 0xC216046Du);

  // Only the addressing changes here. The ids belong to the whole device, so asking for them by
  // offset is refused.
  ids.st_Header.u32_How = pad::kDiphByOffset;
  EXPECT_EQ(device->i32_GetProperty(pad::kDiPropVidPid, &ids.st_Header), pad::kDiErrInvalidParam);
  pad::DiPropRange range = Range(2, -10, 10);  // not an axis offset
  EXPECT_EQ(device->i32_SetProperty(pad::kDiPropRange, &range.st_Header), pad::kDiErrInvalidParam);
  range = Range(36, -10, 10);  // a hat
  EXPECT_EQ(device->i32_SetProperty(pad::kDiPropRange, &range.st_Header), pad::kDiErrInvalidParam);
  // Offset 0 is a real axis, so the equal limits are what gets this refused: a range needs its
  // minimum below its maximum.
  range = Range(0, 10, 10);
  EXPECT_EQ(device->i32_SetProperty(pad::kDiPropRange, &range.st_Header), pad::kDiErrInvalidParam);
  EXPECT_EQ(device->i32_SetProperty(pad::kDiPropVidPid, &ids.st_Header), pad::kDiErrInvalidParam);
  device->u32_Release();
}

TEST_F(DirectInputExtras, AxesAreScaledIntoTheirRange) {
  const pad::Guid guid = m_Provider.st_AddJoystick("Pad", "Pad");
  pad::DirectInputDevice* device = Create(guid);
  ASSERT_EQ(device->i32_SetDataFormat(pad::DataFormat::kJoystick2), pad::kDiOk);
  ASSERT_EQ(device->i32_Acquire(), pad::kDiOk);
  std::vector<u32> axes;
  // The callback captures nothing; the vector reaches it through the context pointer.
  device->i32_EnumObjects(
      [](const pad::DeviceObjectInstance* object, void* context) {
        static_cast<std::vector<u32>*>(context)->push_back(object->u32_Offset);
        return pad::kDiEnumContinue;
      },
      &axes, pad::kDidftAxis);
  EXPECT_EQ(axes, (std::vector<u32>{0, 4, 8, 12, 16, 20, 24, 28}));
  for (u32 offset : axes) {
    pad::DiPropRange range = Range(offset, -32768, 32768);
    ASSERT_EQ(device->i32_SetProperty(pad::kDiPropRange, &range.st_Header), pad::kDiOk);
  }
  // Starts from zero limits, so the values checked next can only have come from the device.
  pad::DiPropRange read = Range(20, 0, 0);
  ASSERT_EQ(device->i32_GetProperty(pad::kDiPropRange, &read.st_Header), pad::kDiOk);
  EXPECT_EQ(read.i32_Min, -32768);
  EXPECT_EQ(read.i32_Max, 32768);

  // Raw values run from 0 to 65535 with the centre at 32767. The results agree with scaling each
  // side of the centre on its own: 49151 is 16384 above it and gives 16384 * 32768 / 32768 =
  // 16384, while 16384 is 16383 below it and gives -16383.5, cut to -16383.
  const i32 cases[][2] = {{0, -32768}, {32767, 0}, {65535, 32768}, {16384, -16383}, {49151, 16384}};
  for (const auto& c : cases) {
    m_Provider.pst_Joystick(guid)->i32_Rz = c[0];
    // X stays at the centre in every case, so a change to Rz that leaked into another axis would
    // show.
    m_Provider.pst_Joystick(guid)->i32_X = 32767;
    pad::JoyState2 state;
    ASSERT_EQ(device->i32_GetDeviceState(sizeof state, &state), pad::kDiOk);
    EXPECT_EQ(state.i32_Rz, c[1]) << c[0];
    EXPECT_EQ(state.i32_X, 0);
  }
  device->u32_Release();
}

TEST_F(DirectInputExtras, SystemKeyboardAndMouse) {
  pad::DirectInputDevice* device = nullptr;
  // The keyboard cannot be created until the provider reports one present.
  EXPECT_EQ(mpo_Input->i32_CreateDevice(pad::kGuidSysKeyboard, &device), pad::kDiErrDeviceNotRegistered);

  m_Provider.SetSystemKeyboardPresent(true);
  m_Provider.SetSystemMousePresent(true);
  pad::DirectInputDevice* keyboard = Create(pad::kGuidSysKeyboard);
  // The format has to suit the kind of device; after the refusal the right one can still be set.
  EXPECT_EQ(keyboard->i32_SetDataFormat(pad::DataFormat::kJoystick2), pad::kDiErrInvalidParam);
  ASSERT_EQ(keyboard->i32_SetDataFormat(pad::DataFormat::kKeyboard), pad::kDiOk);
  ASSERT_EQ(keyboard->i32_Acquire(), pad::kDiOk);
  m_Provider.pu8_SystemKeys()[pad::kDikSpace] = 0x80;
  u8 keys[256];
  // The size must be that of the chosen format, which is 256 bytes for the keyboard, one per key
  // code.
  EXPECT_EQ(keyboard->i32_GetDeviceState(sizeof(pad::JoyState2), keys), pad::kDiErrInvalidParam);
  ASSERT_EQ(keyboard->i32_GetDeviceState(sizeof keys, keys), pad::kDiOk);
  EXPECT_EQ(keys[pad::kDikSpace], 0x80);

  pad::DirectInputDevice* mouse = Create(pad::kGuidSysMouse);
  ASSERT_EQ(mouse->i32_SetDataFormat(pad::DataFormat::kMouse2), pad::kDiOk);
  ASSERT_EQ(mouse->i32_Acquire(), pad::kDiOk);
  m_Provider.pst_SystemMouse()->i32_X = 7;
  m_Provider.pst_SystemMouse()->au8_Buttons[1] = 0x80;
  pad::MouseState2 state;
  ASSERT_EQ(mouse->i32_GetDeviceState(sizeof state, &state), pad::kDiOk);
  EXPECT_EQ(state.i32_X, 7);
  EXPECT_EQ(state.au8_Buttons[1], 0x80);
  ASSERT_EQ(mouse->i32_GetDeviceState(sizeof state, &state), pad::kDiOk);
  EXPECT_EQ(state.i32_X, 0);  // motion is handed out once

  // The keyboard disappears while it is acquired: Poll reports the loss, and the device still has
  // to be released.
  m_Provider.SetSystemKeyboardPresent(false);
  EXPECT_EQ(keyboard->i32_Poll(), pad::kDiErrInputLost);
  keyboard->u32_Release();
  mouse->u32_Release();
}

TEST(KeyCodes, FromVirtualKeys) {
  // A result of 0 means the key has no code. The rows take in places where a plain offset fails:
  // '0' comes after '9' in key codes but before '1' in virtual keys, and F12 does not follow on
  // from F10 at 0x44.
  const u32 cases[][2] = {
      {'A', pad::kDikA},
      {'Z', pad::kDikZ},
      {'1', pad::kDik1},
      {'9', 0x0A},
      {'0', pad::kDik0},
      {wnd::kVkF1, pad::kDikF1},
      {wnd::kVkF10, 0x44},
      {wnd::kVkF1 + 11, pad::kDikF12},
      {wnd::kVkNumpad0 + 7, pad::kDikNumpad7},
      {wnd::kVkEscape, pad::kDikEscape},
      {wnd::kVkRControl, pad::kDikRControl},
      {wnd::kVkUp, pad::kDikUp},
      {wnd::kVkOem3, pad::kDikGrave},
      {wnd::kVkShift, 0},
      {wnd::kVkLButton, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(pad::u8_DirectInputKeyFromVirtualKey(c[0]), c[1]) << std::hex << c[0];
}

}  // namespace
