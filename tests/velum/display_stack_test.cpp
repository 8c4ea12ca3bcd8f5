// The display stack: the mask depth scheme, the saturating pushes and the
// frame reset.
#include "draw_fixture.h"

namespace velumtest {
namespace {

using DisplayStackTest = DrawTest;

TEST_F(DisplayStackTest, MaskShapesDrawNearerThanTheContentTheyMask) {
  DisplayStack& ds = display();
  ds.ResetMaskModes();
  EXPECT_EQ(ds.GetMaskValue(), 1.0f);
  // Using a mask where none is set is ignored.
  EXPECT_EQ(ds.SetMaskMode(USEMASK), NOMASK);
  EXPECT_EQ(ds.GetMaskMode(), NOMASK);

  EXPECT_EQ(ds.SetMaskMode(SETMASK), SETMASK);
  EXPECT_FLOAT_EQ(ds.GetMaskValue(), 1.0f - 0.01f);  // the mask shape
  EXPECT_EQ(ds.SetMaskMode(USEMASK), USEMASK);
  EXPECT_EQ(ds.GetPreviousMaskMode(), SETMASK);
  EXPECT_FLOAT_EQ(ds.GetMaskValue(), 1.0f);  // the masked content

  // Inside a pushed level the content lies at the enclosing depth and new
  // masks step five times finer; the pop restores the step and the depths.
  ds.PushMaskMode();
  EXPECT_EQ(ds.GetMaskLevel(), 1);
  EXPECT_EQ(ds.GetMaskMode(), USEMASK);
  EXPECT_FLOAT_EQ(ds.GetMaskStep(), 0.01f * 0.2f);
  EXPECT_FLOAT_EQ(ds.GetMaskValue(), 1.0f);
  ds.SetMaskMode(NOMASK);
  EXPECT_FLOAT_EQ(ds.GetMaskValue(), 1.0f);
  ds.PopMaskMode();
  EXPECT_EQ(ds.GetMaskLevel(), 0);
  EXPECT_FLOAT_EQ(ds.GetMaskStep(), 0.01f);
  EXPECT_EQ(ds.GetMaskMode(), USEMASK);
  EXPECT_FLOAT_EQ(ds.GetMaskValue(), 1.0f);
  ds.SetMaskMode(NOMASK);
  EXPECT_FLOAT_EQ(ds.GetMaskValue(), 1.0f - 0.01f);  // the mask shape's depth again

  // A mask nested in a pushed level lies nearer than its parent by the finer step.
  ds.SetMaskMode(SETMASK);
  ds.SetMaskMode(USEMASK);
  ds.PushMaskMode();
  ds.SetMaskMode(SETMASK);
  EXPECT_FLOAT_EQ(ds.GetMaskValue(), (1.0f - 0.01f) - 0.01f * 0.2f);
  ds.SetMaskMode(NOMASK);
  ds.PopMaskMode();
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(DisplayStackTest, PushesPastTheTopSaturateAndTheirPopsPopNothingReal) {
  DisplayStack& ds = display();
  ds.SetColor(ScreenColor::FromWord(0xFF0000FFu));
  for (int i = 0; i < 11; ++i) {
    ds.PushColor();
    ds.ModulateColor(ScreenColor::FromWord(0xFFFFFFFFu));
  }
  EXPECT_EQ(ds.GetColorLevel(), 11);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
  ds.SetColor(ScreenColor::FromWord(0x11223344u));

  ds.PushColor();  // a twelfth push
  ds.PushColor();
  EXPECT_EQ(Reported("m_currentColor < MAX_STACK-1"), 2u);
  EXPECT_EQ(ds.GetRefusedPushCount(), 2u);
  EXPECT_EQ(ds.GetColorLevel(), 11);
  ds.PopColor();
  ds.PopColor();
  EXPECT_EQ(ds.GetColorLevel(), 11) << "the refused pushes' pops popped a real level";
  EXPECT_EQ(ds.GetColor().ToWord(), 0x11223344u);
  for (int i = 0; i < 11; ++i) ds.PopColor();
  EXPECT_EQ(ds.GetColorLevel(), 0);
  EXPECT_EQ(ds.GetColor().ToWord(), 0xFF0000FFu);
  ds.PopColor();
  EXPECT_EQ(Reported("m_currentColor > 0"), 1u);

  // The same for the mask, label and material stacks.
  for (int i = 0; i < 12; ++i) {
    ds.PushMaskMode();
    ds.PushLabel();
    ds.PushMaterial();
  }
  EXPECT_EQ(ds.GetMaskLevel(), 11);
  EXPECT_EQ(ds.GetLabelLevel(), 11);
  EXPECT_EQ(ds.GetMaterialLevel(), 11);
  for (int i = 0; i < 12; ++i) {
    ds.PopMaskMode();
    ds.PopLabel();
    ds.PopMaterial();
  }
  EXPECT_EQ(ds.GetMaskLevel(), 0);
  EXPECT_EQ(ds.GetLabelLevel(), 0);
  EXPECT_EQ(ds.GetMaterialLevel(), 0);
  EXPECT_NEAR(ds.GetMaskStep(), 0.01f, 1e-8);
}

TEST_F(DisplayStackTest, ResetClearsTheCurrentLevelsOnly) {
  DisplayStack& ds = display();
  static const WChar kLabel[] = u"OK";
  ds.SetLabel(kLabel, nullptr);
  ds.PushLabel();
  EXPECT_EQ(ds.GetLabel(), kLabel);  // a new level starts with the text below
  ds.PushColor();
  ds.SetColor(ScreenColor::FromWord(0x80808080u));
  ds.m_cachedBlendingMode = 5;
  ds.Reset();
  EXPECT_EQ(ds.GetLabelLevel(), 1);
  EXPECT_EQ(ds.GetColorLevel(), 1);
  EXPECT_EQ(ds.GetLabel(), nullptr);
  EXPECT_EQ(ds.GetColor().ToWord(), 0xFFFFFFFFu);
  EXPECT_EQ(ds.m_cachedBlendingMode, -1);
  EXPECT_TRUE(ds.IsDirty());
  ds.PopLabel();
  EXPECT_EQ(ds.GetLabel(), kLabel);
  ds.PopColor();
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

}  // namespace
}  // namespace velumtest
