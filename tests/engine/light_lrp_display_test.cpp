// The render-parameter blend reaching a display made on a device: one local
// set of weight 0.25 drives the ambient colour over a record in force whose
// ambient is black, its own white. The set's step gives white, the closing
// blend towards black by 0.75 gives 255 - 191 = 64 in red, green and blue
// (alpha 0), which the display takes as its ambient colour and a draw with
// the ambient bit receives in its ambient constant (c87).

#include <gtest/gtest.h>

#include "common/temp_folder.h"
#include "driver/grd_driver.h"
#include "engine_test_support.h"
#include "math/math_all.h"
#include "modifiers/effects/lrp_local_render_params.h"
#include "platform/gfx/gfx_test_support.h"
#include "platform/window/window.h"

namespace {

class LightBlendOnDisplay : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    MTH_Init();
    mb_PreviousHeadless = wnd::b_ForceHeadless(true);
    wnd::Shutdown();
    wnd::WindowDesc desc;
    desc.className = "ZeM";
    desc.title = "display";
    desc.width = 64;
    desc.height = 48;
    mpo_Window = wnd::Window::p_Create(desc);
    ASSERT_NE(mpo_Window, nullptr);
    gfx::DeviceConfig config = gfxtest::RecordingConfig(false);
    config.modes = {{64, 48, 60, gfx::Format::X8R8G8B8}};
    gfx::SetConfig(config);
    mpo_Display = new K3D_S;
    mpo_Display->SetDriverFolders(ZEM_SHADERS_DIR, mo_Temp.File("Cache").c_str());
    ASSERT_EQ(mpo_Display->b_Create(mpo_Window->u32_Id(), 0), 1u);
  }
  void TearDown() override {
    mpo_Engine->mo_LRPList.Destroy();
    mpo_Engine->mpst_DefaultRenderParams = nullptr;
    if (mpo_Display != nullptr) {
      mpo_Display->Destroy();
      delete mpo_Display;
    }
    EXPECT_EQ(GRD_gpo_Driver, nullptr);
    gfx::ResetConfig();
    wnd::Shutdown();
    wnd::b_ForceHeadless(mb_PreviousHeadless);
    EngineTest::TearDown();
  }

  zemtest::TempFolder mo_Temp{"light_blend"};
  wnd::Window* mpo_Window = nullptr;
  bool mb_PreviousHeadless = false;
  K3D_S* mpo_Display = nullptr;
};

TEST_F(LightBlendOnDisplay, QuarterWeightGivesAmbient64) {
  K3D_tt_RenderParams inForce;
  ViD::ResetRenderParams_All(&inForce);
  inForce.u32_Color2 = 0x00000000u;  // the ambient colour
  mpo_Engine->mpst_DefaultRenderParams = &inForce;

  // The set's zone ends 0.75 from the reference position and fades over 1:
  // weight 0.25 there. It drives the ambient colour's channel only.
  LRP lrp;
  ViD::ResetRenderParams_All(&lrp.mst_RenderParams);
  lrp.mst_RenderParams.u32_Color2 = 0x00FFFFFFu;
  lrp.mu32_Flags = LRP_kaChannelBits[1];
  lrp.mst_Center = MTH_tt_Vector3{0.75f, 0, 0};
  lrp.mf32_Radius = 0.0f;
  lrp.mf32_Fade = 1.0f;
  mpo_Engine->mo_LRPList.x_Add(&lrp);
  mpo_Engine->mb_LRPSortNeeded = 1;

  const MTH_tt_Vector3 origin{0, 0, 0};
  mpo_Engine->LRPPosSet(&origin);
  ViD_tt_View view;
  ViD::ViewReinitOne(&view);
  mpo_Engine->SetDisplayParams(&view, 0);
  EXPECT_EQ(lrp.mf32_Weight, 0.25f);
  EXPECT_EQ(mpo_Display->mu32_ColorAmbiant, 0x00404040u) << std::hex << mpo_Display->mu32_ColorAmbiant;

  // A draw with the ambient bit and no instance of its own: the working
  // ambient is the display's, sent with no light.
  mpo_Display->SetDrawCurrentMask(0x80);
  mpo_Display->SetHardwareLightConstants();
  const f32* sent = GRD_gpo_Driver->pf32_GetVertexConstant(87);
  for (u32 k = 0; k < 3; ++k) EXPECT_EQ(sent[k], 64.0f / 255.0f) << "channel " << k;
  EXPECT_EQ(sent[3], 0.0f);
  mpo_Engine->mo_LRPList.Destroy();
}

}  // namespace
