// Convex hulls of point clouds, planar convex polygons, planes from points
// and clipping of edges and polygons by planes and convex volumes. The
// visibility code builds sector volumes, portals and occluders on them.
//
// Planes: a point p lies on the plane when n . p + d = 0. The clipping
// functions keep the side where n . p + d <= 0.
//
// Directions are ordered without trigonometry by two monotonic keys:
// - outline key (polygons): with a unit reference direction u in the plane
//   of normal n, b = normalise(u x n), s = d . b, c = d . u:
//   key = s >= 0 ? -c - 1 : c + 1. Decreasing keys run counterclockwise
//   about n, starting just after u and ending with u itself (key -2).
// - wrap key (around a hull edge with its inward and side vectors):
//   q = inward . d, r = side . d, k = r / sqrt(q^2 + r^2), and when q < 0,
//   k = (r >= 0 ? 2 : -2) - k. It lies in (-2, 2] and grows with the angle of
//   d about the edge from inward toward side; a direction along the edge
//   gives NaN, which no comparison accepts.
#pragma once

#include "base/containers/too_vector.h"
#include "math/math_records.h"

// An edge of the hull search. inward: unit vector perpendicular to the edge,
// from the edge toward the reference point (the cloud's centroid); side:
// normalise(inward x unit edge direction). A zero-length edge or a reference
// point on the edge's line gives zero vectors.
struct MTH_PolyEdge {
  u32 u32_First;
  u32 u32_Second;
  MTH_tt_Vector3 t_Inward;
  MTH_tt_Vector3 t_Side;
};

// A hull face under construction: its vertex indices (the polygon, in
// winding order once finished) and one key per candidate vertex collected
// while the face is searched. The vectors free their storage on destruction.
class MTH_PolyFace {
 public:
  TOOvector<u32> mo_Indices;
  TOOvector<f32> mo_Keys;

  // Orders the indices so that (p1 - p0) x (p2 - p0) points toward
  // `reference`, and drops every vertex that is not strictly convex.
  void MakeConvex(const MTH_tt_Vector3* points, const MTH_tt_Vector3* reference);
};

// The closed convex hull of the points, by gift wrapping around edges.
// Points closer than 1e-4 to an earlier point are welded away; fewer than 4
// welded points give three zero counts and write nothing else.
// Output: the hull's vertices (room for pointCount), the faces' vertex
// indices one face after the other (room for maxIndices), the face sizes
// (room for maxFaces) and the three counts. At most maxFaces faces are
// searched; a face that no longer fits in maxIndices is left out, with all
// that follow it. Returns the number of faces found that were left out so
// (0 when the whole hull was written). Seen from outside, every face runs
// clockwise: (p1 - p0) x (p2 - p0) points into the hull, and
// MTH_PlaneSetFrom3Points of its first, third and second vertex faces
// outward. Working storage comes from MEM_gpo_Main and is freed before the
// return.
u32 MTH_BuildConvexHull(MTH_tt_Vector3* vertices, u16* vertexCount, u16* indices, u16* indexCount, u16* faceSizes,
                        u16* faceCount, const MTH_tt_Vector3* points, u16 pointCount, u16 maxFaces, u16 maxIndices);

// Welds points closer than `tolerance`, fits a plane through them, projects
// them onto it and keeps their strictly convex outline, counterclockwise
// about the plane's normal. `out` is also the work area: room for inCount.
// An input of fewer than 3 points gives 0.
void MTH_BuildPlanarConvexPolygon(MTH_tt_Vector3* out, u16* count, const MTH_tt_Vector3* in, u16 inCount,
                                  f32 tolerance);

// The edge (first, second) of points with its inward and side vectors
// relative to the reference point.
void MTH_PolyEdgeSetFromPoints(MTH_PolyEdge* edge, const MTH_tt_Vector3* points, u32 first, u32 second,
                               const MTH_tt_Vector3* reference);

// Sort order of 16-byte records whose fourth f32 is a key: 1 when the second
// record's key is greater than the first's, else -1 (never 0), so that a sort
// puts larger keys first.
i32 MTH_i32_CompareAngleKeys(const void* a, const void* b);

// n = normalise((b - a) x (c - a)) (zero for aligned points), d = -(n . a).
void MTH_PlaneSetFrom3Points(MTH_tt_Plane* plane, const MTH_tt_Vector3* a, const MTH_tt_Vector3* b,
                             const MTH_tt_Vector3* c);
// The plane through a and b parallel to axis: n = normalise((b - a) x axis),
// zero when b - a is parallel to the axis; d = -(n . a).
void MTH_PlaneSetFrom2PointsAndAxis(MTH_tt_Plane* plane, const MTH_tt_Vector3* a, const MTH_tt_Vector3* b,
                                    const MTH_tt_Vector3* axis);

// Clips the edge e[0] e[1] to the kept side into out[0] out[1]. Returns 1
// (out untouched) when the whole edge lies outside, else 0.
u32 MTH_b_ClipEdgeWithPlane(const MTH_tt_Plane* plane, const MTH_tt_Vector3* edge, MTH_tt_Vector3* out);
// Clips the polygon to the kept side; returns the number of vertices of the
// clipped polygon. Only the first outCapacity of them are written to out: a
// result above outCapacity tells that the output was cut. (The result stops
// at MTH_kClipCountMax, so a room of MTH_kClipCountMax is taken as one less.)
// A convex polygon gives at most count + 1 vertices, a non-convex one up to
// 2 count. A vertex on the plane is kept once and creates no extra crossing.
constexpr u16 MTH_kClipCountMax = 0xFFFF;
u16 MTH_u16_ClipPolyWithPlane(const MTH_tt_Plane* plane, const MTH_tt_Vector3* polygon, u16 count, MTH_tt_Vector3* out,
                              u16 outCapacity);
// Clips the polygon by each plane in turn (at least one plane; with 0 the
// first plane is still applied). Intermediate polygons hold at most
// MTH_kClipScratchVertices vertices and the output at most outCapacity.
// Returns 1 with the clipped polygon in out and its count in outCount; 0 when
// a polygon did not fit: an intermediate one (outCount 0), or the output
// (outCount = outCapacity, the vertices that fit written).
constexpr u16 MTH_kClipScratchVertices = 200;
u32 MTH_ClipPolyWithConvexVolum(const MTH_tt_Vector3* polygon, u16 count, const MTH_tt_Plane* planes, u16 planeCount,
                                MTH_tt_Vector3* out, u16* outCount, u16 outCapacity);
