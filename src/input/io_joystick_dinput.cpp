// The DirectInput back end: one game controller, the first one enumerated
// whose names lack "360" (those are left to the XInput back end).

#include <cstring>

#include "input/io_joystick_backends.h"
#include "platform/pad/direct_input.h"

namespace {

constexpr u32 kProductNameSize = 64;

struct DIDevice {
  pad::DirectInputDevice* po_Device;
  char az_ProductName[kProductNameSize];
};

// State shared by the enumeration callback and the functions below. u32_Present says whether the
// device answered last time, u32_Attached whether it holds a slot, and u32_UsableKnown keeps the
// result of the acquire attempt made while it was detached. i32_Slot has a meaning while
// u32_Attached is set.
struct DIState {
  pad::DirectInput* po_Interface = nullptr;
  u32 u32_DeviceCount = 0;  // 0 or 1
  DIDevice st_Device{};
  i32 i32_Slot = -1;
  u32 u32_UsableKnown = 0;
  u32 u32_Present = 0;
  u32 u32_Attached = 0;
};

DIState g_DI;

// Direction bits of the hat's eight positions, north first, clockwise.
constexpr u32 kHatBits[8] = {0x1000, 0x3000, 0x2000, 0x6000, 0x4000, 0xC000, 0x8000, 0x9000};

// DirectInput's "false" result is a success code, returned for instance when acquiring a device
// that is already acquired, so it counts as usable.
bool b_Usable(i32 result) { return result == pad::kDiOk || result == pad::kDiFalse; }

// Fills g_DI.st_Device with the first suitable device. The enumeration runs to its end, so the
// count test turns later devices away; a device that cannot be created is passed over and the next
// one still gets its chance.
i32 EnumDevice(const pad::DeviceInstance* device, void* /*context*/) {
  if (g_DI.u32_DeviceCount != 0) return pad::kDiEnumContinue;
  if (std::strstr(device->az_InstanceName, "360") != nullptr || std::strstr(device->az_ProductName, "360") != nullptr) {
    return pad::kDiEnumContinue;
  }
  pad::DirectInputDevice* created = nullptr;
  if (!pad::b_DiSucceeded(g_DI.po_Interface->i32_CreateDevice(device->st_GuidInstance, &created))) {
    return pad::kDiEnumContinue;
  }
  g_DI.st_Device.po_Device = created;
  // Longer names are cut to fit.
  const std::size_t length = strnlen(device->az_ProductName, kProductNameSize - 1);
  std::memcpy(g_DI.st_Device.az_ProductName, device->az_ProductName, length);
  g_DI.st_Device.az_ProductName[length] = '\0';
  g_DI.u32_DeviceCount = 1;
  return pad::kDiEnumContinue;
}

// With no suitable device the count stays 0, which makes IO_JoystickDI_Refresh enumerate again on
// its next call. The data format is set here because DirectInput needs one before a device can be
// acquired.
void Enumerate() {
  g_DI.po_Interface->i32_EnumDevices(pad::kDi8DevClassGameCtrl, EnumDevice, nullptr, pad::kDiEdflAttachedOnly);
  if (g_DI.u32_DeviceCount == 0) return;
  pad::DirectInputDevice* device = g_DI.st_Device.po_Device;
  if (pad::b_DiSucceeded(device->i32_SetDataFormat(pad::DataFormat::kJoystick2))) {
    device->i32_SetCooperativeLevel(nullptr, pad::kDisclNonExclusive | pad::kDisclBackground);
  }
}

// The device's state after a poll; a failure lowers its presence.
bool b_ReadState(i32 slot, pad::JoyState2* state) {
  const IO_tt_PadSlot* pad = IO_pst_JoystickSlotGet(slot);
  if (pad == nullptr || pad->i32_Device != 0 || g_DI.u32_DeviceCount == 0) return false;
  pad::DirectInputDevice* device = g_DI.st_Device.po_Device;
  if (!pad::b_DiSucceeded(device->i32_Poll()) ||
      !pad::b_DiSucceeded(device->i32_GetDeviceState(sizeof *state, state))) {
    // The slot is not detached in the middle of a read; the next IO_JoystickDI_Refresh sees the
    // lowered flag and does it.
    g_DI.u32_Present = 0;
    return false;
  }
  return true;
}

}  // namespace

void IO_JoystickDI_Init() {
  // Drops the old pointers without releasing them, so a repeated call needs IO_JoystickDI_Destroy
  // before it.
  g_DI = DIState();
  if (!pad::b_DiSucceeded(pad::i32_DirectInput8Create(pad::kDirectInputVersion, &g_DI.po_Interface))) {
    g_DI.po_Interface = nullptr;
    return;
  }
  Enumerate();
}

// Needs an enumerated device, as the pointer is used untested; IO_JoystickDI_Refresh checks the
// count first. Acquiring is tried after a failed poll, and the result also becomes the presence
// flag.
u32 IO_b_JoystickDI_Acquire() {
  pad::DirectInputDevice* device = g_DI.st_Device.po_Device;
  bool usable = b_Usable(device->i32_Poll());
  if (!usable) usable = b_Usable(device->i32_Acquire());
  g_DI.u32_Present = usable ? 1 : 0;
  return g_DI.u32_Present;
}

// While detached, an enabled device is acquired and then offered to the slot layer;
// IO_JoystickDI_Attach is what sets u32_Attached. While attached, a disabled kind or a failed read
// ends in a detach.
void IO_JoystickDI_Refresh() {
  if (g_DI.po_Interface == nullptr) return;
  if (g_DI.u32_DeviceCount == 0) Enumerate();
  if (g_DI.u32_DeviceCount == 0) return;
  const bool enabled = (IO_u32_JoystickKindsEnabled() & IO_kKindBitDirectInput) != 0;
  if (g_DI.u32_Attached == 0) {
    if (enabled) {
      if (g_DI.u32_UsableKnown != 0) {
        g_DI.u32_Present = 1;
      } else {
        g_DI.u32_UsableKnown = IO_b_JoystickDI_Acquire();
      }
    } else {
      g_DI.u32_Present = 0;
    }
    if (g_DI.u32_Present != 0) IO_i32_JoystickSlotAttach(IO_kPadDirectInput, 0);
  } else {
    if (!enabled) g_DI.u32_Present = 0;
    if (g_DI.u32_Present == 0) {
      g_DI.u32_Attached = 0;
      // Forgetting the earlier result forces a new acquire before the device can count as present
      // again.
      g_DI.u32_UsableKnown = 0;
      IO_JoystickSlotDetach(g_DI.i32_Slot);
    }
  }
}

void IO_JoystickDI_Destroy() {
  if (g_DI.u32_DeviceCount != 0) {
    // The device is given up and released before the interface that created it.
    g_DI.st_Device.po_Device->i32_Unacquire();
    g_DI.st_Device.po_Device->u32_Release();
  }
  if (g_DI.po_Interface != nullptr) g_DI.po_Interface->u32_Release();
  g_DI = DIState();
}

void IO_JoystickDI_Attach(i32 device, i32 slot) {
  IO_pst_JoystickSlotGet(slot)->i32_Kind = IO_kPadDirectInput;
  g_DI.u32_Attached = 1;
  g_DI.i32_Slot = slot;
  // The slot is registered under two ids: device 0 gets 10 and 40.
  IO_JoystickIdSet(10 + device, slot);
  IO_JoystickIdSet(40 + device, slot);
}

void IO_JoystickDI_SlotSetup(i32 slot) {
  static constexpr u32 kMap[6] = {IO_kPadStart,      IO_kPadBack,        IO_kPadStickLeft,
                                  IO_kPadStickRight, IO_kPadTriggerLeft, IO_kPadTriggerRight};
  for (u32 i = 0; i < 6; ++i) IO_JoystickButtonMapSet(slot, 6 + i, kMap[i]);
  // Comes after the default map so that the product's registry values override it. The result is
  // ignored: a product without a key keeps the defaults.
  IO_JoystickRegistryRead(slot, g_DI.st_Device.az_ProductName);
}

u32 IO_u32_JoystickDI_ButtonsGet(i32 slot) {
  pad::JoyState2 state;
  if (!b_ReadState(slot, &state)) return 0;
  u32 buttons = 0;
  for (u32 i = 0; i < 16; ++i) {
    if (state.au8_Buttons[i] != 0) buttons |= 1u << i;
  }
  // The hat angle is in hundredths of a degree, 4500 per position: 13500 / 4500 = 3 gives 0x6000,
  // east and south together. The mask keeps the index inside the table, so 36000 wraps to north.
  // These bits are the same as those of buttons 12 to 15.
  if (state.au32_Pov[0] != pad::kPovCentred) buttons |= kHatBits[(state.au32_Pov[0] / 4500) & 7];
  return buttons;
}

void IO_JoystickDI_StickGet(i32 slot, u32 stick, MTH_tt_Vector3* out) {
  *out = {0.0f, 0.0f, 0.0f};
  pad::JoyState2 state;
  if (!b_ReadState(slot, &state)) return;
  switch (stick) {
    case 0: *out = {static_cast<f32>(state.i32_X), static_cast<f32>(state.i32_Y), 0.0f}; break;
    case 1: *out = {static_cast<f32>(state.i32_Z), static_cast<f32>(state.i32_Rz), 0.0f}; break;
    case 2: {
      // Analogue triggers: the buttons mapped to the triggers, 0 to 1.
      const IO_tt_PadSlot* pad = IO_pst_JoystickSlotGet(slot);
      // The trigger buttons are found through the slot's map, so a registry layout moves them too.
      // If several buttons map to one trigger, the highest-numbered one decides.
      for (u32 i = 0; i < 32; ++i) {
        const f32 value = static_cast<f32>(state.au8_Buttons[i]) / 255.0f;
        if ((pad->au32_ButtonMap[i] & IO_kPadTriggerRight) != 0) out->x = value;
        if ((pad->au32_ButtonMap[i] & IO_kPadTriggerLeft) != 0) out->y = value;
      }
      break;
    }
    default: break;
  }
}
