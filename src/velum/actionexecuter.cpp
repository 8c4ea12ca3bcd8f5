#include "velum/actionexecuter.h"

namespace velum {

ObjectTypeInfo ActionExecuter::Type("ActionExecuter", {});
MemoryPool<ActionExecuter> ActionExecuter::ms_pool(1, 0, nullptr);
ObjectTypeInfo ActionExecuterEvent::Type("ActionExecuterEvent", {&ActionExecuter::GetStaticType});
MemoryPool<ActionExecuterEvent> ActionExecuterEvent::ms_pool(1, 0, nullptr);

#define VELUM_EXECUTER_STATICS(Name, Base)                                  \
  ObjectTypeInfo Name::Type(#Name, {&Base::GetStaticType});                 \
  MemoryPool<Name> Name::ms_pool(1, 0, nullptr);
VELUM_EXECUTER_STATICS(ActionExecuterInputable, ActionExecuterEvent)
VELUM_EXECUTER_STATICS(ActionExecuterFocusable, ActionExecuterInputable)
VELUM_EXECUTER_STATICS(ActionExecuterPage, ActionExecuterInputable)
VELUM_EXECUTER_STATICS(ActionExecuterEditbox, ActionExecuterFocusable)
VELUM_EXECUTER_STATICS(ActionExecuterListbox, ActionExecuterFocusable)
VELUM_EXECUTER_STATICS(ActionExecuterPageInstance, ActionExecuterFocusable)
VELUM_EXECUTER_STATICS(ActionExecuterSlider, ActionExecuterFocusable)
#undef VELUM_EXECUTER_STATICS

ActionExecuter::~ActionExecuter() {
  for (Action* action : m_actions) delete action;
  m_actions.release();
}

void ActionExecuter::AddAction(Action* action, const UInt32*, Int32 index) {
  if (!VELUM_CHECK(action != 0)) return;
  const std::size_t at = index >= 0 && static_cast<std::size_t>(index) <= m_actions.size()
                             ? static_cast<std::size_t>(index)
                             : m_actions.size();
  if (!m_actions.insert(at, action)) delete action;
}

bool ActionExecuter::ExecuteAll(ActionEvent*, bool*) { return false; }

Action* ActionExecuter::GetAction(UInt32 index) const {
  if (!VELUM_CHECK(index < m_actions.size())) return nullptr;
  return m_actions[index];
}

bool ActionExecuterEvent::TriggerEvent(UInt32, ActionEvent*, bool*) { return false; }

}  // namespace velum
