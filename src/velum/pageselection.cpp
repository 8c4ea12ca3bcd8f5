// A page's selection: default focus, selecting and moving, selection paths
// through nested pages, the single global selection, and cleaning up when
// an element leaves.
#include "velum/page.h"
#include "velum/pagestack.h"

namespace velum {

namespace {
bool ControllerIsActive(UInt8 controller) { return (Page::ActiveControllers() & (1u << controller)) != 0; }
// Every default focus uses the same button, so two keys differ only by their controller.
UInt32 DefaultFocusKey(UInt8 controller) { return bindingkey::Make(controller, bindingkey::kDefaultFocusButton); }
}  // namespace

Focusable* Page::GetDefaultFocus(UInt8 controller) const {
  return static_cast<Focusable*>(m_bindings.m_runtime.Get(DefaultFocusKey(controller)));
}

void Page::SetDefaultFocus(UInt8 controller, Focusable* focusable, bool exclusive) {
  m_bindings.m_runtime.Set(DefaultFocusKey(controller), focusable, exclusive);
}

void Page::BindDefaultFocus(UInt8 controller, Focusable* focusable) {
  m_bindings.m_runtime.Add(DefaultFocusKey(controller), focusable);
}

void Page::SetPackageDefaultFocus(UInt8 controller, Id id) { m_bindings.BindDefault(DefaultFocusKey(controller), id); }

bool Page::ResolveDefaultFocus() {
  VELUM_CHECK(GetDefaultElementsCount() == 0);
  // A null binding may hide an any-controller one, but never stand for any controller.
  return ResolveFocusBindings(m_bindings, this, false, nullptr) == 0;
}

// Reads an inactive controller as having no selection, even if its record holds an element. For
// ANY_CONTROLLER the lowest-numbered active controller whose selection accepts any controller
// decides.
Focusable* Page::GetSelected(UInt8 controller) const {
  if (!VELUM_CHECK_AS(!(controller >= InputType::MAX_CONTROLLERS && controller != InputType::ANY_CONTROLLER),
                      "!(controllerId >= InputType::MAX_CONTROLLERS && controllerId != InputType::ANY_CONTROLLER)"))
    return nullptr;
  const UInt8 active = ActiveControllers();
  for (UInt8 c = 0; c < InputType::MAX_CONTROLLERS; ++c) {
    if ((active & (1u << c)) == 0) continue;
    Focusable* selected = m_controllerList[c].m_selectedElement;
    if (controller == c) return selected;
    if (controller == InputType::ANY_CONTROLLER && Focusable::AcceptsAnyController(selected)) return selected;
  }
  return nullptr;
}

Focusable* Page::FindFirstSelectable(UInt8 controller) const {
  for (UInt32 i = 0; i < GetElementCount(); ++i) {
    Element* element = GetElement(static_cast<Int32>(i));
    if (Focusable::IsFocusable(element, controller)) return element->As<Focusable>();
  }
  return nullptr;
}

// For ANY_CONTROLLER the answer is true whatever the single selections gave.
bool Page::Select(UInt8 controller, Element* element) {
  if (controller == InputType::ANY_CONTROLLER) {
    for (UInt8 c = 0; c < InputType::MAX_CONTROLLERS; ++c)
      if (ControllerIsActive(c)) Select(c, element);
    return true;
  }
  if (!VELUM_CHECK_AS(controller < InputType::MAX_CONTROLLERS, "controllerId < InputType::MAX_CONTROLLERS"))
    return false;
  SelectionPath path;
  path.m_controller = controller;
  // An element that can't take focus becomes a null entry, which SelectPathForController refuses.
  // Selecting null therefore returns false and keeps the current selection; ReleaseSelection is
  // the way to clear it.
  path.m_selectionList.push_back(Focusable::IsFocusable(element, controller) ? element : nullptr);
  return ApplySelectionPathWith(path, Focusable::NONE);
}

bool Page::SelectDefault(UInt8 controller) {
  Element* element = GetDefaultFocus(controller);
  if (!Focusable::IsFocusable(element, controller)) element = FindFirstSelectable(controller);
  return Select(controller, element);
}

// Returns the controllers that got a selection. With mask 5, controllers 0 and 2 are tried; if
// only 2 succeeds, the result is 4.
UInt8 Page::SelectDefaults(UInt8 mask) {
  UInt8 done = 0;
  for (UInt8 c = 0; c < InputType::MAX_CONTROLLERS; ++c)
    if ((mask & (1u << c)) != 0 && SelectDefault(c)) done = static_cast<UInt8>(done | (1u << c));
  return done;
}

bool Page::MoveSelection(UInt8 controller, UInt32 direction) {
  Focusable* current = GetSelected(controller);
  if (current == nullptr) return false;
  SelectionPath path;
  path.m_controller = controller;
  // If there is no next element the path holds null, so the move fails and the current selection
  // stays.
  path.m_selectionList.push_back(Focusable::FindNextFocusable(controller, current, direction));
  return ApplySelectionPathWith(path, direction);
}

bool Page::ApplySelectionPath(const SelectionPath& path) { return ApplySelectionPathWith(path, Focusable::NONE); }

// Works in two phases: ApplySelection collects a change for each controller concerned without
// touching this page's records, and Commit writes them only if all of that succeeded. The changes
// are freed either way.
bool Page::ApplySelectionPathWith(const SelectionPath& path, UInt32 direction) {
  Changes changes;
  const bool ok = ApplySelection(path, direction, changes);
  if (ok) Commit(changes);
  ClearChanges(changes);
  return ok;
}

void Page::ClearChanges(Changes& changes) {
  for (SelectionPath* change : changes) Delete(change);
  changes.release();
}

// Puts the requesting controller's change first, then one for each other active controller that
// has to follow it. A cancelled request fails as a whole.
bool Page::ApplySelection(const SelectionPath& path, UInt32 direction, Changes& changes) {
  ClearChanges(changes);
  bool cancelled = false;
  if (!SelectPathForController(changes, path.m_controller, path, direction, &cancelled) || cancelled) return false;
  SelectionPath chosen;
  // The other controllers follow the path as SelectAlongPath left it in the stored change, not the
  // path first asked for.
  chosen.CopyFrom(*changes.back());
  for (UInt8 i = 0; i < InputType::MAX_CONTROLLERS; ++i) {
    if (i == path.m_controller || !ControllerIsActive(i)) continue;
    if (!Focusable::AcceptsAnyController(m_controllerList[i].m_selectedElement)) continue;
    // Walks inwards until a page with a single global selection is found. Such a page makes
    // controller `i` follow if the element there accepts any controller. A page without it is
    // passed only while `i` has the same element selected there. For example, if controller 0
    // selects B directly on a page with the setting while controller 1 has A selected, and both
    // accept any controller, controller 1 gets a change to B as well.
    for (Element* element : chosen.m_selectionList) {
      if (element == nullptr) break;
      EngineObject* parent = element->GetParent();
      const Page* page = parent != nullptr ? parent->As<Page>() : nullptr;
      if (page == nullptr) break;
      if (page->GetSingleGlobalSelection()) {
        if (Focusable::AcceptsAnyController(element)) {
          bool otherCancelled = false;
          // The follower gets the whole path from the outermost page, even when the match was
          // found deeper. A failure here drops the requester's change too.
          if (!SelectPathForController(changes, i, chosen, direction, &otherCancelled)) return false;
          // A cancelled follower only loses its own change, which is the last in the list; the
          // request itself goes on.
          if (otherCancelled) {
            Delete(changes.back());
            changes.pop_back();
          }
        }
        break;
      }
      if (page->m_controllerList[i].m_selectedElement != element) break;
    }
  }
  return true;
}

// Once the change is in the list, the list owns it, also when this returns false; the caller frees
// it with ClearChanges.
bool Page::SelectPathForController(Changes& changes, UInt8 controller, const SelectionPath& path, UInt32 direction,
                                   bool* cancelled) {
  VELUM_CHECK(!path.m_selectionList.empty());
  SelectionPath* change = New<SelectionPath>();
  if (change == nullptr) return false;
  change->CopyFrom(path);
  change->m_controller = controller;
  if (!changes.push_back(change)) {
    Delete(change);
    return false;
  }
  Element* top = change->At(0);
  if (top == nullptr) return false;
  if (!VELUM_CHECK_AS(Focusable::IsFocusable(top, controller),
                      "PageUtil::IsElementSelectable(topLevelSelection, controllerId)"))
    return false;
  // Starts at depth 1 because entry 0 has just been checked here.
  return top->As<Focusable>()->SelectAlongPath(*change, 1, direction, cancelled);
}

void Page::Commit(Changes& changes) {
  for (SelectionPath* change : changes) {
    const UInt8 c = change->m_controller;
    // Releases even when the same element is selected again, unlike SelectRemainingPath. This must
    // come before the new element is stored, since it works on the element in the record.
    ReleaseSelection(c);
    Element* first = change->At(0);
    Focusable* focusable = first != nullptr ? first->As<Focusable>() : nullptr;
    m_controllerList[c].m_selectedElement = focusable;
    if (focusable != nullptr) focusable->SelectForPath(*change, 0);
  }
}

void Page::SelectRemainingPath(const SelectionPath& path, UInt32 depth) {
  const UInt8 c = path.m_controller;
  if (c >= InputType::MAX_CONTROLLERS) return;
  Element* element = path.At(depth);
  Focusable* focusable = element != nullptr ? element->As<Focusable>() : nullptr;
  // Keeps the selection, and any key capture with it, when the path leads through the element
  // already selected. A null entry clears the selection.
  if (m_controllerList[c].m_selectedElement != focusable) ReleaseSelection(c);
  m_controllerList[c].m_selectedElement = focusable;
  // At depth 16 the element is still recorded, but the path is followed no further, which bounds
  // the nesting.
  if (focusable != nullptr && depth < kMaxDepth) focusable->SelectForPath(path, depth);
}

void Page::ReleaseSelection(UInt8 c) {
  ControllerRecord& record = m_controllerList[c];
  Focusable* selected = record.m_selectedElement;
  if (selected == nullptr) return;
  // A key capture has to end before its element loses the selection. The top-level page holds the
  // captured key, so the made-up release starts there and not on this page.
  if (record.m_capturedKeyElement != nullptr) {
    Page* top = GetTopLevelPage();
    const ControllerRecord& topState = top->m_controllerList[c];
    if (topState.m_capturedKeyElement != nullptr) {
      // Copied because `topState` refers to the live record, which can change while the release is
      // handled.
      const KeyInput key = topState.m_capturedKey;
      InputData made;
      made.Set(InputData::kMadeUp);
      top->KeyRelease(key, made);
    }
    // The capture may remain only while a key release is already being handled for this
    // controller.
    VELUM_CHECK_AS(topState.m_busy[1] != 0 || topState.m_capturedKeyElement == 0,
                   "topState.keyUpSemaphore.IsUsed() || topState.capturedKeyElement == 0");
  }
  // Cleared before the element is told, so that code run by UnselectForPath finds no selection on
  // this page.
  record.m_selectedElement = nullptr;
  selected->UnselectForPath(c);
}

bool Page::RemoveElement(Element* element) {
  if (!Area::RemoveElement(element)) return false;
  if (element->As<Focusable>() != nullptr) {
    // The binding must go first: ForgetElement selects the default focus again and could otherwise
    // pick the element that is leaving.
    m_bindings.m_runtime.RemoveObject(element);
    ForgetElement(element);
  }
  return true;
}

void Page::ForgetElement(Element* element) {
  for (UInt8 c = 0; c < InputType::MAX_CONTROLLERS; ++c) {
    if (!ControllerIsActive(c)) continue;
    ControllerRecord& record = m_controllerList[c];
    if (record.m_selectedElement == element) {
      // Tries a replacement on this page, then lets the outermost page choose its own default.
      if (!SelectDefault(c)) GetTopLevelPage()->SelectDefault(c);
      // No other element could take the selection: the leaving element
      // must not stay selected.
      if (record.m_selectedElement == element) ReleaseSelection(c);
    }
    // Moves the pointer off through SetPointerOver before the record is cleared directly below.
    if (record.m_overElement == element) SetPointerOver(Point{-32768, -32768}, c, 0);
    const bool key = record.m_capturedKeyElement == element;
    const bool pointer = record.m_pressedMouseElement == element;
    if (key || pointer) ReleaseCaptures(c, key, pointer);
    // A capture the release did not end must not point at the element.
    if (record.m_capturedKeyElement == element) record.m_capturedKeyElement = nullptr;
    if (record.m_pressedMouseElement == element) record.m_pressedMouseElement = nullptr;
    if (record.m_overElement == element) record.m_overElement = nullptr;
  }
}

void Page::SetFocusableEnabled(Focusable* focusable, bool enabled) {
  if (!VELUM_CHECK(focusable != 0)) return;
  if (!enabled) ForgetElement(focusable);
  focusable->SetEnabledState(enabled);
  // The element may now lie under a pointer that has not moved, so the positions are sent again.
  if (enabled) RefreshPointers(0);
}

void Page::CopyFrom(const EngineObject& other) {
  Area::CopyFrom(other);
  const Page* from = other.As<Page>();
  if (from == nullptr) return;
  SetSingleGlobalSelection(from->GetSingleGlobalSelection());
  m_cursors.clear();
  // The copy refers to the same cursor areas as the other page.
  for (Area* cursor : from->m_cursors) m_cursors.push_back(cursor);
  m_bindings.ClearDefaults();
  if (from->m_bindings.m_defaults.GetCount() != 0) {
    m_bindings.m_defaults = from->m_bindings.m_defaults;
    return;
  }
  // The other page's defaults are already bound to its own elements, so they are turned back into
  // element ids. An element with id 42 becomes the default 42 under the same key, and a null
  // binding becomes 0. GetDefaultFocus reads only run-time bindings, so ResolveDefaultFocus has to
  // run on the copy before it finds these.
  const InputMapper& runtime = from->m_bindings.m_runtime;
  for (UInt32 i = 0; i < runtime.GetCount(); ++i) {
    const auto* element = static_cast<const Element*>(runtime.GetEntry(i).object);
    m_bindings.BindDefault(runtime.GetEntry(i).key, element != nullptr ? element->GetId().GetValue() : 0);
  }
}

}  // namespace velum
