// The screen-effect passes over a copy of the back buffer, on the Soft
// device: a refracting quad over a striped backdrop moves the stripes
// behind it and leaves every other pixel as it was; the water pass draws
// each water element four times and composites once; a transparent quad in
// front of water is drawn over it. And the order in which a frame runs its
// passes over the render lists.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/golden_image.h"
#include "driver/grd_driver.h"
#include "mesh_draw_fixture.h"
#include "visual/k3d_2d_renderer.h"
#include "visual/k3d_refraction.h"
#include "visual/k3d_trace.h"

namespace {

constexpr u32 kWidth = 160;
constexpr u32 kHeight = 120;

std::vector<std::string> g_ScreenTrace;
void RecordScreen(const char* entry) {
  const std::string e = entry;
  if (e.rfind("water.", 0) == 0 || e.rfind("refraction.", 0) == 0) g_ScreenTrace.push_back(e);
}

class ScreenEffects : public drawtest::DrawFixture {
 protected:
  ScreenEffects() : DrawFixture(kWidth, kHeight) {}

  // A quad facing the camera at depth y, half size h, its UVs spanning
  // u0..u1 across.
  K3D_VisualInstance* Quad(K3D_material* material, f32 y, f32 h, f32 u0, f32 u1, u32 elements = 1) {
    std::vector<MTH_tt_Vector3> points = {{-h, 0.0f, -h}, {h, 0.0f, -h}, {h, 0.0f, h}, {-h, 0.0f, h}};
    std::vector<K3D_geometric_tt_UV_> uvs = {{u0, 0.5f}, {u1, 0.5f}, {u1, 0.5f}, {u0, 0.5f}};
    std::vector<drawtest::MeshElementDesc> parts = {{{0, 1, 2}, 0}, {{0, 2, 3}, 0}};
    if (elements == 1) parts = {{{0, 1, 2, 0, 2, 3}, 0}};
    K3D_VisualInstance* q = Place(Keep(drawtest::po_MakeMesh(points, uvs, parts)), material, {0.0f, y, 0.0f});
    q->ComputeRenderMask();
    const u16 sector = 0;
    K3D_Scene::RegisterInstanceVisibility(q, &sector, 1);
    return q;
  }
  K3D_material_BasicTex* Template(drawtest::OwnedMaterial& m, const std::vector<u32>& texels, u32 renderMask) {
    auto* t = m.Add(0, std::make_unique<K3D_material_BasicTex>());
    t->mpo_Texture = Texture(texels);
    t->mu32_RenderMask = renderMask;
    m.Sub(0).mu32_RenderMask = renderMask;
    m.Sub(0).mu16_Flags |= 0x80;
    return t;
  }
  // Calls f(x, y, inside, outside) for every pixel, by where it lies from
  // the screen rectangle of the two world corners (a pixel's width of
  // margin either way is neither inside nor outside).
  template <class F>
  static void ForEachPixelAround(const K3D_S& d, const MTH_tt_Vector3& topLeft, const MTH_tt_Vector3& bottomRight,
                                 F f) {
    f32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    Project(d, topLeft, &x0, &y0);
    Project(d, bottomRight, &x1, &y1);
    for (u32 y = 0; y < kHeight; ++y)
      for (u32 x = 0; x < kWidth; ++x) {
        const f32 fx = static_cast<f32>(x) + 0.5f, fy = static_cast<f32>(y) + 0.5f;
        const bool outside = fx < x0 - 1.0f || fx > x1 + 1.0f || fy < y0 - 1.0f || fy > y1 + 1.0f;
        const bool inside = fx > x0 + 1.0f && fx < x1 - 1.0f && fy > y0 + 1.0f && fy < y1 - 1.0f;
        f(x, y, inside, outside);
      }
  }
  static void Project(const K3D_S& d, const MTH_tt_Vector3& p, f32* x, f32* y) {
    const MTH_tt_Matrix44& m = *d.getViewProjMatrix();
    const f32 cx = p.x * m.m00 + p.y * m.m10 + p.z * m.m20 + m.m30;
    const f32 cy = p.x * m.m01 + p.y * m.m11 + p.z * m.m21 + m.m31;
    const f32 cw = p.x * m.m03 + p.y * m.m13 + p.z * m.m23 + m.m33;
    *x = (cx / cw * 0.5f + 0.5f) * static_cast<f32>(kWidth);
    *y = (0.5f - cy / cw * 0.5f) * static_cast<f32>(kHeight);
  }
};

TEST_F(ScreenEffects, RefractionMovesOnlyWhatLiesBehindTheRefractingQuad) {
  K3D_S& d = Create(SoftConfig());
  // The backdrop: eight stripes across the screen, far behind.
  drawtest::OwnedMaterial backdrop(1);
  Template(backdrop, {0xFFE02020, 0xFF20E020, 0xFF2020E0, 0xFFE0E020}, 0x2000);
  Quad(&backdrop.mo_Material, 10.0f, 8.0f, 0.0f, 2.0f);
  const gfx::SurfaceImage plain = RenderFrame(d);
  ASSERT_EQ(plain.rows, kHeight);

  // A refracting quad in front: its map (red 0xC0, green 0x80) moves the
  // picture behind it sideways by (0xC0 - 0x80) / 255 x 0.1 of the screen.
  drawtest::OwnedMaterial refracting(1);
  // The refraction kind's mask: the refraction list, and a back-buffer copy
  // for it to read.
  Template(refracting, {0xFFC08000}, K3D_kRM_Refraction | K3D_kRM_BackBufferCopy);
  K3D_VisualInstance* glass = Quad(&refracting.mo_Material, 5.0f, 1.0f, 0.5f, 0.5f);
  EXPECT_EQ(glass->u32_GetRenderMask() & 0x10, 0x10u);
  g_ScreenTrace.clear();
  const K3D_tdpfn_Trace before = K3D_SetTrace(RecordScreen);
  const gfx::SurfaceImage image = RenderFrame(d);
  K3D_SetTrace(before);
  EXPECT_EQ(g_ScreenTrace, std::vector<std::string>{"refraction.composite"});

  const i32 shift = static_cast<i32>(std::lround((0xC0 - 0x80) / 255.0 * 0.1 * kWidth));
  u32 outsideChanged = 0, insideMoved = 0, insideChecked = 0;
  ForEachPixelAround(d, {-1.0f, 5.0f, 1.0f}, {1.0f, 5.0f, -1.0f}, [&](u32 x, u32 y, bool inside, bool outside) {
    const u32 p = image.pixel(x, y) & 0xFFFFFF;
    if (outside && p != (plain.pixel(x, y) & 0xFFFFFF)) ++outsideChanged;
    const i32 from = static_cast<i32>(x) + shift;
    if (inside && from >= 0 && from < static_cast<i32>(kWidth)) {
      ++insideChecked;
      if (p == (plain.pixel(static_cast<u32>(from), y) & 0xFFFFFF)) ++insideMoved;
    }
  });
  EXPECT_EQ(outsideChanged, 0u);
  ASSERT_GT(insideChecked, 50u);
  // Nearly every pixel behind the glass shows the backdrop `shift` pixels
  // to its right (the last texel row of a stripe may round either way).
  EXPECT_GT(insideMoved, insideChecked * 9 / 10);
  zemtest::ExpectGolden(ZEM_GOLDEN_DIR, "refraction_stripes", image);
}

TEST_F(ScreenEffects, WaterPassDrawsEveryElementFourTimes) {
  K3D_S& d = Create(SoftConfig());
  drawtest::OwnedMaterial water(1);
  Template(water, {0xFF8080FF}, K3D_kPassWaterElements | K3D_kRM_BackBufferCopy);
  Quad(&water.mo_Material, 6.0f, 1.0f, 0.0f, 1.0f, 2);
  g_ScreenTrace.clear();
  const K3D_tdpfn_Trace before = K3D_SetTrace(RecordScreen);
  const gfx::SurfaceImage image = RenderFrame(d);
  K3D_SetTrace(before);
  ASSERT_EQ(image.rows, kHeight);
  const std::vector<std::string> expected = {"water.draw(0)", "water.draw(0)", "water.draw(0)", "water.draw(0)",
                                             "water.draw(1)", "water.draw(1)", "water.draw(1)", "water.draw(1)",
                                             "water.composite"};
  EXPECT_EQ(g_ScreenTrace, expected);
}

// A water template whose reflection tint (pixel constant c0 of the water
// effect) is a half-transparent blue: the water pass lays it over the
// back-buffer copy where the water lies.
class TintedWater : public K3D_material_template {
 public:
  TintedWater() { mu32_RenderMask = K3D_kPassWaterElements | K3D_kRM_BackBufferCopy; }
  const char* pstr_GetClassName() const override { return "TintedWater"; }
  void Apply() override {
    const f32 tint[4] = {0.25f, 0.5f, 1.0f, 0.5f};
    GRD_gpo_Driver->SetPixelShaderConstantF(0, tint, 1);
  }
  void Restore() override {}
};

TEST_F(ScreenEffects, TransparentQuadIsDrawnOverTheWater) {
  K3D_S& d = Create(SoftConfig());
  d.SetDefaultColorBack(0xFF403020);
  // Tinted water far behind, filling the middle of the screen.
  drawtest::OwnedMaterial water(1);
  water.Add(0, std::make_unique<TintedWater>());
  water.Sub(0).mu16_Flags |= 0x80;
  Quad(&water.mo_Material, 8.0f, 3.0f, 0.0f, 1.0f);
  const gfx::SurfaceImage under = RenderFrame(d);
  ASSERT_EQ(under.rows, kHeight);
  ASSERT_NE(under.pixel(kWidth / 2, kHeight / 2) & 0xFFFFFF, under.pixel(1, 1) & 0xFFFFFF) << "the water shows";

  // A half-transparent red quad in front of it.
  const u32 glassColour = 0x80FF2020;
  drawtest::OwnedMaterial glass(1);
  auto* blended = glass.Add(0, std::make_unique<K3D_material_BasicTex>(K3D_material_BasicTex::kTransparent));
  blended->mpo_Texture = Texture({glassColour});
  K3D_VisualInstance* front = Quad(&glass.mo_Material, 4.0f, 0.5f, 0.5f, 0.5f);
  EXPECT_EQ(front->u32_GetRenderMask(), K3D_kRM_Transparent);
  const gfx::SurfaceImage image = RenderFrame(d);
  ASSERT_EQ(image.rows, kHeight);

  // Inside the quad: the quad over what the water frame showed there;
  // outside it: the water frame unchanged.
  u32 insideWrong = 0, insideChecked = 0, outsideWrong = 0;
  ForEachPixelAround(d, {-0.5f, 4.0f, 0.5f}, {0.5f, 4.0f, -0.5f}, [&](u32 x, u32 y, bool inside, bool outside) {
    const u32 got = image.pixel(x, y) & 0xFFFFFF, before = under.pixel(x, y) & 0xFFFFFF;
    if (outside && got != before) ++outsideWrong;
    if (inside) {
      ++insideChecked;
      if (!drawtest::b_Near(got, drawtest::u32_Over(glassColour, before), 2)) ++insideWrong;
    }
  });
  ASSERT_GT(insideChecked, 50u);
  EXPECT_EQ(insideWrong, 0u) << "pixels of the quad not laid over the water";
  EXPECT_EQ(outsideWrong, 0u);
  zemtest::ExpectGolden(ZEM_GOLDEN_DIR, "transparent_over_water", image);
}

// A pass that notes each list it is given, by the list's name (marked
// "[empty]" when it holds nothing); the shadow-applying pass also notes
// the transparent phase of the display's draw-infos (+ on, - off).
class NotingPass : public K3D_renderer {
 public:
  using Names = std::vector<std::pair<const K3D_RenderList*, std::string>>;
  NotingPass(std::string name, std::vector<std::string>* log, const Names* names)
      : mo_Name(std::move(name)), mpo_Log(log), mpo_Names(names) {}
  void Render(K3D_RenderList* list) override {
    std::string entry = mo_Name + "(";
    for (const auto& [l, n] : *mpo_Names)
      if (l == list) entry += n;
    entry += ")";
    if (list == nullptr || list->b_IsEmpty() != 0) entry += "[empty]";
    if (mo_Name == "applyShadow")
      entry += (K3D_gpo_Display->u32_GetDrawInfosMask() & K3D_kInfosTransparentPhase) != 0 ? "+" : "-";
    mpo_Log->push_back(entry);
  }
  std::string mo_Name;
  std::vector<std::string>* mpo_Log;
  const Names* mpo_Names;
};

std::vector<std::string> g_FrameTrace;
void RecordFrame(const char* entry) {
  const std::string e = entry;
  if (e.rfind("glow.", 0) == 0) {
    if (g_FrameTrace.empty() || g_FrameTrace.back() != "glow") g_FrameTrace.push_back("glow");
  } else if (e.rfind("2d.", 0) == 0 || e.rfind("copyBackBuffer", 0) == 0 || e.rfind("releaseBackBufferCopy", 0) == 0) {
    g_FrameTrace.push_back(e);
  }
}

TEST_F(ScreenEffects, FrameRunsThePassesInTheirOrder) {
  K3D_S& d = Create(SoftConfig());
  K3D_RL_PoolOldGen& pool = d.mo_RLPool;
  const NotingPass::Names names = {{&pool.mo_ShadowCasters, "casters"},
                                   {&pool.mpo_Opaque[0], "opaque"},
                                   {&pool.mpo_OpaqueSecond[0], "opaque second"},
                                   {&pool.mo_OcclusionSilhouettes, "silhouettes"},
                                   {&pool.mpo_Refraction[0], "refraction"},
                                   {&pool.mpo_RefractionAfterCopy[0], "refraction after copy"},
                                   {&pool.mpo_Water[0], "water"},
                                   {&pool.mpo_Transparent[0], "transparent"}};
  // The passes, each replaced by one that notes its lists (the real ones
  // go back before the display does).
  NotingPass fill("fill", &g_FrameTrace, &names), basic("basic", &g_FrameTrace, &names),
      apply("applyShadow", &g_FrameTrace, &names), silhouette("silhouette", &g_FrameTrace, &names),
      refraction("refraction", &g_FrameTrace, &names), water("water", &g_FrameTrace, &names),
      transparency("transparency", &g_FrameTrace, &names);
  const std::pair<K3D_renderer**, K3D_renderer*> swaps[] = {{&d.mpo_RendererFillShadow, &fill},
                                                            {&d.mpo_RendererBasic, &basic},
                                                            {&d.mpo_RendererApplyShadow, &apply},
                                                            {&d.mpo_RendererOcclusionSilhouette, &silhouette},
                                                            {&d.mpo_RendererRefraction, &refraction},
                                                            {&d.mpo_RendererWater, &water},
                                                            {&d.mpo_RendererBasicTransparency, &transparency}};
  std::vector<K3D_renderer*> real;
  for (const auto& [slot, noting] : swaps) real.push_back(std::exchange(*slot, noting));

  // One instance in every list the visibility fills: opaque, transparent,
  // refraction (with its back-buffer copy) and refraction after the copy,
  // water, glow, occlusion silhouette and shadow caster.
  std::vector<std::string> applied;
  drawtest::OwnedMaterial material(1);
  const u32 everyList = K3D_kRM_Opaque | K3D_kRM_Transparent | K3D_kRM_Refraction | K3D_kRM_BackBufferCopy |
                        K3D_kRM_RefractionAfterCopy | K3D_kRM_Water | K3D_kRM_Glow | K3D_kRM_Silhouette |
                        K3D_kRM_ShadowCaster;
  material.Add(0, std::make_unique<drawtest::RecordingTemplate>(&applied, "all", everyList));
  K3D_VisualInstance* all = Quad(&material.mo_Material, 5.0f, 1.0f, 0.0f, 1.0f);
  EXPECT_EQ(all->u32_GetRenderMask() & everyList, everyList);
  // A quad in the 2D renderer's world layer.
  K3D_texture* white = Texture({0xFFFFFFFF});

  g_FrameTrace.clear();
  const K3D_tdpfn_Trace before = K3D_SetTrace(RecordFrame);
  const gfx::SurfaceImage image = RenderFrame(d, nullptr, nullptr, [&] {
    const MTH_tt_Vector3 corners[4] = {{-1, 5, -1}, {-1, 5, 1}, {1, 5, 1}, {1, 5, -1}};
    const u32 colours[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    K3D_po_Get2DRenderer(&d)->AddDirectQuad(corners, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, colours, white, nullptr, 0, 0x100, 1, 0);
  });
  K3D_SetTrace(before);
  for (size_t i = 0; i < real.size(); ++i) *swaps[i].first = real[i];
  ASSERT_EQ(image.rows, kHeight);

  // The opaque second list is filled by no render-mask bit: it stays
  // empty.
  const std::vector<std::string> expected = {
      "fill(casters)",
      "basic(opaque)",
      "basic(opaque second)[empty]",
      "applyShadow(opaque)-",
      "silhouette(silhouettes)",
      "2d.render(0,0)",
      "copyBackBuffer",
      "refraction(refraction)",
      "water(water)",
      "transparency(transparent)",
      "applyShadow(transparent)+",
      "releaseBackBufferCopy",
      "copyBackBuffer",
      "refraction(refraction after copy)",
      "releaseBackBufferCopy",
      "glow",
      "2d.render(0,1)",
  };
  EXPECT_EQ(g_FrameTrace, expected);
}

}  // namespace
