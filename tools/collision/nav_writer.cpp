/*
 * Turns a map's navigation data into the bytes of the navigation block, and builds grid meshes and
 * sample data to feed it. WriteNavBlock stores the box tree, then the layers with their triangles,
 * walls, nodes and links, then zones and routing. Counts precede the arrays they measure and the
 * version adds or drops fields, so one wrong branch shifts all that follows. NewNavGridMesh makes
 * the ground, and FillNavSample replaces the navigation data of a map that already has its mesh.
 */
#include "collision/nav_writer.h"

#include <map>

namespace coltool {
namespace {

// Stores the box value, then tags: 1 before a child, 2 before the next sibling, 0 as the end. A
// sibling is written from inside its predecessor, which then adds its own 0. Box 5 with child 6,
// whose next is 7, gives 5 1 6 2 7 0 0 0. The recursion therefore deepens with siblings as well as
// with children.
void WriteTreeNode(rec::Writer& w, const COB_tt_Q3node_* node) {
  w.U32(node->u32_Box);
  if (node->pst_Child != nullptr) {
    w.U32(1);
    WriteTreeNode(w, node->pst_Child.get());
  }
  w.U32(node->pst_Next != nullptr ? 2 : 0);
  if (node->pst_Next != nullptr) {
    WriteTreeNode(w, node->pst_Next.get());
    w.U32(0);
  }
}

void WriteTree(rec::Writer& w, const COB_tt_Q3_* tree, uint16_t v) {
  // A box count of 0 ends the tree; no node may follow it.
  if (tree == nullptr || tree->mo_Boxes.empty() || tree->pst_Root == nullptr) {
    w.U32(0);
    return;
  }
  w.U32(static_cast<uint32_t>(tree->mo_Boxes.size()));
  for (const COB_tt_Q3box_& box : tree->mo_Boxes) {
    w.U16(box.u16_EntryNb);
    w.F32(box.f32_MaxX).F32(box.f32_MaxY).F32(box.f32_MaxZ).F32(box.f32_MinX).F32(box.f32_MinY).F32(box.f32_MinZ);
    for (uint16_t e = 0; e < box.u16_EntryNb; ++e) {
      w.U16(box.pst_Entries[e].u16_Layer).U16(box.pst_Entries[e].u16_Node);
      // Below version 20 an entry takes 8 bytes instead of 4.
      if (v < 20) w.U16(0).U16(0);
    }
  }
  WriteTreeNode(w, tree->pst_Root.get());
}

void WriteSegs(rec::Writer& w, uint16_t n, const COB_tt_NavWallSeg_* segs) {
  w.U16(n);
  for (uint16_t i = 0; i < n; ++i) w.U16(segs[i].u16_Wall).U16(segs[i].u16_Segment);
}

void WriteLayer(rec::Writer& w, const COB_tt_Layer& layer, uint16_t v) {
  w.U16(layer.u16_Id);
  for (uint32_t word : layer.au32_ForbiddenMask) w.U32(word);
  // Versions below 5 have no weighted mask, version 5 stores it as zeros, and later ones store the
  // real words.
  if (v >= 5)
    for (uint32_t word : layer.au32_WeightedMask) w.U32(v == 5 ? 0 : word);
  w.F32(layer.f32_SlopeLimit).F32(layer.f32_AgentSize);
  w.U32(layer.u32_ElemNb);
  for (uint32_t e = 0; e < layer.u32_ElemNb; ++e) {
    const COB_tt_NavElem_& elem = layer.pst_Elems[e];
    w.U32(elem.u32_TriNb);
    for (uint32_t t = 0; t < elem.u32_TriNb; ++t) {
      const COB_tt_NavTri_* tri = elem.ppst_Tris[t].get();
      // The presence byte keeps triangles in step with their index: an empty slot costs one byte
      // and is not skipped.
      w.U8(tri != nullptr ? 1 : 0);
      if (tri == nullptr) continue;
      WriteSegs(w, tri->u16_PlainSegNb, tri->pst_PlainSegs.get());
      if (v >= 5) WriteSegs(w, tri->u16_SoftSegNb, tri->pst_SoftSegs.get());
      w.U16(tri->u16_LinkNb);
      for (uint16_t i = 0; i < tri->u16_LinkNb; ++i) w.U16(tri->pu16_Links[i]);
    }
  }
  w.U16(layer.u16_StaticWallNb);
  for (uint16_t k = 0; k < layer.u16_StaticWallNb; ++k) {
    const COB_tt_NavWall_& wall = layer.pst_StaticWalls[k];
    if (v >= 5) w.U32(wall.u32_Flags);
    if (v >= 6) w.U16(static_cast<uint16_t>(wall.i16_Material));
    w.U16(wall.u16_VertNb);
    // Sources, lengths and positions are three separate runs over the vertices; merging the loops
    // would interleave them and change the layout.
    for (uint16_t i = 0; i < wall.u16_VertNb; ++i) w.U16(wall.pu16_Sources[i]);
    for (uint16_t i = 0; i < wall.u16_VertNb; ++i) w.F32(wall.pf32_SegLengths[i]);
    for (uint16_t i = 0; i < wall.u16_VertNb; ++i) {
      // A wall without positions still stores a zero point per vertex, since the vertex count has
      // already been written.
      const COB_tt_Vector3 p = wall.pst_Verts != nullptr ? wall.pst_Verts[i] : COB_tt_Vector3{0, 0, 0.0f};
      w.I32(p.i32_X).I32(p.i32_Y).F32(p.f32_Z);
    }
    // Two trailing half-words below version 19, one from 19 to 21, none from 22.
    if (v < 19) w.U16(0);
    if (v < 22) w.U16(0);
  }
  w.U16(layer.u16_StaticNodeNb);
  for (uint16_t k = 0; k < layer.u16_StaticNodeNb; ++k) {
    const COB_tt_NavNode_& node = layer.pst_StaticNodes[k];
    w.U16(node.u16_Wall).U16(node.u16_Corner).U32(node.u32_Triangle);
    // Below version 8 two zero half-words stand here, version 21 has nothing at all, and the
    // others store two lists, each a count and its points.
    if (v < 8) {
      w.U16(0).U16(0);
    } else if (v != 21) {
      for (uint32_t s = 0; s < 2; ++s) {
        w.U16(node.au16_SilNb[s]);
        for (uint16_t i = 0; i < node.au16_SilNb[s]; ++i) {
          const COB_tt_NavSilPoint_& p = node.apst_Sil[s][i];
          w.U16(p.u16_Wall).U16(p.u16_Segment).F32(p.f32_Fraction);
        }
      }
    }
  }
  w.U16(layer.u16_StaticLinkNb);
  for (uint16_t k = 0; k < layer.u16_StaticLinkNb; ++k) {
    const COB_tt_NavLink_& link = layer.pst_StaticLinks[k];
    w.U16(link.au16_Node[0]).U16(link.au16_Node[1]).F32(link.f32_Length).U32(link.u32_Flags);
    if (v < 7)
      for (uint32_t i = 0; i < 8; ++i) w.U32(0);
    w.U16(link.u16_TriNb);
    for (uint16_t i = 0; i < link.u16_TriNb; ++i) w.U32(link.pu32_Tris[i]);
    // A link through n triangles stores n - 1 crossings: 3 triangles give 2 points, and 0 or 1
    // give none.
    for (uint16_t i = 0; i + 1 < link.u16_TriNb; ++i) {
      const MTH_tt_Vector3& p = link.pst_Crossings[i];
      w.Vector3({p.x, p.y, p.z});
    }
    if (v >= 5) {
      w.U16(link.u16_CutNb);
      for (uint16_t i = 0; i < link.u16_CutNb; ++i) w.U16(link.pu16_Cutters[i]);
    }
  }
}

}  // namespace

// The version must be the one of the record that will hold the block. Each slot below the layer
// count must hold a layer, as it is dereferenced unchecked.
void WriteNavBlock(rec::Writer& w, const COB& map, uint16_t v) {
  if (v >= 16) w.U32(map.mu32_NavValue);
  w.U16(map.mu16_NavLayerNb);
  if (map.mu16_NavLayerNb > 0) {
    // One tree serves all layers. Without layers it is left out entirely, even its zero box count.
    WriteTree(w, map.mpst_Q3.get(), v);
    for (uint16_t l = 0; l < map.mu16_NavLayerNb; ++l) WriteLayer(w, *map.mappst_NavLayers[l], v);
  }
  if (v >= 18) w.U32(0);
  if (v >= 14) {
    const COB_tt_NavZoneList_* zones = map.mpst_NavZones.get();
    w.U16(zones != nullptr ? zones->u16_Nb : 0);
    for (uint16_t z = 0; zones != nullptr && z < zones->u16_Nb; ++z) {
      const COB_tt_NavZone_& zone = zones->pst_Zones[z];
      w.U16(zone.u16_Id).U16(zone.u16_NeighbourNb);
      for (const MTH_tt_Vector3& p : zone.ast_Vectors) w.Vector3({p.x, p.y, p.z});
      if (v < 15) w.U32(0);
      for (uint16_t i = 0; i < zone.u16_NeighbourNb; ++i) w.U16(zone.pu16_Neighbours[i]);
    }
  }
  if (v >= 24) {
    const COB_tt_NavRouting_* routing = map.mpst_NavRouting.get();
    const uint16_t n = routing != nullptr ? routing->u16_TriNb : 0;
    // With n = 40 a row is 3 words: a table with 2 words a row is padded with a zero word, and one
    // with 5 is cut to 3.
    w.U16(n);
    // Stored rows hold n / 16 + 1 words whatever stride the table has.
    for (uint32_t t = 0; t < n; ++t)
      for (uint32_t k = 0; k < n / 16u + 1; ++k) w.U32(k < routing->u32_RowWords ? routing->ppu32_Rows[t][k] : 0);
  }
}

// The caller owns the mesh returned. All triangles go into element 0, two for each cell that is
// not a hole.
K3D_geometric* NewNavGridMesh(const NavGrid& grid) {
  auto* mesh = new K3D_geometric;
  // Ground points are shared between neighbouring cells; a raised cell has
  // its own four.
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> ground;
  // Height rises along x alone: with cell 2 and slope 0.5, x = 3 lies at 6 with height 3 plus the
  // lift. A lift of exactly 0 takes the shared path, so a raised cell with raise 0 joins the
  // ground.
  auto point = [&](uint32_t x, uint32_t y, float lift) {
    const MTH_tt_Vector3 p{static_cast<float>(x) * grid.cell, static_cast<float>(y) * grid.cell,
                           static_cast<float>(x) * grid.cell * grid.slope + lift};
    if (lift == 0.0f) {
      auto found = ground.find({x, y});
      if (found != ground.end()) return found->second;
    }
    // The size before the insertion is the index the new point receives.
    const uint32_t index = mesh->mo_Points.size();
    mesh->b_AddPoint(p);
    if (lift == 0.0f) ground[{x, y}] = index;
    return index;
  };
  std::vector<uint32_t> indices;
  struct Half {
    uint32_t x, y, half;
  };
  std::vector<Half> halves;
  for (uint32_t y = 0; y < grid.ny; ++y)
    for (uint32_t x = 0; x < grid.nx; ++x) {
      bool hole = false, lifted = false;
      for (const NavGrid::Rect& r : grid.holes) hole = hole || r.Has(x, y);
      for (const NavGrid::Rect& r : grid.raised) lifted = lifted || r.Has(x, y);
      // A hole wins over a raise when rectangles overlap.
      if (hole) continue;
      const float lift = lifted ? grid.raise : 0.0f;
      const uint32_t a = point(x, y, lift), b = point(x + 1, y, lift), c = point(x + 1, y + 1, lift),
                     d = point(x, y + 1, lift);
      // Indices and halves grow together, so halves[t] describes triangle t. With no holes and
      // three or more cells in a row, triangle 5 is half 1 of cell x = 2, y = 0.
      indices.insert(indices.end(), {a, b, c, a, c, d});
      halves.push_back({x, y, 0});
      halves.push_back({x, y, 1});
    }
  mesh->b_AddElement(indices.data(), static_cast<u32>(indices.size() / 3), 0);
  for (uint32_t t = 0; t < halves.size(); ++t) {
    const Half& h = halves[t];
    // Identifiers are set per triangle, so the element must exist by now. A callback left unset
    // gives 0.
    mesh->b_SetGMatID(0, t, grid.material ? grid.material(h.x, h.y, h.half) : 0,
                      grid.zone ? grid.zone(h.x, h.y, h.half) : 0);
  }
  mesh->AllocFaceNormals();
  mesh->ComputeFaceNormals();
  mesh->ProximityComputeFast();
  return mesh;
}

// The contents are fixed sample values; just the element, triangle and routing sizes follow the
// mesh. Its first element must have a triangle, because slot 0 is filled unconditionally.
void FillNavSample(COB* map) {
  const K3D_geometric* mesh = map->mpo_Mesh;
  map->NavDataDestroy(1, 1);
  map->mu32_NavValue = 7;
  auto layer = std::make_unique<COB_tt_Layer>();
  COB::NavLayerInit(layer.get());
  layer->f32_SlopeLimit = 0.5f;
  layer->f32_AgentSize = 0.4f;
  layer->au32_ForbiddenMask[0] = 1u << 9;
  layer->au32_WeightedMask[0] = 1u << 4;
  layer->u32_ElemNb = static_cast<uint32_t>(mesh->mo_Elements.size());
  layer->pst_Elems = std::make_unique<COB_tt_NavElem_[]>(layer->u32_ElemNb);
  for (uint32_t e = 0; e < layer->u32_ElemNb; ++e) {
    COB_tt_NavElem_& elem = layer->pst_Elems[e];
    elem.u32_TriNb = mesh->mo_Elements[e].u32_GetTriangleCount();
    // The slots start null, and those other than the first triangle of element 0 stay so, which
    // WriteLayer stores as a presence byte of 0.
    elem.ppst_Tris = std::make_unique<std::unique_ptr<COB_tt_NavTri_>[]>(elem.u32_TriNb);
  }
  auto tri = std::make_unique<COB_tt_NavTri_>();
  tri->u16_PlainSegNb = tri->u16_PlainSegCap = 1;
  tri->pst_PlainSegs = std::make_unique<COB_tt_NavWallSeg_[]>(1);
  tri->pst_PlainSegs[0] = {0, 0};
  tri->u16_SoftSegNb = tri->u16_SoftSegCap = 1;
  tri->pst_SoftSegs = std::make_unique<COB_tt_NavWallSeg_[]>(1);
  tri->pst_SoftSegs[0] = {0, 2};
  tri->u16_LinkNb = tri->u16_LinkCap = 2;
  tri->pu16_Links = std::make_unique<uint16_t[]>(2);
  tri->pu16_Links[0] = 0;
  tri->pu16_Links[1] = 1;
  layer->pst_Elems[0].ppst_Tris[0] = std::move(tri);

  layer->u16_StaticWallNb = layer->u16_StaticWallCap = 1;
  layer->pst_StaticWalls = std::make_unique<COB_tt_NavWall_[]>(1);
  COB_tt_NavWall_& wall = layer->pst_StaticWalls[0];
  wall.u32_Flags = 0x80;
  wall.i16_Material = 4;
  wall.u16_VertNb = 4;
  wall.pu16_Sources = std::make_unique<uint16_t[]>(4);
  wall.pu32_SegMask = std::make_unique<uint32_t[]>(1);
  wall.pf32_SegLengths = std::make_unique<float[]>(4);
  wall.pst_Verts = std::make_unique<COB_tt_Vector3[]>(4);
  // Neighbouring corners are 100 integer units apart while each segment length is 1.0; keep that
  // ratio when changing the square.
  const COB_tt_Vector3 corners[4] = {{50, 50, 0}, {150, 50, 0}, {150, 150, 0}, {50, 150, 0}};
  for (uint16_t i = 0; i < 4; ++i) {
    wall.pu16_Sources[i] = i;
    wall.pf32_SegLengths[i] = 1.0f;
    wall.pst_Verts[i] = corners[i];
  }
  layer->u16_StaticNodeNb = layer->u16_StaticNodeCap = 4;
  layer->pst_StaticNodes = std::make_unique<COB_tt_NavNode_[]>(4);
  for (uint16_t n = 0; n < 4; ++n) {
    COB_tt_NavNode_& node = layer->pst_StaticNodes[n];
    node.u16_Parent = 0;
    node.u16_Wall = 0;
    node.u16_Corner = n;
    node.u32_Triangle = 0;
    // Points into the wall's heap array, so it survives the layer being moved into the map, but
    // not a replacement of pst_Verts.
    node.pst_Pos = &wall.pst_Verts[n];
    for (uint32_t s = 0; s < 2; ++s) {
      node.au16_SilNb[s] = 2;
      node.apst_Sil[s] = std::make_unique<COB_tt_NavSilPoint_[]>(2);
      // The modulo wraps the segment within the wall's four: corner 3 gets segment 0 on side 0 and
      // segment 1 on side 1.
      node.apst_Sil[s][0] = {0, static_cast<uint16_t>((n + 1 + s) % 4), 0.25f};
      node.apst_Sil[s][1] = {0, static_cast<uint16_t>((n + 1 + s) % 4), 0.75f};
    }
  }
  layer->u16_StaticLinkNb = layer->u16_StaticLinkCap = 2;
  layer->pst_StaticLinks = std::make_unique<COB_tt_NavLink_[]>(2);
  for (uint16_t k = 0; k < 2; ++k) {
    COB_tt_NavLink_& link = layer->pst_StaticLinks[k];
    // The links join nodes 0 to 1 and 1 to 2; node 3 stays without one.
    link.au16_Node[0] = k;
    link.au16_Node[1] = static_cast<uint16_t>(k + 1);
    link.f32_Length = 1.0f;
    link.u32_Flags = 0x1;
    link.u16_TriNb = 1;
    link.pu32_Tris = std::make_unique<uint32_t[]>(1);
    // With a single triangle WriteLayer stores no crossing, so this point never reaches the block.
    link.pst_Crossings = std::make_unique<MTH_tt_Vector3[]>(1);
    link.u16_CutNb = link.u16_CutCap = 1;
    link.pu16_Cutters = std::make_unique<uint16_t[]>(1);
    for (uint16_t node : link.au16_Node) {
      COB_tt_NavNode_& n = layer->pst_StaticNodes[node];
      // Grows the node's list by one: the old entries are copied before the move frees their
      // array. Node 1 ends with links 0 and 1, nodes 0 and 2 with one each.
      auto links = std::make_unique<uint16_t[]>(n.u16_LinkNb + 1u);
      for (uint16_t i = 0; i < n.u16_LinkNb; ++i) links[i] = n.pu16_Links[i];
      links[n.u16_LinkNb] = k;
      n.pu16_Links = std::move(links);
      n.u16_LinkCap = ++n.u16_LinkNb;
    }
  }
  map->mappst_NavLayers = std::make_unique<std::unique_ptr<COB_tt_Layer>[]>(1);
  map->mappst_NavLayers[0] = std::move(layer);
  map->mu16_NavLayerNb = 1;
  // The layer and its count must be in the map first, since Q3Build receives nothing else, and the
  // tree must exist before nodes are added to it.
  map->Q3Build(1);
  for (uint16_t n = 0; n < 4; ++n) COB::Q3NavNodeAdd(map->mpst_Q3.get(), map->mappst_NavLayers[0].get(), n);

  auto zones = std::make_unique<COB_tt_NavZoneList_>();
  zones->u16_Nb = zones->u16_Cap = 2;
  zones->pst_Zones = std::make_unique<COB_tt_NavZone_[]>(2);
  for (uint16_t z = 0; z < 2; ++z) {
    COB_tt_NavZone_& zone = zones->pst_Zones[z];
    zone.u16_Id = static_cast<uint16_t>(20 + z);
    zone.u16_NeighbourNb = 1;
    zone.pu16_Neighbours = std::make_unique<uint16_t[]>(1);
    // Zones 20 and 21 name each other: z = 0 gets 21 and z = 1 gets 20.
    zone.pu16_Neighbours[0] = static_cast<uint16_t>(21 - z);
    zone.ast_Vectors[0] = {1.0f, 2.0f, 3.0f};
  }
  map->mpst_NavZones = std::move(zones);

  uint32_t triangles = 0;
  for (const K3D_geometric_tt_ElementIT_& elem : mesh->mo_Elements) triangles += elem.u32_GetTriangleCount();
  // Leaves without building a table for an empty or large mesh, with layers and zones already in
  // place. Steps meant for all meshes belong above this line. At the limit of 300 triangles a row
  // has 19 words and the block 5700.
  if (triangles == 0 || triangles > 300) return;
  auto routing = std::make_unique<COB_tt_NavRouting_>();
  routing->u16_TriNb = static_cast<uint16_t>(triangles);
  // The same width WriteNavBlock stores, so sample rows are neither padded nor cut.
  routing->u32_RowWords = triangles / 16 + 1;
  routing->pu32_Block = std::make_unique<uint32_t[]>(triangles * routing->u32_RowWords);
  routing->ppu32_Rows = std::make_unique<uint32_t*[]>(triangles);
  for (uint32_t t = 0; t < triangles; ++t) {
    // Rows are pointers into one block: with 100 triangles a row has 7 words and row 3 starts at
    // word 21.
    routing->ppu32_Rows[t] = &routing->pu32_Block[t * routing->u32_RowWords];
    // Marks the first word of each row and leaves the rest zero: row 3 starts with 0x03030303.
    // From row 256 the product wraps to 32 bits, giving 0x01010100 there.
    routing->ppu32_Rows[t][0] = t * 0x01010101u;
  }
  map->mpst_NavRouting = std::move(routing);
}

}  // namespace coltool
