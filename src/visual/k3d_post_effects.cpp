// The display's side of viewpoints (its copy of the record, the cross-fade
// capture blended over the frame), post effects run around the 2D layer,
// the effect pool and list, effects loaded on request, and the shadow
// instance chunk.

#include <algorithm>
#include <cstring>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "driver/grd_driver.h"
#include "platform/sys/address32.h"
#include "visual/k3d_display.h"
#include "visual/materials/k3d_hlsl.h"
#include "visual/materials/k3d_hlsl_instance.h"
#include "visual/k3d_render_target.h"
#include "visual/k3d_shadow_instance.h"
#include "visual/materials/k3d_texture.h"

namespace {

constexpr u32 kAfxTargetFlags = 0x800;
constexpr u32 kAfxCrossFadeBlend = 19;  // blend factor, inverse blend factor
constexpr u32 kAfxOffGlobal = 0x400000;
constexpr u32 kAfxMirrorInfos = 0x100000;
constexpr u32 kSdwNewestVersion = 10;

}  // namespace

// ---- Effects

u32 K3D_S::b_CreateEffects() {
  // The folder is set before the engine shader's Init. An effect pool that already exists is kept,
  // so the result is 1 whenever a pool is held afterwards, new or old, and 0 when creation failed.
  mo_HLSLList.Init();
  mo_HLSLShared.Clear();
  mo_EngineShader.SetFolder(pz_GetShaderPath());
  mo_EngineShader.Init();
  if (mpo_EffectPool == nullptr && gfx::x::CreateEffectPool(&mpo_EffectPool) != gfx::Ok) mpo_EffectPool = nullptr;
  return mpo_EffectPool != nullptr ? 1u : 0u;
}

void K3D_S::DestroyEffects() {
  if (mpo_RenderTargets != nullptr) {
    if (mpo_CrossFadeTarget != nullptr) mpo_RenderTargets->ReleaseRenderTarget(&mpo_CrossFadeTarget);
  }
  // Cleared with or without a manager, so a later VP_SetGlobalCrossFade requests a new target
  // instead of handing out this one.
  mpo_CrossFadeTarget = nullptr;
  mo_HLSLList.Close();
  mo_EngineShader.Close();
  if (mpo_EffectPool != nullptr) mpo_EffectPool->Release();
  mpo_EffectPool = nullptr;
}

// Loads the effect before returning: one reference fills the instance's effect pointer, the other
// only calls back with the instance's address as a 32-bit value, and LOA_Resolve runs ahead of
// AfterLoading. Key 0 or a missing bigfile gives null before anything is allocated. The new
// instance is not stored here, so the caller must keep the pointer.
K3D_HLSL_Instance* K3D_S::po_InitHLSL(u32 effectKey) {
  BIG* bigfile = po_GetBigFile();
  if (bigfile == nullptr || effectKey == 0) return nullptr;
  auto* instance = new K3D_HLSL_Instance;
  if (instance == nullptr) return nullptr;
  instance->h_Effect = effectKey;
  LOA_MakeFileRef(effectKey, &instance->po_HLSL, K3D_HLSL::p_Callback_LoadHLSL, 0, 0);
  LOA_MakeFileRef(0, nullptr, K3D_HLSL_Instance::p_Callback_ResolveInstance, sys::ToU32(instance), LOA_kRefCallOnly);
  LOA_Resolve(bigfile, 0);
  instance->AfterLoading(bigfile);
  return instance;
}

K3D_HLSL* K3D_S::po_CreateHLSL(const char* fileName, u32* outKey) {
  const u32 key = mo_EngineShader.u32_GetFileKey(fileName);
  // Written before the checks, so the caller gets the key even when the result is null.
  if (outKey != nullptr) *outKey = key;
  BIG* bigfile = po_GetBigFile();
  if (key == 0 || bigfile == nullptr) return nullptr;
  K3D_HLSL* effect = nullptr;
  // The loader receives the address of a local variable, so the reference must be resolved before
  // this method returns; left queued, it would point into a dead stack frame.
  LOA_MakeFileRef(key, &effect, K3D_HLSL::p_Callback_LoadHLSL, 0, 0);
  LOA_Resolve(bigfile, 0);
  return effect;
}

// ---- Viewpoints and the cross-fade

void K3D_S::VP_SetViewPoints(K3D_tt_ViewPoint* viewpoint) {
  K3D::VP_SetViewPoints(viewpoint);
  // The target goes to the display's copy only: the engine's record never
  // holds a target the display gives back.
  if (viewpoint != nullptr && viewpoint->u32_Kind == K3D_kViewPointAlways) VP_SetGlobalCrossFade(&mt_ViewPoint);
}

void K3D_S::VP_SetGlobalCrossFade(K3D_tt_ViewPoint* viewpoint) {
  // A viewpoint that already has a target keeps it, which is why VP_GlobalCrossFadeEndRender must
  // clear the pointer before a new capture can be attached.
  if (viewpoint == nullptr || viewpoint->po_Target != nullptr || mpo_RenderTargets == nullptr) return;
  if (mpo_CrossFadeTarget == nullptr) {
    u32 w = 0, h = 0;
    GetCurrentRenderTargetDimension(w, h);
    mpo_CrossFadeTarget = mpo_RenderTargets->po_GetRenderTarget(K3D_kRT_CrossFade, viewpoint->u32_Index, w, h, 0,
                                                                kAfxTargetFlags, &mpo_CrossFadeTarget);
  }
  viewpoint->po_Target = mpo_CrossFadeTarget;
}

// Blends the captured image over the frame, then gives the target back. The release happens even
// when the copy technique cannot be set, so a capture is not carried into the next frame.
void K3D_S::VP_GlobalCrossFadeEndRender() {
  if (mpo_CrossFadeTarget == nullptr) return;
  const f32 fade = std::clamp(mt_ViewPoint.f32_CrossFade, 0.0f, 1.0f);
  const u32 b = static_cast<u32>(fade * 255.0f);
  // Repeats the fade byte in all four channels: a fade of 0.5 gives 127 (0x7F) and the colour
  // 0x7F7F7F7F.
  const u32 colour = b * 0x01010101u;
  f32 factor = 0.0f;
  // The blend factor travels as the raw bits of the packed colour inside a float. A numeric
  // conversion would change those bits.
  std::memcpy(&factor, &colour, 4);
  if (b_SetUtilsTechnique("tech_Copy") != 0) {
    SetTexture(0, mpo_CrossFadeTarget, 0);
    ResetQuadStates(0, 0, 0);
    SetBlendPresetWithFactor(kAfxCrossFadeBlend, factor);
    DrawFullScreenQuad();
  }
  if (mpo_RenderTargets != nullptr) mpo_RenderTargets->ReleaseRenderTarget(&mpo_CrossFadeTarget);
  mpo_CrossFadeTarget = nullptr;
  if (mt_ViewPoint.u32_Kind == K3D_kViewPointAlways) mt_ViewPoint.po_Target = nullptr;
}

// ---- Post effects

void K3D_S::RenderPostEffects(u32 mode) {
  if (mb_PostEffects == 0 || (mu32_DrawGlobalMask & kAfxOffGlobal) != 0 ||
      (mu32_DrawInfosMask & kAfxMirrorInfos) != 0 || mpo_RenderTargets == nullptr)
    return;
  const u32 view = mu32_EngineViewNum;
  // One viewport bit per view: view 3 gives 8, which a mask of 0x0A accepts. From view 8 on the
  // bit is 0, so no entry matches and nothing runs.
  const u32 bit = view < 8 ? 1u << view : 0u;
  const u32 count = std::min(mu32_NumAFX, K3D_kAFXEntries);
  const auto runs = [&](u32 i) {
    return mau16_AfxMode[i] == mode && (mau8_AfxViewports[i] & bit) != 0 && mapo_AfxHLSL[i] != nullptr;
  };
  // Looks for a matching entry first, so a frame without effects takes no swap targets and leaves
  // the render states alone.
  bool any = false;
  for (u32 i = 0; i < count && !any; ++i) any = runs(i);
  if (!any) return;
  u32 w = 0, h = 0;
  GetCurrentRenderTargetDimension(w, h);
  for (u32 i = 0; i < 2; ++i)
    mapo_SwapTargets[i] =
        mpo_RenderTargets->po_GetRenderTarget(K3D_kRT_MainSwap, i, w, h, 0, kAfxTargetFlags, &mapo_SwapTargets[i]);
  mu32_SwapTargetRequests += 2;
  SetDepthStencilPreset(1, 0);
  // Entries run in index order, so a later effect works on what the earlier ones left.
  for (u32 i = 0; i < count; ++i)
    if (runs(i)) mapo_AfxHLSL[i]->Execute();
  InitAllStatesForRedundancyChecking();
  // The swap targets are held only for this call; the pointers are cleared so that no stale target
  // stays behind.
  for (K3D_texture*& swap : mapo_SwapTargets) {
    if (swap != nullptr) mpo_RenderTargets->ReleaseRenderTarget(&swap);
    swap = nullptr;
  }
}

// ---- Shadow chunks

u32* K3D_S::SDW_pu32_LoadFromBuffer(K3D_ShadowInstance* shadow, u32* cursor) {
  // Reads one shadow chunk and returns the cursor just after it, or null on failure. Values are
  // collected in locals and stored only after the last read succeeded, so a chunk cut short leaves
  // the instance as it was.
  if (shadow == nullptr || cursor == nullptr) return nullptr;
  char* c = reinterpret_cast<char*>(cursor);
  const auto cut = [] {
    CFG_Report("[K3D]ERR0153: shadow chunk $k%x: cut short\n", LOA_gh_CurFile);
    return static_cast<u32*>(nullptr);
  };
  const u32 version = LOA_u32_Read(&c, LOA_kModeAlways);
  if (LOA_b_ReadFailed()) return cut();
  if (version > kSdwNewestVersion) {
    CFG_Report("[K3D]FAT0014: Can't load %s info, too recent for this ZeM version (data version : %d, max supported : %d). \n",
               "Shadow", static_cast<int>(version), static_cast<int>(kSdwNewestVersion));
    return nullptr;
  }
  // Version 0 has no data after the version number, so the instance keeps its current values.
  if (version == 0) return reinterpret_cast<u32*>(c);
  // Parameters 1, 2, 5, 3 and 4 in this order: the x and y scales, the Z
  // start (offset), the length and the z scale; then parameter 6, the
  // intensity.
  f32 p[5];
  for (f32& f : p) f = LOA_f32_Read(&c, LOA_kModeAlways);
  const f32 intensity = version > 4 ? LOA_f32_Read(&c, LOA_kModeAlways) : shadow->mf32_Intensity;
  const u32 texture = LOA_u32_Read(&c, LOA_kModeAlways);
  MTH_tt_Vector3 centre{};
  LOA_ReadVector3(&centre, &c, LOA_kModeAlways);
  // The oldest layout holds a 16-bit value here that is not kept, but it must be read or each
  // later field would be taken from the wrong place.
  if (version < 2) LOA_u16_Read(&c, LOA_kModeAlways);
  u32 flags = LOA_u32_Read(&c, LOA_kModeAlways);
  // Older data gets the flag bits that its version could not store. Version 6, for example, passes
  // the last three tests and gains 0x4C000000 in total.
  if (version < 5) flags |= 0x2000000u;
  if (version < 7) flags |= 0x4000000u;
  if (version < 9) flags |= 0x8000000u;
  if (version < 10) flags |= 0x40000000u;
  // The extra word exists in version 3 alone; the short-circuit keeps other versions from
  // consuming it.
  if (version == 3 && LOA_u32_Read(&c, LOA_kModeAlways) != 0) flags |= 0x80000u;
  const u32 value1 = LOA_u32_Read(&c, LOA_kModeAlways);
  const u32 value2 = LOA_u32_Read(&c, LOA_kModeAlways);
  u8 value3 = LOA_u8_Read(&c, LOA_kModeAlways);
  // The byte is present in older data too, so it is read to advance the cursor and then dropped.
  if (version < 8) value3 = 0;
  if (LOA_b_ReadFailed()) return cut();
  shadow->af32_Scale[0] = p[0];
  shadow->af32_Scale[1] = p[1];
  shadow->mf32_Offset = p[2];
  shadow->mf32_Length = p[3];
  shadow->af32_Scale[2] = p[4];
  shadow->mf32_Intensity = intensity;
  shadow->mu32_TextureKey = texture;
  // Null until the queued reference is resolved, which does not happen here. The loader holds the
  // address of this field, so the instance must stay in place until then.
  shadow->mpo_Texture = nullptr;
  if (texture != 0) LOA_MakeFileRef(texture, &shadow->mpo_Texture, K3D_texture::p_Callback_LoadTexture, 0, 0);
  shadow->af32_CentreOffset[0] = centre.x;
  shadow->af32_CentreOffset[1] = centre.y;
  shadow->af32_CentreOffset[2] = centre.z;
  shadow->mu32_ShadowFlags = flags;
  shadow->mu32_AxisMode = value1;
  shadow->mu32_Colour = value2;
  shadow->mu8_LightMask = value3;
  return reinterpret_cast<u32*>(c);
}
