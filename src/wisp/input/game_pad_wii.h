// The two remote pads: GamePadWii (read through the driver library's KPAD
// entries, one per channel 0..3) and GamePadWiiDevkit (reached through the
// development proxy). This file holds what every remote pad relies on: the
// motor, the correction settings and parameter pairs, the default
// capability masks and the devkit pad's connection and change bookkeeping.
// Reading the samples into the pad state belongs to the remote readers.
#pragma once

#include "platform/remotepad/remote_pad_library.h"
#include "wisp/input/interactive_device.h"

namespace Wisp::Input {

class GamePadWii : public VibrationEnabledGamePad {
 public:
  WISP_TYPE_NAME(GamePadWii, VibrationEnabledGamePad, "GamePadWii")
  // A pad for `channel` whose first sample is `status` (null: none yet).
  GamePadWii(u8 channel, const remotepad::KPADStatus* status);

  void* GetPlatformState() override { return &mst_Status; }
  void* GetPlatformData() override { return &mst_Status; }
  void UpdateKind(u32 time) override { (void)time; }
  u8 GetKindCode() override { return mst_Status.u8_DevType; }
  u8 QueryFlagA() override { return mu8_FlagA; }
  u8 QueryFlagB() override { return mu8_FlagB; }

  // Motor on (1) while rumble is enabled and the strengths are not both 0,
  // else off (0), through the driver's motor entry (skipped when missing).
  void ApplyVibration() override;

  // The default mask for the channel's device type: every button but 16
  // and 17, byte 27; type 0 the remote alone, types 1 and 6 with the
  // extension stick.
  void SetDefaultCapabilities(u8 deviceType);
  // The device type of the first sample changed.
  void ChangeDeviceType(u8 deviceType);

  u8 GetChannel() const { return mu8_Channel; }
  void SetChannel(u8 channel) { mu8_Channel = channel; }
  // The KPAD parameter pairs (position, distance, acceleration, horizontal),
  // copied into the channel record.
  void CopyParameterPairs();
  const Vector2* GetChannelPairs() const { return mast_ChannelPairs; }

 private:
  remotepad::KPADStatus mst_Status{};
  u8 mu8_Channel;
  u8 mu8_FlagA = 1;
  u8 mu8_FlagB = 0;
  Vector2 mast_ChannelPairs[4];
};

class GamePadWiiDevkit : public VibrationEnabledGamePad {
 public:
  WISP_TYPE_NAME(GamePadWiiDevkit, VibrationEnabledGamePad, "GamePadWiiDevkit")
  static constexpr u8 kStrengthAChanged = 0x1;
  static constexpr u8 kStrengthBChanged = 0x2;
  static constexpr u8 kEnabledChanged = 0x4;

  explicit GamePadWiiDevkit(u8 deviceId, bool extension = false);

  void* GetPlatformState() override { return &mst_State; }
  void UpdateKind(u32 time) override { (void)time; }

  // Marks what changed for the proxy, then as every vibration pad.
  void SetVibration(f32 strength1, f32 strength2, u32 duration1, u32 duration2) override;
  void SetFirstMotor(f32 strength, u32 duration) override;
  void SetSecondMotor(f32 strength, u32 duration) override;
  // Marks the enabled flag changed whether or not it did.
  void EnableVibration(u8 flag) override;
  // Nothing: the proxy sends the changes marked in the change mask.
  void ApplyVibration() override {}

  // A connection state reported by the proxy; taken only after it was
  // reported six times in a row.
  void SetConnected(u8 state);
  u8 GetConnectedState() const { return mu8_ConnectedState; }
  bool HasConnectionChanged() const { return mu8_Changed != 0; }
  void ClearConnectionChanged() { mu8_Changed = 0; }

  // Buttons 0-8, 10 and 11, bytes 24, 26, 27, 28; with the extension also
  // 25, 22 and buttons 12 and 13.
  void SetDefaultCapabilities();

  u8 GetDeviceId() const { return mu8_DeviceId; }
  u8 GetChangeMask() const { return mu8_ChangeMask; }
  void ClearChangeMask() { mu8_ChangeMask = 0; }
  u32 GetDurationA() const { return mu32_DurationA; }
  u32 GetDurationB() const { return mu32_DurationB; }

 private:
  u8 mu8_DeviceId;
  u8 mu8_ChangeMask = 0;
  u32 mu32_DurationA = 0;
  u32 mu32_DurationB = 0;
  u8 mu8_ConnectedState = 0;
  u8 mu8_Extension;  // the byte after the connected state
  u8 mu8_ChangeCount = 0;
  u8 mu8_Changed = 0;
};
using GamepadWiiDevkit = GamePadWiiDevkit;

}  // namespace Wisp::Input
