// The optional remote-pad driver library: its 46 entries bound into one
// table, and a forwarding function for each (namespace Devkit, named after
// the entry without "Wrap"). Every entry is optional: a forwarding function
// whose entry is not bound returns its default (the two reads -2, the float
// queries 0.0, every other 0) and nothing else happens.
//
// The input device manager's shadow builds the binding and publishes it as
// the process-wide one, which the forwarding functions use.
#pragma once

#include "platform/sys/types.h"

namespace Wisp::Input {

// X(slot, name, result, default, parameters, arguments)
// clang-format off
#define WISP_WIIMOTE_ENTRIES(X)                                                                            \
  X(1, KPADRead, i32, -2, (i32 channel, void* samples, u32 capacity), (channel, samples, capacity))         \
  X(2, KPADReadEx, i32, -2, (i32 channel, void* samples, u32 capacity, i32* error),                        \
    (channel, samples, capacity, error))                                                                   \
  X(3, KPADInit, i32, 0, (), ())                                                                           \
  X(4, KPADEnableAimingMode, i32, 0, (i32 channel), (channel))                                             \
  X(5, KPADSetPosParam, i32, 0, (i32 channel, f32 a, f32 b), (channel, a, b))                              \
  X(6, KPADSetDistParam, i32, 0, (i32 channel, f32 a, f32 b), (channel, a, b))                             \
  X(7, KPADSetAccParam, i32, 0, (i32 channel, f32 a, f32 b), (channel, a, b))                              \
  X(8, KPADSetHoriParam, i32, 0, (i32 channel, f32 a, f32 b), (channel, a, b))                             \
  X(9, WPADRegisterAllocator, i32, 0, (void* allocate, void* release), (allocate, release))                \
  X(10, WPADControlMotor, i32, 0, (i32 channel, u32 command), (channel, command))                          \
  X(12, WPADGetSensorBarPosition, u8, 0, (), ())                                                           \
  X(13, KMPLSRead, i32, 0, (i32 channel, void* samples, u32 capacity), (channel, samples, capacity))       \
  X(14, KPADGetUnifiedWpadStatus, i32, 0, (i32 channel, void* status, u32 count), (channel, status, count)) \
  X(15, KPADEnableMpls, i32, 0, (i32 channel, u8 mode), (channel, mode))                                   \
  X(16, KPADDisableMpls, i32, 0, (i32 channel), (channel))                                                 \
  X(17, KMPLSIsEnableZeroPlay, f32, 0.0f, (i32 channel), (channel))                                        \
  X(18, KMPLSIsEnableZeroDrift, f32, 0.0f, (i32 channel), (channel))                                       \
  X(19, KMPLSIsEnableDirRevise, f32, 0.0f, (i32 channel), (channel))                                       \
  X(20, KMPLSIsEnableAccRevise, f32, 0.0f, (i32 channel), (channel))                                       \
  X(21, KMPLSIsEnableDpdRevise, f32, 0.0f, (i32 channel), (channel))                                       \
  X(22, KMPLSGetZeroPlayParam, i32, 0, (i32 channel, f32* values), (channel, values))                      \
  X(23, KMPLSGetZeroDriftParam, i32, 0, (i32 channel, f32* values), (channel, values))                     \
  X(24, KMPLSGetDirReviseParam, i32, 0, (i32 channel, f32* values), (channel, values))                     \
  X(25, KMPLSGetAccReviseParam, i32, 0, (i32 channel, f32* values), (channel, values))                     \
  X(26, KMPLSGetDpdReviseParam, i32, 0, (i32 channel, f32* values), (channel, values))                     \
  X(27, KMPLSEnableZeroPlay, i32, 0, (i32 channel), (channel))                                             \
  X(28, KMPLSDisableZeroPlay, i32, 0, (i32 channel), (channel))                                            \
  X(29, KMPLSSetZeroPlayParam, i32, 0, (i32 channel, f32 a), (channel, a))                                 \
  X(30, KMPLSInitZeroPlayParam, i32, 0, (i32 channel), (channel))                                          \
  X(31, KMPLSEnableZeroDrift, i32, 0, (i32 channel), (channel))                                            \
  X(32, KMPLSDisableZeroDrift, i32, 0, (i32 channel), (channel))                                           \
  X(33, KMPLSSetZeroDriftParam, i32, 0, (i32 channel, f32 a, i32 count, f32 b), (channel, a, count, b))    \
  X(34, KMPLSInitZeroDriftParam, i32, 0, (i32 channel), (channel))                                         \
  X(35, KMPLSEnableDirRevise, i32, 0, (i32 channel), (channel))                                            \
  X(36, KMPLSDisableDirRevise, i32, 0, (i32 channel), (channel))                                           \
  X(37, KMPLSSetDirReviseParam, i32, 0, (i32 channel, f32 a), (channel, a))                                \
  X(38, KMPLSInitDirReviseParam, i32, 0, (i32 channel), (channel))                                         \
  X(39, KMPLSEnableAccRevise, i32, 0, (i32 channel), (channel))                                            \
  X(40, KMPLSDisableAccRevise, i32, 0, (i32 channel), (channel))                                           \
  X(41, KMPLSSetAccReviseParam, i32, 0, (i32 channel, f32 a, f32 b), (channel, a, b))                      \
  X(42, KMPLSInitAccReviseParam, i32, 0, (i32 channel), (channel))                                         \
  X(43, KMPLSEnableDpdRevise, i32, 0, (i32 channel), (channel))                                            \
  X(44, KMPLSDisableDpdRevise, i32, 0, (i32 channel), (channel))                                           \
  X(45, KMPLSSetDpdReviseParam, i32, 0, (i32 channel, f32 a), (channel, a))                                \
  X(46, KMPLSInitDpdReviseParam, i32, 0, (i32 channel), (channel))
// clang-format on

class WiimoteDriverBinding {
 public:
  static constexpr u32 kEntries = 46;
  static constexpr u32 kShutdownSlot = 11;
  // The entry names, in slot order (slot n at index n - 1).
  static const char* const kEntryNames[kEntries];

  // Opens the driver library (platform/remotepad) and looks up every entry;
  // never fails.
  WiimoteDriverBinding();
  // Calls the shutdown entry when bound, then closes the library.
  ~WiimoteDriverBinding();
  WiimoteDriverBinding(const WiimoteDriverBinding&) = delete;
  WiimoteDriverBinding& operator=(const WiimoteDriverBinding&) = delete;

  bool IsLoaded() const { return mp_Module != nullptr; }
  // The entry of a slot (1..46), null when not bound.
  void* GetEntry(u32 slot) const { return slot >= 1 && slot <= kEntries ? mapv_Entries[slot - 1] : nullptr; }

 private:
  void* mp_Module = nullptr;
  void* mapv_Entries[kEntries] = {};
};
using WiimoteLibrary = WiimoteDriverBinding;

void SetWiimoteDriverBinding(WiimoteDriverBinding* binding);
WiimoteDriverBinding* GetWiimoteDriverBinding();

namespace Devkit {
#define WISP_WIIMOTE_DECLARE(slot, name, result, fallback, parameters, arguments) result name parameters;
WISP_WIIMOTE_ENTRIES(WISP_WIIMOTE_DECLARE)
#undef WISP_WIIMOTE_DECLARE
}  // namespace Devkit

}  // namespace Wisp::Input
