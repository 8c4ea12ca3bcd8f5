// The three wall ray casts of collision maps: the straight-line test
// between nodes or positions, the ray from a node to the nearest wall, and
// the script's ray cast in world positions. Each visits only the triangles
// along the ray and the wall segments registered in them.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "modifiers/navigation/nav_internal.h"
#include "math/math_transforms.h"
#include "world/obj_object.h"

namespace {

// The mask of filter bits that stop dynamic walls: the exclude filter, with
// the bit-weight mask under flag 0x8.
u32 NavRay_u32_Excluded(u32 flags) {
  // The parameters are static and shared, so a search has to fill them before it casts rays. Entry
  // 1 of the filter bits excludes, entry 0 includes.
  const COB_tt_NavSearchParam_& p = COB::mt_NavSearchParam;
  return p.au32_FilterBits[1] | ((flags & 0x8) != 0 ? p.u32_BitWeightMask : 0u);
}

// 1 when a crossed material wall stops the ray: its material's weight is 0,
// or above 1 under flag 0x8.
u32 NavRay_b_MaterialBlocks(const COB_tt_NavWall_* wall, u32 flags) {
  // A material index outside 0 to 255 is not looked up and leaves the ray free. Otherwise weight 0
  // stops it, 0.5 lets it through and 1.5 stops it only under flag 0x8.
  if (wall->i16_Material < 0 || wall->i16_Material > 255) return 0;
  const f32 weight = COB::mt_NavSearchParam.af32_MaterialWeights[wall->i16_Material];
  return weight == 0.0f || ((flags & 0x8) != 0 && weight > 1.0f) ? 1u : 0u;
}

// A dynamic wall's filter bits meet the excluded mask, or miss every bit of
// an include filter. A wall outside the dynamic table (a stored wall whose
// flags say dynamic) has no filter bits and is never filtered.
u32 NavRay_b_Filtered(const COB_tt_Layer* layer, u16 wall, u32 excluded) {
  // Dynamic walls are numbered straight after the static ones: with 10 static and 3 dynamic walls,
  // index 12 is entry 2 of the dynamic table and index 13 lies outside it.
  if (wall < layer->u16_StaticWallNb || wall - layer->u16_StaticWallNb >= layer->u16_DynWallNb ||
      layer->pst_DynWalls == nullptr)
    return 0;
  const u32 bits = layer->pst_DynWalls[wall - layer->u16_StaticWallNb].u32_FilterBits;
  const u32 include = COB::mt_NavSearchParam.au32_FilterBits[0];
  // An include value of 0xFFFFFFFF accepts every wall, even one with no bits set; with another
  // value, a wall without a common bit is filtered.
  return (bits & excluded) != 0 || (include != 0xFFFFFFFF && (bits & include) == 0) ? 1u : 0u;
}

// The move from one position to another (centimetres, as floats).
MTH_tt_Vector3 NavRay_Move(const COB_tt_Vector3& from, const COB_tt_Vector3& to) {
  // X and Y are widened before the subtraction, because the difference of two far-apart 32-bit
  // coordinates would not fit in 32 bits.
  return {static_cast<f32>(i64{to.i32_X} - from.i32_X), static_cast<f32>(i64{to.i32_Y} - from.i32_Y),
          to.f32_Z - from.f32_Z};
}

}  // namespace

// Returns 0 when the way is free and 1 when it is blocked or no start triangle is found. The walk
// goes triangle by triangle and stops at the first obstacle. The soft walls crossed on the way are
// left in mau16_Ray_Wall_ID, also when the result is 0.
u32 COB::NavWallRayCast(COB_tt_Layer* layer, const COB_tt_Vector3* from, u32 fromTriangle, u16 fromWall,
                        u16 fromCorner, const COB_tt_Vector3* to, u32 toTriangle, u16 toWall, u16 toCorner,
                        u16 skipWall, u16 onlyWall, u32 flags) {
  mau16_Ray_Wall_ID.clear();
  mau32_Ray_Tri.clear();
  mat_Ray_Edge_Pos.clear();
  // Marks left by an earlier ray would make NavWallBitCheck skip segments that this ray has not
  // tested yet.
  NavWallBitReset(layer);
  if (fromTriangle == COB_kNavNoTriangle) fromTriangle = NAV_u32_TriUnder(this, *from, NAV_kNoLimit);
  if (fromTriangle == COB_kNavNoTriangle) return 1;
  // The reach ends just past the target, so that rounding does not stop the walk short of it: on a
  // 100 m move the extra 0.0001 is 1 cm.
  NAV_RayWalk walk{this, COB_t_NavMetres(*from), COB_t_NavMetres(*to), 1.0001f};
  walk.Begin(fromTriangle);
  const u32 excluded = NavRay_u32_Excluded(flags);
  const u16 statics = layer->u16_StaticWallNb;
  const auto corner = [&](const COB_tt_NavWallSeg_& seg) {
    return NAV_b_CornerSegment(layer, fromWall, fromCorner, seg) || NAV_b_CornerSegment(layer, toWall, toCorner, seg);
  };
  // Every exit from the loop goes through here to drop the segment marks, the free result 0
  // included.
  const auto blocked = [&](u32 result) {
    NavWallBitReset(layer);
    return result;
  };
  for (;;) {
    const COB_tt_NavTri_* tri = NAV_pt_Tri(layer, walk.u32_Current);
    if (tri != nullptr && (flags & 0x2) == 0) {
      for (u16 i = 0; i < tri->u16_PlainSegNb; ++i) {
        const COB_tt_NavWallSeg_& seg = tri->pst_PlainSegs[i];
        if (corner(seg)) continue;
        // One segment can be registered in several triangles. As each test uses the whole line
        // from start to end, the first answer holds and later meetings are skipped.
        const COB_tt_NavWall_* wall = NavWallBitCheck(layer, seg.u16_Wall, seg.u16_Segment);
        if (wall != nullptr && NavWallIntersection(wall, seg.u16_Segment, from, to, flags) != 0) return blocked(1);
      }
    }
    for (u16 i = 0; tri != nullptr && i < tri->u16_SoftSegNb; ++i) {
      const COB_tt_NavWallSeg_& seg = tri->pst_SoftSegs[i];
      const u16 w = seg.u16_Wall;
      // A soft wall is recorded and judged once per ray, however many of its segments the line
      // crosses.
      if ((NavWallGet(layer, w)->u32_Flags & COB_kNavWallReported) != 0) continue;
      if ((onlyWall != COB_kNavNone && w != onlyWall) || w == skipWall || corner(seg)) continue;
      COB_tt_NavWall_* wall = NavWallBitCheck(layer, w, seg.u16_Segment);
      if (wall == nullptr || NavWallIntersection(wall, seg.u16_Segment, from, to, flags) == 0) continue;
      wall->u32_Flags |= COB_kNavWallReported;
      // Recorded before it is judged, so a soft wall that stops the ray is the last entry, and
      // inactive or passable walls are listed too.
      mau16_Ray_Wall_ID.push_back(w);
      u32 stops = 0;
      if ((wall->u32_Flags & COB_kNavWallDynamic) != 0) {
        if ((wall->u32_Flags & COB_kNavWallInactive) == 0) {
          const bool impassable = (wall->u32_Flags & COB_kNavWallImpassable) != 0;
          const bool staticEnd = (fromWall != COB_kNavNone && fromWall < statics) ||
                                 (toWall != COB_kNavNone && toWall < statics);
          // An impassable wall does not stop a ray with an end on a static wall, unless flag 0x4
          // is set, which also brings in the filter bits.
          stops = impassable && !staticEnd ? 1u : 0u;
          if ((flags & 0x4) != 0 && (impassable || NavRay_b_Filtered(layer, w, excluded) != 0)) stops = 1;
          // A one-way wall stops a ray against its object's Y axis.
          if ((flags & 0x10) != 0 && (wall->u32_Flags & COB_kNavWallOneWay) != 0 &&
              NAV_f32_OneWayDot(layer->pst_DynWalls[w - statics].st_Build, NavRay_Move(*from, *to)) < 0.0f)
            stops = 1;
        }
      } else if ((wall->u32_Flags & COB_kNavWallMaterial) != 0) {
        stops = NavRay_b_MaterialBlocks(wall, flags);
      }
      if (stops != 0) return blocked(1);
    }
    // Checked only after the walls of this triangle, so that a wall between the entry edge and the
    // target still blocks.
    if (toTriangle != COB_kNavNoTriangle && walk.u32_Current == toTriangle) return blocked(0);
    const NAV_te_Step step = walk.e_Step();
    if (step == NAV_kStepMoved) continue;
    // The line ended in a triangle other than the one asked for. That counts as blocked, unless
    // the caller named no target triangle or asked about a single wall only.
    if (step == NAV_kStepStayed || step == NAV_kStepBack) {
      const bool free =
          onlyWall != COB_kNavNone || toTriangle == COB_kNavNoTriangle || walk.u32_Current == toTriangle;
      return blocked(free ? 0u : 1u);
    }
    return blocked(1);  // left the mesh, or 1024 triangles
  }
}

// Finds the nearest plain wall on the ray from a node and returns 1 when the ray enters it, 0 when
// it leaves it or meets none. The crossing is left in the static ray fields; they are new only if
// mau16_Ray_Wall_ID is not empty.
u32 COB::NavWallRayCast2(COB_tt_Layer* layer, u16 index, u16 target, u32 flags) {
  mau16_Ray_Wall_ID.clear();
  mau16_Ray_Wall_ID.reserve(10);
  mau32_Ray_Tri.clear();
  NavWallBitReset(layer);
  const COB_tt_NavNode_* node = NavNodeGet(layer, index);
  if (node->pst_Pos == nullptr) return 0;
  const COB_tt_Vector3 from = *node->pst_Pos;
  COB_tt_Vector3 to = from;
  u32 start = node->u32_Triangle;
  // Coordinates kept within 32 bits (a mirrored or far point saturates).
  const auto clamp = [](i64 v) { return static_cast<i32>(std::clamp<i64>(v, INT32_MIN, INT32_MAX)); };
  // Reflects a point through the start to turn the ray round: from x 100, a target at x 250
  // becomes 2 * 100 - 250 = -50.
  const auto mirror = [&](const COB_tt_Vector3& p) {
    return COB_tt_Vector3{clamp(2 * i64{from.i32_X} - p.i32_X), clamp(2 * i64{from.i32_Y} - p.i32_Y),
                          2.0f * from.f32_Z - p.f32_Z};
  };
  if (target != COB_kNavNone) {
    const COB_tt_NavNode_* other = NavNodeGet(layer, target);
    if (other->pst_Pos == nullptr) return 0;
    to = (flags & 0x2) != 0 ? mirror(*other->pst_Pos) : *other->pst_Pos;
    start = other->u32_Triangle;
  } else if ((node->u32_Flags & COB_kNavNodeOwnPos) != 0 || node->u16_Wall == COB_kNavNone) {
    // A node without a wall corner to aim along looks 15 km along X, backwards under flag 0x2.
    to.i32_X = clamp(i64{to.i32_X} + ((flags & 0x2) != 0 ? -1500000 : 1500000));
  } else {
    const COB_tt_NavWall_* wall = NavWallGet(layer, node->u16_Wall);
    if (wall->u16_VertNb == 0 || wall->pst_Verts == nullptr) return 0;
    // The neighbouring corners wrap round: on a wall of 4 vertices, corner 0 has 1 as its next and
    // 3 as its previous one.
    const u32 n = wall->u16_VertNb, c = node->u16_Corner % n;
    const COB_tt_Vector3& aim = wall->pst_Verts[(flags & 0x1) != 0 ? (c + 1) % n : (c + n - 1) % n];
    to = (flags & 0x2) != 0 ? mirror(aim) : aim;
  }
  if (start == COB_kNavNoTriangle) return 0;
  // The walk along the whole line, with no reach limit.
  NAV_RayWalk walk{this, COB_t_NavMetres(from), COB_t_NavMetres(to), NAV_kNoLimit};
  walk.Begin(start);
  while (walk.e_Step() == NAV_kStepMoved) {
  }
  bool hit = false;
  u32 exiting = 0;
  f32 best = 0.0f;
  for (u32 id : mau32_Ray_Tri) {
    const COB_tt_NavTri_* tri = NAV_pt_Tri(layer, id);
    for (u16 i = 0; tri != nullptr && i < tri->u16_PlainSegNb; ++i) {
      const COB_tt_NavWallSeg_& seg = tri->pst_PlainSegs[i];
      const COB_tt_NavWall_* wall = NavWallBitCheck(layer, seg.u16_Wall, seg.u16_Segment);
      f32 t = 0.0f, s = 0.0f;
      COB_tt_Vector3 point{};
      // Without flag 0x100 the test accepts crossings past the end point, so the target gives only
      // the direction, not the length.
      if (wall == nullptr || NavWallIntersection(wall, seg.u16_Segment, &from, &to, 0x20, &t, &s, &point) == 0)
        continue;
      if (hit && s > best) continue;  // an equal parameter replaces the earlier crossing
      hit = true;
      best = s;
      // Each successful test overwrites mb_NavWall_Exiting, so the value of the nearest crossing
      // is kept aside and put back after the loop.
      exiting = mb_NavWall_Exiting;
      mt_Ray_End_Pos = point;
      mf32_Ray_Wall_ID_Coef = t;
      mu16_Ray_Wall_Vertex_ID = seg.u16_Segment;
      if (mau16_Ray_Wall_ID.empty())
        mau16_Ray_Wall_ID.push_back(seg.u16_Wall);
      else
        mau16_Ray_Wall_ID[0] = seg.u16_Wall;
    }
  }
  NavWallBitReset(layer);
  mb_NavWall_Exiting = exiting;
  return hit && exiting == 0 ? 1u : 0u;
}

// Returns 1 when the ray is stopped or has no ground to walk on. The world positions are brought
// into this map's own frame, and mt_Ray_End_Pos stays in that frame, in centimetres.
u32 COB::NavWallRayCast3(COB_tt_Layer* layer, const MTH_tt_Vector3* fromWorld, i32* triangle,
                         const MTH_tt_Vector3* toWorld, u32 flags) {
  mpo_Ray_Cob = this;
  mau16_Ray_Wall_ID.clear();
  NavWallBitReset(layer);
  MTH_tt_Vector3 fm = *fromWorld, tm = *toWorld;
  if (OBJ* owner = po_GetOwnerObject(); owner != nullptr) {
    // The hierarchy is validated before the global matrix is read. Without an owner the positions
    // are used as they are.
    owner->HieValidate(1, 1);
    const MTH_tt_TrMatrix inverse = MTH_TrMatrixInverse(owner->mpst_GlobalMatrix);
    MTH_TrMatrixVertex3Transform(&fm, &inverse, fromWorld);
    MTH_TrMatrixVertex3Transform(&tm, &inverse, toWorld);
  }
  const COB_tt_Vector3 from = COB_t_NavCentimetres(fm), to = COB_t_NavCentimetres(tm);
  mt_Ray_End_Pos = to;
  u32 start = static_cast<u32>(*triangle);
  // -1 asks for the triangle under the start; the one found is handed back through the pointer.
  if (*triangle == -1) {
    start = NAV_u32_TriUnder(this, from, NAV_kNoLimit);
    *triangle = static_cast<i32>(start);
  }
  if (start == COB_kNavNoTriangle) return 1;
  u32 result = 0;
  // Limits the wall tests to the part of the line in use: 1 is the target, and a walk that leaves
  // the mesh lowers it to the fraction reached.
  f32 best = 1.0f;
  NAV_RayWalk walk{this, fm, tm, 1.0001f};
  walk.Begin(start);
  for (;;) {
    const NAV_te_Step step = walk.e_Step();
    if (step == NAV_kStepMoved) continue;
    if (step == NAV_kStepLeft || step == NAV_kStepBack) {
      result = 1;
      best = walk.f32_Fraction;
      mt_Ray_End_Pos = COB_t_NavCentimetres(walk.st_Point);
    }
    break;
  }
  const u32 excluded = NavRay_u32_Excluded(flags);
  const auto test = [&](const COB_tt_NavWallSeg_& seg) {
    COB_tt_NavWall_* wall = NavWallBitCheck(layer, seg.u16_Wall, seg.u16_Segment);
    f32 t = 0.0f, s = 0.0f;
    COB_tt_Vector3 point{};
    // A crossing beyond the best so far is dropped; one at the same parameter replaces it.
    if (wall == nullptr || NavWallIntersection(wall, seg.u16_Segment, &from, &to, flags, &t, &s, &point) == 0 ||
        s > best)
      return;
    result = 1;
    best = s;
    mt_Ray_End_Pos = point;
    mf32_Ray_Wall_ID_Coef = t;
    mu16_Ray_Wall_Vertex_ID = seg.u16_Segment;
    // An empty list with result 1 means that no wall stopped the ray: it had no start triangle or
    // ran off the mesh.
    mau16_Ray_Wall_ID.assign(1, seg.u16_Wall);
  };
  for (u32 id : mau32_Ray_Tri) {
    const COB_tt_NavTri_* tri = NAV_pt_Tri(layer, id);
    if (tri == nullptr) continue;
    for (u16 i = 0; i < tri->u16_PlainSegNb; ++i) test(tri->pst_PlainSegs[i]);
    for (u16 i = 0; i < tri->u16_SoftSegNb; ++i) {
      const COB_tt_NavWallSeg_& seg = tri->pst_SoftSegs[i];
      const COB_tt_NavWall_* wall = NavWallGet(layer, seg.u16_Wall);
      if ((wall->u32_Flags & COB_kNavWallInactive) != 0) continue;
      // Unlike in NavWallRayCast, the impassable flag has no say here: a dynamic wall counts only
      // through its filter bits.
      bool counts = (wall->u32_Flags & COB_kNavWallDynamic) != 0 ? NavRay_b_Filtered(layer, seg.u16_Wall, excluded) != 0
                                                                  : NavRay_b_MaterialBlocks(wall, flags) != 0;
      // A one-way wall counts only against its object's Y axis (as it
      // stands now).
      if (counts && (wall->u32_Flags & (COB_kNavWallDynamic | COB_kNavWallOneWay)) ==
                        (COB_kNavWallDynamic | COB_kNavWallOneWay)) {
        // The index is within the table, because counts can be set for a dynamic wall only after
        // NavRay_b_Filtered has checked that range.
        const COB_tt_NavDynWall_& dyn = layer->pst_DynWalls[seg.u16_Wall - layer->u16_StaticWallNb];
        // A move exactly across the axis, with dot product 0, still counts here, while
        // NavWallRayCast lets it pass.
        counts = NAV_f32_OneWayDot(dyn.st_Current, NavRay_Move(from, to)) <= 0.0f;
      }
      if (counts) test(seg);
    }
  }
  NavWallBitReset(layer);
  // Down to the ground under the end position.
  const COB_tt_Vector3 end = mt_Ray_End_Pos;
  // The end height so far comes from the target or the wall, so a second walk finds the triangle
  // below. Its reach is the smallest float above 1.
  NAV_RayWalk ground{this, fm, COB_t_NavMetres(end), 1.0000001f};
  ground.Begin(start);
  NAV_te_Step step;
  while ((step = ground.e_Step()) == NAV_kStepMoved) {
  }
  if (step == NAV_kStepLeft || step == NAV_kStepBack) return 1;
  MTH_tt_Vector3 c[3];
  mpo_Mesh->GetTriangle(COB_u32_NavTriElement(ground.u32_Current), COB_u32_NavTriIndex(ground.u32_Current), c);
  const f32 ux = c[1].x - c[0].x, uy = c[1].y - c[0].y, uz = c[1].z - c[0].z;
  const f32 vx = c[2].x - c[0].x, vy = c[2].y - c[0].y, vz = c[2].z - c[0].z;
  const f32 nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
  // Solves the triangle's plane for the height at the end. With corners (0, 0, 0), (1, 0, 0.5) and
  // (0, 1, 0) the normal is (-0.5, 0, 1), so x = 0.4 m gives 0.2 m, stored as 20 cm. An upright
  // triangle has no single height and leaves Z alone.
  if (std::fabs(nz) > 1e-12f) {
    const MTH_tt_Vector3 e = COB_t_NavMetres(end);
    mt_Ray_End_Pos.f32_Z = 100.0f * (c[0].z - (nx * (e.x - c[0].x) + ny * (e.y - c[0].y)) / nz);
  }
  return result;
}
