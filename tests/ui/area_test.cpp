// Areas: the properties of a new area, frame rate and frame index rules,
// playing, bounds, and the element list.
#include "velum_objects_fixture.h"

namespace velumtest {
namespace {

// A missing value or one of another type reads as a box of -1s, which matches none of the boxes
// expected here, so a failed read fails the comparison instead of dereferencing null.
Rect GetRect(EngineObject& object, UInt32 propertyId) {
  RefPtr<AnonymousType> value = object.GetProperty(GenericProperty(propertyId, nullptr));
  return value && value->As<Rect>() != nullptr ? *value->As<Rect>() : Rect{-1, -1, -1, -1};
}
// A missing or wrongly typed value also reads as false, so EXPECT_FALSE alone cannot tell a stored
// false from a failed read.
bool GetBool(EngineObject& object, UInt32 propertyId) {
  RefPtr<AnonymousType> value = object.GetProperty(GenericProperty(propertyId, nullptr));
  return value && value->As<bool>() != nullptr && *value->As<bool>();
}
// The local reference keeps the value alive while SetProperty works on it. The result of the set
// is dropped, so callers check the effect afterwards.
void SetBool(EngineObject& object, UInt32 propertyId, bool v) {
  RefPtr<AnonymousType> value = MakeValue(v);
  object.SetProperty(GenericProperty(propertyId, nullptr), *value);
}

TEST_F(VelumObjects, ANewAreaReportsItsDefaults) {
  Area* area = factory().CreateArea();
  EXPECT_EQ(GetInt(*area, genericproperty::FRAME_RATE), 10);
  EXPECT_FALSE(GetBool(*area, genericproperty::BOUNDING_BOX_TYPE));
  EXPECT_EQ(GetRect(*area, genericproperty::STATIC_BOUNDING_BOX), (Rect{0, 100, 0, 100}));
  EXPECT_TRUE(GetBool(*area, genericproperty::PLAYING));
  EXPECT_EQ(GetInt(*area, genericproperty::CURRENT_TIME), 0);
  // The time is already 0, yet no frame has been reported, which the index shows as -1 rather than
  // 0.
  EXPECT_EQ(area->GetCurrentFrameIndex(), -1);
  EXPECT_TRUE(area->IsVisible());
  delete area;
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(VelumObjects, FrameRateIsStoredAsAWholeFrameDuration) {
  Area area;
  EXPECT_TRUE(SetInt(area, genericproperty::FRAME_RATE, 30));
  // The duration is the whole part of 1000 / 30 = 33 ms, and reading back gives 1000 / 33 = 30, so
  // this rate survives the rounding.
  EXPECT_EQ(area.GetFrameDuration(), 33);
  EXPECT_EQ(GetInt(area, genericproperty::FRAME_RATE), 30);
  EXPECT_TRUE(SetInt(area, genericproperty::FRAME_RATE, 1000));
  EXPECT_EQ(area.GetFrameDuration(), 1);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
  // Rates that would divide by zero or give no duration are refused.
  for (Int32 rate : {0, -5, 1001}) {
    // A rate of 1001 would give 1000 / 1001 = 0 ms. Each refused rate leaves the 1 ms stored by
    // the rate of 1000 above, and the reports are cleared per rate so that the count of 1 belongs
    // to that rate alone.
    SCOPED_TRACE(rate);
    ClearReports();
    SetInt(area, genericproperty::FRAME_RATE, rate);
    EXPECT_EQ(area.GetFrameDuration(), 1);
    EXPECT_EQ(Reported("frameRate > 0 && frameRate <= 1000"), 1u);
  }
}

TEST_F(VelumObjects, FrameIndicesFollowTheTime) {
  Area area;  // 100 ms frames
  const struct {
    UInt32 time;
    bool notify;
    Int32 index;
  } steps[] = {
      {250, true, 2},   // frame 2 reported
      {290, true, 2},   // still frame 2: no change
      {310, false, -1}, // frame 3 without notification: none
      {310, true, 3},
  };
  // The steps share one area, so their order matters: 290 counts as no change only because 250
  // already reported frame 2.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.time);
    area.SetCurrentFrame(step.time, step.notify);
    EXPECT_EQ(area.GetCurrentTime(), step.time);
    EXPECT_EQ(area.GetCurrentFrameIndex(), step.index);
  }
  EXPECT_EQ(GetInt(area, genericproperty::CURRENT_FRAME_INDEX), 3);
  // Setting the index moves the time to the start of that frame: 7 * 100 ms = 700.
  SetInt(area, genericproperty::CURRENT_FRAME_INDEX, 7);
  EXPECT_EQ(area.GetCurrentTime(), 700u);

  // A playing area advances; a stopped one keeps its time.
  area.Update(40);
  EXPECT_EQ(area.GetCurrentTime(), 740u);
  SetBool(area, genericproperty::PLAYING, false);
  EXPECT_FALSE(area.IsPlaying());
  area.Update(500);
  EXPECT_EQ(area.GetCurrentTime(), 740u);
}

TEST_F(VelumObjects, BoundsComeFromTheStaticBoxOrTheWidgets) {
  Area* area = NewArea("area");
  // No static box and no element bounds: all zero.
  SetBool(*area, genericproperty::BOUNDING_BOX_TYPE, true);
  // True selects the box computed from the elements, false the static one.
  EXPECT_TRUE(GetBool(*area, genericproperty::BOUNDING_BOX_TYPE));
  EXPECT_EQ(GetRect(*area, genericproperty::BOUNDING_BOX), (Rect{0, 0, 0, 0}));
  EXPECT_EQ(area->GetBoundingBox(true), (Rect{0, 0, 0, 0}));

  Element* a = factory().CreateElementFor(new BoundedImage(Rect{10, 50, 20, 60}));
  a->SetName("a");
  Element* b = factory().CreateElementFor(new BoundedImage(Rect{30, 90, 5, 40}));
  b->SetName("b");
  area->AddElement(a);
  area->AddElement(b);
  // Rect holds its limits as left, right, top, bottom. The union takes the lower of 10 and 30, the
  // higher of 50 and 90, the lower of 20 and 5, and the higher of 60 and 40.
  EXPECT_EQ(area->GetBoundingBox(true), (Rect{10, 90, 5, 60}));
  // With false the box also takes in the area's origin, so left and top drop to 0 while right and
  // bottom stay.
  EXPECT_EQ(area->GetBoundingBox(false), (Rect{0, 90, 0, 60}));
  // Back to a static box: the computed one.
  SetBool(*area, genericproperty::BOUNDING_BOX_TYPE, false);
  EXPECT_EQ(area->GetStaticBoundingBox(), (Rect{0, 90, 0, 60}));
  delete area;
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(VelumObjects, ElementsAreListedInOrderAndOwned) {
  Area* area = NewArea("area");
  Element* a = NewElement("a", "ka");
  Element* b = NewElement("b", "kb");
  Element* c = NewElement("c", "kc");
  area->AddElement(a);
  // Inserting at 0 moves a to index 1, which makes the list b, a.
  area->InsertElement(b, 0);
  area->InsertElement(c, 2);  // at the count: appended
  ASSERT_EQ(area->GetElementCount(), 3u);
  EXPECT_EQ(area->GetElement(0), b);
  EXPECT_EQ(area->GetElement(1), a);
  EXPECT_EQ(area->GetElement(2), c);
  EXPECT_EQ(a->GetParent(), area);
  EXPECT_EQ(area->FindElement("c"), c);
  EXPECT_EQ(area->FindKeyframe("kb"), b->GetKeyframe(0));
  EXPECT_EQ(area->GetElementTypeSet().GetUsage(&Element::Type), 3);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();

  // Removal hands the element back to the caller, which is why the test deletes a itself further
  // down.
  EXPECT_TRUE(area->RemoveElement(a));
  EXPECT_EQ(a->GetParent(), nullptr);
  EXPECT_FALSE(area->RemoveElement(a));  // not listed: no report
  // The list is now b, c, so c has moved from index 2 to 1.
  EXPECT_EQ(area->GetElementIndex(c), 1);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();

  // A position past the end is refused; a second element of one id is
  // reported and listed.
  area->InsertElement(a, 5);
  EXPECT_EQ(Reported("elementIndex <= int(m_elements.size())"), 1u);
  EXPECT_EQ(area->GetElementCount(), 2u);
  delete a;
  // The twin shares the name c, and so the id, but has its own keyframe key. The list becomes b,
  // c, twin.
  Element* twin = NewElement("c", "kt");
  area->AddElement(twin);
  EXPECT_EQ(Reported("!FindElement(element->GetId())"), 1u);
  EXPECT_EQ(area->GetElementCount(), 3u);
  delete area;
}

// The values set on the source differ from a new area's, such as 40 ms against 100, time 120
// against 0, stopped and hidden, so defaults left in the target would fail the checks.
TEST_F(VelumObjects, CopyFromTakesTheTimeline) {
  Area from;
  from.SetName("from");
  from.SetFrameDuration(40);
  from.SetCurrentFrame(120, false);
  from.SetPlaying(false, 0);
  from.SetVisibility(false, false);
  from.SetSourceAreaId(Id("source"));
  Area to;
  to.CopyFrom(from);
  EXPECT_EQ(to.GetId(), Id("from"));
  EXPECT_EQ(to.GetFrameDuration(), 40);
  EXPECT_EQ(to.GetCurrentTime(), 120u);
  EXPECT_FALSE(to.IsPlaying());
  EXPECT_FALSE(to.IsVisible());
  EXPECT_EQ(to.GetSourceAreaId(), Id("source"));
}

}  // namespace
}  // namespace velumtest
