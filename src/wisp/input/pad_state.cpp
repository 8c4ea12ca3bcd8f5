/*
 * Holds the input values of one pad and notes in a flag word which kinds of value changed. The
 * setters store a value only when it differs from the one held, then raise the matching flag; they
 * never lower a change flag, so the flags accumulate until the owner clears them. Stick values are
 * filtered on the way in, whereas the record functions overwrite fields directly.
 */
#include "wisp/input/pad_state.h"

#include <cmath>
#include <cstring>

namespace Wisp::Input {

PadState::PadState() {
  // The flags start at 0, so Reset takes its button branch and a new state begins with 0x8001.
  SetDeadZones(0.0f, 0.0f);
  SetLimits(1.0f, 1.0f);
  Reset();
}

void PadState::Reset() {
  // SetButton drops this flag at the first non-zero byte, so repeated resets of an idle pad do not
  // report a button change again. The fields below are zeroed without raising a flag; dead zones,
  // limits and settings survive.
  if ((mu32_Flags & kNoButton) == 0) {
    for (u8& b : mau8_Buttons) b = 0;
    mu32_Flags |= kButtonChanged | kNoButton;
  }
  mast_Sticks[0] = mast_Sticks[1] = Vector2{};
  mast_Accelerations[0] = mast_Accelerations[1] = Vector3{};
  mst_Pointer = Vector2{};
  mf32_PointerScalar = 0.0f;
  mu8_PointerValid = 0;
  mu8_SubKind = 0;
  mst_PointerDirection = Vector2{};
  mast_Motion[0] = mast_Motion[1] = Vector3{};
}

f32 PadState::f32_Filter(f32 value, f32 deadZone, f32 limit) {
  const f32 magnitude = std::fabs(value);
  // Both comparisons are strict, so a value exactly on a threshold passes unchanged. With dead
  // zone 0.2 and limit 0.9, 0.1 gives 0, 0.5 stays 0.5 and -0.95 gives -1.
  if (magnitude < deadZone) return 0.0f;
  if (magnitude > limit) return value < 0.0f ? -1.0f : 1.0f;
  return value;
}

void PadState::SetStick(u32 stick, u32 axis, f32 value) {
  if (stick >= 2 || axis >= 2) return;
  const Vector2& dead = mast_DeadZones[stick];
  const Vector2& limit = mast_Limits[stick];
  const f32 filtered = axis == 0 ? f32_Filter(value, dead.x, limit.x) : f32_Filter(value, dead.y, limit.y);
  f32& field = axis == 0 ? mast_Sticks[stick].x : mast_Sticks[stick].y;
  // The filtered values are compared, so jitter inside the dead zone raises no flag.
  if (field == filtered) return;
  field = filtered;
  mu32_Flags |= kStickChanged;
}

void PadState::SetMotion(u32 vector, f32 x, f32 y, f32 z) {
  if (vector < 2) StoreValue(mast_Accelerations[vector], Vector3{x, y, z});
}
void PadState::SetPointer(f32 x, f32 y) { StoreValue(mst_Pointer, Vector2{x, y}); }
void PadState::SetSecondPointer(f32 x, f32 y) { StoreValue(mst_PointerDirection, Vector2{x, y}); }
void PadState::SetAnalog(f32 value) { StoreValue(mf32_PointerScalar, value); }
void PadState::SetPointerValid(u8 valid) { StoreValue(mu8_PointerValid, valid); }
void PadState::SetSubKind(u8 value) { StoreValue(mu8_SubKind, value); }

void PadState::SetButton(u32 index, u8 value) {
  if (index >= kButtons || mau8_Buttons[index] == value) return;
  mau8_Buttons[index] = value;
  mu32_Flags |= kButtonChanged;
  // Releasing the last button does not bring the flag back; only Reset sets it.
  if (value != 0) mu32_Flags &= ~kNoButton;
}

void PadState::SetButtons(const u8 values[kButtons]) {
  for (u32 i = 0; i < kButtons; ++i) SetButton(i, values[i]);
}

void PadState::MergeButtons(const u8* source, const ButtonPair* mapping, u32 pairs) {
  // Skipping zero bytes lets several sources share one target without an idle one releasing it; if
  // two are non-zero, the later pair wins.
  for (u32 i = 0; i < pairs; ++i)
    if (source[mapping[i].u8_Source] != 0) SetButton(mapping[i].u8_Target, source[mapping[i].u8_Source]);
}

void PadState::SetDeadZones(f32 x, f32 y) {
  SetDeadZone(0, x, y);
  SetDeadZone(1, x, y);
}
void PadState::SetDeadZone(u32 stick, f32 x, f32 y) {
  // The stored stick value is not filtered again; new thresholds apply from the next SetStick.
  if (stick < 2) mast_DeadZones[stick] = Vector2{x, y};
}
void PadState::SetLimits(f32 x, f32 y) {
  SetLimit(0, x, y);
  SetLimit(1, x, y);
}
void PadState::SetLimit(u32 stick, f32 x, f32 y) {
  if (stick < 2) mast_Limits[stick] = Vector2{x, y};
}

void PadState::ApplyRecordA(const u32 record[15]) {
  f32 values[15];
  // Copying the bytes reinterprets the words as floats without converting them numerically.
  std::memcpy(values, record, sizeof values);
  mast_Sticks[0] = Vector2{values[0], values[1]};
  mast_Sticks[1] = Vector2{values[2], values[3]};
  mast_Accelerations[0] = Vector3{values[4], values[5], values[6]};
  mast_Accelerations[1] = Vector3{values[7], values[8], values[9]};
  mst_Pointer = Vector2{values[10], values[11]};
  mf32_PointerScalar = values[12];
  mst_PointerDirection = Vector2{values[13], values[14]};
}

void PadState::ApplyRecordB(const u32 record[15]) {
  ApplyRecordA(record);
  mu32_Flags = record[0];
}

bool PadState::Equals(const PadState& other) const {
  // Flags, pointer validity, sub-kind, thresholds and settings are left out, so states that differ
  // only there count as equal.
  for (u32 i = 0; i < kButtons; ++i)
    if (mau8_Buttons[i] != other.mau8_Buttons[i]) return false;
  return mast_Sticks[0] == other.mast_Sticks[0] && mast_Sticks[1] == other.mast_Sticks[1] &&
         mast_Accelerations[0] == other.mast_Accelerations[0] && mast_Accelerations[1] == other.mast_Accelerations[1] &&
         mst_Pointer == other.mst_Pointer && mf32_PointerScalar == other.mf32_PointerScalar &&
         mst_PointerDirection == other.mst_PointerDirection;
}

}  // namespace Wisp::Input
