// The triangle quadtree of a collision map's navigation data: built once
// over the mesh's triangles (leaves of at most 10 triangles, or no larger
// than 4 m across), then emptied; at run time its leaf boxes list the
// navigation nodes whose silhouettes overlap them.

#include <algorithm>

#include "base/config/cfg_text.h"
#include "modifiers/collision/cob_collision.h"

namespace {

// A box holding more triangles than this is split.
constexpr u32 kQ3LeafTriangles = 10;
// The tree's boxes grow in steps of this many.
constexpr u32 kQ3BoxStep = 50;
// A box's entry list grows by this many.
constexpr u16 kQ3EntryStep = 5;

MTH_tt_Vector3 t_BoxMin(const COB_tt_Q3box_& box) { return {box.f32_MinX, box.f32_MinY, box.f32_MinZ}; }
MTH_tt_Vector3 t_BoxMax(const COB_tt_Q3box_& box) { return {box.f32_MaxX, box.f32_MaxY, box.f32_MaxZ}; }

// The builder of one tree over one mesh.
class Q3Builder {
 public:
  Q3Builder(COB* map, COB_tt_Q3_* tree) : mpo_Map(map), mpst_Tree(tree) {}

  // Recursion ends where a box has at most ten triangles or where Split finds no axis long enough
  // to halve, so a small leaf can hold more than ten. Boxes are reached by index, because Split
  // can move the whole box array.
  void Subdivide(COB_tt_Q3node_* chain) {
    for (COB_tt_Q3node_* node = chain; node != nullptr; node = node->pst_Next.get()) {
      // Fitting comes first so that Split halves the tightened box, not the raw half inherited
      // from the parent.
      Fit(node->u32_Box);
      if (COB::u32_Q3GetNumberOfFacesInBox(&Box(node->u32_Box)) <= kQ3LeafTriangles) continue;
      if (Split(node)) Subdivide(node->pst_Child.get());
    }
  }

  // The order of the steps matters: UniteChildren and Prune read an empty group list as "no
  // triangles", so empty groups go first and the lists themselves are freed last.
  void Optimise() {
    for (COB_tt_Q3box_& box : mpst_Tree->mo_Boxes) {
      std::vector<COB_tt_Q3FaceGroup_>& groups = box.mo_FaceGroups;
      for (size_t i = 0; i < groups.size();) {
        if (!groups[i].mo_Tris.empty()) {
          ++i;
          continue;
        }
        // The last group fills the hole and i stays put, so the moved group is tested next. Group
        // order is not kept.
        groups[i] = std::move(groups.back());
        groups.pop_back();
      }
      groups.shrink_to_fit();
    }
    // A box without triangles comes out inverted here (minimum about 1e6, maximum about -1e6).
    // Such extents are neutral in the x-y unions of UniteChildren, so empty leaves don't stretch
    // their parent.
    for (u32 b = 0; b < mpst_Tree->mo_Boxes.size(); ++b) Fit(b);
    UniteChildren(mpst_Tree->pst_Root.get());
    Prune(&mpst_Tree->pst_Root);
    for (COB_tt_Q3box_& box : mpst_Tree->mo_Boxes) std::vector<COB_tt_Q3FaceGroup_>().swap(box.mo_FaceGroups);
  }

 private:
  COB_tt_Q3box_& Box(u32 index) { return mpst_Tree->mo_Boxes[index]; }

  // The x and y extents of the box's triangles may only shrink it; an
  // extent below 0.0001 grows by 0.01 on each side.
  void Fit(u32 index) {
    f32 min[2] = {1e6f, 1e6f}, max[2] = {-1e6f, -1e6f};
    for (const COB_tt_Q3FaceGroup_& group : Box(index).mo_FaceGroups)
      for (u16 t : group.mo_Tris) {
        MTH_tt_Vector3 c[3];
        mpo_Map->mpo_Mesh->GetTriangle(group.u16_Element, t, c);
        for (const MTH_tt_Vector3& p : c) {
          min[0] = std::min(min[0], p.x);
          min[1] = std::min(min[1], p.y);
          max[0] = std::max(max[0], p.x);
          max[1] = std::max(max[1], p.y);
        }
      }
    COB_tt_Q3box_& box = Box(index);
    // Triangles may reach past the box, so their extents are clamped to it: a box of 0 to 10 whose
    // triangles span 3 to 14 becomes 3 to 10.
    box.f32_MinX = std::max(box.f32_MinX, min[0]);
    box.f32_MinY = std::max(box.f32_MinY, min[1]);
    box.f32_MaxX = std::min(box.f32_MaxX, max[0]);
    box.f32_MaxY = std::min(box.f32_MaxY, max[1]);
    // Without this, a box around triangles standing edge-on would have no width, and
    // Q3BoxInsertNavNodeTriangle, which skips overlaps of 0 or less, would never enter a node
    // there. An extent of 5 to 5 becomes 4.99 to 5.01.
    auto widen = [](f32* lo, f32* hi) {
      if (*hi - *lo < 0.0001f) {
        *lo -= 0.01f;
        *hi += 0.01f;
      }
    };
    widen(&box.f32_MinX, &box.f32_MaxX);
    widen(&box.f32_MinY, &box.f32_MaxY);
    widen(&box.f32_MinZ, &box.f32_MaxZ);
  }

  // Splits the node's box along the axes it is long in; 1 when it got
  // children.
  bool Split(COB_tt_Q3node_* node) {
    const COB_tt_Q3box_ parent = CopyBounds(Box(node->u32_Box));
    const f32 dx = parent.f32_MaxX - parent.f32_MinX, dy = parent.f32_MaxY - parent.f32_MinY,
              dz = parent.f32_MaxZ - parent.f32_MinZ;
    const f32 minSize = COB::mf32_Q3MinSizeXY;
    u32 mode = 0;  // 1 z, 2 y, 4 x
    // An axis is chosen when it is over 1.5 times as long as either other axis and, for x and y,
    // longer than the minimum size. With dx 20, dy 8 and dz 6 only x qualifies, which gives two
    // children of 10 by 8. Height counts in the comparisons but is itself split only beyond
    // 1000000.
    if (dz > 1.5f * dx || dz > 1.5f * dy) mode = dz > 1000000.0f ? 1 : 0;
    if ((dy > 1.5f * dx || dy > 1.5f * dz) && dy > minSize) mode |= 2;
    if ((dx > 1.5f * dy || dx > 1.5f * dz) && dx > minSize) mode |= 4;
    // When no axis stands out, each one that is long enough is split: dx 10, dy 9 and dz 8 give
    // mode 6 and four children. If x and y are both at most the minimum size, mode stays 0 and the
    // node remains a leaf.
    if (mode == 0) mode = (dz > 1000000.0f ? 1 : 0) | (dy > minSize ? 2 : 0) | (dx > minSize ? 4 : 0);
    if (mode == 0) return false;
    const u32 axes = ((mode & 1) != 0) + ((mode & 2) != 0) + ((mode & 4) != 0);
    const u32 children = 1u << axes;
    // Room for all the children is made before the loop, so the parent's groups can be read by
    // reference while children are appended. Capacity is rounded up to a multiple of the step: 50
    // boxes plus 4 children reserve 100.
    if (mpst_Tree->mo_Boxes.size() + children > mpst_Tree->mo_Boxes.capacity())
      mpst_Tree->mo_Boxes.reserve((mpst_Tree->mo_Boxes.size() + children + kQ3BoxStep - 1) / kQ3BoxStep * kQ3BoxStep);
    // Each child takes the lower or upper half of each chosen axis from the
    // bits of its number (x first, then y, then z).
    std::unique_ptr<COB_tt_Q3node_>* tail = &node->pst_Child;
    while (*tail != nullptr) tail = &(*tail)->pst_Next;
    for (u32 i = 0; i < children; ++i) {
      COB_tt_Q3box_ child = CopyBounds(parent);
      // Only chosen axes use up a bit. In mode 6, child 2 (binary 10) takes the lower x half and
      // the upper y half; in mode 2, bit 0 decides y.
      u32 bit = 0;
      auto half = [&](u32 axis, f32* lo, f32* hi) {
        if ((mode & axis) == 0) return;
        const f32 middle = (*lo + *hi) * 0.5f;
        if (((i >> bit++) & 1) == 0)
          *hi = middle;
        else
          *lo = middle;
      };
      half(4, &child.f32_MinX, &child.f32_MaxX);
      half(2, &child.f32_MinY, &child.f32_MaxY);
      half(1, &child.f32_MinZ, &child.f32_MaxZ);
      const MTH_tt_Vector3 min = t_BoxMin(child), max = t_BoxMax(child);
      // Each child is tested against the parent's full list, so a triangle crossing a middle line
      // can be kept by several children. Groups left empty are still added, and Optimise drops
      // them.
      for (const COB_tt_Q3FaceGroup_& group : Box(node->u32_Box).mo_FaceGroups) {
        COB_tt_Q3FaceGroup_ kept{group.u16_Element, {}};
        for (u16 t : group.mo_Tris) {
          const MTH_tt_Vector3 *a, *b, *c;
          mpo_Map->pt_Q3GetTriangle(group.u16_Element, t, &a, &b, &c);
          if (COB::b_Q3TriangleTB(a, b, c, &min, &max) != 0) kept.mo_Tris.push_back(t);
        }
        child.mo_FaceGroups.push_back(std::move(kept));
      }
      mpst_Tree->mo_Boxes.push_back(std::move(child));
      *tail = std::make_unique<COB_tt_Q3node_>();
      (*tail)->u32_Box = static_cast<u32>(mpst_Tree->mo_Boxes.size() - 1);
      tail = &(*tail)->pst_Next;
    }
    // The triangles now belong to the children. The empty list also marks this node as an inner
    // one for UniteChildren.
    std::vector<COB_tt_Q3FaceGroup_>().swap(Box(node->u32_Box).mo_FaceGroups);
    return true;
  }

  // Copies the bounds alone: entries and face groups start empty, and the owning entry pointer
  // rules out copying the whole record.
  static COB_tt_Q3box_ CopyBounds(const COB_tt_Q3box_& box) {
    COB_tt_Q3box_ copy;
    copy.f32_MinX = box.f32_MinX;
    copy.f32_MinY = box.f32_MinY;
    copy.f32_MinZ = box.f32_MinZ;
    copy.f32_MaxX = box.f32_MaxX;
    copy.f32_MaxY = box.f32_MaxY;
    copy.f32_MaxZ = box.f32_MaxZ;
    return copy;
  }

  // Depth first: a node whose box lists no triangles takes the x-y union of
  // its children's boxes (the first child's box whole).
  void UniteChildren(COB_tt_Q3node_* chain) {
    for (COB_tt_Q3node_* node = chain; node != nullptr; node = node->pst_Next.get()) {
      // Children are united first, since their boxes must be final before this node's box is
      // formed from them.
      UniteChildren(node->pst_Child.get());
      COB_tt_Q3box_& box = Box(node->u32_Box);
      if (!box.mo_FaceGroups.empty() || node->pst_Child == nullptr) continue;
      const COB_tt_Q3node_* first = node->pst_Child.get();
      box = CopyBounds(Box(first->u32_Box));
      for (const COB_tt_Q3node_* c = first->pst_Next.get(); c != nullptr; c = c->pst_Next.get()) {
        const COB_tt_Q3box_& other = Box(c->u32_Box);
        box.f32_MinX = std::min(box.f32_MinX, other.f32_MinX);
        box.f32_MinY = std::min(box.f32_MinY, other.f32_MinY);
        box.f32_MaxX = std::max(box.f32_MaxX, other.f32_MaxX);
        box.f32_MaxY = std::max(box.f32_MaxY, other.f32_MaxY);
      }
    }
  }

  // Removes the nodes without children whose box lists no triangles (a
  // removed node's place goes to its next sibling).
  void Prune(std::unique_ptr<COB_tt_Q3node_>* link) {
    while (*link != nullptr) {
      COB_tt_Q3node_* node = link->get();
      // Pruning the children first lets a node that loses all of them be removed in the same pass.
      // The boxes of removed nodes stay in the array, so the indices of the remaining nodes hold.
      Prune(&node->pst_Child);
      if (node->pst_Child == nullptr && Box(node->u32_Box).mo_FaceGroups.empty()) {
        *link = std::move(node->pst_Next);
        // The link now holds the next sibling, so it is examined without advancing.
        continue;
      }
      link = &node->pst_Next;
    }
  }

  COB* mpo_Map;
  // Borrowed, not owned: Q3Build holds the tree while the builder fills it.
  COB_tt_Q3_* mpst_Tree;
};

}  // namespace

u32 COB::u32_Q3GetNumberOfFacesInBox(const COB_tt_Q3box_* box) {
  u32 n = 0;
  for (const COB_tt_Q3FaceGroup_& group : box->mo_FaceGroups) n += static_cast<u32>(group.mo_Tris.size());
  return n;
}

// The results point into the mesh's own point array and are good only while that array stays in
// place. Both indices must be in range.
void COB::pt_Q3GetTriangle(u32 element, u32 triangle, const MTH_tt_Vector3** a, const MTH_tt_Vector3** b,
                           const MTH_tt_Vector3** c) const {
  const K3D_geometric_tt_IT_& t = mpo_Mesh->mo_Elements[element].mo_Triangles[triangle];
  const MTH_tt_Vector3* points = mpo_Mesh->mo_Points.p_GetArray();
  *a = &points[t.au16_Points[0]];
  *b = &points[t.au16_Points[1]];
  *c = &points[t.au16_Points[2]];
}

// With flag 0 an existing tree is kept; any other value drops it and builds anew. The new tree
// lists no nodes until Q3NavNodeAdd enters them, and a return after Q3Free leaves the map without
// a tree.
void COB::Q3Build(u32 flag) {
  if (mpst_Q3 != nullptr) {
    if (flag == 0) return;
    Q3Free();
  }
  if (mpo_Mesh == nullptr) return;
  // Face groups store triangle indices as u16, so a larger element could not be represented.
  for (const K3D_geometric_tt_ElementIT_& elem : mpo_Mesh->mo_Elements)
    if (elem.u32_GetTriangleCount() > 0xFFFF) {
      CFG_Report("[COB]ERR0009: collision map $k%x: an element of %u triangles is too large for the quadtree\n",
                 LOA_h_AddressSearchKey(this, nullptr), elem.u32_GetTriangleCount());
      return;
    }
  MTH_tt_Vector3 min{3.4e38f, 3.4e38f, 3.4e38f}, max{-3.4e38f, -3.4e38f, -3.4e38f};
  for (const MTH_tt_Vector3& p : mpo_Mesh->mo_Points) {
    min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
    max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
  }
  // Fit never tightens z, so this margin lasts: a flat mesh at height 0 gets boxes from -1 to 1.
  min.z -= 1.0f;
  max.z += 1.0f;
  // Must be set before Subdivide, because Split reads it.
  mf32_Q3MinSizeXY = 4.0f;
  auto tree = std::make_unique<COB_tt_Q3_>();
  tree->mo_Boxes.reserve(kQ3BoxStep);
  // This reference is used only until Subdivide, which may move the boxes.
  COB_tt_Q3box_& root = tree->mo_Boxes.emplace_back();
  root.f32_MinX = min.x;
  root.f32_MinY = min.y;
  root.f32_MinZ = min.z;
  root.f32_MaxX = max.x;
  root.f32_MaxY = max.y;
  root.f32_MaxZ = max.z;
  for (u32 e = 0; e < mpo_Mesh->mo_Elements.size(); ++e) {
    COB_tt_Q3FaceGroup_ group{static_cast<u16>(e), {}};
    for (u32 t = 0; t < mpo_Mesh->mo_Elements[e].u32_GetTriangleCount(); ++t) group.mo_Tris.push_back(static_cast<u16>(t));
    root.mo_FaceGroups.push_back(std::move(group));
  }
  tree->pst_Root = std::make_unique<COB_tt_Q3node_>();
  Q3Builder builder(this, tree.get());
  builder.Subdivide(tree->pst_Root.get());
  builder.Optimise();
  // From here on the box array must not grow: nodes and the touched list hold plain pointers to
  // its boxes.
  mpst_Q3 = std::move(tree);
}

// The touched list points into the tree's boxes, so it is emptied along with the tree.
void COB::Q3Free() {
  mapt_Touched_Box.clear();
  mu16_Touched_Box_Nb = 0;
  mpst_Q3.reset();
}

// Finds the first box, depth first, that contains the point in x and y and has entries; z is
// ignored and edges count as inside. Inner boxes get no entries, so the search passes through
// them, and after an empty leaf it goes on with the siblings. Null means no listed node near the
// point.
COB_tt_Q3box_* COB::NavRecursiveQ3BoxGet(COB_tt_Q3_* tree, COB_tt_Q3node_* node, const MTH_tt_Vector3* point) {
  for (; node != nullptr; node = node->pst_Next.get()) {
    COB_tt_Q3box_* box = tree->pst_Box(node);
    if (point->x < box->f32_MinX || point->x > box->f32_MaxX || point->y < box->f32_MinY || point->y > box->f32_MaxY)
      continue;
    if (box->u16_EntryNb > 0) return box;
    if (COB_tt_Q3box_* found = NavRecursiveQ3BoxGet(tree, node->pst_Child.get(), point)) return found;
  }
  return nullptr;
}

namespace {

// Appends {layer, node} to the box unless it is already its last entry;
// refuses (and reports) an entry list that would pass 65535 entries.
void Q3BoxAppend(COB_tt_Q3box_* box, u16 layer, u16 node) {
  if (box->u16_EntryNb > 0) {
    const COB_tt_Q3Entry_& last = box->pst_Entries[box->u16_EntryNb - 1];
    if (last.u16_Layer == layer && last.u16_Node == node) return;
  }
  if (box->u16_EntryNb == 0xFFFF) {
    CFG_Report("[COB]ERR0010: a quadtree box holds 65535 node entries: node %u of layer %u is not entered\n", node,
               layer);
    return;
  }
  if (box->u16_EntryNb == box->u16_EntryCap) {
    // The sum is capped at 65535 so that it fits the u16 capacity. A list starting empty grows to
    // 5, 10, 15 and so on.
    const u32 capacity = std::min<u32>(box->u16_EntryCap + kQ3EntryStep, 0xFFFF);
    auto grown = std::make_unique<COB_tt_Q3Entry_[]>(capacity);
    std::copy(box->pst_Entries.get(), box->pst_Entries.get() + box->u16_EntryNb, grown.get());
    box->pst_Entries = std::move(grown);
    box->u16_EntryCap = static_cast<u16>(capacity);
  }
  box->pst_Entries[box->u16_EntryNb++] = {layer, node};
}

}  // namespace

// Walks a sibling chain and goes down only below boxes that a fan triangle hits, which works
// because each inner box covers its children in x and y. Only leaves receive entries.
void COB::Q3BoxInsertNavNodeTriangle(COB_tt_Q3_* tree, COB_tt_Q3node_* chain, u16 layer, u16 node,
                                     const COB_tt_Q3NodeFans_& fans) {
  const std::vector<MTH_tt_Vector3>& pos = mat_NavNode_Silhouette_Pos;
  for (COB_tt_Q3node_* n = chain; n != nullptr; n = n->pst_Next.get()) {
    COB_tt_Q3box_* box = tree->pst_Box(n);
    const MTH_tt_Vector3 min = t_BoxMin(*box), max = t_BoxMax(*box);
    bool hit = false;
    for (u32 s = 0; s < 2 && !hit; ++s) {
      // A cheap bounds check before the triangle tests. Mere contact is no overlap: a fan spanning
      // x 2 to 5 against a box of 5 to 9 gives 5 - 5 = 0 and is skipped.
      if (std::min(fans.af32_Max[s][0], box->f32_MaxX) - std::max(fans.af32_Min[s][0], box->f32_MinX) <= 0.0f ||
          std::min(fans.af32_Max[s][1], box->f32_MaxY) - std::max(fans.af32_Min[s][1], box->f32_MinY) <= 0.0f)
        continue;
      // Each fan triangle joins the node's position to two consecutive silhouette points, so 4
      // points make 3 triangles, and 0 or 1 make none.
      for (u16 j = 0; j + 1 < fans.au16_Nb[s] && !hit; ++j) {
        ++mu16_TriangleBoxTest_Nb;
        const u32 first = fans.au16_First[s] + j;
        hit = b_2DQ3TriangleTB(&pos[0], &pos[first], &pos[first + 1], &min, &max) != 0;
      }
    }
    if (!hit) continue;
    if (n->pst_Child != nullptr) {
      Q3BoxInsertNavNodeTriangle(tree, n->pst_Child.get(), layer, node, fans);
    } else {
      Q3BoxAppend(box, layer, node);
      // The box is noted even when Q3BoxAppend added nothing; Q3NavNodeDel copes with a box that
      // lacks the entry.
      mapt_Touched_Box.push_back(box);
    }
  }
}

// The node's position and silhouettes must be set beforehand, since the fans are built from them.
// A tree whose root was pruned away, as for a mesh without triangles, takes no nodes.
void COB::Q3NavNodeAdd(COB_tt_Q3_* tree, COB_tt_Layer* layer, u16 index) {
  if (tree == nullptr || tree->pst_Root == nullptr) return;
  COB_tt_NavNode_* node = NavNodeGet(layer, index);
  if (node->pst_Pos == nullptr) return;
  std::vector<MTH_tt_Vector3>& pos = mat_NavNode_Silhouette_Pos;
  pos.clear();
  pos.push_back(COB_t_NavMetres(*node->pst_Pos));
  COB_tt_Q3NodeFans_ fans{};
  for (u32 s = 0; s < 2; ++s) {
    fans.au16_First[s] = static_cast<u16>(pos.size());
    // The bounds start at the node's position because it is a corner of every fan triangle.
    fans.af32_Min[s][0] = fans.af32_Max[s][0] = pos[0].x;
    fans.af32_Min[s][1] = fans.af32_Max[s][1] = pos[0].y;
    for (u16 i = 0; i < node->au16_SilNb[s]; ++i) {
      const COB_tt_NavSilPoint_& sp = node->apst_Sil[s][i];
      const COB_tt_NavWall_* wall = NavWallGet(layer, sp.u16_Wall);
      if (wall->pst_Verts == nullptr || sp.u16_Segment >= wall->u16_VertNb) continue;
      const COB_tt_Vector3& a = wall->pst_Verts[sp.u16_Segment];
      // The modulo closes the outline: with 4 vertices, segment 3 runs from vertex 3 to vertex 0.
      const COB_tt_Vector3& b = wall->pst_Verts[(sp.u16_Segment + 1u) % wall->u16_VertNb];
      const MTH_tt_Vector3 ma = COB_t_NavMetres(a), mb = COB_t_NavMetres(b);
      const f32 f = sp.f32_Fraction;
      // Linear interpolation along the segment: from x 2 to x 6 at fraction 0.25 gives 3.
      const MTH_tt_Vector3 p{ma.x + (mb.x - ma.x) * f, ma.y + (mb.y - ma.y) * f, ma.z + (mb.z - ma.z) * f};
      pos.push_back(p);
      fans.af32_Min[s][0] = std::min(fans.af32_Min[s][0], p.x);
      fans.af32_Min[s][1] = std::min(fans.af32_Min[s][1], p.y);
      fans.af32_Max[s][0] = std::max(fans.af32_Max[s][0], p.x);
      fans.af32_Max[s][1] = std::max(fans.af32_Max[s][1], p.y);
    }
    // Counted from the points actually stored, as the loop may have skipped some.
    fans.au16_Nb[s] = static_cast<u16>(pos.size() - fans.au16_First[s]);
  }
  mapt_Touched_Box.clear();
  Q3BoxInsertNavNodeTriangle(tree, tree->pst_Root.get(), layer->u16_Id, index, fans);
  mu16_Touched_Box_Nb = static_cast<u16>(std::min<size_t>(mapt_Touched_Box.size(), 0xFFFF));
  // Only nodes that can go away remember their boxes: those owning their position and those whose
  // wall index lies past the static walls. With 40 static walls, wall 39 does not qualify and wall
  // 40 does; so does a node without a wall, whose index is 0xFFFF.
  const bool removable = (node->u32_Flags & COB_kNavNodeOwnPos) != 0 || node->u16_Wall >= layer->u16_StaticWallNb;
  if (mu16_Touched_Box_Nb == 0 || !removable) return;
  // The node needs its own copy, because the shared touched list is overwritten by the next
  // addition.
  node->ppst_Boxes = std::make_unique<COB_tt_Q3box_*[]>(mu16_Touched_Box_Nb);
  std::copy(mapt_Touched_Box.begin(), mapt_Touched_Box.begin() + mu16_Touched_Box_Nb, node->ppst_Boxes.get());
  node->u16_BoxNb = mu16_Touched_Box_Nb;
}

// Works from the node's stored box list rather than searching the tree, so a node that was given
// no list keeps its entries.
void COB::Q3NavNodeDel(COB_tt_Q3_*, COB_tt_Layer* layer, u16 index) {
  COB_tt_NavNode_* node = NavNodeGet(layer, index);
  for (u16 b = 0; b < node->u16_BoxNb; ++b) {
    COB_tt_Q3box_* box = node->ppst_Boxes[b];
    for (u16 e = box->u16_EntryNb; e-- > 0;) {
      if (box->pst_Entries[e].u16_Layer != layer->u16_Id || box->pst_Entries[e].u16_Node != index) continue;
      // The last entry takes the freed place, so entry order is not kept.
      box->pst_Entries[e] = box->pst_Entries[box->u16_EntryNb - 1];
      --box->u16_EntryNb;
      break;
    }
  }
  node->ppst_Boxes.reset();
  node->u16_BoxNb = 0;
  // The silhouettes go too, so they must be computed again before the node is next entered with
  // Q3NavNodeAdd.
  for (u32 s = 0; s < 2; ++s) {
    node->apst_Sil[s].reset();
    node->au16_SilNb[s] = 0;
  }
}
