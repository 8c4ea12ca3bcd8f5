// The DirectInput-shaped joystick interface: an interface object that lists
// game controllers and creates devices, and devices that are acquired, polled
// and read as JoyState2 records. The joysticks come from the pad provider
// (pad_provider.h); keyboards and mice are not offered here (the window layer
// reads them).
//
// Results are the interface's own numbers: kDiOk and kDiFalse succeed, the
// negative kDiErr* fail. Objects are reference counted (u32_AddRef,
// u32_Release): the release of the last reference deletes them.
//
// A device reads its joystick through its identity, so a joystick that is
// unplugged fails to poll and read (kDiErrInputLost) and to acquire
// (kDiErrUnplugged), and is usable again once plugged back in.
#pragma once

#include "platform/pad/pad_provider.h"
#include "platform/sys/types.h"

namespace pad {

constexpr i32 kDiOk = 0;
constexpr i32 kDiFalse = 1;
constexpr i32 kDiErrNotAcquired = static_cast<i32>(0x8007000Cu);
constexpr i32 kDiErrInputLost = static_cast<i32>(0x8007001Eu);
constexpr i32 kDiErrInvalidParam = static_cast<i32>(0x80070057u);
constexpr i32 kDiErrUnplugged = static_cast<i32>(0x80040209u);
constexpr i32 kDiErrDeviceNotRegistered = static_cast<i32>(0x80040154u);
constexpr i32 kDiErrOldVersion = static_cast<i32>(0x8007047Eu);

constexpr bool b_DiSucceeded(i32 result) { return result >= 0; }

constexpr u32 kDirectInputVersion = 0x0800;

// Device classes and enumeration flags.
constexpr u32 kDi8DevClassAll = 0;
constexpr u32 kDi8DevClassGameCtrl = 4;
constexpr u32 kDiEdflAttachedOnly = 0x1;

// Cooperative levels.
constexpr u32 kDisclExclusive = 0x1;
constexpr u32 kDisclNonExclusive = 0x2;
constexpr u32 kDisclForeground = 0x4;
constexpr u32 kDisclBackground = 0x8;

// Answers of an enumeration callback.
constexpr i32 kDiEnumStop = 0;
constexpr i32 kDiEnumContinue = 1;

// Data formats a device can be given. Only the JoyState2 layout exists here.
enum class DataFormat : u8 { kJoystick2 };

struct DeviceInstance {
  Guid st_GuidInstance;
  Guid st_GuidProduct;
  char az_InstanceName[260];
  char az_ProductName[260];
};

using EnumDevicesCallback = i32 (*)(const DeviceInstance* device, void* context);

namespace detail {
// Reference counting of the interface's objects: created with one reference;
// the last release deletes the object.
template <class T>
class RefCounted {
 public:
  u32 u32_AddRef() { return ++mu32_References; }
  u32 u32_Release() {
    const u32 left = --mu32_References;
    if (left == 0) delete static_cast<T*>(this);
    return left;
  }

 protected:
  RefCounted() = default;
  ~RefCounted() = default;

 private:
  u32 mu32_References = 1;
};
}  // namespace detail

class DirectInputDevice : public detail::RefCounted<DirectInputDevice> {
 public:
  i32 i32_SetDataFormat(DataFormat format);
  // Records the level; kDiErrInvalidParam unless exactly one of exclusive
  // and non-exclusive and one of foreground and background are given (the
  // window is not used: every device here reads in the background).
  i32 i32_SetCooperativeLevel(void* window, u32 flags);
  // kDiOk, or kDiFalse when already acquired; kDiErrInvalidParam before a
  // data format is set, kDiErrUnplugged when the joystick is gone.
  i32 i32_Acquire();
  // kDiOk, or kDiFalse when it was not acquired.
  i32 i32_Unacquire();
  // kDiOk while acquired and attached; kDiErrNotAcquired, or
  // kDiErrInputLost (and the device is no longer acquired).
  i32 i32_Poll();
  // Reads the joystick into `data` (size must be sizeof(JoyState2)); results
  // as i32_Poll, kDiErrInvalidParam for another size.
  i32 i32_GetDeviceState(u32 size, void* data);

 private:
  friend class DirectInput;
  friend class detail::RefCounted<DirectInputDevice>;
  explicit DirectInputDevice(const Guid& instance) : mst_Instance(instance) {}
  ~DirectInputDevice() = default;

  Guid mst_Instance;
  bool mb_FormatSet = false;
  bool mb_Acquired = false;
  u32 mu32_CooperativeLevel = 0;
};

class DirectInput : public detail::RefCounted<DirectInput> {
 public:
  // Calls `callback` with each joystick of the class (game controllers, or
  // all devices) until it answers kDiEnumStop. Only attached devices exist,
  // with or without kDiEdflAttachedOnly.
  i32 i32_EnumDevices(u32 deviceClass, EnumDevicesCallback callback, void* context, u32 flags);
  // A new device for an instance of the enumeration; kDiErrDeviceNotRegistered
  // when no attached joystick has that identity.
  i32 i32_CreateDevice(const Guid& instance, DirectInputDevice** device);

 private:
  friend i32 i32_DirectInput8Create(u32 version, DirectInput** out);
  friend class detail::RefCounted<DirectInput>;
  DirectInput() = default;
  ~DirectInput() = default;
};

// A new interface object; kDiErrOldVersion for a version other than
// kDirectInputVersion, kDiErrInvalidParam for a null out.
i32 i32_DirectInput8Create(u32 version, DirectInput** out);

}  // namespace pad
