// Pages: areas with input. A page keeps one record per controller
// (selection, key capture, the element its pointer is over and the one its
// press holds), routes key and pointer input to focusable elements, applies
// what they answer, and tells its handlers and executer of every input and
// lifecycle step.
#pragma once

#include "velum/area.h"
#include "velum/button.h"
#include "velum/buttoninstance.h"
#include "velum/inputmapper.h"
#include "velum/pageinstance.h"

namespace velum {

class Focusable;
class PageStack;

// What an element answers while it handles an input.
class InputData {
 public:
  enum Flag : UInt8 {
    kMadeUp = 1,          // a release the library made up to end a capture
    kCapture = 2,         // with kChangeCapture: take (clear: release)
    kMove = 4,            // move the selection in `m_direction`
    kChangeCapture = 8,   // take or release the key capture
    kSelect = 16,         // select the element (and `m_selectionList`)
    kRefresh = 32,        // re-send the pointer positions afterwards
    kCancelKey = 64,      // cancel the key capture of `m_cancelKeyController`
    kCancelPointer = 128  // cancel the pointer press of `m_cancelPointerController`
  };
  bool Has(UInt8 flag) const { return (m_flags & flag) != 0; }
  void Set(UInt8 flag, bool on = true) { m_flags = static_cast<UInt8>(on ? m_flags | flag : m_flags & ~flag); }
  UInt8 GetCancelKeyCaptureController() const { return m_cancelKeyController; }
  UInt8 GetCancelMouseCaptureController() const { return m_cancelPointerController; }

  Vector<Element*> m_selectionList;
  UInt32 m_direction = 4;
  UInt8 m_cancelKeyController = InputType::ANY_CONTROLLER;
  UInt8 m_cancelPointerController = InputType::ANY_CONTROLLER;
  UInt8 m_flags = 0;
};

// A selection being made: a controller and one element per nesting depth,
// from the outermost page inwards (null allowed at the end).
struct SelectionPath {
  UInt8 m_controller = 0;
  Vector<Element*> m_selectionList;
  Element* At(UInt32 depth) const { return depth < m_selectionList.size() ? m_selectionList[depth] : nullptr; }
  void Store(UInt32 depth, Element* element);
  void CopyFrom(const SelectionPath& other);
};

class Page : public Area {
 public:
  VELUM_POOLED_BOUND_CLASS(Page, Page)
  // "Single Global Selection" and "Default Element" (the area's are inherited).
  static void InitBinding();

  static constexpr UInt8 kCovered = 1;
  static constexpr UInt8 kSingleGlobalSelection = 2;
  static constexpr UInt32 kMaxDepth = 16;  // nested page instances followed at most

  struct ControllerRecord {
    UInt8 m_controllerId = 0;
    Focusable* m_selectedElement = nullptr;
    Element* m_capturedKeyElement = nullptr;
    KeyInput m_capturedKey;
    Element* m_overElement = nullptr;
    Element* m_pressedMouseElement = nullptr;
    PointerInput m_pressedInput;
    UInt8 m_busy[6] = {0, 0, 0, 0, 0, 0};  // key press, key release, press, release, move, action
  };

  Page();
  ~Page() override;
  void CopyFrom(const EngineObject& other) override;
  bool RemoveElement(Element* element) override;
  using Area::Update;
  bool Update(UInt32 elapsed, bool notify);
  void NotifyUpdate(UInt32 elapsed);
  virtual void UpdateCursor(UInt32 elapsed);

  // Input: whether an element handled it.
  bool KeyPress(const KeyInput& input, InputData& outer);
  bool KeyRelease(const KeyInput& input, InputData& outer);
  bool PointerPress(const PointerInput& input, InputData& outer);
  bool PointerRelease(const PointerInput& input, InputData& outer);
  bool PointerAction(const PointerInput& input, InputData& outer);
  bool PointerMove(const PointerInput& input, InputData& outer, bool notify);
  bool PointerEnter(const PointerInput& input);
  bool PointerLeave(const PointerInput& input);
  // Applies an element's answer; `key` is the key input of a key event
  // (the key a capture holds), null for pointer input.
  bool ApplyInputData(Element* element, InputData& data, InputData& outer, UInt8 controller, const KeyInput* key,
                      UInt32 extra);

  // Lifecycle (the page stack's calls).
  void Activate();
  void Deactivate();
  void Cover(Page* page);
  void Uncover(Page* page);

  UInt8 GetKeyCaptureController(const Element* element) const;
  UInt8 GetPointerCaptureController(const Element* element) const;
  bool IsElementIdle(const Element* element, const KeyInput* key) const;
  Page* GetTopLevelPage();
  Element* GetParentElement() const { return m_parentElement; }
  void SetParentElement(Element* element);
  void ReleaseCaptures(UInt8 controller, bool key, bool pointer);
  void SetPointerOver(Point position, UInt8 controller, UInt32 extra);
  Element* FindElementAt(Point position, UInt8 controller) const;
  void RefreshPointers(UInt32 extra);
  void ToPackageCoordinates(PointerInput& input) const;
  Point ToPageCoordinates(Point position) const;
  void PushCursor(Area* cursor, bool playing);
  Area* PopCursor();
  // Draws the current cursor at the position (nothing without one).
  void DrawCursor(Point position);
  Area* GetCursor() const { return m_cursors.empty() ? nullptr : m_cursors[m_cursors.size() - 1]; }
  bool HasFocusableElement() const;

  bool IsOnStack() const { return m_onStack != 0; }
  void SetOnStack(bool on) { m_onStack = on ? 1 : 0; }
  bool IsCovered() const { return (m_pageFlags & kCovered) != 0; }
  bool GetSingleGlobalSelection() const { return (m_pageFlags & kSingleGlobalSelection) != 0; }
  void SetSingleGlobalSelection(bool on);
  const ControllerRecord& GetControllerRecord(UInt8 controller) const { return m_controllerList[controller & 7]; }

  // Default focus (button 4 of the page's bindings).
  Focusable* GetDefaultFocus(UInt8 controller) const;
  void SetDefaultFocus(UInt8 controller, Focusable* focusable, bool exclusive);
  void BindDefaultFocus(UInt8 controller, Focusable* focusable);
  void SetPackageDefaultFocus(UInt8 controller, Id id);
  UInt32 GetDefaultElementsCount() const { return m_bindings.m_runtime.GetCount(); }
  bool ResolveDefaultFocus();

  // Selection.
  Focusable* GetSelected(UInt8 controller) const;
  bool Select(UInt8 controller, Element* element);
  bool SelectDefault(UInt8 controller);
  UInt8 SelectDefaults(UInt8 mask);
  bool MoveSelection(UInt8 controller, UInt32 direction);
  bool ApplySelectionPath(const SelectionPath& path);
  Focusable* FindFirstSelectable(UInt8 controller) const;
  void ForgetElement(Element* element);
  void SetFocusableEnabled(Focusable* focusable, bool enabled);
  // Releases the controller's selection (the inner pages' too).
  void ReleaseSelection(UInt8 controller);
  // Selects the rest of a path from a depth (the page a page focusable shows).
  void SelectRemainingPath(const SelectionPath& path, UInt32 depth);

  // The controllers (and pointers) the current page stack has active;
  // controller 0 alone without one.
  static UInt8 ActiveControllers();
  static UInt8 ActivePointers();

 private:
  using Changes = Vector<SelectionPath*>;
  bool ApplySelectionPathWith(const SelectionPath& path, UInt32 direction);
  bool ApplySelection(const SelectionPath& path, UInt32 direction, Changes& changes);
  bool SelectPathForController(Changes& changes, UInt8 controller, const SelectionPath& path, UInt32 direction,
                               bool* cancelled);
  void Commit(Changes& changes);
  static void ClearChanges(Changes& changes);
  Element* FindElementAtDepth(Point position, UInt8 controller, UInt32 depth) const;
  bool Enter(UInt8 controller, int kind);
  void Leave(UInt8 controller, int kind);
  void SendPageEvent(UInt32 eventId, ActionEvent* data);

  Element* m_parentElement = nullptr;
  UInt8 m_onStack = 0;
  ControllerRecord m_controllerList[InputType::MAX_CONTROLLERS];
  InputBindings m_bindings;
  Vector<Area*> m_cursors;
  UInt8 m_pageFlags = kSingleGlobalSelection;
};

}  // namespace velum
