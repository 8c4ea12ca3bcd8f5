// Effects on the rasterizing device, over a 32 x 32 frame whose every pixel
// differs from its neighbours: an "invert colours" post effect (instance
// chunk -> effect resource and compiled effect of the bigfile -> the
// display's post-effect step) gives the frame's negative, and a cross-fade
// capture blended at 0.5; each against its golden and an image computed
// here.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/golden_image.h"
#include "driver/grd_texture.h"
#include "effect_fixture.h"
#include "visual/k3d_render_target.h"

namespace {

// The edge length bounds what Pattern can produce: the largest coordinate is 31, so with seed 0
// blue ends at 31 * 8 + 3 = 251 and green at 31 * 7 + 11 = 228, and neither wraps.
constexpr u32 kEffectImageSize = 32;
constexpr u32 kEffectKey = 0x500;
constexpr u32 kCompiledKey = 0x501;

// Point sampling makes each output pixel come from one texel; a filtered read would mix neighbours
// and break the exact comparison. The vertex shader passes positions through, so the quad has to
// arrive in clip space. The Script annotation names the texture that receives the frame and the
// pass to run.
constexpr const char* kInvert = R"(
texture Src;
sampler2D SrcS = sampler_state { Texture = <Src>; MinFilter = POINT; MagFilter = POINT; MipFilter = NONE;
                                 AddressU = CLAMP; AddressV = CLAMP; };
struct V { float4 p : POSITION; float2 t : TEXCOORD0; };
V VS(float4 p : POSITION, float2 t : TEXCOORD0) { V o; o.p = p; o.t = t; return o; }
float4 PSInvert(float2 t : TEXCOORD0) : COLOR0 { float4 c = tex2D(SrcS, t); return float4(1.0 - c.rgb, 1.0); }
technique Invert < string Script = "RenderColorTarget0=Src;Pass=invert;"; > {
  pass invert { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PSInvert(); CullMode = NONE; ZEnable = FALSE; }
}
)";

// Pixels in device order (B, G, R, A); seed picks one of two patterns.
std::vector<u8> Pattern(u32 seed) {
  std::vector<u8> frame(kEffectImageSize * kEffectImageSize * 4);
  for (u32 y = 0; y < kEffectImageSize; ++y)
    for (u32 x = 0; x < kEffectImageSize; ++x) {
      u8* p = &frame[(y * kEffectImageSize + x) * 4];
      // The cast keeps the low 8 bits, so seed 1 may wrap: at x = 31 blue is 248 + 3 + 40 = 291,
      // stored as 35.
      p[0] = static_cast<u8>(x * 8 + 3 + seed * 40);
      p[1] = static_cast<u8>(y * 7 + 11 + seed * 90);
      p[2] = static_cast<u8>(((x * 5) ^ (y * 3)) * 3 + seed);
      // Alpha is opaque in both patterns, so a blend of the two still has to give 255.
      p[3] = 0xFF;
    }
  return frame;
}

class EffectImage : public k3dtest::EffectFixture {
 protected:
  EffectImage() : EffectFixture(kEffectImageSize, kEffectImageSize) {}

  // Puts a render target owned by the test in the place of the display's main target and keeps the
  // old one in mpo_Held. TearDown has to swap them back.
  K3D_S& Start() {
    K3D_S& d = Make(SoftConfig());
    d.SetScreenWidth(kEffectImageSize);
    d.SetScreenHeight(kEffectImageSize);
    d.AssignViewport(0.0f, 0.0f, 1.0f, 1.0f);
    mpo_Frame = d.mpo_RenderTargets->po_GetRenderTarget("RenderTargetID_TestFrame", 0, kEffectImageSize, kEffectImageSize, 0, 0x10800, &mpo_Frame);
    EXPECT_NE(mpo_Frame, nullptr);
    mpo_Held = d.mpo_MainTarget;
    d.mpo_MainTarget = mpo_Frame;
    return d;
  }
  // The base runs last because these steps still need the display and the driver. The main target
  // is restored before mpo_Frame is released, so the display is not left pointing at a released
  // target.
  void TearDown() override {
    for (K3D_texture& t : mao_Sources) {
      if (t.mpo_DeviceTexture == nullptr) continue;
      // The driver is told while the texture pointer is still valid, that is, before the reference
      // is given up.
      GRD_gpo_Driver->ForgetTexture(t.mpo_DeviceTexture);
      t.mpo_DeviceTexture->Release();
      t.mpo_DeviceTexture = nullptr;
    }
    if (mpo_Display != nullptr) {
      mpo_Display->mpo_MainTarget = mpo_Held;
      if (mpo_Frame != nullptr) mpo_Display->mpo_RenderTargets->ReleaseRenderTarget(&mpo_Frame);
    }
    EffectFixture::TearDown();
  }
  // Draws a pattern into the target through a texture of the device.
  void Fill(K3D_texture* target, const std::vector<u8>& pixels, u32 which) {
    // Each call in a test needs its own slot. Filling a slot twice would overwrite its device
    // texture pointer, and TearDown could release only the second one.
    K3D_texture& source = mao_Sources[which];
    source.mu16_Width = source.mu16_Height = kEffectImageSize;
    source.mpo_DeviceTexture = GRD_po_CreateTexture(kEffectImageSize, kEffectImageSize, 0, 1, GRD_kTexture_DeviceTexture);
    ASSERT_NE(source.mpo_DeviceTexture, nullptr);
    GRD_tt_TextureLockInfo lock(0, 0, 0);
    ASSERT_NE(source.mpo_DeviceTexture->b_Lock(&lock), 0u);
    // Rows are copied one at a time because the locked pitch may be larger than the 32 * 4 = 128
    // bytes of a row.
    for (u32 y = 0; y < kEffectImageSize; ++y)
      std::memcpy(static_cast<u8*>(lock.p_Data) + y * lock.u32_Pitch, &pixels[y * kEffectImageSize * 4], kEffectImageSize * 4);
    source.mpo_DeviceTexture->Unlock(lock);
    mpo_Display->CopyTexture(&source, target);
  }
  gfx::SurfaceImage Frame() { return Trace().readSurface(mpo_Frame->mpo_DeviceTexture->po_GetSurface()); }

  K3D_texture* mpo_Frame = nullptr;
  K3D_texture* mpo_Held = nullptr;
  K3D_texture mao_Sources[2];
};

// Counts the channels further than 1 from the expected image.
template <class Expected>
u32 u32_Wrong(const gfx::SurfaceImage& image, Expected expected) {
  // Counting gives one failure with a total instead of up to 32 * 32 * 4 = 4096 separate ones. The
  // tolerance of 1 absorbs rounding to 8 bits.
  u32 wrong = 0;
  for (u32 y = 0; y < kEffectImageSize; ++y)
    for (u32 x = 0; x < kEffectImageSize; ++x)
      for (u32 c = 0; c < 4; ++c)
        if (std::fabs(image.bytes[y * image.pitch + x * 4 + c] - expected(x, y, c)) > 1.0) ++wrong;
  return wrong;
}

TEST_F(EffectImage, AnInvertColoursPostEffectTurnsTheFrameIntoItsNegative) {
  K3D_S& d = Start();
  // The effect resource (version 0: source key, compiled key) and its
  // compiled data, the effect text.
  rec::Writer body;
  // These two words make 8 bytes, the form of the body that has no version word. The source key is
  // 0 and only the compiled key leads anywhere.
  body.U32(0).U32(kCompiledKey);
  AddEntry(kEffectKey, body.take());
  AddEntry(kCompiledKey, std::vector<uint8_t>(kInvert, kInvert + std::strlen(kInvert)));
  // The entries must be added before this call, and the bigfile must be open before Instance,
  // which resolves the effect key through it.
  OpenBig();
  rec::Writer chunk;
  chunk.U32(K3D_kHLSLStart).U32(K3D_kHLSLEffectKey).U32(0).U32(kEffectKey).U32(0).U32(0).U32(K3D_kHLSLEnd);
  K3D_HLSL_Instance* instance = Instance(chunk.take());
  ASSERT_NE(instance, nullptr);
  ASSERT_NE(instance->po_HLSL, nullptr);
  ASSERT_NE(instance->po_HLSL->po_GetEffect(), nullptr);
  EXPECT_EQ(instance->po_HLSL->mb_FromFolder, 0u);
  EXPECT_EQ(instance->u32_Generation, instance->po_HLSL->u32_GetGeneration());

  const std::vector<u8> frame = Pattern(0);
  d.Render_BeginScene();
  Fill(mpo_Frame, frame, 0);
  d.SetPostEffects(1);
  d.AFX_SetHLSL(0, instance);
  d.AFX_SetMode(0, 0);
  d.AFX_SetViewports(0, 0x1);
  d.SetNumAFX(1);
  d.RenderPostEffects(0);
  d.Render_EndScene();
  const gfx::SurfaceImage image = Frame();
  ASSERT_EQ(image.rows, kEffectImageSize);
  // The shader writes alpha 1.0, hence 255 rather than a negative. For blue at x = 0 the frame
  // holds 3 and the result must be 252.
  EXPECT_EQ(u32_Wrong(image, [&](u32 x, u32 y, u32 c) { return c == 3 ? 255.0 : 255.0 - frame[(y * kEffectImageSize + x) * 4 + c]; }),
            0u)
      << "channels off the computed negative";
  zemtest::ExpectGolden(ZEM_GOLDEN_DIR, "effect_invert", image);
  // The slot is emptied before the instance is destroyed, so the display keeps no pointer to it.
  d.AFX_SetHLSL(0, nullptr);
  instance->Destroy();
}

TEST_F(EffectImage, ACrossFadeAtOneHalfBlendsTheCaptureOverTheFrame) {
  K3D_S& d = Start();
  K3D_tt_ViewPoint vp{};
  vp.u32_Kind = K3D_kViewPointAlways;
  vp.f32_CrossFade = 0.5f;
  d.VP_SetViewPoints(&vp);
  ASSERT_EQ(d.VP_b_IsGlobalCrossFadeSet(), 1u);
  EXPECT_EQ(vp.po_Target, nullptr);  // the engine's record holds no display target
  EXPECT_EQ(d.pt_GetViewPoint()->po_Target, d.mpo_CrossFadeTarget);
  const std::vector<u8> frame = Pattern(0), capture = Pattern(1);
  d.Render_BeginScene();
  Fill(mpo_Frame, frame, 0);
  Fill(d.mpo_CrossFadeTarget, capture, 1);
  K3D_RenderContext* context = d.RenderContext_pt_Alloc();
  ASSERT_NE(context, nullptr);
  // The blend lands in colour buffer 0 of the current render context, so the frame is bound here
  // and the context is popped once the blend is done.
  context->SetColorBuffer(0, mpo_Frame, 0, 0);
  d.RenderContext_Set();
  d.VP_GlobalCrossFadeEndRender();
  d.RenderContext_UnsetAndPop();
  d.Render_EndScene();
  // Ending the render uses the fade up: the flag and the viewpoint's target are both cleared, and
  // a further fade needs VP_SetViewPoints again.
  EXPECT_EQ(d.VP_b_IsGlobalCrossFadeSet(), 0u);
  EXPECT_EQ(d.pt_GetViewPoint()->po_Target, nullptr);
  // Blend factor 127 (trunc(0.5 * 255)) in every channel: capture * 127/255
  // + frame * 128/255.
  const gfx::SurfaceImage image = Frame();
  ASSERT_EQ(image.rows, kEffectImageSize);
  EXPECT_EQ(u32_Wrong(image,
                      [&](u32 x, u32 y, u32 c) {
                        // At pixel (0, 0) blue is 3 in the frame and 43 in the capture, so the
                        // expected value is 43 * 127 / 255 + 3 * 128 / 255, about 22.9.
                        const size_t i = (y * kEffectImageSize + x) * 4 + c;
                        return capture[i] * 127.0 / 255.0 + frame[i] * 128.0 / 255.0;
                      }),
            0u)
      << "channels off the computed blend";
  zemtest::ExpectGolden(ZEM_GOLDEN_DIR, "effect_crossfade", image);
}

}  // namespace
