// Navigation walls: the exact segment tests, walls grown around obstacle
// outlines and grounded on a mesh, and the wall ray casts.

#include <cmath>
#include <random>

#include "cob_nav_test_support.h"

namespace coltest {
namespace {

// ---- The exact intersection test.

// A clockwise square (seen from above) of 100 cm: (0,0) (0,100) (100,100)
// (100,0).
COB_tt_NavWall_ SquareWall() {
  COB_tt_NavWall_ w;
  w.u16_VertNb = 4;
  w.pst_Verts = std::make_unique<COB_tt_Vector3[]>(4);
  w.pst_Verts[0] = {0, 0, 0};
  w.pst_Verts[1] = {0, 100, 0};
  w.pst_Verts[2] = {100, 100, 0};
  w.pst_Verts[3] = {100, 0, 0};
  w.pf32_SegLengths = std::make_unique<f32[]>(4);
  for (u32 i = 0; i < 4; ++i) w.pf32_SegLengths[i] = 1.0f;
  return w;
}

// The crossings over every segment (an open wall has none from its last
// vertex back to its first).
u32 Crossings(const COB_tt_NavWall_& w, COB_tt_Vector3 from, COB_tt_Vector3 to, u32 flags) {
  u32 n = 0;
  const u16 segments = (w.u32_Flags & COB_kNavWallOpen) != 0 ? w.u16_VertNb - 1 : w.u16_VertNb;
  for (u16 s = 0; s < segments; ++s) n += COB::NavWallIntersection(&w, s, &from, &to, flags);
  return n;
}
// One open segment from a to b.
COB_tt_NavWall_ SegmentWall(COB_tt_Vector3 a, COB_tt_Vector3 b) {
  COB_tt_NavWall_ w;
  w.u16_VertNb = 2;
  w.u32_Flags = COB_kNavWallOpen;
  w.pst_Verts = std::make_unique<COB_tt_Vector3[]>(2);
  w.pst_Verts[0] = a;
  w.pst_Verts[1] = b;
  return w;
}

TEST(NavWallIntersection, CornersParallelsAndEndsFollowTheFlags) {
  const COB_tt_NavWall_ square = SquareWall();
  const COB_tt_NavWall_ line = SegmentWall({0, 0, 0}, {100, 0, 0});
  struct Case {
    const char* what;
    const COB_tt_NavWall_* wall;
    COB_tt_Vector3 from, to;
    u32 flags;
    u32 crossings;
  };
  const Case cases[] = {
      {"entering through a corner, 0x21", &square, {-50, -50, 0}, {50, 50, 0}, 0x21, 1},
      {"leaving through a corner, 0x21", &square, {50, 50, 0}, {-50, -50, 0}, 0x21, 0},
      {"touching a corner from outside, 0x21", &square, {-50, 50, 0}, {50, -50, 0}, 0x21, 0},
      {"leaving through a corner, 0x20", &square, {50, 50, 0}, {-50, -50, 0}, 0x20, 2},
      {"entering through a side", &square, {-50, 50, 0}, {50, 50, 0}, 0x21, 1},
      {"leaving through a side, one-sided", &square, {50, 50, 0}, {-50, 50, 0}, 0x1, 0},
      {"parallel, apart", &line, {0, 10, 0}, {100, 10, 0}, 0, 0},
      {"parallel, overlapping", &line, {-50, 0, 0}, {50, 0, 0}, 0, 0},
      {"start on the segment heading left (den > 0)", &line, {50, 0, 0}, {50, 50, 0}, 0, 0},
      {"start on the segment heading right (den < 0)", &line, {50, 0, 0}, {50, -50, 0}, 0, 1},
      {"end on the segment", &line, {50, -50, 0}, {50, 0, 0}, 0, 1},
      {"end on the segment, 0x40", &line, {50, -50, 0}, {50, 0, 0}, 0x40, 0},
      {"crossing the segment", &line, {50, -50, 0}, {50, 50, 0}, 0x40, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Crossings(*c.wall, c.from, c.to, c.flags), c.crossings) << c.what;
  // Reversed coordinates far apart: the products need more than 64 bits.
  const COB_tt_NavWall_ far = SegmentWall({-2000000000, 0, 0}, {2000000000, 1, 0});
  EXPECT_EQ(Crossings(far, {0, -2000000000, 0}, {1, 2000000000, 0}, 0), 1u);
}

// The long form: the query is a ray from its start; it gives where it
// crosses and on which side.
TEST(NavWallIntersection, LongFormGivesTheCrossingBeyondTheEnd) {
  const COB_tt_NavWall_ square = SquareWall();
  const COB_tt_Vector3 from{-100, 50, 0}, to{-50, 50, 0};
  f32 t = 0, s = 0;
  COB_tt_Vector3 at{};
  ASSERT_EQ(COB::NavWallIntersection(&square, 0, &from, &to, 0, &t, &s, &at), 1u);
  EXPECT_FLOAT_EQ(t, 0.5f);
  EXPECT_FLOAT_EQ(s, 2.0f);
  EXPECT_EQ(at.i32_X, 0);
  EXPECT_EQ(at.i32_Y, 50);
  EXPECT_EQ(COB::mb_NavWall_Exiting, 0u);  // to the right of (0,0) -> (0,100)
  EXPECT_EQ(COB::NavWallIntersection(&square, 0, &from, &to, 0x100, &t, &s, &at), 0u);
  // Behind the start: no crossing.
  const COB_tt_Vector3 away{-150, 50, 0};
  EXPECT_EQ(COB::NavWallIntersection(&square, 0, &from, &away, 0, &t, &s, &at), 0u);
}

// ---- Walls over a mesh.

class NavWalls : public NavMapTest {};

// The square obstacle grown by the agent's octagon: one closed wall of at
// most 12 vertices around the outline, a node at each convex corner, and
// its segments listed in the triangles they cross.
TEST_F(NavWalls, SquareObstacleGrowsIntoOneClosedWallWithCornerNodes) {
  COB_tt_Layer* layer = FlatLayer();
  const u16 w = SquareObstacle(layer);
  const COB_tt_NavWall_* wall = COB::NavWallGet(layer, w);
  EXPECT_EQ(wall->u32_Flags & COB_kNavWallOpen, 0u);
  EXPECT_GE(wall->u16_VertNb, 8u);
  EXPECT_LE(wall->u16_VertNb, 12u);
  EXPECT_FALSE(SelfIntersects(*wall));
  // Every vertex lies at the agent size (0.5 m, within a cm) outside the
  // 8 m to 12 m square, and no vertex inside it.
  for (u16 i = 0; i < wall->u16_VertNb; ++i) {
    const COB_tt_Vector3& v = wall->pst_Verts[i];
    const f32 dx = std::max({800.0f - v.i32_X, v.i32_X - 1200.0f, 0.0f});
    const f32 dy = std::max({800.0f - v.i32_Y, v.i32_Y - 1200.0f, 0.0f});
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 50.0f, 1.5f) << i;
  }
  // Convex corners only: all of a convex wall's.
  EXPECT_EQ(layer->u16_StaticNodeNb, wall->u16_VertNb);
  for (u16 n = 0; n < layer->u16_StaticNodeNb; ++n) {
    const COB_tt_NavNode_& node = layer->pst_StaticNodes[n];
    EXPECT_EQ(node.pst_Pos, &wall->pst_Verts[node.u16_Corner]);
    EXPECT_NE(node.u32_Triangle, COB_kNavNoTriangle);
  }
  // Each segment is listed in the triangle under its middle.
  for (u16 s = 0; s < wall->u16_VertNb; ++s) {
    const COB_tt_Vector3& a = wall->pst_Verts[s];
    const COB_tt_Vector3& b = wall->pst_Verts[(s + 1) % wall->u16_VertNb];
    const COB_tt_Vector3 mid{(a.i32_X + b.i32_X) / 2, (a.i32_Y + b.i32_Y) / 2, 0};
    u32 e = 0, t = 0;
    const MTH_tt_Vector3 m{mid.i32_X * 0.01f, mid.i32_Y * 0.01f, 1.0f};
    ASSERT_EQ(mo_Map->NavTriGet(&m, 5.0f, &e, &t), 1u);
    const COB_tt_NavTri_* tri = layer->pst_Elems[e].ppst_Tris[t].get();
    ASSERT_NE(tri, nullptr) << s;
    bool listed = false;
    for (u16 i = 0; i < tri->u16_PlainSegNb; ++i)
      listed = listed || (tri->pst_PlainSegs[i].u16_Wall == w && tri->pst_PlainSegs[i].u16_Segment == s);
    EXPECT_TRUE(listed) << s;
  }
}

// Degenerate and straight outlines; an open outline.
TEST_F(NavWalls, OutlineShapes) {
  COB_tt_Layer* layer = FlatLayer();
  const std::vector<COB_tt_Vector3> oct = Octagon(0.5f);
  // A closed outline of two points (its index list's ends are equal): no
  // wall, and the wall added for it goes again.
  const MTH_tt_Vector3 two[] = {{5, 5, 0}, {6, 5, 0}};
  const u16 closedTwo[] = {0, 0};
  const u16 w = COB::NavWallAdd(layer, 10);
  EXPECT_EQ(mo_Map->NavMinkowski_Sum(layer, w, 8, oct.data(), 2, two, closedTwo, nullptr), 0u);
  EXPECT_EQ(layer->u16_StaticWallNb, 0u);
  // A point shape keeps the outline as it is: the corner between two
  // points in line gets no node, the four square corners do.
  const COB_tt_Vector3 point{0, 0, 0};
  const MTH_tt_Vector3 five[] = {{4, 4, 0}, {4, 6, 0}, {4, 8, 0}, {8, 8, 0}, {8, 4, 0}};
  const u16 p = COB::NavWallAdd(layer, 10);
  ASSERT_EQ(mo_Map->NavMinkowski_Sum(layer, p, 1, &point, 5, five, nullptr, nullptr), 1u);
  EXPECT_EQ(COB::NavWallGet(layer, p)->u16_VertNb, 5u);
  mo_Map->NavBuildWallInfo(layer, p, 5.0f, nullptr);
  EXPECT_EQ(layer->u16_StaticNodeNb, 4u);
  for (u16 n = 0; n < layer->u16_StaticNodeNb; ++n) EXPECT_NE(layer->pst_StaticNodes[n].u16_Corner, 1u);
  // An open outline (index list with different ends) gets flag 0x100.
  const u16 open[] = {0, 1, 2};
  const u16 o = COB::NavWallAdd(layer, 10);
  ASSERT_EQ(mo_Map->NavMinkowski_Sum(layer, o, 8, oct.data(), 3, five, open, nullptr), 1u);
  EXPECT_NE(COB::NavWallGet(layer, o)->u32_Flags & COB_kNavWallOpen, 0u);
}

// Property: walls grown from random outlines, convex and concave, never
// cross themselves.
TEST_F(NavWalls, GrownWallsNeverSelfIntersect) {
  COB_tt_Layer* layer = FlatLayer();
  const std::vector<COB_tt_Vector3> oct = Octagon(0.4f);
  std::mt19937 rng(5);
  std::uniform_real_distribution<f32> radius(0.5f, 4.0f);
  u32 built = 0;
  for (u32 round = 0; round < 200; ++round) {
    // A star-shaped outline around (10, 10), clockwise, 3 to 12 points.
    const u32 n = 3 + rng() % 10;
    std::vector<MTH_tt_Vector3> outline;
    for (u32 k = 0; k < n; ++k) {
      const f32 a = -6.2831853f * (static_cast<f32>(k) + 0.3f * (rng() % 3)) / static_cast<f32>(n);
      const f32 r = round % 2 == 0 ? 3.0f : radius(rng);  // even rounds convex
      outline.push_back({10.0f + r * std::cos(a), 10.0f + r * std::sin(a), 0.0f});
    }
    const u16 w = COB::NavWallAdd(layer, 10);
    if (mo_Map->NavMinkowski_Sum(layer, w, 8, oct.data(), static_cast<u16>(n), outline.data(), nullptr, nullptr) ==
        0)
      continue;
    ++built;
    const COB_tt_NavWall_* wall = COB::NavWallGet(layer, w);
    std::string shape;
    for (const MTH_tt_Vector3& q : outline) shape += " (" + std::to_string(q.x) + ", " + std::to_string(q.y) + ")";
    for (u16 i = 0; i < wall->u16_VertNb; ++i)
      shape += " [" + std::to_string(wall->pst_Verts[i].i32_X) + "," + std::to_string(wall->pst_Verts[i].i32_Y) + "]";
    EXPECT_FALSE(SelfIntersects(*wall)) << "round " << round << ":" << shape;
    mo_Map->NavWallDel(layer, w);
  }
  EXPECT_GT(built, 150u);
}

// ---- Ray casts.

TEST_F(NavWalls, StraightLineTestAgainstTheObstacle) {
  COB_tt_Layer* layer = FlatLayer();
  const u16 w = SquareObstacle(layer);
  const auto cast = [&](COB_tt_Vector3 a, COB_tt_Vector3 b, u32 flags) {
    return mo_Map->NavWallRayCast(layer, &a, COB_kNavNoTriangle, COB_kNavNone, COB_kNavNone, &b, COB_kNavNoTriangle,
                                  COB_kNavNone, COB_kNavNone, COB_kNavNone, COB_kNavNone, flags);
  };
  EXPECT_EQ(cast({200, 1000, 0}, {1800, 1000, 0}, 0), 1u);  // through the obstacle
  EXPECT_EQ(cast({200, 200, 0}, {1800, 200, 0}, 0), 0u);    // beside it
  EXPECT_EQ(cast({200, 200, 0}, {2500, 200, 0}, 0), 1u);    // off the mesh
  EXPECT_GT(COB::mau32_Ray_Tri.size(), 1u);
  EXPECT_EQ(COB::mau32_Ray_Tri.size(), COB::mat_Ray_Edge_Pos.size());
  // Between the nodes of two neighbouring corners, along the segment that
  // joins them: the segments meeting at each end node are skipped.
  const COB_tt_NavNode_& a = layer->pst_StaticNodes[0];
  const COB_tt_NavNode_* b = nullptr;
  const COB_tt_NavWall_* wall = COB::NavWallGet(layer, w);
  for (u16 n = 0; n < layer->u16_StaticNodeNb; ++n)
    if (layer->pst_StaticNodes[n].u16_Corner == (a.u16_Corner + 1) % wall->u16_VertNb) b = &layer->pst_StaticNodes[n];
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(mo_Map->NavWallRayCast(layer, a.pst_Pos, a.u32_Triangle, w, a.u16_Corner, b->pst_Pos, b->u32_Triangle, w,
                                   b->u16_Corner, COB_kNavNone, COB_kNavNone, 0x80),
            0u);
  EXPECT_EQ(cast(*a.pst_Pos, *b->pst_Pos, 0), 1u);  // without the corners, the touches count
  // The marks are cleared after each cast.
  for (u16 i = 0; i < layer->u16_StaticWallNb; ++i) EXPECT_EQ(COB::NavWallGet(layer, i)->u32_Flags & 0xC, 0u);
  EXPECT_TRUE(COB::mau16_Ray_Touched_Wall_ID.empty());
}

// A material wall: weight 0.5 lets a cast through, weight 0 stops it; under
// flag 0x8 a weight of 2 stops it too.
TEST_F(NavWalls, MaterialWallsFollowTheirWeights) {
  COB_tt_Layer* layer = FlatLayer();
  const u16 w = SquareObstacle(layer);
  COB_tt_NavWall_* wall = COB::NavWallGet(layer, w);
  // Turn the obstacle into a material wall of material 7: its segments move
  // to the soft lists.
  for (u32 t = 0; t < layer->pst_Elems[0].u32_TriNb; ++t) COB::TriangleWallDel(layer, 0, t, w);
  wall->u32_Flags |= COB_kNavWallMaterial;
  wall->i16_Material = 7;
  mo_Map->NavBuildWallInfo(layer, w, 5.0f, nullptr);
  const auto cast = [&](u32 flags) {
    const COB_tt_Vector3 a{200, 1000, 0}, b{1800, 1000, 0};
    return mo_Map->NavWallRayCast(layer, &a, COB_kNavNoTriangle, COB_kNavNone, COB_kNavNone, &b, COB_kNavNoTriangle,
                                  COB_kNavNone, COB_kNavNone, COB_kNavNone, COB_kNavNone, flags);
  };
  f32* weights = COB::mt_NavSearchParam.af32_MaterialWeights;
  weights[7] = 0.5f;
  EXPECT_EQ(cast(0), 0u);
  ASSERT_FALSE(COB::mau16_Ray_Wall_ID.empty());  // reported all the same
  EXPECT_EQ(COB::mau16_Ray_Wall_ID[0], w);
  weights[7] = 0.0f;
  EXPECT_EQ(cast(0), 1u);
  weights[7] = 2.0f;
  EXPECT_EQ(cast(0), 0u);
  EXPECT_EQ(cast(0x8), 1u);
}

// A wall of the static table whose flags say dynamic (as stored data may
// say) has no filter bits: the script's cast over its soft segments neither
// reads the dynamic table, empty here, nor stops on it.
TEST_F(NavWalls, StaticWallFlaggedDynamicIsNeverFiltered) {
  COB_tt_Layer* layer = FlatLayer();
  const u16 w = SquareObstacle(layer);
  ASSERT_LT(w, layer->u16_StaticWallNb);
  for (u32 t = 0; t < layer->pst_Elems[0].u32_TriNb; ++t) COB::TriangleWallDel(layer, 0, t, w);
  COB::NavWallGet(layer, w)->u32_Flags |= COB_kNavWallDynamic;
  mo_Map->NavBuildWallInfo(layer, w, 5.0f, nullptr);
  i32 triangle = -1;
  const MTH_tt_Vector3 from{2.0f, 10.0f, 0.0f}, to{18.0f, 10.0f, 0.0f};
  EXPECT_EQ(mo_Map->NavWallRayCast3(0u, &from, &triangle, &to, 0), 0u);
}

// A walk past 1024 triangles reports blocked.
TEST_F(NavWalls, LongWalksStopAt1024Triangles) {
  COB_tt_Layer* layer = StripLayer(600);  // 600 cells of 0.1 m along x
  const auto cast = [&](i32 toX) {
    const COB_tt_Vector3 a{2, 5, 0}, b{toX, 5, 0};
    return mo_Map->NavWallRayCast(layer, &a, COB_kNavNoTriangle, COB_kNavNone, COB_kNavNone, &b, COB_kNavNoTriangle,
                                  COB_kNavNone, COB_kNavNone, COB_kNavNone, COB_kNavNone, 0);
  };
  EXPECT_EQ(cast(4000), 0u);  // 800 triangles
  EXPECT_EQ(cast(5990), 1u);  // about 1200
  EXPECT_EQ(COB::mau32_Ray_Tri.size(), 1024u);
}

// The ray from a node: the silhouette rays aim along the node's wall and
// through other nodes.
TEST_F(NavWalls, RayFromANodeFindsTheNearestWallEntered) {
  COB_tt_Layer* layer = FlatLayer();
  SquareObstacle(layer);
  // A node that owns its position, west of the obstacle: the +x ray enters
  // the obstacle's wall at x = 7.5 m, the -x ray finds nothing.
  COB_tt_Vector3 at{300, 1000, 0};
  const u32 tri = TriUnder(at);
  const u16 n = mo_Map->NavNodeAdd(layer, &at, COB_u32_NavTriElement(tri), COB_u32_NavTriIndex(tri), COB_kNavNone,
                                   COB_kNavNone, 0, nullptr, COB_kNavNone);
  layer->pst_DynNodes[n - layer->u16_StaticNodeNb].u32_Flags |= COB_kNavNodeOwnPos;
  ASSERT_EQ(mo_Map->NavWallRayCast2(layer, n, COB_kNavNone, 0), 1u);
  EXPECT_EQ(COB::mt_Ray_End_Pos.i32_X, 750);
  EXPECT_EQ(COB::mt_Ray_End_Pos.i32_Y, 1000);
  EXPECT_EQ(mo_Map->NavWallRayCast2(layer, n, COB_kNavNone, 2), 0u);
}

// The script ray cast: start triangle -1 is searched and written back; a
// free cast ends at the end point on the ground's height.
TEST_F(NavWalls, ScriptRayCastWritesTheTriangleBackAndGroundsTheEnd) {
  coltool::NavGrid grid;
  grid.nx = grid.ny = 20;
  grid.slope = 0.25f;
  COB_tt_Layer* layer = Layer(grid);
  SquareObstacle(layer, 4.0f);  // above the ground, grounded down the slope
  i32 triangle = -1;
  const MTH_tt_Vector3 from{2.0f, 2.0f, 0.5f}, to{6.0f, 3.0f, 9.0f};
  EXPECT_EQ(mo_Map->NavWallRayCast3(0u, &from, &triangle, &to, 0), 0u);
  EXPECT_EQ(static_cast<u32>(triangle), TriUnder({200, 200, 50}));
  EXPECT_EQ(COB::mt_Ray_End_Pos.i32_X, 600);
  EXPECT_EQ(COB::mt_Ray_End_Pos.i32_Y, 300);
  EXPECT_NEAR(COB::mt_Ray_End_Pos.f32_Z, 150.0f, 0.5f);  // 6 m x 0.25
  EXPECT_EQ(COB::mpo_Ray_Cob, mo_Map);
  // Through the obstacle: a hit on its wall.
  triangle = -1;
  const MTH_tt_Vector3 through{18.0f, 10.0f, 0.0f}, start{2.0f, 10.0f, 0.6f};
  EXPECT_EQ(mo_Map->NavWallRayCast3(0u, &start, &triangle, &through, 0), 1u);
  EXPECT_EQ(COB::mt_Ray_End_Pos.i32_X, 750);
  // A layer the map does not hold.
  EXPECT_EQ(mo_Map->NavWallRayCast3(3u, &start, &triangle, &through, 0), 0u);
}

}  // namespace
}  // namespace coltest
