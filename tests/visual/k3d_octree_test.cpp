// The mesh octree: when one is built, how a leaf splits, and ray casts
// through it giving the hits of the cast over every triangle; the mesh's
// overlap queries (sphere, triangle, placed box) and its placed bounds.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "math/math_transforms.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_octree.h"

namespace {

constexpr f32 kPi = 3.14159265f;

// A UV sphere of `segments` x `rings` quads (poles included as fans), radius
// r, centred on c, one element per ring band so casts cross elements.
void AddSphere(K3D_geometric& mesh, u32 segments, u32 rings, f32 r, const MTH_tt_Vector3& c) {
  const u32 first = mesh.mo_Points.u32_GetCount();
  for (u32 j = 0; j <= rings; ++j) {
    const f32 theta = kPi * static_cast<f32>(j) / static_cast<f32>(rings);
    for (u32 i = 0; i < segments; ++i) {
      const f32 phi = 2.0f * kPi * static_cast<f32>(i) / static_cast<f32>(segments);
      ASSERT_EQ(mesh.b_AddPoint(MTH_tt_Vector3{c.x + r * std::sin(theta) * std::cos(phi),
                                               c.y + r * std::sin(theta) * std::sin(phi), c.z + r * std::cos(theta)}),
                1u);
    }
  }
  for (u32 j = 0; j < rings; ++j) {
    std::vector<u32> band;
    for (u32 i = 0; i < segments; ++i) {
      const u32 a = first + j * segments + i, b = first + j * segments + (i + 1) % segments;
      const u32 d = a + segments, e = b + segments;
      // Outward-facing (counter-clockwise seen from outside).
      band.insert(band.end(), {a, d, e, a, e, b});
    }
    ASSERT_EQ(mesh.b_AddElement(band.data(), static_cast<u32>(band.size() / 3), static_cast<i32>(j)), 1u);
  }
}

struct Cast {
  u32 result;
  i32 element, triangle;
  f32 length;
  MTH_tt_Vector3 hit, normal;
  i32 hintElement, hintTriangle;
};

Cast DoCast(const K3D_geometric& mesh, const MTH_tt_TrMatrix* matrix, const MTH_tt_Vector3& origin,
            const MTH_tt_Vector3& direction, u32 flags, i32 hintElement = -1, i32 hintTriangle = -1,
            K3D_tdpfn_TriangleCheck check = nullptr) {
  ViD_tt_RayCast record{};
  record.f32_Length = 1000.0f;
  record.u32_QueryFlags = flags;
  Cast c{};
  c.element = c.triangle = -1;
  c.hintElement = hintElement;
  c.hintTriangle = hintTriangle;
  c.result = mesh.b_RayCast(matrix, &origin, &direction, &record, &c.element, &c.triangle, &c.hintElement,
                            &c.hintTriangle, check, nullptr);
  c.length = record.f32_Length;
  c.hit = record.st_HitPosition;
  c.normal = record.st_HitNormal;
  return c;
}

// The cast through the octree, then the same cast over every triangle.
void ExpectSameAsBruteForce(K3D_geometric& mesh, const MTH_tt_TrMatrix* matrix, const MTH_tt_Vector3& origin,
                            const MTH_tt_Vector3& direction, u32 flags, i32 hintElement = -1, i32 hintTriangle = -1) {
  ASSERT_NE(mesh.mpt_Octree, nullptr);
  const Cast tree = DoCast(mesh, matrix, origin, direction, flags, hintElement, hintTriangle);
  auto octree = std::move(mesh.mpt_Octree);
  const Cast brute = DoCast(mesh, matrix, origin, direction, flags, hintElement, hintTriangle);
  mesh.mpt_Octree = std::move(octree);
  EXPECT_EQ(tree.result, brute.result);
  EXPECT_EQ(tree.element, brute.element);
  EXPECT_EQ(tree.triangle, brute.triangle);
  EXPECT_EQ(tree.length, brute.length);
  EXPECT_EQ(tree.hit.x, brute.hit.x);
  EXPECT_EQ(tree.hit.y, brute.hit.y);
  EXPECT_EQ(tree.hit.z, brute.hit.z);
  EXPECT_EQ(tree.normal.z, brute.normal.z);
  EXPECT_EQ(tree.hintElement, -1);
  EXPECT_EQ(tree.hintTriangle, -1);
}

MTH_tt_Vector3 Unit(f32 x, f32 y, f32 z) {
  const f32 n = std::sqrt(x * x + y * y + z * z);
  return MTH_tt_Vector3{x / n, y / n, z / n};
}

// A flat grid of n x n quads over [0, size]^2 at height z, one element.
void AddGrid(K3D_geometric& mesh, u32 n, f32 size, f32 z) {
  const u32 first = mesh.mo_Points.u32_GetCount();
  for (u32 j = 0; j <= n; ++j)
    for (u32 i = 0; i <= n; ++i)
      ASSERT_EQ(mesh.b_AddPoint(MTH_tt_Vector3{size * static_cast<f32>(i) / static_cast<f32>(n),
                                               size * static_cast<f32>(j) / static_cast<f32>(n), z}),
                1u);
  std::vector<u32> tris;
  for (u32 j = 0; j < n; ++j)
    for (u32 i = 0; i < n; ++i) {
      const u32 a = first + j * (n + 1) + i;
      tris.insert(tris.end(), {a, a + 1, a + n + 2, a, a + n + 2, a + n + 1});
    }
  ASSERT_EQ(mesh.b_AddElement(tris.data(), static_cast<u32>(tris.size() / 3), -1), 1u);
}

}  // namespace

// No octree below 30 points or inside a box under 2 units on every axis; a
// leaf of 30 triangles stays whole, 31 split; flag 0x8000 builds none.
TEST(Octree, WhenOneIsBuiltAndWhenALeafSplits) {
  struct Case {
    const char* what;
    u32 points;
    f32 spread;  // the points lie on a line of this length along x
    u32 triangles;
    u32 meshFlags;
    int nodes;  // -1: no octree
  };
  const Case cases[] = {
      {"29 points", 29, 10.0f, 31, 0, -1},
      {"points in a 1.9-unit cube", 40, 1.9f, 31, 0, -1},
      {"30 triangles stay one leaf", 30, 10.0f, 30, 0, 1},
      {"31 triangles split", 30, 10.0f, 31, 0, 3},
      {"flag 0x8000", 30, 10.0f, 31, K3D_geometric::kFlagNoOctree, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    K3D_geometric mesh;
    for (u32 i = 0; i < c.points; ++i)
      ASSERT_EQ(mesh.b_AddPoint(MTH_tt_Vector3{c.spread * static_cast<f32>(i) / static_cast<f32>(c.points - 1),
                                               (i & 1) ? 0.1f : 0.0f, 0.0f}),
                1u);
    // Triangle t spans points t % (points - 2) .. + 2.
    std::vector<u32> tris;
    for (u32 t = 0; t < c.triangles; ++t) {
      const u32 a = t % (c.points - 2);
      tris.insert(tris.end(), {a, a + 1, a + 2});
    }
    ASSERT_EQ(mesh.b_AddElement(tris.data(), c.triangles, -1), 1u);
    mesh.mu32_MeshFlags |= c.meshFlags;
    mesh.BuildOctree();
    if (c.nodes < 0) {
      EXPECT_EQ(mesh.mpt_Octree, nullptr);
      continue;
    }
    ASSERT_NE(mesh.mpt_Octree, nullptr);
    const K3D_geometric_tt_Octree_& tree = *mesh.mpt_Octree;
    // Only x is long enough to cut: two sons, each a leaf of its own half.
    EXPECT_EQ(tree.u16_GetNodeCount(), c.nodes);
    u16 first = 0;
    EXPECT_EQ(tree.u32_GetSons(0, &first), c.nodes == 1 ? 0u : 2u);
    if (c.nodes == 1) {
      ASSERT_EQ(tree.mo_Nodes[0].mo_Entries.size(), 1u);
      EXPECT_EQ(tree.mo_Nodes[0].mo_Entries[0].mo_Triangles.size(), 30u);
      continue;
    }
    EXPECT_EQ(first, 1);
    MTH_tt_Vector3 upperMin, lowerMax;
    tree.GetNodeMin(&upperMin, 1);  // son 0: the upper half
    tree.GetNodeMax(&lowerMax, 2);
    EXPECT_GT(upperMin.x, 4.0f);
    EXPECT_LT(lowerMax.x, 6.0f);
    const char* field = nullptr;
    const char* fault = nullptr;
    EXPECT_EQ(tree.b_Check(mesh, &field, &fault), 1u);
  }
}

// Random rays at two spheres (different cells of one tree): the octree cast
// gives the brute-force hit, length, point and normal, one- and two-sided,
// from outside and from inside, through a transform; hints end at -1.
TEST(Octree, RayCastsMatchTheCastOverEveryTriangle) {
  K3D_geometric mesh;
  AddSphere(mesh, 24, 16, 5.0f, MTH_tt_Vector3{0, 0, 0});
  AddSphere(mesh, 12, 8, 3.0f, MTH_tt_Vector3{20, 4, -3});
  mesh.BuildOctree();
  ASSERT_NE(mesh.mpt_Octree, nullptr);
  ASSERT_GT(mesh.mpt_Octree->u16_GetNodeCount(), 8);
  const char* field = nullptr;
  const char* fault = nullptr;
  ASSERT_EQ(mesh.mpt_Octree->b_Check(mesh, &field, &fault), 1u);

  MTH_tt_TrMatrix placed;
  MTH_TrMatrixSetIdentity(&placed);
  MTH_TrMatrixSetScale(&placed, 2.0f, 2.0f, 2.0f);
  const MTH_tt_Vector3 offset{1.5f, -2.0f, 7.0f};
  MTH_TrMatrixSetTranslation(&placed, &offset);

  std::mt19937 rng(79);
  std::uniform_real_distribution<f32> u(-1.0f, 1.0f);
  u32 hits = 0;
  for (u32 i = 0; i < 300; ++i) {
    SCOPED_TRACE(i);
    // Origins around both spheres, some inside the big one; directions
    // biased toward a sphere so most rays hit.
    const bool inside = i % 5 == 0;
    const MTH_tt_Vector3 target = i % 2 ? MTH_tt_Vector3{20, 4, -3} : MTH_tt_Vector3{0, 0, 0};
    const MTH_tt_Vector3 origin =
        inside ? MTH_tt_Vector3{u(rng), u(rng), u(rng)} : MTH_tt_Vector3{15 * u(rng), 15 * u(rng), 15 * u(rng)};
    const MTH_tt_Vector3 dir = Unit(target.x - origin.x + 4 * u(rng), target.y - origin.y + 4 * u(rng),
                                    target.z - origin.z + 4 * u(rng));
    const u32 flags = i % 3 == 0 ? ViD_kRayCastBackFaces : 0;
    ExpectSameAsBruteForce(mesh, nullptr, origin, dir, flags);
    const MTH_tt_Vector3 world{2 * origin.x + 1.5f, 2 * origin.y - 2.0f, 2 * origin.z + 7.0f};
    ExpectSameAsBruteForce(mesh, &placed, world, dir, flags, 3, 5);
    hits += DoCast(mesh, nullptr, origin, dir, flags).result;
  }
  EXPECT_GT(hits, 150u);
}

// Without a filter the walk takes near cells first; a filter keeps the
// depth-first walk. On a grid, rays through shared edges and corners hit
// several triangles at one distance: both walks keep the same one.
TEST(Octree, NearCellsFirstKeepsTheTriangleOfATie) {
  K3D_geometric mesh;
  AddGrid(mesh, 16, 16.0f, 0.0f);
  AddGrid(mesh, 16, 16.0f, -3.0f);
  mesh.BuildOctree();
  ASSERT_NE(mesh.mpt_Octree, nullptr);
  ASSERT_GT(mesh.mpt_Octree->u16_GetNodeCount(), 8);
  const K3D_tdpfn_TriangleCheck allPass = [](ViD_tt_RayCast*, const K3D_geometric*, u32, u32) -> u32 { return 1; };
  struct Aim {
    f32 x, y;
    MTH_tt_Vector3 direction;
  };
  // Every inner corner (six triangles), edge along x, edge along y and
  // diagonal edge, hit straight down and slanted.
  std::vector<Aim> aims;
  for (u32 j = 1; j < 16; ++j)
    for (u32 i = 1; i < 16; ++i)
      for (const MTH_tt_Vector3& d : {MTH_tt_Vector3{0, 0, -1}, Unit(-1.0f, 0.5f, -2.0f)}) {
        const f32 x = static_cast<f32>(i), y = static_cast<f32>(j);
        aims.insert(aims.end(), {{x, y, d}, {x + 0.5f, y, d}, {x, y + 0.5f, d}, {x + 0.5f, y + 0.5f, d}});
      }
  for (const Aim& aim : aims) {
    SCOPED_TRACE(testing::Message() << aim.x << "," << aim.y);
    const MTH_tt_Vector3 target{aim.x, aim.y, 0.0f};
    const MTH_tt_Vector3 origin{target.x - 4 * aim.direction.x, target.y - 4 * aim.direction.y,
                                target.z - 4 * aim.direction.z};
    for (const u32 flags : {0u, static_cast<u32>(ViD_kRayCastBackFaces)}) {
      const Cast nearFirst = DoCast(mesh, nullptr, origin, aim.direction, flags);
      const Cast depthFirst = DoCast(mesh, nullptr, origin, aim.direction, flags, -1, -1, allPass);
      ASSERT_EQ(nearFirst.result, 1u);
      EXPECT_EQ(nearFirst.element, depthFirst.element);
      EXPECT_EQ(nearFirst.triangle, depthFirst.triangle);
      EXPECT_EQ(nearFirst.length, depthFirst.length);
    }
  }
}

// Edge cases: a ray in the plane of a cut, rays hitting triangles in two
// cells (nearest taken), a miss, a degenerate triangle on the path, a back
// face, stop-at-first.
TEST(Octree, EdgeCasesOfTheWalk) {
  K3D_geometric mesh;
  AddGrid(mesh, 9, 20.0f, 0.0f);   // the floor
  AddGrid(mesh, 9, 20.0f, -6.0f);  // a second floor below
  // An unused point moves the root's x range to -1..20: the root is cut at
  // x = 9.5 and y = 10, both inside grid cells and off their diagonals. A
  // zero-area triangle at (9.5, 3.3, 0.5), on the first ray's path.
  ASSERT_EQ(mesh.b_AddPoint(MTH_tt_Vector3{-1.0f, 0.0f, 0.0f}), 1u);
  const u32 p = mesh.mo_Points.u32_GetCount();
  ASSERT_EQ(mesh.b_AddPoint(MTH_tt_Vector3{9.5f, 3.3f, 0.5f}), 1u);
  const u32 degenerate[3] = {p, p, p};
  ASSERT_EQ(mesh.b_AddElement(degenerate, 1, -1), 1u);
  mesh.BuildOctree();
  ASSERT_NE(mesh.mpt_Octree, nullptr);
  u16 first = 0;
  ASSERT_GT(mesh.mpt_Octree->u32_GetSons(0, &first), 1u);

  const MTH_tt_Vector3 down{0, 0, -1}, up{0, 0, 1};
  struct Case {
    const char* what;
    MTH_tt_Vector3 origin, direction;
    u32 flags;
    u32 result;
  };
  const Case cases[] = {
      {"in the cut plane x = 9.5, through the degenerate triangle", {9.5f, 3.3f, 5.0f}, down, 0, 1},
      {"along the cut line x = 9.5, y = 10", {9.5f, 10.0f, 5.0f}, down, 0, 1},
      {"slanted across both cuts", {2.0f, 3.0f, 5.0f}, Unit(3.0f, 2.5f, -0.9f), 0, 1},
      {"grazing the floor in the plane x = 9.5", {9.5f, -5.0f, 0.0f}, Unit(0, 1, 0), ViD_kRayCastBackFaces, 0},
      {"beside the mesh", {30.0f, 3.0f, 5.0f}, down, 0, 0},
      {"pointing away", {5.0f, 5.0f, 5.0f}, up, 0, 0},
      {"back faces from below", {5.1f, 5.2f, -10.0f}, up, 0, 0},
      {"two-sided from below", {5.1f, 5.2f, -10.0f}, up, ViD_kRayCastBackFaces, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectSameAsBruteForce(mesh, nullptr, c.origin, c.direction, c.flags);
    const Cast cast = DoCast(mesh, nullptr, c.origin, c.direction, c.flags);
    EXPECT_EQ(cast.result, c.result);
  }
  // From below, two-sided: the lower floor (element 1) is the nearer.
  const Cast below = DoCast(mesh, nullptr, MTH_tt_Vector3{5.1f, 5.2f, -10.0f}, up, ViD_kRayCastBackFaces);
  EXPECT_EQ(below.element, 1);
  EXPECT_FLOAT_EQ(below.length, 4.0f);
  // Stop-at-first returns a hit of the walk, never nearer than the nearest.
  const Cast firstFound =
      DoCast(mesh, nullptr, MTH_tt_Vector3{5.1f, 5.2f, -10.0f}, up, ViD_kRayCastBackFaces | ViD_kRayCastFirstHit);
  EXPECT_EQ(firstFound.result, 1u);
  EXPECT_GE(firstFound.length, 4.0f);
}

// The octree keeps its leaves' triangle corners for the walk: a point moved
// or a triangle renumbered through the mesh must not leave a cast on the old
// corners, and a copy of the mesh casts as its source.
TEST(Octree, CastsFollowEditsOfTheMesh) {
  const MTH_tt_Vector3 origin{5.1f, 5.2f, 5.0f}, down{0, 0, -1};
  for (const u32 edit : {0u, 1u, 2u}) {
    SCOPED_TRACE(edit);
    K3D_geometric mesh;
    AddGrid(mesh, 9, 20.0f, 0.0f);
    mesh.BuildOctree();
    ASSERT_NE(mesh.mpt_Octree, nullptr);
    const Cast before = DoCast(mesh, nullptr, origin, down, 0);
    ASSERT_EQ(before.result, 1u);
    ASSERT_FLOAT_EQ(before.length, 5.0f);
    const K3D_geometric_tt_IT_ hit = mesh.mo_Elements[0].mo_Triangles[static_cast<u32>(before.triangle)];
    if (edit == 0) {
      // The hit triangle lifted to z = 1: hit one unit sooner.
      for (const u16 k : hit.au16_Points) mesh.SetPoint(k, mesh.mo_Points[k].x, mesh.mo_Points[k].y, 1.0f);
      EXPECT_FLOAT_EQ(DoCast(mesh, nullptr, origin, down, 0).length, 4.0f);
    } else if (edit == 1) {
      // The hit triangle renumbered onto the grid's first corner: missed.
      const K3D_geometric_tt_IT_ moved{{0, 1, 11}, {0, 1, 11}};
      mesh.SetTriangle(0, static_cast<u32>(before.triangle), &moved);
      EXPECT_NE(DoCast(mesh, nullptr, origin, down, 0).triangle, before.triangle);
    } else {
      K3D_geometric copy;
      copy.SameContent(&mesh);
      const Cast copied = DoCast(copy, nullptr, origin, down, 0);
      EXPECT_EQ(copied.triangle, before.triangle);
      EXPECT_EQ(copied.length, before.length);
      for (const u16 k : hit.au16_Points) mesh.SetPoint(k, mesh.mo_Points[k].x, mesh.mo_Points[k].y, 1.0f);
      EXPECT_EQ(DoCast(copy, nullptr, origin, down, 0).length, before.length);
      ExpectSameAsBruteForce(copy, nullptr, origin, down, 0);
    }
    ExpectSameAsBruteForce(mesh, nullptr, origin, down, 0);
  }
}

// ---- Overlap queries and bounds

namespace {

// The cube of half size 1 (outward faces) and the one triangle of its +x
// face where z <= y.
struct QueryMeshes {
  K3D_geometric cube, triangle;
  QueryMeshes() {
    EXPECT_EQ(cube.b_AddBox(MTH_tt_Vector3{1, 1, 1}, -1), 1u);
    for (const MTH_tt_Vector3& p : {MTH_tt_Vector3{1, -1, -1}, MTH_tt_Vector3{1, 1, -1}, MTH_tt_Vector3{1, 1, 1}})
      EXPECT_EQ(triangle.b_AddPoint(p), 1u);
    const u32 t[3] = {0, 1, 2};
    EXPECT_EQ(triangle.b_AddElement(t, 1, -1), 1u);
  }
};

}  // namespace

TEST(MeshQueries, SphereTriangleAndBox) {
  QueryMeshes m;
  struct SphereCase {
    const char* what;
    MTH_tt_Vector3 centre;
    f32 radius;
    u32 meets;
  };
  const SphereCase spheres[] = {
      {"above the top face", {0, 0, 2.5f}, 1.0f, 0},
      {"reaching the top face", {0, 0, 2.5f}, 1.6f, 1},
      {"inside, touching no face", {0, 0, 0}, 0.5f, 0},
      {"beside an edge, reaching it", {1.5f, 1.5f, 0}, 0.8f, 1},
      {"beside an edge, reaching only the face planes", {1.5f, 1.5f, 0}, 0.6f, 0},
  };
  for (const SphereCase& c : spheres) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(m.cube.b_CollisionAgainstSphere(&c.centre, c.radius), c.meets);
  }

  struct TriangleCase {
    const char* what;
    MTH_tt_Vector3 a, b, c;
    u32 meets;
  };
  const TriangleCase triangles[] = {
      {"through the top face", {0, 0, 0.5f}, {0.5f, 0, 1.5f}, {-0.5f, 0, 1.5f}, 1},
      {"through top and bottom", {0, 0.1f, -2}, {0.2f, 0, 2}, {-0.2f, 0, 2}, 1},
      {"inside", {0, 0, 0}, {0.2f, 0, 0}, {0, 0.2f, 0}, 0},
      {"in the top face's plane", {0, 0, 1}, {0.5f, 0, 1}, {0, 0.5f, 1}, 0},
      {"above", {0, 0, 2}, {0.5f, 0, 3}, {0, 0.5f, 3}, 0},
  };
  for (const TriangleCase& c : triangles) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(m.cube.b_CollisionAgainstTriangle(&c.a, &c.b, &c.c), c.meets);
  }
  // Crossing the +x face's plane beside the lone triangle (where z > y),
  // within its bounds.
  const MTH_tt_Vector3 ta{0.5f, -0.7f, 0.7f}, tb{1.5f, -0.7f, 0.7f}, tc{1.5f, -0.6f, 0.8f};
  EXPECT_EQ(m.triangle.b_CollisionAgainstTriangle(&ta, &tb, &tc), 0u);
  const MTH_tt_Vector3 ua{0.5f, 0.7f, -0.7f}, ub{1.5f, 0.7f, -0.7f}, uc{1.5f, 0.6f, -0.8f};
  EXPECT_EQ(m.triangle.b_CollisionAgainstTriangle(&ua, &ub, &uc), 1u);

  MTH_tt_TrMatrix placed;
  MTH_TrMatrixSetIdentity(&placed);
  const MTH_tt_Vector3 at{10, 0, 0};
  MTH_TrMatrixSetTranslation(&placed, &at);
  struct BoxCase {
    const char* what;
    const K3D_geometric* mesh;
    MTH_tt_Vector3 min, max;
    const MTH_tt_TrMatrix* matrix;
    u32 meets;
  };
  const BoxCase boxes[] = {
      {"inside the cube", &m.cube, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, nullptr, 0},
      {"over a corner", &m.cube, {0.5f, 0.5f, 0.5f}, {1.5f, 1.5f, 1.5f}, nullptr, 1},
      {"apart", &m.cube, {1.5f, 1.5f, 1.5f}, {2, 2, 2}, nullptr, 0},
      {"inside the placed cube", &m.cube, {9.5f, -0.5f, -0.5f}, {10.5f, 0.5f, 0.5f}, &placed, 0},
      {"across the placed cube's +x face", &m.cube, {10.9f, -0.2f, -0.2f}, {11.5f, 0.2f, 0.2f}, &placed, 1},
      {"section around the whole face", &m.cube, {0.9f, -2, -2}, {1.1f, 2, 2}, nullptr, 1},
      {"section beside the triangle", &m.triangle, {0.9f, -0.9f, 0.5f}, {1.1f, -0.5f, 0.9f}, nullptr, 0},
      {"section inside the triangle", &m.triangle, {0.9f, 0.2f, -0.5f}, {1.1f, 0.6f, -0.1f}, nullptr, 1},
      {"section around the triangle", &m.triangle, {0.9f, -3, -3}, {1.1f, 3, 3}, nullptr, 1},
  };
  for (const BoxCase& c : boxes) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.mesh->b_CollisionAgainstBox(&c.min, &c.max, c.matrix), c.meets);
    EXPECT_EQ(c.mesh->b_CollisionAgainstBox(&c.min, &c.max, c.matrix, 1), 1u - c.meets);
  }
}

// The bounds of a one-point mesh are 0.002-wide boxes around the point and
// its image; a mesh without points writes nothing.
TEST(MeshQueries, BoundsUnderATransform) {
  K3D_geometric mesh;
  MTH_tt_TrMatrix placed;
  MTH_TrMatrixSetIdentity(&placed);
  const MTH_tt_Vector3 at{10, 20, 30};
  MTH_TrMatrixSetTranslation(&placed, &at);
  const MTH_tt_Vector3 untouched{7, 7, 7};
  MTH_tt_Vector3 lmin = untouched, lmax = untouched, wmin = untouched, wmax = untouched;
  EXPECT_EQ(mesh.bComputeBV(&placed, &lmin, &lmax, &wmin, &wmax), 0u);
  EXPECT_EQ(lmin.x, 7.0f);
  EXPECT_EQ(wmax.z, 7.0f);
  ASSERT_EQ(mesh.b_AddPoint(MTH_tt_Vector3{1, 2, 3}), 1u);
  ASSERT_EQ(mesh.bComputeBV(&placed, &lmin, &lmax, &wmin, &wmax), 1u);
  EXPECT_FLOAT_EQ(lmin.x, 0.999f);
  EXPECT_FLOAT_EQ(lmax.z, 3.001f);
  EXPECT_FLOAT_EQ(wmin.y, 21.999f);
  EXPECT_FLOAT_EQ(wmax.x, 11.001f);
}

// ComputeThings after the points move: unit face normals (flag 0x4000),
// vertex normals when the mesh keeps them, and the octree rebuilt over the
// moved points (none with flag 0x8000).
TEST(Octree, ComputeThingsRefreshesWhatThePointsGive) {
  for (const u32 noOctree : {0u, 1u}) {
    SCOPED_TRACE(noOctree);
    K3D_geometric mesh;
    mesh.mu32_MeshFlags = K3D_geometric::kFlagFaceNormals | (noOctree ? K3D_geometric::kFlagNoOctree : 0);
    AddSphere(mesh, 12, 8, 5.0f, MTH_tt_Vector3{0, 0, 0});
    const MTH_tt_Vector3 first = mesh.pt_GetVertexNormals()[50];  // point 50 lies on the equator
    EXPECT_NEAR(first.x * first.x + first.y * first.y, 1.0f, 1e-4f);
    mesh.mo_VertexNormals.assign(mesh.mo_Points.u32_GetCount(), MTH_tt_Vector3{});  // stale from here
    for (u32 i = 0; i < mesh.mo_Points.u32_GetCount(); ++i) mesh.mo_Points[i].x += 100.0f;
    mesh.ComputeThings(1, 0);
    EXPECT_EQ(mesh.mpt_Octree == nullptr, noOctree == 1);
    // Element 3's first triangle and point 50 (on the equator) face out.
    const MTH_tt_Vector3 n = mesh.mo_Elements[3].mo_FaceNormals[0];
    EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-5f);
    const MTH_tt_Vector3 p = mesh.mo_Points[50], v = mesh.mo_VertexNormals[50];
    EXPECT_NEAR(v.x, (p.x - 100.0f) / 5.0f, 0.05f);
    EXPECT_NEAR(v.y, p.y / 5.0f, 0.05f);
    if (noOctree) continue;
    MTH_tt_Vector3 lo;
    mesh.mpt_Octree->GetNodeMin(&lo, 0);
    EXPECT_NEAR(lo.x, 95.0f, 0.01f);
    ExpectSameAsBruteForce(mesh, nullptr, MTH_tt_Vector3{100.3f, 0.2f, 20}, MTH_tt_Vector3{0, 0, -1}, 0);
  }
}
