/*
 * Turns samples from the network feed into KPADStatus records and queues them per channel.
 * KPADInit empties the rings, starts the feed and installs OnSample, which converts each sample on
 * the feed's thread and stores the record. KPADRead drains the ring from the caller's side, so the
 * ring's lock guards everything the two threads share.
 */
#include "platform/remotepad/kpad/kpad.h"

#include <cmath>
#include <cstring>

#include "platform/sys/locks.h"
#include "wisp/net/wpad_tcp.h"

namespace {

using remotepad::KPADStatus;
namespace kp = remotepad::kpad;

// The newest record sits just before u32_Next. With u32_Next 2 and u32_Count 3, the waiting
// records are at 1, 0 and 15, newest first.
struct ChannelRing {
  sys::Mutex m_Lock;
  KPADStatus ast_Records[kp::kRingRecords];
  u32 u32_Next = 0;   // where the next record goes
  u32 u32_Count = 0;  // records waiting (at most kRingRecords)
  // Pair p lies at 2p and 2p + 1 and starts as 0, 1; KPADInit leaves the pairs alone.
  f32 af32_Params[8] = {0, 1, 0, 1, 0, 1, 0, 1};
};

ChannelRing g_Rings[4];

bool b_ValidChannel(i32 channel) { return channel >= 0 && channel < 4; }

using kp::PutF32;
void Put(KPADStatus& s, std::size_t offset, const void* value, std::size_t size) {
  kp::PutBytes(s, offset, value, size);
}

void ConvertAcc(KPADStatus& s, std::size_t offset, const i16 raw[3], const i16 zero[3], const i16 unit[3]) {
  for (int i = 0; i < 3; ++i) {
    // The zero test avoids a division by zero. Raw 612 with zero point 512 and unit 100 gives 1.0.
    const f32 value = unit[i] == 0 ? 0.0f : static_cast<f32>(raw[i] - zero[i]) / static_cast<f32>(unit[i]);
    PutF32(s, offset + 4 * static_cast<std::size_t>(i), value);
  }
}

void Convert(i32 channel, const WPADTCP_Sample& sample, KPADStatus& s) {
  // Clearing first lets the branches below skip fields, which then read as 0.
  std::memset(&s, 0, sizeof(s));
  const u32 hold = sample.u16_Buttons;
  Put(s, kp::kHold, &hold, sizeof(hold));
  i16 unit[3] = {0, 0, 0};
  i16 zero[3] = {0, 0, 0};
  WPADTCP_GetGravityUnit(channel, 0, unit);
  WPADTCP_GetZeroPoint(channel, zero);
  ConvertAcc(s, kp::kAcc, sample.ai16_Acc, zero, unit);
  const WPADTCP_PointerObject& a = sample.ast_Pointer[0];
  const WPADTCP_PointerObject& b = sample.ast_Pointer[1];
  const bool b_Valid = a.u8_Value != 0 && b.u8_Value != 0;
  if (b_Valid) {
    const f32 mx = (static_cast<f32>(a.i16_X) + static_cast<f32>(b.i16_X)) * 0.5f;
    const f32 my = (static_cast<f32>(a.i16_Y) + static_cast<f32>(b.i16_Y)) * 0.5f;
    // Objects at (256, 384) and (768, 384) have their midpoint at (512, 384), which gives position
    // (0, 0), horizon (1, 0) and distance 256 / 512 = 0.5.
    PutF32(s, kp::kPos, mx / (kp::kCameraWidth * 0.5f) - 1.0f);
    PutF32(s, kp::kPos + 4, my / (kp::kCameraHeight * 0.5f) - 1.0f);
    const f32 dx = static_cast<f32>(b.i16_X - a.i16_X);
    const f32 dy = static_cast<f32>(b.i16_Y - a.i16_Y);
    const f32 separation = std::sqrt(dx * dx + dy * dy);
    // Two objects on the same spot have no direction: horizon and distance stay 0, while the
    // position and the valid flag are still set.
    if (separation > 0.0f) {
      PutF32(s, kp::kHorizon, dx / separation);
      PutF32(s, kp::kHorizon + 4, dy / separation);
      PutF32(s, kp::kDist, kp::kDistanceScale / separation);
    }
  }
  const i8 valid = b_Valid ? 1 : 0;
  Put(s, kp::kDpdValid, &valid, 1);
  const u8 format = static_cast<u8>(WPADTCP_u32_GetDataFormat(channel));
  Put(s, kp::kDataFormat, &format, 1);
  // Preset so that a probe which writes no type reads as no device.
  u32 type = remotepad::kDevTypeNone;
  WPADTCP_s32_Probe(channel, &type);
  s.u8_DevType = static_cast<u8>(type);
  s.i8_WpadErr = sample.u8_StatusCode == 255 ? remotepad::kWpadErrNoController : 0;
  if (type == 1) {
    // Byte 0 gives -1, 128 gives 0 and 255 gives about 0.992.
    PutF32(s, kp::kExStick, (static_cast<f32>(sample.u8_StickX) - 128.0f) / 128.0f);
    PutF32(s, kp::kExStick + 4, (static_cast<f32>(sample.u8_StickY) - 128.0f) / 128.0f);
    ConvertAcc(s, kp::kExAcc, sample.ai16_NunchukAcc, zero, unit);
  }
}

// On the feed's reader thread, once per stored sample.
void OnSample(i32 channel) {
  if (!b_ValidChannel(channel)) return;
  WPADTCP_Sample sample;
  std::memset(&sample, 0, sizeof(sample));
  WPADTCP_Read(channel, &sample);
  KPADStatus record;
  Convert(channel, sample, record);
  ChannelRing& ring = g_Rings[channel];
  // Locked only after the conversion, so a reader never waits for the feed calls made in Convert.
  sys::ScopedLock<sys::Mutex> hold(ring.m_Lock);
  ring.ast_Records[ring.u32_Next] = record;
  ring.u32_Next = (ring.u32_Next + 1) % kp::kRingRecords;
  // In a full ring the new record has replaced the oldest one, so the count stays at 16.
  if (ring.u32_Count < kp::kRingRecords) ++ring.u32_Count;
}

void SetPair(i32 channel, u32 pair, f32 a, f32 b) {
  if (!b_ValidChannel(channel)) return;
  ChannelRing& ring = g_Rings[channel];
  sys::ScopedLock<sys::Mutex> hold(ring.m_Lock);
  // The pair number is not checked here; callers must pass 0 to 3.
  ring.af32_Params[2 * pair] = a;
  ring.af32_Params[2 * pair + 1] = b;
}

}  // namespace

void KPADInit() {
  for (ChannelRing& ring : g_Rings) {
    sys::ScopedLock<sys::Mutex> hold(ring.m_Lock);
    ring.u32_Count = 0;
    ring.u32_Next = 0;
  }
  WPADTCP_Init();
  for (i32 channel = 0; channel < 4; ++channel) WPADTCP_p_SetSamplingCallback(channel, &OnSample);
}

i32 KPADRead(i32 channel, KPADStatus* buffer, u32 capacity) {
  if (!b_ValidChannel(channel)) return 0;
  // Messages 2 and 3 of the feed clear the callback: set it on every read.
  WPADTCP_p_SetSamplingCallback(channel, &OnSample);
  ChannelRing& ring = g_Rings[channel];
  sys::ScopedLock<sys::Mutex> hold(ring.m_Lock);
  u32 written = 0;
  if (buffer) {
    for (; written < capacity && written < ring.u32_Count; ++written) {
      // Adding kRingRecords first keeps the unsigned value from wrapping below 0: u32_Next 0 gives
      // index 15 for the newest record.
      const u32 index = (ring.u32_Next + kp::kRingRecords - 1 - written) % kp::kRingRecords;
      buffer[written] = ring.ast_Records[index];
    }
  }
  // Records that did not fit the buffer are dropped too, and a null buffer just empties the ring.
  ring.u32_Count = 0;
  return static_cast<i32>(written);
}

void KPADSetPosParam(i32 channel, f32 a, f32 b) { SetPair(channel, 0, a, b); }
void KPADSetHoriParam(i32 channel, f32 a, f32 b) { SetPair(channel, 1, a, b); }
void KPADSetDistParam(i32 channel, f32 a, f32 b) { SetPair(channel, 2, a, b); }
void KPADSetAccParam(i32 channel, f32 a, f32 b) { SetPair(channel, 3, a, b); }

void KPADGetParams(i32 channel, f32 out[8]) {
  if (!b_ValidChannel(channel) || !out) return;
  ChannelRing& ring = g_Rings[channel];
  sys::ScopedLock<sys::Mutex> hold(ring.m_Lock);
  std::memcpy(out, ring.af32_Params, sizeof(ring.af32_Params));
}

i32 WPADProbe(i32 channel, u32* deviceType) { return WPADTCP_s32_Probe(channel, deviceType); }
u8 WPADGetSensorBarPosition() { return WPADTCP_u8_GetSensorBarPosition(); }
void WPADControlMotor(i32 channel, u32 command) { WPADTCP_ControlMotor(channel, command); }
