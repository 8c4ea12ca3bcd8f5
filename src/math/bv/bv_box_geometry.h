// Free functions over boxes: initialisation and loading, point and box
// tests, squared distances, merges, world boxes of transformed boxes and
// capsules, two separating-axis tests between boxes, the triangle-against-box
// test and the extent of three axis vectors on a plane.
//
// They work on MTH_tt_Box (centre, min, max); most read only min and max, as
// each says. Argument order follows each function's own description.
#pragma once

#include "math/math_records.h"

// ---- Initialisation, loading, simple tests

// Centre (0,0,0), min (-1,-1,-1), max (1,1,1). Returns box.
MTH_tt_Box* MTH_BoxInit(MTH_tt_Box* box);

// Stored box: min (3 f32), max (3 f32), centre (3 f32) in read mode 2, then
// one ignored u32 in read mode 1: 40 bytes.
constexpr u32 MTH_kBoxStoredBytes = 40;
// Reads a stored box with the typed readers and returns the cursor after it
// (unchanged while a load stream is open). A record cut short leaves the box
// unchanged and sets the readers' failure mark, which the caller checks.
char* MTH_p_BoxLoad(MTH_tt_Box* box, char* cursor);

// min <= p <= max on all three axes.
u32 MTH_b_PointInBox(const MTH_tt_Box* box, const MTH_tt_Vector3* p);
// 0 when the boxes are apart on some axis; touching boxes intersect.
u32 MTH_b_BoxIntersectBox(const MTH_tt_Box* a, const MTH_tt_Box* b);
// Sum of the squared excesses of p below min or above max (0 inside).
f32 MTH_f32_BoxSqrDistToPoint(const MTH_tt_Box* box, const MTH_tt_Vector3* p);
// The smallest of the six squared axis distances to the face planes.
f32 MTH_f32_BoxSqrDistToNearestFace(const MTH_tt_Box* box, const MTH_tt_Vector3* p);
// box.min/max grow to include b's; box's centre is left as it was.
void MTH_BoxMerge(MTH_tt_Box* box, const MTH_tt_Box* b);
// out = the box holding a and b, centre (0,0,0). out may be a or b.
void MTH_BoxUnion(MTH_tt_Box* out, const MTH_tt_Box* a, const MTH_tt_Box* b);
// |n.a| + |n.b| + |n.c|: the extent on the plane's normal of a box with those
// half-axis vectors.
f32 MTH_f32_PlaneAxesExtent(const MTH_tt_Plane* plane, const MTH_tt_Vector3* a, const MTH_tt_Vector3* b,
                            const MTH_tt_Vector3* c);

// ---- World boxes of transformed shapes. Corner k of a box takes min or max
// x by bit 0 of k, y by bit 1, z by bit 2. The 3x3 used is that of M's
// scaled matrix when `scaled` is non-zero, else of its rotation.

// out.min/max = the extremes of the eight corners of box rotated by the 3x3
// (no translation), plus box's centre rotated the same way; out.centre =
// box's centre. Callers pass boxes centred on (0,0,0). out may not be box.
void MTH_BoxRotateToAABox(const MTH_tt_Box* box, MTH_tt_Box* out, const MTH_tt_TrMatrix* m, u32 scaled);
// The box of a capsule along local Z: v = (0, 0, length / 2) rotated,
// out.centre = centre rotated (no translation), out.min/max = out.centre
// -/+ (|v_i| + radius). Returns out.
MTH_tt_Box* MTH_CapsuleRotateToAABox(MTH_tt_Box* out, f32 radius, f32 length, const MTH_tt_Vector3* centre,
                                     const MTH_tt_TrMatrix* m, u32 scaled);
// The corners rotated by the matrix's 3x3, extremes kept, then its row 3
// added; out.centre untouched. out may not be box.
void MTH_BoxMatrixToAABox(const MTH_tt_Box* box, MTH_tt_Box* out, const MTH_tt_Matrix44* m);
// The same with the transform's scaled 3x3 and translation.
void MTH_BoxTrMatrixToAABox(const MTH_tt_Box* box, MTH_tt_Box* out, const MTH_tt_TrMatrix* m);

// ---- Separating-axis tests

// Box B in the frame of box A: rows 0-2 of r's scaled matrix are B's axes,
// r's translation is B's centre. Tests A's three face axes then B's; 0 at
// the first that separates, else 1. Touching boxes intersect. The nine edge
// axes are not tested, so a few separated pairs report 1.
u32 MTH_b_OOBoxIntersectFaces(const MTH_tt_TrMatrix* r, const MTH_tt_Vector3* halfA, const MTH_tt_Vector3* halfB);
// Half extents (max - min) / 2, times the diagonal of each box's scale
// matrix when given (null: none), then MTH_b_OOBoxIntersectFaces with both
// boxes centred on their frames' origins.
u32 MTH_b_BoxSizesIntersectFaces(const MTH_tt_Vector3* minA, const MTH_tt_Vector3* maxA, const MTH_tt_Vector3* minB,
                                 const MTH_tt_Vector3* maxB, const MTH_tt_TrMatrix* r, const MTH_tt_Matrix44* scaleA,
                                 const MTH_tt_Matrix44* scaleB);
// Two boxes given by their local min and max, B placed in A's frame by the
// placement (rows 0-2 of its scaled matrix B's unit axes, its translation
// the vector from A's centre to B's centre). Half extents are
// (max - min) / 2 times the diagonal of each scale matrix when given.
// Touching boxes overlap. The plain form tests the six face axes (the same
// as MTH_b_BoxSizesIntersectFaces); the precise form also the nine edge-pair
// axes, skipping a cross axis of squared length 1e-10 or less.
u32 MTH_b_OBoxOverlap(const MTH_tt_Vector3* minA, const MTH_tt_Vector3* maxA, const MTH_tt_Vector3* minB,
                      const MTH_tt_Vector3* maxB, const MTH_tt_TrMatrix* placement, const MTH_tt_Matrix44* scaleA,
                      const MTH_tt_Matrix44* scaleB);
u32 MTH_b_OBoxOverlapPrecise(const MTH_tt_Vector3* minA, const MTH_tt_Vector3* maxA, const MTH_tt_Vector3* minB,
                             const MTH_tt_Vector3* maxB, const MTH_tt_TrMatrix* placement,
                             const MTH_tt_Matrix44* scaleA, const MTH_tt_Matrix44* scaleB);
// The full fifteen-axis test of an axis-aligned box A (min, max) against box
// B (centre, three axis vectors, half extents along them). An axis separates
// when the centres' distance on it reaches the sum of the projected radii
// (touching boxes are apart); an edge axis on which either radius is 0.0001
// or less is skipped.
u32 MTH_b_AABoxIntersectOOBox(const MTH_tt_Vector3* minA, const MTH_tt_Vector3* maxA, const MTH_tt_Vector3* centreB,
                              const MTH_tt_Vector3 axesB[3], const MTH_tt_Vector3* halfB);
// B given by its local min and max and its transform: centre
// ((min + max) / 2) S + t, half extents (max - min) / 2, axes the rows of S.
u32 MTH_b_AABoxIntersectLocalBox(const MTH_tt_Vector3* minA, const MTH_tt_Vector3* maxA, const MTH_tt_Vector3* minB,
                                 const MTH_tt_Vector3* maxB, const MTH_tt_TrMatrix* m);

// ---- Triangle against box

// Face bits: 0x01 p.x > max.x, 0x02 p.x < min.x, 0x04 / 0x08 y, 0x10 / 0x20 z.
u32 MTH_u32_BoxFaceOutcode(const MTH_tt_Vector3* p, const MTH_tt_Vector3* min, const MTH_tt_Vector3* max);
// The twelve edge-bevel bits: with q = p - centre and h the half extents,
// 0x001 qx + qy > hx + hy, 0x002 qx - qy, 0x004 -qx + qy, 0x008 -qx - qy
// (each > hx + hy), then the same four for x z (0x010-0x080) and y z
// (0x100-0x800).
u32 MTH_u32_BoxEdgeOutcode(const MTH_tt_Vector3* p, const MTH_tt_Vector3* min, const MTH_tt_Vector3* max);
// The eight corner-bevel bits: 0x01 qx + qy + qz, 0x02 qx + qy - qz,
// 0x04 qx - qy + qz, 0x08 qx - qy - qz, 0x10 -qx + qy + qz, 0x20 -qx + qy - qz,
// 0x40 -qx - qy + qz, 0x80 -qx - qy - qz, each > hx + hy + hz.
u32 MTH_u32_BoxCornerOutcode(const MTH_tt_Vector3* p, const MTH_tt_Vector3* min, const MTH_tt_Vector3* max);
// 1 when the segment p1 p2 meets one of the box faces whose face bit is set
// (faces tried in bit order; each crossing point must lie within the other
// two axes' bounds).
u32 MTH_b_SegmentCrossesBoxFaces(const MTH_tt_Vector3* p1, const MTH_tt_Vector3* p2, u32 faceBits,
                                 const MTH_tt_Vector3* min, const MTH_tt_Vector3* max);
// 1 when the triangle p q r meets the box [min, max]: a vertex inside, an
// edge crossing a face, or a box diagonal piercing the triangle; the bevel
// outcodes reject early.
i32 MTH_INT_TriangleAABBox(const MTH_tt_Vector3* p, const MTH_tt_Vector3* q, const MTH_tt_Vector3* r,
                           const MTH_tt_Vector3* min, const MTH_tt_Vector3* max);
