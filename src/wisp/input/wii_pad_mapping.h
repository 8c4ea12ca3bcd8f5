// How one remote-pad status record becomes a pad state: the button table,
// accelerations rounded up to two decimals, the pointer fields and the
// nunchuk extension.
#pragma once

#include "platform/remotepad/kpad_status.h"
#include "wisp/input/pad_state.h"

namespace Wisp::Input {

// Device type that reads as no device here.
constexpr u8 kWiiNoDevice = 255;

// x rounded up to two decimals: ceil(x * 100) / 100 (0.123 -> 0.13,
// -0.123 -> -0.12).
f32 f32_RoundUpCents(f32 x);

// Applies `record` to `state`: the extension byte becomes the sub-kind
// (no change flag); a record with its error byte set or of no device stops
// there; otherwise buttons, motion, pointer, distance and, for a nunchuk
// (device types 1 and 6), buttons 12 and 13, stick 0 and motion vector 1.
void ApplyKpadRecord(PadState& state, const remotepad::KPADStatus& record, u8 extension);

// Copies the record's further vectors as they are, without change flags: the
// MotionPlus angular speed and angle into the state's motion vectors 3 and 4.
void CopyRawVectors(PadState& state, const remotepad::KPADStatus& record);

}  // namespace Wisp::Input
