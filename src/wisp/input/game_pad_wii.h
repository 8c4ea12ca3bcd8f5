// The two remote pads: GamePadWii (read through the driver library's KPAD
// entries, one per channel 0..3) and GamePadWiiDevkit (reached through the
// development proxy). This file holds what every remote pad relies on: the
// motor, the correction settings and parameter pairs, the default
// capability masks and the devkit pad's connection and change bookkeeping.
// A channel pad reads its samples every frame (Refresh: connection, the
// MotionPlus state, correction and parameter calls) and maps the newest of
// them into its pad state (UpdateFromBatch).
#pragma once

#include "platform/remotepad/remote_pad_library.h"
#include "wisp/input/interactive_device.h"

namespace Wisp::Input {

// The MotionPlus corrections, in the order the driver numbers them.
enum class MplsCorrection : u8 { kZeroPlay, kZeroDrift, kDirRevise, kAccRevise, kDpdRevise };

// What a channel pad asks of the MotionPlus and reads back from it.
struct KpadSettings {
  static constexpr u8 kWanted = 0x1;       // the wanted state: on
  static constexpr u8 kApplyState = 0x2;   // enable or disable by kWanted
  static constexpr u8 kApplyParam = 0x4;   // set (or reset) the parameter
  struct Correction {
    u8 u8_Enabled = 0;       // read back every frame
    u8 u8_Flags = 0;
    f32 af32_Params[3] = {};   // the parameter to set
    f32 af32_Current[3] = {};  // the parameter read back every frame
  };
  // -1 off, 1 on, anything else no request.
  i32 i32_MplsRequest = 0;
  Correction ast_Corrections[5];
};

// The MotionPlus state all channel pads share.
constexpr i32 kMplsOn = 2;
constexpr i32 kMplsSwitchingOn = 1;
constexpr i32 kMplsSwitchingOff = -1;
constexpr i32 kMplsOff = -2;
i32 i32_GetMplsState();
void SetMplsState(i32 state);

class GamePadWii : public VibrationEnabledGamePad {
 public:
  WISP_TYPE_NAME(GamePadWii, VibrationEnabledGamePad, "GamePadWii")
  // A pad for `channel` whose first sample is `status` (null: none yet).
  GamePadWii(u8 channel, const remotepad::KPADStatus* status);

  static constexpr u32 kSampleCount = 16;
  // Empty frames a connected remote survives.
  static constexpr u8 kEmptyFramesAllowed = 5;

  void* GetPlatformState() override { return &mst_Status; }
  void* GetPlatformData() override { return &mst_Status; }
  // The mapping step of the pad's update.
  void UpdateKind(u32 time) override { UpdateFromBatch(time); }
  // The frame's read of the channel through the driver library.
  void Refresh(u32 time) override;

  // Maps the newest sample read this frame into the pad state (no sample:
  // the state is reset) and publishes it as the platform state.
  void UpdateFromBatch(u32 time);
  // Makes sample `index` of this frame the applied one; false when fewer
  // were read.
  bool SelectRecord(u8 index);

  u8 GetSamplesRead() const { return mu8_SamplesRead; }
  u8 GetCurrentRecord() const { return mu8_Current; }
  u8 GetFramesWithoutSamples() const { return mu8_EmptyFrames; }
  u8 GetSensorBarPosition() const { return mu8_SensorBar; }
  const remotepad::KPADStatus& GetSample(u32 i) const { return mast_Samples[i % kSampleCount]; }
  KpadSettings& GetKpadSettings() { return mst_Settings; }
  // The parameter pair of a kind (0 position, 1 distance, 2 acceleration,
  // 3 horizon) that the frame's read sends when either value is not 0.
  void SetPointerParameter(u32 kind, f32 a, f32 b) { mast_ChannelPairs[kind & 3] = Vector2{a, b}; }
  u8 GetKindCode() override { return mst_Status.u8_DevType; }
  u8 QueryFlagA() override { return mu8_FlagA; }
  u8 QueryFlagB() override { return mu8_FlagB; }
  // The correction requests go to the channel's settings, which the frame's
  // read sends to the driver (bit 1 and bit 0 the state, bit 2 the value).
  void EnableSetting(u32 n, bool on) override;
  void SetSettingValue(u32 n, const Vector3& value) override;

  // The four analog thresholds, 0.2 until set.
  static constexpr f32 kDefaultAnalogThreshold = 0.2f;
  f32 GetAnalogThreshold(u32 i) const { return maf32_AnalogThresholds[i & 3]; }
  void SetAnalogThreshold(u32 i, f32 value) { maf32_AnalogThresholds[i & 3] = value; }

  // Motor on (1) while rumble is enabled and the strengths are not both 0,
  // else off (0), through the driver's motor entry (skipped when missing).
  void ApplyVibration() override;

  // The default mask for the channel's device type: every button but 16
  // and 17, byte 27; type 0 the remote alone, types 1 and 6 with the
  // extension stick.
  void SetDefaultCapabilities(u8 deviceType);
  // The device type of the first sample changed: the capabilities follow it
  // and so does the sub-kind the samples are mapped with.
  void ChangeDeviceType(u8 deviceType);

  u8 GetChannel() const { return mu8_Channel; }
  void SetChannel(u8 channel) { mu8_Channel = channel; }
  // The KPAD parameter pairs (position, distance, acceleration, horizontal),
  // copied into the channel record.
  void CopyParameterPairs();
  const Vector2* GetChannelPairs() const { return mast_ChannelPairs; }

 private:
  void ApplyCurrent();
  void UpdateMotionPlus();
  void ReadBackCorrections();
  void ApplyCorrectionRequests();

  remotepad::KPADStatus mst_Status{};
  remotepad::KPADStatus mast_Samples[kSampleCount]{};
  KpadSettings mst_Settings;
  u8 mu8_Channel;
  u8 mu8_FlagA = 1;
  u8 mu8_FlagB = 0;
  u8 mu8_SamplesRead = 0;
  u8 mu8_Current = 0;
  u8 mu8_EmptyFrames = 0;
  u8 mu8_SensorBar = 0;
  u8 mu8_LastDeviceType = 255;
  Vector2 mast_ChannelPairs[4];
  f32 maf32_AnalogThresholds[4];
};

class GamePadWiiDevkit : public VibrationEnabledGamePad {
 public:
  WISP_TYPE_NAME(GamePadWiiDevkit, VibrationEnabledGamePad, "GamePadWiiDevkit")
  static constexpr u8 kStrengthAChanged = 0x1;
  static constexpr u8 kStrengthBChanged = 0x2;
  static constexpr u8 kEnabledChanged = 0x4;

  explicit GamePadWiiDevkit(u8 deviceId, bool extension = false);

  void* GetPlatformState() override { return &mst_State; }
  // The state from the pad's input record of the devkit manager.
  void UpdateKind(u32 time) override;
  // The frame's platform poll: the connection check and the queued output
  // requests, through the devkit manager.
  void Refresh(u32 time) override;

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
  // Connects or disconnects the device by the state taken (hooks raised).
  void AnnounceConnection();
  // A poll that lists this pad while it is not connected: once `polls`
  // such polls passed without confirmation, the pad is confirmed.
  void CountConfirmation(u8 polls);
  bool IsConfirmed() const { return mu8_Confirmed != 0; }
  bool IsNewlyConfirmed() const { return mu8_NewlyConfirmed != 0; }
  // The proxy's extension groups of the pad's input record, as they came:
  // group 0's word carries the device type, group 1's the sensor-bar
  // position (0 below the screen); the rest is the proxy's own.
  struct ExtensionGroup {
    u32 u32_Word = 0;
    Vector2 st_Vector;
  };
  static constexpr u32 kExtensionGroups = 3;
  void SetExtensionGroups(const ExtensionGroup groups[kExtensionGroups]);
  const ExtensionGroup& GetExtensionGroup(u32 i) const { return mast_Extension[i % kExtensionGroups]; }
  // 255 (no device) until the proxy reports one.
  u8 GetDeviceType() const { return mu8_DeviceType; }
  u8 GetSensorBarPosition() const { return mu8_SensorBar; }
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
  u8 mu8_Confirmed = 1;
  u8 mu8_NewlyConfirmed = 0;
  u8 mu8_ConfirmCount = 0;
  u8 mu8_DeviceType = 255;
  u8 mu8_SensorBar = 0;
  ExtensionGroup mast_Extension[kExtensionGroups];
};
using GamepadWiiDevkit = GamePadWiiDevkit;

}  // namespace Wisp::Input
