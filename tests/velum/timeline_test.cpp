// Elements on an area's timeline: the keyframe in effect and the blend
// handed to the widget, keyframe actions as time passes them, draw
// handlers; area instances (their own time offset, labels and materials);
// the four timing strategies.
#include <vector>

#include "logging_handler.h"
#include "uikit/uikit_client.h"
#include "velum/displaystack.h"
#include "velum/timingstrategy.h"
#include "velum_objects_fixture.h"

namespace velumtest {
namespace {

// A widget that records the blends and times its element hands it.
class RecordingWidget : public Placeholder {
 public:
  void Interpolate(InterpolationInfo& ii) override {
    blends.push_back(ii);
    Placeholder::Interpolate(ii);
  }
  void Draw() override { ++draws; }
  std::vector<InterpolationInfo> blends;
  int draws = 0;
};

// An action that records the keyframe start it ran for, and can jump its area.
class ProbeAction : public Action {
 public:
  ProbeAction(std::vector<Int32>* log, Area* jumpTo = nullptr, UInt32 jumpTime = 0)
      : log_(log), jumpTo_(jumpTo), jumpTime_(jumpTime) {}
  bool Execute(ActionEvent* data, bool*) override {
    log_->push_back(data != nullptr ? data->m_index : -2);
    if (jumpTo_ != nullptr) jumpTo_->SetCurrentFrame(jumpTime_, true, 1);
    return false;
  }

 private:
  std::vector<Int32>* log_;
  Area* jumpTo_;
  UInt32 jumpTime_;
};

void SetBoolProperty(EngineObject& object, UInt32 propertyId, bool v) {
  RefPtr<AnonymousType> value = MakeValue(v);
  object.SetProperty(GenericProperty(propertyId, nullptr), *value);
}

void SetWStringProperty(EngineObject& object, UInt32 propertyId, const WChar* text, const AnonymousType* parameter) {
  RefPtr<AnonymousType> value = MakeValue(WString(text));
  object.SetProperty(GenericProperty(propertyId, parameter), *value);
}

class Timeline : public VelumObjects {
 protected:
  // An element of a recording widget with keyframes at the given frames.
  Element* NewTimelineElement(std::initializer_list<UInt16> frames, RecordingWidget** widget = nullptr) {
    auto* recorder = new RecordingWidget();
    recorder->SetState(new RectState());
    Element* element = factory().CreateElementFor(recorder);
    element->SetId(Id(++elementCount_));
    for (UInt16 frame : frames) {
      Keyframe* keyframe = factory().CreateKeyframe(new RectState());
      keyframe->SetFrameIdx(frame);
      keyframe->SetInterpolationType(Keyframe::LINEAR);
      element->AddKeyframe(keyframe);
    }
    if (widget != nullptr) *widget = recorder;
    return element;
  }
  UInt32 elementCount_ = 0;
  // Gives the keyframe an executer holding the action.
  static void AddKeyframeAction(Keyframe* keyframe, Action* action) {
    auto* executer = new ActionExecuter();
    executer->AddAction(action, nullptr, -1);
    keyframe->SetActionExecuter(executer);
  }
};

TEST_F(Timeline, TheKeyframeInEffectAndTheBlendTowardsTheNext) {
  RecordingWidget* widget = nullptr;
  Element* element = NewTimelineElement({0, 10}, &widget);
  const struct {
    UInt32 time;
    Int32 index;
    Float32 position;
    Int32 table;
  } cases[] = {
      {500, 0, 0.5f, Keyframe::LINEAR},
      {999, 0, 0.999f, Keyframe::LINEAR},
      {1000, 1, 0.0f, 0},
      {50000, 1, 0.0f, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    widget->blends.clear();
    element->SetTime(c.time, 100, true, 0);
    EXPECT_EQ(element->GetCurrentKeyframeIndex(), c.index);
    ASSERT_EQ(widget->blends.size(), 1u);
    EXPECT_FLOAT_EQ(widget->blends[0].m_timeFactor, c.position);
    EXPECT_EQ(widget->blends[0].m_table, c.table);
    EXPECT_EQ(widget->blends[0].m_from, element->GetKeyframe(c.index)->GetState());
    EXPECT_EQ(widget->blends[0].m_to,
              element->GetKeyframe(element->GetNbKeyframe() > c.index + 1 ? c.index + 1 : c.index)->GetState());
  }
  // The same time again is ignored.
  widget->blends.clear();
  element->SetTime(50000, 100, true, 0);
  EXPECT_TRUE(widget->blends.empty());
  delete element;
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(Timeline, KeyframesStayInFrameOrderAndTheFirstHasNoInterpolation) {
  Element* element = NewTimelineElement({10, 2, 6});
  ASSERT_EQ(element->GetNbKeyframe(), 3);
  EXPECT_EQ(element->GetKeyframe(0)->GetFrameIdx(), 2);
  EXPECT_EQ(element->GetKeyframe(2)->GetFrameIdx(), 10);
  // Moving a keyframe by its property puts it in its new place.
  Keyframe* last = element->GetKeyframe(2);
  EXPECT_TRUE(SetInt(*last, genericproperty::FRAME_INDEX, 0));
  EXPECT_EQ(element->GetKeyframe(0), last);
  EXPECT_EQ(GetInt(*last, genericproperty::FRAME_INDEX), 0);
  RefPtr<AnonymousType> type = last->GetProperty(GenericProperty(genericproperty::INTERPOLATION_TYPE, nullptr));
  ASSERT_TRUE(type && type->As<Interpolation::TType>());
  EXPECT_EQ(*type->As<Interpolation::TType>(), Interpolation::E_NONE);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
  // Out of range indices are refused.
  SetInt(*last, genericproperty::FRAME_INDEX, 70000);
  EXPECT_EQ(last->GetFrameIdx(), 0);
  EXPECT_EQ(Reported("frameIdx >= velum::VELUM_MIN_UINT16 && frameIdx <= velum::VELUM_MAX_UINT16"), 1u);
  // A keyframe of another element is not removed.
  Keyframe stray(new RectState());
  EXPECT_EQ(element->RemoveKeyframe(&stray), nullptr);
  EXPECT_EQ(Reported("!\"wrong element...\""), 1u);
  delete element;
}

TEST_F(Timeline, AnElementStartingLaterDrawsNothingBeforeItsFirstKeyframe) {
  RecordingWidget* widget = nullptr;
  Element* element = NewTimelineElement({5}, &widget);
  element->SetTime(400, 100, true, 0);
  EXPECT_EQ(element->GetCurrentKeyframeIndex(), -1);
  element->Draw();
  EXPECT_EQ(widget->draws, 0);
  element->SetTime(500, 100, true, 0);
  element->Draw();
  EXPECT_EQ(widget->draws, 1);
  delete element;
}

TEST_F(Timeline, PassingAKeyframeRunsItsActionsOnceAndAJumpEndsTheStep) {
  Area* area = NewArea("a");
  Element* element = NewTimelineElement({0, 10});
  std::vector<Int32> log;
  AddKeyframeAction(element->GetKeyframe(1), new ProbeAction(&log));
  area->AddElement(element);
  area->SetCurrentFrame(950, true);
  log.clear();
  area->Update(100);  // 950 -> 1050
  EXPECT_EQ(log, std::vector<Int32>({1000}));
  area->Update(100);  // 1050 -> 1150: nothing passed
  EXPECT_EQ(log, std::vector<Int32>({1000}));
  delete area;

  // Two keyframes passed in one step; the first jumps the area back to 0,
  // so the second does not run.
  area = NewArea("b");
  element = NewTimelineElement({0, 3, 4});
  std::vector<Int32> jumps;
  AddKeyframeAction(element->GetKeyframe(1), new ProbeAction(&jumps, area, 0));
  AddKeyframeAction(element->GetKeyframe(2), new ProbeAction(&jumps));
  area->AddElement(element);
  area->SetCurrentFrame(250, true);
  jumps.clear();
  area->Update(200);  // 250 -> 450 passes 300 and 400
  EXPECT_EQ(jumps, std::vector<Int32>({300}));
  EXPECT_EQ(area->GetCurrentTime(), 0u);
  delete area;
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(Timeline, DrawHandlersRunLastToFirstAndATrueAnswerEndsTheWalk) {
  RecordingWidget* widget = nullptr;
  Element* element = NewTimelineElement({0}, &widget);
  std::vector<std::string> log;
  auto* first = new LoggingDrawHandler(&log, "first", false);
  auto* disabled = new LoggingDrawHandler(&log, "disabled", true);
  disabled->SetEnabled(false);
  auto* last = new LoggingDrawHandler(&log, "last", true);
  element->AttachDrawHandler(first);
  element->AttachDrawHandler(disabled);
  element->AttachDrawHandler(last);
  element->SetTime(0, 100, true, 0);
  element->Draw();
  // "last" ends the begin walk; the widget draws all the same; the end
  // walk (all false) reaches "first", passing the disabled one.
  EXPECT_EQ(log, std::vector<std::string>({"last.begin", "last.end", "first.end"}));
  EXPECT_EQ(widget->draws, 1);

  // A handler held by two lists lives until the second lets it go.
  Element* other = NewTimelineElement({0});
  other->AttachDrawHandler(first);
  EXPECT_EQ(first->GetRefCount(), 2);
  delete element;
  EXPECT_EQ(first->GetRefCount(), 1);
  delete other;
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(Timeline, VisibilityAndMaskModeAreProperties) {
  Element* element = NewTimelineElement({0});
  SetBoolProperty(*element, genericproperty::VISIBLE, false);
  EXPECT_FALSE(element->IsVisible());
  RefPtr<AnonymousType> mode = MakeValue(USEMASK);
  element->SetProperty(GenericProperty(genericproperty::MASKMODE, nullptr), *mode);
  EXPECT_EQ(element->GetMaskMode(), USEMASK);
  Element copy;
  copy.CopyFrom(*element);
  EXPECT_FALSE(copy.IsVisible());
  EXPECT_EQ(copy.GetMaskMode(), USEMASK);
  delete element;
}

TEST_F(Timeline, AnInstanceAddsItsOwnFramePositionToTheTime) {
  Area* shown = NewArea("shown", 40);
  AreaInstance instance;
  instance.GetLink()->SetTargets(nullptr, shown);
  EXPECT_EQ(instance.SetInstanceTime(130), 3u);  // 130 / 40
  EXPECT_EQ(instance.GetInstanceTime(), 120u);
  TimingStrategyManager manager;
  TimingStrategyManager::SetSingleton(&manager);
  instance.GetLink()->SetTimingStrategy(&SyncTimingStrategy::Type);
  instance.Advance(1000, 16, true);
  EXPECT_EQ(shown->GetCurrentTime(), 1120u);
  instance.SetTime(50, true, 0);
  EXPECT_EQ(shown->GetCurrentTime(), 170u);
  TimingStrategyManager::ClearSingleton();

  // Without an area: nothing moves and the frame is kept.
  AreaInstance empty;
  EXPECT_FALSE(empty.Advance(100, 10, true));
  empty.SetInstanceFrame(4);
  EXPECT_EQ(empty.SetInstanceTime(1000), 4u);
  EXPECT_EQ(Reported("GetLink()->GetArea() != 0"), 1u);
  EXPECT_EQ(instance.GetLinkCount(), 1u);
  EXPECT_EQ(instance.GetLink(1u), nullptr);
  delete shown;
}

TEST_F(Timeline, TheFourStrategiesMoveTheShownArea) {
  TimingStrategyManager manager;
  TimingStrategyManager::SetSingleton(&manager);
  const struct {
    ObjectTypeInfo* type;
    UInt32 afterAdvance;    // from 500, parent at 2000 with 100 ms elapsed
    UInt32 afterSetTime;    // parent sets 3000, not forced
    UInt32 afterForced;     // parent forces 0
    UInt32 stoppedAdvance;  // after the strategy's SetPlaying(false), 100 ms more
    bool runsByItself;
  } cases[] = {
      {&NoTimingStrategy::Type, 500, 500, 0, 0, false},
      {&TickTimingStrategy::Type, 600, 600, 600, 700, true},
      {&SyncTimingStrategy::Type, 2000, 3000, 0, 2000, false},
      {&EventTriggeredTimingStrategy::Type, 600, 600, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type->GetName());
    TimingStrategy* strategy = manager.GetStrategy(c.type);
    ASSERT_NE(strategy, nullptr);
    EXPECT_EQ(manager.GetStrategy(c.type), strategy);
    EXPECT_EQ(strategy->RunsByItself(), c.runsByItself);
    Area area;
    area.SetCurrentFrame(500, true);
    strategy->Advance(&area, 2000, 100, true);
    EXPECT_EQ(area.GetCurrentTime(), c.afterAdvance);
    strategy->SetTime(&area, 3000, true, 0);
    EXPECT_EQ(area.GetCurrentTime(), c.afterSetTime);
    strategy->SetTime(&area, 0, true, 1);
    EXPECT_EQ(area.GetCurrentTime(), c.afterForced);
    // Only the synchronised and event kinds pass a stop on to the area.
    strategy->SetPlaying(&area, false);
    strategy->Advance(&area, 2000, 100, true);
    EXPECT_EQ(area.GetCurrentTime(), c.stoppedAdvance);
  }
  EXPECT_EQ(manager.GetStrategy(&Area::Type), nullptr);
  EXPECT_EQ(Reported("false"), 1u);
  TimingStrategyManager::ClearSingleton();
}

TEST_F(Timeline, AnInstanceRecordKeepsEachInstancesOwnClock) {
  Area shared;
  TimingStrategy* tick = TimingStrategyManager::GetShared(&TickTimingStrategy::Type);
  InstanceTiming early;
  InstanceTiming late;
  late.m_time = 1000;
  tick->UpdateInstance(early, &shared, 0, 50, true);
  tick->UpdateInstance(late, &shared, 0, 50, true);
  EXPECT_EQ(early.m_time, 50u);
  EXPECT_EQ(late.m_time, 1050u);
  EXPECT_EQ(late.m_frameIndex, 10);
}

TEST_F(Timeline, ElementContextsCarryOverridesBeforeDefaults) {
  Factory::ClearSingleton();  // the client publishes its own
  uikit::ClientScope client;
  DisplayStack& display = client.Display();
  Area* shown = NewArea("shown");
  Element* labelled = NewTimelineElement({0});
  labelled->SetName("labelled");
  Element* plain = NewTimelineElement({0});
  plain->SetName("plain");
  shown->AddElement(labelled);
  shown->AddElement(plain);
  AreaInstance instance;
  instance.SetState(new ScaleState());
  instance.GetLink()->SetTargets(nullptr, shown);

  // No default resource and an empty own label: no label pushed.
  instance.PushElementContext(plain);
  EXPECT_EQ(display.GetLabel(), nullptr);
  instance.PopElementContext();

  const WChar own[] = {'O', 'w', 'n', 0};
  const WChar over[] = {'O', 'v', 'e', 'r', 0};
  SetWStringProperty(instance, genericproperty::STRING, own, nullptr);
  SetWStringProperty(instance, genericproperty::STRING, over, MakeValue(labelled->GetId()).GetPtr());
  Material material;
  instance.SetElementMaterial(plain->GetId(), &material);
  instance.PushElementContext(labelled);
  EXPECT_EQ(WString(display.GetLabel()), WString(over));
  EXPECT_EQ(display.GetMaterial(), nullptr);
  instance.PopElementContext();
  instance.PushElementContext(plain);
  EXPECT_EQ(WString(display.GetLabel()), WString(own));
  EXPECT_EQ(display.GetMaterial(), &material);
  instance.PopElementContext();
  EXPECT_EQ(display.GetLabelLevel(), 0);
  EXPECT_EQ(display.GetMaterialLevel(), 0);

  // Drawing the instance gives every element its context.
  labelled->SetTime(0, 100, true, 0);
  plain->SetTime(0, 100, true, 0);
  instance.Draw();
  auto* labelledWidget = static_cast<RecordingWidget*>(labelled->GetWidget());
  EXPECT_EQ(labelledWidget->draws, 1);
  delete shown;
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

}  // namespace
}  // namespace velumtest
