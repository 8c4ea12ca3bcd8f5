/*
 * Implements the interface object and its devices on top of the pad provider. A device keeps an
 * identity, a kind, its axis ranges and two flags, but no input state: acquiring, polling and
 * reading each ask the provider anew through b_Read. The order is data format, then acquire, then
 * poll or read; a failed poll or read clears the acquired flag, so the caller has to acquire
 * again. Joystick axes arrive raw and are scaled into the set ranges on the way out.
 */
#include "platform/pad/direct_input.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace pad {

// i32_CreateDevice compares an identity with this one and the mouse's before it tries the
// joysticks. The two differ only in their first byte.
const Guid kGuidSysKeyboard = {
    {0x61, 0x2B, 0x1D, 0x6F, 0xA0, 0xD5, 0xCF, 0x11, 0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const Guid kGuidSysMouse = {
    {0x60, 0x2B, 0x1D, 0x6F, 0xA0, 0xD5, 0xCF, 0x11, 0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// With null data this serves as a presence test, which is how acquiring and polling use it.
// Otherwise the casts trust that data has the layout of the device's kind; i32_GetDeviceState
// checks the size beforehand.
bool DirectInputDevice::b_Read(void* data) {
  Provider* provider = po_Provider();
  switch (me_Kind) {
    case Kind::kKeyboard: return provider->b_ReadSystemKeyboard(static_cast<u8*>(data));
    case Kind::kMouse: return provider->b_ReadSystemMouse(static_cast<MouseState2*>(data));
    default: return provider->b_ReadJoystick(mst_Instance, static_cast<JoyState2*>(data));
  }
}

// These sizes have to match the types b_Read casts to, since they are the only guard on the
// caller's buffer.
u32 DirectInputDevice::u32_StateSize() const {
  switch (me_Kind) {
    case Kind::kKeyboard: return 256;
    case Kind::kMouse: return sizeof(MouseState2);
    default: return sizeof(JoyState2);
  }
}

// The kind fixes the one format a device accepts, so only the fact that it was set is stored. A
// wrong format fails without undoing an earlier right one.
i32 DirectInputDevice::i32_SetDataFormat(DataFormat format) {
  const DataFormat expected = me_Kind == Kind::kKeyboard ? DataFormat::kKeyboard
                              : me_Kind == Kind::kMouse  ? DataFormat::kMouse2
                                                         : DataFormat::kJoystick2;
  if (format != expected) return kDiErrInvalidParam;
  mb_FormatSet = true;
  return kDiOk;
}

i32 DirectInputDevice::i32_SetCooperativeLevel(void* /*window*/, u32 flags) {
  const u32 access = flags & (kDisclExclusive | kDisclNonExclusive);
  const u32 focus = flags & (kDisclForeground | kDisclBackground);
  // Each pair needs exactly one bit: 0x5 (exclusive, foreground) passes, 0x3 has both access bits
  // and 0x1 has no focus bit, so both fail.
  if (access == 0 || access == (kDisclExclusive | kDisclNonExclusive) || focus == 0 ||
      focus == (kDisclForeground | kDisclBackground)) {
    return kDiErrInvalidParam;
  }
  mu32_CooperativeLevel = flags;
  return kDiOk;
}

i32 DirectInputDevice::i32_Acquire() {
  if (!mb_FormatSet) return kDiErrInvalidParam;
  // Presence is tested before the flag, so a device that was acquired and then unplugged answers
  // kDiErrUnplugged instead of kDiFalse. The flag stays set in that case until a poll or read
  // fails or the device is unacquired.
  if (!b_Read(nullptr)) return kDiErrUnplugged;
  if (mb_Acquired) return kDiFalse;
  mb_Acquired = true;
  return kDiOk;
}

i32 DirectInputDevice::i32_Unacquire() {
  if (!mb_Acquired) return kDiFalse;
  mb_Acquired = false;
  return kDiOk;
}

// Fetches no state for later: i32_GetDeviceState reads for itself and does not need a poll first.
// After a loss the answer is kDiErrNotAcquired, even with the joystick back, until i32_Acquire
// succeeds.
i32 DirectInputDevice::i32_Poll() {
  if (!mb_Acquired) return kDiErrNotAcquired;
  if (!b_Read(nullptr)) {
    mb_Acquired = false;
    return kDiErrInputLost;
  }
  return kDiOk;
}

i32 DirectInputDevice::i32_GetDeviceState(u32 size, void* data) {
  if (data == nullptr || size != u32_StateSize()) return kDiErrInvalidParam;
  if (!mb_Acquired) return kDiErrNotAcquired;
  if (me_Kind != Kind::kJoystick) {
    if (b_Read(data)) return kDiOk;
    mb_Acquired = false;
    return kDiErrInputLost;
  }
  // Read into a local record, so a failed read leaves the caller's data untouched and raw axis
  // values never reach it.
  JoyState2 state;
  if (!b_Read(&state)) {
    mb_Acquired = false;
    return kDiErrInputLost;
  }
  // The order is that of the layout offsets, 4 bytes apart, so index i here is the same axis as in
  // i32_AxisOf, the range arrays and kAxisNames.
  i32* axes[kAxes] = {&state.i32_X,  &state.i32_Y,  &state.i32_Z,          &state.i32_Rx,
                      &state.i32_Ry, &state.i32_Rz, &state.ai32_Slider[0], &state.ai32_Slider[1]};
  for (u32 i = 0; i < kAxes; ++i) *axes[i] = i32_Scale(i, *axes[i]);
  std::memcpy(data, &state, sizeof state);
  return kDiOk;
}

i32 DirectInputDevice::i32_AxisOf(u32 offset) {
  // Offset 28 gives 7, the second slider; 32 is the first hat and 6 lies inside an axis, so both
  // give -1.
  return offset % 4 == 0 && offset / 4 < kAxes ? static_cast<i32>(offset / 4) : -1;
}

// Linear from the raw 0..65535 (centre 32767) into [min, max], each half
// on its own so that 0, the centre and 65535 land on min, the middle and max.
i32 DirectInputDevice::i32_Scale(u32 axis, i32 raw) const {
  const i64 lo = mai32_Min[axis];
  const i64 hi = mai32_Max[axis];
  // More than a shortcut: the formula would put the middle at 32767.5 and round a centred 32767 up
  // to 32768. The default range therefore passes raw values through unchanged.
  if (lo == 0 && hi == 65535) return raw;
  const double centre = (static_cast<double>(lo) + static_cast<double>(hi)) / 2.0;
  const double offset = static_cast<double>(raw) - 32767.0;
  // There are 32767 steps below the centre and 32768 above it, hence the two divisors. For a range
  // of -1000 to 1000, raw 0 gives -1000, 32767 gives 0 and 49151 gives 16384 * 1000 / 32768 = 500.
  const double half =
      offset < 0.0 ? (centre - static_cast<double>(lo)) / 32767.0 : (static_cast<double>(hi) - centre) / 32768.0;
  const double rounded = std::round(centre + offset * half);
  // Clamped while still a double, so the conversion to i32 below cannot overflow even if the raw
  // value lies outside 0 to 65535.
  if (rounded <= static_cast<double>(lo)) return static_cast<i32>(lo);
  if (rounded >= static_cast<double>(hi)) return static_cast<i32>(hi);
  return static_cast<i32>(rounded);
}

// Lists the fixed JoyState2 layout without asking the provider, so every joystick shows the same
// objects, even while unplugged. Keyboard and mouse succeed with no calls.
i32 DirectInputDevice::i32_EnumObjects(EnumObjectsCallback callback, void* context, u32 flags) {
  if (callback == nullptr) return kDiErrInvalidParam;
  if (me_Kind != Kind::kJoystick) return kDiOk;
  static const char* const kAxisNames[kAxes] = {"X Axis",     "Y Axis",     "Z Axis",   "X Rotation",
                                                "Y Rotation", "Z Rotation", "Slider 0", "Slider 1"};
  const auto offer = [&](u32 offset, u32 type, const char* name) {
    // kDidftAll is 0 and would match no type in the mask test, so it is checked by itself. A
    // filtered object answers true, which means go on.
    if (flags != kDidftAll && (flags & type) == 0) return true;
    // Lives only for this one call, so a callback that wants to keep the object has to copy it.
    DeviceObjectInstance object{};
    object.u32_Offset = offset;
    object.u32_Type = type;
    std::snprintf(object.az_Name, sizeof object.az_Name, "%s", name);
    return callback(&object, context) != kDiEnumStop;
  };
  for (u32 i = 0; i < kAxes; ++i)
    if (!offer(4 * i, kDidftAxis, kAxisNames[i])) return kDiOk;
  // Hats take offsets 32 to 44 and buttons 48 to 175, one byte each. Their names are all alike, so
  // the offset is what tells them apart.
  for (u32 i = 0; i < 4; ++i)
    if (!offer(32 + 4 * i, kDidftPov, "Hat")) return kDiOk;
  for (u32 i = 0; i < 128; ++i)
    if (!offer(48 + i, kDidftButton, "Button")) return kDiOk;
  return kDiOk;
}

i32 DirectInputDevice::i32_GetProperty(u32 property, DiPropHeader* header) {
  if (header == nullptr || header->u32_HeaderSize != sizeof(DiPropHeader)) return kDiErrInvalidParam;
  if (property == kDiPropVidPid) {
    // The size is checked before the header is cast to the larger record, so the value is not
    // written past a record that declares itself shorter.
    if (header->u32_Size != sizeof(DiPropDword) || header->u32_How != kDiphDevice || header->u32_Object != 0)
      return kDiErrInvalidParam;
    Provider* provider = po_Provider();
    const u32 count = provider->u32_JoystickCount();
    for (u32 i = 0; i < count; ++i) {
      JoystickInfo info;
      // Looked up by identity on each call, because a joystick's index can change as others come
      // and go. An index the provider cannot describe is passed over.
      if (!provider->b_GetJoystick(i, &info) || !(info.st_Instance == mst_Instance)) continue;
      // Vendor 0x1234 and product 0x5678 give 0x56781234.
      reinterpret_cast<DiPropDword*>(header)->u32_Data =
          static_cast<u32>(info.u16_VendorId) | static_cast<u32>(info.u16_ProductId) << 16;
      return kDiOk;
    }
    return kDiErrUnplugged;
  }
  if (property == kDiPropRange) {
    const i32 axis = i32_AxisOf(header->u32_Object);
    if (header->u32_Size != sizeof(DiPropRange) || header->u32_How != kDiphByOffset || axis < 0)
      return kDiErrInvalidParam;
    auto* range = reinterpret_cast<DiPropRange*>(header);
    range->i32_Min = mai32_Min[axis];
    range->i32_Max = mai32_Max[axis];
    return kDiOk;
  }
  return kDiErrInvalidParam;
}

i32 DirectInputDevice::i32_SetProperty(u32 property, const DiPropHeader* header) {
  if (header == nullptr || header->u32_HeaderSize != sizeof(DiPropHeader) || property != kDiPropRange)
    return kDiErrInvalidParam;
  const i32 axis = i32_AxisOf(header->u32_Object);
  if (header->u32_Size != sizeof(DiPropRange) || header->u32_How != kDiphByOffset || axis < 0)
    return kDiErrInvalidParam;
  const auto* range = reinterpret_cast<const DiPropRange*>(header);
  // i32_Scale needs min below max for its clamping to make sense. A refused range leaves the old
  // one in place; an accepted one applies from the next read, acquired or not.
  if (range->i32_Min >= range->i32_Max) return kDiErrInvalidParam;
  mai32_Min[axis] = range->i32_Min;
  mai32_Max[axis] = range->i32_Max;
  return kDiOk;
}

i32 DirectInput::i32_EnumDevices(u32 deviceClass, EnumDevicesCallback callback, void* context, u32 /*flags*/) {
  if (callback == nullptr) return kDiErrInvalidParam;
  // Another class is no error: it succeeds without a single call. Even kDi8DevClassAll goes
  // through the provider's joystick list alone, so the system keyboard and mouse are created by
  // identity instead.
  if (deviceClass != kDi8DevClassAll && deviceClass != kDi8DevClassGameCtrl) return kDiOk;
  Provider* provider = po_Provider();
  const u32 count = provider->u32_JoystickCount();
  for (u32 i = 0; i < count; ++i) {
    JoystickInfo info;
    if (!provider->b_GetJoystick(i, &info)) continue;
    DeviceInstance device;
    device.st_GuidInstance = info.st_Instance;
    device.st_GuidProduct = info.st_Product;
    // Copies the full 260 bytes whatever the name's length, so the provider's arrays must be at
    // least that large.
    std::memcpy(device.az_InstanceName, info.az_InstanceName, sizeof device.az_InstanceName);
    std::memcpy(device.az_ProductName, info.az_ProductName, sizeof device.az_ProductName);
    if (callback(&device, context) == kDiEnumStop) break;
  }
  return kDiOk;
}

i32 DirectInput::i32_CreateDevice(const Guid& instance, DirectInputDevice** device) {
  if (device == nullptr) return kDiErrInvalidParam;
  *device = nullptr;
  // The provider is asked with null data whether the device is there before anything is allocated.
  // The new device takes no reference to this object, so either may be released first; the caller
  // owns the device's one reference.
  Provider* provider = po_Provider();
  DirectInputDevice::Kind kind = DirectInputDevice::Kind::kJoystick;
  if (instance == kGuidSysKeyboard) {
    if (!provider->b_ReadSystemKeyboard(nullptr)) return kDiErrDeviceNotRegistered;
    kind = DirectInputDevice::Kind::kKeyboard;
  } else if (instance == kGuidSysMouse) {
    if (!provider->b_ReadSystemMouse(nullptr)) return kDiErrDeviceNotRegistered;
    kind = DirectInputDevice::Kind::kMouse;
  } else if (!provider->b_ReadJoystick(instance, nullptr)) {
    return kDiErrDeviceNotRegistered;
  }
  *device = new DirectInputDevice(instance, kind);
  return kDiOk;
}

i32 i32_DirectInput8Create(u32 version, DirectInput** out) {
  if (out == nullptr) return kDiErrInvalidParam;
  *out = nullptr;
  // Tested after *out is cleared, so a caller with the wrong version is left with null and not a
  // stale pointer.
  if (version != kDirectInputVersion) return kDiErrOldVersion;
  *out = new DirectInput();
  return kDiOk;
}

}  // namespace pad
