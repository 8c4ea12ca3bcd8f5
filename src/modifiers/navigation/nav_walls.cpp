// Navigation walls of collision maps: deleting walls, segment vectors and
// normals, the segment marks of a ray, the exact segment intersection tests,
// the per-triangle wall and link lists and the cutter lists.
//
// Wall geometry is in whole centimetres in x and y: every cross and dot
// product is an exact 64-bit integer product (differences reach 2^33, so
// products are taken on 128 bits).

#include <cmath>

#include "modifiers/collision/cob_collision.h"

// Indices of the walls marked by the current ray, so that NavWallBitReset need not visit the whole
// layer. The ray fields are static: one ray runs at a time, and the next cast may overwrite its
// results.
std::vector<u16> COB::mau16_Ray_Touched_Wall_ID;
// Walls met by the last ray: all crossed soft walls for NavWallRayCast, at most the nearest wall
// for the other two casts.
std::vector<u16> COB::mau16_Ray_Wall_ID;
std::vector<u32> COB::mau32_Ray_Tri;
std::vector<MTH_tt_Vector3> COB::mat_Ray_Edge_Pos;
// Place of the crossing along the wall segment, from 0 at its first vertex to 1 at its second.
f32 COB::mf32_Ray_Wall_ID_Coef = 0.0f;
u16 COB::mu16_Ray_Wall_Vertex_ID = COB_kNavNone;
// Written only by the intersection test that returns parameters, and only when it succeeds, so it
// has to be read before the next successful test.
u32 COB::mb_NavWall_Exiting = 0;
COB_tt_Vector3 COB::mt_Ray_End_Pos{};
COB* COB::mpo_Ray_Cob = nullptr;

namespace {

using NavWalls_Wide = __int128;

// A vector in the ground plane. Heights play no part in deciding whether two segments cross.
struct NavWalls_V2 {
  i64 x, y;
};
NavWalls_V2 NavWalls_Sub(const COB_tt_Vector3& a, const COB_tt_Vector3& b) {
  return {i64{a.i32_X} - b.i32_X, i64{a.i32_Y} - b.i32_Y};
}
// Positive when v points to the left of u: (1, 0) and (0, 1) give 1.
NavWalls_Wide NavWalls_Cross(NavWalls_V2 u, NavWalls_V2 v) {
  return NavWalls_Wide{u.x} * v.y - NavWalls_Wide{u.y} * v.x;
}
NavWalls_Wide NavWalls_Dot(NavWalls_V2 u, NavWalls_V2 v) { return NavWalls_Wide{u.x} * v.x + NavWalls_Wide{u.y} * v.y; }

// Wraps in both directions, since callers ask for segment - 1 and segment + 2: with 4 vertices, -1
// gives 3 and 5 gives 1. The wall must have vertices.
const COB_tt_Vector3& NavWalls_Vertex(const COB_tt_NavWall_* wall, i32 index) {
  const i32 n = wall->u16_VertNb;
  return wall->pst_Verts[((index % n) + n) % n];
}

// The parameters of a crossing as fractions num / den, with den made
// positive (the sign of the original den kept apart).
struct NavWalls_Crossing {
  NavWalls_Wide den;  // the signed denominator cross(w, q)
  NavWalls_Wide t;    // wall parameter numerator, sign-normalised: t = t / |den|
  NavWalls_Wide s;    // query parameter numerator, sign-normalised
  NavWalls_Wide abs;  // |den|
};

// Solves a + t * w = from + s * q without dividing. For the wall (0, 0) to (10, 0) and the query
// (4, -5) to (4, 5), den is 100, t 40 and s 50: a crossing at 0.4 of the wall and 0.5 of the
// query. A positive den means that the query passes from the right of the wall's direction to its
// left.
NavWalls_Crossing NavWalls_Solve(const COB_tt_Vector3& a, const COB_tt_Vector3& b, const COB_tt_Vector3& from,
                                 const COB_tt_Vector3& to) {
  const NavWalls_V2 w = NavWalls_Sub(b, a), q = NavWalls_Sub(to, from), sa = NavWalls_Sub(from, a);
  NavWalls_Crossing c{};
  c.den = NavWalls_Cross(w, q);
  c.t = NavWalls_Cross(sa, q);
  c.s = NavWalls_Cross(sa, w);
  c.abs = c.den;
  // Turning all signs together keeps the fractions and lets callers compare t and s with 0 and abs
  // alone. The same query run backwards gives den -100, t -40 and s -50, which become 100, 40 and
  // 50.
  if (c.den < 0) {
    c.abs = -c.den;
    c.t = -c.t;
    c.s = -c.s;
  }
  return c;
}

// With flag 0x20, a crossing exactly at a wall vertex is decided by the
// neighbouring segment there: 1 when it still counts.
u32 NavWalls_b_CornerCounts(const COB_tt_NavWall_* wall, u16 segment, const NavWalls_Crossing& c,
                            const COB_tt_Vector3& from, NavWalls_V2 q) {
  // At the first vertex the crossing is dropped when the previous segment runs against the query
  // and its far vertex lies on the query line or to its left.
  if (c.t == 0) {
    const COB_tt_Vector3& a = NavWalls_Vertex(wall, segment);
    const COB_tt_Vector3& prev = NavWalls_Vertex(wall, segment - 1);
    if (NavWalls_Dot(NavWalls_Sub(a, prev), q) < 0 && NavWalls_Cross(q, NavWalls_Sub(prev, from)) >= 0) return 0;
  } else if (c.t == c.abs) {
    // At the second vertex it is dropped when the next segment runs along with the query: a next
    // segment (0, 10) and a query (0, 10) give 100, so it does not count, while a query (0, -10)
    // gives -100 and does.
    const COB_tt_Vector3& b = NavWalls_Vertex(wall, segment + 1);
    const COB_tt_Vector3& next = NavWalls_Vertex(wall, segment + 2);
    if (NavWalls_Dot(NavWalls_Sub(next, b), q) > 0) return 0;
  }
  return 1;
}

// Walls are closed loops, so the segments are numbered like the vertices, and two vertices already
// make two segments, there and back.
bool NavWalls_b_Usable(const COB_tt_NavWall_* wall, u16 segment) {
  return wall != nullptr && wall->pst_Verts != nullptr && segment < wall->u16_VertNb && wall->u16_VertNb >= 2;
}

}  // namespace

// ---- Deleting walls.

void COB::NavWallDel(COB_tt_Layer* layer, u16 index) {
  // Another static index is ignored without notice, so static walls have to be removed from the
  // last one down.
  if (index < layer->u16_StaticWallNb && index + 1u != layer->u16_StaticWallNb) return;  // only the last static one
  // Paths standing on it are told; the links it cut become whole again.
  NavPathWallDel(layer->u16_Id, index);
  // NavCutterDel takes the link off both lists, which lowers u16_CutNb each turn and ends the
  // loop. This has to come before the wall's record is cleared, since the links are known only
  // from its list.
  COB_tt_NavWall_* wall = NavWallGet(layer, index);
  while (wall->u16_CutNb > 0) NavCutterDel(layer, index, wall->pu16_Cutters[wall->u16_CutNb - 1]);
  if (index < layer->u16_StaticWallNb) {
    --layer->u16_StaticWallNb;
    *wall = COB_tt_NavWall_{};
  } else {
    // A dynamic wall: out of its triangles' lists, its corner nodes deleted;
    // the vertices stay with the slot.
    COB_tt_NavDynWall_& dyn = layer->pst_DynWalls[index - layer->u16_StaticWallNb];
    // TriangleWallDel picks the list to search by the wall's flags, so they must stay as they were
    // at registration until this loop is done.
    for (u32 id : dyn.mo_Touched) TriangleWallDel(layer, COB_u32_NavTriElement(id), COB_u32_NavTriIndex(id), index);
    dyn.mo_Touched.clear();
    dyn.u16_TouchedNb = 0;
    if (layer->u16_DynNodeNb != 0)
      for (u16 i = 0; i < dyn.u16_NodeNb; ++i) NavNodeDel(layer, dyn.au16_Nodes[i]);
    dyn.u16_NodeNb = 0;
    wall = NavWallGet(layer, index);
  }
  wall->pu16_Cutters.reset();
  wall->u16_CutCap = 0;
  // Replaces all flags at once, so no ray marks or kind flags survive in the slot.
  wall->u32_Flags = COB_kNavWallNotBuilt;
}

// Goes from the back because the deletion of one wall accepts only the last static one; each call
// lowers the count. The array is released only when no wall is left in it, and dynamic walls are
// not touched.
void COB::NavWallDel(COB_tt_Layer* layer) {
  while (layer->u16_StaticWallNb > 0) NavWallDel(layer, static_cast<u16>(layer->u16_StaticWallNb - 1));
  layer->pst_StaticWalls.reset();
  layer->u16_StaticWallCap = 0;
}

// ---- Segments and normals.

void COB::NavWallSegmentGet(const COB_tt_NavWall_* wall, u16 segment, COB_tt_Vector3* out) {
  // Segment i runs from vertex i to vertex i + 1, and the last one closes the loop: with 4
  // vertices, segment 3 runs from 3 to 0.
  const COB_tt_Vector3& a = NavWalls_Vertex(wall, segment);
  const COB_tt_Vector3& b = NavWalls_Vertex(wall, segment + 1);
  *out = {b.i32_X - a.i32_X, b.i32_Y - a.i32_Y, b.f32_Z - a.f32_Z};
}
void COB::NavWallNextSegmentGet(const COB_tt_NavWall_* wall, u16 segment, COB_tt_Vector3* out) {
  NavWallSegmentGet(wall, static_cast<u16>((segment + 1u) % wall->u16_VertNb), out);
}
// Adding the vertex count less one steps back without going below zero: with 4 vertices, segment 0
// gives 3.
void COB::NavWallPreviousSegmentGet(const COB_tt_NavWall_* wall, u16 segment, COB_tt_Vector3* out) {
  NavWallSegmentGet(wall, static_cast<u16>((segment + wall->u16_VertNb - 1u) % wall->u16_VertNb), out);
}

// The unit normal to the left of the segment's direction, the side that a crossing with positive
// den heads for. A segment of (300, 0) cm is 3 m long and gives (0, 1, 0).
void COB::NavWallNormalGet(const COB_tt_NavWall_* wall, u16 segment, MTH_tt_Vector3* out) {
  COB_tt_Vector3 d{};
  NavWallSegmentGet(wall, segment, &d);
  f32 length = wall->pf32_SegLengths != nullptr ? wall->pf32_SegLengths[segment % wall->u16_VertNb] : 0.0f;
  // A stored length is in metres. Where there is none, or it is not above zero, the length is
  // worked out from the centimetre vector.
  if (!(length > 0.0f))
    length = std::sqrt(static_cast<f32>(d.i32_X) * d.i32_X + static_cast<f32>(d.i32_Y) * d.i32_Y) * 0.01f;
  // Both vertices coincide in the plane, so there is no direction; a zero vector is returned
  // instead of a division by zero.
  if (!(length > 0.0f)) {
    *out = {0.0f, 0.0f, 0.0f};
    return;
  }
  *out = {-static_cast<f32>(d.i32_Y) * 0.01f / length, static_cast<f32>(d.i32_X) * 0.01f / length, 0.0f};
}
void COB::NavWallNextNormalGet(const COB_tt_NavWall_* wall, u16 segment, MTH_tt_Vector3* out) {
  NavWallNormalGet(wall, static_cast<u16>((segment + 1u) % wall->u16_VertNb), out);
}
void COB::NavWallPreviousNormalGet(const COB_tt_NavWall_* wall, u16 segment, MTH_tt_Vector3* out) {
  NavWallNormalGet(wall, static_cast<u16>((segment + wall->u16_VertNb - 1u) % wall->u16_VertNb), out);
}

// ---- Segment marks of the current ray.

COB_tt_NavWall_* COB::NavWallBitCheck(COB_tt_Layer* layer, u16 index, u16 segment) {
  // Hands out the wall the first time a ray asks for this segment and null after that. A wall
  // without a mask is handed out each time, so its segments may be tested repeatedly.
  COB_tt_NavWall_* wall = NavWallGet(layer, index);
  if (wall->pu32_SegMask == nullptr) return wall;
  // The touched flag tells whether the mask belongs to this ray. On first contact the old bits are
  // wiped, which spares clearing every wall's mask before each ray. The size covers the bit of
  // each segment: 40 vertices take 40 / 32 + 1 = 2 words, and segment 37 is bit 5 of word 1.
  if ((wall->u32_Flags & COB_kNavWallTouched) == 0) {
    wall->u32_Flags |= COB_kNavWallTouched;
    mau16_Ray_Touched_Wall_ID.push_back(index);
    std::fill(wall->pu32_SegMask.get(), wall->pu32_SegMask.get() + wall->u16_VertNb / 32u + 1, 0u);
  } else if ((wall->pu32_SegMask[segment / 32u] & (1u << (segment % 32u))) != 0) {
    return nullptr;
  }
  wall->pu32_SegMask[segment / 32u] |= 1u << (segment % 32u);
  return wall;
}

// Only the flags are taken back; the masks keep their bits until the next first contact clears
// them. The walls listed must still exist in the layer at this point.
void COB::NavWallBitReset(COB_tt_Layer* layer) {
  for (u16 index : mau16_Ray_Touched_Wall_ID)
    NavWallGet(layer, index)->u32_Flags &= ~(COB_kNavWallTouched | COB_kNavWallReported);
  mau16_Ray_Touched_Wall_ID.clear();
}

// ---- Exact intersections.

u32 COB::NavWallIntersection(const COB_tt_NavWall_* wall, u16 segment, const COB_tt_Vector3* from,
                             const COB_tt_Vector3* to, u32 flags) {
  // Tests the two segments with their ends included, in integers throughout, so a ray that just
  // touches a vertex gives the same answer every time. The flags then narrow down which touches
  // count.
  if (!NavWalls_b_Usable(wall, segment)) return 0;
  const COB_tt_Vector3& a = NavWalls_Vertex(wall, segment);
  const COB_tt_Vector3& b = NavWalls_Vertex(wall, segment + 1);
  // Bounding ranges (touching ranges overlap).
  if (std::min(a.i32_X, b.i32_X) > std::max(from->i32_X, to->i32_X) ||
      std::max(a.i32_X, b.i32_X) < std::min(from->i32_X, to->i32_X) ||
      std::min(a.i32_Y, b.i32_Y) > std::max(from->i32_Y, to->i32_Y) ||
      std::max(a.i32_Y, b.i32_Y) < std::min(from->i32_Y, to->i32_Y))
    return 0;
  const NavWalls_Crossing c = NavWalls_Solve(a, b, *from, *to);
  if (c.den == 0) return 0;  // parallel, also when overlapping
  // Flag 0x1 keeps only crossings from the wall's left to its right.
  if ((flags & 0x1) != 0 && c.den > 0) return 0;
  // Both parameters must lie in 0 to 1, checked as numerators against |den|, with no rounding.
  if (c.t < 0 || c.t > c.abs || c.s < 0 || c.s > c.abs) return 0;
  const NavWalls_V2 q = NavWalls_Sub(*to, *from);
  const NavWalls_V2 w = NavWalls_Sub(b, a);
  const bool atStart = c.s == 0, atEnd = c.s == c.abs;
  const bool atA = c.t == 0, atB = c.t == c.abs;
  // A query that starts on the wall may leave to its left. On the wall (0, 0) to (10, 0), a move
  // from (4, 0) to (4, 5) has den 50 and is free, while one to (4, -5) has den -50 and counts.
  if (atStart && c.den > 0) return 0;
  if ((flags & 0x40) != 0 && atEnd) return 0;
  // Flag 0x80 relaxes touches at the query's ends. Arriving on the wall from its left does not
  // count; when an end falls on a vertex, the sign of the dot product of query and wall decides
  // for the other cases.
  if ((flags & 0x80) != 0) {
    const NavWalls_Wide qw = NavWalls_Dot(q, w);
    if (atEnd && c.den < 0) return 0;
    if (atEnd && c.den > 0 && ((atA && qw > 0) || (atB && qw <= 0))) return 0;
    if (atStart && c.den < 0 && ((atA && qw < 0) || (atB && qw >= 0))) return 0;
  }
  if ((!atA && !atB) || (flags & 0x20) == 0) return 1;
  return NavWalls_b_CornerCounts(wall, segment, c, *from, q);
}

// Treats the query as a ray that may go on past its end: s can exceed 1 unless flag 0x100 is set,
// and a crossing at the start itself does not count. The outputs are written only when the result
// is 1.
u32 COB::NavWallIntersection(const COB_tt_NavWall_* wall, u16 segment, const COB_tt_Vector3* from,
                             const COB_tt_Vector3* to, u32 flags, f32* wallParam, f32* queryParam,
                             COB_tt_Vector3* point) {
  if (!NavWalls_b_Usable(wall, segment)) return 0;
  const COB_tt_Vector3& a = NavWalls_Vertex(wall, segment);
  const COB_tt_Vector3& b = NavWalls_Vertex(wall, segment + 1);
  const NavWalls_V2 q = NavWalls_Sub(*to, *from);
  // Only a wall segment wholly behind the start is rejected by ranges (the
  // whole query's ranges with 0x100).
  const auto behind = [](i32 lo, i32 hi, i32 start, i64 dir) {
    // Looks along the direction of travel: starting at x 100 and moving up, a wall from 20 to 80
    // is behind. With no movement on an axis, the wall's range has to contain the start.
    return dir > 0 ? hi < start : dir < 0 ? lo > start : (hi < start || lo > start);
  };
  if (behind(std::min(a.i32_X, b.i32_X), std::max(a.i32_X, b.i32_X), from->i32_X, q.x) ||
      behind(std::min(a.i32_Y, b.i32_Y), std::max(a.i32_Y, b.i32_Y), from->i32_Y, q.y))
    return 0;
  const NavWalls_Crossing c = NavWalls_Solve(a, b, *from, *to);
  if (c.den == 0) return 0;
  if ((flags & 0x1) != 0 && c.den > 0) return 0;
  if (c.t < 0 || c.t > c.abs || c.s <= 0) return 0;
  if ((flags & 0x100) != 0 && c.s > c.abs) return 0;
  if ((flags & 0x40) != 0 && c.s == c.abs) return 0;
  const bool atVertex = c.t == 0 || c.t == c.abs;
  // Under flag 0x20 a vertex counts only for a ray passing to the wall's right, and only if the
  // neighbouring segment agrees.
  if ((flags & 0x20) != 0 && atVertex && (c.den > 0 || NavWalls_b_CornerCounts(wall, segment, c, *from, q) == 0))
    return 0;
  // Every decision has been made on integers by now; rounding affects only the reported values.
  const f64 t = static_cast<f64>(c.t) / static_cast<f64>(c.abs);
  *wallParam = static_cast<f32>(t);
  *queryParam = static_cast<f32>(static_cast<f64>(c.s) / static_cast<f64>(c.abs));
  // The point is taken along the wall, so its height is the wall's, not the ray's. The casts drop
  // the fraction: 0.37 of a segment from 0 to 10 gives 3.
  point->i32_X = static_cast<i32>(a.i32_X + static_cast<f64>(b.i32_X - i64{a.i32_X}) * t);
  point->i32_Y = static_cast<i32>(a.i32_Y + static_cast<f64>(b.i32_Y - i64{a.i32_Y}) * t);
  point->f32_Z = static_cast<f32>(a.f32_Z + (b.f32_Z - a.f32_Z) * t);
  mb_NavWall_Exiting = c.den > 0 ? 1u : 0u;
  return 1;
}

// ---- Per-triangle lists and cutters.

namespace {

// A triangle's record is created only when something is registered in it, so null is normal when
// `make` is off. With `make` on, it means an index out of range or no memory.
COB_tt_NavTri_* NavWalls_pt_Tri(COB_tt_Layer* layer, u32 element, u32 triangle, bool make) {
  if (element >= layer->u32_ElemNb) return nullptr;
  COB_tt_NavElem_& elem = layer->pst_Elems[element];
  if (triangle >= elem.u32_TriNb) return nullptr;
  std::unique_ptr<COB_tt_NavTri_>& tri = elem.ppst_Tris[triangle];
  if (tri == nullptr && make) tri.reset(new (std::nothrow) COB_tt_NavTri_);
  return tri.get();
}

// Appends to a list grown by `step` entries; 0 when it cannot grow.
template <class T>
u32 NavWalls_b_Append(std::unique_ptr<T[]>* list, u16* count, u16* capacity, u32 step, const T& value,
                      const char* what) {
  // Grows only when full, and a refusal leaves the entries and the count as they were.
  if (*count == *capacity && COB_b_NavGrow(list, *count, capacity, step, what) == 0) return 0;
  (*list)[(*count)++] = value;
  return 1;
}

// Removes entries matching `match` from the end (the last entry fills each
// gap); only the first found from the end when `once`.
template <class T, class Match>
void NavWalls_RemoveFromEnd(T* list, u16* count, Match match, bool once) {
  // Going downwards means that the entry moved into a gap has already been checked. Removing 5
  // from [5, 7, 5, 9] gives [5, 7, 9], then [9, 7]; the order is not kept.
  for (u16 i = *count; i-- > 0;) {
    if (!match(list[i])) continue;
    list[i] = list[--*count];
    if (once) return;
  }
}

}  // namespace

// The wall's flags choose the list, so they must be set before it is registered and stay the same
// until TriangleWallDel, which chooses by the same test. Returns 0 for an unknown triangle or when
// memory runs out; duplicates are not looked for.
u32 COB::TriangleWallAdd(COB_tt_Layer* layer, u32 element, u32 triangle, u16 index, u16 segment) {
  COB_tt_NavTri_* tri = NavWalls_pt_Tri(layer, element, triangle, true);
  if (tri == nullptr) return 0;
  const COB_tt_NavWallSeg_ seg{index, segment};
  if ((NavWallGet(layer, index)->u32_Flags & (COB_kNavWallDynamic | COB_kNavWallMaterial)) != 0)
    return NavWalls_b_Append(&tri->pst_SoftSegs, &tri->u16_SoftSegNb, &tri->u16_SoftSegCap, 10, seg,
                             "a triangle's soft-wall list");
  return NavWalls_b_Append(&tri->pst_PlainSegs, &tri->u16_PlainSegNb, &tri->u16_PlainSegCap, 1, seg,
                           "a triangle's wall list");
}

// Takes out all of the wall's segments in this triangle, not just one.
void COB::TriangleWallDel(COB_tt_Layer* layer, u32 element, u32 triangle, u16 index) {
  COB_tt_NavTri_* tri = NavWalls_pt_Tri(layer, element, triangle, false);
  if (tri == nullptr) return;
  const auto of = [index](const COB_tt_NavWallSeg_& s) { return s.u16_Wall == index; };
  if ((NavWallGet(layer, index)->u32_Flags & (COB_kNavWallDynamic | COB_kNavWallMaterial)) != 0)
    NavWalls_RemoveFromEnd(tri->pst_SoftSegs.get(), &tri->u16_SoftSegNb, of, false);
  else
    NavWalls_RemoveFromEnd(tri->pst_PlainSegs.get(), &tri->u16_PlainSegNb, of, false);
}

u32 COB::TriangleNavLinkAdd(COB_tt_Layer* layer, u32 element, u32 triangle, u16 link) {
  COB_tt_NavTri_* tri = NavWalls_pt_Tri(layer, element, triangle, true);
  if (tri == nullptr) return 0;
  return NavWalls_b_Append(&tri->pu16_Links, &tri->u16_LinkNb, &tri->u16_LinkCap, 20, link, "a triangle's link list");
}

// Removes a single entry, so a link registered twice in a triangle has to be removed twice.
void COB::TriangleNavLinkDel(COB_tt_Layer* layer, u32 element, u32 triangle, u16 link) {
  COB_tt_NavTri_* tri = NavWalls_pt_Tri(layer, element, triangle, false);
  if (tri == nullptr) return;
  NavWalls_RemoveFromEnd(tri->pu16_Links.get(), &tri->u16_LinkNb, [link](u16 l) { return l == link; }, true);
  // Memory is given back only when less than half is in use. With 25 links in room for 60, the
  // list shrinks to 25 / 20 * 20 + 20 = 40, which leaves space to add some without growing again.
  if (tri->u16_LinkNb >= tri->u16_LinkCap / 2) return;
  // Shrink to (count / 20) x 20 + 20 entries (kept as it is without memory).
  const u16 cap = static_cast<u16>(std::min<u32>((tri->u16_LinkNb / 20u) * 20u + 20u, 0xFFFF));
  std::unique_ptr<u16[]> smaller(new (std::nothrow) u16[cap]);
  if (smaller == nullptr) return;
  std::copy(tri->pu16_Links.get(), tri->pu16_Links.get() + tri->u16_LinkNb, smaller.get());
  tri->pu16_Links = std::move(smaller);
  tri->u16_LinkCap = cap;
}

// Records the cut on both sides, so that deleting a wall finds its links and a link knows the
// walls across it.
u32 COB::NavCutterAdd(COB_tt_Layer* layer, u16 wall, u16 link) {
  COB_tt_NavLink_* l = NavLinkGet(layer, link);
  COB_tt_NavWall_* w = NavWallGet(layer, wall);
  // Room in both lists first, so that a refusal leaves neither changed.
  if (l->u16_CutNb == l->u16_CutCap && COB_b_NavGrow(&l->pu16_Cutters, l->u16_CutNb, &l->u16_CutCap, 10,
                                                      "a link's cutting walls") == 0)
    return 0;
  if (w->u16_CutNb == w->u16_CutCap &&
      COB_b_NavGrow(&w->pu16_Cutters, w->u16_CutNb, &w->u16_CutCap, 20, "a wall's cutters") == 0)
    return 0;
  l->pu16_Cutters[l->u16_CutNb++] = wall;
  w->pu16_Cutters[w->u16_CutNb++] = link;
  return 1;
}

// Undoes one NavCutterAdd by taking one entry off each list; a list without the entry stays as it
// is.
void COB::NavCutterDel(COB_tt_Layer* layer, u16 wall, u16 link) {
  COB_tt_NavLink_* l = NavLinkGet(layer, link);
  COB_tt_NavWall_* w = NavWallGet(layer, wall);
  NavWalls_RemoveFromEnd(l->pu16_Cutters.get(), &l->u16_CutNb, [wall](u16 x) { return x == wall; }, true);
  NavWalls_RemoveFromEnd(w->pu16_Cutters.get(), &w->u16_CutNb, [link](u16 x) { return x == link; }, true);
}
