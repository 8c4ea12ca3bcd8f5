// The mesh visual: render masks through the visual base, colour sets, game
// materials, the second UV set, merged elements, duplicates, the building
// operations against what a ray cast then sees, and the global normal table.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "base/config/cfg_text.h"
#include "engine/records/vid_raycast.h"
#include "visual/gom_registry.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_material.h"
#include "visual/k3d_visual.h"

namespace {

using Tri = K3D_geometric_tt_IT_;

// A template whose render mask is given.
class GeoMaskTemplate : public K3D_material_template {
 public:
  explicit GeoMaskTemplate(u32 mask) : mu32_Mask(mask) {}
  const char* pstr_GetClassName() const override { return "GeoMaskTemplate"; }
  u32 u32_ComputeRenderMask() override { return mu32_Mask; }
  u32 mu32_Mask;
};

// A material of sub-materials with the given render masks (flags 0, seed
// 0: their masks computed again are the same).
struct Material {
  explicit Material(std::vector<u32> masks) {
    for (u32 m : masks) {
      auto sub = std::make_unique<K3D_material_atomic>();
      sub->mu32_RenderMask = m;
      sub->mu16_Flags = 0;
      sub->mu32_RenderMaskSeed = 0;
      // A sub-material without templates would draw with the default one.
      sub->mo_Templates.push_back(std::make_unique<GeoMaskTemplate>(m));
      pointers.push_back(sub.get());
      subs.push_back(std::move(sub));
    }
    material.mu16_SubMaterialCount = static_cast<u16>(pointers.size());
    material.mapo_SubMaterials = pointers.empty() ? nullptr : pointers.data();
  }
  std::vector<std::unique_ptr<K3D_material_atomic>> subs;
  std::vector<K3D_material_atomic*> pointers;
  K3D_material material;
};

// 4 points of a unit quad, one element of its two triangles (material 0).
void MakeQuad(K3D_geometric& mesh, u32 lightPoints = 4) {
  ASSERT_EQ(mesh.b_Create(4, 4, lightPoints, 4, 1, 0, 0, 0, 0), 1u);
  const f32 p[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (u32 i = 0; i < 4; ++i) {
    mesh.SetPoint(i, p[i][0], p[i][1], 0);
    mesh.SetUV(i, p[i][0], p[i][1], 0);
  }
  for (u16 i = 0; i < lightPoints; ++i) mesh.SetLightPoint(i, static_cast<u16>(i % 4), static_cast<u16>(i % 4));
  mesh.SetElement(0, 2, 0, 0xFFFF, 0);
  mesh.SetTriSprite(0, 0, 0);
}

TEST(Geometric, RenderMaskOfTheVisualBase) {
  K3D_geometric empty;
  EXPECT_EQ(empty.u8_GetType(), 1);
  EXPECT_EQ(empty.u32_GetNumberOfTriangles(), 0u);
  EXPECT_EQ(empty.GetRenderMask(nullptr, nullptr), 0x2002u);
  Material none({});
  EXPECT_EQ(empty.GetRenderMask(nullptr, &none.material), 0x2002u);
  Material three({0x2000, 0x8, 0x20});
  three.material.mb_RenderMaskStale = 1;
  EXPECT_EQ(empty.GetRenderMask(nullptr, &three.material), 0u);
  EXPECT_EQ(three.material.mb_RenderMaskStale, 0u);

  // Element ids pick sub-materials (clamped to the last); a second id of
  // 0xFFFF adds nothing.
  K3D_geometric mesh;
  MakeQuad(mesh);
  EXPECT_EQ(mesh.GetRenderMask(nullptr, &three.material), 0x2000u);
  mesh.AddElement(7, 0xFFFF, 1);
  EXPECT_EQ(mesh.GetRenderMask(nullptr, &three.material), 0x2020u);
  mesh.mo_Elements[0].u16_SecondMaterialId = 1;
  EXPECT_EQ(mesh.GetRenderMask(nullptr, &three.material), 0x2028u);
  // A visual without meshes: its elements add nothing.
  K3D_visual plain;
  EXPECT_EQ(plain.GetRenderMask(nullptr, &three.material), 0u);
  EXPECT_EQ(plain.GetRenderMask(nullptr, nullptr), 0x2002u);

  // The sub-materials drawn are marked; others are not.
  EXPECT_EQ(mesh.b_RefMaterial(&three.material), 1u);
  EXPECT_EQ(three.subs[0]->mu16_Flags, 0x1000);
  EXPECT_EQ(three.subs[1]->mu16_Flags, 0x1000);
  EXPECT_EQ(three.subs[2]->mu16_Flags, 0x1000);  // id 7 clamped
  Material two({1, 2});
  mesh.mo_Elements[0].u16_SecondMaterialId = 0xFFFF;
  mesh.mo_Elements[1].u16_MaterialId = 0;
  mesh.b_RefMaterial(&two.material);
  EXPECT_EQ(two.subs[1]->mu16_Flags, 0);
}

TEST(Geometric, ColourSetsBySearchAddAndDelete) {
  K3D_geometric mesh;
  MakeQuad(mesh, 6);
  EXPECT_EQ(mesh.u32_SearchRLI(4), 0xFFFFFFFFu);
  mesh.DelRLI(4);  // none: nothing changes
  EXPECT_TRUE(mesh.mo_RLI.empty());

  struct Case {
    i32 id;
    u32 allow;
    K3D_e_rliPerPointNormalMode mode;
    u32 perLightPoint;
  };
  const Case cases[] = {{4, 1, K3D_e_rliPerPointNormal_LightPoint, 1},
                        {7, 1, K3D_e_rliPerPointNormal_Point, 0},
                        {5, 0, K3D_e_rliPerPointNormal_LightPoint, 0},
                        {4, 1, K3D_e_rliPerPointNormal_Display, 0}};  // no display: per point
  for (const Case& c : cases) mesh.AddRLI(c.id, "name", 0xFF112233u, c.allow, c.mode);
  ASSERT_EQ(mesh.mo_RLI.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(mesh.mo_RLI[i].b_PerLightPoint, cases[i].perLightPoint);
    EXPECT_EQ(mesh.mo_RLI[i].mo_Colours, std::vector<u32>(cases[i].perLightPoint ? 6 : 4, 0xFF112233u));
  }
  EXPECT_EQ(mesh.u32_SearchRLI(4), 0u);  // the first of that id
  EXPECT_EQ(mesh.u32_SearchRLI(5), 2u);
  mesh.DelRLI(4);  // the last set takes its place
  ASSERT_EQ(mesh.mo_RLI.size(), 3u);
  EXPECT_EQ(mesh.mo_RLI[0].i32_Id, 4);
  EXPECT_EQ(mesh.mo_RLI[0].b_PerLightPoint, 0u);
  EXPECT_EQ(mesh.u32_SearchRLI(7), 1u);
  for (i32 id : {4, 7, 5}) mesh.DelRLI(id);
  EXPECT_TRUE(mesh.mo_RLI.empty());
  EXPECT_EQ(mesh.mo_RLI.capacity(), 0u);

  // New points make every set per point; the new point copies its source.
  mesh.AddRLI(1, nullptr, 0, 1, K3D_e_rliPerPointNormal_LightPoint);
  mesh.mo_RLI[0].mo_Colours[2] = 0xFFABCDEFu;
  mesh.AddPointRLI(2, 2, 0, 2);
  EXPECT_EQ(mesh.mo_RLI[0].b_PerLightPoint, 0u);
  ASSERT_EQ(mesh.mo_RLI[0].u32_GetCount(), 5u);
  EXPECT_EQ(mesh.mo_RLI[0].mo_Colours[4], 0xFFABCDEFu);
  mesh.AddSeveralPoint(3);
  EXPECT_EQ(mesh.mo_Points.u32_GetCount(), 8u);
  EXPECT_EQ(mesh.mo_RLI[0].u32_GetCount(), 8u);
}

TEST(Geometric, GameMaterialIdsByModeAndRange) {
  K3D_geometric mesh;
  MakeQuad(mesh);
  for (u32 mode : {0u, 1u, 2u}) EXPECT_EQ(mesh.GMatID(mode, 0, 0), 0);
  ASSERT_EQ(mesh.b_SetGMatID(0, 1, 7, 8), 1u);
  EXPECT_EQ(mesh.b_SetGMatID(0, 2, 7, 8), 0u);
  EXPECT_EQ(mesh.b_SetGMatID(1, 0, 7, 8), 0u);
  EXPECT_EQ(mesh.GMatID(0, 0, 1), 7);
  EXPECT_EQ(mesh.GMatID(1, 0, 1), 8);
  EXPECT_EQ(mesh.GMatID(2, 0, 1), 0);  // neither mode
  EXPECT_EQ(mesh.GMatID(0, 0, 0), 0);
  EXPECT_EQ(mesh.GMatID(0, 0, 2), 0);
  EXPECT_EQ(mesh.GMatID(0, 1, 0), 0);
  mesh.AddElement(0, 0xFFFF, 1);  // a new element drops them
  EXPECT_EQ(mesh.GMatID(0, 0, 1), 0);
}

TEST(Geometric, SecondUVSetCreatedAndDestroyed) {
  // Copying without UVs: no second set, elements untouched.
  K3D_geometric bare;
  ASSERT_EQ(bare.b_Create(4, 0, 0, 0, 1, 0, 0, 0, 0), 1u);
  bare.SetElement(0, 2, 0, 0xFFFF, 0);
  bare.CreateUV2(0xFFFFFFFF);
  EXPECT_TRUE(bare.mo_SecondUVs.empty());
  EXPECT_EQ(bare.mo_Elements[0].u16_Flags, 0);
  EXPECT_TRUE(bare.mo_Elements[0].mo_SecondUVs.empty());

  K3D_geometric mesh;
  MakeQuad(mesh);
  mesh.AddElement(1, 0xFFFF, 0);  // no triangles: left alone
  mesh.CreateUV2(0xFFFFFFFF);
  ASSERT_EQ(mesh.mo_SecondUVs.size(), 4u);
  EXPECT_EQ(mesh.mo_SecondUVs[2].f32_V, 1.0f);
  EXPECT_EQ(mesh.mo_Elements[0].u16_Flags, K3D_geometric_tt_ElementIT_::kFlagSecondUVs);
  EXPECT_EQ(mesh.mo_Elements[0].mo_SecondUVs, (std::vector<u16>{0, 1, 2, 2, 3, 0}));
  EXPECT_EQ(mesh.mo_Elements[1].u16_Flags, 0);

  mesh.CreateUV2(3);
  EXPECT_EQ(mesh.mo_SecondUVs.size(), 3u);
  EXPECT_EQ(mesh.mo_Elements[0].mo_SecondUVs, std::vector<u16>(6, 0));

  // Triangles added later get triples; the given triple is kept.
  const Tri t{{0, 1, 3}, {0, 1, 3}};
  const u16 uv2[3] = {2, 1, 0};
  mesh.AddTriangleUV2(0, &t, uv2);
  EXPECT_EQ(mesh.mo_Elements[0].mo_SecondUVs.size(), 9u);
  EXPECT_EQ(mesh.mo_Elements[0].mo_SecondUVs[6], 2);

  mesh.DestroyUV2();
  EXPECT_TRUE(mesh.mo_SecondUVs.empty());
  EXPECT_EQ(mesh.mo_Elements[0].u16_Flags, 0);
  EXPECT_TRUE(mesh.mo_Elements[0].mo_SecondUVs.empty());
}

TEST(Geometric, AfterLoadingCompletesSecondUVTriples) {
  K3D_geometric mesh;
  MakeQuad(mesh);
  mesh.AddElement(1, 0xFFFF, 1);
  mesh.mo_Elements[1].u16_Flags = K3D_geometric_tt_ElementIT_::kFlagSecondUVs;
  mesh.mo_Elements[1].mo_SecondUVs = {3, 2, 1};
  mesh.AfterLoading(nullptr);  // no second set: nothing
  EXPECT_EQ(mesh.mo_Elements[0].u16_Flags, 0);
  mesh.AddUV(0.5f, 0.5f, 1);
  mesh.AfterLoading(nullptr);
  EXPECT_EQ(mesh.mo_Elements[0].mo_SecondUVs, std::vector<u16>(6, 0));
  EXPECT_EQ(mesh.mo_Elements[0].u16_Flags, K3D_geometric_tt_ElementIT_::kFlagSecondUVs);
  EXPECT_EQ(mesh.mo_Elements[1].mo_SecondUVs, (std::vector<u16>{3, 2, 1}));
}

TEST(Geometric, MergedElementsKeepFaceNormalsAndSecondUVs) {
  K3D_geometric_tt_ElementIT_ dst, src;
  dst.mo_Triangles = {Tri{{0, 1, 2}, {0, 1, 2}}, Tri{{0, 2, 3}, {0, 2, 3}}};
  dst.u16_Flags = 0x80;
  src.mo_Triangles = {Tri{{4, 5, 6}, {4, 5, 6}}};
  src.mo_FaceNormals = {MTH_tt_Vector3{0, 0, 1}};
  src.mo_SecondUVs = {7, 8, 9};
  src.u16_Flags = 0x20;
  K3D_geometric::MergeElement(&dst, &src);
  ASSERT_EQ(dst.mo_Triangles.size(), 3u);
  EXPECT_EQ(dst.mo_Triangles[2].au16_Points[1], 5);
  ASSERT_EQ(dst.mo_FaceNormals.size(), 3u);
  EXPECT_EQ(dst.mo_FaceNormals[0].z, 0.0f);
  EXPECT_EQ(dst.mo_FaceNormals[1].z, 0.0f);
  EXPECT_EQ(dst.mo_FaceNormals[2].z, 1.0f);
  EXPECT_EQ(dst.mo_SecondUVs, (std::vector<u16>{0, 0, 0, 0, 0, 0, 7, 8, 9}));
  EXPECT_EQ(dst.u16_Flags, 0xA0);

  // Merging an element without them into one with them pads with zeros.
  K3D_geometric_tt_ElementIT_ plain;
  plain.mo_Triangles = {Tri{}};
  K3D_geometric::MergeElement(&dst, &plain);
  EXPECT_EQ(dst.mo_FaceNormals.size(), 4u);
  EXPECT_EQ(dst.mo_SecondUVs.size(), 12u);
}

TEST(Geometric, DuplicateCopiesPerLightPointColourSets) {
  K3D_geometric src;
  MakeQuad(src, 6);
  src.AddRLI(3, nullptr, 0xFF0000FFu, 1, K3D_e_rliPerPointNormal_LightPoint);
  src.mo_RLI[0].mo_Colours[5] = 0xFF00FF00u;
  src.mu32_Tag = 0x51;
  src.CreateUV2(0xFFFFFFFF);
  src.b_SetGMatID(0, 0, 1, 2);
  std::unique_ptr<K3D_geometric> copy(K3D_geometric::po_Duplicate(&src));
  ASSERT_EQ(copy->mo_RLI.size(), 1u);
  EXPECT_EQ(copy->mo_RLI[0].i32_Id, 3);
  EXPECT_EQ(copy->mo_RLI[0].b_PerLightPoint, 1u);
  EXPECT_EQ(copy->mo_RLI[0].mo_Colours, src.mo_RLI[0].mo_Colours);
  EXPECT_EQ(copy->mo_RLI[0].u32_GetCount(), 6u);
  EXPECT_EQ(copy->mu32_Tag, 0x51u);
  EXPECT_EQ(copy->mo_Points.u32_GetCount(), 4u);
  EXPECT_EQ(copy->mo_Points[2].y, 1.0f);
  EXPECT_EQ(copy->mo_LightPoints.size(), 6u);
  EXPECT_EQ(copy->mo_SecondUVs.size(), 4u);
  EXPECT_EQ(copy->mo_Elements[0].mo_SecondUVs, src.mo_Elements[0].mo_SecondUVs);
  EXPECT_EQ(copy->GMatID(0, 0, 0), 0);  // game materials are not copied
  // Deep copies: changing the copy leaves the source alone.
  copy->mo_Elements[0].mo_Triangles[0].au16_Points[0] = 3;
  EXPECT_EQ(src.mo_Elements[0].mo_Triangles[0].au16_Points[0], 0);
}

// What the building operations make is what a ray cast sees.
TEST(Geometric, BuiltTrianglesAreWhatARayCastSees) {
  K3D_geometric mesh;
  ASSERT_EQ(mesh.b_Create(4, 0, 0, 0, 2, 0, 0, K3D_geometric::kFlagFaceNormals, 0), 1u);
  const f32 p[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (u32 i = 0; i < 4; ++i) mesh.SetPoint(i, p[i][0], p[i][1], 0);
  mesh.SetElement(0, 1, 5, 0xFFFF, 0);
  mesh.SetElement(1, 0, 6, 0xFFFF, 0);
  const Tri first{{0, 1, 2}, {0, 0, 0}};
  mesh.SetTriangle(0, 0, &first);
  const Tri second{{0, 2, 3}, {0, 0, 0}};
  mesh.AddTriangle(1, &second);
  EXPECT_EQ(mesh.mo_Elements[0].mo_FaceNormals.size(), 1u);  // mesh flag 0x4000
  EXPECT_EQ(mesh.mo_Elements[1].mo_FaceNormals.size(), 1u);
  EXPECT_EQ(mesh.u32_GetNumberOfTriangles(), 2u);
  const Tri turned{{3, 0, 2}, {}};
  EXPECT_EQ(mesh.b_TriangleExists(&turned), 1u);
  const Tri other{{1, 2, 3}, {}};
  EXPECT_EQ(mesh.b_TriangleExists(&other), 0u);

  // A ray down onto (0.25, 0.75) hits the second element's triangle.
  ViD_tt_RayCast record{};
  record.f32_Length = 10.0f;
  const MTH_tt_Vector3 origin{0.25f, 0.75f, 1.0f}, down{0, 0, -1};
  i32 element = -1, triangle = -1, cachedElement = -1, cachedTriangle = -1;
  ASSERT_EQ(mesh.b_RayCast(nullptr, &origin, &down, &record, &element, &triangle, &cachedElement, &cachedTriangle,
                           nullptr, nullptr),
            1u);
  EXPECT_EQ(element, 1);
  EXPECT_EQ(triangle, 0);
  EXPECT_FLOAT_EQ(record.f32_Length, 1.0f);
  EXPECT_EQ(mesh.GetElement(1).i32_MaterialId, 6);

  // The element goes: the ray passes through.
  mesh.DeleteElement(1);
  record.f32_Length = 10.0f;
  EXPECT_EQ(mesh.b_RayCast(nullptr, &origin, &down, &record, &element, &triangle, &cachedElement, &cachedTriangle,
                           nullptr, nullptr),
            0u);

  // Light points follow the points one to one.
  mesh.SynchroniseITindex();
  ASSERT_EQ(mesh.mo_LightPoints.size(), 4u);
  EXPECT_EQ(mesh.mo_LightPoints[3].u16_Point, 3);
  EXPECT_EQ(mesh.mo_LightPoints[3].u16_Normal, 3);
  EXPECT_EQ(mesh.mo_Normals.size(), 4u);

  // The code-made builders refuse indices the model cannot hold.
  const u32 big[3] = {0, 1, 0x10000};
  EXPECT_EQ(mesh.b_AddElement(big, 1, 0), 0u);
  const u32 fine[3] = {0, 1, 2};
  EXPECT_EQ(mesh.b_AddElement(fine, 1, -1), 1u);
  EXPECT_EQ(mesh.GetElement(1).i32_MaterialId, -1);
}

// The global normal table: 255 distinct unit vectors times 64, truncated
// toward zero, spread over the whole sphere; given back at shutdown, and
// not built when the configuration turns it off.
TEST(Geometric, GlobalNormalTable) {
  K3D_DestroyGlobalNormals();
  EXPECT_EQ(K3D_pi8_GlobalNormalsIfBuilt(), nullptr);
  const i8* table = K3D_pi8_GetGlobalNormals();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(K3D_pi8_GlobalNormalsIfBuilt(), table);
  f32 closest = 1.0f;
  for (u32 i = 0; i < K3D_kGlobalNormalCount; ++i) {
    const i8* a = table + 3 * i;
    const f32 length = std::sqrt(static_cast<f32>(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]));
    // Truncating each component loses less than one unit of each.
    EXPECT_LE(length, 64.0f) << i;
    EXPECT_GT(length, 64.0f - std::sqrt(3.0f)) << i;
    for (u32 j = 0; j < i; ++j) {
      const i8* b = table + 3 * j;
      const f32 dot = static_cast<f32>(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (64.0f * 64.0f);
      closest = std::fmin(closest, 1.0f - dot);
    }
  }
  // No two normals closer than about 8 degrees (255 evenly spread: ~13).
  EXPECT_GT(closest, 0.01f);

  K3D_geometric mesh;
  mesh.mu32_MeshFlags = K3D_geometric::kFlagGlobalNormals;
  EXPECT_EQ(mesh.b_AreGlobalNormalsAllowed(), 1u);
  EXPECT_EQ(mesh.b_UseGlobalNormals(), K3D_geometric::kFlagGlobalNormals);
  mesh.mu32_MeshFlags |= K3D_geometric::kFlagNoGlobalNormals;
  EXPECT_EQ(mesh.b_AreGlobalNormalsAllowed(), 0u);

  K3D_DestroyGlobalNormals();
  const char config[] = "K3D_NoGlobalNormalOnWii = 1\n";
  CFG_Reset(0);
  CFG_LoadText(config, static_cast<u32>(std::strlen(config)), "project/test.bf");
  EXPECT_EQ(K3D_pi8_GetGlobalNormals(), nullptr);
  EXPECT_EQ(mesh.b_UseGlobalNormals(), 0u);
  CFG_Reset(0);
  EXPECT_NE(K3D_pi8_GetGlobalNormals(), nullptr);
  K3D_DestroyGlobalNormals();
}

// The base's Destroy is reached through DestroyVis; a loaded mesh's last
// reference deletes it (tested with the load callback), a code-made mesh's
// stays with its maker.
TEST(Geometric, DestroyVisCallsTheVisualsDestroy) {
  struct Counting : K3D_visual {
    void Destroy() override { ++calls; }
    u32 calls = 0;
  } visual;
  K3D_visual::DestroyVis(&visual);
  EXPECT_EQ(visual.calls, 1u);
  K3D_geometric mesh;
  K3D_visual* base = &mesh;
  EXPECT_EQ(base->GetGeometric(3), &mesh);
  EXPECT_EQ(base->GetCurGeometric(nullptr), &mesh);
  EXPECT_EQ(base->u32_GetElementCount(), 0u);
  MakeQuad(mesh);
  EXPECT_EQ(base->pt_GetElement(0), &mesh.mo_Elements[0]);
}

}  // namespace
