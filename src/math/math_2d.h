// Plane geometry on MTH_tt_Vector2: vector operations, inside tests, a
// circular-sector test, segment and line intersections, coordinates in a
// triangle and a triangle overlap test.
//
// cross(s, t) = s.x t.y - s.y t.x, computed in double from f32 operands and
// rounded to f32; differences of points are rounded to f32 first. The
// tolerances apply to these unnormalised cross products, with
// e = MTH_kf32_2DEpsilon unless a function says otherwise.
#pragma once

#include "math/math_records.h"

constexpr f32 MTH_kf32_2DEpsilon = 1e-7f;

// --- Vector operations -------------------------------------------------------

void MTH_Vec2Sub(MTH_tt_Vector2* out, const MTH_tt_Vector2* a, const MTH_tt_Vector2* b);
void MTH_Vec2Exchange(MTH_tt_Vector2* a, MTH_tt_Vector2* b);
f32 MTH_f32_Vec2SqrNorm(const MTH_tt_Vector2* a);
f32 MTH_f32_Vec2Norm(const MTH_tt_Vector2* a);
f32 MTH_f32_Vec2Distance(const MTH_tt_Vector2* a, const MTH_tt_Vector2* b);
// A zero vector stays zero.
void MTH_Vec2NormalizeEqual(MTH_tt_Vector2* v);
// cross(b - a, d - c).
f32 MTH_f32_Vec2CrossSegments(const MTH_tt_Vector2* a, const MTH_tt_Vector2* b, const MTH_tt_Vector2* c,
                              const MTH_tt_Vector2* d);
// 1 when both components have their 31 low bits zero (-0 counts as zero).
u32 MTH_b_Vec2Null(const MTH_tt_Vector2* a);
// 1 when, for both components, the 31 low bits read as a signed integer do
// not exceed the bit pattern of e: |c| <= e for e >= 0; a negative e or a NaN
// component never passes.
u32 MTH_b_Vec2NullEpsilon(const MTH_tt_Vector2* a, f32 e);
// Floating compares: -0 equals +0, NaN equals nothing.
u32 MTH_b_Vec2Equal(const MTH_tt_Vector2* a, const MTH_tt_Vector2* b);
// The bit-pattern test of MTH_b_Vec2NullEpsilon on the f32 differences.
u32 MTH_b_Vec2EqualEpsilon(const MTH_tt_Vector2* a, const MTH_tt_Vector2* b, f32 e);

// --- Inside tests -------------------------------------------------------------

// Convex quadrilateral or triangle of either winding; the border (within e)
// counts as inside.
u32 MTH_u32_InsideQuad2D(const MTH_tt_Vector2* p, const MTH_tt_Vector2* a, const MTH_tt_Vector2* b,
                         const MTH_tt_Vector2* c, const MTH_tt_Vector2* d);
u32 MTH_u32_InsideTriangle2D(const MTH_tt_Vector2* p, const MTH_tt_Vector2* a, const MTH_tt_Vector2* b,
                             const MTH_tt_Vector2* c);
// 0 outside, 1 inside, 2 inside and on the line through b and c.
u32 MTH_u32_InsideTriangle2DEx(const MTH_tt_Vector2* p, const MTH_tt_Vector2* a, const MTH_tt_Vector2* b,
                               const MTH_tt_Vector2* c);
// The circular sector of the given radius around centre that starts in the
// direction of start and sweeps by angle radians (counterclockwise when
// positive). A distance equal to the radius is inside.
u32 MTH_u32_InsideSlide2D(const MTH_tt_Vector2* p, const MTH_tt_Vector2* centre, const MTH_tt_Vector2* start,
                          f32 radius, f32 angle);

// --- Intersections --------------------------------------------------------------

// Segments p1 p2 and p3 p4 cross strictly inside both (by the tolerances).
// t (0 at p4, 1 at p3) and the point p3 t + p4 (1 - t) are written when their
// pointers are not null. Parallel segments give 0.
u32 MTH_u32_IntersectSegment(MTH_tt_Vector2* point, f32* t, const MTH_tt_Vector2* p1, const MTH_tt_Vector2* p2,
                             const MTH_tt_Vector2* p3, const MTH_tt_Vector2* p4);
// The half-line from p1 through p2 crosses the open segment p3 p4.
u32 MTH_u32_IntersectSegmentWithHalfLine(const MTH_tt_Vector2* p1, const MTH_tt_Vector2* p2, const MTH_tt_Vector2* p3,
                                         const MTH_tt_Vector2* p4);
// The open segments p1 p2 and p3 p4 cross away from their ends.
u32 MTH_u32_IntersectSegmentWithExtremities(const MTH_tt_Vector2* p1, const MTH_tt_Vector2* p2,
                                            const MTH_tt_Vector2* p3, const MTH_tt_Vector2* p4);

// Kinds of a line end for MTH_b_GeneralLineIntersection; any other value is
// an unbounded end.
constexpr u8 MTH_kLineEndClosed = 1;
constexpr u8 MTH_kLineEndOpen = 2;
constexpr u8 MTH_kLineEndUnbounded = 0;

// Lines a-b and c-d, each end closed (belongs, with tolerance e), open
// (excluded, with tolerance e) or unbounded. Parallel lines return
// `parallelResult`. Otherwise 1 when the crossing respects every end, with
// s (0 at b, 1 at a) and t (0 at d, 1 at c) written when not null; else 0.
u32 MTH_b_GeneralLineIntersection(const MTH_tt_Vector2* a, u8 kindA, const MTH_tt_Vector2* b, u8 kindB,
                                  const MTH_tt_Vector2* c, u8 kindC, const MTH_tt_Vector2* d, u8 kindD,
                                  u32 parallelResult, f32* s, f32* t);

// --- Triangles ------------------------------------------------------------------

// u and v with p = a + u (b - a) + v (c - a), raised to 0 when negative and
// pulled back toward the edge b-c when u + v > 1 (the sum stays above 1 by a
// quarter of its excess). A degenerate triangle measures along a-b, else
// along a-c, with |x| + |y| distances.
void MTH_InTriangle(f32* u, f32* v, const MTH_tt_Vector2* p, const MTH_tt_Vector2* a, const MTH_tt_Vector2* b,
                    const MTH_tt_Vector2* c);
// 1 when p lies in the triangle, excluding the line a-b and the corner c and
// admitting the other two edges; u and v as in MTH_InTriangle (not clamped)
// are written unless a degenerate triangle gives 0 at once.
u32 MTH_TestVertexInTriangle(const MTH_tt_Vector2* p, const MTH_tt_Vector2* a, const MTH_tt_Vector2* b,
                             const MTH_tt_Vector2* c, f32* u, f32* v);
// 1 when part of the triangle a b c lies inside all three edge half-planes of
// d e2 f, found by clipping the first triangle by those edges while keeping
// at most three vertices. With `touching` non-zero, contact counts.
u32 MTH_IntersectionBeetwenTriangle(const MTH_tt_Vector2* a, const MTH_tt_Vector2* b, const MTH_tt_Vector2* c,
                                    const MTH_tt_Vector2* d, const MTH_tt_Vector2* e2, const MTH_tt_Vector2* f,
                                    u32 touching);
