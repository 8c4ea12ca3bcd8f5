// The remote-pad library over the local feed (wisp/net/wpad_tcp.h): KPADInit
// starts the feed and hooks each channel's sampling callback; the callback,
// on the feed's reader thread, reads the sample, turns it into a KPADStatus
// and keeps it in the channel's ring of the 16 newest; KPADRead hands them
// out newest first.
//
// Conversion of a feed sample (the fields this library writes, at the offsets
// below; everything else is 0):
// - held buttons: the sample's button word;
// - acceleration: (raw - zero point) / gravity unit per axis, 0 for a zero
//   unit; the nunchuk's the same way;
// - pointer: the midpoint of pointer objects 0 and 1 on the feed's 1024 x 768
//   camera grid, scaled to -1..1; horizon: the unit vector from object 0 to
//   object 1; distance: kDistanceScale / their separation; all three only
//   when both objects are seen (their byte non-zero), which sets the
//   pointer-valid flag;
// - device type from the feed's probe, error byte -1 when the sample says no
//   device (status code 255), else 0; data format from the feed;
// - nunchuk stick: (byte - 128) / 128.
// The parameter pairs are kept per channel and change nothing here.
#pragma once

#include "platform/remotepad/kpad_status.h"

namespace remotepad::kpad {

constexpr u32 kRingRecords = 16;
constexpr f32 kCameraWidth = 1024.0f;
constexpr f32 kCameraHeight = 768.0f;
constexpr f32 kDistanceScale = 256.0f;

}  // namespace remotepad::kpad

void KPADInit();
// Copies up to `capacity` of the channel's waiting records into `buffer`,
// newest first, empties the ring and re-arms the sampling callback. The
// number of records written (0 for a bad channel or buffer).
i32 KPADRead(i32 channel, remotepad::KPADStatus* buffer, u32 capacity);
void KPADSetPosParam(i32 channel, f32 a, f32 b);
void KPADSetHoriParam(i32 channel, f32 a, f32 b);
void KPADSetDistParam(i32 channel, f32 a, f32 b);
void KPADSetAccParam(i32 channel, f32 a, f32 b);
// The four pairs in the order position, horizontal, distance, acceleration.
void KPADGetParams(i32 channel, f32 out[8]);

// The feed calls under their pad-library names.
i32 WPADProbe(i32 channel, u32* deviceType);
u8 WPADGetSensorBarPosition();
void WPADControlMotor(i32 channel, u32 command);
