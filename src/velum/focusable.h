// Focusable elements: elements that take part in a page's focus. Each one
// listens to one controller (or all), keeps per-controller pressed, selected
// and over flags, knows its neighbour in each direction per controller, and
// turns input into events for its executer, its event handlers and its
// widget. A `PageFocusable` holds a page instance and passes focus and
// input down into the page it shows.
#pragma once

#include "velum/element.h"
#include "velum/inputmapper.h"

namespace velum {

class AnonymousType;
class Area;
class InputData;
class Page;
class PageInstance;
struct SelectionPath;

// Binds a record's package defaults (element ids) to the focusable elements
// of the area with those ids (an id of 0: null) and clears the defaults.
// A null binding for any controller is dropped unless `keepNullForAny`;
// each id that names no focusable element is bound to null, reported with
// `missingText` when that is given, and counted in the answer.
UInt32 ResolveFocusBindings(InputBindings& bindings, const Area* area, bool keepNullForAny, const char* missingText);

// The focusable element an object value names (null for the null object
// or an element of another kind).
Focusable* FocusableOfValue(const AnonymousType& value);

class Focusable : public Element {
 public:
  VELUM_POOLED_BOUND_CLASS(Focusable, Focusable)
  // "Controller Input", "Neighbor", "Enabled", "Pressed", "Selected" and "Mouse Over".
  static void InitBinding();

  enum Direction : UInt32 { UP = 0, DOWN = 1, LEFT = 2, RIGHT = 3, NONE = 4 };
  enum State : Int32 { ENABLED = 0, PRESSED = 1, DISABLED = 2, SELECTED = 3, OVER = 4, OVER_SELECTED = 5 };
  // Walks through nested page instances stop at this depth.
  static constexpr UInt32 kMaxPageDepth = 16;

  Focusable() = default;
  ~Focusable() override;
  void CopyFrom(const EngineObject& other) override;

  // The page the element lies in (null when it is in none).
  Page* GetParentPage() const;

  virtual bool IsDefaultFocus(UInt8 controller) const;
  virtual void MakeDefaultFocus(UInt8 controller, bool on);
  virtual bool IsEnabled() const { return (m_focusFlags & 1u) != 0; }
  // Through the parent page, which forgets the element first when disabling.
  virtual void SetEnabled(bool enabled);
  // The element-level change alone (the page's part is done).
  void SetEnabledState(bool enabled);
  virtual void SetPressed(UInt8 controller, bool on);
  virtual bool IsPressed(UInt8 controller) const { return m_pressed.IsActive(controller); }
  UInt32 GetPressedCount() const { return m_pressed.GetCount(); }
  virtual void SetSelected(UInt8 controller, bool on);
  virtual bool IsSelected(UInt8 controller) const { return m_selected.IsActive(controller); }
  UInt32 GetSelectedCount() const { return m_selected.GetCount(); }
  virtual void SetOver(UInt8 controller, bool on);
  virtual bool IsOver(UInt8 controller) const { return m_over.IsActive(controller); }
  UInt32 GetOverCount() const { return m_over.GetCount(); }
  virtual Int32 GetState() const;
  virtual bool Select(UInt8 controller);
  virtual bool Unselect(UInt8 controller);
  virtual bool Validate();
  virtual bool Cancel();

  virtual bool KeyPress(const KeyInput& input, InputData& data);
  virtual bool KeyRelease(const KeyInput& input, InputData& data);
  virtual bool PointerPress(const PointerInput& input, InputData& data);
  virtual bool PointerRelease(const PointerInput& input, InputData& data);
  virtual bool PointerAction(const PointerInput& input, InputData& data);
  virtual bool PointerMove(const PointerInput& input, InputData& data);
  virtual bool PointerEnter(const PointerInput& input, InputData& data);
  virtual bool PointerLeave(const PointerInput& input, InputData& data);

  // Continues a selection path at a depth; a plain focusable ends it (and
  // reports "cancelled" when it already is the selection).
  virtual bool SelectAlongPath(SelectionPath& path, UInt32 depth, UInt32 direction, bool* cancelled);
  virtual void SelectForPath(const SelectionPath& path, UInt32 depth);
  virtual void UnselectForPath(UInt8 controller);

  UInt8 GetControllerInput() const { return m_controllerInput; }
  void SetControllerInput(UInt8 controller) { m_controllerInput = controller; }
  bool IsInputCompatible(UInt8 controller) const {
    return m_controllerInput == InputType::ANY_CONTROLLER || m_controllerInput == controller;
  }
  // Compatible, enabled, visible, and its widget accepts focus.
  bool CanTakeFocus(UInt8 controller) const;
  static bool IsFocusable(const Element* element, UInt8 controller);
  static bool AcceptsAnyController(const Element* element);

  Focusable* GetNeighbor(UInt8 controller, UInt32 direction) const;
  void BindNeighbor(UInt8 controller, UInt32 direction, Focusable* neighbor);
  void SetDefaultNeighbor(UInt8 controller, UInt32 direction, Id elementId);
  UInt32 GetNeighborsCount() const { return m_neighbors.m_runtime.GetCount(); }
  // The run-time neighbours (binding key to focusable) and the defaults.
  const InputBindings& GetNeighborBindings() const { return m_neighbors; }
  bool ResolveNeighbors();
  // The first neighbour in the direction the controller may focus; null
  // when the chain ends or comes back to a neighbour already passed.
  static Element* FindNextFocusable(UInt8 controller, Element* element, UInt32 direction);

  // Takes one reference to the handler.
  void AttachEventHandler(EventHandler* handler) { m_handlers.Attach(handler); }
  UInt32 GetEventHandlerCount() const { return m_handlers.GetCount(); }
  EventHandler* GetEventHandler(Int32 index) const;

 protected:
  // Sends the event; unhandled, asks the event handlers last to first.
  bool RunEvent(UInt32 eventId, ActionEvent* data, const KeyInput* key, const PointerInput* pointer);
  bool WidgetTakesInput(UInt8 controller) const;
  void StateChanged();

 protected:
  InputBindings m_neighbors;
  HandlerList<EventHandler> m_handlers;
  UInt8 m_controllerInput = InputType::ANY_CONTROLLER;
  ControllerFlags m_pressed;
  ControllerFlags m_selected;
  ControllerFlags m_over;
  UInt8 m_focusFlags = 1;
};

// Holds a page instance; focus and input descend into the page it shows.
class PageFocusable : public Focusable {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(PageFocusable)
  static MemoryPool<PageFocusable> ms_pool;
  VELUM_POOLED_CLASS(ms_pool)
  ObjectTypeInfo* GetType() const override { return &Type; }

  PageInstance* GetPageInstance() const;
  // The page shown (null without one).
  Page* GetInnerPage() const;

  bool IsEnabled() const override;
  bool IsPressed(UInt8 controller) const override;
  bool IsSelected(UInt8 controller) const override;
  bool IsOver(UInt8 controller) const override;
  bool IsDefaultFocus(UInt8 controller) const override;
  bool Select(UInt8 controller) override;
  bool Unselect(UInt8 controller) override;
  bool KeyPress(const KeyInput& input, InputData& data) override;
  bool KeyRelease(const KeyInput& input, InputData& data) override;
  bool PointerPress(const PointerInput& input, InputData& data) override;
  bool PointerRelease(const PointerInput& input, InputData& data) override;
  bool PointerAction(const PointerInput& input, InputData& data) override;
  bool PointerMove(const PointerInput& input, InputData& data) override;
  bool PointerEnter(const PointerInput& input, InputData& data) override;
  bool PointerLeave(const PointerInput& input, InputData& data) override;
  bool SelectAlongPath(SelectionPath& path, UInt32 depth, UInt32 direction, bool* cancelled) override;
  void SelectForPath(const SelectionPath& path, UInt32 depth) override;
  void UnselectForPath(UInt8 controller) override;
  // Where focus coming from the source element enters this page instance:
  // the executer's event 15, then the event handlers first to last.
  virtual bool QueryNeighbor(UInt8 controller, PageInstance* sourceInstance, Element* source, Element** answer);

 private:
  // The pointer input in the inner page's space.
  PointerInput ToInner(const PointerInput& input) const;
};

// A focusable element with a checked flag, which validating toggles (the
// element of a check-box instance).
class Checkable : public Focusable {
 public:
  VELUM_POOLED_BOUND_CLASS(Checkable, Checkable)
  // "Checked".
  static void InitBinding();
  // Checked states follow the unchecked ones (6 to 11).
  enum CheckedState : Int32 {
    CHKENABLED = 6, CHKPRESSED = 7, CHKDISABLED = 8, CHKSELECTED = 9, CHKOVER = 10, CHKOVER_SELECTED = 11
  };

  bool IsChecked() const { return m_checked != 0; }
  // Stores a changed flag and tells the widget.
  virtual void SetChecked(bool checked);
  // Unchecked: the focusable state; checked: one of the checked states.
  Int32 GetState() const override;
  // Enabled: toggles the flag, then the validation event; disabled: false.
  bool Validate() override;

 protected:
  // The flag alone, without what a subclass adds to checking.
  void SetCheckedFlag(bool checked);

 private:
  UInt8 m_checked = 0;
};

// A check box whose checking is exclusive in its group: the radios linked
// to it through focus neighbours (passing through radios only).
class Radioable : public Checkable {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(Radioable)
  static MemoryPool<Radioable> ms_pool;
  VELUM_POOLED_CLASS(ms_pool)
  ObjectTypeInfo* GetType() const override { return &Type; }

  // Checking unchecks the rest of the group first.
  void SetChecked(bool checked) override;
  // Disabled or already checked: nothing (false); otherwise checks the
  // radio, then the validation event. Validating never unchecks.
  bool Validate() override;
  // Unchecks every radio reachable from this one through neighbour links
  // that pass through radios only.
  void UncheckGroup();
};

}  // namespace velum
