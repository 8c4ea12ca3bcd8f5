// The factory's creation operations and class dispatchers.
#include "velum/font.h"
#include "velum_objects_fixture.h"

namespace velumtest {
namespace {

// Checks that the factory picks a creator by walking from the requested class towards its parents,
// and that its wrapping operations link both partners. A class whose walk meets no matching
// creator yields null and one report, so a test can tell a refusal from a success by counting
// reports.
TEST_F(VelumObjects, DispatchersWalkToTheNearestClassWithARow) {
  Area* area = factory().CreateArea(&Area::Type);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->GetType(), &Area::Type);
  delete area;
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();

  // No row on the walk: reported, null.
  const struct {
    const char* what;
    void* made;
  } cases[] = {
      {"area of a widget class", factory().CreateArea(&Image::Type)},
      {"element of an area class", factory().CreateElement(&Area::Type)},
      {"executer of an area class", factory().CreateActionExecuter(&Area::Type)},
      {"font of an area class", factory().CreateFont(&Area::Type)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.made, nullptr) << c.what;
  EXPECT_EQ(Reported("false"), 4u);

  // The four refusals above and the two below report the same text, "false"; without clearing, the
  // second count would be 6, not 2.
  ClearReports();
  EXPECT_EQ(factory().CreateExternalFont(), nullptr);
  EXPECT_EQ(factory().CreateFont(&ExternalFont::Type), nullptr);
  EXPECT_EQ(Reported("false"), 2u);
}

TEST_F(VelumObjects, ElementsAndKeyframesHoldWhatTheyAreMadeAround) {
  Image* image = new Image();
  Element* element = factory().CreateElementFor(image);
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(element->GetWidget(), image);
  EXPECT_EQ(image->GetParent(), element);
  ImageState* state = new ImageState();
  Keyframe* keyframe = factory().CreateKeyframe(state);
  EXPECT_EQ(keyframe->GetState(), state);
  EXPECT_EQ(state->GetParent(), keyframe);
  delete keyframe;
  delete element;
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();

  // Without an object to wrap nothing is made: null comes back, and the report names the condition
  // that failed.
  EXPECT_EQ(factory().CreateElementFor(nullptr), nullptr);
  EXPECT_EQ(Reported("widget != 0"), 1u);
  EXPECT_EQ(factory().CreateKeyframe(nullptr), nullptr);
  EXPECT_EQ(Reported("state"), 1u);
}

}  // namespace
}  // namespace velumtest
