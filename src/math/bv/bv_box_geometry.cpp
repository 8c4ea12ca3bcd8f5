/*
 * Holds the box arithmetic that the bounding volumes build on: point and distance queries,
 * merging, world boxes of transformed shapes, and overlap tests. World boxes come from sending all
 * eight corners through a matrix and keeping the extremes. Box pairs are compared by projecting
 * both onto candidate axes, where one axis with a gap proves them apart. The triangle test
 * classifies the vertices against ever more planes and only then intersects edges and box
 * diagonals. Sums are mostly formed in f64 and rounded to f32 when stored, and tests differ on
 * whether touching counts as overlap.
 */
#include "math/bv/bv_box_geometry.h"

#include <cmath>

#include "base/loader/loa_readers.h"
#include "math/bv/bv_internal.h"
#include "math/math_geometric_queries.h"

using bv::F;
using bv::Get;
using bv::Put;
using bv::V3;

namespace {

constexpr f32 kBig = BV_kf32_Big;
// Edge axes on which a box projects to this or less are skipped.
constexpr f32 kEdgeAxisRadius = 0.0001f;

const MTH_tt_Matrix44& Chosen3x3(const MTH_tt_TrMatrix* m, u32 scaled) { return scaled ? m->t_Scaled : m->t_Rotation; }

// Bits 0, 1 and 2 of k pick the maximum of x, y and z: k = 5 gives max x, min y, max z.
V3 Corner(const V3& min, const V3& max, u32 k) {
  return {(k & 1) ? max.x : min.x, (k & 2) ? max.y : min.y, (k & 4) ? max.z : min.z};
}

// The extremes of the eight corners of [min, max] through the 3x3 of m.
void RotatedCornerBounds(const V3& min, const V3& max, const MTH_tt_Matrix44& m, V3& lo, V3& hi) {
  // Starting from inverted extremes lets the first corner set both ends on each axis.
  lo = {kBig, kBig, kBig};
  hi = {-kBig, -kBig, -kBig};
  for (u32 k = 0; k < 8; ++k) {
    f64 r[3];
    mth::TransformDirection(m, Corner(min, max, k), r);
    for (int i = 0; i < 3; ++i) {
      const f32 v = F(r[i]);
      if (v < Get(lo, i)) Put(lo, i, v);
      if (v > Get(hi, i)) Put(hi, i, v);
    }
  }
}

V3 Rotated(const MTH_tt_Matrix44& m, const V3& v) {
  f64 r[3];
  mth::TransformDirection(m, v, r);
  return {F(r[0]), F(r[1]), F(r[2])};
}

V3 HalfOf(const V3& min, const V3& max) {
  return {F((static_cast<f64>(max.x) - min.x) * 0.5), F((static_cast<f64>(max.y) - min.y) * 0.5),
          F((static_cast<f64>(max.z) - min.z) * 0.5)};
}

}  // namespace

// ---------------------------------------------------------------------------
// Initialisation, loading, simple tests
// ---------------------------------------------------------------------------

MTH_tt_Box* MTH_BoxInit(MTH_tt_Box* box) {
  box->t_Center = {0.0f, 0.0f, 0.0f};
  box->t_Min = {-1.0f, -1.0f, -1.0f};
  box->t_Max = {1.0f, 1.0f, 1.0f};
  return box;
}

char* MTH_p_BoxLoad(MTH_tt_Box* box, char* cursor) {
  MTH_tt_Box read;
  // Reads into a temporary, so a failed read leaves the caller's box untouched. The cursor is
  // returned in either case. The stored order is min, max, centre, which differs from the order
  // MTH_BoxInit fills them in.
  LOA_ReadVector3(&read.t_Min, &cursor, LOA_kModeAlways);
  LOA_ReadVector3(&read.t_Max, &cursor, LOA_kModeAlways);
  LOA_ReadVector3(&read.t_Center, &cursor, LOA_kModeAlways);
  LOA_u32_Read(&cursor, LOA_kModeNotIn23, "ignored");
  if (!LOA_b_ReadFailed()) *box = read;
  return cursor;
}

// The bounds belong to the box. The test is written as a negated "within", so a coordinate that is
// not a number counts as outside.
u32 MTH_b_PointInBox(const MTH_tt_Box* box, const MTH_tt_Vector3* p) {
  for (int i = 0; i < 3; ++i)
    if (!(Get(*p, i) >= Get(box->t_Min, i) && Get(*p, i) <= Get(box->t_Max, i))) return 0;
  return 1;
}

// One axis with a gap is enough to separate the boxes; touching faces still count as overlap.
u32 MTH_b_BoxIntersectBox(const MTH_tt_Box* a, const MTH_tt_Box* b) {
  for (int i = 0; i < 3; ++i)
    if (Get(a->t_Min, i) > Get(b->t_Max, i) || Get(b->t_Min, i) > Get(a->t_Max, i)) return 0;
  return 1;
}

// Adds up the squared overshoot per axis, so a point inside gives 0. For a box from 0 to 1 on each
// axis, the point (3, -2, 0.5) gives 4 + 4 + 0 = 8.
f32 MTH_f32_BoxSqrDistToPoint(const MTH_tt_Box* box, const MTH_tt_Vector3* p) {
  f64 sum = 0.0;
  for (int i = 0; i < 3; ++i) {
    const f64 v = Get(*p, i), lo = Get(box->t_Min, i), hi = Get(box->t_Max, i);
    if (v < lo)
      sum += (lo - v) * (lo - v);
    else if (v > hi)
      sum += (v - hi) * (v - hi);
  }
  return F(sum);
}

// Measures to the nearest of the six face planes, not to the box itself. For a box from 0 to 1,
// the point (3, 0.5, 0.5) gives 0.25 from the y planes, although the box is 2 units away.
f32 MTH_f32_BoxSqrDistToNearestFace(const MTH_tt_Box* box, const MTH_tt_Vector3* p) {
  f64 best = 0.0;
  for (int i = 0; i < 3; ++i) {
    const f64 v = Get(*p, i);
    const f64 toMin = v - Get(box->t_Min, i), toMax = v - Get(box->t_Max, i);
    const f64 d = toMin * toMin < toMax * toMax ? toMin * toMin : toMax * toMax;
    if (i == 0 || d < best) best = d;
  }
  return F(best);
}

// Grows min and max in place and leaves t_Center as it was.
void MTH_BoxMerge(MTH_tt_Box* box, const MTH_tt_Box* b) {
  for (int i = 0; i < 3; ++i) {
    if (Get(b->t_Min, i) < Get(box->t_Min, i)) Put(box->t_Min, i, Get(b->t_Min, i));
    if (Get(b->t_Max, i) > Get(box->t_Max, i)) Put(box->t_Max, i, Get(b->t_Max, i));
  }
}

void MTH_BoxUnion(MTH_tt_Box* out, const MTH_tt_Box* a, const MTH_tt_Box* b) {
  // Built in a temporary so that out may be the same box as a or b. The centre is not derived from
  // the new bounds but set to zero.
  MTH_tt_Box u;
  for (int i = 0; i < 3; ++i) {
    Put(u.t_Min, i, Get(a->t_Min, i) < Get(b->t_Min, i) ? Get(a->t_Min, i) : Get(b->t_Min, i));
    Put(u.t_Max, i, Get(a->t_Max, i) > Get(b->t_Max, i) ? Get(a->t_Max, i) : Get(b->t_Max, i));
  }
  u.t_Center = {0.0f, 0.0f, 0.0f};
  *out = u;
}

f32 MTH_f32_PlaneAxesExtent(const MTH_tt_Plane* plane, const MTH_tt_Vector3* a, const MTH_tt_Vector3* b,
                            const MTH_tt_Vector3* c) {
  const V3& n = plane->t_Normal;
  return F(std::fabs(bv::Dot(n, *a)) + std::fabs(bv::Dot(n, *b)) + std::fabs(bv::Dot(n, *c)));
}

// ---------------------------------------------------------------------------
// World boxes of transformed shapes
// ---------------------------------------------------------------------------

void MTH_BoxRotateToAABox(const MTH_tt_Box* box, MTH_tt_Box* out, const MTH_tt_TrMatrix* m, u32 scaled) {
  // The corners are taken as offsets from the box centre: they are rotated alone and the rotated
  // centre is added afterwards. The translation of m takes no part.
  const MTH_tt_Matrix44& r = Chosen3x3(m, scaled);
  V3 lo, hi;
  RotatedCornerBounds(box->t_Min, box->t_Max, r, lo, hi);
  const V3 centre = Rotated(r, box->t_Center);
  out->t_Min = bv::Add(lo, centre);
  out->t_Max = bv::Add(hi, centre);
  out->t_Center = box->t_Center;
}

MTH_tt_Box* MTH_CapsuleRotateToAABox(MTH_tt_Box* out, f32 radius, f32 length, const MTH_tt_Vector3* centre,
                                     const MTH_tt_TrMatrix* m, u32 scaled) {
  const MTH_tt_Matrix44& r = Chosen3x3(m, scaled);
  // The capsule runs along local z, and length is the distance between the centres of its two
  // caps. Its reach on an axis is the half segment's share plus the radius: unrotated, with radius
  // 1 and length 4, that is 3 on z and 1 on x and y. The radius is used as given even when the
  // scaled matrix is chosen, and the translation is left out.
  const V3 v = Rotated(r, {0.0f, 0.0f, F(length * 0.5)});
  out->t_Center = Rotated(r, *centre);
  for (int i = 0; i < 3; ++i) {
    const f64 reach = std::fabs(static_cast<f64>(Get(v, i))) + radius;
    Put(out->t_Min, i, F(Get(out->t_Center, i) - reach));
    Put(out->t_Max, i, F(Get(out->t_Center, i) + reach));
  }
  return out;
}

// Here min and max are plain local coordinates, so row 3 of the matrix is added and the centre of
// the input is not used. The t_Center of out is not written.
void MTH_BoxMatrixToAABox(const MTH_tt_Box* box, MTH_tt_Box* out, const MTH_tt_Matrix44* m) {
  V3 lo, hi;
  RotatedCornerBounds(box->t_Min, box->t_Max, *m, lo, hi);
  const V3 t = mth::Row(*m, 3);
  out->t_Min = bv::Add(lo, t);
  out->t_Max = bv::Add(hi, t);
}

// Same scheme with the scaled matrix and the separate translation; t_Center of out stays unwritten
// here too.
void MTH_BoxTrMatrixToAABox(const MTH_tt_Box* box, MTH_tt_Box* out, const MTH_tt_TrMatrix* m) {
  V3 lo, hi;
  RotatedCornerBounds(box->t_Min, box->t_Max, m->t_Scaled, lo, hi);
  out->t_Min = bv::Add(lo, m->t_Translation);
  out->t_Max = bv::Add(hi, m->t_Translation);
}

// ---------------------------------------------------------------------------
// Separating-axis tests
// ---------------------------------------------------------------------------

u32 MTH_b_OOBoxIntersectFaces(const MTH_tt_TrMatrix* r, const MTH_tt_Vector3* halfA, const MTH_tt_Vector3* halfB) {
  // r places B in A's frame: its rows are B's axes and its translation runs from A's centre to
  // B's. Only the six face axes are tried, so 0 is certain, while 1 can also come from boxes that
  // only an edge pair axis would separate.
  const MTH_tt_Matrix44& s = r->t_Scaled;
  const V3& t = r->t_Translation;
  // A's face axes: column i of R.
  for (int i = 0; i < 3; ++i) {
    f64 reach = Get(*halfA, i);
    for (int k = 0; k < 3; ++k) reach += Get(*halfB, k) * std::fabs(static_cast<f64>(mth::At(s, k, i)));
    // Two unrotated boxes with half extents of 1 reach 2 together, so a centre distance of 2.5
    // separates them and exactly 2 still counts as touching.
    if (std::fabs(static_cast<f64>(Get(t, i))) > reach) return 0;
  }
  // B's face axes: row k of R.
  for (int k = 0; k < 3; ++k) {
    const V3 axis = mth::Row(s, k);
    // B's half extent is added as it stands, which presumes that row k has unit length.
    f64 reach = Get(*halfB, k);
    for (int i = 0; i < 3; ++i) reach += Get(*halfA, i) * std::fabs(static_cast<f64>(Get(axis, i)));
    if (std::fabs(bv::Dot(t, axis)) > reach) return 0;
  }
  return 1;
}

u32 MTH_b_BoxSizesIntersectFaces(const MTH_tt_Vector3* minA, const MTH_tt_Vector3* maxA, const MTH_tt_Vector3* minB,
                                 const MTH_tt_Vector3* maxB, const MTH_tt_TrMatrix* r, const MTH_tt_Matrix44* scaleA,
                                 const MTH_tt_Matrix44* scaleB) {
  // Only the sizes of the two ranges are used, not where they lie, so the translation in r has to
  // run from centre to centre. A null scale leaves that box's size alone; otherwise only the
  // diagonal of the scale matrix is read.
  V3 halfA = HalfOf(*minA, *maxA), halfB = HalfOf(*minB, *maxB);
  for (int i = 0; i < 3; ++i) {
    if (scaleA) Put(halfA, i, F(static_cast<f64>(Get(halfA, i)) * mth::At(*scaleA, i, i)));
    if (scaleB) Put(halfB, i, F(static_cast<f64>(Get(halfB, i)) * mth::At(*scaleB, i, i)));
  }
  return MTH_b_OOBoxIntersectFaces(r, &halfA, &halfB);
}

u32 MTH_b_OBoxOverlap(const MTH_tt_Vector3* minA, const MTH_tt_Vector3* maxA, const MTH_tt_Vector3* minB,
                      const MTH_tt_Vector3* maxB, const MTH_tt_TrMatrix* placement, const MTH_tt_Matrix44* scaleA,
                      const MTH_tt_Matrix44* scaleB) {
  return MTH_b_BoxSizesIntersectFaces(minA, maxA, minB, maxB, placement, scaleA, scaleB);
}

u32 MTH_b_OBoxOverlapPrecise(const MTH_tt_Vector3* minA, const MTH_tt_Vector3* maxA, const MTH_tt_Vector3* minB,
                             const MTH_tt_Vector3* maxB, const MTH_tt_TrMatrix* placement,
                             const MTH_tt_Matrix44* scaleA, const MTH_tt_Matrix44* scaleB) {
  // The face test goes first because it rejects with six axes; the nine edge pair axes below are
  // worked out only for boxes that pass it.
  if (MTH_b_OBoxOverlap(minA, maxA, minB, maxB, placement, scaleA, scaleB) == 0) return 0;
  f64 halfA[3], halfB[3];
  for (int i = 0; i < 3; ++i) {
    halfA[i] = (static_cast<f64>(Get(*maxA, i)) - Get(*minA, i)) * 0.5 * (scaleA ? mth::At(*scaleA, i, i) : 1.0);
    halfB[i] = (static_cast<f64>(Get(*maxB, i)) - Get(*minB, i)) * 0.5 * (scaleB ? mth::At(*scaleB, i, i) : 1.0);
  }
  f64 axesB[3][3];
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i) axesB[k][i] = mth::At(placement->t_Scaled, k, i);
  const V3& t = placement->t_Translation;
  // Edge pairs: axis = e_i x b_k in A's frame.
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) {
      f64 e[3] = {0.0, 0.0, 0.0};
      e[i] = 1.0;
      const f64* b = axesB[k];
      const f64 axis[3] = {e[1] * b[2] - e[2] * b[1], e[2] * b[0] - e[0] * b[2], e[0] * b[1] - e[1] * b[0]};
      // Nearly parallel edges give a cross product close to zero, which is no usable direction,
      // and the face axes already cover that case. The limit is on the squared length, so it
      // stands for a length of 0.00001.
      if (axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2] <= 1e-10) continue;
      f64 reach = 0.0;
      for (int j = 0; j < 3; ++j) {
        reach += halfA[j] * std::fabs(axis[j]);
        reach += halfB[j] * std::fabs(axis[0] * axesB[j][0] + axis[1] * axesB[j][1] + axis[2] * axesB[j][2]);
      }
      // The axis is not normalised: distance and reach both grow with its length, so the
      // comparison is unaffected.
      const f64 distance = std::fabs(axis[0] * t.x + axis[1] * t.y + axis[2] * t.z);
      if (distance > reach) return 0;
    }
  return 1;
}

u32 MTH_b_AABoxIntersectOOBox(const MTH_tt_Vector3* minA, const MTH_tt_Vector3* maxA, const MTH_tt_Vector3* centreB,
                              const MTH_tt_Vector3 axesB[3], const MTH_tt_Vector3* halfB) {
  // World axes serve as A's axes. B's axes may carry scale, because radiusB projects them at full
  // length and the separation test does not depend on the length of the tested axis.
  const V3 halfA = HalfOf(*minA, *maxA);
  V3 centreA;
  for (int i = 0; i < 3; ++i) Put(centreA, i, F(static_cast<f64>(Get(*minA, i)) + Get(halfA, i)));
  const V3 t = mth::Sub(*centreB, centreA);

  auto radiusA = [&](const V3& axis) {
    return std::fabs(static_cast<f64>(axis.x)) * halfA.x + std::fabs(static_cast<f64>(axis.y)) * halfA.y +
           std::fabs(static_cast<f64>(axis.z)) * halfA.z;
  };
  auto radiusB = [&](const V3& axis) {
    f64 sum = 0.0;
    for (int k = 0; k < 3; ++k) sum += std::fabs(bv::Dot(axis, axesB[k])) * Get(*halfB, k);
    return sum;
  };
  // Boxes that just touch count as separate here, unlike in MTH_b_OOBoxIntersectFaces.
  auto separates = [&](const V3& axis, f64 ra, f64 rb) { return std::fabs(bv::Dot(t, axis)) >= ra + rb; };

  static const V3 kAxesA[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
  for (const V3& axis : kAxesA)
    if (separates(axis, radiusA(axis), radiusB(axis))) return 0;
  for (int k = 0; k < 3; ++k)
    if (separates(axesB[k], radiusA(axesB[k]), radiusB(axesB[k]))) return 0;
  for (const V3& a : kAxesA)
    for (int k = 0; k < 3; ++k) {
      const V3 axis = mth::Cross(a, axesB[k]);
      const f64 ra = radiusA(axis), rb = radiusB(axis);
      // Parallel edges give a zero axis, on which distance and both radii are 0; the "at least"
      // comparison would then report a gap that does not exist.
      if (ra <= kEdgeAxisRadius || rb <= kEdgeAxisRadius) continue;
      if (separates(axis, ra, rb)) return 0;
    }
  return 1;
}

u32 MTH_b_AABoxIntersectLocalBox(const MTH_tt_Vector3* minA, const MTH_tt_Vector3* maxA, const MTH_tt_Vector3* minB,
                                 const MTH_tt_Vector3* maxB, const MTH_tt_TrMatrix* m) {
  V3 middle;
  for (int i = 0; i < 3; ++i) Put(middle, i, F((static_cast<f64>(Get(*minB, i)) + Get(*maxB, i)) * 0.5));
  const V3 centre = bv::WorldPoint(*m, middle);
  const V3 half = HalfOf(*minB, *maxB);
  // The rows keep their scale, so the half extents are passed in local units and scaled by the
  // projection.
  const V3 axes[3] = {mth::Row(m->t_Scaled, 0), mth::Row(m->t_Scaled, 1), mth::Row(m->t_Scaled, 2)};
  return MTH_b_AABoxIntersectOOBox(minA, maxA, &centre, axes, &half);
}

// ---------------------------------------------------------------------------
// Triangle against box
// ---------------------------------------------------------------------------

namespace {

// p relative to the box centre, and the half extents.
void Relative(const V3& p, const V3& min, const V3& max, f64 q[3], f64 h[3]) {
  for (int i = 0; i < 3; ++i) {
    h[i] = F((static_cast<f64>(Get(max, i)) - Get(min, i)) * 0.5);
    q[i] = Get(p, i) - F(Get(min, i) + h[i]);
  }
}

}  // namespace

// Two bits per axis, the lower one for beyond max and the upper one for below min, with x in bits
// 0 and 1. A point past max x and below min z gives 0x21. A point on a face sets no bit.
u32 MTH_u32_BoxFaceOutcode(const MTH_tt_Vector3* p, const MTH_tt_Vector3* min, const MTH_tt_Vector3* max) {
  u32 code = 0;
  for (int i = 0; i < 3; ++i) {
    if (Get(*p, i) > Get(*max, i)) code |= 1u << (2 * i);
    if (Get(*p, i) < Get(*min, i)) code |= 2u << (2 * i);
  }
  return code;
}

// Tests the point against twelve slanted planes, each touching the box along one edge. For half
// extents of 1, the offset (1.5, 1, 0) has x + y = 2.5, above 2, and sets bit 0.
u32 MTH_u32_BoxEdgeOutcode(const MTH_tt_Vector3* p, const MTH_tt_Vector3* min, const MTH_tt_Vector3* max) {
  f64 q[3], h[3];
  Relative(*p, *min, *max, q, h);
  // Axis pairs x y, x z, y z, four bevels each: (+,+), (+,-), (-,+), (-,-).
  static const int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  u32 code = 0;
  for (int pair = 0; pair < 3; ++pair) {
    const f64 a = q[kPairs[pair][0]], b = q[kPairs[pair][1]];
    const f64 s = h[kPairs[pair][0]] + h[kPairs[pair][1]];
    const u32 shift = 4 * pair;
    if (a + b > s) code |= 0x1u << shift;
    if (a - b > s) code |= 0x2u << shift;
    if (-a + b > s) code |= 0x4u << shift;
    if (-a - b > s) code |= 0x8u << shift;
  }
  return code;
}

// Tests against eight planes that each touch the box at a single corner. For half extents of 1,
// the offset (1, 1, 1.5) sums to 3.5, above 3, and sets bit 0.
u32 MTH_u32_BoxCornerOutcode(const MTH_tt_Vector3* p, const MTH_tt_Vector3* min, const MTH_tt_Vector3* max) {
  f64 q[3], h[3];
  Relative(*p, *min, *max, q, h);
  const f64 s = h[0] + h[1] + h[2];
  u32 code = 0;
  // Bit k: the sign of x is minus when bit 2 of k is set, of y bit 1, of z
  // bit 0.
  for (u32 k = 0; k < 8; ++k) {
    const f64 sum = ((k & 4) ? -q[0] : q[0]) + ((k & 2) ? -q[1] : q[1]) + ((k & 1) ? -q[2] : q[2]);
    if (sum > s) code |= 1u << k;
  }
  return code;
}

u32 MTH_b_SegmentCrossesBoxFaces(const MTH_tt_Vector3* p1, const MTH_tt_Vector3* p2, u32 faceBits,
                                 const MTH_tt_Vector3* min, const MTH_tt_Vector3* max) {
  for (int face = 0; face < 6; ++face) {
    if (!(faceBits & (1u << face))) continue;
    const int axis = face / 2;
    // Even faces are the max sides and odd ones the min sides, matching the bit order of
    // MTH_u32_BoxFaceOutcode.
    const f64 plane = (face & 1) ? Get(*min, axis) : Get(*max, axis);
    const f64 a = Get(*p1, axis);
    // t is the fraction of the way from p1 to the face plane: from x = 3 to x = -1 with the face
    // at 1 it is 2 / 4 = 0.5. It is not checked against 0 to 1, so the caller must pass only faces
    // with the two ends on different sides.
    const f64 t = (a - plane) / (a - static_cast<f64>(Get(*p2, axis)));
    u32 inside = 1;
    for (int i = 0; i < 3 && inside; ++i) {
      // The face's own axis is left out because rounding could put the crossing slightly off the
      // plane it lies on.
      if (i == axis) continue;
      const f32 v = F(Get(*p1, i) + t * (static_cast<f64>(Get(*p2, i)) - Get(*p1, i)));
      // Written as "within the bounds" so that a crossing point that is not
      // a number counts as outside.
      inside = v <= Get(*max, i) && v >= Get(*min, i);
    }
    if (inside) return 1;
  }
  return 0;
}

i32 MTH_INT_TriangleAABBox(const MTH_tt_Vector3* p, const MTH_tt_Vector3* q, const MTH_tt_Vector3* r,
                           const MTH_tt_Vector3* min, const MTH_tt_Vector3* max) {
  const V3* v[3] = {p, q, r};
  u32 code[3];
  for (int i = 0; i < 3; ++i) {
    code[i] = MTH_u32_BoxFaceOutcode(v[i], min, max);
    if (code[i] == 0) return 1;
  }
  // A bit shared by all three vertices means that they lie beyond the same plane, and so does the
  // whole triangle between them. The two later rounds repeat this with the slanted planes.
  if (code[0] & code[1] & code[2]) return 0;
  // The codes share one word: faces in bits 0 to 5, edges from bit 8, corners from bit 24.
  for (int i = 0; i < 3; ++i) code[i] |= MTH_u32_BoxEdgeOutcode(v[i], min, max) << 8;
  if (code[0] & code[1] & code[2]) return 0;
  for (int i = 0; i < 3; ++i) code[i] |= MTH_u32_BoxCornerOutcode(v[i], min, max) << 24;
  if (code[0] & code[1] & code[2]) return 0;

  static const int kEdges[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (const auto& e : kEdges) {
    const u32 a = code[e[0]], b = code[e[1]];
    // An edge whose ends share a bit lies wholly beyond that plane. For the others, a face bit set
    // in either code belongs to just one end, which is what MTH_b_SegmentCrossesBoxFaces needs.
    if ((a & b) == 0 && MTH_b_SegmentCrossesBoxFaces(v[e[0]], v[e[1]], (a | b) & 0x3Fu, min, max)) return 1;
  }

  // A box diagonal piercing the triangle.
  const V3 n = mth::Cross(mth::Sub(*q, *p), mth::Sub(*r, *p));
  const V3 lo = *min, hi = *max;
  const V3 diagonals[4][2] = {{lo, hi},
                              {{lo.x, hi.y, lo.z}, {hi.x, lo.y, hi.z}},
                              {{hi.x, hi.y, lo.z}, {lo.x, lo.y, hi.z}},
                              {{hi.x, lo.y, lo.z}, {lo.x, hi.y, hi.z}}};
  // With no vertex inside and no edge through a face, the triangle can meet the box only by
  // cutting across it, and such a cut crosses one of the four diagonals.
  for (const auto& d : diagonals) {
    const V3& k = d[0];
    const V3 w = mth::Sub(d[1], k);
    const f64 wn = bv::Dot(w, n);
    // Skips a diagonal parallel to the triangle's plane, and also a triangle without area, whose
    // normal is zero.
    if (wn == 0.0) continue;
    // The normal need not have unit length, since its length cancels in the ratio.
    const f64 t = bv::Dot(mth::Sub(*p, k), n) / wn;
    if (t < 0.0 || t > 1.0) continue;
    const V3 point = {F(k.x + t * w.x), F(k.y + t * w.y), F(k.z + t * w.z)};
    if (MTH_INT_PointInTriangle(&point, p, q, r, &n, nullptr)) return 1;
  }
  return 0;
}
