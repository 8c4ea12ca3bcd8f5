/*
 * Turns Wii remotes into pad state, reached either directly through the driver library or by way
 * of the devkit manager. For a driver pad, Refresh fills the sample buffer and settles connection,
 * device type and corrections; UpdateFromBatch then maps sample 0, and SelectRecord can swap in
 * another sample of the same frame, so both depend on Refresh having run first. The MotionPlus
 * state is one variable shared by the driver pads. A devkit pad does no reading itself: it filters
 * reported connection changes and marks changed outputs in a mask.
 */
#include "wisp/input/game_pad_wii.h"

#include <cstring>

#include "platform/remotepad/kpad_status.h"
#include "wisp/input/interactive_device_manager.h"
#include "wisp/input/wii_pad_mapping.h"
#include "wisp/input/wiimote_devkit_manager.h"
#include "wisp/input/wiimote_driver_binding.h"

namespace Wisp::Input {
namespace {

// Driver entry slots the frame's read tests before calling.
constexpr u32 kSlotRead = 1;
constexpr u32 kSlotReadEx = 2;
constexpr u32 kSlotSetPos = 5;
constexpr u32 kSlotSetDist = 6;
constexpr u32 kSlotSetAcc = 7;
constexpr u32 kSlotSetHori = 8;
constexpr u32 kSlotSensorBar = 12;
constexpr u32 kSlotEnableMpls = 15;
constexpr u32 kSlotDisableMpls = 16;
constexpr u32 kSlotIsEnableFirst = 17;  // ZeroPlay .. DpdRevise: 17 .. 21

// Only the frame thread reads remotes: no lock.
i32 g_MplsState = kMplsOn;

// False both when there is no binding and when the binding lacks this slot, so one test covers a
// missing library and an incomplete one.
bool b_HasEntry(u32 slot) {
  const WiimoteDriverBinding* binding = GetWiimoteDriverBinding();
  return binding != nullptr && binding->GetEntry(slot) != nullptr;
}

// The MotionPlus part of a sample: 15 floats from byte 176.
constexpr std::size_t kMplsOffset = 176;
// 15 floats of 4 bytes make 60, so the range covers bytes 176 to 235 of a sample.
constexpr std::size_t kMplsBytes = 60;

}  // namespace

i32 i32_GetMplsState() { return g_MplsState; }
void SetMplsState(i32 state) { g_MplsState = state; }

GamePadWii::GamePadWii(u8 channel, const remotepad::KPADStatus* status) : mu8_Channel(channel) {
  for (f32& t : maf32_AnalogThresholds) t = kDefaultAnalogThreshold;
  if (status != nullptr) mst_Status = *status;
  // With a null status the type is the zero of the value-initialised record, so the pad starts
  // with the mask for type 0.
  SetDefaultCapabilities(mst_Status.u8_DevType);
}

// The motor is only on or off: strengths 0.3 and 0 sum to 0.3 and give 1, the same as full
// strength. The pending mark is cleared even when the motor entry is missing, so such a pad does
// not stay pending.
void GamePadWii::ApplyVibration() {
  const u32 on = mu8_RumbleEnabled != 0 && mf32_StrengthA + mf32_StrengthB != 0.0f ? 1 : 0;
  WiimoteDriverBinding* binding = GetWiimoteDriverBinding();
  if (binding != nullptr && binding->GetEntry(10) != nullptr) Devkit::WPADControlMotor(mu8_Channel, on);
  mu8_ApplyPending = 0;
}

void GamePadWii::Refresh(u32 time) {
  (void)time;
  mu8_SensorBar = b_HasEntry(kSlotSensorBar) ? Devkit::WPADGetSensorBarPosition() : 0;
  const i32 read = b_HasEntry(kSlotRead) ? Devkit::KPADRead(mu8_Channel, mast_Samples, kSampleCount) : -2;
  // No library (-2) or an error reads as no sample; more than asked is taken as all.
  mu8_SamplesRead = static_cast<u8>(read < 0 ? 0 : (read > static_cast<i32>(kSampleCount) ? kSampleCount : read));
  const remotepad::KPADStatus& first = mast_Samples[0];
  if (first.u8_DevType == kWiiNoDevice) return;
  bool becameConnected = false;
  bool becameDisconnected = false;
  if (mu8_SamplesRead != 0) {
    const u8 connectedNow = first.i8_WpadErr == remotepad::kWpadErrNoController || first.u8_DevType >= 251 ? 0 : 1;
    if (connectedNow != mu8_Connected) {
      becameConnected = connectedNow != 0;
      becameDisconnected = connectedNow == 0;
    }
    // Needs a delivered sample, since it works on sample 0 and may fill the buffer again. The
    // device type test below sees the buffer as this call left it.
    UpdateMotionPlus();
    mu8_Connected = connectedNow;
    mu8_EmptyFrames = 0;
  } else if (++mu8_EmptyFrames > kEmptyFramesAllowed) {
    // The count is raised before the test, so five empty frames in a row pass and the sixth
    // disconnects. Further empty frames raise no second notice, because mu8_Connected is already
    // 0.
    becameDisconnected = mu8_Connected != 0;
    mu8_Connected = 0;
  }
  // mu8_LastDeviceType starts at 255, so the first pass sets the capabilities even for type 0.
  if (first.u8_DevType != mu8_LastDeviceType) {
    mu8_LastDeviceType = first.u8_DevType;
    ChangeDeviceType(first.u8_DevType);
  }
  static constexpr u32 kParamSlots[4] = {kSlotSetPos, kSlotSetDist, kSlotSetAcc, kSlotSetHori};
  for (u32 kind = 0; kind < 4; ++kind) {
    const Vector2& pair = mast_ChannelPairs[kind];
    // Two zeros mean nothing to send, while a pair such as (0, 0.5) is sent whole.
    if ((pair.x == 0.0f && pair.y == 0.0f) || !b_HasEntry(kParamSlots[kind])) continue;
    switch (kind) {
      case 0: Devkit::KPADSetPosParam(mu8_Channel, pair.x, pair.y); break;
      case 1: Devkit::KPADSetDistParam(mu8_Channel, pair.x, pair.y); break;
      case 2: Devkit::KPADSetAccParam(mu8_Channel, pair.x, pair.y); break;
      default: Devkit::KPADSetHoriParam(mu8_Channel, pair.x, pair.y); break;
    }
  }
  // Notices go out last, when the device type and capabilities are already up to date.
  InteractiveDeviceManager* manager = GetInteractiveDeviceManager();
  if (manager == nullptr) return;
  if (becameConnected) {
    manager->NotifyConnected(this);
  } else if (becameDisconnected) {
    manager->NotifyDisconnected(this);
  }
}

// Both switching states last for a single call: a request moves the shared state to switching, the
// driver calls are made, and the state settles at kMplsOff or kMplsOn before returning. From state
// 2, request -1 leads through -1 to -2; while it stays off, later frames do not repeat the disable
// call.
void GamePadWii::UpdateMotionPlus() {
  const i32 request = mst_Settings.i32_MplsRequest;
  if (request == -1 && g_MplsState != kMplsOff) {
    g_MplsState = kMplsSwitchingOff;
  } else if (request == 1 && g_MplsState != kMplsOn) {
    g_MplsState = kMplsSwitchingOn;
  }
  if (b_HasEntry(kSlotReadEx)) {
    i32 error = 0;
    Devkit::KPADReadEx(mu8_Channel, mast_Samples, kSampleCount, &error);
  }
  if (g_MplsState == kMplsSwitchingOff && b_HasEntry(kSlotDisableMpls)) Devkit::KPADDisableMpls(mu8_Channel);
  if (g_MplsState == kMplsSwitchingOff || g_MplsState == kMplsOff) {
    // Must follow KPADReadEx, which writes the same buffer and could refill the cleared bytes.
    std::memset(reinterpret_cast<u8*>(&mast_Samples[0]) + kMplsOffset, 0, kMplsBytes);
    g_MplsState = kMplsOff;
    return;
  }
  const u8 deviceType = mast_Samples[0].u8_DevType;
  // A first sample of type 5, 6 or 7 skips the enable call, yet the state still settles at on.
  if (g_MplsState == kMplsSwitchingOn && (deviceType < 5 || deviceType > 7) && b_HasEntry(kSlotEnableMpls))
    Devkit::KPADEnableMpls(mu8_Channel, 5);
  g_MplsState = kMplsOn;
  ReadBackCorrections();
  ApplyCorrectionRequests();
}

// The sign of the driver's float answer carries the state: 0 or more counts as enabled, a negative
// value as disabled. Slots 17 to 21, the function table and MplsCorrection share one order, so
// index i must mean the same correction in all three.
void GamePadWii::ReadBackCorrections() {
  using C = MplsCorrection;
  const i32 ch = mu8_Channel;
  KpadSettings::Correction* c = mst_Settings.ast_Corrections;
  static f32 (*const kIsEnable[5])(i32) = {Devkit::KMPLSIsEnableZeroPlay, Devkit::KMPLSIsEnableZeroDrift,
                                           Devkit::KMPLSIsEnableDirRevise, Devkit::KMPLSIsEnableAccRevise,
                                           Devkit::KMPLSIsEnableDpdRevise};
  // A missing query reads as disabled.
  for (u32 i = 0; i < 5; ++i)
    c[i].u8_Enabled = b_HasEntry(kSlotIsEnableFirst + i) && kIsEnable[i](ch) >= 0.0f ? 1 : 0;
  Devkit::KMPLSGetZeroPlayParam(ch, c[static_cast<u32>(C::kZeroPlay)].af32_Current);
  Devkit::KMPLSGetZeroDriftParam(ch, c[static_cast<u32>(C::kZeroDrift)].af32_Current);
  Devkit::KMPLSGetDirReviseParam(ch, c[static_cast<u32>(C::kDirRevise)].af32_Current);
  Devkit::KMPLSGetAccReviseParam(ch, c[static_cast<u32>(C::kAccRevise)].af32_Current);
  Devkit::KMPLSGetDpdReviseParam(ch, c[static_cast<u32>(C::kDpdRevise)].af32_Current);
}

// The requests stay set: they are repeated every frame until cleared.
void GamePadWii::ApplyCorrectionRequests() {
  const i32 ch = mu8_Channel;
  const KpadSettings::Correction* c = mst_Settings.ast_Corrections;
  struct Calls {
    i32 (*enable)(i32);
    i32 (*disable)(i32);
    i32 (*init)(i32);
  };
  // Rows follow MplsCorrection because i also indexes the settings.
  static const Calls kCalls[4] = {
      {Devkit::KMPLSEnableZeroPlay, Devkit::KMPLSDisableZeroPlay, Devkit::KMPLSInitZeroPlayParam},
      {Devkit::KMPLSEnableZeroDrift, Devkit::KMPLSDisableZeroDrift, Devkit::KMPLSInitZeroDriftParam},
      {Devkit::KMPLSEnableDirRevise, Devkit::KMPLSDisableDirRevise, Devkit::KMPLSInitDirReviseParam},
      {Devkit::KMPLSEnableAccRevise, Devkit::KMPLSDisableAccRevise, Devkit::KMPLSInitAccReviseParam}};
  for (u32 i = 0; i < 4; ++i) {
    const KpadSettings::Correction& k = c[i];
    // Flags 0x3 enable, 0x2 disable, 0x4 touches only the parameter, and 0x7 enables first and
    // then sets the value.
    if (k.u8_Flags & KpadSettings::kApplyState) ((k.u8_Flags & KpadSettings::kWanted) ? kCalls[i].enable : kCalls[i].disable)(ch);
    if ((k.u8_Flags & KpadSettings::kApplyParam) == 0) continue;
    const f32* v = k.af32_Params;
    const bool positive = i == 2 ? (v[0] > 0.0f || v[1] > 0.0f) : v[0] > 0.0f;
    // Without a positive value the driver's init call is made instead of a set call.
    if (!positive) {
      kCalls[i].init(ch);
    } else if (i == 0) {
      Devkit::KMPLSSetZeroPlayParam(ch, v[0]);
    } else if (i == 1) {
      // The second value is cut to an integer: 2.9 goes out as 2.
      Devkit::KMPLSSetZeroDriftParam(ch, v[0], static_cast<i32>(v[1]), v[2]);
    } else if (i == 2) {
      Devkit::KMPLSSetDirReviseParam(ch, v[0]);
    } else {
      Devkit::KMPLSSetAccReviseParam(ch, v[0], v[1]);
    }
  }
}

// Goes back to sample 0, so a SelectRecord choice lasts only until the next update. Without
// samples only mst_State is reset; mst_Status keeps its earlier contents.
void GamePadWii::UpdateFromBatch(u32 time) {
  (void)time;
  mu8_Current = 0;
  if (mu8_SamplesRead == 0) {
    mst_State.Reset();
    return;
  }
  ApplyCurrent();
}

// With 3 samples read, indexes 0 to 2 are accepted and 3 is refused; with none read, every index
// is refused. Asking for the current one succeeds without mapping it again.
bool GamePadWii::SelectRecord(u8 index) {
  if (index >= mu8_SamplesRead) return false;
  if (index != mu8_Current) {
    mu8_Current = index;
    ApplyCurrent();
  }
  return true;
}

void GamePadWii::ApplyCurrent() {
  const remotepad::KPADStatus& record = mast_Samples[mu8_Current];
  // The sub-kind comes from the type Refresh stored, not from the record, so the samples of one
  // frame are mapped alike.
  const u8 extension = mu8_LastDeviceType == kWiiNoDevice ? 0 : mu8_LastDeviceType;
  ApplyKpadRecord(mst_State, record, extension);
  CopyRawVectors(mst_State, record);
  // The MotionPlus corrections as read back this frame.
  for (u32 i = 0; i < 5; ++i) {
    const KpadSettings::Correction& c = mst_Settings.ast_Corrections[i];
    mst_State.mast_Settings[i].u8_Enabled = c.u8_Enabled;
    mst_State.mast_Settings[i].st_Value = Vector3{c.af32_Current[0], c.af32_Current[1], c.af32_Current[2]};
  }
  // GetPlatformState hands out the address of mst_Status, so holders of that pointer see the newly
  // applied record.
  mst_Status = record;
}

// Builds a fresh mask, so nothing from the previous device type carries over. Types other than 0,
// 1 and 6 get just the common part set before the branch.
void GamePadWii::SetDefaultCapabilities(u8 deviceType) {
  CapabilityMask m;
  m.FillButtons(true, false);
  m.SetButtonOffered(16, false);
  m.SetButtonOffered(17, false);
  m.SetFeature27(1);
  if (deviceType == 0) {
    m.SetSecondPairFeature(0, true);
    m.SetSecondPairFeature(1, false);
    m.SetFeature26(1);
    for (u32 b = 12; b <= 15; ++b) m.SetButtonOffered(b, false);
    m.SetButtonOffered(10, true);
    m.SetFirstPair(false);
    m.SetFeature28(1);
  } else if (deviceType == 1 || deviceType == 6) {
    m.SetSecondPair(true);
    m.SetButtonOffered(14, false);
    m.SetButtonOffered(15, false);
    m.SetFirstPairFeature(0, true);
    m.SetFirstPairFeature(1, false);
    m.SetFeature28(1);
  }
  SetCapabilities(m);
}

// Writes the type into mst_Status at once, so GetKindCode reports it before another sample is
// mapped.
void GamePadWii::ChangeDeviceType(u8 deviceType) {
  mst_Status.u8_DevType = deviceType;
  SetDefaultCapabilities(deviceType);
}

// Only records the request; ApplyCorrectionRequests makes the driver call during a later Refresh.
// With no other flags set, turning on gives 0x3 and turning off 0x2. The index wraps, so 5 means
// correction 0.
void GamePadWii::EnableSetting(u32 n, bool on) {
  KpadSettings::Correction& c = mst_Settings.ast_Corrections[n % 5];
  c.u8_Flags |= KpadSettings::kApplyState;
  c.u8_Flags = static_cast<u8>(on ? (c.u8_Flags | KpadSettings::kWanted) : (c.u8_Flags & ~KpadSettings::kWanted));
}

void GamePadWii::SetSettingValue(u32 n, const Vector3& value) {
  KpadSettings::Correction& c = mst_Settings.ast_Corrections[n % 5];
  c.u8_Flags |= KpadSettings::kApplyParam;
  c.af32_Params[0] = value.x;
  c.af32_Params[1] = value.y;
  c.af32_Params[2] = value.z;
}

// Refresh sends these copies, not the pairs in mst_State, so later changes to the state have no
// effect on the driver until this runs again.
void GamePadWii::CopyParameterPairs() {
  for (u32 i = 0; i < 4; ++i) mast_ChannelPairs[i] = mst_State.mast_Pairs[i];
}

GamePadWiiDevkit::GamePadWiiDevkit(u8 deviceId, bool extension)
    : mu8_DeviceId(deviceId), mu8_Extension(extension ? 1 : 0) {
  // Reads mu8_Extension, which the initialiser list has already set.
  SetDefaultCapabilities();
}

// Bits are ORed in, so the changes of several calls collect until ClearChangeMask. Values are not
// compared: repeating the same strengths still counts as a change.
void GamePadWiiDevkit::SetVibration(f32 strength1, f32 strength2, u32 duration1, u32 duration2) {
  mu8_ChangeMask |= kStrengthAChanged | kStrengthBChanged;
  mu32_DurationA = duration1;
  mu32_DurationB = duration2;
  VibrationEnabledGamePad::SetVibration(strength1, strength2, duration1, duration2);
}

void GamePadWiiDevkit::SetFirstMotor(f32 strength, u32 duration) {
  mu8_ChangeMask |= kStrengthAChanged;
  mu32_DurationA = duration;
  VibrationEnabledGamePad::SetFirstMotor(strength, duration);
}

void GamePadWiiDevkit::SetSecondMotor(f32 strength, u32 duration) {
  mu8_ChangeMask |= kStrengthBChanged;
  mu32_DurationB = duration;
  VibrationEnabledGamePad::SetSecondMotor(strength, duration);
}

void GamePadWiiDevkit::EnableVibration(u8 flag) {
  mu8_ChangeMask |= kEnabledChanged;
  VibrationEnabledGamePad::EnableVibration(flag);
}

// Filters out short flickers. From state 0, five reports of 1 raise the count to 5 and change
// nothing; the sixth makes it 6 and is taken. A single report of 0 in between starts the count
// again.
void GamePadWiiDevkit::SetConnected(u8 state) {
  if (state == mu8_ConnectedState) {
    mu8_ChangeCount = 0;
    return;
  }
  if (++mu8_ChangeCount > 5) {
    mu8_ConnectedState = state;
    mu8_Changed = 1;
    mu8_ChangeCount = 0;
  }
}

void GamePadWiiDevkit::UpdateKind(u32 time) {
  (void)time;
  if (WiimoteDevkitManager* manager = GetDevkitManager()) manager->UpdatePad(this);
}

void GamePadWiiDevkit::Refresh(u32 time) {
  (void)time;
  // Without a manager the pad sits the frame out and keeps its connection state and change mask.
  WiimoteDevkitManager* manager = GetDevkitManager();
  if (manager == nullptr) return;
  manager->CheckConnection(this);
  manager->QueueOutput(this);
}

// Acts on the filtered state, not on the latest report, which may still be waiting for its sixth
// repeat.
void GamePadWiiDevkit::AnnounceConnection() {
  if (mu8_ConnectedState != 0) {
    ConnectDevice();
  } else {
    DisconnectDevice();
  }
}

// The count must exceed polls: with 3, the fourth call confirms the pad.
void GamePadWiiDevkit::CountConfirmation(u8 polls) {
  if (mu8_Confirmed != 0) {
    mu8_ConfirmCount = 0;
    return;
  }
  if (++mu8_ConfirmCount > polls) {
    mu8_Confirmed = 1;
    mu8_NewlyConfirmed = 1;
    mu8_ConfirmCount = 0;
  }
}

void GamePadWiiDevkit::SetExtensionGroups(const ExtensionGroup groups[kExtensionGroups]) {
  for (u32 i = 0; i < kExtensionGroups; ++i) mast_Extension[i] = groups[i];
  // Only the low 8 bits are kept, so a word of 0x0101 gives type 1.
  mu8_DeviceType = static_cast<u8>(groups[0].u32_Word);
  mu8_SensorBar = static_cast<u8>(groups[1].u32_Word);
}

void GamePadWiiDevkit::SetDefaultCapabilities() {
  CapabilityMask m;
  for (u32 b = 0; b <= 8; ++b) m.SetButtonOffered(b, true);
  m.SetButtonOffered(10, true);
  m.SetButtonOffered(11, true);
  m.au8_Bytes[24] = 1;
  m.SetFeature26(1);
  m.SetFeature27(1);
  m.SetFeature28(1);
  // The extension only adds to the common set, so a pad with it offers everything a pad without it
  // does.
  if (mu8_Extension != 0) {
    m.au8_Bytes[25] = 1;
    m.au8_Bytes[22] = 1;
    m.SetButtonOffered(12, true);
    m.SetButtonOffered(13, true);
  }
  SetCapabilities(m);
}

}  // namespace Wisp::Input
