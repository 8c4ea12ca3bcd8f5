// Trails drawn through the display: one indexed draw per trail, of the
// triangles and vertices the fill counted, and nothing for a trail without
// capacity or a hidden ribbon trail.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "base/timer/tim_frame_timer.h"
#include "modifiers/effects/trg_modifier.h"
#include "visual/mesh_draw_fixture.h"

namespace {

class TrailDraw : public drawtest::DrawFixture {
 protected:
  void TearDown() override {
    for (auto& t : mo_Trails) t->mo_Renderer.mo_Instance.mpo_Material = nullptr;  // the test's material
    mo_Trails.clear();
    DrawFixture::TearDown();
  }
  template <class Configure>
  TRG* Trail(u32 mode, K3D_material* material, Configure configure) {
    mo_Trails.push_back(std::make_unique<TRG>());
    TRG* t = mo_Trails.back().get();
    t->SetMode(mode);
    configure(*t);
    t->mo_Renderer.mo_Instance.mpo_Material = material;
    t->Reinit();
    t->mo_Renderer.mo_Instance.UpdateInternalDrawMask();
    return t;
  }
  // The indexed draws of one Render of the trail: {vertices, first index,
  // triangles} each.
  std::vector<std::array<i64, 3>> Draw(K3D_S& d, TRG* t) {
    const u32 before = Now();
    d.mpo_CurrentPass = d.mpo_RendererBasic;
    t->mo_Renderer.Render(&t->mo_Renderer.mo_Instance);
    d.mpo_CurrentPass = nullptr;
    std::vector<std::array<i64, 3>> draws;
    for (const gfx::TraceEvent& e : Since(before, gfx::Op::DrawIndexedPrimitive)) draws.push_back({e.ints[3], e.ints[4], e.ints[5]});
    return draws;
  }
  std::vector<std::unique_ptr<TRG>> mo_Trails;
};

TEST_F(TrailDraw, EachModeDrawsWhatItsFillCounted) {
  K3D_S& d = Create();
  drawtest::OwnedMaterial material(1);
  material.Add(0, std::make_unique<K3D_material_BasicTex>());
  TIM_gf_DT = 1.0f / 60.0f;

  // Rectangles: the static index buffer, two triangles each.
  TRG* rects = Trail(TRG_kModeRectangles, &material.mo_Material, [](TRG& t) { t.pt_Rectangles()->u32_Capacity = 8; });
  rects->ApplyAlways();
  for (int i = 0; i < 3; ++i) rects->Rect_Create();
  auto draws = Draw(d, rects);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0][0], 12);
  EXPECT_EQ(draws[0][1], 0);
  EXPECT_EQ(draws[0][2], 6);

  // Skid marks: two strips of two points, from the shared index ring.
  TRG* skid = Trail(TRG_kModeSkidmarks, &material.mo_Material, [](TRG& t) { t.pt_Skid()->u32_Capacity = 8; });
  for (const auto& [x, command] : {std::pair{0.0f, 1}, {2.0f, -1}, {2.0f, 0}, {5.0f, 1}, {7.0f, -1}}) {
    MTH_tt_Vector3 at = {x, 0, 0};
    skid->IFVSetv(20, &at);
    skid->IFVSeti(21, command);
    skid->Skid_Update();
  }
  draws = Draw(d, skid);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0][0], 8);
  EXPECT_EQ(draws[0][2], 4);

  // Ribbons: one of two hidden, then the hidden word.
  TRG* ribbons = Trail(TRG_kModeXMen, &material.mo_Material, [](TRG& t) { t.b_XMen_AllocRibbons(2); });
  for (int i = 0; i < 3; ++i) ribbons->ApplyAlways();
  ribbons->IFVSeti(4, 0xFF00FF00);
  TRG_tt_XMenData& x = *ribbons->pt_XMen();
  x.pst_Ribbons[0].u32_State = TRG_kBoneHidden;
  draws = Draw(d, ribbons);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0][0], 16);  // 2 x 2^3
  EXPECT_EQ(draws[0][2], 14);
  ribbons->IFVSeti(30, 1);
  EXPECT_TRUE(Draw(d, ribbons).empty());
}

TEST_F(TrailDraw, CapacityZeroTouchesNothing) {
  K3D_S& d = Create();
  drawtest::OwnedMaterial material(1);
  material.Add(0, std::make_unique<K3D_material_BasicTex>());
  for (const u32 mode : {TRG_kModeRectangles, TRG_kModeSkidmarks}) {
    TRG* t = Trail(mode, &material.mo_Material, [](TRG&) {});
    const u32 before = Now();
    EXPECT_TRUE(Draw(d, t).empty()) << mode;
    EXPECT_TRUE(Trace().since(before).empty()) << mode;
  }
}

}  // namespace
