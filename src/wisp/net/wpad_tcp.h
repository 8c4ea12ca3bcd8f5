// The remote-pad feed: remote status and samples arrive from a companion
// process on this machine over TCP (127.0.0.1, port 4242 unless set), and
// commands go back. One reader thread owns the socket, stores status and
// samples, runs the pad library's sampling callback and sends the queued
// commands; every other operation runs on the caller's thread and only touches
// memory.
//
// Wire (little-endian, the feed is the client): each peer message starts with
// a kind byte: 1 settings (byte sensor-bar position, u32 motor flag), 2..7
// status messages (76-byte status body), 8 sample (u32 channel, then 0, 42 or
// 50 bytes by the channel's device type, laid out as WPADTCP_Sample: each
// pointer object takes 8 bytes, its last byte is ignored and stored as 0). Commands are 12 bytes: u32 kind,
// channel, value. A kind outside 1..8, a channel outside 0..3, a closed peer or
// a message whose rest does not arrive within a second closes the connection;
// there is no reconnection until the feed is started again.
#pragma once

#include <cstddef>

#include "platform/sys/types.h"

// A sample as the pad library reads it: 50 bytes; the nunchuk fields (from
// byte 42) exist only for a remote with nunchuk (device type 1).
struct WPADTCP_PointerObject {
  i16 i16_X;
  i16 i16_Y;
  i16 i16_Z;
  u8 u8_Value;
  u8 u8_Zero;
};
struct WPADTCP_Sample {
  u16 u16_Buttons;
  i16 ai16_Acc[3];
  WPADTCP_PointerObject ast_Pointer[4];
  u8 u8_ExtensionKind;
  u8 u8_StatusCode;  // 255: no device
  i16 ai16_NunchukAcc[3];
  u8 u8_StickX;
  u8 u8_StickY;
};
static_assert(sizeof(WPADTCP_Sample) == 50 && offsetof(WPADTCP_Sample, ast_Pointer) == 8 &&
              offsetof(WPADTCP_Sample, u8_ExtensionKind) == 40 && offsetof(WPADTCP_Sample, ai16_NunchukAcc) == 42 &&
              offsetof(WPADTCP_Sample, u8_StickY) == 49);

constexpr u32 kWPADTCP_Port = 4242;
constexpr u32 kWPADTCP_NoDevice = 253;
constexpr u32 kWPADTCP_MaxStoredSamples = 64;

// Connection status.
constexpr u32 kWPADTCP_Idle = 0;
constexpr u32 kWPADTCP_Starting = 1;
constexpr u32 kWPADTCP_Closed = 2;
constexpr u32 kWPADTCP_Connected = 3;
constexpr u32 kWPADTCP_Stopping = 4;

// Command kinds.
constexpr u32 kWPADTCP_CommandDataFormat = 3;
constexpr u32 kWPADTCP_CommandPointer = 4;
constexpr u32 kWPADTCP_CommandMotor = 5;

using WPADTCP_SamplingCallback = void (*)(i32 channel);
using WPADTCP_PointerCallback = void (*)(i32 channel, i32 result);

// Creates the connection when there is none and starts it on the feed port;
// a failed start stops it again.
void WPADTCP_Init();
// Stops the reader thread and frees the connection (nothing without one).
void WPADTCP_Shutdown();
// The port WPADTCP_Init connects to (default 4242).
void WPADTCP_SetFeedPort(u32 port);

i32 WPADTCP_s32_Probe(i32 channel, u32* deviceType);
u32 WPADTCP_u32_GetDataFormat(i32 channel);
i32 WPADTCP_s32_SetDataFormat(i32 channel, u32 format);
void WPADTCP_GetGravityUnit(i32 channel, i32 kind, i16* xyz);
// The accelerometer's zero point (calibration triple A) of the last status.
void WPADTCP_GetZeroPoint(i32 channel, i16* xyz);
WPADTCP_SamplingCallback WPADTCP_p_SetSamplingCallback(i32 channel, WPADTCP_SamplingCallback callback);
bool WPADTCP_b_IsPointerOn(i32 channel);
i32 WPADTCP_s32_ControlPointer(i32 channel, u32 mode, WPADTCP_PointerCallback callback);
void WPADTCP_ControlMotor(i32 channel, u32 command);
u8 WPADTCP_u8_GetSensorBarPosition();
u8 WPADTCP_u8_GetFixedSetting();
void WPADTCP_Read(i32 channel, WPADTCP_Sample* out);
bool WPADTCP_b_IsMotorEnabled();
// The connection's status (kWPADTCP_Idle without a connection).
u32 WPADTCP_u32_Status();
