// A two-layer multi-texture template drawn over a quad by the software
// device: the golden image, backed by the colour each pixel must have from
// the two textures, the layer colours and the over blend of layer 1.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/golden_image.h"
#include "display_fixture.h"
#include "driver/grd_driver.h"
#include "driver/grd_texture.h"
#include "texture_readback.h"
#include "visual/k3d_material_multitex.h"
#include "visual/k3d_render_context.h"
#include "visual/k3d_render_target.h"
#include "visual/materials/k3d_texture.h"

namespace {

constexpr u32 kSize = 32;
constexpr u32 kTexels = 16;

class MultiTexOnSoft : public k3dtest::DisplayFixture {
 protected:
  MultiTexOnSoft() : DisplayFixture(kSize, kSize) {}
};

// A 16 x 16 texture of one colour (device order B, G, R, A).
void MakeUniformTexture(K3D_texture* texture, const u8 bgra[4]) {
  texture->mu16_Width = texture->mu16_Height = kTexels;
  texture->mpo_DeviceTexture = GRD_po_CreateTexture(kTexels, kTexels, 0, 1, GRD_kTexture_DeviceTexture);
  ASSERT_NE(texture->mpo_DeviceTexture, nullptr);
  GRD_tt_TextureLockInfo lock(0, 0, 0);
  ASSERT_NE(texture->mpo_DeviceTexture->b_Lock(&lock), 0u);
  for (u32 y = 0; y < kTexels; ++y)
    for (u32 x = 0; x < kTexels; ++x) std::memcpy(static_cast<u8*>(lock.p_Data) + y * lock.u32_Pitch + x * 4, bgra, 4);
  texture->mpo_DeviceTexture->Unlock(lock);
}

void Release(K3D_texture* t) {
  GRD_gpo_Driver->ForgetTexture(t->mpo_DeviceTexture);
  t->mpo_DeviceTexture->Release();
  t->mpo_DeviceTexture = nullptr;
}

TEST_F(MultiTexOnSoft, TwoLayersOverAQuad) {
  K3D_S& d = Create(SoftConfig());
  K3D_texture base;
  const std::vector<u8> pattern = k3dtest::MakePatternTexture(&base);
  ASSERT_FALSE(pattern.empty());
  K3D_texture over;
  const u8 overTexel[4] = {0x60, 0xC0, 0x20, 0xFF};
  MakeUniformTexture(&over, overTexel);

  K3D_material_WiiMultiTex t(2);
  t.mast_Layers[0].u32_Flags |= K3D_kLayerBaseTexture;
  t.mast_Layers[0].po_BaseTexture = &base;
  t.mast_Layers[0].u32_Colour = 0xFFFFFFFF;
  t.mast_Layers[1].u32_Flags |= K3D_kLayerEnabled | K3D_kLayerBaseTexture;
  t.mast_Layers[1].po_BaseTexture = &over;
  t.mast_Layers[1].u32_Colour = 0x80FFFFFF;  // alpha 128
  t.mast_Layers[1].u8_BlendMode = 1;
  d.SetDrawCurrentMask(0x20);

  K3D_texture* target = nullptr;
  target = d.mpo_RenderTargets->po_GetRenderTarget("multitex", 0, kSize, kSize, 0, 0x10800, &target);
  ASSERT_NE(target, nullptr);
  d.Render_BeginScene();
  K3D_RenderContext* context = d.RenderContext_pt_Alloc();
  ASSERT_NE(context, nullptr);
  context->SetColorBuffer(0, target, 0, 0);
  d.RenderContext_Set();
  d.SetCullMode(0, 0);  // the quad's winding flips on its way to clip space
  t.BeforeDraw();
  // The display quad's [0, 1] positions (y down) to clip space, as the
  // columns of the world-view-projection the effect reads.
  const f32 toClip[16] = {2, 0, 0, -1, 0, -2, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1};
  GRD_gpo_Driver->SetVertexShaderConstantF(94, toClip, 4);
  d.DrawFullScreenQuad();
  const std::vector<gfx::DrawRecord> draws = Trace().draws();
  ASSERT_FALSE(draws.empty());
  EXPECT_FALSE(draws.back().skipped);
  t.AfterDraw();
  d.RenderContext_UnsetAndPop();
  d.Render_EndScene();
  const std::vector<u8> drawn = k3dtest::ReadTarget(target->mpo_DeviceTexture, kSize, kSize);
  ASSERT_EQ(drawn.size(), kSize * kSize * 4u);

  // Pixel (x, y) shows texel (x / 2, y / 2) of the base, with layer 1's
  // colour laid over it at alpha 128 / 255.
  const f32 a = 128.0f / 255.0f;
  u32 wrong = 0;
  for (u32 y = 0; y < kSize; ++y)
    for (u32 x = 0; x < kSize; ++x) {
      const u8* texel = &pattern[((y / 2) * kTexels + x / 2) * 4];
      const u8* pixel = &drawn[(y * kSize + x) * 4];
      for (u32 c = 0; c < 3; ++c) {
        const f32 want = (static_cast<f32>(texel[c]) * (1.0f - a) + static_cast<f32>(overTexel[c]) * a);
        if (std::fabs(static_cast<f32>(pixel[c]) - want) > 1.0f) ++wrong;
      }
    }
  EXPECT_EQ(wrong, 0u) << "channels off the computed blend";

  zemtest::ExpectGoldenArgb(ZEM_GOLDEN_DIR, "multitex_two_layers", kSize, kSize, drawn);
  Release(&base);
  Release(&over);
}

}  // namespace
