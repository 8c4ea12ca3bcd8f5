#include "velum/action.h"

namespace velum {

ObjectTypeInfo Action::Type("Action", {&UserData::GetStaticType});
ObjectTypeInfo ActionContinue::Type("ActionContinue", {&Action::GetStaticType});
ObjectTypeInfo ActionStop::Type("ActionStop", {&Action::GetStaticType});
ObjectTypeInfo ActionPopPage::Type("ActionPopPage", {&Action::GetStaticType});
ObjectTypeInfo ActionPushPage::Type("ActionPushPage", {&Action::GetStaticType});
ObjectTypeInfo ActionGotoFrameIndex::Type("ActionGotoFrameIndex", {&Action::GetStaticType});
ObjectTypeInfo ActionGotoKeyFrame::Type("ActionGotoKeyFrame", {&Action::GetStaticType});

void Action::CopyFrom(const EngineObject& other) {
  UserData::CopyFrom(other);
  if (const Action* from = other.As<Action>()) m_enabled = from->m_enabled;
}

bool Action::Execute(ActionEvent*, bool*) { return false; }

}  // namespace velum
