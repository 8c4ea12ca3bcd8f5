// The water, refraction and sprite kinds on the recording device: what a
// draw after BeforeDraw sees (registers, samplers, sampler states,
// technique), the per-frame reuse of the water and refraction blocks, the
// render masks, and the sprite's sampler-state references through copies.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "display_fixture.h"
#include "driver/grd_driver.h"
#include "driver/grd_state_cache.h"
#include "visual/k3d_material_sprite.h"
#include "visual/k3d_material_water.h"
#include "visual/k3d_refraction.h"
#include "visual/materials/k3d_texture.h"

namespace {

// Draws the water, refraction and sprite templates on the recording device and compares what
// reached it with the template's settings. Draw copies the driver's bindings between BeforeDraw
// and AfterDraw into a Seen and adds the recorded draw, so bindings and constants can be checked
// together. Water and refraction keep their computed blocks for the frame, so a changed setting
// shows only after EmptyCache. Other tests compute render masks without drawing, or follow the
// sampler-state reference counts of a sprite through clone and destruction.
struct Seen {
  gfx::DrawRecord draw{};
  GRD_BaseTexture* stages[16] = {};
  GRD_SamplerState* states[16] = {};
  gfx::PixelShader* ps = nullptr;
};

class PassKindsDraw : public k3dtest::DisplayFixture {
 protected:
  void SetUp() override {
    DisplayFixture::SetUp();
    Create();
    // The passes look their effects up as a frame starts.
    mpo_Display->Renderer_BeforeFrame();
    for (K3D_texture* t : {&mo_A, &mo_B, &mo_C}) ASSERT_FALSE(k3dtest::MakePatternTexture(t).empty());
  }
  void TearDown() override {
    // The textures' device objects are released while the display still exists, before the base
    // TearDown; after a failed SetUp there may be no display at all.
    if (mpo_Display != nullptr)
      for (K3D_texture* t : {&mo_A, &mo_B, &mo_C}) mpo_Display->TexReleaseDevice(t);
    DisplayFixture::TearDown();
  }
  Seen Draw(K3D_material_template& t) {
    Seen s;
    mpo_Display->Render_BeginScene();
    t.BeforeDraw();
    // Read before AfterDraw, which may undo the bindings. The pointers are copied out, because the
    // shadow is live driver state that the next calls change.
    const GRD_tt_StateShadow& shadow = GRD_gpo_Driver->t_GetShadow();
    for (u32 i = 0; i < 16; ++i) {
      s.stages[i] = shadow.apo_PixelTextures[i];
      s.states[i] = shadow.at_PixelSamplers[i].po_State;
    }
    s.ps = shadow.po_PixelShader;
    mpo_Display->DrawFullScreenQuad();
    t.AfterDraw();
    mpo_Display->Render_EndScene();
    const std::vector<gfx::DrawRecord> draws = Trace().draws();
    EXPECT_FALSE(draws.empty());
    // The trace can hold draws from earlier calls in the same test, so the newest record is the
    // one that belongs to this draw.
    if (!draws.empty()) s.draw = draws.back();
    return s;
  }
  GRD_BaseTexture* Default() { return mpo_Display->po_GetDefaultTexture()->mpo_DeviceTexture; }
  K3D_renderer_WiiWater& Water() { return *dynamic_cast<K3D_renderer_WiiWater*>(mpo_Display->mpo_RendererWater); }
  K3D_renderer_WiiRefraction& Refraction() {
    return *dynamic_cast<K3D_renderer_WiiRefraction*>(mpo_Display->mpo_RendererRefraction);
  }

  K3D_texture mo_A, mo_B, mo_C;
};

void ExpectVec(const f32* got, const std::vector<f32>& want, const std::string& what) {
  // Compares only as many components as the caller lists, so {1.0f} checks the first component and
  // ignores the other three.
  for (u32 c = 0; c < want.size(); ++c) EXPECT_NEAR(got[c], want[c], 1e-6f) << what << " component " << c;
}

TEST_F(PassKindsDraw, WaterBindsUploadsAndReusesItsBlocksWithinAFrame) {
  ASSERT_NE(mpo_Display->mpo_RendererWater, nullptr);
  K3D_material_WiiWater t;
  t.mu32_WaterFlags = 0x1 | 0x4;  // no 0x2: texture B stays unbound
  t.mpo_TextureA = &mo_A;
  t.mpo_TextureB = &mo_B;
  t.mst_Layer.po_BaseTexture = &mo_C;
  t.mst_Layer.u32_Flags = 0x1 | 0x2 | 0x40 | 0x8;
  t.mst_Layer.u32_Colour = 0x80FF4000;
  t.maf32_Floats[0] = 0.5f;
  t.mf32_Float = 0.25f;
  t.mu32_Switch = 7;
  t.maf32_Vector[0] = 1.0f;
  t.maf32_Vector[1] = 2.0f;
  t.maf32_Vector[2] = 3.0f;
  t.maf32_Vector[3] = 4.0f;
  ASSERT_NE(Water().mo_TechDouble.b_IsValid() + 0u, 0u) << "the water pass's effect";
  // The pass holds its register numbers in one table: entries 0 to 3 are the sampler stages, entry
  // 8 the first pixel constant and entry 9 the first vertex constant. The test reads them from
  // there instead of fixing numbers.
  const u16* reg = Water().mau16_Registers;
  const u32 p = reg[8], v = reg[9];

  const Seen first = Draw(t);
  EXPECT_EQ(first.stages[reg[0]], mo_A.mpo_DeviceTexture);
  EXPECT_EQ(first.stages[reg[1]], Default()) << "texture B is loaded but water flag 0x2 is clear";
  EXPECT_EQ(first.stages[reg[2]], mo_C.mpo_DeviceTexture);
  EXPECT_EQ(first.stages[reg[3]], Default());
  const gfx::DrawRecord& r = first.draw;
  ExpectVec(r.psFloat[p + 0], {0.75f, 0.0f, 0.25f, 1.0f}, "water register 0 (unset component zeroed)");
  ExpectVec(r.psFloat[p + 1], {1.0f, 0.0f, 0.0f, 0.0f}, "water register 1");
  // The colour 0x80FF4000 has alpha 0x80, red 0xFF, green 0x40 and blue 0, and is uploaded in the
  // order blue, green, red, alpha.
  ExpectVec(r.psFloat[p + 2], {0.0f, 0x40 / 255.0f, 1.0f, 0x80 / 255.0f}, "layer colour");
  // The layer flags add up to 0x4B: 0x40 is set and gives three ones, while 0x10 is clear and
  // gives the closing 0.
  ExpectVec(r.psFloat[p + 3], {1.0f, 1.0f, 1.0f, 0.0f}, "flag 0x40 three times, 0x10");
  ExpectVec(r.psFloat[p + 4], {0.0f, 0.0f, 0.0f, 1.0f}, "flag 0x4 three times, 0x8");
  ExpectVec(r.vsFloat[v + 0], {1.0f, 2.0f, 0.0f, 0.0f}, "vertex register 0");
  // The four vector components are spread over two registers: 1 and 2 fill x and y of the first, 3
  // and 4 go to x and z of the second.
  ExpectVec(r.vsFloat[v + 1], {3.0f, 0.0f, 4.0f, 0.0f}, "vertex register 1");
  ExpectVec(r.vsFloat[77], {1.0f, 0.0f, 0.0f, 0.0f}, "UV block A, u row");
  ExpectVec(r.vsFloat[82], {0.0f, 1.0f, 0.0f, 0.0f}, "layer UV block, v row");
  EXPECT_EQ(r.renderState(gfx::RS::AlphaTestEnable), 0u);
  // Selects the pass's technique by hand to learn which pixel shader belongs to it. The draw's own
  // shader was already copied into first, so this cannot disturb it.
  GRD_gpo_Driver->SetTechnique(Water().mo_Effect, Water().mo_TechDouble, mpo_Display->u32_GetGlobalMacroMask(),
                               mpo_Display->u32_GetGlobalMacroMask());
  EXPECT_EQ(first.ps, GRD_gpo_Driver->t_GetShadow().po_PixelShader) << "the water pass's own technique";

  // The same frame: the changed settings are not looked at again.
  t.mu32_WaterFlags |= 0x2;
  t.maf32_Floats[0] = 1.0f;
  t.mst_Layer.u32_Colour = 0xFFFFFFFF;
  // Unbinds the stage first; otherwise a texture left over from the first draw would pass for one
  // that the cached path had bound again.
  GRD_gpo_Driver->SetTexture(reg[0], nullptr);
  const Seen second = Draw(t);
  EXPECT_EQ(second.stages[reg[0]], mo_A.mpo_DeviceTexture) << "bound again from the cache";
  EXPECT_EQ(second.stages[reg[1]], Default());
  // Draw opens and closes a scene of its own, yet the cache still counts this as the same frame:
  // each pixel register must repeat the first draw although three settings have changed.
  for (u32 i = 0; i < K3D_material_WiiWater::kPixelRegisters; ++i)
    ExpectVec(second.draw.psFloat[p + i], std::vector<f32>(first.draw.psFloat[p + i], first.draw.psFloat[p + i] + 4),
              "second draw, register " + std::to_string(i));

  // Drops the stored blocks, so the next draw picks up the changes made above within the same
  // frame: flag 0x2 now lets texture B through and the colour turns to all ones.
  t.EmptyCache();
  const Seen rebuilt = Draw(t);
  EXPECT_EQ(rebuilt.stages[reg[1]], mo_B.mpo_DeviceTexture);
  ExpectVec(rebuilt.draw.psFloat[p + 0], {1.0f}, "rebuilt register 0");
  ExpectVec(rebuilt.draw.psFloat[p + 2], {1.0f, 1.0f, 1.0f, 1.0f}, "rebuilt colour");
}

TEST_F(PassKindsDraw, RefractionUploadsItsConstantAndReusesItWithinAFrame) {
  ASSERT_NE(mpo_Display->mpo_RendererRefraction, nullptr);
  K3D_material_WiiRefraction t;
  t.mpo_Texture = &mo_A;
  t.SetVarFloat(K3D_material_WiiRefraction::kVarStrength, 0.5f);
  t.mu32_SwitchB = 1;
  t.mu32_AlphaMode = 1;
  t.mf32_AlphaRef = 300.0f;  // low 8 bits of 300
  t.mst_UVParams.mu8_SourceMode = 1;
  // The refraction pass orders its table differently from the water pass: entry 3 is the sampler
  // stage and entry 1 the pixel constant.
  const u32 sampler = Refraction().mau16_Registers[3];
  const u32 p = Refraction().mau16_Registers[1];
  const Seen first = Draw(t);
  EXPECT_EQ(first.stages[sampler], mo_A.mpo_DeviceTexture);
  ExpectVec(first.draw.psFloat[p], {0.5f, 0.0f, 1.0f, 1.0f}, "refraction constant");
  EXPECT_EQ(first.draw.vsBool[10], 1) << "generated UV source";
  EXPECT_EQ(first.draw.renderState(gfx::RS::AlphaTestEnable), 1u);
  // 300 is 0x12C, so the reference value that arrives is 0x2C, or 44.
  EXPECT_EQ(first.draw.renderState(gfx::RS::AlphaRef), 300u & 0xFFu);

  // A value inside the permitted range, so that an unchanged constant in the second draw comes
  // from the cache and not from clamping.
  t.SetVarFloat(K3D_material_WiiRefraction::kVarStrength, -0.5f);
  t.mpo_Texture = &mo_B;
  const Seen second = Draw(t);
  EXPECT_EQ(second.stages[sampler], mo_A.mpo_DeviceTexture);
  ExpectVec(second.draw.psFloat[p], {0.5f, 0.0f, 1.0f, 1.0f}, "same frame");
  t.EmptyCache();
  const Seen rebuilt = Draw(t);
  EXPECT_EQ(rebuilt.stages[sampler], mo_B.mpo_DeviceTexture);
  ExpectVec(rebuilt.draw.psFloat[p], {-0.5f}, "rebuilt");

  // Disabled: the default texture, and no pass draws it.
  t.mu32_Enabled = 0;
  t.EmptyCache();
  EXPECT_EQ(Draw(t).stages[sampler], Default());
}

TEST_F(PassKindsDraw, RefractionStrengthClampsAndMasksFollowTheSwitches) {
  K3D_material_WiiRefraction t;
  // Values beyond -1 and 1 stop at the limit. NaN compares false with everything, so limits alone
  // would not catch it; it has to end up as 0.
  for (const auto& [set, want] : std::vector<std::pair<f32, f32>>{{3.0f, 1.0f}, {-7.0f, -1.0f}, {0.25f, 0.25f}, {NAN, 0.0f}}) {
    t.SetVarFloat(K3D_material_WiiRefraction::kVarStrength, set);
    EXPECT_EQ(t.f32_GetVarFloat(K3D_material_WiiRefraction::kVarStrength), want) << set;
    EXPECT_EQ(t.maf32_Floats[1], want) << "both floats take the strength";
  }
  EXPECT_EQ(t.f32_GetVarFloat(1), -1.0f);
  // With the kind enabled, the mask is 0x40010, or 0x4000000 once afterCopy is set. A cleared
  // switchA adds 0x40000000 in either state of enabled, and it is all that remains when the kind
  // is disabled.
  struct Case {
    u32 enabled, afterCopy, switchA, mask;
  } cases[] = {{1, 0, 1, 0x40010}, {1, 1, 1, 0x4000000}, {1, 0, 0, 0x40040010}, {0, 0, 1, 0}, {0, 1, 0, 0x40000000}};
  for (const Case& c : cases) {
    t.mu32_Enabled = c.enabled;
    t.mu32_AfterCopy = c.afterCopy;
    t.mu32_SwitchA = c.switchA;
    EXPECT_EQ(t.u32_ComputeRenderMask(), c.mask) << c.enabled << c.afterCopy << c.switchA;
    // The call also stores its result in the template, so the returned and the stored mask must
    // agree.
    EXPECT_EQ(t.mu32_RenderMask, c.mask);
    if (c.enabled == 0) {
      EXPECT_EQ(c.mask & K3D_kPassRefractionElements, 0u) << "in no refraction list";
    }
  }

  K3D_material_WiiWater w;
  // Bit 0x40000 is in each expected mask. Bit 0x200000 is missing only where water flags 0x1 and
  // 0x2 are both clear (0xC). Bit 0x40000000 appears for water flags 0x1 alone and for layer flags
  // 0x9, which lack 0x4.
  struct WaterCase {
    u32 flags, layer, mask;
  } water[] = {{15, 0xD, 0x240000}, {0xE, 0xD, 0x240000}, {0xC, 0xD, 0x40000}, {0x1, 0xD, 0x40240000}, {15, 0x9, 0x40240000}};
  for (const WaterCase& c : water) {
    w.mu32_WaterFlags = c.flags;
    w.mst_Layer.u32_Flags = c.layer;
    EXPECT_EQ(w.u32_ComputeRenderMask(), c.mask) << c.flags << " " << c.layer;
  }
  EXPECT_EQ(w.f32_GetVarFloat(0x100001), -1.0f) << "the water kind has no variables";
}

TEST_F(PassKindsDraw, SpriteSamplesWithItsAddressingStateAndUploadsColourAndSwitches) {
  K3D_material_SimpleSprite t;
  // Checked before any draw: the sampler states exist as soon as the sprite is constructed.
  ASSERT_NE(t.mapo_SamplerStates[0], nullptr);
  for (u32 i = 0; i < K3D_material_SimpleSprite::kSamplerStates; ++i) {
    const GRD_tt_SamplerStateDesc& d = t.mapo_SamplerStates[i]->t_Desc;
    EXPECT_EQ(d.u8_Filter, 4u);
    EXPECT_EQ(d.au8_Address[0], K3D_material_SimpleSprite::kAddressing[i][0]);
    EXPECT_EQ(d.au8_Address[2], K3D_material_SimpleSprite::kAddressing[i][2]);
  }
  t.mpo_Texture = &mo_A;
  t.mpo_SecondTexture = &mo_B;
  mo_B.mu8_Format = 27;
  t.mb_HasSecondTexture = 1;
  t.maf32_Colour[0] = 0.5f;
  t.maf32_Colour[3] = 0.25f;
  t.mf32_Intensity = 2.0f;
  // Maps a pair of address modes to an index into the sprite's states. The pairs (1,1), (3,1) and
  // (1,3) all share state 0.
  struct Case {
    u8 u, v;
    u32 state;
  } cases[] = {{3, 1, 0}, {1, 1, 0}, {0, 2, 10}, {4, 0, 13}, {1, 3, 0}, {2, 4, 8}};
  for (const Case& c : cases) {
    t.mu8_AddressU = c.u;
    t.mu8_AddressV = c.v;
    const Seen s = Draw(t);
    EXPECT_EQ(s.states[0], t.mapo_SamplerStates[c.state]) << int{c.u} << "," << int{c.v};
    EXPECT_EQ(s.states[1], t.mapo_SamplerStates[c.state]);
    EXPECT_EQ(s.stages[0], mo_A.mpo_DeviceTexture);
    EXPECT_EQ(s.stages[1], mo_B.mpo_DeviceTexture);
    // The intensity of 2 scales all four components, alpha included: 0.5 becomes 1 and 0.25
    // becomes 0.5, while the two components left at their default of 1 become 2.
    ExpectVec(s.draw.vsFloat[16], {1.0f, 2.0f, 2.0f, 0.5f}, "colour times intensity");
    EXPECT_EQ(s.draw.psBool[0], 1);
    EXPECT_EQ(s.draw.psBool[1], 1) << "second texture of format 27";
  }
  EXPECT_EQ(t.f32_GetVarFloat(2), 0.25f) << "alpha before intensity";
  // Variables 2 and 65542 both read the stored alpha, and writing 65542 changes that same field.
  EXPECT_EQ(t.f32_GetVarFloat(65542), 0.25f);
  EXPECT_EQ(t.f32_GetVarFloat(1), 0.0f) << "other variables read 0, not -1";
  t.SetVarFloat(65542, 0.75f);
  EXPECT_EQ(t.maf32_Colour[3], 0.75f);

  // Disabled textures clear their samplers; the blend technique differs.
  t.mu32_TextureEnabled = 0;
  t.mb_HasSecondTexture = 0;
  const Seen plain = Draw(t);
  // Unlike water and refraction, which fall back to the default texture, a sprite without textures
  // leaves its stages empty.
  EXPECT_EQ(plain.stages[0], nullptr);
  EXPECT_EQ(plain.stages[1], nullptr);
  EXPECT_EQ(plain.draw.psBool[0], 0);
  t.mu32_TechniqueSelector = 1;
  const Seen blend = Draw(t);
  ASSERT_NE(plain.ps, nullptr) << "core/SimpleSprite.fx compiled";
  EXPECT_NE(blend.ps, plain.ps);
  const K3D_SimpleSprite_kind* kind = K3D_po_GetSimpleSpriteKind();
  EXPECT_NE(kind->mau8_Techniques[0], 255u);
  EXPECT_NE(kind->mau8_Techniques[1], 255u);
}

TEST_F(PassKindsDraw, SpriteOrientationReplacesTheUVFrameUntilTheBlockIsRecomputed) {
  K3D_material_SimpleSprite t;
  t.mpo_Texture = &mo_A;
  // The cosine of a single-precision half pi is close to zero but not exactly zero, so the
  // expected rows are built from the same computed values.
  const f32 c90 = std::cos(3.14159265358979f / 2.0f);
  const f32 c180 = std::cos(3.14159265358979f);
  // Each row gives the factors of u and v, with the offset last. Orientation 1 yields u' = 1 - v
  // and v' = u, so (0, 0) goes to (1, 0). Orientation 6 is outside the handled values and must
  // leave the matrix as it was.
  struct Case {
    u32 orientation;
    std::vector<f32> u, v;
  } cases[] = {
      {0, {1, 0, 0, 0}, {0, 1, 0, 0}},       {1, {c90, -1, 0, 1}, {1, c90, 0, 0}}, {2, {c90, 1, 0, 0}, {-1, c90, 0, 1}},
      {3, {c180, 0, 0, 1}, {0, c180, 0, 1}}, {4, {1, 0, 0, 0}, {0, -1, 0, 1}},      {5, {-1, 0, 0, 1}, {0, 1, 0, 0}},
      {6, {2, 3, 4, 5}, {6, 7, 8, 9}},
  };
  t.mu32_OrientationEnabled = 1;
  for (const Case& c : cases) {
    t.mst_UVParams.mu32_Flags = 0;  // neither stale nor animated
    // These numbers match none of the frames for orientations 0 to 5, so a row that was not
    // replaced stands out.
    const f32 before[8] = {2, 3, 4, 5, 6, 7, 8, 9};
    for (u32 i = 0; i < 8; ++i) t.mst_UVParams.maf32_Matrix[i] = before[i];
    t.mu32_Orientation = c.orientation;
    const Seen s = Draw(t);
    // sin(pi) is not exactly zero in single precision.
    for (u32 i = 0; i < 4; ++i) {
      EXPECT_NEAR(s.draw.vsFloat[77][i], c.u[i], 1e-6f) << "orientation " << c.orientation << " u " << i;
      EXPECT_NEAR(s.draw.vsFloat[78][i], c.v[i], 1e-6f) << "orientation " << c.orientation << " v " << i;
    }
  }
  // A stale block is recomputed after the orientation: the identity here.
  t.mu32_Orientation = 4;
  // Marks the UV block stale. Orientation 4 would give the v row {0, -1, 0, 1}, but the
  // recomputation comes later and overwrites it.
  t.EmptyCache();
  const Seen s = Draw(t);
  ExpectVec(s.draw.vsFloat[78], {0.0f, 1.0f, 0.0f, 0.0f}, "recomputed v row");
}

TEST_F(PassKindsDraw, SpriteStaysOutOfShadowBatchAndOpaqueLists) {
  K3D_material_atomic sub;
  // The seed contains 0x2, which is one of the bits in 0x80043, so the sprite has to take it out
  // of the mask and not merely refrain from adding it.
  sub.mu32_RenderMaskSeed = 0x106;
  sub.mo_Templates.push_back(std::make_unique<K3D_material_SimpleSprite>());
  const u32 mask = sub.u32_ComputeRenderMask();
  EXPECT_EQ(mask & 0x80043u, 0u);
  EXPECT_EQ(mask & 0x8u, 0x8u) << "transparent";
  EXPECT_EQ(sub.mo_Templates[0]->u32_ComputeRenderMask(), 0x60000008u);
}

TEST_F(PassKindsDraw, ACopiedSpriteHoldsItsOwnStatesAndEachReferenceGoesOnce) {
  GRD_StateCache& cache = GRD_gpo_Driver->o_GetStateCache();
  std::vector<u16> counts;
  std::vector<GRD_SamplerState*> states;
  // Reads the live count through the stored pointers. All checks are relative to counts taken
  // while only the original existed, because the states may have other holders.
  auto count = [&](u32 i) { return states[i]->u16_RefCount; };
  {
    auto original = std::make_unique<K3D_material_SimpleSprite>();
    for (u32 i = 0; i < K3D_material_SimpleSprite::kSamplerStates; ++i) {
      states.push_back(original->mapo_SamplerStates[i]);
      counts.push_back(count(i));
    }
    original->mu8_AddressU = 0;
    original->mf32_Intensity = 3.0f;
    K3D_material_template* copy = original->po_Clone(0);
    auto* sprite = dynamic_cast<K3D_material_SimpleSprite*>(copy);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->mu8_AddressU, 0u);
    EXPECT_EQ(sprite->mf32_Intensity, 3.0f);
    for (u32 i = 0; i < K3D_material_SimpleSprite::kSamplerStates; ++i) {
      // Original and copy point at the same state objects, so the copy must take a reference of
      // its own; otherwise destroying both would release each state twice.
      EXPECT_EQ(sprite->mapo_SamplerStates[i], states[i]) << "states are shared by description";
      EXPECT_EQ(count(i), counts[i] + 1) << "the copy holds a reference of its own " << i;
    }
    K3D_material::DestroyTemplate(copy, 0);
    for (u32 i = 0; i < K3D_material_SimpleSprite::kSamplerStates; ++i) EXPECT_EQ(count(i), counts[i]) << i;
    // Looking a state up by its description hands out the shared object with one more reference,
    // which the Release below gives back so that the final counts still hold.
    EXPECT_EQ(cache.po_GetSamplerState(states[0]->t_Desc), states[0]);
    states[0]->Release();
  }
  // The original was destroyed at the end of the block, so each count must now be exactly one
  // below its starting value.
  for (u32 i = 0; i < K3D_material_SimpleSprite::kSamplerStates; ++i)
    EXPECT_EQ(count(i), counts[i] - 1) << "the original's reference went once " << i;
}

}  // namespace
