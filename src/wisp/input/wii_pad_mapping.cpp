/*
 * Translates a remote-pad status record into a PadState by reading fields at fixed byte offsets.
 * ApplyKpadRecord goes through the state's setters, while CopyRawVectors writes the motion array
 * directly and unrounded. The two fill different motion vectors, 0 and 1 against 3 and 4, so
 * neither overwrites the other's result.
 */
#include "wisp/input/wii_pad_mapping.h"

#include <cmath>

namespace Wisp::Input {
namespace {

namespace kp = remotepad::kpad;

// Ties a pad button number to its bit in the record's hold word. A hold word of 0x0300 turns on
// buttons 0 and 1 and turns the other remote buttons off.
struct ButtonBit {
  u8 u8_Button;
  u16 u16_Bit;
};
// Button 9 is not driven by the remote; 12 and 13 only with a nunchuk.
constexpr ButtonBit kRemoteButtons[] = {{0, 0x0200}, {1, 0x0100}, {2, 0x0800},  {3, 0x0400},  {4, 0x0004},
                                        {5, 0x0001}, {6, 0x0008}, {7, 0x0002},  {8, 0x1000},  {10, 0x8000},
                                        {11, 0x0010}};
constexpr ButtonBit kNunchukButtons[] = {{12, 0x2000}, {13, 0x4000}};

// The offset is in bytes: x, y and z are consecutive floats at offset, offset + 4 and offset + 8.
void SetRoundedMotion(PadState& state, u32 vector, const remotepad::KPADStatus& record, std::size_t offset) {
  state.SetMotion(vector, f32_RoundUpCents(kp::f32_At(record, offset)), f32_RoundUpCents(kp::f32_At(record, offset + 4)),
                  f32_RoundUpCents(kp::f32_At(record, offset + 8)));
}

}  // namespace

f32 f32_RoundUpCents(f32 x) { return std::ceil(x * 100.0f) / 100.0f; }

void ApplyKpadRecord(PadState& state, const remotepad::KPADStatus& record, u8 extension) {
  if (state.mu8_SubKind != extension) state.mu8_SubKind = extension;
  // Leaving here keeps the buttons, motion and pointer of the last good record; only the sub-kind
  // above has been updated.
  if (record.i8_WpadErr != 0 || record.u8_DevType == kWiiNoDevice) return;
  const u32 hold = kp::u32_Hold(record);
  for (const ButtonBit& b : kRemoteButtons) state.SetButtonOn(b.u8_Button, (hold & b.u16_Bit) != 0);
  SetRoundedMotion(state, 0, record, kp::kAcc);
  state.SetSecondPointer(kp::f32_At(record, kp::kHorizon), kp::f32_At(record, kp::kHorizon + 4));
  state.SetPointer(kp::f32_At(record, kp::kPos), kp::f32_At(record, kp::kPos + 4));
  const u8 valid = kp::u8_At(record, kp::kDpdValid);
  // A distance of -1 marks a record without a valid pointer.
  state.SetAnalog(valid != 0 ? kp::f32_At(record, kp::kDist) : -1.0f);
  state.SetPointerValid(valid);
  if (record.u8_DevType == 1 || record.u8_DevType == 6) {
    for (const ButtonBit& b : kNunchukButtons) state.SetButtonOn(b.u8_Button, (hold & b.u16_Bit) != 0);
    state.SetStick(0, 0, kp::f32_At(record, kp::kExStick));
    state.SetStick(0, 1, kp::f32_At(record, kp::kExStick + 4));
    SetRoundedMotion(state, 1, record, kp::kExAcc);
  }
}

void CopyRawVectors(PadState& state, const remotepad::KPADStatus& record) {
  const std::size_t offsets[2] = {kp::kMplsSpeed, kp::kMplsAngle};
  for (u32 i = 0; i < 2; ++i) {
    const std::size_t o = offsets[i];
    state.mast_Motion[3 + i] = Vector3{kp::f32_At(record, o), kp::f32_At(record, o + 4), kp::f32_At(record, o + 8)};
  }
}

}  // namespace Wisp::Input
