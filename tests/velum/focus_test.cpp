// Focus: input bindings and per-controller flags, key capture and pointer
// presses on a page, selection rules (defaults, moves, the single global
// selection, elements leaving), focusables and their neighbours, and focus
// through page instances.
#include "page_fixture.h"

namespace velumtest {
namespace {

using Log = std::vector<std::string>;
constexpr UInt8 kAny = InputType::ANY_CONTROLLER;

class FocusTest : public PageObjects {};

// A key is controller * 5 + button, so controller 2 with button 4 is 14. A lookup tries the
// controller's own key first and falls back to the any-controller binding of the same button.
TEST_F(FocusTest, InputBindingsOfAnyControllerAndTheNullBindingsThatHideThem) {
  int a = 0, b = 0;
  InputMapper mapper;
  mapper.Put(bindingkey::Make(kAny, 4), &a);
  // The null is stored as an entry of its own, because an any binding exists for button 4. Without
  // that entry, controller 2 would fall through to it and get a.
  mapper.Set(bindingkey::Make(2, 4), nullptr, false);  // hides the any binding for controller 2
  EXPECT_EQ(mapper.Get(bindingkey::Make(2, 4)), nullptr);
  EXPECT_EQ(mapper.Get(bindingkey::Make(3, 4)), &a);
  mapper.Put(bindingkey::Make(5, 4), &a);
  mapper.Put(bindingkey::Make(5, 0), &a);

  mapper.Set(bindingkey::Make(kAny, 4), &b, true);  // exclusive: single-controller button-4 bindings go
  // Four entries existed: any/4, 2/4 (null), 5/4 and 5/0. The exclusive call drops 2/4 and 5/4 and
  // rebinds any/4, which leaves two.
  EXPECT_EQ(mapper.GetCount(), 2u);
  // The null binding went with the others, so controller 2 sees the any binding again.
  EXPECT_EQ(mapper.Get(bindingkey::Make(2, 4)), &b);
  EXPECT_EQ(mapper.Get(bindingkey::Make(5, 0)), &a);  // another button stays

  InputMapper single;
  single.Set(bindingkey::Make(1, 4), &a, false);
  single.Set(bindingkey::Make(1, 4), nullptr, false);  // no any binding to hide: the key goes
  EXPECT_EQ(single.GetCount(), 0u);
  // 44 is 8 * 5 + 4: the slot after controllers 0 to 7 stands for any controller. 39 is 7 * 5 + 4,
  // the last key of a single controller.
  EXPECT_EQ(bindingkey::GetController(44), kAny);
  EXPECT_EQ(bindingkey::GetController(39), 7);
}

// Turning the any flag on replaces the single flags, while turning it off clears its own bit only.
// IsActive(3) stays false even with the any flag set, so a caller that means "3 or any" has to ask
// for both.
TEST_F(FocusTest, AnyControllerHasAFlagBitOfItsOwn) {
  ControllerFlags flags;
  flags.SetActive(0, true);
  flags.SetActive(kAny, false);  // only controller 0 set: nothing changes
  EXPECT_TRUE(flags.IsActive(0));
  flags.SetActive(kAny, true);
  EXPECT_FALSE(flags.IsActive(0));
  EXPECT_FALSE(flags.IsActive(3));  // controller 3 is not touched
  EXPECT_TRUE(flags.IsActive(kAny));
  EXPECT_EQ(flags.GetCount(), 1u);
  flags.SetActive(kAny, false);
  EXPECT_FALSE(flags.IsAnyActive());
}

// The widget's flags decide the capture: kChangeCapture together with kCapture takes it,
// kChangeCapture alone gives it up. Page and element events and widget calls go to one log, which
// Take() returns and empties.
TEST_F(FocusTest, AKeyCaptureHoldsUntilItsOwnKeyIsReleased) {
  Page* page = NewPage("P");
  Focusable* a = AddFocusable(page, "A", Rect{0, 10, 0, 10});
  ASSERT_TRUE(page->Select(0, a));
  FocusWidget* widget = WidgetOf(a);
  widget->keyPressHandled = true;
  widget->keyPressFlags = InputData::kChangeCapture | InputData::kCapture;
  Take();

  InputData outer;
  EXPECT_TRUE(page->KeyPress(Key(1), outer));
  EXPECT_TRUE(outer.Has(InputData::kChangeCapture) && outer.Has(InputData::kCapture));  // the outer page captures too
  EXPECT_EQ(page->GetKeyCaptureController(a), 0);
  // Holding a key capture is enough to keep an element from being idle.
  EXPECT_FALSE(page->IsElementIdle(a, nullptr));
  EXPECT_FALSE(page->KeyPress(Key(2), outer));  // goes to nobody
  EXPECT_FALSE(page->KeyRelease(Key(2), outer));  // the selection's release notice only
  // The first three entries are the press of key 1. The press of key 2 leaves only the page's own
  // "P:3", as the capture keeps it from A. Its release adds the last three, and the capture stays
  // with key 1.
  EXPECT_EQ(Take(), (Log{"P:3", "A:3", "A.press1", "P:3", "P:4", "A:4", "A.release2"}));

  widget->keyReleaseHandled = true;
  widget->keyReleaseFlags = InputData::kChangeCapture;  // releases the capture
  EXPECT_TRUE(page->KeyRelease(Key(1), outer));
  // MAX_CONTROLLERS is the answer when no controller holds a key capture for the element.
  EXPECT_EQ(page->GetKeyCaptureController(a), InputType::MAX_CONTROLLERS);

  // Cancelling a capture the element does not hold is reported.
  widget->keyPressFlags = InputData::kCancelKey;  // controller 255: none
  page->KeyPress(Key(3), outer);
  // The report is matched by the text of the failed condition, so rewording that condition in the
  // engine means changing this string too.
  EXPECT_EQ(Reported("m_controllerList[inputData.GetCancelKeyCaptureController()].capturedKeyElement == element"), 1u);

  // Input of a controller past the last one is dropped.
  EXPECT_FALSE(page->KeyPress(Key(1, 8), outer));
  EXPECT_EQ(Reported("input.GetInputController() < InputType::MAX_CONTROLLERS"), 1u);
}

// While a button is held, the pressed element stays the target of moves and of the release,
// wherever the pointer is.
TEST_F(FocusTest, APointerPressKeepsItsElementUntilTheSameButtonIsReleased) {
  Page* page = NewPage("P");
  Focusable* a = AddFocusable(page, "A", Rect{0, 10, 0, 10});
  Focusable* b = AddFocusable(page, "B", Rect{20, 30, 0, 10});
  InputData outer;
  // The move comes first so that A is the over element before the button goes down.
  page->PointerMove(Pointer(5, 5), outer, false);
  page->PointerPress(Pointer(5, 5, 1), outer);
  EXPECT_EQ(page->GetControllerRecord(0).m_pressedMouseElement, a);
  Take();

  page->PointerRelease(Pointer(5, 5, 2), outer);  // another button: the press stays
  EXPECT_EQ(page->GetControllerRecord(0).m_pressedMouseElement, a);
  page->PointerMove(Pointer(25, 5), outer, false);  // B does not become the over element
  EXPECT_NE(page->GetControllerRecord(0).m_overElement, b);
  page->PointerRelease(Pointer(25, 5, 1), outer);
  EXPECT_EQ(page->GetControllerRecord(0).m_pressedMouseElement, nullptr);
  // Releasing button 2 shows as a lone "P:6". The move to B's place sends A a leave but also a
  // move, since A still holds the press. The release of button 1 then goes to A, although the
  // pointer is over B.
  EXPECT_EQ(Take(), (Log{"P:6", "A:10", "A.leave0", "A:8", "A.move0", "P:6", "A:6", "A.up1"}));

  // With the press gone, the same move that was held back before now makes B the over element.
  page->PointerMove(Pointer(25, 5), outer, false);
  EXPECT_EQ(page->GetControllerRecord(0).m_overElement, b);
  Take();
  page->PointerLeave(Pointer(25, 5));
  page->PointerLeave(Pointer(25, 5));  // nothing more
  // The first leave reaches the page and B. The second finds no over element any more and adds
  // only the page's own event.
  EXPECT_EQ(Take(), (Log{"P:10", "B:10", "B.leave0", "P:10"}));
}

TEST_F(FocusTest, APageShownThroughAnInstanceMapsPositionsByItsStaticBox) {
  Page* page = NewPage("P");
  page->SetStaticBoundingBox(Rect{10, 100, 20, 80});
  // A Rect lists left, right, top, bottom. The left and top edges are added to the position: 5 +
  // 10 = 15 and 5 + 20 = 25.
  EXPECT_EQ(page->ToPageCoordinates(Point{5, 5}), (Point{15, 25}));
  Stack().Push(page, true, 0);  // on the stack: no mapping
  EXPECT_EQ(page->ToPageCoordinates(Point{5, 5}), (Point{5, 5}));
}

TEST_F(FocusTest, DefaultsSkipDisabledElementsAndLeavingElementsGiveTheSelectionBack) {
  Page* page = NewPage("P");
  Focusable* a = AddFocusable(page, "A", Rect{0, 10, 0, 10});
  Focusable* b = AddFocusable(page, "B", Rect{0, 10, 20, 30});
  Focusable* c = AddFocusable(page, "C", Rect{0, 10, 40, 50});
  page->SetDefaultFocus(kAny, b, true);
  // The default stays bound to B while B is disabled. It is skipped when the selection is made,
  // not removed, so it serves again once B is enabled.
  b->SetEnabled(false);
  ASSERT_TRUE(page->SelectDefault(0));
  EXPECT_EQ(page->GetSelected(0), a);  // the first selectable instead

  b->SetEnabled(true);
  ASSERT_TRUE(page->Select(0, c));
  page->RemoveElement(c);
  EXPECT_EQ(page->GetSelected(0), b);  // the default again
  EXPECT_FALSE(c->IsSelected(0));
  // RemoveElement hands the element back without destroying it, so the test has to delete it. The
  // checks on c above need it alive.
  delete c;

  // The last focusable leaving takes the selection with it.
  page->RemoveElement(a);
  // A was not selected when it left, so B kept the selection. B is both the selection and the
  // default, and both records must become null or they would point at a deleted element.
  page->RemoveElement(b);
  EXPECT_EQ(page->GetSelected(0), nullptr);
  EXPECT_EQ(page->GetDefaultFocus(0), nullptr);
  delete a;
  delete b;
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

// Ids are resolved one by one: the unknown id makes the call answer false, yet the any default is
// still bound. Controller 2 gets null instead of A because its null binding hides the any binding.
TEST_F(FocusTest, AnUnknownDefaultIdBindsNullAndTheAnyDefaultServesTheOthers) {
  Page* page = NewPage("P");
  Focusable* a = AddFocusable(page, "A", Rect{0, 10, 0, 10});
  page->SetPackageDefaultFocus(kAny, a->GetId());
  page->SetPackageDefaultFocus(2, Id("nowhere"));
  EXPECT_FALSE(page->ResolveDefaultFocus());
  EXPECT_EQ(page->GetDefaultFocus(2), nullptr);
  EXPECT_EQ(page->GetDefaultFocus(3), a);
}

TEST_F(FocusTest, MovesFollowNeighboursThatCanTakeFocusAndReselectingIsNoChange) {
  Page* page = NewPage("P");
  Focusable* a = AddFocusable(page, "A", Rect{0, 10, 0, 10});
  Focusable* b = AddFocusable(page, "B", Rect{0, 10, 20, 30});
  Focusable* c = AddFocusable(page, "C", Rect{0, 10, 40, 50});
  Focusable* d = AddFocusable(page, "D", Rect{0, 10, 60, 70});
  a->BindNeighbor(kAny, Focusable::DOWN, b);
  b->BindNeighbor(kAny, Focusable::DOWN, c);
  c->BindNeighbor(kAny, Focusable::DOWN, d);
  d->BindNeighbor(kAny, Focusable::DOWN, c);  // a ring that never comes back to B
  b->SetEnabled(false);
  c->SetEnabled(false);
  d->SetControllerInput(2);  // ignores controller 0
  EXPECT_FALSE(d->CanTakeFocus(0));
  EXPECT_TRUE(d->CanTakeFocus(2));
  EXPECT_EQ(c->GetState(), Focusable::DISABLED);

  ASSERT_TRUE(page->Select(0, a));
  // For controller 0 the search passes B and C, which are disabled, and D, which ignores that
  // controller, then circles between C and D. It meets neither A nor B again, so waiting for the
  // start to come round would not end it.
  EXPECT_EQ(Focusable::FindNextFocusable(0, a, Focusable::DOWN), nullptr);
  EXPECT_FALSE(page->MoveSelection(0, Focusable::DOWN));
  EXPECT_EQ(page->GetSelected(0), a);
  // D listens to controller 2, so the same walk from A over B and C stops there.
  EXPECT_EQ(Focusable::FindNextFocusable(2, a, Focusable::DOWN), d);

  Take();
  // False here means "no change", not a refusal: A can take focus and keeps the selection.
  EXPECT_FALSE(page->Select(0, a));  // already selected: no event
  EXPECT_FALSE(a->Select(0));
  EXPECT_EQ(Take(), Log{});
  EXPECT_EQ(a->GetState(), Focusable::SELECTED);
}

TEST_F(FocusTest, OneGlobalSelectionMovesEveryControllerOnSharedElements) {
  PageStack& stack = Stack();
  stack.SetControllerActive(1, true);
  Page* page = NewPage("P");
  Focusable* a = AddFocusable(page, "A", Rect{0, 10, 0, 10});
  Focusable* b = AddFocusable(page, "B", Rect{0, 10, 20, 30});
  stack.Push(page, true, 0);
  ASSERT_TRUE(page->Select(0, a));
  ASSERT_TRUE(page->Select(1, a));
  ASSERT_TRUE(page->Select(0, b));
  // Only controller 0 was moved. Controller 1 follows because the single global selection is on,
  // which is the case here without being set by the test.
  EXPECT_EQ(page->GetSelected(1), b);
  EXPECT_FALSE(a->IsSelected(kAny));

  page->SetSingleGlobalSelection(false);
  ASSERT_TRUE(page->Select(0, a));
  // With the setting off, controller 0 goes back to A alone and controller 1 keeps B.
  EXPECT_EQ(page->GetSelected(1), b);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

using NestedFocus = FocusTest;

TEST_F(NestedFocus, AKeyMoveEntersANestedPageAtItsDefaultFocus) {
  const NestedPages n = AddNestedPages("");
  Page* outer = n.outer;
  Page* inner = n.inner;
  Focusable* top = n.top;
  PageFocusable* holder = n.holder;
  Focusable* i2 = n.i2;
  ASSERT_EQ(outer->GetSelected(0), top);

  InputData data;
  // Key 7 moves the outer selection from the top element to the holder. Entering the holder
  // selects the inner page's default, so holder and I2 count as selected at the same time, each in
  // its own page.
  EXPECT_TRUE(outer->KeyPress(Key(7), data));
  EXPECT_EQ(outer->GetSelected(0), holder);
  EXPECT_EQ(inner->GetSelected(0), i2);
  EXPECT_TRUE(i2->IsSelected(0));
  EXPECT_TRUE(holder->IsSelected(0));
  EXPECT_FALSE(top->IsSelected(0));
  EXPECT_EQ(inner->GetTopLevelPage(), outer);

  Take();
  outer->KeyPress(Key(9), data);  // reaches the inner selection
  // The press goes down level by level: outer page, holder, inner page, inner selection, and last
  // the widget.
  EXPECT_EQ(Take(), (Log{"O:3", "PF:3", "I:3", "I2:3", "I2.press9"}));
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

// Pointer input enters the shown page through the instance's current
// state: its position, turn and scale undone.
class PressPositions : public PageHandler {
 public:
  // The log is borrowed, not owned: the vector has to live as long as presses can reach the
  // handler. Returning false from the press leaves it unhandled, so the handler only watches.
  explicit PressPositions(std::vector<Point>* log) : log_(log) {}
  bool OnPointerPress(Page*, const PointerInput& input) override {
    log_->push_back(input.m_position);
    return false;
  }

 private:
  std::vector<Point>* log_;
};

TEST_F(NestedFocus, PointerInputReachesTheShownPageThroughTheInstancesState) {
  Page* outer = NewPage("O");
  Page* inner = NewPage("I");
  AddFocusable(inner, "I1", Rect{0, 50, 0, 50});
  PageFocusable* holder = AddPageFocusable(outer, inner, "PF");
  Widget* instance = holder->GetWidget();
  // The position, turn and scale are set on the instance's current state, so the widget needs a
  // state that is a ScaleState before the cases can run.
  instance->SetState(factory().CreateStateForWidget(&PageInstance::Type));
  ScaleState* placed = instance->GetCurrentState()->As<ScaleState>();
  ASSERT_NE(placed, nullptr);
  std::vector<Point> positions;
  inner->AttachHandler(new PressPositions(&positions));
  struct Case {
    Point position;
    Float32 degrees;
    Float32 scale;
    Point in, reached;
  };
  // The mapping subtracts the position, turns back, then divides by the scale. First case: (30 -
  // 10, 40 - 20) = (20, 20), halved to (10, 10). Third case: (10 - 10, 40 - 20) = (0, 20), turned
  // back by 90 degrees to (20, 0), halved to (10, 0).
  const Case cases[] = {
      {{10, 20}, 0, 2, {30, 40}, {10, 10}},
      {{10, 20}, 90, 1, {10, 30}, {10, 0}},
      {{10, 20}, 90, 2, {10, 40}, {10, 0}},
      {{0, 0}, 0, 1, {7, 8}, {7, 8}},
  };
  for (const Case& c : cases) {
    // Each level of the state has an m_properties of its own, so the position and rotation ones
    // are named through their class; the plain name is the scale's.
    placed->PosState::m_properties.m_position = c.position;
    placed->RotationState::m_properties.m_rotation = c.degrees;
    placed->m_properties.m_scaleX = placed->m_properties.m_scaleY = c.scale;
    positions.clear();
    InputData data;
    // The press is given to the holder directly, so the outer page's search for an element plays
    // no part.
    holder->PointerPress(Pointer(c.in.x, c.in.y, 1), data);
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions[0], c.reached) << c.in.x << "," << c.in.y << " turned " << c.degrees;
  }
}

// The page contains a holder that shows the same page. Each call here could go from page to holder
// to page without end, so each has to notice the loop: the holder is not focusable, nothing is hit
// or selected, and the page is its own top level.
TEST_F(NestedFocus, APageInstanceShowingItsOwnPageEnds) {
  Page* page = NewPage("S");
  PageFocusable* holder = AddPageFocusable(page, page, "PF");
  EXPECT_FALSE(Focusable::IsFocusable(holder, 0));
  EXPECT_EQ(page->FindElementAt(Point{0, 0}, 0), nullptr);
  EXPECT_FALSE(page->SelectDefault(0));
  EXPECT_EQ(page->GetTopLevelPage(), page);
}

}  // namespace
}  // namespace velumtest

namespace velumtest {
namespace {

TEST_F(FocusTest, APageServesTheAreasPropertiesAndItsOwn) {
  Page* page = NewPage("P");
  Focusable* a = AddFocusable(page, "A", Rect{0, 10, 0, 10});
  EXPECT_EQ(GetInt(*page, genericproperty::FRAME_RATE), 10);  // the area's, 100 ms frames

  RefPtr<AnonymousType> off = MakeValue(false);
  EXPECT_TRUE(page->SetProperty(GenericProperty(genericproperty::SINGLE_GLOBAL_SELECTION, nullptr), *off));
  EXPECT_FALSE(page->GetSingleGlobalSelection());
  RefPtr<AnonymousType> value = page->GetProperty(GenericProperty(genericproperty::SINGLE_GLOBAL_SELECTION, nullptr));
  ASSERT_TRUE(value && value->As<bool>() != nullptr);
  EXPECT_FALSE(*value->As<bool>());

  // The property's parameter says which controller the default is for. GenericProperty is given a
  // raw pointer, so the RefPtr has to stay alive while the property is used.
  RefPtr<AnonymousType> controller2 = MakeValue(InputType{2});
  // The cast makes the stored value an EngineObject* rather than a Focusable*, as the type given
  // to MakeValue decides what the value can be read as.
  RefPtr<AnonymousType> object = MakeValue(static_cast<EngineObject*>(a));
  EXPECT_TRUE(page->SetProperty(GenericProperty(genericproperty::DEFAULT_ELEMENT, controller2.GetPtr()), *object));
  EXPECT_EQ(page->GetDefaultFocus(2), a);
  EXPECT_EQ(page->GetDefaultFocus(3), nullptr);
}

}  // namespace
}  // namespace velumtest

namespace velumtest {
namespace {

TEST_F(FocusTest, AFocusableServesItsPropertiesThroughItsPage) {
  Page* page = NewPage("P");
  Focusable* a = AddFocusable(page, "A", Rect{0, 10, 0, 10});
  Focusable* b = AddFocusable(page, "B", Rect{0, 10, 20, 30});
  // Passes on the bare pointer, so the RefPtr behind it must outlive the property. That is why the
  // parameters are named variables, while the values may be temporaries that last for the
  // statement.
  const auto property = [](UInt32 id, const RefPtr<AnonymousType>& parameter) {
    return GenericProperty(id, parameter.GetPtr());
  };
  // An empty RefPtr, for properties that take no parameter.
  RefPtr<AnonymousType> none;
  RefPtr<AnonymousType> controller0 = MakeValue(InputType{0});

  // "Selected" selects through the page whatever the value.
  EXPECT_TRUE(b->SetProperty(property(genericproperty::SELECTED, controller0), *MakeValue(false)));
  EXPECT_EQ(page->GetSelected(0), b);
  RefPtr<AnonymousType> selected = b->GetProperty(property(genericproperty::SELECTED, controller0));
  ASSERT_TRUE(selected && selected->As<bool>() != nullptr);
  EXPECT_TRUE(*selected->As<bool>());

  // "Neighbor" under the key of controller 1, direction down.
  RefPtr<AnonymousType> key = MakeValue(InputKey{1 * 5 + Focusable::DOWN});
  EXPECT_TRUE(a->SetProperty(property(genericproperty::NEIGHBOR, key), *MakeValue(static_cast<EngineObject*>(b))));
  // The key 1 * 5 + DOWN names one controller and one direction, so controller 0 still has no
  // neighbour below.
  EXPECT_EQ(a->GetNeighbor(1, Focusable::DOWN), b);
  EXPECT_EQ(a->GetNeighbor(0, Focusable::DOWN), nullptr);

  EXPECT_TRUE(a->SetProperty(property(genericproperty::CONTROLLER_INPUT, none), *MakeValue(InputType{2})));
  EXPECT_EQ(a->GetControllerInput(), 2);
  EXPECT_TRUE(a->SetProperty(property(genericproperty::ENABLED, none), *MakeValue(false)));
  EXPECT_FALSE(a->IsEnabled());
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

}  // namespace
}  // namespace velumtest

namespace velumtest {
namespace {

// Two things are kept apart: the page's record of what each controller has selected, and the
// element's own selected state. Covering the page clears the second but not the first.
TEST_F(FocusTest, ACoveringPageWithFocusTakesTheSelectionUntilItGoes) {
  PageStack& stack = Stack();
  Page* below = NewPage("Below");
  Focusable* f = AddFocusable(below, "F", Rect{0, 10, 0, 10});
  Page* over = NewPage("Over");
  AddFocusable(over, "G", Rect{0, 10, 0, 10});
  stack.Push(below, true, 0);
  ASSERT_TRUE(below->SelectDefault(0));
  stack.Push(over, false, 0);
  EXPECT_FALSE(f->IsSelected(0));
  EXPECT_EQ(below->GetSelected(0), f);  // the record keeps it for later
  stack.Pop(false, 127, false);
  // Nothing is selected by hand after the pop: the record kept by the lower page is enough to give
  // F its selected state back.
  EXPECT_TRUE(f->IsSelected(0));
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

}  // namespace
}  // namespace velumtest
