// The UI's client services: the 2D transform stack, the render's codes and
// the quads it hands the display's 2D renderer, textures found by name, the
// key mapper; and a package's page drawn one frame into the 2D renderer.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "ui/vlm_services.h"
#include "velum/displaystack.h"
#include "velum/filename.h"
#include "velum/pagestack.h"
#include "visual/materials/k3d_texture.h"
#include "vlm_test_support.h"

namespace {

using vlmtest::VlmDisplayTest;

// Counts the library's assertions while it lives.
class VlmAssertCount {
 public:
  // The lambda captures nothing, as a conversion to a function pointer requires, so it counts in a
  // static member. The constructor zeroes that member because the count would otherwise carry over
  // from an earlier test. Two instances alive at once would share one count.
  VlmAssertCount() : mpfn_Saved(g_pfnVelumAssert) {
    gu32_Count = 0;
    g_pfnVelumAssert = [](const char*, const char*, velum::Int32) { ++gu32_Count; };
  }
  // Puts back the hook found at construction, so asserts raised after the test reach the previous
  // handler again. Nested instances have to end in reverse order for this to hold.
  ~VlmAssertCount() { g_pfnVelumAssert = mpfn_Saved; }
  u32 Count() const { return gu32_Count; }

 private:
  static inline u32 gu32_Count = 0;
  decltype(g_pfnVelumAssert) mpfn_Saved;
};

struct VlmPoint {
  f32 x, y;
};

// Applies the record as two rows of three, with the translation in elements 2 and 5. With rows {2,
// 0, 20} and {0, 3, 30}, the origin lands on (20, 30), which is what the first case below expects.
VlmPoint Map(const VLM_tt_Transform& t, f32 x, f32 y) {
  return {x * t.af32_M[0] + y * t.af32_M[1] + t.af32_M[2], x * t.af32_M[3] + y * t.af32_M[4] + t.af32_M[5]};
}

// An operation is applied inside the frame built so far. Scaling by (2, 3) and then moving by (10,
// 10) puts the origin at (20, 30), because the move itself is scaled; the reverse order leaves it
// at (10, 10).
TEST(VlmMatrixStack, LaterOperationsActInTheFrameOfEarlierOnes) {
  struct Case {
    const char* what;
    void (*ops)(VLM_MatrixStack&);
    VlmPoint from, to;
    VlmPoint scales;
  };
  // Rotate takes the centre first and the angle in degrees last. A quarter turn about (100, 50)
  // carries (110, 50), 10 to the right, to (100, 60), 10 further along y. The 450 degree row must
  // give the same, as 450 is 360 + 90. In the last row (10, 0) turns to (0, -10) and the outer
  // scale doubles it.
  const Case cases[] = {
      {"scale then translate", [](VLM_MatrixStack& m) { m.Scale(2, 3, 0), m.Translate(10, 10, 0); }, {0, 0}, {20, 30}, {2, 3}},
      {"translate then scale", [](VLM_MatrixStack& m) { m.Translate(10, 10, 0), m.Scale(2, 3, 0); }, {0, 0}, {10, 10}, {2, 3}},
      {"turn keeps its centre", [](VLM_MatrixStack& m) { m.Rotate(100, 50, 0, 90); }, {100, 50}, {100, 50}, {1, 1}},
      {"turn a quarter", [](VLM_MatrixStack& m) { m.Rotate(100, 50, 0, 90); }, {110, 50}, {100, 60}, {1, 1}},
      {"whole turns dropped", [](VLM_MatrixStack& m) { m.Rotate(100, 50, 0, 450); }, {110, 50}, {100, 60}, {1, 1}},
      {"turn inside a scale", [](VLM_MatrixStack& m) { m.Scale(2, 2, 0), m.Rotate(0, 0, 0, -90); }, {10, 0}, {0, -20}, {2, 2}},
  };
  for (const Case& c : cases) {
    VLM_MatrixStack stack;
    c.ops(stack);
    const VlmPoint p = Map(stack.t_GetTop(), c.from.x, c.from.y);
    EXPECT_NEAR(p.x, c.to.x, 1e-3f) << c.what;
    EXPECT_NEAR(p.y, c.to.y, 1e-3f) << c.what;
    // The scale factors are kept beside the matrix and a turn leaves them alone, so they compare
    // exactly. The mapped points carry the rounding of the rotated matrix and need a tolerance.
    EXPECT_EQ(stack.t_GetTop().f32_ScaleX, c.scales.x) << c.what;
    EXPECT_EQ(stack.t_GetTop().f32_ScaleY, c.scales.y) << c.what;
  }
}

// Sixteen records and no more; a pop never goes below the first.
TEST(VlmMatrixStack, RefusesAPushAtTheLastRecordAndAPopAtTheFirst) {
  VlmAssertCount asserts;
  VLM_MatrixStack stack;
  // Marks the first record with an offset of 5, which the pops at the end must uncover unchanged.
  stack.Translate(5, 0, 0);
  // The stack starts on record 0, so kDepth - 1 pushes reach the last record without an assertion.
  for (u32 i = 0; i < VLM_MatrixStack::kDepth - 1; ++i) stack.Push();
  EXPECT_EQ(asserts.Count(), 0u);
  // Changes the top record alone, to 5 + 1 = 6. The push that follows is refused with one
  // assertion, and both the index and this offset must survive it.
  stack.Translate(1, 0, 0);
  stack.Push();
  EXPECT_EQ(asserts.Count(), 1u);
  EXPECT_EQ(stack.u32_GetTopIndex(), VLM_MatrixStack::kDepth - 1);
  EXPECT_EQ(Map(stack.t_GetTop(), 0, 0).x, 6.0f);
  for (u32 i = 0; i < VLM_MatrixStack::kDepth - 1; ++i) stack.Pop();
  EXPECT_EQ(Map(stack.t_GetTop(), 0, 0).x, 5.0f) << "the pushes copied, the first record kept its own";
  // A pop on the first record raises the second assertion and leaves the index at 0 instead of
  // wrapping below it.
  stack.Pop();
  EXPECT_EQ(asserts.Count(), 2u);
  EXPECT_EQ(stack.u32_GetTopIndex(), 0u);
  // Init drops the offset of 5 still held by the first record, so x = 3 maps to itself.
  stack.Init();
  EXPECT_EQ(Map(stack.t_GetTop(), 3, 4).x, 3.0f);
}

// Each probe is checked against the whole of both tables, so a code accepted by the wrong key
// shows up as well as one that is refused by its own.
TEST(VlmKeyMapper, AnswersFromTheButtonAndSliderTables) {
  VlmAssertCount asserts;
  VLM_KeyMapper keys;
  const std::vector<u32> validate = {13, 256, 512, 768, 1280, 1536};
  const std::vector<std::vector<u32>> buttons = {{38}, {40}, {37}, {39}, validate, {27}};
  // The slider table has two keys more than the button table. They sit at 4 and 5, which moves the
  // validate list from key 4 to key 6, and the last list accepts seven codes besides 27.
  const std::vector<std::vector<u32>> sliders = {{38}, {40}, {37}, {39}, {36}, {35}, validate,
                                                 {27, 257, 266, 513, 522, 770, 1281, 1537}};
  // Holds the codes of both tables plus 1024 and 1792, which are in no list and must be refused by
  // all keys.
  const u32 probes[] = {13, 27, 35, 36, 37, 38, 39, 40, 256, 257, 266, 512, 513, 522, 768, 770, 1024, 1280, 1281, 1536, 1537, 1792};
  for (u32 code : probes) {
    for (u32 key = 0; key < buttons.size(); ++key) {
      const bool listed = std::find(buttons[key].begin(), buttons[key].end(), code) != buttons[key].end();
      EXPECT_EQ(keys.IsKey(key, &code), listed) << "button key " << key << " code " << code;
    }
    for (u32 key = 0; key < sliders.size(); ++key) {
      const bool listed = std::find(sliders[key].begin(), sliders[key].end(), code) != sliders[key].end();
      EXPECT_EQ(keys.IsSliderKey(key, &code), listed) << "slider key " << key << " code " << code;
    }
  }
  u32 code = 266;
  EXPECT_TRUE(keys.IsSliderKey(7, &code));
  // 257 belongs to slider key 7 but not to button key 5, although both keys accept 27.
  code = 257;
  EXPECT_FALSE(keys.IsKey(5, &code));
  EXPECT_EQ(asserts.Count(), 0u);
  // Keys 6 and 8 are one past the end of their tables. Code 38 is a listed code, so the refusal
  // comes from the key, and each call raises one assertion.
  code = 38;
  EXPECT_FALSE(keys.IsKey(6, &code));
  EXPECT_FALSE(keys.IsSliderKey(8, &code));
  EXPECT_EQ(asserts.Count(), 2u);
}

class VlmRenderTest : public VlmDisplayTest {
 protected:
  // The base SetUp has to run first, since it starts the manager and installs the display that
  // Renderer() reads. The casts give null if a singleton is not the client's class, and a failed
  // ASSERT here keeps the test body from running.
  void SetUp() override {
    VlmDisplayTest::SetUp();
    mpo_Render = dynamic_cast<VLM_Render*>(velum::Render::GetSingleton());
    ASSERT_NE(mpo_Render, nullptr) << "the client factory made the engine's render";
    ASSERT_NE(dynamic_cast<VLM_MatrixStack*>(velum::MatrixStack::GetSingleton()), nullptr);
    ASSERT_NE(dynamic_cast<VLM_KeyMapper*>(velum::KeyMapper::GetSingleton()), nullptr);
    // The tests compare absolute quad counts and read entries from index 0, so they need an empty
    // renderer.
    Renderer().ClearAll();
    Renderer().mu32_PassFlags = K3D_k2DPassScreen;
  }
  VLM_Render& Render() { return *mpo_Render; }
  static velum::DisplayStack& Display() { return velum::DisplayStack::S(); }

  // Borrowed from the engine's singleton; the fixture does not delete it.
  VLM_Render* mpo_Render = nullptr;
};

// A repeated blending pair costs nothing and does not ask for the mask
// again; a new draw source makes the same pair apply again.
TEST_F(VlmRenderTest, BlendingPairsApplyOnceUntilTheDrawSourceChanges) {
  // Starts from a clean display, so the dirty flag seen further down can be put down to
  // SetBlendingMode.
  Display().Reset();
  Display().ClearDirty();
  // The test uses these two variables for their distinct addresses, which serve as the identities
  // of two draw sources.
  int sourceA = 0, sourceB = 0;
  Render().SetPrimitive(reinterpret_cast<velum::ObjectTypeInfo*>(&sourceA));
  EXPECT_EQ(Render().u32_GetMaskCode(), 1u);
  // A newly applied pair sets the blend code and marks the display dirty. That flag is what lets
  // the next SetMaskMode take effect.
  Render().SetBlendingMode(static_cast<velum::BlendingMode>(1), false);
  EXPECT_EQ(Render().u32_GetBlendCode(), 6u);
  EXPECT_TRUE(Display().IsDirty());
  // Accepted because the display is dirty; the call sets mask code 4 and clears the flag.
  Render().SetMaskMode(velum::SETMASK);
  EXPECT_EQ(Render().u32_GetMaskCode(), 4u);
  EXPECT_FALSE(Display().IsDirty());

  Render().SetBlendingMode(static_cast<velum::BlendingMode>(1), false);
  EXPECT_FALSE(Display().IsDirty()) << "the cached pair changes nothing";
  // NOMASK would give code 1, but the display is clean, so the call is ignored and code 4 stays.
  Render().SetMaskMode(velum::NOMASK);
  EXPECT_EQ(Render().u32_GetMaskCode(), 4u) << "no change asked for the mask";

  Render().SetPrimitive(reinterpret_cast<velum::ObjectTypeInfo*>(&sourceA));
  EXPECT_EQ(Render().u32_GetMaskCode(), 4u) << "the same source changes nothing";
  // Another source puts the mask code back to 1 and makes the render forget the cached pair.
  Render().SetPrimitive(reinterpret_cast<velum::ObjectTypeInfo*>(&sourceB));
  EXPECT_EQ(Render().u32_GetMaskCode(), 1u);
  Render().SetBlendingMode(static_cast<velum::BlendingMode>(1), false);
  EXPECT_TRUE(Display().IsDirty()) << "a new source applies the same pair again";
}

TEST_F(VlmRenderTest, ModesMapToTheRenderersCodes) {
  struct Blend {
    i32 mode;
    u32 code;  // after a start code of 1
    bool reported;
  };
  // Modes 2 and 27 end on code 1 quietly, while mode 5 ends on the same code with a report, so the
  // code alone does not tell an unknown mode.
  const Blend blends[] = {{1, 6, false}, {17, 5, false}, {20, 11, false}, {22, 14, false}, {0, 1, false},
                          {2, 1, false}, {27, 1, false}, {5, 1, true}};
  for (const Blend& b : blends) {
    Display().Reset();
    // Applies a pair that differs from the tested one at least in its second argument. Without
    // this the cache could swallow the call under test, for instance in the row for mode 0.
    Render().SetBlendingMode(static_cast<velum::BlendingMode>(0), false);
    // Cleared after the starting call, so a report found below belongs to the tested mode.
    worldtest::Reports().clear();
    Render().SetBlendingMode(static_cast<velum::BlendingMode>(b.mode), true);
    EXPECT_EQ(Render().u32_GetBlendCode(), b.code) << b.mode;
    EXPECT_EQ(Reported({"[VeLUm]ERR1122", "blending mode"}), b.reported) << b.mode;
  }
  struct Mask {
    i32 mode;
    u32 code;
  };
  // Code 0 is expected just for the modes outside 0 to 3, so it doubles as the sign that a report
  // is due.
  const Mask masks[] = {{0, 1}, {1, 4}, {2, 1}, {3, 2}, {7, 0}, {-1, 0}};
  for (const Mask& m : masks) {
    worldtest::Reports().clear();
    // A clean display ignores SetMaskMode and an accepted call cleans it, so the flag has to be
    // set again for each row.
    Display().MarkDirty();
    Render().SetMaskMode(static_cast<velum::MaskMode>(m.mode));
    EXPECT_EQ(Render().u32_GetMaskCode(), m.code) << m.mode;
    EXPECT_EQ(Reported({"[VeLUm]ERR1121", "mask"}), m.code == 0) << m.mode;
  }
  struct Modes {
    i32 u, v;
    u32 code;
  };
  // The code for u goes in the high byte and the code for v in the low byte. The modes 0, 1, 2, 3
  // become 1, 2, 0, 4, so (3, 0) gives 0x401. The unlisted mode 9 is taken as code 1.
  const Modes modes[] = {{0, 3, 0x104}, {1, 2, 0x200}, {2, 2, 0}, {3, 0, 0x401}, {9, 1, 0x102}};
  for (const Modes& m : modes) {
    Render().SetAddressingMode(static_cast<velum::AddressingMode>(m.u), static_cast<velum::AddressingMode>(m.v));
    EXPECT_EQ(Render().u32_GetTextureModeCode(), m.code) << m.u << "," << m.v;
  }
}

// The corners through the transform and the screen scale, in the order 0,
// 3, 2, 1; texture coordinates from vertices 3 and 1 only; each corner its
// own colour; the codes and the UI flag on the entry.
TEST_F(VlmRenderTest, DrawQuadHandsTheQuadToThe2DRenderer) {
  // Twice the fixture's 640 x 480 in both directions, so the expected corners are the transformed
  // ones doubled.
  mpo_Display->SetScreenWidth(1280);
  mpo_Display->SetScreenHeight(960);
  Manager().Render();  // the scales: 2, 2
  // The extra record keeps the translation away from whatever lies below it. LoadMatrix must
  // follow the Translate, as it takes the top of the stack as it is then.
  velum::MatrixStack::S().Push();
  velum::MatrixStack::S().Translate(5, 10, 0);
  Render().LoadMatrix();
  Display().Reset();
  // Blending comes before the mask because the fresh pair marks the display dirty, and the mask
  // mode is ignored on a clean one.
  Render().SetBlendingMode(static_cast<velum::BlendingMode>(17), false);
  Render().SetAddressingMode(velum::ADDRESSING_MIRROR, velum::ADDRESSING_WRAP);
  Render().SetMaskMode(velum::SETMASK);
  const f32 xy[4][2] = {{0, 0}, {100, 0}, {100, 50}, {0, 50}};
  const u32 colours[4] = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004};
  for (u32 i = 0; i < 4; ++i) {
    Render().SetVertexPosition(i, xy[i][0], xy[i][1], 0.0f);
    Render().SetVertexColor(i, colours[i]);
    // Fills all four vertices with a value that the expected coordinates do not contain, so a read
    // from vertex 0 or 2 would show.
    Render().SetVertexUV(i, 0.9f, 0.9f);
  }
  Render().SetVertexUV(1, 0.75f, 0.25f);
  Render().SetVertexUV(3, 0.25f, 0.75f);
  Render().DrawQuad();
  Render().ResetMatrix();
  velum::MatrixStack::S().Pop();

  ASSERT_EQ(Renderer().u32_GetQuadCount(), 1u);
  const K3D_tt_2DQuad q = Renderer().GetQuad(0);
  const f32 z = Display().GetMaskValue();
  // Vertex 3 at (0, 50) moves by (5, 10) to (5, 60) and doubles to (10, 120), the second corner
  // handed over.
  const f32 corners[4][2] = {{10, 20}, {10, 120}, {210, 120}, {210, 20}};
  // u comes from vertices 3 and 1 as given, and v is stored as 1 - v. Vertex 3 has (0.25, 0.75)
  // and so becomes (0.25, 0.25). The first corner mixes the two: u 0.25 from vertex 3 and v 1 -
  // 0.25 = 0.75 from vertex 1.
  const f32 uv[4][2] = {{0.25f, 0.75f}, {0.25f, 0.25f}, {0.75f, 0.25f}, {0.75f, 0.75f}};
  const u32 expectedColours[4] = {colours[0], colours[3], colours[2], colours[1]};
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(q.ast_Corners[i].x, corners[i][0]) << i;
    EXPECT_FLOAT_EQ(q.ast_Corners[i].y, corners[i][1]) << i;
    EXPECT_FLOAT_EQ(q.ast_Corners[i].z, z) << i;
    EXPECT_FLOAT_EQ(q.af32_TexCoords[i][0], uv[i][0]) << i;
    EXPECT_FLOAT_EQ(q.af32_TexCoords[i][1], uv[i][1]) << i;
    EXPECT_EQ(q.au32_Colors[i], expectedColours[i]) << i;
  }
  EXPECT_EQ(q.po_Texture, nullptr) << "no material, no texture";
  const K3D_tt_2DPoolEntry& e = Renderer().t_GetPoolEntry(0);
  // Blend mode 17 has code 5, mirrored u and wrapped v have codes 2 and 1, and SETMASK has code 4.
  EXPECT_EQ(e.u32_Value, 5u);
  EXPECT_EQ(e.au8_Bytes[0], 2u);
  EXPECT_EQ(e.au8_Bytes[1], 1u);
  EXPECT_EQ(e.u16_MaskIndex, 4u);
  EXPECT_NE(e.u16_Flags & K3D_k2DEntryKept, 0u);
}

// The file part, cut at its last '.', names the texture record; the
// descriptor's names are cut at the first '.', so a name with two dots is
// not found.
TEST_F(VlmRenderTest, TexturesLoadTheRecordOfTheirFileName) {
  K3D_texture engineTexture;
  engineTexture.mu16_Width = 128;
  engineTexture.mu16_Height = 32;
  K3D_texture** slot = Manager().RegisterTexture(0x700);
  ASSERT_NE(slot, nullptr);
  *slot = &engineTexture;
  Manager().SetTextureName(0x700, "menu_bg");
  struct Case {
    const char* file;
    bool found;
  };
  // The first two names reduce to menu_bg, which shows that the folder and the letter case do not
  // matter. The third keeps menu_bg.ui, and the fourth has the right name in its folder but not in
  // its file part.
  const Case cases[] = {{"data\\ui\\menu_bg.dds", true}, {"MENU_BG.tga", true}, {"data\\menu_bg.ui.dds", false},
                        {"data\\menu_bg\\other.dds", false}};
  for (const Case& c : cases) {
    worldtest::Reports().clear();
    std::unique_ptr<velum::Texture> texture(velum::Factory::S().CreateTexture());
    ASSERT_NE(dynamic_cast<VLM_Texture*>(texture.get()), nullptr);
    velum::FileNameStd name;
    name.SetFullName(c.file);
    EXPECT_EQ(texture->Load(name, 0), c.found) << c.file;
    EXPECT_EQ(texture->IsReady(), c.found) << c.file;
    EXPECT_EQ(texture->GetWidth(), c.found ? 128 : 0) << c.file;
    EXPECT_EQ(texture->GetHeight(), c.found ? 32 : 0) << c.file;
    EXPECT_EQ(Reported({"[VeLUm]ERR1124", "is not referenced in bigfile"}), !c.found) << c.file;
  }
  EXPECT_TRUE(Reported({"ERR1124: VLM_Texture: menu_bg.ui is not"}) || Reported({"other is not"}));
  *slot = nullptr;
  // The slot was emptied first because the texture is a local of this test, and the manager must
  // not keep its address.
  Manager().UnloadTexture(0x700);
}

// A page of two images drawn one frame: the renderer's quads are the ones
// worked out by hand below; the next frame, kept in 30-fps mode, adds none.
TEST_F(VlmRenderTest, APushedPageDrawsItsQuadsOnce) {
  mpo_Display->SetScreenWidth(1280);
  mpo_Display->SetScreenHeight(960);
  K3D_texture menuTexture, menuAlpha;
  *Manager().RegisterTexture(0x700) = &menuTexture;
  *Manager().GetAlphaTextureSlot(0x700) = &menuAlpha;
  Manager().SetTextureName(0x700, "menu_bg");

  // The icon's material names a texture that is not registered here. The element is still drawn,
  // without a texture, and the load reports ERR1124.
  uipkg::PackageDesc package;
  package.caller.name = "menu";
  package.materials.push_back({"bg_mat", "menu_bg.tga", {0, 0, 1, 1}});
  package.materials.push_back({"icon_mat", "icon.tga", {0, 0, 1, 1}});
  uipkg::AreaDesc page;
  page.cls = "Page";
  page.caller.name = "menu_page";
  uipkg::ElementDesc background;
  background.caller.name = "bg";
  uipkg::StateDesc& bg = background.keyframes[0].state;
  bg.left = 10, bg.right = 110, bg.top = 20, bg.bottom = 60;
  const u32 colours[4] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
  std::copy(colours, colours + 4, bg.colors);
  background.widget.material = {"bg_mat", ""};
  background.widget.addressU = 0;
  background.widget.addressV = 2;
  uipkg::ElementDesc icon;
  icon.caller.name = "icon";
  uipkg::StateDesc& ic = icon.keyframes[0].state;
  ic.left = 200, ic.right = 240, ic.top = 100, ic.bottom = 120;
  // The origin is relative to the element's corner, so the turn is about (220, 110). The corner
  // (200, 100) lies at (-20, -10) from it, turns to (10, -20), lands on (230, 90) and doubles to
  // (460, 180).
  ic.rotation = 90, ic.originX = 20, ic.originY = 10;
  ic.flipX = true;
  icon.widget.material = {"icon_mat", ""};
  icon.widget.blending = 1;
  // The order of the elements is the drawing order: the background is quad 0 and the icon quad 1.
  page.elements = {background, icon};
  package.areas.push_back(page);
  LoadPackage(0x600, package, "menu.vlb");

  Manager().SetTo30fps(1);  // the first frame updates and draws
  Manager().PushPageFromName("menu_page", 0, 0);
  Manager().Update(0.016f);
  Manager().Render();
  EXPECT_TRUE(Reported({"ERR1124", "icon is not referenced"}));

  struct Quad {
    f32 corners[4][2];
    f32 uv[4][2];
    u32 colours[4];
    K3D_texture* texture;
    K3D_texture* alpha;
    u32 blend;
    u8 modes[2];
    u16 mask;
  };
  // Background: corners (10, 20) to (110, 60) doubled, handed 0, 3, 2, 1;
  // v stored as 1 - v. Icon: 40 x 20 turned a quarter about its centre
  // (20, 10) at (200, 100), mirrored in u, drawn with blend mode 1 and the
  // default addressing (code 1 each), without texture (not registered).
  const Quad expected[2] = {
      {{{20, 40}, {20, 120}, {220, 120}, {220, 40}},
       {{0, 1}, {0, 0}, {1, 0}, {1, 1}},
       {colours[0], colours[3], colours[2], colours[1]},
       &menuTexture,
       &menuAlpha,
       1,
       {1, 0},
       1},
      {{{460, 180}, {420, 180}, {420, 260}, {460, 260}},
       {{1, 1}, {1, 0}, {0, 0}, {0, 1}},
       {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
       nullptr,
       nullptr,
       6,
       {1, 1},
       1},
  };
  // Fatal, because the loop below reads entries 0 and 1.
  ASSERT_EQ(Renderer().u32_GetQuadCount(), 2u);
  ASSERT_EQ(Renderer().u32_GetPoolCount(), 2u);
  const f32 z = Display().GetMaskValue();
  for (u32 n = 0; n < 2; ++n) {
    const Quad& x = expected[n];
    const K3D_tt_2DQuad q = Renderer().GetQuad(n);
    for (u32 i = 0; i < 4; ++i) {
      EXPECT_NEAR(q.ast_Corners[i].x, x.corners[i][0], 1e-3f) << n << " corner " << i;
      EXPECT_NEAR(q.ast_Corners[i].y, x.corners[i][1], 1e-3f) << n << " corner " << i;
      EXPECT_FLOAT_EQ(q.ast_Corners[i].z, z);
      EXPECT_FLOAT_EQ(q.af32_TexCoords[i][0], x.uv[i][0]) << n << " corner " << i;
      EXPECT_FLOAT_EQ(q.af32_TexCoords[i][1], x.uv[i][1]) << n << " corner " << i;
      EXPECT_EQ(q.au32_Colors[i], x.colours[i]) << n << " corner " << i;
    }
    const K3D_tt_2DPoolEntry& e = Renderer().t_GetPoolEntry(n);
    EXPECT_EQ(e.po_Texture, x.texture) << n;
    EXPECT_EQ(e.po_SecondTexture, x.alpha) << n;
    EXPECT_EQ(e.u32_Value, x.blend) << n;
    EXPECT_EQ(e.au8_Bytes[0], x.modes[0]) << n;
    EXPECT_EQ(e.au8_Bytes[1], x.modes[1]) << n;
    EXPECT_EQ(e.u16_MaskIndex, x.mask) << n;
    EXPECT_EQ(e.u16_Flags & K3D_k2DEntryKept, K3D_k2DEntryKept) << n;
  }

  // With the frame held and 30-fps mode still on, a second update and render must leave the count
  // at 2 instead of raising it to 4.
  Renderer().SetHoldFrame(1);
  Manager().Update(0.016f);
  Manager().Render();
  EXPECT_EQ(Renderer().u32_GetQuadCount(), 2u) << "a kept frame draws nothing new";
  Manager().SetTo30fps(0);

  // The pages were made from the package, so they go before it is unloaded. The texture slots are
  // emptied next, since they point at locals of this test.
  Manager().PopAllPages();
  Manager().UnloadPackage(0x600);
  *Manager().RegisterTexture(0x700) = nullptr;
  *Manager().GetAlphaTextureSlot(0x700) = nullptr;
  // RegisterTexture was called twice for this key, once at the start and once to empty the slot,
  // and each call is matched by one unload.
  Manager().UnloadTexture(0x700);
  Manager().UnloadTexture(0x700);
}

}  // namespace
