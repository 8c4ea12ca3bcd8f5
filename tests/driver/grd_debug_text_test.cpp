// The debug text overlay: the built-in font, queueing in pixels, the
// triangles of a text and the draw at the end of the scene with the text
// technique, batches and queue switching.

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "driver/grd_debug_font.h"
#include "driver/grd_debug_text.h"
#include "driver/grd_shader_database.h"
#include "driver/grd_texture.h"
#include "common/golden_image.h"
#include "driver_test_support.h"

namespace {

using gfx::Op;
using grdtest::DriverTest;

// A text as the font draws it, worked out from the bitmap: pixel centres
// lie on whole coordinates, so each pixel of a glyph's box takes the centre
// of one texel, and blending off leaves lerp(colour 1, colour 0, coverage).
struct ExpectedText {
  u32 x, y;  // the queued entry: pixels, y from the bottom
  std::string text;
  u32 color0, color1;
};

// Counts the pixels of a region that differ by more than 1 in a colour
// channel (alpha left out: it depends on the target format) from the
// texts drawn over `clear`; `lit` receives the pixels of non-zero coverage.
u32 CountWrongTextPixels(const gfx::SurfaceImage& image, u32 x0, u32 y0, u32 x1, u32 y1, u32 clear,
                         const std::vector<ExpectedText>& texts, u32* lit) {
  const u32 height = image.rows;
  std::vector<u32> expected(static_cast<size_t>(x1 - x0) * (y1 - y0), clear);
  *lit = 0;
  for (const ExpectedText& t : texts) {
    u32 pen = t.x;
    for (char ch : t.text) {
      const f32* g = GRD_gaf32_DebugFontGlyphs[ch - 32];
      const i32 u = static_cast<i32>(g[0] * 256.0f + 0.5f), v = static_cast<i32>(g[1] * 256.0f + 0.5f);
      const i32 w = static_cast<i32>((g[2] - g[0]) * 256.0f + 0.5f), h = static_cast<i32>((g[3] - g[1]) * 256.0f + 0.5f);
      // The box's top edge is at screen row height - y - h + 0.5.
      const i32 top = static_cast<i32>(height) - static_cast<i32>(t.y) - h + 1;
      for (i32 r = 0; r < h; ++r)
        for (i32 c = 0; c < w; ++c) {
          const i32 px = static_cast<i32>(pen) + c, py = top + r;
          if (px < static_cast<i32>(x0) || px >= static_cast<i32>(x1) || py < static_cast<i32>(y0) || py >= static_cast<i32>(y1))
            continue;
          const u32 cov = GRD_gau8_DebugFontBitmap[(v + r) * 256 + u + c];
          u32 colour = 0;
          for (u32 k = 0; k < 32; k += 8) {
            const f32 a = static_cast<f32>((t.color1 >> k) & 0xFF), b = static_cast<f32>((t.color0 >> k) & 0xFF);
            colour |= static_cast<u32>(a + (b - a) * static_cast<f32>(cov) / 255.0f + 0.5f) << k;
          }
          expected[static_cast<size_t>(py - y0) * (x1 - x0) + static_cast<size_t>(px - x0)] = colour;
          *lit += cov != 0;
        }
      pen += static_cast<u32>(w);
    }
  }
  u32 wrong = 0;
  for (u32 y = y0; y < y1; ++y)
    for (u32 x = x0; x < x1; ++x) {
      const u32 pixel = image.pixel(x, y), want = expected[static_cast<size_t>(y - y0) * (x1 - x0) + (x - x0)];
      bool near = true;
      for (u32 k = 0; k < 24; k += 8)
        near = near && std::abs(static_cast<int>((pixel >> k) & 0xFF) - static_cast<int>((want >> k) & 0xFF)) <= 1;
      if (!near && wrong++ < 5)
        ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << pixel << " not " << want;
    }
  return wrong;
}

class DebugTextTest : public DriverTest {
 protected:
  // A 1000 x 500 back buffer and viewport, with the project's shaders.
  void Start() {
    GRD_tt_DeviceSettings s = grdtest::WindowedSettings();
    s.u32_Width = 1000;
    s.u32_Height = 500;
    ASSERT_EQ(Create(s, gfxtest::RecordingConfig(), ZEM_SHADERS_DIR), 1u);
    Driver().SetViewport(GRD_tt_Viewport(0, 0, 1000, 500, 0, 1));
  }
  GRD_DebugText& Text() { return *Driver().po_GetDebugText(); }
};

TEST_F(DebugTextTest, FontComesFromTheBuiltInTables) {
  Start();
  EXPECT_EQ(Text().u16_GetCellWidth(), 8u);
  EXPECT_EQ(Text().u16_GetCellHeight(), 19u);
  // The space glyph's box: 8 x 21 pixels at the atlas origin.
  EXPECT_NEAR(GRD_gaf32_DebugFontGlyphs[0][2], 0.03125f, 1e-6f);
  EXPECT_NEAR(GRD_gaf32_DebugFontGlyphs[0][3], 0.082031f, 1e-6f);
  // The texture holds the bitmap; the space box is empty, the 'A' box not.
  GRD_tt_TextureLockInfo lock(1, 0, 0);
  ASSERT_EQ(Text().po_GetFontTexture()->b_Lock(&lock), 1u);
  u32 space = 0, a = 0, differ = 0;
  for (u32 y = 0; y < 256; ++y)
    for (u32 x = 0; x < 256; ++x) {
      const u8 v = static_cast<const u8*>(lock.p_Data)[y * lock.u32_Pitch + x];
      differ += v != GRD_gau8_DebugFontBitmap[y * 256 + x];
      if (y < 21 && x < 8) space += v;
      if (y >= 21 && y < 42 && x >= 8 && x < 16) a += v;
    }
  Text().po_GetFontTexture()->Unlock(lock);
  EXPECT_EQ(differ, 0u);
  EXPECT_EQ(space, 0u);
  EXPECT_GT(a, 0u);
}

TEST_F(DebugTextTest, TwoCharactersAreQueuedInPixelsAndGiveFourTriangles) {
  Start();
  Driver().BeginScene();
  Driver().PrintDebugText(0.05f, 0.0f, 0x80FF2010u, 0x01020304u, "%s", "AB");
  const std::vector<GRD_DebugText::Entry>& queue = Text().o_GetQueue();
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue[0].u16_X, 50);
  EXPECT_EQ(queue[0].u16_Y, 487);
  EXPECT_EQ(queue[0].u16_Length, 2);
  const u32 seq = Trace().nextSeq();
  Driver().EndScene();
  const auto draws = Since(seq, Op::DrawPrimitive);
  ASSERT_EQ(draws.size(), 1u);
  const gfx::DrawRecord draw = Trace().draws().back();
  EXPECT_EQ(draw.primitiveCount, 4u);
  EXPECT_EQ(draw.primitive, gfx::Prim::TriangleList);
  EXPECT_FALSE(draw.skipped);  // the text technique compiled
  // Projection: pixels to clip space, transposed, in constants 0 to 3.
  EXPECT_FLOAT_EQ(draw.vsFloat[0][0], 2.0f / 1000.0f);
  EXPECT_FLOAT_EQ(draw.vsFloat[1][1], 2.0f / 500.0f);
  EXPECT_FLOAT_EQ(draw.vsFloat[0][3], -1.0f);
  EXPECT_FLOAT_EQ(draw.vsFloat[1][3], -1.0f);

  const std::vector<GRD_DebugText::Vertex>& v = Text().o_GetLastVertices();
  ASSERT_EQ(v.size(), 12u);
  const f32* glyphA = GRD_gaf32_DebugFontGlyphs['A' - 32];
  const f32 width = (glyphA[2] - glyphA[0]) * 256.0f, height = (glyphA[3] - glyphA[1]) * 256.0f;
  // (left, top), (left, bottom), (right, top), (right, bottom), (right,
  // top), (left, bottom).
  const f32 left = 49.5f, bottom = 486.5f;
  const f32 expected[6][4] = {{left, bottom + height, glyphA[0], glyphA[1]}, {left, bottom, glyphA[0], glyphA[3]},
                              {left + width, bottom + height, glyphA[2], glyphA[1]},
                              {left + width, bottom, glyphA[2], glyphA[3]},
                              {left + width, bottom + height, glyphA[2], glyphA[1]},
                              {left, bottom, glyphA[0], glyphA[3]}};
  for (u32 i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(v[i].af32_Position[0], expected[i][0]) << i;
    EXPECT_FLOAT_EQ(v[i].af32_Position[1], expected[i][1]) << i;
    EXPECT_EQ(v[i].af32_Position[2], 0.0f);
    EXPECT_EQ(v[i].af32_Position[3], 1.0f);
    EXPECT_FLOAT_EQ(v[i].af32_UV[0], expected[i][2]) << i;
    EXPECT_FLOAT_EQ(v[i].af32_UV[1], expected[i][3]) << i;
  }
  EXPECT_FLOAT_EQ(v[6].af32_Position[0], left + width);  // 'B' starts where 'A' ended
  const u8 color0[4] = {0xFF, 0x20, 0x10, 0x80}, color1[4] = {0x02, 0x03, 0x04, 0x01};
  EXPECT_EQ(std::memcmp(v[11].au8_Color0, color0, 4), 0);
  EXPECT_EQ(std::memcmp(v[11].au8_Color1, color1, 4), 0);
}

TEST_F(DebugTextTest, ControlCharactersMoveThePen) {
  Start();
  const f32 lineA = (GRD_gaf32_DebugFontGlyphs['A' - 32][3] - GRD_gaf32_DebugFontGlyphs['A' - 32][1]) * 256.0f;
  const struct {
    const char* text;
    u32 triangles;
    f32 lastLeft, lastBottom;  // of the last character drawn
  } cases[] = {
      {"abc\td", 8, 63.5f, 487.0f - 0.5f},             // tab stop at 64 from x 0
      {"ab\nc", 6, -0.5f, 487.0f - lineA - 0.5f},      // back to the entry's x, one line down
      {"\n\t\x01\x7F", 2, 63.5f, 487.0f - lineA - 0.5f},  // 127 is a glyph; 1 is skipped
      {"\n\t\x01", 0, 0, 0},                          // nothing drawn, still converted
  };
  for (const auto& c : cases) {
    Text().AddText(0.0f, 0.0f, 1, 2, c.text);
    EXPECT_EQ(Text().i32_FillVertexBuffer(), static_cast<i32>(c.triangles)) << c.text;
    EXPECT_EQ(Text().o_GetQueue().back().o_Text[0], '\0') << c.text;
    const std::vector<GRD_DebugText::Vertex>& v = Text().o_GetLastVertices();
    if (c.triangles == 0) {
      EXPECT_TRUE(v.empty());
      continue;
    }
    EXPECT_FLOAT_EQ(v[v.size() - 1].af32_Position[0], c.lastLeft) << c.text;
    EXPECT_FLOAT_EQ(v[v.size() - 1].af32_Position[1], c.lastBottom) << c.text;
  }
}

TEST_F(DebugTextTest, QueuesAlternateAndLongQueuesDrawInBatches) {
  Start();
  // Nothing printed: the end of the scene still switches the queue.
  const u32 first = Text().u32_GetCurrentQueue();
  Driver().BeginScene();
  Driver().EndScene();
  EXPECT_NE(Text().u32_GetCurrentQueue(), first);
  EXPECT_EQ(Trace().draws().size(), 0u);

  // Three texts of 1000 characters: 6000 vertices each, two fit a batch.
  const std::string line(1000, 'x');
  for (int i = 0; i < 3; ++i) Text().AddText(0.0f, 0.5f, 1, 2, line.c_str());
  Text().AddText(0.0f, 0.5f, 1, 2, "");  // ignored
  EXPECT_EQ(Text().o_GetQueue().size(), 3u);
  const u32 seq = Trace().nextSeq();
  Driver().BeginScene();
  Driver().EndScene();
  const auto draws = Since(seq, Op::DrawPrimitive);
  ASSERT_EQ(draws.size(), 2u);
  const std::vector<gfx::DrawRecord> records = Trace().draws();
  EXPECT_EQ(records[records.size() - 2].primitiveCount, 4000u);
  EXPECT_EQ(records.back().primitiveCount, 2000u);
  EXPECT_TRUE(Text().o_GetQueue().empty());
  EXPECT_TRUE(Trace().errors().empty());

  // A disabled overlay queues nothing.
  Text().SetEnabled(0);
  Text().AddText(0.0f, 0.0f, 1, 2, "hidden");
  EXPECT_TRUE(Text().o_GetQueue().empty());
}

TEST_F(DebugTextTest, TextDrawsTheFontsCoverageOnTheSoftDevice) {
  GRD_tt_DeviceSettings s = grdtest::WindowedSettings();
  s.u32_Width = 1000;
  s.u32_Height = 500;
  ASSERT_EQ(Create(s, grdtest::SoftConfig(), ZEM_SHADERS_DIR), 1u);
  Driver().SetViewport(GRD_tt_Viewport(0, 0, 1000, 500, 0, 1));
  Driver().BeginScene();
  const u32 clearColor = 0xFF2040C0u;
  Driver().Clear(0x1, GRD_tt_ClearColor(clearColor), 1.0f, 0);
  // White text on a black box: each pixel is the coverage of its texel.
  Driver().PrintDebugText(0.05f, 0.0f, 0xFFFFFFFFu, 0xFF000000u, "AB");
  Driver().EndScene();
  gfx::Surface* back = nullptr;
  ASSERT_EQ(Device().GetBackBuffer(0, 0, 0, &back), gfx::Ok);
  back->Release();  // the swap chain keeps it
  const gfx::SurfaceImage image = Device().debug().readSurface(back);

  // Queued at x 50, y 487: the glyphs' top 7 rows are above the screen and
  // 14 rows are drawn.
  u32 lit = 0;
  EXPECT_EQ(CountWrongTextPixels(image, 30, 0, 90, 40, clearColor, {{50, 487, "AB", 0xFFFFFFFFu, 0xFF000000u}}, &lit), 0u);
  EXPECT_GT(lit, 20u);
  zemtest::ExpectGolden(ZEM_GOLDEN_DIR, "debug_text_ab", image);
}

// A counter the test moves by hand (nanoseconds).
u64 gu64_OverlayNow = 0;
u64 OverlayCounter() { return gu64_OverlayNow; }

TEST_F(DebugTextTest, FrameTimeOverlayOnAnInjectedClock) {
  grdtest::UseTestCounter(&OverlayCounter);
  constexpr u32 kWidth = 200, kHeight = 100;
  GRD_tt_DeviceSettings s = grdtest::WindowedSettings();
  s.u32_Width = kWidth;
  s.u32_Height = kHeight;
  s.u32_Flags |= GRD_kSettings_FrameTime;
  ASSERT_EQ(Create(s, grdtest::SoftConfig(), ZEM_SHADERS_DIR), 1u);
  Driver().SetPresentSize(kWidth, kHeight);
  Driver().SetViewport(GRD_tt_Viewport(0, 0, kWidth, kHeight, 0, 1));
  const u32 clearColor = 0xFF102030u;

  // Frames of 10 ms, then 30 ms (20 ms slower: the smoothed time snaps to
  // it), then 35 ms (5 ms slower: it moves 5% of the way). Each Flip queues
  // the frame's two lines, the next scene draws them.
  gu64_OverlayNow = 1000000000;
  Driver().Flip();
  const struct {
    u64 step;
    const char* name;
    const char* lines[2];  // the frame's time, then the smoothed time
    u32 colours[2];        // green from 60 fps, yellow from 30, red below
  } frames[] = {
      {10000000, nullptr, {}, {}},
      {30000000, "frame_time_snaps", {"30.00 ms -  33 fps", "30.00 ms -  33 fps"}, {0xFFFF00u, 0xFFFF00u}},
      {35000000, "frame_time_moves", {"35.00 ms -  29 fps", "30.25 ms -  33 fps"}, {0xFF0000u, 0xFFFF00u}},
  };
  for (const auto& f : frames) {
    gu64_OverlayNow += f.step;
    Driver().Flip();
    Driver().BeginScene();
    Driver().Clear(0x1, GRD_tt_ClearColor(clearColor), 1.0f, 0);
    Driver().EndScene();
    if (f.name == nullptr) continue;
    gfx::Surface* back = nullptr;
    ASSERT_EQ(Device().GetBackBuffer(0, 0, 0, &back), gfx::Ok);
    back->Release();
    const gfx::SurfaceImage image = Device().debug().readSurface(back);
    // Lines 3 and 4 of 19 pixels at x 0.05; colour 1 is 0 (a black box).
    const f32 line = 19.0f / static_cast<f32>(kHeight);
    std::vector<ExpectedText> texts;
    for (u32 i = 0; i < 2; ++i) {
      const f32 y = static_cast<f32>(3 + i) * line;
      texts.push_back({static_cast<u32>(0.05f * kWidth), static_cast<u32>((1.0f - (y + 0.025f)) * kHeight), f.lines[i],
                       f.colours[i], 0});
    }
    u32 lit = 0;
    EXPECT_EQ(CountWrongTextPixels(image, 0, 0, kWidth, kHeight, clearColor, texts, &lit), 0u) << f.name;
    EXPECT_GT(lit, 100u) << f.name;
    zemtest::ExpectGolden(ZEM_GOLDEN_DIR, f.name, image);
  }
  EXPECT_TRUE(Trace().errors().empty());
}

}  // namespace
