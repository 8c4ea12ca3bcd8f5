// Rotation builders, Euler angles and projections over MTH_tt_Matrix44.
//
// Elementary rotations (rows, c = cos a, s = sin a):
//   X(a)  = (1, 0, 0), (0, c, s), (0, -s, c)
//   Y(a)  = (c, 0, -s), (0, 1, 0), (s, 0, c)
//   Z(a)  = (c, s, 0), (-s, c, 0), (0, 0, 1)
//   Y'(a) = Y(-a): the Euler builders use it for the Y angle.
// Euler orders (u16 codes, left factor applied first), angles in a vector
// (x = ax, y = ay, z = az):
//   1 X Y' Z    2 Y' Z X    3 Z X Y'    4 Z Y' X    5 X Z Y'    6 Y' X Z
//   0 automatic: order 1 when |ay - pi/2| < 0.001, else order 2 when
//     |az - pi/2| < 0.001, else order 6.
// cos and sin are evaluated in double from the f32 angle and rounded to f32.
// Unless stated, a function writes only the elements it names and its
// destination must not be a source.
#pragma once

#include "math/math_records.h"

// --- Rotations about the world and the matrix's own axes -----------------------

// M = M X(a) (resp. Y, Z) on the three axis rows; translation row unchanged.
void MTH_Matrix44RotateAroundGlobalXAxis(MTH_tt_Matrix44* m, f32 angle);
void MTH_Matrix44RotateAroundGlobalYAxis(MTH_tt_Matrix44* m, f32 angle);
void MTH_Matrix44RotateAroundGlobalZAxis(MTH_tt_Matrix44* m, f32 angle);
// M = X(a) M (resp. Y, Z) on the three axis rows.
void MTH_Matrix44RotateAroundLocalXAxis(MTH_tt_Matrix44* m, f32 angle);
void MTH_Matrix44RotateAroundLocalYAxis(MTH_tt_Matrix44* m, f32 angle);
void MTH_Matrix44RotateAroundLocalZAxis(MTH_tt_Matrix44* m, f32 angle);

// Rotation by a about the unit axis n (Z(a) for n = (0, 0, 1)), through the
// half-angle quaternion; the axis is not normalised. Translation 0, column 3
// (0, 0, 0, 1).
void MTH_Matrix44MakeRotAxisAngle(MTH_tt_Matrix44* m, const MTH_tt_Vector3* axis, f32 angle);
// The same rotation about the line through p: translation = p - p M3.
void MTH_Matrix44MakeRotPointAxisAngle(MTH_tt_Matrix44* m, const MTH_tt_Vector3* p, const MTH_tt_Vector3* axis,
                                       f32 angle);
// Rotates m about the world axis through m's own origin: out3 = R m3 with R
// the rotation about the axis expressed in m's frame (normalised; a zero axis
// gives no rotation); out translation = m's; column 3 (0, 0, 0, 1).
void MTH_Matrix44Rotate(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* m, f32 angle, const MTH_tt_Vector3* axis);

// --- Frames from a direction and a hint -----------------------------------------

// X axis = direction, hint = Z; writes the 3x3 part only.
void MTH_Matrix44MakeRotUsingX(MTH_tt_Matrix44* m, const MTH_tt_Vector3* direction, const MTH_tt_Vector3* hint);
// Y axis = direction, hint = Z; writes the 3x3 part only.
void MTH_Matrix44MakeRotUsingY(MTH_tt_Matrix44* m, const MTH_tt_Vector3* direction, const MTH_tt_Vector3* hint);
// Starts from the identity (whole matrix); Z axis = direction, hint = Y.
void MTH_Matrix44MakeRotUsingZ(MTH_tt_Matrix44* m, const MTH_tt_Vector3* direction, const MTH_tt_Vector3* hint);

// --- Heading and pitch ------------------------------------------------------------

// Frame whose Y axis is turned by the heading about world Z and lowered by a
// positive pitch; writes the 3x3 part and column 3, translation unchanged.
void MTH_Matrix44MakeRotHV(MTH_tt_Matrix44* m, f32 heading, f32 pitch);
// Heading and pitch of m's Y axis (inverse of MTH_Matrix44MakeRotHV for
// headings within [-pi/2, pi/2]; the pitch is signed by the world X axis).
void MTH_Matrix44ComputeRotHV(const MTH_tt_Matrix44* m, f32* heading, f32* pitch);

// --- Euler angles ------------------------------------------------------------------

// Writes the 3x3 part and column 3 (translation unchanged); angles within
// 1e-7 of zero count as exactly 0. A code above 6 writes only column 3.
void MTH_Matrix44MakeRotAngles(MTH_tt_Matrix44* m, const MTH_tt_Vector3* angles, u16 order);
// Euler angles of m's rotation for orders 1 to 6 (any other code writes
// nothing). Near gimbal lock (|sine of the middle angle| > 0.999) the first
// or last angle is 0 and the middle one the matrix element times pi/2.
void MTH_Matrix44ComputeRotAngles(const MTH_tt_Matrix44* m, MTH_tt_Vector3* angles, u16 order);
// Picks the order farthest from gimbal lock for the axis kind (1 to 3; others
// do nothing), extracts the angles with it and stores the order in
// *chosenOrder when that is not null.
void MTH_Matrix44IndependantAngle(MTH_tt_Vector3* angles, const MTH_tt_Matrix44* m, u8 axisKind, u32 flag,
                                  u8* chosenOrder);

// --- Blend, reflection, projections --------------------------------------------------

// Rotation matrix of the quaternion blend of a's and b's rotations at t;
// translation 0, column 3 (0, 0, 0, 1).
void MTH_Matrix44Blend(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* a, const MTH_tt_Matrix44* b, f32 t);
// Reflection through the plane a x + b y + c z + d = 0 ((a, b, c) a unit
// normal, not normalised here).
void MTH_Matrix44Reflect(MTH_tt_Matrix44* m, MTH_tt_Vector4 plane);
// Left-handed perspective projection (vertical field of view).
void MTH_Matrix44PerspectiveFovLH(MTH_tt_Matrix44* m, f32 fovY, f32 aspect, f32 zn, f32 zf);
// Left-handed off-centre orthographic projection.
void MTH_Matrix44OrthoOffCenterLH(MTH_tt_Matrix44* m, f32 l, f32 r, f32 b, f32 t, f32 zn, f32 zf);
