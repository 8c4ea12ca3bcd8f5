// The state cache and the shadow: shared state objects, the empty keys,
// table growth, and which render and sampler states each change sends.

#include <bit>

#include "driver/grd_resource.h"
#include "driver_test_support.h"

namespace {

using gfx::RS;
using grdtest::DriverTest;
using grdtest::St;
using States = std::vector<std::pair<u32, u32>>;

TEST(StateCache, SameDescriptorSameObjectOneReferencePerRequest) {
  GRD_StateCache cache;
  GRD_tt_BlendStateDesc desc;
  desc.SetBlend(0, 4, 5);
  GRD_BlendState* a = cache.po_GetBlendState(desc);
  GRD_BlendState* b = cache.po_GetBlendState(desc);
  EXPECT_EQ(a, b);
  // Because the cache keeps a reference of its own, the two releases below leave the object alive.
  // That also makes the later comparison with a meaningful, since its address cannot have been
  // reused.
  EXPECT_EQ(a->u16_RefCount, 3);  // the cache's and one per request
  a->Release();
  b->Release();

  // Bit 31 is part of the key.
  GRD_tt_BlendStateDesc high(desc.au32_Words[0] | 0x80000000u, desc.au32_Words[1]);
  // This descriptor differs from the first in the top bit alone. A lookup that masked the bit off
  // would return the first object and leave the count at 1.
  GRD_BlendState* c = cache.po_GetBlendState(high);
  EXPECT_NE(c, a);
  EXPECT_EQ(cache.u32_GetBlendCount(), 2u);
  c->Release();
}

TEST(StateCache, EmptyKeysGetAStateKeptOutsideTheTables) {
  GRD_StateCache cache;
  GRD_tt_SamplerStateDesc empty;
  // With these fields the descriptor equals the sampler table's empty key, so an entry for it
  // could not be told from a free slot. It must still get a usable state, shared between requests,
  // without adding to the table's count.
  empty.au8_Address[0] = empty.au8_Address[1] = empty.au8_Address[2] = 0;
  empty.u8_Carried5 = 0;
  empty.u8_MaxAnisotropy = 0;
  empty.u8_Carried7 = 1;
  GRD_SamplerState* s1 = cache.po_GetSamplerState(empty);
  GRD_SamplerState* s2 = cache.po_GetSamplerState(empty);
  ASSERT_NE(s1, nullptr);
  EXPECT_EQ(s1, s2);
  EXPECT_EQ(cache.u32_GetSamplerCount(), 0u);
  // The state outside the table is translated like the others: address code 0 becomes Clamp, just
  // as it does for an ordinary descriptor.
  EXPECT_EQ(s1->u32_MagFilter, gfx::TexFilter::Point);
  EXPECT_EQ(s1->au32_Address[0], gfx::TexAddress::Clamp);
  s1->Release();
  s2->Release();

  // The empty blend key is not all zeros: it has bit 31 of the first word set. The count of 0
  // again shows that no table entry was made.
  GRD_BlendState* b = cache.po_GetBlendState(GRD_tt_BlendStateDesc(0x80000000u, 0));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(cache.u32_GetBlendCount(), 0u);
  b->Release();
  // The depth-stencil table has a different empty key, 0x800 in the first word. Here the test
  // checks just that a state comes back.
  GRD_DepthStencilState* d = cache.po_GetDepthStencilState(GRD_tt_DepthStencilStateDesc(0x800u, 0, 0));
  ASSERT_NE(d, nullptr);
  d->Release();
}

TEST(StateCache, FiftiethSamplerDescriptorGrowsTheTable) {
  GRD_StateCache cache;
  EXPECT_EQ(cache.u32_GetSamplerSlotCount(), 64u);
  // Border colours 1 to 49 give 49 distinct keys. Each Release drops the request's reference while
  // the cache keeps its own, so the entries stay and fill the table.
  for (u32 i = 0; i < 49; ++i) {
    GRD_tt_SamplerStateDesc desc;
    desc.u32_BorderColor = i + 1;
    cache.po_GetSamplerState(desc)->Release();
  }
  EXPECT_EQ(cache.u32_GetSamplerSlotCount(), 64u);
  GRD_tt_SamplerStateDesc desc;
  // 1000 lies outside the colours used above, so this is a new key. Inserting it with 49 of the 64
  // slots taken doubles the table to 128.
  desc.u32_BorderColor = 1000;
  cache.po_GetSamplerState(desc)->Release();
  EXPECT_EQ(cache.u32_GetSamplerSlotCount(), 128u);
  // The entries from before the growth must be carried over: 49 old ones and the new one.
  EXPECT_EQ(cache.u32_GetSamplerCount(), 50u);
}

TEST(StateCache, StateObjectsCarryTheDeviceValues) {
  GRD_StateCache cache;
  GRD_tt_BlendStateDesc blend;
  blend.SetBlend(2, 4, 5);                // reverse subtract, source alpha, inverse source alpha
  blend.SetSeparateAlphaBlend(9, 6, 15);  // operation 9 masks to 1 (subtract); 15 means one
  GRD_BlendState* b = cache.po_GetBlendState(blend);
  EXPECT_EQ(b->u32_BlendOp, gfx::BlendOp::RevSubtract);
  EXPECT_EQ(b->u32_SrcBlend, gfx::Blend::SrcAlpha);
  EXPECT_EQ(b->u32_DestBlend, gfx::Blend::InvSrcAlpha);
  EXPECT_EQ(b->u32_BlendOpAlpha, gfx::BlendOp::Subtract);
  // The alpha factors have their own numbering. Here 6 means the blend factor, and the test
  // further down uses 7 for its inverse, while the colour codes that read it there are 10 and 11.
  EXPECT_EQ(b->u32_SrcBlendAlpha, gfx::Blend::BlendFactor);
  EXPECT_EQ(b->u32_DestBlendAlpha, gfx::Blend::One);
  b->Release();

  GRD_tt_DepthStencilStateDesc depth(1, 0);
  // The first word holds the compare code from bit 12, then the stencil operations for pass, fail
  // and depth fail from bits 16, 20 and 24. So 2 becomes Replace, 7 becomes Decr, and 9, which is
  // no valid operation, falls back to Keep.
  depth.au32_Words[0] |= (12u << 12) | (2u << 16) | (9u << 20) | (7u << 24);  // compare 12 means less-or-equal
  GRD_DepthStencilState* d = cache.po_GetDepthStencilState(depth);
  EXPECT_EQ(d->u32_ZFunc, gfx::Cmp::LessEqual);
  EXPECT_EQ(d->u32_StencilPass, gfx::StencilOp::Replace);
  EXPECT_EQ(d->u32_StencilFail, gfx::StencilOp::Keep);
  EXPECT_EQ(d->u32_StencilZFail, gfx::StencilOp::Decr);
  d->Release();

  // Filter 7 is expected to give the same three values as filter 0, so a code outside the known
  // ones still produces a usable sampler.
  const struct {
    u8 filter;
    u32 mag, min, mip;
  } filters[] = {{0, 1, 1, 0}, {2, 2, 1, 1}, {6, 2, 3, 2}, {7, 1, 1, 0}};
  for (const auto& f : filters) {
    GRD_tt_SamplerStateDesc s;
    s.u8_Filter = f.filter;
    s.au8_Address[0] = 3;
    s.au8_Address[1] = 4;
    // Code 9 stands for an address mode that does not exist and must come out as Wrap.
    s.au8_Address[2] = 9;
    GRD_SamplerState* state = cache.po_GetSamplerState(s);
    EXPECT_EQ(state->u32_MagFilter, f.mag) << int(f.filter);
    EXPECT_EQ(state->u32_MinFilter, f.min) << int(f.filter);
    EXPECT_EQ(state->u32_MipFilter, f.mip) << int(f.filter);
    EXPECT_EQ(state->au32_Address[0], gfx::TexAddress::MirrorOnce);
    EXPECT_EQ(state->au32_Address[1], gfx::TexAddress::Border);
    EXPECT_EQ(state->au32_Address[2], gfx::TexAddress::Wrap);
    state->Release();
  }
}

// ---- What a change sends ----

GRD_tt_BlendStateDesc Blend(u32 on, u32 op, u32 src, u32 dst, u32 mask = 0xFFFF) {
  GRD_tt_BlendStateDesc d;
  d.SetBlendEnable(on);
  d.SetBlend(op, src, dst);
  // The mask has four bits per target, with target 0 in the lowest four. 0xF0FF therefore clears
  // target 2, and 0xFFF7 leaves target 0 with 7.
  d.SetWriteMask(mask);
  return d;
}

// One step of a state change: the descriptors in before set up the device, after is applied, and
// sent is the exact list of render states expected, in order.
struct BlendCase {
  const char* what;
  std::vector<GRD_tt_BlendStateDesc> before;  // applied first, in order
  GRD_tt_BlendStateDesc after;
  States sent;
};

TEST_F(DriverTest, BlendChangesSendOnlyWhatDiffers) {
  ASSERT_EQ(Create(), 1u);
  using namespace gfx;
  // Switching blending off sends no factors although they differ, since the device ignores them
  // then. The device therefore still holds 4 and 5 in the second case, and going to 4 and 1 sends
  // the destination alone. The write masks of targets 1 to 3 go out together when one of them
  // changes, while target 0 is compared by itself.
  const BlendCase cases[] = {
      {"blend on to off sends only ALPHABLENDENABLE", {Blend(1, 0, 4, 5)}, Blend(0, 0, 1, 0),
       {St(RS::AlphaBlendEnable, 0)}},
      {"back on sends only the factors that differ from before",
       {Blend(1, 0, 4, 5), Blend(0, 0, 1, 0)},
       Blend(1, 0, 4, 1),
       {St(RS::AlphaBlendEnable, 1), St(RS::DestBlend, Blend::One)}},
      {"a mask change on target 2 only", {Blend(0, 0, 1, 0)}, Blend(0, 0, 1, 0, 0xF0FF),
       {St(RS::ColorWriteEnable1, 0xF), St(RS::ColorWriteEnable2, 0), St(RS::ColorWriteEnable3, 0xF)}},
      {"a mask change on target 0 only", {Blend(0, 0, 1, 0)}, Blend(0, 0, 1, 0, 0xFFF7),
       {St(RS::ColorWriteEnable, 7)}},
      {"an equal descriptor in another object sends nothing", {Blend(1, 3, 4, 5)}, Blend(1, 3, 4, 5), {}},
  };
  for (const BlendCase& c : cases) {
    // Each case starts from the same known states, so what the previous one left behind cannot
    // hide or add a call.
    Driver().SetDefaultStates();
    for (const GRD_tt_BlendStateDesc& d : c.before) {
      GRD_BlendState* s = Driver().o_GetStateCache().po_GetBlendState(d);
      Driver().SetBlendState(s);
      // The cache still holds a reference, so the state stays alive while it is current.
      s->Release();
    }
    // A distinct object with the same words shows the comparison is by field.
    GRD_BlendState* after = new GRD_BlendState(c.after);
    const u32 seq = Trace().nextSeq();
    Driver().SetBlendState(after);
    EXPECT_EQ(StatesSince(seq), c.sent) << c.what;
    // The object was made directly and the cache has no reference to it. Going back to the default
    // states first means it is no longer the current blend state when its reference is dropped.
    Driver().SetDefaultStates();
    after->Release();
  }
}

TEST_F(DriverTest, BlendFactorIsSentWheneverAnEnabledFactorReadsIt) {
  ASSERT_EQ(Create(), 1u);
  GRD_StateCache& cache = Driver().o_GetStateCache();
  // A colour whose bits are an ordinary float (0x40FF0000 is 7.97...).
  const f32 red = std::bit_cast<f32>(0x40FF0000u);
  struct {
    const char* what;
    GRD_tt_BlendStateDesc desc;
    bool sent;
  } cases[] = {
      {"colour source factor 10", Blend(1, 0, 10, 0), true},
      {"inverse factor 11 as destination", Blend(1, 0, 1, 11), true},
      {"factors that do not read it", Blend(1, 0, 4, 5), false},
      {"disabled blend", Blend(0, 0, 10, 0), false},
  };
  // The colour factors 4 and 5 do not read the blend factor, so with this descriptor it can be
  // sent only on account of the separate alpha factors.
  GRD_tt_BlendStateDesc alpha = Blend(1, 0, 4, 5);
  alpha.SetSeparateAlphaBlend(0, 7, 0);
  for (auto& c : cases) {
    Driver().SetDefaultStates();
    GRD_BlendState* s = cache.po_GetBlendState(c.desc);
    const u32 seq = Trace().nextSeq();
    Driver().SetBlendStateWithFactor(s, red);
    // The factor is expected as the last state sent. The emptiness check comes first because
    // back() must not be called on an empty list, and it yields false for a case that sends
    // nothing.
    const bool sent = !Since(seq, gfx::Op::SetRenderState).empty() &&
                      StatesSince(seq).back() == St(RS::BlendFactor, 0x40FF0000u);
    EXPECT_EQ(sent, c.sent) << c.what;
    // The same factor again sends nothing.
    const u32 again = Trace().nextSeq();
    Driver().SetBlendStateWithFactor(s, red);
    EXPECT_TRUE(StatesSince(again).empty()) << c.what;
    s->Release();
  }
  // A separate alpha factor of 7 (inverse blend factor) reads it too.
  Driver().SetDefaultStates();
  GRD_BlendState* s = cache.po_GetBlendState(alpha);
  const u32 seq = Trace().nextSeq();
  Driver().SetBlendStateWithFactor(s, red);
  EXPECT_EQ(StatesSince(seq).back(), St(RS::BlendFactor, 0x40FF0000u));
  // Factors are compared as floats: opaque white is not a number and is sent
  // each time.
  const f32 white = std::bit_cast<f32>(0xFFFFFFFFu);
  // Puts the not-a-number value into the cache. It compares unequal even to itself, so the
  // identical call below still counts as a change; a comparison by bits would suppress it.
  Driver().SetBlendStateWithFactor(s, white);
  const u32 again = Trace().nextSeq();
  Driver().SetBlendStateWithFactor(s, white);
  // The factor is the only state sent, because the blend state object is the same and its own
  // fields are not sent again.
  EXPECT_EQ(StatesSince(again), (States{St(RS::BlendFactor, 0xFFFFFFFFu)}));
  s->Release();
}

TEST_F(DriverTest, DepthStencilChanges) {
  ASSERT_EQ(Create(), 1u);
  GRD_StateCache& cache = Driver().o_GetStateCache();
  using namespace gfx;

  // Depth test off compares ALWAYS and leaves ZENABLE alone.
  GRD_DepthStencilState* off = cache.po_GetDepthStencilState(GRD_tt_DepthStencilStateDesc(0, 1));
  u32 seq = Trace().nextSeq();
  Driver().SetDepthStencilState(off);
  EXPECT_EQ(StatesSince(seq), (States{St(RS::ZFunc, Cmp::Always)}));

  // One-sided stencil sends its states, not the counter-clockwise ones.
  GRD_tt_DepthStencilStateDesc stencil(1, 1);
  stencil.SetDepthFunc(1);
  // Bit 2 of the first word turns the stencil on, and the 2 placed at bit 16 is the pass operation
  // Replace.
  stencil.au32_Words[0] |= 0x4 | (2u << 16);      // stencil on, pass replace
  // The reference is the top byte of the third word. The mask keeps the other three bytes, so they
  // bring no further changes into the expected list.
  stencil.au32_Words[2] = (stencil.au32_Words[2] & 0x00FFFFFFu) | (5u << 24);  // reference 5
  GRD_DepthStencilState* one = cache.po_GetDepthStencilState(stencil);
  seq = Trace().nextSeq();
  Driver().SetDepthStencilState(one);
  // Stencil fields that already match the device do not appear. The list is compared in order, so
  // changing the order of the sends also breaks this test.
  EXPECT_EQ(StatesSince(seq), (States{St(RS::ZFunc, Cmp::Less), St(RS::StencilEnable, 1), St(RS::StencilRef, 5),
                                      St(RS::StencilPass, StencilOp::Replace)}));

  // Two-sided adds the counter-clockwise states that differ.
  GRD_tt_DepthStencilStateDesc two = stencil;
  two.au32_Words[0] |= 0x8;
  // The second word carries the counter-clockwise operations, with the pass operation in bits 8 to
  // 15; code 6 becomes Incr.
  two.au32_Words[1] = (two.au32_Words[1] & 0xFFFF00FFu) | (6u << 8);  // CCW pass increment
  GRD_DepthStencilState* both = cache.po_GetDepthStencilState(two);
  seq = Trace().nextSeq();
  Driver().SetDepthStencilState(both);
  // The depth compare is expected again although the device already has Less, so it is not
  // filtered like the stencil states. The stencil reference and the clockwise pass operation are
  // unchanged and stay out.
  EXPECT_EQ(StatesSince(seq), (States{St(RS::ZFunc, Cmp::Less), St(RS::TwoSidedStencilMode, 1),
                                      St(RS::CCW_StencilPass, StencilOp::Incr)}));
  seq = Trace().nextSeq();
  // Setting the current object again returns 0. The check below looks at the whole trace, so no
  // device call of another kind may slip in either.
  EXPECT_EQ(Driver().SetDepthStencilState(both), 0u);
  EXPECT_TRUE(Trace().since(seq).empty());
  off->Release();
  one->Release();
  both->Release();
}

TEST_F(DriverTest, SamplerChangesSendOnlyChangedFields) {
  ASSERT_EQ(Create(), 1u);
  GRD_StateCache& cache = Driver().o_GetStateCache();
  GRD_tt_SamplerStateDesc linear;
  // Filter 5 makes all three filters linear, and address code 0 makes U clamp. V and W keep the
  // descriptor's defaults, which the device already has, so four states are sent.
  linear.u8_Filter = 5;
  linear.au8_Address[0] = 0;
  GRD_SamplerState* a = cache.po_GetSamplerState(linear);
  u32 seq = Trace().nextSeq();
  Driver().SetSamplerState(3, a);
  // Sampler, state and value of each call, in the order sent.
  std::vector<std::tuple<i64, i64, i64>> sent;
  for (const gfx::TraceEvent& e : Since(seq, gfx::Op::SetSamplerState)) sent.emplace_back(e.ints[0], e.ints[1], e.ints[2]);
  using Sampler = gfx::SS;
  const std::vector<std::tuple<i64, i64, i64>> expected = {
      {3, static_cast<i64>(Sampler::MagFilter), gfx::TexFilter::Linear},
      {3, static_cast<i64>(Sampler::MinFilter), gfx::TexFilter::Linear},
      {3, static_cast<i64>(Sampler::MipFilter), gfx::TexFilter::Linear},
      {3, static_cast<i64>(Sampler::AddressU), gfx::TexAddress::Clamp}};
  EXPECT_EQ(sent, expected);

  // Filter 4 differs from 5 only in the mip filter; a vertex sampler sends
  // all three filters.
  GRD_tt_SamplerStateDesc point = linear;
  point.u8_Filter = 4;
  GRD_SamplerState* b = cache.po_GetSamplerState(point);
  seq = Trace().nextSeq();
  Driver().SetSamplerState(3, b);
  // The address and two of the filters match what sampler 3 already has, so the mip filter is the
  // single call.
  EXPECT_EQ(Since(seq, gfx::Op::SetSamplerState).size(), 1u);
  seq = Trace().nextSeq();
  Driver().SetVertexSamplerState(1, b);
  const std::vector<gfx::TraceEvent> vertex = Since(seq, gfx::Op::SetSamplerState);
  // Three filters and the U address. Vertex samplers are tracked apart from pixel samplers, so the
  // state set on sampler 3 saves nothing here.
  ASSERT_EQ(vertex.size(), 4u);
  // Vertex sampler 1 reaches the device as 258, because the vertex samplers are numbered from 257.
  EXPECT_EQ(vertex[0].ints[0], 258);
  a->Release();
  b->Release();
}

TEST_F(DriverTest, ClipPlanesAndStreamDeclarationsAreSentOnChange) {
  ASSERT_EQ(Create(), 1u);
  const MTH_tt_Vector4 plane = {0, 1, 0, -2};
  u32 seq = Trace().nextSeq();
  Driver().SetClipPlane(2, plane);
  Driver().SetClipPlane(2, plane);
  // The value is a mask with one bit per plane: 4 is bit 2, the plane set above.
  Driver().SetClipPlaneEnable(4);
  Driver().SetClipPlaneEnable(4);
  // The default declaration is already current after Create, so this must not lead to a device
  // call.
  Driver().SetStreamDecl(Driver().po_GetDefaultStreamDecl(), 0);
  EXPECT_EQ(Since(seq, gfx::Op::SetClipPlane).size(), 1u);
  EXPECT_EQ(StatesSince(seq), (States{St(RS::ClipPlaneEnable, 4)}));
  EXPECT_TRUE(Since(seq, gfx::Op::SetVertexDeclaration).empty());
}

TEST_F(DriverTest, RenderTargetTexturesNeverReachASampler) {
  ASSERT_EQ(Create(), 1u);
  GRD_BaseTexture* target = Target();
  GRD_BaseTexture* white = Driver().po_GetWhiteTexture();
  Driver().SetTexture(5, target);
  EXPECT_EQ(Driver().t_GetShadow().apo_PixelTextures[5], target);
  // Becoming a target takes it off stage 5, which gets the default sampler.
  GRD_tt_SamplerStateDesc clamp;
  clamp.au8_Address[0] = 0;
  GRD_SamplerState* state = Driver().o_GetStateCache().po_GetSamplerState(clamp);
  // Puts a state other than the default on stage 5; otherwise the return to the default sampler
  // state could not be seen below.
  Driver().SetSamplerState(5, state);
  Driver().SetColorBuffer(0, target, 0, 0);
  EXPECT_EQ(Driver().t_GetShadow().apo_PixelTextures[5], nullptr);
  EXPECT_EQ(Driver().t_GetShadow().at_PixelSamplers[5].po_State, Driver().po_GetDefaultSamplerState());
  // The texture keeps its own record of the pixel stages it is bound to, which must be cleared
  // together with the shadow entry.
  EXPECT_EQ(target->mu16_PixelStages, 0);
  // While a target it binds the white texture; afterwards itself.
  Driver().SetTexture(2, target);
  EXPECT_EQ(Driver().t_GetShadow().apo_PixelTextures[2], white);
  // Without a render context the texture is no longer a target, so the next SetTexture may bind
  // the texture itself.
  Driver().SetRenderContext(nullptr);
  Driver().SetTexture(2, target);
  EXPECT_EQ(Driver().t_GetShadow().apo_PixelTextures[2], target);
  EXPECT_EQ(Trace().last(gfx::Op::SetTexture)->ints[1], IdOf(target->po_GetDeviceTexture()));
  state->Release();
}

TEST_F(DriverTest, ASecondIdenticalDrawSendsNoStateCall) {
  ASSERT_EQ(Create(), 1u);
  GRD_StateCache& cache = Driver().o_GetStateCache();
  GRD_BlendState* blend = cache.po_GetBlendState(Blend(1, 0, 4, 5));
  GRD_DepthStencilState* depth = cache.po_GetDepthStencilState(GRD_tt_DepthStencilStateDesc(1, 0));
  GRD_tt_SamplerStateDesc linear;
  linear.u8_Filter = 5;
  GRD_SamplerState* sampler = cache.po_GetSamplerState(linear);
  GRD_tt_TextureDesc desc(8, 8, 0, 1, 1, 1);
  GRD_BaseTexture* texture = GRD_po_CreateTexture(&desc, GRD_kTexture_DeviceTexture);
  // The fixture takes over the texture, so it is not released at the end of this test with the
  // states.
  mo_Textures.push_back(texture);
  // Lives on the stack, so it must outlast both draws, which refer to its device buffer.
  GRD_VertexBuffer buffer(64, 0);

  Driver().BeginScene();
  auto draw = [&] {
    Driver().SetBlendStateWithFactor(blend, 1.0f);
    Driver().SetDepthStencilState(depth);
    Driver().SetSamplerState(0, sampler);
    Driver().SetTexture(0, texture);
    Driver().SetStreamDecl(Driver().po_GetDefaultStreamDecl(), 0);
    Driver().SetClipPlaneEnable(0);
    // These two calls go straight to the device and around the driver's caches. The stream is
    // therefore sent on both draws, which is why SetStreamSource is not among the calls counted
    // below.
    Device().SetStreamSource(0, buffer.po_GetBuffer(), 0, 16);
    Device().DrawPrimitive(gfx::Prim::TriangleList, 0, 1);
  };
  // The first draw brings the device from the default states to these; only what follows the mark
  // is counted.
  draw();
  const u32 seq = Trace().nextSeq();
  draw();
  u32 stateCalls = 0;
  for (const gfx::TraceEvent& e : Trace().since(seq))
    if (e.op == gfx::Op::SetRenderState || e.op == gfx::Op::SetSamplerState || e.op == gfx::Op::SetTexture ||
        e.op == gfx::Op::SetVertexDeclaration)
      ++stateCalls;
  EXPECT_EQ(stateCalls, 0u);
  // Makes sure that the second draw really took place, since a dropped draw would also show no
  // state calls.
  EXPECT_EQ(Trace().draws().size(), 2u);
  Driver().EndScene();
  blend->Release();
  depth->Release();
  sampler->Release();
}

}  // namespace
