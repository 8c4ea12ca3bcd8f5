// The scene's 2D list drawn by the display's 2D step on the Soft device: an
// instance in the list (and in no sector) shows over the scene, placed by
// the projection of a 1.2-radian field of vision and an identity view;
// taken out of the list it shows no more.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "mesh_draw_fixture.h"

namespace {

constexpr u32 kWidth = 160;
constexpr u32 kHeight = 120;
constexpr u32 kBackground = 0xFF403020;          // engine order (0xAABBGGRR)
constexpr u32 kBackgroundDevice = 0x00203040;    // as the device shows it
constexpr u32 kTexel = 0xFF20C040;               // device order

class SceneTwoDList : public drawtest::DrawFixture {
 protected:
  SceneTwoDList() : DrawFixture(kWidth, kHeight) {}

  // The pixel where the list's projection shows a camera-space point.
  static void Project(const MTH_tt_Matrix44& m, const MTH_tt_Vector3& p, f32* x, f32* y) {
    const f32 cx = p.x * m.m00 + p.y * m.m10 + p.z * m.m20 + m.m30;
    const f32 cy = p.x * m.m01 + p.y * m.m11 + p.z * m.m21 + m.m31;
    const f32 cw = p.x * m.m03 + p.y * m.m13 + p.z * m.m23 + m.m33;
    *x = (cx / cw * 0.5f + 0.5f) * static_cast<f32>(kWidth);
    *y = (0.5f - cy / cw * 0.5f) * static_cast<f32>(kHeight);
  }
};

TEST_F(SceneTwoDList, AnInstanceInTheListIsDrawnWithTheListsProjection) {
  K3D_S& d = Create(SoftConfig());
  d.SetDefaultColorBack(kBackground);
  drawtest::OwnedMaterial material(1);
  auto* basic = material.Add(0, std::make_unique<K3D_material_BasicTex>());
  basic->mpo_Texture = Texture({kTexel});
  material.Sub(0).mu16_Flags |= 0x80;  // two-sided
  // A cube of half size 1, 6 units along the sight of the identity view.
  K3D_geometric* mesh =
      drawtest::po_MakeFaceCube(1.0f, [](u32) { return K3D_geometric_tt_UV_{0.5f, 0.5f}; }, false);
  K3D_VisualInstance* cube = Place(Keep(mesh), &material.mo_Material, {0.0f, 0.0f, 6.0f});
  d.mo_Visibility.RegisterInstance2D(cube);
  const gfx::SurfaceImage image = RenderFrame(d);

  // The list's projection, worked out as the 2D step does after the frame
  // (same viewport): field of vision 1.2, the camera's own one kept.
  const f32 fieldOfVision = d.mo_Camera.f32_GetFieldOfVision();
  d.mo_Camera.SetFieldOfVision(1.2f);
  MTH_tt_Matrix44 proj, withoutScissor;
  d.ComputeProjectionMatrix(&proj, &withoutScissor, K3D_kProjectionPerspective);
  d.mo_Camera.SetFieldOfVision(fieldOfVision);
  // The near face (z = 5) covers its projected square; nothing shows beyond
  // the projection of the eight corners.
  f32 ax = 0, ay = 0, bx = 0, by = 0;
  Project(proj, {-1.0f, 1.0f, 5.0f}, &ax, &ay);
  Project(proj, {1.0f, -1.0f, 5.0f}, &bx, &by);
  ASSERT_GT(bx - ax, 10.0f);
  u32 inside = 0, wrongInside = 0, wrongOutside = 0;
  for (u32 y = 0; y < kHeight; ++y)
    for (u32 x = 0; x < kWidth; ++x) {
      const f32 px = static_cast<f32>(x) + 0.5f, py = static_cast<f32>(y) + 0.5f;
      const u32 p = image.pixel(x, y) & 0xFFFFFF;
      if (px > ax + 1 && px < bx - 1 && py > ay + 1 && py < by - 1) {
        ++inside;
        wrongInside += p != (kTexel & 0xFFFFFF) ? 1u : 0u;
      }
      if (px < ax - 1 || px > bx + 1 || py < ay - 1 || py > by + 1) wrongOutside += p != kBackgroundDevice ? 1u : 0u;
    }
  EXPECT_GT(inside, 100u);
  EXPECT_EQ(wrongInside, 0u);
  EXPECT_EQ(wrongOutside, 0u);

  d.mo_Visibility.UnregisterInstance2D(cube);
  const gfx::SurfaceImage after = RenderFrame(d);
  u32 shown = 0;
  for (u32 y = 0; y < kHeight; ++y)
    for (u32 x = 0; x < kWidth; ++x) shown += (after.pixel(x, y) & 0xFFFFFF) != kBackgroundDevice ? 1u : 0u;
  EXPECT_EQ(shown, 0u);
}

}  // namespace
