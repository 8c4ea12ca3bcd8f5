// Post-process scripts run over a 32 x 32 frame: on the recording device,
// what each script draws (into which target, from which texture, with which
// loop index and quad); on the rasterizing device, an invert-then-blur
// script against its golden and a computed image.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/golden_image.h"
#include "display_fixture.h"
#include "driver/grd_texture.h"
#include "visual/materials/k3d_hlsl.h"
#include "visual/materials/k3d_hlsl_instance.h"
#include "visual/k3d_render_target.h"

namespace {

// Both sides of the frame. The Texel step in kInvertBlur, 0.03125, is one over this value and has
// to change with it.
constexpr u32 kSize = 32;

// The passes every technique of the recording tests has: p0 copies the
// source and adds the loop index (pixel constant 3); grid is drawn
// subdivided 100 times; scaled has its right edge at half the width.
constexpr const char* kPasses = R"(
  pass p0 { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); CullMode = NONE; ZEnable = FALSE; }
  pass grid < int QuadDivide = 100; > {
    VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); CullMode = NONE; ZEnable = FALSE; }
  pass scaled < float fScaleX = 0.5; > {
    VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); CullMode = NONE; ZEnable = FALSE; }
)";

// Shared by all techniques of the recording tests. LoopIdx sits in pixel constant 3, where Run
// reads it back, and the scripts name Count as a loop count and Zero in a break condition.
constexpr const char* kHead = R"(
texture SceneTexture;
texture Src;
texture Texture4x4DownSample0;
float LoopIdx : register(c3);
int Count = 2;
float Zero = 0.0;
sampler2D SrcS = sampler_state { Texture = <Src>; MinFilter = POINT; MagFilter = POINT; AddressU = CLAMP; AddressV = CLAMP; };
struct V { float4 p : POSITION; float2 t : TEXCOORD0; };
V VS(float4 p : POSITION, float2 t : TEXCOORD0) { V o; o.p = p; o.t = t; return o; }
float4 PS(float2 t : TEXCOORD0) : COLOR0 { return tex2D(SrcS, t) + LoopIdx; }
)";

struct ScriptCase {
  const char* technique;
  const char* script;
  // Each effect draw as target<source:loop index; M main, 0 and 1 the swap
  // targets, D a down-sample target. Copies of the main target are
  // target<M without index.
  std::vector<std::string> draws;
};

// A case's place in this table is its technique index, since EffectText writes the techniques in
// the same order. The rows also fix less plain rules: CopyBackBuffer without a number fills target
// 0; a loop of 25 draws once with index 0, while loops of 3 and 2 count from 1; a last command
// without a semicolon is not run; a pass before a source is chosen draws nothing; and after a
// break the pass behind LoopEnd is not drawn either.
const std::vector<ScriptCase>& Cases() {
  static const std::vector<ScriptCase> cases = {
      {"Copy", "RenderColorTarget0=Src;Pass=p0;", {"0<M", "M<0:0"}},
      {"CopyToTex1", "CopyBackBuffer=1;RenderColorTarget0=Src;SetTex1ToBack;Pass=p0;", {"1<M", "M<1:0"}},
      {"Loop3", "CopyBackBuffer=1;RenderColorTarget0=Src;LoopByCount=3;LoopGetIndex=LoopIdx;Pass=p0;LoopEnd;",
       {"1<M", "M<0:1", "M<0:2", "M<0:3"}},
      {"Loop25", "CopyBackBuffer=1;RenderColorTarget0=Src;LoopByCount=25;LoopGetIndex=LoopIdx;Pass=p0;LoopEnd;",
       {"1<M", "M<0:0"}},
      {"LoopParam", "CopyBackBuffer=1;RenderColorTarget0=Src;LoopByCount=Count;LoopGetIndex=LoopIdx;Pass=p0;LoopEnd;",
       {"1<M", "M<0:1", "M<0:2"}},
      {"Unended", "CopyBackBuffer=1;RenderColorTarget0=Src;Pass=p0", {"1<M"}},
      {"NoSource", "CopyBackBuffer=1;Pass=p0;RenderColorTarget0=Src;Pass=p0;", {"1<M", "M<0:0"}},
      {"Swap", "CopyBackBuffer;RenderColorTarget0=Src;RenderInSwapBuffer;Pass=p0;Pass=p0;RenderInBackBuffer;Pass=p0;",
       {"0<M", "1<0:0", "0<1:0", "M<0:0"}},
      {"Break",
       "CopyBackBuffer=1;RenderColorTarget0=Src;LoopByCount=5;LoopGetIndex=LoopIdx;BreakLoopif=minussulus>Zero;"
       "Pass=p0;LoopEnd;Pass=p0;",
       {"1<M", "M<0:1"}},
      {"Down",
       "CopyBackBuffer=1;RenderColorTarget0=Src;RenderIn4X4DownSample0;Pass=p0;RenderIn4X4DownSample0;Pass=p0;"
       "RenderIn4X4DownSample1;Pass=p0;",
       {"1<M", "D<0:0", "D<0:0", "D<0:0"}},
      {"Grid", "CopyBackBuffer=1;RenderColorTarget0=Src;Pass=grid;", {"1<M", "M<0:0"}},
      {"Scaled", "CopyBackBuffer=1;RenderColorTarget0=Src;Pass=scaled;", {"1<M", "M<0:0"}},
  };
  return cases;
}

std::string EffectText() {
  std::string text = kHead;
  for (const ScriptCase& c : Cases())
    text += std::string("technique ") + c.technique + " < string Script = \"" + c.script + "\"; > {" + kPasses + "}\n";
  return text;
}

// Swaps the display's main target for one of 32 x 32 while a test runs. Start sets up the display,
// targets, effect and instance and has to come before Run, which uses all of them.
class ShaderScriptTest : public k3dtest::DisplayFixture {
 protected:
  ShaderScriptTest() : DisplayFixture(kSize, kSize) {}

  // The display at 32 x 32 with its main and swap targets, and the effect.
  K3D_S& Start(const gfx::DeviceConfig& config, const std::string& effect) {
    K3D_S& d = Create(config);
    d.SetScreenWidth(kSize);
    d.SetScreenHeight(kSize);
    d.AssignViewport(0.0f, 0.0f, 1.0f, 1.0f);
    for (K3D_texture** slot : {&mpo_Main, &d.mapo_SwapTargets[0], &d.mapo_SwapTargets[1]}) {
      *slot = d.mpo_RenderTargets->po_GetRenderTarget(K3D_kRT_MainSwap, 0, kSize, kSize, 0, 0x10800, slot);
      EXPECT_NE(*slot, nullptr);
    }
    mpo_Held = d.mpo_MainTarget;
    d.mpo_MainTarget = mpo_Main;
    std::string errors;
    EXPECT_EQ(mo_Effect.b_Create(effect.data(), static_cast<u32>(effect.size()), &errors), 1u) << errors;
    mo_Instance.po_HLSL = &mo_Effect;
    return d;
  }
  // The display gets its own main target back before the base class takes it down, and the effect
  // is released while the display still exists. A test that never got a display skips the first
  // step.
  void TearDown() override {
    if (mpo_Display != nullptr) {
      mpo_Display->mpo_MainTarget = mpo_Held;
      mpo_Display->mapo_SwapTargets[0] = mpo_Display->mapo_SwapTargets[1] = nullptr;
    }
    mo_Effect.Release();
    DisplayFixture::TearDown();
  }

  // The texture's letter in the draw descriptions.
  char Letter(u32 id, bool surface) {
    // The order matches the letters M01 below. A target is known by its surface and a source by
    // its texture, two different device objects of the same K3D_texture.
    const K3D_texture* named[3] = {mpo_Main, mpo_Display->mapo_SwapTargets[0], mpo_Display->mapo_SwapTargets[1]};
    for (u32 i = 0; i < 3; ++i) {
      GRD_BaseTexture* t = named[i]->mpo_DeviceTexture;
      const gfx::Object* o = surface ? static_cast<gfx::Object*>(t->po_GetSurface())
                                     : static_cast<gfx::Object*>(t->po_GetDeviceTexture());
      if (Trace().objectId(o) == id) return "M01"[i];
    }
    // D says only that the object is none of the three, so the down-sample test compares the
    // target ids as well.
    return 'D';
  }
  // Runs technique t and describes its draws.
  std::vector<std::string> Run(u8 t, std::vector<gfx::DrawRecord>* records = nullptr) {
    gfx::x::Effect* effect = mo_Effect.po_GetEffect();
    // The effect keeps its parameter values between runs, so the index left by an earlier loop
    // would show in passes drawn outside a loop.
    effect->SetFloat(effect->GetParameterByName(gfx::x::kNullHandle, "LoopIdx"), 0.0f);
    Trace().clearTrace();
    mo_Instance.u8_Technique = t;
    mpo_Display->Render_BeginScene();
    mo_Instance.Execute();
    // Read before Render_EndScene, so that nothing it might draw is counted.
    const std::vector<gfx::DrawRecord> all = Trace().draws();
    for (const gfx::TraceMessage& m : Trace().errors()) ADD_FAILURE() << m.text;
    mpo_Display->Render_EndScene();
    std::vector<std::string> out;
    for (const gfx::DrawRecord& r : all) {
      if (r.op != gfx::Op::DrawPrimitiveUP) continue;
      std::string d = {Letter(r.targets[0], true), '<', Letter(r.textures[0], false)};
      // 24 bytes are the six floats of an effect quad's vertex: x, y, z, colour, u, v. Copies of
      // the main target have another vertex size, so they get no index and stay out of records. A
      // pass in round 2 that draws swap target 0 into the main one gives M<0:2.
      if (r.userStride == 24) {
        d += ":" + std::to_string(static_cast<int>(r.psFloat[3][0]));
        if (records != nullptr) records->push_back(r);
      }
      out.push_back(d);
    }
    return out;
  }

  K3D_texture* mpo_Main = nullptr;
  K3D_texture* mpo_Held = nullptr;
  K3D_HLSL mo_Effect;
  K3D_HLSL_Instance mo_Instance;
};

// The quad's clip positions: X(u) = (u - 0.5 / 32) * 2 - 1, Y(v) = (1 - v +
// 0.5 / 32) * 2 - 1.
f32 QuadX(f32 u) { return (u - 0.5f / kSize) * 2.0f - 1.0f; }
// v runs down while clip y runs up, and both axes are moved by half a pixel, 0.5 / 32 = 0.015625.
// X goes from -1.03125 to 0.96875 and Y from 1.03125 to -0.96875.
f32 QuadY(f32 v) { return (1.0f - v + 0.5f / kSize) * 2.0f - 1.0f; }

std::vector<f32> Floats(const gfx::DrawRecord& r) {
  std::vector<f32> f(r.userVertices.size() / 4);
  std::memcpy(f.data(), r.userVertices.data(), f.size() * 4);
  return f;
}

TEST_F(ShaderScriptTest, ScriptsDrawTheirPassesIntoTheChosenTargets) {
  Start(NullConfig(), EffectText());
  for (u8 t = 0; t < Cases().size(); ++t) {
    const ScriptCase& c = Cases()[t];
    // Copied into a string, because the pointer would show the changed text if the run altered the
    // script in place.
    const std::string before = mo_Effect.pz_GetScript(t);
    EXPECT_EQ(before, c.script);
    EXPECT_EQ(Run(t), c.draws) << c.technique;
    EXPECT_EQ(std::string(mo_Effect.pz_GetScript(t)), before) << c.technique;
  }
}

TEST_F(ShaderScriptTest, QuadsFollowTheViewportScaleAndSubdivision) {
  Start(NullConfig(), EffectText());
  auto index = [](const char* name) {
    for (u8 t = 0; t < Cases().size(); ++t)
      if (std::string(Cases()[t].technique) == name) return t;
    return u8{255};
  };
  // The fan: left-top, left-bottom, right-bottom, right-top; z 1, colour
  // white, the texture coordinates of the whole frame.
  std::vector<gfx::DrawRecord> draws;
  Run(index("Copy"), &draws);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].primitive, gfx::Prim::TriangleFan);
  EXPECT_EQ(draws[0].primitiveCount, 2u);
  std::vector<f32> f = Floats(draws[0]);
  ASSERT_EQ(f.size(), 24u);
  // With all bits set a float is not a number and never equals itself, so the colour is compared
  // by its bytes and not by value.
  const f32 white = [] {
    const u32 w = 0xFFFFFFFFu;
    f32 v;
    std::memcpy(&v, &w, 4);
    return v;
  }();
  // Six floats for each of the four corners. The zero in fourth place is a filler: the loop
  // compares that slot with white instead.
  const f32 expected[24] = {QuadX(0), QuadY(0), 1, 0, 0, 0, QuadX(0), QuadY(1), 1, 0, 0, 1,
                            QuadX(1), QuadY(1), 1, 0, 1, 1, QuadX(1), QuadY(0), 1, 0, 1, 0};
  for (u32 i = 0; i < 24; ++i) {
    if (i % 6 == 3) {
      EXPECT_EQ(std::memcmp(&f[i], &white, 4), 0) << i;
    } else {
      EXPECT_FLOAT_EQ(f[i], expected[i]) << i;
    }
  }
  // The scissor covers the viewport.
  EXPECT_EQ(draws[0].scissor.right, static_cast<i32>(kSize));

  // fScaleX 0.5 moves the right edge only, not its texture coordinates.
  draws.clear();
  Run(index("Scaled"), &draws);
  ASSERT_EQ(draws.size(), 1u);
  f = Floats(draws[0]);
  // Vertex 2, the right-bottom one, starts at 2 * 6 = 12, and its u is at 12 + 4 = 16. At half the
  // width its x is QuadX(0.5) = -0.03125.
  EXPECT_FLOAT_EQ(f[12], QuadX(0.5f));
  EXPECT_FLOAT_EQ(f[16], 1.0f);
  EXPECT_FLOAT_EQ(f[0], QuadX(0));

  // QuadDivide 100 draws a 64 x 64 grid in one triangle list.
  draws.clear();
  Run(index("Grid"), &draws);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].primitive, gfx::Prim::TriangleList);
  EXPECT_EQ(draws[0].primitiveCount, 2u * 64 * 64);
  f = Floats(draws[0]);
  ASSERT_EQ(f.size(), 64u * 64 * 6 * 6);
  const f32 step = (QuadX(1) - QuadX(0)) / 64;
  // First cell: near-near, near-far, far-far, near-near, far-far, far-near.
  EXPECT_FLOAT_EQ(f[6 * 1 + 1], QuadY(0) + (QuadY(1) - QuadY(0)) / 64);
  EXPECT_FLOAT_EQ(f[6 * 2 + 0], QuadX(0) + step);
  EXPECT_FLOAT_EQ(f[6 * 5 + 4], 1.0f / 64);
  // The last vertex (far x, near y of the last cell) ends near the right edge.
  EXPECT_NEAR(f[f.size() - 6], QuadX(1), 1e-4);
  // The last float is the v of the last vertex, which lies on the near side of row 63.
  EXPECT_NEAR(f[f.size() - 1], 63.0f / 64, 1e-5);
}

TEST_F(ShaderScriptTest, DownSampleTargetsAreMadeOnceAndGivenBack) {
  K3D_S& d = Start(NullConfig(), EffectText());
  u8 down = 0;
  while (std::string(Cases()[down].technique) != "Down") ++down;
  // Taken after Start, so the main and swap targets are already in the count.
  const u32 before = d.mpo_RenderTargets->u32_GetTotal();
  std::vector<gfx::DrawRecord> draws;
  Run(down, &draws);
  ASSERT_EQ(draws.size(), 3u);
  // Two targets of a quarter of the frame; the first one serves twice.
  EXPECT_EQ(d.mpo_RenderTargets->u32_GetTotal(), before + 2);
  EXPECT_EQ(draws[0].targets[0], draws[1].targets[0]);
  EXPECT_NE(draws[1].targets[0], draws[2].targets[0]);
  EXPECT_EQ(draws[0].viewport.Width, kSize / 4);
  // Given back: a second run reuses them.
  Run(down);
  // An unchanged total means that no new targets were made, the ones of the first run being free
  // again.
  EXPECT_EQ(d.mpo_RenderTargets->u32_GetTotal(), before + 2);
}

TEST_F(ShaderScriptTest, NothingRunsWithoutEffectScriptOrTargets) {
  K3D_S& d = Start(NullConfig(), EffectText());
  // An index past the count runs the last technique.
  EXPECT_EQ(Run(static_cast<u8>(Cases().size())), Cases().back().draws);
  K3D_texture* swap = d.mapo_SwapTargets[1];
  // Technique 0 draws with swap target 0 alone, and still nothing runs while target 1 is missing:
  // both have to be there.
  d.mapo_SwapTargets[1] = nullptr;
  EXPECT_TRUE(Run(0).empty());
  d.mapo_SwapTargets[1] = swap;
  mo_Instance.po_HLSL = nullptr;
  EXPECT_TRUE(Run(0).empty());
}

// ---- On the rasterizing device

constexpr const char* kInvertBlur = R"(
texture Src;
sampler2D SrcS = sampler_state { Texture = <Src>; MinFilter = POINT; MagFilter = POINT; MipFilter = NONE;
                                 AddressU = CLAMP; AddressV = CLAMP; };
float2 Texel = {0.03125, 0.03125};
struct V { float4 p : POSITION; float2 t : TEXCOORD0; };
V VS(float4 p : POSITION, float2 t : TEXCOORD0) { V o; o.p = p; o.t = t; return o; }
float4 PSInvert(float2 t : TEXCOORD0) : COLOR0 { float4 c = tex2D(SrcS, t); return float4(1.0 - c.rgb, 1.0); }
float4 PSBlur(float2 t : TEXCOORD0) : COLOR0 {
  return (tex2D(SrcS, t + float2(Texel.x, 0.0)) + tex2D(SrcS, t - float2(Texel.x, 0.0)) +
          tex2D(SrcS, t + float2(0.0, Texel.y)) + tex2D(SrcS, t - float2(0.0, Texel.y))) * 0.25;
}
technique InvertBlur < string Script = "RenderColorTarget0=Src;RenderInSwapBuffer;Pass=invert;RenderInBackBuffer;Pass=blur;"; > {
  pass invert { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PSInvert(); CullMode = NONE; ZEnable = FALSE; }
  pass blur { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PSBlur(); CullMode = NONE; ZEnable = FALSE; }
}
)";

// The frame is copied into the main target, the script inverts it into a swap target and blurs
// that back into the main one, which is then read and compared with a computed mean and with a
// stored golden.
TEST_F(ShaderScriptTest, InvertThenBlurMatchesItsGoldenAndTheComputedImage) {
  K3D_S& d = Start(SoftConfig(), kInvertBlur);
  // A frame whose every pixel differs from its neighbours.
  std::vector<u8> frame(kSize * kSize * 4);
  for (u32 y = 0; y < kSize; ++y)
    for (u32 x = 0; x < kSize; ++x) {
      u8* p = &frame[(y * kSize + x) * 4];
      // The first two channels stay within a byte, up to 31 * 8 + 3 = 251 and 31 * 7 + 11 = 228.
      // The third is cut to its low eight bits: x = 31, y = 0 gives 155 * 3 = 465, kept as 209.
      p[0] = static_cast<u8>(x * 8 + 3);
      p[1] = static_cast<u8>(y * 7 + 11);
      p[2] = static_cast<u8>(((x * 5) ^ (y * 3)) * 3);
      p[3] = 0xFF;
    }
  K3D_texture source;
  source.mu16_Width = source.mu16_Height = kSize;
  source.mpo_DeviceTexture = GRD_po_CreateTexture(kSize, kSize, 0, 1, GRD_kTexture_DeviceTexture);
  ASSERT_NE(source.mpo_DeviceTexture, nullptr);
  GRD_tt_TextureLockInfo lock(0, 0, 0);
  ASSERT_NE(source.mpo_DeviceTexture->b_Lock(&lock), 0u);
  // Row by row, since the pitch of the locked texture can be more than the 128 bytes of a row.
  for (u32 y = 0; y < kSize; ++y)
    std::memcpy(static_cast<u8*>(lock.p_Data) + y * lock.u32_Pitch, &frame[y * kSize * 4], kSize * 4);
  source.mpo_DeviceTexture->Unlock(lock);
  d.Render_BeginScene();
  d.CopyTexture(&source, mpo_Main);
  mo_Instance.u8_Technique = 0;
  mo_Instance.Execute();
  d.Render_EndScene();
  gfx::SurfaceImage image = Trace().readSurface(mpo_Main->mpo_DeviceTexture->po_GetSurface());
  ASSERT_EQ(image.rows, kSize);

  // Inverted, then each pixel the mean of its four neighbours (clamped at
  // the edges); alpha stays whole.
  auto inverted = [&](i32 x, i32 y, u32 c) {
    // Repeats the sampler's CLAMP: the left neighbour of x = 0 is x = 0 itself.
    x = std::min(std::max(x, 0), static_cast<i32>(kSize) - 1);
    y = std::min(std::max(y, 0), static_cast<i32>(kSize) - 1);
    return c == 3 ? 255.0 : 255.0 - frame[(static_cast<u32>(y) * kSize + static_cast<u32>(x)) * 4 + c];
  };
  u32 wrong = 0;
  for (u32 y = 0; y < kSize; ++y)
    for (u32 x = 0; x < kSize; ++x)
      for (u32 c = 0; c < 4; ++c) {
        const i32 xi = static_cast<i32>(x), yi = static_cast<i32>(y);
        const double mean = (inverted(xi - 1, yi, c) + inverted(xi + 1, yi, c) + inverted(xi, yi - 1, c) +
                             inverted(xi, yi + 1, c)) /
                            4.0;
        const u8 got = image.bytes[y * image.pitch + x * 4 + c];
        // One step of tolerance for rounding: the mean of four values can end in .25, .5 or .75,
        // while the image holds whole bytes.
        if (std::fabs(got - mean) > 1.0) ++wrong;
      }
  EXPECT_EQ(wrong, 0u) << "channels off the computed invert-then-blur";
  zemtest::ExpectGolden(ZEM_GOLDEN_DIR, "script_invert_blur", image);

  // The driver is told first, while the texture is still alive. After the release the pointer is
  // cleared, so that source goes out of scope without referring to it.
  GRD_gpo_Driver->ForgetTexture(source.mpo_DeviceTexture);
  source.mpo_DeviceTexture->Release();
  source.mpo_DeviceTexture = nullptr;
}

}  // namespace
