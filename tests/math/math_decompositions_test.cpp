// Orthonormalisation, the Jacobi eigen-solver and the scale and rotation
// decompositions.

#include "math_test_support.h"

namespace {

using mathtest::Identity44;
using mathtest::Marked44;
using mathtest::MathTest;
using mathtest::Near33;
using mathtest::NearV3;
using mathtest::Same44;

class Decompositions : public MathTest {};

// Returns a times b in that order, so Product(scale, rotation) is M = S R. The result starts as
// the identity so that elements the 3x3 multiply does not write still hold defined values.
MTH_tt_Matrix44 Product(const MTH_tt_Matrix44& a, const MTH_tt_Matrix44& b) {
  MTH_tt_Matrix44 m = Identity44();
  MTH_Matrix44Mul33(&m, &a, &b);
  return m;
}

// m is passed in uninitialised, so the setter has to fill all sixteen elements; the whole-matrix
// comparisons in ComposeScale depend on that.
MTH_tt_Matrix44 Diagonal(f32 x, f32 y, f32 z) {
  MTH_tt_Matrix44 m;
  const MTH_tt_Vector3 s = {x, y, z};
  MTH_Matrix44SetScaleDiag(&m, &s);
  return m;
}

// Largest |off-diagonal| of V^T A V.
f64 OffDiagonalResidue(const MTH_tt_Matrix44& v, const MTH_tt_Matrix44& a) {
  // When the columns of V are eigenvectors of A, V^T A V is diagonal, so whatever remains off the
  // diagonal measures how far the solver is from convergence. Both triangles are read because
  // rounding can make them differ slightly.
  MTH_tt_Matrix44 vt = Identity44();
  MTH_Matrix44Transp33(&vt, &v);
  const MTH_tt_Matrix44 d = Product(Product(vt, a), v);
  return std::max(
      {std::fabs(d.m01), std::fabs(d.m02), std::fabs(d.m12), std::fabs(d.m10), std::fabs(d.m20), std::fabs(d.m21)});
}

TEST_F(Decompositions, OrthonormalizeKeepsTheXDirection) {
  MTH_tt_Matrix44 m = mathtest::Rotation(0.4f, -0.3f, 1.2f, {1, 2, 3});
  m.m00 *= 1.01f, m.m11 += 0.02f, m.m21 -= 0.03f, m.m03 = 5;
  // Row 0 has to be saved here, before the call below rewrites the matrix in place.
  const MTH_tt_Vector3 x = {m.m00, m.m01, m.m02};
  MTH_Matrix44Orthonormalize(&m);
  MTH_tt_Matrix44 gram = Identity44();
  // Element (i, j) of M M^T is the dot product of rows i and j, so the identity means unit-length,
  // mutually perpendicular rows.
  MTH_Matrix44Mul3x3Transpose(&gram, &m);
  EXPECT_TRUE(Near33(gram, Identity44(), 2e-7));
  // A reflection also passes the Gram check; only the determinant's sign tells it from a rotation.
  EXPECT_NEAR(MTH_Matrix44Determinant33(&m), 1.0, 1e-6);
  MTH_tt_Vector3 unit = x;
  MTH_Vec3NormalizeEqual(&unit);
  EXPECT_TRUE(NearV3({m.m00, m.m01, m.m02}, unit, 1e-7));
  EXPECT_EQ(m.m30, 1.0f);
  EXPECT_EQ(m.m03, 5.0f) << "only the 3x3 part is written";
  // Row 2 parallel to row 0: rows 1 and 2 become zero.
  MTH_tt_Matrix44 parallel = Identity44();
  // Row 2 becomes (2, 0, 0) against row 0 = (1, 0, 0). Row 1 is still a valid perpendicular (0, 1,
  // 0), yet it is expected to vanish as well, so its result depends on row 2 and not just on its
  // own input. The zero tolerance also rules out NaN from normalising a null vector.
  parallel.m20 = 2, parallel.m22 = 0;
  MTH_Matrix44Orthonormalize(&parallel);
  EXPECT_TRUE(NearV3({parallel.m10, parallel.m11, parallel.m12}, {0, 0, 0}, 0));
  EXPECT_TRUE(NearV3({parallel.m20, parallel.m21, parallel.m22}, {0, 0, 0}, 0));
}

TEST_F(Decompositions, OrthonormalizeWithEpsilon) {
  const MTH_tt_Matrix44 rotation = mathtest::Rotation(0.4f, -0.3f, 1.2f);
  MTH_tt_Matrix44 drifted = rotation;
  drifted.m11 *= 1.01f;
  const struct {
    const char* what;
    MTH_tt_Matrix44 m;
    f32 e;
    // 1 means the matrix was rewritten, 0 that it was within e and left alone. The same drifted
    // matrix appears with both results, so only the tolerance decides.
    u32 result;
  } cases[] = {
      {"rotation within 1e-3", rotation, 1e-3f, 0},
      {"rotation with e = 0 always orthonormalises", rotation, 0.0f, 1},
      {"a row 1% too long, e = 1e-3", drifted, 1e-3f, 1},
      {"a row 1% too long, e = 0.1", drifted, 0.1f, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MTH_tt_Matrix44 m = c.m;
    EXPECT_EQ(MTH_b_Matrix44OrthonormalizeWithEpsilon(&m, c.e), c.result);
    if (c.result == 0) {
      EXPECT_TRUE(Same44(m, c.m)) << "nothing changed";
    } else {
      // The expected value comes from the plain function and is compared without a tolerance, so
      // both functions must do the same arithmetic.
      MTH_tt_Matrix44 expected = c.m;
      MTH_Matrix44Orthonormalize(&expected);
      EXPECT_TRUE(Same44(m, expected));
    }
  }
}

TEST_F(Decompositions, EigenSolvers) {
  // A dense symmetric matrix.
  MTH_tt_Matrix44 a = Identity44();
  a.m00 = 4, a.m01 = a.m10 = 1, a.m02 = a.m20 = -2, a.m11 = 3, a.m12 = a.m21 = 0.5f, a.m22 = 6;
  // Marker values reveal which elements a solver writes: m30 starts at 130 and m03 at 103, and
  // both must survive.
  MTH_tt_Matrix44 fast = Marked44(), accurate = Marked44();
  MTH_tt_Vector3 lf, la;
  EXPECT_EQ(MTH_Matrix44SpectralDecFast(&fast, &lf, &a), 1u);
  EXPECT_EQ(MTH_Matrix44SpectralDecAccurate(&accurate, &la, &a), 1u);
  EXPECT_EQ(accurate.m30, 130.0f) << "only the 3x3 part of V is written";
  EXPECT_EQ(accurate.m03, 103.0f);
  const f64 fastResidue = OffDiagonalResidue(fast, a), accurateResidue = OffDiagonalResidue(accurate, a);
  // The fast solver gets no absolute bound here; it only may not beat the accurate one.
  EXPECT_LE(accurateResidue, fastResidue);
  EXPECT_LT(accurateResidue, 1e-5);
  // A = V diag(l) V^T with an orthonormal V; the trace is kept.
  MTH_tt_Matrix44 composed;
  MTH_Matrix44ComposeScale(&composed, &accurate, &la);
  EXPECT_TRUE(Near33(composed, a, 1e-5));
  MTH_tt_Matrix44 gram = Identity44();
  MTH_Matrix44Mul3x3Transpose(&gram, &accurate);
  EXPECT_TRUE(Near33(gram, Identity44(), 1e-6));
  // The trace equals the sum of the eigenvalues in whatever order they come: 4 + 3 + 6 = 13.
  EXPECT_NEAR(la.x + la.y + la.z, 13.0, 1e-5);
  // A diagonal matrix: return 0 at once, V = identity, eigenvalues = diagonal.
  const MTH_tt_Matrix44 diagonal = Diagonal(2, 5, 7);
  MTH_tt_Matrix44 v = Marked44();
  MTH_tt_Vector3 l;
  EXPECT_EQ(MTH_Matrix44SpectralDecFast(&v, &l, &diagonal), 0u);
  EXPECT_TRUE(Near33(v, Identity44(), 0));
  EXPECT_TRUE(mathtest::SameV3(l, {2, 5, 7}));
  EXPECT_EQ(MTH_Matrix44SpectralDecAccurate(&v, &l, &diagonal), 0u);
}

TEST_F(Decompositions, ComposeScale) {
  const MTH_tt_Vector3 s = {2, 3, 4};
  MTH_tt_Matrix44 out = Marked44();
  const MTH_tt_Matrix44 identity = Identity44();
  MTH_Matrix44ComposeScale(&out, &identity, &s);
  EXPECT_TRUE(Same44(out, Diagonal(2, 3, 4)));
  MTH_Matrix44ComposeScaleInverse(&out, &identity, &s);
  EXPECT_TRUE(Same44(out, Diagonal(0.5f, 1.0f / 3.0f, 0.25f)));
  // For a rotation V, the composed scale and its inverse multiply to identity.
  const MTH_tt_Matrix44 v = mathtest::Rotation(0.7f, 0.2f, -1.0f);
  MTH_tt_Matrix44 inverse;
  MTH_Matrix44ComposeScale(&out, &v, &s);
  MTH_Matrix44ComposeScaleInverse(&inverse, &v, &s);
  // V diag(s) V^T times V diag(1/s) V^T collapses to the identity only because V^T V is the
  // identity, so V must be orthonormal.
  EXPECT_TRUE(Near33(Product(out, inverse), Identity44(), 1e-6));
}

// Results of the three decompositions of m with one solver.
struct Decomposed {
  MTH_tt_Matrix44 scale, rotation, scaleBoth, rotationBoth, rotationOnly;
  MTH_tt_Vector3 s, sBoth, sRotation;
};

Decomposed Decompose(const MTH_tt_Matrix44& m, bool accurate) {
  Decomposed d;
  // Markers make an element that a decomposition forgets to write show up in the later checks.
  d.scale = d.rotation = d.scaleBoth = d.rotationBoth = d.rotationOnly = Marked44();
  if (accurate) {
    MTH_Matrix44DecomposeScaleAccurate(&d.scale, &d.s, &m);
    MTH_Matrix44DecomposeRotAccurate(&d.rotationOnly, &d.sRotation, &m);
    MTH_Matrix44DecomposeScaleAndRotAccurate(&d.scaleBoth, &d.rotationBoth, &d.sBoth, &m);
  } else {
    MTH_Matrix44DecomposeScaleFast(&d.scale, &d.s, &m);
    MTH_Matrix44DecomposeRotFast(&d.rotationOnly, &d.sRotation, &m);
    MTH_Matrix44DecomposeScaleAndRotFast(&d.scaleBoth, &d.rotationBoth, &d.sBoth, &m);
  }
  return d;
}

void ExpectAffineParts(const Decomposed& d, const MTH_tt_Matrix44& m) {
  for (const MTH_tt_Matrix44* x : {&d.scale, &d.scaleBoth, &d.rotationOnly}) {
    EXPECT_TRUE(NearV3({x->m30, x->m31, x->m32}, {0, 0, 0}, 0));
    EXPECT_TRUE(mathtest::SameV3({x->m03, x->m13, x->m23}, {0, 0, 0}));
    EXPECT_EQ(x->m33, 1.0f);
  }
  // Only the rotation of the combined call carries M's translation row. The scale's last row is
  // (0, 0, 0, 1), so scale times rotation gives back that translation unchanged.
  EXPECT_TRUE(mathtest::SameV3({d.rotationBoth.m30, d.rotationBoth.m31, d.rotationBoth.m32}, {m.m30, m.m31, m.m32}));
  EXPECT_EQ(d.rotationBoth.m33, 1.0f);
}

TEST_F(Decompositions, ScaleAlongTheObjectAxesTimesARotation) {
  // Rows (0, 1, 0), (-1, 0, 0), (0, 0, 1): exact elements keep M3 M3^T
  // exactly diagonal.
  MTH_tt_Matrix44 quarter = Identity44();
  quarter.m00 = 0, quarter.m01 = 1, quarter.m10 = -1, quarter.m11 = 0;
  const MTH_tt_Matrix44 rotations[] = {quarter, mathtest::Rotation(0.3f, -0.8f, 2.1f)};
  const MTH_tt_Vector3 s = {2, 3, 4};
  for (const MTH_tt_Matrix44& r : rotations) {
    // With M = S R, M M^T is S squared, here diag(4, 9, 16), whose square roots are the scales 2,
    // 3 and 4. The rotation drops out.
    MTH_tt_Matrix44 m = Product(Diagonal(2, 3, 4), r);
    m.m30 = 7, m.m31 = -8, m.m32 = 9;
    // The quarter turn is recognised by its address, so the loop variable must stay a reference; a
    // copy would never match.
    const bool exact = &r == &rotations[0];
    if (exact) {
      MTH_tt_Matrix44 gram = Identity44(), v = Identity44();
      MTH_tt_Vector3 l;
      MTH_Matrix44Mul3x3Transpose(&gram, &m);
      // A return of 0 means the solver had nothing to rotate, which is what justifies the zero
      // tolerance below.
      EXPECT_EQ(MTH_Matrix44SpectralDecFast(&v, &l, &gram), 0u);
      EXPECT_EQ(MTH_Matrix44SpectralDecAccurate(&v, &l, &gram), 0u);
    }
    const f64 tolerance = exact ? 0 : 2e-6;
    for (bool accurate : {false, true}) {
      SCOPED_TRACE(testing::Message() << (accurate ? "accurate" : "fast") << (exact ? ", exact" : ", general"));
      const Decomposed d = Decompose(m, accurate);
      EXPECT_TRUE(NearV3(d.s, s, tolerance));
      EXPECT_TRUE(NearV3(d.sBoth, s, tolerance));
      EXPECT_TRUE(NearV3(d.sRotation, s, tolerance));
      EXPECT_TRUE(Near33(d.scale, Diagonal(2, 3, 4), tolerance));
      EXPECT_TRUE(Near33(d.scaleBoth, Diagonal(2, 3, 4), tolerance));
      EXPECT_TRUE(Near33(d.rotationOnly, r, tolerance));
      EXPECT_TRUE(Near33(d.rotationBoth, r, tolerance));
      ExpectAffineParts(d, m);
    }
  }
}

TEST_F(Decompositions, PureRotation) {
  const MTH_tt_Matrix44 r = mathtest::Rotation(-1.3f, 0.4f, 0.9f, {1, 2, 3});
  for (bool accurate : {false, true}) {
    const Decomposed d = Decompose(r, accurate);
    // M M^T is the identity up to rounding, so its eigenvectors are not unique. The scales and the
    // composed scale matrix are still determined, and those are what is checked.
    EXPECT_TRUE(NearV3(d.s, {1, 1, 1}, 1e-6));
    EXPECT_TRUE(Near33(d.rotationOnly, r, 1e-6));
    EXPECT_TRUE(Near33(d.scale, Identity44(), 1e-6));
    ExpectAffineParts(d, r);
  }
}

TEST_F(Decompositions, SymmetricScaleOffTheAxes) {
  // S = V diag(1.5, 2.5, 4) V^T for a rotation V, M = S R.
  const MTH_tt_Matrix44 v = mathtest::Rotation(0.6f, 0.3f, -0.4f), r = mathtest::Rotation(1.0f, -0.5f, 0.25f);
  const MTH_tt_Vector3 s = {1.5f, 2.5f, 4.0f};
  MTH_tt_Matrix44 scale;
  MTH_Matrix44ComposeScale(&scale, &v, &s);
  MTH_tt_Matrix44 m = Product(scale, r);
  m.m30 = 1, m.m31 = 1, m.m32 = 1;
  const Decomposed d = Decompose(m, true);
  EXPECT_TRUE(Near33(d.scale, scale, 1e-5));
  EXPECT_TRUE(Near33(d.rotationOnly, r, 1e-5));
  EXPECT_TRUE(Near33(d.rotationBoth, r, 1e-5));
  EXPECT_TRUE(Near33(Product(d.scaleBoth, d.rotationBoth), m, 1e-5));
  f32 sorted[3] = {d.s.x, d.s.y, d.s.z};
  // The eigenvalue order is the solver's own, so the scales are sorted to match s, which is listed
  // in ascending order.
  std::sort(sorted, sorted + 3);
  EXPECT_TRUE(NearV3({sorted[0], sorted[1], sorted[2]}, s, 1e-5)) << "the solver's order, not sorted";
  ExpectAffineParts(d, m);
  // One sweep gets close but not exact; it still composes back into M.
  const Decomposed f = Decompose(m, false);
  // Only the product is checked: the fast scale and rotation may each be slightly off, but their
  // errors have to cancel when multiplied.
  EXPECT_TRUE(Near33(Product(f.scaleBoth, f.rotationBoth), m, 1e-5));
}

}  // namespace
