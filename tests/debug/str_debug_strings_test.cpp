// On-screen debug strings: slots, the text pool, insertion, the markup, the
// box layout and the passes, seen through the quads the 2D batcher receives.
//
// The test font: a 256 x 256 texture whose glyph i (the character code, as
// the font has no character map) is 8 x 16 texels with 1-texel bearings, so
// at the reference 640-pixel width a glyph is 8 x 16 pixels and the pen
// advances 10 pixels. Sub-material 1 holds the same font; sub-material 2
// has no layer. The two font sub-materials carry a sprite template naming
// the font's texture, which the 2D renderer draws them with.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "debug/str_debug_strings.h"
#include "debug/str_internal.h"
#include "math/math_transforms.h"
#include "visual/k3d_2d_renderer.h"
#include "visual/k3d_display.h"
#include "visual/k3d_material.h"
#include "visual/k3d_material_sprite.h"
#include "visual/materials/k3d_texture.h"
#include "world/obj_object.h"

namespace {

constexpr u32 kGlyphs = 128;

class FontLayer : public K3D_MaterialLayer {
 public:
  explicit FontLayer(K3D_tt_FontData* font) : mp_Font(font) {}
  u32 u32_GetEntries(K3D_tt_LayerEntry* entries, u32 max) override {
    if (max == 0) return 0;
    entries[0] = {mp_Font, 256, 256};
    return 1;
  }

 private:
  K3D_tt_FontData* mp_Font;
};

struct TestFont {
  TestFont() {
    for (u32 i = 0; i < kGlyphs; ++i) {
      const f32 left = static_cast<f32>(i % 16) * 16.0f / 256.0f;
      const f32 top = static_cast<f32>(i / 16) * 16.0f / 256.0f;
      glyphs[2 * i] = {left, left + 8.0f / 256.0f, top, top + 16.0f / 256.0f};
      glyphs[2 * i + 1] = {1.0f / 256.0f, 0.0f, 1.0f / 256.0f, 0.0f};
    }
    font.pst_Glyphs = glyphs;
    font.u32_GlyphCount = kGlyphs;
    subs[0].po_FirstLayer = &layer0;
    subs[1].po_FirstLayer = &layer1;
    for (u32 i = 0; i < 2; ++i) {
      auto sprite = std::make_unique<K3D_material_SimpleSprite>();
      sprite->mpo_Texture = &texture;
      subs[i].mo_Templates.push_back(std::move(sprite));
    }
    table[0] = &subs[0];
    table[1] = &subs[1];
    table[2] = &subs[2];
    material.mu16_SubMaterialCount = 3;
    material.mapo_SubMaterials = table;
  }
  // The glyph a quad shows, from its texture rectangle.
  static u32 u32_GlyphOf(const K3D_tt_2DQuad& q) {
    return static_cast<u32>(q.f32_Left * 16.0f + 0.5f) + 16u * static_cast<u32>(q.f32_Top * 16.0f + 0.5f);
  }

  MTH_tt_Vector4 glyphs[2 * kGlyphs];
  K3D_texture texture;
  K3D_tt_FontData font;
  FontLayer layer0{&font};
  FontLayer layer1{&font};
  K3D_material_atomic subs[3];
  K3D_material_atomic* table[3];
  K3D_material material;
};

class DebugStrings : public ::testing::Test {
 protected:
  void SetUp() override {
    STR_Init(&m_State);
    ASSERT_EQ(STR_pt_GetState(), &m_State);
    ASSERT_EQ(STR_i32_MaterialSet(&m_Font.material), 2);
    mo_Display.SetScreenWidth(640);
    mo_Display.SetScreenHeight(480);
    Batcher()->ClearAll();
  }
  void TearDown() override {
    STR_Destroy(&m_State);
    Batcher()->ClearAll();
  }

  K3D_2DRenderer* Batcher() { return K3D_po_Get2DRenderer(&mo_Display); }

  i32 Show(const char16_t* text, f32 x = 0.0f, f32 y = 0.0f, i32 id = -1, u32 group = 0) {
    const MTH_tt_Vector3 at = {x, y, 0.0f};
    return STR_i32_Display(id, text, &at, 0, -1.0f, group, 0xFF, 0);
  }
  // The quads of one pass, read back from the 2D renderer.
  std::vector<K3D_tt_2DQuad> Render(u32 screen, u32 debugViewport) {
    Batcher()->ClearAll();
    STR_Render(&mo_Display, screen, debugViewport);
    std::vector<K3D_tt_2DQuad> quads;
    for (u32 i = 0; i < Batcher()->u32_GetQuadCount(); ++i) quads.push_back(Batcher()->GetQuad(i));
    return quads;
  }
  std::u16string Text(i32 id) { return STR_pwz_StringGet(id); }

  STR_tt_State m_State{};
  TestFont m_Font;
  K3D_S mo_Display;
};

// ---- Slots and times.

TEST_F(DebugStrings, DisplayTakesFreeSlotsAndRefusesShownOnes) {
  EXPECT_EQ(Show(u"a"), 0);
  EXPECT_EQ(Show(u"b"), 1);
  EXPECT_EQ(Show(u"c", 0, 0, 1), -1);  // still shown
  EXPECT_EQ(Show(u"c", 0, 0, 128), -1);  // outside the slots
  EXPECT_EQ(Show(u"c", 0, 0, -2), -1);
  EXPECT_EQ(STR_i32_Display(-1, nullptr, nullptr, 0, 1.0f, 0, 0, 0), -1);
  EXPECT_EQ(Text(1), u"b");
}

TEST_F(DebugStrings, AllThousandTwentyFourSlotsShownRefusesTheNext) {
  for (i32 i = 0; i < 1024; ++i) ASSERT_EQ(Show(u"x"), i);
  EXPECT_EQ(m_State.u16_StringCount, 1024);
  EXPECT_EQ(Show(u"x"), -1);
}

TEST_F(DebugStrings, TimesRunOutAndTheSlotKeepsItsSpace) {
  const MTH_tt_Vector3 at = {};
  ASSERT_EQ(STR_i32_Display(-1, u"hello", &at, 0, 0.5f, 0, 0, 0), 0);
  ASSERT_EQ(STR_i32_Display(-1, u"frame", &at, 0, 0.0f, 0, 0, 0), 1);
  ASSERT_EQ(STR_i32_Display(-1, u"ever", &at, 0, -1.0f, 0, 0, 0), 2);
  const u16 offset = m_State.pst_Strings[0].u16_TextOffset;
  const u16 used = m_State.u16_PoolUsed;

  STR_OneFrame(0.0f);  // no time passes
  STR_OneFrame(0.016f);
  EXPECT_NE(m_State.pst_Strings[0].u32_Flags & STR_kShown, 0u);
  EXPECT_EQ(m_State.pst_Strings[1].u32_Flags & STR_kShown, 0u);  // a time of 0 lasts one frame
  STR_OneFrame(1.0f);
  EXPECT_EQ(m_State.pst_Strings[0].u32_Flags & STR_kShown, 0u);
  EXPECT_NE(m_State.pst_Strings[2].u32_Flags & STR_kShown, 0u);  // until deleted

  // The same id works again, in its old space when the text fits.
  EXPECT_EQ(STR_i32_Display(0, u"bye", &at, 0, 1.0f, 0, 0, 0), 0);
  EXPECT_EQ(m_State.pst_Strings[0].u16_TextOffset, offset);
  EXPECT_EQ(m_State.u16_PoolUsed, used);
  EXPECT_EQ(Text(0), u"bye");

  STR_Del(2);
  EXPECT_EQ(m_State.pst_Strings[2].u32_Flags, 0u);
  EXPECT_EQ(Show(u"z", 0, 0, 2), 2);
}

TEST_F(DebugStrings, GrowingAndDeletingMovesTheOtherTexts) {
  ASSERT_EQ(Show(u"first"), 0);
  ASSERT_EQ(Show(u"second"), 1);
  ASSERT_EQ(Show(u"third"), 2);
  STR_OneFrame(1.0f);
  STR_Del(0);
  STR_Del(0);  // nothing left to free
  EXPECT_EQ(Text(1), u"second");
  EXPECT_EQ(Text(2), u"third");
  // Slot 1 grows: the text after it moves up.
  const MTH_tt_Vector3 at = {};
  m_State.pst_Strings[1].u32_Flags &= ~STR_kShown;
  ASSERT_EQ(STR_i32_Display(1, u"a much longer second text", &at, 0, 1.0f, 0, 0, 0), 1);
  EXPECT_EQ(Text(1), u"a much longer second text");
  EXPECT_EQ(Text(2), u"third");
  EXPECT_EQ(m_State.u16_PoolUsed, 26 + 6);
}

TEST_F(DebugStrings, PoolGrowsByStepsAndRefusesPastItsLimit) {
  const std::u16string long_text(999, u'x');  // 1000 characters each
  const MTH_tt_Vector3 at = {};
  i32 shown = 0;
  while (STR_i32_Display(-1, long_text.c_str(), &at, 0, 1.0f, 0, 0, 0) >= 0) ++shown;
  // 4096 + 59 x 1024 = 64512 characters: the next step would pass 65535.
  EXPECT_EQ(shown, 64);
  EXPECT_EQ(m_State.u16_PoolCapacity, 64512);
  EXPECT_EQ(m_State.u16_PoolUsed, 64000);
  // A refused display leaves the string as it was.
  EXPECT_EQ(m_State.pst_Strings[64].u32_Flags, 0u);
  EXPECT_EQ(STR_i32_Display(-1, u"short", &at, 0, 1.0f, 0, 0, 0), 64);  // 512 left
}

TEST_F(DebugStrings, InvalidIdsAnswerNothing) {
  EXPECT_EQ(STR_i32_Show(-1, 1), 0);
  EXPECT_EQ(STR_i32_Show(500, 1), 0);
  EXPECT_EQ(STR_pwz_StringGet(128), nullptr);
  STR_SetView(-1, 3);
  STR_SetOrder(5000, 3);
  STR_InsText(-5, 0, u"x");
  STR_Del(9999);
  ASSERT_EQ(Show(u"a"), 0);
  EXPECT_EQ(STR_i32_Show(0, 0), 0);
  EXPECT_EQ(STR_i32_Show(0, 7), 0);
  EXPECT_EQ(STR_i32_Show(0, 1), 1);
  EXPECT_EQ(STR_i32_Show(0, 7), 1);
}

// ---- Insertion.

TEST_F(DebugStrings, InsertionPositions) {
  struct Case {
    const char16_t* text;
    i32 position;
    const char16_t* inserted;
    const char16_t* result;
  } cases[] = {
      {u"abcdef", 20002, u"XY", u"abXYcdef"},                        // raw index
      {u"abcdef", 20100, u"XY", u"abcdefXY"},                        // past the end: appended
      {u"ab/M3/cd/M4/", 10003, u"XY", u"ab/M3/XYcd/M4/"},           // after the marker
      {u"ab/m4/cd", 10004, u"XY", u"ab/m4/XYcd"},                   // either case
      {u"abcd", 10003, u"XY", u"abcd"},                             // no marker: nothing
      {u"abcdef", -1, u"XY", u"abcdefXY"},                          // append
      {u"/C00FF00/ab/&65/c", 3, u"XY", u"/C00FF00/ab/&65/XYc"},     // /&n/ counts as one character
      {u"/C00FF00/ab/&65/c", 2, u"XY", u"/C00FF00/abXY/&65/c"},
      {u"a/nbc", 1, u"XY", u"a/nXYbc"},                             // "/n" is skipped
      {u"abc", 0, u"XY", u"XYabc"},
  };
  for (const Case& c : cases) {
    STR_Reset(&m_State);
    const i32 id = Show(c.text);
    ASSERT_EQ(id, 0);
    STR_InsText(id, c.position, c.inserted);
    EXPECT_EQ(Text(id), c.result) << "position " << c.position;
  }
}

TEST_F(DebugStrings, InsertionWidensTheSpaceAndKeepsTheOthers) {
  ASSERT_EQ(Show(u"abc"), 0);
  ASSERT_EQ(Show(u"next"), 1);
  STR_InsText(0, -1, u"defgh");
  EXPECT_EQ(Text(0), u"abcdefgh");
  EXPECT_EQ(Text(1), u"next");
  EXPECT_EQ(m_State.pst_Strings[0].u16_TextCapacity, 4 + 5);
  STR_InsStrID(1, 0, 0);
  EXPECT_EQ(Text(1), u"abcdefghnext");
  EXPECT_EQ(Text(0), u"abcdefgh");
}

// ---- Markup.

TEST_F(DebugStrings, MarkupGivesGlyphsColoursAndLines) {
  struct Expect {
    u32 glyph;
    u32 colour;
    f32 x, y, width;
    u16 line, font;
  };
  struct Case {
    const char16_t* text;
    std::vector<Expect> quads;
  } cases[] = {
      {u"A//B", {{'A', 0xFFFFFFFF, 1, 0, 8, 0, 0}, {'/', 0xFFFFFFFF, 11, 0, 8, 0, 0}, {'B', 0xFFFFFFFF, 21, 0, 8, 0, 0}}},
      {u"/c0000FF/AB", {{'A', 0xFF0000FF, 1, 0, 8, 0, 0}, {'B', 0xFFFFFFFF, 11, 0, 8, 0, 0}}},
      {u"/CFF0000/AB", {{'A', 0xFFFF0000, 1, 0, 8, 0, 0}, {'B', 0xFFFF0000, 11, 0, 8, 0, 0}}},
      {u"/A80/A/a10/BC", {{'A', 0x80FFFFFF, 1, 0, 8, 0, 0}, {'B', 0x10FFFFFF, 11, 0, 8, 0, 0},
                          {'C', 0x80FFFFFF, 21, 0, 8, 0, 0}}},
      {u"/S2/A/s0.5/BC", {{'A', 0xFFFFFFFF, 2, 0, 16, 0, 0}, {'B', 0xFFFFFFFF, 20.5f, 0, 4, 0, 0},
                          {'C', 0xFFFFFFFF, 27, 0, 16, 0, 0}}},
      {u"/F1/A/f0/BC", {{'A', 0xFFFFFFFF, 1, 0, 8, 0, 1}, {'B', 0xFFFFFFFF, 11, 0, 8, 0, 0},
                        {'C', 0xFFFFFFFF, 21, 0, 8, 0, 1}}},
      {u"A/nB\nC", {{'A', 0xFFFFFFFF, 1, 0, 8, 0, 0}, {'B', 0xFFFFFFFF, 1, 16, 8, 1, 0},
                    {'C', 0xFFFFFFFF, 1, 32, 8, 2, 0}}},
      {u"/&66//M7/x/Q/", {{'B', 0xFFFFFFFF, 1, 0, 8, 0, 0}, {'x', 0xFFFFFFFF, 11, 0, 8, 0, 0}}},
      {u"/F2/A/F0/B", {{'B', 0xFFFFFFFF, 1, 0, 8, 0, 0}}},  // a font without data draws nothing
      {u"/&200/A", {{'A', 0xFFFFFFFF, 1, 0, 8, 0, 0}}},     // a glyph past the table draws nothing
  };
  for (const Case& c : cases) {
    STR_Reset(&m_State);
    ASSERT_EQ(STR_i32_MaterialSet(&m_Font.material), 2);
    ASSERT_EQ(Show(c.text), 0);
    const auto quads = Render(1, 0);
    const std::u16string text = c.text;
    ASSERT_EQ(quads.size(), c.quads.size()) << std::string(text.begin(), text.end());
    for (size_t i = 0; i < quads.size(); ++i) {
      const Expect& e = c.quads[i];
      EXPECT_EQ(TestFont::u32_GlyphOf(quads[i]), e.glyph) << i;
      EXPECT_EQ(quads[i].au32_Colors[0], e.colour) << i;
      EXPECT_FLOAT_EQ(quads[i].ast_Corners[0].x, e.x) << i;
      EXPECT_FLOAT_EQ(quads[i].ast_Corners[0].y, e.y) << i;
      EXPECT_FLOAT_EQ(quads[i].ast_Corners[3].x - quads[i].ast_Corners[0].x, e.width) << i;
      EXPECT_EQ(quads[i].u16_SubMaterial, e.font) << i;
      EXPECT_EQ(quads[i].po_Material, &m_Font.material);
    }
  }
}

TEST_F(DebugStrings, ScreenStringsSitAtTheirPositionAndOrderDepth) {
  ASSERT_EQ(Show(u"A", 0.5f, 0.25f), 0);
  STR_SetOrder(0, 51);
  ASSERT_EQ(Show(u"B", 0.0f, 0.0f), 1);  // order 0: drawn first
  const auto quads = Render(1, 0);
  ASSERT_EQ(quads.size(), 2u);
  EXPECT_EQ(TestFont::u32_GlyphOf(quads[0]), u32{'B'});
  EXPECT_FLOAT_EQ(quads[0].ast_Corners[0].z, 1.0f);
  EXPECT_FLOAT_EQ(quads[1].ast_Corners[0].x, 320.0f + 1.0f);
  EXPECT_FLOAT_EQ(quads[1].ast_Corners[0].y, 120.0f);
  EXPECT_FLOAT_EQ(quads[1].ast_Corners[0].z, 1.0f - 51.0f / 255.0f);
}

// ---- Box layout.

TEST_F(DebugStrings, BoxWidthWrapsAtHalfTheDisplay) {
  mo_Display.SetScreenWidth(1280);
  mo_Display.SetScreenHeight(960);
  // At 1280 pixels a glyph is 16 x 32 with 2-pixel bearings: character k
  // starts at 20k + 2. The box of 640 pixels: the space after "b..." (at
  // 422) is the last one within it, so "c..." starts a second line, which
  // then fits (it ends at 636).
  const std::u16string words = u"/Fw0.5/aaaaaaaaaa bbbbbbbbbb cccccccccc dddddddddd eeeeeeeeee";
  ASSERT_EQ(Show(words.c_str()), 0);
  const auto quads = Render(1, 0);
  ASSERT_EQ(quads.size(), 54u);
  for (u32 k = 0; k < quads.size(); ++k) {
    if (k == 21) continue;
    EXPECT_LE(quads[k].ast_Corners[3].x, 640.0f) << k;
    EXPECT_EQ(quads[k].ast_Corners[0].y, k < 21 ? 0.0f : 32.0f) << k;  // the line
  }
  EXPECT_FLOAT_EQ(quads[21].ast_Corners[0].x, -10000.0f);  // the break space, out of sight
  EXPECT_FLOAT_EQ(quads[20].ast_Corners[0].x, 402.0f);
  EXPECT_FLOAT_EQ(quads[22].ast_Corners[0].x, 0.0f);
  EXPECT_FLOAT_EQ(quads[22].ast_Corners[0].y, 32.0f);
  EXPECT_FLOAT_EQ(quads[53].ast_Corners[3].x, 636.0f);
  EXPECT_FLOAT_EQ(m_State.pst_Strings[0].f32_TextWidth, 640.0f);
  EXPECT_FLOAT_EQ(m_State.pst_Strings[0].f32_TextHeight, 64.0f);
}

TEST_F(DebugStrings, JustifiedLinesReachTheBoxWidth) {
  ASSERT_EQ(Show(u"/Fw0.25//Jxj/aaa bbb ccc ddd eee fff"), 0);  // box of 160 pixels
  const auto quads = Render(1, 0);
  f32 furthest = 0.0f;
  for (const K3D_tt_2DQuad& q : quads)
    if (q.ast_Corners[0].y == 0.0f && q.ast_Corners[3].x > furthest) furthest = q.ast_Corners[3].x;  // line 0
  EXPECT_NEAR(furthest, 160.0f, 0.01f);
}

TEST_F(DebugStrings, AWordLongerThanTheBoxIsSqueezed) {
  ASSERT_EQ(Show(u"/Fw0.05/abcdefgh"), 0);  // 32 pixels for 79
  const auto quads = Render(1, 0);
  ASSERT_EQ(quads.size(), 8u);
  EXPECT_NEAR(quads[7].ast_Corners[3].x, 32.0f, 0.001f);
  for (const K3D_tt_2DQuad& q : quads) EXPECT_EQ(q.ast_Corners[0].y, 0.0f);  // one line
}

TEST_F(DebugStrings, AlignmentMovesLinesAroundTheAnchor) {
  struct Case {
    const char16_t* text;
    f32 x0, y0;
  } cases[] = {
      {u"/Jxcyb/AB/nC", -8.5f, -32.0f},  // line 0 ends at 19, the text is 32 high
      {u"/Jxr/AB", -18.0f, 0.0f},
      {u"/jyc/A", 1.0f, -8.0f},
  };
  for (const Case& c : cases) {
    STR_Reset(&m_State);
    ASSERT_EQ(STR_i32_MaterialSet(&m_Font.material), 2);
    ASSERT_EQ(Show(c.text), 0);
    const auto quads = Render(1, 0);
    ASSERT_FALSE(quads.empty());
    EXPECT_FLOAT_EQ(quads[0].ast_Corners[0].x, c.x0);
    EXPECT_FLOAT_EQ(quads[0].ast_Corners[0].y, c.y0);
  }
}

TEST_F(DebugStrings, BackgroundCoversTheTextWithMargins) {
  ASSERT_EQ(Show(u"/Fd X=4 Y=2 bgc=80102030 BGS='#' bgf=1/AB"), 0);
  const auto quads = Render(1, 0);
  ASSERT_EQ(quads.size(), 3u);
  const K3D_tt_2DQuad& back = quads[0];
  EXPECT_EQ(TestFont::u32_GlyphOf(back), u32{'#'});
  EXPECT_EQ(back.au32_Colors[0], 0x80102030u);
  EXPECT_EQ(back.u16_SubMaterial, 1);
  EXPECT_FLOAT_EQ(back.ast_Corners[0].x, -4.0f);
  EXPECT_FLOAT_EQ(back.ast_Corners[0].y, -2.0f);
  EXPECT_FLOAT_EQ(back.ast_Corners[2].x, 20.0f + 4.0f);  // the pen ends at 20
  EXPECT_FLOAT_EQ(back.ast_Corners[2].y, 16.0f + 2.0f);
}

// ---- Passes, groups and views.

TEST_F(DebugStrings, GroupsAndDebugGroupsChooseThePass) {
  ASSERT_EQ(Show(u"S", 0, 0, -1, 0), 0);  // screen string, group 0
  ASSERT_EQ(Show(u"W", 0, 0, -1, 3), 1);  // world string, group 3
  STR_Set3D(1, nullptr, 0);

  EXPECT_EQ(Render(1, 0).size(), 1u);
  EXPECT_EQ(Render(0, 0).size(), 1u);  // group 3 is not a debug group
  EXPECT_EQ(Render(0, 1).size(), 0u);
  EXPECT_EQ(STR_i32_GroupDebugOnOff(0x8, 0), 0x8u);
  EXPECT_EQ(Render(0, 0).size(), 0u);
  EXPECT_EQ(Render(0, 1).size(), 1u);

  EXPECT_EQ(STR_i32_GroupOnOff(0, 1), 0xFFFFFFFEu);  // group 0 hidden in every pass
  EXPECT_EQ(Render(1, 0).size(), 0u);
  EXPECT_EQ(STR_i32_GroupOnOff(1, 0), 0xFFFFFFFFu);
  EXPECT_EQ(Render(1, 0).size(), 1u);

  STR_SetView(0, 1);  // drawn only while engine view 1 renders
  EXPECT_EQ(Render(1, 0).size(), 0u);
  mo_Display.SetEngineViewNum(1);
  EXPECT_EQ(Render(1, 0).size(), 1u);
  STR_i32_Show(0, 0);
  EXPECT_EQ(Render(1, 0).size(), 0u);
  EXPECT_EQ(Batcher()->mu32_PassFlags, 0u);
}

TEST_F(DebugStrings, WorldStringsFollowTheirObjectThroughTheBatcherMatrix) {
  OBJ object;
  MTH_tt_TrMatrix matrix;
  MTH_TrMatrixSetIdentity(&matrix);
  matrix.t_Translation = {10.0f, 20.0f, 30.0f};
  object.mpst_GlobalMatrix = &matrix;
  const MTH_tt_Vector3 at = {1.0f, 2.0f, 3.0f};
  ASSERT_EQ(STR_i32_Display(-1, u"A", &at, 0, -1.0f, 0, 0, 0), 0);
  STR_Set3D(0, &object, 0);
  const auto quads = Render(0, 0);
  ASSERT_EQ(quads.size(), 1u);
  // The glyph's corner (1, 0), in pixels of the 640 x 480 display, as the
  // fraction (-1 / 640, 0, -0 / 480) through the matrix whose X and Y axes
  // are negated, at the translation plus the position.
  EXPECT_NEAR(quads[0].ast_Corners[0].x, 11.0f + 1.0f / 640.0f, 1e-5f);
  EXPECT_FLOAT_EQ(quads[0].ast_Corners[0].y, 22.0f);
  EXPECT_FLOAT_EQ(quads[0].ast_Corners[0].z, 33.0f);
  // A new display makes it a screen string again.
  m_State.pst_Strings[0].u32_Flags &= ~STR_kShown;
  ASSERT_EQ(STR_i32_Display(0, u"A", &at, 0, -1.0f, 0, 0, 0), 0);
  EXPECT_EQ(m_State.pst_Strings[0].pst_Transform, nullptr);
}

// ---- Segments.

TEST_F(DebugStrings, SegmentRunsFromBottomLeftToTopRight) {
  const MTH_tt_Vector3 start = {0.0f, 0.0f, 0.0f};
  const MTH_tt_Vector3 end = {1.0f, 1.0f, 0.0f};
  ASSERT_EQ(STR_i32_DisplaySegment(-1, &start, &end, 2.0f, 0xFF00FF00u, 0, 'X', -1.0f, 0, 0xFF, 0), 0);
  ASSERT_EQ(STR_i32_DisplaySegment(0, &start, &end, 2.0f, 0, 0, 'X', -1.0f, 0, 0xFF, 0), -1);  // shown
  ASSERT_EQ(STR_i32_DisplaySegment(-1, &start, &start, 2.0f, 0, 0, 'X', -1.0f, 0, 0xFF, 0), 1);  // no length
  ASSERT_EQ(STR_i32_DisplaySegment(-1, &start, &end, 2.0f, 0, 2, 'X', -1.0f, 0, 0xFF, 0), 2);    // no font
  const auto quads = Render(1, 0);
  ASSERT_EQ(quads.size(), 1u);
  const K3D_tt_2DQuad& q = quads[0];
  EXPECT_EQ(TestFont::u32_GlyphOf(q), u32{'X'});
  EXPECT_EQ(q.au32_Colors[3], 0xFF00FF00u);
  // Centre line from (0, 480) to (640, 0), one pixel either side.
  EXPECT_NEAR((q.ast_Corners[0].x + q.ast_Corners[3].x) / 2, 0.0f, 1e-3f);
  EXPECT_NEAR((q.ast_Corners[0].y + q.ast_Corners[3].y) / 2, 480.0f, 1e-3f);
  EXPECT_NEAR((q.ast_Corners[1].x + q.ast_Corners[2].x) / 2, 640.0f, 1e-3f);
  EXPECT_NEAR((q.ast_Corners[1].y + q.ast_Corners[2].y) / 2, 0.0f, 1e-3f);
  EXPECT_EQ(Render(0, 0).size(), 0u);  // segments belong to the screen pass
  STR_OneFrame(1.0f);
  EXPECT_EQ(Render(1, 0).size(), 1u);  // a negative time never runs out
}

TEST_F(DebugStrings, MaterialSetCountsFontsOnce) {
  EXPECT_EQ(STR_i32_MaterialSet(&m_Font.material), 0);  // already the font material
  EXPECT_EQ(STR_po_MaterialGet(), &m_Font.material);
  K3D_material empty;
  EXPECT_EQ(STR_i32_MaterialSet(&empty), 0);
  EXPECT_EQ(STR_po_MaterialGet(), &empty);
  EXPECT_EQ(STR_i32_MaterialSet(&m_Font.material), 2);
  EXPECT_EQ(m_State.st_Render.u32_ElementCapacity, 3u);
  EXPECT_EQ(m_State.st_Render.u32_VertexCapacity, 512u);
}

}  // namespace

namespace {

TEST(Batcher2D, RefusesPastItsListAndBatchLimits) {
  TestFont font;
  K3D_2DRenderer batcher;
  const MTH_tt_Vector4 rect = {0, 1, 0, 1};
  u32 slot = K3D_k2DNoPoolSlot;
  for (u32 i = 0; i < K3D_k2DMaxSprites; ++i)
    ASSERT_EQ(batcher.AddSpriteToList(0, 0, 1, 1, 0, 0, &rect, &font.material, 0, &slot, 0), 1u);
  EXPECT_EQ(slot, 0u);
  EXPECT_EQ(batcher.AddSpriteToList(0, 0, 1, 1, 0, 0, &rect, &font.material, 0, &slot, 0), 0u);
  batcher.SendList();
  EXPECT_EQ(batcher.u32_GetQuadCount(), K3D_k2DMaxSprites);
  const MTH_tt_Vector3 corners[4] = {};
  u32 added = 0;
  while (batcher.AddDirectQuad(corners, 1.0f, 0, 0, 1, 1, 0, 0, 0, 0, &font.material, 0)) ++added;
  EXPECT_EQ(added, K3D_k2DMaxQuads - K3D_k2DMaxSprites);
  EXPECT_EQ(batcher.AddSpriteToList(0, 0, 1, 1, 0, 0, &rect, &font.material, 0, &slot, 0), 0u);  // batch full
  // A slot naming another sub-material is replaced by this one's entry; a
  // sub-material without a sprite template draws nothing.
  batcher.ClearAll();
  ASSERT_EQ(batcher.AddSpriteToList(0, 0, 1, 1, 0, 0, &rect, &font.material, 0, &slot, 0), 1u);
  u32 other = 0;
  ASSERT_EQ(batcher.AddSpriteToList(0, 0, 1, 1, 0, 0, &rect, &font.material, 1, &other, 0), 1u);
  EXPECT_EQ(other, 1u);
  EXPECT_EQ(batcher.t_GetPoolEntry(1).po_Material, &font.material);
  EXPECT_EQ(batcher.t_GetPoolEntry(1).u16_AtomicIndex, 1);
  EXPECT_EQ(batcher.AddSpriteToList(0, 0, 1, 1, 0, 0, &rect, &font.material, 2, &other, 0), 0u);
}

}  // namespace
