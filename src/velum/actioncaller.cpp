/*
 * Passes a caller's events on to the one executer it owns. Without an executer, events and actions
 * are quietly skipped.
 */
#include "velum/actioncaller.h"

namespace velum {

ObjectTypeInfo ActionCaller::Type("ActionCaller", {&UserData::GetStaticType});
MemoryPool<ActionCaller> ActionCaller::ms_pool(1, 0, nullptr);

ActionCaller::~ActionCaller() { delete m_actionExecuter; }

// Setting the executer already held is reported but does not delete it, since it stays in use.
void ActionCaller::SetActionExecuter(ActionExecuter* executer) {
  // A second executer replaces the first, which goes (rather than leaking).
  if (!VELUM_CHECK(m_actionExecuter == 0) && m_actionExecuter != executer) delete m_actionExecuter;
  m_actionExecuter = executer;
}

bool ActionCaller::SendEvent(UInt32 eventId, ActionEvent* data) {
  if (m_actionExecuter == nullptr) return false;
  // The cast below is valid only for an event executer.
  if (m_actionExecuter->IsKindOf(&ActionExecuterEvent::Type) == nullptr) return false;
  bool changed = false;
  return static_cast<ActionExecuterEvent*>(m_actionExecuter)->TriggerEvent(eventId, data, &changed);
}

bool ActionCaller::ExecuteActions(ActionEvent* event) {
  if (m_actionExecuter == nullptr) return false;
  bool changed = false;
  return m_actionExecuter->ExecuteAll(event, &changed);
}

// The Goto actions use this parent to notice a jump onto their own keyframe. Actions added later
// need another call.
void ActionCaller::AttachActions(NamedObject* namedObject) {
  if (!VELUM_CHECK(namedObject != 0) || m_actionExecuter == nullptr) return;
  for (UInt32 index = 0; index < m_actionExecuter->GetNbActions(); ++index) {
    Action* action = m_actionExecuter->GetAction(index);
    if (!VELUM_CHECK(action != 0)) continue;
    action->SetParent(namedObject);
  }
}

}  // namespace velum
