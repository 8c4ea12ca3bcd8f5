// Render-parameter blending and display parameters: before each scene the
// engine blends the local render parameters of the LRP modifiers near the
// listener into the parameters in force, then hands the result to the
// display.
//
// The blend works on 12 channels (LRP_kaChannelBits). The LRPs are walked in
// groups of equal priority, lowest first; within a group each LRP weighs by
// its influence at the listener, and the group's values, normalised by the
// group's total weight per channel, are blended in with the weight still
// remaining for that channel. A channel closes once a group reached full
// weight on it; channels no LRP reached keep the values they had.

#include "engine/core/command_line.h"
#include "engine/core/vid_engine.h"
#include "math/math_colors.h"
#include "modifiers/effects/lrp_local_render_params.h"
#include "visual/k3d_display.h"

namespace {

constexpr f32 kOrthoCullingDistance = 100000.0f;
// The back colour of a view with flag 0x10 over a world.
constexpr u32 kSpecialBackColor = 0xAAAAAA;
// Visibility-manager mode flags the display parameters set.
constexpr u32 kVisiFlagOn = 0x1;
constexpr u32 kVisiFlagsCleared = 0x6;

// LRP order: priority byte of the record, then the order field.
int i_CompareLRP(const void* a, const void* b) {
  const LRP* x = *static_cast<LRP* const*>(a);
  const LRP* y = *static_cast<LRP* const*>(b);
  if (x->mst_RenderParams.u8_Priority != y->mst_RenderParams.u8_Priority)
    return x->mst_RenderParams.u8_Priority < y->mst_RenderParams.u8_Priority ? -1 : 1;
  if (x->mu16_Order != y->mu16_Order) return x->mu16_Order < y->mu16_Order ? -1 : 1;
  return 0;
}

}  // namespace

void ViD::LRPPosSet(const MTH_tt_Vector3* position) {
  mst_LRPPos = *position;
  mb_LRPPosSet = 1;
}

void ViD::ApplyLRP(K3D_tt_RenderParams* destination, const K3D_tt_RenderParams* source) {
  const u32 count = mo_LRPList.u32_GetCount();
  if (count == 0) return;
  if (mb_LRPSortNeeded) {
    mo_LRPList.Sort(i_CompareLRP);
    mb_LRPSortNeeded = 0;
  }
  K3D_tt_RenderParams saved;
  K3D_tt_RenderParams::Copy(&saved, destination);
  LRP_tt_Blend accumulator;
  LRP_InitBlend(&accumulator, source);

  f32 totalMax[LRP_kChannelCount], remaining[LRP_kChannelCount], groupMax[LRP_kChannelCount];
  f32 groupSum[LRP_kChannelCount], factors[LRP_kChannelCount];
  for (u32 c = 0; c < LRP_kChannelCount; ++c) {
    totalMax[c] = 0.0f;
    remaining[c] = 1.0f;
    groupMax[c] = 0.0f;
  }
  LRP_BlendRenderParams(destination, &accumulator.st_Params, remaining);

  MTH_tt_Vector3 position = mst_LRPPos;
  if (!mb_LRPPosSet && K3D_gpo_Display != nullptr) {
    const MTH_tt_Matrix44* camera = K3D_gpo_Display->mo_Camera.pt_GetMatrix();
    position = MTH_tt_Vector3{camera->m30, camera->m31, camera->m32};
  }
  mb_LRPPosSet = 0;

  u32 open = LRP_kAllChannels;
  for (u32 first = 0; first < count && open != 0;) {
    const u8 priority = mo_LRPList[first]->mst_RenderParams.u8_Priority;
    u32 end = first;
    while (end < count && mo_LRPList[end]->mst_RenderParams.u8_Priority == priority) ++end;

    for (u32 c = 0; c < LRP_kChannelCount; ++c) {
      remaining[c] *= 1.0f - groupMax[c];
      groupMax[c] = 0.0f;
      groupSum[c] = 0.0f;
    }
    for (u32 i = first; i < end; ++i) {
      LRP* lrp = mo_LRPList[i];
      const f32 w = lrp->f32_GetWeight(&position);
      lrp->mf32_Weight = w;
      for (u32 c = 0; c < LRP_kChannelCount; ++c) {
        const u32 bit = LRP_kaChannelBits[c];
        if ((open & bit) == 0 || (lrp->mu32_Flags & bit) == 0) continue;
        if (w > groupMax[c]) groupMax[c] = w;
        groupSum[c] += w;
      }
    }
    for (u32 c = 0; c < LRP_kChannelCount; ++c) {
      factors[c] = groupSum[c] > 0.0f ? 1.0f / groupSum[c] : 0.0f;
      if (groupMax[c] > totalMax[c]) totalMax[c] = groupMax[c];
    }

    LRP_InitBlend(&accumulator, source);
    for (u32 i = first; i < end; ++i) {
      const LRP* lrp = mo_LRPList[i];
      lrp->AccumulateRenderParams(&accumulator, lrp->mf32_Weight);
      if (lrp->mf32_Weight == 1.0f) {
        saved.u8_A |= lrp->mst_RenderParams.u8_A;
        saved.u8_B |= lrp->mst_RenderParams.u8_B;
      }
    }
    LRP_NormalizeBlend(&accumulator, factors);
    for (u32 i = 0; i < LRP_kBlendColors; ++i)
      COLOR_u32_FromVec4(LRP_pu32_BlendColor(&accumulator.st_Params, i), &accumulator.ast_Colors[i]);
    LRP_BlendRenderParams(destination, &accumulator.st_Params, remaining);

    for (u32 c = 0; c < LRP_kChannelCount; ++c)
      if (groupMax[c] >= 1.0f) open &= ~LRP_kaChannelBits[c];
    first = end;
  }

  for (u32 c = 0; c < LRP_kChannelCount; ++c) factors[c] = 1.0f - totalMax[c];
  LRP_BlendRenderParams(destination, &saved, factors);
}

void ViD::SetDisplayParams(ViD_tt_View* view, u32 sceneFlags) {
  K3D_S* display = K3D_gpo_Display;
  if (display == nullptr) return;
  RenderViewAssign(view);
  const K3D_tt_RenderParams* active = pt_GetActiverRenderParams();
  if (active == nullptr) return;  // no engine record yet: nothing to hand over

  const u32 perspective = ViD_b_ViewIsPerspective(view);
  K3D_VisibilityManager& visibility = display->mo_Visibility;
  visibility.mu32_ModeFlags = (visibility.mu32_ModeFlags | kVisiFlagOn) & ~kVisiFlagsCleared;
  if (perspective)
    visibility.mu32_ModeFlags |= K3D_kVisiFlagPerspective;
  else
    visibility.mu32_ModeFlags &= ~K3D_kVisiFlagPerspective;

  K3D_tt_RenderParams* w = &display->mst_WorkRenderParams;
  K3D_tt_RenderParams::Copy(w, active);
  ApplyLRP(w, active);

  display->SetDefaultColorAmbiant(w->u32_Color2);
  display->SetDefaultColorAmbiant2(w->u32_Color3);
  display->SetSHVColor(w->u32_Word5);

  display->mu32_ZeroFactors = 0;
  display->mb_NonUnitFactors = 0;
  display->mu8_A = w->u8_A;
  display->mu8_B = w->u8_B;
  for (u32 i = 0; i < K3D_kRenderParamsFactors; ++i) {
    const f32 factor = w->af32_Factors[i];
    display->maf32_Factors[i] = factor;
    if (factor == 0.0f)
      display->mu32_ZeroFactors |= 1u << i;
    else if (factor != 1.0f)
      display->mb_NonUnitFactors = 1;
  }

  display->SetFogParams(&w->st_Fog);

  if (display->u32_GetRenderMode() == K3D_kRenderModeViewpoint) {
    display->SetDefaultColorBack(mu32_DrawColor);
  } else {
    const u32 special = mpo_CurrentWorld != nullptr && (view->u32_Flags & ViD_kViewOrtho) != 0;
    display->SetDefaultColorBack(special ? kSpecialBackColor : w->u32_Color1);
    display->mo_Camera.SetNearAndFarPlane(w->st_Culling.af32_Values1to4[1], w->st_Culling.af32_Values1to4[0]);
  }
  display->SetCullingDistance(perspective ? w->st_Culling.af32_Values1to4[3] : kOrthoCullingDistance);

  const f32 autoFar = w->st_Culling.af32_Values1to4[2];
  if (autoFar != display->f32_GetAutoFarCullingDistRef() && !visibility.mb_Locked) {
    display->SetAutoFarCullingDistRef(autoFar);
    UpdateObjectsBVChange(nullptr);
  }

  K3D_tt_RenderParams::Copy(&display->mo_RenderParamsManager.mst_RenderParams, w);
  display->SetWiiGlowParams(&w->st_Glow);
  display->SetSdwParams(w->st_Culling.af32_Values5to8[2], w->st_Culling.af32_Values5to8[3]);
  if (sceneFlags == 0) display->SetCartoonParams(&w->st_Cartoon);
  display->SetWiiParams(&w->st_Wii);
  display->mb_HiResShadowBuffer = ViD_gt_CommandLine.b_HiResShadowBuffer;
}
