// The ocean drawn on the Soft device at 160 x 120: the processor path's
// picture, checked against the surface grid it drew from (and a golden),
// and the effect's ten techniques resolved and compiled by the driver.

#include <gtest/gtest.h>

#include <cmath>

#include "common/golden_image.h"
#include "mesh_draw_fixture.h"
#include "visual/k3d_ocean.h"

namespace {

constexpr u32 kWidth = 160;
constexpr u32 kHeight = 120;
constexpr u32 kBackground = 0xFF000000u;

class OceanImage : public drawtest::DrawFixture {
 protected:
  OceanImage() : DrawFixture(kWidth, kHeight) {}

  // A point's pixel under the view projection of the last frame.
  bool Project(const K3D_S& d, const MTH_tt_Vector3& p, u32* x, u32* y) const {
    const MTH_tt_Matrix44& m = *d.getViewProjMatrix();
    const f32 cx = p.x * m.m00 + p.y * m.m10 + p.z * m.m20 + m.m30;
    const f32 cy = p.x * m.m01 + p.y * m.m11 + p.z * m.m21 + m.m31;
    const f32 cw = p.x * m.m03 + p.y * m.m13 + p.z * m.m23 + m.m33;
    if (cw <= 0.0f) return false;
    const f32 fx = (cx / cw * 0.5f + 0.5f) * kWidth, fy = (0.5f - cy / cw * 0.5f) * kHeight;
    if (fx < 1.0f || fy < 1.0f || fx >= kWidth - 1.0f || fy >= kHeight - 1.0f) return false;
    *x = static_cast<u32>(fx);
    *y = static_cast<u32>(fy);
    return true;
  }
};

TEST_F(OceanImage, TechniquesCompileAndTheProcessorPathDrawsTheGrid) {
  K3D_S& d = Create(SoftConfig());
  d.SetDefaultColorBack(kBackground);
  sys::SeedRand(3);
  K3D_Ocean ocean;
  ocean.FirstInit();
  ASSERT_EQ(ocean.b_ShadersLinked(), 1u);
  // A small grid well below the default camera (at the origin, looking
  // along y): the water fills the lower half of the picture.
  ocean.b_GPU = 0;
  ocean.b_Animate = 0;
  ocean.u32_GridRes = 32;
  OCN_Export_Struct* exp = ocean.pt_GetExport();
  exp->f_WaterLevel = -6.0f;
  exp->u32_N = 5;
  exp->u32_M = 5;
  ocean.SetExportParams(exp);
  ocean.f_FarFactor = 0.5f;  // the grid reaches 90 units ahead
  ocean.ReInit();
  ocean.ComputeFFT(3.0);
  const gfx::SurfaceImage image = RenderFrame(d, nullptr, nullptr, [&] {
    ocean.st_Camera.st_Matrix = d.mst_ViewInv;
    ocean.Render(nullptr);
  });
  ASSERT_EQ(image.rows, kHeight);
  const OCN_Generator_Struct* sim = ocean.pt_GetSimulation();
  ASSERT_EQ(sim->b_WaterSeen, 1u);
  // Every drawn vertex that lands inside the picture shows water (the
  // vertex colours are grey levels, never the black background); the top
  // row, above the horizon, stays background.
  u32 checked = 0;
  for (u32 r = 1; r + 1 < 32; r += 3)
    for (u32 c = 1; c + 1 < 32; c += 3) {
      u32 x = 0, y = 0;
      if (!Project(d, sim->o_Positions[r * sim->u32_GridWidth + c], &x, &y)) continue;
      ++checked;
      EXPECT_NE(image.pixel(x, y) & 0xFFFFFFu, kBackground & 0xFFFFFFu) << r << "," << c << " at " << x << "," << y;
    }
  EXPECT_GT(checked, 20u);
  for (u32 x = 0; x < kWidth; x += 8) EXPECT_EQ(image.pixel(x, 0) & 0xFFFFFFu, kBackground & 0xFFFFFFu) << x;
  zemtest::ExpectGolden(ZEM_GOLDEN_DIR, "ocean_cpu", image);
}

}  // namespace
