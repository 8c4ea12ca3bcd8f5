// Render contexts and their binding, clears, viewport and scissor, and the
// end of frame with its frame-time overlay.

#include <string>

#include "common/golden_image.h"
#include "driver/grd_debug_text.h"
#include "driver_test_support.h"

namespace {

using gfx::Op;
using gfx::RS;
using grdtest::DriverTest;
using grdtest::St;

TEST(RenderContext, SetColorBufferCounts) {
  GRD_RenderContext c;
  c.SetColorBuffer(0, nullptr, 0, 0);
  EXPECT_EQ(c.ux_GetRTCount(), 0u);
  EXPECT_EQ(c.ux_GetMRTMask(), 0u);

  GRD_RenderContext d;
  d.SetDepthBuffer(nullptr);
  d.SetColorBuffer(1, nullptr, 0, 0);  // beyond the count, null: nothing
  EXPECT_EQ(d.ux_GetRTCount(), 0u);

  GRD_RenderContext e;
  e.SetFlags(0x81, 0xFF);
  EXPECT_TRUE(e.b_TestFlags(0x80));
  e.SetFlags(0, 0x80);
  EXPECT_FALSE(e.b_TestFlags(0x80));
  EXPECT_TRUE(e.b_TestFlags(GRD_RenderContext::kFlag_Viewport));
  e.Reset();
  EXPECT_FALSE(e.b_TestFlags(0xFF));
}

TEST(RenderContext, EqualityIgnoresTheMipAndLayerOfTarget3) {
  GRD_RenderContext a;
  a.SetColorBuffer(3, nullptr, 0, 0);
  GRD_RenderContext b = a;
  b.SetColorBuffer(3, nullptr, 2, 1);
  EXPECT_TRUE(a == b);
  b.SetColorBuffer(2, nullptr, 1, 0);
  EXPECT_FALSE(a == b);
  GRD_RenderContext c;
  c.SetViewport(GRD_tt_Viewport(0, 0, 8, 8, 0, 1));
  EXPECT_FALSE(a == c);
  EXPECT_TRUE(c.b_IsSameRenderContext(c));
}

TEST(RenderContext, ClearColorConstructors) {
  const GRD_tt_ClearColor two(1, 2), three(1, 2, 3), one(7);
  EXPECT_EQ(std::vector<u32>(two.au32_Colors, two.au32_Colors + 4), (std::vector<u32>{1, 2, 1, 1}));
  EXPECT_EQ(std::vector<u32>(three.au32_Colors, three.au32_Colors + 4), (std::vector<u32>{1, 2, 3, 1}));
  EXPECT_EQ(std::vector<u32>(one.au32_Colors, one.au32_Colors + 4), (std::vector<u32>{7, 7, 7, 7}));
}

TEST_F(DriverTest, ContextsWithRealTargets) {
  ASSERT_EQ(Create(), 1u);
  GRD_BaseTexture* t0 = Target(32, 16);
  GRD_BaseTexture* t1 = Target(32, 16);
  GRD_BaseTexture* t2 = Target(32, 16);
  GRD_BaseTexture* t3 = Target(32, 16);
  GRD_BaseTexture* depth = Target(32, 16, 8, GRD_kTexture_RenderTarget);

  GRD_RenderContext one;
  one.SetColorBuffer(0, t0, 0, 0);
  one.SetDepthBuffer(depth);
  EXPECT_FLOAT_EQ(one.f_GetAspectRatio(), 2.0f);
  EXPECT_EQ(one.ux_GetWidth(), 32u);
  EXPECT_EQ(one.ux_GetMRTMask(), 0x101u);

  // Index 2 on a one-target context: count 3, target 1 empty and unbound.
  GRD_RenderContext three = one;
  three.SetColorBuffer(2, t2, 0, 0);
  EXPECT_EQ(three.ux_GetRTCount(), 3u);
  EXPECT_EQ(three.po_GetRenderTarget(1), nullptr);
  Driver().SetRenderContext(&three);
  const GRD_tt_StateShadow& shadow = Driver().t_GetShadow();
  EXPECT_EQ(shadow.at_Targets[0].po_Texture, t0);
  EXPECT_EQ(shadow.at_Targets[1].po_Texture, nullptr);
  EXPECT_EQ(shadow.at_Targets[2].po_Texture, t2);
  EXPECT_EQ(shadow.at_Targets[4].po_Texture, depth);
  EXPECT_TRUE(t2->b_IsBoundAsRenderTarget());

  // Four targets, then one: slots 1 to 3 unbound on the device.
  GRD_RenderContext four = one;
  four.SetColorBuffer(1, t1, 0, 0);
  four.SetColorBuffer(2, t2, 0, 0);
  four.SetColorBuffer(3, t3, 0, 0);
  Driver().SetRenderContext(&four);
  const u32 seq = Trace().nextSeq();
  Driver().SetRenderContext(&one);
  std::vector<std::pair<i64, i64>> unbound;
  for (const gfx::TraceEvent& e : Since(seq, Op::SetRenderTarget)) unbound.emplace_back(e.ints[0], e.ints[1]);
  EXPECT_EQ(unbound, (std::vector<std::pair<i64, i64>>{{1, 0}, {2, 0}, {3, 0}}));
  EXPECT_FALSE(t3->b_IsBoundAsRenderTarget());
  EXPECT_TRUE(t0->b_IsBoundAsRenderTarget());

  // The same context again sends nothing but its viewport.
  one.SetViewport(GRD_tt_Viewport(0, 0, 16, 8, 0.0f, 1.0f));
  Driver().SetRenderContext(&one);
  const u32 again = Trace().nextSeq();
  Driver().SetRenderContext(&one);
  const std::vector<gfx::TraceEvent> sent = Trace().since(again);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].op, Op::SetViewport);
  EXPECT_EQ(sent[0].ints[2], 16);

  // A non-zero option binds every slot again and sends viewport and scissor.
  const u32 forced = Trace().nextSeq();
  Driver().SetRenderContext(&one, 0x103);
  EXPECT_EQ(Since(forced, Op::SetRenderTarget).size(), 4u);  // 0, then 1 to 3 unbound
  EXPECT_EQ(Since(forced, Op::SetDepthStencilSurface).size(), 1u);
  EXPECT_EQ(Since(forced, Op::SetViewport).size(), 1u);
  EXPECT_EQ(StatesSince(forced), (std::vector<std::pair<u32, u32>>{St(RS::ScissorTestEnable, 1)}));
  EXPECT_EQ(Since(forced, Op::SetScissorRect).size(), 1u);

  // The one-target shortcuts work on a copy of the current context.
  Driver().SetColorBuffer(1, t1, 0, 0);
  EXPECT_EQ(Driver().o_GetCurrentRenderContext().ux_GetRTCount(), 2u);
  EXPECT_EQ(shadow.at_Targets[1].po_Texture, t1);
  Driver().SetBackBufferNoDepth();
  EXPECT_EQ(shadow.at_Targets[4].po_Texture, nullptr);
  EXPECT_EQ(shadow.at_Targets[0].po_Texture, Driver().o_GetDefaultRenderContext().po_GetRenderTarget(0));
  Driver().SetRenderContext(nullptr);
  EXPECT_EQ(shadow.at_Targets[4].po_Texture, Driver().o_GetDefaultRenderContext().po_GetDepthBuffer());
  EXPECT_TRUE(Trace().errors().empty());
}

// A context without a viewport of its own gets the whole of its colour
// target 0 whenever binding it resets the device's viewport (changed, or
// forced by a restore), never an older viewport sent for another target:
// after a 128 x 128 fill the 64 x 48 back buffer is whole again.
TEST_F(DriverTest, AContextWithoutViewportGetsItsWholeTarget) {
  ASSERT_EQ(Create(), 1u);
  GRD_BaseTexture* fill = Target(128, 128);
  GRD_RenderContext square;
  square.SetColorBuffer(0, fill, 0, 0);
  square.SetViewport(GRD_tt_Viewport(0, 0, 128, 128, 0.0f, 1.0f));
  const GRD_tt_Viewport whole(0, 0, 64, 48, 0.0f, 1.0f), narrow(8, 4, 16, 12, 0.0f, 1.0f);
  const auto deviceViewport = [&] {
    gfx::Viewport v{};
    EXPECT_EQ(Device().GetViewport(&v), gfx::Ok);
    return GRD_tt_Viewport(v.X, v.Y, v.Width, v.Height, v.MinZ, v.MaxZ);
  };
  struct Case {
    const char* name;
    u32 options;
    bool fillFirst;  // else a narrower viewport sent on the back buffer itself
  } cases[] = {{"after the fill", 0, true}, {"forced, after the fill", 0x103, true}, {"forced, same target", 0x103, false}};
  for (const Case& c : cases) {
    Driver().SetRenderContext(nullptr);
    if (c.fillFirst) {
      Driver().SetRenderContext(&square);
      EXPECT_EQ(Driver().t_GetLastViewport(), square.pt_GetViewport()[0]) << c.name;
    } else {
      Driver().SetViewport(narrow);
    }
    const u32 seq = Trace().nextSeq();
    Driver().SetRenderContext(nullptr, c.options);
    EXPECT_TRUE(Since(seq, Op::SetViewport).empty()) << c.name << ": no older viewport sent again";
    EXPECT_EQ(deviceViewport(), whole) << c.name;
    EXPECT_EQ(Driver().t_GetLastViewport(), whole) << c.name;
  }
  // A context with its own viewport still gets it on a forced restore.
  GRD_RenderContext own = Driver().o_GetDefaultRenderContext();
  own.SetViewport(narrow);
  Driver().SetRenderContext(&own, 0x103);
  EXPECT_EQ(deviceViewport(), narrow);
  EXPECT_EQ(Driver().t_GetLastViewport(), narrow);
}

TEST_F(DriverTest, AFailingDepthTargetLeavesTheColourTargets) {
  ASSERT_EQ(Create(), 1u);
  GRD_BaseTexture* colour = Target(32, 16);
  // A depth target without surface cannot be bound.
  Trace().faults().calls.push_back({gfx::FaultKind::Create, 1, gfx::OutOfVideoMemory});
  GRD_BaseTexture* broken = Target(32, 16, 8, GRD_kTexture_RenderTarget);
  ASSERT_EQ(broken->po_GetSurface(), nullptr);
  GRD_RenderContext c;
  c.SetColorBuffer(0, colour, 0, 0);
  c.SetDepthBuffer(broken);
  c.SetViewport(GRD_tt_Viewport(0, 0, 8, 8, 0, 1));
  const GRD_BaseTexture* before = Driver().t_GetShadow().at_Targets[0].po_Texture;
  Driver().SetRenderContext(&c);
  EXPECT_EQ(Driver().t_GetShadow().at_Targets[0].po_Texture, before);
  EXPECT_TRUE(Driver().o_GetCurrentRenderContext() == c);
}

TEST_F(DriverTest, ClearsOfOneColourAndSeveral) {
  ASSERT_EQ(Create(), 1u);
  Driver().BeginScene();

  // One target, all colour bits, equal colours: one device clear.
  u32 seq = Trace().nextSeq();
  Driver().Clear(0x1F, GRD_tt_ClearColor(0xFF102030u), 1.0f, 0);
  std::vector<gfx::TraceEvent> calls = Trace().since(seq);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].op, Op::Clear);
  EXPECT_EQ(calls[0].ints[0], gfx::Clear::Target | gfx::Clear::ZBuffer);
  EXPECT_EQ(calls[0].ints[1], 0xFF102030);

  // Two targets, two colours: the quad with the two-target clear shader,
  // then the depth clear alone when asked.
  GRD_BaseTexture* a = Target();
  GRD_BaseTexture* b = Target();
  GRD_RenderContext two = Driver().o_GetDefaultRenderContext();
  two.SetColorBuffer(0, a, 0, 0);
  two.SetColorBuffer(1, b, 0, 0);
  Driver().SetRenderContext(&two);
  seq = Trace().nextSeq();
  Driver().Clear(0x13, GRD_tt_ClearColor(0xFFFF0000u, 0xFF0000FFu), 1.0f, 0);
  const std::vector<gfx::DrawRecord> draws = Trace().draws();
  ASSERT_EQ(draws.size(), 1u);
  const gfx::DrawRecord& quad = draws[0];
  EXPECT_EQ(quad.op, Op::DrawPrimitiveUP);
  EXPECT_EQ(quad.primitive, gfx::Prim::TriangleStrip);
  EXPECT_EQ(quad.primitiveCount, 2u);
  EXPECT_EQ(quad.targets[0], IdOf(a->po_GetSurface()));
  EXPECT_EQ(quad.targets[1], IdOf(b->po_GetSurface()));
  EXPECT_EQ(quad.psFloat[0][0], 1.0f);  // red
  EXPECT_EQ(quad.psFloat[1][2], 1.0f);  // blue
  EXPECT_EQ(quad.psFloat[2][0], 1.0f);  // beyond the count: colour 0
  EXPECT_EQ(quad.renderState(RS::CullMode), gfx::Cull::None);
  EXPECT_EQ(quad.renderState(RS::ZFunc), gfx::Cmp::Always);
  EXPECT_EQ(quad.renderState(RS::ZWriteEnable), 0u);
  EXPECT_EQ(quad.declaration, IdOf(Driver().po_GetDefaultStreamDecl()->po_GetDeclaration()));
  const float expected[4][4] = {{-1, -1, 0, 1}, {1, -1, 1, 1}, {-1, 1, 0, 0}, {1, 1, 1, 0}};
  ASSERT_EQ(quad.userVertices.size(), sizeof expected);
  EXPECT_EQ(std::memcmp(quad.userVertices.data(), expected, sizeof expected), 0);
  std::vector<gfx::TraceEvent> clears = Since(seq, Op::Clear);
  ASSERT_EQ(clears.size(), 1u);
  EXPECT_EQ(clears[0].ints[0], gfx::Clear::ZBuffer);
  // States come back: counter-clockwise culling, the default depth state.
  EXPECT_EQ(Trace().last(Op::SetRenderState, [](const gfx::TraceEvent& e) {
                  return e.ints[0] == static_cast<i64>(RS::CullMode);
                })->ints[1],
            gfx::Cull::CCW);
  EXPECT_EQ(Driver().t_GetShadow().po_DepthStencil, Driver().po_GetDefaultDepthStencilState());

  // Without 0x10 no device clear is left.
  seq = Trace().nextSeq();
  Driver().Clear(0x3, GRD_tt_ClearColor(0xFFFF0000u, 0xFF0000FFu), 1.0f, 0);
  EXPECT_TRUE(Since(seq, Op::Clear).empty());

  // Target 1 alone, one colour: a device clear on a context holding it as
  // target 0, then the two targets again.
  seq = Trace().nextSeq();
  Driver().Clear(0x2, GRD_tt_ClearColor(0xFF00FF00u), 1.0f, 0);
  clears = Since(seq, Op::Clear);
  ASSERT_EQ(clears.size(), 1u);
  std::vector<std::pair<i64, i64>> bound;
  for (const gfx::TraceEvent& e : Since(seq, Op::SetRenderTarget)) bound.emplace_back(e.ints[0], e.ints[1]);
  const std::vector<std::pair<i64, i64>> expectedBinds = {
      {1, 0}, {0, IdOf(b->po_GetSurface())}, {0, IdOf(a->po_GetSurface())}, {1, IdOf(b->po_GetSurface())}};
  EXPECT_EQ(bound, expectedBinds);
  EXPECT_EQ(Driver().t_GetShadow().at_Targets[0].po_Texture, a);
  EXPECT_EQ(Driver().t_GetShadow().at_Targets[1].po_Texture, b);
  Driver().EndScene();
  EXPECT_TRUE(Trace().errors().empty());
}

TEST_F(DriverTest, TwoColourClearOnTheSoftDevice) {
  ASSERT_EQ(Create(grdtest::WindowedSettings(), grdtest::SoftConfig(), ZEM_SHADERS_DIR), 1u);
  GRD_BaseTexture* targets[2] = {Target(), Target()};
  GRD_RenderContext two = Driver().o_GetDefaultRenderContext();
  two.SetColorBuffer(0, targets[0], 0, 0);
  two.SetColorBuffer(1, targets[1], 0, 0);
  Driver().SetRenderContext(&two);
  Driver().BeginScene();
  // Both grey, then a viewport inside them cleared with two colours (the
  // second with half alpha): the quad of the two-target clear shader.
  const u32 grey = 0xFF808080u, colours[2] = {0xFF3366CCu, 0x80FF8000u};
  Driver().Clear(0x3, GRD_tt_ClearColor(grey), 1.0f, 0);
  const u32 left = 8, top = 4, right = 40, bottom = 34;
  Driver().SetViewport(GRD_tt_Viewport(left, top, right - left, bottom - top, 0, 1));
  Driver().Clear(0x3, GRD_tt_ClearColor(colours[0], colours[1]), 1.0f, 0);
  Driver().EndScene();
  EXPECT_TRUE(Trace().errors().empty());

  const char* const names[2] = {"clear_two_colours_0", "clear_two_colours_1"};
  for (u32 t = 0; t < 2; ++t) {
    const gfx::SurfaceImage image = Device().debug().readSurface(targets[t]->po_GetSurface());
    ASSERT_EQ(image.desc.Format, gfx::Format::A8R8G8B8);
    u32 wrong = 0;
    for (u32 y = 0; y < 48; ++y)
      for (u32 x = 0; x < 64; ++x) {
        const bool inside = x >= left && x < right && y >= top && y < bottom;
        const u32 expected = inside ? colours[t] : grey;
        if (image.pixel(x, y) != expected && wrong++ < 5)
          ADD_FAILURE() << "target " << t << " pixel " << x << ", " << y << ": " << std::hex << image.pixel(x, y)
                        << " not " << expected;
      }
    EXPECT_EQ(wrong, 0u) << "target " << t;
    zemtest::ExpectGolden(ZEM_GOLDEN_DIR, names[t], image);
  }
}

TEST_F(DriverTest, StencilIsClearedOnlyOnFormatsWithStencil) {
  ASSERT_EQ(Create(), 1u);
  GRD_BaseTexture* d16 = Target(64, 48, 12, GRD_kTexture_RenderTarget);
  struct {
    GRD_BaseTexture* depth;
    u32 flags;
  } const cases[] = {{d16, gfx::Clear::ZBuffer},
                     {Driver().o_GetDefaultRenderContext().po_GetDepthBuffer(), gfx::Clear::ZBuffer | gfx::Clear::Stencil}};
  for (const auto& c : cases) {
    Driver().SetDepthBuffer(c.depth);
    const u32 seq = Trace().nextSeq();
    Driver().Clear(0x30, GRD_tt_ClearColor(), 1.0f, 0);
    const std::vector<gfx::TraceEvent> clears = Since(seq, Op::Clear);
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].ints[0], c.flags);
  }
  EXPECT_TRUE(Trace().errors().empty());
}

TEST_F(DriverTest, ScissorIsSentWhenEnabledAndItsSwitchOnChange) {
  ASSERT_EQ(Create(), 1u);
  GRD_tt_Rect r;
  r.u16_X = 2;
  r.u16_Y = 3;
  r.u16_W = 10;
  r.u16_H = 20;
  u32 seq = Trace().nextSeq();
  Driver().SetScissor(1, r);  // on after the default states: the rectangle only
  Driver().SetScissor(1, r);  // the rectangle is always sent
  EXPECT_TRUE(StatesSince(seq).empty());
  const std::vector<gfx::TraceEvent> rects = Since(seq, Op::SetScissorRect);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].ints[2], 12);
  EXPECT_EQ(rects[0].ints[3], 23);
  seq = Trace().nextSeq();
  Driver().SetScissor(0, r);
  Driver().SetScissor(0, r);
  EXPECT_EQ(StatesSince(seq), (std::vector<std::pair<u32, u32>>{St(RS::ScissorTestEnable, 0)}));
  EXPECT_TRUE(Since(seq, Op::SetScissorRect).empty());
}

// A counter the test moves by hand (nanoseconds).
u64 gu64_Now = 0;
u64 TestCounter() { return gu64_Now; }

TEST_F(DriverTest, FlipPresentsAndShowsTheFrameTime) {
  grdtest::UseTestCounter(&TestCounter);
  GRD_tt_DeviceSettings s = grdtest::WindowedSettings();
  s.u32_Flags |= GRD_kSettings_FrameTime;
  ASSERT_EQ(Create(s), 1u);
  Driver().SetPresentSize(64, 48);
  Driver().SetViewport(GRD_tt_Viewport(0, 0, 64, 48, 0, 1));
  Driver().SetEngineFrozen(1);

  // Frame times of 10 ms, then 30 ms (20 ms slower: taken at once), then
  // 35 ms (5 ms slower: 5% of the way).
  const struct {
    u64 step;
    f32 smoothed;
  } frames[] = {{10000000, 0.010f}, {30000000, 0.030f}, {35000000, 0.95f * 0.030f + 0.05f * 0.035f}};
  gu64_Now = 1000000000;
  Driver().Flip();  // the first frame measures from 0
  for (const auto& f : frames) {
    gu64_Now += f.step;
    Driver().BeginScene();
    Driver().Flip();
    EXPECT_NEAR(Driver().f32_GetSmoothedFrameTime(), f.smoothed, 1e-6f);
    Driver().EndScene();
  }
  // The last frame's lines were queued before its present; EndScene drew
  // them, so print one frame more and look before the scene ends.
  gu64_Now += 20000000;
  Driver().Flip();
  const std::vector<GRD_DebugText::Entry>& queue = Driver().po_GetDebugText()->o_GetQueue();
  ASSERT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue[0].o_Text, "Engine is frozen / temporal optimizations disabled");
  EXPECT_EQ(queue[0].u32_Color0, 0xFFFF00u);
  EXPECT_EQ(queue[0].u32_Color1, 0x0000FFu);
  EXPECT_EQ(queue[1].o_Text, "20.00 ms -  50 fps");
  EXPECT_EQ(queue[1].u32_Color0, 0xFFFF00u);
  // Lines of the font's cell height (19 pixels) from line 3 down; y in
  // pixels from the bottom.
  const f32 h = 19.0f / 48.0f;
  EXPECT_FLOAT_EQ(Driver().f32_GetDebugTextLineHeight(), h);
  EXPECT_EQ(queue[1].u16_Y, static_cast<u16>(static_cast<i32>((1.0f - (4.0f * h + 0.025f)) * 48.0f)));
  EXPECT_EQ(queue[0].u16_X, 3);  // 0.05 of 64
  EXPECT_EQ(Trace().count(Op::Present), 5u);
  const gfx::TraceEvent present = *Trace().last(Op::Present);
  EXPECT_EQ(present.ints[1], 1);
  EXPECT_TRUE(Trace().errors().empty());
}

TEST_F(DriverTest, GammaIsAppliedWhenItChanges) {
  ASSERT_EQ(Create(), 1u);
  Driver().SetPresentSize(64, 48);
  Driver().Flip();
  EXPECT_EQ(Trace().count(Op::SetGammaRamp), 0u);
  Driver().SetGamma(2.0f);
  Driver().Flip();
  Driver().Flip();
  ASSERT_EQ(Trace().count(Op::SetGammaRamp), 1u);
  // Entry 255 is 65535; the traced red[255] shows it.
  EXPECT_EQ(Trace().last(Op::SetGammaRamp)->ints[2], 65535);
}

TEST_F(DriverTest, DebugTextIsFormattedSafely) {
  ASSERT_EQ(Create(), 1u);
  const std::string big(3000, 'x');
  Driver().PrintDebugText(0.5f, 0.5f, 1, 2, "%s|%d", big.c_str(), 7);
  Driver().PrintDebugText(0.5f, 0.5f, 1, 2, "%s", "%s%n");
  const std::vector<GRD_DebugText::Entry>& queue = Driver().po_GetDebugText()->o_GetQueue();
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue[0].o_Text, std::string(GRD_DebugText::kMaxTextLength, 'x'));  // cut when queued
  EXPECT_EQ(queue[0].u16_Length, GRD_DebugText::kMaxTextLength);
  EXPECT_EQ(queue[1].o_Text, "%s%n");
}

}  // namespace
