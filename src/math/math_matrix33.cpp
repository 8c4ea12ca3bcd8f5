/*
 * Computes determinants, inverses and transposes of 3x3 matrices and packs them row by row through
 * the 48-bit vector routines. Arithmetic runs in f64 and is rounded to f32 on output.
 */
#include "math/math_matrix33.h"

#include "math/math_arith_internal.h"
#include "math/math_vectors.h"

using mth::F;

void MTH_Matrix33SetIdentity(MTH_tt_Matrix33* m) { *m = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}; }

void MTH_Matrix33Copy(MTH_tt_Matrix33* dst, const MTH_tt_Matrix33* src) { *dst = *src; }

// Expands along the first row in f64, so rounding to f32 happens once, after the three terms are
// summed.
f32 MTH_f32_Matrix33Det(const MTH_tt_Matrix33* m) {
  const f64 m00 = m->m00, m01 = m->m01, m02 = m->m02;
  const f64 m10 = m->m10, m11 = m->m11, m12 = m->m12;
  const f64 m20 = m->m20, m21 = m->m21, m22 = m->m22;
  return F((m20 * m12 - m22 * m10) * m01 + (m22 * m11 - m12 * m21) * m00 + (m10 * m21 - m20 * m11) * m02);
}

void MTH_Matrix33InvertReal(MTH_tt_Matrix33* dst, const MTH_tt_Matrix33* src) {
  const f32 det = MTH_f32_Matrix33Det(src);
  // Only an exact zero, after rounding to f32, yields identity; a tiny nonzero determinant still
  // goes through the division.
  if (det == 0.0f) {
    MTH_Matrix33SetIdentity(dst);
    return;
  }
  // Cofactors are scaled by this rounded reciprocal: diagonal 2, 4, 5 has determinant 40, so the
  // first element is 20 * 0.025 = 0.5.
  const f64 inv = F(1.0 / det);
  // All elements are loaded before dst is written, so dst may be src.
  const f64 m00 = src->m00, m01 = src->m01, m02 = src->m02;
  const f64 m10 = src->m10, m11 = src->m11, m12 = src->m12;
  const f64 m20 = src->m20, m21 = src->m21, m22 = src->m22;
  *dst = {F((m11 * m22 - m21 * m12) * inv), F((m21 * m02 - m01 * m22) * inv), F((m12 * m01 - m11 * m02) * inv),
          F((m12 * m20 - m10 * m22) * inv), F((m22 * m00 - m20 * m02) * inv), F((m10 * m02 - m12 * m00) * inv),
          F((m21 * m10 - m20 * m11) * inv), F((m01 * m20 - m21 * m00) * inv), F((m11 * m00 - m10 * m01) * inv)};
}

void MTH_Matrix33Transp(MTH_tt_Matrix33* dst, const MTH_tt_Matrix33* src) {
  *dst = {src->m00, src->m10, src->m20, src->m01, src->m11, src->m21, src->m02, src->m12, src->m22};
}

// A transpose equals the inverse only for orthonormal rows; matrices with scale or shear need
// MTH_Matrix33InvertReal.
void MTH_Matrix33Invert(MTH_tt_Matrix33* dst, const MTH_tt_Matrix33* src) { MTH_Matrix33Transp(dst, src); }

void MTH_Matrix33Compressb16(MTH_tt_Matrix33b16* out, const MTH_tt_Matrix33* m) {
  const MTH_tt_Vector3 r0 = {m->m00, m->m01, m->m02}, r1 = {m->m10, m->m11, m->m12}, r2 = {m->m20, m->m21, m->m22};
  MTH_Vec3Compress48(&out->row0, &r0);
  MTH_Vec3Compress48(&out->row1, &r1);
  MTH_Vec3Compress48(&out->row2, &r2);
}

void MTH_Matrix33Uncompressb16(MTH_tt_Matrix33* out, const MTH_tt_Matrix33b16* packed) {
  MTH_tt_Vector3 r0, r1, r2;
  MTH_Vec3Uncompress48(&r0, &packed->row0);
  MTH_Vec3Uncompress48(&r1, &packed->row1);
  MTH_Vec3Uncompress48(&r2, &packed->row2);
  *out = {r0.x, r0.y, r0.z, r1.x, r1.y, r1.z, r2.x, r2.y, r2.z};
}
