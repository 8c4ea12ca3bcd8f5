// The mesh chunk reader: a version-37 quad written field by field, the
// writer's chunk, and a table of bad inputs that must leave the mesh empty
// with a report naming the field.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "bigfile/bigfile_writer.h"
#include "common/temp_folder.h"
#include "display_fixture.h"
#include "math/bv/bv_boxes.h"
#include "math/bv/bv_sphere.h"
#include "records/mesh_writer.h"
#include "records/record_writer.h"
#include "report_capture.h"
#include "visual/geometry/k3d_vertex_buffer.h"
#include "visual/gom_registry.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_visual.h"

namespace {

std::vector<std::string>& gReports = k3dtest::gCapturedReports;

void W32(std::vector<u8>& out, u32 v) { rec::AppendU32(out, v); }
void W16(std::vector<u8>& out, u16 v) {
  out.push_back(static_cast<u8>(v));
  out.push_back(static_cast<u8>(v >> 8));
}
void WF(std::vector<u8>& out, f32 f) {
  u32 bits;
  std::memcpy(&bits, &f, 4);
  W32(out, bits);
}
void WVec(std::vector<u8>& out, f32 x, f32 y, f32 z) {
  WF(out, x);
  WF(out, y);
  WF(out, z);
}

// The quad's 4 points and its normal (0, 0, 1).
void QuadPointsAndNormals(std::vector<u8>& b) {
  WVec(b, 0, 0, 0);
  WVec(b, 1, 0, 0);
  WVec(b, 1, 1, 0);
  WVec(b, 0, 1, 0);
  WVec(b, 0, 0, 1);
}

// Light points (point i, normal 0), then the 4 UVs.
void QuadLightPointsAndUVs(std::vector<u8>& b) {
  for (u16 i = 0; i < 4; ++i) {
    W16(b, i);
    W16(b, 0);
  }
  const f32 uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (const auto& t : uv) {
    WF(b, t[0]);
    WF(b, t[1]);
  }
}

// Two 36-byte triangles (0, 1, 2) and (0, 2, 3), UV indices as the points.
void QuadTriangles(std::vector<u8>& b) {
  const u16 tri[2][3] = {{0, 1, 2}, {0, 2, 3}};
  for (const auto& t : tri) {
    for (u16 p : t) W16(b, p);  // point indices
    for (u16 p : t) W16(b, p);  // UV indices
    b.insert(b.end(), 24, 0);   // dropped bytes
  }
}

// Byte offsets of fields the bad-input table patches.
struct QuadOffsets {
  size_t lightPoints = 0, triangles = 0, rliCount = 0, sources = 0, octree = 0;
};

// A unit quad (4 points, 1 normal, 4 light points, 4 UVs, one element of two
// triangles, one per-point colour set), entry variant, version 37.
std::vector<u8> Quad(QuadOffsets* at = nullptr) {
  std::vector<u8> b;
  W32(b, 0xC0DEC0DE);  // magic
  W32(b, 37);          // version
  W32(b, 4);           // point count
  W32(b, 1);           // normal count
  W32(b, 4);           // light-point count
  W32(b, 4);           // UV count
  W32(b, 0);           // second UV count
  W32(b, 1);           // element count
  W32(b, 1);           // RLI count
  W32(b, 0);           // mesh flags
  W32(b, 0x7A6);       // tag word
  QuadPointsAndNormals(b);
  if (at) at->lightPoints = b.size();
  QuadLightPointsAndUVs(b);
  // Element: material 3, no second material, flags 0, 2 triangles.
  W16(b, 3);
  W16(b, 0xFFFF);
  W16(b, 0);
  W32(b, 2);
  if (at) at->triangles = b.size();
  QuadTriangles(b);
  // RLI set: name, id, per-point, 4 colours, 2 obsolete words.
  if (at) at->rliCount = b.size();
  b.insert(b.end(), 32, 'n');
  W32(b, 9);
  W32(b, 0);
  W32(b, 4);
  for (u32 c : {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u}) W32(b, c);
  W32(b, 0);
  W32(b, 0);
  W32(b, 0xFFFFFFFF);  // modifier list end
  W32(b, 5);           // static-buffer word
  WF(b, 0);            // obsolete float
  W32(b, 1);           // game-material flag
  W32(b, 2);           // element 0: two triangles
  W16(b, 11);
  W16(b, 12);
  W16(b, 21);
  W16(b, 22);
  W32(b, 0);  // vertex-buffer flag
  W32(b, 0);  // index-buffer-set flag
  W32(b, 0);  // vertex-format flags
  W32(b, 4);  // vertex source count
  if (at) at->sources = b.size();
  for (u32 t = 0; t < 5; ++t)
    for (u16 i = 0; i < 4; ++i) W16(b, t == 2 ? 0 : i);
  W32(b, 0x10);  // vertex components
  W32(b, 0);     // bounding volume: sphere
  W32(b, 0);
  W32(b, 0);
  W32(b, 0);
  WVec(b, 5, 5, 5);
  WF(b, 2);
  if (at) at->octree = b.size();
  W16(b, 0);  // octree node count
  W32(b, 2);  // batch key
  W32(b, 0xA);
  W32(b, 0xB);
  b.push_back(1);  // batch flag
  b.push_back(0);  // first batched element
  b.push_back(1);  // batched element count
  b.push_back(0);  // batch draw element
  W32(b, 0);       // group selections
  for (int i = 0; i < 5; ++i) W32(b, 0);  // trailer
  return b;
}

class MeshLoad : public k3dtest::ReportCapture {};

void ExpectQuad(const K3D_geometric& m) {
  EXPECT_EQ(m.mu32_Tag, 0x7A6u);
  ASSERT_EQ(m.mo_Points.u32_GetCount(), 4u);
  EXPECT_EQ(m.mo_Points[2].y, 1.0f);
  ASSERT_EQ(m.mo_Normals.size(), 1u);
  EXPECT_EQ(m.mo_Normals[0].z, 1.0f);
  ASSERT_EQ(m.mo_LightPoints.size(), 4u);
  EXPECT_EQ(m.mo_LightPoints[3].u16_Point, 3);
  ASSERT_EQ(m.mo_UVs.size(), 4u);
  EXPECT_EQ(m.mo_UVs[2].f32_V, 1.0f);
  ASSERT_EQ(m.mo_Elements.size(), 1u);
  const K3D_geometric_tt_ElementIT_& e = m.mo_Elements[0];
  EXPECT_EQ(e.u16_MaterialId, 3);
  ASSERT_EQ(e.mo_Triangles.size(), 2u);
  EXPECT_EQ(e.mo_Triangles[1].au16_Points[2], 3);
  ASSERT_EQ(m.mo_RLI.size(), 1u);
  EXPECT_EQ(m.mo_RLI[0].i32_Id, 9);
  EXPECT_EQ(m.mo_RLI[0].mo_Colours[3], 0xFF000004u);
  EXPECT_EQ(m.mu32_StaticBufferWord, 5u);
  EXPECT_EQ(m.GMatID(0, 0, 1), 21);
  EXPECT_EQ(m.GMatID(1, 0, 1), 22);
  EXPECT_EQ(m.mao_VertexSources[0][3], 3);
  EXPECT_EQ(m.mao_VertexSources[4][1], 1);
  EXPECT_EQ(m.mu32_VertexComponents, 0x10u);
  EXPECT_EQ(m.mu32_Static, 1u);
  EXPECT_EQ(m.mu32_VolumeKind, 0u);
  EXPECT_EQ(m.mst_VolumeExtent.x, 2.0f);
  ASSERT_EQ(m.mo_BatchKey.size(), 2u);
  EXPECT_EQ(m.mo_BatchKey[1], 0xBu);
  EXPECT_EQ(m.mu8_BatchFlag, 1);
  EXPECT_EQ(m.mu8_BatchedElementCount, 1);
  // What a ray cast sees of the element.
  ASSERT_EQ(m.u32_GetElementCount(), 1u);
  EXPECT_EQ(m.GetElement(0).u32_TriangleCount, 2u);
  EXPECT_EQ(m.GetElement(0).i32_MaterialId, 3);
}

TEST_F(MeshLoad, QuadOfVersion37ReadsEveryField) {
  std::vector<u8> bytes = Quad();
  K3D_geometric mesh;
  u8* cursor = bytes.data();
  ASSERT_EQ(mesh.b_LoadFromBuffer(cursor, static_cast<u32>(bytes.size()), 0x42), 1u);
  EXPECT_EQ(cursor, bytes.data() + bytes.size());
  EXPECT_TRUE(gReports.empty());
  ExpectQuad(mesh);
}

TEST_F(MeshLoad, WriterWritesTheQuadFieldForField) {
  rec::MeshRecord quad = rec::MeshRecord::Quad();
  std::vector<u8> bytes = rec::WriteMesh(quad);
  EXPECT_EQ(bytes, Quad());
}

TEST_F(MeshLoad, BadInputLeavesAnEmptyMeshNamingTheField) {
  struct Case {
    const char* what;
    void (*patch)(std::vector<u8>&, const QuadOffsets&);
    const char* report;
  };
  const Case cases[] = {
      {"light point past the points", [](std::vector<u8>& b, const QuadOffsets& o) { b[o.lightPoints + 8] = 4; },
       "light-point point index"},
      {"light point past the normals", [](std::vector<u8>& b, const QuadOffsets& o) { b[o.lightPoints + 2] = 1; },
       "light-point normal index"},
      {"triangle point past the points", [](std::vector<u8>& b, const QuadOffsets& o) { b[o.triangles + 2] = 9; },
       "triangle point index"},
      {"triangle UV past the UVs", [](std::vector<u8>& b, const QuadOffsets& o) { b[o.triangles + 6] = 4; },
       "triangle UV index"},
      {"vertex source past the light points",
       [](std::vector<u8>& b, const QuadOffsets& o) { b[o.sources + 8 + 2] = 4; }, "vertex source tables"},
      {"element count beyond the entry", [](std::vector<u8>& b, const QuadOffsets&) { b[28 + 3] = 0x7F; },
       "element count"},
      {"point count beyond the entry", [](std::vector<u8>& b, const QuadOffsets&) { b[8 + 3] = 0x10; },
       "point count"},
      {"octree nodes beyond the entry",
       [](std::vector<u8>& b, const QuadOffsets& o) { b[o.octree] = b[o.octree + 1] = 0xFF; }, "octree node"},
      {"truncated in the trailer", [](std::vector<u8>& b, const QuadOffsets&) { b.erase(b.end() - 3, b.end()); }, "trailer"},
      {"truncated in the points", [](std::vector<u8>& b, const QuadOffsets&) { b.erase(b.begin() + 60, b.end()); }, "point count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gReports.clear();
    QuadOffsets at;
    std::vector<u8> bytes = Quad(&at);
    c.patch(bytes, at);
    // A copy of just the bytes, so a read past them is caught by the
    // sanitizers.
    std::vector<u8> exact(bytes);
    K3D_geometric mesh;
    u8* cursor = exact.data();
    EXPECT_EQ(mesh.b_LoadFromBuffer(cursor, static_cast<u32>(exact.size()), 0xABC), 1u);
    EXPECT_EQ(cursor, exact.data() + exact.size());
    EXPECT_EQ(mesh.mo_Points.u32_GetCount(), 0u);
    EXPECT_TRUE(mesh.mo_Elements.empty());
    EXPECT_TRUE(mesh.mo_LightPoints.empty());
    ASSERT_TRUE(k3dtest::OneReportWith(gReports, {"[K3D]ERR", "00000ABC", c.report}));
  }
}

TEST_F(MeshLoad, WrongMagicOldAndTooRecentVersions) {
  std::vector<u8> bytes = Quad();
  bytes[0] = 0;  // wrong magic: 4 bytes consumed, empty mesh
  K3D_geometric mesh;
  u8* cursor = bytes.data();
  EXPECT_EQ(mesh.b_LoadFromBuffer(cursor, static_cast<u32>(bytes.size()), 1), 1u);
  EXPECT_EQ(cursor, bytes.data() + 4);
  EXPECT_EQ(mesh.mo_Points.u32_GetCount(), 0u);

  bytes = Quad();
  bytes[4] = 26;  // too old: 12 bytes consumed, empty mesh
  cursor = bytes.data();
  EXPECT_EQ(mesh.b_LoadFromBuffer(cursor, static_cast<u32>(bytes.size()), 1), 1u);
  EXPECT_EQ(cursor, bytes.data() + 12);
  EXPECT_EQ(mesh.mo_Points.u32_GetCount(), 0u);

  // Newer versions are read with the layout of version 37.
  for (const u8 version : {38, 40}) {
    SCOPED_TRACE(testing::Message() << "version " << static_cast<u32>(version));
    bytes = Quad();
    bytes[4] = version;
    gReports.clear();
    K3D_geometric newer;
    cursor = bytes.data();
    EXPECT_EQ(newer.b_LoadFromBuffer(cursor, static_cast<u32>(bytes.size()), 1), 1u);
    EXPECT_EQ(cursor, bytes.data() + bytes.size());
    EXPECT_TRUE(gReports.empty());
    ExpectQuad(newer);
  }
}

TEST_F(MeshLoad, ColourSetOfAnotherCountIsResizedToThePoints) {
  // Version 36 (the quad without its tag word): one per-point set stored
  // with 6 colours, or with 3, for the 4 points.
  struct Case {
    u32 stored;
    std::vector<u32> kept;
  };
  const Case cases[] = {
      {6, {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u}},
      {3, {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000000u}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stored << " colours stored");
    QuadOffsets at;
    std::vector<u8> bytes = Quad(&at);
    constexpr size_t kTagWord = 40;
    bytes.erase(bytes.begin() + kTagWord, bytes.begin() + kTagWord + 4);
    bytes[4] = 36;
    const size_t count = at.rliCount - 4 + 32 + 4 + 4;  // name, id, per-light-point flag
    bytes[count] = static_cast<u8>(c.stored);
    const size_t colours = count + 4;
    if (c.stored > 4) {
      std::vector<u8> extra;
      for (u32 i = 4; i < c.stored; ++i) W32(extra, 0xFF000001u + i);
      bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(colours + 16), extra.begin(), extra.end());
    } else {
      bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(colours + 4 * c.stored),
                  bytes.begin() + static_cast<std::ptrdiff_t>(colours + 16));
    }
    gReports.clear();
    K3D_geometric mesh;
    u8* cursor = bytes.data();
    EXPECT_EQ(mesh.b_LoadFromBuffer(cursor, static_cast<u32>(bytes.size()), 1), 1u);
    EXPECT_EQ(cursor, bytes.data() + bytes.size());
    EXPECT_TRUE(gReports.empty());
    ASSERT_EQ(mesh.mo_RLI.size(), 1u);
    EXPECT_EQ(mesh.mo_RLI[0].mo_Colours, c.kept);
    EXPECT_EQ(mesh.mo_Elements.size(), 1u);
  }
}

TEST_F(MeshLoad, StoredFaceNormalsAreRecomputedUnderFlag4000) {
  // Mesh flag 0x4000: each triangle's stored face normal follows its
  // triangles; after loading, every one is recomputed from the points.
  QuadOffsets at;
  std::vector<u8> bytes = Quad(&at);
  constexpr size_t kMeshFlags = 36;
  bytes[kMeshFlags + 1] = 0x40;
  std::vector<u8> stored;
  WVec(stored, 9, 9, 9);
  WVec(stored, 0, 1, 0);
  const size_t afterTriangles = at.triangles + 2 * 36;
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(afterTriangles), stored.begin(), stored.end());
  K3D_geometric mesh;
  u8* cursor = bytes.data();
  ASSERT_EQ(mesh.b_LoadFromBuffer(cursor, static_cast<u32>(bytes.size()), 1), 1u);
  EXPECT_EQ(cursor, bytes.data() + bytes.size());
  ASSERT_EQ(mesh.mo_Elements.size(), 1u);
  const K3D_geometric_tt_ElementIT_& e = mesh.mo_Elements[0];
  ASSERT_EQ(e.mo_FaceNormals.size(), 2u);
  for (u32 t = 0; t < 2; ++t) {
    // The unit normal of (p1 - p0) x (p2 - p0) of the quad's triangles.
    const MTH_tt_Vector3 p[3] = {mesh.mo_Points[e.mo_Triangles[t].au16_Points[0]],
                                 mesh.mo_Points[e.mo_Triangles[t].au16_Points[1]],
                                 mesh.mo_Points[e.mo_Triangles[t].au16_Points[2]]};
    const f32 ax = p[1].x - p[0].x, ay = p[1].y - p[0].y, bx = p[2].x - p[0].x, by = p[2].y - p[0].y;
    const f32 z = ax * by - ay * bx;
    EXPECT_FLOAT_EQ(e.mo_FaceNormals[t].x, 0.0f) << t;
    EXPECT_FLOAT_EQ(e.mo_FaceNormals[t].y, 0.0f) << t;
    EXPECT_FLOAT_EQ(e.mo_FaceNormals[t].z, z > 0.0f ? 1.0f : -1.0f) << t;
  }
}

// Visual entry around a chunk: kind, load flags, box, box word.
std::vector<u8> Entry(u32 kind, u16 loadFlags, const std::vector<u8>& chunk) {
  std::vector<u8> b;
  W32(b, kind);
  W16(b, loadFlags);
  for (int i = 0; i < 10; ++i) W32(b, 0);
  b.insert(b.end(), chunk.begin(), chunk.end());
  return b;
}

class MeshLoadOnDisplay : public k3dtest::DisplayFixture {
 protected:
  void SetUp() override {
    DisplayFixture::SetUp();
    Create();
    mpo_Previous = k3dtest::StartCapture();
  }
  void TearDown() override {
    CFG_SetReportFunction(mpo_Previous);
    DisplayFixture::TearDown();
  }
  K3D_geometric* Load(const std::vector<u8>& entry) {
    std::vector<u8> bytes(entry);
    u8* cursor = bytes.data();
    K3D_geometric* mesh = K3D_visual::po_LoadVisualFromBuffer(cursor, static_cast<u32>(bytes.size()), 7);
    if (mesh != nullptr) {
      EXPECT_EQ(cursor, bytes.data() + bytes.size());
    }
    return mesh;
  }
  CFG_tdpfn_Report mpo_Previous = nullptr;
};

TEST_F(MeshLoadOnDisplay, EntryKeepsLoadFlagsAndRefusesOtherKinds) {
  std::unique_ptr<K3D_geometric> mesh(Load(Entry(1, 1, Quad())));
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->mu16_LoadFlags, 1);
  ExpectQuad(*mesh);
  EXPECT_EQ(Load(Entry(2, 0, Quad())), nullptr);
  ASSERT_TRUE(k3dtest::OneReportWith(gReports, {"kind 2"}));
  std::vector<u8> cut = Entry(1, 0, {});
  cut.erase(cut.end() - 5, cut.end());
  EXPECT_EQ(Load(cut), nullptr);
}

TEST_F(MeshLoadOnDisplay, IndexElementWithoutMaterialTakesItsElements) {
  rec::MeshRecord quad = rec::MeshRecord::Quad();
  quad.elements.push_back(quad.elements[0]);
  quad.elements[1].material = 8;
  quad.gameMaterials.clear();
  rec::IndexBufferSetRecord set;
  set.elements = {{6, 0, 0, 5, {}}, {6, 0, 0, -1, {}}};
  set.buffers = {rec::IndexBufferRecord{1, 2, 0, 4, {0, 1, 2, 0, 2, 3}}};
  quad.indexBufferSet = set;
  std::unique_ptr<K3D_geometric> mesh(Load(Entry(1, 0, rec::WriteMesh(quad))));
  ASSERT_NE(mesh, nullptr);
  ASSERT_NE(mesh->mpo_IBSet, nullptr);
  EXPECT_EQ(mesh->mpo_IBSet->t_GetElement(0).mi32_ElementWord, 5);
  EXPECT_EQ(mesh->mpo_IBSet->t_GetElement(1).mi32_ElementWord, 8);

  // A material-less index element with no mesh element of its number.
  quad.elements.pop_back();
  gReports.clear();
  std::unique_ptr<K3D_geometric> bad(Load(Entry(1, 0, rec::WriteMesh(quad))));
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad->mpo_IBSet, nullptr);
  ASSERT_TRUE(k3dtest::OneReportWith(gReports, {"index-buffer element"}));
}

TEST_F(MeshLoadOnDisplay, PerPointColoursBecomePerLightPointWhenAsked) {
  // 4 points, 6 light points: points 0 and 2 each carry a second light point.
  rec::MeshRecord quad = rec::MeshRecord::Quad();
  quad.lightPoints = {0, 0, 1, 0, 2, 0, 3, 0, 0, 0, 2, 0};
  for (std::vector<uint16_t>& table : quad.vertexSources) table.clear();
  for (const u32 on : {0u, 1u}) {
    SCOPED_TRACE(on);
    K3D_gpo_Display->mb_RLIPerPointNormal = on;
    std::unique_ptr<K3D_geometric> mesh(Load(Entry(1, 0, rec::WriteMesh(quad))));
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->mo_RLI.size(), 1u);
    const K3D_geometric_tt_RLI_& set = mesh->mo_RLI[0];
    EXPECT_EQ(set.b_PerLightPoint, on);
    if (on) {
      EXPECT_EQ(set.mo_Colours,
                (std::vector<u32>{0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u, 0xFF000001u, 0xFF000003u}));
    } else {
      EXPECT_EQ(set.mo_Colours.size(), 4u);
    }
  }
  K3D_gpo_Display->mb_RLIPerPointNormal = 0;
}

TEST_F(MeshLoadOnDisplay, MeshFlag80ReadsNoSourceArraysButSizesThem) {
  rec::MeshRecord quad = rec::MeshRecord::Quad();
  quad.meshFlags = 0x80;
  std::unique_ptr<K3D_geometric> mesh(Load(Entry(1, 0, rec::WriteMesh(quad))));
  ASSERT_NE(mesh, nullptr);
  EXPECT_TRUE(gReports.empty());
  EXPECT_EQ(mesh->mo_Points.u32_GetCount(), 4u);
  EXPECT_EQ(mesh->mo_Points[2].y, 0.0f);
  EXPECT_EQ(mesh->mo_Normals.size(), 1u);
  EXPECT_EQ(mesh->mo_UVs.size(), 4u);
  EXPECT_EQ(mesh->mo_Elements[0].mo_Triangles.size(), 2u);
}

}  // namespace

namespace {

// Two arrays of plain records hold the same bytes.
template <class T>
void ExpectSameRecords(const T* a, size_t n, const T* b, size_t m, const char* what) {
  ASSERT_EQ(n, m) << what;
  if (n > 0) {
    EXPECT_EQ(std::memcmp(a, b, n * sizeof(T)), 0) << what;
  }
}

// Every field of the model that a chunk of `version` stores is the same in
// both meshes.
void ExpectSameModel(const K3D_geometric& m, const K3D_geometric& ref, u32 version) {
  if (version >= 37) {
    EXPECT_EQ(m.mu32_Tag, ref.mu32_Tag);
  }
  EXPECT_EQ(m.mu32_MeshFlags, ref.mu32_MeshFlags);
  ExpectSameRecords(m.mo_Points.p_GetValAt(0), m.mo_Points.u32_GetCount(), ref.mo_Points.p_GetValAt(0),
                    ref.mo_Points.u32_GetCount(), "points");
  ExpectSameRecords(m.mo_Normals.data(), m.mo_Normals.size(), ref.mo_Normals.data(), ref.mo_Normals.size(), "normals");
  ExpectSameRecords(m.mo_LightPoints.data(), m.mo_LightPoints.size(), ref.mo_LightPoints.data(),
                    ref.mo_LightPoints.size(), "light points");
  ExpectSameRecords(m.mo_UVs.data(), m.mo_UVs.size(), ref.mo_UVs.data(), ref.mo_UVs.size(), "UVs");
  ASSERT_EQ(m.mo_Elements.size(), ref.mo_Elements.size());
  for (size_t e = 0; e < m.mo_Elements.size(); ++e) {
    const K3D_geometric_tt_ElementIT_& x = m.mo_Elements[e];
    const K3D_geometric_tt_ElementIT_& y = ref.mo_Elements[e];
    EXPECT_EQ(x.u16_MaterialId, y.u16_MaterialId);
    EXPECT_EQ(x.u16_SecondMaterialId, y.u16_SecondMaterialId);
    EXPECT_EQ(x.u16_Flags, y.u16_Flags);
    ExpectSameRecords(x.mo_Triangles.data(), x.mo_Triangles.size(), y.mo_Triangles.data(), y.mo_Triangles.size(),
                      "triangles");
    EXPECT_EQ(x.mo_SecondUVs, y.mo_SecondUVs);
  }
  ASSERT_EQ(m.mo_RLI.size(), ref.mo_RLI.size());
  for (size_t r = 0; r < m.mo_RLI.size(); ++r) {
    EXPECT_EQ(m.mo_RLI[r].i32_Id, ref.mo_RLI[r].i32_Id);
    EXPECT_EQ(m.mo_RLI[r].b_PerLightPoint, ref.mo_RLI[r].b_PerLightPoint);
    EXPECT_EQ(m.mo_RLI[r].mo_Colours, ref.mo_RLI[r].mo_Colours);
  }
  EXPECT_EQ(m.mu32_StaticBufferWord, ref.mu32_StaticBufferWord);
  for (u32 e = 0; e < ref.u32_GetElementCount(); ++e)
    for (u32 t = 0; t < ref.mo_Elements[e].u32_GetTriangleCount(); ++t)
      for (u32 mode : {0u, 1u}) EXPECT_EQ(m.GMatID(mode, e, t), ref.GMatID(mode, e, t));
  for (u32 t = 0; t < (version >= 28 ? 5u : 3u); ++t) EXPECT_EQ(m.mao_VertexSources[t], ref.mao_VertexSources[t]);
  if (version < 28) {
    EXPECT_TRUE(m.mao_VertexSources[3].empty());
  }
  EXPECT_EQ(m.mu32_VertexFormatFlags, ref.mu32_VertexFormatFlags);
  EXPECT_EQ(m.mu32_VertexComponents, ref.mu32_VertexComponents);
  EXPECT_EQ(m.mu32_Static, ref.mu32_Static);
  EXPECT_EQ(m.mu32_VolumeKind, ref.mu32_VolumeKind);
  EXPECT_EQ(m.mst_VolumeCenter.x, ref.mst_VolumeCenter.x);
  EXPECT_EQ(m.mst_VolumeExtent.x, ref.mst_VolumeExtent.x);
  if (version >= 29) {
    EXPECT_EQ(m.mo_BatchKey, ref.mo_BatchKey);
    EXPECT_EQ(m.mu8_BatchFlag, ref.mu8_BatchFlag);
  } else {
    EXPECT_TRUE(m.mo_BatchKey.empty());
    EXPECT_EQ(m.mu8_BatchFlag, 0);
  }
  EXPECT_EQ(m.mu8_FirstBatchedElement, ref.mu8_FirstBatchedElement);
  EXPECT_EQ(m.mu8_BatchedElementCount, ref.mu8_BatchedElementCount);
  EXPECT_EQ(m.mu8_BatchDrawElement, ref.mu8_BatchDrawElement);
}

// Loads a chunk that must read cleanly to its end.
void LoadClean(K3D_geometric& mesh, std::vector<u8> bytes, u32 variant = 1) {
  u8* cursor = bytes.data();
  ASSERT_EQ(mesh.b_LoadFromBuffer(cursor, static_cast<u32>(bytes.size()), 1, variant), 1u);
  EXPECT_EQ(cursor, bytes.data() + bytes.size());
  EXPECT_TRUE(gReports.empty()) << (gReports.empty() ? "" : gReports[0]);
}

// With no report named, the chunk loads into the reference model; else it
// leaves the mesh empty with that one report.
void ExpectLoadsOrRefused(std::vector<u8> bytes, const K3D_geometric& reference, u32 version, const char* report) {
  K3D_geometric mesh;
  if (report == nullptr) {
    LoadClean(mesh, std::move(bytes));
    ExpectSameModel(mesh, reference, version);
    return;
  }
  u8* cursor = bytes.data();
  EXPECT_EQ(mesh.b_LoadFromBuffer(cursor, static_cast<u32>(bytes.size()), 1), 1u);
  EXPECT_EQ(mesh.mo_Points.u32_GetCount(), 0u);
  EXPECT_TRUE(mesh.mo_Elements.empty());
  ASSERT_TRUE(k3dtest::OneReportWith(gReports, {report}));
}

// Older layouts and the load-stream variants carry the quad into the same
// model as the version-37 entry; an element with flag 0x08 before version
// 35 carries face normals and loses the flag; version 32 with no octree
// nodes carries the obsolete box; versions 31 to 33 their obsolete blocks.
TEST_F(MeshLoad, OlderVersionsAndStreamVariantsLoadTheSameQuad) {
  K3D_geometric reference;
  LoadClean(reference, rec::WriteMesh(rec::MeshRecord::Quad()));
  struct Form {
    u32 version, variant;
  };
  for (const Form f : {Form{27, 1}, Form{28, 1}, Form{29, 1}, Form{30, 1}, Form{31, 1}, Form{32, 1}, Form{33, 1},
                       Form{34, 1}, Form{35, 1}, Form{36, 1}, Form{37, 2}, Form{37, 3}, Form{33, 3}, Form{27, 2},
                       Form{31, 3}}) {
    SCOPED_TRACE(testing::Message() << "version " << f.version << " variant " << f.variant);
    gReports.clear();
    rec::MeshRecord quad = rec::MeshRecord::Quad();
    quad.version = f.version;
    quad.variant = f.variant;
    if (f.version < 35) {
      quad.elements[0].flags = 0x08;
      quad.elements[0].faceNormals = {0, 0, 1, 0, 0, 1};
    }
    if (f.version < 29) quad.batchBytes[0] = 0;  // the old batch flag
    if (f.version >= 31 && f.version <= 33) {
      quad.obsoleteA = 2;
      quad.obsoleteB = 1;
    }
    if (f.version < 34) quad.obsoleteBlockFlag = 1;
    K3D_geometric mesh;
    LoadClean(mesh, rec::WriteMesh(quad), f.variant);
    ExpectSameModel(mesh, reference, f.version);
    EXPECT_EQ(mesh.mo_Elements[0].mo_FaceNormals.size(), f.version < 35 ? 2u : 0u);
  }
}

// Version 27 written field by field: no obsolete counts, no tag word, face
// normals behind flag 0x08, colours without flag or count, the obsolete
// block, three vertex source tables, an old octree with a nested tree, the
// old batch word and flag.
TEST_F(MeshLoad, Version27ReadsItsOwnLayout) {
  std::vector<u8> b;
  W32(b, 0xC0DEC0DE);
  W32(b, 27);
  W32(b, 4);  // points
  W32(b, 1);  // normals
  W32(b, 4);  // light points
  W32(b, 4);  // UVs
  W32(b, 0);  // second UVs
  W32(b, 1);  // elements
  W32(b, 1);  // RLI sets
  W32(b, 0);  // mesh flags
  QuadPointsAndNormals(b);
  QuadLightPointsAndUVs(b);
  W16(b, 3);       // material
  W16(b, 0xFFFF);  // second material
  W16(b, 0x08);    // flags: face normals stored
  W32(b, 2);
  QuadTriangles(b);
  WVec(b, 0, 0, 1);  // face normals
  WVec(b, 0, 0, 1);
  b.insert(b.end(), 32, 'n');  // RLI: name, id, one colour per point
  W32(b, 9);
  for (u32 c : {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u}) W32(b, c);
  W32(b, 0);
  W32(b, 0);
  W32(b, 0xFFFFFFFF);  // modifier list end
  W32(b, 1);           // obsolete block: f32, vec3, 32 vec3
  b.insert(b.end(), 4 + 12 + 32 * 12, 0);
  W32(b, 5);  // static-buffer word
  WF(b, 0);   // obsolete float
  W32(b, 1);  // game materials
  W32(b, 2);
  for (u16 id : {11, 12, 21, 22}) W16(b, id);
  W32(b, 0);  // vertex buffer
  W32(b, 0);  // index-buffer set
  W32(b, 0);  // vertex-format flags
  W32(b, 4);  // vertex sources: three tables
  for (u32 t = 0; t < 3; ++t)
    for (u16 i = 0; i < 4; ++i) W16(b, t == 2 ? 0 : i);
  W32(b, 0x10);  // vertex components
  W32(b, 0);     // sphere
  W32(b, 0);
  W32(b, 0);
  W32(b, 0);
  WVec(b, 5, 5, 5);
  WF(b, 2);
  W32(b, 1);  // old octree: one node of one entry (element 0, triangles 0 and 1)
  W32(b, 1);
  WVec(b, 0, 0, 0);
  WVec(b, 1, 1, 0);
  W16(b, 0);
  W16(b, 2);
  W16(b, 0);
  W16(b, 1);
  W32(b, 7);  // tree: value, tag 1, subtree, new tag 2, subtree, one word
  W32(b, 1);
  W32(b, 8);
  W32(b, 0);
  W32(b, 2);
  W32(b, 9);
  W32(b, 0);
  W32(b, 0);
  W32(b, 0);     // obsolete batch word
  b.push_back(0);  // old batch flag
  b.push_back(0);  // first batched element
  b.push_back(1);  // batched element count
  b.push_back(0);  // batch draw element
  W32(b, 0);       // group selections
  for (int i = 0; i < 5; ++i) W32(b, 0);

  K3D_geometric reference, mesh;
  LoadClean(reference, Quad());
  LoadClean(mesh, b);
  ExpectSameModel(mesh, reference, 27);
  EXPECT_EQ(mesh.mo_Elements[0].mo_FaceNormals.size(), 2u);
  // The same chunk cut anywhere in the old octree's tree is refused.
  for (size_t cut = 1; cut <= 36; cut += 5) {
    gReports.clear();
    std::vector<u8> shorter(b.begin(), b.end() - static_cast<std::ptrdiff_t>(36 + cut));
    u8* cursor = shorter.data();
    K3D_geometric bad;
    EXPECT_EQ(bad.b_LoadFromBuffer(cursor, static_cast<u32>(shorter.size()), 0x27), 1u);
    EXPECT_EQ(bad.mo_Points.u32_GetCount(), 0u);
    ASSERT_TRUE(k3dtest::OneReportWith(gReports, {"[K3D]ERR"}));
  }
}

// A stored octree (version 32 on) is loaded and cast through; one whose
// sons lie outside the nodes after their parent or are shared, or whose
// leaf names a missing element or triangle, is dropped with a report and
// the mesh loads (casts then go over every triangle).
TEST_F(MeshLoad, StoredOctreeIsLoadedOrDroppedWhenItsIndicesAreBad) {
  K3D_geometric reference;
  LoadClean(reference, rec::WriteMesh(rec::MeshRecord::Quad()));
  // Root box (0, 0, 0)-(1, 1, 0); nodes with the codes given; a leaf holds
  // `code >> 2` entries of one triangle each.
  auto octree = [](const std::vector<u16>& codes, u16 element, u16 triangle) {
    std::vector<u8> o;
    WVec(o, 0, 0, 0);
    WVec(o, 1, 1, 0);
    for (u16 code : codes) {
      o.insert(o.end(), {0, 0, 0, 255, 255, 0});  // min x y z, max x y z
      W16(o, code);
      if ((code & 3) != 0) continue;
      for (u32 e = 0; e < (code >> 2); ++e) {
        W16(o, element);
        W16(o, 1);
        W16(o, triangle);
      }
    }
    return o;
  };
  struct Case {
    const char* what;
    std::vector<u16> codes;
    u16 element, triangle;
    const char* report;  // null: the tree is kept
  };
  const u16 twoSons = 1 | 1 << 2;  // sons 1 and 2
  const Case cases[] = {
      {"good: node 1 lists triangle 1", {twoSons, 1 << 2, 0}, 0, 1, nullptr},
      {"sons past the nodes", {1 | 2 << 2, 1 << 2, 0}, 0, 1, "octree node code names sons outside"},
      {"root its own son", {1 | 0 << 2, 1 << 2, 0}, 0, 1, "octree node code names sons outside"},
      {"a son of two nodes", {twoSons, 1 | 2 << 2, 0, 0}, 0, 1, "octree node code names a son of another node"},
      {"leaf element past the elements", {twoSons, 1 << 2, 0}, 1, 0, "octree leaf element"},
      {"leaf triangle past the element", {twoSons, 1 << 2, 0}, 0, 2, "octree leaf triangles"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gReports.clear();
    rec::MeshRecord quad = rec::MeshRecord::Quad();
    quad.version = 32;  // no obsolete box with nodes
    quad.octreeNodes = static_cast<u16>(c.codes.size());
    quad.octree = octree(c.codes, c.element, c.triangle);
    std::vector<u8> bytes = rec::WriteMesh(quad);
    K3D_geometric mesh;
    u8* cursor = bytes.data();
    ASSERT_EQ(mesh.b_LoadFromBuffer(cursor, static_cast<u32>(bytes.size()), 1), 1u);
    EXPECT_EQ(cursor, bytes.data() + bytes.size());
    ExpectSameModel(mesh, reference, 32);
    // (0.75, 0.25) lies in triangle 0, (0.25, 0.75) in triangle 1; the tree
    // lists triangle 1 only.
    const MTH_tt_Vector3 down{0, 0, -1};
    auto cast = [&](f32 x, f32 y) {
      ViD_tt_RayCast record{};
      record.f32_Length = 10.0f;
      const MTH_tt_Vector3 origin{x, y, 1.0f};
      i32 element = -1, triangle = -1, hintElement = -1, hintTriangle = -1;
      return mesh.b_RayCast(nullptr, &origin, &down, &record, &element, &triangle, &hintElement, &hintTriangle,
                            nullptr, nullptr) != 0
                 ? triangle
                 : -1;
    };
    EXPECT_EQ(cast(0.25f, 0.75f), 1);
    if (c.report == nullptr) {
      EXPECT_TRUE(gReports.empty());
      ASSERT_NE(mesh.mpt_Octree, nullptr);
      const K3D_geometric_tt_Octree_& tree = *mesh.mpt_Octree;
      ASSERT_EQ(tree.u16_GetNodeCount(), 3);
      u16 first = 0;
      EXPECT_EQ(tree.u32_GetSons(0, &first), 2u);
      EXPECT_EQ(first, 1);
      MTH_tt_Vector3 max;
      tree.GetNodeMax(&max, 1);
      EXPECT_EQ(max.x, 1.0f);
      EXPECT_EQ(max.z, 0.0f);
      ASSERT_EQ(tree.mo_Nodes[1].mo_Entries.size(), 1u);
      EXPECT_EQ(tree.mo_Nodes[1].mo_Entries[0].mo_Triangles, std::vector<u16>{1});
      EXPECT_EQ(cast(0.75f, 0.25f), -1);  // the walk never sees triangle 0
      continue;
    }
    EXPECT_EQ(mesh.mpt_Octree, nullptr);
    EXPECT_EQ(cast(0.75f, 0.25f), 0);
    ASSERT_TRUE(k3dtest::OneReportWith(gReports, {c.report, "octree dropped"}));
  }
}

// With the volume pools there, a mesh's volume is the stored one when load
// flag bit 0 keeps it, else the stored kind fitted to the points; a chunk
// without a stored volume fits the mesh's box to the points.
TEST_F(MeshLoad, LoadFlagBit0KeepsTheStoredVolume) {
  ASSERT_EQ(BV_b_InitPools(), 1u);
  for (const u16 loadFlags : {u16{0}, u16{1}}) {
    SCOPED_TRACE(loadFlags);
    std::vector<u8> bytes = Entry(1, loadFlags, Quad());  // a sphere at (5, 5, 5) of radius 2
    u8* cursor = bytes.data();
    std::unique_ptr<K3D_geometric> mesh(K3D_visual::po_LoadVisualFromBuffer(cursor, static_cast<u32>(bytes.size()), 1));
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(mesh->mpo_BoundingVolume, nullptr);
    ASSERT_EQ(mesh->mpo_BoundingVolume->u32_GetType(), BV_BoundingVolume::C_type_Sphere);
    const BV_Sphere* sphere = static_cast<const BV_Sphere*>(mesh->mpo_BoundingVolume);
    if (loadFlags & 1) {
      EXPECT_EQ(sphere->t_Center.x, 5.0f);
      EXPECT_EQ(sphere->f32_Radius, 2.0f);
    } else {
      EXPECT_FLOAT_EQ(sphere->t_Center.x, 0.5f);
      EXPECT_FLOAT_EQ(sphere->t_Center.z, 0.0f);
      EXPECT_LT(sphere->f32_Radius, 1.0f);
    }
  }
  rec::MeshRecord quad = rec::MeshRecord::Quad();
  quad.volumeKind = 7;  // none stored
  std::vector<u8> bytes = Entry(1, 1, rec::WriteMesh(quad));
  u8* cursor = bytes.data();
  std::unique_ptr<K3D_geometric> mesh(K3D_visual::po_LoadVisualFromBuffer(cursor, static_cast<u32>(bytes.size()), 1));
  ASSERT_NE(mesh, nullptr);
  ASSERT_NE(mesh->mpo_BoundingVolume, nullptr);
  ASSERT_EQ(mesh->mpo_BoundingVolume->u32_GetType(), BV_BoundingVolume::C_type_OOBox);
  const BV_OOBox* box = static_cast<const BV_OOBox*>(mesh->mpo_BoundingVolume);
  EXPECT_FLOAT_EQ(box->t_HalfSize.y, 0.5f);
  // The duplicate has its own copy.
  std::unique_ptr<K3D_geometric> copy(K3D_geometric::po_Duplicate(mesh.get()));
  ASSERT_NE(copy->mpo_BoundingVolume, nullptr);
  EXPECT_NE(copy->mpo_BoundingVolume, mesh->mpo_BoundingVolume);
  copy.reset();
  mesh.reset();
  BV_ReleasePools();
}

// Geometry-modifier records in their slot: the placeholder kinds 1 and 7
// (nothing stored) and 11 (25 bytes) add nothing; a kind without a reader,
// a kind outside the table or a record cut short refuses the mesh, naming
// the field.
TEST_F(MeshLoad, ModifierRecordsOfPlaceholderKindsAreReadPast) {
  GOM::RegisterAll();
  K3D_geometric reference;
  LoadClean(reference, rec::WriteMesh(rec::MeshRecord::Quad()));
  auto kind11 = [](std::vector<u8>& b) {
    W32(b, 11);
    W32(b, 1);       // u32
    b.push_back(2);  // u8
    W32(b, 3);       // u32
    WF(b, 4);        // f32
    WVec(b, 5, 6, 7);
  };
  struct Case {
    const char* what;
    std::vector<u32> kinds;  // 11 writes its record
    const char* report;      // null: loads
  };
  const Case cases[] = {
      {"placeholders", {1, 11, 7, 11}, nullptr},
      {"sinus of an unknown version", {1, 0}, "sinus version 4294967295 is newer than 4"},
      {"skin of an unknown version", {1, 2}, "skin record version 4294967295 is newer than 10"},
      {"past the table", {12}, "modifier kind 12 is not a modifier kind"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gReports.clear();
    rec::MeshRecord quad = rec::MeshRecord::Quad();
    for (u32 kind : c.kinds) {
      if (kind == 11) kind11(quad.modifierRecords);
      else W32(quad.modifierRecords, kind);
    }
    ExpectLoadsOrRefused(rec::WriteMesh(quad), reference, 37, c.report);
  }
  GOM::UnRegisterAll();
}

// Before version 29 an old batched mesh loses the last element of its
// index-buffer set; its batch flag is 0.
TEST_F(MeshLoadOnDisplay, OldBatchFlagDropsTheLastIndexElement) {
  for (const u8 flag : {u8{0}, u8{1}}) {
    SCOPED_TRACE(static_cast<int>(flag));
    rec::MeshRecord quad = rec::MeshRecord::Quad();
    quad.version = 28;
    quad.batchBytes[0] = flag;
    rec::IndexBufferSetRecord set;
    set.elements = {{3, 0, 0, 3, {}}, {3, 3, 0, 3, {}}};
    set.buffers = {rec::IndexBufferRecord{1, 2, 0, 4, {0, 1, 2, 0, 2, 3}}};
    quad.indexBufferSet = set;
    std::unique_ptr<K3D_geometric> mesh(Load(Entry(1, 0, rec::WriteMesh(quad))));
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(mesh->mpo_IBSet, nullptr);
    EXPECT_EQ(mesh->mpo_IBSet->u32_GetElementCount(), flag ? 1u : 2u);
    EXPECT_EQ(mesh->mu8_BatchFlag, 0);
  }
}

}  // namespace

namespace {

// The load callback reads mesh entries from the bigfile; the loader shares
// the mesh by count and its last Destroy deletes it.
TEST_F(MeshLoad, CallbackReadsEntriesFromTheBigfile) {
  ASSERT_EQ(LOA_b_Init(), 1u);
  zemtest::TempFolder folder;
  bfw::Writer writer;
  for (const auto& [key, kind] : {std::pair<u32, u32>{0x500, 1}, std::pair<u32, u32>{0x501, 2}}) {
    bfw::Entry e;
    e.name = "visual";
    e.key = key;
    e.data = Entry(kind, 0, Quad());
    ASSERT_TRUE(writer.Add(std::move(e)));
  }
  const std::string path = folder.File("visuals.bf");
  std::string error;
  ASSERT_TRUE(writer.Write(path, &error)) << error;
  BIG_S_P4* big = new BIG_S_P4;
  ASSERT_TRUE(big->b_Open(path.c_str(), 0, 1));

  K3D_geometric* first = nullptr;
  K3D_geometric* second = nullptr;
  K3D_geometric* lod = nullptr;
  LOA_MakeFileRef(0x500, &first, &K3D_visual::p_Callback_LoadVisual, 0, 0);
  LOA_MakeFileRef(0x500, &second, &K3D_visual::p_Callback_LoadVisual, 0, 0);
  LOA_MakeFileRef(0x501, &lod, &K3D_visual::p_Callback_LoadVisual, 0, 0);
  GOM::mpo_Project = nullptr;
  LOA_Resolve(big, 0);
  // The bigfile the entries were read from is the geometry modifiers'
  // current project.
  EXPECT_EQ(GOM::mpo_Project, static_cast<BIG*>(big));
  GOM::mpo_Project = nullptr;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(second, first);
  EXPECT_EQ(lod, nullptr);
  ExpectQuad(*first);
  u32 branch = 0;
  first->Destroy();
  EXPECT_EQ(LOA_h_AddressSearchKey(second, &branch), 0x500u);
  second->Destroy();  // the last reference: deleted (the sanitizers see a leak otherwise)

  big->Destroy();
  delete big;
  LOA_Destroy();
}

}  // namespace
