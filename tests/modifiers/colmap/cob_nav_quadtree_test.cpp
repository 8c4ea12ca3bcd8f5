// The triangle quadtree and the triangle tests navigation shares, against
// brute-force and separating-axis oracles.

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>

#include "cob_test_support.h"
#include "collision/nav_writer.h"

namespace coltest {
namespace {

// A map over a square grid of n x n one-metre cells, its tree built.
class NavQ3 : public ColTest {
 protected:
  COB* GridMap(u32 n) {
    coltool::NavGrid grid;
    grid.nx = grid.ny = n;
    COB* map = Map(nullptr, Keep(coltool::NewNavGridMesh(grid)));
    map->Q3Build(1);
    return map;
  }
};

// ---- Separating-axis oracles: the triangle and the box overlap unless
// an axis separates them by more than `margin` (cases within the margin
// of touching are left out: the two methods may round them differently).

struct SatResult {
  bool overlap;
  bool nearTouch;
};

SatResult Sat(const std::vector<V3>& axes, const V3 t[3], const V3& min, const V3& max, f32 margin) {
  SatResult r{true, false};
  for (const V3& a : axes) {
    const f32 len = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    if (len < 1e-6f) continue;
    f32 tmin = 1e30f, tmax = -1e30f;
    for (u32 i = 0; i < 3; ++i) {
      const f32 d = (a.x * t[i].x + a.y * t[i].y + a.z * t[i].z) / len;
      tmin = std::min(tmin, d);
      tmax = std::max(tmax, d);
    }
    f32 bmin = 1e30f, bmax = -1e30f;
    for (u32 c = 0; c < 8; ++c) {
      const V3 p{(c & 1) ? max.x : min.x, (c & 2) ? max.y : min.y, (c & 4) ? max.z : min.z};
      const f32 d = (a.x * p.x + a.y * p.y + a.z * p.z) / len;
      bmin = std::min(bmin, d);
      bmax = std::max(bmax, d);
    }
    const f32 gap = std::max(bmin - tmax, tmin - bmax);
    if (std::fabs(gap) < margin) r.nearTouch = true;
    if (gap > 0) r.overlap = false;
  }
  return r;
}

V3 Sub(const V3& a, const V3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 Cross(const V3& a, const V3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

SatResult Sat3D(const V3 t[3], const V3& min, const V3& max) {
  const V3 e[3] = {Sub(t[1], t[0]), Sub(t[2], t[1]), Sub(t[0], t[2])};
  const V3 box[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  std::vector<V3> axes(box, box + 3);
  axes.push_back(Cross(e[0], e[1]));
  for (const V3& b : box)
    for (const V3& edge : e) axes.push_back(Cross(b, edge));
  return Sat(axes, t, min, max, 1e-3f);
}

SatResult Sat2D(const V3 t[3], const V3& min, const V3& max) {
  const V3 flat[3] = {{t[0].x, t[0].y, 0}, {t[1].x, t[1].y, 0}, {t[2].x, t[2].y, 0}};
  std::vector<V3> axes = {{1, 0, 0}, {0, 1, 0}};
  for (u32 i = 0; i < 3; ++i) {
    const V3 e = Sub(flat[(i + 1) % 3], flat[i]);
    axes.push_back({-e.y, e.x, 0});
  }
  return Sat(axes, flat, {min.x, min.y, 0}, {max.x, max.y, 0}, 1e-3f);
}

TEST(NavTriangleBox, AgreesWithTheSeparatingAxisOracle) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<f32> coord(-3.0f, 3.0f), size(0.05f, 2.5f);
  u32 checked3 = 0, checked2 = 0, overlaps3 = 0, overlaps2 = 0;
  for (u32 n = 0; n < 20000; ++n) {
    const V3 t[3] = {{coord(rng), coord(rng), coord(rng)}, {coord(rng), coord(rng), coord(rng)},
                     {coord(rng), coord(rng), coord(rng)}};
    const V3 min{coord(rng) * 0.5f, coord(rng) * 0.5f, coord(rng) * 0.5f};
    const V3 max{min.x + size(rng), min.y + size(rng), min.z + size(rng)};
    const SatResult s3 = Sat3D(t, min, max);
    if (!s3.nearTouch) {
      ++checked3;
      overlaps3 += s3.overlap;
      ASSERT_EQ(COB::b_Q3TriangleTB(&t[0], &t[1], &t[2], &min, &max), s3.overlap ? 1u : 0u) << "case " << n;
    }
    const SatResult s2 = Sat2D(t, min, max);
    if (!s2.nearTouch) {
      ++checked2;
      overlaps2 += s2.overlap;
      ASSERT_EQ(COB::b_2DQ3TriangleTB(&t[0], &t[1], &t[2], &min, &max), s2.overlap ? 1u : 0u) << "case " << n;
    }
  }
  // Both answers came up often enough for the comparison to mean something.
  EXPECT_GT(overlaps3, checked3 / 10);
  EXPECT_LT(overlaps3, checked3 - checked3 / 10);
  EXPECT_GT(overlaps2, checked2 / 10);
  EXPECT_LT(overlaps2, checked2 - checked2 / 10);
}

// Boundaries are inclusive, and the products cannot overflow at the ends
// of the centimetre range.
TEST(NavPosInTriangle, HoldsOnEdgesAndAtTheEndsOfTheRange) {
  const COB_tt_Vector3 a{0, 0, 0}, b{100, 0, 0}, c{0, 100, 0};
  struct Case {
    COB_tt_Vector3 p;
    u32 in;
  };
  const Case cases[] = {{{10, 10, 0}, 1}, {{50, 0, 0}, 1}, {{50, 50, 0}, 1}, {{0, 0, 0}, 1},
                        {{51, 50, 0}, 0}, {{-1, 5, 0}, 0}, {{5, -1, 0}, 0}};
  for (const Case& k : cases) EXPECT_EQ(COB::NavPosInTriangle(&k.p, &a, &b, &c), k.in) << k.p.i32_X << "," << k.p.i32_Y;
  const i32 big = 2100000000;
  const COB_tt_Vector3 fa{-big, -big, 0}, fb{big, -big, 0}, fc{big, big, 0};
  const COB_tt_Vector3 nearCorner{big - 10, big - 20, 0}, onEdge{0, -big, 0}, outside{-big, big, 0};
  EXPECT_EQ(COB::NavPosInTriangle(&nearCorner, &fa, &fb, &fc), 1u);
  EXPECT_EQ(COB::NavPosInTriangle(&onEdge, &fa, &fb, &fc), 1u);
  EXPECT_EQ(COB::NavPosInTriangle(&outside, &fa, &fb, &fc), 0u);
}

// n separate triangles, one every 10 m along x.
K3D_geometric* Scattered(u32 n) {
  auto* mesh = new K3D_geometric;
  std::vector<u32> indices;
  for (u32 i = 0; i < n; ++i) {
    const f32 x = 10.0f * static_cast<f32>(i);
    for (const V3& p : {V3{x, 0, 0}, V3{x + 1, 0, 0}, V3{x, 1, 0}}) mesh->b_AddPoint(p);
    indices.insert(indices.end(), {3 * i, 3 * i + 1, 3 * i + 2});
  }
  mesh->b_AddElement(indices.data(), n, 0);
  mesh->AllocFaceNormals();
  mesh->ComputeFaceNormals();
  return mesh;
}

void Leaves(COB_tt_Q3_* tree, COB_tt_Q3node_* chain, std::vector<COB_tt_Q3box_*>* out) {
  for (COB_tt_Q3node_* n = chain; n != nullptr; n = n->pst_Next.get()) {
    if (n->pst_Child == nullptr)
      out->push_back(tree->pst_Box(n));
    else
      Leaves(tree, n->pst_Child.get(), out);
  }
}

TEST_F(NavQ3, TenTrianglesStayInOneBoxElevenAreSplit) {
  COB* ten = Map(nullptr, Keep(Scattered(10)));
  ten->Q3Build(1);
  ASSERT_NE(ten->mpst_Q3, nullptr);
  EXPECT_EQ(ten->mpst_Q3->pst_Root->pst_Child, nullptr);
  COB* eleven = Map(nullptr, Keep(Scattered(11)));
  eleven->Q3Build(1);
  ASSERT_NE(eleven->mpst_Q3, nullptr);
  EXPECT_NE(eleven->mpst_Q3->pst_Root->pst_Child, nullptr);
  // Built boxes list no triangles and no nodes.
  for (const COB_tt_Q3box_& box : eleven->mpst_Q3->mo_Boxes) {
    EXPECT_TRUE(box.mo_FaceGroups.empty());
    EXPECT_EQ(box.u16_EntryNb, 0u);
  }
  // A tree is kept unless the flag asks for a new one.
  COB_tt_Q3_* kept = eleven->mpst_Q3.get();
  eleven->Q3Build(0);
  EXPECT_EQ(eleven->mpst_Q3.get(), kept);
}

TEST_F(NavQ3, LeavesCoverTheMeshInBoxesOfAtMostFourMetres) {
  coltool::NavGrid grid;
  grid.nx = grid.ny = 40;
  grid.holes = {{10, 10, 20, 20}};
  COB* map = Map(nullptr, Keep(coltool::NewNavGridMesh(grid)));
  map->Q3Build(1);
  ASSERT_NE(map->mpst_Q3, nullptr);
  std::vector<COB_tt_Q3box_*> leaves;
  Leaves(map->mpst_Q3.get(), map->mpst_Q3->pst_Root.get(), &leaves);
  ASSERT_GT(leaves.size(), 50u);
  for (const COB_tt_Q3box_* box : leaves) {
    EXPECT_LE(box->f32_MaxX - box->f32_MinX, 4.0f + 0.021f);
    EXPECT_LE(box->f32_MaxY - box->f32_MinY, 4.0f + 0.021f);
  }
  // Every triangle's centre lies in a leaf; no leaf lies inside the hole.
  const K3D_geometric* mesh = map->mpo_Mesh;
  for (u32 t = 0; t < mesh->mo_Elements[0].u32_GetTriangleCount(); ++t) {
    V3 c[3];
    mesh->GetTriangle(0, t, c);
    const V3 centre{(c[0].x + c[1].x + c[2].x) / 3, (c[0].y + c[1].y + c[2].y) / 3, 0};
    const bool covered = std::any_of(leaves.begin(), leaves.end(), [&](const COB_tt_Q3box_* b) {
      return centre.x >= b->f32_MinX && centre.x <= b->f32_MaxX && centre.y >= b->f32_MinY && centre.y <= b->f32_MaxY;
    });
    EXPECT_TRUE(covered) << "triangle " << t;
  }
  for (const COB_tt_Q3box_* b : leaves)
    EXPECT_FALSE(b->f32_MinX > 10.5f && b->f32_MaxX < 19.5f && b->f32_MinY > 10.5f && b->f32_MaxY < 19.5f);
}

// A layer over a 16 m grid with one static square wall (0.5 m to 15.5 m)
// and `nodes` dynamic-style nodes that own their positions: each node's
// silhouettes are fans of points on the wall.
struct NodeWorld {
  COB_tt_Layer layer;
  explicit NodeWorld(u16 nodes) {
    COB::NavLayerInit(&layer);
    layer.u16_StaticWallNb = layer.u16_StaticWallCap = 1;
    layer.pst_StaticWalls = std::make_unique<COB_tt_NavWall_[]>(1);
    COB_tt_NavWall_& wall = layer.pst_StaticWalls[0];
    wall.u16_VertNb = 4;
    wall.pst_Verts = std::make_unique<COB_tt_Vector3[]>(4);
    wall.pst_Verts[0] = {50, 50, 0};
    wall.pst_Verts[1] = {1550, 50, 0};
    wall.pst_Verts[2] = {1550, 1550, 0};
    wall.pst_Verts[3] = {50, 1550, 0};
    layer.u16_StaticNodeNb = layer.u16_StaticNodeCap = nodes;
    layer.pst_StaticNodes = std::make_unique<COB_tt_NavNode_[]>(nodes);
  }
  // Places node n at (x, y) cm with silhouettes of `points` points on
  // random segments.
  void Place(u16 n, std::mt19937& rng) {
    std::uniform_int_distribution<i32> at(100, 1500);
    std::uniform_int_distribution<u16> seg(0, 3), count(0, 5);
    std::uniform_real_distribution<f32> frac(0.0f, 1.0f);
    COB_tt_NavNode_& node = layer.pst_StaticNodes[n];
    node.u32_Flags = COB_kNavNodeOwnPos;
    node.st_OwnPos = {at(rng), at(rng), 0.0f};
    node.pst_Pos = &node.st_OwnPos;
    for (u32 s = 0; s < 2; ++s) {
      const u16 points = count(rng);
      node.au16_SilNb[s] = points;
      node.apst_Sil[s] = points > 0 ? std::make_unique<COB_tt_NavSilPoint_[]>(points) : nullptr;
      for (u16 i = 0; i < points; ++i) node.apst_Sil[s][i] = {0, seg(rng), frac(rng)};
    }
  }
  // The leaf boxes whose x-y area a fan of the node overlaps (separating
  // axes on x and y and the fan triangle's edges).
  std::set<const COB_tt_Q3box_*> Expected(u16 n, const std::vector<COB_tt_Q3box_*>& leaves, bool* nearTouch) {
    const COB_tt_NavNode_& node = layer.pst_StaticNodes[n];
    const V3 origin{node.st_OwnPos.i32_X * 0.01f, node.st_OwnPos.i32_Y * 0.01f, 0};
    std::set<const COB_tt_Q3box_*> out;
    for (u32 s = 0; s < 2; ++s) {
      std::vector<V3> pts;
      for (u16 i = 0; i < node.au16_SilNb[s]; ++i) {
        const COB_tt_NavSilPoint_& p = node.apst_Sil[s][i];
        const COB_tt_NavWall_& wall = layer.pst_StaticWalls[0];
        const COB_tt_Vector3& a = wall.pst_Verts[p.u16_Segment];
        const COB_tt_Vector3& b = wall.pst_Verts[(p.u16_Segment + 1) % 4];
        pts.push_back({(a.i32_X + (b.i32_X - a.i32_X) * p.f32_Fraction) * 0.01f,
                       (a.i32_Y + (b.i32_Y - a.i32_Y) * p.f32_Fraction) * 0.01f, 0});
      }
      for (size_t j = 0; j + 1 < pts.size(); ++j) {
        const V3 tri[3] = {origin, pts[j], pts[j + 1]};
        for (const COB_tt_Q3box_* box : leaves) {
          const SatResult r = Sat2D(tri, {box->f32_MinX, box->f32_MinY, 0}, {box->f32_MaxX, box->f32_MaxY, 0});
          *nearTouch = *nearTouch || r.nearTouch;
          if (r.overlap) out.insert(box);
        }
      }
    }
    return out;
  }
};

TEST_F(NavQ3, NodeEntriesFollowAddsAndDeletesLikeABruteForceCheck) {
  COB* map = GridMap(16);
  COB_tt_Q3_* tree = map->mpst_Q3.get();
  ASSERT_NE(tree, nullptr);
  std::vector<COB_tt_Q3box_*> leaves;
  Leaves(tree, tree->pst_Root.get(), &leaves);

  constexpr u16 kNodes = 12;
  NodeWorld world(kNodes);
  std::mt19937 rng(11);
  std::vector<bool> in(kNodes, false);
  u32 compared = 0;
  for (u32 step = 0; step < 300; ++step) {
    const u16 n = static_cast<u16>(rng() % kNodes);
    if (in[n]) {
      COB::Q3NavNodeDel(tree, &world.layer, n);
      in[n] = false;
    } else {
      world.Place(n, rng);
      COB::Q3NavNodeAdd(tree, &world.layer, n);
      in[n] = true;
    }
    // Each leaf lists exactly the present nodes whose fans overlap it.
    std::map<const COB_tt_Q3box_*, std::multiset<u16>> expected;
    bool nearTouch = false;
    for (u16 k = 0; k < kNodes; ++k) {
      if (!in[k]) continue;
      for (const COB_tt_Q3box_* box : world.Expected(k, leaves, &nearTouch)) expected[box].insert(k);
    }
    if (nearTouch) continue;
    ++compared;
    for (const COB_tt_Q3box_* box : leaves) {
      std::multiset<u16> listed;
      for (u16 e = 0; e < box->u16_EntryNb; ++e) {
        EXPECT_EQ(box->pst_Entries[e].u16_Layer, 0u);
        listed.insert(box->pst_Entries[e].u16_Node);
      }
      ASSERT_EQ(listed, expected[box]) << "step " << step;
    }
  }
  EXPECT_GT(compared, 200u);
}

TEST_F(NavQ3, ARepeatedInsertionAddsOneEntryAndBoundaryPointsBelongToTheBox) {
  COB* map = GridMap(16);
  COB_tt_Q3_* tree = map->mpst_Q3.get();
  NodeWorld world(1);
  COB_tt_NavNode_& node = world.layer.pst_StaticNodes[0];
  node.u32_Flags = COB_kNavNodeOwnPos;
  node.st_OwnPos = {200, 200, 0};
  node.pst_Pos = &node.st_OwnPos;
  node.au16_SilNb[0] = 2;
  node.apst_Sil[0] = std::make_unique<COB_tt_NavSilPoint_[]>(2);
  node.apst_Sil[0][0] = {0, 0, 0.05f};  // (1.25, 0.5) and (2.0, 0.5)
  node.apst_Sil[0][1] = {0, 0, 0.1f};
  COB::Q3NavNodeAdd(tree, &world.layer, 0);
  ASSERT_GT(node.u16_BoxNb, 0u);
  COB::Q3NavNodeAdd(tree, &world.layer, 0);
  std::vector<COB_tt_Q3box_*> leaves;
  Leaves(tree, tree->pst_Root.get(), &leaves);
  u32 listed = 0;
  for (const COB_tt_Q3box_* box : leaves) {
    EXPECT_LE(box->u16_EntryNb, 1u);
    listed += box->u16_EntryNb;
  }
  EXPECT_EQ(listed, node.u16_BoxNb);

  // The point query: a box's corner belongs to it; a point beyond every
  // listed box finds none.
  const COB_tt_Q3box_* box = node.ppst_Boxes[0];
  for (const V3& corner : {V3{box->f32_MaxX, box->f32_MaxY, 50}, V3{box->f32_MinX, box->f32_MinY, -50}}) {
    const COB_tt_Q3box_* found = COB::NavRecursiveQ3BoxGet(tree, tree->pst_Root.get(), &corner);
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(corner.x >= found->f32_MinX && corner.x <= found->f32_MaxX);
  }
  const V3 far{15.0f, 15.0f, 0};
  EXPECT_EQ(COB::NavRecursiveQ3BoxGet(tree, tree->pst_Root.get(), &far), nullptr);

  COB::Q3NavNodeDel(tree, &world.layer, 0);
  for (const COB_tt_Q3box_* b : leaves) EXPECT_EQ(b->u16_EntryNb, 0u);
  EXPECT_EQ(node.au16_SilNb[0], 0u);
  EXPECT_EQ(node.u16_BoxNb, 0u);
}

// Walkable triangles: the normal's z against the slope limit (equal is
// walkable), ground materials 256 and up and forbidden ones are not.
TEST_F(NavQ3, TriangleValidityFollowsSlopeAndGround) {
  coltool::NavGrid grid;
  grid.nx = 3;
  grid.ny = 1;
  grid.slope = 0.5f;
  grid.material = [](uint32_t x, uint32_t, uint32_t half) {
    return static_cast<uint16_t>(x == 0 ? 256 : x == 1 ? 3 + 2 * half : 2);
  };
  COB* map = Map(nullptr, Keep(coltool::NewNavGridMesh(grid)));
  const f32 z = map->mpo_Mesh->mo_Elements[0].mo_FaceNormals[5].z;
  ASSERT_GT(z, 0.5f);
  COB_tt_NavSearchParam_& p = COB::mt_NavSearchParam;
  const COB_tt_NavSearchParam_ saved = p;
  p.f32_AngleSlope = z;
  p.au32_ForbiddenMask[0] = 1u << 3;
  EXPECT_EQ(map->NavTriangleIsValid(0, 5), 1u);            // material 2, normal z at the limit
  EXPECT_EQ(map->NavTriangleIsValid(0, 0), 0u);            // material 256
  EXPECT_EQ(map->NavTriangleIsValid(0, 2), 0u);            // material 3, forbidden
  EXPECT_EQ(map->NavTriangleIsValid(0, 3), 1u);            // material 5
  EXPECT_EQ(map->NavTriangleIsValid(0, 0xFFFFFFFF), 0u);  // none
  EXPECT_EQ(map->NavTriangleIsValid(0, 6), 0u);            // past the element
  p.f32_AngleSlope = std::nextafter(z, 1.0f);
  EXPECT_EQ(map->NavTriangleIsValid(0, 5), 0u);
  COB_tt_Layer layer;
  COB::NavLayerInit(&layer);
  layer.f32_SlopeLimit = z;
  EXPECT_EQ(map->NavTriangleIsValid(&layer, 0, 2, nullptr), 1u);  // the layer forbids nothing
  layer.au32_ForbiddenMask[0] = 1u << 2;
  EXPECT_EQ(map->NavTriangleIsValid(&layer, 0, 5, nullptr), 0u);
  p = saved;

  // A mesh without slope data for the element has no walkable triangle.
  auto* bare = Keep(new K3D_geometric);
  for (const V3& q : {V3{0, 0, 0}, V3{1, 0, 0}, V3{0, 1, 0}}) bare->b_AddPoint(q);
  const u32 tri[3] = {0, 1, 2};
  bare->b_AddElement(tri, 1, 0);
  EXPECT_EQ(Map(nullptr, bare)->NavTriangleIsValid(0, 0), 0u);
}

// The triangle under a position: the walk from a cached triangle finds what
// the ray finds; a walk that turns back falls back to the ray.
TEST_F(NavQ3, CachedWalkFindsTheRaysTriangleAndFallsBackOnATurn) {
  coltool::NavGrid grid;
  grid.nx = grid.ny = 8;
  COB* map = Map(nullptr, Keep(coltool::NewNavGridMesh(grid)));
  for (const V3& at : {V3{3.3f, 4.6f, 1}, V3{0.2f, 7.9f, 1}, V3{7.5f, 0.25f, 1}, V3{5.1f, 4.93f, 1}}) {
    u32 e = 0, t = 0;
    ASSERT_EQ(map->NavTriGet(&at, 5.0f, &e, &t), 1u);
    u32 cached = COB_u32_NavTriId(0, 0);
    V3 out{};
    EXPECT_EQ(map->NavTriGet(&at, 5.0f, &cached, &out), 1u);
    EXPECT_EQ(cached, COB_u32_NavTriId(e, t)) << at.x << "," << at.y;
    EXPECT_EQ(out.x, at.x);
    const COB_tt_Vector3 cm{static_cast<i32>(at.x * 100), static_cast<i32>(at.y * 100), 100.0f};
    u32 again = COB_u32_NavTriId(0, 100);
    COB_tt_Vector3 cmOut{};
    EXPECT_EQ(map->NavTriGet(&cm, 5.0f, &again, &cmOut), 1u);
    EXPECT_EQ(again, cached);
  }
  const V3 off{-1, -1, 1};
  u32 e = 0, t = 0;
  EXPECT_EQ(map->NavTriGet(&off, 5.0f, &e, &t), 0u);
  EXPECT_EQ(e, COB_kNavNoTriangle);
  u32 cached = COB_u32_NavTriId(0, 3);
  V3 out{};
  EXPECT_EQ(map->NavTriGet(&off, 5.0f, &cached, &out), 1u);
  EXPECT_EQ(cached, COB_kNavNoTriangle);

  // A folded pair: B lies over A, so the walk from A toward a point beyond
  // their shared edge crosses into B and back; the ray then finds the lone
  // triangle C under the point.
  auto* fold = Keep(new K3D_geometric);
  for (const V3& q : {V3{0, 0, 0}, V3{2, 0, 0}, V3{0, 2, 0}, V3{0.5f, 0.5f, 1}, V3{1.2f, 1.2f, -5},
                      V3{3, 1.2f, -5}, V3{1.2f, 3, -5}})
    fold->b_AddPoint(q);
  const u32 tris[9] = {0, 1, 2, 1, 2, 3, 4, 5, 6};
  fold->b_AddElement(tris, 3, 0);
  fold->AllocFaceNormals();
  fold->ComputeFaceNormals();
  fold->ProximityComputeFast();
  COB* folded = Map(nullptr, fold);
  const V3 beyond{1.4f, 1.4f, 10};
  u32 id = COB_u32_NavTriId(0, 0);
  EXPECT_EQ(folded->NavTriGet(&beyond, 20.0f, &id, &out), 1u);
  EXPECT_EQ(id, COB_u32_NavTriId(0, 2));
}

}  // namespace
}  // namespace coltest
