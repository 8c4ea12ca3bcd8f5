// Buttons and check boxes: state segments on the timeline, the segment a
// button plays, checked states and toggling, the instances that follow an
// element's state and turn its input into presses, moves and validation,
// and radios that uncheck their group.
#include "page_fixture.h"
#include "velum/render.h"

namespace velumtest {
namespace {

using Log = std::vector<std::string>;
constexpr UInt8 kAny = InputType::ANY_CONTROLLER;

// Semantic key k has the key code 100 + k.
class TestKeys : public KeyMapper {
 public:
  // A null code matches no key. The offset of 100 keeps the codes apart from the semantic keys, so
  // a test that mixes up the two fails.
  bool IsKey(UInt32 key, const UInt32* code) override { return code != nullptr && *code == 100 + key; }
};

// Logs every play and stop it is told.
template <class Base>
class PlayLog : public Base {
 public:
  PlayLog(Log* log, std::string name) : log_(log), name_(std::move(name)) {}
  // The base is not called, so the widget's own playing state does not change; the log is the
  // whole effect. The second argument is appended, as in "In.play1".
  void SetPlaying(bool playing, UInt8 extra) override {
    log_->push_back(name_ + (playing ? ".play" : ".stop") + std::to_string(extra));
  }

 private:
  Log* log_;
  std::string name_;
};

class ButtonTest : public PageObjects {
 protected:
  // The mapper the base may have installed is remembered before it is replaced, so that teardown
  // can put it back.
  void SetUp() override {
    PageObjects::SetUp();
    previousKeys_ = KeyMapper::GetSingleton();
    KeyMapper::SetSingleton(&keys_);
    TimingStrategyManager::SetSingleton(&strategies_);
  }
  // The singletons are cleared before the base tears down, while the members they point to still
  // live. The earlier mapper is put back only if there was one.
  void TearDown() override {
    TimingStrategyManager::ClearSingleton();
    KeyMapper::ClearSingleton();
    if (previousKeys_ != nullptr) KeyMapper::SetSingleton(previousKeys_);
    PageObjects::TearDown();
  }

  template <class A>
  A* AddArea(A* area, const char* name) {
    area->SetName(name);
    // The package takes the area over, so the tests never delete what this returns.
    package_->AddArea(area);
    return area;
  }
  // An element of the page made for an instance class; its instance shows the area.
  template <class F, class I>
  std::pair<F*, I*> AddShown(Page* page, const char* name, Area* shown) {
    // The element is made from the class of its widget and arrives with the instance inside, which
    // is what makes the static_cast below valid.
    Element* element = factory().CreateElement(&I::Type);
    // Callers get two null pointers if no element could be made and check the first with ASSERT_NE
    // before they use either.
    if (element == nullptr) return {nullptr, nullptr};
    auto* instance = static_cast<I*>(element->GetWidget());
    instance->m_areaLink.SetTargets(package_, shown);
    element->SetName(name);
    element->SetActionExecuter(new RecordingExecuter(&log_, name));
    page->AddElement(element);
    // As<F> gives null if the element made for this instance class is not an F; the callers' check
    // covers this case too.
    return {element->As<F>(), instance};
  }
  Element* AddKeyframed(Area* area, const char* name, Widget* widget, std::initializer_list<Int32> frames) {
    Element* element = factory().CreateElementFor(widget);
    element->SetName(name);
    // An empty frame list leaves the element without keyframes, a case that the walk over an
    // area's widgets treats in its own way.
    for (Int32 frame : frames) {
      Keyframe* keyframe = factory().CreateKeyframe(factory().CreateImageState());
      keyframe->SetFrameIdx(frame);
      element->AddKeyframe(keyframe);
    }
    area->AddElement(element);
    return element;
  }

  // Registered as singletons by address, so they must be members that outlive TearDown, not locals
  // of SetUp.
  TestKeys keys_;
  TimingStrategyManager strategies_;
  KeyMapper* previousKeys_ = nullptr;
};

TEST_F(ButtonTest, StatesStartAtTheirTimingsAndGotoStateJumpsThere) {
  Button* button = AddArea(factory().CreateButton(), "B");
  // This box is added to no package, so the test owns it.
  std::unique_ptr<CheckBox> box(factory().CreateCheckBox());
  ASSERT_EQ(button->GetTimingCount(), 6u);
  ASSERT_EQ(box->GetTimingCount(), 12u);
  // Timings are frame indexes, ten frames to a state: state 3 starts at frame 30, which is 3000 ms
  // at 100 ms a frame.
  for (UInt32 s = 0; s < 12; ++s) EXPECT_EQ(box->GetTiming(s), 10 * s);

  button->SetPlaying(false, 0);
  EXPECT_FALSE(button->GotoState(3, false, false));
  EXPECT_EQ(button->GetCurrentTime(), 3000u);  // 100 ms frames
  EXPECT_FALSE(button->IsPlaying());           // force clear: the time only
  // The next start is strictly later than the time given: 3000 is itself the start of state 3 and
  // gives 4000, while 2999 gives 3000. The last state has no successor, so its own start comes
  // back.
  EXPECT_EQ(button->GetNextStateTime(3000), 4000u);
  EXPECT_EQ(button->GetNextStateTime(2999), 3000u);
  EXPECT_EQ(button->GetNextStateTime(5000), 5000u);  // the last state
  button->GotoState(4, false, true);
  EXPECT_EQ(button->GetCurrentTime(), 4000u);
  EXPECT_TRUE(button->IsPlaying());  // forced: playing again from the state's start

  // The frame-index properties take a state of their own enumeration; a
  // check box serves the button's too.
  const auto focusableState = [](Int32 s) { return MakeValue(static_cast<focusableState::Type>(s)); };
  // The variable has the name of the enumeration's scope, but a name in front of "::" is looked up
  // among types and namespaces alone, so checkableState::Type still means the enumeration.
  const auto checkableState = [](Int32 s) { return MakeValue(static_cast<checkableState::Type>(s)); };
  RefPtr<AnonymousType> state7 = checkableState(7);
  RefPtr<AnonymousType> state2 = focusableState(2);
  EXPECT_TRUE(box->SetProperty(GenericProperty(genericproperty::CHECKABLE_FRAME_INDEX, state7.GetPtr()),
                               *MakeValue(Int32{75})));
  // The state travels as the property's argument and the frame as its value, so one property
  // serves several states.
  EXPECT_EQ(box->GetTiming(7), 75u);
  RefPtr<AnonymousType> timing = box->GetProperty(GenericProperty(genericproperty::FOCUSABLE_FRAME_INDEX, state2.GetPtr()));
  ASSERT_TRUE(timing && timing->As<Int32>() != nullptr);
  EXPECT_EQ(*timing->As<Int32>(), 20);
  // The copy replaces the timing table as a whole: the button goes from 6 to 12 timings and takes
  // the changed 75 for state 7.
  button->CopyFrom(*box);
  EXPECT_EQ(button->GetTimingCount(), 12u);
  EXPECT_EQ(button->GetTiming(7), 75u);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();

  // Checked states start at 6, so 3 is outside the range this property accepts. The step stands
  // after the check for zero reports because it is meant to cause one.
  RefPtr<AnonymousType> state3 = checkableState(3);  // an unchecked state through the checked property
  box->GetProperty(GenericProperty(genericproperty::CHECKABLE_FRAME_INDEX, state3.GetPtr()));
  EXPECT_EQ(Reported("stateIndex >= checkableState::E_CHECKED_ENABLED && stateIndex < checkableState::NB_STATES"), 1u);
}

// Playing starts the widgets whose animation begins in the current state's
// segment; a keyframe-less instance that starts there ends the walk.
TEST_F(ButtonTest, PlayingStartsOnlyTheWidgetsOfTheCurrentSegment) {
  Button* button = AddArea(factory().CreateButton(), "B");
  Area* shown = AddArea(factory().CreateArea(), "Shown");
  button->SetPlaying(false, 0);
  // State 1 covers frames 10 to 20, that is 1000 to 2000 ms. The button is paused first, so the
  // play further down is a real change.
  button->GotoState(1, false, false);  // 1000 to 2000
  Take();
  // Frame 5 is 500 ms, before the segment, so this widget must not start.
  AddKeyframed(button, "Early", new PlayLog<Image>(&log_, "Early"), {5});
  // The first keyframe lies before the segment, but 1200 and 1500 ms lie in it, and that is enough
  // for the widget to start.
  AddKeyframed(button, "In", new PlayLog<Image>(&log_, "In"), {5, 12, 15});
  // Frame 20 is 2000 ms, exactly the start of the next state; the end of a segment no longer
  // belongs to it.
  AddKeyframed(button, "Late", new PlayLog<Image>(&log_, "Late"), {20});
  auto* instance = new PlayLog<AreaInstance>(&log_, "Inst");
  instance->m_areaLink.SetTargets(package_, shown);
  // With no keyframes, the instance's own start frame decides: 15 is 1500 ms, inside the segment.
  instance->SetInstanceFrame(15);
  AddKeyframed(button, "Inst", instance, {});
  // Frame 10 is 1000 ms and would qualify, but the walk has already ended at the instance before
  // it. The order of the elements therefore matters here.
  AddKeyframed(button, "After", new PlayLog<Image>(&log_, "After"), {10});

  button->SetPlaying(true, 0);
  // The widgets are told 1 although the button was given 0.
  EXPECT_EQ(Take(), (Log{"In.play1", "Inst.play1"}));
  button->SetPlaying(true, 0);  // already playing
  EXPECT_TRUE(Take().empty());
  // Stopping has no segment check and no early end: the five widgets are told in the order they
  // were added, including those that never started.
  button->SetPlaying(false, 1);
  EXPECT_EQ(Take(), (Log{"Early.stop1", "In.stop1", "Late.stop1", "Inst.stop1", "After.stop1"}));
  EXPECT_FALSE(button->IsPlaying());
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(ButtonTest, ACheckableReportsCheckedStatesAndValidatingToggles) {
  Page* page = NewPage("P");
  auto* c = AddFocusable<Checkable>(page, "C", Rect{0, 10, 0, 10});
  struct Case {
    bool checked, enabled, pressed, over, selected;
    Int32 state;
  };
  // Being checked adds 6 to the unchecked state: over and selected together give 5 unchecked and
  // 11 checked.
  const Case cases[] = {
      {false, true, false, false, false, 0}, {true, true, false, false, false, 6},
      {true, true, true, false, false, 7},   {true, false, false, false, false, 8},
      {true, true, false, false, true, 9},   {true, true, false, true, false, 10},
      {true, true, false, true, true, 11},   {false, true, false, true, true, 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.state);
    // The previous row may have left the element disabled, so it is enabled before the other flags
    // are set.
    c->SetEnabled(true);
    c->SetPressed(0, k.pressed);
    c->SetOver(0, k.over);
    c->SetSelected(0, k.selected);
    if (!k.enabled) {
      c->SetPressed(0, false), c->SetOver(0, false), c->SetSelected(0, false);
      c->SetEnabled(false);
    }
    c->SetChecked(k.checked);
    EXPECT_EQ(c->GetState(), k.state);
  }

  // The last row left the element over, selected and unchecked. The first two are reset here, and
  // the log is emptied so that it shows the validation alone.
  c->SetSelected(0, false), c->SetOver(0, false);
  Take();
  EXPECT_TRUE(c->Validate());
  EXPECT_TRUE(c->IsChecked());
  EXPECT_EQ(Take(), (Log{"C:13"}));
  // A disabled element refuses: the result is false, the check stays and no event 13 is sent.
  c->SetEnabled(false);
  EXPECT_FALSE(c->Validate());
  EXPECT_TRUE(c->IsChecked());
  EXPECT_TRUE(Take().empty());

  c->SetEnabled(true);
  EXPECT_TRUE(c->SetProperty(GenericProperty(genericproperty::CHECKED, nullptr), *MakeValue(false)));
  EXPECT_FALSE(c->IsChecked());
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(ButtonTest, AnAutonomousInstanceStartsOnItsOwnTime) {
  std::unique_ptr<AutonomousAreaInstance> instance(factory().CreateAutonomousAreaInstance());
  ASSERT_NE(instance, nullptr);
  instance->SetState(factory().CreateStateForWidget(&AutonomousAreaInstance::Type));
  EXPECT_EQ(instance->GetTiming().m_time, 0u);
  // A new instance is already playing at time 0, with -1 as its frame index.
  EXPECT_EQ(instance->GetTiming().m_frameIndex, -1);
  EXPECT_EQ(instance->GetTiming().m_playing, 1);
  EXPECT_EQ(instance->m_areaLink.GetTimingStrategy()->GetType(), &TickTimingStrategy::Type);

  // The own time leaves out the instance's offset; the area plays with it.
  Area* shown = AddArea(factory().CreateArea(), "Shown");
  instance->m_areaLink.SetTargets(package_, shown);
  instance->SetInstanceFrame(10);  // 1000 ms
  // The own time goes from 0 to 50; the area gets the offset on top, 50 + 1000 = 1050.
  EXPECT_TRUE(instance->Advance(0, 50, true));
  EXPECT_EQ(instance->GetTiming().m_time, 50u);
  EXPECT_EQ(shown->GetCurrentTime(), 1050u);
  // The area is set to another time on purpose. Several instances can show one area, so asking for
  // the size must first bring back this instance's time.
  shown->SetCurrentFrame(0, false);
  Int16 width = 0, height = 0;
  instance->GetSize(&width, &height);  // the own time goes into the area first
  EXPECT_EQ(shown->GetCurrentTime(), 1050u);

  // An event-triggered area keeps its own time.
  instance->m_areaLink.SetTimingStrategy(&EventTriggeredTimingStrategy::Type);
  shown->SetCurrentFrame(0, false);
  instance->GetSize(&width, &height);
  EXPECT_EQ(shown->GetCurrentTime(), 0u);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

// The instance follows its element's state into the button's segments and
// stops at a segment's end.
TEST_F(ButtonTest, AButtonInstanceFollowsTheStateAndStopsAtTheSegmentEnd) {
  Page* page = NewPage("P");
  Button* button = AddArea(factory().CreateButton(), "B");
  const auto [f, instance] = AddShown<Focusable, ButtonInstance>(page, "F", button);
  ASSERT_NE(f, nullptr);
  f->SetSelected(0, true);  // state 3
  // State 3 starts at frame 30, so both the area and the instance go to 3000 ms, and the segment
  // ends where state 4 starts.
  EXPECT_EQ(button->GetCurrentTime(), 3000u);
  EXPECT_EQ(instance->GetTiming().m_time, 3000u);
  EXPECT_EQ(instance->GetSegmentEnd(), 4000u);
  EXPECT_EQ(instance->GetTiming().m_playing, 1);

  instance->Timing().m_time = 3990;
  instance->Advance(0, 5, true);
  EXPECT_EQ(instance->GetTiming().m_time, 3995u);
  // 3995 + 20 = 4015 would pass the end at 4000 and show the first frames of the next state. The
  // step is dropped as a whole, not cut to 4000, and playing ends.
  instance->Advance(0, 20, true);  // would reach 4015: stops first
  EXPECT_EQ(instance->GetTiming().m_time, 3995u);
  EXPECT_EQ(instance->GetTiming().m_playing, 0);
  EXPECT_LT(button->GetCurrentTime(), 4000u);

  // A check box behind a checkable element goes to the checked segments.
  CheckBox* box = AddArea(factory().CreateCheckBox(), "X");
  const auto [c, boxInstance] = AddShown<Checkable, CheckBoxInstance>(page, "C", box);
  ASSERT_NE(c, nullptr);
  // Checked and enabled is state 6, which starts at 6000 ms; the segment ends at state 7's start,
  // 7000 ms.
  c->SetChecked(true);
  EXPECT_EQ(box->GetCurrentTime(), 6000u);
  EXPECT_EQ(boxInstance->GetSegmentEnd(), 7000u);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(ButtonTest, ButtonKeysMoveOrPressAndTheReleaseValidates) {
  Page* page = NewPage("P");
  Button* button = AddArea(factory().CreateButton(), "B");
  const auto [f, instance] = AddShown<Focusable, ButtonInstance>(page, "F", button);
  ASSERT_NE(f, nullptr);
  const struct {
    UInt32 semanticKey;
    UInt32 direction;
  } moves[] = {{KeyMapper::KEY_UP, 0}, {KeyMapper::KEY_RIGHT, 3}};
  for (const auto& move : moves) {
    InputData data;
    // The instance moves nothing itself: it puts the request and the direction into the data for
    // its caller to carry out.
    EXPECT_TRUE(instance->OnKeyPress(f, Key(100 + move.semanticKey), data));
    EXPECT_TRUE(data.Has(InputData::kMove));
    EXPECT_EQ(data.m_direction, move.direction);
  }
  InputData other;
  // Code 7 belongs to none of the mapper's keys, which start at 100, so the press is reported as
  // not handled.
  EXPECT_FALSE(instance->OnKeyPress(f, Key(7), other));

  InputData press;
  EXPECT_TRUE(instance->OnKeyPress(f, Key(100 + KeyMapper::KEY_VALIDATE, 2), press));
  // Two flags work together: kChangeCapture says that the capture is to change and kCapture says
  // to what, here to held.
  EXPECT_TRUE(press.Has(InputData::kCapture) && press.Has(InputData::kChangeCapture));
  EXPECT_TRUE(f->IsPressed(2));
  Take();
  InputData release;
  // The release comes in with the capture held. Afterwards kCapture is gone and kChangeCapture is
  // set, which asks for the capture to be given up.
  release.Set(InputData::kCapture);
  EXPECT_TRUE(instance->OnKeyRelease(f, Key(100 + KeyMapper::KEY_VALIDATE, 2), release));
  EXPECT_TRUE(release.Has(InputData::kChangeCapture) && !release.Has(InputData::kCapture));
  EXPECT_FALSE(f->IsPressed(2));
  EXPECT_EQ(Take(), (Log{"F:13"}));
  InputData madeUp;
  madeUp.Set(InputData::kMadeUp);
  EXPECT_TRUE(instance->OnKeyRelease(f, Key(100 + KeyMapper::KEY_CANCEL, 2), madeUp));
  EXPECT_TRUE(Take().empty());  // a made-up release validates and cancels nothing

  // While controller 0 holds the element's key capture (taken through the
  // page), validate on controller 2 is handled without pressing or capturing.
  ASSERT_TRUE(page->Select(0, f));
  // The capture is kept by the page, so it has to be taken through page->KeyPress; calling the
  // instance directly, as above, would only set the request flags.
  InputData outer;
  EXPECT_TRUE(page->KeyPress(Key(100 + KeyMapper::KEY_VALIDATE, 0), outer));
  EXPECT_EQ(page->GetKeyCaptureController(f), 0);
  InputData busy;
  EXPECT_TRUE(instance->OnKeyPress(f, Key(100 + KeyMapper::KEY_VALIDATE, 2), busy));
  // The press counts as handled, so it goes no further, but controller 2 cannot take over an
  // element that controller 0 holds.
  EXPECT_FALSE(busy.Has(InputData::kCapture) || busy.Has(InputData::kChangeCapture));
  EXPECT_FALSE(f->IsPressed(2));
  EXPECT_TRUE(page->KeyRelease(Key(100 + KeyMapper::KEY_VALIDATE, 0), outer));
  // MAX_CONTROLLERS stands for no controller: the capture is free again.
  EXPECT_EQ(page->GetKeyCaptureController(f), InputType::MAX_CONTROLLERS);
  EXPECT_FALSE(f->IsPressed(0));

  // A pointer release away from the element asks for the positions again.
  EXPECT_FALSE(instance->OnPointerPress(f, Pointer(0, 0, 2), press));  // not the main button
  EXPECT_TRUE(instance->OnPointerPress(f, Pointer(0, 0, 1), press));
  EXPECT_TRUE(f->IsPressed(0));
  InputData away;
  EXPECT_TRUE(instance->OnPointerRelease(f, Pointer(0, 0, 1), away));
  // The element was never marked as under the pointer, so this release counts as away from it.
  EXPECT_TRUE(away.Has(InputData::kRefresh));
  EXPECT_FALSE(f->IsPressed(0));
  EXPECT_TRUE(instance->OnPointerEnter(f, Pointer(0, 0), away));
  EXPECT_TRUE(f->IsOver(0));
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(ButtonTest, ACheckBoxReleasedOverItTogglesAndAwayAsksForPositions) {
  Page* page = NewPage("P");
  CheckBox* box = AddArea(factory().CreateCheckBox(), "X");
  const auto [c, instance] = AddShown<Checkable, CheckBoxInstance>(page, "C", box);
  ASSERT_NE(c, nullptr);
  Focusable* other = AddFocusable(page, "O", Rect{0, 10, 20, 30});
  // Another element gets the selection first, so that the first row can show the check box asking
  // for it.
  ASSERT_TRUE(page->Select(0, other));

  struct Case {
    bool over, madeUp;
    bool checked, select, refresh;
  };
  // The rows build on each other: the first turns the check on, and the other two expect it to
  // stay on.
  const Case cases[] = {
      {true, false, true, true, false},    // toggles, and the element takes the selection
      {false, false, true, false, true},   // away: no toggle
      {true, true, true, false, false},    // made up: nothing
  };
  for (const Case& k : cases) {
    c->SetOver(0, k.over);
    c->SetPressed(0, true);
    // Each row needs fresh data, since flags set by one release would still be there for the next.
    InputData data;
    if (k.madeUp) data.Set(InputData::kMadeUp);
    EXPECT_TRUE(instance->OnPointerRelease(c, Pointer(0, 0, 1), data));
    EXPECT_FALSE(c->IsPressed(0));
    EXPECT_EQ(c->IsChecked(), k.checked);
    EXPECT_EQ(data.Has(InputData::kSelect), k.select);
    EXPECT_EQ(data.Has(InputData::kRefresh), k.refresh);
  }
  ASSERT_TRUE(page->Select(0, c));
  c->SetOver(0, true);
  InputData selected;
  EXPECT_TRUE(instance->OnPointerRelease(c, Pointer(0, 0, 1), selected));
  // The rows left the box checked, so this valid release over it unchecks it.
  EXPECT_FALSE(c->IsChecked());
  EXPECT_FALSE(selected.Has(InputData::kSelect));  // already the selection
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

class RadioTest : public ButtonTest {
 protected:
  Radioable* AddRadio(Page* page, const char* name) {
    Radioable* radio = AddFocusable<Radioable>(page, name, Rect{0, 10, 0, 10});
    // Radios start out checked, before they have neighbours, so that a later uncheck is visible
    // and none of them affects another during the setup.
    radio->SetChecked(true);
    return radio;
  }
  static void Link(Focusable* a, Focusable* b) {
    // Two bindings make the link work both ways; the group is found by following neighbours, so a
    // single one would reach in one direction.
    a->BindNeighbor(kAny, Focusable::DOWN, b);
    b->BindNeighbor(kAny, Focusable::UP, a);
  }
};

TEST_F(RadioTest, CheckingARadioUnchecksTheRadiosLinkedToIt) {
  Page* page = NewPage("P");
  Radioable* x = AddRadio(page, "X");
  Radioable* y = AddRadio(page, "Y");
  Radioable* z = AddRadio(page, "Z");
  Link(x, y);
  Link(y, z);
  // The radio is checked already, yet setting it again still clears the group. Z is no neighbour
  // of X and is reached through Y.
  x->SetChecked(true);
  EXPECT_TRUE(x->IsChecked());
  EXPECT_FALSE(y->IsChecked());
  EXPECT_FALSE(z->IsChecked());
  z->SetChecked(true);
  EXPECT_FALSE(x->IsChecked());
  EXPECT_TRUE(z->IsChecked());
  z->SetChecked(false);  // touches this radio alone
  // Setting the property has the same effect on the group as SetChecked.
  y->SetProperty(GenericProperty(genericproperty::CHECKED, nullptr), *MakeValue(true));
  EXPECT_FALSE(x->IsChecked());
  EXPECT_TRUE(y->IsChecked());

  // A plain focusable in between ends the group.
  Radioable* p = AddRadio(page, "P1");
  Focusable* plain = AddFocusable(page, "Plain", Rect{0, 10, 0, 10});
  Radioable* q = AddRadio(page, "Q1");
  Link(p, plain);
  Link(plain, q);
  // Q1 can be reached from P1 only through the plain element, and the search does not pass through
  // an element that is no radio.
  p->SetChecked(true);
  EXPECT_TRUE(q->IsChecked());

  // A one-way link unchecks one way only.
  Radioable* from = AddRadio(page, "From");
  Radioable* to = AddRadio(page, "To");
  // From reaches To, but To has no binding back, so checking To leaves From checked and both end
  // up on.
  from->BindNeighbor(0, Focusable::RIGHT, to);
  from->SetChecked(true);
  EXPECT_FALSE(to->IsChecked());
  to->SetChecked(true);
  EXPECT_TRUE(from->IsChecked());
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(RadioTest, ValidatingChecksAndNeverUnchecks) {
  Page* page = NewPage("P");
  Radioable* x = AddRadio(page, "X");
  Radioable* y = AddRadio(page, "Y");
  Link(x, y);
  // Unchecking affects Y alone, so X stays checked as the one choice of the group.
  y->SetChecked(false);
  Take();
  // A check box would toggle off here; a radio refuses, so a group cannot lose its choice through
  // validation.
  EXPECT_FALSE(x->Validate());  // checked already: no event
  EXPECT_TRUE(x->IsChecked());
  EXPECT_TRUE(Take().empty());
  // Validation takes the same path through the group as SetChecked: Y goes on, X goes off, and
  // only Y sends event 13.
  y->Validate();
  EXPECT_EQ(Take(), (Log{"Y:13"}));
  EXPECT_TRUE(y->IsChecked());
  EXPECT_FALSE(x->IsChecked());
  // X is unchecked by now, so the refusal comes from being disabled and not from being checked
  // already.
  x->SetEnabled(false);
  EXPECT_FALSE(x->Validate());
  EXPECT_FALSE(x->IsChecked());
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

}  // namespace
}  // namespace velumtest
