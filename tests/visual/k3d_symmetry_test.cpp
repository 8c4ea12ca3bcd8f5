// Symmetry twins and generated-geometry records: the stored symmetry record
// (read from bytes written here field by field, refused cut short or with a
// height that is not a number), the twins handed out in a frame (mirror
// transform, winding bit, the store's 25 entries, what a twin borrows), a
// mirrored cube drawn on the Soft device, and the room the DO_ operations
// make in a record's mesh.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "base/loader/loa_readers.h"
#include "common/golden_image.h"
#include "mesh_draw_fixture.h"
#include "records/record_writer.h"
#include "records/symmetry_writer.h"
#include "report_capture.h"
#include "visual/k3d_dummy_object.h"
#include "visual/k3d_light_geometry.h"
#include "visual/k3d_symmetry.h"

namespace {

std::vector<std::string>& gReports = k3dtest::gCapturedReports;

// ---- The stored record.

class SymmetryRecord : public k3dtest::ReportCapture {};

// Enabled word, then the plane height, little-endian.
std::vector<u8> SymmetryBytes(u32 enabled, f32 height) {
  std::vector<u8> b;
  for (u32 i = 0; i < 4; ++i) b.push_back(static_cast<u8>(enabled >> (8 * i)));
  u32 bits = 0;
  std::memcpy(&bits, &height, 4);
  for (u32 i = 0; i < 4; ++i) b.push_back(static_cast<u8>(bits >> (8 * i)));
  return b;
}

// Load over those bytes; the bytes it took (or -1 when refused).
int Load(K3D_SymmetryData& data, std::vector<u8> bytes, u32 key) {
  bytes.reserve(16);  // bounds even around no bytes
  LOA_ReadBufferScope scope(bytes.data(), static_cast<u32>(bytes.size()));
  char* begin = reinterpret_cast<char*>(bytes.data());
  char* c = begin;
  return data.Load(&c, key) != 0 ? static_cast<int>(c - begin) : -1;
}

TEST_F(SymmetryRecord, ReadsTheTwoFieldsAndRefusesBadOnes) {
  std::vector<u8> bytes = SymmetryBytes(1, -2.5f);
  bytes.push_back(0xEE);  // what follows stays unread
  K3D_SymmetryData data;
  EXPECT_EQ(Load(data, bytes, 0x4200), 8);
  EXPECT_EQ(data.u32_Enabled, 1u);
  EXPECT_EQ(data.f32_PlaneHeight, -2.5f);
  EXPECT_TRUE(gReports.empty());
  // The writer writes the same bytes.
  EXPECT_EQ(rec::WriteSymmetry({1, -2.5f}), SymmetryBytes(1, -2.5f));

  // Cut short anywhere, or a height that is no number: refused naming the
  // key, the data as it was.
  struct Case {
    std::vector<u8> bytes;
    const char* fault;
  };
  std::vector<Case> cases;
  for (size_t cut = 0; cut < 8; ++cut) cases.push_back({std::vector<u8>(bytes.begin(), bytes.begin() + cut), "cut short"});
  cases.push_back({SymmetryBytes(1, std::numeric_limits<f32>::quiet_NaN()), "not a number"});
  cases.push_back({SymmetryBytes(1, std::numeric_limits<f32>::infinity()), "not a number"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    gReports.clear();
    EXPECT_EQ(Load(data, c.bytes, 0x4200), -1);
    EXPECT_EQ(data.u32_Enabled, 1u);
    EXPECT_EQ(data.f32_PlaneHeight, -2.5f);
    ASSERT_TRUE(k3dtest::OneReportWith(gReports, {"[K3D]ERR0125: symmetry data of $k4200", c.fault}));
  }
}

// ---- Twins.

class SymmetryTwins : public testing::Test {
 protected:
  void SetUp() override {
    K3D_SymmetryManager::Create();
    K3D_SymmetryData::InitSymmetryInstances();
  }
  void TearDown() override {
    K3D_SymmetryData::ClearSymmetryInstances();
    K3D_SymmetryManager::Destroy();
  }
  // A source turned 30 degrees about z, scaled by 2 and placed at (1, 2, 3).
  static void Place(K3D_VisualInstance& source) {
    MTH_tt_TrMatrix m{};
    MTH_TrMatrixSetIdentity(&m);
    MTH_tt_Matrix44 rz{};
    const f32 a = 0.5235988f;
    rz.m00 = std::cos(a), rz.m01 = std::sin(a), rz.m10 = -std::sin(a), rz.m11 = std::cos(a), rz.m22 = rz.m33 = 1.0f;
    MTH_TrMatrixSetRotation(&m, &rz);
    MTH_TrMatrixSetScale(&m, 2.0f, 2.0f, 2.0f);
    m.t_Translation = {1.0f, 2.0f, 3.0f};
    source.mst_Matrix = m;
  }
  static MTH_tt_Vector3 Transform(const MTH_tt_TrMatrix& m, MTH_tt_Vector3 p) {
    MTH_TrMatrixVertex3TransformEqual(&p, &m);
    return p;
  }
};

TEST_F(SymmetryTwins, TwinMirrorsAcrossThePlane) {
  K3D_VisualInstance source;
  Place(source);
  // Local points; the last lands on world z = 3 + 2 x 0.25 = 3.5.
  const MTH_tt_Vector3 points[] = {{0.0f, 0.0f, 0.0f}, {1.0f, -2.0f, 0.5f}, {0.3f, 0.7f, 0.25f}};
  for (const f32 height : {0.0f, 3.5f, -1.25f}) {
    SCOPED_TRACE(height);
    source.mst_Symmetry.f32_PlaneHeight = height;
    K3D_SymmetryData::InitSymmetryInstances();
    const K3D_VisualInstance* twin = K3D_SymmetryData::po_RetrieveSymmetryInstance(&source);
    ASSERT_NE(twin, nullptr);
    for (const MTH_tt_Vector3& p : points) {
      const MTH_tt_Vector3 w = Transform(source.mst_Matrix, p);
      const MTH_tt_Vector3 t = Transform(twin->mst_Matrix, p);
      EXPECT_NEAR(t.x, w.x, 1e-5f);
      EXPECT_NEAR(t.y, w.y, 1e-5f);
      EXPECT_NEAR(t.z, 2.0f * height - w.z, 1e-5f);
    }
  }
  // At height 3.5 the point on the plane stays where it is.
  source.mst_Symmetry.f32_PlaneHeight = 3.5f;
  const K3D_VisualInstance* twin = K3D_SymmetryData::po_RetrieveSymmetryInstance(&source);
  ASSERT_NE(twin, nullptr);
  const MTH_tt_Vector3 on = Transform(twin->mst_Matrix, points[2]);
  EXPECT_NEAR(on.z, 3.5f, 1e-5f);
}

TEST_F(SymmetryTwins, StoreHandsOutDistinctTwinsAndFlipsTheWindingBit) {
  K3D_VisualInstance plain, flipped;
  plain.mu32_DrawMask = 0x1234F0;
  plain.mu32_InternalDrawMask = 0x40;
  flipped.mu32_DrawMask = 0x1234F8;
  flipped.mu32_InternalDrawMask = 0x48;
  K3D_VisualInstance* const store = K3D_SymmetryManager::ms_pInstance->mao_Twins;

  K3D_VisualInstance* a = K3D_SymmetryData::po_RetrieveSymmetryInstance(&plain);
  K3D_VisualInstance* b = K3D_SymmetryData::po_RetrieveSymmetryInstance(&plain);
  EXPECT_EQ(a, &store[0]);
  EXPECT_EQ(b, &store[1]);
  EXPECT_EQ(a->mu32_DrawMask, 0x1234F8u);
  EXPECT_EQ(a->mu32_InternalDrawMask, 0x48u);
  K3D_VisualInstance* c = K3D_SymmetryData::po_RetrieveSymmetryInstance(&flipped);
  EXPECT_EQ(c->mu32_DrawMask, 0x1234F0u);
  EXPECT_EQ(c->mu32_InternalDrawMask, 0x40u);
  // The source is left as it was.
  EXPECT_EQ(plain.mu32_DrawMask, 0x1234F0u);

  // 25 twins a frame; the next frame starts again from the first.
  for (u32 i = 3; i < K3D_SymmetryManager::kTwinCount; ++i)
    EXPECT_EQ(K3D_SymmetryData::po_RetrieveSymmetryInstance(&plain), &store[i]);
  EXPECT_EQ(K3D_SymmetryData::po_RetrieveSymmetryInstance(&plain), nullptr);
  K3D_RenderList list;
  ASSERT_EQ(list.b_Create(4), 1u);
  plain.mst_Symmetry.u32_Enabled = 1;
  K3D_SymmetryData::Process(&list, &plain);
  EXPECT_EQ(list.u32_GetCount(), 0u) << "no twin left this frame";
  K3D_SymmetryData::InitSymmetryInstances();
  K3D_SymmetryData::Process(&list, &plain);
  ASSERT_EQ(list.u32_GetCount(), 1u);
  EXPECT_EQ(list.po_GetInstance(0), &store[0]);
  // Symmetry off: nothing appended.
  plain.mst_Symmetry.u32_Enabled = 0;
  K3D_SymmetryData::Process(&list, &plain);
  EXPECT_EQ(list.u32_GetCount(), 1u);
}

TEST_F(SymmetryTwins, TwinBorrowsWithoutTakingOwnership) {
  std::optional<K3D_VisualInstance> source;
  source.emplace();
  source->mpst_InstanceColors = std::make_unique<K3D_tt_InstanceColorSet>();
  source->mpst_InstanceColors->mo_Colors = {1, 2, 3};
  K3D_geometric_tt_SortingPlane_ plane;
  plane.st_Point = {0.0f, 0.0f, 4.0f};
  source->CreateSortingPlane(&plane);
  K3D_VisualInstance* twin = K3D_SymmetryData::po_RetrieveSymmetryInstance(&*source);
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(twin->mpst_InstanceColors.get(), source->mpst_InstanceColors.get());
  ASSERT_NE(twin->mpst_SortingPlane, nullptr);
  EXPECT_NE(twin->mpst_SortingPlane.get(), source->mpst_SortingPlane.get());
  EXPECT_EQ(twin->mpst_SortingPlane->st_Point.z, 4.0f);
  // The source goes before the next frame: the twin forgets it then, and
  // shutdown frees nothing of the source's (a double free would show).
  source.reset();
  K3D_SymmetryData::InitSymmetryInstances();
  EXPECT_EQ(twin->mpst_InstanceColors, nullptr);
  K3D_SymmetryData::ClearSymmetryInstances();
}

// ---- A mirrored cube on the Soft device.

constexpr u32 kWidth = 160;
constexpr u32 kHeight = 120;
constexpr u32 kBackgroundDevice = 0x00203040;

class SymmetryImage : public drawtest::DrawFixture {
 protected:
  SymmetryImage() : DrawFixture(kWidth, kHeight) {}
};

// A cube of half size 0.8; each face samples its own texel of a 6 x 1
// texture. One-sided: culling shows the near faces.
K3D_geometric* po_MakeSixColourCube() {
  return drawtest::po_MakeFaceCube(
      0.8f, [](u32 face) { return K3D_geometric_tt_UV_{(static_cast<f32>(face) + 0.5f) / 6.0f, 0.5f}; }, true);
}

TEST_F(SymmetryImage, TwinOfACubeIsDrawnMirrored) {
  K3D_S& d = Create(SoftConfig());
  const std::vector<u32> texels = {0xFFC02010, 0xFF20C040, 0xFF3050E0, 0xFFE0E020, 0xFF10D0D0, 0xFFFFFFFF};
  drawtest::OwnedMaterial material(1);
  auto* basic = material.Add(0, std::make_unique<K3D_material_BasicTex>());
  basic->mpo_Texture = Texture(texels);

  // Turned 30 degrees about z, 6 units ahead and 1.2 above the camera; its
  // mirror across the camera's height (z = 0) lands as far below.
  const f32 a = 0.5235988f;
  MTH_tt_TrMatrix m{};
  MTH_TrMatrixSetIdentity(&m);
  m.t_Rotation.m00 = std::cos(a), m.t_Rotation.m01 = std::sin(a);
  m.t_Rotation.m10 = -std::sin(a), m.t_Rotation.m11 = std::cos(a);
  m.t_Scaled = m.t_Rotation;
  m.t_Translation = {0.0f, 6.0f, 1.2f};
  K3D_VisualInstance* cube = Place(Keep(po_MakeSixColourCube()), &material.mo_Material, m.t_Translation);
  cube->mst_Matrix = m;
  cube->mst_Symmetry.u32_Enabled = 1;
  cube->mst_Symmetry.f32_PlaneHeight = 0.0f;
  const u16 sector = 0;
  K3D_Scene::RegisterInstanceVisibility(cube, &sector, 1);

  d.SetDefaultColorBack(0xFF403020);
  ASSERT_EQ(d.b_PrepareFrame(0), 1u);
  d.Render_BeginScene();
  d.AssignViewport(0.0f, 0.0f, 1.0f, 1.0f);
  d.BeforeFrame();
  d.RenderViewport(1);
  d.AfterFrame();
  d.Render_EndScene();
  d.Render_Flip();
  const gfx::SurfaceImage image = Presented();
  ASSERT_EQ(image.rows, kHeight);

  // The camera sits on the mirror plane: the picture is its own mirror
  // image across the middle row, but for edge pixels that the sub-pixel
  // placement moves by one row. Drawn with the source's winding, the twin
  // would show its far faces instead of its near ones.
  const auto at = [&](u32 x, u32 y) { return image.pixel(x, y) & 0xFFFFFF; };
  u32 above = 0, below = 0, mismatched = 0;
  u32 faces = 0;
  for (u32 y = 0; y < kHeight; ++y)
    for (u32 x = 0; x < kWidth; ++x) {
      const u32 p = at(x, y);
      for (u32 i = 0; i < texels.size(); ++i) faces |= p == (texels[i] & 0xFFFFFF) ? 1u << i : 0u;
      if (p == kBackgroundDevice) continue;
      (y < kHeight / 2 ? above : below) += 1;
      const u32 mirror = kHeight - 1 - y;
      if (y < kHeight / 2 && p != at(x, mirror) && p != at(x, mirror - 1) && p != at(x, std::min(mirror + 1, kHeight - 1))) ++mismatched;
    }
  EXPECT_GT(above, 400u) << "the cube shows";
  EXPECT_NEAR(static_cast<f64>(below), static_cast<f64>(above), above * 0.05);
  EXPECT_EQ(mismatched, 0u) << "the twin mirrors the cube";
  // Near faces only: -x, -y and the bottom (+z shows as the twin's mirrored
  // bottom, drawn with the bottom's texel).
  EXPECT_EQ(faces, 0x1u | 0x4u | 0x10u);
  zemtest::ExpectGolden(ZEM_GOLDEN_DIR, "symmetry_cube", image);
}

TEST_F(SymmetryImage, DisplayKeepsItsLightGeometryAndGeneratedRecord) {
  K3D_S& d = Create(NullConfig());
  ASSERT_NE(d.po_GetStaticLightGeometry(), nullptr);
  const K3D_geometric* sphere = d.po_GetStaticLightGeometry()->po_GetMesh(K3D_G1::kSphere);
  ASSERT_NE(sphere, nullptr);
  EXPECT_EQ(sphere->mo_Points.u32_GetCount(), 142u);
  ASSERT_NE(K3D_SymmetryManager::ms_pInstance, nullptr);
  EXPECT_EQ(K3D::DO_NeedGeom(d.pt_GetGenGeom(), 1, 4, 4), 1u);
  // Destroy frees both and the store (checked for leaks by the sanitizers).
  End();
  EXPECT_EQ(K3D_SymmetryManager::ms_pInstance, nullptr);
}

// ---- Generated-geometry records.

TEST(GeneratedGeometry, RoomOnlyGrowsAndDestroyEmptiesTheRecord) {
  K3D_tt_DumObj_ record;
  // An empty record: nothing to destroy, nothing touched.
  K3D::DO_Destroy(&record, 0);
  EXPECT_EQ(record.mpo_Geometric, nullptr);

  ASSERT_EQ(K3D::DO_NeedGeom(&record, 2, 100, 50), 1u);
  ASSERT_EQ(K3D::DO_NeedGeom(&record, 1, 80, 60), 1u);
  EXPECT_EQ(record.u32_ElementCapacity, 2u);
  EXPECT_EQ(record.u32_VertexCapacity, 100u);
  EXPECT_EQ(record.u32_UVCapacity, 60u);
  K3D_geometric* mesh = record.mpo_Geometric.get();
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->mo_Elements.size(), 2u);
  EXPECT_GE(mesh->mo_Points.u32_GetMaxSize(), 100u);
  EXPECT_GE(mesh->mo_Normals.capacity(), 100u);
  EXPECT_GE(mesh->mo_LightPoints.capacity(), 100u);
  EXPECT_GE(mesh->mo_UVs.capacity(), 60u);
  // One colour set, id 1, its count left to the caller; a later request
  // adds no second one.
  ASSERT_EQ(mesh->mo_RLI.size(), 1u);
  EXPECT_EQ(mesh->mo_RLI[0].i32_Id, 1);
  EXPECT_EQ(mesh->mo_RLI[0].u32_GetCount(), 0u);
  EXPECT_GE(mesh->mo_RLI[0].mo_Colours.capacity(), 100u);

  // Triangles: an element outside the capacity is left alone.
  K3D::DO_NeedElem(&record, 1, 64);
  K3D::DO_NeedElem(&record, 2, 64);
  K3D::DO_NeedElem(&record, 1, 10);
  ASSERT_EQ(record.mo_TriangleCapacity.size(), 2u);
  EXPECT_EQ(record.mo_TriangleCapacity[0], 0u);
  EXPECT_EQ(record.mo_TriangleCapacity[1], 64u);
  EXPECT_GE(mesh->mo_Elements[1].mo_Triangles.capacity(), 64u);

  // The caller sets its counts within the room: nothing moves.
  const MTH_tt_Vector3* points = nullptr;
  ASSERT_EQ(mesh->mo_Points.SetSize(100), 1u);
  points = mesh->mo_Points.p_GetValAt(0);
  mesh->mo_Elements[1].mo_Triangles.resize(64);
  const K3D_geometric_tt_IT_* triangles = mesh->mo_Elements[1].mo_Triangles.data();
  ASSERT_EQ(K3D::DO_NeedGeom(&record, 2, 90, 10), 1u);
  K3D::DO_NeedElem(&record, 1, 50);
  EXPECT_EQ(mesh->mo_Points.p_GetValAt(0), points);
  EXPECT_EQ(mesh->mo_Elements[1].mo_Triangles.data(), triangles);
  // More room keeps what was written.
  mesh->mo_Points.p_GetValAt(0)[99] = {7.0f, 8.0f, 9.0f};
  ASSERT_EQ(K3D::DO_NeedGeom(&record, 3, 400, 10), 1u);
  EXPECT_EQ(mesh->mo_Points.p_GetValAt(0)[99].z, 9.0f);
  EXPECT_EQ(mesh->mo_RLI.size(), 1u);

  K3D::DO_Destroy(&record, 0);
  EXPECT_EQ(record.u32_ElementCapacity, 0u);
  EXPECT_EQ(record.u32_VertexCapacity, 0u);
  EXPECT_EQ(record.u32_UVCapacity, 0u);
  EXPECT_TRUE(record.mo_TriangleCapacity.empty());
  EXPECT_EQ(record.mpo_Geometric, nullptr);
}

}  // namespace
