// The DirectInput-shaped joystick interface: an interface object that lists
// game controllers and creates devices, and devices that are acquired, polled
// and read as JoyState2 records. The joysticks come from the pad provider
// (pad_provider.h), and so do the system keyboard and mouse (kGuidSysKeyboard,
// kGuidSysMouse) when the provider offers them (the SDL provider reads them
// from the window layer); the engine itself reads keys and the mouse through
// the window layer directly.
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

// Data formats a device can be given: JoyState2 for joysticks, 256 key
// bytes for the system keyboard, MouseState2 for the system mouse.
enum class DataFormat : u8 { kJoystick2, kKeyboard, kMouse2 };

// The system keyboard and mouse, created by these identities.
extern const Guid kGuidSysKeyboard;
extern const Guid kGuidSysMouse;

// Properties (i32_GetProperty, i32_SetProperty): a header, then the value.
// How the header's object word is read.
constexpr u32 kDiphDevice = 0;    // the whole device (object word 0)
constexpr u32 kDiphByOffset = 1;  // the object at that offset of the data format
// Property ids.
constexpr u32 kDiPropRange = 4;    // DiPropRange: an axis' range
constexpr u32 kDiPropVidPid = 24;  // DiPropDword, read only: vendor id low 16 bits, product id high 16

struct DiPropHeader {
  u32 u32_Size;        // of the whole property record
  u32 u32_HeaderSize;  // 16
  u32 u32_Object;
  u32 u32_How;
};
struct DiPropDword {
  DiPropHeader st_Header;
  u32 u32_Data;
};
struct DiPropRange {
  DiPropHeader st_Header;
  i32 i32_Min;
  i32 i32_Max;
};

// Object kinds of an enumeration (i32_EnumObjects) and its filter.
constexpr u32 kDidftAll = 0;
constexpr u32 kDidftAxis = 0x3;
constexpr u32 kDidftButton = 0xC;
constexpr u32 kDidftPov = 0x10;

// One object of a device: its offset in the JoyState2 layout and its kind.
struct DeviceObjectInstance {
  u32 u32_Offset;
  u32 u32_Type;
  char az_Name[32];
};
using EnumObjectsCallback = i32 (*)(const DeviceObjectInstance* object, void* context);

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
  // as i32_Poll, kDiErrInvalidParam for another size. Axes and sliders are
  // scaled into the range set for them (0 to 65535 when none was set).
  i32 i32_GetDeviceState(u32 size, void* data);
  // Calls `callback` with the joystick's objects of the kinds in `flags`
  // (kDidftAll: every one): the six axes and two sliders, the four hats and
  // the 128 buttons, in layout order, until it answers kDiEnumStop.
  i32 i32_EnumObjects(EnumObjectsCallback callback, void* context, u32 flags);
  // kDiPropVidPid (whole device) and kDiPropRange (by offset of an axis or
  // slider); kDiErrInvalidParam for a bad header, object or property.
  i32 i32_GetProperty(u32 property, DiPropHeader* header);
  // kDiPropRange only, by offset of an axis or slider, min < max.
  i32 i32_SetProperty(u32 property, const DiPropHeader* header);

 private:
  friend class DirectInput;
  friend class detail::RefCounted<DirectInputDevice>;
  enum class Kind : u8 { kJoystick, kKeyboard, kMouse };
  DirectInputDevice(const Guid& instance, Kind kind) : mst_Instance(instance), me_Kind(kind) {}
  // Whether the device is there, and its state into `data` (may be null).
  bool b_Read(void* data);
  u32 u32_StateSize() const;
  ~DirectInputDevice() = default;

  // The range of axis and slider i (offset 4 × i).
  static constexpr u32 kAxes = 8;
  static i32 i32_AxisOf(u32 offset);
  i32 i32_Scale(u32 axis, i32 raw) const;

  Guid mst_Instance;
  Kind me_Kind;
  i32 mai32_Min[kAxes] = {0, 0, 0, 0, 0, 0, 0, 0};
  i32 mai32_Max[kAxes] = {65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535};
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
