// Navigation nodes: the dynamic table and its free chain, the silhouette
// rebuild queue, and silhouettes built against walls and entered in the
// quadtree.

#include <string>
#include <vector>

#include "cob_nav_test_support.h"

namespace coltest {
namespace {

class NavNodes : public NavMapTest {
 protected:
  // The field of FlatLayer inside a boundary wall at 1 m from its edge
  // (counter-clockwise: its corners get no node), with the square obstacle.
  COB_tt_Layer* Field() {
    COB_tt_Layer* layer = FlatLayer();
    const MTH_tt_Vector3 edge[] = {{1, 1, 0}, {19, 1, 0}, {19, 19, 0}, {1, 19, 0}};
    const COB_tt_Vector3 point{0, 0, 0};
    const u16 b = COB::NavWallAdd(layer, 10);
    EXPECT_EQ(mo_Map->NavMinkowski_Sum(layer, b, 1, &point, 4, edge, nullptr, nullptr), 1u);
    mo_Map->NavBuildWallInfo(layer, b, 5.0f, nullptr);
    EXPECT_EQ(layer->u16_StaticNodeNb, 0u);
    SquareObstacle(layer);
    return layer;
  }
  u16 AddNode(COB_tt_Layer* layer, COB_tt_Vector3 at, u32 flags) {
    const u32 tri = TriUnder(at);
    return mo_Map->NavNodeAdd(layer, &at, COB_u32_NavTriElement(tri), COB_u32_NavTriIndex(tri), COB_kNavNone,
                              COB_kNavNone, flags, nullptr, COB_kNavNone);
  }
};

TEST_F(NavNodes, DynamicSlotsAreReusedAndTheTableStopsBelow0xFFFF) {
  COB_tt_Layer* layer = FlatLayer();
  const u16 a = AddNode(layer, {500, 500, 0}, 0), b = AddNode(layer, {600, 500, 0}, 0),
            c = AddNode(layer, {700, 500, 0}, 0);
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(layer->u16_DynNodeNb, 3u);
  mo_Map->NavNodeDel(layer, b);
  EXPECT_NE(COB::NavNodeGet(layer, b)->u32_Flags & COB_kNavNodeInvalid, 0u);
  EXPECT_EQ(AddNode(layer, {800, 500, 0}, COB_kNavNodeOwnPos), b);  // the freed slot first
  const COB_tt_NavNode_* owned = COB::NavNodeGet(layer, b);
  EXPECT_EQ(owned->pst_Pos, &owned->st_OwnPos);
  EXPECT_EQ(owned->st_OwnPos.i32_X, 800);
  mo_Map->NavNodeDel(layer, c);
  mo_Map->NavNodeDel(layer, c);  // twice: nothing more
  EXPECT_EQ(layer->u16_DynNodeNb, 2u);

  // With the static count near the limit, the dynamic table grows to index
  // 0xFFFE and then refuses, keeping its nodes (own positions repointed).
  mo_Map->NavNodeDynDel(layer);
  layer->u16_StaticNodeNb = 0xFFFF - 150;
  u16 last = 0;
  for (u32 i = 0; i < 150; ++i) last = AddNode(layer, {500, 500, 0}, 0);
  EXPECT_EQ(last, 0xFFFEu);
  EXPECT_EQ(AddNode(layer, {500, 500, 0}, 0), COB_kNavNone);
  EXPECT_TRUE(Reported("[COB]ERR0009"));
  EXPECT_EQ(layer->u16_DynNodeNb, 150u);
  mo_Map->NavNodeDynDel(layer);
  layer->u16_StaticNodeNb = 0;
}

// At most four silhouettes are rebuilt a frame, oldest first; entries of a
// map that has gone are dropped.
TEST_F(NavNodes, TheFifthQueuedRebuildWaitsForTheNextFrame) {
  COB_tt_Layer* layer = Field();
  ASSERT_GE(layer->u16_StaticNodeNb, 5u);
  for (u16 n = 0; n < 5; ++n) mo_Map->NavNodeBufferAdd(layer, n);
  for (u16 n = 0; n < 5; ++n) EXPECT_NE(layer->pst_StaticNodes[n].u32_Flags & COB_kNavNodeQueued, 0u);
  COB::NavFrameUpdate();
  for (u16 n = 0; n < 4; ++n) {
    EXPECT_EQ(layer->pst_StaticNodes[n].u32_Flags & COB_kNavNodeQueued, 0u) << n;
    EXPECT_GT(layer->pst_StaticNodes[n].au16_SilNb[0] + layer->pst_StaticNodes[n].au16_SilNb[1], 0) << n;
  }
  EXPECT_NE(layer->pst_StaticNodes[4].u32_Flags & COB_kNavNodeQueued, 0u);
  COB::NavFrameUpdate();
  EXPECT_EQ(layer->pst_StaticNodes[4].u32_Flags & COB_kNavNodeQueued, 0u);
  EXPECT_EQ(COB::mu32_NavBufferedNode_nb, 0u);

  // A queued node of a map deleted since.
  COB* kept = mo_Map;
  COB_tt_Layer* other = FlatLayer();
  const u16 n = AddNode(other, {500, 500, 0}, 0);
  mo_Map->NavNodeBufferAdd(other, n);
  mo_Maps.pop_back();
  delete mo_Map;
  mo_Map = kept;
  COB::NavFrameUpdate();
  EXPECT_EQ(COB::mu32_NavBufferedNode_nb, 0u);
}

// A corner node with no links, or only special and temporary ones, takes
// its silhouettes from its two rays alone; they run along the walls hit and
// the node enters the quadtree boxes they cover.
TEST_F(NavNodes, SilhouettesFromTheTwoRaysEnterTheQuadtree) {
  COB_tt_Layer* layer = Field();
  const u16 node = 0;
  mo_Map->NavNodeBuildSilhouette(layer, node);
  const COB_tt_NavNode_& n = layer->pst_StaticNodes[node];
  std::vector<COB_tt_NavSilPoint_> before[2];
  for (u32 s = 0; s < 2; ++s) before[s].assign(n.apst_Sil[s].get(), n.apst_Sil[s].get() + n.au16_SilNb[s]);
  ASSERT_GT(before[0].size() + before[1].size(), 0u);
  for (u32 s = 0; s < 2; ++s)
    for (const COB_tt_NavSilPoint_& p : before[s]) {
      EXPECT_EQ(p.u16_Wall, 0u);  // on the boundary
      EXPECT_GE(p.f32_Fraction, 0.0f);
      EXPECT_LE(p.f32_Fraction, 1.0f);
    }
  // The box holding the middle of the first fan triangle lists the node.
  for (u32 s = 0; s < 2; ++s) {
    if (before[s].size() < 2) continue;
    MTH_tt_Vector3 p1{}, p2{};
    COB::NavNodeSilhouettePosGet(layer, node, 0, static_cast<u16>(s), &p1);
    COB::NavNodeSilhouettePosGet(layer, node, 1, static_cast<u16>(s), &p2);
    const MTH_tt_Vector3 o = COB_t_NavMetres(*n.pst_Pos);
    const MTH_tt_Vector3 mid{(o.x + p1.x + p2.x) / 3, (o.y + p1.y + p2.y) / 3, 0};
    const COB_tt_Q3box_* box = COB::NavRecursiveQ3BoxGet(mo_Map->mpst_Q3.get(), mo_Map->mpst_Q3->pst_Root.get(), &mid);
    ASSERT_NE(box, nullptr);
    bool listed = false;
    for (u16 i = 0; i < box->u16_EntryNb; ++i) listed = listed || box->pst_Entries[i].u16_Node == node;
    EXPECT_TRUE(listed) << s;
  }
  // A temporary link to the next corner changes nothing.
  layer->u16_StaticLinkNb = layer->u16_StaticLinkCap = 1;
  layer->pst_StaticLinks = std::make_unique<COB_tt_NavLink_[]>(1);
  layer->pst_StaticLinks[0].au16_Node[0] = node;
  layer->pst_StaticLinks[0].au16_Node[1] = 5;
  layer->pst_StaticLinks[0].u32_Flags = COB_kNavLinkTemporary;
  COB_tt_NavNode_& m = layer->pst_StaticNodes[node];
  m.pu16_Links = std::make_unique<u16[]>(1);
  m.pu16_Links[0] = 0;
  m.u16_LinkNb = m.u16_LinkCap = 1;
  mo_Map->NavNodeBuildSilhouette(layer, node);
  for (u32 s = 0; s < 2; ++s) {
    ASSERT_EQ(m.au16_SilNb[s], before[s].size()) << s;
    for (u16 i = 0; i < m.au16_SilNb[s]; ++i) {
      EXPECT_EQ(m.apst_Sil[s][i].u16_Segment, before[s][i].u16_Segment);
      EXPECT_FLOAT_EQ(m.apst_Sil[s][i].f32_Fraction, before[s][i].f32_Fraction);
    }
  }
}

// A node standing on no wall gets one silhouette, once around it; inside a
// round boundary of 300 vertices it holds about 300 points, inside one of
// 600 it would pass 500: discarded whole, reported once for the node.
TEST_F(NavNodes, ASilhouetteReaching500PointsIsDiscardedWhole) {
  for (const u32 sides : {300u, 600u}) {
    COB_tt_Layer* layer = FlatLayer();
    std::vector<MTH_tt_Vector3> round;
    for (u32 k = 0; k < sides; ++k) {
      const f32 a = 6.2831853f * static_cast<f32>(k) / static_cast<f32>(sides);  // counter-clockwise
      round.push_back({10.0f + 8.0f * std::cos(a), 10.0f + 8.0f * std::sin(a), 0.0f});
    }
    const COB_tt_Vector3 point{0, 0, 0};
    const u16 b = COB::NavWallAdd(layer, 10);
    ASSERT_EQ(mo_Map->NavMinkowski_Sum(layer, b, 1, &point, static_cast<u16>(sides), round.data(), nullptr, nullptr),
              1u);
    mo_Map->NavBuildWallInfo(layer, b, 5.0f, nullptr);
    const u16 n = AddNode(layer, {1000, 1000, 0}, COB_kNavNodeOwnPos);
    const COB_tt_NavNode_* node = COB::NavNodeGet(layer, n);
    EXPECT_EQ(node->au16_SilNb[1], 0u);
    if (sides == 300) {
      EXPECT_GE(node->au16_SilNb[0], 300u);
      EXPECT_LT(node->au16_SilNb[0], 305u);
      EXPECT_FALSE(Reported("[COB]ERR0010"));
    } else {
      EXPECT_EQ(node->au16_SilNb[0], 0u);
      mo_Map->NavNodeBuildSilhouette(layer, n);
      u32 reports = 0;
      for (const std::string& r : worldtest::Reports()) reports += r.find("[COB]ERR0010") != std::string::npos;
      EXPECT_EQ(reports, 1u);
    }
  }
}

// An external node in the middle of the field is placed under its world
// position, sees the obstacle's corner nodes whose silhouettes hold it, and
// reaches those no wall hides.
TEST_F(NavNodes, ExternalNodesAndTheNodesTheySee) {
  COB_tt_Layer* layer = Field();
  for (u16 n = 0; n < layer->u16_StaticNodeNb; ++n) mo_Map->NavNodeBuildSilhouette(layer, n);
  const MTH_tt_Vector3 world{4.0f, 10.0f, 0.0f};
  const u16 slot = mo_Map->NavNodeExternalAdd(layer, &world, 5.0f, mo_Map);
  ASSERT_NE(slot, COB_kNavNone);
  const u16 placed = layer->pst_ExtNodes[slot].u16_Node;
  ASSERT_NE(placed, COB_kNavNone);
  EXPECT_EQ(COB::NavNodeGet(layer, placed)->pst_Pos->i32_X, 400);
  EXPECT_EQ(COB::NavNodeGet(layer, placed)->po_Owner, mo_Map);
  // Seen from there: some corners of the obstacle's west side, none of the
  // east side.
  const COB_tt_Vector3 at{400, 1000, 0};
  mo_Map->NavBuildSeenNodeList(layer, nullptr, &at);
  EXPECT_FALSE(COB::mau16_Seen_Node.empty());
  std::vector<u32> reach(32);
  const u32 count = mo_Map->NavBuildReachableNodeList(layer, TriUnder(at), {4.0f, 10.0f, 0.0f}, 32, reach.data());
  EXPECT_GT(count, 0u);
  for (u32 i = 0; i < count; ++i) EXPECT_LT(COB::NavNodeGet(layer, static_cast<u16>(reach[i]))->pst_Pos->i32_X, 1000);
  mo_Map->NavNodeExternalDel(layer);
  EXPECT_EQ(layer->u16_DynNodeNb, 0u);
  EXPECT_EQ(layer->u16_ExtNodeCap, 0u);
}

}  // namespace
}  // namespace coltest
