/*
 * Keeps the pressed, selected and over flags of page elements per controller and turns input into
 * events, handler calls and widget calls. Input on a plain element runs its event first and then
 * goes to the widget, if the element can still take focus. An element that holds a page instance
 * hands input and selection on to the page shown there, so calls can nest page within page; one
 * shared depth counter bounds them. Neighbour links begin as element ids and are turned into
 * pointers once, when the parent area can find those elements. Directional searches then follow
 * the pointers.
 */
#include "velum/focusable.h"

#include "velum/page.h"
#include "velum/pageinstance.h"

namespace velum {

namespace {
// Walks into the pages that page instances show stop at a fixed depth, so a
// page instance that shows its own page (or a ring of them) ends.
UInt32 g_focusWalkDepth = 0;
// Each guard must stay alive during the nested call it protects, because the depth is simply the
// number of live guards. Queries, selection and input share the counter, so mixed nesting adds up.
// It is a plain integer and relies on these calls running on one thread at a time.
class FocusWalkGuard {
 public:
  // The count goes up even when the walk is refused, which matches the unconditional decrement in
  // the destructor. With a limit of 16, the sixteenth nested guard is still accepted and the
  // seventeenth is not.
  FocusWalkGuard() : m_ok(++g_focusWalkDepth <= Focusable::kMaxPageDepth) {}
  ~FocusWalkGuard() { --g_focusWalkDepth; }
  FocusWalkGuard(const FocusWalkGuard&) = delete;
  FocusWalkGuard& operator=(const FocusWalkGuard&) = delete;
  bool Ok() const { return m_ok; }

 private:
  bool m_ok;
};

Page* InnerPageOf(const Widget* widget) {
  const PageInstance* instance = widget != nullptr ? widget->As<PageInstance>() : nullptr;
  Area* area = instance != nullptr ? instance->GetLink()->GetArea() : nullptr;
  return area != nullptr ? area->As<Page>() : nullptr;
}

// Whether any focusable of the page answers the question.
template <class Ask>
bool AnyInnerFocusable(const Page* page, Ask ask) {
  if (page == nullptr) return false;
  // The question may lead back here for a nested page instance, so the guard is held through the
  // whole loop. At the limit the answer is no: a page holding nothing but an instance of itself is
  // entered 16 times, then false unwinds through every level.
  FocusWalkGuard guard;
  if (!guard.Ok()) return false;
  for (UInt32 i = 0; i < page->GetElementCount(); ++i) {
    const Element* element = page->GetElement(static_cast<Int32>(i));
    const Focusable* focusable = element != nullptr ? element->As<Focusable>() : nullptr;
    if (focusable != nullptr && ask(*focusable)) return true;
  }
  return false;
}
}  // namespace

Focusable::~Focusable() {
  m_handlers.Clear();
  m_neighbors.ClearDefaults();
  m_neighbors.m_runtime.Clear();
}

// The per-controller flags are copied directly, without select events. Neighbours and event
// handlers are not copied by this method.
void Focusable::CopyFrom(const EngineObject& other) {
  const Focusable* from = other.As<Focusable>();
  if (!VELUM_CHECK_AS(from != 0, "focusable != 0")) return;
  Element::CopyFrom(other);
  m_controllerInput = from->m_controllerInput;
  m_pressed = from->m_pressed;
  m_selected = from->m_selected;
  m_over = from->m_over;
  // The qualified call reads the source's own enabled bit. The virtual one would, for a page
  // focusable, also depend on what its inner page holds.
  SetEnabled(from->Focusable::IsEnabled());
}

Page* Focusable::GetParentPage() const {
  EngineObject* parent = GetParent();
  return parent != nullptr ? parent->As<Page>() : nullptr;
}

bool Focusable::IsDefaultFocus(UInt8 controller) const {
  const Page* page = GetParentPage();
  return page != nullptr && page->GetDefaultFocus(controller) == this;
}

void Focusable::MakeDefaultFocus(UInt8 controller, bool on) {
  Page* page = GetParentPage();
  if (page == nullptr) return;
  // Switching off clears the page's default only when this element is that default, so another
  // element's claim is left alone.
  if (on)
    page->SetDefaultFocus(controller, this, true);
  else if (IsDefaultFocus(controller))
    page->SetDefaultFocus(controller, nullptr, true);
}

void Focusable::SetEnabled(bool enabled) {
  if (Page* page = GetParentPage())
    page->SetFocusableEnabled(this, enabled);
  else
    SetEnabledState(enabled);
}

// An unchanged value returns early, without a check or a widget call. On a real change the
// pressed, selected and over flags must already be clear, which is why SetEnabled goes through the
// parent page when there is one.
void Focusable::SetEnabledState(bool enabled) {
  if (((m_focusFlags & 1u) != 0) == enabled) return;
  m_focusFlags = static_cast<UInt8>(enabled ? m_focusFlags | 1u : m_focusFlags & ~1u);
  VELUM_CHECK(!m_pressed.IsAnyActive() && !m_selected.IsAnyActive() && !m_over.IsAnyActive());
  StateChanged();
}

void Focusable::StateChanged() {
  if (Widget* widget = GetWidget()) widget->OnFocusableStateChanged(this);
}

// Comparing the bits before and after keeps a repeated set from notifying the widget again. These
// setters send no event; Select and Unselect do that themselves.
#define VELUM_FOCUSABLE_FLAG_SETTER(Name, member)                  \
  void Focusable::Name(UInt8 controller, bool on) {                \
    VELUM_CHECK(IsEnabled());                                      \
    VELUM_CHECK(IsInputCompatible(controller));                    \
    const UInt16 before = member.GetBits();                        \
    member.SetActive(controller, on);                              \
    if (member.GetBits() != before) StateChanged();                \
  }
VELUM_FOCUSABLE_FLAG_SETTER(SetPressed, m_pressed)
VELUM_FOCUSABLE_FLAG_SETTER(SetSelected, m_selected)
VELUM_FOCUSABLE_FLAG_SETTER(SetOver, m_over)
#undef VELUM_FOCUSABLE_FLAG_SETTER

Int32 Focusable::GetState() const {
  // The order of the tests is the precedence: disabled, pressed, over, selected. An element that
  // is pressed, over and selected reports PRESSED; once released it reports OVER_SELECTED. The
  // queries are virtual, so for a page focusable the inner page has a say too.
  const UInt8 any = InputType::ANY_CONTROLLER;
  if (!IsEnabled()) return DISABLED;
  if (IsPressed(any)) return PRESSED;
  if (IsOver(any)) return IsSelected(any) ? OVER_SELECTED : OVER;
  return IsSelected(any) ? SELECTED : ENABLED;
}

// Events 3 and 4 dereference key and events 5 to 10 dereference pointer, so the caller must pass
// the matching one; the remaining events use neither. Without data a temporary event is sent, and
// anything written into it is lost on return.
bool Focusable::RunEvent(UInt32 eventId, ActionEvent* data, const KeyInput* key, const PointerInput* pointer) {
  ActionEvent fresh;
  if (SendEvent(eventId, data != nullptr ? data : &fresh)) return true;
  return m_handlers.WalkBackwards([&](EventHandler& h) {
    switch (eventId) {
      case 3: return h.OnKeyPress(this, *key);
      case 4: return h.OnKeyRelease(this, *key);
      case 5: return h.OnPointerPress(this, *pointer);
      case 6: return h.OnPointerRelease(this, *pointer);
      case 7: return h.OnPointerAction(this, *pointer);
      case 8: return h.OnPointerMove(this, *pointer);
      case 9: return h.OnPointerEnter(this, *pointer);
      case 10: return h.OnPointerLeave(this, *pointer);
      case 11: return h.OnSelect(this);
      case 12: return h.OnUnselect(this);
      case 13: return h.OnValidate(this);
      case 14: return h.OnCancel(this);
      default: return false;
    }
  });
}

// The flag is set before event 11 goes out, so handlers already see the element as selected. A
// second call for the same controller returns false and sends nothing.
bool Focusable::Select(UInt8 controller) {
  VELUM_CHECK(IsEnabled());
  if (Focusable::IsSelected(controller)) return false;
  SetSelected(controller, true);
  RunEvent(11, nullptr, nullptr, nullptr);
  return true;
}

bool Focusable::Unselect(UInt8 controller) {
  if (!Focusable::IsSelected(controller)) return false;
  // The flag is cleared directly because SetSelected checks that the element is enabled and
  // compatible with the controller, and unselecting has to work when it is not.
  m_selected.SetActive(controller, false);
  StateChanged();
  RunEvent(12, nullptr, nullptr, nullptr);
  return true;
}

// True means that the event was handled, not merely that the element was enabled.
bool Focusable::Validate() { return IsEnabled() && RunEvent(13, nullptr, nullptr, nullptr); }
bool Focusable::Cancel() { return IsEnabled() && RunEvent(14, nullptr, nullptr, nullptr); }

bool Focusable::WidgetTakesInput(UInt8 controller) const {
  const Widget* widget = GetWidget();
  return widget != nullptr && widget->GetInputState() && IsFocusable(this, controller);
}

// The result of RunEvent is ignored, so a handler that returns true does not keep the input from
// the widget. WidgetTakesInput is asked afterwards, so a handler that disables or hides the
// element does. The value returned is the widget's answer alone.
#define VELUM_FOCUSABLE_INPUT(Name, InputClass, eventId, keyArg, pointerArg) \
  bool Focusable::Name(const InputClass& input, InputData& data) {           \
    ActionEvent event;                                                       \
    KeyOrPointer(event, input);                                              \
    RunEvent(eventId, &event, keyArg, pointerArg);                           \
    if (!WidgetTakesInput(input.GetInputController())) return false;         \
    return GetWidget()->On##Name(this, input, data);                         \
  }
namespace {
// The event only points at the key input, which belongs to the caller, so a handler must not keep
// that pointer beyond the call. Pointer input is copied.
void KeyOrPointer(ActionEvent& event, const KeyInput& input) { event.m_keyInput = &input; }
void KeyOrPointer(ActionEvent& event, const PointerInput& input) { event.m_pointerInput = input; }
}  // namespace
// Each number must match its case in RunEvent, and the argument that this case dereferences must
// be the non-null one.
VELUM_FOCUSABLE_INPUT(KeyPress, KeyInput, 3, &input, nullptr)
VELUM_FOCUSABLE_INPUT(KeyRelease, KeyInput, 4, &input, nullptr)
VELUM_FOCUSABLE_INPUT(PointerPress, PointerInput, 5, nullptr, &input)
VELUM_FOCUSABLE_INPUT(PointerRelease, PointerInput, 6, nullptr, &input)
VELUM_FOCUSABLE_INPUT(PointerAction, PointerInput, 7, nullptr, &input)
VELUM_FOCUSABLE_INPUT(PointerMove, PointerInput, 8, nullptr, &input)
VELUM_FOCUSABLE_INPUT(PointerEnter, PointerInput, 9, nullptr, &input)
VELUM_FOCUSABLE_INPUT(PointerLeave, PointerInput, 10, nullptr, &input)
#undef VELUM_FOCUSABLE_INPUT

bool Focusable::SelectAlongPath(SelectionPath& path, UInt32, UInt32, bool* cancelled) {
  // A plain element adds nothing to the path and always accepts. The flag is only ever set here,
  // so the caller has to start it at false. The controller range is tested before the page's
  // record is looked up.
  const Page* page = GetParentPage();
  if (page != nullptr && path.m_controller < InputType::MAX_CONTROLLERS &&
      page->GetControllerRecord(path.m_controller).m_selectedElement == this && cancelled != nullptr)
    *cancelled = true;
  return true;
}

void Focusable::SelectForPath(const SelectionPath& path, UInt32) { Select(path.m_controller); }
void Focusable::UnselectForPath(UInt8 controller) { Unselect(controller); }

// An element without a widget needs only the first three tests. For a page instance the widget's
// AcceptsFocus is not asked; the elements of its page decide, recursively, so an instance with an
// empty page never takes focus.
bool Focusable::CanTakeFocus(UInt8 controller) const {
  if (!IsInputCompatible(controller) || !IsEnabled() || !IsVisible()) return false;
  Widget* widget = GetWidget();
  if (widget == nullptr) return true;
  if (widget->As<PageInstance>() != nullptr) {
    // A page instance takes focus only when its page has a focusable element for the controller.
    const Page* inner = InnerPageOf(widget);
    return AnyInnerFocusable(inner, [&](const Focusable& f) { return f.CanTakeFocus(controller); });
  }
  return widget->AcceptsFocus(controller, const_cast<Focusable*>(this));
}

// A null element or one that is not focusable gives false, so callers can pass the result of a
// lookup straight in.
bool Focusable::IsFocusable(const Element* element, UInt8 controller) {
  const Focusable* focusable = element != nullptr ? element->As<Focusable>() : nullptr;
  return focusable != nullptr && focusable->CanTakeFocus(controller);
}

bool Focusable::AcceptsAnyController(const Element* element) {
  const Focusable* focusable = element != nullptr ? element->As<Focusable>() : nullptr;
  return focusable != nullptr && focusable->m_controllerInput == InputType::ANY_CONTROLLER;
}

Focusable* Focusable::GetNeighbor(UInt8 controller, UInt32 direction) const {
  // The cast relies on the bindings holding nothing but focusables or null, which BindNeighbor and
  // ResolveFocusBindings ensure by their types.
  return static_cast<Focusable*>(m_neighbors.GetBound(controller, direction));
}

void Focusable::BindNeighbor(UInt8 controller, UInt32 direction, Focusable* neighbor) {
  m_neighbors.Bind(controller, direction, neighbor);
}

void Focusable::SetDefaultNeighbor(UInt8 controller, UInt32 direction, Id elementId) {
  m_neighbors.BindDefault(controller, direction, elementId.GetValue());
}

UInt32 ResolveFocusBindings(InputBindings& bindings, const Area* area, bool keepNullForAny, const char* missingText) {
  UInt32 missing = 0;
  const InputMapper defaults = bindings.m_defaults;
  for (UInt32 i = 0; i < defaults.GetCount(); ++i) {
    const InputMapper::Entry& entry = defaults.GetEntry(i);
    // A default entry carries an element id where a run-time entry has its object, so it must be
    // decoded and never used as a pointer.
    const UInt32 id = InputBindings::IdOf(entry.object);
    Focusable* focusable = nullptr;
    // An id of 0 is an intended null and is not counted. With ids 0, 7 and 9, where only 7 names a
    // focusable element, the answer is 1.
    if (id != 0) {
      Element* element = area != nullptr ? area->FindElement(Id(id)) : nullptr;
      focusable = element != nullptr ? element->As<Focusable>() : nullptr;
      if (focusable == nullptr) {
        ++missing;
        if (missingText != nullptr) VELUM_CHECK_AS(false, missingText);
      }
    }
    // Only a null for any controller is dropped; a null for one particular controller is still
    // stored. An id that was not found has already been counted by now, even if its entry is
    // skipped.
    if (focusable == nullptr && !keepNullForAny && bindingkey::GetController(entry.key) == InputType::ANY_CONTROLLER)
      continue;
    bindings.m_runtime.Put(entry.key, focusable);
  }
  bindings.ClearDefaults();
  return missing;
}

bool Focusable::ResolveNeighbors() {
  VELUM_CHECK(GetNeighborsCount() == 0);
  EngineObject* parent = GetParent();
  // The element must already be in its area and its neighbours must be findable there. An id that
  // is not found becomes a null neighbour, and the defaults are then cleared, so a later call
  // cannot repair it. Missing neighbours do not change the result.
  ResolveFocusBindings(m_neighbors, parent != nullptr ? parent->As<Area>() : nullptr, true, "neighbor != 0");
  return true;
}

Element* Focusable::FindNextFocusable(UInt8 controller, Element* element, UInt32 direction) {
  const Focusable* start = element != nullptr ? element->As<Focusable>() : nullptr;
  if (start == nullptr) return nullptr;
  Vector<const Focusable*> visited;
  // Elements that cannot take focus are stepped over: with A to B to C and B disabled, the search
  // from A gives C. The start is not marked as visited, so in a ring of A and B with B disabled it
  // gives A itself, if A can take focus.
  for (Focusable* n = start->GetNeighbor(controller, direction); n != nullptr;
       n = n->GetNeighbor(controller, direction)) {
    if (IsFocusable(n, controller)) return n;
    // A chain that comes back to a neighbour already passed is a closed ring.
    for (const Focusable* seen : visited)
      if (seen == n) return nullptr;
    // Without a record of this element a ring could go unnoticed and the loop might not end, so a
    // failed insertion ends the search.
    if (!visited.push_back(n)) return nullptr;
  }
  return nullptr;
}

// An empty list is reported but does not return by itself; the range check below then rejects the
// index. The sign is tested before the cast, which would turn a negative index into a large one.
EventHandler* Focusable::GetEventHandler(Int32 index) const {
  VELUM_CHECK_AS(m_handlers.GetCount() != 0, "m_handlers != 0");
  if (!VELUM_CHECK_AS(index >= 0, "i >= 0")) return nullptr;
  if (!VELUM_CHECK_AS(static_cast<UInt32>(index) < m_handlers.GetCount(), "i < int(m_handlers->size())")) return nullptr;
  return m_handlers.Get(static_cast<UInt32>(index));
}

// The page focusable.

PageInstance* PageFocusable::GetPageInstance() const {
  Widget* widget = GetWidget();
  return widget != nullptr ? widget->As<PageInstance>() : nullptr;
}

Page* PageFocusable::GetInnerPage() const { return InnerPageOf(GetWidget()); }

// This query and the three below need both the element's own flag and at least one inner focusable
// that agrees. An instance whose page is empty therefore counts as disabled even with its own bit
// set.
bool PageFocusable::IsEnabled() const {
  return Focusable::IsEnabled() &&
         AnyInnerFocusable(GetInnerPage(), [](const Focusable& f) { return f.IsEnabled(); });
}
bool PageFocusable::IsPressed(UInt8 c) const {
  return Focusable::IsPressed(c) && AnyInnerFocusable(GetInnerPage(), [c](const Focusable& f) { return f.IsPressed(c); });
}
bool PageFocusable::IsSelected(UInt8 c) const {
  return Focusable::IsSelected(c) &&
         AnyInnerFocusable(GetInnerPage(), [c](const Focusable& f) { return f.IsSelected(c); });
}
bool PageFocusable::IsOver(UInt8 c) const {
  return Focusable::IsOver(c) && AnyInnerFocusable(GetInnerPage(), [c](const Focusable& f) { return f.IsOver(c); });
}

bool PageFocusable::IsDefaultFocus(UInt8 controller) const {
  const Page* inner = GetInnerPage();
  return Focusable::IsDefaultFocus(controller) && inner != nullptr && inner->GetDefaultFocus(controller) != nullptr;
}

bool PageFocusable::Select(UInt8 controller) {
  if (!VELUM_CHECK_AS(controller < InputType::MAX_CONTROLLERS, "controllerId < InputType::MAX_CONTROLLERS")) return false;
  VELUM_CHECK(IsEnabled());
  // The element's own flag is asked here, since the override stays false until something in the
  // inner page is selected too.
  if (Focusable::IsSelected(controller)) return false;
  SetSelected(controller, true);
  // The element that the inner page records as selected is selected again, so focus returns to
  // where it was in that page. This happens before event 11, so handlers of the instance see the
  // inner selection in place.
  if (Page* inner = GetInnerPage()) {
    FocusWalkGuard guard;
    if (Focusable* selected = guard.Ok() ? inner->GetSelected(controller) : nullptr) selected->Select(controller);
  }
  RunEvent(11, nullptr, nullptr, nullptr);
  return true;
}

// Only flags are cleared on the way down; this method does not ask the inner page to release its
// selection, so a later Select can pick up the same element.
bool PageFocusable::Unselect(UInt8 controller) {
  if (!Focusable::IsSelected(controller)) return false;
  m_selected.SetActive(controller, false);
  StateChanged();
  if (Page* inner = GetInnerPage()) {
    FocusWalkGuard guard;
    if (Focusable* selected = guard.Ok() ? inner->GetSelected(controller) : nullptr) selected->Unselect(controller);
  }
  RunEvent(12, nullptr, nullptr, nullptr);
  return true;
}

// Unlike Unselect, this also releases the inner page's selection. Unselect has to come first,
// because it asks the page for the selected element in order to clear its flags.
void PageFocusable::UnselectForPath(UInt8 controller) {
  if (!Focusable::IsSelected(controller)) return;
  Unselect(controller);
  if (Page* inner = GetInnerPage()) {
    FocusWalkGuard guard;
    if (guard.Ok()) inner->ReleaseSelection(controller);
  }
}

void PageFocusable::SelectForPath(const SelectionPath& path, UInt32 depth) {
  // The result is ignored on purpose of the descent: an instance that is already selected must
  // still pass the path on, since the selection may move within its page. The inner page continues
  // one level deeper.
  Select(path.m_controller);
  if (Page* inner = GetInnerPage()) {
    FocusWalkGuard guard;
    if (guard.Ok()) inner->SelectRemainingPath(path, depth + 1);
  }
}

// Only the copy is changed, so the instance's own event and handlers get the point in the outer
// page's space. Nested instances each apply their own inverse in turn. Without a placing state the
// point passes unchanged.
PointerInput PageFocusable::ToInner(const PointerInput& input) const {
  // The instance's current state placed the inner page (position, rotation,
  // scale): its inverse brings the point into the inner page's space.
  PointerInput local = input;
  const Widget* widget = GetWidget();
  const velum::State* state = widget != nullptr ? widget->GetCurrentState() : nullptr;
  if (const RotationState* placed = state != nullptr ? state->As<RotationState>() : nullptr)
    placed->InverseTransformPoint(&local.m_position);
  return local;
}

// The instance's own event runs first, then the inner page gets the key in place of the widget.
// Keys have no position to aim with, so the inner page must already have a selection for this
// controller; otherwise the input is reported and refused.
#define VELUM_PAGE_FOCUSABLE_KEY(Name, eventId)                                                         \
  bool PageFocusable::Name(const KeyInput& input, InputData& data) {                                    \
    ActionEvent event;                                                                                  \
    event.m_keyInput = &input;                                                                          \
    RunEvent(eventId, &event, &input, nullptr);                                                         \
    Page* inner = GetInnerPage();                                                                       \
    if (inner == nullptr || !WidgetTakesInput(input.GetInputController())) return false;                \
    if (!VELUM_CHECK_AS(inner->GetSelected(input.GetInputController()) != 0,                           \
                        "page->GetSelected(input.GetInputController()) != 0"))                          \
      return false;                                                                                     \
    FocusWalkGuard guard;                                                                               \
    return guard.Ok() && inner->Name(input, data);                                                      \
  }
VELUM_PAGE_FOCUSABLE_KEY(KeyPress, 3)
VELUM_PAGE_FOCUSABLE_KEY(KeyRelease, 4)
#undef VELUM_PAGE_FOCUSABLE_KEY

#define VELUM_PAGE_FOCUSABLE_POINTER(Name, eventId, ...)                                   \
  bool PageFocusable::Name(const PointerInput& input, InputData& data) {                   \
    ActionEvent event;                                                                     \
    event.m_pointerInput = input;                                                          \
    RunEvent(eventId, &event, nullptr, &input);                                            \
    Page* inner = GetInnerPage();                                                          \
    if (inner == nullptr || !WidgetTakesInput(input.GetInputController())) return false;   \
    const PointerInput local = ToInner(input);                                             \
    FocusWalkGuard guard;                                                                  \
    static_cast<void>(data);                                                               \
    return guard.Ok() && inner->Name(local __VA_ARGS__);                                   \
  }
VELUM_PAGE_FOCUSABLE_POINTER(PointerPress, 5, , data)
VELUM_PAGE_FOCUSABLE_POINTER(PointerRelease, 6, , data)
VELUM_PAGE_FOCUSABLE_POINTER(PointerAction, 7, , data)
VELUM_PAGE_FOCUSABLE_POINTER(PointerMove, 8, , data, true)
VELUM_PAGE_FOCUSABLE_POINTER(PointerEnter, 9)
VELUM_PAGE_FOCUSABLE_POINTER(PointerLeave, 10)
#undef VELUM_PAGE_FOCUSABLE_POINTER

bool PageFocusable::QueryNeighbor(UInt8 controller, PageInstance* sourceInstance, Element* source, Element** answer) {
  // Only an answer stored in event 15 counts, not the return value of SendEvent. Failing that, the
  // enabled handlers are asked first to last, the reverse of RunEvent, and the first to return
  // true ends the search.
  ActionEvent event;
  event.m_sourcePageInstance = sourceInstance;
  event.m_sourceElement = source;
  event.m_pageInstance = GetPageInstance();
  SendEvent(15, &event);
  if (event.m_answer != nullptr) {
    if (answer != nullptr) *answer = event.m_answer;
    return true;
  }
  for (UInt32 i = 0; i < GetEventHandlerCount(); ++i) {
    EventHandler* handler = GetEventHandler(static_cast<Int32>(i));
    if (!VELUM_CHECK_AS(handler != 0, "GetEventHandler(i).GetPtr() != 0")) continue;
    if (handler->IsEnabled() && handler->OnFindNeighbor(controller, sourceInstance, source, GetPageInstance(), answer))
      return true;
  }
  return false;
}

bool PageFocusable::SelectAlongPath(SelectionPath& path, UInt32 depth, UInt32 direction, bool* cancelled) {
  const UInt8 c = path.m_controller;
  Page* inner = GetInnerPage();
  if (inner == nullptr || depth >= kMaxPageDepth) return false;
  Element* e = path.At(depth);
  // The element already in the path is preferred, then the inner page's current selection, which
  // is taken without a focus test. Only when both are lacking do the searches below run.
  if (!IsFocusable(e, c)) {
    e = inner->GetSelected(c);
    if (e == nullptr) {
      if (direction != NONE) {
        Page* parent = GetParentPage();
        // The source of the move is the selection of the outermost page, and it may be null.
        Focusable* s = parent != nullptr ? parent->GetTopLevelPage()->GetSelected(c) : nullptr;
        PageInstance* sourceInstance =
            s != nullptr && s->GetWidget() != nullptr ? s->GetWidget()->As<PageInstance>() : nullptr;
        Element* answer = nullptr;
        if (QueryNeighbor(c, sourceInstance, s, &answer)) e = answer;
      }
      // Each fallback runs only if the candidate so far cannot take focus: the instance's default
      // for the direction, the page's default, then its first selectable element. With NONE the
      // handler query and the directional default are skipped. The page instance cannot be null
      // here, because the inner page was reached through it.
      if (!IsFocusable(e, c) && direction != NONE) e = GetPageInstance()->GetDefaultFocus(c, direction);
      if (!IsFocusable(e, c)) e = inner->GetDefaultFocus(c);
      if (!IsFocusable(e, c)) e = inner->FindFirstSelectable(c);
      if (e == nullptr) return false;
    }
  }
  // The entry is stored before going deeper and stays there if a deeper level fails, so the path
  // is complete only when the call returns true.
  path.Store(depth, e);
  FocusWalkGuard guard;
  if (!guard.Ok()) return false;
  return e->As<Focusable>()->SelectAlongPath(path, depth + 1, direction, cancelled);
}

}  // namespace velum
