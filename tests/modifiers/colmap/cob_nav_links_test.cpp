// Navigation links and layers: layers built from grid meshes (walls, nodes,
// the visibility graph and its invariants, reuse, material walls, the
// written block read back), link costs and crossability, external links,
// and dynamic walls following their objects.

#include <cmath>
#include <set>
#include <vector>

#include "cob_nav_test_support.h"
#include "engine/core/vid_hooks.h"
#include "modifiers/navigation/nav_hooks.h"
#include "modifiers/navigation/nav_internal.h"

namespace coltest {
namespace {

class NavLinks : public NavMapTest {
 protected:
  void SetUp() override {
    NavMapTest::SetUp();
    MTH_Init();  // the sine table of the octagons
    NAV_PathNotices().clear();
    // Nothing waits in the rebuild window.
    COB::NavFrameUpdate();
  }
  // The search parameters a script would set (a new map clears them).
  static void Params() {
    Weights(1.0f);
    COB::mt_NavSearchParam.f32_AngleSlope = 0.5f;
    COB::mt_NavSearchParam.f32_JumpAngleSlope = 0.5f;
  }
  COB_tt_Layer* Flat() {
    COB_tt_Layer* layer = FlatLayer();
    Params();
    return layer;
  }
  // Every ground material weighs `w` (and the bit weights are 0).
  static void Weights(f32 w, u32 material = 0xFFFF, f32 other = 1.0f) {
    f32 weights[256], bits[32] = {};
    for (u32 m = 0; m < 256; ++m) weights[m] = material == 0xFFFF || m == material ? w : other;
    COB::NavPonderationSet(weights, bits);
  }
  // 20 m x 20 m with the 8 m to 12 m square missing.
  static coltool::NavGrid Holed() {
    coltool::NavGrid grid;
    grid.nx = grid.ny = 20;
    grid.holes = {{8, 8, 12, 12}};
    return grid;
  }
  COB* GridMap(const coltool::NavGrid& grid) {
    mo_Map = Map(nullptr, Keep(coltool::NewNavGridMesh(grid)));
    Params();
    return mo_Map;
  }
  COB_tt_Layer* Built(u32 number) { return mo_Map->mappst_NavLayers[number].get(); }

  // The graph's invariants: every link is in both nodes' lists and in the
  // list of every triangle it crosses; a static link crosses no segment of
  // a plain wall (each tested exactly, the two at each end's corner aside).
  static void ExpectSoundGraph(COB_tt_Layer* layer) {
    const auto listed = [](const u16* list, u16 n, u16 v) { return std::find(list, list + n, v) != list + n; };
    const u32 links = u32{layer->u16_StaticLinkNb} + layer->u16_DynLinkCap;
    for (u32 i = 0; i < links; ++i) {
      const u16 l = static_cast<u16>(i);
      const COB_tt_NavLink_* link = COB::NavLinkGet(layer, l);
      if ((link->u32_Flags & COB_kNavLinkFree) != 0) continue;
      for (u16 end : link->au16_Node) {
        const COB_tt_NavNode_* n = COB::NavNodeGet(layer, end);
        EXPECT_TRUE(listed(n->pu16_Links.get(), n->u16_LinkNb, l)) << "link " << l << " node " << end;
      }
      for (u16 t = 0; t < link->u16_TriNb; ++t) {
        const COB_tt_NavTri_* tri = NAV_pt_Tri(layer, link->pu32_Tris[t]);
        ASSERT_NE(tri, nullptr);
        EXPECT_TRUE(listed(tri->pu16_Links.get(), tri->u16_LinkNb, l)) << "link " << l;
      }
      if (l >= layer->u16_StaticLinkNb) continue;
      const COB_tt_NavNode_* a = COB::NavNodeGet(layer, link->au16_Node[0]);
      const COB_tt_NavNode_* b = COB::NavNodeGet(layer, link->au16_Node[1]);
      for (u16 w = 0; w < layer->u16_StaticWallNb; ++w) {
        const COB_tt_NavWall_* wall = COB::NavWallGet(layer, w);
        if ((wall->u32_Flags & COB_kNavWallMaterial) != 0) continue;
        for (u16 s = 0; s < wall->u16_VertNb; ++s) {
          const COB_tt_NavWallSeg_ seg{w, s};
          if (NAV_b_CornerSegment(layer, a->u16_Wall, a->u16_Corner, seg) ||
              NAV_b_CornerSegment(layer, b->u16_Wall, b->u16_Corner, seg))
            continue;
          EXPECT_EQ(COB::NavWallIntersection(wall, s, a->pst_Pos, b->pst_Pos, 0x80), 0u)
              << "link " << l << " wall " << w << " segment " << s;
        }
      }
    }
  }
};

// The hole's border grows into a wall with a node at each convex corner;
// the nodes that see each other are linked; asking again for the same agent
// gives the same layer.
TEST_F(NavLinks, ALayerAroundAHoleHasWallsNodesAndASoundGraph) {
  GridMap(Holed());
  ASSERT_EQ(mo_Map->NavLayerBuild(0.5f, 0xFFFF), 0u);
  ASSERT_EQ(mo_Map->mu16_NavLayerNb, 1u);
  COB_tt_Layer* layer = Built(0);
  EXPECT_EQ(layer->f32_AgentSize, 0.5f);
  EXPECT_EQ(layer->u16_StaticWallNb, 2u);  // the outer border and the hole's
  // The hole's wall: its outline at 0.5 m outside, the corners rounded by
  // the octagon; the outer border's at 0.5 m inside.
  bool found = false;
  for (u16 w = 0; w < layer->u16_StaticWallNb; ++w) {
    const COB_tt_NavWall_* wall = COB::NavWallGet(layer, w);

    i32 minX = INT32_MAX, maxX = INT32_MIN;
    for (u16 v = 0; v < wall->u16_VertNb; ++v) {
      minX = std::min(minX, wall->pst_Verts[v].i32_X);
      maxX = std::max(maxX, wall->pst_Verts[v].i32_X);
    }
    if (minX < 750 || maxX > 1250) continue;
    found = true;

    EXPECT_EQ(minX, 750);
    EXPECT_EQ(maxX, 1250);
    EXPECT_FALSE(SelfIntersects(*wall));
  }
  EXPECT_TRUE(found);
  // The outer border turns left at its corners: only the hole's corners
  // carry nodes, and every one of them is linked and has silhouettes.
  ASSERT_GE(layer->u16_StaticNodeNb, 4u);
  for (u16 n = 0; n < layer->u16_StaticNodeNb; ++n) {
    const COB_tt_NavNode_& node = layer->pst_StaticNodes[n];
    EXPECT_GE(node.pst_Pos->i32_X, 750);
    EXPECT_LE(node.pst_Pos->i32_X, 1250);
    EXPECT_GT(node.u16_LinkNb, 0u) << n;
    EXPECT_GT(node.au16_SilNb[0] + node.au16_SilNb[1], 0) << n;
  }
  EXPECT_GT(layer->u16_StaticLinkNb, 0u);
  ExpectSoundGraph(layer);
  // Same radius, slope and forbidden ground: the same layer, nothing built.
  const u16 links = layer->u16_StaticLinkNb;
  Weights(2.0f, 7);  // a weighted material is not compared
  EXPECT_EQ(mo_Map->NavLayerBuild(0.5f, 0xFFFF), 0u);
  EXPECT_EQ(mo_Map->mu16_NavLayerNb, 1u);
  EXPECT_EQ(Built(0)->u16_StaticLinkNb, links);
  // Another radius: a second layer.
  Weights(1.0f);
  EXPECT_EQ(mo_Map->NavLayerBuild(0.3f, 0xFFFF), 1u);
  ExpectSoundGraph(Built(1));
}

// Corners of the ground's border seen from the walls' side: a hole's corner
// is convex, a straight point and an outer corner of the ground are not.
TEST_F(NavLinks, BorderCornersAreConvexOnlyAtTheHoles) {
  GridMap(Holed());
  const K3D_geometric* mesh = mo_Map->mpo_Mesh;
  const auto point = [&](f32 x, f32 y) {
    for (u32 i = 0; i < mesh->mo_Points.size(); ++i)
      if (mesh->mo_Points[i].x == x && mesh->mo_Points[i].y == y) return i;
    ADD_FAILURE() << x << " " << y;
    return 0u;
  };
  // The triangle holding the edge a -> corner.
  const auto edgeTriangle = [&](u32 a, u32 c) {
    const K3D_geometric_tt_ElementIT_& e = mesh->mo_Elements[0];
    for (u32 t = 0; t < e.u32_GetTriangleCount(); ++t)
      for (u32 k = 0; k < 3; ++k)
        if (e.mo_Triangles[t].au16_Points[k] == a && e.mo_Triangles[t].au16_Points[(k + 1) % 3] == c) return t;
    ADD_FAILURE() << a << " " << c;
    return 0u;
  };
  struct Case {
    const char* what;
    f32 a[2], corner[2], b[2];
    u32 convex;
  };
  const Case cases[] = {
      {"the hole's corner", {9, 8}, {8, 8}, {8, 9}, 1},
      {"straight along the hole", {10, 8}, {9, 8}, {8, 8}, 0},
      {"the ground's outer corner", {0, 1}, {0, 0}, {1, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const u32 a = point(c.a[0], c.a[1]), corner = point(c.corner[0], c.corner[1]), b = point(c.b[0], c.b[1]);
    EXPECT_EQ(mo_Map->NavEdgeConvex(0, edgeTriangle(a, corner), a, corner, b), c.convex);
  }
}

// Nothing walkable: no boundary edge, no layer.
TEST_F(NavLinks, NothingWalkableBuildsNoLayer) {
  GridMap(Holed());
  Weights(0.0f);
  EXPECT_EQ(mo_Map->NavLayerBuild(0.5f, 0xFFFF), 0xFFFFFFFFu);
  EXPECT_EQ(mo_Map->mu16_NavLayerNb, 0u);
}

// A weighted region inside the ground gets material walls (flag 0x80, its
// material) besides the outer border; a rebuild in place gives the same
// layer again.
TEST_F(NavLinks, AWeightedRegionGetsMaterialWalls) {
  coltool::NavGrid grid;
  grid.nx = grid.ny = 16;
  grid.material = [](uint32_t x, uint32_t y, uint32_t) {
    return static_cast<uint16_t>(x >= 5 && x < 9 && y >= 5 && y < 9 ? 3 : 0);
  };
  GridMap(grid);
  Weights(2.0f, 3);
  ASSERT_EQ(mo_Map->NavLayerBuild(0.5f, 0xFFFF), 0u);
  COB_tt_Layer* layer = Built(0);
  EXPECT_NE(layer->au32_WeightedMask[0] & (1u << 3), 0u);
  u32 material = 0, plain = 0;
  for (u16 w = 0; w < layer->u16_StaticWallNb; ++w) {
    const COB_tt_NavWall_* wall = COB::NavWallGet(layer, w);
    if ((wall->u32_Flags & COB_kNavWallMaterial) != 0) {
      ++material;
      EXPECT_EQ(wall->i16_Material, 3);
      EXPECT_FALSE(SelfIntersects(*wall));
    } else {
      ++plain;
    }
  }
  EXPECT_EQ(plain, 1u);
  EXPECT_EQ(material, 1u);
  EXPECT_GE(layer->u16_StaticNodeNb, 4u);  // the region's corners
  ExpectSoundGraph(layer);
  const u16 walls = layer->u16_StaticWallNb, nodes = layer->u16_StaticNodeNb, links = layer->u16_StaticLinkNb;
  EXPECT_EQ(mo_Map->NavLayerBuild(0.0f, 0), 0u);
  EXPECT_EQ(Built(0)->u16_StaticWallNb, walls);
  EXPECT_EQ(Built(0)->u16_StaticNodeNb, nodes);
  EXPECT_EQ(Built(0)->u16_StaticLinkNb, links);
  // Recomputing every layer (the quadtree built again) gives it once more.
  mo_Map->NavLayerRecomputeAll();
  ASSERT_EQ(mo_Map->mu16_NavLayerNb, 1u);
  EXPECT_EQ(Built(0)->u16_StaticNodeNb, nodes);
  EXPECT_EQ(Built(0)->u16_StaticLinkNb, links);
  ExpectSoundGraph(Built(0));
}

// A built layer written as a navigation block and read by the loader has
// the same walls, nodes, links (with costs, cutters and triangles) and
// per-triangle lists.
TEST_F(NavLinks, ABuiltLayerReadsBackFromItsBlock) {
  // Two holes with a light region between them: links across it are cut by
  // its material wall.
  coltool::NavGrid grid;
  grid.nx = grid.ny = 20;
  grid.holes = {{3, 8, 6, 12}, {14, 8, 17, 12}};
  grid.material = [](uint32_t x, uint32_t y, uint32_t) {
    return static_cast<uint16_t>(x >= 9 && x < 11 && y >= 9 && y < 11 ? 5 : 0);
  };
  GridMap(grid);
  Weights(0.5f, 5);
  ASSERT_EQ(mo_Map->NavLayerBuild(0.5f, 0xFFFF), 0u);
  rec::Writer w;
  coltool::WriteNavBlock(w, *mo_Map, 24);
  COB* copy = Map(nullptr, mo_Map->mpo_Mesh);
  copy->mu16_Version = 24;
  copy->mu16_CobType = COB_kTypeNavigation;
  std::vector<uint8_t> bytes = w.bytes();
  char* begin = reinterpret_cast<char*>(bytes.data());
  ASSERT_EQ(copy->NavDataLoad(begin, begin + bytes.size(), 1), begin + bytes.size());
  copy->NavAfterLoading();
  ASSERT_EQ(copy->mu16_NavLayerNb, 1u);
  COB_tt_Layer* a = Built(0);
  COB_tt_Layer* b = copy->mappst_NavLayers[0].get();
  const auto list = [](const std::unique_ptr<u16[]>& p, u16 n) { return std::vector<u16>(p.get(), p.get() + n); };
  ASSERT_EQ(a->u16_StaticWallNb, b->u16_StaticWallNb);
  for (u16 i = 0; i < a->u16_StaticWallNb; ++i) {
    const COB_tt_NavWall_ &x = a->pst_StaticWalls[i], &y = b->pst_StaticWalls[i];
    ASSERT_EQ(x.u16_VertNb, y.u16_VertNb);
    EXPECT_EQ(x.u32_Flags, y.u32_Flags);
    EXPECT_EQ(x.i16_Material, y.i16_Material);
    for (u16 v = 0; v < x.u16_VertNb; ++v) {
      EXPECT_EQ(x.pst_Verts[v].i32_X, y.pst_Verts[v].i32_X);
      EXPECT_EQ(x.pst_Verts[v].i32_Y, y.pst_Verts[v].i32_Y);
    }
    EXPECT_EQ(list(x.pu16_Cutters, x.u16_CutNb), list(y.pu16_Cutters, y.u16_CutNb));
  }
  ASSERT_EQ(a->u16_StaticNodeNb, b->u16_StaticNodeNb);
  for (u16 i = 0; i < a->u16_StaticNodeNb; ++i) {
    const COB_tt_NavNode_ &x = a->pst_StaticNodes[i], &y = b->pst_StaticNodes[i];
    EXPECT_EQ(x.u16_Wall, y.u16_Wall);
    EXPECT_EQ(x.u16_Corner, y.u16_Corner);
    EXPECT_EQ(x.u32_Triangle, y.u32_Triangle);
    EXPECT_EQ(list(x.pu16_Links, x.u16_LinkNb), list(y.pu16_Links, y.u16_LinkNb));
  }
  ASSERT_EQ(a->u16_StaticLinkNb, b->u16_StaticLinkNb);
  ASSERT_GT(a->u16_StaticLinkNb, 0u);
  u32 cut = 0;
  for (u16 i = 0; i < a->u16_StaticLinkNb; ++i) {
    COB_tt_NavLink_ &x = a->pst_StaticLinks[i], &y = b->pst_StaticLinks[i];
    EXPECT_EQ(x.au16_Node[0], y.au16_Node[0]);
    EXPECT_EQ(x.au16_Node[1], y.au16_Node[1]);
    EXPECT_EQ(x.u32_Flags, y.u32_Flags);
    EXPECT_FLOAT_EQ(mo_Map->NavLinkCostGet(a, &x, 0), copy->NavLinkCostGet(b, &y, 0));
    ASSERT_EQ(x.u16_TriNb, y.u16_TriNb);
    for (u16 t = 0; t < x.u16_TriNb; ++t) EXPECT_EQ(x.pu32_Tris[t], y.pu32_Tris[t]);
    EXPECT_EQ(list(x.pu16_Cutters, x.u16_CutNb), list(y.pu16_Cutters, y.u16_CutNb));
    cut += x.u16_CutNb;
  }
  EXPECT_GT(cut, 0u);  // links across the light material region are cut by its wall
  for (u32 e = 0; e < a->u32_ElemNb; ++e)
    for (u32 t = 0; t < a->pst_Elems[e].u32_TriNb; ++t) {
      const COB_tt_NavTri_* x = a->pst_Elems[e].ppst_Tris[t].get();
      const COB_tt_NavTri_* y = b->pst_Elems[e].ppst_Tris[t].get();
      ASSERT_EQ(x == nullptr, y == nullptr) << t;
      if (x == nullptr) continue;
      EXPECT_EQ(x->u16_PlainSegNb, y->u16_PlainSegNb);
      EXPECT_EQ(x->u16_SoftSegNb, y->u16_SoftSegNb);
      EXPECT_EQ(list(x->pu16_Links, x->u16_LinkNb), list(y->pu16_Links, y->u16_LinkNb));
    }
}

// ---- Links between placed nodes on a flat or sloped layer.

class NavLinkCosts : public NavLinks {
 protected:
  u16 Node(COB_tt_Layer* layer, COB_tt_Vector3 at) {
    const u32 tri = TriUnder(at);
    return mo_Map->NavNodeAdd(layer, &at, COB_u32_NavTriElement(tri), COB_u32_NavTriIndex(tri), COB_kNavNone,
                              COB_kNavNone, COB_kNavNodeOwnPos, nullptr, COB_kNavNone);
  }
  // A link from a to b made from a free cast between them.
  u16 Link(COB_tt_Layer* layer, COB_tt_Vector3 a, COB_tt_Vector3 b) {
    const u16 na = Node(layer, a), nb = Node(layer, b);
    const COB_tt_NavNode_* x = COB::NavNodeGet(layer, na);
    const COB_tt_NavNode_* y = COB::NavNodeGet(layer, nb);
    EXPECT_EQ(mo_Map->NavWallRayCast(layer, x->pst_Pos, x->u32_Triangle, COB_kNavNone, COB_kNavNone, y->pst_Pos,
                                     y->u32_Triangle, COB_kNavNone, COB_kNavNone, COB_kNavNone, COB_kNavNone, 0),
              0u);
    return mo_Map->NavLinkAdd(layer, na, nb, 0, 0, 0.0f, nullptr);
  }
  f32 Cost(COB_tt_Layer* layer, u16 link, u32 direction = 0) {
    return mo_Map->NavLinkCostGet(layer, COB::NavLinkGet(layer, link), direction);
  }
};

// Weighted ground costs length x weight; the short way (0x8) costs the
// length; an avoidance sphere holding the whole link adds length x factor,
// one touching it at a point nothing.
TEST_F(NavLinkCosts, CostsOfGroundShortWayAndAvoidance) {
  COB_tt_Layer* layer = Flat();
  const u16 l = Link(layer, {200, 1050, 0}, {1800, 1050, 0});
  ASSERT_NE(l, COB_kNavNone);
  const COB_tt_NavLink_* link = COB::NavLinkGet(layer, l);
  EXPECT_NEAR(link->f32_Length, 16.0f, 1e-3f);
  EXPECT_GT(link->u16_TriNb, 16u);
  ExpectSoundGraph(layer);
  COB_tt_NavSearchParam_& p = COB::mt_NavSearchParam;
  struct Case {
    const char* what;
    f32 weight;
    u32 shortWay;
    MTH_tt_Vector3 centre;
    f32 radius;
    f32 cost;
  };
  const Case cases[] = {
      {"plain ground", 1.0f, 0, {}, 0.0f, 16.0f},
      {"ground of weight 2", 2.0f, 0, {}, 0.0f, 32.0f},
      {"short way on weight 2", 2.0f, 0x8, {}, 0.0f, 16.0f},
      {"sphere holding the link", 1.0f, 0x4, {10, 10, 0}, 20.0f, 16.0f + 16.0f * 0.5f},
      {"sphere touching it", 1.0f, 0x4, {10, 11.5f, 0}, 1.0f, 16.0f},
      {"sphere across half of it", 1.0f, 0x4, {18, 10.5f, 0}, 8.0f, 16.0f + 8.0f * 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Weights(c.weight);
    p.u32_ShortWayFlag = c.shortWay;
    p.st_AvoidancePos = c.centre;
    p.af32_Avoidance[0] = c.radius;
    p.af32_Avoidance[1] = 0.5f;
    EXPECT_NEAR(Cost(layer, l), c.cost, 1e-3f);
  }
}

// Downhill more steeply than the jump slope, weight above 1 does not
// count; uphill it does.
TEST_F(NavLinkCosts, SteepDownhillPiecesCostTheirPlainLength) {
  coltool::NavGrid grid;
  grid.nx = grid.ny = 20;
  grid.slope = 1.0f;
  COB_tt_Layer* layer = Layer(grid);
  Params();
  const u16 l = Link(layer, {1800, 1050, 1800.0f}, {200, 1050, 200.0f});  // node 0 high, node 1 low
  ASSERT_NE(l, COB_kNavNone);
  const f32 length = COB::NavLinkGet(layer, l)->f32_Length;
  EXPECT_NEAR(length, 16.0f * std::sqrt(2.0f), 1e-2f);
  Weights(2.0f);
  COB::mt_NavSearchParam.f32_JumpAngleSlope = 0.5f;
  EXPECT_NEAR(Cost(layer, l, 0), length, 1e-2f);            // node 0 -> node 1: down
  EXPECT_NEAR(Cost(layer, l, 0x40), 2.0f * length, 1e-2f);  // node 1 -> node 0: up
  COB::mt_NavSearchParam.f32_JumpAngleSlope = 0.9f;         // not steeper than that
  EXPECT_NEAR(Cost(layer, l, 0), 2.0f * length, 1e-2f);
}

// A material wall the link crosses cuts it; its weight above 1 adds the
// agent size x pi, also on the short way.
TEST_F(NavLinkCosts, AMaterialWallAboveWeightOneAddsAHalfTurn) {
  COB_tt_Layer* layer = Flat();
  const MTH_tt_Vector3 line[] = {{10.3f, 5, 0}, {10.3f, 15, 0}};
  const u16 ends[] = {0, 1};
  const COB_tt_Vector3 point{0, 0, 0};
  const u16 w = COB::NavWallAdd(layer, 10);
  COB::NavWallGet(layer, w)->u32_Flags |= COB_kNavWallMaterial;
  COB::NavWallGet(layer, w)->i16_Material = 5;
  ASSERT_EQ(mo_Map->NavMinkowski_Sum(layer, w, 1, &point, 2, line, ends, nullptr), 1u);
  mo_Map->NavBuildWallInfo(layer, w, 5.0f, nullptr);
  Weights(0.5f, 5);
  const u16 l = Link(layer, {200, 1050, 0}, {1800, 1050, 0});
  ASSERT_NE(l, COB_kNavNone);
  ASSERT_EQ(COB::NavLinkGet(layer, l)->u16_CutNb, 1u);
  EXPECT_EQ(COB::NavWallGet(layer, w)->u16_CutNb, 1u);
  EXPECT_NEAR(Cost(layer, l), 16.0f, 1e-3f);  // weight 0.5: nothing added
  Weights(2.0f, 5);
  EXPECT_NEAR(Cost(layer, l), 16.0f + 0.5f * 3.1415927f, 1e-3f);
  COB::mt_NavSearchParam.u32_ShortWayFlag = 0x8;
  EXPECT_NEAR(Cost(layer, l), 16.0f + 0.5f * 3.1415927f, 1e-3f);
  EXPECT_EQ(mo_Map->NavLinkCrossable(layer, l, 0), 1u);
  Weights(0.0f, 5);  // forbidden: the wall refuses the link
  EXPECT_EQ(mo_Map->NavLinkCrossable(layer, l, 0), 0u);
  // Deleting the link takes it out of the wall's cutters.
  mo_Map->NavLinkDel(layer, l);
  EXPECT_EQ(COB::NavWallGet(layer, w)->u16_CutNb, 0u);
}

// Special links: crossable by their filter bits against the include and
// exclude filters; they cost their length plus the weights of their bits.
// Ordinary links are refused under direction 0x1.
TEST_F(NavLinkCosts, CrossabilityFollowsFiltersAndDirection) {
  COB_tt_Layer* layer = Flat();
  const u16 plain = Link(layer, {200, 200, 0}, {600, 200, 0});
  const u16 a = Node(layer, {200, 800, 0}), b = Node(layer, {900, 800, 0});
  const u16 special = mo_Map->NavLinkAdd(layer, a, b, COB_kNavLinkSpecial, 0x6, 3.0f, mo_Map);
  ASSERT_NE(special, COB_kNavNone);
  EXPECT_EQ(COB::NavLinkGet(layer, special)->u16_TriNb, 0u);
  struct Case {
    u32 include, exclude, direction;
    u32 special, plain;
  };
  const Case cases[] = {
      {0xFFFFFFFF, 0, 0, 1, 1}, {0x1, 0, 0, 0, 1},   {0x2, 0, 0, 1, 1},
      {0xFFFFFFFF, 0x4, 0, 0, 1}, {0xFFFFFFFF, 0, 0x1, 1, 0},
  };
  COB_tt_NavSearchParam_& p = COB::mt_NavSearchParam;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.include << " " << c.exclude << " " << c.direction);
    p.au32_FilterBits[0] = c.include;
    p.au32_FilterBits[1] = c.exclude;
    EXPECT_EQ(mo_Map->NavLinkCrossable(layer, special, c.direction), c.special);
    EXPECT_EQ(mo_Map->NavLinkCrossable(layer, plain, c.direction), c.plain);
  }
  f32 weights[256], bits[32] = {};
  std::fill(weights, weights + 256, 1.0f);
  bits[1] = 0.25f;
  bits[2] = 0.5f;
  COB::NavPonderationSet(weights, bits);
  EXPECT_NEAR(Cost(layer, special), 3.75f, 1e-6f);
  COB::NavLinkGet(layer, special)->u32_Flags |= COB_kNavLinkNotCrossable;
  p.au32_FilterBits[0] = 0xFFFFFFFF;
  p.au32_FilterBits[1] = 0;
  EXPECT_EQ(mo_Map->NavLinkCrossable(layer, special, 0), 0u);
}

// An external link waits for both its nodes: -1 while one is not placed,
// a special link once a build places both. Placed external nodes (flag
// 0x8) are linked to the corner nodes that see them.
TEST_F(NavLinks, ExternalLinksComeWithTheirPlacedNodes) {
  GridMap(Holed());
  ASSERT_EQ(mo_Map->NavLayerBuild(0.5f, 0xFFFF), 0u);
  COB_tt_Layer* layer = Built(0);
  const MTH_tt_Vector3 onGround{3, 10, 0}, high{17, 10, 10};
  const u16 a = mo_Map->NavNodeExternalAdd(layer, &onGround, 1.0f, mo_Map);
  const u16 b = mo_Map->NavNodeExternalAdd(layer, &high, 1.0f, mo_Map);
  ASSERT_NE(layer->pst_ExtNodes[a].u16_Node, COB_kNavNone);
  ASSERT_EQ(layer->pst_ExtNodes[b].u16_Node, COB_kNavNone);
  EXPECT_GT(COB::NavNodeGet(layer, layer->pst_ExtNodes[a].u16_Node)->u16_LinkNb, 0u);
  ExpectSoundGraph(layer);
  const u16 record = mo_Map->NavLinkExternalAdd(layer, a, b, 0x1, 4.0f, mo_Map);
  ASSERT_NE(record, COB_kNavNone);
  EXPECT_EQ(layer->pst_ExtLinks[record].u16_Link, COB_kNavNone);
  EXPECT_EQ(mo_Map->NavLinkExternalAdd(layer, a, 99, 0x1, 4.0f, mo_Map), COB_kNavNone);  // no such slot
  layer->pst_ExtNodes[b].st_WorldPos.z = 0.0f;  // the script moved it down
  ASSERT_EQ(mo_Map->NavLayerBuild(0.0f, 0), 0u);
  layer = Built(0);
  const u16 link = layer->pst_ExtLinks[record].u16_Link;
  ASSERT_NE(link, COB_kNavNone);
  const COB_tt_NavLink_* special = COB::NavLinkGet(layer, link);
  EXPECT_EQ(special->u32_Flags, COB_kNavLinkSpecial);
  EXPECT_EQ(special->au16_Node[0], layer->pst_ExtNodes[a].u16_Node);
  EXPECT_EQ(special->au16_Node[1], layer->pst_ExtNodes[b].u16_Node);
  EXPECT_EQ(special->f32_Length, 4.0f);
  ExpectSoundGraph(layer);
}

// ---- Dynamic walls.

class NavDynWalls : public NavLinkCosts {
 protected:
  // A frame: the windows move, then every wall follows its object.
  void Frame() {
    COB::NavFrameUpdate();
    mo_Map->NavDynWallUpdate();
  }
  static bool b_Built(const COB_tt_Layer* layer, u16 slot) {
    return (layer->pst_DynWalls[slot].st_Wall.u32_Flags & COB_kNavWallNotBuilt) == 0;
  }
  // The wall's x-y centre (centimetres).
  static MTH_tt_Vector3 Centre(const COB_tt_Layer* layer, u16 slot) {
    const COB_tt_NavWall_& w = layer->pst_DynWalls[slot].st_Wall;
    f32 x = 0, y = 0;
    for (u16 v = 0; v < w.u16_VertNb; ++v) {
      x += static_cast<f32>(w.pst_Verts[v].i32_X);
      y += static_cast<f32>(w.pst_Verts[v].i32_Y);
    }
    return {x / w.u16_VertNb, y / w.u16_VertNb, 0.0f};
  }
  static void Place(OBJ* o, MTH_tt_Vector3 at, f32 aboutX = 0.0f, f32 aboutY = 0.0f) {
    MTH_tt_TrMatrix t{};
    MTH_TrMatrixSetIdentity(&t);
    const MTH_tt_Vector3 x{1, 0, 0}, y{0, 1, 0};
    if (aboutX != 0.0f) MTH_TrMatrixRotate(&t, aboutX, &x);
    if (aboutY != 0.0f) MTH_TrMatrixRotate(&t, aboutY, &y);
    t.setTranslation(at);
    o->SetMatrix(&t, 0, 0);
  }
  // A box standing on the object's origin.
  u16 Add(COB_tt_Layer* layer, OBJ* o, u32 flags, MTH_tt_Vector3 half = {0.5f, 0.5f, 0.5f}) {
    const MTH_tt_Vector3 lo{-half.x, -half.y, 0.0f}, hi{half.x, half.y, 2.0f * half.z};
    return mo_Map->NavDynWallAdd(layer, o, &lo, &hi, 5.0f, 0, flags, nullptr);
  }
};

// The 1025th wall is accepted, the 1026th refused; a freed slot is reused
// first.
TEST_F(NavDynWalls, ALayerHoldsUpTo1025WallsAndReusesFreedSlots) {
  COB_tt_Layer* layer = Flat();
  OBJ* o = Owner({5, 5, 0});
  for (u32 i = 0; i < 1025; ++i) ASSERT_EQ(Add(layer, o, 0), i);
  EXPECT_EQ(Add(layer, o, 0), COB_kNavNone);
  mo_Map->NavDynWallDel(layer, 7);
  EXPECT_EQ(layer->u16_DynWallNb, 1024u);
  EXPECT_EQ(Add(layer, o, 0), 7u);
}

// Two walls are rebuilt a frame: three objects moved together are all
// taken down at once, two rebuilt in that frame at their new places, the
// third in the next.
TEST_F(NavDynWalls, ThreeMovedWallsAreRebuiltTwoAFrame) {
  COB_tt_Layer* layer = Flat();
  OBJ* objects[3] = {Owner({5, 5, 0}), Owner({10, 5, 0}), Owner({15, 5, 0})};
  u16 slots[3];
  for (u32 i = 0; i < 3; ++i) slots[i] = Add(layer, objects[i], 0);
  Frame();
  Frame();
  for (u16 s : slots) ASSERT_TRUE(b_Built(layer, s));
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_NEAR(Centre(layer, slots[i]).y, 500.0f, 2.0f);
    EXPECT_LE(layer->pst_DynWalls[slots[i]].st_Wall.u16_VertNb, 12u);  // a rectangle grown by the octagon
    EXPECT_EQ(layer->pst_DynWalls[slots[i]].u8_SilNb, 4u);
    Place(objects[i], {5.0f + 5.0f * static_cast<f32>(i), 12, 0});
  }
  COB::NavFrameUpdate();
  u32 built = 0;
  for (u32 i = 0; i < 3; ++i) {
    mo_Map->NavDynWallUpdate(layer, slots[i]);
    if (b_Built(layer, slots[i])) {
      ++built;
      EXPECT_NEAR(Centre(layer, slots[i]).y, 1200.0f, 2.0f);
    }
  }
  EXPECT_EQ(built, 2u);
  EXPECT_FALSE(b_Built(layer, slots[2]));
  Frame();
  EXPECT_TRUE(b_Built(layer, slots[2]));
  EXPECT_NEAR(Centre(layer, slots[2]).y, 1200.0f, 2.0f);
}

// With 0x2000 a jittering object's wall waits until it has been still for
// 5 frames; a fixed wall (0x1000, or 0x4000) never follows its object.
TEST_F(NavDynWalls, SettlingAndFixedWalls) {
  COB_tt_Layer* layer = Flat();
  OBJ* jitter = Owner({5, 5, 0});
  OBJ* fixed = Owner({12, 5, 0});
  OBJ* impassable = Owner({12, 12, 0});
  const u16 s = Add(layer, jitter, COB_kNavDynWallSettle);
  const u16 f = Add(layer, fixed, COB_kNavDynWallFixed);
  const u16 i = Add(layer, impassable, COB_kNavDynWallImpassable);
  EXPECT_NE(layer->pst_DynWalls[i].u32_Flags & COB_kNavDynWallFixed, 0u);
  for (u32 frame = 0; frame < 16; ++frame) {
    if (frame % 3 == 0) Place(jitter, {5.0f + 0.1f * static_cast<f32>(frame), 5, 0});
    Frame();
    EXPECT_FALSE(b_Built(layer, s)) << frame;
  }
  Place(fixed, {12, 15, 0});
  Place(impassable, {3, 15, 0});
  u32 still = 0;
  while (!b_Built(layer, s) && still < 10) {
    Frame();
    ++still;
  }
  EXPECT_EQ(still, 5u);
  ASSERT_TRUE(b_Built(layer, f));
  ASSERT_TRUE(b_Built(layer, i));
  EXPECT_NEAR(Centre(layer, f).y, 500.0f, 2.0f);
  EXPECT_NEAR(Centre(layer, i).x, 1200.0f, 2.0f);
}

// The outline: a box standing Z up grows into at most 12 vertices, tilted
// about two axes it shows 6 corners and grows into at most 14; circular
// with 0x800, 8 vertices at half its x extent plus the agent's radius.
TEST_F(NavDynWalls, OutlinesOfStandingTiltedAndCircularBoxes) {
  COB_tt_Layer* layer = Flat();
  struct Case {
    const char* what;
    f32 aboutX, aboutY;
    u32 flags;
    u32 silhouette, maxVertices;
  };
  const Case cases[] = {
      {"standing", 0.0f, 0.0f, 0, 4, 12},
      {"tilted", 0.5f, 0.4f, 0, 6, 14},
      {"circular", 0.0f, 0.0f, COB_kNavDynWallCircleZ, 8, 8},
      {"lying, X up", 0.0f, 1.5707964f, 0, 4, 12},
      {"circular, X up", 0.0f, 1.5707964f, COB_kNavDynWallCircleX, 8, 8},
      {"circular, Y up", 1.5707964f, 0.0f, COB_kNavDynWallCircleY, 8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OBJ* o = Owner({10, 10, 0});
    Place(o, {10, 10, c.aboutX != 0.0f || c.aboutY != 0.0f ? 1.0f : 0.0f}, c.aboutX, c.aboutY);
    const u16 slot = Add(layer, o, c.flags, {1.0f, 0.5f, 0.5f});
    Frame();
    ASSERT_TRUE(b_Built(layer, slot));
    const COB_tt_NavDynWall_& dyn = layer->pst_DynWalls[slot];
    EXPECT_EQ(dyn.u8_SilNb, c.silhouette);
    EXPECT_LE(dyn.st_Wall.u16_VertNb, c.maxVertices);
    EXPECT_GE(dyn.st_Wall.u16_VertNb, c.silhouette);
    EXPECT_FALSE(SelfIntersects(dyn.st_Wall));
    EXPECT_NE(dyn.st_Wall.u32_Flags & COB_kNavWallDynamic, 0u);
    if (c.flags != 0) {
      // Radius half the box's x (Z up), y (X up) or z (Y up) extent, plus
      // the agent's 0.5 m.
      const i32 radius = c.flags == COB_kNavDynWallCircleZ ? 100 : 50;
      EXPECT_EQ(dyn.st_Wall.u16_VertNb, 8u);
      EXPECT_EQ(dyn.st_Wall.pst_Verts[0].i32_X, 1000 + radius + 50);
      EXPECT_EQ(dyn.st_Wall.pst_Verts[0].i32_Y, 1000);
    }
    mo_Map->NavDynWallDel(layer, slot);
  }
}

// A wall cuts the link of two nodes across it, and the cut goes with the
// wall; an impassable wall (0x4000) deletes a link between dynamic nodes
// and tells its paths; an object destroyed takes its wall with it.
TEST_F(NavDynWalls, WallsCutOrDeleteTheLinksAcrossThem) {
  COB_tt_Layer* layer = Flat();
  const u16 l = Link(layer, {200, 1050, 0}, {1800, 1050, 0});
  ASSERT_NE(l, COB_kNavNone);
  OBJ* o = Owner({10, 10, 0});
  u16 slot = Add(layer, o, 0);
  Frame();
  ASSERT_TRUE(b_Built(layer, slot));
  const u16 wall = static_cast<u16>(layer->u16_StaticWallNb + slot);
  const COB_tt_NavLink_* link = COB::NavLinkGet(layer, l);
  ASSERT_EQ(link->u16_CutNb, 1u);
  EXPECT_EQ(link->pu16_Cutters[0], wall);
  EXPECT_GT(layer->pst_DynWalls[slot].u16_NodeNb, 0u);  // its corners carry nodes
  ExpectSoundGraph(layer);
  mo_Map->NavDynWallDel(layer, slot);
  EXPECT_EQ(COB::NavLinkGet(layer, l)->u16_CutNb, 0u);
  EXPECT_EQ(layer->u16_DynNodeNb, 2u);  // the wall's corner nodes went with it

  NAV_PathNotices().clear();
  slot = Add(layer, o, COB_kNavDynWallImpassable);
  Frame();
  ASSERT_TRUE(b_Built(layer, slot));
  EXPECT_NE(COB::NavLinkGet(layer, l)->u32_Flags & COB_kNavLinkFree, 0u);
  bool told = false;
  for (const NAV_tt_PathNotice& n : NAV_PathNotices())
    told = told || (n.e_Kind == NAV_kNoticeLinkDel && n.u16_Index == l && n.po_Map == mo_Map);
  EXPECT_TRUE(told);
  ExpectSoundGraph(layer);

  NAV_PathNotices().clear();
  ViD_go_ObjectDestroyHooks.Call(o);  // what destroying the object does
  Frame();
  EXPECT_NE(layer->pst_DynWalls[slot].u32_Flags & COB_kNavDynWallFree, 0u);
  EXPECT_EQ(layer->u16_DynWallNb, 0u);
  EXPECT_FALSE(NAV_PathNotices().empty());
}

// Casts across dynamic walls: a one-way wall (0x40) stops, under flag
// 0x10, only rays against its object's Y axis; an impassable wall stops
// rays between positions, but not once inactive, when it is still
// reported (a link made from the cast is cut by it).
TEST_F(NavDynWalls, CastsAcrossOneWayAndInactiveWalls) {
  COB_tt_Layer* layer = Flat();
  const u16 oneWay = Add(layer, Owner({6, 10, 0}), COB_kNavDynWallOneWay);
  const u16 impassable = Add(layer, Owner({14, 10, 0}), COB_kNavDynWallImpassable);
  Frame();
  ASSERT_TRUE(b_Built(layer, oneWay));
  ASSERT_TRUE(b_Built(layer, impassable));
  const auto cast = [&](COB_tt_Vector3 a, COB_tt_Vector3 b, u32 flags) {
    return mo_Map->NavWallRayCast(layer, &a, COB_kNavNoTriangle, COB_kNavNone, COB_kNavNone, &b, COB_kNavNoTriangle,
                                  COB_kNavNone, COB_kNavNone, COB_kNavNone, COB_kNavNone, flags);
  };
  EXPECT_EQ(cast({600, 750, 0}, {600, 1250, 0}, 0x10), 0u);  // along +Y
  EXPECT_EQ(cast({600, 1250, 0}, {600, 750, 0}, 0x10), 1u);  // against it
  EXPECT_EQ(cast({600, 1250, 0}, {600, 750, 0}, 0), 0u);     // without 0x10
  const u16 wall = static_cast<u16>(layer->u16_StaticWallNb + impassable);
  EXPECT_EQ(cast({1400, 750, 0}, {1400, 1250, 0}, 0), 1u);
  mo_Map->NavDynWallFlagSet(layer, impassable, COB_kNavDynWallInactive, 0);
  EXPECT_EQ(cast({1400, 750, 0}, {1400, 1250, 0}, 0x4), 0u);
  EXPECT_EQ(COB::mau16_Ray_Wall_ID, std::vector<u16>{wall});
  mo_Map->NavDynWallFlagSet(layer, impassable, 0, COB_kNavDynWallInactive);
  EXPECT_EQ(cast({1400, 750, 0}, {1400, 1250, 0}, 0), 1u);
}

}  // namespace
}  // namespace coltest
