// Stand-alone geometric tests in space: point in a triangle, closest points
// of two lines, point in and distance to a convex polygon, ray and segment
// against an axis-aligned box, ray against a triangle.
#pragma once

#include "math/math_records.h"

// f32(1/sqrt 3): a normal component above it (in magnitude) is dominant.
constexpr f32 MTH_kf32_InvSqrt3 = 0.57735026f;

// 1 when p lies inside the triangle a b c seen along n, 0 outside or for a
// null normal. The test projects on the plane of n's dominant axis; a corner
// order that runs counterclockwise about n is inside. When p fails an edge
// (0: a-b, 1: b-c, 2: c-a, tested in that order) its index is written to
// *edge unless edge is null; a null normal writes nothing.
i32 MTH_INT_PointInTriangle(const MTH_tt_Vector3* p, const MTH_tt_Vector3* a, const MTH_tt_Vector3* b,
                            const MTH_tt_Vector3* c, const MTH_tt_Vector3* n, u8* edge);
// The script form: the crossed edge is discarded.
i32 MTH_INT_PointInTriangle_C(const MTH_tt_Vector3* p, const MTH_tt_Vector3* a, const MTH_tt_Vector3* b,
                              const MTH_tt_Vector3* c, const MTH_tt_Vector3* n);

// Closest points of the infinite lines p0 p1 and q0 q1: p0 + s (p1 - p0) and
// q0 + t (q1 - q0). 0 (outputs untouched) when a line's two points nearly
// coincide (every component of the difference below 1e-4) or the lines are
// parallel (an absolute determinant below 1e-4).
u32 MTH_u32_ClosestPointsOfLines(const MTH_tt_Vector3* p0, const MTH_tt_Vector3* p1, const MTH_tt_Vector3* q0,
                                 const MTH_tt_Vector3* q1, MTH_tt_Vector3* onLine1, MTH_tt_Vector3* onLine2, f32* s,
                                 f32* t);

// 1 when p lies within every edge of the convex polygon (either winding)
// seen along n; points on an edge line pass; 1 for fewer than two vertices.
u32 MTH_b_PointInConvexPolygon(const MTH_tt_Vector3* p, u32 count, const MTH_tt_Vector3* vertices,
                               const MTH_tt_Vector3* n);
// Distance from p to the convex polygon (at least 3 vertices, no zero-length
// edge): the height above it when p projects inside, else the distance to
// the nearest point of its edges.
f32 MTH_f32_PointConvexPolygonDistance(const MTH_tt_Vector3* p, u32 count, const MTH_tt_Vector3* vertices);

// The ray origin + direction x distance, 0 <= distance <= maxDistance,
// against the box's min and max corners (the centre is not used). Returns
// `insideResult` when the origin lies inside the box (nothing written), 0 on
// a miss, else the face hit: 1 x, 2 y, 3 z. The distance and the hit point
// are written when their pointers are not null (the hit point axis by axis,
// so a miss found on a later axis leaves the earlier coordinates written).
u32 MTH_u32_IntersectRayAABox(const MTH_tt_Vector3* origin, const MTH_tt_Vector3* direction, const MTH_tt_Box* box,
                              f32 maxDistance, MTH_tt_Vector3* hit, f32* distance, u32 insideResult);
// The segment a b against the box, with the segment's own bounds given: 1
// when the bounds overlap and an end lies in the box or the line crosses one
// of its faces (the crossing may lie beyond the segment's ends as long as the
// bounds overlap).
u32 MTH_b_IntersectSegmentAABox(const MTH_tt_Vector3* boxMin, const MTH_tt_Vector3* boxMax, const MTH_tt_Vector3* a,
                                const MTH_tt_Vector3* b, const MTH_tt_Vector3* segmentMin,
                                const MTH_tt_Vector3* segmentMax);
// Ray against the triangle c0 c1 c2, both faces. The distance (in units of
// the direction's length) and the hit point are written whenever the ray's
// line crosses the triangle; the result is 1 only for a distance >= 0.
// 0 with nothing written for a triangle seen edge-on (|det| < 1e-7).
// Watertight: a ray exactly on an edge or a corner counts as crossing, and
// triangles sharing an edge or a corner decide it the same way, so a ray
// through a mesh's shared edge meets one of its triangles or both.
u32 MTH_u32_IntersectRayTriangle(const MTH_tt_Vector3* origin, const MTH_tt_Vector3* direction,
                                 const MTH_tt_Vector3* c0, const MTH_tt_Vector3* c1, const MTH_tt_Vector3* c2,
                                 f32* distance, MTH_tt_Vector3* hit);

// One ray made ready for testing many triangles at once: what the
// ray-triangle test derives from the ray alone (its sheared frame).
struct MTH_tt_RayLanes {
  MTH_tt_Vector3 st_Origin;
  MTH_tt_Vector3 st_Direction;
  u32 au32_Axis[3];  // the sheared frame's x, y and depth axes
  f64 af64_Shear[2];
};
void MTH_RayLanesInit(MTH_tt_RayLanes* ray, const MTH_tt_Vector3* origin, const MTH_tt_Vector3* direction);
// Of `count` triangles (at most 32; triangle i has the three corners
// triangles[i][0], [1] and [2]), bit i is set when
// MTH_u32_IntersectRayTriangle returns 1 for it with a distance of at most
// `length`. Exactly that function's operations, four triangles at a time,
// so the bits never differ from asking it one triangle at a time.
u32 MTH_u32_RayTrianglesWithin(const MTH_tt_RayLanes* ray, const MTH_tt_Vector3* const* triangles, u32 count,
                               f32 length);
