/*
 * Routes key and pointer input to the elements of a page and tracks, per controller, which element
 * is selected, under the pointer, pressed or holding a key. Key presses and releases, and pointer
 * presses, releases, actions and moves, take a busy flag, notify the page's events and handlers,
 * pass the input to one element and let ApplyInputData carry out what that element asked for.
 * Pages nest through a parent element: requests an inner page cannot settle travel outwards in
 * `outer`, and made-up releases start at the outermost page. Activation and covering use the same
 * records to drop or restore input state.
 */
#include "velum/page.h"
#include "velum/package.h"
#include "velum/pagestack.h"
#include "velum/render.h"

namespace velum {

VELUM_DEFINE_POOLED_BOUND_CLASS(Page, Area)

namespace {
// Stands for "over no element": FindElementAtDepth answers null for it and ToPageCoordinates
// passes it through unchanged, so giving it to SetPointerOver makes the pointer leave whatever it
// was over.
constexpr Point kPageNowhere{-32768, -32768};
// Indexes m_busy, so every controller has a separate flag per kind: a release may run inside a
// press, but a press may not run inside another press of the same controller.
enum Kind { kKeyPress = 0, kKeyRelease, kPress, kRelease, kMove, kAction };

// The page handlers of a page, last to first, until one answers true.
template <class Call>
void TellHandlers(const Page& page, Call call) {
  // Handlers of other classes answer false here, so the walk goes on past them. A handler that
  // answers true only stops the walk; the callers ignore the result and still route the input to
  // an element.
  page.GetHandlers().WalkBackwards([&](AreaHandler& handler) {
    PageHandler* pageHandler = handler.As<PageHandler>();
    return pageHandler != nullptr && call(*pageHandler);
  });
}

// Bit n stands for controller n: a mask of 5 means that controllers 0 and 2 are active.
bool IsActiveIn(UInt8 mask, UInt8 controller) { return (mask & (1u << controller)) != 0; }
}  // namespace

// Gaps are filled with null: storing at depth 3 in a list of one entry first pushes three nulls.
// If the list cannot grow, the element is not stored.
void SelectionPath::Store(UInt32 depth, Element* element) {
  while (m_selectionList.size() <= depth)
    if (!m_selectionList.push_back(nullptr)) return;
  m_selectionList[depth] = element;
}

void SelectionPath::CopyFrom(const SelectionPath& other) {
  m_controller = other.m_controller;
  m_selectionList.clear();
  for (Element* element : other.m_selectionList) m_selectionList.push_back(element);
}

Page::Page() {
  SetStaticBoundingBox(Rect{0, 0, 0, 0});
  for (UInt8 c = 0; c < InputType::MAX_CONTROLLERS; ++c) m_controllerList[c].m_controllerId = c;
}

Page::~Page() {
  m_cursors.release();
  m_bindings.ClearDefaults();
  m_bindings.m_runtime.Clear();
}

// Without a page stack, controller 0 alone counts as active (mask 1), so a page still works on its
// own.
UInt8 Page::ActiveControllers() {
  const PageStack* stack = PageStack::GetCurrent();
  return stack != nullptr ? stack->GetActiveControllers() : 1;
}

// A pointer counts only if its controller is active too: pointers 3 with controllers 1 gives 1.
// Without a stack there are none.
UInt8 Page::ActivePointers() {
  const PageStack* stack = PageStack::GetCurrent();
  return stack != nullptr ? static_cast<UInt8>(stack->GetActivePointers() & stack->GetActiveControllers()) : 0;
}

void Page::SetSingleGlobalSelection(bool on) {
  m_pageFlags = static_cast<UInt8>(on ? m_pageFlags | kSingleGlobalSelection : m_pageFlags & ~kSingleGlobalSelection);
}

void Page::SendPageEvent(UInt32 eventId, ActionEvent* data) {
  ActionEvent fresh;
  // Receivers get an event object even when the caller has no data to pass.
  SendEvent(eventId, data != nullptr ? data : &fresh);
}

// Handlers are told after the area update, and also when that update changed nothing.
bool Page::Update(UInt32 elapsed, bool notify) {
  const bool changed = Update(elapsed);  // an override of the area update runs too
  if (notify) NotifyUpdate(elapsed);
  return changed;
}

void Page::NotifyUpdate(UInt32 elapsed) {
  ActionEvent event;
  event.m_elapsed = elapsed;
  SendPageEvent(15, &event);
  TellHandlers(*this, [&](PageHandler& h) { return h.OnPageUpdate(this, elapsed); });
}

void Page::UpdateCursor(UInt32 elapsed) {
  if (Area* cursor = GetCursor()) cursor->Update(elapsed);
}

void Page::PushCursor(Area* cursor, bool playing) {
  if (!VELUM_CHECK_AS(cursor != nullptr, "pCursor")) return;
  // The animation is rewound before the cursor is listed, so a cursor that is pushed again starts
  // from frame 0.
  cursor->SetCurrentFrame(0, true, 0);
  cursor->SetPlaying(playing, 0);
  m_cursors.push_back(cursor);
}

// The cursor is handed back and not deleted; null means that none was pushed.
Area* Page::PopCursor() {
  if (m_cursors.empty()) return nullptr;
  Area* cursor = m_cursors.back();
  m_cursors.pop_back();
  return cursor;
}

void Page::DrawCursor(Point position) {
  Area* cursor = GetCursor();
  if (cursor == nullptr || !MatrixStack::IsAvailable()) return;
  MatrixStack& matrices = MatrixStack::S();
  // The translation is enclosed in Push and Pop so that whatever is drawn after the cursor is not
  // shifted by it.
  matrices.Push();
  matrices.Translate(static_cast<Float32>(position.x), static_cast<Float32>(position.y), 0.0f);
  cursor->Draw();
  matrices.Pop();
}

// Takes the busy flag of one controller and kind, and answers false if it is already taken. This
// stops an element or handler from re-entering the same input method; a refused call sends no
// event. Each success must be paired with Leave, or that input stays blocked.
bool Page::Enter(UInt8 controller, int kind) {
  if (!VELUM_CHECK_AS(controller < InputType::MAX_CONTROLLERS, "input.GetInputController() < InputType::MAX_CONTROLLERS"))
    return false;
  UInt8& busy = m_controllerList[controller].m_busy[kind];
  if (busy != 0) return false;
  busy = 1;
  return true;
}

void Page::Leave(UInt8 controller, int kind) {
  UInt8& busy = m_controllerList[controller].m_busy[kind];
  VELUM_CHECK_AS(busy != 0, "m_semaphore.m_data == true");
  busy = 0;
}

bool Page::KeyPress(const KeyInput& input, InputData& outer) {
  const UInt8 c = input.GetInputController();
  if (!Enter(c, kKeyPress)) return false;
  VELUM_CHECK(input.GetRepeatCount() >= 1);
  ActionEvent event;
  event.m_keyInput = &input;
  SendPageEvent(3, &event);
  TellHandlers(*this, [&](PageHandler& h) { return h.OnKeyPress(this, input); });
  bool handled = false;
  ControllerRecord& record = m_controllerList[c];
  // While this controller has a captured key, further presses reach the page events and handlers
  // but no element.
  if (record.m_capturedKeyElement == nullptr) {
    if (Focusable* target = GetSelected(c)) {
      // The element answers into a fresh InputData, and ApplyInputData decides which parts of it
      // go on to `outer`.
      InputData data;
      handled = target->KeyPress(input, data);
      if (handled) ApplyInputData(target, data, outer, c, &input, input.m_extra);
    }
  }
  Leave(c, kKeyPress);
  return handled;
}

// The release of the captured key goes to the capturing element, wherever the selection is now.
// Another key's release goes to the selected element, but its answer is dropped and the result
// stays false. The capture is not cleared here: that happens in ApplyInputData when the capturer
// asks for it.
bool Page::KeyRelease(const KeyInput& input, InputData& outer) {
  const UInt8 c = input.GetInputController();
  if (!Enter(c, kKeyRelease)) return false;
  ActionEvent event;
  event.m_keyInput = &input;
  SendPageEvent(4, &event);
  TellHandlers(*this, [&](PageHandler& h) { return h.OnKeyRelease(this, input); });
  bool handled = false;
  ControllerRecord& record = m_controllerList[c];
  if (record.m_capturedKeyElement != nullptr && record.m_capturedKey.IsSameKey(input)) {
    Focusable* capturer = record.m_capturedKeyElement->As<Focusable>();
    InputData data;
    // Passes on whether the release was made up by the page, so that the element can tell it from
    // a real one.
    data.Set(InputData::kMadeUp, outer.Has(InputData::kMadeUp));
    if (capturer != nullptr) {
      handled = capturer->KeyRelease(input, data);
      if (handled) ApplyInputData(capturer, data, outer, c, &input, input.m_extra);
    }
  } else if (Focusable* selected = GetSelected(c)) {
    InputData data;
    selected->KeyRelease(input, data);
  }
  Leave(c, kKeyRelease);
  return handled;
}

bool Page::PointerPress(const PointerInput& input, InputData& outer) {
  const UInt8 c = input.GetInputController();
  if (!Enter(c, kPress)) return false;
  SendPageEvent(5, nullptr);
  TellHandlers(*this, [&](PageHandler& h) { return h.OnPointerPress(this, input); });
  bool handled = false;
  ControllerRecord& record = m_controllerList[c];
  // An element can be pressed by one controller at a time: if another active controller holds it
  // by key or pointer, it is not idle and this press reaches no element.
  if (record.m_pressedMouseElement == nullptr && record.m_overElement != nullptr &&
      IsElementIdle(record.m_overElement, nullptr)) {
    record.m_pressedMouseElement = record.m_overElement;
    // The input is kept as it came, before conversion to page coordinates, because a made-up
    // release sends it through PointerRelease, which converts it again.
    record.m_pressedInput = input;
    PointerInput local = input;
    local.m_position = ToPageCoordinates(input.m_position);
    if (Focusable* target = record.m_pressedMouseElement->As<Focusable>()) {
      InputData data;
      handled = target->PointerPress(local, data);
      if (handled) ApplyInputData(target, data, outer, c, nullptr, input.m_extra);
    }
  }
  Leave(c, kPress);
  return handled;
}

bool Page::PointerRelease(const PointerInput& input, InputData& outer) {
  const UInt8 c = input.GetInputController();
  if (!Enter(c, kRelease)) return false;
  SendPageEvent(6, nullptr);
  TellHandlers(*this, [&](PageHandler& h) { return h.OnPointerRelease(this, input); });
  bool handled = false;
  ControllerRecord& record = m_controllerList[c];
  // Only the button that began the press ends it; releasing a different one reaches just the page
  // events and handlers.
  if (record.m_pressedMouseElement != nullptr && input.m_buttonCode == record.m_pressedInput.m_buttonCode) {
    Element* pressing = record.m_pressedMouseElement;
    // Cleared before the element is called, so that the element already counts as released in
    // anything it triggers. The release reaches it even if the pointer has moved off it.
    record.m_pressedMouseElement = nullptr;
    PointerInput local = input;
    local.m_position = ToPageCoordinates(input.m_position);
    if (Focusable* target = pressing->As<Focusable>()) {
      InputData data;
      data.Set(InputData::kMadeUp, outer.Has(InputData::kMadeUp));
      handled = target->PointerRelease(local, data);
      if (handled) ApplyInputData(target, data, outer, c, nullptr, input.m_extra);
    }
  }
  Leave(c, kRelease);
  return handled;
}

bool Page::PointerAction(const PointerInput& input, InputData& outer) {
  const UInt8 c = input.GetInputController();
  if (!Enter(c, kAction)) return false;
  SendPageEvent(7, nullptr);
  TellHandlers(*this, [&](PageHandler& h) { return h.OnPointerAction(this, input); });
  bool handled = false;
  Element* over = m_controllerList[c].m_overElement;
  if (Focusable* target = over != nullptr ? over->As<Focusable>() : nullptr) {
    PointerInput local = input;
    local.m_position = ToPageCoordinates(input.m_position);
    InputData data;
    handled = target->PointerAction(local, data);
    if (handled) ApplyInputData(target, data, outer, c, nullptr, input.m_extra);
  }
  Leave(c, kAction);
  return handled;
}

// With `notify` false the page event and handlers are skipped, but the over element is still
// updated and an element still gets the move.
bool Page::PointerMove(const PointerInput& input, InputData& outer, bool notify) {
  const UInt8 c = input.GetInputController();
  if (!Enter(c, kMove)) return false;
  if (notify) {
    SendPageEvent(8, nullptr);
    TellHandlers(*this, [&](PageHandler& h) { return h.OnPointerMove(this, input); });
  }
  // Leave and enter calls come before the move itself. The unconverted position is passed, since
  // SetPointerOver converts it on its own.
  SetPointerOver(input.m_position, c, input.m_extra);
  const Point local = ToPageCoordinates(input.m_position);
  // During a press the moves go to the pressed element even when the pointer is outside it, which
  // lets it follow a drag.
  Element* target = m_controllerList[c].m_pressedMouseElement;
  if (target == nullptr) target = FindElementAt(local, c);
  bool handled = false;
  if (Focusable* focusable = target != nullptr ? target->As<Focusable>() : nullptr) {
    PointerInput moved = input;
    moved.m_position = local;
    InputData data;
    handled = focusable->PointerMove(moved, data);
    if (handled) ApplyInputData(focusable, data, outer, c, nullptr, input.m_extra);
  }
  Leave(c, kMove);
  return handled;
}

// Sends notifications only; the over element is left for the next PointerMove to set.
bool Page::PointerEnter(const PointerInput& input) {
  SendPageEvent(9, nullptr);
  TellHandlers(*this, [&](PageHandler& h) { return h.OnPointerEnter(this, input); });
  return false;
}

bool Page::PointerLeave(const PointerInput& input) {
  SendPageEvent(10, nullptr);
  TellHandlers(*this, [&](PageHandler& h) { return h.OnPointerLeave(this, input); });
  if (input.GetInputController() < InputType::MAX_CONTROLLERS)
    SetPointerOver(kPageNowhere, input.GetInputController(), input.m_extra);
  return false;
}

// Carries out what an element asked for in `data`, in a fixed order: selection, capture, cancelled
// captures, pointer refresh. What concerns the enclosing page is written to `outer`.
bool Page::ApplyInputData(Element* element, InputData& data, InputData& outer, UInt8 c, const KeyInput* key,
                          UInt32 extra) {
  if (data.Has(InputData::kMove)) {
    VELUM_CHECK_AS(GetSelected(c) == element, "GetSelected(controllerId) == element");
    // If the selection cannot move within this page, the request goes outwards for the enclosing
    // page to try in its turn.
    if (!MoveSelection(c, data.m_direction)) {
      outer.Set(InputData::kMove);
      outer.m_direction = data.m_direction;
    }
  } else if (data.Has(InputData::kSelect) && Focusable::IsFocusable(element, c)) {
    // The path is built from the outside in: a holder H whose data lists [B] yields [H, B]. Only a
    // page without a parent element applies it, as only there is the path complete.
    outer.m_selectionList.push_back(element);
    for (Element* inner : data.m_selectionList) outer.m_selectionList.push_back(inner);
    if (m_parentElement != nullptr) {
      outer.Set(InputData::kSelect);
    } else {
      SelectionPath path;
      path.m_controller = c;
      for (Element* e : outer.m_selectionList) path.m_selectionList.push_back(e);
      ApplySelectionPath(path);
    }
  }
  ControllerRecord& record = m_controllerList[c];
  if (data.Has(InputData::kChangeCapture)) {
    if (data.Has(InputData::kCapture)) {
      record.m_capturedKeyElement = element;
      record.m_capturedKey = key != nullptr ? *key : KeyInput{};
      // The capture flags are passed on as well, so that an enclosing page can record its own
      // element as the capturer. A capture from pointer input has no key and stores an empty
      // KeyInput.
      outer.Set(InputData::kCapture);
    } else {
      record.m_capturedKeyElement = nullptr;
      outer.Set(InputData::kCapture, false);
    }
    outer.Set(InputData::kChangeCapture);
  }
  if (data.Has(InputData::kCancelKey)) {
    const UInt8 k = data.GetCancelKeyCaptureController();
    if (VELUM_CHECK_AS(k < InputType::MAX_CONTROLLERS && m_controllerList[k].m_capturedKeyElement == element,
                       "m_controllerList[inputData.GetCancelKeyCaptureController()].capturedKeyElement == element") &&
        m_parentElement == nullptr) {
      const ControllerRecord& state = m_controllerList[k];
      if (VELUM_CHECK_AS(state.m_capturedKeyElement != 0, "state.capturedKeyElement != 0")) {
        // A copy is needed: KeyRelease takes its input by reference, and the element's answer may
        // overwrite the record during the call.
        const KeyInput captured = state.m_capturedKey;
        InputData made;
        made.Set(InputData::kMadeUp);
        // This goes through when the cancel came from a key press, as releases have their own busy
        // flag. From within a key release of the same controller, Enter refuses it.
        KeyRelease(captured, made);
      }
    }
  }
  if (data.Has(InputData::kCancelPointer)) {
    const UInt8 k = data.GetCancelMouseCaptureController();
    if (VELUM_CHECK_AS(k < InputType::MAX_CONTROLLERS && m_controllerList[k].m_pressedMouseElement == element,
                       "m_controllerList[inputData.GetCancelMouseCaptureController()].pressedMouseElement == element") &&
        m_parentElement == nullptr) {
      const ControllerRecord& state = m_controllerList[k];
      if (VELUM_CHECK_AS(state.m_pressedMouseElement != 0, "state.pressedMouseElement != 0")) {
        const PointerInput pressed = state.m_pressedInput;
        InputData made;
        made.Set(InputData::kMadeUp);
        PointerRelease(pressed, made);
      }
    }
  }
  // Comes last, so that the pointers are looked up again after selection and captures have
  // settled.
  if (data.Has(InputData::kRefresh)) RefreshPointers(extra);
  return true;
}

void Page::Activate() {
  SendPageEvent(11, nullptr);
  TellHandlers(*this, [&](PageHandler& h) { return h.OnPageActivate(this); });
}

// The pointer leaves before the captures are released, so a pressed element gets its leave first
// and its release second. All of this happens before the deactivate event is sent.
void Page::Deactivate() {
  const UInt8 active = ActiveControllers();
  for (UInt8 c = 0; c < InputType::MAX_CONTROLLERS; ++c) {
    if (!IsActiveIn(active, c)) continue;
    SetPointerOver(kPageNowhere, c, 0);
    ReleaseCaptures(c, true, true);
    // Cover may have unselected this element while keeping it in the record, so its selected state
    // is put back here.
    if (IsCovered() && m_controllerList[c].m_selectedElement != nullptr)
      m_controllerList[c].m_selectedElement->Select(c);
  }
  SendPageEvent(12, nullptr);
  TellHandlers(*this, [&](PageHandler& h) { return h.OnPageDeactivate(this); });
}

void Page::Cover(Page* page) {
  m_pageFlags = static_cast<UInt8>(m_pageFlags | kCovered);
  ActionEvent event;
  event.m_page = page;
  SendPageEvent(13, &event);
  TellHandlers(*this, [&](PageHandler& h) { return h.OnPageCover(this, page); });
  // A covering page with nothing focusable takes no input away, so this page then keeps its
  // selection, captures and over elements.
  if (page == nullptr || !page->HasFocusableElement()) return;
  const UInt8 active = ActiveControllers();
  for (UInt8 c = 0; c < InputType::MAX_CONTROLLERS; ++c) {
    if (!IsActiveIn(active, c)) continue;
    SetPointerOver(kPageNowhere, c, 0);
    ReleaseCaptures(c, true, true);
    // The element is unselected but stays in the record; Uncover and Deactivate use that to select
    // it again.
    if (m_controllerList[c].m_selectedElement != nullptr) m_controllerList[c].m_selectedElement->Unselect(c);
  }
}

void Page::Uncover(Page* page) {
  m_pageFlags = static_cast<UInt8>(m_pageFlags & ~kCovered);
  ActionEvent event;
  event.m_page = page;
  SendPageEvent(14, &event);
  TellHandlers(*this, [&](PageHandler& h) { return h.OnPageUncover(this, page); });
  const UInt8 active = ActiveControllers();
  for (UInt8 c = 0; c < InputType::MAX_CONTROLLERS; ++c)
    if (IsActiveIn(active, c) && m_controllerList[c].m_selectedElement != nullptr)
      m_controllerList[c].m_selectedElement->Select(c);
}

// Answers the lowest active controller whose captured key belongs to the element, or
// MAX_CONTROLLERS for none. Captures of inactive controllers are not seen.
UInt8 Page::GetKeyCaptureController(const Element* element) const {
  VELUM_CHECK(element != 0);
  const UInt8 active = ActiveControllers();
  for (UInt8 c = 0; c < InputType::MAX_CONTROLLERS; ++c)
    if (IsActiveIn(active, c) && m_controllerList[c].m_capturedKeyElement == element) return c;
  return InputType::MAX_CONTROLLERS;
}

UInt8 Page::GetPointerCaptureController(const Element* element) const {
  VELUM_CHECK(element != 0);
  const UInt8 active = ActiveControllers();
  for (UInt8 c = 0; c < InputType::MAX_CONTROLLERS; ++c)
    if (IsActiveIn(active, c) && m_controllerList[c].m_pressedMouseElement == element) return c;
  return InputType::MAX_CONTROLLERS;
}

bool Page::IsElementIdle(const Element* element, const KeyInput* key) const {
  // A repeat count of 2 or more comes from a key held down, which must not start a new press.
  if (key != nullptr && key->GetRepeatCount() > 1) return false;
  return GetKeyCaptureController(element) == InputType::MAX_CONTROLLERS &&
         GetPointerCaptureController(element) == InputType::MAX_CONTROLLERS;
}

// Climbs from the parent element to the page that contains it until there is no outer page. The
// step limit ends the climb even if the parent links form a loop.
Page* Page::GetTopLevelPage() {
  Page* page = this;
  for (UInt32 depth = 0; depth < kMaxDepth && page->m_parentElement != nullptr; ++depth) {
    EngineObject* parent = page->m_parentElement->GetParent();
    Page* outer = parent != nullptr ? parent->As<Page>() : nullptr;
    if (outer == nullptr || outer == page) break;
    page = outer;
  }
  return page;
}

// A set parent element marks the page as an inner one: ApplyInputData then passes selection paths
// outwards and makes no releases itself.
void Page::SetParentElement(Element* element) {
  VELUM_CHECK(m_parentElement == 0);
  m_parentElement = element;
}

// Works on the outermost page even when called on an inner one, so that the release travels down
// the same chain of elements as real input.
void Page::ReleaseCaptures(UInt8 c, bool key, bool pointer) {
  Page* top = GetTopLevelPage();
  const ControllerRecord& record = top->m_controllerList[c];
  if (key && record.m_capturedKeyElement != nullptr) {
    const KeyInput captured = record.m_capturedKey;
    InputData made;
    made.Set(InputData::kMadeUp);
    top->KeyRelease(captured, made);
  }
  // The record is read again after the key release, so a press that this release has already ended
  // is not released twice.
  if (pointer && record.m_pressedMouseElement != nullptr) {
    const PointerInput pressed = record.m_pressedInput;
    InputData made;
    made.Set(InputData::kMadeUp);
    top->PointerRelease(pressed, made);
  }
}

void Page::SetPointerOver(Point position, UInt8 c, UInt32 extra) {
  if (c >= InputType::MAX_CONTROLLERS) return;
  ControllerRecord& record = m_controllerList[c];
  const Point local = ToPageCoordinates(position);
  Element* q = FindElementAt(local, c);
  // During a press only the pressed element can be the over element. Dragging from A onto B gives
  // A a leave and B nothing; coming back gives A an enter.
  if (record.m_pressedMouseElement != nullptr && record.m_pressedMouseElement != q) q = nullptr;
  Element* s = record.m_overElement;
  if (q == s) return;
  PointerInput input;
  input.m_position = position;
  input.m_controller = c;
  input.m_extra = extra;
  if (s != nullptr)
    if (Focusable* leaving = s->As<Focusable>()) {
      InputData data;
      leaving->PointerLeave(input, data);
    }
  // Changed between the two calls: the leaving element is still the recorded one during its call,
  // and the entering element already is during its own.
  record.m_overElement = q;
  if (q != nullptr)
    if (Focusable* entering = q->As<Focusable>()) {
      InputData data;
      entering->PointerEnter(input, data);
    }
}

Element* Page::FindElementAt(Point position, UInt8 c) const { return FindElementAtDepth(position, c, 0); }

// Searches from the last element to the first, so a later element wins where two overlap. A holder
// of an inner page counts as a full hit only if something inside that page is hit; otherwise the
// first such holder is remembered and answered when nothing beneath it matches.
Element* Page::FindElementAtDepth(Point position, UInt8 c, UInt32 depth) const {
  if (position == kPageNowhere || depth >= kMaxDepth) return nullptr;
  Element* remembered = nullptr;
  for (Int32 i = static_cast<Int32>(GetElementCount()) - 1; i >= 0; --i) {
    Focusable* candidate = GetElement(i) != nullptr ? GetElement(i)->As<Focusable>() : nullptr;
    if (candidate == nullptr || candidate->GetWidget() == nullptr) continue;
    if (!candidate->GetWidget()->HitTest(position) || !Focusable::IsFocusable(candidate, c)) continue;
    PageFocusable* holder = candidate->As<PageFocusable>();
    if (holder == nullptr) return candidate;
    Page* inner = holder->GetInnerPage();
    if (inner != nullptr) {
      Rect box;
      candidate->GetWidget()->GetBoundingBox(&box);
      // The inner page is searched relative to the holder's box: (120, 80) with a box at (100, 50)
      // becomes (20, 30).
      const Point innerPosition{static_cast<Int16>(position.x - box.left), static_cast<Int16>(position.y - box.top)};
      if (inner->FindElementAtDepth(innerPosition, c, depth + 1) != nullptr) return candidate;
    }
    if (remembered == nullptr) remembered = candidate;
  }
  return remembered;
}

// Replays the current pointer positions as moves on the outermost page, so that over elements
// match what now lies under the pointers. A controller already inside PointerMove is refused by
// the busy flag.
void Page::RefreshPointers(UInt32 extra) {
  const PageStack* stack = PageStack::GetCurrent();
  if (stack == nullptr) return;
  Page* top = GetTopLevelPage();
  const UInt8 pointers = ActivePointers();
  for (UInt8 c = 0; c < InputType::MAX_CONTROLLERS; ++c) {
    if (!IsActiveIn(pointers, c)) continue;
    PointerInput input;
    input.m_position = stack->GetPointerPosition(c);
    input.m_controller = c;
    input.m_extra = extra;
    top->ToPackageCoordinates(input);
    InputData data;
    top->PointerMove(input, data, true);
  }
}

// Subtracts the display origin: x = 110 with an origin of 10 becomes 100. Without a
// DisplayConfiguration as parent the position stays as it is.
void Page::ToPackageCoordinates(PointerInput& input) const {
  EngineObject* parent = GetParent();
  const DisplayConfiguration* config = parent != nullptr ? parent->As<DisplayConfiguration>() : nullptr;
  if (config == nullptr) return;
  input.m_position.x = static_cast<Int16>(input.m_position.x - config->GetOriginX());
  input.m_position.y = static_cast<Int16>(input.m_position.y - config->GetOriginY());
}

Point Page::ToPageCoordinates(Point position) const {
  // A page on the stack or without a static box needs no shift. kPageNowhere must not be shifted
  // either, or it would no longer be recognised.
  if (!HasStaticBoundingBox() || IsOnStack() || position == kPageNowhere) return position;
  const Rect& box = GetStaticBoundingBox();
  return Point{static_cast<Int16>(position.x + box.left), static_cast<Int16>(position.y + box.top)};
}

// Looks at the class alone, not at whether an element can take focus at the moment; Cover relies
// on this to decide whether input state is dropped.
bool Page::HasFocusableElement() const {
  for (UInt32 i = 0; i < GetElementCount(); ++i)
    if (GetElement(static_cast<Int32>(i))->As<Focusable>() != nullptr) return true;
  return false;
}

}  // namespace velum
