// Hooks: objects that stack on a device, have its interfaces and forward
// them to the object below, changing what they choose. The topmost object of
// a stack is what the device manager hands out for the device's slot.
//
// Attaching H above X: H goes between X and whatever was above X; when H
// becomes the top of a device with a slot, it takes the manager's slot entry
// (SetSlotObject). Detaching H joins the objects above and below it again
// and, when H was the top, gives the slot entry back to the object below.
// Every hook constructor attaches; every destructor detaches.
//
// Time filters keep the previous frame's state and the time each button or
// key went down: Refresh takes the snapshot and the previous time, Update
// runs the device's update and revises the press times.
#pragma once

#include "wisp/input/interactive_device.h"

namespace Wisp::Input {

class InteractiveDeviceHook : public InteractiveDevice {
 public:
  // No class name of its own: only the kind test.
  bool IsKindOf(const char* name) const override {
    return name == CachedInternName(NameCache(), "InteractiveDeviceHook") || InteractiveDevice::IsKindOf(name);
  }
  // Derived hooks detach in their own destructors (the link needs their
  // kind interface).
  ~InteractiveDeviceHook() override = default;

  u8 GetPlayerIndex() const override { return mp_Below != nullptr ? mp_Below->GetPlayerIndex() : kNoPlayer; }
  bool IsConnected() const override { return mp_Below != nullptr && mp_Below->IsConnected(); }
  void* GetPlatformData() override { return mp_Below != nullptr ? mp_Below->GetPlatformData() : nullptr; }
  void Update(u32 time) override {
    if (mp_Below != nullptr) mp_Below->Update(time);
  }
  void Refresh(u32 time) override {
    if (mp_Below != nullptr) mp_Below->Refresh(time);
  }
  void SetPlayerIndex(u8 index) override {
    if (mp_Below != nullptr) mp_Below->SetPlayerIndex(index);
  }

  InteractiveDevice* GetBelow() const { return mp_Below; }
  bool IsLinked() const { return mp_Below != nullptr || GetAbove() != nullptr; }
  void Detach();
  // The object below is going away: forget it.
  void LoseBelow() {
    mp_Below = nullptr;
    SetKindBelow(nullptr);
  }

 protected:
  // Links this hook above `x`, whose kind interface is `kind`.
  void AttachTo(InteractiveDevice* x, void* kind);
  // The kind interface of this hook, and where it keeps the one below.
  virtual void* KindInterface() = 0;
  virtual void SetKindBelow(void* kind) = 0;
  virtual void* GetKindBelow() const = 0;

 private:
  static InternedNameCache& NameCache() {
    static InternedNameCache cache;
    return cache;
  }
  InteractiveDevice* mp_Below = nullptr;
};

// The hook base of one device kind: keeps the kind interface of the object
// below. `Kind` is KeyboardData, MouseData or PadData.
template <class Kind>
class InteractiveDeviceHookBase : public InteractiveDeviceHook, public Kind {
 public:
  WISP_TYPE_NAME(InteractiveDeviceHookBase, InteractiveDeviceHook, "InteractiveDeviceHookBase")
  // Unlinks while the kind's operations still exist.
  ~InteractiveDeviceHookBase() override { Detach(); }

  // Attaches above a device or another hook of this kind.
  template <class Object>
  void Attach(Object* x) {
    AttachTo(x, static_cast<Kind*>(x));
  }

 protected:
  Kind* Below() const { return mp_KindBelow; }
  void* KindInterface() override { return static_cast<Kind*>(this); }
  void SetKindBelow(void* kind) override { mp_KindBelow = static_cast<Kind*>(kind); }
  void* GetKindBelow() const override { return mp_KindBelow; }

 private:
  Kind* mp_KindBelow = nullptr;
};

// ---- Pads --------------------------------------------------------------------

class GamePadHook : public InteractiveDeviceHookBase<PadData> {
 public:
  WISP_TYPE_NAME(GamePadHook, InteractiveDeviceHookBase<PadData>, "GamePadHook")
  template <class Object>
  explicit GamePadHook(Object* x) {
    Attach(x);
  }

  void* GetPlatformState() override { return Below()->GetPlatformState(); }
  void SetCustomData(const u32 words[4]) override { Below()->SetCustomData(words); }
  PadState* GetState() override { return Below()->GetState(); }
  void ApplyStateA(const u32 record[15]) override { Below()->ApplyStateA(record); }
  void ApplyStateB(const u32 record[15]) override { Below()->ApplyStateB(record); }
  u8 QueryFlagA() override { return Below()->QueryFlagA(); }
  u8 QueryFlagB() override { return Below()->QueryFlagB(); }
  void SetButtonThreshold(u8 value) override { Below()->SetButtonThreshold(value); }
  u8 GetButtonThreshold() const override { return Below()->GetButtonThreshold(); }
  void SetVibration(f32 a, f32 b, u32 da, u32 db) override { Below()->SetVibration(a, b, da, db); }
  void SetFirstMotor(f32 strength, u32 duration) override { Below()->SetFirstMotor(strength, duration); }
  void SetSecondMotor(f32 strength, u32 duration) override { Below()->SetSecondMotor(strength, duration); }
  void EnableVibration(u8 flag) override { Below()->EnableVibration(flag); }
  ConfigurableScheme* GetMapper() override { return Below()->GetMapper(); }
  void SetMapper(const ConfigurableScheme* scheme) override { Below()->SetMapper(scheme); }
  bool AddListener(const PadListener& record) override { return Below()->AddListener(record); }
  void RemoveListener(const PadListener& record) override { Below()->RemoveListener(record); }
  void ClearListeners() override { Below()->ClearListeners(); }
  u8 GetKindCode() override { return Below()->GetKindCode(); }
  void EnableSetting(u32 n, bool on) override { Below()->EnableSetting(n, on); }
  void SetSettingValue(u32 n, const Vector3& value) override { Below()->SetSettingValue(n, value); }
};

// Time values are the manager's milliseconds; -1 stands for none.
class TimeFilteredGamePad : public GamePadHook {
 public:
  WISP_TYPE_NAME(TimeFilteredGamePad, GamePadHook, "TimeFilteredGamePad")
  template <class Object>
  explicit TimeFilteredGamePad(Object* x) : GamePadHook(x) {
    mst_Snapshot.SetDeadZones(0.0f, 0.0f);
    mst_Snapshot.SetLimits(1.0f, 1.0f);
    mst_Snapshot.Reset();
    for (i32& t : mai32_PressTimes) t = -1;
  }

  // Previous time and snapshot, then the device's own refresh.
  void Refresh(u32 time) override;
  // The device's update, the current time, then the press times (revised
  // only when the update changed a button).
  void Update(u32 time) override;

  bool WasPressed(u32 i);
  bool WasReleased(u32 i);
  i32 GetEdge(u32 i) { return WasPressed(i) ? 1 : WasReleased(i) ? -1 : 0; }
  bool ReachedHold(u32 i, i32 duration) const;
  i32 GetHoldTime(u32 i) const;
  i32 GetButtonDelta(u32 i);
  Vector2 GetStickDelta(u32 stick);
  Vector3 GetMotionDelta(u32 vector);
  Vector2 GetPointerDelta();
  Vector2 GetSecondPointerDelta();
  f32 GetAnalogDelta();
  i32 GetSubKindDelta();
  bool StickChanged(u32 stick) { return !(GetState()->mast_Sticks[stick & 1] == mst_Snapshot.mast_Sticks[stick & 1]); }
  bool MotionChanged(u32 vector) {
    return !(GetState()->mast_Accelerations[vector & 1] == mst_Snapshot.mast_Accelerations[vector & 1]);
  }
  bool PointerChanged() { return !(GetState()->mst_Pointer == mst_Snapshot.mst_Pointer); }
  bool AnalogChanged() { return GetState()->mf32_PointerScalar != mst_Snapshot.mf32_PointerScalar; }
  bool SubKindChanged() { return GetState()->mu8_SubKind != mst_Snapshot.mu8_SubKind; }
  const PadState& GetSnapshot() const { return mst_Snapshot; }

 private:
  bool b_Down(u8 value) const { return value >= GetButtonThreshold(); }

  PadState mst_Snapshot;
  i32 mai32_PressTimes[PadState::kButtons];
  i32 mi32_Previous = -1;
  i32 mi32_Current = -1;
};

// The hook that records a pad's frames. Least form: it stands in the stack
// and forwards; writing the recording comes with the pad recordings.
class GamePadRecorder : public GamePadHook {
 public:
  WISP_TYPE_NAME(GamePadRecorder, GamePadHook, "GamePadRecorder")
  template <class Object>
  explicit GamePadRecorder(Object* x) : GamePadHook(x) {}
};

// ---- Keyboards ---------------------------------------------------------------

class KeyboardHook : public InteractiveDeviceHookBase<KeyboardData> {
 public:
  WISP_TYPE_NAME(KeyboardHook, InteractiveDeviceHookBase<KeyboardData>, "KeyboardHook")
  template <class Object>
  explicit KeyboardHook(Object* x) {
    Attach(x);
  }
  bool IsKeyDown(u32 key) const override { return Below()->IsKeyDown(key); }
  const u8* GetKeyTable() const override { return Below()->GetKeyTable(); }
};

class TimeFilteredKeyboard : public KeyboardHook {
 public:
  WISP_TYPE_NAME(TimeFilteredKeyboard, KeyboardHook, "TimeFilteredKeyboard")
  template <class Object>
  explicit TimeFilteredKeyboard(Object* x) : KeyboardHook(x) {
    for (i32& t : mai32_PressTimes) t = -1;
  }
  void Refresh(u32 time) override;
  void Update(u32 time) override;
  bool WasPressed(u32 key) const { return GetKeyValue(key) != 0 && mau8_Previous[key & 0xFFu] == 0; }
  bool WasReleased(u32 key) const { return GetKeyValue(key) == 0 && mau8_Previous[key & 0xFFu] != 0; }
  i32 GetEdge(u32 key) const { return WasPressed(key) ? 1 : WasReleased(key) ? -1 : 0; }
  bool ReachedHold(u32 key, i32 duration) const;
  i32 GetHoldTime(u32 key) const;

 private:
  u8 mau8_Previous[Keyboard::kKeys] = {};
  i32 mai32_PressTimes[Keyboard::kKeys];
  i32 mi32_Previous = -1;
  i32 mi32_Current = -1;
};

// ---- Mice --------------------------------------------------------------------

class MouseHook : public InteractiveDeviceHookBase<MouseData> {
 public:
  WISP_TYPE_NAME(MouseHook, InteractiveDeviceHookBase<MouseData>, "MouseHook")
  template <class Object>
  explicit MouseHook(Object* x) {
    Attach(x);
  }
  bool IsButtonDown(u32 button) const override { return Below()->IsButtonDown(button); }
  void GetPosition(f32* x, f32* y) const override { Below()->GetPosition(x, y); }
  void GetCursorPosition(f32* x, f32* y) const override { Below()->GetCursorPosition(x, y); }
  i32 GetWheel() const override { return Below()->GetWheel(); }
  const u8* GetButtonTable() const override { return Below()->GetButtonTable(); }
};

class TimeFilteredMouse : public MouseHook {
 public:
  WISP_TYPE_NAME(TimeFilteredMouse, MouseHook, "TimeFilteredMouse")
  template <class Object>
  explicit TimeFilteredMouse(Object* x) : MouseHook(x) {
    for (i32& t : mai32_PressTimes) t = -1;
  }
  void Refresh(u32 time) override;
  void Update(u32 time) override;
  bool WasPressed(u32 button) const { return GetButtonValue(button) != 0 && mau8_Previous[button % kButtons] == 0; }
  bool WasReleased(u32 button) const { return GetButtonValue(button) == 0 && mau8_Previous[button % kButtons] != 0; }
  i32 GetEdge(u32 button) const { return WasPressed(button) ? 1 : WasReleased(button) ? -1 : 0; }
  bool ReachedHold(u32 button, i32 duration) const;
  i32 GetHoldTime(u32 button) const;
  // The motion now minus the snapshot's.
  Vector2 GetMotionDelta() const;

 private:
  Vector2 mst_PreviousMotion;
  u8 mau8_Previous[kButtons] = {};
  i32 mai32_PressTimes[kButtons];
  i32 mi32_Previous = -1;
  i32 mi32_Current = -1;
};

}  // namespace Wisp::Input
