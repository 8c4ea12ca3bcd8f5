// Navigation links of collision maps: links made from the last wall ray
// cast (static, dynamic, special), their deletion, crossability and cost,
// the external links scripts place between external nodes, and the test of
// a wall against a link.

#include <cmath>

#include "modifiers/navigation/nav_internal.h"
#include "visual/k3d_geometric.h"

namespace {

// Links are named by u16 indices, static first: the two tables together
// hold at most 0xFFFF entries.
u32 NavLinks_u32_Room(const COB_tt_Layer* layer) {
  // Capacities count here, not live entries, so an index made of u16_StaticLinkNb plus a slot
  // still fits a u16 when both tables are full. With 500 static and 250 dynamic entries, 65535 -
  // 750 = 64785 remain.
  return 0xFFFFu - layer->u16_StaticLinkCap - layer->u16_DynLinkCap;
}

f32 NavLinks_f32_Distance(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) {
  const f32 dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Appends a link to a node's link list (grown by 10).
u32 NavLinks_b_NodeListAdd(COB_tt_NavNode_* node, u16 link) {
  if (node->u16_LinkNb == node->u16_LinkCap &&
      COB_b_NavGrow(&node->pu16_Links, node->u16_LinkNb, &node->u16_LinkCap, 10, "a node's link list") == 0)
    return 0;
  node->pu16_Links[node->u16_LinkNb++] = link;
  return 1;
}

// Takes a link out of a node's list, keeping the order of the others.
void NavLinks_NodeListDel(COB_tt_NavNode_* node, u16 link) {
  for (u16 i = 0; i < node->u16_LinkNb; ++i) {
    if (node->pu16_Links[i] != link) continue;
    // The tail moves one place left: taking 7 out of {4, 7, 9} leaves {4, 9}. The destination
    // starts before the source, so the overlapping copy is sound.
    std::copy(node->pu16_Links.get() + i + 1, node->pu16_Links.get() + node->u16_LinkNb, node->pu16_Links.get() + i);
    --node->u16_LinkNb;
    return;
  }
}

// A node index that names a node of the layer (a live dynamic slot).
bool NavLinks_b_NodeLive(const COB_tt_Layer* layer, u16 node) {
  if (node < layer->u16_StaticNodeNb) return true;
  // Dynamic nodes are numbered after the static ones: with 40 static nodes, index 43 is slot 3. An
  // index past the dynamic table fails the capacity test before the slot is read.
  const u32 slot = u32{node} - layer->u16_StaticNodeNb;
  return slot < layer->u16_DynNodeCap && (layer->pst_DynNodes[slot].u32_Flags & COB_kNavNodeInvalid) == 0;
}

// A link index that names a live link.
bool NavLinks_b_Live(const COB_tt_Layer* layer, u16 link) {
  if (link < layer->u16_StaticLinkNb) return true;
  // Same numbering as the nodes. The offset is the static link count, not its capacity, so a
  // dynamic link's index holds only while u16_StaticLinkNb stays the same.
  const u32 slot = u32{link} - layer->u16_StaticLinkNb;
  return slot < layer->u16_DynLinkCap && (layer->pst_DynLinks[slot].u32_Flags & COB_kNavLinkFree) == 0;
}

// Both end nodes' link lists take the link; 0 (neither changed) when one
// cannot grow.
u32 NavLinks_b_EnterInNodes(COB_tt_Layer* layer, u16 link, u16 node0, u16 node1) {
  COB_tt_NavNode_* a = COB::NavNodeGet(layer, node0);
  if (NavLinks_b_NodeListAdd(a, link) == 0) return 0;
  // When the second list cannot grow, the entry just made in the first is taken back, so a node
  // never lists a link that its other end lacks.
  if (NavLinks_b_NodeListAdd(COB::NavNodeGet(layer, node1), link) == 0) {
    NavLinks_NodeListDel(a, link);
    return 0;
  }
  return 1;
}

// The weight of a triangle's ground material in the search parameters (1
// for an id past the table).
f32 NavLinks_f32_Weight(const K3D_geometric* mesh, u32 id) {
  if (mesh == nullptr) return 1.0f;
  const u16 material = mesh->GMatID(0, COB_u32_NavTriElement(id), COB_u32_NavTriIndex(id));
  return material < 256 ? COB::mt_NavSearchParam.af32_MaterialWeights[material] : 1.0f;
}

// The sum of the bit weights of the set bits of a filter word that meets
// the bit-weight mask (0 when it does not).
f32 NavLinks_f32_BitWeights(u32 bits) {
  const COB_tt_NavSearchParam_& p = COB::mt_NavSearchParam;
  // The mask only decides whether the word counts at all. Once one bit meets it, the weights of
  // all set bits are summed, including bits outside the mask: with mask 0x1, bits 0x3 add weights
  // 0 and 1, while bits 0x2 give 0.
  if ((bits & p.u32_BitWeightMask) == 0) return 0.0f;
  f32 sum = 0.0f;
  for (u32 j = 0; j < 32; ++j)
    if ((bits & (1u << j)) != 0) sum += p.af32_BitWeights[j];
  return sum;
}

}  // namespace

// ---- Making links.

namespace {

// Fills a link (already holding its nodes and flags, at index `index`) from
// the last ray cast: cutting walls, crossed triangles and their crossing
// points, length; then enters it in both nodes' lists. 0 when a list or a
// block could not be had (the link is then left for the caller to undo).
u32 NavLinks_b_FromCast(COB_tt_Layer* layer, u16 index) {
  COB_tt_NavLink_* link = COB::NavLinkGet(layer, index);
  for (u16 wall : COB::mau16_Ray_Wall_ID)
    if (COB::NavCutterAdd(layer, wall, index) == 0) return 0;
  // Clamped because the count is stored in the u16 u16_TriNb.
  const u32 k = static_cast<u32>(std::min<size_t>(COB::mau32_Ray_Tri.size(), 0xFFFF));
  link = COB::NavLinkGet(layer, index);
  if (k > 0) {
    link->pu32_Tris.reset(new (std::nothrow) u32[k]);
    // A path over k triangles crosses k - 1 edges, so a link inside a single triangle has no
    // crossing block.
    if (k > 1) link->pst_Crossings.reset(new (std::nothrow) MTH_tt_Vector3[k - 1]);
    if (link->pu32_Tris == nullptr || (k > 1 && link->pst_Crossings == nullptr)) {
      CFG_Report("[COB]ERR0009: navigation: no memory for a link over %u triangles: link refused\n", k);
      return 0;
    }
  }
  // Set only once the blocks exist: NavLinks_Unhook reads pu32_Tris up to this count, so a failed
  // allocation must not leave a count behind.
  link->u16_TriNb = static_cast<u16>(k);
  for (u32 i = 0; i < k; ++i) link->pu32_Tris[i] = COB::mau32_Ray_Tri[i];
  // Entry 0 of the recorded positions is the start of the walk, not a crossing, hence the shift by
  // one: position 1, where triangle 1 was entered, becomes crossing 0.
  for (u32 i = 1; i < k && i < COB::mat_Ray_Edge_Pos.size(); ++i) link->pst_Crossings[i - 1] = COB::mat_Ray_Edge_Pos[i];
  // Length along the ground, node 0 through the crossing points to node 1.
  const COB_tt_NavNode_* n0 = COB::NavNodeGet(layer, link->au16_Node[0]);
  const COB_tt_NavNode_* n1 = COB::NavNodeGet(layer, link->au16_Node[1]);
  MTH_tt_Vector3 at = n0->pst_Pos != nullptr ? COB_t_NavMetres(*n0->pst_Pos) : MTH_tt_Vector3{};
  f32 length = 0.0f;
  // With three triangles this adds node 0 to crossing 0 and crossing 0 to crossing 1; the stretch
  // from crossing 1 to node 1 is added after the loop.
  for (u32 i = 0; i + 1 < k; ++i) {
    length += NavLinks_f32_Distance(at, link->pst_Crossings[i]);
    at = link->pst_Crossings[i];
  }
  if (n1->pst_Pos != nullptr) length += NavLinks_f32_Distance(at, COB_t_NavMetres(*n1->pst_Pos));
  link->f32_Length = length;
  for (u32 i = 0; i < k; ++i) {
    const u32 id = link->pu32_Tris[i];
    if (COB::TriangleNavLinkAdd(layer, COB_u32_NavTriElement(id), COB_u32_NavTriIndex(id), index) == 0) {
      // The count is cut to the triangles that already list the link, so that undoing touches no
      // others. A failure at i = 2 leaves 2, and triangles 0 and 1 are cleaned.
      link->u16_TriNb = static_cast<u16>(i);
      return 0;
    }
  }
  // The nodes come last, so a failure in any step above leaves their lists as they were.
  return NavLinks_b_EnterInNodes(layer, index, link->au16_Node[0], link->au16_Node[1]);
}

// Takes a link out of every list that names it and frees its blocks.
void NavLinks_Unhook(COB_tt_Layer* layer, u16 index) {
  COB_tt_NavLink_* link = COB::NavLinkGet(layer, index);
  // The liveness test matters because a dynamic node can go before its links: NavLayer_DropDynamic
  // deletes the dynamic nodes first. The list of a freed slot must not be touched.
  for (u16 i = 0; i < 2; ++i)
    if (link->au16_Node[i] != COB_kNavNone && NavLinks_b_NodeLive(layer, link->au16_Node[i]))
      NavLinks_NodeListDel(COB::NavNodeGet(layer, link->au16_Node[i]), index);
  // The loop that follows takes the last cutter each time and relies on NavCutterDel to lower
  // u16_CutNb; without that it would not end.
  link->au16_Node[0] = link->au16_Node[1] = COB_kNavNone;
  while (link->u16_CutNb > 0) COB::NavCutterDel(layer, link->pu16_Cutters[link->u16_CutNb - 1], index);
  for (u16 i = 0; i < link->u16_TriNb; ++i) {
    const u32 id = link->pu32_Tris[i];
    COB::TriangleNavLinkDel(layer, COB_u32_NavTriElement(id), COB_u32_NavTriIndex(id), index);
  }
  // The blocks are freed only after the loops above, which read them to find the lists that name
  // this link.
  link->pu32_Tris.reset();
  link->pst_Crossings.reset();
  link->u16_TriNb = 0;
  link->pu16_Cutters.reset();
  link->u16_CutCap = 0;
}

}  // namespace

// The link is filled from the results of the last ray cast, so the caller must cast between these
// two nodes just before, as NavBuildVisibilityGraph does. The three unnamed parameters have no
// effect on a static link.
u16 COB::NavLinkStaticAdd(COB_tt_Layer* layer, u16 node0, u16 node1, u32 flags, u32, f32, MDF*) {
  if (layer->u16_StaticLinkNb == layer->u16_StaticLinkCap) {
    // Near the index limit the table grows by what is left: with room for 120 entries the step is
    // 120, not 500.
    const u32 step = std::min<u32>(500, NavLinks_u32_Room(layer));
    if (step == 0) {
      CFG_Report("[COB]ERR0009: navigation: the static links cannot grow: link refused\n");
      return COB_kNavNone;
    }
    if (COB_b_NavGrow(&layer->pst_StaticLinks, layer->u16_StaticLinkNb, &layer->u16_StaticLinkCap, step,
                      "the static links") == 0)
      return COB_kNavNone;
  }
  // Raising this count shifts the index of every dynamic link, since those are numbered after the
  // static ones. NavLayerBuild therefore drops the dynamic links before it rebuilds the static
  // ones.
  const u16 index = layer->u16_StaticLinkNb++;
  COB_tt_NavLink_& link = layer->pst_StaticLinks[index];
  link = COB_tt_NavLink_{};
  link.au16_Node[0] = node0;
  link.au16_Node[1] = node1;
  link.u32_Flags = flags;
  if (NavLinks_b_FromCast(layer, index) == 0) {
    // Only the last static link can be taken back.
    NavLinks_Unhook(layer, index);
    layer->pst_StaticLinks[index] = COB_tt_NavLink_{};
    // Lowered after unhooking: once the count drops, this same index stands for dynamic slot 0.
    --layer->u16_StaticLinkNb;
    return COB_kNavNone;
  }
  return index;
}

// Two kinds of link are made here. A special link takes its length, filter bits and owner from the
// arguments and crosses no recorded triangles or walls. Any other link is filled from the last ray
// cast, which must have run between these two nodes, and ignores those three arguments.
u16 COB::NavLinkAdd(COB_tt_Layer* layer, u16 node0, u16 node1, u32 flags, u32 filterBits, f32 length, MDF* owner) {
  if (!NavLinks_b_NodeLive(layer, node0) || !NavLinks_b_NodeLive(layer, node1)) return COB_kNavNone;
  if (layer->u16_DynLinkFree == COB_kNavNone) {
    const u16 first = layer->u16_DynLinkCap;
    const u32 step = std::min<u32>(250, NavLinks_u32_Room(layer));
    if (step == 0) {
      CFG_Report("[COB]ERR0009: navigation: the dynamic links cannot grow: link refused\n");
      return COB_kNavNone;
    }
    if (COB_b_NavGrow(&layer->pst_DynLinks, first, &layer->u16_DynLinkCap, step, "the dynamic links") == 0)
      return COB_kNavNone;
    // Free slots are chained through u16_TriNb, which holds the next free slot while
    // COB_kNavLinkFree is set. A first growth by 250 gives 0 to 1, 1 to 2 and so on, with slot 249
    // ending the chain. Growth happens only when the old chain is empty, so there is nothing to
    // join.
    for (u32 i = first; i < layer->u16_DynLinkCap; ++i) {
      COB_tt_NavLink_& l = layer->pst_DynLinks[i];
      l = COB_tt_NavLink_{};
      l.u32_Flags = COB_kNavLinkFree;
      l.u16_TriNb = i + 1u < layer->u16_DynLinkCap ? static_cast<u16>(i + 1) : COB_kNavNone;
    }
    layer->u16_DynLinkFree = first;
  }
  const u16 slot = layer->u16_DynLinkFree;
  COB_tt_NavLink_& link = layer->pst_DynLinks[slot];
  // The next free slot must be read before the reset below wipes it.
  layer->u16_DynLinkFree = link.u16_TriNb;
  link = COB_tt_NavLink_{};
  link.au16_Node[0] = node0;
  link.au16_Node[1] = node1;
  link.u32_Flags = flags;
  // Counted before the link is filled, because a failure below goes through NavLinkDel, which
  // counts it down again.
  ++layer->u16_DynLinkNb;
  const u16 index = static_cast<u16>(slot + layer->u16_StaticLinkNb);
  u32 made = 1;
  if ((flags & COB_kNavLinkSpecial) != 0) {
    link.u32_FilterBits = filterBits;
    link.po_Owner = owner;
    link.f32_Length = length;
    made = NavLinks_b_EnterInNodes(layer, index, node0, node1);
  } else {
    made = NavLinks_b_FromCast(layer, index);
  }
  if (made == 0) {
    NavLinkDel(layer, index);
    return COB_kNavNone;
  }
  return index;
}

void COB::NavLinkDel(COB_tt_Layer* layer, u16 index) {
  // Static links and slots already free are left alone, so deleting the same dynamic index twice
  // does not corrupt the free chain.
  if (index < layer->u16_StaticLinkNb || !NavLinks_b_Live(layer, index)) return;
  NavLinks_Unhook(layer, index);
  const u16 slot = static_cast<u16>(index - layer->u16_StaticLinkNb);
  COB_tt_NavLink_& link = layer->pst_DynLinks[slot];
  link = COB_tt_NavLink_{};
  // The slot goes to the head of the free chain, so the next NavLinkAdd reuses its number. Whoever
  // keeps a link index must check that it still names the same link, as NavLinkExternalUpdate does
  // by comparing the end nodes.
  link.u16_TriNb = layer->u16_DynLinkFree;
  link.u32_Flags = COB_kNavLinkFree;
  layer->u16_DynLinkFree = slot;
  --layer->u16_DynLinkNb;
}

void COB::NavLinkStaticDel(COB_tt_Layer* layer) {
  // The links are not taken out of the lists that name them. NavLayerDestroy drops the walls,
  // nodes and triangle tables in the same run; calling this alone would leave stale indices there.
  layer->pst_StaticLinks.reset();
  layer->u16_StaticLinkNb = layer->u16_StaticLinkCap = 0;
}

void COB::NavLinkDynDel(COB_tt_Layer* layer) {
  // Links are deleted one by one because static nodes, walls and triangles may still list them.
  // The scan stops early once no live link remains.
  for (u16 slot = 0; slot < layer->u16_DynLinkCap && layer->u16_DynLinkNb > 0; ++slot)
    NavLinkDel(layer, static_cast<u16>(slot + layer->u16_StaticLinkNb));
  layer->pst_DynLinks.reset();
  layer->u16_DynLinkNb = layer->u16_DynLinkCap = 0;
  layer->u16_DynLinkFree = COB_kNavNone;
}

// ---- Crossability and cost.

u32 COB::NavWallCrossable(COB_tt_Layer* layer, u16 link, u16 index, u32 direction, u32 include, u32 exclude) {
  const COB_tt_NavWall_* wall = NavWallGet(layer, index);
  // The order of the tests decides: an impassable wall blocks even when it is inactive, while an
  // inactive one passes before its material, filters or direction are looked at.
  if ((wall->u32_Flags & COB_kNavWallImpassable) != 0) return 0;
  if ((wall->u32_Flags & COB_kNavWallInactive) != 0) return 1;
  if ((wall->u32_Flags & COB_kNavWallMaterial) != 0) {
    // A material wall blocks only while its material is forbidden in the current search
    // parameters. Material 37 is bit 5 of word 1. An id outside 0 to 255 passes.
    const i32 m = wall->i16_Material;
    return m >= 0 && m < 256 && (mt_NavSearchParam.au32_ForbiddenMask[m / 32] & (1u << (m % 32))) != 0 ? 0u : 1u;
  }
  if ((wall->u32_Flags & COB_kNavWallDynamic) == 0 || index < layer->u16_StaticWallNb) return 1;
  const COB_tt_NavDynWall_& dyn = layer->pst_DynWalls[index - layer->u16_StaticWallNb];
  // An include filter with all bits set means no filter; otherwise the wall must share a bit with
  // it. With include 0x6, a wall with bits 0x4 goes on to the next test and one with 0x1 blocks.
  // One shared exclude bit blocks too.
  if (include != 0xFFFFFFFF && (include & dyn.u32_FilterBits) == 0) return 0;
  if ((exclude & dyn.u32_FilterBits) != 0) return 0;
  if ((wall->u32_Flags & COB_kNavWallOneWay) != 0 && NavLinks_b_Live(layer, link)) {
    const COB_tt_NavLink_* l = NavLinkGet(layer, link);
    // Bit 0x40 of the direction means travel from node 1 to node 0, so a and b are always start
    // and end of the move.
    const COB_tt_NavNode_* a = NavNodeGet(layer, l->au16_Node[(direction & 0x40) != 0 ? 1 : 0]);
    const COB_tt_NavNode_* b = NavNodeGet(layer, l->au16_Node[(direction & 0x40) != 0 ? 0 : 1]);
    if (a->pst_Pos != nullptr && b->pst_Pos != nullptr) {
      // The subtraction is done in 64 bits because the difference of two i32 coordinates can
      // overflow. Only the sign of the dot product is used, so the move needs no normalising.
      const MTH_tt_Vector3 move{static_cast<f32>(i64{b->pst_Pos->i32_X} - a->pst_Pos->i32_X),
                                static_cast<f32>(i64{b->pst_Pos->i32_Y} - a->pst_Pos->i32_Y),
                                b->pst_Pos->f32_Z - a->pst_Pos->f32_Z};
      // A move exactly along the wall gives 0 and passes. The direction is taken from the
      // transform stored when the wall was built.
      if (NAV_f32_OneWayDot(dyn.st_Build, move) < 0.0f) return 0;
    }
  }
  return 1;
}

u32 COB::NavLinkCrossable(COB_tt_Layer* layer, u16 index, u32 direction) {
  if (!NavLinks_b_Live(layer, index)) return 0;
  const COB_tt_NavLink_* link = NavLinkGet(layer, index);
  if ((link->u32_Flags & COB_kNavLinkNotCrossable) != 0) return 0;
  const u32 include = mt_NavSearchParam.au32_FilterBits[0], exclude = mt_NavSearchParam.au32_FilterBits[1];
  const auto forbidden = [this](u32 id) {
    return id != COB_kNavNoTriangle && b_NavZoneForbidden(COB_u32_NavTriElement(id), COB_u32_NavTriIndex(id)) != 0;
  };
  // A special link has no triangles or cutters to check, so its own filter bits and the ground
  // under its two end nodes decide.
  if ((link->u32_Flags & COB_kNavLinkSpecial) != 0) {
    if (include != 0xFFFFFFFF && (include & link->u32_FilterBits) == 0) return 0;
    if ((exclude & link->u32_FilterBits) != 0) return 0;
    for (u16 node : link->au16_Node)
      if (forbidden(NavNodeGet(layer, node)->u32_Triangle)) return 0;
    return 1;
  }
  // With bit 0x1 in the direction, only special links can be crossed.
  if ((direction & 0x1) != 0) return 0;
  for (u16 i = 0; i < link->u16_TriNb; ++i)
    if (forbidden(link->pu32_Tris[i])) return 0;
  for (u16 i = 0; i < link->u16_CutNb; ++i)
    if (NavWallCrossable(layer, index, link->pu16_Cutters[i], direction, include, exclude) == 0) return 0;
  return 1;
}

// Tells whether the last ray cast met no active wall that the link does not already have among its
// cutters. The test goes one way: walls {3, 8} against cutters {3, 5, 8} give 1, and {3, 9} gives
// 0 unless wall 9 is inactive. A cast that met no wall gives 1.
u32 COB::NavLinkCutSameWall(COB_tt_Layer* layer, u16 index) {
  const COB_tt_NavLink_* link = NavLinkGet(layer, index);
  for (u16 wall : mau16_Ray_Wall_ID) {
    if ((NavWallGet(layer, wall)->u32_Flags & COB_kNavWallInactive) != 0) continue;
    if (std::find(link->pu16_Cutters.get(), link->pu16_Cutters.get() + link->u16_CutNb, wall) ==
        link->pu16_Cutters.get() + link->u16_CutNb)
      return 0;
  }
  return 1;
}

f32 COB::NavLinkCostGet(COB_tt_Layer* layer, const COB_tt_NavLink_* link, u32 direction) {
  const COB_tt_NavSearchParam_& p = mt_NavSearchParam;
  if ((link->u32_Flags & COB_kNavLinkSpecial) != 0) return link->f32_Length + NavLinks_f32_BitWeights(link->u32_FilterBits);
  const COB_tt_NavNode_* n0 = NavNodeGet(layer, link->au16_Node[0]);
  const COB_tt_NavNode_* n1 = NavNodeGet(layer, link->au16_Node[1]);
  const MTH_tt_Vector3 p0 = n0->pst_Pos != nullptr ? COB_t_NavMetres(*n0->pst_Pos) : MTH_tt_Vector3{};
  const MTH_tt_Vector3 p1 = n1->pst_Pos != nullptr ? COB_t_NavMetres(*n1->pst_Pos) : MTH_tt_Vector3{};
  f32 cost = 0.0f;
  // Flag 0x8 asks for plain length, without material weights or zone costs. The wall and avoidance
  // charges below still apply.
  if ((p.u32_ShortWayFlag & 0x8) != 0 || link->u16_TriNb == 0) {
    cost = link->f32_Length;
  } else if (link->u16_TriNb == 1) {
    cost = link->f32_Length * NavLinks_f32_Weight(mpo_Mesh, link->pu32_Tris[0]) *
           f32_NavZoneCost(COB_u32_NavTriElement(link->pu32_Tris[0]), COB_u32_NavTriIndex(link->pu32_Tris[0]));
  } else {
    // Piece i lies in crossed triangle i, from node 0 through the crossing
    // points to node 1.
    for (u16 i = 0; i < link->u16_TriNb; ++i) {
      const MTH_tt_Vector3 a = i == 0 ? p0 : link->pst_Crossings[i - 1];
      const MTH_tt_Vector3 b = i + 1 == link->u16_TriNb ? p1 : link->pst_Crossings[i];
      const u32 id = link->pu32_Tris[i];
      const f32 length = NavLinks_f32_Distance(a, b);
      f32 w = NavLinks_f32_Weight(mpo_Mesh, id);
      // The length test guards the division below, and weights of 1 or less are never replaced.
      if (length > 0.0f && w > 1.0f) {
        // Steeper downhill than the jump slope, in the direction of travel:
        // the weight does not count.
        const f32 dz = ((direction & 0x40) != 0 ? a.z - b.z : b.z - a.z) / length;
        // dz is the rise per metre travelled. A drop from 2 m to 0 over 4 m gives -0.5, which
        // meets a jump slope of 0.4 and resets the weight to 1; the same piece travelled backwards
        // gives +0.5 and keeps its weight.
        if (dz <= -p.f32_JumpAngleSlope) w = 1.0f;
      }
      cost += length * w * f32_NavZoneCost(COB_u32_NavTriElement(id), COB_u32_NavTriIndex(id));
    }
  }
  for (u16 i = 0; i < link->u16_CutNb; ++i) {
    const u16 index = link->pu16_Cutters[i];
    const COB_tt_NavWall_* wall = NavWallGet(layer, index);
    if ((wall->u32_Flags & COB_kNavWallInactive) != 0) continue;
    // Cutting a wall around costly ground adds half the circumference of a circle of the agent's
    // radius: about 1.57 m for a radius of 0.5.
    if ((wall->u32_Flags & COB_kNavWallMaterial) != 0 && wall->i16_Material >= 0 && wall->i16_Material < 256 &&
        p.af32_MaterialWeights[wall->i16_Material] > 1.0f)
      cost += layer->f32_AgentSize * 3.1415927f;
    else if ((wall->u32_Flags & COB_kNavWallDynamic) != 0 && index >= layer->u16_StaticWallNb)
      cost += NavLinks_f32_BitWeights(layer->pst_DynWalls[index - layer->u16_StaticWallNb].u32_FilterBits);
  }
  if ((p.u32_ShortWayFlag & 0x4) != 0) {
    // The part of the segment inside the avoidance sphere.
    const MTH_tt_Vector3 d{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    const MTH_tt_Vector3 m{p0.x - p.st_AvoidancePos.x, p0.y - p.st_AvoidancePos.y, p0.z - p.st_AvoidancePos.z};
    // Solves |m + t * d| = radius for t, with t = 0 at node 0 and t = 1 at node 1. The straight
    // line between the nodes is used, not the path through the crossing points.
    const f32 a = d.x * d.x + d.y * d.y + d.z * d.z;
    const f32 b = 2.0f * (d.x * m.x + d.y * m.y + d.z * m.z);
    const f32 c = m.x * m.x + m.y * m.y + m.z * m.z - p.af32_Avoidance[0] * p.af32_Avoidance[0];
    const f32 disc = b * b - 4.0f * a * c;
    if (a > 0.0f && disc > 0.0f) {
      const f32 root = std::sqrt(disc);
      // Clamping keeps the part of the chord between the nodes. From x = 0 to 10 with a sphere of
      // radius 2 around x = 10, the roots 0.8 and 1.2 become 0.8 and 1, so 2 m are charged. A
      // sphere wholly beyond one end gives two equal values and no charge.
      const f32 t1 = std::clamp((-b - root) / (2.0f * a), 0.0f, 1.0f);
      const f32 t2 = std::clamp((-b + root) / (2.0f * a), 0.0f, 1.0f);
      cost += std::fabs(t2 - t1) * std::sqrt(a) * p.af32_Avoidance[1];
    }
  }
  return cost;
}

// ---- External links.

u16 COB::NavLinkExternalAdd(COB_tt_Layer* layer, u16 nodeA, u16 nodeB, u32 filterBits, f32 length, MDF* owner) {
  // The two nodes are external node records, not node indices of the layer. A null owner is
  // refused because it marks a free record.
  if (nodeA >= layer->u16_ExtNodeCap || nodeB >= layer->u16_ExtNodeCap || owner == nullptr) return COB_kNavNone;
  if (layer->u16_ExtLinkFree == COB_kNavNone) {
    const u16 first = layer->u16_ExtLinkCap;
    if (COB_b_NavGrow(&layer->pst_ExtLinks, first, &layer->u16_ExtLinkCap, 5, "the external links") == 0)
      return COB_kNavNone;
    for (u32 i = first; i < layer->u16_ExtLinkCap; ++i) {
      layer->pst_ExtLinks[i] = COB_tt_NavExtLink_{};
      layer->pst_ExtLinks[i].u16_NextFree = i + 1u < layer->u16_ExtLinkCap ? static_cast<u16>(i + 1) : COB_kNavNone;
    }
    layer->u16_ExtLinkFree = first;
  }
  const u16 record = layer->u16_ExtLinkFree;
  COB_tt_NavExtLink_& ext = layer->pst_ExtLinks[record];
  layer->u16_ExtLinkFree = ext.u16_NextFree;
  ext = COB_tt_NavExtLink_{};
  ext.u16_NodeA = nodeA;
  ext.u16_NodeB = nodeB;
  ext.u32_FilterBits = filterBits;
  ext.f32_Cost = length;
  ext.po_Owner = owner;
  ++layer->u16_ExtLinkNb;
  // The record is returned even when no link could be made yet; a later update tries again.
  NavLinkExternalUpdate(layer, record);
  return record;
}

void COB::NavLinkExternalUpdate(COB_tt_Layer* layer, u16 record) {
  if (record >= layer->u16_ExtLinkCap) return;
  COB_tt_NavExtLink_& ext = layer->pst_ExtLinks[record];
  if (ext.po_Owner == nullptr || ext.u16_NodeA >= layer->u16_ExtNodeCap || ext.u16_NodeB >= layer->u16_ExtNodeCap)
    return;
  // Records are turned into node indices here; COB_kNavNone means the external node has no node in
  // the layer at present.
  const u16 a = layer->pst_ExtNodes[ext.u16_NodeA].u16_Node, b = layer->pst_ExtNodes[ext.u16_NodeB].u16_Node;
  // A link that went with a node it joined is forgotten first.
  if (ext.u16_Link != COB_kNavNone) {
    // Being live is not enough, since a freed index may have gone to another link; both ends must
    // match too.
    const bool kept = NavLinks_b_Live(layer, ext.u16_Link) && NavLinkGet(layer, ext.u16_Link)->au16_Node[0] == a &&
                      NavLinkGet(layer, ext.u16_Link)->au16_Node[1] == b;
    if (kept) return;
    // The number is dropped without deleting anything, because it may now belong to an unrelated
    // link.
    ext.u16_Link = COB_kNavNone;
  }
  if (a == COB_kNavNone || b == COB_kNavNone) return;
  ext.u16_Link = NavLinkAdd(layer, a, b, COB_kNavLinkSpecial, ext.u32_FilterBits, ext.f32_Cost, ext.po_Owner);
}

void COB::NavLinkExternalUpdate(COB_tt_Layer* layer) {
  // NavLayerBuild calls this after NavNodeExternalUpdate, since a link needs the node indices of
  // both its ends.
  for (u16 r = 0; r < layer->u16_ExtLinkCap; ++r) NavLinkExternalUpdate(layer, r);
}

void COB::NavLinkExternalInvalidate(COB_tt_Layer* layer) {
  // Only the link numbers are forgotten. The links themselves go with NavLinkDynDel, which
  // NavLayer_DropDynamic runs later, and the records keep the nodes, filter, cost and owner needed
  // to make them again.
  for (u16 r = 0; r < layer->u16_ExtLinkCap; ++r)
    if (layer->pst_ExtLinks[r].po_Owner != nullptr) layer->pst_ExtLinks[r].u16_Link = COB_kNavNone;
}

void COB::NavLinkExternalDel(COB_tt_Layer* layer) {
  NavLinkExternalInvalidate(layer);
  layer->pst_ExtLinks.reset();
  layer->u16_ExtLinkNb = layer->u16_ExtLinkCap = 0;
  layer->u16_ExtLinkFree = COB_kNavNone;
}

// ---- A wall against a link.

u32 COB::NavWallCutLink(COB_tt_Layer* layer, const COB_tt_NavWall_* wall, u16 index) {
  const COB_tt_NavLink_* link = NavLinkGet(layer, index);
  const COB_tt_NavNode_* a = NavNodeGet(layer, link->au16_Node[0]);
  const COB_tt_NavNode_* b = NavNodeGet(layer, link->au16_Node[1]);
  if (wall->u16_VertNb == 0 || a->pst_Pos == nullptr || b->pst_Pos == nullptr) return 0;
  // An open outline has no segment from its last vertex back to the first: 5 vertices give 4
  // segments when open and 5 when closed.
  const u16 segments = (wall->u32_Flags & COB_kNavWallOpen) != 0 ? wall->u16_VertNb - 1 : wall->u16_VertNb;
  for (u16 s = 0; s < segments; ++s)
    if (NavWallIntersection(wall, s, a->pst_Pos, b->pst_Pos, 0) != 0) return 1;
  return 0;
}
