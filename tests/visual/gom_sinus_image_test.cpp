// A band of grid cells waved by the sinus along z, drawn by the basic pass
// on the Soft device at 160 x 120: the picture matches its golden, and the
// test checks itself that the band follows 0.5 sin(1.5 x) and has left its
// flat place where the wave is highest and lowest.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "common/golden_image.h"
#include "gom_image_fixture.h"
#include "visual/geometry/k3d_vertex_format.h"
#include "visual/gom_sinus.h"

namespace {

constexpr u32 kWidth = 160;
constexpr u32 kHeight = 120;
constexpr u32 kBackground = 0xFF403020;        // engine order 0xAABBGGRR
constexpr u32 kBackgroundDevice = 0x00203040;  // as the device shows it
constexpr u32 kColour = 0xFF30C0E0;            // device order

class SinusImage : public gomtest::GomImageFixture {
 protected:
  SinusImage() : GomImageFixture(kWidth, kHeight) {}
};

TEST_F(SinusImage, BandFollowsTheWave) {
  K3D_S& d = Create(SoftConfig());
  d.SetDefaultColorBack(kBackground);
  // The band: x from -2 to 2 in 40 cells, z from -0.1 to 0.1, y = 0.
  constexpr u32 kColumns = 41;
  std::vector<MTH_tt_Vector3> points;
  std::vector<u16> indices;
  for (u32 row = 0; row < 2; ++row)
    for (u32 c = 0; c < kColumns; ++c)
      points.push_back({-2.0f + 0.1f * static_cast<f32>(c), 0.0f, row == 0 ? -0.1f : 0.1f});
  for (u16 c = 0; c + 1u < kColumns; ++c) {
    const u16 a = c, b = static_cast<u16>(c + 1), e = static_cast<u16>(c + kColumns), f = static_cast<u16>(c + 1 + kColumns);
    for (const u16 i : {a, b, f, a, f, e}) indices.push_back(i);
  }
  K3D_geometric* mesh = Keep(
      drawtest::po_MakeMesh(points, std::vector<K3D_geometric_tt_UV_>(points.size(), {0.5f, 0.5f}), {{indices, 0}}));
  auto* sinus = static_cast<GOM_sinus*>(mesh->po_AddGOM(GOM_sinus::kType));
  ASSERT_NE(sinus, nullptr);
  sinus->mu32_Flags = GOM_sinus::kFlagZ;
  sinus->mst_Amplitude = {1.0f, 1.0f, 0.5f};
  sinus->mst_Frequency = {1.0f, 1.0f, 1.5f};
  sinus->mst_Speed = {0.0f, 0.0f, 0.0f};
  mesh->UpdateVertexFormat();

  drawtest::OwnedMaterial material(1);
  auto* basic = material.Add(0, std::make_unique<K3D_material_BasicTex>());
  basic->mpo_Texture = Texture({kColour});
  material.Sub(0).mu16_Flags |= 0x80;  // two-sided
  K3D_VisualInstance* instance = Place(mesh, &material.mo_Material, {0.0f, 6.0f, 0.0f});
  d.mpo_VertexFormats->SetVertexFormat(&instance->mpo_VertexFormat, mesh->mpo_VertexFormat->mu32_Flags | 0x100000);

  K3D_RenderList list;
  list.Add(instance);
  const gfx::SurfaceImage image = DrawFrame(d, &list);
  ASSERT_EQ(image.rows, kHeight);

  auto shows = [&](f32 x, f32 z) {
    f32 px = 0, py = 0;
    Project(d, {x, 6.0f, z}, &px, &py);
    return image.pixel(static_cast<u32>(px), static_cast<u32>(py)) & 0xFFFFFF;
  };
  // The wave's own values: z = 0.5 (sin(1.5 x) + sin 0) at the band's
  // centre line.
  for (const f32 x : {-1.8f, -1.0472f, -0.5f, 0.0f, 0.4f, 1.0472f, 1.7f})
    EXPECT_EQ(shows(x, 0.5f * std::sin(1.5f * x)), kColour & 0xFFFFFF) << x;
  // Where the wave is highest and lowest the flat band's place is empty.
  EXPECT_EQ(shows(1.0472f, 0.0f), kBackgroundDevice);
  EXPECT_EQ(shows(-1.0472f, 0.0f), kBackgroundDevice);
  zemtest::ExpectGolden(ZEM_GOLDEN_DIR, "sinus_waved_band", image);
}

}  // namespace
