// The 2D renderer: pool entries and their limits, 30 fps hold frames, an
// empty render, and pictures of user-interface quads, sprites and on-screen
// debug strings drawn through it on the Soft device (each golden backed by
// the pixels the test expects of its own quads).

#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <memory>
#include <vector>

#include "common/golden_image.h"
#include "debug/str_debug_strings.h"
#include "mesh_draw_fixture.h"
#include "visual/k3d_2d_renderer.h"
#include "visual/k3d_material_sprite.h"

namespace {

constexpr u32 kWidth = 160;
constexpr u32 kHeight = 120;
constexpr u32 kWhite = 0xFFFFFFFFu;

class Renderer2D : public drawtest::DrawFixture {
 protected:
  Renderer2D() : DrawFixture(kWidth, kHeight) {}
  void TearDown() override {
    if (mpo_Display != nullptr) Batcher().SetTo30fps(0);
    DrawFixture::TearDown();
  }
  K3D_2DRenderer& Batcher() { return *K3D_po_Get2DRenderer(mpo_Display); }
  // A user-interface texture quad over pixels [x0, x1) x [y0, y1).
  u32 UIQuad(K3D_texture* texture, f32 x0, f32 y0, f32 x1, f32 y1, u32 colour, u16 flags = 0) {
    const MTH_tt_Vector3 corners[4] = {{x0, y0, 0.5f}, {x0, y1, 0.5f}, {x1, y1, 0.5f}, {x1, y0, 0.5f}};
    const u32 colours[4] = {colour, colour, colour, colour};
    return Batcher().AddDirectQuad(corners, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, colours, texture, nullptr, 0, 1, 1, flags);
  }
  // 30 fps mode, at the end of an odd frame: everything cleared.
  void OddFrameAt30fps() {
    Batcher().SetTo30fps(1);
    if ((mpo_Display->u32_GetFrameCounter() & 1u) == 0) mpo_Display->BeforeFrame();
    Batcher().SetEndOfViewport();
  }
  // Draw calls since `seq`.
  u32 u32_Draws(u32 seq) { return static_cast<u32>(Since(seq, gfx::Op::DrawIndexedPrimitive).size()); }
};

TEST_F(Renderer2D, EntriesFollowTheLastKeyAndStopAt150) {
  Create();
  K3D_texture* a = Texture({kWhite});
  K3D_texture* b = Texture({kWhite});
  K3D_2DRenderer& r = Batcher();
  r.mu32_PassFlags = K3D_k2DPassScreen;
  // Texture per quad, and the entries (texture, quads) they make.
  const struct {
    std::vector<K3D_texture*> quads;
    std::vector<std::pair<K3D_texture*, u32>> entries;
  } cases[] = {
      {{a, a}, {{a, 2}}},
      {{a, b, a}, {{a, 1}, {b, 1}, {a, 1}}},
      {{a, a, b, b, a}, {{a, 2}, {b, 2}, {a, 1}}},
  };
  for (const auto& c : cases) {
    r.ClearAll();
    for (K3D_texture* t : c.quads) ASSERT_EQ(UIQuad(t, 0, 0, 1, 1, kWhite), 1u);
    ASSERT_EQ(r.u32_GetPoolCount(), c.entries.size());
    u32 first = 0;
    for (u32 i = 0; i < c.entries.size(); ++i) {
      EXPECT_EQ(r.t_GetPoolEntry(i).po_Texture, c.entries[i].first) << i;
      EXPECT_EQ(r.t_GetPoolEntry(i).u32_QuadCount, c.entries[i].second) << i;
      EXPECT_EQ(r.t_GetPoolEntry(i).u32_Index, first) << i;  // runs follow each other
      EXPECT_EQ(r.t_GetPoolEntry(i).u16_Flags & K3D_k2DModeMask, K3D_k2DModeScreen);
      first += c.entries[i].second;
    }
  }
  // 150 distinct entries, then the 151st is refused; the last key still
  // takes quads.
  r.ClearAll();
  for (u32 i = 0; i < K3D_k2DMaxPoolEntries; ++i) ASSERT_EQ(UIQuad(i % 2 ? a : b, 0, 0, 1, 1, kWhite), 1u) << i;
  EXPECT_EQ(UIQuad(b, 0, 0, 1, 1, kWhite), 0u);
  EXPECT_EQ(UIQuad(a, 0, 0, 1, 1, kWhite), 1u);
  EXPECT_EQ(r.u32_GetPoolCount(), K3D_k2DMaxPoolEntries);
  EXPECT_EQ(r.u32_GetQuadCount(), K3D_k2DMaxPoolEntries + 1);
  r.ClearAll();
  r.mu32_PassFlags = 0;
}

TEST_F(Renderer2D, RenderWithNothingQueuedDrawsNothingAndClearsThePools) {
  Create();
  K3D_2DRenderer& r = Batcher();
  K3D_texture* t = Texture({kWhite});
  ASSERT_EQ(r.GetAvailablePoolTex(t, nullptr, 0, 1, 1, 0), 0u);  // an entry without quads
  ASSERT_EQ(r.u32_GetPoolCount(), 1u);
  const u32 seq = Now();
  r.Render(1, 0);
  EXPECT_TRUE(Trace().since(seq).empty());
  EXPECT_EQ(r.u32_GetPoolCount(), 0u);
}

TEST_F(Renderer2D, ThirtyFpsKeepsFlaggedUserInterfaceEntriesOnEvenFrames) {
  K3D_S& d = Create();
  K3D_2DRenderer& r = Batcher();
  K3D_texture* t = Texture({kWhite});
  OddFrameAt30fps();  // everything queued afresh
  EXPECT_EQ(r.IsHoldFrame(), 0u);
  r.mu32_PassFlags = K3D_k2DPassScreen;
  ASSERT_EQ(UIQuad(t, 0, 0, 4, 4, kWhite, K3D_k2DEntryKept), 1u);
  ASSERT_EQ(UIQuad(t, 4, 4, 8, 8, kWhite), 1u);  // another key: not kept
  r.mu32_PassFlags = 0;
  ASSERT_EQ(r.u32_GetPoolCount(), 2u);
  u32 seq = Now();
  r.Render(1, 0);
  EXPECT_EQ(u32_Draws(seq), 2u);

  // Even frame: the kept entry stays and is drawn again; new kept quads
  // are refused while the frame holds.
  d.BeforeFrame();
  r.SetEndOfViewport();
  EXPECT_EQ(r.IsHoldFrame(), 1u);
  EXPECT_EQ(r.u32_GetQuadCount(), 1u);
  EXPECT_EQ(r.t_GetPoolEntry(0).u32_Used, 1u);
  EXPECT_EQ(r.t_GetPoolEntry(1).u32_Used, 0u);
  r.mu32_PassFlags = K3D_k2DPassScreen;
  EXPECT_EQ(UIQuad(t, 0, 0, 4, 4, kWhite, K3D_k2DEntryKept), 0u);
  r.mu32_PassFlags = 0;
  seq = Now();
  r.Render(1, 0);
  EXPECT_EQ(u32_Draws(seq), 1u);
  // The same frame again changes nothing; the next odd frame clears.
  r.SetEndOfViewport();
  EXPECT_EQ(r.u32_GetQuadCount(), 1u);
  d.BeforeFrame();
  r.SetEndOfViewport();
  EXPECT_EQ(r.u32_GetQuadCount(), 0u);
  EXPECT_EQ(r.IsHoldFrame(), 0u);
}

TEST_F(Renderer2D, HeldFramesNeverWritePastABuffer) {
  K3D_S& d = Create();
  K3D_2DRenderer& r = Batcher();
  K3D_texture* t = Texture({kWhite});
  OddFrameAt30fps();
  r.mu32_PassFlags = K3D_k2DPassScreen;
  for (u32 i = 0; i < 1000; ++i) ASSERT_EQ(UIQuad(t, 0, 0, 1, 1, kWhite, K3D_k2DEntryKept), 1u);
  for (u32 i = 0; i < 1000; ++i) ASSERT_EQ(UIQuad(t, 0, 0, 1, 1, kWhite), 1u);
  // The even frame keeps 1000 quads but the buffer's first 2000 places: 48
  // more fit, whatever the frame's count allows.
  d.BeforeFrame();
  r.SetEndOfViewport();
  EXPECT_EQ(r.u32_GetQuadCount(), 1000u);
  u32 added = 0;
  while (added < 2000 && UIQuad(t, 0, 0, 1, 1, kWhite) != 0) ++added;
  EXPECT_EQ(added, K3D_k2DMaxQuads - 2000);
  r.mu32_PassFlags = 0;
}

// A font of two glyphs over a 4 x 1 texture: glyph 'A' the first texel,
// 'B' the second, each 8 x 16 pixels at the display's width of 160 (the
// reference width is 640: sizes are a quarter).
struct SolidFont {
  explicit SolidFont(K3D_texture* texture) {
    for (u32 i = 0; i < 128; ++i) {
      const f32 u = (i == 'B' ? 1.0f : 0.0f) / 4.0f + 1.0f / 16.0f;
      glyphs[2 * i] = {u, u + 1.0f / 8.0f, 0.0f, 1.0f};  // inside the texel
      glyphs[2 * i + 1] = {0.0f, 0.0f, 0.0f, 0.0f};
    }
    font.pst_Glyphs = glyphs;
    font.u32_GlyphCount = 128;
    font.u16_TextureWidth = 256;
    font.u16_TextureHeight = 64;
    sub.po_FirstLayer = &layer;
    auto sprite = std::make_unique<K3D_material_SimpleSprite>();
    sprite->mpo_Texture = texture;
    sub.mo_Templates.push_back(std::move(sprite));
    table[0] = &sub;
    material.mu16_SubMaterialCount = 1;
    material.mapo_SubMaterials = table;
  }
  ~SolidFont() { material.mapo_SubMaterials = nullptr; }
  class Layer : public K3D_MaterialLayer {
   public:
    explicit Layer(K3D_tt_FontData* f) : mp_Font(f) {}
    u32 u32_GetEntries(K3D_tt_LayerEntry* entries, u32 max) override {
      if (max == 0) return 0;
      entries[0] = {mp_Font, 256, 64};
      return 1;
    }
    K3D_tt_FontData* mp_Font;
  };
  MTH_tt_Vector4 glyphs[256];
  K3D_tt_FontData font;
  Layer layer{&font};
  K3D_material_atomic sub;
  K3D_material_atomic* table[1];
  K3D_material material;
};

// One colour channel of a device pixel times a vertex-colour channel.
u32 u32_Modulate(u32 texel, u32 vertexEngineOrder) {
  // Device order 0xAARRGGBB; engine order 0xAABBGGRR.
  const u32 r = ((texel >> 16) & 0xFF) * (vertexEngineOrder & 0xFF) / 255;
  const u32 g = ((texel >> 8) & 0xFF) * ((vertexEngineOrder >> 8) & 0xFF) / 255;
  const u32 b = (texel & 0xFF) * ((vertexEngineOrder >> 16) & 0xFF) / 255;
  return r << 16 | g << 8 | b;
}

TEST_F(Renderer2D, QuadsSpritesAndDebugStringsOnScreen) {
  K3D_S& d = Create(SoftConfig());
  K3D_2DRenderer& r = Batcher();
  constexpr u32 kBackground = 0xFF403020;  // engine order
  constexpr u32 kBackgroundDevice = 0x00203040;
  const std::vector<u32> texels = {0xFFE04020, 0xFF20A0E0, 0xFF80FF40, 0xFFFFFFFF};
  K3D_texture* atlas = Texture(texels);
  K3D_texture* white = Texture({kWhite});
  SolidFont font(atlas);
  STR_tt_State state{};
  STR_Init(&state);
  ASSERT_EQ(STR_i32_MaterialSet(&font.material), 1);
  d.SetScreenWidth(kWidth);
  d.SetScreenHeight(kHeight);
  // A debug string "AB" at (0.5, 0.75) of the screen: glyphs 8 x 16 pixels
  // with no bearings, so 'A' covers x 80-87 and 'B' x 88-95, y 90-105.
  const MTH_tt_Vector3 at = {0.5f, 0.75f, 0.0f};
  ASSERT_EQ(STR_i32_Display(-1, u"AB", &at, 0, -1.0f, 0, 0xFF, 0), 0);

  d.SetDefaultColorBack(kBackground);
  ASSERT_EQ(d.b_PrepareFrame(0), 1u);
  d.Render_BeginScene();
  d.AssignViewport(0.0f, 0.0f, 1.0f, 1.0f);
  d.BeforeFrame();
  // The user-interface layer: a white quad, a yellow-tinted one, two
  // sprites of the atlas's third texel.
  r.mu32_PassFlags = K3D_k2DPassScreen;
  ASSERT_EQ(UIQuad(white, 10, 10, 50, 40, kWhite), 1u);
  ASSERT_EQ(UIQuad(white, 60, 10, 100, 40, 0xFF00FFFF), 1u);
  const MTH_tt_Vector4 third = {0.55f, 0.70f, 0.0f, 1.0f};  // s0, s1, t0, t1
  u32 slot = K3D_k2DNoPoolSlot;
  r.mf32_Depth = 0.5f;
  ASSERT_EQ(r.AddSpriteToList(110, 10, 20, 20, kWhite, 0.0f, &third, &font.material, 0, &slot, 0), 1u);
  ASSERT_EQ(r.AddSpriteToList(110, 50, 30, 10, 0x80FFFFFF, 0.0f, &third, &font.material, 0, &slot, 0), 1u);
  r.SendList();
  r.mu32_PassFlags = 0;
  STR_Render(&d, 1, 0);
  EXPECT_EQ(r.u32_GetQueuedFlags(), K3D_k2DQueuedScreen);
  d.RenderViewport(1);
  // Two entries: the white texture's quads, and the font material's sprites
  // and string (the string continues the current entry).
  EXPECT_EQ(r.u32_GetLastDrawCount(), 2u);
  d.AfterFrame();
  d.Render_EndScene();
  d.Render_Flip();
  const gfx::SurfaceImage image = Presented();
  STR_Destroy(&state);
  ASSERT_EQ(image.rows, kHeight);

  // What each pixel must show, worked out from the quads.
  const auto expected = [&](u32 x, u32 y) -> u32 {
    const auto in = [&](u32 x0, u32 y0, u32 x1, u32 y1) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
    if (in(10, 10, 50, 40)) return 0xFFFFFF;
    if (in(60, 10, 100, 40)) return u32_Modulate(0xFFFFFF, 0xFF00FFFF);
    if (in(110, 10, 130, 30)) return texels[2] & 0xFFFFFF;
    if (in(110, 50, 140, 60)) {
      // Half the sprite's colour over the background.
      u32 out = 0;
      for (u32 shift = 0; shift < 24; shift += 8) {
        const u32 s = (texels[2] >> shift) & 0xFF, b = (kBackgroundDevice >> shift) & 0xFF;
        out |= ((s * 128 + b * 127 + 127) / 255) << shift;
      }
      return out;
    }
    if (in(80, 90, 88, 106)) return texels[0] & 0xFFFFFF;
    if (in(88, 90, 96, 106)) return texels[1] & 0xFFFFFF;
    return kBackgroundDevice;
  };
  u32 wrong = 0;
  for (u32 y = 0; y < kHeight; ++y)
    for (u32 x = 0; x < kWidth; ++x) {
      const u32 want = expected(x, y), got = image.pixel(x, y) & 0xFFFFFF;
      bool near = true;
      for (u32 shift = 0; shift < 24; shift += 8) {
        const i32 diff = static_cast<i32>((want >> shift) & 0xFF) - static_cast<i32>((got >> shift) & 0xFF);
        near = near && diff <= 1 && diff >= -1;
      }
      if (!near && wrong++ < 5) ADD_FAILURE() << x << "," << y << std::hex << " got " << got << " want " << want;
    }
  EXPECT_EQ(wrong, 0u);
  zemtest::ExpectGolden(ZEM_GOLDEN_DIR, "ui_quads_sprites_strings", image);
}

// A 2 x 2 texture (device order, rows top first), kept by the fixture.
K3D_texture* po_Texture2x2(std::list<K3D_texture>& textures, const u32 texels[4]) {
  K3D_texture& t = textures.emplace_back();
  t.mu16_Width = t.mu16_Height = 2;
  t.mpo_DeviceTexture = GRD_po_CreateTexture(2, 2, 0, 1, GRD_kTexture_DeviceTexture);
  GRD_tt_TextureLockInfo lock(0, 0, 0);
  EXPECT_NE(t.mpo_DeviceTexture, nullptr);
  if (t.mpo_DeviceTexture != nullptr && t.mpo_DeviceTexture->b_Lock(&lock) != 0) {
    for (u32 row = 0; row < 2; ++row)
      std::memcpy(static_cast<u8*>(lock.p_Data) + row * lock.u32_Pitch, &texels[2 * row], 8);
    t.mpo_DeviceTexture->Unlock(lock);
  }
  return &t;
}

TEST_F(Renderer2D, ScreenSpriteDrawsAsTheDirectQuadOfItsRectangle) {
  // Over pixels [40, 120) x [30, 90), the whole of a texture whose four
  // texels differ: a user-interface sprite and a direct quad with the same
  // corners give the same picture, so the sprite's rows are not upside
  // down.
  K3D_S& d = Create(SoftConfig());
  d.SetDefaultColorBack(0xFF000000);
  const u32 texels[4] = {0xFFE02020, 0xFF20E020, 0xFF2020E0, 0xFFE0E020};
  SolidFont font(po_Texture2x2(mo_Textures, texels));
  K3D_2DRenderer& r = Batcher();
  const auto frame = [&](bool sprite) {
    EXPECT_EQ(d.b_PrepareFrame(0), 1u);
    d.Render_BeginScene();
    d.AssignViewport(0.0f, 0.0f, 1.0f, 1.0f);
    d.BeforeFrame();
    r.mu32_PassFlags = K3D_k2DPassScreen;
    r.mf32_Depth = 0.5f;
    r.mf32_OriginX = r.mf32_OriginY = 0.0f;  // the renderer outlives the tests: no string's origin
    if (sprite) {
      const MTH_tt_Vector4 whole = {0.0f, 1.0f, 0.0f, 1.0f};  // s0, s1, t0, t1
      u32 slot = K3D_k2DNoPoolSlot;
      EXPECT_EQ(r.AddSpriteToList(40, 30, 80, 60, kWhite, 0.0f, &whole, &font.material, 0, &slot, 0), 1u);
      r.SendList();
    } else {
      const MTH_tt_Vector3 corners[4] = {{40, 30, 0.5f}, {40, 90, 0.5f}, {120, 90, 0.5f}, {120, 30, 0.5f}};
      EXPECT_EQ(
          r.AddDirectQuad(corners, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, kWhite, kWhite, kWhite, kWhite, &font.material, 0),
          1u);
    }
    r.mu32_PassFlags = 0;
    d.RenderViewport(1);
    d.AfterFrame();
    d.Render_EndScene();
    d.Render_Flip();
    return Presented();
  };
  const gfx::SurfaceImage quad = frame(false), sprite = frame(true);
  ASSERT_EQ(quad.rows, kHeight);
  ASSERT_EQ(sprite.rows, kHeight);
  u32 differ = 0, covered = 0;
  for (u32 y = 0; y < kHeight; ++y)
    for (u32 x = 0; x < kWidth; ++x) {
      if ((quad.pixel(x, y) & 0xFFFFFF) != (sprite.pixel(x, y) & 0xFFFFFF)) ++differ;
      if ((quad.pixel(x, y) & 0xFFFFFF) != 0) ++covered;
    }
  EXPECT_EQ(differ, 0u);
  EXPECT_EQ(covered, 80u * 60u);

}

TEST_F(Renderer2D, WorldSpriteCornersAreFractionsOfTheDisplay) {
  // Under an identity 2D matrix, a world sprite at (64, 48) of 32 x 24
  // pixels on a 640 x 480 display has the corners (-x / W, 0, -y / H),
  // (-x / W, 0, -(y + h) / H), (-(x + w) / W, 0, -(y + h) / H) and
  // (-(x + w) / W, 0, -y / H), with the texture corners (s0, t1), (s0, t0),
  // (s1, t0), (s1, t1).
  K3D_S& d = Create();
  d.SetScreenWidth(640);
  d.SetScreenHeight(480);
  SolidFont font(Texture({kWhite}));
  K3D_2DRenderer& r = Batcher();
  r.ClearAll();
  r.mu32_PassFlags = 0;
  MTH_TrMatrixSetIdentity(&r.mst_Matrix);
  const MTH_tt_Vector4 rect = {0.25f, 0.75f, 0.125f, 0.875f};  // s0, s1, t0, t1
  u32 slot = K3D_k2DNoPoolSlot;
  ASSERT_EQ(r.AddSpriteToList(64, 48, 32, 24, kWhite, 0.0f, &rect, &font.material, 0, &slot, 0), 1u);
  r.SendList();
  ASSERT_EQ(r.u32_GetQuadCount(), 1u);
  const K3D_tt_2DQuad q = r.GetQuad(0);
  const MTH_tt_Vector3 want[4] = {{-64.0f / 640, 0, -48.0f / 480},
                                  {-64.0f / 640, 0, -72.0f / 480},
                                  {-96.0f / 640, 0, -72.0f / 480},
                                  {-96.0f / 640, 0, -48.0f / 480}};
  for (u32 c = 0; c < 4; ++c) {
    EXPECT_NEAR(q.ast_Corners[c].x, want[c].x, 1e-6f) << c;
    EXPECT_NEAR(q.ast_Corners[c].y, want[c].y, 1e-6f) << c;
    EXPECT_NEAR(q.ast_Corners[c].z, want[c].z, 1e-6f) << c;
  }
  const f32 st[4][2] = {{0.25f, 0.875f}, {0.25f, 0.125f}, {0.75f, 0.125f}, {0.75f, 0.875f}};
  for (u32 c = 0; c < 4; ++c) {
    EXPECT_FLOAT_EQ(q.af32_TexCoords[c][0], st[c][0]) << c;
    EXPECT_FLOAT_EQ(q.af32_TexCoords[c][1], st[c][1]) << c;
  }
}

TEST_F(Renderer2D, WorldLayerIsHiddenByTheSceneInFrontOfIt) {
  // A white world sprite 4 x 4 units across, 8 units ahead, behind an
  // opaque red square of side 1 at 4 units: the square hides the sprite
  // where it covers it; around it the sprite shows.
  K3D_S& d = Create(SoftConfig());
  constexpr u32 kBackground = 0xFF000000;
  d.SetDefaultColorBack(kBackground);
  d.SetScreenWidth(kWidth);
  d.SetScreenHeight(kHeight);
  const u32 red = 0xFFE02020;
  drawtest::OwnedMaterial wall(1);
  wall.Add(0, std::make_unique<K3D_material_BasicTex>())->mpo_Texture = Texture({red});
  K3D_VisualInstance* square = Place(Keep(drawtest::po_MakeQuad(0.5f, 0)), &wall.mo_Material, {0.0f, 4.0f, 0.0f});
  square->ComputeRenderMask();
  const u16 sector = 0;
  K3D_Scene::RegisterInstanceVisibility(square, &sector, 1);
  SolidFont font(Texture({kWhite}));
  K3D_2DRenderer& r = Batcher();
  const gfx::SurfaceImage image = RenderFrame(d, nullptr, nullptr, [&] {
    // Sprite pixels are fractions of the display: 4 x kWidth pixels make 4
    // units; the matrix's translation centres it on (0, 8, 0).
    MTH_TrMatrixSetIdentity(&r.mst_Matrix);
    r.mst_Matrix.t_Translation = {2.0f, 8.0f, 2.0f};
    r.mu32_PassFlags = 0;
    const MTH_tt_Vector4 whole = {0.0f, 1.0f, 0.0f, 1.0f};
    u32 slot = K3D_k2DNoPoolSlot;
    EXPECT_EQ(r.AddSpriteToList(0, 0, 4.0f * kWidth, 4.0f * kHeight, kWhite, 0.0f, &whole, &font.material, 0, &slot, 0),
              1u);
    r.SendList();
  });
  K3D_Scene::RegisterInstanceVisibility(square, nullptr, 0);
  ASSERT_EQ(image.rows, kHeight);
  const MTH_tt_Matrix44& m = *d.getViewProjMatrix();
  const auto pixelAt = [&](const MTH_tt_Vector3& p) {
    const f32 cx = p.x * m.m00 + p.y * m.m10 + p.z * m.m20 + m.m30;
    const f32 cy = p.x * m.m01 + p.y * m.m11 + p.z * m.m21 + m.m31;
    const f32 cw = p.x * m.m03 + p.y * m.m13 + p.z * m.m23 + m.m33;
    const u32 x = static_cast<u32>((cx / cw * 0.5f + 0.5f) * static_cast<f32>(kWidth));
    const u32 y = static_cast<u32>((0.5f - cy / cw * 0.5f) * static_cast<f32>(kHeight));
    return image.pixel(x, y) & 0xFFFFFF;
  };
  EXPECT_EQ(pixelAt({0.0f, 4.0f, 0.0f}), red & 0xFFFFFF) << "the square hides the sprite";
  EXPECT_EQ(pixelAt({1.6f, 8.0f, 1.6f}), 0xFFFFFFu) << "the sprite beside the square";
  EXPECT_EQ(pixelAt({-1.6f, 8.0f, -1.6f}), 0xFFFFFFu) << "the sprite beside the square";
}

}  // namespace
