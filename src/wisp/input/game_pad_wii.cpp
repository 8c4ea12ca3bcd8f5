#include "wisp/input/game_pad_wii.h"

#include "wisp/input/wiimote_driver_binding.h"

namespace Wisp::Input {

GamePadWii::GamePadWii(u8 channel, const remotepad::KPADStatus* status) : mu8_Channel(channel) {
  if (status != nullptr) mst_Status = *status;
  SetDefaultCapabilities(mst_Status.u8_DevType);
}

void GamePadWii::ApplyVibration() {
  const u32 on = mu8_RumbleEnabled != 0 && mf32_StrengthA + mf32_StrengthB != 0.0f ? 1 : 0;
  WiimoteDriverBinding* binding = GetWiimoteDriverBinding();
  if (binding != nullptr && binding->GetEntry(10) != nullptr) Devkit::WPADControlMotor(mu8_Channel, on);
  mu8_ApplyPending = 0;
}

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

void GamePadWii::ChangeDeviceType(u8 deviceType) {
  mst_Status.u8_DevType = deviceType;
  SetDefaultCapabilities(deviceType);
}

void GamePadWii::CopyParameterPairs() {
  for (u32 i = 0; i < 4; ++i) mast_ChannelPairs[i] = mst_State.mast_Pairs[i];
}

GamePadWiiDevkit::GamePadWiiDevkit(u8 deviceId, bool extension)
    : mu8_DeviceId(deviceId), mu8_Extension(extension ? 1 : 0) {
  SetDefaultCapabilities();
}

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

void GamePadWiiDevkit::SetDefaultCapabilities() {
  CapabilityMask m;
  for (u32 b = 0; b <= 8; ++b) m.SetButtonOffered(b, true);
  m.SetButtonOffered(10, true);
  m.SetButtonOffered(11, true);
  m.au8_Bytes[24] = 1;
  m.SetFeature26(1);
  m.SetFeature27(1);
  m.SetFeature28(1);
  if (mu8_Extension != 0) {
    m.au8_Bytes[25] = 1;
    m.au8_Bytes[22] = 1;
    m.SetButtonOffered(12, true);
    m.SetButtonOffered(13, true);
  }
  SetCapabilities(m);
}

}  // namespace Wisp::Input
