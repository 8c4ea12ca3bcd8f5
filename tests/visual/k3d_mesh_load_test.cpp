// The mesh chunk reader: a version-37 quad written field by field, the
// writer's chunk, and a table of bad inputs that must leave the mesh empty
// with a report naming the field.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/config/cfg_text.h"
#include "records/mesh_writer.h"
#include "records/record_writer.h"
#include "visual/k3d_geometric.h"

namespace {

std::vector<std::string> gReports;
void Collect(const char* text) { gReports.emplace_back(text); }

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
  WVec(b, 0, 0, 0);    // points
  WVec(b, 1, 0, 0);
  WVec(b, 1, 1, 0);
  WVec(b, 0, 1, 0);
  WVec(b, 0, 0, 1);  // normals
  if (at) at->lightPoints = b.size();
  for (u16 i = 0; i < 4; ++i) {  // light points: (point, normal)
    W16(b, i);
    W16(b, 0);
  }
  const f32 uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (const auto& t : uv) {
    WF(b, t[0]);
    WF(b, t[1]);
  }
  // Element: material 3, no second material, flags 0, 2 triangles.
  W16(b, 3);
  W16(b, 0xFFFF);
  W16(b, 0);
  W32(b, 2);
  if (at) at->triangles = b.size();
  const u16 tri[2][3] = {{0, 1, 2}, {0, 2, 3}};
  for (const auto& t : tri) {
    for (u16 p : t) W16(b, p);  // point indices
    for (u16 p : t) W16(b, p);  // UV indices
    b.insert(b.end(), 24, 0);   // dropped bytes
  }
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

class MeshLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    mpo_Previous = CFG_SetReportFunction(&Collect);
    gReports.clear();
  }
  void TearDown() override { CFG_SetReportFunction(mpo_Previous); }
  CFG_tdpfn_Report mpo_Previous = nullptr;
};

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
  ASSERT_EQ(m.mo_StoredElements.size(), 1u);
  const K3D_geometric_tt_ElementIT_& e = m.mo_StoredElements[0];
  EXPECT_EQ(e.u16_MaterialId, 3);
  ASSERT_EQ(e.mo_Triangles.size(), 2u);
  EXPECT_EQ(e.mo_Triangles[1].au16_Points[2], 3);
  ASSERT_EQ(m.mo_RLI.size(), 1u);
  EXPECT_EQ(m.mo_RLI[0].u32_Id, 9u);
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
  // The ray-cast view holds the same triangles.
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
      {"octree record", [](std::vector<u8>& b, const QuadOffsets& o) { b[o.octree] = 1; }, "octree node count"},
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
    EXPECT_TRUE(mesh.mo_StoredElements.empty());
    EXPECT_TRUE(mesh.mo_LightPoints.empty());
    ASSERT_EQ(gReports.size(), 1u);
    EXPECT_NE(gReports[0].find("[K3D]ERR"), std::string::npos) << gReports[0];
    EXPECT_NE(gReports[0].find("00000ABC"), std::string::npos) << gReports[0];
    EXPECT_NE(gReports[0].find(c.report), std::string::npos) << gReports[0];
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

  bytes = Quad();
  bytes[4] = 38;  // too recent: refused
  gReports.clear();
  cursor = bytes.data();
  EXPECT_EQ(mesh.b_LoadFromBuffer(cursor, static_cast<u32>(bytes.size()), 1), 0u);
  ASSERT_EQ(gReports.size(), 1u);
  EXPECT_NE(gReports[0].find("[K3D]FAT0014"), std::string::npos);
  EXPECT_NE(gReports[0].find("too recent"), std::string::npos);
}

}  // namespace
