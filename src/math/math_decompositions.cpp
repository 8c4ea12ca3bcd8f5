/*
 * Restores drifted axis rows to an orthonormal frame and splits a matrix with scale into a
 * symmetric scale matrix and a rotation. The decompositions multiply the 3x3 part by its own
 * transpose, let a Jacobi solver find eigenvectors and eigenvalues, and take square roots to get
 * the scales. Scale matrix and inverse are then rebuilt from those pieces, and the inverse times
 * the source gives the rotation. The solver's return value steers this path: 0 means the product
 * was already diagonal and the eigenvectors are not needed.
 */
#include "math/math_decompositions.h"

#include <cmath>

#include "math/math_arith_internal.h"
#include "math/math_matrix44.h"

using mth::F;

// --- Orthonormalisation ---------------------------------------------------------

namespace {

// The old row 1 is never read: it is rebuilt from row 2 and the new X, then row 2 from X and Y.
// For X = (1, 0, 0) and row 2 = (0.1, 0, 1), Y becomes (0, 1, 0) and Z (0, 0, 1). Row 2 must
// therefore be overwritten last.
void OrthonormalizeRows(MTH_tt_Matrix44* m, f32 row0Length) {
  const MTH_tt_Vector3 x = mth::NormalizeByReciprocal(mth::Row(*m, 0), row0Length);
  mth::SetRow(*m, 0, x);
  const MTH_tt_Vector3 y = mth::NormalizeByReciprocal(mth::Cross(mth::Row(*m, 2), x));
  mth::SetRow(*m, 1, y);
  mth::SetRow(*m, 2, mth::NormalizeByReciprocal(mth::Cross(x, y)));
}

}  // namespace

void MTH_Matrix44Orthonormalize(MTH_tt_Matrix44* m) { OrthonormalizeRows(m, mth::Length(mth::Row(*m, 0))); }

u32 MTH_b_Matrix44OrthonormalizeWithEpsilon(MTH_tt_Matrix44* m, f32 e) {
  const f32 l0 = mth::Length(mth::Row(*m, 0));
  const f32 l1 = mth::Length(mth::Row(*m, 1));
  const f32 l2 = mth::Length(mth::Row(*m, 2));
  const f64 de = e;
  // Only lengths are compared, not the angles between rows. A NaN length fails the test and so
  // leads to orthonormalisation.
  if (std::fabs(l0 - 1.0) < de && std::fabs(l1 - 1.0) < de && std::fabs(l2 - 1.0) < de) return 0;
  OrthonormalizeRows(m, l0);
  return 1;
}

// --- Jacobi eigen-solver ----------------------------------------------------------

namespace {

// Working state: V (3x3), the diagonal d and the off-diagonal e, e[k] being
// the element opposite diagonal k (e0 = a12, e1 = a20, e2 = a01).
struct Jacobi {
  // Starts as the identity and collects every rotation, so column j stays paired with d[j].
  f32 v[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
  f32 d[3];
  f32 e[3];

  explicit Jacobi(const MTH_tt_Matrix44& a) : d{a.m00, a.m11, a.m22}, e{a.m12, a.m20, a.m01} {}

  bool Diagonal() const { return F(static_cast<f64>(std::fabs(e[0])) + std::fabs(e[1]) + std::fabs(e[2])) == 0.0f; }

  // One sweep over the pairs (0, 1), (2, 0), (1, 2).
  void Sweep() {
    for (int k = 2; k >= 0; --k) {
      const int p = (k + 1) % 3, q = (k + 2) % 3;
      const f32 a = e[k];
      // Skipping a zero element avoids dividing by it below; written this way the test skips NaN
      // too.
      if (!(std::fabs(a) > 0.0f)) continue;
      const f32 h = F(static_cast<f64>(d[q]) - d[p]);
      f32 t;
      // When 100 |a| is too small to alter |h| in f64, the angle is tiny and t is just a / h. This
      // also keeps theta squared within f32 range in the other branch.
      if (static_cast<f64>(std::fabs(h)) + F(100.0 * std::fabs(a)) == std::fabs(h)) {
        t = F(static_cast<f64>(a) / h);
      } else {
        // t is the smaller root of t^2 + 2 theta t - 1 = 0, so the rotation never exceeds 45
        // degrees. With d[p] = d[q] = 2 and a = 1: theta = 0, t = 1, and the diagonal becomes 1
        // and 3.
        const f32 theta = F(0.5 * h / a);
        const f32 root = F(std::sqrt(static_cast<f64>(F(static_cast<f64>(theta) * theta + 1.0))));
        t = F(1.0 / F(static_cast<f64>(root) + std::fabs(theta)));
        if (theta < 0.0f) t = -t;
      }
      const f32 c = F(1.0 / F(std::sqrt(static_cast<f64>(F(static_cast<f64>(t) * t + 1.0)))));
      const f32 s = F(static_cast<f64>(t) * c);
      // tau is the tangent of the half angle; x - s (y + x tau) equals c x - s y, written as a
      // small correction to x.
      const f32 tau = F(s / (1.0 + c));
      const f32 hh = F(static_cast<f64>(t) * a);
      // Set to exactly zero rather than computed. A later pair's rotation can make it non-zero
      // again, which is why more than one sweep may be needed.
      e[k] = 0.0f;
      d[p] = F(static_cast<f64>(d[p]) - hh);
      d[q] = F(static_cast<f64>(d[q]) + hh);
      // Both old values are saved first, since each of the two updates needs them.
      const f64 g = e[p], h2 = e[q];
      e[q] = F(h2 - s * (g + h2 * tau));
      e[p] = F(g + s * (h2 - g * tau));
      for (int i = 2; i >= 0; --i) {
        const f64 vg = v[i][p], vh = v[i][q];
        v[i][p] = F(vg - s * (vh + vg * tau));
        v[i][q] = F(vh + s * (vg - vh * tau));
      }
    }
  }

  void Store(MTH_tt_Matrix44* out, MTH_tt_Vector3* eigenvalues) const {
    mth::Block33 b;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) b[i][j] = v[i][j];
    mth::Set33(*out, b);
    *eigenvalues = {d[0], d[1], d[2]};
  }
};

u32 SpectralDecomposition(MTH_tt_Matrix44* v, MTH_tt_Vector3* eigenvalues, const MTH_tt_Matrix44* a, int sweeps) {
  Jacobi j(*a);
  if (j.Diagonal()) {
    j.Store(v, eigenvalues);
    return 0;
  }
  for (;;) {
    j.Sweep();
    // The count is tested after the sweep, so sweeps must be at least 1. Reaching the limit still
    // returns 1, with whatever off-diagonal remainder is left ignored.
    if (--sweeps == 0 || j.Diagonal()) break;
  }
  j.Store(v, eigenvalues);
  return 1;
}

}  // namespace

u32 MTH_Matrix44SpectralDecFast(MTH_tt_Matrix44* v, MTH_tt_Vector3* eigenvalues, const MTH_tt_Matrix44* a) {
  return SpectralDecomposition(v, eigenvalues, a, 1);
}

u32 MTH_Matrix44SpectralDecAccurate(MTH_tt_Matrix44* v, MTH_tt_Vector3* eigenvalues, const MTH_tt_Matrix44* a) {
  return SpectralDecomposition(v, eigenvalues, a, 10);
}

// --- Composition ------------------------------------------------------------------

namespace {

// out3 = V diag(r) V^T, translation 0, column 3 (0, 0, 0, 1).
void ComposeSymmetric(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* v, const f64 r[3]) {
  // Works on a copy of V's 3x3 part. With columns (0.7071, -0.7071) and (0.7071, 0.7071) and r =
  // (1, 3), the 2x2 block comes out as 2 on the diagonal and 1 beside it.
  const mth::Block33 b = mth::Get33(*v);
  mth::Block33 o;
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k)
      o[i][k] = b[i][0] * r[0] * b[k][0] + b[i][1] * r[1] * b[k][1] + b[i][2] * r[2] * b[k][2];
  mth::Set33(*out, o);
  mth::SetTranslationRow(*out, 0.0f, 0.0f, 0.0f);
  mth::SetColumn3(*out);
}

inline MTH_tt_Vector3 Reciprocals(const MTH_tt_Vector3& s) { return {F(1.0 / s.x), F(1.0 / s.y), F(1.0 / s.z)}; }

}  // namespace

void MTH_Matrix44ComposeScale(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* v, const MTH_tt_Vector3* s) {
  const f64 r[3] = {s->x, s->y, s->z};
  ComposeSymmetric(out, v, r);
}

void MTH_Matrix44ComposeScaleInverse(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* v, const MTH_tt_Vector3* s) {
  const MTH_tt_Vector3 inv = Reciprocals(*s);
  const f64 r[3] = {inv.x, inv.y, inv.z};
  ComposeSymmetric(out, v, r);
}

void MTH_Matrix44SetScaleDiag(MTH_tt_Matrix44* out, const MTH_tt_Vector3* s) {
  *out = {s->x, 0.0f, 0.0f, 0.0f, 0.0f, s->y, 0.0f, 0.0f, 0.0f, 0.0f, s->z, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
}

// --- Decompositions ---------------------------------------------------------------

namespace {

enum class Solver { kFast, kAccurate };

// S (translation 0, column 3 (0, 0, 0, 1)), S^-1 (3x3 part) and the scale
// vector of m.
struct ScaleParts {
  MTH_tt_Matrix44 scale;
  MTH_tt_Matrix44 inverse;
  MTH_tt_Vector3 s;
};

ScaleParts DecomposeScale(const MTH_tt_Matrix44* m, Solver solver, bool inverseByInversion) {
  MTH_tt_Matrix44 gram = MTH_gt_Matrix44Identity;
  MTH_Matrix44Mul3x3Transpose(&gram, m);
  // The solver writes only the 3x3 part, so the identity supplies the remaining elements.
  MTH_tt_Matrix44 v = MTH_gt_Matrix44Identity;
  MTH_tt_Vector3 l;
  const u32 rotated = solver == Solver::kFast ? MTH_Matrix44SpectralDecFast(&v, &l, &gram)
                                              : MTH_Matrix44SpectralDecAccurate(&v, &l, &gram);
  ScaleParts parts;
  // The eigenvalues are squared scales: perpendicular rows of lengths 2, 3 and 4 give 4, 9 and 16,
  // hence (2, 3, 4). The roots carry no sign, so a mirroring in m ends up in the rotation part.
  parts.s = {F(std::sqrt(static_cast<f64>(l.x))), F(std::sqrt(static_cast<f64>(l.y))),
             F(std::sqrt(static_cast<f64>(l.z)))};
  parts.inverse = MTH_gt_Matrix44Identity;
  if (rotated) {
    MTH_Matrix44ComposeScale(&parts.scale, &v, &parts.s);
    // Both routes give S^-1 but may round differently. The flag has no effect in the diagonal case
    // below.
    if (inverseByInversion)
      MTH_Matrix44InvertScaled(&parts.inverse, &parts.scale);
    else
      MTH_Matrix44ComposeScaleInverse(&parts.inverse, &v, &parts.s);
  } else {
    MTH_Matrix44SetScaleDiag(&parts.scale, &parts.s);
    const MTH_tt_Vector3 inv = Reciprocals(parts.s);
    MTH_Matrix44SetScaleDiag(&parts.inverse, &inv);
  }
  return parts;
}

// R3 = S^-1 m3 with column 3 (0, 0, 0, 1) and the given translation row.
void RotationOf(MTH_tt_Matrix44* rotation, const ScaleParts& parts, const MTH_tt_Matrix44* m, bool keepTranslation) {
  // The copy keeps the 3x3 part and translation readable even if rotation and m are the same
  // matrix.
  const MTH_tt_Matrix44 source = *m;
  MTH_Matrix44Mul33(rotation, &parts.inverse, &source);
  if (keepTranslation)
    mth::SetTranslationRow(*rotation, source.m30, source.m31, source.m32);
  else
    mth::SetTranslationRow(*rotation, 0.0f, 0.0f, 0.0f);
  mth::SetColumn3(*rotation);
}

}  // namespace

void MTH_Matrix44DecomposeScaleFast(MTH_tt_Matrix44* scale, MTH_tt_Vector3* s, const MTH_tt_Matrix44* m) {
  const ScaleParts parts = DecomposeScale(m, Solver::kFast, false);
  *scale = parts.scale;
  *s = parts.s;
}

void MTH_Matrix44DecomposeScaleAccurate(MTH_tt_Matrix44* scale, MTH_tt_Vector3* s, const MTH_tt_Matrix44* m) {
  const ScaleParts parts = DecomposeScale(m, Solver::kAccurate, false);
  *scale = parts.scale;
  *s = parts.s;
}

void MTH_Matrix44DecomposeRotFast(MTH_tt_Matrix44* rotation, MTH_tt_Vector3* s, const MTH_tt_Matrix44* m) {
  const ScaleParts parts = DecomposeScale(m, Solver::kFast, false);
  RotationOf(rotation, parts, m, false);
  *s = parts.s;
}

void MTH_Matrix44DecomposeRotAccurate(MTH_tt_Matrix44* rotation, MTH_tt_Vector3* s, const MTH_tt_Matrix44* m) {
  const ScaleParts parts = DecomposeScale(m, Solver::kAccurate, false);
  RotationOf(rotation, parts, m, false);
  *s = parts.s;
}

void MTH_Matrix44DecomposeScaleAndRotFast(MTH_tt_Matrix44* scale, MTH_tt_Matrix44* rotation, MTH_tt_Vector3* s,
                                          const MTH_tt_Matrix44* m) {
  const ScaleParts parts = DecomposeScale(m, Solver::kFast, true);
  // This is the last read of m; scale and s are written only afterwards.
  RotationOf(rotation, parts, m, true);
  *scale = parts.scale;
  *s = parts.s;
}

void MTH_Matrix44DecomposeScaleAndRotAccurate(MTH_tt_Matrix44* scale, MTH_tt_Matrix44* rotation, MTH_tt_Vector3* s,
                                              const MTH_tt_Matrix44* m) {
  const ScaleParts parts = DecomposeScale(m, Solver::kAccurate, true);
  RotationOf(rotation, parts, m, true);
  *scale = parts.scale;
  *s = parts.s;
}
