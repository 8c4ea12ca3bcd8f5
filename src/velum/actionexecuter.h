// Action executers: the object of an action caller that holds its actions
// (owned; the position of an action is its index) and decides which run
// when. An executer is visitable but is not an engine object: its class
// tree is a root of its own. Here: the classes, the action list and the two
// entry points; the event lists and their dispatch come with the actions.
#pragma once

#include "velum/action.h"

namespace velum {

class ActionExecuter {
 public:
  VELUM_DECLARE_TYPE()
  static MemoryPool<ActionExecuter> ms_pool;
  VELUM_POOLED_CLASS(ms_pool)

  ActionExecuter() = default;
  ActionExecuter(const ActionExecuter&) = delete;
  ActionExecuter& operator=(const ActionExecuter&) = delete;
  virtual ~ActionExecuter();
  virtual ObjectTypeInfo* GetType() const { return &Type; }
  ActionExecuter* IsKindOf(const ObjectTypeInfo* type) { return GetType()->IsKindOf(type) ? this : nullptr; }
  const ActionExecuter* IsKindOf(const ObjectTypeInfo* type) const {
    return GetType()->IsKindOf(type) ? this : nullptr;
  }
  virtual void Accept(ConstVisitor& visitor) const { visitor.Visit(this); }
  virtual void Accept(Visitor& visitor) { visitor.Visit(this); }

  // Inserts the action at the index (appends for an index outside the
  // list); the executer owns it from then on.
  virtual void AddAction(Action* action, const UInt32* eventIds, Int32 index);
  // Runs the actions; false when none reported a change.
  virtual bool ExecuteAll(ActionEvent* data, bool* changed);

  UInt32 GetActionCount() const { return static_cast<UInt32>(m_actions.size()); }
  Action* GetAction(UInt32 index) const;

 protected:
  Vector<Action*> m_actions;
};

class ActionExecuterEvent : public ActionExecuter {
 public:
  VELUM_DECLARE_TYPE()
  static MemoryPool<ActionExecuterEvent> ms_pool;
  VELUM_POOLED_CLASS(ms_pool)
  ObjectTypeInfo* GetType() const override { return &Type; }
  void Accept(ConstVisitor& visitor) const override { visitor.Visit(this); }
  void Accept(Visitor& visitor) override { visitor.Visit(this); }
  // Runs the actions of one event; false in the base.
  virtual bool TriggerEvent(UInt32 eventId, ActionEvent* data, bool* changed);
  virtual UInt32 GetNbEvents() const { return 3; }
};

#define VELUM_EXECUTER_KIND(Name, Base, events)                                  \
  class Name : public Base {                                                     \
   public:                                                                       \
    VELUM_DECLARE_TYPE()                                                         \
    static MemoryPool<Name> ms_pool;                                             \
    VELUM_POOLED_CLASS(ms_pool)                                                  \
    ObjectTypeInfo* GetType() const override { return &Type; }                   \
    void Accept(ConstVisitor& visitor) const override { visitor.Visit(this); }   \
    void Accept(Visitor& visitor) override { visitor.Visit(this); }              \
    UInt32 GetNbEvents() const override { return events; }                      \
  };
VELUM_EXECUTER_KIND(ActionExecuterInputable, ActionExecuterEvent, 11)
VELUM_EXECUTER_KIND(ActionExecuterFocusable, ActionExecuterInputable, 15)
VELUM_EXECUTER_KIND(ActionExecuterPage, ActionExecuterInputable, 16)
VELUM_EXECUTER_KIND(ActionExecuterEditbox, ActionExecuterFocusable, 17)
VELUM_EXECUTER_KIND(ActionExecuterListbox, ActionExecuterFocusable, 17)
VELUM_EXECUTER_KIND(ActionExecuterPageInstance, ActionExecuterFocusable, 16)
VELUM_EXECUTER_KIND(ActionExecuterSlider, ActionExecuterFocusable, 16)
#undef VELUM_EXECUTER_KIND

}  // namespace velum
