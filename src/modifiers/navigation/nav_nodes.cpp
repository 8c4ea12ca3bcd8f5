// Navigation nodes of collision maps: the dynamic node table with its free
// chain, external nodes placed by scripts, the silhouette rebuild queue,
// the corner-zone and silhouette tests, and the seen and reachable node
// lists.

#include "modifiers/navigation/nav_internal.h"
#include "math/math_transforms.h"
#include "world/obj_object.h"

namespace {

// Nodes are named by u16 indices, static first: the dynamic table holds at
// most this many slots beside `statics` static nodes.
u32 NavNodes_u32_DynRoom(const COB_tt_Layer* layer) {
  // The subtraction keeps the highest possible index at 0xFFFE. With 65000 static nodes and 500
  // dynamic slots the room is 35, and after growing by 35 the last slot has index 65000 + 534 =
  // 65534.
  return 0xFFFFu - layer->u16_StaticNodeNb - layer->u16_DynNodeCap;
}

// Points every node that owns its position at its own copy again (after the
// table moved).
void NavNodes_Repoint(COB_tt_Layer* layer) {
  for (u16 i = 0; i < layer->u16_DynNodeCap; ++i) {
    COB_tt_NavNode_& n = layer->pst_DynNodes[i];
    // Nodes that borrow their position keep the pointer they were given, because it does not point
    // into the moved table.
    if ((n.u32_Flags & (COB_kNavNodeOwnPos | COB_kNavNodeInvalid)) == COB_kNavNodeOwnPos) n.pst_Pos = &n.st_OwnPos;
  }
}

i64 NavNodes_Cross(const COB_tt_Vector3& o, const COB_tt_Vector3& a, const COB_tt_Vector3& b) {
  // (a - o) x (b - o); centimetre differences below 2^32 keep the product
  // within 64 bits only up to 2^31, so it is taken on 128 bits and clamped
  // to its sign.
  const __int128 v = static_cast<__int128>(i64{a.i32_X} - o.i32_X) * (i64{b.i32_Y} - o.i32_Y) -
                     static_cast<__int128>(i64{a.i32_Y} - o.i32_Y) * (i64{b.i32_X} - o.i32_X);
  // Only the sign leaves this function, so callers can multiply two results without overflow: the
  // product is -1, 0 or 1.
  return v > 0 ? 1 : v < 0 ? -1 : 0;
}

// The corner zone of a wall node for a position: 0 none, 1 silhouette 0,
// 2 silhouette 1. A node that stands on no wall has zone 1.
u32 NavNodes_u32_Zone(COB_tt_Layer* layer, const COB_tt_NavNode_* node, const COB_tt_Vector3& pos) {
  if (node->u16_Wall == COB_kNavNone || node->pst_Pos == nullptr) return 1;
  const COB_tt_NavWall_* wall = COB::NavWallGet(layer, node->u16_Wall);
  if (wall->u16_VertNb < 2 || wall->pst_Verts == nullptr) return 1;
  const u32 n = wall->u16_VertNb, k = node->u16_Corner % n;
  const COB_tt_Vector3& c = wall->pst_Verts[k];
  const COB_tt_Vector3& p = wall->pst_Verts[(k + n - 1) % n];
  const COB_tt_Vector3& nx = wall->pst_Verts[(k + 1) % n];
  const i64 v = NavNodes_Cross(c, nx, pos);  // (n - c) x (pos - c)
  const i64 w = NavNodes_Cross(c, pos, p);   // (pos - c) x (p - c)
  // With the corner at (0,0), the next vertex at (1,0) and the previous one at (0,1), the position
  // (1,1) gives v = 1 and w = 1, hence zone 0. (-1,1) gives 1 and -1, zone 2; (1,-1) gives -1 and
  // 1, zone 1; (-1,-1) gives -1 twice, zone 0. The corner itself gives 0 and 0 and falls in zone
  // 2.
  if (v > 0 && w > 0) return 0;
  if (v >= 0 && w <= 0) return 2;
  if (v == 0) return 1;  // w > 0 here
  return w >= 0 ? 1 : 0;
}

// A silhouette point in centimetres (x and y truncated).
COB_tt_Vector3 NavNodes_SilPoint(COB_tt_Layer* layer, const COB_tt_NavSilPoint_& sp) {
  const COB_tt_NavWall_* wall = COB::NavWallGet(layer, sp.u16_Wall);
  if (wall->u16_VertNb == 0 || wall->pst_Verts == nullptr) return {};
  const COB_tt_Vector3& a = wall->pst_Verts[sp.u16_Segment % wall->u16_VertNb];
  // The modulo closes the wall: on four vertices, segment 3 runs from vertex 3 back to vertex 0.
  const COB_tt_Vector3& b = wall->pst_Verts[(sp.u16_Segment + 1u) % wall->u16_VertNb];
  const f64 f = sp.f32_Fraction < 0.0f ? 0.0 : sp.f32_Fraction > 1.0f ? 1.0 : sp.f32_Fraction;
  // The differences are taken on 64 bits so that far apart vertices cannot overflow. From x = 100
  // to x = 205 at fraction 0.5 the sum is 152.5, stored as 152.
  return {static_cast<i32>(a.i32_X + (i64{b.i32_X} - a.i32_X) * f), static_cast<i32>(a.i32_Y + (i64{b.i32_Y} - a.i32_Y) * f),
          static_cast<f32>(a.f32_Z + (b.f32_Z - a.f32_Z) * f)};
}

// 1 when the segment o -> p crosses or touches the segment a -> b, a touch
// at p not counted.
u32 NavNodes_b_Crosses(const COB_tt_Vector3& o, const COB_tt_Vector3& p, const COB_tt_Vector3& a,
                       const COB_tt_Vector3& b) {
  const i64 d1 = NavNodes_Cross(a, b, o), d2 = NavNodes_Cross(a, b, p);
  const i64 d3 = NavNodes_Cross(o, p, a), d4 = NavNodes_Cross(o, p, b);
  if (d2 == 0) return 0;  // p lies on the edge's line: a touch at p
  if (d1 == 0 && d3 == 0 && d4 == 0) return 0;
  // Each segment must have its ends on opposite sides of the other's line, or on it. For o =
  // (0,0), p = (4,0), a = (2,-1), b = (2,1) the signs are 1, -1, -1, 1, so both products are
  // negative and the result is 1. With p = (2,0), d2 is 0 and the test has already ended with 0.
  return d1 * d2 <= 0 && d3 * d4 <= 0 ? 1u : 0u;
}

// 1 when the node index names a slot of the layer that holds a node.
bool NavNodes_b_Live(const COB_tt_Layer* layer, u16 node) {
  if (node < layer->u16_StaticNodeNb) return true;
  const u32 slot = u32{node} - layer->u16_StaticNodeNb;
  // The flag is read only after the slot is known to lie inside the table, so any u16 may be
  // passed, also one whose slot has been freed.
  return slot < layer->u16_DynNodeCap && (layer->pst_DynNodes[slot].u32_Flags & COB_kNavNodeInvalid) == 0;
}

}  // namespace

// ---- The dynamic table.

u16 COB::NavNodeAdd(COB_tt_Layer* layer, COB_tt_Vector3* position, u32 element, u32 triangle, u16 wall, u16 corner,
                    u32 flags, MDF* owner, u16 extraSeen) {
  // Slots come from a free chain headed by u16_DynNodeFree. The table grows only when that chain
  // is empty, by 100 slots or by whatever the u16 index range still allows.
  if (layer->u16_DynNodeFree == COB_kNavNone) {
    const u16 first = layer->u16_DynNodeCap;
    const u32 step = std::min<u32>(100, NavNodes_u32_DynRoom(layer));
    if (step == 0 || COB_b_NavGrow(&layer->pst_DynNodes, first, &layer->u16_DynNodeCap, step, "the dynamic nodes") == 0) {
      if (step == 0) CFG_Report("[COB]ERR0009: navigation: the dynamic nodes cannot grow: addition refused\n");
      return COB_kNavNone;
    }
    // Nodes with COB_kNavNodeOwnPos point into the table itself, so their pointers would still aim
    // at the old storage if this were left out.
    NavNodes_Repoint(layer);
    for (u32 i = first; i < layer->u16_DynNodeCap; ++i) {
      COB_tt_NavNode_& n = layer->pst_DynNodes[i];
      n = COB_tt_NavNode_{};
      n.u32_Flags = COB_kNavNodeInvalid;
      // A free slot has no triangle, so the field holds the next free slot instead. When the table
      // grows from 0 to 100, slot 0 names 1, slot 1 names 2, and slot 99 holds the end mark.
      n.u32_Triangle = i + 1u < layer->u16_DynNodeCap ? i + 1u : COB_kNavNoTriangle;
    }
    layer->u16_DynNodeFree = first;
  }
  const u16 slot = layer->u16_DynNodeFree;
  COB_tt_NavNode_& node = layer->pst_DynNodes[slot];
  // The chain link has to be read before the slot is reset below, since the reset wipes it.
  const u32 next = node.u32_Triangle;
  layer->u16_DynNodeFree = next == COB_kNavNoTriangle ? COB_kNavNone : static_cast<u16>(next);
  node = COB_tt_NavNode_{};
  node.po_Owner = owner;
  node.u32_Triangle = triangle == COB_kNavNoTriangle ? COB_kNavNoTriangle : COB_u32_NavTriId(element & 0xFF, triangle);
  // Without COB_kNavNodeOwnPos the node only borrows this pointer, so the caller's position must
  // live as long as the node. With the flag the value is copied below, and a null position becomes
  // a default one.
  node.pst_Pos = position;
  node.u32_Flags = flags;
  node.u16_Wall = wall;
  node.u16_Corner = corner;
  if ((flags & COB_kNavNodeOwnPos) != 0) {
    node.st_OwnPos = position != nullptr ? *position : COB_tt_Vector3{};
    node.pst_Pos = &node.st_OwnPos;
  }
  ++layer->u16_DynNodeNb;
  // The public index includes the static node count, so the count must stay the same for as long
  // as the dynamic indices are in use.
  const u16 index = static_cast<u16>(slot + layer->u16_StaticNodeNb);
  if ((flags & COB_kNavNodeLinkAll) != 0 && node.pst_Pos != nullptr) {
    // Linked to the nodes that see it, where no wall stands between.
    NavBuildSeenNodeList(layer, &node, node.pst_Pos);
    // The extra node skips the zone and silhouette tests that the listed nodes have passed, but it
    // still has to pass the ray cast below.
    if (extraSeen != COB_kNavNone && NavNodes_b_Live(layer, extraSeen)) mau16_Seen_Node.push_back(extraSeen);
    // The list is copied because mau16_Seen_Node is shared scratch storage, which a call inside
    // the loop could refill while it is being walked.
    const std::vector<u16> seen = mau16_Seen_Node;
    // A path start takes precedence when both path flags are set.
    u32 rayFlags = (flags & COB_kNavNodePathStart) != 0 ? 33u : (flags & COB_kNavNodePathEnd) != 0 ? 32u : 128u;
    rayFlags |= flags & COB_kNavNodeTemporary;
    for (u16 m : seen) {
      const COB_tt_NavNode_* other = NavNodeGet(layer, m);
      // The list builder already leaves out the asking node, but extraSeen may name it, so a link
      // from the node to itself is ruled out here.
      if (other->pst_Pos == nullptr || m == index) continue;
      // rayFlags carries over from one pass to the next, so bit 0x2 must be put right for each
      // node: cleared for a temporary or queued one, set for the rest.
      if ((other->u32_Flags & (COB_kNavNodeTemporary | COB_kNavNodeQueued)) != 0)
        rayFlags &= ~0x2u;
      else
        rayFlags |= 0x2u;
      const COB_tt_NavNode_& self = layer->pst_DynNodes[slot];
      // A nonzero result means something stands in the way, and the pair gets no link.
      if (NavWallRayCast(layer, self.pst_Pos, self.u32_Triangle, wall, corner, other->pst_Pos, other->u32_Triangle,
                         other->u16_Wall, other->u16_Corner, COB_kNavNone, COB_kNavNone, rayFlags) != 0)
        continue;
      u32 linkFlags = (flags & COB_kNavNodeTemporary) != 0 ? COB_kNavLinkTemporary : 0u;
      // The link records on which side of the far node's corner the new node lies; only zone 2
      // sets the flag.
      if (other->u16_Wall != COB_kNavNone && NavNodes_u32_Zone(layer, other, *self.pst_Pos) == 2)
        linkFlags |= COB_kNavLinkSideAt1;
      NavLinkAdd(layer, index, m, linkFlags, 0, 0.0f, nullptr);
    }
  }
  if ((flags & COB_kNavNodeOwnPos) != 0) NavNodeBuildSilhouette(layer, index);
  return index;
}

// Static nodes and slots already freed are left untouched. The link loop compares i with the
// current count again on every pass, because removing one link may shorten the list by more than
// one.
void COB::NavNodeDel(COB_tt_Layer* layer, u16 index) {
  if (index < layer->u16_StaticNodeNb || !NavNodes_b_Live(layer, index)) return;
  const u16 slot = static_cast<u16>(index - layer->u16_StaticNodeNb);
  COB_tt_NavNode_& node = layer->pst_DynNodes[slot];
  // Its links go first, from the last to the first (all are dynamic).
  for (u16 i = node.u16_LinkNb; i-- > 0;)
    if (i < node.u16_LinkNb) NavLinkDel(layer, node.pu16_Links[i]);
  // The quadtree and queue entries must go while the slot still holds the node: the queued flag is
  // read from it, and a leftover entry would later name whichever node takes over this index.
  Q3NavNodeDel(mpst_Q3.get(), layer, index);
  if ((node.u32_Flags & COB_kNavNodeQueued) != 0) NavNodeBufferDel(layer, index);
  node = COB_tt_NavNode_{};
  // The slot becomes the new head of the free chain. If the head was 7 and slot 3 is freed, slot 3
  // names 7, the head becomes 3, and the next addition reuses slot 3. An empty chain is translated
  // into the end mark of the wider field.
  node.u32_Triangle = layer->u16_DynNodeFree == COB_kNavNone ? COB_kNavNoTriangle : layer->u16_DynNodeFree;
  node.u32_Flags = COB_kNavNodeInvalid;
  layer->u16_DynNodeFree = slot;
  --layer->u16_DynNodeNb;
}

void COB::NavNodeDynDel(COB_tt_Layer* layer) {
  // Going through NavNodeDel takes each node out of its links, the quadtree and the queue before
  // the table is released. The walk ends early once no node is left.
  for (u16 slot = 0; slot < layer->u16_DynNodeCap && layer->u16_DynNodeNb > 0; ++slot)
    NavNodeDel(layer, static_cast<u16>(slot + layer->u16_StaticNodeNb));
  layer->pst_DynNodes.reset();
  layer->u16_DynNodeNb = layer->u16_DynNodeCap = 0;
  layer->u16_DynNodeFree = COB_kNavNone;
}

void COB::NavNodeStaticDel(COB_tt_Layer* layer) {
  // Out of the quadtree with their silhouettes.
  for (u16 i = 0; i < layer->u16_StaticNodeNb; ++i) Q3NavNodeDel(mpst_Q3.get(), layer, i);
  layer->pst_StaticNodes.reset();
  // Clearing the static count shifts the numbering of the dynamic nodes, so dynamic indices
  // obtained earlier no longer name the same slots.
  layer->u16_StaticNodeNb = layer->u16_StaticNodeCap = 0;
}

// ---- External nodes.

u16 COB::NavNodeExternalAdd(COB_tt_Layer* layer, const MTH_tt_Vector3* worldPosition, f32 probe, MDF* owner) {
  if (layer->u16_ExtNodeFree == COB_kNavNone) {
    const u16 first = layer->u16_ExtNodeCap;
    if (COB_b_NavGrow(&layer->pst_ExtNodes, first, &layer->u16_ExtNodeCap, 5, "the external nodes") == 0)
      return COB_kNavNone;
    for (u32 i = first; i < layer->u16_ExtNodeCap; ++i) {
      layer->pst_ExtNodes[i] = COB_tt_NavExtNode_{};
      layer->pst_ExtNodes[i].u16_NextFree = i + 1u < layer->u16_ExtNodeCap ? static_cast<u16>(i + 1) : COB_kNavNone;
    }
    layer->u16_ExtNodeFree = first;
  }
  const u16 slot = layer->u16_ExtNodeFree;
  COB_tt_NavExtNode_& ext = layer->pst_ExtNodes[slot];
  layer->u16_ExtNodeFree = ext.u16_NextFree;
  ext = COB_tt_NavExtNode_{};
  ext.st_WorldPos = *worldPosition;
  // The owner also marks the slot as used: the layer-wide update and invalidation pass over slots
  // whose owner is null.
  ext.po_Owner = owner;
  ext.f32_Probe = probe;
  ++layer->u16_ExtNodeNb;
  NavNodeExternalUpdate(layer, slot);
  // The caller gets the external slot, not a node index. The slot stays the same when an update
  // replaces the node, and it is returned even if no ground was found and no node exists yet.
  return slot;
}

void COB::NavNodeExternalUpdate(COB_tt_Layer* layer, u16 slot) {
  if (slot >= layer->u16_ExtNodeCap) return;
  COB_tt_NavExtNode_& ext = layer->pst_ExtNodes[slot];
  if (ext.u16_Node != COB_kNavNone) NavNodeDel(layer, ext.u16_Node);  // placed again, not twice
  ext.u16_Node = COB_kNavNone;
  // The world position is what is kept, so each update works out the local position afresh from
  // the owner object's current matrix. Without an owner object, world and local are the same.
  MTH_tt_Vector3 local = ext.st_WorldPos;
  if (OBJ* owner = po_GetOwnerObject(); owner != nullptr) {
    owner->HieValidate(1, 1);
    const MTH_tt_TrMatrix inverse = MTH_TrMatrixInverse(owner->mpst_GlobalMatrix);
    MTH_TrMatrixVertex3Transform(&local, &inverse, &ext.st_WorldPos);
  }
  COB_tt_Vector3 pos = COB_t_NavCentimetres(local);
  NavPonderationSet(layer, 1);  // the layer's ground, unit weights
  const u32 tri = NAV_u32_TriUnder(this, pos, ext.f32_Probe);
  // With no triangle under the position the slot keeps its data but has no node, and a later
  // update tries again.
  if (tri == COB_kNavNoTriangle) return;
  // pos is a local variable, so COB_kNavNodeOwnPos is required here: it makes the node keep a copy
  // instead of a pointer that dies with this call.
  ext.u16_Node = NavNodeAdd(layer, &pos, COB_u32_NavTriElement(tri), COB_u32_NavTriIndex(tri), COB_kNavNone,
                            COB_kNavNone, COB_kNavNodeOwnPos | COB_kNavNodeLinkAll, ext.po_Owner, COB_kNavNone);
}

void COB::NavNodeExternalUpdate(COB_tt_Layer* layer) {
  for (u16 s = 0; s < layer->u16_ExtNodeCap; ++s)
    if (layer->pst_ExtNodes[s].po_Owner != nullptr) NavNodeExternalUpdate(layer, s);
}

// Only the nodes are removed. The stored world positions, owners and probes stay, so
// NavNodeExternalUpdate can place the nodes again.
void COB::NavNodeExternalInvalidate(COB_tt_Layer* layer) {
  for (u16 s = 0; s < layer->u16_ExtNodeCap; ++s) {
    COB_tt_NavExtNode_& ext = layer->pst_ExtNodes[s];
    if (ext.po_Owner == nullptr) continue;
    if (ext.u16_Node != COB_kNavNone) NavNodeDel(layer, ext.u16_Node);
    ext.u16_Node = COB_kNavNone;
  }
}

void COB::NavNodeExternalDel(COB_tt_Layer* layer) {
  // The nodes must go first, because their indices are known only from the slots released next.
  NavNodeExternalInvalidate(layer);
  layer->pst_ExtNodes.reset();
  layer->u16_ExtNodeNb = layer->u16_ExtNodeCap = 0;
  layer->u16_ExtNodeFree = COB_kNavNone;
}

// ---- The silhouette rebuild queue.

void COB::NavNodeBufferAdd(COB_tt_Layer* layer, u16 node) {
  if (!NavNodes_b_Live(layer, node)) return;
  u32& size = mu32_NavBufferedNode_fifo_size;
  // This also covers the first use, when both values are 0: the ring gets its 50 entries before
  // any modulo by its size is taken.
  if (mu32_NavBufferedNode_nb == size) {
    // Grows by 50; the queued entries move to the front in order.
    std::unique_ptr<COB_tt_NavBufferedNode_[]> grown(new (std::nothrow) COB_tt_NavBufferedNode_[size + 50]);
    if (grown == nullptr) {
      CFG_Report("[COB]ERR0009: navigation: the silhouette rebuild queue cannot grow: node %u not queued\n", node);
      return;
    }
    // For a full ring of 50 that starts at 30, entries 30 to 49 move to places 0 to 19 and entries
    // 0 to 29 to places 20 to 49. The new ring then starts at 0 and ends at 50.
    for (u32 i = 0; i < mu32_NavBufferedNode_nb; ++i)
      grown[i] = mpt_NavBufferedNode[(mu32_NavBufferedNode_start_index + i) % size];
    mpt_NavBufferedNode = std::move(grown);
    size += 50;
    mu32_NavBufferedNode_start_index = 0;
    mu32_NavBufferedNode_end_index = mu32_NavBufferedNode_nb;
  }
  // The flag is set only once there is room, so a node refused above is not marked as queued.
  NavNodeGet(layer, node)->u32_Flags |= COB_kNavNodeQueued;
  mpt_NavBufferedNode[mu32_NavBufferedNode_end_index] = {this, layer->u16_Id, node};
  mu32_NavBufferedNode_end_index = (mu32_NavBufferedNode_end_index + 1) % size;
  ++mu32_NavBufferedNode_nb;
}

void COB::NavNodeBufferDel(COB_tt_Layer* layer, u16 node) {
  const u32 size = mu32_NavBufferedNode_fifo_size;
  for (u32 i = 0; i < mu32_NavBufferedNode_nb; ++i) {
    COB_tt_NavBufferedNode_& e = mpt_NavBufferedNode[(mu32_NavBufferedNode_start_index + i) % size];
    if (e.po_Map != this || e.u16_Layer != layer->u16_Id || e.u16_Node != node) continue;
    // Adding size before subtracting keeps the unsigned index from wrapping: an end of 0 in a ring
    // of 50 steps back to 49.
    mu32_NavBufferedNode_end_index = (mu32_NavBufferedNode_end_index + size - 1) % size;
    // The last entry fills the gap, so the order is not kept: removing B from A B C D leaves A D
    // C.
    e = mpt_NavBufferedNode[mu32_NavBufferedNode_end_index];
    --mu32_NavBufferedNode_nb;
    NavNodeGet(layer, node)->u32_Flags &= ~COB_kNavNodeQueued;
    return;
  }
}

void COB::NavNodeBufferApply() {
  // At most four entries are taken per call, which spreads the rebuilding over several calls.
  // Dropped entries count towards the four.
  for (u32 k = 0; k < 4 && mu32_NavBufferedNode_nb > 0; ++k) {
    // The entry is copied and taken off the ring before the rebuild, so changes to the queue
    // during the rebuild cannot affect it.
    const COB_tt_NavBufferedNode_ e = mpt_NavBufferedNode[mu32_NavBufferedNode_start_index];
    mu32_NavBufferedNode_start_index = (mu32_NavBufferedNode_start_index + 1) % mu32_NavBufferedNode_fifo_size;
    --mu32_NavBufferedNode_nb;
    // An entry of a map that has gone, or of a layer or node no longer
    // there, is dropped.
    if (!b_IsLiveCOB(e.po_Map) || e.u16_Layer >= e.po_Map->mu16_NavLayerNb) continue;
    // The queued layer id serves as an index here, so a layer's u16_Id must equal its place in
    // mappst_NavLayers.
    COB_tt_Layer* layer = e.po_Map->mappst_NavLayers[e.u16_Layer].get();
    if (layer == nullptr || !NavNodes_b_Live(layer, e.u16_Node)) continue;
    NavPonderationSet(layer, 1);
    e.po_Map->NavNodeBuildSilhouette(layer, e.u16_Node);
  }
}

// ---- Zones, silhouette points, normals.

u32 COB::NavNodeInSilhouetteZone(COB_tt_Layer* layer, u16 node, const COB_tt_Vector3* position) {
  // The result is the zone, 0 to 2. A caller that needs the silhouette must subtract 1 from a
  // nonzero zone.
  return NavNodes_u32_Zone(layer, NavNodeGet(layer, node), *position);
}

// The position is inside when the straight line from the node to it crosses no tested segment of
// the silhouette. A node without points for that silhouette sees nothing, while one or two points
// set no limit.
u32 COB::NavNodeInSilhouetteZone(COB_tt_Layer* layer, u16 index, const COB_tt_Vector3* position, u16 silhouette) {
  const COB_tt_NavNode_* node = NavNodeGet(layer, index);
  const u16 count = silhouette < 2 ? node->au16_SilNb[silhouette] : 0;
  if (count == 0 || node->pst_Pos == nullptr) return 0;
  if (count <= 2) return 1;
  const COB_tt_NavSilPoint_* points = node->apst_Sil[silhouette].get();
  COB_tt_Vector3 before = NavNodes_SilPoint(layer, points[0]);
  // The last point takes no part: with five points the segments tested are 0-1, 1-2 and 2-3.
  for (u16 i = 1; i + 1 < count; ++i) {
    const COB_tt_Vector3 at = NavNodes_SilPoint(layer, points[i]);
    if (NavNodes_b_Crosses(*node->pst_Pos, *position, before, at) != 0) return 0;
    before = at;
  }
  return 1;
}

void COB::NavNodeSilhouettePosGet(COB_tt_Layer* layer, u16 node, u16 point, u16 silhouette, COB_tt_Vector3* out) {
  const COB_tt_NavNode_* n = NavNodeGet(layer, node);
  // An invalid silhouette or point leaves *out as it was, so the caller has to preset it if it
  // must tell the difference.
  if (silhouette >= 2 || point >= n->au16_SilNb[silhouette]) return;
  *out = NavNodes_SilPoint(layer, n->apst_Sil[silhouette][point]);
}

// This interpolates in metres and so keeps the fractions that the centimetre form cuts off. On a
// wall without vertices it leaves *out alone, where the other form writes a default point.
void COB::NavNodeSilhouettePosGet(COB_tt_Layer* layer, u16 node, u16 point, u16 silhouette, MTH_tt_Vector3* out) {
  const COB_tt_NavNode_* n = NavNodeGet(layer, node);
  if (silhouette >= 2 || point >= n->au16_SilNb[silhouette]) return;
  const COB_tt_NavSilPoint_& sp = n->apst_Sil[silhouette][point];
  const COB_tt_NavWall_* wall = NavWallGet(layer, sp.u16_Wall);
  if (wall->u16_VertNb == 0 || wall->pst_Verts == nullptr) return;
  const MTH_tt_Vector3 a = COB_t_NavMetres(wall->pst_Verts[sp.u16_Segment % wall->u16_VertNb]);
  const MTH_tt_Vector3 b = COB_t_NavMetres(wall->pst_Verts[(sp.u16_Segment + 1u) % wall->u16_VertNb]);
  const f32 f = sp.f32_Fraction < 0.0f ? 0.0f : sp.f32_Fraction > 1.0f ? 1.0f : sp.f32_Fraction;
  *out = {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
}

void COB::NavNodeNormalsGet(COB_tt_Layer* layer, u16 index, MTH_tt_Vector3* before, MTH_tt_Vector3* after) {
  const COB_tt_NavNode_* node = NavNodeGet(layer, index);
  // Both normals stay unchanged for a node on no wall, so the caller must set them beforehand or
  // check the wall itself.
  if (node->u16_Wall == COB_kNavNone) return;
  const COB_tt_NavWall_* wall = NavWallGet(layer, node->u16_Wall);
  if (wall->u16_VertNb < 2 || wall->pst_Verts == nullptr) return;
  NavWallPreviousNormalGet(wall, static_cast<u16>(node->u16_Corner % wall->u16_VertNb), before);
  NavWallNormalGet(wall, static_cast<u16>(node->u16_Corner % wall->u16_VertNb), after);
}

// ---- Seen and reachable nodes.

void COB::NavBuildSeenNodeList(COB_tt_Layer* layer, const COB_tt_NavNode_* node, const COB_tt_Vector3* position) {
  // The result stays in the shared list only until the next build, so callers that go on working
  // with it take a copy.
  mau16_Seen_Node.clear();
  // The asking node sees m when it stands on no wall, or m lies in its
  // corner zone.
  const auto inNodeZone = [&](const COB_tt_NavNode_* m) {
    return node == nullptr || node->u16_Wall == COB_kNavNone || m->pst_Pos == nullptr ||
           NavNodes_u32_Zone(layer, node, *m->pst_Pos) != 0;
  };
  const auto add = [](u16 m) {
    // A node can turn up both in the quadtree box and in the queue; the search keeps it from being
    // listed twice.
    if (std::find(mau16_Seen_Node.begin(), mau16_Seen_Node.end(), m) == mau16_Seen_Node.end())
      mau16_Seen_Node.push_back(m);
  };
  if (mpst_Q3 != nullptr && mpst_Q3->pst_Root != nullptr) {
    const MTH_tt_Vector3 p = COB_t_NavMetres(*position);
    // Only the box that contains the position is searched, so a node is found here only if it has
    // an entry in that box.
    const COB_tt_Q3box_* box = NavRecursiveQ3BoxGet(mpst_Q3.get(), mpst_Q3->pst_Root.get(), &p);
    for (u16 i = 0; box != nullptr && i < box->u16_EntryNb; ++i) {
      const COB_tt_Q3Entry_& e = box->pst_Entries[i];
      // The quadtree is shared by the map's layers, so entries of other layers have to be filtered
      // out.
      if (e.u16_Layer != layer->u16_Id || !NavNodes_b_Live(layer, e.u16_Node)) continue;
      const COB_tt_NavNode_* m = NavNodeGet(layer, e.u16_Node);
      if (m == node) continue;
      // A node with its own position always uses silhouette 0, hence the fixed zone 1. For the
      // others the corner zone picks the silhouette, and zone - 1 is its index below.
      const u32 zone = (m->u32_Flags & COB_kNavNodeOwnPos) != 0 ? 1u : NavNodes_u32_Zone(layer, m, *position);
      if (zone == 0 || !inNodeZone(m)) continue;
      if (NavNodeInSilhouetteZone(layer, e.u16_Node, position, static_cast<u16>(zone - 1)) != 0) add(e.u16_Node);
    }
  }
  // Queued nodes: their silhouettes may be stale.
  for (u32 i = 0; i < mu32_NavBufferedNode_nb; ++i) {
    const COB_tt_NavBufferedNode_& e =
        mpt_NavBufferedNode[(mu32_NavBufferedNode_start_index + i) % mu32_NavBufferedNode_fifo_size];
    if (e.po_Map != this || e.u16_Layer != layer->u16_Id || !NavNodes_b_Live(layer, e.u16_Node)) continue;
    const COB_tt_NavNode_* m = NavNodeGet(layer, e.u16_Node);
    if (m == node) continue;
    const bool zone = (m->u32_Flags & COB_kNavNodeOwnPos) != 0 || NavNodes_u32_Zone(layer, m, *position) != 0;
    // Queued nodes are listed on the zone tests alone, so the list may hold nodes that are really
    // hidden; the callers' ray casts sort those out.
    if (zone && inNodeZone(m)) add(e.u16_Node);
  }
}

// The position is in metres and out must have room for max indices. Without an asking node no
// corner zone narrows the list.
u32 COB::NavBuildReachableNodeList(COB_tt_Layer* layer, u32 triangleId, MTH_tt_Vector3 position, u32 max, u32* out) {
  const COB_tt_Vector3 pos = COB_t_NavCentimetres(position);
  NavBuildSeenNodeList(layer, nullptr, &pos);
  const std::vector<u16> seen = mau16_Seen_Node;  // the casts below reuse the scratch lists
  u32 written = 0;
  for (u16 m : seen) {
    // The limit cuts in list order, not by distance, so a low max does not pick the nearest nodes.
    if (written >= max) break;
    const COB_tt_NavNode_* node = NavNodeGet(layer, m);
    if (node->pst_Pos == nullptr) continue;
    // The two values differ only in bit 0x2, which is cleared for queued nodes just as in
    // NavNodeAdd, since their silhouettes have not been tested.
    const u32 flags = (node->u32_Flags & COB_kNavNodeQueued) != 0 ? 0x3Du : 0x3Fu;
    if (NavWallRayCast(layer, &pos, triangleId, COB_kNavNone, COB_kNavNone, node->pst_Pos, node->u32_Triangle,
                       node->u16_Wall, node->u16_Corner, COB_kNavNone, COB_kNavNone, flags) == 0)
      out[written++] = m;
  }
  return written;
}
