// Actions: user data that an executer runs on events (enabled at
// construction). A package names each action by its kind id (the `Id` of
// the kind's name); the action server turns a kind id into a new action,
// and an id nobody registered gives a plain `Action` that does nothing.
// The hooks let a kind take over single events: an executer asks the hook
// of an event first and runs `Execute` only when the hook declines. The
// six built-in kinds drive timelines and the page stack.
#pragma once

#include "velum/actionevent.h"
#include "velum/singleton.h"
#include "velum/userdata.h"

namespace velum {

class Page;
class PageInstance;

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
  // Runs the action (data: an `ActionEvent` or null); false in the base.
  virtual bool Execute(ActionEvent* data, bool* changed);
  virtual bool OnLoaded() { return false; }
  virtual bool OnDrawBegin() { return false; }
  virtual bool OnDrawEnd() { return false; }
  virtual bool OnPageActivate() { return false; }
  virtual bool OnPageDeactivate() { return false; }
  virtual bool OnPageCover(Page*) { return false; }
  virtual bool OnPageUncover(Page*) { return false; }
  virtual bool OnPageUpdate(UInt32) { return false; }
  virtual bool OnKeyPress(const KeyInput*) { return false; }
  virtual bool OnKeyRelease(const KeyInput*) { return false; }
  virtual bool OnPointerPress(const PointerInput&) { return false; }
  virtual bool OnPointerRelease(const PointerInput&) { return false; }
  virtual bool OnPointerAction(const PointerInput&) { return false; }
  virtual bool OnPointerMove(const PointerInput&) { return false; }
  virtual bool OnPointerEnter(const PointerInput&) { return false; }
  virtual bool OnPointerLeave(const PointerInput&) { return false; }
  virtual bool OnSelect() { return false; }
  virtual bool OnUnselect() { return false; }
  virtual bool OnValidate() { return false; }
  virtual bool OnCancel() { return false; }
  virtual bool OnFindNeighbor(PageInstance*, Element*, PageInstance*, Element**) { return false; }
  virtual bool OnEditboxEvent15(const KeyInput&, UInt32) { return false; }
  virtual bool OnEditboxEvent16(const KeyInput&, UInt32) { return false; }
  virtual bool OnSliderValueChanged(const KeyInput&, UInt32) { return false; }
  virtual bool OnListboxEvent15(const KeyInput&, UInt32) { return false; }
  virtual bool OnListboxEvent16(const KeyInput&, UInt32) { return false; }

  bool IsEnabled() const { return m_enabled != 0; }
  void SetEnabled(bool enabled) { m_enabled = enabled ? 1 : 0; }
  // The kind the action server made it as (the id of the kind's name; 0
  // for an action made otherwise); copies are made of the same kind.
  Id GetKindId() const { return m_kindId; }
  void SetKindId(Id kindId) { m_kindId = kindId; }

 private:
  UInt8 m_enabled = 1;
  Id m_kindId;
};

#define VELUM_ACTION_KIND(Name)                                \
  class Name : public Action {                                 \
   public:                                                     \
    VELUM_DECLARE_TYPE()                                       \
    ObjectTypeInfo* GetType() const override { return &Type; } \
    bool Execute(ActionEvent* data, bool* changed) override;   \
  };
// "Continue": plays the area of parameter "Area to start".
VELUM_ACTION_KIND(ActionContinue)
// "Stop": stops the area of parameter 0; run from a keyframe, the area
// rests on that keyframe's start.
VELUM_ACTION_KIND(ActionStop)
// "PopPage": pops the page stack's layer (parameter 0, low 8 bits).
VELUM_ACTION_KIND(ActionPopPage)
// "PushPage": pushes the page of parameter 0 (exclusive, layer, select defaults).
VELUM_ACTION_KIND(ActionPushPage)
// "GotoFrameIndex": moves the area of "Area" to frame "Frame" (0 when absent).
VELUM_ACTION_KIND(ActionGotoFrameIndex)
// "GotoKeyframe": moves the keyframe link's area to that keyframe's frame.
VELUM_ACTION_KIND(ActionGotoKeyFrame)
#undef VELUM_ACTION_KIND

// The registry of action kinds: kind ids to create functions, in
// registration order (the first entry of an id wins).
class ActionServer : public Singleton<ActionServer> {
 public:
  using CreateFunction = Action* (*)();
  struct CreateEntry {
    Id m_id;
    CreateFunction m_create = nullptr;
  };

  ActionServer() = default;
  ~ActionServer() override;
  VELUM_HEAP_CLASS()

  // The position of the first entry with the id, or -1.
  Int32 FindActionCreateFunc(Id id) const;
  // Registers a kind by name (a second registration of a name is reported
  // and stays behind the first).
  void RegisterAction(const char* name, CreateFunction create);
  // "Stop", "Continue", "PushPage", "PopPage", "GotoFrameIndex", "GotoKeyframe".
  void RegisterBuiltInActions();
  // A new action of the kind, or a plain `Action` for an unknown kind;
  // null without memory.
  Action* CreateAction(Id id) const;
  UInt32 GetEntryCount() const { return static_cast<UInt32>(m_entries.size()); }

 private:
  Vector<CreateEntry*> m_entries;
};

}  // namespace velum
