// The sprite effect on the Soft device: a quad drawn with a sprite template
// in the transparency pass shows its texel times the sprite colour, and
// the blend technique mixes the second texture over the first.

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "mesh_draw_fixture.h"
#include "visual/k3d_material_sprite.h"

namespace {

constexpr u32 kWidth = 64;
constexpr u32 kHeight = 48;

class SpriteImage : public drawtest::DrawFixture {
 protected:
  SpriteImage() : DrawFixture(kWidth, kHeight) {}

  // The centre pixel of a camera-facing quad drawn with the template.
  u32 u32_Centre(K3D_S& d, std::unique_ptr<K3D_material_SimpleSprite> sprite) {
    auto* t = mo_Material.Add(0, std::move(sprite));
    t->mu32_RenderMask = 0x8;
    mo_Material.Sub(0).mu32_RenderMask = 0x8;
    mo_Material.Sub(0).mu16_Flags |= 0x80;
    std::vector<MTH_tt_Vector3> points = {{-4, 0, -4}, {4, 0, -4}, {4, 0, 4}, {-4, 0, 4}};
    std::vector<K3D_geometric_tt_UV_> uvs = {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}};
    std::vector<drawtest::MeshElementDesc> parts = {{{0, 1, 2, 0, 2, 3}, 0}};
    K3D_VisualInstance* q =
        Place(Keep(drawtest::po_MakeMesh(points, uvs, parts)), &mo_Material.mo_Material, {0.0f, 5.0f, 0.0f});
    q->ComputeRenderMask();
    const u16 sector = 0;
    K3D_Scene::RegisterInstanceVisibility(q, &sector, 1);
    const gfx::SurfaceImage image = RenderFrame(d);
    return image.rows == kHeight ? image.pixel(kWidth / 2, kHeight / 2) & 0xFFFFFF : 0u;
  }

  drawtest::OwnedMaterial mo_Material{1};
};

void ExpectNear(u32 got, u32 want) {
  for (u32 shift = 0; shift < 24; shift += 8) {
    const int diff = static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF);
    EXPECT_LE(std::abs(diff), 2) << std::hex << "got " << got << " want " << want;
  }
}

TEST_F(SpriteImage, TexelTimesColour) {
  K3D_S& d = Create(SoftConfig());
  auto sprite = std::make_unique<K3D_material_SimpleSprite>();
  sprite->mpo_Texture = Texture({0xFF804020});
  sprite->mu32_BlendMode = 0;
  sprite->maf32_Colour[0] = 0.5f;
  // Red 0x80 halved; green and blue as they are.
  ExpectNear(u32_Centre(d, std::move(sprite)), 0x404020);
}

TEST_F(SpriteImage, BlendTechniqueMixesTheSecondTextureByItsAlpha) {
  K3D_S& d = Create(SoftConfig());
  auto blend = std::make_unique<K3D_material_SimpleSprite>();
  blend->mpo_Texture = Texture({0xFF804020});
  blend->mpo_SecondTexture = Texture({0x80FFFFFF});
  blend->mb_HasSecondTexture = 1;
  blend->mu32_TechniqueSelector = 1;
  blend->mu32_BlendMode = 0;
  // White mixed in by the second texture's alpha (0x80 / 255).
  const f32 a = 128.0f / 255.0f;
  auto mix = [a](u32 c) { return static_cast<u32>(static_cast<f32>(c) * (1.0f - a) + 255.0f * a + 0.5f); };
  ExpectNear(u32_Centre(d, std::move(blend)), mix(0x80) << 16 | mix(0x40) << 8 | mix(0x20));
}

}  // namespace
