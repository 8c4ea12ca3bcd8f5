// 4x4 matrix algebra: setting, copying, comparing, transposing, multiplying
// and inverting MTH_tt_Matrix44, and transforming points and directions.
//
// Terms: the 3x3 part is m00..m22, the translation row (m30, m31, m32),
// column 3 (m03, m13, m23, m33). A product A B applies A first.
// A destination must not be a source of the same call except in the `Equal`
// forms. Functions write only the elements they name.
#pragma once

#include "math/math_records.h"

// --- Setting and copying ---------------------------------------------------

// Stores the sixteen values in row order m00, m01, ..., m33.
void MTH_Matrix44Set(MTH_tt_Matrix44* m, f32 m00, f32 m01, f32 m02, f32 m03, f32 m10, f32 m11, f32 m12, f32 m13,
                     f32 m20, f32 m21, f32 m22, f32 m23, f32 m30, f32 m31, f32 m32, f32 m33);
void MTH_Matrix44SetIdentity(MTH_tt_Matrix44* m);
inline void MTH_M44SetIdentity_C(MTH_tt_Matrix44* m) { MTH_Matrix44SetIdentity(m); }
// 3x3 part to the identity; translation row and column 3 kept.
void MTH_Matrix44SetIdentity33(MTH_tt_Matrix44* m);
// Column 3 to (0, 0, 0, 1); nothing else.
void MTH_Matrix44SetExtra(MTH_tt_Matrix44* m);
void MTH_Matrix44Copy(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* m);
// 3x3 part from the nine values, translation 0, column 3 (0, 0, 0, 1).
void MTH_Matrix44Copy(MTH_tt_Matrix44* out, const MTH_tt_Matrix33* m);

// --- Rows ------------------------------------------------------------------
// Row r (0 to 3) as a 3-vector, its first three values: rows 0, 1 and 2 of
// a transform are its X, Y and Z axes, row 3 its translation.

inline MTH_tt_Vector3 MTH_Matrix44Row(const MTH_tt_Matrix44* m, u32 r) {
  const f32* p = &m->m00 + 4 * r;
  return {p[0], p[1], p[2]};
}
// The same three values in place, to be read and written.
inline MTH_tt_Vector3* MTH_Matrix44RowPtr(MTH_tt_Matrix44* m, u32 r) {
  return reinterpret_cast<MTH_tt_Vector3*>(&m->m00 + 4 * r);
}

// --- Comparing -------------------------------------------------------------
// The 3x3 part, then (when asked) the translation row, then (when asked)
// m03, m13, m23 are compared; m33 never. NaN never compares equal.

u32 MTH_b_Matrix44Equal(const MTH_tt_Matrix44* a, const MTH_tt_Matrix44* b, u32 compareTranslation, u32 compareColumn3);
// Each pair passes when |f32(a - b)| < e (strict: e = 0 never passes).
u32 MTH_b_Matrix44EqualEpsilon(const MTH_tt_Matrix44* a, const MTH_tt_Matrix44* b, f32 e, u32 compareTranslation,
                               u32 compareColumn3);

// --- Transposes and Gram products ------------------------------------------

void MTH_Matrix44Transpose(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* m);
// out3 = m3^T (the inverse of a pure rotation); nothing else written.
void MTH_Matrix44Transp33(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* m);
// out3 = m3 m3^T.
void MTH_Matrix44Mul3x3Transpose(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* m);
// out3 = a3 b3^T.
void MTH_Matrix44MulTransp33(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* a, const MTH_tt_Matrix44* b);

// --- Products --------------------------------------------------------------

// Full 4x4 product.
void MTH_Matrix44RealMul(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* a, const MTH_tt_Matrix44* b);
// Affine product: out3 = a3 b3, out translation = a.t b3 + b.t; column 3 of
// out not written.
void MTH_Matrix43Mul(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* a, const MTH_tt_Matrix44* b);
// MTH_Matrix43Mul, then column 3 of out (0, 0, 0, 1).
void MTH_Matrix44Mul(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* a, const MTH_tt_Matrix44* b);
// The whole 4x4 product out = a b (row vectors: a applied first), all
// sixteen elements, four lanes at a time; out may be a or b.
void MTH_Matrix44MulSSE(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* a, const MTH_tt_Matrix44* b);
// out3 = a3 b3; nothing else written.
void MTH_Matrix44Mul33(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* a, const MTH_tt_Matrix44* b);

// --- Determinant and inverses ------------------------------------------------
// The reciprocal of a determinant is rounded to f32 before the cofactors are
// multiplied by it.

f32 MTH_Matrix44Determinant33(const MTH_tt_Matrix44* m);
// Zero determinant: out = full identity. Else out3 = inverse of m3 and the
// rest of out is not written.
void MTH_Matrix44Invert33(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* m);
// General inverse by the adjugate; a zero determinant gives the identity.
void MTH_Matrix44InvertReal(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* m);
// Inverse of a rotation plus translation: out3 = m3^T, out.t = -(t m3^T),
// column 3 (0, 0, 0, 1).
void MTH_Matrix44InvertOrtho(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* m);
// Inverse of an affine matrix with scale: column 3 (0, 0, 0, 1), out3 = the
// inverse of m3 (the identity when singular), out.t = -(t out3).
void MTH_Matrix44InvertScaled(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* m);

// --- Point and direction transforms ------------------------------------------
// Arrays: out[i] for i = 0 .. count - 1, four per step while four remain;
// the results equal the single-element operation. An array may be
// transformed in place (out == in).

// out = v m3.
void MTH_Matrix44Vec3Transform(MTH_tt_Vector3* out, const MTH_tt_Matrix44* m, const MTH_tt_Vector3* v);
inline void MTH_Matrix44Vec3LocalToGlobal(MTH_tt_Vector3* out, const MTH_tt_Matrix44* m, const MTH_tt_Vector3* v) {
  MTH_Matrix44Vec3Transform(out, m, v);
}
void MTH_Matrix44Vec3TransformEqual(MTH_tt_Vector3* v, const MTH_tt_Matrix44* m);
void MTH_Matrix44Vec3TransformArray(MTH_tt_Vector3* out, const MTH_tt_Matrix44* m, const MTH_tt_Vector3* in, u32 count);
// out = p m3 + t.
void MTH_Matrix44Vertex3Transform(MTH_tt_Vector3* out, const MTH_tt_Matrix44* m, const MTH_tt_Vector3* p);
void MTH_Matrix44Vertex3TransformEqual(MTH_tt_Vector3* p, const MTH_tt_Matrix44* m);
void MTH_Matrix44Vertex3TransformArray(MTH_tt_Vector3* out, const MTH_tt_Matrix44* m, const MTH_tt_Vector3* in,
                                       u32 count);
// out = v m3^T: a direction brought into the frame of an orthonormal m.
void MTH_Matrix44Vec3GlobalToLocal(MTH_tt_Vector3* out, const MTH_tt_Matrix44* m, const MTH_tt_Vector3* v);
