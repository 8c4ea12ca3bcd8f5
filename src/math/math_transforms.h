// Operations of MTH_tt_TrMatrix, the transform with an optional scale.
//
// Rules kept by these operations:
// - When the has-scale flag (bit 0) is clear, the scaled matrix equals the
//   rotation matrix.
// - A scale within 1e-4 of the identity is not stored: the scale setters and
//   the conversion from a 4x4 matrix clear the flag and make the scaled
//   matrix the rotation instead, and MTH_TrMatrixGetScale does the same when
//   it finds such a scale. A scale vector is within 1e-4 when each
//   |s_i - 1| < 1e-4; a scale matrix when its diagonal is within 1e-4 of 1
//   and its off-diagonal elements within 1e-4 of 0.
// - Scale is applied before rotation in the object's own axes: scale
//   (sx, sy, sz) multiplies rotation row i by s_i; a scale matrix S gives
//   scaled3 = S3 R3.
// The destination transform must not be a source transform of the same call.
#pragma once

#include "math/math_records.h"

// --- Record access -----------------------------------------------------------

// Identity rotation, no scale, zero translation, flags 0 (the whole record is
// zeroed first).
void MTH_TrMatrixSetIdentity(MTH_tt_TrMatrix* t);
// Does nothing when dst and src are the same record.
void MTH_TrMatrixCopy(MTH_tt_TrMatrix* dst, const MTH_tt_TrMatrix* src);
void MTH_TrMatrixSetTranslation(MTH_tt_TrMatrix* t, const MTH_tt_Vector3* v);
MTH_tt_Vector3* MTH_pt_TrMatrixGetTranslation(MTH_tt_TrMatrix* t);
MTH_tt_Matrix44* MTH_pt_TrMatrixGetRotation(MTH_tt_TrMatrix* t);
u32 MTH_b_TrMatrixHasScale(const MTH_tt_TrMatrix* t);
// Clears the flag and copies the rotation over the scaled matrix.
void MTH_TrMatrixResetScale(MTH_tt_TrMatrix* t);

// --- Scale -----------------------------------------------------------------------

void MTH_TrMatrixSetScale(MTH_tt_TrMatrix* t, const MTH_tt_Matrix44* scale);
void MTH_TrMatrixSetScale(MTH_tt_TrMatrix* t, const MTH_tt_Vector3* scale);
void MTH_TrMatrixSetScale(MTH_tt_TrMatrix* t, f32 sx, f32 sy, f32 sz);
// out = the scale matrix (scaled3 R3^T, column 3 (0, 0, 0, 1), translation row
// not written), or the full identity without scale. A scale found within 1e-4
// of the identity gives the full identity and resets t's scale: t is in-out.
void MTH_TrMatrixGetScale(MTH_tt_Matrix44* out, MTH_tt_TrMatrix* t);
// 1 without scale, or when the scale matrix is diagonal and uniform within
// 1e-7.
u32 MTH_b_TrMatrixIsScaleUniform(const MTH_tt_TrMatrix* t);
// The largest scale factor (the longest row of the scaled matrix); 1 without
// scale.
f32 MTH_f32_TrMatrixGetMaxScaleDiag(const MTH_tt_TrMatrix* t);

// --- Rotation ----------------------------------------------------------------------

// Sets the rotation keeping the scale (read with MTH_TrMatrixGetScale, which
// may drop a near-identity scale).
void MTH_TrMatrixSetRotation(MTH_tt_TrMatrix* t, const MTH_tt_Matrix44* rotation);
void MTH_TrMatrixSetRotation(MTH_tt_TrMatrix* t, const MTH_tt_Quaternion* q);
// Rotation := identity, scaled := the scale alone.
void MTH_TrMatrixResetRotation(MTH_tt_TrMatrix* t);
// Rotation from a direction and a hint (see MTH_Matrix44MakeRotUsingX/Y/Z).
void MTH_TrMatrixMakeRotUsingX(MTH_tt_TrMatrix* t, const MTH_tt_Vector3* direction, const MTH_tt_Vector3* hint);
void MTH_TrMatrixMakeRotUsingY(MTH_tt_TrMatrix* t, const MTH_tt_Vector3* direction, const MTH_tt_Vector3* hint);
void MTH_TrMatrixMakeRotUsingZ(MTH_tt_TrMatrix* t, const MTH_tt_Vector3* direction, const MTH_tt_Vector3* hint);
// Rotates about a world axis through the transform's origin.
void MTH_TrMatrixRotate(MTH_tt_TrMatrix* t, f32 angle, const MTH_tt_Vector3* axis);
// Turns axis 0 (X), 1 (Y) or 2 (Z) toward the target point; translation and
// scale kept. A target at the transform's position, or another axis value,
// changes nothing.
void MTH_TrMatrixOrientTo(MTH_tt_TrMatrix* t, const MTH_tt_Vector3* target, u32 axis);
void MTH_TrMatrixOrthonormalize(MTH_tt_TrMatrix* t);
// Sets the rotation only when MTH_b_Matrix44OrthonormalizeWithEpsilon
// changed it.
void MTH_TrMatrixOrthonormalizeWithEpsilon(MTH_tt_TrMatrix* t, f32 e);

// --- Products, inverse, comparison ---------------------------------------------------

// a followed by b; flags or-ed.
void MTH_TrMatrixMul(MTH_tt_TrMatrix* out, const MTH_tt_TrMatrix* a, const MTH_tt_TrMatrix* b);
// Like MTH_TrMatrixMul but the translations are added, not transformed.
void MTH_TrMatrixApply(MTH_tt_TrMatrix* out, const MTH_tt_TrMatrix* a, const MTH_tt_TrMatrix* b);
// A singular scaled matrix inverts to the identity.
void MTH_TrMatrixInvert(MTH_tt_TrMatrix* out, const MTH_tt_TrMatrix* a);
// The same, returned.
inline MTH_tt_TrMatrix MTH_TrMatrixInverse(const MTH_tt_TrMatrix* a) {
  MTH_tt_TrMatrix out;
  MTH_TrMatrixInvert(&out, a);
  return out;
}
// Inner 3x3 parts and translations exactly equal; flags not compared.
u32 MTH_b_TrMatrixEqual(const MTH_tt_TrMatrix* a, const MTH_tt_TrMatrix* b);
// Inner 3x3 parts within e (strict) and translations within e (inclusive);
// flags not compared.
u32 MTH_b_TrMatrixEqualEpsilon(const MTH_tt_TrMatrix* a, const MTH_tt_TrMatrix* b, f32 e);

// --- Points and directions -------------------------------------------------------------
// The non-Equal forms need out distinct from the input.

// out = v scaled3.
void MTH_TrMatrixVec3Transform(MTH_tt_Vector3* out, const MTH_tt_TrMatrix* t, const MTH_tt_Vector3* v);
inline void MTH_TrMatrixVec3LocalToGlobal(MTH_tt_Vector3* out, const MTH_tt_TrMatrix* t, const MTH_tt_Vector3* v) {
  MTH_TrMatrixVec3Transform(out, t, v);
}
void MTH_TrMatrixVec3TransformEqual(MTH_tt_Vector3* v, const MTH_tt_TrMatrix* t);
// out = v R3.
void MTH_TrMatrixVec3TransformNoScale(MTH_tt_Vector3* out, const MTH_tt_TrMatrix* t, const MTH_tt_Vector3* v);
void MTH_TrMatrixVec3TransformArray(MTH_tt_Vector3* out, const MTH_tt_TrMatrix* t, const MTH_tt_Vector3* in, u32 count);
// out = p scaled3 + t.
void MTH_TrMatrixVertex3Transform(MTH_tt_Vector3* out, const MTH_tt_TrMatrix* t, const MTH_tt_Vector3* p);
void MTH_TrMatrixVertex3TransformEqual(MTH_tt_Vector3* p, const MTH_tt_TrMatrix* t);
// out = p R3 + t.
void MTH_TrMatrixVertex3TransformNoScale(MTH_tt_Vector3* out, const MTH_tt_TrMatrix* t, const MTH_tt_Vector3* p);
void MTH_TrMatrixVertex3TransformNoScaleEqual(MTH_tt_Vector3* p, const MTH_tt_TrMatrix* t);
void MTH_TrMatrixVertex3TransformArray(MTH_tt_Vector3* out, const MTH_tt_TrMatrix* t, const MTH_tt_Vector3* in,
                                       u32 count);
// A world direction in the transform's axes (inverse of scaled3, or R3^T
// without scale); the translation is not involved.
void MTH_TrMatrixVec3GlobalToLocal(MTH_tt_Vector3* out, const MTH_tt_TrMatrix* t, const MTH_tt_Vector3* v);

// --- Conversions with 4x4 matrices ------------------------------------------------------

// The scaled (with scale) or rotation matrix, all sixteen elements, with
// m30..m32 = translation.
void MTH_TrMatrixExtractMatrix44(MTH_tt_Matrix44* out, const MTH_tt_TrMatrix* t);
// out3 = scaled3, translation row = translation, column 3 (0, 0, 0, 1).
void MTH_Matrix44Copy(MTH_tt_Matrix44* out, const MTH_tt_TrMatrix* t);
// out3 = R3, translation row = translation, column 3 (0, 0, 0, 1).
void MTH_Matrix44CopyNoScale(MTH_tt_Matrix44* out, const MTH_tt_TrMatrix* t);
// t as a 4x4 matrix times m.
void MTH_Matrix44MulTR(MTH_tt_Matrix44* out, const MTH_tt_TrMatrix* t, const MTH_tt_Matrix44* m);
// The same with R3 in place of scaled3.
void MTH_Matrix44MulR(MTH_tt_Matrix44* out, const MTH_tt_TrMatrix* t, const MTH_tt_Matrix44* m);
// Builds t from an affine 4x4 matrix through the fast rotation decomposition.
// A scale along the object's axes with positive factors is reproduced up to
// rounding; other matrices get the eigen-scale in the solver's order.
void MTH_TrMatrixConvertFast(MTH_tt_TrMatrix* t, const MTH_tt_Matrix44* m);
