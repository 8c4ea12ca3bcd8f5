// Sliders: where the parts are laid out for a value, the range and its
// limits, the state each part's button is put in, and the value changed by
// keys, presses on the parts and knob drags (each change of the rounded
// value sending event 15 and validating).
#include "page_fixture.h"
#include "velum/render.h"
#include "velum/slider.h"

namespace velumtest {
namespace {

using Log = std::vector<std::string>;

// Slider key k has the key code 200 + k.
class SliderKeys : public KeyMapper {
 public:
  bool IsSliderKey(UInt32 key, const UInt32* code) override { return code != nullptr && *code == 200 + key; }
};

// The focusable state a part's button shows (its segments start every 1000 ms).
Int32 ShownState(const Button* button) { return static_cast<Int32>(button->GetCurrentTime() / 1000); }

constexpr Int32 kEnabled = 0, kPressed = 1, kDisabled = 2, kSelected = 3, kOver = 4;

class SliderTest : public PageObjects {
 protected:
  void SetUp() override {
    PageObjects::SetUp();
    previousKeys_ = KeyMapper::GetSingleton();
    KeyMapper::SetSingleton(&keys_);
    TimingStrategyManager::SetSingleton(&strategies_);
    page_ = NewPage("P");
    element_ = factory().CreateElement(&Slider::Type);
    ASSERT_NE(element_, nullptr);
    slider_ = static_cast<Slider*>(element_->GetWidget());
    element_->SetName("S");
    element_->SetActionExecuter(new RecordingExecuter(&log_, "S"));
    page_->AddElement(element_);
    // Header and footer 10 x 10, a track 100 x 10, a knob 10 x 10.
    const Rect sizes[4] = {{0, 10, 0, 10}, {0, 10, 0, 10}, {0, 10, 0, 10}, {0, 100, 0, 10}};
    const char* names[4] = {"H", "F", "K", "T"};
    for (UInt32 i = 0; i < 4; ++i) {
      parts_[i] = factory().CreateButton();
      parts_[i]->SetName(names[i]);
      parts_[i]->SetStaticBoundingBox(sizes[i]);
      package_->AddArea(parts_[i]);
      slider_->GetLink(i)->SetTargets(package_, parts_[i]);
      slider_->GetLink(i)->SetTimingStrategy(&TickTimingStrategy::Type);
    }
    slider_->SetMargin(5);
  }
  void TearDown() override {
    TimingStrategyManager::ClearSingleton();
    KeyMapper::ClearSingleton();
    if (previousKeys_ != nullptr) KeyMapper::SetSingleton(previousKeys_);
    PageObjects::TearDown();
  }
  Button* Header() const { return parts_[0]; }
  Button* Footer() const { return parts_[1]; }
  Button* Knob() const { return parts_[2]; }
  Button* Track() const { return parts_[3]; }
  Focusable* F() const { return element_->As<Focusable>(); }

  SliderKeys keys_;
  TimingStrategyManager strategies_;
  KeyMapper* previousKeys_ = nullptr;
  Page* page_ = nullptr;
  Element* element_ = nullptr;
  Slider* slider_ = nullptr;
  Button* parts_[4] = {};
};

TEST_F(SliderTest, TheKnobIsPlacedByValueOrderAndOrientation) {
  // Track 100, knob 10, margin 5: the knob slides over s = 80 pixels from
  // the track's start + margin (track left 10 after the header, top 10 when vertical).
  struct Case {
    Int32 orientation, order;
    bool snapping;
    Float32 value;
    Int16 knobStart;  // knob left (horizontal) or top (vertical)
  } cases[] = {
      {0, 0, false, 5.0f, 10 + 45},    // s = 80, p = 40
      {0, 0, false, 2.0f, 10 + 5 + 16},
      {0, 1, false, 2.0f, 10 + 5 + 64},   // the minimum at the right
      {1, 0, false, 2.0f, 10 + 5 + 64},   // the minimum at the bottom
      {1, 1, false, 2.0f, 10 + 5 + 16},   // the minimum at the top
      {0, 0, true, 4.6f, 10 + 45},        // shown as 5
      {0, 0, false, 4.6f, 10 + 5 + 36},   // 36.8 truncated
      {0, 0, false, -3.0f, 10 + 5},       // a negative value is placed as 0
      {0, 0, false, 10.0f, 10 + 5 + 80},  // the maximum at the end
  };
  for (const Case& c : cases) {
    slider_->SetOrientation(c.orientation);
    Track()->SetStaticBoundingBox(c.orientation == 0 ? Rect{0, 100, 0, 10} : Rect{0, 10, 0, 100});
    slider_->SetOrder(c.order);
    slider_->SetSnapping(c.snapping);
    slider_->SetValue(c.value);
    Rect box{};
    slider_->GetBoundingBox(&box);
    const Rect knob = slider_->GetPartRect(Slider::PART_KNOB);
    SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << " order " << c.order << " value " << c.value);
    if (c.orientation == 0) {
      EXPECT_EQ(knob.left, c.knobStart);
      EXPECT_EQ(knob.right - knob.left, 10);
      EXPECT_EQ((Rect{0, 120, 0, 10}), box);
    } else {
      EXPECT_EQ(knob.top, c.knobStart);
      EXPECT_EQ((Rect{0, 10, 0, 120}), box);
    }
  }
  // The layout follows the state's position; the bounding box does not.
  slider_->SetOrientation(0);
  Track()->SetStaticBoundingBox(Rect{0, 100, 0, 10});
  slider_->SetOrder(0);
  slider_->SetValue(5.0f);
  slider_->GetCurrentState()->SetPosition(Point{100, 50});
  Rect box{};
  slider_->GetBoundingBox(&box);
  EXPECT_EQ((Rect{0, 120, 0, 10}), box);
  EXPECT_EQ(slider_->GetPartRect(Slider::PART_KNOB).left, 100 + 10 + 45);
  EXPECT_EQ(slider_->GetPartRect(Slider::PART_FOOTER).top, 50);
  Point anchor{};
  slider_->GetAnchorPoint(&anchor);
  EXPECT_EQ(anchor.x, 100 + 55 + 5);
  EXPECT_EQ(anchor.y, 50 + 10 - 2);
  // A pointer is taken back through the state's scale before the parts are hit.
  static_cast<ScaleState*>(slider_->GetCurrentState())->ScaleState::m_properties.m_scaleX = 2.0f;
  EXPECT_EQ(slider_->HitTestPart(Point{100 + 18, 55}), Slider::PART_HEADER);
  EXPECT_EQ(slider_->HitTestPart(Point{100 + 22, 55}), Slider::PART_TRACK);
  EXPECT_EQ(slider_->HitTestPart(Point{100 + 230, 55}), Slider::PART_FOOTER);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(SliderTest, RangeLimitsAndSnapping) {
  slider_->SetRange(0, 5);
  slider_->SetValue(4.6f);
  EXPECT_TRUE(slider_->CanIncrease());
  slider_->SetSnapping(true);
  EXPECT_FALSE(slider_->CanIncrease());  // shown as 5, the maximum
  RefPtr<AnonymousType> shown = slider_->GetProperty(GenericProperty(genericproperty::CURRENT_VALUE, nullptr));
  ASSERT_TRUE(shown && shown->As<Float32>() != nullptr);
  EXPECT_EQ(*shown->As<Float32>(), 5.0f);
  EXPECT_EQ(slider_->GetValue(), 4.6f);  // stored as given

  // The range pulls the value in; a property sets one end of it.
  EXPECT_TRUE(slider_->SetProperty(GenericProperty(genericproperty::RANGE_MAX, nullptr), *MakeValue(Int32{3})));
  EXPECT_EQ(slider_->GetMaximum(), 3);
  EXPECT_EQ(slider_->GetValue(), 3.0f);
  EXPECT_TRUE(slider_->SetProperty(GenericProperty(genericproperty::RANGE_MIN, nullptr), *MakeValue(Int32{-4})));
  EXPECT_EQ(slider_->GetMinimum(), -4);

  // The range spans the full 32 bits without overflowing.
  slider_->SetSnapping(false);
  slider_->SetRange(INT32_MIN, INT32_MAX);
  EXPECT_TRUE(slider_->IsActive());
  slider_->SetValue(0.0f);
  Rect box{};
  slider_->GetBoundingBox(&box);
  EXPECT_EQ(slider_->GetPartRect(Slider::PART_KNOB).left, 10 + 5 + 40);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();

  // An empty margin holds the smallest 32-bit value: laid out without overflow.
  slider_->SetProperty(GenericProperty(genericproperty::SLIDER_MARGIN, nullptr), *SpecificType<Int32>::Type.CreateValue());
  EXPECT_EQ(slider_->GetMargin(), INT32_MIN);
  slider_->GetBoundingBox(&box);
  slider_->ValueFromPoint(Point{50, 5});
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();

  slider_->SetRange(4, 2);
  EXPECT_EQ(Reported("min <= max"), 1u);
  EXPECT_EQ(slider_->GetLink(4), nullptr);
  EXPECT_EQ(Reported("0"), 1u);
}

TEST_F(SliderTest, AnEmptyRangeIsInactiveAndDisabled) {
  slider_->SetValue(3.0f);
  slider_->SetRange(0, 0);
  EXPECT_FALSE(slider_->IsActive());
  EXPECT_EQ(slider_->GetValue(), 0.0f);
  slider_->SyncFocusableState(element_);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ShownState(parts_[i]), kDisabled) << "part " << i + 1;
  Rect box{};
  slider_->GetBoundingBox(&box);
  EXPECT_EQ(slider_->GetPartRect(Slider::PART_KNOB).left, 10 + 5);  // offset 0
  EXPECT_EQ(slider_->HitTestPart(Point{55, 5}), Slider::PART_NONE);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(SliderTest, PressingTheHeaderOfALeftToRightSliderDecrements) {
  slider_->SetValue(1.0f);
  slider_->SyncFocusableState(element_);
  Rect box{};
  slider_->GetBoundingBox(&box);
  InputData move;
  EXPECT_TRUE(slider_->OnPointerMove(element_, Pointer(5, 5), move));
  EXPECT_EQ(slider_->GetPartUnder(0), Slider::PART_HEADER);
  EXPECT_EQ(ShownState(Header()), kOver);
  EXPECT_TRUE(F()->IsOver(0));
  InputData press;
  EXPECT_TRUE(slider_->OnPointerPress(element_, Pointer(5, 5, 1), press));
  EXPECT_EQ(slider_->GetValue(), 0.0f);
  EXPECT_EQ(Take(), (Log{"S:15", "S:13"}));
  EXPECT_TRUE(press.Has(InputData::kRefresh));
  EXPECT_EQ(ShownState(Header()), kDisabled);  // at the minimum
  EXPECT_EQ(slider_->GetPointerDownController(), 0);
  EXPECT_TRUE(F()->IsPressed(0));

  // Released over the pressed part: the element is selected.
  InputData release;
  EXPECT_TRUE(slider_->OnPointerRelease(element_, Pointer(5, 5, 1), release));
  EXPECT_TRUE(release.Has(InputData::kSelect));
  EXPECT_EQ(slider_->GetPointerDownController(), InputType::MAX_CONTROLLERS);
  EXPECT_FALSE(F()->IsPressed(0));

  // The footer, the high end, increments.
  EXPECT_TRUE(slider_->OnPointerMove(element_, Pointer(115, 5), move));
  EXPECT_TRUE(slider_->OnPointerPress(element_, Pointer(115, 5, 1), press));
  EXPECT_EQ(slider_->GetValue(), 1.0f);
  EXPECT_EQ(ShownState(Footer()), kPressed);
  EXPECT_EQ(ShownState(Header()), kEnabled);
  slider_->OnPointerRelease(element_, Pointer(115, 5, 1), release);
  EXPECT_TRUE(slider_->OnPointerLeave(element_, Pointer(200, 5), move));
  EXPECT_EQ(slider_->GetPartUnder(0), Slider::PART_NONE);
  EXPECT_EQ(ShownState(Footer()), kEnabled);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(SliderTest, DraggingTheKnobPastTheEndGivesTheLimit) {
  slider_->SetValue(5.0f);
  Rect box{};
  slider_->GetBoundingBox(&box);  // the knob at 55..65
  InputData data;
  slider_->OnPointerMove(element_, Pointer(62, 5), data);
  EXPECT_EQ(slider_->GetPartUnder(0), Slider::PART_KNOB);
  EXPECT_TRUE(slider_->OnPointerPress(element_, Pointer(62, 5, 1), data));
  EXPECT_EQ(slider_->GetKnobGrabOffset().x, 2);  // from the knob's centre at 60
  EXPECT_TRUE(Take().empty());
  slider_->OnPointerMove(element_, Pointer(300, 5), data);
  EXPECT_EQ(slider_->GetValue(), 10.0f);
  EXPECT_EQ(Take(), (Log{"S:15", "S:13"}));
  slider_->OnPointerMove(element_, Pointer(-300, 5), data);
  EXPECT_EQ(slider_->GetValue(), 0.0f);
  // Back to the middle: the grab offset keeps the knob under the pointer.
  slider_->OnPointerMove(element_, Pointer(62, 5), data);
  EXPECT_EQ(slider_->GetValue(), 5.0f);
  slider_->OnPointerRelease(element_, Pointer(62, 5, 1), data);

  // A press on the track moves the value there and starts a drag.
  Take();
  slider_->OnPointerMove(element_, Pointer(36, 5), data);
  ASSERT_EQ(slider_->GetPartUnder(0), Slider::PART_TRACK);
  slider_->OnPointerPress(element_, Pointer(36, 5, 1), data);
  EXPECT_EQ(slider_->GetValue(), 2.0f);  // (36 - 20) x 10 / 80
  EXPECT_EQ(slider_->GetPressedPart(), Slider::PART_KNOB);
  EXPECT_EQ(Take(), (Log{"S:15", "S:13"}));
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(SliderTest, ATrackWithoutRoomForTheKnobGivesTheMinimum) {
  Track()->SetStaticBoundingBox(Rect{0, 10, 0, 10});  // as wide as the knob
  slider_->SetMargin(0);
  slider_->SetRange(2, 8);
  Rect box{};
  slider_->GetBoundingBox(&box);  // track 10..20
  EXPECT_EQ(slider_->ValueFromPoint(Point{15, 5}), 2.0f);
  EXPECT_EQ(slider_->ValueFromPoint(Point{30, 5}), 8.0f);
}

TEST_F(SliderTest, KeysStepAlongTheSliderOrPassTheMoveOn) {
  auto press = [&](UInt32 sliderKey, InputData& data) {
    return slider_->OnKeyPress(element_, Key(200 + sliderKey), data);
  };
  InputData right;
  EXPECT_TRUE(press(KeyMapper::SLIDER_RIGHT, right));
  EXPECT_EQ(slider_->GetValue(), 1.0f);
  EXPECT_EQ(Take(), (Log{"S:15", "S:13"}));
  InputData up;
  EXPECT_TRUE(press(KeyMapper::SLIDER_UP, up));  // a horizontal slider passes up on
  EXPECT_TRUE(up.Has(InputData::kMove));
  EXPECT_EQ(up.m_direction, 0u);
  InputData end;
  EXPECT_TRUE(press(KeyMapper::SLIDER_END, end));
  EXPECT_EQ(slider_->GetValue(), 10.0f);
  InputData atEnd;
  EXPECT_TRUE(press(KeyMapper::SLIDER_RIGHT, atEnd));  // no room: the selection moves
  EXPECT_TRUE(atEnd.Has(InputData::kMove));
  EXPECT_EQ(atEnd.m_direction, 3u);
  Take();

  slider_->SetOrientation(1);  // vertical, minimum at the bottom
  InputData left;
  EXPECT_TRUE(press(KeyMapper::SLIDER_LEFT, left));
  EXPECT_TRUE(left.Has(InputData::kMove));
  EXPECT_EQ(left.m_direction, 2u);
  InputData down;
  EXPECT_TRUE(press(KeyMapper::SLIDER_DOWN, down));
  EXPECT_EQ(slider_->GetValue(), 9.0f);
  InputData home;
  EXPECT_TRUE(press(KeyMapper::SLIDER_HOME, home));  // the first end is the top: the maximum
  EXPECT_EQ(slider_->GetValue(), 10.0f);
  EXPECT_EQ(Take(), (Log{"S:15", "S:13", "S:15", "S:13"}));
  InputData other;
  EXPECT_FALSE(slider_->OnKeyPress(element_, Key(7), other));

  // Validate takes the capture and presses the knob by key; the release validates.
  InputData validate;
  EXPECT_TRUE(press(KeyMapper::SLIDER_VALIDATE, validate));
  EXPECT_TRUE(validate.Has(InputData::kCapture) && validate.Has(InputData::kChangeCapture));
  EXPECT_EQ(slider_->GetPressedPart(), Slider::PART_KNOB);
  EXPECT_EQ(slider_->GetKeyDownController(), 0);
  InputData release;
  EXPECT_TRUE(slider_->OnKeyRelease(element_, Key(200 + KeyMapper::SLIDER_VALIDATE), release));
  EXPECT_FALSE(release.Has(InputData::kCapture));
  EXPECT_EQ(slider_->GetPressedPart(), Slider::PART_NONE);
  EXPECT_EQ(Take(), (Log{"S:13"}));
  InputData madeUp;
  madeUp.Set(InputData::kMadeUp);
  EXPECT_TRUE(slider_->OnKeyRelease(element_, Key(200 + KeyMapper::SLIDER_CANCEL), madeUp));
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(SliderTest, TheKnobFollowsSelectionAndDisablingStopsEveryPart) {
  slider_->SetValue(4.0f);
  slider_->SyncFocusableState(element_);
  EXPECT_EQ(ShownState(Knob()), kEnabled);
  F()->SetSelected(0, true);
  EXPECT_EQ(ShownState(Knob()), kSelected);
  EXPECT_EQ(ShownState(Track()), kEnabled);
  F()->SetSelected(0, false);
  EXPECT_EQ(ShownState(Knob()), kEnabled);
  F()->SetEnabled(false);
  EXPECT_FALSE(slider_->IsActive());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ShownState(parts_[i]), kDisabled) << "part " << i + 1;
  F()->SetEnabled(true);
  EXPECT_TRUE(slider_->IsActive());
  EXPECT_EQ(ShownState(Header()), kEnabled);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(SliderTest, TheSameValueTwiceRefreshesNothing) {
  slider_->SetValue(10.0f);
  EXPECT_EQ(ShownState(Footer()), kDisabled);  // the high end reached its limit
  Footer()->GotoState(kEnabled, false, false);
  slider_->SetValue(10.0f);
  EXPECT_EQ(ShownState(Footer()), kEnabled);
  slider_->SetValue(9.0f);
  EXPECT_EQ(ShownState(Footer()), kEnabled);
  EXPECT_TRUE(Take().empty());  // setting the value is not an input: no event
}

TEST_F(SliderTest, PartPropertiesNameAreasAndTimings) {
  const auto object = [](EngineObject* o) { return MakeValue(o != nullptr ? o : kInvalidObject); };
  EXPECT_TRUE(slider_->SetProperty(GenericProperty(genericproperty::KNOB_OBJECT, nullptr), *object(Track())));
  EXPECT_EQ(slider_->m_knob.GetArea(), Track());
  EXPECT_EQ(slider_->m_knob.GetPackage(), package_);
  RefPtr<AnonymousType> knob = slider_->GetProperty(GenericProperty(genericproperty::KNOB_OBJECT, nullptr));
  ASSERT_TRUE(knob && knob->As<EngineObject*>() != nullptr);
  EXPECT_EQ(*knob->As<EngineObject*>(), Track());
  EXPECT_TRUE(slider_->SetProperty(GenericProperty(genericproperty::KNOB_OBJECT, nullptr), *object(nullptr)));
  EXPECT_EQ(slider_->m_knob.GetArea(), nullptr);
  EXPECT_TRUE(slider_->SetProperty(GenericProperty(genericproperty::FOOTER_OBJECT_TIMING, nullptr),
                                   *MakeValue(TimingStrategyType{&NoTimingStrategy::Type})));
  EXPECT_EQ(slider_->m_footer.GetTimingStrategy()->GetType(), &NoTimingStrategy::Type);

  // A copy takes the range, value, orientation, order, margin and snapping.
  slider_->SetRange(-5, 5);
  slider_->SetValue(-2.0f);
  slider_->SetOrientation(1);
  slider_->SetOrder(1);
  slider_->SetSnapping(true);
  std::unique_ptr<Slider> copy(static_cast<Slider*>(factory().CreateWidget(&Slider::Type)));
  copy->CopyFrom(*slider_);
  EXPECT_EQ(copy->GetMinimum(), -5);
  EXPECT_EQ(copy->GetMaximum(), 5);
  EXPECT_EQ(copy->GetValue(), -2.0f);
  EXPECT_TRUE(copy->IsVertical());
  EXPECT_EQ(copy->GetOrder(), 1);
  EXPECT_EQ(copy->GetMargin(), 5);
  EXPECT_TRUE(copy->IsSnapping());
  EXPECT_EQ(copy->m_header.GetArea(), nullptr);  // the parts are not copied
  EXPECT_EQ(copy->m_header.GetParent(), copy.get());
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

}  // namespace
}  // namespace velumtest
