// A two-bone cylinder bent by its skin, drawn by the basic pass on the Soft
// device at 160 x 120 through the dynamic path: the picture matches its
// golden, and the test checks itself where the bent cylinder must and must
// not show (placed by the gizmo array's reference matrix, not the
// instance's own).

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "common/golden_image.h"
#include "gom_image_fixture.h"
#include "visual/geometry/k3d_vertex_format.h"
#include "visual/gom_skin.h"

namespace {

constexpr u32 kWidth = 160;
constexpr u32 kHeight = 120;
constexpr u32 kBackground = 0xFF403020;        // engine order 0xAABBGGRR
constexpr u32 kBackgroundDevice = 0x00203040;  // as the device shows it
constexpr u32 kColour = 0xFFE0A030;            // device order

class SkinImage : public gomtest::GomImageFixture {
 protected:
  SkinImage() : GomImageFixture(kWidth, kHeight) {}
};

TEST_F(SkinImage, TwoBoneCylinderBends) {
  K3D_S& d = Create(SoftConfig());
  d.SetDefaultColorBack(kBackground);
  // The cylinder: radius 0.3 along z from 0 to 2, 12 points a ring, 9 rings.
  constexpr u32 kAround = 12, kRings = 9;
  std::vector<MTH_tt_Vector3> points;
  std::vector<u16> indices;
  for (u32 r = 0; r < kRings; ++r)
    for (u32 a = 0; a < kAround; ++a) {
      const f32 t = 6.2831853f * static_cast<f32>(a) / kAround;
      points.push_back({0.3f * std::cos(t), 0.3f * std::sin(t), 0.25f * static_cast<f32>(r)});
    }
  for (u32 r = 0; r + 1 < kRings; ++r)
    for (u32 a = 0; a < kAround; ++a) {
      const u16 p0 = static_cast<u16>(r * kAround + a), p1 = static_cast<u16>(r * kAround + (a + 1) % kAround);
      for (const u16 i :
           {p0, p1, static_cast<u16>(p1 + kAround), p0, static_cast<u16>(p1 + kAround), static_cast<u16>(p0 + kAround)})
        indices.push_back(i);
    }
  K3D_geometric* mesh = Keep(
      drawtest::po_MakeMesh(points, std::vector<K3D_geometric_tt_UV_>(points.size(), {0.5f, 0.5f}), {{indices, 0}}));
  // The skin: bone 0 at the base, bone 1 resting at height 1 (its reference
  // matrix the inverse translation); points between heights 0.5 and 1.5
  // shared between them. Stitched, points only.
  auto* skin = static_cast<GOM_skin*>(mesh->po_AddGOM(GOM_skin::kType));
  ASSERT_NE(skin, nullptr);
  for (u16 b = 0; b < 2; ++b) {
    auto list = std::make_unique<SKIN_tt_VertexPonderationList>();
    list->u16_Bone = b;
    MTH_Matrix44SetIdentity(&list->st_BoneReference);
    if (b == 1) list->st_BoneReference.m32 = -1.0f;
    for (u16 v = 0; v < points.size(); ++v) {
      const f32 w1 = std::fmin(1.0f, std::fmax(0.0f, points[v].z - 0.5f));
      const f32 w = b == 0 ? 1.0f - w1 : w1;
      if (w != 0.0f) list->ast_Weights.push_back({w, v});
    }
    list->u16_WeightCount = static_cast<u16>(list->ast_Weights.size());
    list->ast_Weights.resize(list->u16_WeightCount + 4u, SKIN_tt_Weight{0.0f, 0});
    skin->mo_Lists.push_back(std::move(list));
  }
  skin->mu32_Flags = GOM_skin::kFlagStitched;
  skin->UpdateSkinnedVertices();
  skin->GenerateStitchList(skin->mu32_Flags, nullptr);
  skin->RecordLOD(0);
  mesh->UpdateVertexFormat();

  // The skeleton's array: bone 1 turned 60 degrees about y (the view axis)
  // at height 1; the skeleton object 6 units ahead, 1 unit down.
  const f32 angle = 1.0471976f;
  K3D_GizmosArray gizmos;
  gizmos.SetGizmosNumber(2);
  gizmos.mau8_Index[0] = 0;
  gizmos.mau8_Index[1] = 1;
  MTH_Matrix44SetIdentity(&gizmos.mast_Matrices[0]);
  MTH_tt_Matrix44& bend = gizmos.mast_Matrices[1];
  MTH_Matrix44SetIdentity(&bend);
  bend.m00 = std::cos(angle), bend.m02 = -std::sin(angle);
  bend.m20 = std::sin(angle), bend.m22 = std::cos(angle);
  bend.m32 = 1.0f;
  MTH_TrMatrixSetIdentity(&gizmos.mst_OwnerMatrix);
  gizmos.mst_OwnerMatrix.t_Translation = {0.0f, 6.0f, -1.0f};
  gizmos.mau16_Words[0] = gizmos.mau16_Words[1] = 3;

  drawtest::OwnedMaterial material(1);
  auto* basic = material.Add(0, std::make_unique<K3D_material_BasicTex>());
  basic->mpo_Texture = Texture({kColour});
  material.Sub(0).mu16_Flags |= 0x80;  // two-sided
  // The instance's own matrix stands 3 units to the right: the draw must
  // not use it. Its format asks for the deformed point stream.
  K3D_VisualInstance* instance = Place(mesh, &material.mo_Material, {3.0f, 6.0f, 0.0f});
  d.mpo_VertexFormats->SetVertexFormat(&instance->mpo_VertexFormat, mesh->mpo_VertexFormat->mu32_Flags | 0x100000);
  gizmos.LinkClientInstance(instance);

  K3D_RenderList list;
  list.Add(instance);
  const gfx::SurfaceImage image = DrawFrame(d, &list);
  ASSERT_EQ(image.rows, kHeight);

  // The test's own bend: the axis point at height h, in world space.
  auto axis = [&](f32 h) {
    const f32 w1 = std::fmin(1.0f, std::fmax(0.0f, h - 0.5f));
    // Bone 1 moves (0, 0, h) to (sin a (h - 1), 0, 1 + cos a (h - 1)).
    const f32 x = w1 * std::sin(angle) * (h - 1.0f);
    const f32 z = (1.0f - w1) * h + w1 * (1.0f + std::cos(angle) * (h - 1.0f));
    return MTH_tt_Vector3{x, 6.0f, z - 1.0f};
  };
  auto shows = [&](const MTH_tt_Vector3& p) {
    f32 x = 0, y = 0;
    Project(d, p, &x, &y);
    return image.pixel(static_cast<u32>(x), static_cast<u32>(y)) & 0xFFFFFF;
  };
  for (const f32 h : {0.25f, 1.0f, 1.75f, 1.9f}) EXPECT_EQ(shows(axis(h)), kColour & 0xFFFFFF) << h;
  // Where the unbent top would be, and where the instance's own matrix
  // would put the cylinder: background.
  EXPECT_EQ(shows({0.0f, 6.0f, 0.9f}), kBackgroundDevice);
  EXPECT_EQ(shows({3.0f, 6.0f, 1.0f}), kBackgroundDevice);
  zemtest::ExpectGolden(ZEM_GOLDEN_DIR, "skin_bent_cylinder", image);
  gizmos.UnlinkClientInstance(instance);
}

}  // namespace
