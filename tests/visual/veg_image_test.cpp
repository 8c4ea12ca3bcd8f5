// A vegetation patch over a flat mesh, drawn by the basic pass on the Soft
// device at 160 x 120: sprite-grass blades facing the camera stand on every
// vertex of the mesh. The picture matches its golden, and the test checks
// itself that each blade of the nearest and the farthest rows shows where
// its quad stands and that the space above the farthest row stays empty.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/golden_image.h"
#include "gom_image_fixture.h"
#include "math/bv/bv_boxes.h"
#include "veg_fixture.h"
#include "visual/k3d_material.h"
#include "visual/k3d_render_list.h"
#include "visual/k3d_veg.h"

namespace {

constexpr u32 kWidth = 160;
constexpr u32 kHeight = 120;
constexpr u32 kBackground = 0xFF403020;        // engine order 0xAABBGGRR
constexpr u32 kBackgroundDevice = 0x00203040;  // as the device shows it
constexpr u32 kColour = 0xFF30C0E0;            // device order

class VegImage : public gomtest::GomImageFixture {
 protected:
  VegImage() : GomImageFixture(kWidth, kHeight) {}
};

TEST_F(VegImage, PatchOverAMesh) {
  K3D_S& d = Create(SoftConfig());
  d.SetDefaultColorBack(kBackground);
  // The support: 5 x 5 vertices 0.5 apart in the plane z = 0, placed so
  // that it spans x from -1 to 1 and y from 6 to 8, 2.5 below the camera.
  K3D_geometric* grid = Keep(vegtest::po_MakeGrid(4, 0.5f));
  grid->mpo_BoundingVolume = new BV_OOBox(MTH_tt_Vector3{0.0f, 0.0f, 0.0f}, MTH_tt_Vector3{2.0f, 2.0f, 0.0f});
  const MTH_tt_Vector3 place{-1.0f, 6.0f, -2.5f};

  drawtest::OwnedMaterial material(1);
  auto* basic = material.Add(0, std::make_unique<K3D_material_BasicTex>());
  basic->mpo_Texture = Texture({kColour});
  material.Sub(0).mu16_Flags |= 0x80;  // two-sided

  K3D_veg veg;
  veg.mpo_RootVisual = grid;
  veg.mo_Instance.mpo_Material = &material.mo_Material;
  veg.mo_Instance.mf32_CullDistance = 100.0f;
  veg.mf32_FlutterAmplitude = 0.0f;
  MTH_tt_TrMatrix m{};
  MTH_TrMatrixSetIdentity(&m);
  m.t_Translation = place;
  veg.mo_Instance.SetMatrix(m);
  veg.CreateUnits(1);
  K3D_VegUnit& unit = *veg.mapo_Units[0];
  constexpr f32 kSize = 0.15f;
  unit.mu32_Flags = K3D_kVegSprite | K3D_kVegPart1 | K3D_kVegBands;  // one quad facing -y per point
  unit.mf32_Size = kSize;
  unit.mu32_Colour = 0xFFFFFFFF;
  unit.mo_Generator.mu32_Mode = 1;
  unit.mo_Generator.mf32_Density = 1.0f;
  veg.AfterLoading(nullptr);
  veg.mo_Instance.UpdateInternalDrawMask();

  K3D_RenderList list;
  list.Add(&veg.mo_Instance);
  const gfx::SurfaceImage image = DrawFrame(d, &list);
  ASSERT_EQ(image.rows, kHeight);
  ASSERT_EQ(unit.mu32_VertexCount, 25u * 4u);

  auto shows = [&](f32 x, f32 y, f32 z) {
    f32 px = 0, py = 0;
    Project(d, {x, y, z}, &px, &py);
    return image.pixel(static_cast<u32>(px), static_cast<u32>(py)) & 0xFFFFFF;
  };
  // A blade rises from about 0.47 size to about 2.9 sizes above its point
  // (the packed normal is 0.9375 long) and is two sizes wide.
  for (u32 i = 0; i < 5; ++i) {
    const f32 x = place.x + 0.5f * static_cast<f32>(i);
    SCOPED_TRACE(i);
    EXPECT_EQ(shows(x, place.y, place.z + 1.5f * kSize), kColour & 0xFFFFFF);
    EXPECT_EQ(shows(x, place.y + 2.0f, place.z + 1.5f * kSize), kColour & 0xFFFFFF);
    EXPECT_EQ(shows(x, place.y + 2.0f, place.z + 5.0f * kSize), kBackgroundDevice);
  }
  veg.mo_Instance.mpo_Material = nullptr;
  zemtest::ExpectGolden(ZEM_GOLDEN_DIR, "vegetation_patch", image);
}

}  // namespace
