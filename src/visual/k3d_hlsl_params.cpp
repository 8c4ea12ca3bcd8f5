// The display's filling of effect parameters before an instance's passes:
// engine semantics from the display's state, the others from the
// instance's saved block (or the effect's defaults), shared parameters once
// between two BeforeFrame calls.

#include <cstring>

#include "base/timer/tim_frame_timer.h"
#include "driver/grd_driver.h"
#include "driver/grd_texture.h"
#include "math/math_matrix44.h"
#include "platform/sys/address32.h"
#include "platform/sys/random.h"
#include "visual/k3d_display.h"
#include "visual/k3d_graphic_instance.h"
#include "visual/materials/k3d_hlsl.h"
#include "visual/materials/k3d_hlsl_instance.h"
#include "visual/k3d_render_target.h"

namespace {

// Fog density above which "fogmode" is 1 (else 3 while fog is on).
constexpr f32 kHlslFogModeDensity = 0.001f;

const f32* pf_HlslMatrix(const MTH_tt_Matrix44& m) { return &m.m00; }

// Spreads a packed colour over four floats from 0 to 1, lowest byte first: 0x800000FF gives 1, 0,
// 0 and about 0.502.
void HlslColourVector(u32 colour, f32 out[4]) {
  // Engine order 0xAABBGGRR.
  for (u32 i = 0; i < 4; ++i) out[i] = static_cast<f32>((colour >> (8 * i)) & 0xFF) / 255.0f;
}

// Null both for a missing texture and for one without a device texture, so callers need a single
// test.
gfx::BaseTexture* po_HlslDevice(const K3D_texture* texture) {
  return texture != nullptr && texture->mpo_DeviceTexture != nullptr ? texture->mpo_DeviceTexture->po_GetDeviceTexture()
                                                                      : nullptr;
}

// The matrices HLSL_SetParameters derives once per call.
struct HlslMatrices {
  MTH_tt_Matrix44 worldInverse, worldInverseT, worldView, worldViewInverse, worldViewInverseT, wvpInverse, wvpInverseT;
};

}  // namespace

// Walks the effect's variables, fills each from engine state or from the instance's saved block,
// then picks the technique and commits. The display's world, view and projection matrices must
// already be those of the object to draw, since they are read here and not updated.
void K3D_S::HLSL_SetParameters(K3D_HLSL_Instance* instance) {
  if (instance == nullptr || instance->po_HLSL == nullptr) return;
  K3D_HLSL* hlsl = instance->po_HLSL;
  gfx::x::Effect* fx = hlsl->po_GetEffect();
  if (fx == nullptr) return;

  HlslMatrices m;
  MTH_Matrix44InvertScaled(&m.worldInverse, &mst_World);
  MTH_Matrix44Transpose(&m.worldInverseT, &m.worldInverse);
  // The inverse of a product takes its factors in reverse order: worldView is world times view, so
  // this is view inverse times world inverse, built from two inverses already at hand.
  MTH_Matrix44RealMul(&m.worldViewInverse, &mst_ViewInv, &m.worldInverse);
  MTH_Matrix44Transpose(&m.worldViewInverseT, &m.worldViewInverse);
  MTH_Matrix44RealMul(&m.worldView, &mst_World, &mst_View);
  MTH_Matrix44InvertReal(&m.wvpInverse, &mst_WorldViewProj);
  MTH_Matrix44Transpose(&m.wvpInverseT, &m.wvpInverse);

  const f32 fogDensity = mst_Fog.af32_Floats3to7[0];
  const bool fogOn = (mst_Fog.u32_Word1 & 1u) != 0;

  for (u32 i = 0; i < hlsl->u32_GetNbrVars(); ++i) {
    const K3D_HLSL_tt_Var& v = *hlsl->pt_GetVar(i);
    // Literal and ignored variables drop out before the shared test, so they never use up a stamp.
    if ((v.u8_Flags & (K3D_kHLSLVarLiteral | K3D_kHLSLVarIgnored)) != 0) continue;
    if ((v.u8_Flags & K3D_kHLSLVarShared) != 0) {
      // A variable with no entry, or an index past the table, is left unset rather than read out
      // of bounds.
      if (v.u8_Shared == K3D_kHLSLNoShared || v.u8_Shared >= mo_HLSLShared.u32_Count) continue;
      u32& stamp = mo_HLSLShared.at_Entries[v.u8_Shared].u32_Stamp;
      // The stamp holds the counter value of the last fill, so the first effect to reach a shared
      // parameter sets it for the others. With the counter at 7, a stamp of 6 is filled and
      // becomes 7; the next effect finds 7 and skips it.
      if (stamp == mu32_EffectFrameCounter) continue;
      stamp = mu32_EffectFrameCounter;
    }
    const gfx::x::Handle h = v.h_Handle;
    if ((v.u8_Flags & K3D_kHLSLVarEngine) != 0) {
      // Zeroed for each variable, so components a case does not write go out as 0, such as the
      // last two of the viewport size.
      f32 vec[4] = {};
      switch (v.u8_Semantic) {
        case K3D_kSemTime: fx->SetFloat(h, K3D_GraphicInstance::mf_DisplayTime); break;
        case K3D_kSemLastTime: fx->SetFloat(h, K3D_GraphicInstance::mf_DisplayTime - TIM_gf_DT); break;
        case K3D_kSemElapsedTime: fx->SetFloat(h, TIM_gf_DT); break;
        case K3D_kSemRandom:
          if (v.u8_Type == K3D_kHLSLFloat) fx->SetFloat(h, static_cast<f32>(sys::i32_Rand()) / 32767.0f);
          break;
        case K3D_kSemProjection: fx->SetMatrix(h, pf_HlslMatrix(mst_Proj)); break;
        case K3D_kSemProjectionInverse: fx->SetMatrix(h, pf_HlslMatrix(mst_InvProj)); break;
        case K3D_kSemProjectionInverseTranspose: fx->SetMatrix(h, pf_HlslMatrix(mst_InvProjT)); break;
        case K3D_kSemView: fx->SetMatrix(h, pf_HlslMatrix(mst_View)); break;
        case K3D_kSemViewInverse: fx->SetMatrix(h, pf_HlslMatrix(mst_ViewInv)); break;
        case K3D_kSemViewInverseTranspose: fx->SetMatrix(h, pf_HlslMatrix(mst_ViewInvT)); break;
        case K3D_kSemViewProjection: fx->SetMatrix(h, pf_HlslMatrix(mst_ViewProj)); break;
        case K3D_kSemViewProjectionInverse: fx->SetMatrix(h, pf_HlslMatrix(mst_InvViewProj)); break;
        case K3D_kSemViewProjectionInverseTranspose: fx->SetMatrix(h, pf_HlslMatrix(mst_InvViewProjT)); break;
        case K3D_kSemWorld: fx->SetMatrix(h, pf_HlslMatrix(mst_World)); break;
        case K3D_kSemWorldInverse: fx->SetMatrix(h, pf_HlslMatrix(m.worldInverse)); break;
        case K3D_kSemWorldInverseTranspose: fx->SetMatrix(h, pf_HlslMatrix(m.worldInverseT)); break;
        case K3D_kSemWorldView: fx->SetMatrix(h, pf_HlslMatrix(m.worldView)); break;
        case K3D_kSemWorldViewInverse: fx->SetMatrix(h, pf_HlslMatrix(m.worldViewInverse)); break;
        case K3D_kSemWorldViewInverseTranspose: fx->SetMatrix(h, pf_HlslMatrix(m.worldViewInverseT)); break;
        case K3D_kSemWorldViewProjection: fx->SetMatrix(h, pf_HlslMatrix(mst_WorldViewProj)); break;
        case K3D_kSemWorldViewProjectionInverse: fx->SetMatrix(h, pf_HlslMatrix(m.wvpInverse)); break;
        case K3D_kSemWorldViewProjectionInverseTranspose: fx->SetMatrix(h, pf_HlslMatrix(m.wvpInverseT)); break;
        case K3D_kSemAmbient:
          HlslColourVector(mu32_ColorAmbiant, vec);
          fx->SetVector(h, vec);
          break;
        case K3D_kSemViewportPixelSize:
          vec[0] = static_cast<f32>(mt_Viewport.i32_Width);
          vec[1] = static_cast<f32>(mt_Viewport.i32_Height);
          fx->SetVector(h, vec);
          break;
        // With fog on, a density of 0.5 gives 1, while 0.0005 gives 3.
        case K3D_kSemFogMode: fx->SetInt(h, !fogOn ? 0 : (fogDensity > kHlslFogModeDensity ? 1 : 3)); break;
        case K3D_kSemFogColor:
          HlslColourVector(mst_Fog.u32_Word2, vec);
          fx->SetVector(h, vec);
          break;
        case K3D_kSemFogStart: fx->SetFloat(h, mst_Fog.f32_Float1); break;
        case K3D_kSemFogEnd: fx->SetFloat(h, mst_Fog.f32_Float2); break;
        // Sent divided by 1000, so 2.0 becomes 0.002; the fog mode above tests the undivided
        // value.
        case K3D_kSemFogDensity: fx->SetFloat(h, fogDensity / 1000.0f); break;
        case K3D_kSemAlpha: fx->SetFloat(h, 1.0f); break;
        case K3D_kSemUseUserAlpha:
        case K3D_kSemUseMask: fx->SetBool(h, 0); break;
        // An explicit null, unlike saved textures below, which leave the parameter alone when
        // there is nothing to bind.
        case K3D_kSemDiffuseTexture: fx->SetTexture(h, nullptr); break;
        case K3D_kSemCameraParam:
          vec[0] = mo_Camera.f32_GetNearPlane();
          vec[1] = mo_Camera.f32_GetFarPlane();
          vec[2] = mo_Camera.f32_GetFieldOfVision();
          fx->SetVector(h, vec);
          break;
        case K3D_kSemBackBuffer: {
          K3D_texture* swap = nullptr;
          if (mpo_RenderTargets != nullptr) {
            u32 w = 0, hgt = 0;
            GetCurrentRenderTargetDimension(w, hgt);
            swap = mpo_RenderTargets->po_GetRenderTarget(K3D_kRT_MainSwap, 0, w, hgt, 0, 0x800, &swap);
          }
          if (swap != nullptr) {
            // While the flag stays set, the first effect to ask makes the copy and later ones bind
            // the target without copying. Without bit 0x40 the target is bound as it stands.
            if ((mu32_DrawInfosMask & 0x40u) != 0 && mb_EffectBackBufferCopy == 0) {
              CopyMainToTexture(swap);
              mb_EffectBackBufferCopy = 1;
            }
            fx->SetTexture(h, po_HlslDevice(swap));
            mpo_RenderTargets->ReleaseRenderTarget(&swap);
          }
          break;
        }
        default:
          // The range test and the subtraction rely on consecutive semantic values: the one three
          // above the first reads stage 3. An empty stage, or no driver, binds null.
          if (v.u8_Semantic >= K3D_kSemTexture0 && v.u8_Semantic <= K3D_kSemTexture7) {
            const u32 stage = static_cast<u32>(v.u8_Semantic - K3D_kSemTexture0);
            GRD_Driver* driver = GRD_gpo_Driver;
            GRD_BaseTexture* bound = driver != nullptr ? driver->t_GetShadow().apo_PixelTextures[stage] : nullptr;
            fx->SetTexture(h, bound != nullptr ? bound->po_GetDeviceTexture() : nullptr);
          }
          break;  // the others are engine-filled with nothing: the effect keeps its value
      }
      // Engine variables stop here, even those no case filled, so the saved block cannot overwrite
      // them.
      continue;
    }
    switch (v.u8_Type) {
      case K3D_kHLSLGizmo:
        if (v.u8_Semantic == K3D_kSemPosition) {
          // The gizmo positions of the drawn instance are not kept here:
          // the absent gizmo's position.
          const f32 origin[4] = {0.0f, 0.0f, 0.0f, 1.0f};
          fx->SetVector(h, origin);
        }
        break;
      case K3D_kHLSLGlobalGizmo:
      case K3D_kHLSLGlobalLight:
      case K3D_kHLSLDynamicLight: break;  // their saved word is an index, not the parameter's value
      case K3D_kHLSLTexture: {
        const u8* data = instance->pu8_GetVarData(v.u32_Offset, 8);
        if (data == nullptr) break;
        u32 slot = 0;
        // The first four saved bytes are the texture's address as a 32-bit word; memcpy avoids any
        // alignment demand on the block.
        std::memcpy(&slot, data, 4);
        if (gfx::BaseTexture* t = po_HlslDevice(sys::FromU32<K3D_texture>(slot))) fx->SetTexture(h, t);
        break;
      }
      default: {
        // The saved bytes reach the effect unconverted, so their layout must match the variable's.
        // Missing data or a zero size keeps the value the effect already has.
        const u8* data = instance->pu8_GetVarData(v.u32_Offset, v.u16_Size);
        if (data != nullptr && v.u16_Size != 0) fx->SetValue(h, data, v.u16_Size);
        break;
      }
    }
  }
  const u32 count = hlsl->u32_GetNbrTechniques();
  // An index past the end falls back to the last technique: 5 with three techniques picks 2. The
  // zero test keeps count - 1 from wrapping.
  if (count != 0) fx->SetTechnique(hlsl->h_GetTechnique(instance->u8_Technique < count ? instance->u8_Technique : count - 1));
  fx->CommitChanges();
}

// Sets the effect's own texture parameters to null, so it no longer refers to the textures
// HLSL_SetParameters gave it.
void K3D_S::HLSL_UnbindTextures(K3D_HLSL_Instance* instance) {
  if (instance == nullptr || instance->po_HLSL == nullptr) return;
  K3D_HLSL* hlsl = instance->po_HLSL;
  gfx::x::Effect* fx = hlsl->po_GetEffect();
  if (fx == nullptr) return;
  for (u32 i = 0; i < hlsl->u32_GetNbrVars(); ++i) {
    const K3D_HLSL_tt_Var& v = *hlsl->pt_GetVar(i);
    // Shared textures keep their binding: their stamp would block a second fill under the same
    // counter value, so clearing one here would leave it null for later effects.
    if (v.u8_Type != K3D_kHLSLTexture || !v.b_Usable() ||
        (v.u8_Flags & (K3D_kHLSLVarShared | K3D_kHLSLVarLiteral)) != 0)
      continue;
    fx->SetTexture(v.h_Handle, nullptr);
  }
}
