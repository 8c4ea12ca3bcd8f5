// The navigation block that closes a collision map's record: the quadtree,
// the layers (element table, walls, nodes, links), the zone list and the
// routing table, gated by the record's data version. Every read is bounded
// by the entry, and every stored index is checked against the count it
// addresses: a block that fails either is refused as a whole (reported with
// the key and the field), and the map keeps no navigation data.

#include <cstdio>
#include <memory>

#include "modifiers/collision/cob_collision.h"
#include "modifiers/collision/cob_nav_reader.h"

namespace {

// Wall vertices lie within +-2^30 cm, so that the difference of two fits
// an i32.
constexpr i64 kNavCoordLimit = i64{1} << 30;
// A stored tree nested deeper than this is refused (a built tree of a
// 1,000 km map is about 40 levels deep).
constexpr u32 kNavTreeDepthLimit = 256;
// The fewest bytes of a stored quadtree box, wall, node and link.
constexpr u32 kNavBoxBytes = 26;
// Only a lower bound, used to refuse an impossible count before allocating: each version stores at
// least a wall's 16-bit vertex count.
constexpr u32 kNavWallBytes = 2;
// Wall (2), corner (2) and triangle (4), with nothing more in version 21.
constexpr u32 kNavNodeBytes = 8;
// Two node indices (4), length (4), flags (4) and the ground triangle count (2).
constexpr u32 kNavLinkBytes = 14;

// Reads a node and, by recursion, its child and its next sibling. Marker 1 means a child follows,
// and then a second marker; marker 2 means a sibling follows, and then one more word. A root on
// box 0 with a single child on box 1 is stored as 0, 1, 1, 0, 0: root box, child marker, child
// box, child's marker, root's second marker.
std::unique_ptr<COB_tt_Q3node_> p_NavTreeNodeLoad(COB_NavReader* r, u32 boxes, u32 depth) {
  // Siblings recurse like children, so a long sibling chain counts towards this limit too. It
  // bounds the stack that a malformed tree can use.
  if (depth > kNavTreeDepthLimit) {
    r->b_Refuse("the quadtree", "nested deeper than 256 nodes");
    return nullptr;
  }
  const u32 box = r->U32("a quadtree node's box");
  u32 marker = r->U32("a quadtree node's marker");
  if (!r->b_Index(box, boxes, "a quadtree node's box")) return nullptr;
  auto node = std::make_unique<COB_tt_Q3node_>();
  node->u32_Box = box;
  if (marker == 1) {
    node->pst_Child = p_NavTreeNodeLoad(r, boxes, depth + 1);
    marker = r->U32("a quadtree node's second marker");
  }
  if (marker == 2) {
    node->pst_Next = p_NavTreeNodeLoad(r, boxes, depth + 1);
    (void)r->U32("the word after a quadtree sibling");
  }
  // Tested after both recursive reads, so a failure further down discards this node and whatever
  // was hung on it.
  if (r->b_Failed) return nullptr;
  return node;
}

// Reads a static table's count and makes the table (count and capacity
// equal); 0 when the count cannot fit the bytes left.
template <class T>
u32 b_NavTableLoad(COB_NavReader* r, u32 least, const char* field, std::unique_ptr<T[]>* table, u16* count,
                   u16* capacity) {
  const u16 n = r->U16(field);
  // Tested before the allocation, so a corrupt count cannot ask for more entries than the
  // remaining bytes could hold.
  if (!r->b_Room(n, least, field)) return 0;
  // A count of 0 leaves the table null and still counts as success.
  if (n > 0) *table = std::make_unique<T[]>(n);
  *count = *capacity = n;
  return 1;
}

// Reads a list of {wall, segment} pairs.
std::unique_ptr<COB_tt_NavWallSeg_[]> p_NavSegsLoad(COB_NavReader* r, u16* count, u16* capacity, const char* field) {
  // Returns nullptr for an empty list and for a failed read alike, so the caller must look at
  // b_Failed to tell them apart. The indices are not checked here because the walls come later in
  // the block; NavLayerLoad checks them.
  const u16 n = r->U16(field);
  *count = *capacity = 0;
  if (n == 0 || !r->b_Room(n, 4, field)) return nullptr;
  auto segs = std::make_unique<COB_tt_NavWallSeg_[]>(n);
  for (u16 i = 0; i < n; ++i) {
    segs[i].u16_Wall = r->U16(field);
    segs[i].u16_Segment = r->U16(field);
  }
  *count = *capacity = n;
  return segs;
}

// A wall segment named by a stored list: its wall and its segment exist.
bool b_NavSegOk(COB_NavReader* r, const COB_tt_Layer* layer, const COB_tt_NavWallSeg_& seg, const char* field) {
  // The wall index has to pass before it is used to fetch that wall's vertex count. A wall has as
  // many segment slots as vertices, so the vertex count bounds the segment too.
  if (!r->b_Index(seg.u16_Wall, layer->u16_StaticWallNb, field)) return false;
  return r->b_Index(seg.u16_Segment, layer->pst_StaticWalls[seg.u16_Wall].u16_VertNb, field);
}

// A triangle id names a triangle of the layer's element table.
bool b_NavTriOk(COB_NavReader* r, const COB_tt_Layer* layer, u32 id, const char* field) {
  const u32 element = COB_u32_NavTriElement(id);
  // The element is checked first, since the next line indexes the element table with it.
  if (!r->b_Index(element, layer->u32_ElemNb, field)) return false;
  return r->b_Index(COB_u32_NavTriIndex(id), layer->pst_Elems[element].u32_TriNb, field);
}

// Appends a link to a node's list (grows by 10); refuses a list that would
// pass 65535 entries.
bool b_NavNodeLinkAppend(COB_NavReader* r, COB_tt_NavNode_* node, u16 link) {
  if (node->u16_LinkNb == 0xFFFF) return r->b_Refuse("a node's link list", "more than 65535 links");
  if (node->u16_LinkNb == node->u16_LinkCap) {
    // Capacities run 10, 20, 30 and so on. From 65530 the next step would be 65540, so it is
    // capped at 65535, the most a u16 can hold.
    const u32 capacity = node->u16_LinkCap + 10u > 0xFFFFu ? 0xFFFFu : node->u16_LinkCap + 10u;
    auto grown = std::make_unique<u16[]>(capacity);
    for (u16 i = 0; i < node->u16_LinkNb; ++i) grown[i] = node->pu16_Links[i];
    node->pu16_Links = std::move(grown);
    node->u16_LinkCap = static_cast<u16>(capacity);
  }
  node->pu16_Links[node->u16_LinkNb++] = link;
  return true;
}

}  // namespace

// Returns the position after the block, or nullptr if it was refused. Old data is cleared first,
// so nothing of an earlier load mixes with the new one.
char* COB::NavDataLoad(char* cursor, const char* end, u32 key) {
  NavDataDestroy(1, 1);
  const u16 v = mu16_Version;
  COB_NavReader r{cursor, end, key, v};
  // Older versions do not store this word and leave the member as it was; a refused block sets it
  // to 0xFFFFFFFF.
  if (v >= 16) mu32_NavValue = r.U32("the navigation word");
  const u16 layers = r.U16("the layer count");
  // A map without layers stores no quadtree. With layers, an empty quadtree is accepted and leaves
  // mpst_Q3 null.
  if (layers > 0 && Q3LoadFromBuffer(&r) != 0) {
    mappst_NavLayers = std::make_unique<std::unique_ptr<COB_tt_Layer>[]>(layers);
    // Set before the layers are read because NavLayerLoad checks each layer's id against it.
    mu16_NavLayerNb = layers;
    for (u16 i = 0; i < layers && !r.b_Failed; ++i) NavLayerLoad(&r, i);
  }
  // The quadtree's entries name nodes of the layers read after it.
  if (mpst_Q3 != nullptr && !r.b_Failed) {
    for (const COB_tt_Q3box_& box : mpst_Q3->mo_Boxes)
      for (u16 e = 0; e < box.u16_EntryNb && !r.b_Failed; ++e) {
        const COB_tt_Q3Entry_& entry = box.pst_Entries[e];
        // The layer index must pass before it is used to reach that layer's node count.
        if (r.b_Index(entry.u16_Layer, mu16_NavLayerNb, "a quadtree entry's layer"))
          r.b_Index(entry.u16_Node, mappst_NavLayers[entry.u16_Layer]->u16_StaticNodeNb, "a quadtree entry's node");
      }
  }
  if (v >= 18) r.Skip(4, "the reserved word");
  if (v >= 14 && !r.b_Failed) NavZoneListLoad(&r);
  if (v >= 24 && !r.b_Failed) NavRoutingLoad(&r);
  if (r.b_Failed) {
    // A late failure, for instance in the routing rows, also throws away the layers and zones that
    // had loaded well.
    NavDataDestroy(1, 1);
    mu32_NavValue = 0xFFFFFFFF;
    return nullptr;
  }
  // Walls of these versions keep no vertices, so their nodes have no
  // position: the layers and their quadtree are dropped.
  if (v < 9 && mu16_NavLayerNb > 0) {
    // This comes after the whole block has been read, so the returned cursor still lands behind it
    // and the load counts as a success.
    CFG_Report("[COB]ERR0006: navigation block $k%x: version %u walls keep no vertices: its %u layers are dropped\n",
               key, v, mu16_NavLayerNb);
    NavDataDestroy(0, 0);
  }
  return r.pc_Cursor;
}

// Returns 1 on success, including an empty tree, and 0 once the read has failed. The tree is built
// in a local and handed to the map only when complete, so a failure leaves no partial quadtree.
u32 COB::Q3LoadFromBuffer(COB_NavReader* r) {
  const u32 boxes = r->U32("the quadtree box count");
  if (boxes == 0 || !r->b_Room(boxes, kNavBoxBytes, "the quadtree boxes")) return r->b_Failed ? 0 : 1;
  auto tree = std::make_unique<COB_tt_Q3_>();
  tree->mo_Boxes.resize(boxes);
  // Before version 20 each entry carried two more counted lists. Even when empty, their two counts
  // take 4 bytes, so an old entry needs at least 8 bytes instead of 4.
  const u32 skipped = r->u16_Version < 20 ? 4 : 0;
  for (COB_tt_Q3box_& box : tree->mo_Boxes) {
    const u16 entries = r->U16("a quadtree box's entry count");
    // The maximum corner is stored ahead of the minimum one, so the order of these six reads
    // matters.
    box.f32_MaxX = r->F32("a quadtree box's bounds");
    box.f32_MaxY = r->F32("a quadtree box's bounds");
    box.f32_MaxZ = r->F32("a quadtree box's bounds");
    box.f32_MinX = r->F32("a quadtree box's bounds");
    box.f32_MinY = r->F32("a quadtree box's bounds");
    box.f32_MinZ = r->F32("a quadtree box's bounds");
    if (!r->b_Room(entries, 4 + skipped, "a quadtree box's entries")) return 0;
    if (entries > 0) box.pst_Entries = std::make_unique<COB_tt_Q3Entry_[]>(entries);
    box.u16_EntryNb = box.u16_EntryCap = entries;
    for (u16 e = 0; e < entries; ++e) {
      box.pst_Entries[e].u16_Layer = r->U16("a quadtree entry");
      box.pst_Entries[e].u16_Node = r->U16("a quadtree entry");
      // Each old list is a 16-bit count followed by that many 16-bit values: a count of 3 skips 6
      // bytes. The count is read first, as an argument of the skip.
      for (u32 list = 0; list < 2 && skipped != 0; ++list) r->Skip(2u * r->U16("a quadtree entry's old list"), "a quadtree entry's old list");
    }
    if (r->b_Failed) return 0;
  }
  // The nodes follow the boxes and refer to them by index, so the box count is known by now.
  tree->pst_Root = p_NavTreeNodeLoad(r, boxes, 0);
  if (r->b_Failed) return 0;
  mpst_Q3 = std::move(tree);
  return 1;
}

// The reading order matters: nodes are checked against walls and triangles, and links against
// nodes, walls and triangles, so each table must be in place before the next one is read.
u32 COB::NavLayerLoad(COB_NavReader* r, u16 index) {
  const u16 v = r->u16_Version;
  auto layer = std::make_unique<COB_tt_Layer>();
  NavLayerInit(layer.get());
  layer->u16_Id = r->U16("a layer's id");
  // The id is only checked for range. The layer is stored in the slot given by its place in the
  // block, and quadtree entries use that slot.
  if (!r->b_Index(layer->u16_Id, mu16_NavLayerNb, "a layer's id")) return 0;
  for (u32& word : layer->au32_ForbiddenMask) word = r->U32("a layer's forbidden-material mask");
  if (v >= 5)
    for (u32& word : layer->au32_WeightedMask) {
      const u32 stored = r->U32("a layer's weighted-material mask");
      // Version 5 stores these words but they are not used: they are read to move the cursor on,
      // and the mask becomes 0.
      word = v == 5 ? 0 : stored;
    }
  layer->f32_SlopeLimit = r->F32("a layer's slope limit");
  if (layer->f32_SlopeLimit < COB_kNavMinSlope) layer->f32_SlopeLimit = COB_kNavMinSlope;
  layer->f32_AgentSize = r->F32("a layer's agent size");
  if (r->b_Failed || ElemDataLoad(r, layer.get()) == 0 || NavWallLoad(r, layer.get()) == 0 ||
      NavNodeLoad(r, layer.get()) == 0 || NavLinkLoad(r, layer.get()) == 0)
    return 0;
  // The triangles' lists name walls, segments and links read after them.
  for (u32 e = 0; e < layer->u32_ElemNb; ++e) {
    const COB_tt_NavElem_& elem = layer->pst_Elems[e];
    for (u32 t = 0; t < elem.u32_TriNb; ++t) {
      const COB_tt_NavTri_* tri = elem.ppst_Tris[t].get();
      // A triangle stored without data has a null slot and nothing to check.
      if (tri == nullptr) continue;
      for (u16 i = 0; i < tri->u16_PlainSegNb; ++i)
        if (!b_NavSegOk(r, layer.get(), tri->pst_PlainSegs[i], "a triangle's wall segment")) return 0;
      for (u16 i = 0; i < tri->u16_SoftSegNb; ++i)
        if (!b_NavSegOk(r, layer.get(), tri->pst_SoftSegs[i], "a triangle's soft-wall segment")) return 0;
      for (u16 i = 0; i < tri->u16_LinkNb; ++i)
        if (!r->b_Index(tri->pu16_Links[i], layer->u16_StaticLinkNb, "a triangle's link")) return 0;
    }
  }
  // The map gets the layer only after all checks. On an earlier return the local pointer frees the
  // half-read layer.
  mappst_NavLayers[index] = std::move(layer);
  return 1;
}

// Reads one table per mesh element with one slot per triangle. The wall segment and link indices
// are stored as read and checked later by NavLayerLoad.
u32 COB::ElemDataLoad(COB_NavReader* r, COB_tt_Layer* layer) {
  const u16 v = r->u16_Version;
  const u32 elements = r->U32("a layer's element count");
  if (r->b_Failed) return 0;
  if (elements > 256) {
    r->b_Refuse("a layer's element count", "more than 256 elements");
    return 0;
  }
  // Each element needs at least its 4-byte triangle count.
  if (!r->b_Room(elements, 4, "a layer's element table")) return 0;
  layer->pst_Elems = std::make_unique<COB_tt_NavElem_[]>(elements);
  layer->u32_ElemNb = elements;
  for (u32 e = 0; e < elements; ++e) {
    COB_tt_NavElem_& elem = layer->pst_Elems[e];
    const u32 triangles = r->U32("an element's triangle count");
    if (triangles > 0xFFFFFF) {
      r->b_Refuse("an element's triangle count", "more than 2^24 triangles");
      return 0;
    }
    // Each triangle has at least its one-byte present flag, so the slot table allocated next
    // cannot have more entries than there are bytes left.
    if (!r->b_Room(triangles, 1, "an element's triangles")) return 0;
    elem.ppst_Tris = std::make_unique<std::unique_ptr<COB_tt_NavTri_>[]>(triangles);
    elem.u32_TriNb = triangles;
    for (u32 t = 0; t < triangles; ++t) {
      // The slot stays null rather than being left out, because the table is indexed by the mesh's
      // triangle number.
      if (r->U8("a triangle's present flag") == 0) continue;
      auto tri = std::make_unique<COB_tt_NavTri_>();
      tri->pst_PlainSegs = p_NavSegsLoad(r, &tri->u16_PlainSegNb, &tri->u16_PlainSegCap, "a triangle's wall segments");
      if (v >= 5)
        tri->pst_SoftSegs =
            p_NavSegsLoad(r, &tri->u16_SoftSegNb, &tri->u16_SoftSegCap, "a triangle's soft-wall segments");
      const u16 links = r->U16("a triangle's link count");
      if (!r->b_Room(links, 2, "a triangle's links")) return 0;
      if (links > 0) tri->pu16_Links = std::make_unique<u16[]>(links);
      for (u16 i = 0; i < links; ++i) tri->pu16_Links[i] = r->U16("a triangle's links");
      tri->u16_LinkNb = tri->u16_LinkCap = links;
      // This is where a failed segment list is caught, since its null result looks just like an
      // empty list.
      if (r->b_Failed) return 0;
      elem.ppst_Tris[t] = std::move(tri);
    }
  }
  return r->b_Failed ? 0 : 1;
}

u32 COB::NavWallLoad(COB_NavReader* r, COB_tt_Layer* layer) {
  const u16 v = r->u16_Version;
  const u16 walls = r->U16("a layer's walls");
  if (!r->b_Room(walls, kNavWallBytes, "a layer's walls")) return 0;
  for (u16 k = 0; k < walls; ++k) {
    // The first addition makes room for all of them.
    const u16 w = NavWallAdd(layer, walls);
    if (w == COB_kNavNone) {
      r->b_Refuse("a layer's walls", "no room for the walls");
      return 0;
    }
    COB_tt_NavWall_& wall = layer->pst_StaticWalls[w];
    if (v >= 5) wall.u32_Flags = r->U32("a wall's flags");
    // -1 marks a wall whose version stores no material.
    wall.i16_Material = v >= 6 ? r->I16("a wall's material") : -1;
    const u16 n = r->U16("a wall's vertex count");
    if (n > 0) {
      // A vertex takes 18 bytes: 2 for its source, 4 for its segment length and 12 for its
      // position. Old versions spend the same 12 on vertices that are skipped.
      if (!r->b_Room(n, 18, "a wall's vertices")) return 0;
      wall.pu16_Sources = std::make_unique<u16[]>(n);
      // Room for one bit per segment, all zero at first: 31 vertices give 1 word and 32 give 2.
      wall.pu32_SegMask = std::make_unique<u32[]>(n / 32u + 1);
      wall.pf32_SegLengths = std::make_unique<f32[]>(n);
      // The block holds all sources, then all lengths, then all positions, so the three loops
      // cannot be merged into one.
      for (u16 i = 0; i < n; ++i) wall.pu16_Sources[i] = r->U16("a wall's source vertices");
      for (u16 i = 0; i < n; ++i) wall.pf32_SegLengths[i] = r->F32("a wall's segment lengths");
      if (v >= 9) {
        wall.pst_Verts = std::make_unique<COB_tt_Vector3[]>(n);
        for (u16 i = 0; i < n; ++i) {
          wall.pst_Verts[i].i32_X = r->I32("a wall's vertices");
          wall.pst_Verts[i].i32_Y = r->I32("a wall's vertices");
          wall.pst_Verts[i].f32_Z = r->F32("a wall's vertices");
          // Wall arithmetic takes differences of two vertices in 32 bits.
          const i64 x = wall.pst_Verts[i].i32_X, y = wall.pst_Verts[i].i32_Y;
          // Both limits are excluded, so the largest difference is (2^30 - 1) - (-2^30 + 1) = 2^31
          // - 2, which still fits.
          if (x <= -kNavCoordLimit || x >= kNavCoordLimit || y <= -kNavCoordLimit || y >= kNavCoordLimit)
            return r->b_Refuse("a wall's vertices", "a coordinate beyond 2^30 cm");
        }
      } else {
        // pst_Verts stays null here, which NavNodeLoad tests before it takes a node's position.
        r->Skip(12u * n, "a wall's old vertices");
      }
      // A wall without vertices keeps a count of 0, so the index checks refuse any node or segment
      // that names it.
      wall.u16_VertNb = n;
    }
    // The counts here are in entries of 2 bytes, and in the next list in entries of 4: five
    // entries skip 10 and 20 bytes.
    if (v < 19) r->Skip(2u * r->U16("a wall's old list"), "a wall's old list");
    if (v < 22) r->Skip(4u * r->U16("a wall's old word list"), "a wall's old word list");
    if (r->b_Failed) return 0;
  }
  return 1;
}

// Reads the nodes, each placed on a corner of a wall. It needs the walls and the element table
// already loaded, so every index can be checked at once.
u32 COB::NavNodeLoad(COB_NavReader* r, COB_tt_Layer* layer) {
  const u16 v = r->u16_Version;
  if (b_NavTableLoad(r, kNavNodeBytes, "a layer's nodes", &layer->pst_StaticNodes, &layer->u16_StaticNodeNb,
                     &layer->u16_StaticNodeCap) == 0)
    return 0;
  for (u16 n = 0; n < layer->u16_StaticNodeNb; ++n) {
    COB_tt_NavNode_& node = layer->pst_StaticNodes[n];
    node.u16_Parent = 0;
    node.u16_Wall = r->U16("a node's wall");
    node.u16_Corner = r->U16("a node's corner");
    node.u32_Triangle = r->U32("a node's triangle");
    if (!r->b_Index(node.u16_Wall, layer->u16_StaticWallNb, "a node's wall")) return 0;
    COB_tt_NavWall_& wall = layer->pst_StaticWalls[node.u16_Wall];
    if (!r->b_Index(node.u16_Corner, wall.u16_VertNb, "a node's corner")) return 0;
    // COB_kNavNoTriangle is a legal value for a node that has no triangle, so it bypasses the
    // range check.
    if (node.u32_Triangle != COB_kNavNoTriangle && !b_NavTriOk(r, layer, node.u32_Triangle, "a node's triangle"))
      return 0;
    // The position is not a copy but a pointer into the wall's vertex array, so it is valid only
    // as long as that array.
    node.pst_Pos = wall.pst_Verts != nullptr ? &wall.pst_Verts[node.u16_Corner] : nullptr;
    if (v < 8) {
      // Before version 8 two lists of 12-byte records stood here. Version 21 stores nothing at
      // all, and the other versions store two silhouettes.
      r->Skip(12u * r->U16("a node's old list"), "a node's old list");
      r->Skip(12u * r->U16("a node's old list"), "a node's old list");
    } else if (v != 21) {
      for (u32 s = 0; s < 2; ++s) {
        const u16 points = r->U16("a node's silhouette point count");
        // A silhouette point is 8 bytes: wall (2), segment (2) and fraction (4).
        if (!r->b_Room(points, 8, "a node's silhouette")) return 0;
        if (points > 0) node.apst_Sil[s] = std::make_unique<COB_tt_NavSilPoint_[]>(points);
        node.au16_SilNb[s] = points;
        for (u16 i = 0; i < points; ++i) {
          COB_tt_NavSilPoint_& p = node.apst_Sil[s][i];
          p.u16_Wall = r->U16("a node's silhouette");
          p.u16_Segment = r->U16("a node's silhouette");
          p.f32_Fraction = r->F32("a node's silhouette");
          if (!b_NavSegOk(r, layer, COB_tt_NavWallSeg_{p.u16_Wall, p.u16_Segment}, "a node's silhouette point"))
            return 0;
        }
      }
    }
    if (r->b_Failed) return 0;
  }
  return 1;
}

// Reads the links and rebuilds two reverse lists from them: the links of each node and the links
// each wall cuts. Both hold link indices, so moving a link within the table means updating them.
u32 COB::NavLinkLoad(COB_NavReader* r, COB_tt_Layer* layer) {
  const u16 v = r->u16_Version;
  if (b_NavTableLoad(r, kNavLinkBytes, "a layer's links", &layer->pst_StaticLinks, &layer->u16_StaticLinkNb,
                     &layer->u16_StaticLinkCap) == 0)
    return 0;
  for (u16 k = 0; k < layer->u16_StaticLinkNb; ++k) {
    COB_tt_NavLink_& link = layer->pst_StaticLinks[k];
    link.au16_Node[0] = r->U16("a link's nodes");
    link.au16_Node[1] = r->U16("a link's nodes");
    link.f32_Length = r->F32("a link's length");
    link.u32_Flags = r->U32("a link's flags");
    if (v < 7) r->Skip(32, "a link's old words");
    const u16 tris = r->U16("a link's ground triangle count");
    if (r->b_Failed) return 0;
    // A link always has at least one ground triangle, which later code may count on when it reads
    // the first one.
    if (tris == 0) {
      r->b_Refuse("a link's ground triangle count", "a link crosses no triangle");
      return 0;
    }
    if (!r->b_Room(tris, 4, "a link's ground triangles")) return 0;
    link.pu32_Tris = std::make_unique<u32[]>(tris);
    link.pst_Crossings = std::make_unique<MTH_tt_Vector3[]>(tris);
    link.u16_TriNb = tris;
    for (u16 i = 0; i < tris; ++i) {
      link.pu32_Tris[i] = r->U32("a link's ground triangles");
      if (!b_NavTriOk(r, layer, link.pu32_Tris[i], "a link's ground triangle")) return 0;
    }
    // There is one crossing between each two neighbouring triangles: 3 triangles store 2
    // crossings, 1 triangle stores none. The array has one slot more than is filled here.
    for (u16 i = 0; i + 1 < tris; ++i) link.pst_Crossings[i] = r->Vec("a link's crossing points");
    if (v >= 5) {
      const u16 cutters = r->U16("a link's cutting-wall count");
      if (!r->b_Room(cutters, 2, "a link's cutting walls")) return 0;
      if (cutters > 0) link.pu16_Cutters = std::make_unique<u16[]>(cutters);
      link.u16_CutNb = link.u16_CutCap = cutters;
      for (u16 i = 0; i < cutters; ++i) {
        link.pu16_Cutters[i] = r->U16("a link's cutting walls");
        // The index must pass before the wall is taken by reference below, since the link is then
        // written into that wall.
        if (!r->b_Index(link.pu16_Cutters[i], layer->u16_StaticWallNb, "a link's cutting wall")) return 0;
        // The wall lists the links it cuts (removing a cut takes both).
        COB_tt_NavWall_& wall = layer->pst_StaticWalls[link.pu16_Cutters[i]];
        if (wall.u16_CutNb == wall.u16_CutCap &&
            COB_b_NavGrow(&wall.pu16_Cutters, wall.u16_CutNb, &wall.u16_CutCap, 20, "a wall's cutters") == 0)
          return 0;
        wall.pu16_Cutters[wall.u16_CutNb++] = k;
      }
    }
    // The link is entered at both of its ends. If both name the same node, that node lists the
    // link twice.
    for (u16 node : link.au16_Node) {
      if (!r->b_Index(node, layer->u16_StaticNodeNb, "a link's node")) return 0;
      if (!b_NavNodeLinkAppend(r, &layer->pst_StaticNodes[node], k)) return 0;
    }
  }
  return r->b_Failed ? 0 : 1;
}

u32 COB::NavZoneListLoad(COB_NavReader* r) {
  const u16 zones = r->U16("the zone count");
  // No zones is a success that leaves mpst_NavZones null. A zone takes at least 28 bytes: id (2),
  // neighbour count (2) and two vectors of 12 each.
  if (zones == 0 || !r->b_Room(zones, 28, "the zones")) return r->b_Failed ? 0 : 1;
  auto list = std::make_unique<COB_tt_NavZoneList_>();
  list->pst_Zones = std::make_unique<COB_tt_NavZone_[]>(zones);
  list->u16_Nb = list->u16_Cap = zones;
  for (u16 z = 0; z < zones; ++z) {
    COB_tt_NavZone_& zone = list->pst_Zones[z];
    zone.u16_Id = r->U16("a zone's id");
    zone.u16_NeighbourNb = r->U16("a zone's neighbour count");
    zone.ast_Vectors[0] = r->Vec("a zone's vectors");
    zone.ast_Vectors[1] = r->Vec("a zone's vectors");
    if (r->u16_Version < 15) r->Skip(4, "a zone's old word");
    if (!r->b_Room(zone.u16_NeighbourNb, 2, "a zone's neighbours")) return 0;
    if (zone.u16_NeighbourNb > 0) zone.pu16_Neighbours = std::make_unique<u16[]>(zone.u16_NeighbourNb);
    for (u16 i = 0; i < zone.u16_NeighbourNb; ++i) zone.pu16_Neighbours[i] = r->U16("a zone's neighbours");
    // Costs and the forbidden mask are not in the block. They start neutral, so a loaded zone
    // behaves like no zone until something changes them.
    for (f32& cost : zone.af32_Cost) cost = 1.0f;
    zone.u32_ForbiddenMask = 0;
    // The name is made from the slot, not from the stored id, so the first zone is "Zone 0".
    std::snprintf(zone.az_Name, sizeof zone.az_Name, "Zone %u", static_cast<u32>(z));
  }
  mpst_NavZones = std::move(list);
  return 1;
}

// Reads a square table with one row per triangle. It has no element starts yet: NavAfterLoading
// adds them and drops the table if its triangle count differs from the mesh's.
u32 COB::NavRoutingLoad(COB_NavReader* r) {
  const u16 triangles = r->U16("the routing triangle count");
  if (triangles == 0) return r->b_Failed ? 0 : 1;
  // A 32-bit word covers 16 triangles, which leaves two bits for each. 100 triangles give 100 / 16
  // + 1 = 7 words a row, so 700 words or 2800 bytes in all; an exact multiple of 16 gets one spare
  // word.
  const u32 words = triangles / 16u + 1;
  // The size grows with the square of the count: 65535 triangles need 4096 words a row, about 1
  // GB, so this test has to come before the allocation.
  if (!r->b_Room(static_cast<u64>(triangles) * words, 4, "the routing rows")) return 0;
  auto routing = std::make_unique<COB_tt_NavRouting_>();
  routing->u16_TriNb = triangles;
  routing->u32_RowWords = words;
  routing->pu32_Block = std::make_unique<u32[]>(static_cast<size_t>(triangles) * words);
  routing->ppu32_Rows = std::make_unique<u32*[]>(triangles);
  for (u32 t = 0; t < triangles; ++t) {
    // The rows point into the single block, which owns the memory. Moving the table to the map
    // below does not move the block, so these pointers stay valid.
    routing->ppu32_Rows[t] = &routing->pu32_Block[static_cast<size_t>(t) * words];
    for (u32 w = 0; w < words; ++w) routing->ppu32_Rows[t][w] = r->U32("the routing rows");
  }
  mpst_NavRouting = std::move(routing);
  return 1;
}
