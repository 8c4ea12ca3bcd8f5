/*
 * Keeps a transform as a rotation matrix, a scaled matrix (scale times rotation), a translation
 * and a flag word, and edits them together. The scale is not stored by itself: it is recovered
 * from the two matrices when needed, which relies on the rotation being orthonormal. Free
 * functions that set a new rotation from a quaternion, a frame, a turn or a target hand it to
 * MTH_TrMatrixSetRotation, which puts the recovered scale back. Vectors are rows, so the left
 * factor of a product acts first.
 */
#include "math/math_transforms.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "math/math_arith_internal.h"
#include "math/math_decompositions.h"
#include "math/math_matrix44.h"
#include "math/math_quaternions.h"
#include "math/math_rotations.h"

using mth::F;

namespace {

// The comparison is strict and a NaN fails it, so a NaN factor is stored as a scale instead of
// being dropped. 1.00005 counts as one, 1.0002 does not.
inline bool NearOne(f32 v) { return std::fabs(static_cast<f64>(v) - 1.0) < MTH_kf32_ScaleEpsilon; }
inline bool NearZero(f32 v) { return std::fabs(v) < MTH_kf32_ScaleEpsilon; }

bool ScaleVectorNearIdentity(const MTH_tt_Vector3& s) { return NearOne(s.x) && NearOne(s.y) && NearOne(s.z); }

// Reads the inner 3x3 part only; the fourth row and column have no say.
bool ScaleMatrixNearIdentity(const MTH_tt_Matrix44& s) {
  return NearOne(s.m00) && NearOne(s.m11) && NearOne(s.m22) && NearZero(s.m01) && NearZero(s.m02) && NearZero(s.m10) &&
         NearZero(s.m12) && NearZero(s.m20) && NearZero(s.m21);
}

// scaled row i = s_i x rotation row i (3x3 part only).
void ScaleRows(MTH_tt_TrMatrix* t, const MTH_tt_Vector3& s) {
  const f64 k[3] = {s.x, s.y, s.z};
  // Starts from the rotation, not from the current scaled matrix, so a new scale replaces the old
  // one: 2 followed by 3 gives 3, not 6.
  mth::Block33 b = mth::Get33(t->t_Rotation);
  for (int i = 0; i < 3; ++i)
    for (f64& e : b[i]) e *= k[i];
  mth::Set33(t->t_Scaled, b);
  t->u32_Flags |= MTH_kTrMatrixHasScale;
}

// The scale matrix scaled3 R3^T with column 3 (0, 0, 0, 1); the translation
// row of out is not written.
void ScaleMatrixOf(MTH_tt_Matrix44* out, const MTH_tt_TrMatrix& t) {
  // As scaled3 = S R and R R^T = I, multiplying by R^T leaves S. With scale (2, 1, 1) and a
  // quarter turn about Z, scaled row 0 is (0, 2, 0); its products with the rotation rows (0, 1,
  // 0), (-1, 0, 0) and (0, 0, 1) give (2, 0, 0), the first row of S.
  MTH_Matrix44MulTransp33(out, &t.t_Scaled, &t.t_Rotation);
  mth::SetColumn3(*out);
}

}  // namespace

// --- Members -----------------------------------------------------------------------

void MTH_tt_TrMatrix::resetScale() {
  // With the flag clear nothing is copied, as the scaled matrix already equals the rotation.
  if (hasScale()) MTH_TrMatrixResetScale(this);
}

void MTH_tt_TrMatrix::setScale(const MTH_tt_Matrix44& scale) {
  if (ScaleMatrixNearIdentity(scale)) {
    resetScale();
    return;
  }
  MTH_Matrix44Mul33(&t_Scaled, &scale, &t_Rotation);
  u32_Flags |= MTH_kTrMatrixHasScale;
}

void MTH_tt_TrMatrix::setScale(const MTH_tt_Vector3& scale) {
  if (ScaleVectorNearIdentity(scale)) {
    resetScale();
    return;
  }
  ScaleRows(this, scale);
}

void MTH_tt_TrMatrix::setScale(f32 sx, f32 sy, f32 sz) { setScale(MTH_tt_Vector3{sx, sy, sz}); }

// Unlike MTH_TrMatrixGetScale this leaves the record alone: a near-identity scale is returned as
// computed and its flag stays set.
void MTH_tt_TrMatrix::getScale(MTH_tt_Matrix44& out) const {
  if (!hasScale()) {
    out = MTH_gt_Matrix44Identity;
    return;
  }
  ScaleMatrixOf(&out, *this);
}

void MTH_tt_TrMatrix::setRotation(const MTH_tt_Matrix44& rotation) {
  // The argument may refer to this record's own matrices, and t_Scaled is written before the
  // rotation is stored, hence the copy.
  const MTH_tt_Matrix44 r = rotation;
  if (hasScale()) {
    MTH_tt_Matrix44 s = MTH_gt_Matrix44Identity;
    // Must run while t_Rotation still holds the old rotation: the scale is the part of t_Scaled
    // which that rotation does not explain. Storing r first would mix the old turn into the scale.
    ScaleMatrixOf(&s, *this);
    MTH_Matrix44Mul33(&t_Scaled, &s, &r);
    mth::SetColumn3(t_Scaled);
  } else {
    t_Scaled = r;
  }
  t_Rotation = r;
}

// --- Record access -----------------------------------------------------------------

void MTH_TrMatrixSetIdentity(MTH_tt_TrMatrix* t) {
  // Zeroing covers the flags, the translation and the off-diagonal elements, so only the two
  // diagonals remain to be set.
  std::memset(static_cast<void*>(t), 0, sizeof *t);
  t->t_Scaled.m00 = t->t_Scaled.m11 = t->t_Scaled.m22 = t->t_Scaled.m33 = 1.0f;
  t->t_Rotation.m00 = t->t_Rotation.m11 = t->t_Rotation.m22 = t->t_Rotation.m33 = 1.0f;
}

void MTH_TrMatrixCopy(MTH_tt_TrMatrix* dst, const MTH_tt_TrMatrix* src) {
  if (dst != src) *dst = *src;
}

void MTH_TrMatrixSetTranslation(MTH_tt_TrMatrix* t, const MTH_tt_Vector3* v) { t->t_Translation = *v; }
MTH_tt_Vector3* MTH_pt_TrMatrixGetTranslation(MTH_tt_TrMatrix* t) { return &t->t_Translation; }
// A write through this pointer does not reach t_Scaled, which the scaled transforms read;
// MTH_TrMatrixSetRotation updates both.
MTH_tt_Matrix44* MTH_pt_TrMatrixGetRotation(MTH_tt_TrMatrix* t) { return &t->t_Rotation; }
u32 MTH_b_TrMatrixHasScale(const MTH_tt_TrMatrix* t) { return t->hasScale(); }

void MTH_TrMatrixResetScale(MTH_tt_TrMatrix* t) {
  // Only the scale bit is cleared; other flag bits survive.
  t->u32_Flags &= ~MTH_kTrMatrixHasScale;
  t->t_Scaled = t->t_Rotation;
}

// --- Scale -----------------------------------------------------------------------

void MTH_TrMatrixSetScale(MTH_tt_TrMatrix* t, const MTH_tt_Matrix44* scale) {
  if (ScaleMatrixNearIdentity(*scale)) {
    // Runs even when the flag is clear, unlike the member setScale, so the scaled matrix is copied
    // afresh from the rotation.
    MTH_TrMatrixResetScale(t);
    return;
  }
  MTH_Matrix44Mul33(&t->t_Scaled, scale, &t->t_Rotation);
  t->u32_Flags |= MTH_kTrMatrixHasScale;
}

void MTH_TrMatrixSetScale(MTH_tt_TrMatrix* t, const MTH_tt_Vector3* scale) {
  if (ScaleVectorNearIdentity(*scale)) {
    MTH_TrMatrixResetScale(t);
    return;
  }
  ScaleRows(t, *scale);
}

void MTH_TrMatrixSetScale(MTH_tt_TrMatrix* t, f32 sx, f32 sy, f32 sz) {
  const MTH_tt_Vector3 s = {sx, sy, sz};
  MTH_TrMatrixSetScale(t, &s);
}

void MTH_TrMatrixGetScale(MTH_tt_Matrix44* out, MTH_tt_TrMatrix* t) {
  if (!t->hasScale()) {
    *out = MTH_gt_Matrix44Identity;
    return;
  }
  ScaleMatrixOf(out, *t);
  // Snaps the result and the record together. A recovered diagonal of 1.00005 comes back as
  // exactly 1, the flag is cleared and t_Scaled becomes the rotation, so a caller must not assume
  // t is unchanged after this read.
  if (ScaleMatrixNearIdentity(*out)) {
    *out = MTH_gt_Matrix44Identity;
    MTH_TrMatrixResetScale(t);
  }
}

u32 MTH_b_TrMatrixIsScaleUniform(const MTH_tt_TrMatrix* t) {
  if (!t->hasScale()) return 1;
  // Computed directly because t is const here, while MTH_TrMatrixGetScale may reset the scale.
  MTH_tt_Matrix44 s = MTH_gt_Matrix44Identity;
  ScaleMatrixOf(&s, *t);
  const f64 e = MTH_kf32_Epsilon;
  const f32 off[6] = {s.m01, s.m02, s.m10, s.m12, s.m20, s.m21};
  // Written as a negated test so that a NaN element also means not uniform.
  for (f32 v : off)
    if (!(std::fabs(v) < e)) return 0;
  // Comparing neighbours leaves m00 and m22 free to differ by almost twice the tolerance. For
  // factors of 1 and above, adjacent f32 values are more than 1e-7 apart, so there the test asks
  // for equal diagonals.
  return (std::fabs(static_cast<f64>(s.m00) - s.m11) < e && std::fabs(static_cast<f64>(s.m11) - s.m22) < e) ? 1 : 0;
}

// Row i of the scaled matrix is s_i times a unit row, so its length is |s_i| and the sign is lost.
// Scale (2, -5, 1) has squared lengths 4, 25 and 1, and the result is 5. Squares are compared
// first, so one square root is enough.
f32 MTH_f32_TrMatrixGetMaxScaleDiag(const MTH_tt_TrMatrix* t) {
  if (!t->hasScale()) return 1.0f;
  f32 largest = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const MTH_tt_Vector3 row = mth::Row(t->t_Scaled, i);
    largest = std::max(largest, F(mth::Dot(row, row)));
  }
  return F(std::sqrt(static_cast<f64>(largest)));
}

// --- Rotation ----------------------------------------------------------------------

void MTH_TrMatrixSetRotation(MTH_tt_TrMatrix* t, const MTH_tt_Matrix44* rotation) {
  // Copied because rotation may point into t, whose scaled matrix can be rewritten before the
  // rotation is stored.
  const MTH_tt_Matrix44 r = *rotation;
  if (t->hasScale()) {
    // The identity supplies the translation row, which MTH_TrMatrixGetScale leaves unwritten when
    // a scale is present.
    MTH_tt_Matrix44 s = MTH_gt_Matrix44Identity;
    // Needs the old rotation, so it comes before t_Rotation is replaced. If it drops a
    // near-identity scale, s is the identity and the product below is just r, which agrees with
    // the cleared flag.
    MTH_TrMatrixGetScale(&s, t);
    MTH_Matrix44Mul(&t->t_Scaled, &s, &r);
  } else {
    t->t_Scaled = r;
  }
  t->t_Rotation = r;
}

void MTH_TrMatrixSetRotation(MTH_tt_TrMatrix* t, const MTH_tt_Quaternion* q) {
  MTH_tt_Matrix44 r;
  MTH_QuaternionToMatrix44(&r, q);
  MTH_TrMatrixSetRotation(t, &r);
}

void MTH_TrMatrixResetRotation(MTH_tt_TrMatrix* t) {
  if (t->hasScale()) {
    MTH_tt_Matrix44 s = MTH_gt_Matrix44Identity;
    // Read before the rotation is overwritten, since the scale is derived from both matrices. With
    // an identity rotation the scaled matrix is S itself.
    MTH_TrMatrixGetScale(&s, t);
    mth::Set33(t->t_Scaled, mth::Get33(s));
  } else {
    t->t_Scaled = MTH_gt_Matrix44Identity;
  }
  t->t_Rotation = MTH_gt_Matrix44Identity;
}

namespace {

using FrameBuilder = void (*)(MTH_tt_Matrix44*, const MTH_tt_Vector3*, const MTH_tt_Vector3*);

void SetRotationFromFrame(MTH_tt_TrMatrix* t, FrameBuilder build, const MTH_tt_Vector3* direction,
                          const MTH_tt_Vector3* hint) {
  // The X and Y builders write only the 3x3 part, so the identity provides the fourth row and
  // column.
  MTH_tt_Matrix44 r = MTH_gt_Matrix44Identity;
  build(&r, direction, hint);
  MTH_TrMatrixSetRotation(t, &r);
}

}  // namespace

void MTH_TrMatrixMakeRotUsingX(MTH_tt_TrMatrix* t, const MTH_tt_Vector3* direction, const MTH_tt_Vector3* hint) {
  SetRotationFromFrame(t, MTH_Matrix44MakeRotUsingX, direction, hint);
}

void MTH_TrMatrixMakeRotUsingY(MTH_tt_TrMatrix* t, const MTH_tt_Vector3* direction, const MTH_tt_Vector3* hint) {
  SetRotationFromFrame(t, MTH_Matrix44MakeRotUsingY, direction, hint);
}

void MTH_TrMatrixMakeRotUsingZ(MTH_tt_TrMatrix* t, const MTH_tt_Vector3* direction, const MTH_tt_Vector3* hint) {
  SetRotationFromFrame(t, MTH_Matrix44MakeRotUsingZ, direction, hint);
}

void MTH_TrMatrixRotate(MTH_tt_TrMatrix* t, f32 angle, const MTH_tt_Vector3* axis) {
  // A separate result, because MTH_Matrix44Rotate must not write into its source. t_Translation is
  // not involved, so the object turns in place.
  MTH_tt_Matrix44 r;
  MTH_Matrix44Rotate(&r, &t->t_Rotation, angle, axis);
  MTH_TrMatrixSetRotation(t, &r);
}

// The chosen axis becomes the unit direction f to the target. The other two come from cross
// products with a current axis, z for axes 0 and 1 and y for axis 2, ordered to keep the frame
// right-handed. From an identity rotation, axis 0 and a target along +Y give rows (0, 1, 0), (-1,
// 0, 0), (0, 0, 1), a quarter turn about Z.
void MTH_TrMatrixOrientTo(MTH_tt_TrMatrix* t, const MTH_tt_Vector3* target, u32 axis) {
  using mth::Cross;
  using mth::NormalizeByReciprocal;
  const MTH_tt_Vector3 d = mth::Sub(*target, t->t_Translation);
  const f32 length = mth::Length(d);
  // Tested before normalising, which needs a non-zero length.
  if (length == 0.0f) return;
  const MTH_tt_Vector3 f = NormalizeByReciprocal(d, length);
  const MTH_tt_Vector3 x = mth::Row(t->t_Rotation, 0), y = mth::Row(t->t_Rotation, 1), z = mth::Row(t->t_Rotation, 2);
  const f64 parallel = MTH_kf32_OrientParallel;
  MTH_tt_Vector3 nx, ny, nz;
  switch (axis) {
    case 0:
      nx = f;
      // When f is nearly along z, either way, the cross product is too short to give a steady
      // direction. The current y is then used, being nearly perpendicular to f. Cases 1 and 2 fall
      // back on the current x in the same way.
      ny = NormalizeByReciprocal(std::fabs(mth::Dot(z, f)) > parallel ? y : Cross(z, f));
      nz = NormalizeByReciprocal(Cross(nx, ny));
      break;
    case 1:
      ny = f;
      nx = NormalizeByReciprocal(std::fabs(mth::Dot(z, f)) > parallel ? x : Cross(f, z));
      nz = NormalizeByReciprocal(Cross(nx, ny));
      break;
    case 2:
      nz = f;
      nx = NormalizeByReciprocal(std::fabs(mth::Dot(y, f)) > parallel ? x : Cross(y, f));
      ny = NormalizeByReciprocal(Cross(nz, nx));
      break;
    default:
      return;
  }
  MTH_tt_Matrix44 r = MTH_gt_Matrix44Identity;
  mth::SetRow(r, 0, nx);
  mth::SetRow(r, 1, ny);
  mth::SetRow(r, 2, nz);
  MTH_TrMatrixSetRotation(t, &r);
}

void MTH_TrMatrixOrthonormalize(MTH_tt_TrMatrix* t) {
  MTH_tt_Matrix44 r = t->t_Rotation;
  MTH_Matrix44Orthonormalize(&r);
  MTH_TrMatrixSetRotation(t, &r);
}

void MTH_TrMatrixOrthonormalizeWithEpsilon(MTH_tt_TrMatrix* t, f32 e) {
  MTH_tt_Matrix44 r = t->t_Rotation;
  // Skipping the unchanged case also avoids recovering and reapplying the scale, which would round
  // t_Scaled again.
  if (MTH_b_Matrix44OrthonormalizeWithEpsilon(&r, e)) MTH_TrMatrixSetRotation(t, &r);
}

// --- Products, inverse, comparison ---------------------------------------------------

namespace {

// The matrices of a product; the translation is the caller's.
void ProductMatrices(MTH_tt_TrMatrix* out, const MTH_tt_TrMatrix& a, const MTH_tt_TrMatrix& b) {
  // Without a scale a factor's scaled matrix is its rotation, so one scaled factor is enough for
  // the scaled product to be right. The resulting scale is seen in a's axes: a quarter turn about
  // Z followed by scale (2, 1, 1) has scale (1, 2, 1). The flag stays set even when the scales
  // cancel, such as 2 and 0.5, until MTH_TrMatrixGetScale finds the identity.
  MTH_Matrix44Mul(&out->t_Rotation, &a.t_Rotation, &b.t_Rotation);
  out->u32_Flags = a.u32_Flags | b.u32_Flags;
  if (out->hasScale())
    MTH_Matrix44Mul(&out->t_Scaled, &a.t_Scaled, &b.t_Scaled);
  else
    out->t_Scaled = out->t_Rotation;
}

}  // namespace

void MTH_TrMatrixMul(MTH_tt_TrMatrix* out, const MTH_tt_TrMatrix* a, const MTH_tt_TrMatrix* b) {
  MTH_tt_TrMatrix r;
  // The translation of a is a point that b still has to move. With a at (1, 0, 0) and b an
  // unrotated scale of 2 at (0, 5, 0), the result is (2, 5, 0); MTH_TrMatrixApply gives (1, 5, 0).
  r.t_Translation = mth::TransformPoint(b->t_Scaled, b->t_Translation, a->t_Translation);
  ProductMatrices(&r, *a, *b);
  *out = r;
}

void MTH_TrMatrixApply(MTH_tt_TrMatrix* out, const MTH_tt_TrMatrix* a, const MTH_tt_TrMatrix* b) {
  MTH_tt_TrMatrix r;
  r.t_Translation = {a->t_Translation.x + b->t_Translation.x, a->t_Translation.y + b->t_Translation.y,
                     a->t_Translation.z + b->t_Translation.z};
  ProductMatrices(&r, *a, *b);
  *out = r;
}

void MTH_TrMatrixInvert(MTH_tt_TrMatrix* out, const MTH_tt_TrMatrix* a) {
  MTH_tt_TrMatrix r;
  // The transpose is the inverse only for an orthonormal rotation.
  MTH_Matrix44Transp33(&r.t_Rotation, &a->t_Rotation);
  mth::SetTranslationRow(r.t_Rotation, 0.0f, 0.0f, 0.0f);
  mth::SetColumn3(r.t_Rotation);
  if (a->hasScale()) {
    // Inverted as a whole, since (S R)^-1 = R^T S^-1 puts the inverse scale after the rotation,
    // not before it.
    MTH_Matrix44Invert33(&r.t_Scaled, &a->t_Scaled);
    mth::SetTranslationRow(r.t_Scaled, 0.0f, 0.0f, 0.0f);
    mth::SetColumn3(r.t_Scaled);
  } else {
    r.t_Scaled = r.t_Rotation;
  }
  // From q = p M + t follows p = q M^-1 - t M^-1, so the negated translation goes through the
  // inverse, which must be ready by now. Scale 2 with translation (4, 0, 0) inverts to scale 0.5
  // with translation (-2, 0, 0).
  const MTH_tt_Vector3 negated = {-a->t_Translation.x, -a->t_Translation.y, -a->t_Translation.z};
  f64 v[3];
  mth::TransformDirection(r.t_Scaled, negated, v);
  r.t_Translation = {F(v[0]), F(v[1]), F(v[2])};
  r.u32_Flags = a->u32_Flags;
  *out = r;
}

u32 MTH_b_TrMatrixEqual(const MTH_tt_TrMatrix* a, const MTH_tt_TrMatrix* b) {
  return (MTH_b_Matrix44Equal(&a->t_Scaled, &b->t_Scaled, 0, 0) &&
          MTH_b_Matrix44Equal(&a->t_Rotation, &b->t_Rotation, 0, 0) && a->t_Translation.x == b->t_Translation.x &&
          a->t_Translation.y == b->t_Translation.y && a->t_Translation.z == b->t_Translation.z)
             ? 1
             : 0;
}

u32 MTH_b_TrMatrixEqualEpsilon(const MTH_tt_TrMatrix* a, const MTH_tt_TrMatrix* b, f32 e) {
  const MTH_tt_Vector3 d = mth::Sub(a->t_Translation, b->t_Translation);
  // The matrix tests are strict, so e = 0 gives 0 even for identical records.
  return (MTH_b_Matrix44EqualEpsilon(&a->t_Scaled, &b->t_Scaled, e, 0, 0) &&
          MTH_b_Matrix44EqualEpsilon(&a->t_Rotation, &b->t_Rotation, e, 0, 0) && std::fabs(d.x) <= e &&
          std::fabs(d.y) <= e && std::fabs(d.z) <= e)
             ? 1
             : 0;
}

// --- Points and directions -------------------------------------------------------------

void MTH_TrMatrixVec3Transform(MTH_tt_Vector3* out, const MTH_tt_TrMatrix* t, const MTH_tt_Vector3* v) {
  // No flag test is needed: without a scale t_Scaled equals the rotation.
  MTH_Matrix44Vec3Transform(out, &t->t_Scaled, v);
}

void MTH_TrMatrixVec3TransformEqual(MTH_tt_Vector3* v, const MTH_tt_TrMatrix* t) {
  MTH_Matrix44Vec3TransformEqual(v, &t->t_Scaled);
}

void MTH_TrMatrixVec3TransformNoScale(MTH_tt_Vector3* out, const MTH_tt_TrMatrix* t, const MTH_tt_Vector3* v) {
  MTH_Matrix44Vec3Transform(out, &t->t_Rotation, v);
}

void MTH_TrMatrixVec3TransformArray(MTH_tt_Vector3* out, const MTH_tt_TrMatrix* t, const MTH_tt_Vector3* in,
                                    u32 count) {
  MTH_Matrix44Vec3TransformArray(out, &t->t_Scaled, in, count);
}

void MTH_TrMatrixVertex3Transform(MTH_tt_Vector3* out, const MTH_tt_TrMatrix* t, const MTH_tt_Vector3* p) {
  *out = mth::TransformPoint(t->t_Scaled, t->t_Translation, *p);
}

void MTH_TrMatrixVertex3TransformEqual(MTH_tt_Vector3* p, const MTH_tt_TrMatrix* t) {
  *p = mth::TransformPoint(t->t_Scaled, t->t_Translation, *p);
}

void MTH_TrMatrixVertex3TransformNoScale(MTH_tt_Vector3* out, const MTH_tt_TrMatrix* t, const MTH_tt_Vector3* p) {
  *out = mth::TransformPoint(t->t_Rotation, t->t_Translation, *p);
}

void MTH_TrMatrixVertex3TransformNoScaleEqual(MTH_tt_Vector3* p, const MTH_tt_TrMatrix* t) {
  *p = mth::TransformPoint(t->t_Rotation, t->t_Translation, *p);
}

void MTH_TrMatrixVertex3TransformArray(MTH_tt_Vector3* out, const MTH_tt_TrMatrix* t, const MTH_tt_Vector3* in,
                                       u32 count) {
  // The scaled matrix with the record's translation in its translation row
  // gives exactly p scaled3 + t.
  MTH_tt_Matrix44 m = t->t_Scaled;
  mth::SetTranslationRow(m, t->t_Translation.x, t->t_Translation.y, t->t_Translation.z);
  MTH_Matrix44Vertex3TransformArray(out, &m, in, count);
}

void MTH_TrMatrixVec3GlobalToLocal(MTH_tt_Vector3* out, const MTH_tt_TrMatrix* t, const MTH_tt_Vector3* v) {
  // A scaled matrix is not undone by its transpose. With an unrotated scale of 2, (2, 0, 0) must
  // give (1, 0, 0), where the transpose would give (4, 0, 0).
  if (t->hasScale()) {
    MTH_tt_Matrix44 inverse = MTH_gt_Matrix44Identity;
    MTH_Matrix44Invert33(&inverse, &t->t_Scaled);
    MTH_Matrix44Vec3Transform(out, &inverse, v);
  } else {
    MTH_Matrix44Vec3GlobalToLocal(out, &t->t_Rotation, v);
  }
}

// --- Conversions with 4x4 matrices ------------------------------------------------------

void MTH_TrMatrixExtractMatrix44(MTH_tt_Matrix44* out, const MTH_tt_TrMatrix* t) {
  *out = t->hasScale() ? t->t_Scaled : t->t_Rotation;
  // Column 3 stays as the chosen matrix has it, whereas AsMatrix sets it to (0, 0, 0, 1).
  mth::SetTranslationRow(*out, t->t_Translation.x, t->t_Translation.y, t->t_Translation.z);
}

namespace {

// m3 with the translation as its translation row and column 3 (0, 0, 0, 1).
MTH_tt_Matrix44 AsMatrix(const MTH_tt_Matrix44& m, const MTH_tt_Vector3& t) {
  // Works on a copy, so the record's own fourth row and column are not changed.
  MTH_tt_Matrix44 r = m;
  mth::SetTranslationRow(r, t.x, t.y, t.z);
  mth::SetColumn3(r);
  return r;
}

}  // namespace

void MTH_Matrix44Copy(MTH_tt_Matrix44* out, const MTH_tt_TrMatrix* t) {
  *out = AsMatrix(t->t_Scaled, t->t_Translation);
}

void MTH_Matrix44CopyNoScale(MTH_tt_Matrix44* out, const MTH_tt_TrMatrix* t) {
  *out = AsMatrix(t->t_Rotation, t->t_Translation);
}

void MTH_Matrix44MulTR(MTH_tt_Matrix44* out, const MTH_tt_TrMatrix* t, const MTH_tt_Matrix44* m) {
  const MTH_tt_Matrix44 a = AsMatrix(t->t_Scaled, t->t_Translation);
  MTH_Matrix44Mul(out, &a, m);
}

void MTH_Matrix44MulR(MTH_tt_Matrix44* out, const MTH_tt_TrMatrix* t, const MTH_tt_Matrix44* m) {
  const MTH_tt_Matrix44 a = AsMatrix(t->t_Rotation, t->t_Translation);
  MTH_Matrix44Mul(out, &a, m);
}

void MTH_TrMatrixConvertFast(MTH_tt_TrMatrix* t, const MTH_tt_Matrix44* m) {
  MTH_tt_Matrix44 r;
  MTH_tt_Vector3 s;
  MTH_Matrix44DecomposeRotFast(&r, &s, m);
  // Clearing the flag first makes setRotation take its path without scale; otherwise it would
  // carry the scale t had before into the new rotation.
  MTH_TrMatrixResetScale(t);
  t->setRotation(r);
  t->t_Translation = {m->m30, m->m31, m->m32};
  if (s.x == 1.0f && s.y == 1.0f && s.z == 1.0f) return;
  // Leaving here is complete: setRotation has already made the scaled matrix equal to r, with the
  // flag clear.
  if (ScaleVectorNearIdentity(s)) return;
  // Reads the rotation stored above, so it has to follow setRotation. Rows (2, 0, 0), (0, 3, 0),
  // (0, 0, 1) in m give an identity rotation and factors (2, 3, 1), which rebuild those rows in
  // t_Scaled up to rounding.
  ScaleRows(t, s);
}
