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
#include "records/mesh_writer.h"
#include "records/record_writer.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_vertex_buffer.h"
#include "visual/k3d_visual.h"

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
    mpo_Previous = CFG_SetReportFunction(&Collect);
    gReports.clear();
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
  ASSERT_EQ(gReports.size(), 1u);
  EXPECT_NE(gReports[0].find("kind 2"), std::string::npos);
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
  ASSERT_EQ(gReports.size(), 1u);
  EXPECT_NE(gReports[0].find("index-buffer element"), std::string::npos);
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
  EXPECT_EQ(mesh->mo_StoredElements[0].mo_Triangles.size(), 2u);
}

}  // namespace

namespace {

// Older layouts and the load-stream variants carry the quad into the same
// model; a version-35 element with flag 0x08 carries face normals and
// loses the flag.
TEST_F(MeshLoad, OlderVersionsAndStreamVariantsLoadTheSameQuad) {
  struct Form {
    u32 version, variant;
  };
  for (const Form f : {Form{32, 1}, Form{33, 1}, Form{34, 1}, Form{35, 1}, Form{36, 1}, Form{37, 2}, Form{37, 3},
                       Form{33, 3}}) {
    SCOPED_TRACE(testing::Message() << "version " << f.version << " variant " << f.variant);
    rec::MeshRecord quad = rec::MeshRecord::Quad();
    quad.version = f.version;
    quad.variant = f.variant;
    if (f.version < 35) {
      quad.elements[0].flags = 0x08;
      quad.elements[0].faceNormals = {0, 0, 1, 0, 0, 1};
    }
    std::vector<u8> bytes = rec::WriteMesh(quad);
    K3D_geometric mesh;
    u8* cursor = bytes.data();
    ASSERT_EQ(mesh.b_LoadFromBuffer(cursor, static_cast<u32>(bytes.size()), 1, f.variant), 1u);
    EXPECT_EQ(cursor, bytes.data() + bytes.size());
    EXPECT_TRUE(gReports.empty());
    if (f.version < 37) mesh.mu32_Tag = 0x7A6;  // no tag word before 37
    ExpectQuad(mesh);
    EXPECT_EQ(mesh.mo_StoredElements[0].u16_Flags, 0);
    EXPECT_EQ(mesh.mo_StoredElements[0].mo_FaceNormals.size(), f.version < 35 ? 2u : 0u);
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
  LOA_Resolve(big, 0);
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
