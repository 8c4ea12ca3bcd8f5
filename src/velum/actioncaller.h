// Action callers: user data with an action executer (owned) that receives
// the caller's events. Areas, pages, elements and keyframes are action
// callers.
#pragma once

#include "velum/actionevent.h"
#include "velum/actionexecuter.h"

namespace velum {

class ActionCaller : public UserData {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(ActionCaller)
  static MemoryPool<ActionCaller> ms_pool;
  VELUM_POOLED_CLASS(ms_pool)

  ActionCaller() = default;
  ~ActionCaller() override;
  ObjectTypeInfo* GetType() const override { return &Type; }

  // Stores the executer (the caller owns it from then on).
  void SetActionExecuter(ActionExecuter* executer);
  ActionExecuter* GetActionExecuter() const { return m_actionExecuter; }
  // Sends an event to an event executer: false without one, else its answer.
  bool SendEvent(UInt32 eventId, ActionEvent* data);
  // Runs every action of the executer: false without one, else its answer.
  bool ExecuteActions(ActionEvent* event);
  // Makes the named object the parent of every action of the executer.
  void AttachActions(NamedObject* namedObject);

 private:
  ActionExecuter* m_actionExecuter = nullptr;
};

}  // namespace velum
