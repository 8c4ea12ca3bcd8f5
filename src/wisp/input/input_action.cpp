/*
 * Fires callbacks from button edges and holds of a time-filtered pad. Trigger reads each entry's
 * condition against the device it is given and calls the delegates whose condition holds; Accepts
 * tells beforehand whether every condition can read that device. Entries keep bare pointers to
 * conditions, so a condition must stay alive until RemoveCondition has taken its entries out. The
 * key follower works apart from this and turns one key's changes into connection events.
 */
#include "wisp/input/input_action.h"

#include "wisp/input/interactive_device_manager.h"

namespace Wisp::Input {
namespace {
InternedNameCache g_TimeFilteredName;
}  // namespace

bool InputCondition::Accepts(InteractiveDevice* device) const {
  return IsOfType(device, g_TimeFilteredName, "TimeFilteredGamePad");
}

bool InputCondition::Read(InteractiveDevice* device) const {
  if (!Accepts(device)) return false;
  // The cast rests on the class name test in Accepts, so that test must stay in front of it.
  auto* pad = static_cast<TimeFilteredGamePad*>(device);
  switch (u8_Kind) {
    case kPressed: return pad->WasPressed(u32_Index);
    case kReleased: return pad->WasReleased(u32_Index);
    case kHeld: return pad->ReachedHold(u32_Index, i32_Duration);
    default: return false;
  }
}

void InputAction::Trigger(InteractiveDevice* device) {
  for (u32 i = 0; i < m_Plain.Count(); ++i) {
    // The entry is copied so that a callback which edits the list does not destroy the delegate
    // being run.
    const PlainEntry entry = m_Plain[i];
    if (entry.p_Condition != nullptr && entry.p_Condition->Read(device)) entry.o_Callback(device);
  }
  for (u32 i = 0; i < m_WithCondition.Count(); ++i) {
    const ConditionEntry entry = m_WithCondition[i];
    if (entry.p_Condition != nullptr && entry.p_Condition->Read(device)) entry.o_Callback(this, entry.p_Condition);
  }
}

bool InputAction::Accepts(InteractiveDevice* device) const {
  // An action without entries accepts every device, while one null condition makes it refuse all.
  for (const PlainEntry& e : m_Plain)
    if (e.p_Condition == nullptr || !e.p_Condition->Accepts(device)) return false;
  for (const ConditionEntry& e : m_WithCondition)
    if (e.p_Condition == nullptr || !e.p_Condition->Accepts(device)) return false;
  return true;
}

void InputAction::RemoveCondition(const InputCondition* condition) {
  // Runs from the end because Erase moves later entries down: after erasing index 2, entries 0 and
  // 1 are still in place.
  for (u32 i = m_Plain.Count(); i > 0; --i)
    if (m_Plain[i - 1].p_Condition == condition) m_Plain.Erase(i - 1);
  for (u32 i = m_WithCondition.Count(); i > 0; --i)
    if (m_WithCondition[i - 1].p_Condition == condition) m_WithCondition.Erase(i - 1);
}

void KeyFollowerDevice::Refresh(u32 time) {
  (void)time;
  // Without a keyboard the key counts as up, so a connected follower disconnects once and then
  // stays quiet.
  const bool down = mp_Keyboard != nullptr && mp_Keyboard->IsKeyDown(mu32_Key);
  if (down == (mu8_Connected != 0)) return;
  mu8_Connected = down ? 1 : 0;
  InteractiveDeviceManager* manager = GetInteractiveDeviceManager();
  if (manager == nullptr) return;
  if (down)
    manager->NotifyConnected(this);
  else
    manager->NotifyDisconnected(this);
}

}  // namespace Wisp::Input
