// Control-point curves: the inner control points and joint times an
// interpolation event or a camera move stores to follow a curve between its
// two end positions A and B (the curve operations are members of EVE).
//
// A multi-segment curve of N inner points has S = (N + 1) / 3 cubic
// segments: segment 0 uses A, P[0], P[1], P[2]; segment i uses P[3i - 1] to
// P[3i + 2]; the last uses P[N - 3], P[N - 2], P[N - 1], B; a single segment
// uses A, P[0], P[1], B. The K = (N - 2) / 3 joint times (N >= 3) are the
// normalised times at which segments 1 to S - 1 begin.
#pragma once

#include <vector>

#include "math/math_records.h"
#include "platform/sys/types.h"

// Curve shapes (bits of the event's shape word).
inline constexpr u32 EVE_kCurveQuadratic = 0x1;
inline constexpr u32 EVE_kCurveCubic = 0x2;
inline constexpr u32 EVE_kCurveMultiSegment = 0x4;
// Most inner points a stored curve may have.
inline constexpr u32 EVE_kCtrlPtsMax = 0xFFFF;

struct EVE_tt_CtrlPts {
  u32 u32_Count = 0;
  std::vector<MTH_tt_Vector3> ast_Points;
  std::vector<f32> af32_Times;  // empty when K = 0
};
