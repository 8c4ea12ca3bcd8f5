/*
 * Holds the shared behaviour of devices and pads: connection changes reported to the manager, pad
 * state updates, and motor time-outs. A pad's state is written by its kind's update, by setters
 * gated on the capability mask, or by Commit from a pending record; Update then calls the
 * listeners if its kind's step changed anything. The manager is looked up at each use and may be
 * absent, in which case a device still keeps its own connection byte.
 */
#include "wisp/input/interactive_device.h"

#include <cstring>

#include "wisp/input/device_hooks.h"
#include "wisp/input/interactive_device_manager.h"

namespace Wisp::Input {

InteractiveDevice::~InteractiveDevice() {
  if (mp_Above != nullptr) mp_Above->LoseBelow();
}

bool InteractiveDevice::ConnectDevice() {
  // Set before the manager is told, so a connected hook that asks the device already sees it
  // connected.
  mu8_Connected = 1;
  if (InteractiveDeviceManager* manager = GetInteractiveDeviceManager()) manager->NotifyConnected(this);
  return true;
}

bool InteractiveDevice::DisconnectDevice() {
  if (mu8_Connected == 0) return false;
  // Cleared before the hooks run: if one of them removes the device, RemovePad finds it
  // unconnected and does not raise the disconnect again.
  mu8_Connected = 0;
  if (InteractiveDeviceManager* manager = GetInteractiveDeviceManager()) manager->NotifyDisconnected(this);
  return true;
}

void PadData::EnableSetting(u32 n, bool on) {
  // The modulo keeps any n inside the five settings, so 7 lands on setting 2. From no requests,
  // enabling gives 3 and disabling after that gives 2: bit 1 still says that a request was made.
  CorrectionSetting& s = GetState()->mast_Settings[n % 5];
  s.u32_Requests |= 2u;
  s.u32_Requests = on ? (s.u32_Requests | 1u) : (s.u32_Requests & ~1u);
}

void PadData::SetSettingValue(u32 n, const Vector3& value) {
  CorrectionSetting& s = GetState()->mast_Settings[n % 5];
  s.u32_Requests |= 4u;
  s.st_Requested = value;
}

GamePad::GamePad() : m_Listeners(nullptr, "Wisp::WispVectorItem") {}

GamePad::~GamePad() { m_Listeners.Release(); }

void GamePad::Update(u32 time) {
  // Cleared first so that the test below sees only what UpdateKind changes.
  mst_State.ClearChanged();
  UpdateKind(time);
  if (!mst_State.AnyChanged()) return;
  // A listener may remove itself: walk a count taken now.
  for (u32 i = 0; i < m_Listeners.Count(); ++i) {
    const PadListener record = m_Listeners[i];
    if (record.IsInUse()) record(this, GetPlayerIndex());
  }
}

void GamePad::SetCustomData(const u32 words[4]) { std::memcpy(mau32_Custom, words, sizeof mau32_Custom); }

void GamePad::ApplyStateA(const u32 record[15]) { mst_State.ApplyRecordA(record); }

void GamePad::ApplyStateB(const u32 record[15]) { mst_State.ApplyRecordB(record); }

void GamePad::RemoveListener(const PadListener& record) {
  for (u32 i = m_Listeners.Count(); i > 0; --i)
    if (m_Listeners[i - 1].SameTarget(record)) m_Listeners.Erase(i - 1);
}

void GamePad::SetCapabilities(const CapabilityMask& mask) {
  // Stored before the notification so the callback can read the new mask from the pad. An equal
  // mask notifies as well.
  mst_Capabilities = mask;
  NotifyCapabilitiesChanged();
}

void GamePad::NotifyCapabilitiesChanged() {
  const CapabilityChangeRecord& r = mst_CapabilityChange;
  if ((r.u_Registration0 != 0 || r.u_Registration1 != 0) && r.pfn_Callback != nullptr)
    r.pfn_Callback(r, this, GetKindCode());
}

bool GamePad::SetStickValue(u32 stick, u32 axis, f32 value) {
  // The range test comes first and keeps the mask index within the two stick entries. The entry
  // must be exactly 1; another non-zero value is refused too.
  if (stick >= 2 || mst_Capabilities[CapabilityMask::kFirstPair + stick] != 1) return false;
  mst_State.SetStick(stick, axis, value);
  if (mu8_Mirroring != 0) mst_Mirror.SetStick(stick, axis, value);
  return true;
}

bool GamePad::SetMotionValue(u32 vector, f32 x, f32 y, f32 z) {
  if (vector >= 2 || mst_Capabilities[CapabilityMask::kSecondPair + vector] != 1) return false;
  mst_State.SetMotion(vector, x, y, z);
  if (mu8_Mirroring != 0) mst_Mirror.SetMotion(vector, x, y, z);
  return true;
}

bool GamePad::SetPointerValue(f32 x, f32 y) {
  if (mst_Capabilities[CapabilityMask::kPointer] != 1) return false;
  mst_State.SetPointer(x, y);
  if (mu8_Mirroring != 0) mst_Mirror.SetPointer(x, y);
  return true;
}

bool GamePad::SetAnalogValue(f32 value) {
  if (mst_Capabilities[CapabilityMask::kAnalog] != 1) return false;
  mst_State.SetAnalog(value);
  if (mu8_Mirroring != 0) mst_Mirror.SetAnalog(value);
  return true;
}

bool GamePad::SetButton(u32 index, u8 value) {
  if (!mst_Capabilities.IsButtonOffered(index)) return false;
  mst_State.SetButton(index, value);
  if (mu8_Mirroring != 0) mst_Mirror.SetButton(index, value);
  return true;
}

void GamePad::SetMirroring(bool on) {
  mu8_Mirroring = on ? 1 : 0;
  // The mirror starts as a full copy and then follows the gated setters. Switching on again while
  // already on copies afresh; switching off leaves the last values in place.
  if (on) mst_Mirror = mst_State;
}

void GamePad::Commit() {
  // The pending record and its flags survive a suspended call, so the first commit after resuming
  // delivers them.
  if (mu8_Suspended != 0) return;
  const PadState& p = mst_Pending;
  // Each group is copied only when its flag is set, which leaves values written to the state by
  // other means alone. These writes bypass the capability mask and the mirror.
  if (p.ButtonsChanged())
    for (u32 i = 0; i < PadState::kButtons; ++i) mst_State.SetButton(i, p.mau8_Buttons[i]);
  if (p.SticksChanged())
    for (u32 s = 0; s < 2; ++s) {
      mst_State.SetStick(s, 0, p.mast_Sticks[s].x);
      mst_State.SetStick(s, 1, p.mast_Sticks[s].y);
    }
  if (p.ValuesChanged()) {
    for (u32 v = 0; v < 2; ++v)
      mst_State.SetMotion(v, p.mast_Accelerations[v].x, p.mast_Accelerations[v].y, p.mast_Accelerations[v].z);
    mst_State.SetPointer(p.mst_Pointer.x, p.mst_Pointer.y);
    mst_State.SetSecondPointer(p.mst_PointerDirection.x, p.mst_PointerDirection.y);
    mst_State.SetAnalog(p.mf32_PointerScalar);
    mst_State.SetPointerValid(p.mu8_PointerValid);
  }
  // The flags go only after the copy, so the next commit without new input writes nothing.
  mst_Pending.ClearChanged();
}

GamePadVirtual::~GamePadVirtual() {
  if (InteractiveDeviceManager* manager = GetInteractiveDeviceManager()) manager->RemovePad(this);
}

void VibrationEnabledGamePad::Update(u32 time) {
  // Runs first so that motors stop on time even when the pad state does not change, and so that
  // durations set by a listener count from this frame.
  UpdateRumble(time);
  GamePad::Update(time);
}

void VibrationEnabledGamePad::SetVibration(f32 strength1, f32 strength2, u32 duration1, u32 duration2) {
  mf32_StrengthA = strength1;
  mf32_StrengthB = strength2;
  // With the last update at 1000, a duration of 250 ends at 1250. A duration of 0 gives end time
  // 0, and the motor then runs until it is set again.
  mu32_EndA = u32_EndTime(duration1);
  mu32_EndB = u32_EndTime(duration2);
  mu8_ApplyPending = 1;
  ApplyVibration();
}

void VibrationEnabledGamePad::SetFirstMotor(f32 strength, u32 duration) {
  mf32_StrengthA = strength;
  mu32_EndA = u32_EndTime(duration);
  mu8_ApplyPending = 1;
  ApplyVibration();
}

void VibrationEnabledGamePad::SetSecondMotor(f32 strength, u32 duration) {
  mf32_StrengthB = strength;
  mu32_EndB = u32_EndTime(duration);
  mu8_ApplyPending = 1;
  ApplyVibration();
}

void VibrationEnabledGamePad::EnableVibration(u8 flag) {
  // Compares the raw bytes, so going from 1 to 2 counts as a change and applies again.
  if (flag == mu8_RumbleEnabled) return;
  mu8_RumbleEnabled = flag;
  mu8_ApplyPending = 1;
  ApplyVibration();
}

void VibrationEnabledGamePad::UpdateRumble(u32 now) {
  // An end time of 1250 is met by the first update at or after it, say 1260. Each motor is tested
  // on its own, so stopping one leaves the other's strength and end time as they were.
  if (mu32_EndA != 0 && now >= mu32_EndA) {
    mu32_EndA = 0;
    SetFirstMotor(0.0f, 0);
  }
  if (mu32_EndB != 0 && now >= mu32_EndB) {
    mu32_EndB = 0;
    SetSecondMotor(0.0f, 0);
  }
  mu32_LastUpdate = now;
}

}  // namespace Wisp::Input
