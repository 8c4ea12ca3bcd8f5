// Display device services and global settings: the render-target pool, the
// state presets against their tables, the constant chunk cache on the
// device trace, fog, element draws, the cartoon ramp and the small settings.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "common/golden_image.h"
#include "display_fixture.h"
#include "texture_readback.h"
#include "driver/grd_state_cache.h"
#include "driver/grd_texture.h"
#include "visual/k3d_render_target.h"
#include "visual/geometry/k3d_vertex_buffer.h"
#include "visual/geometry/k3d_vertex_format.h"

namespace {

// Gives each pooled-target, preset, constant, fog and draw test a ready display. Tests read
// results either from the display's own getters and members or from the device trace: Now() marks
// a position, and Since(seq, op) returns the calls of one kind recorded after it. A mark must
// therefore be taken after the setup calls and just before the call under test.
class Services : public k3dtest::DisplayFixture {
 protected:
  // The base fixture is set up first and the display created second, so a test body can use
  // mpo_Display at once.
  void SetUp() override {
    DisplayFixture::SetUp();
    Create();
  }
  K3D_RenderTargetManager_S& RT() { return *mpo_Display->mpo_RenderTargets; }
};

TEST_F(Services, RenderTargetsArePooledByFormatSizeAndMatchingFlags) {
  K3D_texture* a = nullptr;
  K3D_texture* b = nullptr;
  // The last argument is the address of the caller's own pointer, which the manager remembers as
  // the holder. Passing nullptr, as some requests below do, registers no holder.
  a = RT().po_GetRenderTarget(K3D_kRT_MainSwap, 0, 32, 16, 0, 0x800, &a);
  b = RT().po_GetRenderTarget(K3D_kRT_MainSwap, 1, 32, 16, 0, 0x800, &b);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Both requests ask for the same size, format and flags, but the first target is still in use,
  // so the second request must not be given it.
  EXPECT_NE(a, b);
  EXPECT_NE(a->mpo_DeviceTexture, nullptr);
  // The target carries the requested 0x800 plus two bits the manager adds itself, 0x60000.
  EXPECT_EQ(a->mu32_Flags, 0x800u | 0x60000u);
  EXPECT_STREQ(RT().pz_GetHolderId(a), K3D_kRT_MainSwap);
  // ReleaseRenderTarget nulls the pointer it is given, so the addresses are copied first to
  // recognise the targets when they come back.
  K3D_texture* first = a;
  K3D_texture* second = b;
  RT().ReleaseRenderTarget(&a);
  RT().ReleaseRenderTarget(&b);
  EXPECT_EQ(a, nullptr);
  // A different name and index still get one of the two released targets, because neither takes
  // part in the match. The total stays at 2, which shows that nothing was created.
  K3D_texture* again = RT().po_GetRenderTarget(K3D_kRT_Shadow, 3, 32, 16, 0, 0x800, nullptr);
  EXPECT_TRUE(again == first || again == second);
  EXPECT_EQ(RT().u32_GetTotal(), 2u);
  // Differing only in 0x800 or 0x200000, or in size or format: a new target.
  std::set<K3D_texture*> made = {first, second};
  // Each tuple is width, format and flags. One 32 x 16 target is still free here, so a match that
  // ignored one of these differences could hand it out again.
  for (auto [w, f, flags] : {std::tuple{32u, 0u, 0x0u}, {32u, 0u, 0x200800u}, {16u, 0u, 0x800u}, {32u, 8u, 0x800u}}) {
    K3D_texture* t = RT().po_GetRenderTarget("test", 0, w, 16, static_cast<u8>(f), flags, nullptr);
    ASSERT_NE(t, nullptr);
    // insert().second is false when the pointer is already in the set, so this fails if a request
    // returns any target seen before.
    EXPECT_TRUE(made.insert(t).second) << "flags " << flags;
  }
  // Creation usages: 35 for targets read as textures, 3 otherwise; depth
  // formats add 0x40 (0xC0 with 0x10000 and 0x2000); 0x1000 adds 1024.
  EXPECT_EQ(RT().u32_CreationUsage(0, 0x10800), 35u);
  EXPECT_EQ(RT().u32_CreationUsage(0, 0x800), 3u);
  EXPECT_EQ(RT().u32_CreationUsage(8, 0x800), 3u + 0x40);
  // Format 13 with both 0x10000 and 0x2000 gives 35 + 0xC0 = 227, whereas format 8 above, without
  // them, gives 3 + 0x40 = 67.
  EXPECT_EQ(RT().u32_CreationUsage(13, 0x12000), 35u + 0xC0);
  EXPECT_EQ(RT().u32_CreationUsage(0, 0x1800), 3u + 1024);
  // While a mirror renders, "usable as a texture" is dropped unless kept.
  mpo_Display->SetDrawInfosMask(0x100000);
  EXPECT_EQ(RT().u32_CreationUsage(0, 0x10800), 3u);
  // 0x2000 is the bit that keeps the texture usage: 0x10800 falls from 35 to 3 under this mask,
  // while 0x12800 stays at 35.
  EXPECT_EQ(RT().u32_CreationUsage(0, 0x12800), 35u);
  mpo_Display->SetDrawInfosMask(0);

  // Destroying for good clears the holder.
  K3D_texture* held = nullptr;
  // held is both the registered holder and the variable that receives the result, so the manager
  // knows its address from here on.
  held = RT().po_GetRenderTarget("held", 0, 8, 8, 0, 0, &held);
  K3D_texture* slot = held;
  const u32 total = RT().u32_GetTotal();
  // Only slot is passed in, yet held becomes null as well: the first through the argument, the
  // second through the holder address registered above.
  RT().DestroyRenderTarget(&slot);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(held, nullptr);
  EXPECT_EQ(RT().u32_GetTotal(), total - 1);
}

TEST_F(Services, RenderTargetsGrowPastTheLimitRatherThanShareOneInUse) {
  std::vector<K3D_texture*> held;
  // Nothing is released in this loop, so the last three requests arrive with the pool already at
  // its limit and every target in use.
  for (u32 i = 0; i < K3D_kRenderTargetLimit + 3; ++i) {
    K3D_texture* t = RT().po_GetRenderTarget("many", i, 4, 4, 0, 0, nullptr);
    ASSERT_NE(t, nullptr);
    held.push_back(t);
  }
  // A set drops duplicates, so equal sizes prove that no target was handed out twice.
  EXPECT_EQ(std::set<K3D_texture*>(held.begin(), held.end()).size(), held.size());
  EXPECT_EQ(RT().u32_GetTotal(), K3D_kRenderTargetLimit + 3);
  // At the limit a free target of the format is destroyed to make room.
  RT().ReleaseRenderTarget(&held[0]);
  // The free target is 4 x 4 and cannot serve an 8 x 8 request. One target is destroyed and one
  // created, so the total does not move.
  K3D_texture* other = RT().po_GetRenderTarget("other", 0, 8, 8, 0, 0, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(RT().u32_GetTotal(), K3D_kRenderTargetLimit + 3);
}

TEST_F(Services, PresetsFollowTheirTables) {
  K3D_S& d = *mpo_Display;
  // Samplers: addressing and filter.
  const u32 address[13] = {gfx::TexAddress::Clamp,  gfx::TexAddress::Clamp,  gfx::TexAddress::Clamp,
                           gfx::TexAddress::Clamp,  gfx::TexAddress::Wrap,   gfx::TexAddress::Wrap,
                           gfx::TexAddress::Wrap,   gfx::TexAddress::Border, gfx::TexAddress::Border,
                           gfx::TexAddress::Border, gfx::TexAddress::Mirror, gfx::TexAddress::Mirror,
                           gfx::TexAddress::Mirror};
  using namespace gfx::TexFilter;
  // Each row is magnification, minification and mip filter, in that order. Row i belongs to
  // sampler preset i, as in the address table, so both tables must grow together with
  // kSamplerPresets.
  const u32 filters[13][3] = {{Point, Point, Point},   {Linear, Linear, Point}, {Linear, Linear, Linear},
                              {Linear, Point, Point},  {Point, Point, Point},   {Linear, Linear, Point},
                              {Linear, Linear, Linear}, {Point, Point, Point},  {Linear, Linear, Point},
                              {Linear, Point, Point},  {Point, Point, Point},   {Linear, Linear, Point},
                              {Linear, Point, Point}};
  for (u32 i = 0; i < K3D_S::kSamplerPresets; ++i) {
    const GRD_SamplerState* s = d.po_GetSamplerPreset(i);
    ASSERT_NE(s, nullptr);
    for (u32 a = 0; a < 3; ++a) EXPECT_EQ(s->au32_Address[a], address[i]) << "sampler " << i;
    EXPECT_EQ(s->u32_MagFilter, filters[i][0]) << "sampler " << i;
    EXPECT_EQ(s->u32_MinFilter, filters[i][1]) << "sampler " << i;
    EXPECT_EQ(s->u32_MipFilter, filters[i][2]) << "sampler " << i;
    EXPECT_EQ(s->t_Desc.u32_BorderColor, 0u);
  }
  // Blends: {enabled, operation, source, destination, write mask}.
  using namespace gfx::Blend;
  struct B {
    u32 index, on, op, src, dst, mask;
  };
  // Only a selection of presets is listed, so each row names its index. Presets 20 to 22 do not
  // blend and differ only in the write mask: nothing, the low three bits, or the fourth bit alone.
  const B blends[] = {{0, 0, gfx::BlendOp::Add, One, Zero, 0xF},          {1, 1, gfx::BlendOp::Add, SrcAlpha, InvSrcAlpha, 0xF},
                      {3, 1, gfx::BlendOp::Add, DestAlpha, InvDestAlpha, 0xF}, {6, 1, gfx::BlendOp::Add, Zero, InvSrcColor, 0xF},
                      {15, 1, gfx::BlendOp::Add, DestColor, SrcColor, 0xF}, {19, 1, gfx::BlendOp::Add, BlendFactor, InvBlendFactor, 0xF},
                      {20, 0, gfx::BlendOp::Add, One, Zero, 0x0},          {21, 0, gfx::BlendOp::Add, One, Zero, 0x7},
                      {22, 0, gfx::BlendOp::Add, One, Zero, 0x8},          {23, 1, gfx::BlendOp::RevSubtract, SrcAlpha, One, 0xF},
                      {27, 1, gfx::BlendOp::Add, One, One, 0xF},           {28, 0, gfx::BlendOp::Add, One, Zero, 0xF}};
  for (const B& b : blends) {
    const GRD_BlendState* s = d.po_GetBlendPreset(b.index);
    ASSERT_NE(s, nullptr) << b.index;
    // Bit 0 of the first descriptor word is the blend enable.
    EXPECT_EQ(s->t_Desc.au32_Words[0] & 1u, b.on) << "blend " << b.index;
    EXPECT_EQ(s->u32_BlendOp, b.op) << "blend " << b.index;
    EXPECT_EQ(s->u32_SrcBlend, b.src) << "blend " << b.index;
    EXPECT_EQ(s->u32_DestBlend, b.dst) << "blend " << b.index;
    EXPECT_EQ(s->u16_WriteMask & 0xF, b.mask) << "blend " << b.index;
    if (b.index != 18) {
      EXPECT_EQ(s->u32_SrcBlendAlpha, s->u32_SrcBlend);
    }
  }
  // Preset 18 blends colour by source alpha but has its own alpha factors: source alpha is
  // weighted by 0 and destination alpha by 1.
  const GRD_BlendState* separate = d.po_GetBlendPreset(18);
  EXPECT_EQ(separate->u32_SrcBlend, SrcAlpha);
  EXPECT_EQ(separate->u32_SrcBlendAlpha, Zero);
  EXPECT_EQ(separate->u32_DestBlendAlpha, One);
  // Index 28 is the last one checked in the table above; an index past the presets returns null
  // rather than another preset's state.
  EXPECT_EQ(d.po_GetBlendPreset(29), nullptr);
  EXPECT_EQ(d.po_GetBlendPreset(30), nullptr);

  // Depth-stencil: depth modes and a few stencil modes.
  const u32 zfunc[6] = {gfx::Cmp::Always, gfx::Cmp::LessEqual, gfx::Cmp::Greater,
                        gfx::Cmp::Always, gfx::Cmp::LessEqual, gfx::Cmp::Always};
  const u32 zwrite[6] = {0, 0, 0, 1, 1, 1};
  for (u32 m = 0; m < K3D_S::kDepthModes; ++m) {
    const GRD_DepthStencilState* s = d.po_GetDepthStencilPreset(m, 0);
    ASSERT_NE(s, nullptr);
    // Bit 0 is the depth test and bit 1 the depth write. The shift binds before the or, so mode 3
    // expects 1 | 2 = 3 and mode 0 expects 1; the test bit stays set even where the comparison is
    // Always.
    EXPECT_EQ(s->t_Desc.au32_Words[0] & 3u, 1u | zwrite[m] << 1) << "depth mode " << m;
    EXPECT_EQ(s->u32_ZFunc, zfunc[m]) << "depth mode " << m;
    EXPECT_EQ(s->t_Desc.au32_Words[0] & 4u, 0u);  // stencil off
  }
  struct S {
    u32 mode, pass, zfail, cmp, read, write, ref;
  };
  const S stencils[] = {{1, gfx::StencilOp::Replace, gfx::StencilOp::Keep, gfx::Cmp::Always, 0, 255, 0},
                        {5, gfx::StencilOp::Keep, gfx::StencilOp::Invert, gfx::Cmp::Always, 1, 2, 3},
                        {8, gfx::StencilOp::Keep, gfx::StencilOp::Keep, gfx::Cmp::Equal, 3, 0, 3},
                        {9, gfx::StencilOp::Replace, gfx::StencilOp::Keep, gfx::Cmp::NotEqual, 1, 1, 1},
                        {11, gfx::StencilOp::Keep, gfx::StencilOp::Decr, gfx::Cmp::Always, 255, 255, 255}};
  for (const S& e : stencils) {
    // Depth mode 4 tests and writes, which gives bits 1 and 2; the stencil enable adds 4, hence
    // the 7 expected below.
    const GRD_DepthStencilState* s = d.po_GetDepthStencilPreset(4, e.mode);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->t_Desc.au32_Words[0] & 0xFu, 0x7u) << "stencil " << e.mode;  // depth test + write, stencil, one-sided
    EXPECT_EQ(s->u32_ZFunc, gfx::Cmp::LessEqual);
    EXPECT_EQ(s->u32_StencilPass, e.pass) << "stencil " << e.mode;
    EXPECT_EQ(s->u32_StencilFail, gfx::StencilOp::Keep);
    EXPECT_EQ(s->u32_StencilZFail, e.zfail) << "stencil " << e.mode;
    EXPECT_EQ(s->u32_StencilFunc, e.cmp) << "stencil " << e.mode;
    // The third word packs the read mask in bits 8 to 15, the write mask in bits 16 to 23 and the
    // reference above them. Mode 5 (read 1, write 2, reference 3) reads as 0x030201 once the low
    // byte is dropped.
    EXPECT_EQ((s->t_Desc.au32_Words[2] >> 8) & 0xFF, e.read);
    EXPECT_EQ((s->t_Desc.au32_Words[2] >> 16) & 0xFF, e.write);
    EXPECT_EQ(s->t_Desc.au32_Words[2] >> 24, e.ref);
  }
  EXPECT_EQ(d.po_GetDepthStencilPreset(6, 0), nullptr);
}

TEST_F(Services, ConstantsAreSentInChangedChunksOfEight) {
  GRD_Driver& driver = *GRD_gpo_Driver;
  f32 values[9][4];
  // Every component gets its own value, from 0.25 up to 35.25, so the -1 written later is certain
  // to be a change.
  for (u32 r = 0; r < 9; ++r)
    for (u32 c = 0; c < 4; ++c) values[r][c] = static_cast<f32>(r * 4 + c) + 0.25f;
  u32 seq = Now();
  driver.SetPixelShaderConstantF(100, &values[0][0], 8);
  // The second call repeats the first exactly and must be stopped by the shadow copy, so only one
  // event is expected.
  driver.SetPixelShaderConstantF(100, &values[0][0], 8);
  std::vector<gfx::TraceEvent> sent = Since(seq, gfx::Op::SetPixelShaderConstantF);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].ints[0], 100);
  EXPECT_EQ(sent[0].ints[1], 8);
  // Nine registers where only the ninth changed: one chunk of one register.
  driver.SetPixelShaderConstantF(100, &values[0][0], 9);
  // The call above has already put all nine registers in the shadow. Registers 100 to 107 form the
  // first chunk and are unchanged, so only 108, the start of the second, goes out.
  values[8][0] = -1.0f;
  seq = Now();
  driver.SetPixelShaderConstantF(100, &values[0][0], 9);
  sent = Since(seq, gfx::Op::SetPixelShaderConstantF);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].ints[0], 108);
  EXPECT_EQ(sent[0].ints[1], 1);
  EXPECT_EQ(sent[0].floats[0], -1.0f);
  // Twelve bools that all differ from the shadow: chunks of 8 and 4, each
  // with its own part of the data.
  i32 bools[12];
  // The first eight entries alternate 1 and 0, the last four 3 and 2. Inverting them below gives 0
  // and 1, then all 0, so all twelve change and neither chunk can be skipped.
  for (u32 i = 0; i < 12; ++i) bools[i] = static_cast<i32>(i % 2 == 0 ? 1 : 0) + static_cast<i32>(i >= 8 ? 2 : 0);
  driver.SetVertexShaderConstantB(0, bools, 12);
  for (i32& b : bools) b = b == 0 ? 1 : 0;
  seq = Now();
  driver.SetVertexShaderConstantB(0, bools, 12);
  sent = Since(seq, gfx::Op::SetVertexShaderConstantB);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].ints[0], 0);
  EXPECT_EQ(sent[0].ints[1], 8);
  EXPECT_EQ(sent[0].ints[2], bools[0]);
  EXPECT_EQ(sent[1].ints[0], 8);
  EXPECT_EQ(sent[1].ints[1], 4);
  EXPECT_EQ(sent[1].ints[2], bools[8]);
}

TEST_F(Services, FogSwitchesOffForAnEmptyRangeAndFollowsBlendModes) {
  K3D_S& d = *mpo_Display;
  K3D_tt_Fog_ fog = {};
  fog.u32_Word1 = 1;
  fog.f32_Float1 = 10.0f;
  fog.f32_Float2 = 20.0f;
  fog.u32_Word2 = 0xFF0000FFu;  // red
  d.SetDrawCurrentMask(0x10);
  d.SetFogParams(&fog);
  EXPECT_EQ(d.mb_Fog, 1u);
  EXPECT_EQ(d.mu32_FogColorState, 1u);
  // The pair acts as scale and offset: 1 / (20 - 10) = 0.1 and -10 / (20 - 10) = -1. Distance 10
  // then maps to 0 and distance 20 to 1.
  EXPECT_FLOAT_EQ(d.maf32_FogConstants[0], 0.1f);
  EXPECT_FLOAT_EQ(d.maf32_FogConstants[1], -1.0f);
  u32 seq = Now();
  d.SetFogForBlendMode(5);  // additive: black
  EXPECT_EQ(d.mu32_FogColorState, 3u);
  std::vector<gfx::TraceEvent> colours = Since(seq, gfx::Op::SetPixelShaderConstantF);
  // A changed fog colour is sent as one upload at register 218, together with the fog switch in
  // bool register 15, which stays 1.
  ASSERT_EQ(colours.size(), 1u);
  EXPECT_EQ(colours[0].ints[0], 218);
  std::vector<gfx::TraceEvent> bools = Since(seq, gfx::Op::SetPixelShaderConstantB);
  ASSERT_EQ(bools.size(), 1u);
  EXPECT_EQ(bools[0].ints[0], 15);
  EXPECT_EQ(bools[0].ints[2], 1);
  seq = Now();
  d.SetFogForBlendMode(12);  // keeps what is set
  EXPECT_EQ(d.mu32_FogColorState, 3u);
  EXPECT_TRUE(Since(seq, gfx::Op::SetPixelShaderConstantF).empty());
  d.SetFogForBlendMode(15);
  EXPECT_EQ(d.mu32_FogColorState, 7u);

  // With equal ends the range is 0 and the scale above would divide by it. Fog is switched off
  // instead, and bool register 15 is sent as 0.
  fog.f32_Float2 = 10.0f;  // end = start
  seq = Now();
  d.SetFogParams(&fog);
  EXPECT_EQ(d.mb_Fog, 0u);
  EXPECT_EQ(d.mu32_FogColorState, 0u);
  bools = Since(seq, gfx::Op::SetPixelShaderConstantB);
  ASSERT_EQ(bools.size(), 1u);
  EXPECT_EQ(bools[0].ints[2], 0);
  seq = Now();
  // While fog is off, a blend mode change must not touch the switch, or it would turn fog back on.
  d.SetFogForBlendMode(5);
  EXPECT_TRUE(Since(seq, gfx::Op::SetPixelShaderConstantB).empty());
}

TEST_F(Services, ElementDrawsFollowTheSetTopology) {
  K3D_S& d = *mpo_Display;
  K3D_VertexBufferManager_G1_G0PC& m = *d.mpo_VertexBuffers;
  K3D_VertexBuffer* vb = m.CreateStatic(4 * 20, 0);
  K3D_VertexFormat* format = d.mpo_VertexFormats->GetVertexFormat(0x3);
  struct Case {
    u32 topology, count;
    gfx::Op op;
    i64 primitives;
  };
  // Six indices make 6 / 3 = 2 primitives for topology 0 and 6 - 2 = 4 for topology 5. Topology 4
  // goes through the draw call without indices, and -1 marks the case that must not draw.
  for (const Case& c : {Case{0, 6, gfx::Op::DrawIndexedPrimitive, 2}, Case{5, 6, gfx::Op::DrawIndexedPrimitive, 4},
                        Case{4, 6, gfx::Op::DrawPrimitive, 2}, Case{0, 0, gfx::Op::DrawIndexedPrimitive, -1}}) {
    K3D_IndexBufferSet set(1, 1, c.topology);
    set.AddIndexBuffer(0, 6, 2, 0, 0);
    const u16 indices[6] = {0, 1, 2, 0, 2, 3};
    set.FillIndexBuffer(0, indices, 4);
    K3D_IndexBufferElementParam e;
    // The buffer holds six indices in every case; the count drawn comes from the element, so 0
    // here means an empty element over a filled buffer.
    e.mu16_IndexCount = static_cast<u16>(c.count);
    set.SetIBElementParam(0, e);
    K3D_VertexBuffer* streams[1] = {vb};
    d.SetGeometricStreams(format, &set, streams, 1);
    // Marked after the streams are set, since the empty case requires that DrawElement alone
    // leaves no event of any kind.
    const u32 seq = Now();
    d.DrawElement(0);
    const std::vector<gfx::TraceEvent> draws = Since(seq, c.op);
    if (c.primitives < 0) {
      EXPECT_TRUE(Trace().since(seq).empty()) << "an element of no indices draws nothing";
      continue;
    }
    ASSERT_EQ(draws.size(), 1u) << "topology " << c.topology;
    // The primitive count is the third argument of DrawPrimitive but the sixth of
    // DrawIndexedPrimitive.
    EXPECT_EQ(draws[0].ints[c.op == gfx::Op::DrawPrimitive ? 2 : 5], c.primitives) << "topology " << c.topology;
  }
  d.mpo_VertexFormats->ReleaseVertexFormat(format);
  m.DestroyVertexBuffer(vb);
}

TEST_F(Services, QuadBuffersAndTextureReleaseRules) {
  K3D_S& d = *mpo_Display;
  K3D_VertexBufferManager_G1_G0PC& m = *d.mpo_VertexBuffers;
  ASSERT_NE(d.mpo_QuadIndices, nullptr);
  K3D_IndexBuffer* ib = d.mpo_QuadIndices->pGetIndexBuffer(0);
  // 6000 indices serve 1000 quads of two triangles each.
  ASSERT_EQ(ib->uGetIndexNumber(), 6000u);
  void* data = nullptr;
  ASSERT_EQ(m.LockIndexBuffer(ib, &data), 1u);
  const u16* indices = static_cast<const u16*>(data);
  // Entries 6 to 11 are the second quad: the pattern 0, 1, 2, 0, 2, 3 moved up by four vertices.
  // They are copied out while the lock is held.
  EXPECT_EQ(std::vector<u16>(indices + 6, indices + 12), (std::vector<u16>{4, 5, 6, 4, 6, 7}));
  m.UnlockIndexBuffer(ib);
  for (K3D_VertexBuffer* vb : d.mapo_QuadConstants) {
    ASSERT_NE(vb, nullptr);
    EXPECT_EQ(vb->mu8_Constant & 1, 1);
  }
  // The default colour stream is the third quad constant buffer itself, not a separate one, so the
  // two share a lifetime.
  EXPECT_EQ(d.mpo_DefaultColorStream, d.mapo_QuadConstants[2]);
  for (u32 i = 0; i < K3D_S::kDisplayDecls; ++i) EXPECT_NE(d.po_GetDisplayDecl(i)->po_GetDeclaration(), nullptr);

  // A texture flagged never-released keeps its device texture.
  K3D_texture kept;
  kept.mpo_DeviceTexture = GRD_po_CreateTexture(4, 4, 0, 1, GRD_kTexture_DeviceTexture);
  kept.mu32_Flags = K3D_kTexFlag_NeverReleased;
  d.TexReleaseDevice(&kept);
  EXPECT_NE(kept.mpo_DeviceTexture, nullptr);
  // Clearing the flag makes the same texture releasable, so the second TexReleaseDevice below does
  // drop it.
  kept.mu32_Flags = 0;
  u32 pitch = 0;
  EXPECT_NE(d.b_LockTexture(&kept, &pitch, 0), nullptr);
  // Four texels of four bytes need 16 bytes; the device may pad a row, so only the lower bound is
  // checked.
  EXPECT_GE(pitch, 16u);
  d.UnlockTexture(&kept);
  d.TexReleaseDevice(&kept);
  EXPECT_EQ(kept.mpo_DeviceTexture, nullptr);
  EXPECT_EQ(d.b_LockTexture(&kept, &pitch, 0), nullptr);
}

TEST_F(Services, SettingsCountersCartoonRampAndScratch) {
  K3D_S& d = *mpo_Display;
  EXPECT_EQ(d.u32_GetMaterialCacheCounter(), 1u);
  // Adding one to the largest value would wrap to 0. The counter restarts at 1 instead, so 0 never
  // appears as a current count here.
  d.mu32_MaterialCacheCounter = 0xFFFFFFFFu;
  d.InvalidAllMaterialCaches();
  EXPECT_EQ(d.u32_GetMaterialCacheCounter(), 1u);

  K3D_tt_CartoonParams cartoon = {};
  // The mode serves as the number of steps. Three steps need two borders, given as fractions of
  // the 32 columns: 0.25 x 32 = 8 and 0.5 x 32 = 16.
  cartoon.u32_Mode = 3;
  cartoon.af32_Floats1to5[0] = 0.25f;  // position 8
  cartoon.af32_Floats1to5[1] = 0.5f;   // position 16
  cartoon.au32_Colors[0] = 0xFF0000FFu;
  cartoon.au32_Colors[1] = 0xFF00FF00u;
  cartoon.au32_Colors[2] = 0xFFFF0000u;
  d.SetCartoonParams(&cartoon);
  EXPECT_EQ(d.u32_GetCartoonBuilds(), 0u) << "ignored without cartoon support";
  d.mb_SupportCartoon = 1;
  d.SetCartoonParams(&cartoon);
  // Repeating the same parameters must reuse the ramp, so two calls count as one build.
  d.SetCartoonParams(&cartoon);
  EXPECT_EQ(d.u32_GetCartoonBuilds(), 1u);
  ASSERT_NE(d.po_GetCartoonRamp(), nullptr);
  // Columns below 8 take colour 0, below 16 colour 1, the rest colour 2;
  // texels in device order.
  const u32* texels = d.pu32_GetCartoonTexels();
  for (u32 k = 0; k < 32; ++k) {
    // Red and blue change places on the way to the device: colour 0 is given as 0xFF0000FF and
    // stored as 0xFFFF0000, while green stays the same.
    const u32 expected = k < 8 ? 0xFFFF0000u : k < 16 ? 0xFF00FF00u : 0xFF0000FFu;
    EXPECT_EQ(texels[k], expected) << "column " << k;
    EXPECT_EQ(texels[31 * 32 + k], expected);
  }
  // A count of 9 uses six steps; the stored count then differs from the
  // given one, so each call rebuilds.
  cartoon.u32_Mode = 9;
  d.SetCartoonParams(&cartoon);
  EXPECT_EQ(d.u32_GetCartoonSteps(), 6u);
  d.SetCartoonParams(&cartoon);
  // One build from before plus one for each of the two calls with 9 makes 3; the two calls with 0
  // below bring it to 5.
  EXPECT_EQ(d.u32_GetCartoonBuilds(), 3u);
  cartoon.u32_Mode = 0;
  d.SetCartoonParams(&cartoon);
  d.SetCartoonParams(&cartoon);
  EXPECT_EQ(d.u32_GetCartoonSteps(), 1u);
  EXPECT_EQ(d.u32_GetCartoonBuilds(), 5u);

  // Draw masks and the global matrix copied onto itself.
  d.SetDrawGlobalMask(0xF0);
  // Traced from 0xF0: and 0x30 gives 0x30, or 0x1 gives 0x31, exclusive or 0x11 gives 0x20.
  d.DrawGlobalMaskAnd(0x30);
  d.DrawGlobalMaskOr(0x1);
  d.DrawGlobalMaskXOr(0x11);
  EXPECT_EQ(d.u32_GetDrawGlobalMask(), 0x20u);
  K3D::mst_VGRefMatrix.t_Translation.x = 3.0f;
  K3D::SetVGRefMatrix(&K3D::mst_VGRefMatrix);
  EXPECT_EQ(K3D::mst_VGRefMatrix.t_Translation.x, 3.0f);

  // RLI_Clear zeroes n entries; the scratch arrays grow to the largest
  // request and the outputs follow them.
  d.RLI_SetRLI(0, 5);
  d.RLI_SetRLI(3, 6);
  // Clears entries 0, 1 and 2, so entry 3 lies just past the end and must keep its 6.
  d.RLI_Clear(3);
  EXPECT_EQ(d.RLI_u32_GetRLI(0), 0u);
  EXPECT_EQ(d.RLI_u32_GetRLI(3), 6u);
  EXPECT_EQ(*d.RLI_Or(3, 1), 7u);
  // Growing can move the array's storage, so the output pointer has to be set again; a stale one
  // would point into freed memory. Existing entries survive, as entry 3 shows with 6 | 1 = 7.
  d.NeedScratch(K3D_kScratchEntries + 100);
  EXPECT_EQ(d.mo_PointBlock.size(), K3D_kScratchEntries + 100);
  EXPECT_EQ(d.mpt_PointOutput, d.mo_PointBlock.data());
  EXPECT_EQ(d.RLI_u32_GetRLI(3), 7u);
}

}  // namespace

namespace {

// Has no SetUp of its own, so a test here creates its display itself with the configuration that
// suits it.
class UtilsOnSoft : public k3dtest::DisplayFixture {};

TEST_F(UtilsOnSoft, CopyThroughTheScreenQuadReproducesThePointSampledSource) {
  K3D_S& d = Create(SoftConfig());
  constexpr u32 kSize = 16;
  // A source whose every texel differs from its neighbours.
  K3D_texture source;
  const std::vector<u8> expected = k3dtest::MakePatternTexture(&source);
  ASSERT_FALSE(expected.empty());

  K3D_texture* target = nullptr;
  // 0x10800 asks for a target that can also be read as a texture.
  target = d.mpo_RenderTargets->po_GetRenderTarget("copy", 0, kSize, kSize, 0, 0x10800, &target);
  ASSERT_NE(target, nullptr);
  ASSERT_EQ(d.b_SetUtilsTechnique("tech_Copy"), 1u);
  d.Render_BeginScene();
  d.CopyTexture(&source, target);
  d.Render_EndScene();
  // The pixels are read only after the scene has ended, when the copy's drawing is complete.
  const std::vector<u8> copied = k3dtest::ReadTarget(target->mpo_DeviceTexture, kSize, kSize);
  // Sizes must agree before the loop, which indexes both arrays by the length of the expected one.
  ASSERT_EQ(copied.size(), expected.size());
  u32 wrong = 0;
  for (size_t i = 0; i < expected.size(); ++i) wrong += copied[i] != expected[i];
  EXPECT_EQ(wrong, 0u) << "bytes differing from the source";

  // The source and the expected bytes come from the same helper, so a change in the pattern itself
  // would pass the comparison above; the stored image catches it.
  zemtest::ExpectGoldenArgb(ZEM_GOLDEN_DIR, "utils_copy", kSize, kSize, copied);

  // The driver must drop the texture while the pointer is still valid, so this comes before
  // Release. The member is then nulled so that source does not keep a reference it has given up.
  GRD_gpo_Driver->ForgetTexture(source.mpo_DeviceTexture);
  source.mpo_DeviceTexture->Release();
  source.mpo_DeviceTexture = nullptr;
}

}  // namespace
