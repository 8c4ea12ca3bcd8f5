// The glow pass on the Soft device: a glowing quad is blurred in halving
// steps down to one texel, and a glow list with nothing glowing skips the
// blur.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/golden_image.h"
#include "mesh_draw_fixture.h"
#include "visual/k3d_glow.h"
#include "visual/k3d_trace.h"

namespace {

constexpr u32 kWidth = 160;
constexpr u32 kHeight = 120;

std::vector<std::string> g_GlowTrace;
void RecordGlow(const char* entry) {
  const std::string e = entry;
  if (e.rfind("glow.", 0) == 0) g_GlowTrace.push_back(e);
}

class GlowImage : public drawtest::DrawFixture {
 protected:
  GlowImage() : DrawFixture(kWidth, kHeight) {}

  // A quad of half size h facing the camera 6 ahead, textured with one
  // colour; its template's render mask as given.
  K3D_VisualInstance* Quad(drawtest::OwnedMaterial& material, u32 renderMask, f32 h = 0.5f) {
    auto* basic = material.Add(0, std::make_unique<K3D_material_BasicTex>());
    basic->mpo_Texture = Texture({0xFFFFFFFF});
    basic->mu32_RenderMask = renderMask;
    material.Sub(0).mu32_RenderMask = renderMask;
    material.Sub(0).mu16_Flags |= 0x80;
    K3D_geometric* mesh = drawtest::po_MakeMesh({{-h, 0.0f, -h}, {h, 0.0f, -h}, {h, 0.0f, h}, {-h, 0.0f, h}},
                                                std::vector<K3D_geometric_tt_UV_>(4, K3D_geometric_tt_UV_{0.5f, 0.5f}),
                                                {{{0, 1, 2, 0, 2, 3}, 0}});
    return Place(Keep(mesh), &material.mo_Material, {0.0f, 6.0f, 0.0f});
  }

  // A display over the background 0x101010 with the full-screen glow
  // (spread 1: a first step of 0.05 of the screen) and a glowing quad of
  // half size h.
  K3D_S& GlowScene(drawtest::OwnedMaterial& material, f32 intensity, f32 h) {
    K3D_S& d = Create(SoftConfig());
    d.SetDefaultColorBack(0xFF101010);
    const K3D_tt_WiiGlow glow = {1, 0, 1.0f, intensity};
    d.SetWiiGlowParams(&glow);
    K3D_VisualInstance* quad = Quad(material, 0x2000 | K3D_kPassGlowElements, h);
    quad->ComputeRenderMask();
    EXPECT_NE(quad->u32_GetRenderMask() & K3D_kPassGlowElements, 0u);
    const u16 sector = 0;
    K3D_Scene::RegisterInstanceVisibility(quad, &sector, 1);
    return d;
  }
};

TEST_F(GlowImage, GlowingQuadIsBlurredDownToOneTexel) {
  drawtest::OwnedMaterial material(1);
  K3D_S& d = GlowScene(material, 1.0f, 0.5f);

  g_GlowTrace.clear();
  const K3D_tdpfn_Trace before = K3D_SetTrace(RecordGlow);
  const gfx::SurfaceImage image = RenderFrame(d);
  K3D_SetTrace(before);
  ASSERT_EQ(image.rows, kHeight);
  // Steps 0.05, 0.025 and 0.0125 of the screen; 0.00625 is one texel.
  EXPECT_EQ(g_GlowTrace, (std::vector<std::string>{"glow.depthBias(0,0)", "glow.blur(3)"}));
  // The composite adds a halo: a pixel a few texels beside the white quad
  // (0xFFFFFF over the background 0x101010) brighter than the background,
  // one far from it untouched.
  u32 quadLeft = kWidth, quadTop = kHeight;
  for (u32 y = 0; y < kHeight; ++y)
    for (u32 x = 0; x < kWidth; ++x)
      if ((image.pixel(x, y) & 0xFFFFFFu) == 0xFFFFFFu) quadLeft = std::min(quadLeft, x), quadTop = std::min(quadTop, y);
  ASSERT_LT(quadLeft, kWidth);
  ASSERT_GE(quadLeft, 4u);
  const u32 beside = image.pixel(quadLeft - 3, quadTop + 2) & 0xFFu, far = image.pixel(2, 2) & 0xFFu;
  EXPECT_GT(beside, 0x10u) << "no halo beside the quad";
  EXPECT_EQ(far, 0x10u);
  zemtest::ExpectGolden(ZEM_GOLDEN_DIR, "glow_blur_chain", image);
}

TEST_F(GlowImage, ListWithNothingGlowingOnlyRestoresTheContext) {
  K3D_S& d = Create(SoftConfig());
  const K3D_tt_WiiGlow glow = {1, 0, 1.0f, 1.0f};
  d.SetWiiGlowParams(&glow);
  drawtest::OwnedMaterial material(1);
  K3D_VisualInstance* quad = Quad(material, 0x2000);  // no 0x20 template
  K3D_RenderList list;
  list.Add(quad);
  auto* pass = dynamic_cast<K3D_renderer_WiiGlow*>(d.mpo_RendererGlow);
  ASSERT_NE(pass, nullptr);
  g_GlowTrace.clear();
  const K3D_tdpfn_Trace before = K3D_SetTrace(RecordGlow);
  RenderFrame(d, nullptr, nullptr, [&] {
    pass->mu32_FullScreen = 1;
    pass->Render(&list);
    pass->mu32_FullScreen = 0;
    pass->Render(&list);
  });
  K3D_SetTrace(before);
  // Full screen: one target for the list; per instance: one each. Nothing
  // drew, so no blur; the biases go back to 0 after each list.
  EXPECT_EQ(g_GlowTrace, (std::vector<std::string>{"glow.depthBias(0,0)", "glow.restore", "glow.restore",
                                                   "glow.depthBias(0,0)"}));
}

}  // namespace
