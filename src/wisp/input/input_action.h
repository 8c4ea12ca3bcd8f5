// Input actions: lists of (condition, delegate) entries triggered by a
// time-filtered pad, and the device that follows a key of another device.
//
// A condition reads one input of a device that is a "TimeFilteredGamePad":
// kind 1 a button that went down this frame (index), kind 2 a button that
// went up this frame (index), kind 3 a button whose hold crossed a duration
// this frame (index, duration).
#pragma once

#include "wisp/container/delegate.h"
#include "wisp/container/sac_vector.h"
#include "wisp/input/device_hooks.h"

namespace Wisp::Input {

struct InputCondition {
  static constexpr u8 kPressed = 1;
  static constexpr u8 kReleased = 2;
  static constexpr u8 kHeld = 3;
  u8 u8_Kind = kPressed;
  u32 u32_Index = 0;
  i32 i32_Duration = 0;

  // Only time-filtered pads are accepted.
  bool Accepts(InteractiveDevice* device) const;
  // The input now (false for a device not accepted or an unknown kind).
  bool Read(InteractiveDevice* device) const;
};

class InputAction {
 public:
  using Callback = Delegate<void(InteractiveDevice* device)>;
  using ConditionCallback = Delegate<void(InputAction* action, const InputCondition* condition)>;

  InputAction() : m_Plain(nullptr, "Wisp::WispVectorItem"), m_WithCondition(nullptr, "Wisp::WispVectorItem") {}

  bool Add(const InputCondition* condition, const Callback& callback) {
    return m_Plain.Append(PlainEntry{condition, callback});
  }
  bool Add(const InputCondition* condition, const ConditionCallback& callback) {
    return m_WithCondition.Append(ConditionEntry{condition, callback});
  }
  // The first list's delegates with the device, then the second list's with
  // the action and the condition, for each entry whose condition reads true.
  void Trigger(InteractiveDevice* device);
  // Every condition of both lists accepts the device.
  bool Accepts(InteractiveDevice* device) const;
  // Removes every entry of both lists with this condition, keeping order.
  void RemoveCondition(const InputCondition* condition);
  u32 GetEntryCount() const { return m_Plain.Count() + m_WithCondition.Count(); }

 private:
  struct PlainEntry {
    const InputCondition* p_Condition;
    Callback o_Callback;
  };
  struct ConditionEntry {
    const InputCondition* p_Condition;
    ConditionCallback o_Callback;
  };
  SacVector<PlainEntry> m_Plain;
  SacVector<ConditionEntry> m_WithCondition;
};

// A device that follows a key of a keyboard: at each refresh a key that went
// up raises the manager's disconnected hooks, one that went down gives the
// device a slot when it has none and raises the connected hooks.
class KeyFollowerDevice : public InteractiveDevice {
 public:
  KeyFollowerDevice(const KeyboardData* keyboard, u32 key) : mp_Keyboard(keyboard), mu32_Key(key) {}
  void Refresh(u32 time) override;

 private:
  const KeyboardData* mp_Keyboard;
  u32 mu32_Key;
};

}  // namespace Wisp::Input
