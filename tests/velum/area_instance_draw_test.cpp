// An area instance draws the area it shows moved by its state's position,
// tinted by its state's colour (nothing when that colour is transparent),
// and answers the shown area's bounds.
#include "draw_fixture.h"
#include "velum/area.h"

namespace velumtest {
namespace {

class AreaInstanceDraw : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    shown_ = client().Factory().CreateArea();
    shown_->SetName("shown");
    RectShape* shape = client().Factory().CreateRectShape();
    shape->SetState(client().Factory().CreateRectShapeState());
    Element* element = client().Factory().CreateElementFor(shape);
    element->SetName("shape");
    auto* state = new RectShapeState();
    // The rectangle is ordered left, right, top, bottom: x from 10 to 60 and y from 20 to 45.
    state->SetRect({10, 60, 20, 45});
    element->AddKeyframe(client().Factory().CreateKeyframe(state));
    shown_->AddElement(element);
    shown_->SetCurrentFrame(0, true);
    instance_ = client().Factory().CreateAreaInstance();
    instance_->SetState(new ScaleState());
    instance_->GetLink()->SetTargets(nullptr, shown_);
  }
  void TearDown() override {
    // The instance goes first because its link points at the shown area, which it does not own.
    delete instance_;
    delete shown_;
    DrawTest::TearDown();
  }
  ScaleState& InstanceState() { return *instance_->GetState()->As<ScaleState>(); }

  Area* shown_ = nullptr;
  AreaInstance* instance_ = nullptr;
};

TEST_F(AreaInstanceDraw, TheShownAreaIsMovedAndTintedByTheInstanceState) {
  InstanceState().SetPosition({100, 50});
  // The qualifier picks the m_properties of the base class State.
  InstanceState().State::m_properties.m_color = ScreenColor{255, 255, 255, 128};
  instance_->Draw();
  ASSERT_EQ(render().Quads().size(), 1u);
  const uikit::QuadRecord& q = render().Quads()[0];
  // The position (100, 50) is added to the rectangle: 10 and 60 become 110 and 160, 20 and 45
  // become 70 and 95.
  EXPECT_EQ(QuadBox(q), (Rect{110, 160, 70, 95}));
  for (unsigned c : q.color) EXPECT_EQ(c, 0x80FFFFFFu);  // alpha 255 x 128 / 255
  // Both levels back at 0 mean that the colour and mask set for the drawing were taken off again.
  EXPECT_EQ(display().GetColorLevel(), 0);
  EXPECT_EQ(display().GetMaskLevel(), 0);

  // A transparent instance draws nothing, unless asked to.
  render().Clear();
  InstanceState().State::m_properties.m_color = ScreenColor{255, 255, 255, 0};
  instance_->Draw();
  EXPECT_TRUE(render().Quads().empty());
  display().SetDrawEvenWhenTransparent(true);
  instance_->Draw();
  EXPECT_EQ(render().Quads().size(), 1u);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(AreaInstanceDraw, BoundsComeFromTheStaticBoxOrTheElements) {
  shown_->SetStaticBoundingBox({20, 120, 10, 60});
  Rect box{};
  instance_->GetBoundingBox(&box);
  // The static box is answered from the origin: 120 - 20 = 100 wide and 60 - 10 = 50 high. With an
  // empty static box the element's rectangle is answered unmoved.
  EXPECT_EQ(box, (Rect{0, 100, 0, 50}));
  shown_->SetStaticBoundingBox(Rect{});
  instance_->GetBoundingBox(&box);
  EXPECT_EQ(box, (Rect{10, 60, 20, 45}));
}

}  // namespace
}  // namespace velumtest
