// The navigation block of ".coi" records: fixtures written field by field
// for each data version, refused blocks, the writer's round trip, and what
// the map does with its data once the mesh is there.

#include <cstdio>
#include <cstring>

#include "cob_test_support.h"
#include "collision/coi_writer.h"
#include "collision/nav_writer.h"
#include "modifiers/collision/cob_nav_reader.h"
#include "visual/geometry/k3d_mesh_derived.h"

namespace coltest {
namespace {

using NavLoad = ColTest;

constexpr u32 kNavMap = 0x0C004000;

// ---- The block, field by field.

// Stored values a test may make wrong (the fixture's own by default).
struct Faults {
  u32 treeBox = 0;
  u16 entryNode = 1;
  u16 layerId = 0;
  u16 segmentWall = 0;
  u16 nodeWall = 0;
  u16 linkNode = 1;
  u16 linkTriangles = 2;
  u32 linkTriangle = 1 << 8;
  u16 silhouetteSegment = 1;
  i32 wallY = 0;  // the wall's first vertex
  f32 slope = 0.0f;  // loads as 0.017
};

// The quadtree: one box (maximum corner first) listing node 1 of layer 0,
// and a tree of that box alone.
void Tree(rec::Writer& w, u16 v, const Faults& f) {
  w.U32(1);
  w.U16(1).F32(10).F32(10).F32(1).F32(0).F32(0).F32(-1);
  w.U16(0).U16(f.entryNode);
  if (v < 20) w.U16(1).U16(7).U16(0);  // two old lists: one value, then none
  w.U32(f.treeBox).U32(0);             // box 0, marker 0: no child, no sibling
}

// A layer: id 0, ground material 3 forbidden, material 2 weighted, slope 0,
// agent size 0.5; one element of two triangles, the first under wall 0's
// segment 0 (soft segment 1 from version 5) and link 0; one wall of three
// vertices; nodes at its corners 0 and 1; one link between them over both
// triangles, cut by wall 0.
void Layer(rec::Writer& w, u16 v, const Faults& f = {}) {
  w.U16(f.layerId);
  for (u32 i = 0; i < 8; ++i) w.U32(i == 0 ? 0x8 : 0);
  if (v >= 5)
    for (u32 i = 0; i < 8; ++i) w.U32(i == 0 ? 0x4 : 0);
  w.F32(f.slope).F32(0.5f);
  w.U32(1).U32(2);
  w.U8(1).U16(1).U16(f.segmentWall).U16(0);
  if (v >= 5) w.U16(1).U16(0).U16(1);
  w.U16(1).U16(0);
  w.U8(0);
  w.U16(1);
  if (v >= 5) w.U32(0x80);
  if (v >= 6) w.U16(3);
  w.U16(3).U16(0).U16(1).U16(2).F32(1).F32(1).F32(1.5f);
  if (v >= 9) {
    w.I32(0).I32(f.wallY).F32(0).I32(100).I32(0).F32(0).I32(0).I32(100).F32(5);
  } else {
    for (u32 i = 0; i < 36; ++i) w.U8(0xAB);
  }
  if (v < 19) w.U16(1).U16(9);
  if (v < 22) w.U16(1).U32(9);
  w.U16(2);
  for (u32 n = 0; n < 2; ++n) {
    w.U16(n == 1 ? f.nodeWall : 0).U16(static_cast<u16>(n)).U32(n << 8);
    if (v < 8) {
      w.U16(1);
      for (u32 i = 0; i < 12; ++i) w.U8(0xCD);
      w.U16(0);
    } else if (v != 21) {
      w.U16(1).U16(0).U16(f.silhouetteSegment).F32(0.5f);
      w.U16(0);
    }
  }
  w.U16(1).U16(0).U16(f.linkNode).F32(1.0f).U32(0x3);
  if (v < 7)
    for (u32 i = 0; i < 8; ++i) w.U32(0xEE);
  w.U16(f.linkTriangles);
  if (f.linkTriangles == 2) w.U32(0).U32(f.linkTriangle).F32(0.5f).F32(0.5f).F32(0);
  if (v >= 5) w.U16(1).U16(0);
}

// Zones 10 (neighbour 11) and 11.
void Zones(rec::Writer& w, u16 v) {
  w.U16(2);
  w.U16(10).U16(1).F32(1).F32(2).F32(3).F32(4).F32(5).F32(6);
  if (v < 15) w.U32(0);
  w.U16(11);
  w.U16(11).U16(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0);
  if (v < 15) w.U32(0);
}

// The block of a version with `layers` layers.
std::vector<uint8_t> Block(u16 v, u16 layers = 1, const Faults& f = {}) {
  rec::Writer w;
  if (v >= 16) w.U32(0x1234);
  w.U16(layers);
  if (layers > 0) Tree(w, v, f);
  for (u16 i = 0; i < layers; ++i) Layer(w, v, f);
  if (v >= 18) w.U32(0);
  if (v >= 14) Zones(w, v);
  if (v >= 24) w.U16(2).U32(0x1).U32(0x4);  // two triangles: two rows of one word
  return w.take();
}

// A navigation map's record (type 2) ending with the block.
std::vector<uint8_t> Coi(u16 v, const std::vector<uint8_t>& block) {
  rec::Writer w;
  w.U32(0x0F).U16(v).U16(20);
  w.U32(0).U32(0).U32(0);
  if (v >= 3) w.U32(0);
  w.U16(2).U16(0);
  if (v >= 4) w.Bytes(block);
  return w.take();
}

// Reads one layer record alone through the layer loader.
void LoadLayerAlone(COB* map, u16 v, COB_tt_Layer** out) {
  rec::Writer w;
  Layer(w, v);
  std::vector<uint8_t> bytes = w.take();
  map->mu16_NavLayerNb = 1;
  map->mappst_NavLayers = std::make_unique<std::unique_ptr<COB_tt_Layer>[]>(1);
  COB_NavReader r{reinterpret_cast<char*>(bytes.data()), reinterpret_cast<char*>(bytes.data() + bytes.size()), 1, v};
  ASSERT_EQ(map->NavLayerLoad(&r, 0), 1u) << "version " << v;
  EXPECT_EQ(r.pc_Cursor, reinterpret_cast<char*>(bytes.data() + bytes.size())) << "version " << v;
  *out = map->mappst_NavLayers[0].get();
}

TEST_F(NavLoad, EachVersionReadsThePartsItStores) {
  struct Row {
    u16 v;
    bool layers, zones, routing, silhouettes, soft, wallBits;
  };
  const Row rows[] = {
      {4, false, false, false, false, false, false}, {5, false, false, false, false, true, true},
      {8, false, false, false, true, true, true},    {13, true, false, false, true, true, true},
      {16, true, true, false, true, true, true},     {19, true, true, false, true, true, true},
      {21, true, true, false, false, true, true},    {23, true, true, false, true, true, true},
      {24, true, true, true, true, true, true},
  };
  std::vector<bfw::Entry> entries;
  for (u32 i = 0; i < std::size(rows); ++i)
    entries.push_back(wtool::MakeEntry("m.coi", kNavMap + i, Coi(rows[i].v, Block(rows[i].v))));
  entries.push_back(wtool::MakeEntry("old.coi", kNavMap + 100, Coi(3, {})));
  Open(entries);

  COB* old = Load<COB>(kNavMap + 100, COB::p_Callback_LoadCOB);
  ASSERT_NE(old, nullptr);
  mo_Maps.push_back(old);
  EXPECT_EQ(old->mu16_NavLayerNb, 0u);
  EXPECT_EQ(old->mu32_NavValue, 0xFFFFFFFFu);

  for (u32 i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.v);
    worldtest::Reports().clear();
    COB* map = Load<COB>(kNavMap + i, COB::p_Callback_LoadCOB);
    ASSERT_NE(map, nullptr);
    mo_Maps.push_back(map);
    EXPECT_EQ(map->mu32_NavValue, row.v >= 16 ? 0x1234u : 0xFFFFFFFFu);
    EXPECT_EQ(map->mu16_NavLayerNb, row.layers ? 1u : 0u);
    EXPECT_EQ(map->mpst_Q3 != nullptr, row.layers);
    // Below version 9 the layers are dropped, and that is said once.
    EXPECT_EQ(Reported("walls keep no vertices"), row.v < 9);
    EXPECT_EQ(worldtest::Reports().size(), row.v < 9 ? 1u : 0u);
    ASSERT_EQ(map->mpst_NavZones != nullptr, row.zones);
    if (row.zones) {
      const COB_tt_NavZoneList_& zones = *map->mpst_NavZones;
      ASSERT_EQ(zones.u16_Nb, 2u);
      EXPECT_EQ(zones.pst_Zones[0].u16_Id, 10u);
      EXPECT_EQ(zones.pst_Zones[0].pu16_Neighbours[0], 11u);
      EXPECT_EQ(zones.pst_Zones[0].ast_Vectors[1].z, 6.0f);
      for (u16 z = 0; z < 2; ++z) {
        EXPECT_EQ(std::string(zones.pst_Zones[z].az_Name), "Zone " + std::to_string(z));
        for (f32 cost : zones.pst_Zones[z].af32_Cost) EXPECT_EQ(cost, 1.0f);
        EXPECT_EQ(zones.pst_Zones[z].u32_ForbiddenMask, 0u);
      }
    }
    ASSERT_EQ(map->mpst_NavRouting != nullptr, row.routing);
    if (row.routing) {
      EXPECT_EQ(map->mpst_NavRouting->u16_TriNb, 2u);
      EXPECT_EQ(map->mpst_NavRouting->ppu32_Rows[1][0], 0x4u);
    }

    // The layer record alone (the versions whose layers the map drops too).
    COB probe;
    COB_tt_Layer* layer = nullptr;
    LoadLayerAlone(&probe, row.v, &layer);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->f32_SlopeLimit, COB_kNavMinSlope);
    EXPECT_EQ(layer->au32_ForbiddenMask[0], 0x8u);
    EXPECT_EQ(layer->au32_WeightedMask[0], row.v > 5 ? 0x4u : 0u);
    const COB_tt_NavTri_* tri = layer->pst_Elems[0].ppst_Tris[0].get();
    ASSERT_NE(tri, nullptr);
    EXPECT_EQ(layer->pst_Elems[0].ppst_Tris[1], nullptr);
    EXPECT_EQ(tri->u16_SoftSegNb, row.soft ? 1u : 0u);
    const COB_tt_NavWall_& wall = layer->pst_StaticWalls[0];
    EXPECT_EQ(wall.u32_Flags, row.wallBits ? 0x80u : 0u);
    EXPECT_EQ(wall.i16_Material, row.v >= 6 ? 3 : -1);
    EXPECT_EQ(wall.pst_Verts != nullptr, row.v >= 9);
    const COB_tt_NavNode_& corner = layer->pst_StaticNodes[1];
    EXPECT_EQ(corner.au16_SilNb[0], row.silhouettes ? 1u : 0u);
    if (row.v >= 9) {
      ASSERT_EQ(corner.pst_Pos, &wall.pst_Verts[1]);
      EXPECT_EQ(corner.pst_Pos->i32_X, 100);
    }
    // The link is entered in both nodes' lists.
    EXPECT_EQ(layer->pst_StaticNodes[0].u16_LinkNb, 1u);
    EXPECT_EQ(layer->pst_StaticNodes[1].pu16_Links[0], 0u);
    EXPECT_EQ(layer->pst_StaticLinks[0].u16_CutNb, row.v >= 5 ? 1u : 0u);
    EXPECT_EQ(layer->pst_StaticLinks[0].pst_Crossings[0].x, 0.5f);
  }
}

// A map without layers still reads the zone and routing blocks after them.
TEST_F(NavLoad, NoLayersStillReadsTheLaterBlocks) {
  Open({wtool::MakeEntry("m.coi", kNavMap, Coi(24, Block(24, 0)))});
  COB* map = Load<COB>(kNavMap, COB::p_Callback_LoadCOB);
  ASSERT_NE(map, nullptr);
  mo_Maps.push_back(map);
  EXPECT_EQ(map->mu16_NavLayerNb, 0u);
  EXPECT_EQ(map->mpst_Q3, nullptr);
  ASSERT_NE(map->mpst_NavZones, nullptr);
  EXPECT_EQ(map->mpst_NavZones->u16_Nb, 2u);
  ASSERT_NE(map->mpst_NavRouting, nullptr);
  EXPECT_TRUE(worldtest::Reports().empty());
}

// Index spaces: an index equal to the static count addresses the first
// dynamic entry.
TEST(NavTables, StaticCountAddressesTheFirstDynamicEntry) {
  COB_tt_Layer layer;
  COB::NavLayerInit(&layer);
  EXPECT_EQ(layer.u16_DynNodeFree, COB_kNavNone);
  EXPECT_EQ(layer.u16_ExtLinkFree, COB_kNavNone);
  layer.u16_StaticNodeNb = layer.u16_StaticLinkNb = layer.u16_StaticWallNb = 2;
  layer.pst_StaticNodes = std::make_unique<COB_tt_NavNode_[]>(2);
  layer.pst_DynNodes = std::make_unique<COB_tt_NavNode_[]>(3);
  layer.pst_StaticLinks = std::make_unique<COB_tt_NavLink_[]>(2);
  layer.pst_DynLinks = std::make_unique<COB_tt_NavLink_[]>(3);
  layer.pst_StaticWalls = std::make_unique<COB_tt_NavWall_[]>(2);
  layer.pst_DynWalls = std::make_unique<COB_tt_NavDynWall_[]>(3);
  EXPECT_EQ(COB::NavNodeGet(&layer, 1), &layer.pst_StaticNodes[1]);
  EXPECT_EQ(COB::NavNodeGet(&layer, 2), &layer.pst_DynNodes[0]);
  EXPECT_EQ(COB::NavLinkGet(&layer, 3), &layer.pst_DynLinks[1]);
  EXPECT_EQ(COB::NavWallGet(&layer, 2), &layer.pst_DynWalls[0].st_Wall);
}

// A block cut anywhere, or naming an index past its count, is refused as a
// whole with its key and field; the map loads without navigation data.
TEST_F(NavLoad, BadBlocksAreRefusedNamingKeyAndField) {
  struct Case {
    const char* name;
    Faults f;
    const char* report;
  };
  std::vector<Case> cases(11);
  cases[0] = {"tree box", {}, "a quadtree node's box 3 is past its count 1"};
  cases[0].f.treeBox = 3;
  cases[1] = {"entry node", {}, "a quadtree entry's node 5 is past its count 2"};
  cases[1].f.entryNode = 5;
  cases[2] = {"layer id", {}, "a layer's id 1 is past its count 1"};
  cases[2].f.layerId = 1;
  cases[3] = {"segment wall", {}, "a triangle's wall segment 4 is past its count 1"};
  cases[3].f.segmentWall = 4;
  cases[4] = {"node wall", {}, "a node's wall 2 is past its count 1"};
  cases[4].f.nodeWall = 2;
  cases[5] = {"link node", {}, "a link's node 2 is past its count 2"};
  cases[5].f.linkNode = 2;
  cases[6] = {"no triangle", {}, "[COB]ERR0005: navigation block $kc004006: a link's ground triangle count: a link "
                                 "crosses no triangle"};
  cases[6].f.linkTriangles = 0;
  cases[7] = {"link triangle", {}, "a link's ground triangle 2 is past its count 2"};
  cases[7].f.linkTriangle = 2 << 8;
  cases[8] = {"silhouette", {}, "a node's silhouette point 3 is past its count 3"};
  cases[8].f.silhouetteSegment = 3;
  // Wall arithmetic takes differences of vertices in 32 bits.
  cases[9] = {"far vertex", {}, "a wall's vertices: a coordinate beyond 2^30 cm"};
  cases[9].f.wallY = 1 << 30;
  cases[10] = {"far negative vertex", {}, "a wall's vertices: a coordinate beyond 2^30 cm"};
  cases[10].f.wallY = -(1 << 30);
  const std::vector<uint8_t> whole = Block(24);
  std::vector<bfw::Entry> entries;
  for (u32 i = 0; i < cases.size(); ++i)
    entries.push_back(wtool::MakeEntry("m.coi", kNavMap + i, Coi(24, Block(24, 1, cases[i].f))));
  // Every cut of the good block.
  for (u32 cut = 0; cut < whole.size(); ++cut)
    entries.push_back(wtool::MakeEntry("c.coi", kNavMap + 1000 + cut,
                                       Coi(24, std::vector<uint8_t>(whole.begin(), whole.begin() + cut))));
  Open(entries);
  auto expectNoNavigation = [&](COB* map) {
    ASSERT_NE(map, nullptr);
    mo_Maps.push_back(map);
    EXPECT_EQ(map->mu16_CobType, COB_kTypeNavigation);
    EXPECT_EQ(map->mu16_NavLayerNb, 0u);
    EXPECT_EQ(map->mappst_NavLayers, nullptr);
    EXPECT_EQ(map->mpst_Q3, nullptr);
    EXPECT_EQ(map->mpst_NavZones, nullptr);
    EXPECT_EQ(map->mpst_NavRouting, nullptr);
    EXPECT_EQ(map->mu32_NavValue, 0xFFFFFFFFu);
  };
  for (u32 i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    worldtest::Reports().clear();
    expectNoNavigation(Load<COB>(kNavMap + i, COB::p_Callback_LoadCOB));
    EXPECT_TRUE(Reported(cases[i].report));
    EXPECT_TRUE(Reported("navigation block $kc00400"));
  }
  for (u32 cut = 0; cut < whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    worldtest::Reports().clear();
    expectNoNavigation(Load<COB>(kNavMap + 1000 + cut, COB::p_Callback_LoadCOB));
    char head[64];
    std::snprintf(head, sizeof head, "[COB]ERR0003: navigation block $k%x: record cut short at", kNavMap + 1000 + cut);
    EXPECT_TRUE(Reported(head));
  }
}

// The writer, checked by write -> load -> write; at version 24 (nothing
// stored that the loader skips) it gives back the field-by-field fixture.
TEST_F(NavLoad, WriterRoundTripsEveryVersionWithLayers) {
  Faults kept;
  kept.slope = 0.5f;
  for (u16 v : {9, 13, 16, 19, 21, 22, 23, 24}) {
    SCOPED_TRACE(v);
    const std::vector<uint8_t> fixture = Block(v, 1, kept);
    COB first;
    first.mu16_Version = v;
    std::vector<uint8_t> in = fixture;
    char* begin = reinterpret_cast<char*>(in.data());
    ASSERT_EQ(first.NavDataLoad(begin, begin + in.size(), 1), begin + in.size());
    rec::Writer once;
    coltool::WriteNavBlock(once, first, v);
    COB second;
    second.mu16_Version = v;
    std::vector<uint8_t> again = once.bytes();
    char* at = reinterpret_cast<char*>(again.data());
    ASSERT_EQ(second.NavDataLoad(at, at + again.size(), 1), at + again.size());
    rec::Writer twice;
    coltool::WriteNavBlock(twice, second, v);
    EXPECT_EQ(once.bytes(), twice.bytes());
    if (v == 24) {
      EXPECT_EQ(once.bytes(), fixture);
    }
  }
}

// After loading: a map of another type drops its data; element records
// point at the mesh's points; routing element starts come from running
// totals (a total unlike the table's drops it); triangles take the index of
// the zone whose id is their second game-material id (the last one wins).
TEST_F(NavLoad, AfterLoadingTiesTheDataToTheMesh) {
  coltool::NavGrid cell;
  cell.nx = cell.ny = 1;
  cell.zone = [](uint32_t, uint32_t, uint32_t half) { return static_cast<uint16_t>(half == 0 ? 11 : 10); };
  auto load = [&](COB* map, const std::vector<uint8_t>& block) {
    map->mu16_Version = 24;
    std::vector<uint8_t> in = block;
    char* begin = reinterpret_cast<char*>(in.data());
    ASSERT_NE(map->NavDataLoad(begin, begin + in.size(), 1), nullptr);
  };
  K3D_geometric* mesh = Keep(coltool::NewNavGridMesh(cell));
  COB* map = Map(nullptr, mesh);
  load(map, Block(24));
  map->mu16_CobType = COB_kTypeNavigation;
  map->NavAfterLoading();
  ASSERT_EQ(map->mu16_NavLayerNb, 1u);
  EXPECT_EQ(map->mappst_NavLayers[0]->pst_Elems[0].pst_MeshPoints, mesh->mo_Points.p_GetArray());
  ASSERT_NE(map->mpst_NavRouting, nullptr);
  EXPECT_EQ(map->mpst_NavRouting->pu16_ElemStarts[0], 0u);
  EXPECT_EQ(mesh->pt_GetProximity(0, 0)->u32_Spare, 1u);
  EXPECT_EQ(mesh->pt_GetProximity(0, 1)->u32_Spare, 0u);
  map->mpst_NavZones->pst_Zones[1].u16_Id = 10;  // two zones of id 10
  map->NavAfterLoading();
  EXPECT_EQ(mesh->pt_GetProximity(0, 1)->u32_Spare, 1u);

  // Zone rules: a zone number outside the list, or no list, is no zone.
  const u32 group = COB::mu32_NavZoneGroupID, bit = COB::mu32_NavZoneForbiddenBit;
  COB::mu32_NavZoneGroupID = 2;
  COB::mu32_NavZoneForbiddenBit = 1u << 2;
  map->mpst_NavZones->pst_Zones[1].af32_Cost[2] = 4.0f;
  map->mpst_NavZones->pst_Zones[1].u32_ForbiddenMask = 1u << 2;
  EXPECT_EQ(map->f32_NavZoneCost(0, 0), 4.0f);
  EXPECT_EQ(map->b_NavZoneForbidden(0, 0), 1u);
  mesh->pt_GetProximity(0, 0)->u32_Spare = 7;
  EXPECT_EQ(map->pt_NavTriangleZone(0, 0), nullptr);
  EXPECT_EQ(map->f32_NavZoneCost(0, 0), 1.0f);
  EXPECT_EQ(map->b_NavZoneForbidden(0, 0), 0u);
  EXPECT_EQ(map->pt_NavTriangleZone(0, 9), nullptr);
  COB::mu32_NavZoneGroupID = group;
  COB::mu32_NavZoneForbiddenBit = bit;

  // Four triangles against a table of two: the table goes, with a report.
  coltool::NavGrid two = cell;
  two.nx = 2;
  COB* wide = Map(nullptr, Keep(coltool::NewNavGridMesh(two)));
  load(wide, Block(24, 0));
  wide->mu16_CobType = COB_kTypeNavigation;
  worldtest::Reports().clear();
  wide->NavAfterLoading();
  EXPECT_EQ(wide->mpst_NavRouting, nullptr);
  EXPECT_NE(wide->mpst_NavZones, nullptr);
  EXPECT_TRUE(Reported("the routing table holds 2 triangles, the mesh 4"));

  // A layer whose element table does not fit the mesh goes too.
  COB* misfit = Map(nullptr, Keep(coltool::NewNavGridMesh(two)));
  load(misfit, Block(24));
  misfit->mu16_CobType = COB_kTypeNavigation;
  misfit->NavAfterLoading();
  EXPECT_EQ(misfit->mu16_NavLayerNb, 0u);
  EXPECT_TRUE(Reported("the navigation layers do not fit the mesh's triangles"));

  // A plain map keeps no navigation data.
  COB* plain = Map(nullptr, Keep(coltool::NewNavGridMesh(cell)));
  load(plain, Block(24));
  plain->mu16_CobType = COB_kTypePlain;
  plain->NavAfterLoading();
  EXPECT_EQ(plain->mu16_NavLayerNb, 0u);
  EXPECT_EQ(plain->mpst_NavZones, nullptr);
  EXPECT_EQ(plain->mpst_NavRouting, nullptr);
  EXPECT_EQ(plain->f32_NavZoneCost(0, 0), 1.0f);
}

// The frame step: each window's start catches up with the next ticket when
// fewer than its size wait, else advances by its size (across the 32-bit
// wrap too); the triangle-box counter is cleared.
TEST(NavFrame, TicketWindowsMoveByTheirRule) {
  struct Case {
    u32 start, next, size, after;
  };
  const Case cases[] = {{10, 100, 25, 35}, {0xFFFFFFF0u, 5, 100, 5}, {5, 5, 3, 5},
                        {0, 2, 3, 2},     {0, 3, 3, 3},             {7, 20, 2, 9}};
  COB_tt_NavPathData_& pool = COB::mt_NavPathData;
  u32* const windows[6] = {&pool.u32_PathWindowStart,    &pool.u32_NextPathTicket,     &pool.u32_PathWindowSize,
                           &pool.u32_DynWallWindowStart, &pool.u32_NextDynWallTicket, &pool.u32_DynWallWindowSize};
  u32 saved[6];
  for (u32 i = 0; i < 6; ++i) saved[i] = *windows[i];
  for (const Case& c : cases) {
    pool.u32_PathWindowStart = c.start;
    pool.u32_NextPathTicket = c.next;
    pool.u32_PathWindowSize = c.size;
    pool.u32_DynWallWindowStart = c.start + 1;
    pool.u32_NextDynWallTicket = c.next + 1;
    pool.u32_DynWallWindowSize = c.size;
    COB::mu16_TriangleBoxTest_Nb = 9;
    COB::NavFrameUpdate();
    EXPECT_EQ(pool.u32_PathWindowStart, c.after) << c.start << " " << c.next << " " << c.size;
    EXPECT_EQ(pool.u32_DynWallWindowStart, c.after + 1);
    EXPECT_EQ(COB::mu16_TriangleBoxTest_Nb, 0u);
  }
  for (u32 i = 0; i < 6; ++i) *windows[i] = saved[i];
}

}  // namespace
}  // namespace coltest
