// The rendering entries of the system interface against the recording
// renderer: vertex-cache formats and copies, texture coordinates from the
// fill matrix, quarter-pixel positions, pixel handling, gradients shared
// through their cache, and the kit's shape and mask call orders.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "si_fixture.h"
#include "tove/lib/tove_gradient.h"
#include "tove/lib/tove_renderer_private.h"
#include "tove/lib/tove_shared_cache.h"
#include "tove/lib/tove_si_rendering.h"
#include "tove/lib/tove_system_interface.h"

namespace {

using tovetest::LibraryScope;
using tovetest::SiFixture;

// Packs x, y pairs of 8 bytes a vertex: vertex i is (4i, 100 + 8i), so vertex 11 is (44, 188). The
// values are small whole numbers, exact in f32, so tests can compare them with EXPECT_EQ even
// after an offset is added.
std::vector<f32> PlainVertices(u32 count) {
  std::vector<f32> v;
  for (u32 i = 0; i < count; ++i) {
    v.push_back(static_cast<f32>(4 * i));
    v.push_back(static_cast<f32>(100 + 8 * i));
  }
  return v;
}

// Kit vertices with colour: x, y, then four colour bytes.
std::vector<u8> ColouredVertices(u32 count) {
  // 12 bytes a vertex: two floats, then the colour. Nine vertices make the 108 bytes compared in
  // the feeding test.
  std::vector<u8> bytes(count * 12);
  for (u32 i = 0; i < count; ++i) {
    const f32 xy[2] = {static_cast<f32>(i), static_cast<f32>(2 * i)};
    std::memcpy(&bytes[i * 12], xy, 8);
    // Colour byte c of vertex i is 16i + c, so vertex 8 carries 128 to 131. The bytes stay
    // distinct up to 16 vertices; from vertex 16 on the cast to u8 wraps round.
    for (u32 c = 0; c < 4; ++c) bytes[i * 12 + 8 + c] = static_cast<u8>(16 * i + c);
  }
  return bytes;
}

class RenderingInterface : public SiFixture {
 protected:
  // What one creation gave back: the handler and the values written through the out parameters.
  // The handler is a raw pointer, so the test that made it passes it to SI_DeleteVertexCache.
  struct Created {
    tove::VertexCacheHandler* handler;
    u32 bytes;
    bool xy;
    bool rendererCache;
    bool ownMemory;
  };
  Created Create(u32 count, bool antiAliased) {
    // Zeroed first, so an out value the call leaves unwritten reads as 0 or false instead of
    // garbage.
    Created c{};
    c.handler = static_cast<tove::VertexCacheHandler*>(
        Table().SI_CreateVertexCache(Context(), count, &c.bytes, antiAliased, &c.xy, &c.rendererCache, &c.ownMemory));
    return c;
  }
  // The drawing state behind the context, by reference, so a test sees changes made by later
  // calls.
  tove::RendererPrivate& State() { return *tove::p_DrawingStateOf(Context()); }
};

// Creates one cache per table row and checks the chosen format, the flags given to the kit, the
// handler's own copy and the two memory counters, then deletes it. Each row sets the renderer's
// formats and the player's cache switch before creating.
TEST_F(RenderingInterface, VertexCacheFormatsAndCopies) {
  struct Case {
    const char* name;
    bool supportsXY32;
    bool cacheEnabled;
    u32 count;
    bool antiAliased;
    tove::VertexFormat format;
    bool xy, rendererCache, ownMemory, direct;
    // copyBytes is the size of the handler's own copy, 0 when it keeps none; bytes is the size
    // reported to the kit. They differ in the row fed straight from the kit: no copy, but 12 * 8 =
    // 96 bytes in the renderer's cache.
    u32 copyBytes, bytes;
    bool uvLine;
  };
  // The sizes follow from the format: 8 bytes a vertex for XY32, 12 for XY32C32 and 16 for
  // XY32UV32. So 12 vertices with UVs take 192 bytes, 9 coloured ones 108, and 40 coloured ones
  // 480.
  const Case cases[] = {
      {"no XY32: a copy with UVs and a renderer cache", false, true, 12, false, tove::VERTEX_XY32UV32, false, true,
       true, false, 192, 192, true},
      {"9 anti-aliased: a direct copy", true, true, 9, true, tove::VERTEX_XY32C32, true, false, true, true, 108, 108,
       false},
      {"12 plain: a renderer cache fed from the kit", true, true, 12, false, tove::VERTEX_XY32, true, true, false,
       false, 0, 96, false},
      {"8 plain: UVs, drawn directly", true, true, 8, false, tove::VERTEX_XY32UV32, false, false, true, true, 128, 128,
       false},
      {"cache disabled: direct", true, false, 40, true, tove::VERTEX_XY32C32, true, false, true, true, 480, 480, false},
  };
  std::vector<u32> hints;
  // Gathers the hint's levels from the log into a list that outlives the loop. It has to run
  // before the log is cleared, or the lines of the previous row would be lost.
  const auto countHints = [&] {
    for (u32 level : LevelsOf("Renderer::VERTEX_XY32 vertex format is not supported")) hints.push_back(level);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    countHints();
    tovetest::SiLogged().clear();
    renderer.Clear();
    // The coloured format is in neither set, yet the anti-aliased rows still expect it: their
    // vertices carry colour.
    renderer.formats = c.supportsXY32 ? std::set<tove::VertexFormat>{tove::VERTEX_XY32, tove::VERTEX_XY32UV32}
                                      : std::set<tove::VertexFormat>{tove::VERTEX_XY32UV32};
    player->SetVertexCacheEnabled(c.cacheEnabled);
    // The counters are compared as differences. A renderer cache deleted outside a render can
    // still be counted when the next row starts, so absolute values would depend on the rows
    // before.
    const u32 internal = Private().mu32_InternalVertexBytes;
    const u32 client = Private().mu32_VertexCacheBytes;
    const Created made = Create(c.count, c.antiAliased);
    // Stops the test here on null, since the lines below read through the handler.
    ASSERT_NE(made.handler, nullptr);
    EXPECT_EQ(made.handler->e_Format, c.format);
    EXPECT_EQ(made.xy, c.xy);
    EXPECT_EQ(made.rendererCache, c.rendererCache);
    EXPECT_EQ(made.ownMemory, c.ownMemory);
    EXPECT_EQ(made.handler->u8_Direct, c.direct ? 1 : 0);
    EXPECT_EQ(made.handler->u32_VertexBytes, c.copyBytes);
    EXPECT_EQ(made.handler->m_Vertices.p_Get() != nullptr, c.copyBytes != 0);
    EXPECT_EQ(made.bytes, c.bytes);
    EXPECT_EQ(Private().mu32_InternalVertexBytes - internal, c.copyBytes);
    // Only memory held by the renderer is added to this counter; a direct cache leaves it
    // unchanged although it reports bytes to the kit.
    EXPECT_EQ(Private().mu32_VertexCacheBytes - client, c.rendererCache ? c.bytes : 0u);
    EXPECT_EQ(renderer.CallsNamed("CreateVertexCache").size(), c.rendererCache ? 1u : 0u);
    EXPECT_EQ(LevelsOf("Creating vertex cache with an UV32 vertex format."),
              c.uvLine ? std::vector<u32>{2} : std::vector<u32>{});
    Table().SI_DeleteVertexCache(Context(), made.handler);
    // The handler's own copy is given back at once. The renderer's counter is not checked here,
    // because that deletion may wait for a render.
    EXPECT_EQ(Private().mu32_InternalVertexBytes, internal);
  }
  // The missing-format hint comes once in the run, at level 64.
  renderer.formats = {tove::VERTEX_XY32UV32};
  // A second creation without XY32 support, so that a hint logged per creation would show up twice
  // in the list.
  Table().SI_DeleteVertexCache(Context(), Create(20, false).handler);
  countHints();
  EXPECT_EQ(hints, std::vector<u32>{64});
  EXPECT_TRUE(LibraryScope::Asserts().empty());
}

TEST_F(RenderingInterface, FeedingAndDrawingCaches) {
  player->SetVertexCacheEnabled(true);
  // 9 anti-aliased vertices: a 108-byte copy drawn with RenderDirect.
  const std::vector<u8> coloured = ColouredVertices(9);
  const Created direct = Create(9, true);
  Table().SI_FeedVertexCache(Context(), direct.handler, coloured.data(), 9, true);
  EXPECT_EQ(std::memcmp(direct.handler->m_Vertices.p_Get(), coloured.data(), 108), 0);
  // Neither creating nor feeding a direct cache reaches the renderer; the data waits in the
  // handler's copy until it is drawn.
  EXPECT_TRUE(renderer.calls.empty());
  Table().SI_RenderVertexCache(Context(), direct.handler, 9, 0, true, false);
  // The numbers are the vertex count, the format and the mode. Across these tests XY32 is recorded
  // as 0, XY32UV32 as 1 and XY32C32 as 2.
  ASSERT_EQ(renderer.Lines(), std::vector<std::string>{"RenderDirect 9 2 0"});
  EXPECT_EQ(std::memcmp(renderer.calls[0].vertices.data(), coloured.data(), 108), 0);

  // 12 plain vertices: the kit's data goes to the renderer's cache as it is.
  renderer.Clear();
  const std::vector<f32> plain = PlainVertices(12);
  const Created cached = Create(12, false);
  Table().SI_FeedVertexCache(Context(), cached.handler, plain.data(), 12, false);
  Table().SI_RenderVertexCache(Context(), cached.handler, 12, 0, false, true);
  EXPECT_EQ(renderer.Lines(), (std::vector<std::string>{"CreateVertexCache 12 0", "FeedVertexCache 1 0 12 0",
                                                        "RenderVertexCache 1 0 12 0 0"}));
  // The recorded feed holds the 24 floats unchanged, with no texture coordinates between them.
  EXPECT_EQ(renderer.calls[1].vertices, plain);

  // Counts beyond the cache are clamped after the assertion; a kit mode
  // flag draws in mode 2.
  renderer.Clear();
  const std::vector<f32> more = PlainVertices(20);
  // 20 vertices for a cache of 12: the renderer must still be given 12, or it would write past
  // what it reserved.
  Table().SI_FeedVertexCache(Context(), cached.handler, more.data(), 20, false);
  Table().SI_RenderVertexCache(Context(), cached.handler, 20, 1, false, false);
  EXPECT_EQ(renderer.Lines(), (std::vector<std::string>{"FeedVertexCache 1 0 12 0", "RenderVertexCache 1 0 12 0 2"}));
  // The list has not been cleared since the test began, so this count also shows that the valid
  // calls above raised nothing.
  EXPECT_EQ(LibraryScope::Asserts().size(), 3u);

  // Anti-aliased caches refuse plain data.
  renderer.Clear();
  // Emptied so that the exact comparison below sees only the assertion of this one feed.
  LibraryScope::Asserts().clear();
  // The plain data is 12 * 8 = 96 bytes, while nine coloured vertices need 108. Reading it in the
  // coloured format would run past its end, hence the refusal.
  Table().SI_FeedVertexCache(Context(), direct.handler, plain.data(), 9, false);
  EXPECT_EQ(LibraryScope::Asserts(), std::vector<std::string>{"hasColor == true"});
  Table().SI_DeleteVertexCache(Context(), direct.handler);
  Table().SI_DeleteVertexCache(Context(), cached.handler);
}

TEST_F(RenderingInterface, CreationFailuresAndDeferredDeletion) {
  player->SetVertexCacheEnabled(true);
  // The renderer made no cache but said how much it needed.
  renderer.b_OverrideHandle = true;
  // Handle 0 from the renderer stands for no cache, and the size override is the amount it says it
  // needed.
  renderer.u32_HandleOverride = 0;
  renderer.b_OverrideSize = true;
  renderer.u32_SizeOverride = 4096;
  const Created refused = Create(12, false);
  EXPECT_EQ(refused.handler, nullptr);
  // The needed size reaches the kit even though there is no handler, so null together with a
  // nonzero size means lack of memory.
  EXPECT_EQ(refused.bytes, 4096u);
  EXPECT_FALSE(refused.rendererCache);
  EXPECT_EQ(LevelsOf("Renderer::CreateVertexCache associated to player"), std::vector<u32>{2});
  EXPECT_EQ(LevelsOf("failed due to to lack of memory"), std::vector<u32>{2});
  // A byte size beyond 32 bits gives no cache and 0 bytes.
  tovetest::SiLogged().clear();
  renderer.b_OverrideHandle = false;
  // 0x20000000 vertices at 8 bytes each are 2^32 bytes, which would wrap to 0 in a u32. The size
  // override is still on, so the 0 bytes expected here are not the renderer's 4096.
  const Created huge = Create(0x20000000u, false);
  EXPECT_EQ(huge.handler, nullptr);
  EXPECT_EQ(huge.bytes, 0u);
  // Logged at level 8, where the lack of memory above was logged at level 2.
  EXPECT_EQ(LevelsOf("Renderer::CreateVertexCache associated to player"), std::vector<u32>{8});

  // Deleted outside a render: after the next render; inside: at once.
  renderer.b_OverrideSize = false;
  renderer.Clear();
  // Two XY32 caches of 12 vertices, 96 bytes each, give the 192 bytes checked below. The size
  // override has to be off by now, or the counter would not hold the real sizes.
  const Created outside = Create(12, false);
  const Created inside = Create(12, false);
  EXPECT_EQ(Private().mu32_VertexCacheBytes, 192u);
  Table().SI_DeleteVertexCache(Context(), outside.handler);
  EXPECT_TRUE(renderer.CallsNamed("DeleteVertexCache").empty());
  DuringRender([&](flkit::SIContext* context) {
    // The deletion left pending from outside has already reached the renderer by the time this
    // callback runs. The second one goes through inside the callback, without waiting.
    EXPECT_EQ(renderer.CallsNamed("DeleteVertexCache").size(), 1u);
    Table().SI_DeleteVertexCache(context, inside.handler);
    EXPECT_EQ(renderer.CallsNamed("DeleteVertexCache").size(), 2u);
  });
  EXPECT_EQ(renderer.CallsNamed("DeleteVertexCache")[0]->line, "DeleteVertexCache 1");
  // Both deletions have taken their 96 bytes off the counter, the deferred one as well as the
  // immediate one.
  EXPECT_EQ(Private().mu32_VertexCacheBytes, 0u);

  // The usage thresholds: strictly above 262,144 bytes.
  bool client = true, internal = true;
  // The counters are set by hand, one exactly on the threshold and one a byte above it. The first
  // flag starts as true, so reading false proves that the call wrote it.
  Private().mu32_VertexCacheBytes = 262144;
  Private().mu32_InternalVertexBytes = 262145;
  Table().SI_GetVertexCacheUsage(Context(), &client, &internal);
  EXPECT_FALSE(client);
  EXPECT_TRUE(internal);
  Private().mu32_InternalVertexBytes = 0;
}

TEST_F(RenderingInterface, TextureCoordinatesFollowTheFillMatrix) {
  // 4 plain vertices: a direct copy with texture coordinates.
  const std::vector<f32> plain = PlainVertices(4);
  const Created made = Create(4, false);
  // Four floats a vertex: x, y, then the two texture coordinates. The index arithmetic below
  // depends on this format.
  ASSERT_EQ(made.handler->e_Format, tove::VERTEX_XY32UV32);
  Table().SI_FeedVertexCache(Context(), made.handler, plain.data(), 4, false);
  tove::Texture* texture = reinterpret_cast<tove::Texture*>(&renderer);  // only compared with null
  struct Case {
    f32 dx, dy;
    bool textured;
  };
  // The order matters: the untextured case comes last, so that it finds the coordinates left by
  // the textured draw with offset (5, 7).
  for (const Case& c : {Case{0, 0, true}, Case{5, 7, true}, Case{5, 7, false}}) {
    SCOPED_TRACE(c.dx);
    renderer.Clear();
    DuringRender([&](flkit::SIContext* context) {
      Table().SI_BeginRendering(context);
      Table().SI_ApplyTexture(context, c.textured ? texture : nullptr, 0, false);
      // Mode 1 sends the matrix calls that follow to the fill stack, so the translation moves
      // texture coordinates and leaves positions alone. The pop must come before the switch back
      // to mode 0, or it would act on the shape stack.
      Table().SI_SetFillMode(context, 1);
      Table().SI_PushMatrix(context);
      Table().SI_Translate(context, c.dx, c.dy, 0);
      Table().SI_RenderVertexCache(context, made.handler, 4, 0, false, true);
      Table().SI_PopMatrix(context);
      Table().SI_SetFillMode(context, 0);
      Table().SI_EndRendering(context);
    });
    const std::vector<f32>& drawn = renderer.CallsNamed("RenderDirect").at(0)->vertices;
    ASSERT_EQ(drawn.size(), 16u);
    for (u32 i = 0; i < 4; ++i) {
      EXPECT_EQ(drawn[i * 4 + 0], plain[i * 2]);
      EXPECT_EQ(drawn[i * 4 + 1], plain[i * 2 + 1]);
      if (c.textured) {
        // A texture coordinate is the position put through the fill matrix. With offset (5, 7),
        // vertex 3 at (12, 124) gets (17, 131).
        EXPECT_EQ(drawn[i * 4 + 2], plain[i * 2] + c.dx);
        EXPECT_EQ(drawn[i * 4 + 3], plain[i * 2 + 1] + c.dy);
      }
    }
  }
  // Untextured, the coordinates of the last textured draw stay.
  EXPECT_EQ(renderer.CallsNamed("RenderDirect").at(0)->vertices[2], plain[0] + 5);
  Table().SI_DeleteVertexCache(Context(), made.handler);
}

TEST_F(RenderingInterface, MatrixStacksAndQuarterPixels) {
  Private().ai16_ViewportOrigin[0] = 10;
  Private().ai16_ViewportOrigin[1] = 20;
  // Never fed: this test reads only the matrix recorded with the draw, not the vertices.
  const Created made = Create(4, false);
  tove::RendererPrivate& state = State();
  DuringRender([&](flkit::SIContext* context) {
    Table().SI_BeginRendering(context);
    EXPECT_EQ(renderer.mp_State, &state);
    // Beginning a render pushes one entry, which carries the quarter-pixel scale and the viewport
    // origin. Ending it pops that entry, so the depth is back at 1 and the renderer no longer
    // points at the state.
    EXPECT_EQ(state.m_ShapeStack.u32_GetDepth(), 2u);
    Table().SI_SetFillMode(context, 0);
    Table().SI_PushMatrix(context);
    Table().SI_Translate(context, 40, 80, 0);  // 10 and 20 pixels
    Table().SI_RenderVertexCache(context, made.handler, 4, 0, false, false);
    Table().SI_PopMatrix(context);
    Table().SI_EndRendering(context);
  });
  EXPECT_EQ(renderer.mp_State, nullptr);
  EXPECT_EQ(state.m_ShapeStack.u32_GetDepth(), 1u);
  // A kit point (x, y) lands on (10 + (40 + x) / 4, 20 + (80 + y) / 4).
  const std::vector<f32>& m = renderer.CallsNamed("RenderDirect").at(0)->shapeMatrix;
  ASSERT_EQ(m.size(), 16u);
  const f32 x = 8, y = 12;
  EXPECT_FLOAT_EQ(m[0] * x + m[1] * y + m[3], 10 + (40 + x) / 4);
  EXPECT_FLOAT_EQ(m[4] * x + m[5] * y + m[7], 20 + (80 + y) / 4);

  // MultAffine and LoadAffine: rows (a, c, 0, tx), (b, d, 0, ty).
  Table().SI_LoadScale(Context(), 2, 3, 1);
  Table().SI_MultAffine(Context(), 0, 1, -1, 0, 5, 6);  // a quarter turn, then (5, 6)
  tove::Matrix44 top = state.GetShapeMatrix();
  // (1, 0) turns to (0, 1), moves to (5, 7), scales to (10, 21).
  EXPECT_FLOAT_EQ(top.At(0, 0) * 1 + top.At(0, 3), 10);
  EXPECT_FLOAT_EQ(top.At(1, 0) * 1 + top.At(1, 3), 21);
  // Loading again must discard the matrix above. Multiplying instead would carry (3, 4) through
  // the quarter turn, the move and the scale to x = 2, not 3.
  Table().SI_LoadAffine(Context(), 1, 0, 0, 1, 3, 4);
  EXPECT_FLOAT_EQ(state.GetShapeMatrix().At(0, 3), 3);

  // Fill mode 2: the assertion, then the fill stack.
  Table().SI_SetFillMode(Context(), 2);
  EXPECT_EQ(state.mp_Current, &state.m_FillStack);
  EXPECT_EQ(LibraryScope::Asserts(), std::vector<std::string>{"fillMode < 2"});
  // Popping an empty stack changes nothing: it reads as the identity.
  Table().SI_PopMatrix(Context());
  Table().SI_PopMatrix(Context());
  // The depth is unsigned, so a pop that went below empty would read as a huge number here.
  EXPECT_EQ(state.m_FillStack.u32_GetDepth(), 0u);
  EXPECT_EQ(state.GetFillMatrix().At(0, 0), 1);
  // Translating on an empty stack still works: it starts from the identity, and the y offset of 2
  // can be read back.
  Table().SI_Translate(Context(), 1, 2, 0);
  EXPECT_EQ(state.GetFillMatrix().At(1, 3), 2);
  Table().SI_DeleteVertexCache(Context(), made.handler);
}

TEST_F(RenderingInterface, PixelHandlingAndAddressing) {
  // Indexed by the kit's blend mode, giving the value the renderer receives: mode 2 becomes 3 and
  // mode 12 becomes 6. The order is not monotonic, so every entry is checked.
  const u32 values[14] = {0, 1, 3, 5, 4, 2, 8, 9, 10, 11, 12, 13, 6, 7};
  for (u32 mode = 0; mode < 14; ++mode) EXPECT_EQ(tove::u32_PixelHandlingOfBlendMode(mode), values[mode]) << mode;
  // Colour offsets are divided by 255: 255 gives 1, -51 gives -0.2 and 102 gives 0.4. Blend mode 2
  // arrives as 3.
  Table().SI_SetPixelHandling(Context(), 255, -51, 0, 102, 2);
  // 14 is the first mode past the table. It raises the assertion but is still passed on, unmapped,
  // as 14.
  Table().SI_SetPixelHandling(Context(), 0, 0, 0, 0, 14);
  EXPECT_EQ(LibraryScope::Asserts(), std::vector<std::string>{"blend mode < 14"});
  const auto handled = renderer.CallsNamed("SetPixelHandling");
  ASSERT_EQ(handled.size(), 2u);
  // Skips the 16 letters of the operation's name and the space after it. Nine numbers remain: four
  // offsets, four factors and the mode.
  std::istringstream line(handled[0]->line.substr(17));
  f64 t[9];
  for (f64& value : t) line >> value;
  EXPECT_NEAR(t[0], 1.0, 1e-6);
  EXPECT_NEAR(t[1], -0.2, 1e-6);
  EXPECT_NEAR(t[3], 0.4, 1e-6);
  // The factors are 255 / 256. The recorded text has six digits, 0.996094, so the comparison needs
  // the tolerance.
  for (u32 i = 4; i < 8; ++i) EXPECT_NEAR(t[i], 0.99609375, 1e-6);
  EXPECT_EQ(t[8], 3);
  EXPECT_EQ(handled[1]->line.substr(handled[1]->line.rfind(' ') + 1), "14");

  renderer.Clear();
  // The second argument, 7, reaches the renderer as 2.
  Table().SI_SetAddressingMode(Context(), 1, 7);
  Table().SI_SetColor(Context(), 1, 2, 3, 4);
  EXPECT_EQ(renderer.Lines(), (std::vector<std::string>{"SetAddressingMode 1 2", "SetColor 1 2 3 4"}));
  // The colour is also kept in the drawing state, not just forwarded.
  EXPECT_EQ(State().au8_Colour[3], 4);
  // A failing renderer operation is logged and otherwise ignored.
  renderer.failures["SetColor"] = -1;
  Table().SI_SetColor(Context(), 0, 0, 0, 0);
  EXPECT_EQ(LevelsOf("Renderer::SetColor associated to player"), std::vector<u32>{8});
}

// The shape and mask call orders the kit draws in, replayed inside a render;
// the renderer's calls are compared with lists written by hand.
TEST_F(RenderingInterface, ShapeAndMaskCallOrders) {
  player->SetVertexCacheEnabled(true);
  // The supported formats are looked at when a cache is created. XY32 is offered for the first two
  // caches and withdrawn before the third, so two caches of 12 plain vertices end up in different
  // formats.
  renderer.formats = {tove::VERTEX_XY32, tove::VERTEX_XY32UV32};
  const std::vector<f32> plain = PlainVertices(12);
  const Created solid = Create(12, false);  // XY32, handle 1
  Table().SI_FeedVertexCache(Context(), solid.handler, plain.data(), 12, false);
  // Six vertices are drawn directly and take no renderer handle, which is why the next cache gets
  // handle 2.
  const Created small = Create(6, false);  // UV32, direct
  Table().SI_FeedVertexCache(Context(), small.handler, plain.data(), 6, false);
  renderer.formats = {tove::VERTEX_XY32UV32};
  const Created uv = Create(12, false);  // UV32, handle 2, with a copy
  Table().SI_FeedVertexCache(Context(), uv.handler, plain.data(), 12, false);
  tove::Texture* texture = reinterpret_cast<tove::Texture*>(&renderer);
  // The profiler calls are in this second function table, not in the one Table() returns.
  const flkit::DirectFunctions& direct = tove::GetDirectFunctions();

  // A shape with a solid part and a textured part.
  renderer.Clear();
  DuringRender([&](flkit::SIContext* c) {
    Table().SI_BeginRendering(c);
    Table().SI_SetColor(c, 255, 255, 255, 255);
    Table().SI_SetFillMode(c, 0);
    Table().SI_PushMatrix(c);
    Table().SI_MultAffine(c, 1, 0, 0, 1, 8, 8);
    Table().SI_Scale(c, 2, 2, 1);
    Table().SI_SetFillMode(c, 1);
    // This push and translation go to the fill stack, while the affine and the scale before them
    // stay on the shape stack. Each pop below is made in the mode of its push.
    Table().SI_PushMatrix(c);
    Table().SI_Translate(c, 4, 4, 0);
    Table().SI_RenderVertexCache(c, solid.handler, 12, 0, false, false);
    Table().SI_ApplyTexture(c, texture, 1, false);
    Table().SI_SetAddressingMode(c, 0, 1);
    Table().SI_RenderVertexCache(c, small.handler, 6, 0, false, true);
    // This cache keeps a copy because its coordinates depend on the fill matrix at draw time. They
    // are worked out now, so the renderer's cache is fed immediately before it is drawn.
    Table().SI_RenderVertexCache(c, uv.handler, 12, 0, false, true);
    Table().SI_PopMatrix(c);
    Table().SI_SetFillMode(c, 0);
    Table().SI_PopMatrix(c);
    Table().SI_EndRendering(c);
  });
  // Matrix and fill mode calls leave no line of their own: they change only the drawing state,
  // which the renderer reads when it draws.
  EXPECT_EQ(renderer.Lines(), (std::vector<std::string>{
                                  "BeginRendering",
                                  "SetColor 255 255 255 255",
                                  "RenderVertexCache 1 0 12 0 0",
                                  "ApplyTexture 1 1",
                                  "SetAddressingMode 0 1",
                                  "RenderDirect 6 1 0",
                                  "FeedVertexCache 2 0 12 1",
                                  "RenderVertexCache 2 0 12 1 0",
                                  "EndRendering",
                              }));
  // The coordinates went out with each draw: (x + 4, y + 4).
  EXPECT_EQ(renderer.calls[5].vertices[2], plain[0] + 4);
  // Call 6 is the feed made during the draw. Element 4 * 11 + 3 is the second coordinate of the
  // last vertex: 188 + 4 = 192.
  EXPECT_EQ(renderer.calls[6].vertices[4 * 11 + 3], plain[2 * 11 + 1] + 4);

  // A mask of two shapes over masked content, inside profiler context 8.
  renderer.Clear();
  DuringRender([&](flkit::SIContext* c) {
    Table().SI_BeginRendering(c);
    Table().SI_ApplyTexture(c, nullptr, 0, false);
    Table().SI_ApplyGradient(c, nullptr);
    Table().SI_SetColor(c, 255, 255, 255, 255);
    Table().SI_SetPixelHandling(c, 0, 0, 0, 0, 0);
    // Leaves no line in the renderer's list; the check after the render that the profiler is idle
    // shows that the pair was closed.
    direct.SI_ProfilerBegin(c, 8);
    Table().SI_StartMask(c);
    Table().SI_RenderVertexCache(c, solid.handler, 12, 0, false, false);
    // Separates the two shapes of the mask; the masked content is drawn only after the mask has
    // ended.
    Table().SI_IncrementMask(c);
    Table().SI_RenderVertexCache(c, small.handler, 6, 0, false, false);
    Table().SI_EndMask(c);
    direct.SI_ProfilerEnd(c);
    Table().SI_StartMasked(c);
    Table().SI_RenderVertexCache(c, solid.handler, 12, 0, false, false);
    Table().SI_EndMasked(c);
    Table().SI_EndRendering(c);
  });
  EXPECT_EQ(renderer.Lines(), (std::vector<std::string>{
                                  "BeginRendering",
                                  "ApplyTexture 0 0",
                                  "ApplyGradient 0",
                                  "SetColor 255 255 255 255",
                                  "SetPixelHandling 0 0 0 0 0.996094 0.996094 0.996094 0.996094 0",
                                  "StartMask",
                                  "RenderVertexCache 1 0 12 0 0",
                                  "IncrementMask",
                                  "RenderDirect 6 1 0",
                                  "EndMask",
                                  "StartMasked",
                                  "RenderVertexCache 1 0 12 0 0",
                                  "EndMasked",
                                  "EndRendering",
                              }));
  EXPECT_TRUE(Private().m_Profiler.b_IsIdle());
  // A failing mask operation names itself as the kit's text does.
  renderer.failures["EndMasked"] = -1;
  // The recorder lists this operation as EndMasked, but the log line says MaskedEnd, so the
  // failure key and the text searched for differ.
  Table().SI_EndMasked(Context());
  EXPECT_EQ(LevelsOf("Renderer::MaskedEnd associated to player"), std::vector<u32>{8});
  EXPECT_TRUE(LibraryScope::Asserts().empty());
  Table().SI_DeleteVertexCache(Context(), solid.handler);
  Table().SI_DeleteVertexCache(Context(), small.handler);
  Table().SI_DeleteVertexCache(Context(), uv.handler);
}

// ---- Gradients and textures, with a factory the test controls ----

class CountingGradient : public tove::Gradient {
 public:
  CountingGradient(u32 needed, bool fails) : mu32_Needed(needed), mb_Fails(fails) {}
  // Keeps a copy of the description for the test to read, and writes the size even when failing,
  // so the caller learns how much memory was needed.
  tove::Result Build(const tove::GradientInfo& info, u32* size) override {
    built = info;
    *size = mu32_Needed;
    return mb_Fails ? -1 : 0;
  }
  tove::GradientInfo built;

 private:
  u32 mu32_Needed;
  bool mb_Fails;
};

// Stands in for a texture that cannot be created. With a shortage it reports that number and
// fails; with 0 it hands over to the base class, whose own result then counts.
class ShortTexture : public tove::Texture {
 public:
  explicit ShortTexture(u32 shortage) : mu32_Shortage(shortage) {}
  tove::Result Load(const char*) override { return 0; }
  tove::Result CreateForSwf(u32 width, u32 height, u32* memoryShortage) override {
    if (mu32_Shortage == 0 && width > 0) return tove::Texture::CreateForSwf(width, height, memoryShortage);
    *memoryShortage = mu32_Shortage;
    return -1;
  }

 private:
  u32 mu32_Shortage;
};

// Hands out test objects, or null, and counts calls. The switches are read when an object is
// created, so changing them later affects only the objects made after that.
class TestFactory : public tove::Factory {
 public:
  tove::Gradient* CreateGradient() override {
    // Counts requests, including the ones answered with null.
    ++u32_Created;
    return b_NoGradient ? nullptr : new CountingGradient(u32_Needed, b_BuildFails);
  }
  void ReleaseGradient(tove::Gradient* gradient) override {
    ++u32_Released;
    // The object is gone after this, so a test has to read what Build recorded before the release
    // is carried out.
    delete gradient;
  }
  tove::Texture* CreateTexture() override { return b_NoTexture ? nullptr : new ShortTexture(u32_Shortage); }
  void ReleaseTexture(tove::Texture* texture) override {
    ++u32_TexturesReleased;
    delete texture;
  }
  bool b_NoGradient = false, b_BuildFails = false, b_NoTexture = false;
  u32 u32_Needed = 0, u32_Shortage = 0;
  u32 u32_Created = 0, u32_Released = 0, u32_TexturesReleased = 0;
};

class RenderingResources : public RenderingInterface {
 protected:
  tove::Factory* p_Factory() override { return &factory; }
  TestFactory factory;
};

// From transparent black at ratio 0 to opaque white at ratio 255. The rest is zeroed, so two
// results of the same style are equal until a test changes one.
flkit::KitGradient TwoStops(u8 style) {
  flkit::KitGradient g{};
  g.u8_Count = 2;
  g.u8_Style = style;
  g.au8_Ratios[1] = 255;
  for (u32 c = 0; c < 4; ++c) g.au8_Colors[1][c] = 255;
  return g;
}

TEST_F(RenderingResources, GradientsAreSharedByTheirUsedStops) {
  flkit::KitGradient a = TwoStops(1);
  flkit::KitGradient b = TwoStops(1);
  b.au8_Ratios[5] = 77;  // beyond the count: not part of the gradient
  b.au8_Colors[9][2] = 1;
  // Starts nonzero, so the 0 expected later shows that the call wrote it.
  u32 bytes = 1;
  void* first = Table().SI_CreateGradient(Context(), &a, &bytes);
  void* second = Table().SI_CreateGradient(Context(), &b, &bytes);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(factory.u32_Created, 1u);
  // The kit's handle is a cache entry, and the gradient is its payload. The cast to
  // CountingGradient holds because the test's factory makes no other kind.
  const auto* entry = static_cast<tove::GradientCache::Entry*>(first);
  const auto* built = static_cast<const CountingGradient*>(entry->m_Payload.p_Object);
  EXPECT_EQ(built->built.u8_ColorCount, 2);
  EXPECT_EQ(built->built.u32_Style, 1u);
  EXPECT_EQ(built->built.au8_Ratios[1], 255);
  EXPECT_EQ(built->built.a_Colors[1].u8_Alpha, 255);
  // The same stops in another style give a separate entry, so style is part of what identifies a
  // gradient.
  void* linear = Table().SI_CreateGradient(Context(), &(a = TwoStops(0)), &bytes);
  EXPECT_NE(linear, first);
  EXPECT_EQ(factory.u32_Created, 2u);

  // Applying sets the drawing state's flag; releases wait for the next render.
  Table().SI_ApplyGradient(Context(), first);
  EXPECT_EQ(State().mu8_GradientApplied, 1);
  EXPECT_EQ(renderer.Lines().back(), "ApplyGradient 1");
  // One release for each creation, so the shared entry takes two. The render then frees two
  // objects, the shared one and the linear one.
  Table().SI_ReleaseGradient(Context(), first);
  Table().SI_ReleaseGradient(Context(), second);
  Table().SI_ReleaseGradient(Context(), linear);
  EXPECT_EQ(factory.u32_Released, 0u);
  player->Render();
  EXPECT_EQ(factory.u32_Released, 2u);

  // More than 15 stops are read as 15; an unknown style is style 0.
  flkit::KitGradient wide = TwoStops(9);
  wide.u8_Count = 17;
  const tove::GradientInfo info = tove::GradientInfoOfKitGradient(wide);
  EXPECT_EQ(info.u8_ColorCount, 15);
  EXPECT_EQ(info.u32_Style, 0u);
  EXPECT_EQ(LibraryScope::Asserts(), std::vector<std::string>{"style < 3"});
}

TEST_F(RenderingResources, GradientAndTextureFailures) {
  const flkit::KitGradient g = TwoStops(0);
  u32 bytes = 7;
  factory.b_NoGradient = true;
  EXPECT_EQ(Table().SI_CreateGradient(Context(), &g, &bytes), nullptr);
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(LevelsOf("The Gradient pointer returned by your factory is NULL.  Color red will be applied."),
            std::vector<u32>{8});
  EXPECT_EQ(LevelsOf("Failed to build gradient associated to player"), std::vector<u32>{8});
  factory.b_NoGradient = false;
  factory.b_BuildFails = true;
  factory.u32_Needed = 4096;
  EXPECT_EQ(Table().SI_CreateGradient(Context(), &g, &bytes), nullptr);
  EXPECT_EQ(bytes, 4096u);
  // A gradient whose build failed is released at once, without waiting for a render. The earlier
  // null had nothing to release.
  EXPECT_EQ(factory.u32_Released, 1u);
  EXPECT_EQ(LevelsOf("Gradient::Build() returned an error."), std::vector<u32>{8});
  // Two creations have failed but there is a single line: the first reported 0 bytes, and only a
  // nonzero need leads to this message.
  EXPECT_EQ(LevelsOf("Tove will try to free up some memory space"), std::vector<u32>{2});

  u32 shortage = 9;
  factory.b_NoTexture = true;
  EXPECT_EQ(Table().SI_CreateTextureForSwf(Context(), 64, 64, &shortage), nullptr);
  EXPECT_EQ(shortage, 0u);
  EXPECT_EQ(LevelsOf("The Texture pointer returned by your factory is NULL for player"), std::vector<u32>{8});
  factory.b_NoTexture = false;
  factory.u32_Shortage = 65536;
  EXPECT_EQ(Table().SI_CreateTextureForSwf(Context(), 64, 64, &shortage), nullptr);
  EXPECT_EQ(shortage, 65536u);
  EXPECT_EQ(LevelsOf("Texture::CreateForSwf() failed due to to lack of memory"), std::vector<u32>{2});
  // Without a shortage the base class is asked, and it fails here too; that is logged as an error
  // at level 8 instead of a lack of memory at level 2.
  factory.u32_Shortage = 0;
  EXPECT_EQ(Table().SI_CreateTextureForSwf(Context(), 64, 64, &shortage), nullptr);
  EXPECT_EQ(LevelsOf("Texture::CreateForSwf() returned an error for player"), std::vector<u32>{8});
  // Both failed textures went back to the factory without a render; the null one is not counted.
  EXPECT_EQ(factory.u32_TexturesReleased, 2u);
}

}  // namespace
