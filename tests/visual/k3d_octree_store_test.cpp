// Octrees in the stored mesh chunk: a tree the builder made, stored through
// the octree writer, loads back node for node and casts the same; an old
// octree (before version 32) is read past. Casts through a loaded mesh test
// its bounding volume first.

#include <gtest/gtest.h>

#include <vector>

#include "math/bv/bv_bounding_volume.h"
#include "math/math_all.h"
#include "records/mesh_writer.h"
#include "records/octree_from_builder.h"
#include "records/octree_writer.h"
#include "records/record_writer.h"
#include "report_capture.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_visual.h"

namespace {

// The chunk record of a mesh made in code (one UV for the zero UV indices).
rec::MeshRecord RecordOf(const K3D_geometric& mesh) {
  rec::MeshRecord m;
  m.pointCount = mesh.mo_Points.u32_GetCount();
  for (u32 i = 0; i < m.pointCount; ++i)
    m.points.insert(m.points.end(), {mesh.mo_Points[i].x, mesh.mo_Points[i].y, mesh.mo_Points[i].z});
  m.normalCount = static_cast<uint32_t>(mesh.mo_Normals.size());
  for (const MTH_tt_Vector3& n : mesh.mo_Normals) m.normals.insert(m.normals.end(), {n.x, n.y, n.z});
  for (const K3D_geometric_tt_LightPoint_& lp : mesh.mo_LightPoints)
    m.lightPoints.insert(m.lightPoints.end(), {lp.u16_Point, lp.u16_Normal});
  m.uvCount = 1;
  m.uvs = {0, 0};
  for (const K3D_geometric_tt_ElementIT_& e : mesh.mo_Elements) {
    rec::MeshElement out;
    out.material = e.u16_MaterialId;
    for (const K3D_geometric_tt_IT_& t : e.mo_Triangles)
      out.triangles.push_back(rec::MeshTriangle{{t.au16_Points[0], t.au16_Points[1], t.au16_Points[2]}, {0, 0, 0}});
    m.elements.push_back(out);
  }
  return m;
}

K3D_geometric* Load(const rec::MeshRecord& record, u16 loadFlags = 0) {
  std::vector<u8> entry;
  rec::AppendU32(entry, 1);  // kind: mesh
  rec::AppendU16(entry, loadFlags);
  entry.insert(entry.end(), 40, 0);  // stored box, box word
  const std::vector<u8> chunk = rec::WriteMesh(record);
  entry.insert(entry.end(), chunk.begin(), chunk.end());
  u8* cursor = entry.data();
  return K3D_visual::po_LoadVisualFromBuffer(cursor, static_cast<u32>(entry.size()), 0x99);
}

}  // namespace

// With the volume pools, so that meshes get their bounding volumes.
class OctreeStore : public k3dtest::ReportCapture {
 protected:
  void SetUp() override {
    ReportCapture::SetUp();
    MTH_Init();
    ASSERT_EQ(BV_b_InitPools(), 1u);
  }
  void TearDown() override {
    BV_ReleasePools();
    ReportCapture::TearDown();
  }
};

TEST_F(OctreeStore, BuiltTreeLoadsBackNodeForNode) {
  K3D_geometric sphere;
  ASSERT_EQ(sphere.b_CreateSphere(16, 10, 3.0f), 1u);
  ASSERT_NE(sphere.mpt_Octree, nullptr);
  const K3D_geometric_tt_Octree_& built = *sphere.mpt_Octree;
  ASSERT_GT(built.mo_Nodes.size(), 1u);
  rec::MeshRecord record = RecordOf(sphere);
  record.octreeNodes = built.u16_GetNodeCount();
  record.octree = rec::WriteOctree(rec::OctreeRecordFromTree(built));
  std::unique_ptr<K3D_geometric> loaded(Load(record));
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(k3dtest::gCapturedReports.empty());
  ASSERT_NE(loaded->mpt_Octree, nullptr);
  const K3D_geometric_tt_Octree_& tree = *loaded->mpt_Octree;
  EXPECT_EQ(tree.st_RootMin.x, built.st_RootMin.x);
  EXPECT_EQ(tree.st_RootMax.z, built.st_RootMax.z);
  ASSERT_EQ(tree.mo_Nodes.size(), built.mo_Nodes.size());
  for (size_t n = 0; n < tree.mo_Nodes.size(); ++n) {
    SCOPED_TRACE(n);
    const K3D_geometric_tt_OctreeNode_& a = tree.mo_Nodes[n];
    const K3D_geometric_tt_OctreeNode_& b = built.mo_Nodes[n];
    EXPECT_EQ(a.m_indexSon_nbElem, b.m_indexSon_nbElem);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(a.au8_Min[k], b.au8_Min[k]);
      EXPECT_EQ(a.au8_Max[k], b.au8_Max[k]);
    }
    ASSERT_EQ(a.mo_Entries.size(), b.mo_Entries.size());
    for (size_t e = 0; e < a.mo_Entries.size(); ++e) {
      EXPECT_EQ(a.mo_Entries[e].u16_Element, b.mo_Entries[e].u16_Element);
      EXPECT_EQ(a.mo_Entries[e].mo_Triangles, b.mo_Entries[e].mo_Triangles);
    }
  }
  // A cast through the loaded tree hits where the built one does.
  const MTH_tt_Vector3 origin{0.2f, 0.1f, 10.0f}, down{0.0f, 0.0f, -1.0f};
  f32 lengths[2];
  i32 triangles[2];
  const K3D_geometric* meshes[2] = {&sphere, loaded.get()};
  for (int i = 0; i < 2; ++i) {
    ViD_tt_RayCast cast{};
    cast.f32_Length = 100.0f;
    i32 element = -1, hintElement = -1, hintTriangle = -1;
    ASSERT_EQ(meshes[i]->b_RayCast(nullptr, &origin, &down, &cast, &element, &triangles[i], &hintElement, &hintTriangle,
                                   nullptr, nullptr),
              1u);
    lengths[i] = cast.f32_Length;
  }
  EXPECT_EQ(lengths[0], lengths[1]);
  EXPECT_EQ(triangles[0], triangles[1]);
  EXPECT_NEAR(lengths[0], 7.0f, 0.05f);
}

// Before version 32: two old nodes and a tree of a tag-1 and a tag-2
// subtree are read past; the fields after them still load.
TEST_F(OctreeStore, OldOctreeIsReadPast) {
  rec::MeshRecord record = rec::MeshRecord::Quad();
  record.version = 31;
  rec::OldOctreeRecord old;
  old.nodeCount = 2;
  old.nodes.resize(2);
  old.nodes[0].entryCount = 1;
  old.nodes[0].entries = {rec::OctreeEntryRecord{0, {0, 1}}};
  old.treeWords = {7, 1, 8, 0, 2, 9, 0, 5};
  record.oldOctree = rec::WriteOldOctree(old);
  std::unique_ptr<K3D_geometric> loaded(Load(record));
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(k3dtest::gCapturedReports.empty());
  EXPECT_EQ(loaded->mpt_Octree, nullptr);
  EXPECT_EQ(loaded->mo_BatchKey, (std::vector<u32>{0xA, 0xB}));
}

// The quad (points in [0, 1]^2 at z = 0) stores a sphere at (5, 5, 5) of
// radius 2. Fitted to the points (load flags 0) the volume lets the cast
// through; kept as stored (load flag bit 0) it stops a cast at the quad
// before any triangle is tried (the cache words stay), and lets through one
// that crosses it and misses the quad.
TEST_F(OctreeStore, LoadedMeshTestsItsVolumeFirst) {
  struct Case {
    const char* what;
    u16 loadFlags;
    MTH_tt_Vector3 origin;
    u32 hit;
    i32 hintAfter;
  };
  const Case cases[] = {
      {"fitted volume, ray at the quad", 0, {0.5f, 0.25f, 10.0f}, 1, -1},
      {"stored volume, ray at the quad", 1, {0.5f, 0.25f, 10.0f}, 0, 0},
      {"stored volume, ray through it", 1, {5.0f, 5.0f, 10.0f}, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<K3D_geometric> quad(Load(rec::MeshRecord::Quad(), c.loadFlags));
    ASSERT_NE(quad, nullptr);
    const MTH_tt_Vector3 down{0.0f, 0.0f, -1.0f};
    ViD_tt_RayCast cast{};
    cast.f32_Length = 100.0f;
    i32 element = -1, triangle = -1, hintElement = 0, hintTriangle = 0;
    EXPECT_EQ(quad->b_RayCast(nullptr, &c.origin, &down, &cast, &element, &triangle, &hintElement, &hintTriangle,
                              nullptr, nullptr),
              c.hit);
    EXPECT_EQ(hintElement, c.hintAfter);
    if (c.hit) {
      EXPECT_EQ(cast.f32_Length, 10.0f);
    }
  }
}
