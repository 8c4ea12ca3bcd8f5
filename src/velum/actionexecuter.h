// Action executers: the object of an action caller that holds its actions
// (owned; the position of an action is its 8-bit action index, so at most
// 255 actions) and decides which run when. The plain executer runs all of
// them together (keyframes). The event kinds also keep, per event the
// caller can send, an ordered list of action indices: an event goes first
// to the kind's hook of each listed, enabled action and, when the hook
// declines, to the action's `Execute`. The kinds differ in how many events
// they know and which hook each event reaches. An executer is visitable but
// is not an engine object: its class tree is a root of its own.
#pragma once

#include "velum/action.h"

namespace velum {

class ActionExecuter {
 public:
  VELUM_DECLARE_TYPE()
  static MemoryPool<ActionExecuter> ms_pool;
  VELUM_POOLED_CLASS(ms_pool)
  // Action indices are 8-bit.
  static constexpr UInt32 kMaxActions = 255;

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

  // One empty list per event (event kinds); called once, before anything is added.
  virtual void CreateEventLists() {}
  // Inserts the action before position index (appends for a negative index
  // or the size); the executer owns it from then on. Event kinds shift
  // their lists and list the action under the given events (a zero-ended
  // list of event ids, or null). False when it was refused (no memory, or
  // already 255 actions) and the caller keeps it.
  virtual bool AddAction(Action* action, const UInt32* eventIds, Int32 index);
  // Takes the action out (the caller owns it again).
  virtual void RemoveAction(Action* action);
  virtual void SwapActions(Action* firstAction, Action* secondAction);
  // Runs every enabled action in order; always false.
  virtual bool ExecuteAll(ActionEvent* data, bool* changed);

  UInt32 GetNbActions() const { return static_cast<UInt32>(m_actions.size()); }
  Action* GetAction(UInt32 index) const;
  Int32 FindActionIndex(const Action* action) const;

 protected:
  Vector<Action*> m_actions;
};

class ActionExecuterEvent : public ActionExecuter {
 public:
  VELUM_DECLARE_TYPE()
  static MemoryPool<ActionExecuterEvent> ms_pool;
  VELUM_POOLED_CLASS(ms_pool)
  // The end marker of an event id list given to AddAction.
  static constexpr UInt32 kEndOfEvents = 0xFFFFFFFFu;

  ActionExecuterEvent() = default;
  ~ActionExecuterEvent() override;
  ObjectTypeInfo* GetType() const override { return &Type; }
  void Accept(ConstVisitor& visitor) const override { visitor.Visit(this); }
  void Accept(Visitor& visitor) override { visitor.Visit(this); }

  void CreateEventLists() override;
  // The event ids end with kEndOfEvents.
  bool AddAction(Action* action, const UInt32* eventIds, Int32 index) override;
  void RemoveAction(Action* action) override;
  void SwapActions(Action* firstAction, Action* secondAction) override;
  // Runs the listed actions of the event; always false. An event at or
  // above GetNbEvents, or an entry at or above the action count, runs nothing.
  virtual bool TriggerEvent(UInt32 event, ActionEvent* data, bool* changed);
  void AddActionToEvent(UInt32 event, Action* action);
  void AddActionIndexToEvent(UInt32 event, UInt32 actionIndex);
  void RemoveActionFromEvent(UInt32 event, Action* action);
  void RemoveEventEntry(UInt32 event, UInt32 position);
  void ReserveEventEntries(UInt32 count, UInt32 event);
  virtual UInt32 GetNbEvents() const { return 3; }
  UInt32 GetNbEventActions(UInt32 event) const;
  UInt32 GetActionIndex(UInt32 position, UInt32 event) const;
  Action* GetEventAction(UInt32 position, UInt32 event) const;

 protected:
  // The kind's hook for the event: true when the hook dealt with it.
  virtual bool DispatchEvent(Action* action, UInt32 event, ActionEvent* data);
  Vector<UInt8>* EventList(UInt32 event) const;

  Vector<Vector<UInt8>*> m_actionIndex;
};

#define VELUM_EXECUTER_KIND(Name, Base, events)                                   \
  class Name : public Base {                                                      \
   public:                                                                        \
    VELUM_DECLARE_TYPE()                                                          \
    static MemoryPool<Name> ms_pool;                                              \
    VELUM_POOLED_CLASS(ms_pool)                                                   \
    ObjectTypeInfo* GetType() const override { return &Type; }                    \
    void Accept(ConstVisitor& visitor) const override { visitor.Visit(this); }    \
    void Accept(Visitor& visitor) override { visitor.Visit(this); }               \
    UInt32 GetNbEvents() const override { return events; }                        \
                                                                                  \
   protected:                                                                     \
    bool DispatchEvent(Action* action, UInt32 event, ActionEvent* data) override; \
  };
// Key and pointer input: events 3 to 10.
VELUM_EXECUTER_KIND(ActionExecuterInputable, ActionExecuterEvent, 11)
// Selection, unselection, validation and cancel: 11 to 14.
VELUM_EXECUTER_KIND(ActionExecuterFocusable, ActionExecuterInputable, 15)
// The page life cycle: 11 to 15.
VELUM_EXECUTER_KIND(ActionExecuterPage, ActionExecuterInputable, 16)
VELUM_EXECUTER_KIND(ActionExecuterEditbox, ActionExecuterFocusable, 17)
VELUM_EXECUTER_KIND(ActionExecuterListbox, ActionExecuterFocusable, 17)
// The neighbour query: 15.
VELUM_EXECUTER_KIND(ActionExecuterPageInstance, ActionExecuterFocusable, 16)
// The value change: 15.
VELUM_EXECUTER_KIND(ActionExecuterSlider, ActionExecuterFocusable, 16)
#undef VELUM_EXECUTER_KIND

}  // namespace velum
