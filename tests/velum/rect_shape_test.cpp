// Rectangle shapes: fill, outline bands, shadow and transparency (golden
// lists backed by the band rectangles computed here).
#include "draw_fixture.h"

namespace velumtest {
namespace {

// Each test makes a shape, edits its live state through State(), draws it and compares the
// recorded quads. The fixture keeps only a plain pointer to the latest shape; the test that made
// the shape deletes it.
class RectShapeTest : public DrawTest {
 protected:
  RectShape* NewShape(Rect rect) {
    RectShape* shape = client().Factory().CreateRectShape();
    shape->SetState(client().Factory().CreateRectShapeState());
    // Set before the next line, because State() goes through shape_.
    shape_ = shape;
    State()->SetRect(rect);
    return shape;
  }
  // Needs a shape from NewShape that is still alive, as shape_ starts null and is not reset when a
  // test deletes the shape.
  RectShapeState* State() { return shape_->GetCurrentState()->As<RectShapeState>(); }

  RectShape* shape_ = nullptr;
};

TEST_F(RectShapeTest, ANewShapeDrawsOneOpaqueWhiteQuad) {
  RectShape* shape = NewShape({10, 60, 20, 45});
  EXPECT_TRUE(shape->IsFilled());
  EXPECT_FALSE(shape->IsOutlined());
  shape->Draw();
  ASSERT_EQ(render().Quads().size(), 1u);
  const uikit::QuadRecord& q = render().Quads()[0];
  EXPECT_EQ(q.primitive, "RectShape");
  EXPECT_EQ(QuadBox(q), (Rect{10, 60, 20, 45}));
  for (unsigned c : q.color) EXPECT_EQ(c, 0xFFFFFFFFu);
  EXPECT_FALSE(q.hasUV);
  EXPECT_EQ(q.texture, "-");
  // Mode and fill flag go in as generic properties and are read back with the plain getters, so
  // both ways must reach the same value.
  shape->SetProperty(GenericProperty(genericproperty::BLENDING_MODE, nullptr),
                     *MakeValue(static_cast<BlendingMode>(20)));
  EXPECT_EQ(shape->GetBlendingMode(), 20);
  shape->SetProperty(GenericProperty(genericproperty::FILLED_FLAG, nullptr), *MakeValue(false));
  EXPECT_FALSE(shape->IsFilled());
  delete shape;
}

TEST_F(RectShapeTest, OutlineBandsSurroundTheBody) {
  RectShape* shape = NewShape({200, 300, 100, 140});  // 100 x 40
  shape->SetOutlined(true);
  State()->m_properties.m_outlineWeight = 4;
  State()->m_properties.m_outlineColor = ScreenColor::FromWord(0xFF00FF00u);
  shape->Draw();

  const Int16 W = 100, H = 40, w = 4;
  // The top and bottom bands take the full width and the side bands fit between them, so no corner
  // is drawn twice: 92 x 32 for the body, twice 100 x 4 and twice 4 x 32 add up to 100 x 40.
  const Rect expected[] = {
      {w, static_cast<Int16>(W - w), w, static_cast<Int16>(H - w)},  // body
      {0, W, 0, w},                                                  // top band
      {static_cast<Int16>(W - w), W, w, static_cast<Int16>(H - w)},  // right band
      {0, W, static_cast<Int16>(H - w), H},                          // bottom band
      {0, w, w, static_cast<Int16>(H - w)},                          // left band
  };
  EXPECT_EQ(expected[0], (Rect{4, 96, 4, 36}));
  ASSERT_EQ(render().Quads().size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    Rect box = QuadBox(render().Quads()[i]);
    // Back to the shape's own coordinates, since the quads are recorded at its position (200,
    // 100).
    box.Move(Point{-200, -100});
    EXPECT_EQ(box, expected[i]) << "quad " << i;
    EXPECT_EQ(render().Quads()[i].color[0], i == 0 ? 0xFFFFFFFFu : 0xFF00FF00u) << "quad " << i;
  }
  ExpectGolden("rect_shape_bands");

  // Transparent corners: the body goes, the bands stay.
  render().Clear();
  // The outline has its own colour, so clearing the corner alphas removes the body's quad only.
  for (ScreenColor& c : State()->m_properties.m_colors) c.alpha = 0;
  shape->Draw();
  EXPECT_EQ(render().Quads().size(), 4u);
  delete shape;
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(RectShapeTest, TheShadowComesFirstAndTurnsWithTheShape) {
  RectShape* shape = NewShape({10, 50, 10, 30});  // W 40, H 20
  State()->m_properties.m_shadowX = 3;
  State()->m_properties.m_shadowY = -2;
  State()->m_properties.m_shadowColor = ScreenColor::FromWord(0x60000000u);
  shape->Draw();
  ASSERT_EQ(render().Quads().size(), 2u);
  const uikit::QuadRecord& shadow = render().Quads()[0];
  EXPECT_EQ(shadow.blendingMode, BLENDING_ONLY_ALPHA);
  // The shadow has the body's 40 x 20 size, shifted by (3, -2): 13 to 53 across and 8 to 28 down.
  EXPECT_EQ(QuadBox(shadow), (Rect{10 + 3, 10 + 40 + 3, 10 - 2, 10 + 20 - 2}));
  EXPECT_EQ(render().Quads()[1].blendingMode, BLENDING_NORMAL);

  // Outlined only: the shadow is an outline in the shape's own mode.
  render().Clear();
  shape->SetFilled(false);
  shape->SetOutlined(true);
  shape->SetBlendingMode(static_cast<BlendingMode>(17));
  shape->Draw();
  // Four shadow bands, then the four bands of the outline itself.
  ASSERT_EQ(render().Quads().size(), 8u);
  // The shadow's top band. It is one unit high because this test leaves the outline weight as a
  // new state has it.
  EXPECT_EQ(QuadBox(render().Quads()[0]), (Rect{13, 53, 8, 9}));
  for (const uikit::QuadRecord& q : render().Quads()) EXPECT_EQ(q.blendingMode, 17);

  // Rotated a quarter about its origin: the whole frame turns.
  render().Clear();
  shape->SetFilled(true);
  shape->SetOutlined(false);
  // The qualifier is needed, because plain m_properties names the shape state's own set with the
  // shadow and outline values. A quarter turn takes (x, y) to (-y, x); rounding in the rotation is
  // why the corner is compared with a tolerance.
  State()->RotationState::m_properties.m_rotation = 90.0f;
  shape->Draw();
  ASSERT_EQ(render().Quads().size(), 2u);
  // Local (3, -2) turns to (2, 3), then moves to the shape's (10, 10).
  EXPECT_NEAR(render().Quads()[0].x[0], 12.0f, 1e-3);
  EXPECT_NEAR(render().Quads()[0].y[0], 13.0f, 1e-3);
  ExpectGolden("rect_shape_shadow");
  delete shape;
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(RectShapeTest, WithNeitherFlagNothingIsDrawnButTheMatrixBalances) {
  RectShape* shape = NewShape({0, 10, 0, 10});
  shape->SetFilled(false);
  // A shadow offset alone must not bring out a quad when there is neither a fill nor an outline to
  // cast it.
  State()->m_properties.m_shadowX = 5;
  const std::size_t pushes = client().Matrices().PushCount();
  shape->Draw();
  EXPECT_TRUE(render().Quads().empty());
  // One matrix is pushed even for an empty draw, and the depth of 1 below shows that it was popped
  // again.
  EXPECT_EQ(client().Matrices().PushCount(), pushes + 1);
  EXPECT_EQ(client().Matrices().Depth(), 1u);

  // Drawn through a mask: the quads carry the display stack's mode and depth.
  shape->SetFilled(true);
  display().SetMaskMode(SETMASK);
  shape->Draw();
  // The shadow offset of 5 is still set, so the shadow is quad 0 and the body quad 1.
  ASSERT_EQ(render().Quads().size(), 2u);
  EXPECT_EQ(render().Quads()[1].maskMode, SETMASK);
  EXPECT_FLOAT_EQ(render().Quads()[1].z, 0.99f);
  // Two quads but one applied mask mode: the mode is not applied again for the second quad.
  EXPECT_EQ(render().AppliedMaskModes(), 1u);
  delete shape;
}

}  // namespace
}  // namespace velumtest
