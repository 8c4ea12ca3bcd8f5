// What the navigation operations of collision maps share: the triangle
// under a position and one step of a walk over the mesh along a ray.
#pragma once

#include "math/math_transforms.h"
#include "math/math_vectors.h"
#include "modifiers/collision/cob_collision.h"

// A distance long enough to stand for "no limit" in ground searches and
// walk reaches.
inline constexpr f32 NAV_kNoLimit = 1.0e9f;
// Wall ray casts stop after this many triangles.
inline constexpr u32 NAV_kRayMaxTriangles = 1024;

// The triangle under a position (centimetres): a ray straight down from
// 0.1 m above it over `distance` metres; -1 when none.
inline u32 NAV_u32_TriUnder(COB* map, const COB_tt_Vector3& position, f32 distance) {
  MTH_tt_Vector3 p = COB_t_NavMetres(position);
  p.z += 0.1f;
  u32 element = 0, triangle = 0;
  if (map->NavTriGet(&p, distance + 0.1f, &element, &triangle) == 0) return COB_kNavNoTriangle;
  return COB_u32_NavTriId(element, triangle);
}

// How a step of a walk ended.
enum NAV_te_Step : u32 {
  NAV_kStepMoved,   // into a new triangle, recorded
  NAV_kStepLeft,    // off the mesh
  NAV_kStepStayed,  // the end lies in the current triangle
  NAV_kStepBack,    // back into the triangle before
  NAV_kStepFull,    // the triangle limit is reached
};

// A walk over the mesh along from -> to (metres), recording the triangles
// in COB::mau32_Ray_Tri and where it entered them in COB::mat_Ray_Edge_Pos.
struct NAV_RayWalk {
  COB* po_Map;
  MTH_tt_Vector3 st_From, st_To;
  f32 f32_Reach;
  u32 u32_Current = COB_kNavNoTriangle;
  u32 u32_Before = COB_kNavNoTriangle;
  f32 f32_Fraction = 0.0f;  // ray parameter where the last step left its triangle
  MTH_tt_Vector3 st_Point{};  // and the point there

  // Starts in the triangle, recorded with the start position.
  void Begin(u32 triangle) {
    COB::mau32_Ray_Tri.clear();
    COB::mat_Ray_Edge_Pos.clear();
    u32_Current = triangle;
    u32_Before = COB_kNavNoTriangle;
    st_Point = st_From;
    COB::mau32_Ray_Tri.push_back(triangle);
    COB::mat_Ray_Edge_Pos.push_back(st_From);
  }
  NAV_te_Step e_Step() {
    u32 element = COB_u32_NavTriElement(u32_Current), triangle = COB_u32_NavTriIndex(u32_Current);
    f32 fraction = 1.0f;
    MTH_tt_Vector3 point{};
    po_Map->NavNextTriGet(&element, &triangle, f32_Reach, &st_From, &st_To, &fraction, &point);
    if (element == COB_kNavNoTriangle) {
      f32_Fraction = fraction;
      st_Point = point;
      return NAV_kStepLeft;
    }
    const u32 reached = COB_u32_NavTriId(element, triangle);
    if (reached == u32_Current) return NAV_kStepStayed;
    if (reached == u32_Before) return NAV_kStepBack;
    if (COB::mau32_Ray_Tri.size() >= NAV_kRayMaxTriangles) return NAV_kStepFull;
    f32_Fraction = fraction;
    st_Point = point;
    u32_Before = u32_Current;
    u32_Current = reached;
    COB::mau32_Ray_Tri.push_back(reached);
    COB::mat_Ray_Edge_Pos.push_back(point);
    return NAV_kStepMoved;
  }
};

// The navigation record of a mesh triangle (null when nothing lies over it).
inline COB_tt_NavTri_* NAV_pt_Tri(COB_tt_Layer* layer, u32 id) {
  const u32 element = COB_u32_NavTriElement(id), triangle = COB_u32_NavTriIndex(id);
  if (id == COB_kNavNoTriangle || element >= layer->u32_ElemNb) return nullptr;
  const COB_tt_NavElem_& elem = layer->pst_Elems[element];
  return triangle < elem.u32_TriNb ? elem.ppst_Tris[triangle].get() : nullptr;
}

// 1 when the segment is one of the two meeting at the corner of the wall.
inline bool NAV_b_CornerSegment(const COB_tt_Layer* layer, u16 wall, u16 corner, const COB_tt_NavWallSeg_& seg) {
  if (wall == COB_kNavNone || corner == COB_kNavNone || seg.u16_Wall != wall) return false;
  const COB_tt_NavWall_* w = COB::NavWallGet(const_cast<COB_tt_Layer*>(layer), wall);
  if (w->u16_VertNb == 0) return false;
  return seg.u16_Segment == corner || seg.u16_Segment == (corner + w->u16_VertNb - 1u) % w->u16_VertNb;
}

// The dot product of a move (map frame) with the direction a one-way
// dynamic wall lets through: the Y axis of its object's transform relative
// to the map (as built, or as it stands). Both stand in the map's frame, so
// the sign is the one seen in world space.
inline f32 NAV_f32_OneWayDot(const MTH_tt_TrMatrix& relative, const MTH_tt_Vector3& move) {
  const MTH_tt_Vector3 y{0.0f, 1.0f, 0.0f};
  MTH_tt_Vector3 axis{};
  MTH_TrMatrixVec3TransformNoScale(&axis, &relative, &y);
  return axis.x * move.x + axis.y * move.y + axis.z * move.z;
}
