// Render-parameter blending with stand-in LRPs (channels open, blend and
// close at weight 1), and the display parameters a view hands the display.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/command_line.h"
#include "engine_test_support.h"
#include "modifiers/effects/lrp_local_render_params.h"
#include "visual/k3d_display.h"
#include "world/wor_world.h"

namespace {

using enginetest::DisplayTest;

// Channel bits of the stand-in LRP: colour 1 (channel 0), colour 2
// (channel 1), fog float 1 (channel 5).
constexpr u32 kColor1 = 0x20000;
constexpr u32 kColor2 = 0x40000;
constexpr u32 kFogNear = 0x2000000;

class Blend : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    ViD::ResetRenderParams_All(&mst_Source);
    mst_Source.u32_Color1 = 0x000000;
    mst_Source.u32_Color2 = 0x202020;
    mst_Source.st_Fog.f32_Float1 = 0.0f;
    mst_Source.u8_A = 0x1;
  }
  void TearDown() override {
    for (LRP* lrp : mo_Owned) delete lrp;
    mpo_Engine->mo_LRPList.Destroy();
    DisplayTest::TearDown();
  }

  // An LRP of that priority and order over the channels, whose weight at
  // the listener (the origin) is `weight`: its zone ends at the origin and
  // fades over 1.
  LRP* Add(u8 priority, u16 order, u32 channels, f32 weight) {
    auto* lrp = new LRP;
    ViD::ResetRenderParams_All(&lrp->mst_RenderParams);
    lrp->mst_RenderParams.u8_Priority = priority;
    lrp->mu16_Order = order;
    lrp->mu32_Flags = channels;
    lrp->mst_Center = MTH_tt_Vector3{1.0f - weight, 0, 0};
    lrp->mf32_Radius = 0.0f;
    lrp->mf32_Fade = 1.0f;
    mo_Owned.push_back(lrp);
    mpo_Engine->mo_LRPList.x_Add(lrp);
    mpo_Engine->mb_LRPSortNeeded = 1;
    return lrp;
  }

  K3D_tt_RenderParams Blended() {
    const MTH_tt_Vector3 origin{0, 0, 0};
    mpo_Engine->LRPPosSet(&origin);
    K3D_tt_RenderParams d;
    K3D_tt_RenderParams::Copy(&d, &mst_Source);
    mpo_Engine->ApplyLRP(&d, &mst_Source);
    return d;
  }

  K3D_tt_RenderParams mst_Source;
  std::vector<LRP*> mo_Owned;
};

TEST_F(Blend, WithoutLRPsTheRecordStays) {
  const K3D_tt_RenderParams d = Blended();
  EXPECT_EQ(std::memcmp(&d, &mst_Source, sizeof d), 0);
}

TEST_F(Blend, OneLRPBlendsItsChannelsByItsWeight) {
  LRP* lrp = Add(0, 0, kColor1 | kFogNear, 0.5f);
  lrp->mst_RenderParams.u32_Color1 = 0x808080;
  lrp->mst_RenderParams.st_Fog.f32_Float1 = 40.0f;
  lrp->mst_RenderParams.u8_A = 0x4;
  const K3D_tt_RenderParams d = Blended();
  EXPECT_EQ(lrp->mf32_Weight, 0.5f);
  EXPECT_EQ(d.u32_Color1, 0x404040u);
  EXPECT_EQ(d.st_Fog.f32_Float1, 20.0f);
  EXPECT_EQ(d.u32_Color2, mst_Source.u32_Color2);  // a channel it does not carry
  EXPECT_EQ(d.u8_A, 0x1);                         // bytes A and B only at full weight

  lrp->mst_Center = MTH_tt_Vector3{0, 0, 0};  // full weight
  const K3D_tt_RenderParams full = Blended();
  EXPECT_EQ(full.u32_Color1, 0x808080u);
  EXPECT_EQ(full.st_Fog.f32_Float1, 40.0f);
  EXPECT_EQ(full.u8_A, 0x5);
}

// An LRP at full weight closes its channels: a later (higher) priority
// changes only the channels it did not carry.
TEST_F(Blend, FullWeightClosesChannelsForLaterPriorities) {
  LRP* high = Add(7, 0, kColor1 | kColor2, 1.0f);
  high->mst_RenderParams.u32_Color1 = 0xFF0000;
  high->mst_RenderParams.u32_Color2 = 0x00FF00;
  LRP* low = Add(2, 0, kColor1, 1.0f);  // listed later, sorted first
  low->mst_RenderParams.u32_Color1 = 0x0000FF;
  const K3D_tt_RenderParams d = Blended();
  EXPECT_EQ(mpo_Engine->mo_LRPList[0], low);
  EXPECT_EQ(mpo_Engine->mb_LRPSortNeeded, 0u);
  EXPECT_EQ(d.u32_Color1, 0x0000FFu);
  EXPECT_EQ(d.u32_Color2, 0x00FF00u);
  EXPECT_EQ(high->mf32_Weight, 1.0f);

  // Once every channel is closed, later groups are not weighed at all.
  for (u32 c = 0; c < LRP_kChannelCount; ++c) low->mu32_Flags |= LRP_kaChannelBits[c];
  high->mf32_Weight = -1.0f;
  Blended();
  EXPECT_EQ(high->mf32_Weight, -1.0f);
}

// Equal priorities form one group: its values are normalised by the
// group's total weight (0.75 + 0.75: factor 1/1.5), then blended with the
// group's largest weight.
TEST_F(Blend, OneGroupIsNormalisedByItsTotalWeight) {
  Add(3, 1, kFogNear, 0.75f)->mst_RenderParams.st_Fog.f32_Float1 = 10.0f;
  Add(3, 0, kFogNear, 0.75f)->mst_RenderParams.st_Fog.f32_Float1 = 30.0f;
  const K3D_tt_RenderParams d = Blended();
  EXPECT_FLOAT_EQ(d.st_Fog.f32_Float1, 20.0f * 0.75f);  // source 0 with the remaining 0.25
  EXPECT_EQ(mpo_Engine->mo_LRPList[0]->mu16_Order, 0u);  // the order field breaks the tie
}

// The listener is the position set this frame, else the camera's.
TEST_F(Blend, ListenerPosition) {
  LRP* lrp = Add(0, 0, kColor1, 1.0f);
  lrp->mst_Center = MTH_tt_Vector3{100, 0, 0};
  const MTH_tt_Vector3 there{100, 0, 0};
  mpo_Engine->LRPPosSet(&there);
  K3D_tt_RenderParams d = mst_Source;
  mpo_Engine->ApplyLRP(&d, &mst_Source);
  EXPECT_EQ(lrp->mf32_Weight, 1.0f);
  EXPECT_EQ(mpo_Engine->mb_LRPPosSet, 0u);
  // Not set again: the camera (at the origin) is used.
  mpo_Engine->ApplyLRP(&d, &mst_Source);
  EXPECT_EQ(lrp->mf32_Weight, 0.0f);
  MTH_tt_Matrix44 camera;
  MTH_Matrix44SetIdentity(&camera);
  camera.m30 = 100;
  mpo_Display->mo_Camera.SetMatrix(&camera);
  mpo_Engine->ApplyLRP(&d, &mst_Source);
  EXPECT_EQ(lrp->mf32_Weight, 1.0f);
}

// ---- Display parameters.

TEST_F(Blend, DisplayParametersOfAView) {
  K3D_tt_RenderParams a;
  ViD::ResetRenderParams_All(&a);
  a.u32_Color1 = 0x123456;
  a.u32_Color2 = 0x222222;
  a.u32_Color3 = 0x333333;
  a.u32_Word5 = 0x444444;
  a.af32_Factors[2] = 0.0f;
  a.af32_Factors[5] = 0.0f;
  a.u8_A = 0x9;
  a.st_Fog.u32_Word1 = 1;
  a.st_Fog.f32_Float1 = 10.0f;
  a.st_Fog.f32_Float2 = 20.0f;
  a.st_Culling.af32_Values1to4[0] = 5000.0f;  // far
  a.st_Culling.af32_Values1to4[1] = 1.0f;     // near
  a.st_Culling.af32_Values1to4[2] = 300.0f;   // automatic far-culling reference
  a.st_Culling.af32_Values1to4[3] = 7000.0f;  // culling distance
  a.st_Culling.af32_Values5to8[2] = 0.125f;
  a.st_Culling.af32_Values5to8[3] = 0.5f;
  a.st_Cartoon.u32_Mode = 1;
  a.st_Wii.u32_Word = 0x77;
  mpo_Engine->mpst_DefaultRenderParams = &a;
  ViD_gt_CommandLine.b_HiResShadowBuffer = 1;

  ViD_tt_View view;
  ViD::ViewReinitOne(&view);
  view.u32_Flags = 0x800;
  mpo_Engine->SetDisplayParams(&view, 0);
  const K3D_S& d = *mpo_Display;
  EXPECT_EQ(d.mu32_ColorAmbiant, 0x222222u);
  EXPECT_EQ(d.mu32_ColorAmbiant2, 0x333333u);
  EXPECT_EQ(d.mu32_SHVColor, 0x444444u);
  EXPECT_EQ(d.mu32_ColorBack, 0x123456u);
  EXPECT_EQ(d.mu32_ZeroFactors, (1u << 2) | (1u << 5));
  EXPECT_EQ(d.mb_NonUnitFactors, 0u);
  EXPECT_EQ(d.mu8_A, 0x9);
  EXPECT_EQ(d.mb_Fog, 1u);
  EXPECT_FLOAT_EQ(d.maf32_FogConstants[0], 0.1f);
  EXPECT_FLOAT_EQ(d.maf32_FogConstants[1], -1.0f);
  EXPECT_EQ(d.mo_Camera.mf32_Far, 5000.0f);
  EXPECT_EQ(d.mo_Camera.mf32_Near, 1.0f);
  EXPECT_EQ(d.mf32_CullingDistance, 7000.0f);
  EXPECT_EQ(d.f32_GetAutoFarCullingDistRef(), 300.0f);
  EXPECT_EQ(d.maf32_SdwParams[0], 0.125f);
  EXPECT_EQ(d.maf32_SdwParams[1], 0.5f);
  EXPECT_EQ(d.mst_Cartoon.u32_Mode, 1u);
  EXPECT_EQ(d.mst_Wii.u32_Word, 0x77u);
  EXPECT_EQ(d.mst_Glow.u32_Word2, 1u);
  EXPECT_EQ(d.mb_HiResShadowBuffer, 1u);
  EXPECT_EQ(d.mo_Visibility.mu32_ModeFlags, 0x9u);
  EXPECT_EQ(std::memcmp(&d.mo_RenderParamsManager.mst_RenderParams, &a, sizeof a), 0);  // no LRP: A itself

  // An orthographic view culls at 100000 whatever the parameters say; a
  // scene with flags keeps the cartoon parameters; a non-unit factor shows.
  a.st_Cartoon.u32_Mode = 2;
  a.af32_Factors[0] = 0.5f;
  view.u32_Flags = 0x800 | 0x20000;
  mpo_Engine->SetDisplayParams(&view, 3);
  EXPECT_EQ(d.mf32_CullingDistance, 100000.0f);
  EXPECT_EQ(d.mo_Visibility.mu32_ModeFlags, 0x1u);
  EXPECT_EQ(d.mst_Cartoon.u32_Mode, 1u);
  EXPECT_EQ(d.mb_NonUnitFactors, 1u);

  // Flag 0x10 over a loaded world clears to 0xAAAAAA (the world's record is
  // in force then); in a viewpoint target the back colour is the draw
  // colour and the planes stay.
  WOR world;
  K3D_tt_RenderParams::Copy(&world.mst_RenderParams, &a);
  mpo_Engine->b_AddWorld(&world);
  view.u32_Flags = 0x800 | 0x10;
  mpo_Engine->SetDisplayParams(&view, 0);
  EXPECT_EQ(d.mu32_ColorBack, 0xAAAAAAu);
  mpo_Display->SetRenderMode(K3D_kRenderModeViewpoint);
  mpo_Engine->mu32_DrawColor = 0xBEEF;
  world.mst_RenderParams.st_Culling.af32_Values1to4[0] = 9000.0f;
  mpo_Engine->SetDisplayParams(&view, 0);
  EXPECT_EQ(d.mu32_ColorBack, 0xBEEFu);
  EXPECT_EQ(d.mo_Camera.mf32_Far, 5000.0f);

  // A locked visibility manager keeps the far-culling reference.
  mpo_Display->mo_Visibility.mb_Locked = 1;
  world.mst_RenderParams.st_Culling.af32_Values1to4[2] = 600.0f;
  mpo_Engine->SetDisplayParams(&view, 0);
  EXPECT_EQ(d.f32_GetAutoFarCullingDistRef(), 300.0f);
  mpo_Display->mo_Visibility.mb_Locked = 0;
  mpo_Engine->SetDisplayParams(&view, 0);
  EXPECT_EQ(d.f32_GetAutoFarCullingDistRef(), 600.0f);
  ViD_gt_CommandLine.b_HiResShadowBuffer = 0;
}

// The display receives the blend of the LRPs over the record in force.
TEST_F(Blend, DisplayReceivesTheBlend) {
  mpo_Engine->mpst_DefaultRenderParams = &mst_Source;
  LRP* lrp = Add(0, 0, kColor1, 1.0f);
  lrp->mst_RenderParams.u32_Color1 = 0x00FF00;
  const MTH_tt_Vector3 origin{0, 0, 0};
  mpo_Engine->LRPPosSet(&origin);
  ViD_tt_View view;
  ViD::ViewReinitOne(&view);
  mpo_Engine->SetDisplayParams(&view, 0);
  EXPECT_EQ(mpo_Display->mu32_ColorBack, 0x00FF00u);
  EXPECT_EQ(mpo_Display->mst_WorkRenderParams.u32_Color1, 0x00FF00u);
  EXPECT_EQ(mst_Source.u32_Color1, 0u);  // the record in force is left alone
}

}  // namespace
