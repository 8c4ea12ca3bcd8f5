// The library's input devices: every input source is an object of one small
// class tree. Each carries the device interface (InteractiveDevice: class
// identity, player slot, connection, the two per-frame steps) and one kind
// interface: KeyboardData, MouseData or PadData. Hooks (device_hooks.h) stack
// on a device and forward both interfaces to the object below them.
//
// Class identity: each class answers its interned class name; IsKindOf walks
// the class chain and compares names as pointers (string/interning.h).
//
// Per frame the device manager calls Refresh (every device: poll the
// platform, raise connect and disconnect) and then Update (connected devices
// only: the kind's state update).
#pragma once

#include "platform/sys/types.h"
#include "wisp/container/delegate.h"
#include "wisp/container/sac_vector.h"
#include "wisp/input/capability_mask.h"
#include "wisp/input/pad_state.h"
#include "wisp/string/interning.h"

namespace Wisp {
class ConfigurableScheme;
}

namespace Wisp::Input {

class InteractiveDeviceHook;

constexpr u8 kNoPlayer = 255;

class InteractiveDevice : public TypeNamed {
 public:
  WISP_TYPE_NAME(InteractiveDevice, TypeNamed, "InteractiveDevice")
  InteractiveDevice() = default;
  InteractiveDevice(const InteractiveDevice&) = delete;
  InteractiveDevice& operator=(const InteractiveDevice&) = delete;
  // A hook still stacked on the device loses the device below it (it then
  // answers as an unplaced, unconnected device) instead of keeping a
  // dangling pointer.
  ~InteractiveDevice() override;

  const char* GetClassName() const { return GetTypeName(); }
  virtual void ReservedA(u32 value) { (void)value; }
  virtual u32 ReservedB() { return 0; }
  virtual void ReservedC() {}
  virtual u8 GetPlayerIndex() const { return mu8_PlayerIndex; }
  virtual bool IsConnected() const { return mu8_Connected != 0; }
  virtual void* GetPlatformData() { return nullptr; }
  // Connected devices, once a frame: the kind's state update.
  virtual void Update(u32 time) { (void)time; }
  // Every device, once a frame before any Update: the platform poll.
  virtual void Refresh(u32 time) { (void)time; }
  virtual void SetPlayerIndex(u8 index) { mu8_PlayerIndex = index; }

  // The other names of the slot operations.
  u8 GetIndex() const { return GetPlayerIndex(); }
  void SetIndex(u8 index) { SetPlayerIndex(index); }

  // The hook stacked directly on this object (null when none).
  InteractiveDeviceHook* GetAbove() const { return mp_Above; }

 protected:
  // Connect and disconnect as devices that watch their own connection do:
  // connect sets the byte, gives the device a slot when it has none and
  // raises the manager's connected hooks; disconnect, only when connected,
  // clears it and raises the disconnected hooks. Both answer whether the
  // state changed.
  bool ConnectDevice();
  bool DisconnectDevice();

  u8 mu8_Connected = 0;
  u8 mu8_PlayerIndex = kNoPlayer;

 private:
  friend class InteractiveDeviceHook;
  InteractiveDeviceHook* mp_Above = nullptr;
};

// ---- Keyboards ---------------------------------------------------------------

// Key bytes are indexed by DirectInput key code; non-zero (top bit) is down.
class KeyboardData {
 public:
  virtual ~KeyboardData() = default;
  virtual bool IsKeyDown(u32 key) const = 0;
  virtual const u8* GetKeyTable() const = 0;
  u8 GetKeyValue(u32 key) const { return GetKeyTable()[key & 0xFFu]; }
  // The other names.
  const u8* GetKeyStates() const { return GetKeyTable(); }
  u8 GetKeyState(u32 key) const { return GetKeyValue(key); }
};

class Keyboard : public InteractiveDevice, public KeyboardData {
 public:
  WISP_TYPE_NAME(Keyboard, InteractiveDevice, "Keyboard")
  static constexpr u32 kKeys = 256;

  bool IsKeyDown(u32 key) const override { return mau8_Keys[key & 0xFFu] != 0; }
  const u8* GetKeyTable() const override { return mau8_Keys; }

 protected:
  u8 mau8_Keys[kKeys] = {};
};

// ---- Mice --------------------------------------------------------------------

class MouseData {
 public:
  static constexpr u32 kButtons = 8;
  virtual ~MouseData() = default;
  virtual bool IsButtonDown(u32 button) const = 0;
  // The motion of the last state.
  virtual void GetPosition(f32* x, f32* y) const = 0;
  virtual void GetCursorPosition(f32* x, f32* y) const = 0;
  virtual i32 GetWheel() const = 0;
  virtual const u8* GetButtonTable() const = 0;
  u8 GetButtonValue(u32 button) const { return button < kButtons ? GetButtonTable()[button] : 0; }
  // The other names.
  void GetMotion(f32* x, f32* y) const { GetPosition(x, y); }
  const u8* GetButtons() const { return GetButtonTable(); }
  u8 GetButton(u32 button) const { return GetButtonValue(button); }
};

class Mouse : public InteractiveDevice, public MouseData {
 public:
  WISP_TYPE_NAME(Mouse, InteractiveDevice, "Mouse")

  bool IsButtonDown(u32 button) const override { return button < kButtons && mau8_Buttons[button] != 0; }
  const u8* GetButtonTable() const override { return mau8_Buttons; }

 protected:
  u8 mau8_Buttons[kButtons] = {};
};

// ---- Game pads ---------------------------------------------------------------

class GamePad;
// Called after an update that changed anything: (pad, player index).
using PadListener = Delegate<void(GamePad* pad, u8 playerIndex)>;

// The pad interface. The virtual operations are those a pad kind or a hook
// may change; the readers below them read the state the pad hands out.
class PadData {
 public:
  virtual ~PadData() = default;

  virtual void* GetPlatformState() = 0;
  virtual void SetCustomData(const u32 words[4]) = 0;
  virtual PadState* GetState() = 0;
  virtual void ApplyStateA(const u32 record[15]) = 0;
  virtual void ApplyStateB(const u32 record[15]) = 0;
  virtual u8 QueryFlagA() { return 1; }
  virtual u8 QueryFlagB() { return 0; }
  virtual void SetButtonThreshold(u8 value) = 0;
  virtual u8 GetButtonThreshold() const = 0;
  virtual void ReservedA(u32 value) { (void)value; }
  virtual void ReservedB(u32 value) { (void)value; }
  virtual void SetVibration(f32 strength1, f32 strength2, u32 duration1, u32 duration2) {
    (void)strength1, (void)strength2, (void)duration1, (void)duration2;
  }
  virtual void SetFirstMotor(f32 strength, u32 duration) { (void)strength, (void)duration; }
  virtual void SetSecondMotor(f32 strength, u32 duration) { (void)strength, (void)duration; }
  virtual void EnableVibration(u8 flag) { (void)flag; }
  virtual ConfigurableScheme* GetMapper() { return nullptr; }
  virtual void SetMapper(const ConfigurableScheme* scheme) { (void)scheme; }
  virtual bool AddListener(const PadListener& record) = 0;
  virtual void RemoveListener(const PadListener& record) = 0;
  virtual void ClearListeners() = 0;
  virtual u8 GetKindCode() { return 255; }

  // Readers of the state.
  bool IsButtonDown(u32 i) { return i < PadState::kButtons && GetState()->mau8_Buttons[i] >= GetButtonThreshold(); }
  u8 GetButtonValue(u32 i) { return i < PadState::kButtons ? GetState()->mau8_Buttons[i] : 0; }
  const Vector2* GetStick(u32 i) { return &GetState()->mast_Sticks[i & 1]; }
  const Vector2* GetPointerPosition() { return &GetState()->mst_Pointer; }
  f32 GetPointerScalar() { return GetState()->mf32_PointerScalar; }
  u8 GetPointerValid() { return GetState()->mu8_PointerValid; }
  const Vector3* GetAcceleration(u32 i) { return &GetState()->mast_Accelerations[i & 1]; }
  bool IsFlagged() { return GetState()->mu8_SubKind != 0; }
  const Vector2* GetPointerDirection() { return &GetState()->mst_PointerDirection; }
  const Vector3* GetMotionVector0() { return &GetState()->mast_Motion[0]; }
  const Vector3* GetMotionVector1() { return &GetState()->mast_Motion[1]; }
  const Vector3* GetMotionVector2() { return &GetState()->mast_Motion[2]; }
  const Vector3* GetMotionVector3() { return &GetState()->mast_Motion[3]; }
  const Vector3* GetMotionVector4() { return &GetState()->mast_Motion[4]; }
  // Correction settings 0 to 4: the part in force.
  bool IsSettingEnabled(u32 n) { return GetState()->mast_Settings[n % 5].u8_Enabled != 0; }
  bool IsSetting0Enabled() { return IsSettingEnabled(0); }
  bool IsSetting1Enabled() { return IsSettingEnabled(1); }
  bool IsSetting2Enabled() { return IsSettingEnabled(2); }
  bool IsSetting3Enabled() { return IsSettingEnabled(3); }
  bool IsSetting4Enabled() { return IsSettingEnabled(4); }
  f32 GetSetting0Value() { return GetState()->mast_Settings[0].st_Value.x; }
  const Vector3* GetSetting1Value() { return &GetState()->mast_Settings[1].st_Value; }
  f32 GetSetting2Value() { return GetState()->mast_Settings[2].st_Value.x; }
  const Vector3* GetSetting3Value() { return &GetState()->mast_Settings[3].st_Value; }
  f32 GetSetting4Value() { return GetState()->mast_Settings[4].st_Value.x; }
  i32* GetSettingIndexAddress() { return &GetState()->mi32_SettingIndex; }
  // Requests: enable sets bit 1 and makes bit 0 the state asked for; a value
  // sets bit 2 and stores it. A pad keeps them where its kind sends them
  // from: here the state record's settings.
  virtual void EnableSetting(u32 n, bool on);
  virtual void SetSettingValue(u32 n, const Vector3& value);
  void EnableSetting0(bool on) { EnableSetting(0, on); }
  void SetSetting0Value(f32 v) { SetSettingValue(0, Vector3{v, 0.0f, 0.0f}); }
  void EnableSetting1(bool on) { EnableSetting(1, on); }
  void SetSetting1Value(const Vector3& v) { SetSettingValue(1, v); }
  void EnableSetting2(bool on) { EnableSetting(2, on); }
  void SetSetting2Value(f32 v) { SetSettingValue(2, Vector3{v, 0.0f, 0.0f}); }
  void EnableSetting3(bool on) { EnableSetting(3, on); }
  void SetSetting3Value(const Vector3& v) { SetSettingValue(3, v); }
  void EnableSetting4(bool on) { EnableSetting(4, on); }
  void SetSetting4Value(f32 v) { SetSettingValue(4, Vector3{v, 0.0f, 0.0f}); }
  void SetSettingIndex(i32 value) { GetState()->SetSettingIndex(value); }
  void ClearSettingIndex() { GetState()->ClearSettingIndex(); }
  void SetPair0(f32 a, f32 b) { GetState()->mast_Pairs[0] = Vector2{a, b}; }
  void SetPair1(f32 a, f32 b) { GetState()->mast_Pairs[1] = Vector2{a, b}; }
  void SetPair2(f32 a, f32 b) { GetState()->mast_Pairs[2] = Vector2{a, b}; }
  void SetPair3(f32 a, f32 b) { GetState()->mast_Pairs[3] = Vector2{a, b}; }
  const Vector2* GetPair0() { return &GetState()->mast_Pairs[0]; }
  const Vector2* GetPair1() { return &GetState()->mast_Pairs[1]; }
  const Vector2* GetPair2() { return &GetState()->mast_Pairs[2]; }
  const Vector2* GetPair3() { return &GetState()->mast_Pairs[3]; }
  static bool IsNotSet(u8 flag) { return flag == 0; }
  void SetDeadZone(u32 stick, const Vector2& pair) { GetState()->SetDeadZone(stick, pair.x, pair.y); }
  void SetDeadZones(const Vector2& pair) { GetState()->SetDeadZones(pair.x, pair.y); }
  void SetSaturation(u32 stick, const Vector2& pair) { GetState()->SetLimit(stick, pair.x, pair.y); }
  void SetSaturations(const Vector2& pair) { GetState()->SetLimits(pair.x, pair.y); }
  void StopVibration() { SetVibration(0.0f, 0.0f, 0, 0); }
  // The other names: the pressure threshold.
  u8 GetPressureThreshold() const { return GetButtonThreshold(); }
};

// A capability-change notification: called with (record, pad, pad kind
// byte) after the pad's mask changed, when either registration word is set.
struct CapabilityChangeRecord {
  using Callback = void (*)(const CapabilityChangeRecord& record, GamePad* pad, u8 kind);
  std::uintptr_t u_Registration0 = 0;
  std::uintptr_t u_Registration1 = 0;
  Callback pfn_Callback = nullptr;
};

class GamePad : public InteractiveDevice, public PadData {
 public:
  WISP_TYPE_NAME(GamePad, InteractiveDevice, "GamePad")
  GamePad();
  ~GamePad() override;

  // Clears the change flags, runs the kind's update and, when it changed
  // anything, calls the listeners.
  void Update(u32 time) override;
  void Refresh(u32 time) override { (void)time; }
  // The kind's per-frame state update.
  virtual void UpdateKind(u32 time) = 0;

  void SetCustomData(const u32 words[4]) override;
  PadState* GetState() override { return &mst_State; }
  void ApplyStateA(const u32 record[15]) override;
  void ApplyStateB(const u32 record[15]) override;
  void SetButtonThreshold(u8 value) override { mu8_Threshold = value; }
  u8 GetButtonThreshold() const override { return mu8_Threshold; }
  bool AddListener(const PadListener& record) override { return m_Listeners.Append(record); }
  void RemoveListener(const PadListener& record) override;
  void ClearListeners() override { m_Listeners.Release(); }
  u32 GetListenerCount() const { return m_Listeners.Count(); }
  const u32* GetCustomData() const { return mau32_Custom; }

  // What the pad offers, and its change notification.
  const CapabilityMask* GetCapabilities() const { return &mst_Capabilities; }
  void SetCapabilities(const CapabilityMask& mask);
  void SetCapabilityChangeRecord(const CapabilityChangeRecord& record) { mst_CapabilityChange = record; }

  // Feature-gated setters: false and nothing changed unless the feature
  // byte of the mask is 1; else the record (and the mirror when mirroring)
  // takes the value.
  bool SetStickValue(u32 stick, u32 axis, f32 value);
  bool SetMotionValue(u32 vector, f32 x, f32 y, f32 z);
  bool SetPointerValue(f32 x, f32 y);
  bool SetAnalogValue(f32 value);
  // Only an offered button (bit 0 of its entry); mirrored as above.
  bool SetButton(u32 index, u8 value);
  void SetMirroring(bool on);
  bool IsMirroring() const { return mu8_Mirroring != 0; }
  const PadState& GetMirror() const { return mst_Mirror; }
  // The pending record that the pad's inputs report into, and its commit
  // into the record (nothing while suspended).
  PadState* GetPending() { return &mst_Pending; }
  void Commit();
  void SetSuspended(bool on) { mu8_Suspended = on ? 1 : 0; }

 protected:
  void NotifyCapabilitiesChanged();

  PadState mst_State;
  u32 mau32_Custom[4] = {};
  SacVector<PadListener> m_Listeners;
  u8 mu8_Threshold = 128;
  CapabilityMask mst_Capabilities;
  CapabilityChangeRecord mst_CapabilityChange;
  PadState mst_Pending;
  PadState mst_Mirror;
  u8 mu8_Mirroring = 0;
  u8 mu8_Suspended = 0;
};

// A pad a program feeds itself; it connects and disconnects on request.
class GamePadVirtual : public GamePad {
 public:
  WISP_TYPE_NAME(GamePadVirtual, GamePad, "GamePadVirtual")
  // Leaves the manager's tables.
  ~GamePadVirtual() override;
  void* GetPlatformState() override { return &mst_State; }
  void UpdateKind(u32 time) override { (void)time; }
  bool OnConnect() { return ConnectDevice(); }
  bool OnDisconnect() { return DisconnectDevice(); }
};

class HardwareGamePad : public GamePad {
 public:
  WISP_TYPE_NAME(HardwareGamePad, GamePad, "HardwareGamePad")
};

// Two motor strengths with time-outs. End times are the library clock in
// milliseconds (0: none), counted from the time of the last UpdateRumble.
class VibrationEnabledGamePad : public HardwareGamePad {
 public:
  WISP_TYPE_NAME(VibrationEnabledGamePad, HardwareGamePad, "VibrationEnabledGamePad")

  // Runs the motor time-outs, then the pad update.
  void Update(u32 time) override;

  void SetVibration(f32 strength1, f32 strength2, u32 duration1, u32 duration2) override;
  void SetFirstMotor(f32 strength, u32 duration) override;
  void SetSecondMotor(f32 strength, u32 duration) override;
  // Stores the flag and applies only when it changed.
  void EnableVibration(u8 flag) override;
  // Hands the stored strengths and flag to the device.
  virtual void ApplyVibration() = 0;
  // Clears a time-out that `now` has reached (the motor goes to 0), then
  // keeps `now` as the last update time.
  void UpdateRumble(u32 now);

  // The other names.
  void SetRumble(f32 a, f32 b, u32 durationA, u32 durationB) { SetVibration(a, b, durationA, durationB); }
  void SetRumble(f32 a, f32 b) { SetVibration(a, b, 0, 0); }
  void SetRumbleA(f32 strength, u32 duration = 0) { SetFirstMotor(strength, duration); }
  void SetRumbleB(f32 strength, u32 duration = 0) { SetSecondMotor(strength, duration); }
  void EnableRumble(bool on) { EnableVibration(on ? 1 : 0); }
  void ApplyRumble() { ApplyVibration(); }

  bool IsRumbleEnabled() const { return mu8_RumbleEnabled != 0; }
  f32 GetRumbleA() const { return mf32_StrengthA; }
  f32 GetRumbleB() const { return mf32_StrengthB; }
  u32 GetRumbleEndA() const { return mu32_EndA; }
  u32 GetRumbleEndB() const { return mu32_EndB; }

 protected:
  u32 u32_EndTime(u32 duration) const { return duration != 0 ? mu32_LastUpdate + duration : 0; }

  u8 mu8_ApplyPending = 0;
  u8 mu8_RumbleEnabled = 0;
  u32 mu32_EndA = 0;
  u32 mu32_EndB = 0;
  f32 mf32_StrengthA = 0.0f;
  f32 mf32_StrengthB = 0.0f;
  u32 mu32_LastUpdate = 0;
};

}  // namespace Wisp::Input
