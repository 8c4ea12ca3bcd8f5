// Rotation quaternions (x, y, z, w with w the scalar part): conversions with
// rotation matrices and Euler angles, spherical blending, and the four stored
// compressed forms of animation keys (bit layouts in math_records.h).
//
// Compressed forms 64/48/32: the component of largest magnitude is dropped
// (ties go to the later component, finally w); the other three, negated when
// the dropped one is negative, are stored in x, y, z, w order as unsigned
// codes over [-K, K], K = f32(1/sqrt2):
//   64-bit  code = trunc((v + K) x 741454.5 + 0.5), low 20 bits;
//           v = f32(f32(code x D64) - K), D64 = 1.3487004935086588e-6
//   48-bit  code = trunc((v + K) x 23169.767578125 + 0.5), low 15 bits;
//           v = f32(f32(code x D48) - K), D48 = 4.3159689084859565e-5
//   32-bit  code = trunc((v + K) x 724.0773315429688 + 0.5), at most 1023;
//           v = f32(f32(code x D32) - K), D32 = 0.0013810679083690047
// and the dropped one is rebuilt as f32(sqrt(f32(1 - a^2 - b^2 - c^2))).
#pragma once

#include "math/math_records.h"

// 1 when |x|, |y|, |z| <= e and |f32(w - 1)| <= e.
u32 MTH_b_IsQuaternionIdentity(const MTH_tt_Quaternion* q, f32 e);

// Rotation matrix of a unit quaternion; translation 0, column 3 (0, 0, 0, 1).
void MTH_QuaternionToMatrix44(MTH_tt_Matrix44* out, const MTH_tt_Quaternion* q);
// Unit quaternion of m's rotation (every step rounded to f32).
void MTH_Matrix44ToQuaternion(MTH_tt_Quaternion* out, const MTH_tt_Matrix44* m);

// angle exactly 0: out = q1. Otherwise
// out = normalise(sin((1 - t) angle) inv q1 + sin(t angle) inv q2).
void MTH_QuaternionSlerp(MTH_tt_Quaternion* out, f32 t, const MTH_tt_Quaternion* q1, const MTH_tt_Quaternion* q2,
                         f32 angle, f32 inverseSine);
// Shortest-arc spherical blend (t is not clamped).
void MTH_QuaternionBlend(MTH_tt_Quaternion* out, const MTH_tt_Quaternion* q1, const MTH_tt_Quaternion* q2, f32 t);
// The blend written as a rotation matrix.
void MTH_QuaternionBlend(MTH_tt_Matrix44* out, const MTH_tt_Quaternion* q1, const MTH_tt_Quaternion* q2, f32 t);

// Euler angles of Euler order 4 (Z(az) Y'(ay) X(ax)), each in [-pi, pi].
void MTH_QuaternionToEuler(const MTH_tt_Quaternion& q, MTH_tt_Vector3& angles);

void MTH_QuaternionCompress64(MTH_tt_Quaternion64* out, const MTH_tt_Quaternion* q);
void MTH_QuaternionUncompress64(MTH_tt_Quaternion* out, const MTH_tt_Quaternion64* packed);
// A null destination does nothing.
void MTH_QuaternionCompress48(MTH_tt_Quaternion48* out, const MTH_tt_Quaternion* q);
void MTH_QuaternionUncompress48(MTH_tt_Quaternion* out, const MTH_tt_Quaternion48* packed);
// A null destination does nothing.
void MTH_QuaternionCompress32(MTH_tt_Quaternion32* out, const MTH_tt_Quaternion* q);
void MTH_QuaternionUncompress32(MTH_tt_Quaternion* out, const MTH_tt_Quaternion32* packed);
// x, y, z as trunc(c x 32767 + 0.5) after negating them when w < 0.
void MTH_QuaternionCompressUnit(MTH_tt_QuaternionCompressed* out, const MTH_tt_Quaternion* q);
// x, y, z = s16 / 32767; w = sqrt(1 - n) when n = x^2 + y^2 + z^2 < 1, else 0.
void MTH_QuaternionUncompressUnit(MTH_tt_Quaternion* out, const MTH_tt_QuaternionCompressed* packed);
