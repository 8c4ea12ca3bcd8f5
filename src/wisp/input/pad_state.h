// The state record every game pad fills once per update, and that the time
// filters copy whole to compare frames.
//
// Flags: 0x8000 a button changed, 0x4000 a stick changed, 0x2000 a motion,
// pointer or analog value changed (during the current update); 0x0001 set by
// Reset and cleared when any button becomes non-zero.
//
// Stick values pass a per-axis filter: 0 below the dead zone, +1 or -1 above
// the saturation (limit), the value itself otherwise (no rescaling).
#pragma once

#include "platform/sys/types.h"

namespace Wisp::Input {

struct Vector2 {
  f32 x = 0.0f, y = 0.0f;
  bool operator==(const Vector2&) const = default;
};
struct Vector3 {
  f32 x = 0.0f, y = 0.0f, z = 0.0f;
  bool operator==(const Vector3&) const = default;
};

// One correction setting of a remote: what is in force (read back from the
// driver) and what was asked for. Request flags: bit 1 an enable state was
// asked for, bit 0 the state asked for, bit 2 a value was asked for. The
// value is one float (settings 0, 2, 4) or three (settings 1 and 3).
struct CorrectionSetting {
  u8 u8_Enabled = 0;
  Vector3 st_Value;
  u32 u32_Requests = 0;
  Vector3 st_Requested;
};

class PadState {
 public:
  static constexpr u32 kButtons = 22;
  static constexpr u32 kButtonChanged = 0x8000;
  static constexpr u32 kStickChanged = 0x4000;
  static constexpr u32 kValueChanged = 0x2000;
  static constexpr u32 kNoButton = 0x0001;
  static constexpr u32 kAnyChange = kButtonChanged | kStickChanged | kValueChanged;

  PadState();

  // Unless flag 0x0001 is set, clears the buttons and sets 0x8001; then
  // clears the sticks, accelerations, pointer fields, sub-kind byte and the
  // first two motion vectors.
  void Reset();

  // Through the dead-zone filter; flag 0x4000 when the stored value changes.
  void SetStick(u32 stick, u32 axis, f32 value);
  // Store when different, flag 0x2000.
  void SetMotion(u32 vector, f32 x, f32 y, f32 z);
  void SetPointer(f32 x, f32 y);
  void SetSecondPointer(f32 x, f32 y);
  void SetAnalog(f32 value);
  void SetPointerValid(u8 valid);
  void SetSubKind(u8 value);
  // Store when different, flag 0x8000; a non-zero byte clears 0x0001.
  void SetButton(u32 index, u8 value);
  void SetButtonOn(u32 index, bool on) { SetButton(index, on ? 255 : 0); }
  void SetButtons(const u8 values[kButtons]);
  // For each (source, target) pair, a non-zero source byte is applied to the
  // target button as SetButtons does; zero bytes are skipped.
  struct ButtonPair {
    u8 u8_Source;
    u8 u8_Target;
  };
  void MergeButtons(const u8* source, const ButtonPair* mapping, u32 pairs);

  void SetDeadZones(f32 x, f32 y);
  void SetDeadZone(u32 stick, f32 x, f32 y);
  void SetLimits(f32 x, f32 y);
  void SetLimit(u32 stick, f32 x, f32 y);
  // The filter itself: 0 below `deadZone`, the sign above `limit`.
  static f32 f32_Filter(f32 value, f32 deadZone, f32 limit);

  bool AnyChanged() const { return (mu32_Flags & kAnyChange) != 0; }
  bool ButtonsChanged() const { return (mu32_Flags & kButtonChanged) != 0; }
  bool SticksChanged() const { return (mu32_Flags & kStickChanged) != 0; }
  bool ValuesChanged() const { return (mu32_Flags & kValueChanged) != 0; }
  void ClearChanged() { mu32_Flags &= ~kAnyChange; }
  u32 GetFlags() const { return mu32_Flags; }
  void SetFlags(u32 flags) { mu32_Flags = flags; }

  void SetSettingIndex(i32 value) { mi32_SettingIndex = value; }
  void ClearSettingIndex() { mi32_SettingIndex = -1; }

  // A platform record of fifteen 32-bit words: both sticks, both
  // accelerations, the pointer, its scalar and its direction, in record
  // order. The second form also takes the record's first word as the flags.
  void ApplyRecordA(const u32 record[15]);
  void ApplyRecordB(const u32 record[15]);

  // Buttons, sticks, accelerations, pointer, scalar and pointer direction.
  bool Equals(const PadState& other) const;
  void CopyFrom(const PadState& other) { *this = other; }

  // The fields, in record order.
  u32 mu32_Flags = 0;
  Vector2 mast_Sticks[2];
  Vector3 mast_Accelerations[2];
  Vector2 mst_Pointer;
  f32 mf32_PointerScalar = 0.0f;
  u8 mu8_PointerValid = 0;
  u8 mu8_SubKind = 0;  // the second flag byte
  Vector2 mst_PointerDirection;
  Vector2 mast_DeadZones[2];
  Vector2 mast_Limits[2];
  u8 mau8_Buttons[kButtons] = {};
  Vector3 mast_Motion[5];
  i32 mi32_SettingIndex = -1;
  CorrectionSetting mast_Settings[5];
  Vector2 mast_Pairs[4];

 private:
  template <class T>
  void StoreValue(T& field, const T& value) {
    if (field == value) return;
    field = value;
    mu32_Flags |= kValueChanged;
  }
};

}  // namespace Wisp::Input
