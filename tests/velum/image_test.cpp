// Images: what a new image is, the quads it draws (golden lists backed by
// the texture coordinates, corners and colours computed here), shadows,
// transparency, the colour tint, hit tests and the texture-sized state.
#include <cmath>

#include "draw_fixture.h"

namespace velumtest {
namespace {

class ImageTest : public DrawTest {
 protected:
  // An image of an image state with the given rectangle.
  Image* NewImage(Material* material, Rect rect) {
    // The state has to be attached and image_ set before State() is used, since State() reads the
    // current state through image_. The caller deletes the image.
    Image* image = client().Factory().CreateImage();
    image->SetState(client().Factory().CreateImageState());
    image_ = image;
    State()->SetRect(rect);
    image->SetMaterial(material);
    return image;
  }
  // Refers to the image made last by NewImage, so a test must call that first and must not use
  // this after deleting the image.
  ImageState* State() { return image_->GetCurrentState()->As<ImageState>(); }

  Image* image_ = nullptr;
};

TEST_F(ImageTest, ANewImageAndOneWithoutMaterial) {
  // A Rect lists left, right, top, bottom, so this one is 40 wide and 30 high.
  Image* image = NewImage(nullptr, {0, 40, 0, 30});
  EXPECT_EQ(image->GetBlendingMode(), BLENDING_NORMAL);
  EXPECT_EQ(image->GetAddressingModeU(), ADDRESSING_CLAMP);
  EXPECT_EQ(image->GetAddressingModeV(), ADDRESSING_CLAMP);
  EXPECT_FALSE(image->GetAlphaBlendFirst());
  EXPECT_EQ(image->GetMaterial(), nullptr);
  EXPECT_TRUE(image->GetInputState());
  RefPtr<AnonymousType> mode = image->GetProperty(GenericProperty(genericproperty::ADDRESSING_MODE_V, nullptr));
  EXPECT_EQ(*mode->As<AddressingMode>(), ADDRESSING_CLAMP);

  image->Draw();
  EXPECT_TRUE(render().Quads().empty());
  // Filled with other values first, so the zeros checked below prove that GetBoundingBox writes
  // the box even without a material.
  Rect box{1, 2, 3, 4};
  image->GetBoundingBox(&box);
  EXPECT_EQ(box, (Rect{0, 0, 0, 0}));
  // The state's rectangle still gives size and corners.
  Int16 w = 0, h = 0;
  image->GetSize(&w, &h);
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 30);
  Point anchor;
  image->GetAnchorPoint(&anchor);
  EXPECT_EQ(anchor, (Point{20, 23}));
  delete image;
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(ImageTest, RegionAndFlipsGiveTheTextureCoordinates) {
  // Texture region u 0.25 + 0.5, v 0 + 0.5; state region (0.1, 0.2, 0.5, 0.4).
  Material* material = NewMaterial("ui/atlas.tga", 256, 128, Region{0.25f, 0.0f, 0.5f, 0.5f});
  Image* image = NewImage(material, {10, 110, 20, 60});
  // The state's region is relative to the texture's region, not to the whole texture. Both are
  // given as u, v, width, height.
  State()->m_properties.m_region = Region{0.1f, 0.2f, 0.5f, 0.4f};
  image->SetAddressingModeU(ADDRESSING_WRAP);
  // Worked out: uL is 0.25 + 0.05 = 0.3 and vT is 0.1; uR is 0.3 + 0.25 = 0.55 and vB is 0.1 + 0.2
  // = 0.3.
  const float uL = 0.25f + 0.5f * 0.1f, vT = 0.0f + 0.5f * 0.2f;
  const float uR = uL + 0.5f * 0.5f, vB = vT + 0.5f * 0.4f;
  // Vertices run top left, top right, bottom right, bottom left. A horizontal flip swaps the u
  // values of left and right and a vertical flip the v values of top and bottom, while the corners
  // on screen stay put.
  const struct {
    bool flipX, flipY;
    float u[4], v[4];
  } cases[] = {
      {false, false, {uL, uR, uR, uL}, {vT, vT, vB, vB}},
      {true, false, {uR, uL, uL, uR}, {vT, vT, vB, vB}},
      {false, true, {uL, uR, uR, uL}, {vB, vB, vT, vT}},
      {true, true, {uR, uL, uL, uR}, {vB, vB, vT, vT}},
  };
  // One draw for each case, in order, so quad i below belongs to cases[i].
  for (const auto& c : cases) {
    State()->m_properties.m_flipX = c.flipX;
    State()->m_properties.m_flipY = c.flipY;
    image->Draw();
  }
  ASSERT_EQ(render().Quads().size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const uikit::QuadRecord& q = render().Quads()[i];
    for (int k = 0; k < 4; ++k) {
      EXPECT_FLOAT_EQ(q.u[k], cases[i].u[k]) << "case " << i << " vertex " << k;
      EXPECT_FLOAT_EQ(q.v[k], cases[i].v[k]) << "case " << i << " vertex " << k;
    }
    EXPECT_EQ(QuadBox(q), (Rect{10, 110, 20, 60}));
    // Only the U mode was changed, so V still being clamped shows that the two are stored and
    // passed on separately.
    EXPECT_EQ(q.addressingU, ADDRESSING_WRAP);
    EXPECT_EQ(q.addressingV, ADDRESSING_CLAMP);
    EXPECT_EQ(q.z, 1.0f);
    EXPECT_EQ(q.texture, "ui\\atlas.tga");
  }
  ExpectGolden("image_flips");
  delete image;
  delete material;
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(ImageTest, TheShadowIsDrawnFirstAndTurnsWithTheImage) {
  Material* material = NewMaterial("ui/icon.tga", 32, 32);
  Image* image = NewImage(material, {100, 140, 50, 80});
  ImageState* s = State();
  s->m_properties.m_shadowX = 2;
  s->m_properties.m_shadowY = -3;
  // The top byte is the alpha, so this is black at about half opacity.
  s->m_properties.m_shadowColor = ScreenColor::FromWord(0x80000000u);
  image->Draw();

  // Turned a quarter about its top left corner: the offset turns too.
  s->RotationState::m_properties.m_rotation = 90.0f;
  image->Draw();
  ASSERT_EQ(render().Quads().size(), 4u);

  const float a = 90.0f * 0.017453292f;
  // Rotating (2, -3) by 90 degrees gives (2 * 0 + 3 * 1, 2 * 1 - 3 * 0) = (3, 2). The result is
  // cut to whole pixels, as the expected shadow position needs.
  const int dx = static_cast<int>(2.0f * std::cos(a) - -3.0f * std::sin(a));
  const int dy = static_cast<int>(2.0f * std::sin(a) + -3.0f * std::cos(a));
  EXPECT_EQ(dx, 3);
  EXPECT_EQ(dy, 2);
  // Each draw gives two quads, shadow then image. The unturned shadow lies at (100 + 2, 50 - 3) =
  // (102, 47); the turned one is moved by (dx, dy) instead.
  const struct {
    int blend;
    float left, top;
    unsigned color;
    bool turned;
  } expected[] = {
      {BLENDING_ONLY_ALPHA, 102, 47, 0x80000000u, false},
      {BLENDING_NORMAL, 100, 50, 0xFFFFFFFFu, false},
      {BLENDING_ONLY_ALPHA, 100.0f + dx, 50.0f + dy, 0x80000000u, true},
      {BLENDING_NORMAL, 100, 50, 0xFFFFFFFFu, true},
  };
  const float local[4][2] = {{0, 0}, {40, 0}, {40, 30}, {0, 30}};
  for (std::size_t i = 0; i < 4; ++i) {
    const uikit::QuadRecord& q = render().Quads()[i];
    EXPECT_EQ(q.blendingMode, expected[i].blend) << i;
    EXPECT_EQ(q.color[0], expected[i].color) << i;
    for (int k = 0; k < 4; ++k) {
      // A quarter turn about the local origin takes (x, y) to (-y, x).
      const float x = expected[i].turned ? -local[k][1] : local[k][0];
      const float y = expected[i].turned ? local[k][0] : local[k][1];
      // For example, corner (40, 0) of the turned image goes to (0, 40) and lands at (100, 90).
      // The tolerance is needed because the cosine of 90 degrees is not exactly zero in floating
      // point.
      EXPECT_NEAR(q.x[k], expected[i].left + x, 1e-3) << "quad " << i << " vertex " << k;
      EXPECT_NEAR(q.y[k], expected[i].top + y, 1e-3) << "quad " << i << " vertex " << k;
    }
  }
  ExpectGolden("image_shadow");
  delete image;
  delete material;
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(ImageTest, TransparentQuadsAreSkippedUnlessAskedFor) {
  Material* material = NewMaterial("ui/icon.tga", 32, 32);
  Image* image = NewImage(material, {0, 10, 0, 10});
  // All four corners get alpha 0 but keep white in the other channels, so it is the alpha that
  // decides whether the quad is skipped.
  for (ScreenColor& c : State()->m_properties.m_colors) c = ScreenColor::FromWord(0x00FFFFFFu);
  image->Draw();
  EXPECT_TRUE(render().Quads().empty());

  // The shadow is still drawn when its colour shows.
  State()->m_properties.m_shadowX = 1;
  image->Draw();
  // The image itself is still transparent, so the one quad is the shadow, as its blending mode
  // confirms.
  ASSERT_EQ(render().Quads().size(), 1u);
  EXPECT_EQ(render().Quads()[0].blendingMode, BLENDING_ONLY_ALPHA);

  // A tint with alpha 0 hides both; the display stack can ask for them.
  render().Clear();
  // The tint is multiplied into both the corner colours and the shadow colour, so alpha 0 here
  // makes both quads transparent.
  display().SetColor(ScreenColor::FromWord(0x00FFFFFFu));
  image->Draw();
  EXPECT_TRUE(render().Quads().empty());
  display().SetDrawEvenWhenTransparent(true);
  image->Draw();
  EXPECT_EQ(render().Quads().size(), 2u);
  delete image;
  delete material;
}

TEST_F(ImageTest, ColoursAreTintedAndTheSubstituteMaterialWins) {
  Material* own = NewMaterial("ui/own.tga", 16, 16);
  Material* substitute = NewMaterial("ui/sub.tga", 16, 16);
  Image* image = NewImage(own, {0, 16, 0, 16});
  const UInt32 corners[4] = {0xFFFFFFFFu, 0x80808080u, 0xFF0000FFu, 0x40FF8000u};
  for (int i = 0; i < 4; ++i) State()->m_properties.m_colors[i] = ScreenColor::FromWord(corners[i]);
  const ScreenColor tint = ScreenColor::FromWord(0x80FF8040u);
  display().SetColor(tint);
  // The substitute material is set only between push and pop. It is off the display stack again
  // before it is deleted at the end.
  display().PushMaterial();
  display().SetMaterial(substitute);
  image->Draw();
  display().PopMaterial();
  ASSERT_EQ(render().Quads().size(), 1u);
  const uikit::QuadRecord& q = render().Quads()[0];
  EXPECT_EQ(q.texture, "ui\\sub.tga");
  for (int i = 0; i < 4; ++i) {
    const ScreenColor c = ScreenColor::FromWord(corners[i]);
    // Each channel is multiplied as int, so UInt8 does not overflow, and the division drops the
    // fraction. Corner 0x80808080 under tint 0x80FF8040 becomes 0x40804020: 128 * 128 / 255 is 64,
    // 128 * 255 / 255 is 128 and 128 * 64 / 255 is 32.
    const ScreenColor expected{static_cast<UInt8>(c.red * tint.red / 255), static_cast<UInt8>(c.green * tint.green / 255),
                               static_cast<UInt8>(c.blue * tint.blue / 255),
                               static_cast<UInt8>(c.alpha * tint.alpha / 255)};
    EXPECT_EQ(q.color[i], expected.ToWord()) << i;
  }
  // Drawing must leave the colour stack as it found it: no level remains pushed and the tint is
  // unchanged.
  EXPECT_EQ(display().GetColorLevel(), 0);
  EXPECT_EQ(display().GetColor(), tint);
  delete image;
  delete substitute;
  delete own;
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(ImageTest, CopiesTakeTheStateAndTheImagesOwnFields) {
  Material* material = NewMaterial("ui/icon.tga", 32, 32);
  Image* source = NewImage(material, {5, 25, 6, 26});
  // Every field is given a value other than its default, so a field that CopyFrom misses would
  // show in the copy.
  source->SetBlendingMode(static_cast<BlendingMode>(5));
  source->SetAlphaBlendFirst(true);
  source->SetAddressingModeU(ADDRESSING_WRAP);
  source->SetAddressingModeV(ADDRESSING_MIRROR);
  source->SetOverrideFlags(0x20);
  source->SetInputState(false);
  Image* copy = client().Factory().CreateImage();
  copy->SetState(client().Factory().CreateImageState());
  copy->CopyFrom(*source);
  EXPECT_EQ(copy->GetCurrentState()->As<ImageState>()->GetRect(), (Rect{5, 25, 6, 26}));
  EXPECT_EQ(copy->GetMaterial(), material);
  EXPECT_EQ(copy->GetBlendingMode(), 5);
  EXPECT_TRUE(copy->GetAlphaBlendFirst());
  EXPECT_EQ(copy->GetAddressingModeU(), ADDRESSING_WRAP);
  EXPECT_EQ(copy->GetAddressingModeV(), ADDRESSING_MIRROR);
  EXPECT_EQ(copy->GetOverrideFlags(), 0u);  // not copied
  // The source was set to false, so true here means that the copy kept its own input state.
  EXPECT_TRUE(copy->GetInputState());
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();

  // A widget without a state is reported, whichever side lacks it.
  Image bare;
  // Both directions are tried, and each adds one report. This has to come after the check for no
  // reports above.
  copy->CopyFrom(bare);
  bare.CopyFrom(*source);
  EXPECT_EQ(Reported("m_state != 0"), 2u);
  delete copy;
  delete source;
  delete material;
}

TEST_F(ImageTest, HitTestsFindPointsWhicheverWayTheSizeRuns) {
  Placeholder* widget = client().Factory().CreatePlaceholder();
  widget->SetState(client().Factory().CreateRectState());
  RectState* state = widget->GetCurrentState()->As<RectState>();
  // The edges count as inside: (50, 20) is the far corner and hits, while x = 51 misses. With left
  // 50 and right 10 the same span from 10 to 50 is tested, and likewise for top and bottom.
  const struct {
    Rect rect;
    Point point;
    bool hit;
  } cases[] = {
      {{10, 50, 0, 20}, {30, 5}, true},   {{10, 50, 0, 20}, {50, 20}, true},  {{10, 50, 0, 20}, {51, 5}, false},
      {{50, 10, 0, 20}, {30, 5}, true},   {{50, 10, 0, 20}, {10, 5}, true},   {{50, 10, 0, 20}, {60, 5}, false},
      {{0, 20, 40, 10}, {5, 25}, true},   {{0, 20, 40, 10}, {5, 5}, false},
  };
  for (const auto& c : cases) {
    state->SetRect(c.rect);
    EXPECT_EQ(widget->HitTest(c.point), c.hit) << c.rect.left << "," << c.rect.right << " " << c.point.x;
  }
  // A placeholder draws nothing at any state.
  widget->Draw();
  EXPECT_TRUE(render().Quads().empty());
  delete widget;
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(ImageTest, ATextureSizedStateMovesTowardsTheTexturesBox) {
  // Half the texture's width and its full height are used, so the box is 64 * 0.5 = 32 by 48.
  Material* material = NewMaterial("ui/icon.tga", 64, 48, Region{0, 0, 0.5f, 1.0f});
  Image* image = NewImage(material, {0, 10, 0, 10});
  ImageState from, to;
  from.SetRect({0, 10, 0, 10});
  // The right and bottom edges are deliberately not those of the texture's box. If they were used,
  // the interpolated right edge would be about 55 instead of 71.
  to.SetRect({100, 101, 200, 201});
  to.m_properties.m_actualSize = true;
  to.SetInterpolationMask(0xF00);
  InterpolationInfo ii;
  // Halfway between the boxes: left (0 + 100) / 2 = 50, right (10 + 132) / 2 = 71, top (0 + 200) /
  // 2 = 100, bottom (10 + 248) / 2 = 129.
  ii.m_timeFactor = 0.5f;
  ii.m_table = Interpolation::E_LINEAR;
  ii.m_from = &from;
  ii.m_to = &to;
  image->Interpolate(ii);
  // The box is 32 x 48 at the to-state's (100, 200).
  EXPECT_EQ(State()->GetRect(), (Rect{50, 71, 100, 129}));
  // The texture's box is used only for the calculation; the to-state must keep its own rectangle
  // and flag, so it can be used again.
  EXPECT_EQ(to.GetRect(), (Rect{100, 101, 200, 201}));
  EXPECT_TRUE(to.m_properties.m_actualSize);
  Int16 w = 0, h = 0;
  // With the flag on the image's own state, GetSize answers with the texture's box instead of the
  // 21 by 29 rectangle left by the interpolation.
  State()->m_properties.m_actualSize = true;
  image->GetSize(&w, &h);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 48);
  delete image;
  delete material;
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

}  // namespace
}  // namespace velumtest
