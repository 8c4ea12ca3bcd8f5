// A post effect drawn on the rasterizing device as a pass script would draw
// it: passes looked up by name, their fScaleX/fScaleY and QuadDivide
// annotations shaping user-pointer quads, inside Begin/BeginPass/EndPass/End.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx_soft/soft_test_support.h"

namespace {

using namespace gfx;
using x::Handle;

// VS hands the position through untouched, so the quads built below are already in clip space.
// Copy samples the scene with point filtering; Add outputs Glow times t.x, a ramp from black at
// the left edge to (0.25, 0.125, 0) at the right, and ONE/ONE blending adds it to what Copy left.
const char* kPostEffect = R"(
texture SceneTexture;
sampler2D Scene = sampler_state {
  Texture = <SceneTexture>; MinFilter = POINT; MagFilter = POINT; AddressU = CLAMP; AddressV = CLAMP;
};
float4 Glow = {0.25, 0.125, 0, 0};
struct V { float4 p : POSITION; float2 t : TEXCOORD0; };
V VS(float4 p : POSITION, float2 t : TEXCOORD0) { V o; o.p = p; o.t = t; return o; }
float4 PSCopy(float2 t : TEXCOORD0) : COLOR0 { return tex2D(Scene, t); }
float4 PSAdd(float2 t : TEXCOORD0) : COLOR0 { return Glow * t.x; }

technique PostEffect < string Script = "Pass=Copy;Pass=Add;"; > {
  pass Copy < string Script = "Draw=Buffer;"; float fScaleX = 0.5; > {
    VertexShader = compile vs_3_0 VS();
    PixelShader = compile ps_3_0 PSCopy();
    CullMode = NONE;
    ZEnable = FALSE;
  }
  pass Add < string Script = "Draw=Buffer;"; int QuadDivide = 4; float fScaleY = 0.75; > {
    VertexShader = compile vs_3_0 VS();
    PixelShader = compile ps_3_0 PSAdd();
    CullMode = NONE;
    ZEnable = FALSE;
    AlphaBlendEnable = TRUE;
    SrcBlend = ONE;
    DestBlend = ONE;
  }
}
)";

class EffectImage : public softtest::SoftTest {};

TEST_P(EffectImage, ScriptEffectPassesByNameMatchTheirGolden) {
  x::Effect* e = nullptr;
  x::Buffer* errors = nullptr;
  ASSERT_EQ(x::CreateEffect(&D(), kPostEffect, static_cast<u32>(std::strlen(kPostEffect)), nullptr, nullptr, 0, nullptr,
                            &e, &errors),
            Ok);
  ASSERT_EQ(errors, nullptr);
  const Handle technique = e->GetTechniqueByName("PostEffect");
  const char* script = nullptr;
  ASSERT_EQ(e->GetString(e->GetAnnotationByName(technique, "Script"), &script), Ok);
  EXPECT_STREQ(script, "Pass=Copy;Pass=Add;");

  // An 8x8 scene of coloured checks.
  Texture* scene = nullptr;
  ASSERT_EQ(D().CreateTexture(8, 8, 1, 0, Format::A8R8G8B8, Pool::Managed, &scene, nullptr), Ok);
  LockedRect locked{};
  ASSERT_EQ(scene->LockRect(0, &locked, nullptr, 0), Ok);
  for (u32 y = 0; y < 8; ++y)
    for (u32 x = 0; x < 8; ++x) {
      // Pitch counts bytes, so the row is found on a byte pointer before the cast to 32-bit
      // texels.
      u32* row = reinterpret_cast<u32*>(static_cast<u8*>(locked.pBits) + y * locked.Pitch);
      // Checks are two texels wide and high. On the other checks red drops by 0x10 per column: x =
      // 5, y = 0 gives 0xFF90A020. At x = 7 red is still 0x70, so the subtraction never borrows
      // from alpha.
      row[x] = ((x / 2 + y / 2) % 2 != 0) ? 0xFF2060C0u : 0xFFE0A020u - x * 0x00100000u;
    }
  ASSERT_EQ(scene->UnlockRect(0), Ok);
  ASSERT_EQ(e->SetTexture(e->GetParameterByName(0, "SceneTexture"), scene), Ok);
  // Copy covers only the left half, so this grey stays visible on the right and is what Add
  // brightens there.
  ASSERT_EQ(D().Clear(0, nullptr, Clear::Target, 0xFF101010u, 1.0f, 0), Ok);
  Declare({{0, 0, DeclType::Float4, 0, DeclUsage::Position, 0}, {0, 16, DeclType::Float2, 0, DeclUsage::TexCoord, 0}});

  u32 passes = 0;
  ASSERT_EQ(e->Begin(&passes, 0), Ok);
  ASSERT_EQ(passes, 2u);
  for (const char* name : {"Copy", "Add"}) {
    SCOPED_TRACE(name);
    const Handle wanted = e->GetPassByName(technique, name);
    ASSERT_NE(wanted, x::kNullHandle);
    // BeginPass takes an index, not a handle, so the pass found by name is searched for again by
    // position. The value passes means not found, which the assertion below catches.
    u32 index = passes;
    for (u32 i = 0; i < passes; ++i)
      if (e->GetPass(technique, i) == wanted) index = i;
    ASSERT_LT(index, passes);
    // Used when a pass lacks the annotation: Copy has neither fScaleY nor QuadDivide, and Add has
    // no fScaleX.
    f32 scaleX = 1.0f, scaleY = 1.0f;
    i32 divide = 1;
    if (const Handle a = e->GetAnnotationByName(wanted, "fScaleX")) {
      ASSERT_EQ(e->GetFloat(a, &scaleX), Ok);
    }
    if (const Handle a = e->GetAnnotationByName(wanted, "fScaleY")) {
      ASSERT_EQ(e->GetFloat(a, &scaleY), Ok);
    }
    if (const Handle a = e->GetAnnotationByName(wanted, "QuadDivide")) {
      ASSERT_EQ(e->GetInt(a, &divide), Ok);
    }
    // Clip-space quad at z = 1, counter-clockwise; the scales move the right
    // and bottom edges, texture coordinates stay whole.
    const f32 left = -1.0f, top = 1.0f;
    // Copy gets right = -1 + 2 * 0.5 = 0 and bottom = -1, the left half. Add gets right = 1 and
    // bottom = 1 - 2 * 0.75 = -0.5, the top three quarters.
    const f32 right = left + 2.0f * scaleX, bottom = top - 2.0f * scaleY;
    std::vector<f32> vertices;
    const u32 n = static_cast<u32>(divide);
    auto corner = [&](u32 i, u32 j) {
      const f32 u = static_cast<f32>(i) / static_cast<f32>(n), v = static_cast<f32>(j) / static_cast<f32>(n);
      // Six floats per vertex, x y z w u v, matching the declaration's Float4 at byte 0 and Float2
      // at byte 16. For Add, corner(2, 4) has u = 0.5 and v = 1 and lands at (0, -0.5).
      vertices.insert(vertices.end(), {left + (right - left) * u, top + (bottom - top) * v, 1.0f, 1.0f, u, v});
    };
    for (u32 j = 0; j < n; ++j)
      for (u32 i = 0; i < n; ++i) {
        // Two triangles per cell, sharing the diagonal from its top left to its bottom right
        // corner.
        corner(i, j);
        corner(i, j + 1);
        corner(i + 1, j + 1);
        corner(i, j);
        corner(i + 1, j + 1);
        corner(i + 1, j);
      }
    ASSERT_EQ(e->BeginPass(index), Ok);
    // Copy draws 2 triangles, Add 2 * 4 * 4 = 32 from 96 vertices. The draw has to sit between
    // BeginPass and EndPass to get that pass's shaders and blend states.
    ASSERT_EQ(DrawUP(Prim::TriangleList, 2 * n * n, vertices, 6), Ok);
    ASSERT_EQ(e->EndPass(), Ok);
  }
  ASSERT_EQ(e->End(), Ok);
  softtest::ExpectGolden("effect_post", Read(BackBuffer()));
  EXPECT_EQ(e->Release(), 0u);
  scene->Release();
}

SOFT_TEST_BOTH_WAYS(EffectImage);

}  // namespace
