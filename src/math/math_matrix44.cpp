/*
 * Works on 4x4 matrices in the row-vector convention, where row 3 is the translation and the left
 * factor of a product is applied first. The scalar routines widen elements to f64, sum there and
 * round each result to f32, while MTH_Matrix44MulSSE stays in f32 throughout. The affine and 3x3
 * products share Product33, and both comparisons share CompareSelected. Point and direction
 * transforms run through Transform one at a time and PairTransform two at a time; both must keep
 * the same order of operations, or array results stop matching single calls bit for bit.
 */
#include "math/math_matrix44.h"

#include <emmintrin.h>

#include <cmath>

#include "math/math_arith_internal.h"

using mth::Elements16;
using mth::ElementsOf;
using mth::F;
using mth::MatrixOf;

void MTH_Matrix44Set(MTH_tt_Matrix44* m, f32 m00, f32 m01, f32 m02, f32 m03, f32 m10, f32 m11, f32 m12, f32 m13,
                     f32 m20, f32 m21, f32 m22, f32 m23, f32 m30, f32 m31, f32 m32, f32 m33) {
  *m = {m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33};
}

void MTH_Matrix44SetIdentity(MTH_tt_Matrix44* m) { *m = MTH_gt_Matrix44Identity; }

void MTH_Matrix44SetIdentity33(MTH_tt_Matrix44* m) {
  m->m00 = 1.0f, m->m01 = 0.0f, m->m02 = 0.0f;
  m->m10 = 0.0f, m->m11 = 1.0f, m->m12 = 0.0f;
  m->m20 = 0.0f, m->m21 = 0.0f, m->m22 = 1.0f;
}

void MTH_Matrix44SetExtra(MTH_tt_Matrix44* m) { mth::SetColumn3(*m); }

void MTH_Matrix44Copy(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* m) { *out = *m; }

void MTH_Matrix44Copy(MTH_tt_Matrix44* out, const MTH_tt_Matrix33* m) {
  *out = {m->m00, m->m01, m->m02, 0.0f, m->m10, m->m11, m->m12, 0.0f,
          m->m20, m->m21, m->m22, 0.0f, 0.0f,   0.0f,   0.0f,   1.0f};
}

// --- Comparing -------------------------------------------------------------

namespace {

// Element indices in the order they are compared.
constexpr int kCompare33[] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
// A flat index is 4 * row + column, so 12 to 14 are m30 to m32. Index 15 stands in none of the
// three lists, which is what keeps m33 out of the comparison.
constexpr int kCompareTranslation[] = {12, 13, 14};
constexpr int kCompareColumn3[] = {3, 7, 11};

// Stops at the first pair that pass rejects. A predicate has to be written so that NaN makes it
// false, as x == y and |d| < e do.
template <typename Pass>
u32 CompareSelected(const MTH_tt_Matrix44* a, const MTH_tt_Matrix44* b, u32 compareTranslation, u32 compareColumn3,
                    Pass pass) {
  const Elements16 ea = ElementsOf(*a), eb = ElementsOf(*b);
  for (int i : kCompare33)
    if (!pass(ea[i], eb[i])) return 0;
  if (compareTranslation)
    for (int i : kCompareTranslation)
      if (!pass(ea[i], eb[i])) return 0;
  if (compareColumn3)
    for (int i : kCompareColumn3)
      if (!pass(ea[i], eb[i])) return 0;
  return 1;
}

}  // namespace

u32 MTH_b_Matrix44Equal(const MTH_tt_Matrix44* a, const MTH_tt_Matrix44* b, u32 compareTranslation,
                        u32 compareColumn3) {
  return CompareSelected(a, b, compareTranslation, compareColumn3, [](f32 x, f32 y) { return x == y; });
}

u32 MTH_b_Matrix44EqualEpsilon(const MTH_tt_Matrix44* a, const MTH_tt_Matrix44* b, f32 e, u32 compareTranslation,
                               u32 compareColumn3) {
  return CompareSelected(a, b, compareTranslation, compareColumn3, [e](f32 x, f32 y) {
    // Equal infinities pass the exact comparison but fail here, because their difference is NaN.
    // The bound itself also fails: 1.0 against 1.5 with e = 0.5 gives |d| = 0.5, which is not
    // below e.
    const f32 d = F(static_cast<f64>(x) - y);
    return std::fabs(d) < e;
  });
}

// --- Transposes and Gram products ------------------------------------------

void MTH_Matrix44Transpose(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* m) {
  const Elements16 e = ElementsOf(*m);
  // The result is built apart from the source copy e and stored whole at the end. Element (0, 1)
  // is t[1] and takes e[4], that is m10.
  Elements16 t;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) t[4 * i + j] = e[4 * j + i];
  *out = MatrixOf(t);
}

void MTH_Matrix44Transp33(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* m) {
  const Elements16 e = ElementsOf(*m);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) mth::At(*out, i, j) = e[4 * j + i];
}

void MTH_Matrix44MulTransp33(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* a, const MTH_tt_Matrix44* b) {
  mth::Block33 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = mth::Dot(mth::Row(*a, i), mth::Row(*b, j));
  mth::Set33(*out, r);
}

// Entry (i, j) is the dot product of rows i and j of m, so the diagonal holds the squared axis
// lengths and a pure rotation gives the identity up to rounding.
void MTH_Matrix44Mul3x3Transpose(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* m) { MTH_Matrix44MulTransp33(out, m, m); }

// --- Products --------------------------------------------------------------

void MTH_Matrix44RealMul(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* a, const MTH_tt_Matrix44* b) {
  // The four products of a sum are exact in f64 and the sum is rounded to f32 once.
  // MTH_Matrix44MulSSE rounds at every step, so the two full products may differ in their last
  // bits.
  const Elements16 ea = ElementsOf(*a), eb = ElementsOf(*b);
  Elements16 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r[4 * i + j] = F(static_cast<f64>(ea[4 * i]) * eb[j] + static_cast<f64>(ea[4 * i + 1]) * eb[4 + j] +
                       static_cast<f64>(ea[4 * i + 2]) * eb[8 + j] + static_cast<f64>(ea[4 * i + 3]) * eb[12 + j]);
  *out = MatrixOf(r);
}

namespace {

// out3 = a3 b3; with `translation`, out.t = a.t b3 + b.t. Written out element
// by element; every result is computed before the first one is stored.
inline void Product33(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* a, const MTH_tt_Matrix44* b, bool translation) {
  const f64 b00 = b->m00, b01 = b->m01, b02 = b->m02;
  const f64 b10 = b->m10, b11 = b->m11, b12 = b->m12;
  const f64 b20 = b->m20, b21 = b->m21, b22 = b->m22;
  auto row = [&](f64 x, f64 y, f64 z, f32* r) {
    r[0] = F(x * b00 + y * b10 + z * b20);
    r[1] = F(x * b01 + y * b11 + z * b21);
    r[2] = F(x * b02 + y * b12 + z * b22);
  };
  f32 r0[3], r1[3], r2[3];
  row(a->m00, a->m01, a->m02, r0);
  row(a->m10, a->m11, a->m12, r1);
  row(a->m20, a->m21, a->m22, r2);
  if (translation) {
    // The fourth element of a's row 3 is taken as 1 without being read, so b's translation is
    // added in full. With a.t = (1, 0, 0), b a scale by 2 and b.t = (5, 0, 0), t0 is 1 * 2 + 5 =
    // 7.
    const f64 x = a->m30, y = a->m31, z = a->m32;
    const f32 t0 = F(x * b00 + y * b10 + z * b20 + b->m30);
    const f32 t1 = F(x * b01 + y * b11 + z * b21 + b->m31);
    const f32 t2 = F(x * b02 + y * b12 + z * b22 + b->m32);
    out->m30 = t0, out->m31 = t1, out->m32 = t2;
  }
  out->m00 = r0[0], out->m01 = r0[1], out->m02 = r0[2];
  out->m10 = r1[0], out->m11 = r1[1], out->m12 = r1[2];
  out->m20 = r2[0], out->m21 = r2[1], out->m22 = r2[2];
}

}  // namespace

void MTH_Matrix43Mul(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* a, const MTH_tt_Matrix44* b) {
  Product33(out, a, b, true);
}

void MTH_Matrix44Mul(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* a, const MTH_tt_Matrix44* b) {
  Product33(out, a, b, true);
  mth::SetColumn3(*out);
}

void MTH_Matrix44MulSSE(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* a, const MTH_tt_Matrix44* b) {
  const f32* x = &a->m00;
  const f32* y = &b->m00;
  // Row i of the product is the sum of b's four rows, each weighted by one element of a's row i.
  // All of b is in registers before the loop and the results are stored after it, so out may be
  // either factor. The loads and stores need no 16-byte alignment.
  const __m128 b0 = _mm_loadu_ps(y), b1 = _mm_loadu_ps(y + 4), b2 = _mm_loadu_ps(y + 8), b3 = _mm_loadu_ps(y + 12);
  __m128 rows[4];
  for (int i = 0; i < 4; ++i) {
    const f32* r = x + 4 * i;
    __m128 sum = _mm_mul_ps(_mm_set1_ps(r[0]), b0);
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(r[1]), b1));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(r[2]), b2));
    rows[i] = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(r[3]), b3));
  }
  f32* o = &out->m00;
  for (int i = 0; i < 4; ++i) _mm_storeu_ps(o + 4 * i, rows[i]);
}

void MTH_Matrix44Mul33(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* a, const MTH_tt_Matrix44* b) {
  Product33(out, a, b, false);
}

// --- Determinant and inverses ------------------------------------------------

f32 MTH_Matrix44Determinant33(const MTH_tt_Matrix44* m) {
  const f64 m00 = m->m00, m01 = m->m01, m02 = m->m02;
  const f64 m10 = m->m10, m11 = m->m11, m12 = m->m12;
  const f64 m20 = m->m20, m21 = m->m21, m22 = m->m22;
  // Expansion along row 0. The callers that invert test the rounded f32 against zero, so a
  // determinant too small for f32 counts as singular: a uniform scale of 1e-16 has determinant
  // 1e-48, which rounds to 0.
  return F((m20 * m12 - m22 * m10) * m01 + (m22 * m11 - m12 * m21) * m00 + (m10 * m21 - m20 * m11) * m02);
}

namespace {

// out3 = inverse of m3 through the f32 reciprocal of the (non-zero) f32
// determinant; nothing else written.
void Inverse33(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* m, f32 det) {
  const f64 inv = F(1.0 / det);
  const f64 m00 = m->m00, m01 = m->m01, m02 = m->m02;
  const f64 m10 = m->m10, m11 = m->m11, m12 = m->m12;
  const f64 m20 = m->m20, m21 = m->m21, m22 = m->m22;
  mth::Block33 r;
  // Each entry is the cofactor of the mirrored position times the reciprocal. For the diagonal (2,
  // 4, 8) the determinant is 64 and r[0][0] is 32 / 64 = 0.5. All nine are held in r until m has
  // been read.
  r[0][0] = (m11 * m22 - m21 * m12) * inv;
  r[0][1] = (m21 * m02 - m01 * m22) * inv;
  r[0][2] = (m12 * m01 - m11 * m02) * inv;
  r[1][0] = (m12 * m20 - m10 * m22) * inv;
  r[1][1] = (m22 * m00 - m20 * m02) * inv;
  r[1][2] = (m10 * m02 - m12 * m00) * inv;
  r[2][0] = (m21 * m10 - m20 * m11) * inv;
  r[2][1] = (m01 * m20 - m21 * m00) * inv;
  r[2][2] = (m11 * m00 - m10 * m01) * inv;
  mth::Set33(*out, r);
}

}  // namespace

void MTH_Matrix44Invert33(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* m) {
  const f32 det = MTH_Matrix44Determinant33(m);
  // The two ways out write different amounts: the singular one replaces all sixteen elements, the
  // other only the 3x3 part. A caller that needs a known translation or column 3 has to set it
  // itself.
  if (det == 0.0f) {
    *out = MTH_gt_Matrix44Identity;
    return;
  }
  Inverse33(out, m, det);
}

void MTH_Matrix44InvertReal(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* m) {
  const Elements16 e = ElementsOf(*m);
  auto at = [&e](int r, int c) -> f64 { return e[4 * r + c]; };
  // 2x2 minors of the column pairs (2, 3), (1, 3) and (1, 2) for every row
  // pair (r1 < r2), each rounded to f32.
  f64 minor[3][4][4] = {};
  constexpr int kPairs[3][2] = {{2, 3}, {1, 3}, {1, 2}};
  // Only entries with r1 < r2 are filled and the rest stay zero, so a lookup must give its rows in
  // ascending order. Six row pairs for three column pairs make 18 minors, shared by the sixteen
  // cofactors.
  for (int p = 0; p < 3; ++p) {
    const int c1 = kPairs[p][0], c2 = kPairs[p][1];
    for (int r1 = 0; r1 < 4; ++r1)
      for (int r2 = r1 + 1; r2 < 4; ++r2) minor[p][r1][r2] = F(at(r1, c1) * at(r2, c2) - at(r2, c1) * at(r1, c2));
  }
  // Cofactor of element (j, i): the 3x3 minor without row j and column i,
  // expanded along its first column with the 2x2 minors of its last two
  // columns, and signed.
  auto cofactor = [&](int j, int i) -> f64 {
    // Collects the remaining rows in ascending order, as the minor table requires; j = 1 gives 0,
    // 2, 3.
    int rows[3], n = 0;
    for (int r = 0; r < 4; ++r)
      if (r != j) rows[n++] = r;
    // Removing column i leaves three columns, of which the first is lead and the other two are
    // pair p. For i = 2 the columns 0, 1, 3 remain, so lead is 0 and p is 1, the pair (1, 3).
    const int lead = i == 0 ? 1 : 0;              // first column of the minor
    const int p = i <= 1 ? 0 : (i == 2 ? 1 : 2);  // its last two columns
    const f64 d = at(rows[0], lead) * minor[p][rows[1]][rows[2]] - at(rows[1], lead) * minor[p][rows[0]][rows[2]] +
                  at(rows[2], lead) * minor[p][rows[0]][rows[1]];
    return ((i + j) & 1) ? -d : d;
  };
  f64 cof[4][4];
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) cof[j][i] = cofactor(j, i);
  // Expansion down column 0, reusing the cofactors that the inverse needs anyway.
  const f32 det = F(at(0, 0) * cof[0][0] + at(1, 0) * cof[1][0] + at(2, 0) * cof[2][0] + at(3, 0) * cof[3][0]);
  if (det == 0.0f) {
    *out = MTH_gt_Matrix44Identity;
    return;
  }
  const f64 inv = F(1.0 / det);
  Elements16 r;
  // The indices of cof are swapped because the inverse is the transposed cofactor matrix over the
  // determinant.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r[4 * i + j] = F(cof[j][i] * inv);
  *out = MatrixOf(r);
}

void MTH_Matrix44InvertOrtho(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* m) {
  const MTH_tt_Vector3 t = {m->m30, m->m31, m->m32};
  // Dotting t with the rows of m multiplies it by the transpose, so no inverse has to exist yet.
  // This holds only for unit, mutually perpendicular rows: with a scale of 2 the transpose still
  // scales by 2 where the inverse would scale by 0.5.
  const f32 tx = F(-mth::Dot(t, mth::Row(*m, 0)));
  const f32 ty = F(-mth::Dot(t, mth::Row(*m, 1)));
  const f32 tz = F(-mth::Dot(t, mth::Row(*m, 2)));
  MTH_Matrix44Transp33(out, m);
  mth::SetTranslationRow(*out, tx, ty, tz);
  mth::SetColumn3(*out);
}

void MTH_Matrix44InvertScaled(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* m) {
  const MTH_tt_Vector3 t = {m->m30, m->m31, m->m32};
  // Column 3 can be set first because the inversion neither reads it nor leaves it different: its
  // singular path writes the same values. The translation has to come last, as it goes through the
  // finished inverse. A scale of 2 with t = (4, 0, 0) gives 0.5 and (-2, 0, 0); a singular 3x3
  // part gives -t.
  mth::SetColumn3(*out);
  MTH_Matrix44Invert33(out, m);
  f64 r[3];
  mth::TransformDirection(*out, t, r);
  mth::SetTranslationRow(*out, F(-r[0]), F(-r[1]), F(-r[2]));
}

// --- Point and direction transforms ------------------------------------------

namespace {

// The matrix held in double for a run of transforms.
struct Transform {
  f64 m00, m01, m02, m10, m11, m12, m20, m21, m22, tx, ty, tz;

  // The flag should match the template argument of Apply: built with false, Apply<true> would
  // merely add zeros.
  Transform(const MTH_tt_Matrix44& m, bool translation)
      : m00(m.m00),
        m01(m.m01),
        m02(m.m02),
        m10(m.m10),
        m11(m.m11),
        m12(m.m12),
        m20(m.m20),
        m21(m.m21),
        m22(m.m22),
        tx(translation ? m.m30 : 0.0),
        ty(translation ? m.m31 : 0.0),
        tz(translation ? m.m32 : 0.0) {}

  // The direction form adds no translation at all (adding 0 would turn a -0
  // result into +0).
  template <bool kTranslation>
  inline MTH_tt_Vector3 Apply(const MTH_tt_Vector3& v) const {
    const f64 x = v.x, y = v.y, z = v.z;
    // The sums run left to right, x, y, z and then the translation. PairTransform repeats this
    // order, so a change here has to be made there too.
    f64 rx = x * m00 + y * m10 + z * m20;
    f64 ry = x * m01 + y * m11 + z * m21;
    f64 rz = x * m02 + y * m12 + z * m22;
    if constexpr (kTranslation) {
      rx += tx;
      ry += ty;
      rz += tz;
    }
    return {F(rx), F(ry), F(rz)};
  }
};

// Two points at a time in SSE2 double precision. Each lane performs the
// scalar operations of Transform::Apply in the same order, so the results
// are bit for bit those of the single-element forms.
template <bool kTranslation>
struct PairTransform {
  __m128d row0, row1, row2, translation;  // (m_i0, m_i1) and (t.x, t.y)
  __m128d m02, m12, m22, tz;              // broadcast for the z lanes

  explicit PairTransform(const MTH_tt_Matrix44& m)
      : row0(_mm_set_pd(m.m01, m.m00)),
        row1(_mm_set_pd(m.m11, m.m10)),
        row2(_mm_set_pd(m.m21, m.m20)),
        translation(_mm_set_pd(m.m31, m.m30)),
        m02(_mm_set1_pd(m.m02)),
        m12(_mm_set1_pd(m.m12)),
        m22(_mm_set1_pd(m.m22)),
        tz(_mm_set1_pd(m.m32)) {}

  // x and y are adjacent: one unaligned 8-byte load, widened to two doubles,
  // and one 8-byte store.
  static __m128d LoadXY(const MTH_tt_Vector3& v) {
    // Exactly eight bytes are read, so the load never reaches past x and y into z or beyond the
    // end of an array.
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v.x))));
  }
  static void StoreXY(MTH_tt_Vector3* v, __m128d xy) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&v->x), _mm_castps_si128(_mm_cvtpd_ps(xy)));
  }

  // (x, y) of one result from its point's (x, y) and z.
  __m128d XY(__m128d xy, f64 z) const {
    const __m128d x = _mm_unpacklo_pd(xy, xy), y = _mm_unpackhi_pd(xy, xy);
    __m128d r = _mm_add_pd(_mm_add_pd(_mm_mul_pd(x, row0), _mm_mul_pd(y, row1)), _mm_mul_pd(_mm_set1_pd(z), row2));
    if constexpr (kTranslation) r = _mm_add_pd(r, translation);
    return r;
  }

  // out may be a or b: both are read before anything is stored.
  void Apply(MTH_tt_Vector3* out, const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) const {
    const __m128d xyA = LoadXY(a), xyB = LoadXY(b);
    const f64 zA = a.z, zB = b.z;
    const __m128d xs = _mm_unpacklo_pd(xyA, xyB), ys = _mm_unpackhi_pd(xyA, xyB);
    // Lane 0 works out the z of point a and lane 1 that of point b, whereas XY below keeps both
    // lanes for one point.
    __m128d z = _mm_add_pd(_mm_add_pd(_mm_mul_pd(xs, m02), _mm_mul_pd(ys, m12)), _mm_mul_pd(_mm_set_pd(zB, zA), m22));
    if constexpr (kTranslation) z = _mm_add_pd(z, tz);
    const __m128d rA = XY(xyA, zA), rB = XY(xyB, zB);
    const __m128 zf = _mm_cvtpd_ps(z);
    StoreXY(&out[0], rA);
    StoreXY(&out[1], rB);
    _mm_store_ss(&out[0].z, zf);
    // _mm_store_ss writes lane 0 only, so the z of the second point is first moved there.
    _mm_store_ss(&out[1].z, _mm_shuffle_ps(zf, zf, 1));
  }
};

template <bool kTranslation>
void TransformArray(MTH_tt_Vector3* out, const MTH_tt_Matrix44* m, const MTH_tt_Vector3* in, u32 count) {
  const PairTransform<kTranslation> pair(*m);
  u32 i = 0;
  // Whole groups of four go through two pair steps and the rest one by one: 7 points take one
  // group and three single steps. Each step reads its own points before storing, which permits out
  // == in, but an out lying one point ahead of in would overwrite points not yet read.
  for (; i + 4 <= count; i += 4) {
    pair.Apply(out + i, in[i], in[i + 1]);
    pair.Apply(out + i + 2, in[i + 2], in[i + 3]);
  }
  const Transform single(*m, kTranslation);
  for (; i < count; ++i) out[i] = single.Apply<kTranslation>(in[i]);
}

}  // namespace

void MTH_Matrix44Vec3Transform(MTH_tt_Vector3* out, const MTH_tt_Matrix44* m, const MTH_tt_Vector3* v) {
  *out = Transform(*m, false).Apply<false>(*v);
}

void MTH_Matrix44Vec3TransformEqual(MTH_tt_Vector3* v, const MTH_tt_Matrix44* m) {
  *v = Transform(*m, false).Apply<false>(*v);
}

void MTH_Matrix44Vec3TransformArray(MTH_tt_Vector3* out, const MTH_tt_Matrix44* m, const MTH_tt_Vector3* in,
                                    u32 count) {
  TransformArray<false>(out, m, in, count);
}

void MTH_Matrix44Vertex3Transform(MTH_tt_Vector3* out, const MTH_tt_Matrix44* m, const MTH_tt_Vector3* p) {
  *out = Transform(*m, true).Apply<true>(*p);
}

void MTH_Matrix44Vertex3TransformEqual(MTH_tt_Vector3* p, const MTH_tt_Matrix44* m) {
  *p = Transform(*m, true).Apply<true>(*p);
}

void MTH_Matrix44Vertex3TransformArray(MTH_tt_Vector3* out, const MTH_tt_Matrix44* m, const MTH_tt_Vector3* in,
                                       u32 count) {
  TransformArray<true>(out, m, in, count);
}

void MTH_Matrix44Vec3GlobalToLocal(MTH_tt_Vector3* out, const MTH_tt_Matrix44* m, const MTH_tt_Vector3* v) {
  // Each result is the projection of v on one axis row, which equals the inverse only for unit,
  // perpendicular axes. The copy keeps v intact should out be the same vector.
  const MTH_tt_Vector3 in = *v;
  *out = {F(mth::Dot(in, mth::Row(*m, 0))), F(mth::Dot(in, mth::Row(*m, 1))), F(mth::Dot(in, mth::Row(*m, 2)))};
}
