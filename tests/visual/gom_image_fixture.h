// What the geometry-modifier pictures share: a Soft-device display of a
// given size with the modifier kinds registered, one list drawn by the
// basic pass as a whole frame, and a point's pixel under that frame's view
// projection.
#pragma once

#include "display_fixture.h"
#include "mesh_draw_fixture.h"
#include "visual/gom_registry.h"

namespace gomtest {

class GomImageFixture : public drawtest::DrawFixture {
 protected:
  GomImageFixture(u32 width, u32 height) : DrawFixture(width, height), mu32_Width(width), mu32_Height(height) {}
  void SetUp() override {
    DrawFixture::SetUp();
    GOM::RegisterAll();
  }
  void TearDown() override {
    DrawFixture::TearDown();
    GOM::UnRegisterAll();
  }
  // One frame drawing the list with the basic pass; the presented picture.
  gfx::SurfaceImage DrawFrame(K3D_S& d, K3D_RenderList* list) { return RenderFrame(d, d.mpo_RendererBasic, list); }
  // A point's pixel under the view projection of the last frame.
  void Project(const K3D_S& d, const MTH_tt_Vector3& p, f32* x, f32* y) const {
    const MTH_tt_Matrix44& m = *d.getViewProjMatrix();
    const f32 cx = p.x * m.m00 + p.y * m.m10 + p.z * m.m20 + m.m30;
    const f32 cy = p.x * m.m01 + p.y * m.m11 + p.z * m.m21 + m.m31;
    const f32 cw = p.x * m.m03 + p.y * m.m13 + p.z * m.m23 + m.m33;
    *x = (cx / cw * 0.5f + 0.5f) * static_cast<f32>(mu32_Width);
    *y = (0.5f - cy / cw * 0.5f) * static_cast<f32>(mu32_Height);
  }

  u32 mu32_Width;
  u32 mu32_Height;
};

}  // namespace gomtest
