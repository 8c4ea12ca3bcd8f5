#include "platform/pad/direct_input.h"

#include <cstring>

namespace pad {

i32 DirectInputDevice::i32_SetDataFormat(DataFormat format) {
  if (format != DataFormat::kJoystick2) return kDiErrInvalidParam;
  mb_FormatSet = true;
  return kDiOk;
}

i32 DirectInputDevice::i32_SetCooperativeLevel(void* /*window*/, u32 flags) {
  const u32 access = flags & (kDisclExclusive | kDisclNonExclusive);
  const u32 focus = flags & (kDisclForeground | kDisclBackground);
  if (access == 0 || access == (kDisclExclusive | kDisclNonExclusive) || focus == 0 ||
      focus == (kDisclForeground | kDisclBackground)) {
    return kDiErrInvalidParam;
  }
  mu32_CooperativeLevel = flags;
  return kDiOk;
}

i32 DirectInputDevice::i32_Acquire() {
  if (!mb_FormatSet) return kDiErrInvalidParam;
  if (!po_Provider()->b_ReadJoystick(mst_Instance, nullptr)) return kDiErrUnplugged;
  if (mb_Acquired) return kDiFalse;
  mb_Acquired = true;
  return kDiOk;
}

i32 DirectInputDevice::i32_Unacquire() {
  if (!mb_Acquired) return kDiFalse;
  mb_Acquired = false;
  return kDiOk;
}

i32 DirectInputDevice::i32_Poll() {
  if (!mb_Acquired) return kDiErrNotAcquired;
  if (!po_Provider()->b_ReadJoystick(mst_Instance, nullptr)) {
    mb_Acquired = false;
    return kDiErrInputLost;
  }
  return kDiOk;
}

i32 DirectInputDevice::i32_GetDeviceState(u32 size, void* data) {
  if (data == nullptr || size != sizeof(JoyState2)) return kDiErrInvalidParam;
  if (!mb_Acquired) return kDiErrNotAcquired;
  JoyState2 state;
  if (!po_Provider()->b_ReadJoystick(mst_Instance, &state)) {
    mb_Acquired = false;
    return kDiErrInputLost;
  }
  std::memcpy(data, &state, sizeof state);
  return kDiOk;
}

i32 DirectInput::i32_EnumDevices(u32 deviceClass, EnumDevicesCallback callback, void* context, u32 /*flags*/) {
  if (callback == nullptr) return kDiErrInvalidParam;
  if (deviceClass != kDi8DevClassAll && deviceClass != kDi8DevClassGameCtrl) return kDiOk;
  Provider* provider = po_Provider();
  const u32 count = provider->u32_JoystickCount();
  for (u32 i = 0; i < count; ++i) {
    JoystickInfo info;
    if (!provider->b_GetJoystick(i, &info)) continue;
    DeviceInstance device;
    device.st_GuidInstance = info.st_Instance;
    device.st_GuidProduct = info.st_Product;
    std::memcpy(device.az_InstanceName, info.az_InstanceName, sizeof device.az_InstanceName);
    std::memcpy(device.az_ProductName, info.az_ProductName, sizeof device.az_ProductName);
    if (callback(&device, context) == kDiEnumStop) break;
  }
  return kDiOk;
}

i32 DirectInput::i32_CreateDevice(const Guid& instance, DirectInputDevice** device) {
  if (device == nullptr) return kDiErrInvalidParam;
  *device = nullptr;
  if (!po_Provider()->b_ReadJoystick(instance, nullptr)) return kDiErrDeviceNotRegistered;
  *device = new DirectInputDevice(instance);
  return kDiOk;
}

i32 i32_DirectInput8Create(u32 version, DirectInput** out) {
  if (out == nullptr) return kDiErrInvalidParam;
  *out = nullptr;
  if (version != kDirectInputVersion) return kDiErrOldVersion;
  *out = new DirectInput();
  return kDiOk;
}

}  // namespace pad
