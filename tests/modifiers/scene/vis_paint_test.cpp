// Paint and brush items of the visual modifier: the group of at most four
// items, texture coordinates of a point on a triangle, the nearest item,
// and the codes of missing templates, textures and items.

#include <gtest/gtest.h>

#include <memory>

#include "base/loader/loa_loader.h"
#include "modifiers/scene/vis_modifier.h"
#include "modifiers/scene/vis_paint.h"
#include "scene_record_test.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_material.h"
#include "visual/k3d_material_brush.h"
#include "visual/k3d_material_paint.h"
#include "visual/materials/k3d_texture.h"

namespace {

constexpr u32 kTextureKey = 0x0C00AA01;
constexpr u32 kUnknownKey = 0x0C00AA02;

// One triangle (0, 0, 0), (2, 0, 0), (0, 2, 0) with texture coordinates
// (0.1, 0.2), (0.9, 0.2), (0.1, 0.8), over a material of one sub-material
// holding the given templates.
class VisPaint : public scenetest::RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    for (const MTH_tt_Vector3& p : {MTH_tt_Vector3{0, 0, 0}, MTH_tt_Vector3{2, 0, 0}, MTH_tt_Vector3{0, 2, 0}})
      mo_Mesh.b_AddPoint(p);
    mo_Mesh.AddUV(0.1f, 0.2f, 0);
    mo_Mesh.AddUV(0.9f, 0.2f, 0);
    mo_Mesh.AddUV(0.1f, 0.8f, 0);
    const u32 triangle[3] = {0, 1, 2};
    mo_Mesh.b_AddElement(triangle, 1, 0);
    for (u16 k = 0; k < 3; ++k) mo_Mesh.mo_Elements[0].mo_Triangles[0].au16_UVs[k] = k;
    LOA_AddAddress(kTextureKey, &mo_Texture);
    LOA_AddRefToAddress(&mo_Texture, 100);  // the items' references never free it
  }
  void TearDown() override {
    mo_Vis.PaintRemoveAllItems();
    mo_Vis.mo_Instance.mpo_Visual = mo_Vis.mo_Instance.mpo_CurrentVisual = nullptr;
    mo_Vis.mo_Instance.mpo_Material = nullptr;
    RecordTest::TearDown();
  }
  void Use(bool paint, bool brush) {
    mo_Material.AllocSub(1);
    if (paint) mo_Material.po_GetSub(0)->mo_Templates.emplace_back(new K3D_material_WiiPaint);
    if (brush) mo_Material.po_GetSub(0)->mo_Templates.emplace_back(new K3D_material_WiiBrush);
    mo_Vis.mo_Instance.mpo_Visual = mo_Vis.mo_Instance.mpo_CurrentVisual = &mo_Mesh;
    mo_Vis.mo_Instance.mpo_Material = &mo_Material;
  }
  i32 Add(f32 s, f32 t) {
    MTH_tt_Vector3 uv{0.5f, 0.5f, 0}, size{1, 1, 1};
    return PAINT_AddItem_C(&mo_Vis, kTextureKey, 0, 0, &uv, s, t, &size, 0.0f);
  }
  K3D_geometric mo_Mesh{nullptr};
  K3D_material mo_Material;
  K3D_texture mo_Texture;
  VIS mo_Vis;
};

TEST_F(VisPaint, GroupKeepsTheLastFourItems) {
  Use(true, false);
  const f32 s[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
  const i32 expected[5] = {0, 1, 2, 3, 3};
  for (u32 i = 0; i < 5; ++i) EXPECT_EQ(Add(s[i], 0.0f), expected[i]) << i;
  auto* paint = static_cast<K3D_material_WiiPaint*>(mo_Vis.PaintFindTemplate(K3D_material_WiiPaint::kClassName));
  ASSERT_NE(paint, nullptr);
  u32 count = 0;
  K3D_material_template_PaintItemDef* defs[4] = {};
  paint->GetGroupItems(&mo_Vis.mo_Instance, &count, defs);
  ASSERT_EQ(count, 4u);
  for (u32 i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(defs[i]->f32_B, s[i + 1]) << "calls 2 to 5";

  // Radius 0 finds only an item centred on the point: item 0 sits at
  // s = 0.2 on the edge from (0, 0, 0) to (2, 0, 0).
  MTH_tt_Vector3 on{0.4f, 0, 0}, near{0.41f, 0, 0};
  EXPECT_EQ(PAINT_GetClosestItem_C(&mo_Vis, &on, 0.0f), 0);
  EXPECT_EQ(PAINT_GetClosestItem_C(&mo_Vis, &near, 0.0f), -1);
  EXPECT_EQ(PAINT_GetClosestItem_C(&mo_Vis, &near, 0.05f), 0);

  // Updates of a missing item answer -3; removal shifts the later ones.
  EXPECT_EQ(mo_Vis.PaintUpdateColor(4, 0xFF00FF00u), -3);
  EXPECT_EQ(mo_Vis.PaintUpdateTile(3, 0, 1), 0);
  EXPECT_EQ(mo_Vis.PaintRemoveItem(9), 0u);
  EXPECT_EQ(mo_Vis.PaintRemoveItem(0), 1u);
  paint->GetGroupItems(&mo_Vis.mo_Instance, &count, defs);
  EXPECT_EQ(count, 3u);
  EXPECT_FLOAT_EQ(defs[0]->f32_B, 0.3f);
}

TEST_F(VisPaint, TextureCoordinatesOfAPoint) {
  Use(true, false);
  MTH_tt_Vector3 corner{0, 0, 0}, uv{};
  f32 s = -1, t = -1;
  PAINT_GetUV_C(&mo_Vis, &corner, 0, 0, &uv, &s, &t);
  EXPECT_FLOAT_EQ(s, 0.0f);
  EXPECT_FLOAT_EQ(t, 0.0f);
  EXPECT_FLOAT_EQ(uv.x, 0.1f);
  EXPECT_FLOAT_EQ(uv.y, 0.2f);
  // A point inside: s = 0.25, t = 0.5 of the edges.
  MTH_tt_Vector3 inside{0.5f, 1.0f, 0};
  PAINT_GetUV_C(&mo_Vis, &inside, 0, 0, &uv, &s, &t);
  EXPECT_FLOAT_EQ(s, 0.25f);
  EXPECT_FLOAT_EQ(t, 0.5f);
  EXPECT_FLOAT_EQ(uv.x, 0.1f * 0.25f + 0.9f * 0.25f + 0.1f * 0.5f);
  // A triangle index equal to the count: uv (0, 0, 0), s and t 0.
  uv = {7, 7, 7};
  PAINT_GetUV_C(&mo_Vis, &inside, 0, 1, &uv, &s, &t);
  EXPECT_EQ(uv.x, 0.0f);
  EXPECT_EQ(uv.y, 0.0f);
  EXPECT_EQ(uv.z, 0.0f);
  EXPECT_EQ(s, 0.0f);
}

TEST_F(VisPaint, CodesForMissingTemplatesTexturesAndIndices) {
  MTH_tt_Vector3 uv{0.5f, 0.5f, 0}, size{1, 1, 1};
  // No paint template: -1 for every coded paint operation.
  Use(false, true);
  EXPECT_EQ(Add(0.1f, 0.1f), -1);
  EXPECT_EQ(mo_Vis.PaintUpdateTile(0, 0, 0), -1);
  EXPECT_EQ(mo_Vis.PaintUpdateColor(0, 0), -1);
  EXPECT_EQ(BRUSH_DrawItem_C(&mo_Vis, 0), -1);
  EXPECT_EQ(mo_Vis.PaintRemoveItem(0), 1u);
  // Brush: an unknown texture -4; no backups to delete -5.
  EXPECT_EQ(BRUSH_AddItem_C(&mo_Vis, kUnknownKey, 0, 0, &uv, 0, 0, &size, 0, 0xFFFFFFFFu), -4);
  EXPECT_EQ(BRUSH_AddItem_C(&mo_Vis, kTextureKey, 7, 0, &uv, 0, 0, &size, 0, 0xFFFFFFFFu), -2)
      << "an element outside the mesh has no brush template";
  EXPECT_EQ(BRUSH_DeleteBackups_C(&mo_Vis), -5);
  EXPECT_EQ(BRUSH_RestoreBackup_C(&mo_Vis, 2), -3);
  EXPECT_EQ(BRUSH_EraserSet_C(&mo_Vis, kTextureKey, kUnknownKey), -4);
  EXPECT_EQ(mo_Vis.po_GetTemplateFromType(1, K3D_material_WiiBrush::kClassName), nullptr);
  EXPECT_NE(mo_Vis.po_GetTemplateFromType(0, K3D_material_WiiBrush::kClassName), nullptr);
}

TEST_F(VisPaint, PaintWithoutTheTextureAndBrushWithoutTemplate) {
  MTH_tt_Vector3 uv{0.5f, 0.5f, 0}, size{1, 1, 1};
  Use(true, false);
  EXPECT_EQ(PAINT_AddItem_C(&mo_Vis, kUnknownKey, 0, 0, &uv, 0, 0, &size, 0), -2);
  EXPECT_EQ(BRUSH_Reset_C(&mo_Vis), -2);
  EXPECT_EQ(BRUSH_CreateBackups_C(&mo_Vis, 2), -2);
  EXPECT_EQ(BRUSH_GetLevelColor_C(&mo_Vis, &uv), 0u);
}

}  // namespace
