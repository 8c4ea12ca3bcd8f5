// The swept-shape tests of the dynamics: a moving sphere and a moving
// oriented box against a triangle, each giving the first time of contact
// within the sweep and the contact points then, and the segment, capsule,
// clipping and interval routines they are made of.
//
// Everything is in the frame of the collision map under test. Times are
// fractions of the sweep (0 at the start, 1 at the end); a contact that
// exists at the start has time -1. Sphere contact codes: 1 (one contact
// point), 666 (the sphere interpenetrates the triangle's face at the start),
// 667 (it interpenetrates an edge or a vertex at the start, or touches an
// edge or vertex of a ceiling triangle: one whose face normal
// (V1 - V0) x (V2 - V0) points down).
#pragma once

#include "math/math_records.h"
#include "math/math_shapes.h"
#include "platform/sys/types.h"

// A vector of three f32 whose arithmetic is done in double precision, each
// result rounded to f32 when stored.
struct DYN_Vec3 {
  f32 x = 0.0f, y = 0.0f, z = 0.0f;

  DYN_Vec3() = default;
  DYN_Vec3(f32 ax, f32 ay, f32 az) : x(ax), y(ay), z(az) {}
  explicit DYN_Vec3(const MTH_tt_Vector3& v) : x(v.x), y(v.y), z(v.z) {}
  MTH_tt_Vector3 ToVector3() const { return {x, y, z}; }

  DYN_Vec3 operator+(const DYN_Vec3& b) const;
  DYN_Vec3 operator-(const DYN_Vec3& b) const;
  // -0 - each component.
  DYN_Vec3 operator-() const;
  DYN_Vec3& operator+=(const DYN_Vec3& b);
  DYN_Vec3& operator-=(const DYN_Vec3& b);
  DYN_Vec3 operator*(f32 s) const;
  DYN_Vec3& operator*=(f32 s);
  // A divisor of exactly 0 gives FLT_MAX in all three components; else the
  // product with the f32 reciprocal.
  DYN_Vec3 operator/(f32 s) const;
  f32 Dot(const DYN_Vec3& b) const;
  DYN_Vec3 Cross(const DYN_Vec3& b) const;
  f32 SquaredLength() const;
  // Above a length of 1e-7 the vector becomes unit and its length is
  // returned; otherwise it becomes (0, 0, 0) and 0 is returned.
  f32 Normalize();
};

// Square root and inverse square root in f32.
f32 DYN_f32_Sqrt(f32 x);
f32 DYN_f32_InvSqrt(f32 x);

// A triangle: origin V0 and edges E1 = V1 - V0, E2 = V2 - V0.
struct DYN_tt_Triangle {
  DYN_Vec3 t_Origin, t_Edge1, t_Edge2;
};
DYN_tt_Triangle DYN_Triangle(const DYN_Vec3& v0, const DYN_Vec3& v1, const DYN_Vec3& v2);

// A segment from origin to origin + direction, and a capsule around one.
struct DYN_tt_Segment {
  DYN_Vec3 t_Origin, t_Direction;
};
struct DYN_tt_Capsule {
  DYN_tt_Segment t_Segment;
  f32 f32_Radius;
};

inline constexpr u32 DYN_kMaxContacts = 6;
inline constexpr i32 DYN_kCodeFaceAtStart = 666;
inline constexpr i32 DYN_kCodeEdgeAtStart = 667;

// Moving sphere against a triangle (whose velocity is normally zero). 1 when
// a contact was found: t its time, code 1, 666 or 667, contact[0] its point.
// The contact is the earliest over the face, the edges and the vertices, at
// most tmax (and the end of the sweep).
u8 DYN_b_SweepSphereTriangle(const DYN_tt_Triangle* triangle, const DYN_Vec3* triangleVelocity,
                             const MTH_tt_Sphere* sphere, const DYN_Vec3* sphereVelocity, f32* t, f32 tmax, i32* code,
                             DYN_Vec3* contacts);
// The edge and vertex part of the sphere test: the sphere against one edge
// (triangleNormal is the triangle's face normal (V1 - V0) x (V2 - V0), as
// its mesh stores it: pointing down, a ceiling, it gives code 667).
// The crossing time comes from the sweep itself (0 to 1); tmax is not
// compared here.
u8 DYN_b_SweepSphereSegment(const DYN_tt_Segment* segment, const DYN_Vec3* segmentVelocity,
                            const MTH_tt_Sphere* sphere, const DYN_Vec3* sphereVelocity, f32* t, f32 tmax, i32* code,
                            DYN_Vec3* contact, const DYN_Vec3* triangleNormal);
// Static overlap of a segment and a sphere, with a representative point.
u8 DYN_b_SegmentSphereOverlap(const DYN_tt_Segment* segment, const MTH_tt_Sphere* sphere, DYN_Vec3* point);
// The point of the segment nearest to p.
void DYN_SegmentClosestPoint(const DYN_tt_Segment* segment, const DYN_Vec3* p, DYN_Vec3* out);
// Where a point moving along `motion` (times 0 to 1) enters and leaves the
// capsule: count 0, 1 or 2 crossings, their points and times in order.
u8 DYN_b_SweepPointCapsule(const DYN_tt_Segment* motion, const DYN_tt_Capsule* capsule, i32* count,
                           DYN_Vec3 points[2], f32 times[2]);
// u and v completing w to an orthonormal basis (w normalised first unless
// wIsUnit).
void DYN_OrthonormalBasis(DYN_Vec3* u, DYN_Vec3* v, DYN_Vec3* w, u8 wIsUnit);

// ---- The moving box

// How an object's vertices project onto one axis: the interval and which
// vertices reach its ends. Triangle maps: 2 all three at one value (the
// face), 3 two at the minimum and one at the maximum, 4 one at the minimum
// and two at the maximum, 5 three distinct values. Box maps: 6 a face (four
// vertices) at each end, 7 an edge, 8 a vertex. The indices: for a triangle
// the vertices from the minimum to the maximum; for a box the vertices at
// the minimum end first (1, 2 or 4 of them), then those at the maximum end
// (box vertex i takes +axis k when bit k of i is set).
struct DYN_tt_Projection {
  f32 f32_Min = 0.0f, f32_Max = 0.0f;
  i32 i32_Map = 0;
  u8 au8_Index[8] = {};
};

inline constexpr i32 DYN_kSideNone = -1;
inline constexpr i32 DYN_kSideLeft = 0;   // the box below the triangle on the axis
inline constexpr i32 DYN_kSideRight = 1;  // the box above it

// One axis of the box test: intervals of the triangle and of the box moving
// at w (relative to the triangle). Updates tfirst, tlast, side and the
// first-contact projections; 0 when the axis separates them within tmax.
u8 DYN_b_MovingIntervals(const DYN_Vec3* axis, const DYN_Vec3 triangle[3], const MTH_tt_FourVectors* box,
                         const DYN_Vec3* w, i32* side, DYN_tt_Projection* firstTriangle, DYN_tt_Projection* firstBox,
                         f32* tfirst, f32* tlast, f32 tmax);
// Moving oriented box (vector 0 the centre, 1-3 the unit axes, floats the
// half-extents) against a triangle: 1 with t and the contact points (count
// 0 to 6) when they meet within tmax and were apart at the start.
u8 DYN_b_SweepBoxTriangle(const DYN_tt_Triangle* triangle, const DYN_Vec3* triangleVelocity,
                          const MTH_tt_FourVectors* box, const DYN_Vec3* boxVelocity, f32* t, f32 tmax, i32* count,
                          DYN_Vec3* contacts);
// The contact points of the box and the triangle touching at their
// first-contact projections (both already moved to the time of contact).
void DYN_BoxContactSet(const DYN_Vec3 triangle[3], const MTH_tt_FourVectors* box, i32 side,
                       const DYN_tt_Projection* triangleProjection, const DYN_tt_Projection* boxProjection, i32* count,
                       DYN_Vec3* contacts);

// A convex polygon of up to eight points (a segment is two).
struct DYN_tt_Polygon {
  i32 i32_Count = 0;
  DYN_Vec3 at_Points[8];
};
// Clips the polygon to the half-space normal . p >= constant (a point counts
// as inside when normal . p - constant + 1e-7 |constant| >= 0).
void DYN_ClipPolygon(const DYN_Vec3* normal, f32 constant, DYN_tt_Polygon* polygon);
