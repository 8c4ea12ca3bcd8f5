// The draw set-up of the multi-texture family on the recording device: one
// row per case, each checking the registers, samplers, technique, macros
// and presets a draw after BeforeDraw sees; the colour-adjust modifier
// around those draws.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "display_fixture.h"
#include "driver/grd_driver.h"
#include "math/math_matrix44.h"
#include "visual/k3d_material_multitex.h"
#include "visual/k3d_renderer.h"
#include "visual/k3d_uv_modifier.h"
#include "visual/k3d_visual_instance.h"
#include "visual/materials/k3d_texture.h"

namespace {

// Registers hold colours as floats from 0 to 1 with the lowest byte first, so expectations are
// written as byte / k255. A layer colour of 0x80FF4020 is expected as {0x20, 0x40, 0xFF, 0x80} /
// 255, the top byte landing in the fourth component.
constexpr f32 k255 = 255.0f;

// What a draw saw, with the driver's state right after BeforeDraw.
struct Seen {
  gfx::DrawRecord draw{};
  const GRD_tt_StateShadow* shadow = nullptr;
  gfx::VertexShader* vs = nullptr;
  gfx::PixelShader* ps = nullptr;
  GRD_BaseTexture* stages[16] = {};
  GRD_BlendState* blend = nullptr;
  GRD_DepthStencilState* depth = nullptr;
};

// Holds the textures and the visual instance as members, because the display and the templates
// keep plain pointers to them during a draw. Tests configure a template and the display, call
// Draw, and compare the returned Seen, which stays valid after the driver's state has moved on.
class MultiTexDraw : public k3dtest::DisplayFixture {
 protected:
  void SetUp() override {
    DisplayFixture::SetUp();
    K3D_S& d = Create();
    // Baseline draw mask, under which the table expects technique 0. Cases that add 0x200, or
    // 0x200 and 0x400, expect techniques 1 and 2 instead.
    d.SetDrawCurrentMask(0x20 | 0x4000);
    for (K3D_texture* t : {&mo_Base, &mo_Second, &mo_Other, &mo_Indirect, &mo_LightMap, &mo_Ramp})
      ASSERT_FALSE(k3dtest::MakePatternTexture(t).empty());
    // The pattern textures are made first and the format is overwritten afterwards. Only mo_Base
    // gets this value, so a case that needs a base texture which is not A8 uses mo_Other.
    mo_Base.mu8_Format = 17;  // A8
  }
  void TearDown() override {
    mo_Instance.mpo_Lightmap = nullptr;  // the test's texture, not the instance's
    // SetUp may have stopped before a display existed, hence the null test. The textures are
    // released here, while the display is still there to do it, and the base class tears down
    // last.
    if (mpo_Display != nullptr) {
      mpo_Display->mpo_CurrentVisualInstance = nullptr;
      for (K3D_texture* t : {&mo_Base, &mo_Second, &mo_Other, &mo_Indirect, &mo_LightMap, &mo_Ramp})
        mpo_Display->TexReleaseDevice(t);
    }
    DisplayFixture::TearDown();
  }

  // Runs one complete draw in a scene of its own. The driver's state is copied between BeforeDraw
  // and the quad, because AfterDraw may change it again; the template itself can be inspected once
  // this returns, to see what AfterDraw put back.
  Seen Draw(K3D_material_template& t) {
    Seen s;
    mpo_Display->Render_BeginScene();
    t.BeforeDraw();
    const GRD_tt_StateShadow& shadow = GRD_gpo_Driver->t_GetShadow();
    s.vs = shadow.po_VertexShader;
    s.ps = shadow.po_PixelShader;
    // Copied pointer by pointer, since the shadow is a live reference that later draws and Pair
    // will change.
    for (u32 i = 0; i < 16; ++i) s.stages[i] = shadow.apo_PixelTextures[i];
    s.blend = shadow.po_Blend;
    s.depth = shadow.po_DepthStencil;
    mpo_Display->DrawFullScreenQuad();
    t.AfterDraw();
    mpo_Display->Render_EndScene();
    const std::vector<gfx::DrawRecord> draws = Trace().draws();
    EXPECT_FALSE(draws.empty());
    // The quad is the last draw recorded, so the final record is the one wanted. With no records
    // the expectation above has already failed and a default record is returned, which lets the
    // caller carry on without reading past the end.
    if (!draws.empty()) s.draw = draws.back();
    return s;
  }
  // The pair the driver picks for that technique and macro mask.
  std::pair<gfx::VertexShader*, gfx::PixelShader*> Pair(const K3D_WiiMatTemplate_kind& kind, u32 technique, u32 macros) {
    // This really switches the driver's technique, so Pair disturbs the live state. Callers
    // therefore compare it with pointers already copied into a Seen. The same mask is passed for
    // both mask arguments.
    GRD_gpo_Driver->SetTechnique(kind.mo_Effect, kind.mao_Techniques[technique], macros, macros);
    const GRD_tt_StateShadow& shadow = GRD_gpo_Driver->t_GetShadow();
    return {shadow.po_VertexShader, shadow.po_PixelShader};
  }
  // Finds the expected shaders by asking the driver again, rather than naming them. Checking the
  // opposite MULTITEX setting as well ensures that a match means something: if both settings gave
  // the same pixel shader, the last expectation would fail.
  void ExpectTechnique(const Seen& s, const K3D_WiiMatTemplate_kind& kind, u32 technique, bool multitex) {
    // A zero macro would make both masks below equal and the comparison meaningless. The assertion
    // leaves this helper only; the calling check continues.
    ASSERT_NE(kind.mu32_MultiTexMacro, 0u) << "the effect declares MULTITEX";
    const u32 global = mpo_Display->u32_GetGlobalMacroMask();
    const auto wanted = Pair(kind, technique, global | (multitex ? kind.mu32_MultiTexMacro : 0u));
    const auto other = Pair(kind, technique, global | (multitex ? 0u : kind.mu32_MultiTexMacro));
    // Without this, a draw with no pixel shader would match a lookup that also found none.
    EXPECT_NE(wanted.second, nullptr);
    EXPECT_EQ(s.vs, wanted.first);
    EXPECT_EQ(s.ps, wanted.second);
    EXPECT_NE(s.ps, other.second) << "the two permutations differ";
  }
  // The device texture expected at a sampler whose layer supplies nothing.
  GRD_BaseTexture* Default() { return mpo_Display->po_GetDefaultTexture()->mpo_DeviceTexture; }

  K3D_texture mo_Base, mo_Second, mo_Other, mo_Indirect, mo_LightMap, mo_Ramp;
  // One instance shared by the cases of the table, so a field set by one case is still set in the
  // next until it is overwritten.
  K3D_VisualInstance mo_Instance;
};

// Compares as many components as the caller lists, four at most. A want of {0.0f} therefore checks
// x alone and leaves y, z and w unchecked, which suits registers where only the first layers
// matter.
void ExpectVec(const f32* got, std::vector<f32> want, const std::string& what) {
  for (u32 c = 0; c < 4 && c < want.size(); ++c) {
    EXPECT_NEAR(got[c], want[c], 1e-6f) << what << " component " << c;
  }
}

// The cases run in order on a single display. Draw mask, glow switch, current instance and the
// instance's fields carry over from one to the next, so moving or inserting a case can change what
// later ones see.
TEST_F(MultiTexDraw, RegistersSamplersAndStatesPerCase) {
  K3D_S& d = *mpo_Display;
  struct Case {
    std::string name;
    // Builds the template and also sets the display and instance fields the case depends on. It
    // runs just before its own draw, not when the table is filled; otherwise the last case's
    // display settings would apply to the whole table.
    std::function<std::unique_ptr<K3D_material_WiiMultiTex>()> make;
    std::function<void(const Seen&, K3D_material_WiiMultiTex&)> check;
  };
  std::vector<Case> cases;

  cases.push_back({"one layer, A8 base, alpha test",
                   [&] {
                     auto t = std::make_unique<K3D_material_WiiSimpleTex>();
                     K3D_material_tt_TextureLayer& l = t->mast_Layers[0];
                     l.u32_Colour = 0x80FF4020;
                     l.u32_Flags |= 0x2 | 0x40 | 0x4;
                     l.po_BaseTexture = &mo_Base;
                     l.u8_AlphaMode = 1;
                     l.u8_AlphaRef = 128;
                     d.mpo_CurrentVisualInstance = nullptr;
                     return t;
                   },
                   [&](const Seen& s, K3D_material_WiiMultiTex& t) {
                     const gfx::DrawRecord& r = s.draw;
                     ExpectVec(r.psFloat[1], {0x20 / k255, 0x40 / k255, 1.0f, 0x80 / k255}, "PS c1");
                     ExpectVec(r.psFloat[5], {0.0f}, "PS c5: bit 6 inverted by the A8 base");
                     ExpectVec(r.psFloat[8], {1.0f}, "PS c8");
                     ExpectVec(r.psFloat[9], {1.0f}, "PS c9");
                     // Component i of c10 stands for layer i, here and in the cases below: 1 for a
                     // layer that is drawn, 0 for one that is off.
                     ExpectVec(r.psFloat[10], {1.0f, 0.0f, 0.0f, 0.0f}, "PS c10");
                     ExpectVec(r.psFloat[11], {0.0f}, "PS c11");
                     ExpectVec(r.psFloat[16], {0.0f, 0.0f, 0.0f, 0.0f}, "PS c16");
                     EXPECT_EQ(r.vsBool[0], 1);
                     EXPECT_EQ(r.vsBool[1], 0);
                     EXPECT_EQ(r.renderState(gfx::RS::AlphaTestEnable), 1u);
                     EXPECT_EQ(r.renderState(gfx::RS::AlphaRef), 128u);
                     EXPECT_EQ(s.stages[0], mo_Base.mpo_DeviceTexture);
                     EXPECT_EQ(s.stages[4], Default());
                     EXPECT_EQ(s.stages[8], Default());
                     EXPECT_EQ(s.blend, d.po_GetBlendPreset(0));
                     EXPECT_EQ(s.depth, d.po_GetDepthStencilPreset(4, 0));
                     ExpectTechnique(s, *K3D_po_GetWiiMatKind(), 0, false);
                     (void)t;
                   }});

  cases.push_back({"two layers, light map technique, indirect and environment layer",
                   [&] {
                     auto t = std::make_unique<K3D_material_WiiMultiTex>(2);
                     K3D_material_tt_TextureLayer& l0 = t->mast_Layers[0];
                     l0.u32_Flags |= 0x2 | 0x400;
                     l0.po_BaseTexture = &mo_Other;
                     l0.po_SecondTexture = &mo_Second;
                     K3D_material_tt_TextureLayer& l1 = t->mast_Layers[1];
                     // Bits 14-15 form a two-bit number, so 0x8000 >> 14 = 2, the value expected
                     // in c17.y. Bit 0x400, which layer 0 has, is left out here on purpose of the
                     // contrast: c13 and stage 5 depend on it.
                     l1.u32_Flags |= 0x1 | 0x2 | 0x100 | 0x8000;
                     l1.u32_Colour = 0x40FFFFFF;
                     l1.po_BaseTexture = &mo_Other;
                     l1.po_SecondTexture = &mo_Second;
                     l1.st_UVParams.mpo_IndirectTexture = &mo_Indirect;
                     l1.st_UVParams.mu32_IndirectScale = 3;
                     l1.st_UVParams.mu32_IndirectMode = 2;
                     l1.st_UVParams.maf32_IndirectRange[0] = 0.125f;
                     l1.st_UVParams.maf32_IndirectRange[1] = 0.25f;
                     l1.st_UVParams.mu8_SourceMode = 2;
                     l1.st_UVParams.mu32_Flags |= 0x4;
                     mo_Instance.mpo_Lightmap = &mo_LightMap;
                     d.mpo_CurrentVisualInstance = &mo_Instance;
                     // Adding 0x200 is what moves this draw to technique 1. The mask stays on the
                     // display after the case ends.
                     d.SetDrawCurrentMask(0x20 | 0x4000 | 0x200);
                     return t;
                   },
                   [&](const Seen& s, K3D_material_WiiMultiTex& t) {
                     const gfx::DrawRecord& r = s.draw;
                     EXPECT_EQ(r.vsBool[0], 1);
                     EXPECT_EQ(r.vsBool[1], 1);
                     EXPECT_EQ(r.vsBool[8], 0);
                     EXPECT_EQ(r.vsBool[9], 1) << "layer 1 source mode 2";
                     ExpectVec(r.vsFloat[17], {0.0f, 1.0f, 0.0f, 0.0f}, "VS c17");
                     ExpectVec(r.vsFloat[19], {0.0f, 0.0f, 0.0f, 0.0f}, "VS c19");
                     // The colour of layer i goes to c(1 + i), so layer 1 is found in c2;
                     // 0x40FFFFFF gives full colour channels and 0x40 / 255 in w.
                     ExpectVec(r.psFloat[2], {1.0f, 1.0f, 1.0f, 0x40 / k255}, "PS c2");
                     ExpectVec(r.psFloat[13], {1.0f, 0.0f}, "PS c13: layer 0 light map");
                     ExpectVec(r.psFloat[14], {0.0f, 1.0f}, "PS c14: bit 8");
                     ExpectVec(r.psFloat[17], {0.0f, 2.0f}, "PS c17: second-texture kind from bits 14-15");
                     ExpectVec(r.psFloat[19], {0.0f, 1.0f}, "PS c19");
                     ExpectVec(r.psFloat[20], {0.0f, 2.0f}, "PS c20");
                     ExpectVec(r.psFloat[21], {-0.02f, 0.125f}, "PS c21");
                     ExpectVec(r.psFloat[22], {0.02f, 0.25f}, "PS c22");
                     // Layer 1 has scale 3, so 3 - 1 = 2. Layer 0 is left untouched and shows 255,
                     // the result of a zero byte wrapping when one is subtracted.
                     ExpectVec(r.psFloat[23], {255.0f, 2.0f}, "PS c23: scale byte minus one");
                     ExpectVec(r.psFloat[11], {0.0f, 1.0f}, "PS c11");
                     // Samplers are grouped by role with the layer number added: base textures
                     // from 0, second textures from 4, indirect textures from 8. The instance's
                     // light map sits alone at 12.
                     EXPECT_EQ(s.stages[0], mo_Other.mpo_DeviceTexture) << "layer 0 base is not A8";
                     EXPECT_EQ(s.stages[4], mo_Second.mpo_DeviceTexture);
                     // Layer 1 does have a second texture assigned, yet the default is expected,
                     // because the pointer counts only together with flag 0x400.
                     EXPECT_EQ(s.stages[5], Default()) << "layer 1 has no light map";
                     EXPECT_EQ(s.stages[8], Default());
                     EXPECT_EQ(s.stages[9], mo_Indirect.mpo_DeviceTexture);
                     EXPECT_EQ(s.stages[12], mo_LightMap.mpo_DeviceTexture);
                     EXPECT_EQ(r.renderState(gfx::RS::AlphaTestEnable), 0u);
                     ExpectTechnique(s, *K3D_po_GetWiiMatKind(), 1, true);
                     // UV matrices of both layers: 8 registers, transposed.
                     EXPECT_EQ(r.vsFloat[0][0], 1.0f);
                     // The second layer's matrix starts at c4, so c5 is its second row and
                     // component 1 lies on the diagonal, which is 1 for an identity matrix.
                     EXPECT_EQ(r.vsFloat[5][1], 1.0f);
                     (void)t;
                   }});

  cases.push_back({"four layers: disabled layer, switches, copy light map, blend override, no depth state",
                   [&] {
                     auto t = std::make_unique<K3D_material_WiiMultiTex>(4);
                     t->mast_Layers[0].u32_Flags &= ~0x20000u;
                     t->mast_Layers[1].u32_Flags |= 0x1 | 0x20;
                     // Assigned rather than or-ed, so the enable bit 0x1 is certain to be clear.
                     // The layer still gets a base texture below, to show that a disabled layer
                     // does not bind it.
                     t->mast_Layers[2].u32_Flags = 0x8;  // off
                     t->mast_Layers[2].po_BaseTexture = &mo_Other;
                     // 0x9 includes the enable bit. The other bits are set on layer 3 alone, which
                     // is why c12, c15 and c24 are expected to be non-zero in w and zero
                     // elsewhere.
                     t->mast_Layers[3].u32_Flags = 0x9 | 0x80 | 0x200 | 0x10000;
                     t->mast_Layers[3].u32_Colour = 0xFF000000;
                     t->mu32_ExtraFlags = 0x10;
                     mo_Instance.mpo_Lightmap = &mo_LightMap;
                     // A non-zero override has two effects checked below: the value reaches c25.x,
                     // and the blend preset becomes 1 instead of the 0 seen in the first case. The
                     // glow case sets it back to 0.
                     mo_Instance.mf32_BlendOverride = 0.75f;
                     d.mpo_CurrentVisualInstance = &mo_Instance;
                     d.SetDrawCurrentMask(0x20 | 0x4000 | 0x200 | 0x400);
                     return t;
                   },
                   [&](const Seen& s, K3D_material_WiiMultiTex& t) {
                     const gfx::DrawRecord& r = s.draw;
                     ExpectVec(r.psFloat[10], {1.0f, 1.0f, 0.0f, 1.0f}, "PS c10");
                     ExpectVec(r.psFloat[3], {0.25f, 0.25f, 0.25f, 0.25f}, "PS c3: neutral colour");
                     ExpectVec(r.psFloat[4], {0.0f, 0.0f, 0.0f, 1.0f}, "PS c4");
                     // z is 1 although layer 2 is off, as it is the one layer here with a base
                     // texture. c8 therefore follows the texture pointer, while c10 follows the
                     // enable bit.
                     ExpectVec(r.psFloat[8], {0.0f, 0.0f, 1.0f, 0.0f}, "PS c8");
                     ExpectVec(r.psFloat[9], {1.0f, 1.0f, 1.0f, 1.0f}, "PS c9");
                     ExpectVec(r.psFloat[7], {0.0f, 1.0f}, "PS c7: bit 5");
                     // The disabled layer 2 carries 31, the neutral blend value that also appears
                     // for the switched-off layers of the subsurface case.
                     ExpectVec(r.psFloat[11], {0.0f, 1.0f, 31.0f, 1.0f}, "PS c11");
                     ExpectVec(r.psFloat[12], {0.0f, 0.0f, 0.0f, 1.0f}, "PS c12: bit 7");
                     ExpectVec(r.psFloat[15], {0.0f, 0.0f, 0.0f, 1.0f}, "PS c15");
                     ExpectVec(r.psFloat[24], {0.0f, 0.0f, 0.0f, 1.0f}, "PS c24");
                     ExpectVec(r.psFloat[16], {0.0f, 0.0f, 1.0f, 0.0f}, "PS c16: extra flag 0x10");
                     ExpectVec(r.psFloat[25], {0.75f, 0.0f, 0.0f, 0.0f}, "PS c25: the instance's blend override");
                     EXPECT_EQ(r.vsBool[2], 0);
                     EXPECT_EQ(s.stages[2], Default()) << "a disabled layer binds the default texture";
                     EXPECT_EQ(s.stages[12], mo_LightMap.mpo_DeviceTexture);
                     EXPECT_EQ(s.blend, d.po_GetBlendPreset(1)) << "the override blends";
                     EXPECT_EQ(s.depth, d.po_GetDepthStencilPreset(0, 0)) << "layer 0 without 0x20000";
                     ExpectTechnique(s, *K3D_po_GetWiiMatKind(), 2, true);
                     (void)t;
                   }});

  cases.push_back({"glow intensity 0.5",
                   [&] {
                     auto t = std::make_unique<K3D_material_WiiGlow>();
                     t->mast_Layers[0].u32_Flags |= 0x1;
                     t->mast_Layers[0].u8_BlendMode = 0;
                     t->mast_Layers[0].u32_Colour = 0x80C86433;
                     mo_Instance.mf32_ShadingFactor3 = 0.5f;
                     // Clears what the four-layer case left on the shared instance; the override
                     // would otherwise still be 0.75 and the light map still set.
                     mo_Instance.mf32_BlendOverride = 0.0f;
                     mo_Instance.mpo_Lightmap = nullptr;
                     d.mpo_CurrentVisualInstance = &mo_Instance;
                     d.mb_GlowPassOn = 1;
                     d.mst_Glow.u32_Word2 = 1;
                     d.SetDrawCurrentMask(0x20 | 0x4000);
                     return t;
                   },
                   [&](const Seen& s, K3D_material_WiiMultiTex& t) {
                     // 0x33 x 0.5 = 25.5 truncates to 25; alpha unchanged.
                     ExpectVec(s.draw.psFloat[1], {25 / k255, 50 / k255, 100 / k255, 0x80 / k255}, "PS c1");
                     // The template is scaled for the draw and must be unscaled afterwards. If it
                     // were not, a second draw would halve the colour again.
                     EXPECT_EQ(t.mast_Layers[0].u32_Colour, 0x80C86433u) << "colour put back";
                     ExpectTechnique(s, *K3D_po_GetWiiMatKind(), 0, false);
                   }});

  cases.push_back({"subsurface visibility 0",
                   [&] {
                     auto t = std::make_unique<K3D_material_WiiSubsurface>();
                     // The layer asks for blend mode 25 and is enabled, so the 31 in c11.z and the
                     // 0 in c10.z can only come from the zero strength.
                     t->mast_Layers[2].u8_BlendMode = 25;
                     t->mast_Layers[2].u32_Flags |= 0x1;
                     d.mpo_CurrentVisualInstance = &mo_Instance;  // no volume: strength 0
                     d.mb_GlowPassOn = 0;
                     MTH_Matrix44SetIdentity(&d.mst_SubsurfaceTexgen);
                     // A single value off the diagonal reveals the layout. Row 3, column 1 must
                     // show up as c105.y, because this matrix is sent row by row; sent transposed,
                     // as the UV matrices are, the 7 would land in c103.w.
                     d.mst_SubsurfaceTexgen.m31 = 7.0f;
                     return t;
                   },
                   [&](const Seen& s, K3D_material_WiiMultiTex& t) {
                     ExpectVec(s.draw.psFloat[10], {1.0f, 0.0f, 0.0f, 0.0f}, "PS c10: layer 2 off");
                     ExpectVec(s.draw.psFloat[11], {26.0f, 31.0f, 31.0f}, "PS c11: layers 1 and 2 neutral");
                     // Unlike the glow colour, the enable bit is not put back: it is still clear
                     // after AfterDraw.
                     EXPECT_EQ(t.mast_Layers[2].u32_Flags & 0x1u, 0u);
                     if (d.po_GetBlendPreset(26) != nullptr) {
                       EXPECT_EQ(s.blend, d.po_GetBlendPreset(26));
                     }
                     // The matrix row by row.
                     ExpectVec(s.draw.vsFloat[102], {1.0f, 0.0f, 0.0f, 0.0f}, "VS c102");
                     ExpectVec(s.draw.vsFloat[105], {0.0f, 7.0f, 0.0f, 1.0f}, "VS c105");
                     ExpectTechnique(s, *K3D_po_GetWiiMatKind(), 0, true);
                   }});

  cases.push_back({"cartoon: ramp at s13, switch word, cartoon colour, depth state from the draw flags",
                   [&] {
                     auto t = std::make_unique<K3D_material_WiiCartoon>();
                     // Without 0x20000 the four-layer case got depth preset 0. The cartoon
                     // template is expected to get preset 4 all the same, since its depth state
                     // comes from the draw flags.
                     t->mast_Layers[0].u32_Flags &= ~0x20000u;
                     d.mb_SupportCartoon = 1;
                     K3D_tt_CartoonParams cartoon{};
                     cartoon.u32_Mode = 2;
                     cartoon.af32_Floats1to5[0] = 0.5f;
                     cartoon.f32_Float6 = 0.375f;
                     d.SetCartoonParams(&cartoon);
                     d.mu32_CartoonLightColor = 0x00FF8040;
                     d.mpo_CurrentVisualInstance = nullptr;
                     return t;
                   },
                   [&](const Seen& s, K3D_material_WiiMultiTex& t) {
                     // The ramp is the result of SetCartoonParams in the set-up. A failure leaves
                     // just this check, so the release after the loop still runs.
                     ASSERT_NE(d.po_GetCartoonRamp(), nullptr);
                     EXPECT_EQ(s.stages[13], d.po_GetCartoonRamp()->mpo_DeviceTexture);
                     ExpectVec(s.draw.vsFloat[19], {1.0f, 1.0f, 1.0f, 1.0f}, "VS c19");
                     ExpectVec(s.draw.vsFloat[16], {0.375f, 0.0f, 0.0f, 0.0f}, "VS c16");
                     ExpectVec(s.draw.psFloat[16], {0.0f, 1.0f}, "PS c16");
                     // The light colour 0x00FF8040 has a zero top byte, yet w is expected to be 1:
                     // only the three colour channels are taken from the word.
                     ExpectVec(s.draw.psFloat[18], {0x40 / k255, 0x80 / k255, 1.0f, 1.0f}, "PS c18");
                     EXPECT_EQ(s.depth, d.po_GetDepthStencilPreset(4, 0));
                     ExpectTechnique(s, *K3D_po_GetWiiCartoonKind(), 0, false);
                     EXPECT_EQ(K3D_po_GetWiiCartoonKind()->mu8_RampSampler, 13u);
                     (void)t;
                   }});

  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<K3D_material_WiiMultiTex> t = c.make();
    const Seen s = Draw(*t);
    c.check(s, *t);
  }
  // Gives up the ramp created for the cartoon case once the last check has compared against it.
  d.ReleaseCartoonRamp();
}

TEST_F(MultiTexDraw, CartoonWithoutRampKeepsSampler13) {
  K3D_S& d = *mpo_Display;
  K3D_material_WiiCartoonMultiTex t;
  // No cartoon parameters are set in this test, so there is no ramp. The marker bound here must
  // survive BeforeDraw; binding the default texture at 13 instead would fail the test.
  d.SetTextureWithLodBias(13, &mo_Ramp);
  const Seen s = Draw(t);
  EXPECT_EQ(s.stages[13], mo_Ramp.mpo_DeviceTexture);
}

// ---- Shadow receivers in the apply-shadow pass.

// While the apply-shadow pass is current a template sets up as a shadow
// receiver: its first enabled layer goes to the registers and samplers the
// pass names, VS c94-c97 take view x projection (transposed); without a
// shadow texture, or with no layer enabled, only alpha testing goes off.
TEST_F(MultiTexDraw, ShadowReceiverInTheApplyShadowPass) {
  K3D_S& d = *mpo_Display;
  GRD_Driver& driver = *GRD_gpo_Driver;
  K3D_renderer* const savedPass = d.mpo_CurrentPass;
  K3D_renderer applyPass(35);
  K3D_renderer otherPass;
  K3D_tt_ApplyShadowReceiver receiver;
  // The receiver set-up depends on this pointer being the current pass. The last block makes
  // another pass current while the receiver stays installed, and expects the ordinary set-up.
  receiver.po_Pass = &applyPass;
  // These numbers are start positions: the UV matrix takes VS c0-c3, the vertex switches b6-b9,
  // the colour PS c0, the pixel switches b0-b1, and the textures samplers 2 and 3.
  receiver.u16_VSUVMatrix = 0;
  receiver.u16_VSBools = 6;
  receiver.u16_PSColour = 0;
  receiver.u16_PSBools = 0;
  receiver.u16_Sampler = 2;
  receiver.b_ShadowTexture = 1;
  d.mpt_ApplyShadowReceiver = &receiver;
  d.mpo_CurrentPass = &applyPass;
  // Camera matrices without symmetry: a swapped product or a missing
  // transpose shows.
  f32* view = &d.mst_View.m00;
  f32* proj = &d.mst_Proj.m00;
  for (u32 k = 0; k < 16; ++k) {
    // k / 4 is an integer division giving the row. Element 1 is 1 and element 4 is 4.5, so the
    // matrix is not symmetric. The entries are whole numbers or halves, which floats hold exactly,
    // so the products fit the tight tolerance.
    view[k] = static_cast<f32>(k % 5) + 0.5f * static_cast<f32>(k / 4);
    proj[k] = static_cast<f32>((k * 7) % 11) - 3.0f;
  }
  // Registers, stages and alpha state a set-up must change (or leave).
  const f32 mark[4] = {9.0f, 9.0f, 9.0f, 9.0f};
  const i32 ones[4] = {1, 1, 1, 1};
  const i32 zeros[2] = {0, 0};
  // Has to run before each draw, because the previous one may have overwritten the markers. PS c10
  // belongs to the ordinary set-up and is the tell-tale for it; stages 1 and 4 are the neighbours
  // of the pass's two samplers.
  auto Mark = [&] {
    driver.SetPixelShaderConstantF(0, mark, 1);
    driver.SetPixelShaderConstantF(10, mark, 1);
    for (u32 r = 0; r < 4; ++r) driver.SetVertexShaderConstantF(r, mark, 1);
    // Vertex switches start at 1 and pixel switches at 0, the opposite of what is expected at b7
    // and at PS b0-b1, so those values must have been written by the draw.
    driver.SetVertexShaderConstantB(6, ones, 4);
    driver.SetPixelShaderConstantB(0, zeros, 2);
    for (u32 stage : {1u, 2u, 3u, 4u}) d.SetTextureWithLodBias(stage, &mo_Ramp);
  };
  GRD_BaseTexture* const marked = mo_Ramp.mpo_DeviceTexture;
  K3D_tt_WiiMatDrawState& state = K3D_po_GetWiiMatKind()->mst_State;

  // Layer 1 is the first enabled layer: light map, bit 5, bit 8, UV
  // source mode 2 with UV flag 2, a scale in its UV matrix, alpha test.
  K3D_material_WiiMultiTex t(2);
  // With layer 0 off, the first enabled layer has index 1. Its data must still go to the start
  // positions above, without the layer number being added.
  t.mast_Layers[0].u32_Flags &= ~0x1u;
  K3D_material_tt_TextureLayer& l = t.mast_Layers[1];
  l.u32_Flags = 0x1 | 0x2 | 0x8 | 0x20 | 0x100 | 0x400;
  l.u32_Colour = 0x80FF4020;
  l.po_BaseTexture = &mo_Other;
  l.po_SecondTexture = &mo_Second;
  l.u8_AlphaMode = 1;
  l.u8_AlphaRef = 77;
  l.st_UVParams.mu8_SourceMode = 2;
  l.st_UVParams.mu32_Flags |= 0x4;
  auto scale = std::make_unique<K3D_UVModifier_Scale>();
  scale->mf32_ScaleU = 2.0f;
  scale->mf32_ScaleV = 3.0f;
  scale->mf32_CentreU = 0.25f;
  scale->mf32_CentreV = 0.5f;
  l.st_UVParams.mapo_Modifiers[0] = std::move(scale);
  l.st_UVParams.mu8_ModifierCount = 1;
  t.mu32_ExtraFlags = 0x10;
  t.mf32_DepthBias = 0.5f;  // sends the world constants again: c94-c97 must survive
  MTH_tt_Matrix44 world;
  MTH_Matrix44SetIdentity(&world);
  world.m30 = 1.0f;
  world.m31 = 2.0f;
  world.m32 = 3.0f;
  d.SetWorldMatrix(&world);  // W.V.P differs from V.P
  // Off beforehand, so the enabled state expected after the draw has to come from the layer's
  // alpha mode.
  d.SetAlphaTestEnable(0);
  Mark();
  {
    SCOPED_TRACE("first enabled layer to the pass's registers");
    const Seen s = Draw(t);
    const gfx::DrawRecord& r = s.draw;
    // Register 94 + row holds column row of view x projection, which is the transposed layout. For
    // c94.x: view row 0 is {0, 1, 2, 3}, projection column 0 is {-3, 3, -2, 4}, and the sum is 0 +
    // 3 - 4 + 12 = 11.
    for (u32 row = 0; row < 4; ++row) {
      std::vector<f32> want(4, 0.0f);
      for (u32 c = 0; c < 4; ++c)
        for (u32 k = 0; k < 4; ++k) want[c] += view[4 * c + k] * proj[4 * k + row];
      ExpectVec(r.vsFloat[94 + row], want, "VS c" + std::to_string(94 + row));
    }
    // The offset is minus scale times centre: -2 x 0.25 = -0.5 for u, and -3 x 0.5 = -1.5 for v in
    // c1. The centre is not added back after scaling.
    ExpectVec(r.vsFloat[0], {2.0f, 0.0f, 0.0f, -0.5f}, "VS c0: the layer's UV matrix, transposed");
    ExpectVec(r.vsFloat[1], {0.0f, 3.0f, 0.0f, -1.5f}, "VS c1");
    ExpectVec(r.vsFloat[2], {0.0f, 0.0f, 1.0f, 0.0f}, "VS c2");
    ExpectVec(r.vsFloat[3], {0.0f, 0.0f, 0.0f, 1.0f}, "VS c3");
    EXPECT_EQ(r.vsBool[6], 1) << "enabled";
    EXPECT_EQ(r.vsBool[7], 0) << "mode 1";
    EXPECT_EQ(r.vsBool[8], 1) << "mode 2";
    EXPECT_EQ(r.vsBool[9], 1) << "mode 2 with UV flag 2";
    ExpectVec(r.psFloat[0], {0x20 / k255, 0x40 / k255, 1.0f, 0x80 / k255}, "PS c0: the layer's colour");
    EXPECT_EQ(r.psBool[0], 1) << "bit 8 and light map";
    EXPECT_EQ(r.psBool[1], 1) << "bit 5 with light map";
    ExpectVec(r.psFloat[16], {0.0f, 0.0f, 1.0f, 0.0f}, "PS c16: extra flag 0x10");
    ExpectVec(r.psFloat[10], {9.0f, 9.0f, 9.0f, 9.0f}, "PS c10: no full upload");
    EXPECT_EQ(s.stages[2], mo_Other.mpo_DeviceTexture) << "base on the pass's sampler";
    EXPECT_EQ(s.stages[3], mo_Second.mpo_DeviceTexture) << "second on the next one";
    EXPECT_EQ(s.stages[1], marked);
    EXPECT_EQ(s.stages[4], marked);
    EXPECT_EQ(r.renderState(gfx::RS::AlphaTestEnable), 1u);
    EXPECT_EQ(r.renderState(gfx::RS::AlphaRef), 77u);
    // The kind's state is shared by the templates that use it. A base left at the pass's sampler
    // would shift the textures of later ordinary draws, such as the one in the last block.
    EXPECT_EQ(state.u16_SamplerBase, 0u) << "sampler bases restored";
    EXPECT_EQ(state.u16_SamplerSecond, 4u);
  }

  // Cases that only switch alpha testing off.
  struct Case {
    std::string name;
    u32 shadowTexture;
    std::function<std::unique_ptr<K3D_material_WiiMultiTex>()> make;
  };
  const std::vector<Case> cases = {
      {"no shadow texture", 0,
       [&] {
         auto m = std::make_unique<K3D_material_WiiSimpleTex>();
         // Both cases ask for alpha testing through the layer. That it ends up off therefore shows
         // the early way out, not a template that had no use for it.
         m->mast_Layers[0].u8_AlphaMode = 1;
         return m;
       }},
      {"layers but none enabled", 1,
       [&] {
         auto m = std::make_unique<K3D_material_WiiMultiTex>(2);
         m->mast_Layers[0].u32_Flags &= ~0x1u;
         m->mast_Layers[0].u8_AlphaMode = 1;
         return m;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    receiver.b_ShadowTexture = c.shadowTexture;
    std::unique_ptr<K3D_material_WiiMultiTex> m = c.make();
    // On beforehand, so the 0 expected below must be an actual write by the set-up.
    d.SetAlphaTestEnable(1);
    Mark();
    const Seen s = Draw(*m);
    EXPECT_EQ(s.draw.renderState(gfx::RS::AlphaTestEnable), 0u);
    ExpectVec(s.draw.psFloat[0], {9.0f, 9.0f, 9.0f, 9.0f}, "PS c0 untouched");
    ExpectVec(s.draw.psFloat[10], {9.0f, 9.0f, 9.0f, 9.0f}, "PS c10 untouched");
    EXPECT_EQ(s.stages[2], marked);
  }
  {
    SCOPED_TRACE("the cartoon kinds take the receiver set-up too");
    receiver.b_ShadowTexture = 1;
    K3D_material_WiiCartoon cartoon;
    cartoon.mast_Layers[0].u32_Flags |= 0x2;
    cartoon.mast_Layers[0].po_BaseTexture = &mo_Other;
    Mark();
    const Seen s = Draw(cartoon);
    EXPECT_EQ(s.stages[2], mo_Other.mpo_DeviceTexture);
    ExpectVec(s.draw.psFloat[10], {9.0f, 9.0f, 9.0f, 9.0f}, "PS c10 untouched");
  }
  {
    SCOPED_TRACE("another pass: the full set-up with the samplers of every layer");
    d.mpo_CurrentPass = &otherPass;
    Mark();
    const Seen s = Draw(t);
    // The same template now uses the ordinary numbering, with the layer index added: base at 0 + 1
    // and second texture at 4 + 1.
    EXPECT_EQ(s.stages[1], mo_Other.mpo_DeviceTexture);
    EXPECT_EQ(s.stages[5], mo_Second.mpo_DeviceTexture);
    ExpectVec(s.draw.psFloat[10], {0.0f, 1.0f, 0.0f, 0.0f}, "PS c10");
  }
  // The pass and the receiver are locals, so the display must stop pointing at them before they go
  // out of scope. The test body uses expectations rather than assertions, so a failed check does
  // not skip this.
  d.mpo_CurrentPass = savedPass;
  d.mpt_ApplyShadowReceiver = nullptr;
}

// ---- Colour adjust.

TEST_F(MultiTexDraw, ColourAdjustSwapsExistingLayersAndRestores) {
  K3D_S& d = *mpo_Display;
  K3D_material_WiiMultiTex t(2);
  t.mast_Layers[0].u32_Colour = 0x11111111;
  t.mast_Layers[1].u32_Colour = 0x22222222;
  t.mast_Layers[1].u32_Flags |= 0x1;
  auto* adjust = static_cast<K3D_material_modifier_coloradjust*>(
      t.po_AddModifier(std::make_unique<K3D_material_modifier_coloradjust>()));
  ASSERT_NE(adjust, nullptr);
  // A second one of the same type is not added.
  EXPECT_EQ(t.po_AddModifier(std::make_unique<K3D_material_modifier_coloradjust>()), adjust);
  EXPECT_EQ(adjust->mpo_Next, nullptr);
  K3D_VisualInstance other;
  // Four colours for a template with two layers. The first two are swapped in during a draw, and
  // the surplus must do no harm.
  const u32 colours[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
  adjust->SetInstanceColors(&mo_Instance, colours, 4);

  d.mpo_CurrentVisualInstance = &mo_Instance;
  Seen s = Draw(t);
  ExpectVec(s.draw.psFloat[1], {1.0f, 0.0f, 0.0f, 1.0f}, "layer 0 from the instance");
  ExpectVec(s.draw.psFloat[2], {0.0f, 1.0f, 0.0f, 1.0f}, "layer 1 from the instance");
  EXPECT_EQ(t.mast_Layers[0].u32_Colour, 0x11111111u);
  EXPECT_EQ(t.mast_Layers[1].u32_Colour, 0x22222222u);

  d.mpo_CurrentVisualInstance = &other;  // no entry: the template's own colours
  s = Draw(t);
  ExpectVec(s.draw.psFloat[1], {0x11 / k255, 0x11 / k255, 0x11 / k255, 0x11 / k255}, "own colour");
  EXPECT_EQ(t.mast_Layers[1].u32_Colour, 0x22222222u);

  // Setting a colour through variable 1 invalidates the instances; 65537
  // does not.
  mo_Instance.mu32_Flags = 0x100000;
  t.SetVarInt(65537, 0x33333333);
  EXPECT_EQ(mo_Instance.mu32_Flags, 0x100000u);
  t.SetVarInt(1, 0x44444444);
  EXPECT_EQ(mo_Instance.mu32_Flags, 0u);

  // A clone's modifier has no instance colours.
  std::unique_ptr<K3D_material_template> clone(t.po_Clone(0));
  auto* cloned = static_cast<K3D_material_modifier_coloradjust*>(clone->po_FindModifier(1));
  ASSERT_NE(cloned, nullptr);
  EXPECT_NE(cloned, adjust);
  // The copied modifier must point to the clone; a pointer still leading to the original would tie
  // it to the wrong template.
  EXPECT_EQ(cloned->mpo_Owner, clone.get());
  EXPECT_EQ(cloned->u32_GetInstanceCount(), 0u);
  EXPECT_EQ(adjust->u32_GetInstanceCount(), 1u);

  // Removal, more than four colours, clearing.
  adjust->SetInstanceColors(&other, colours, 5);
  EXPECT_EQ(adjust->pt_GetInstanceColors(&other), nullptr);
  EXPECT_EQ(adjust->b_RemoveInstanceColors(&mo_Instance), 1u);
  EXPECT_EQ(adjust->b_RemoveInstanceColors(&mo_Instance), 0u);
  adjust->SetInstanceColors(&other, colours, 2);
  adjust->Clear();
  EXPECT_EQ(adjust->pt_GetInstanceColors(&other), nullptr);
  // The earlier entry for this instance held two colours. Setting one after Clear must leave the
  // second at zero, which shows that nothing stale from 0xFF00FF00 remains.
  adjust->SetInstanceColors(&other, colours, 1);
  ASSERT_NE(adjust->pt_GetInstanceColors(&other), nullptr);
  EXPECT_EQ(adjust->pt_GetInstanceColors(&other)->au32_Colors[1], 0u);
}

// A glow template with instance colours: the draw shows the instance's
// colour scaled, and afterwards the template has its own colour back (the
// modifier restores last, so it must not restore the scaled colour).
TEST_F(MultiTexDraw, GlowWithInstanceColoursKeepsItsOwnColour) {
  K3D_S& d = *mpo_Display;
  K3D_material_WiiGlow t;
  t.mast_Layers[0].u32_Flags |= 0x1;
  t.mast_Layers[0].u8_BlendMode = 0;
  t.mast_Layers[0].u32_Colour = 0x10203040;
  auto* adjust = static_cast<K3D_material_modifier_coloradjust*>(
      t.po_AddModifier(std::make_unique<K3D_material_modifier_coloradjust>()));
  // Lowest byte first, halved: 0xFA = 250 gives 125, 0xC8 = 200 gives 100, 0x64 = 100 gives 50,
  // and the alpha byte 0xFF is left alone.
  const u32 colours[1] = {0xFF64C8FA};
  adjust->SetInstanceColors(&mo_Instance, colours, 1);
  mo_Instance.mf32_ShadingFactor3 = 0.5f;
  d.mpo_CurrentVisualInstance = &mo_Instance;
  d.mb_GlowPassOn = 1;
  d.mst_Glow.u32_Word2 = 1;
  const Seen s = Draw(t);
  ExpectVec(s.draw.psFloat[1], {125 / k255, 100 / k255, 50 / k255, 1.0f}, "the instance's colour, halved");
  // Three colours are in play: the template's own, the instance's, and the scaled 0xFF32647D. Only
  // the first may remain after the draw.
  EXPECT_EQ(t.mast_Layers[0].u32_Colour, 0x10203040u);
}

}  // namespace
