// The ocean drawn on the Soft device at 160 x 120: the effect's ten
// techniques resolved and compiled by the driver, and the processor path's
// one strip draw over the grid.

#include <gtest/gtest.h>

#include "platform/sys/random.h"
#include "mesh_draw_fixture.h"
#include "visual/k3d_ocean.h"

namespace {

constexpr u32 kWidth = 160;  // the size of the pictures of the two paths
constexpr u32 kHeight = 120;
constexpr u32 kBackground = 0xFF000000u;
// A perspective of half-angle tangents 1 and 0.75 (the camera's), depth 1
// to 1000 (rows of row vectors).
constexpr f32 kFar = 1000.0f, kNear = 1.0f;
const MTH_tt_Matrix44 kProj = {1, 0, 0, 0, 0, 1.0f / 0.75f, 0, 0, 0, 0, kFar / (kFar - kNear), 1,
                               0, 0, -kNear * kFar / (kFar - kNear), 0};

class OceanImage : public drawtest::DrawFixture {
 protected:
  OceanImage() : DrawFixture(kWidth, kHeight) {}
};

TEST_F(OceanImage, TechniquesCompileAndTheProcessorPathDrawsTheGrid) {
  K3D_S& d = Create(SoftConfig());
  d.SetDefaultColorBack(kBackground);
  sys::SeedRand(3);
  K3D_Ocean ocean;
  ocean.FirstInit();
  ASSERT_EQ(ocean.b_ShadersLinked(), 1u);
  // A small grid 30 units below the camera (at the origin, looking along y).
  ocean.b_GPU = 0;
  ocean.b_Animate = 0;
  ocean.u32_GridRes = 32;
  OCN_Export_Struct* exp = ocean.pt_GetExport();
  exp->f_WaterLevel = -30.0f;
  exp->u32_N = 5;
  exp->u32_M = 5;
  ocean.SetExportParams(exp);
  ocean.f_FarFactor = 1.0f;  // the grid reaches 180 units ahead
  ocean.ReInit();
  ocean.ComputeFFT(3.0);
  // One frame: the ocean drawn alone over the cleared picture.
  ASSERT_EQ(d.b_PrepareFrame(0), 1u);
  d.Render_BeginScene();
  d.AssignViewport(0.0f, 0.0f, 1.0f, 1.0f);
  d.BeforeFrame();
  d.Clear(K3D_kClearColor | K3D_kClearDepth, kBackground);
  // The camera: at the origin, x right, z up, looking along y.
  ocean.st_Camera.st_Matrix = {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
  d.mst_Proj = kProj;
  const u32 before = Now();
  ocean.Render(nullptr);
  const std::vector<gfx::TraceEvent> draws = Since(before, gfx::Op::DrawIndexedPrimitive);
  ASSERT_EQ(draws.size(), 1u);
  d.AfterFrame();
  d.Render_EndScene();
  d.Render_Flip();
  const gfx::SurfaceImage image = Presented();
  ASSERT_EQ(image.rows, kHeight);
  // One strip over the 32 x 32 vertices: 2 n^2 - 6 triangles.
  EXPECT_EQ(draws[0].ints[3], 32 * 32);
  EXPECT_EQ(draws[0].ints[5], 2 * 32 * 32 - 6);
  EXPECT_EQ(ocean.pt_GetSimulation()->b_WaterSeen, 1u);
}

}  // namespace
