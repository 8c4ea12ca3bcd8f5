// Control-point curves: loading, segment lookup and the curve shapes.

#include "modifiers/anim/eve_ctrl_pts.h"

#include <memory>

#include "base/config/cfg_text.h"
#include "base/loader/loa_readers.h"
#include "modifiers/anim/eve_event_tracks.h"

namespace {

// Evaluates curves between two end points that the caller supplies; only the points in between are
// stored. Three stored points separate one segment's start from the next, so S segments take 3S -
// 1 points and S - 1 joint times. GetControlPointPosAt picks the shape from its flags, and the
// multi-segment path finds the segment, gathers its four points and weighs them here. Where a
// shape lacks the points it needs, the result is a straight blend of the ends.
MTH_tt_Vector3 Bernstein(const MTH_tt_Vector3& p0, const MTH_tt_Vector3& p1, const MTH_tt_Vector3& p2,
                         const MTH_tt_Vector3& p3, f32 u) {
  const f32 v = 1.0f - u;
  const f32 b0 = v * v * v, b1 = 3.0f * u * v * v, b2 = 3.0f * u * u * v, b3 = u * u * u;
  return {b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x, b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y,
          b0 * p0.z + b1 * p1.z + b2 * p2.z + b3 * p3.z};
}

}  // namespace

// Reads the count, the points, then the times. The caller owns the returned object; on failure the
// unique_ptr frees it and null is returned. A count of 0 is valid and gives an empty curve.
EVE_tt_CtrlPts* EVE::pt_LoadControlPoints(char** cursor) {
  const u32 n = LOA_u32_Read(cursor, LOA_kModeAlways);
  // Checked before any resize, so a damaged count cannot size the arrays.
  if (LOA_b_ReadFailed() || n > EVE_kCtrlPtsMax) {
    CFG_Report("[EVE]ERR0001: Control points: count %u cut short or above %u\n", n, EVE_kCtrlPtsMax);
    return nullptr;
  }
  auto points = std::make_unique<EVE_tt_CtrlPts>();
  points->u32_Count = n;
  points->ast_Points.resize(n);
  if (n != 0) LOA_ReadVector3Array(points->ast_Points.data(), cursor, n, LOA_kModeAlways);
  // The number of times is not read but derived from the point count: 5 points give 1 time, 8 give
  // 2.
  const u32 k = u32_GetNumTimeKeys(points.get());
  points->af32_Times.resize(k);
  for (u32 i = 0; i < k; ++i) points->af32_Times[i] = LOA_f32_Read(cursor, LOA_kModeAlways);
  if (LOA_b_ReadFailed()) {
    CFG_Report("[EVE]ERR0002: Control points: %u points cut short\n", n);
    return nullptr;
  }
  return points.release();
}

void EVE::DestroyControlPoints(EVE_tt_CtrlPts* points) {
  if (points == nullptr) return;
  points->u32_Count = 0;
  points->ast_Points.clear();
  points->ast_Points.shrink_to_fit();
  points->af32_Times.clear();
  points->af32_Times.shrink_to_fit();
}

u32 EVE::u32_GetNumTimeKeys(const EVE_tt_CtrlPts* points) {
  // The test for 3 keeps the unsigned subtraction from wrapping when the count is 0 or 1.
  return points != nullptr && points->u32_Count >= 3 ? (points->u32_Count - 2) / 3 : 0;
}

u32 EVE::u32_GetNumSegments(const EVE_tt_CtrlPts* points) {
  // Counts of 2, 5 and 8 give 1, 2 and 3 segments; 0 or 1 point gives none.
  return points != nullptr ? (points->u32_Count + 1) / 3 : 0;
}

// Without segments it returns 0xFFFFFFFF and leaves local unwritten, so the caller must set it
// beforehand. Time t is not clamped.
u32 EVE::u32_GetSegmentAt(const EVE_tt_CtrlPts* points, f32 t, f32* local) {
  const u32 s = u32_GetNumSegments(points);
  if (s == 0) return 0xFFFFFFFFu;
  if (s == 1) {
    *local = t;
    return 0;
  }
  const std::vector<f32>& time = points->af32_Times;
  const u32 k = static_cast<u32>(time.size());
  // Counts the joint times at or before t, so a t exactly on a joint belongs to the segment that
  // starts there. With times 0.25 and 0.75, t = 0.5 gives segment 1 and local (0.5 - 0.25) / 0.5 =
  // 0.5.
  u32 i = 0;
  while (i < k && time[i] <= t) ++i;
  if (i > s - 1) i = s - 1;
  // Joint times out of order or at the ends give an empty span: local 0.
  const f32 from = i == 0 ? 0.0f : time[i - 1];
  const f32 to = i == s - 1 ? 1.0f : time[i];
  *local = to > from ? (t - from) / (to - from) : 0.0f;
  return i;
}

// Needs a non-null curve with at least 2 points. The results point into the curve's array or at a
// and b, so they last only as long as those. With 8 points, segment 0 is a, 0, 1, 2; segment 1 is
// 2, 3, 4, 5; segment 2 is 5, 6, 7, b.
void EVE::GetSegmentPts(const EVE_tt_CtrlPts* points, u32 segment, const MTH_tt_Vector3* a, const MTH_tt_Vector3* b,
                        const MTH_tt_Vector3** p0, const MTH_tt_Vector3** p1, const MTH_tt_Vector3** p2,
                        const MTH_tt_Vector3** p3) {
  const u32 s = u32_GetNumSegments(points);
  const MTH_tt_Vector3* p = points->ast_Points.data();
  const u32 n = points->u32_Count;
  if (s == 1) {
    *p0 = a, *p1 = &p[0], *p2 = &p[1], *p3 = b;
  } else if (segment == 0) {
    *p0 = a, *p1 = &p[0], *p2 = &p[1], *p3 = &p[2];
  } else if (segment >= s - 1) {
    *p0 = &p[n - 3], *p1 = &p[n - 2], *p2 = &p[n - 1], *p3 = b;
  } else {
    *p0 = &p[3 * segment - 1], *p1 = &p[3 * segment], *p2 = &p[3 * segment + 1], *p3 = &p[3 * segment + 2];
  }
}

void EVE::GetBezierPosAt(const EVE_tt_CtrlPts* points, const MTH_tt_Vector3* a, const MTH_tt_Vector3* b, f32 t,
                         MTH_tt_Vector3* out) {
  f32 u = t;
  const u32 segment = u32_GetSegmentAt(points, t, &u);
  // A null curve has no segments, so the first test stops before points is dereferenced.
  if (segment == 0xFFFFFFFFu || points->u32_Count < 2) {
    // No curve: a straight blend between the two ends.
    *out = {a->x + (b->x - a->x) * t, a->y + (b->y - a->y) * t, a->z + (b->z - a->z) * t};
    return;
  }
  const MTH_tt_Vector3 *p0, *p1, *p2, *p3;
  GetSegmentPts(points, segment, a, b, &p0, &p1, &p2, &p3);
  *out = Bernstein(*p0, *p1, *p2, *p3, u);
}

// The flags are tested in the order cubic, quadratic, multi-segment, and the first one set wins.
// With none of them set, out is left untouched.
void EVE::GetControlPointPosAt(const EVE_tt_CtrlPts* points, u32 shape, const MTH_tt_Vector3* a,
                               const MTH_tt_Vector3* b, f32 t, MTH_tt_Vector3* out) {
  const u32 n = points != nullptr ? points->u32_Count : 0;
  if ((shape & EVE_kCurveCubic) != 0) {
    // Passing null rather than points forces the straight blend, even when one point is stored.
    if (n < 2) return GetBezierPosAt(nullptr, a, b, t, out);
    *out = Bernstein(*a, points->ast_Points[0], points->ast_Points[1], *b, t);
  } else if ((shape & EVE_kCurveQuadratic) != 0) {
    if (n < 1) return GetBezierPosAt(nullptr, a, b, t, out);
    const MTH_tt_Vector3& p = points->ast_Points[0];
    // Quadratic weights v², 2tv and t²: at t = 0.5 they are 0.25, 0.5 and 0.25.
    const f32 v = 1.0f - t;
    *out = {v * v * a->x + 2 * t * v * p.x + t * t * b->x, v * v * a->y + 2 * t * v * p.y + t * t * b->y,
            v * v * a->z + 2 * t * v * p.z + t * t * b->z};
  } else if ((shape & EVE_kCurveMultiSegment) != 0) {
    GetBezierPosAt(points, a, b, t, out);
  }
}
