// The screen-effect passes over a copy of the back buffer, on the Soft
// device: a refracting quad over a striped backdrop moves the stripes
// behind it and leaves every other pixel as it was; the water pass draws
// each water element four times and composites once.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/golden_image.h"
#include "mesh_draw_fixture.h"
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
  Template(refracting, {0xFFC08000}, 0x10);
  K3D_VisualInstance* glass = Quad(&refracting.mo_Material, 5.0f, 1.0f, 0.5f, 0.5f);
  EXPECT_EQ(glass->u32_GetRenderMask() & 0x10, 0x10u);
  g_ScreenTrace.clear();
  const K3D_tdpfn_Trace before = K3D_SetTrace(RecordScreen);
  const gfx::SurfaceImage image = RenderFrame(d);
  K3D_SetTrace(before);
  EXPECT_EQ(g_ScreenTrace, std::vector<std::string>{"refraction.composite"});

  f32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  Project(d, {-1.0f, 5.0f, 1.0f}, &x0, &y0);
  Project(d, {1.0f, 5.0f, -1.0f}, &x1, &y1);
  const i32 shift = static_cast<i32>(std::lround((0xC0 - 0x80) / 255.0 * 0.1 * kWidth));
  u32 outsideChanged = 0, insideMoved = 0, insideChecked = 0;
  for (u32 y = 0; y < kHeight; ++y)
    for (u32 x = 0; x < kWidth; ++x) {
      const f32 fx = static_cast<f32>(x) + 0.5f, fy = static_cast<f32>(y) + 0.5f;
      const bool outside = fx < x0 - 1.0f || fx > x1 + 1.0f || fy < y0 - 1.0f || fy > y1 + 1.0f;
      const bool inside = fx > x0 + 1.0f && fx < x1 - 1.0f && fy > y0 + 1.0f && fy < y1 - 1.0f;
      const u32 p = image.pixel(x, y) & 0xFFFFFF;
      if (outside && p != (plain.pixel(x, y) & 0xFFFFFF)) ++outsideChanged;
      const i32 from = static_cast<i32>(x) + shift;
      if (inside && from >= 0 && from < static_cast<i32>(kWidth)) {
        ++insideChecked;
        if (p == (plain.pixel(static_cast<u32>(from), y) & 0xFFFFFF)) ++insideMoved;
      }
    }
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
  Template(water, {0xFF8080FF}, K3D_kPassWaterElements);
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

}  // namespace
