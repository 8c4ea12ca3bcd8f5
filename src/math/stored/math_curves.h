// Keyframe curves: an input range [min x, max x] mapped to an output range
// [min y, max y] through keys in normalised coordinates, each key starting a
// segment of one of five shapes; colour curves also carry one packed colour
// per key.
//
// Keys are five 32-bit words, in increasing x:
//   0 f32 x, 1 f32 y (0..1; for colour curves also the colour position),
//   2 f32 p (Hermite start slope, or the extra oscillations of a sine or
//   square segment), 3 f32 q (Hermite end slope),
//   4 u32 kind of the segment that starts at the key (low 16 bits read;
//   0 marks the last key).
//
// Stored curve, little-endian, read with the typed readers (read mode 2
// unless said):
//   u32 version, f32 min x, f32 min y, f32 max x, f32 max y,
//   u32 key float count (5 per key),
//   u32 flags                       version > 2 (else 0)
//   2 x u32 ignored                 version > 0, read mode 1
//   count x 32-bit keys             count > 0 (versions 0 and 1 hold the
//                                   kind word as an f32)
//   count / 5 x u32 colours         version > 3, count > 0, flags bit 1
//
// Curves stored as bigfile entries are shared by reference count through the
// resource loader: queue them with LOA_MakeFileRef(key, field,
// MTH_p_Callback_LoadCurve, 0, 0) and let go with MTH_CurveRelease. A curve
// embedded in another record is read with MTH_pt_CurveLoadFromBuffer, owned
// by that record and freed with MTH_CurveFree.
#pragma once

#include "math/math_records.h"

struct LOA_tt_Ref;

constexpr u32 MTH_kCurveLoop = 0x1;
constexpr u32 MTH_kCurveColor = 0x2;

constexpr u32 MTH_kCurveKeyWords = 5;

enum : u32 {
  MTH_kCurveKeyLast = 0,
  MTH_kCurveKeyLinear = 1,
  MTH_kCurveKeyQuadratic = 2,
  MTH_kCurveKeySine = 3,
  MTH_kCurveKeySquare = 4,
  MTH_kCurveKeyHermite = 5,
};

// Reads a stored curve at the cursor (or from the open load stream) into new
// blocks of the engine arena and advances the cursor past it. Null when the
// data runs out before the curve's end (the readers' failure mark is then
// set), when a key count cannot fit in what remains of the data, or when the
// arena is exhausted.
MTH_tt_Curve* MTH_pt_CurveLoadFromBuffer(char** cursor);
// Load callback of curve entries.
void* MTH_p_Callback_LoadCurve(LOA_tt_Ref* ref);

// A deep copy, or null for a null curve (or an exhausted arena).
MTH_tt_Curve* MTH_pt_CurveDuplicate(const MTH_tt_Curve* curve);
// Frees the keys, the colours and the record; nothing for null.
void MTH_CurveFree(MTH_tt_Curve* curve);
// Drops one loader reference; frees the curve with its last one.
void MTH_CurveRelease(MTH_tt_Curve* curve);

// The curve's value at x: min y + e (max y - min y), e the keys at the
// normalised x (wrapped past 1 for looping curves).
f32 MTH_f32_CurveGetValue(const MTH_tt_Curve* curve, f32 x);
// The colour at x: the blend of the two colours around the keys' value,
// located by the keys' y. 0 for a curve without the colour flag, colours or
// keys.
u32 MTH_u32_CurveGetColor(const MTH_tt_Curve* curve, f32 x);

// The keys at t (clamped to [0, 1]; NaN counts as 1), in [0, 1]: 0 for null
// keys, for a first key of kind 0 and for t below the first key's x.
// `count` is the key float count: the scan never passes the last whole key,
// which ends the curve like a key of kind 0.
f32 MTH_f32_CurveEvalKeys(u32 count, const f32* keys, f32 t);
// The cubic Hermite of the segment from k0 to the key that follows it in
// memory, at u in [0, 1].
f32 MTH_f32_CurveHermiteSegment(f32 u, const f32* k0);

// ---- Script adapters: a null curve gives 0.
f32 MTH_FloatCurve_C(const MTH_tt_Curve* curve, f32 x);
u32 MTH_ColorCurve_C(const MTH_tt_Curve* curve, f32 x);
f32 MTH_FloatCurveMinXGet_C(const MTH_tt_Curve* curve);
f32 MTH_FloatCurveMaxXGet_C(const MTH_tt_Curve* curve);
f32 MTH_FloatCurveMinYGet_C(const MTH_tt_Curve* curve);
f32 MTH_FloatCurveMaxYGet_C(const MTH_tt_Curve* curve);
// Key i in the curve's ranges, (x, y, 0); (0, 0, 0) when 5 i + 1 is not below
// the key float count (or i is negative, or the curve null).
void MTH_FloatCurvePointGet_C(const MTH_tt_Curve* curve, i32 index, MTH_tt_Vector3* out);
