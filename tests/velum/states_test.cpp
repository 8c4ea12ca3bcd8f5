// States: defaults, copies, property access through a widget with its
// override mask, interpolation by mask and curve, and the transforms.
#include <cmath>

#include "draw_fixture.h"
#include "velum/interpolationflags.h"

namespace velumtest {
namespace {

using StatesTest = DrawTest;

// Keeps the addresses of both states rather than copies, so from and to must outlive the returned
// info. The override mask defaults to 0, which holds nothing back.
InterpolationInfo Info(const State& from, const State& to, Float32 t, Int32 table, UInt32 overrideMask = 0) {
  InterpolationInfo ii;
  ii.m_timeFactor = t;
  ii.m_table = table;
  ii.m_from = &from;
  ii.m_to = &to;
  ii.m_overrideMask = overrideMask;
  return ii;
}

// Compares the sampled tables with their formulas. Sample i stands for t = i / 300, so index 299
// is t = 299 / 300 and a table stops just short of its end value.
TEST_F(StatesTest, InterpolatorTablesAndCurves) {
  const Interpolator& in = client().Interpolator();
  ASSERT_EQ(in.GetSampleCount(), 300u);
  const double n = 300.0;
  for (UInt32 i : {0u, 1u, 150u, 299u}) {
    const double t = i / n;
    EXPECT_FLOAT_EQ(in.Sample(Interpolation::E_SQUARE, i), static_cast<float>(t * t)) << i;
    EXPECT_FLOAT_EQ(in.Sample(Interpolation::E_ROOT, i), static_cast<float>(std::sqrt(t))) << i;
    EXPECT_FLOAT_EQ(in.Sample(Interpolation::E_SIN, i), static_cast<float>(std::sin(t * M_PI / 2))) << i;
    // A quarter circle about (1, 0): at i = 150, t = 0.5 and the value is sqrt(0.75), about 0.866.
    const double circle = std::sqrt(1 - (t - 1) * (t - 1));
    EXPECT_FLOAT_EQ(in.Sample(Interpolation::E_CIRCLE, i), static_cast<float>(circle)) << i;
    // The decelerating table is the circle table mirrored in both index and value, so index 0 is
    // checked against 1 - sample 299 and comes out slightly above 0.
    EXPECT_FLOAT_EQ(in.Sample(Interpolation::E_CIRCLE_DECEL, i),
                    1.0f - in.Sample(Interpolation::E_CIRCLE, 299 - i)) << i;
  }

  // t = 1 on the square curve reads the last sample, (299/300)^2, not 1.
  RectState from, to, current;
  from.SetRect({0, 20, 0, 20});
  to.SetRect({300, 320, 0, 20});
  to.SetInterpolationMask(0x100);
  current.Interpolate(Info(from, to, 1.0f, Interpolation::E_SQUARE));
  const float f = static_cast<float>((299.0 / 300.0) * (299.0 / 300.0));
  // The scaled distance is truncated before it is added: f is about 0.99334, f * 300 is about
  // 298.003, and the left edge lands on 298 instead of 300.
  EXPECT_EQ(current.GetRect().left, static_cast<Int16>(0 + static_cast<Int32>(f * 300)));
  EXPECT_EQ(current.GetRect().left, 298);
  const InterpolationInfo square = Info(from, to, 1.0f, Interpolation::E_SQUARE);
  // The float path reads the same last sample, so the result is about 7.96 and not the full 8.
  EXPECT_FLOAT_EQ(in.InterpolateFloat(&square, 2.0f, 8.0f), 2.0f + 6.0f * f);
  // Linear blends exactly.
  const InterpolationInfo linear = Info(from, to, 0.25f, Interpolation::E_LINEAR);
  EXPECT_FLOAT_EQ(in.InterpolateFloat(&linear, 2.0f, 10.0f), 4.0f);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

// The to-state selects everything, so a rectangle that stays put is held by the missing curve and
// not by the mask.
TEST_F(StatesTest, NoCurveOrAnUnknownOneHoldsTheFromValue) {
  ImageState from, to, current;
  from.SetRect({10, 30, 10, 30});
  to.SetRect({110, 130, 50, 90});
  to.SetInterpolationMask(0xFFFFFFFFu);
  for (const Int32 table : {Int32{Interpolation::E_NONE}, Int32{7}, Int32{-1}, Int32{1000}}) {
    for (const Float32 t : {0.0f, 0.5f, 1.0f}) {
      // Puts the default rectangle {0, 20, 0, 20} back each round. Without it, the result of an
      // earlier round could satisfy the check even if this call wrote nothing.
      current.Reset();
      current.Interpolate(Info(from, to, t, table));
      EXPECT_EQ(current.GetRect(), from.GetRect()) << "table " << table << " t " << t;
    }
  }
  // The sampler itself refuses what is not a table.
  EXPECT_EQ(client().Interpolator().Sample(7, 0), 0.0f);
  // Index 300 is one past the last sample. It gives 0 and one report of the index condition.
  EXPECT_EQ(client().Interpolator().Sample(1, 300), 0.0f);
  EXPECT_EQ(Reported("sampleIndex < m_nbSamples"), 1u);
}

TEST_F(StatesTest, MasksChooseWhatMovesAndOverridesWin) {
  RectState from, to, current;
  from.SetRect({0, 100, 0, 100});
  to.SetRect({40, 140, 20, 120});

  // Only the left edge is selected by the to-state.
  to.SetInterpolationMask(0x100);
  // Half way, left is 0 + 40 / 2 = 20. The edges that are not selected take the from-state's
  // values, not the to-state's.
  current.Interpolate(Info(from, to, 0.5f, Interpolation::E_LINEAR));
  EXPECT_EQ(current.GetRect(), (Rect{20, 100, 0, 100}));

  // An overridden value keeps what it has, even when selected.
  to.SetInterpolationMask(0xF00);
  // The -5 occurs in neither end state, so finding it afterwards shows that an edge was left
  // untouched. The mask 0x300 holds left and right, while top moves to 10 and bottom to 110.
  current.SetRect({-5, -5, -5, -5});
  current.Interpolate(Info(from, to, 0.5f, Interpolation::E_LINEAR, 0x300));
  EXPECT_EQ(current.GetRect(), (Rect{-5, -5, 10, 110}));

  // Flips are copied from the from-state at any time, unless overridden.
  ImageState a, b, image;
  // The two states flip opposite axes, so copying from the wrong one would fail both checks.
  a.m_properties.m_flipX = true;
  b.m_properties.m_flipY = true;
  b.SetInterpolationMask(0xFFFFFFFFu);
  for (const Float32 t : {0.0f, 0.7f, 1.0f}) {
    image.Interpolate(Info(a, b, t, Interpolation::E_LINEAR));
    EXPECT_TRUE(image.m_properties.m_flipX);
    EXPECT_FALSE(image.m_properties.m_flipY);
  }
  image.m_properties.m_flipX = false;
  // With the override bit the false written just above survives, although the from-state says
  // true.
  image.Interpolate(Info(a, b, 0.5f, Interpolation::E_LINEAR, 0x40000000u));
  EXPECT_FALSE(image.m_properties.m_flipX);

  // Colours blend per channel; 8-bit offsets and the outline weight too.
  RectShapeState s0, s1, shape;
  s0.m_properties.m_colors[0] = ScreenColor::FromWord(0x00000000u);
  s1.m_properties.m_colors[0] = ScreenColor::FromWord(0xC8643210u);
  s0.m_properties.m_shadowX = -10;
  s1.m_properties.m_shadowX = 10;
  s1.m_properties.m_outlineWeight = 9;
  s1.SetInterpolationMask(0x800000 | 0x10000000 | 0x10000);
  // Each colour byte is halved on its own: C8 to 64, 64 to 32, 32 to 19 and 10 to 08, all
  // hexadecimal. The shadow goes -10 + 20 / 2 = 0, and the outline starts from its default of 1,
  // so 1 + 8 / 2 = 5.
  shape.Interpolate(Info(s0, s1, 0.5f, Interpolation::E_LINEAR));
  EXPECT_EQ(shape.m_properties.m_colors[0].ToWord(), 0x64321908u);
  EXPECT_EQ(shape.m_properties.m_shadowX, 0);
  EXPECT_EQ(shape.m_properties.m_outlineWeight, 5);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

// Follows one overridden property through its life: set with its bits, kept during interpolation,
// then released.
TEST_F(StatesTest, PositionThroughTheWidgetSetsAndReleasesItsOverrideBits) {
  Image* image = client().Factory().CreateImage();
  image->SetState(client().Factory().CreateImageState());
  RefPtr<AnonymousType> where = MakeValue(Point{30, 40});
  const GenericProperty position(genericproperty::POSITION, nullptr);

  EXPECT_TRUE(image->SetProperty(position, *where, StateOverride::SET));
  const RectState* state = image->GetCurrentState()->As<RectState>();
  EXPECT_EQ(state->GetRect(), (Rect{30, 50, 40, 60}));  // moved, size kept
  // Contains 0xF00, the bits of the four edges, so moving the position protects the whole
  // rectangle from interpolation.
  EXPECT_EQ(image->GetOverrideFlags(), 0xF06u);
  EXPECT_EQ(image->GetOverride(position), UInt32{StateOverride::SET});

  // The overridden values stay while the widget interpolates.
  ImageState from, to;
  to.SetRect({100, 120, 100, 120});
  to.SetInterpolationMask(0xF00);
  // Without the override this would move the rectangle to {100, 120, 100, 120}. The info is not
  // const because the widget writes its own override flags into the mask, which starts at 0.
  InterpolationInfo ii = Info(from, to, 1.0f, Interpolation::E_LINEAR);
  image->Interpolate(ii);
  EXPECT_EQ(ii.m_overrideMask, 0xF06u);
  EXPECT_EQ(state->GetRect(), (Rect{30, 50, 40, 60}));

  EXPECT_TRUE(image->SetProperty(position, *where, StateOverride::RELEASE));
  EXPECT_EQ(image->GetOverrideFlags(), 0u);
  EXPECT_EQ(image->GetOverride(position), UInt32{StateOverride::NOT_SET});

  // Size moves the right and bottom edges; the widget's own properties.
  RefPtr<AnonymousType> size = MakeValue(Point{5, 6});
  EXPECT_TRUE(image->SetProperty(GenericProperty(genericproperty::SIZE, nullptr), *size, StateOverride::CLEAR));
  // Left and top stay at 30 and 40, so right is 30 + 5 and bottom is 40 + 6.
  EXPECT_EQ(state->GetRect(), (Rect{30, 35, 40, 46}));
  RefPtr<AnonymousType> box = image->GetProperty(GenericProperty(genericproperty::BOUNDING_BOX, nullptr));
  ASSERT_TRUE(box);
  EXPECT_EQ(*box->As<Rect>(), Rect{});  // an image without material
  RefPtr<AnonymousType> input = image->GetProperty(GenericProperty(genericproperty::INPUT_STATE, nullptr));
  EXPECT_TRUE(*input->As<bool>());
  // Deleted before the last check, so a report raised during destruction would be counted too.
  delete image;
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

// Covers fresh values, copying, resetting and the narrowing setters. It ends without a check for
// zero reports because the setters are meant to report.
TEST_F(StatesTest, DefaultsCopiesAndSetterChecks) {
  TextState text;
  EXPECT_EQ(text.m_properties.m_leading, 10);
  EXPECT_EQ(text.m_properties.m_fontSize, 10.0f);
  EXPECT_EQ(text.GetRect(), (Rect{0, 20, 0, 20}));
  ScaleState scale;
  EXPECT_EQ(scale.m_properties.m_scaleX, 1.0f);
  ImageState image;
  EXPECT_EQ(image.m_properties.m_region.right, 1.0f);
  EXPECT_EQ(image.m_properties.m_colors[2].ToWord(), 0xFFFFFFFFu);
  RectShapeState shape;
  EXPECT_EQ(shape.m_properties.m_outlineWeight, 1);

  // A copy takes every level; a reset gives the defaults back.
  image.State::m_properties.m_color = ScreenColor::FromWord(0x80FF0000u);
  image.SetRect({1, 2, 3, 4});
  image.m_properties.m_flipY = true;
  ImageState copy;
  copy.CopyFrom(image);
  EXPECT_EQ(copy.State::m_properties.m_color.ToWord(), 0x80FF0000u);
  EXPECT_EQ(copy.GetRect(), (Rect{1, 2, 3, 4}));
  EXPECT_TRUE(copy.m_properties.m_flipY);
  copy.Reset();
  EXPECT_EQ(copy.GetRect(), (Rect{0, 20, 0, 20}));
  EXPECT_FALSE(copy.m_properties.m_flipY);

  // Out-of-range setters report and keep the low bits.
  RefPtr<AnonymousType> big = MakeValue(Int32{40000});
  text.SetProperty(GenericProperty(genericproperty::TEXT_LEADING, nullptr), *big, StateOverride::CLEAR);
  EXPECT_EQ(Reported("leading >= VELUM_MIN_INT16 && leading <= VELUM_MAX_INT16"), 1u);
  // The value is stored in 16 bits, so 40000 becomes 40000 - 65536 = -25536.
  EXPECT_EQ(text.m_properties.m_leading, static_cast<Int16>(40000));
  RefPtr<AnonymousType> offset = MakeValue(Point{300, -2});
  shape.SetProperty(GenericProperty(genericproperty::SHADOW_OFFSET, nullptr), *offset, StateOverride::CLEAR);
  // Kept in 8 bits, 300 becomes 300 - 256 = 44, while -2 fits and is unchanged.
  EXPECT_EQ(shape.m_properties.m_shadowX, static_cast<Int8>(300));
  EXPECT_EQ(shape.m_properties.m_shadowY, -2);
}

TEST_F(StatesTest, TransformsTurnAboutTheOriginAndBack) {
  RectState rect;
  rect.SetRect({100, 150, 200, 240});
  rect.RotationState::m_properties.m_rotation = 90.0f;
  rect.RotationState::m_properties.m_origin = {5, 7};
  Point p{5 + 10, 7};
  // The qualified call bypasses virtual dispatch, so the point is turned without the rectangle's
  // corner being added. With y pointing down, 10 to the right of the origin becomes 10 below it.
  static_cast<const RotationState&>(rect).RotationState::TransformPoint(&p);
  EXPECT_EQ(p, (Point{5, 7 + 10}));
  // The rectangle's transform adds its top left corner; the inverse undoes it.
  Point q{15, 7};
  rect.TransformPoint(&q);
  // The turned point (5, 17) plus the corner (100, 200).
  EXPECT_EQ(q, (Point{105, 217}));
  rect.InverseTransformPoint(&q);
  EXPECT_EQ(q, (Point{15, 7}));

  ScaleState scale;
  scale.m_properties.m_scaleX = 0.0f;
  scale.m_properties.m_scaleY = 2.0f;
  scale.SetPosition({10, 10});
  Point s{50, 50};
  scale.InverseTransformPoint(&s);
  // A scale of 0 cannot be divided by, and the inverse gives 0 on that axis. The other axis is (50
  // - 10) / 2 = 20.
  EXPECT_EQ(s, (Point{0, 20}));
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

}  // namespace
}  // namespace velumtest
