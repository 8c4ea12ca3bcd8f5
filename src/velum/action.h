// Actions: user data that an executer runs on events (enabled at
// construction), and the built-in kinds' classes. What each kind does comes
// with the action server.
#pragma once

#include "velum/userdata.h"

namespace velum {

struct ActionEvent;

class Action : public UserData {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(Action)
  VELUM_HEAP_CLASS()
  ObjectTypeInfo* GetType() const override { return &Type; }
  // The id and the parameters, then the enabled flag.
  void CopyFrom(const EngineObject& other) override;

  // Called once after the package is loaded, before any event 0.
  virtual void OnPostLoad() {}
  // Runs the action; false in the base.
  virtual bool Execute(ActionEvent* data, bool* changed);

  bool IsEnabled() const { return m_enabled != 0; }
  void SetEnabled(bool enabled) { m_enabled = enabled ? 1 : 0; }

 private:
  UInt8 m_enabled = 1;
};

#define VELUM_ACTION_KIND(Name)                                  \
  class Name : public Action {                                   \
   public:                                                       \
    VELUM_DECLARE_TYPE()                                         \
    ObjectTypeInfo* GetType() const override { return &Type; }   \
  };
VELUM_ACTION_KIND(ActionContinue)
VELUM_ACTION_KIND(ActionStop)
VELUM_ACTION_KIND(ActionPopPage)
VELUM_ACTION_KIND(ActionPushPage)
VELUM_ACTION_KIND(ActionGotoFrameIndex)
VELUM_ACTION_KIND(ActionGotoKeyFrame)
#undef VELUM_ACTION_KIND

}  // namespace velum
