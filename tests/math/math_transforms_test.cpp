// Transforms with scale: the has-scale rules, scale and rotation setters,
// products and inverse, orientation, conversions and point transforms.

#include <cstring>
#include <vector>

#include "math_test_support.h"

namespace {

using mathtest::Identity44;
using mathtest::Marked44;
using mathtest::MathTest;
using mathtest::Near33;
using mathtest::NearV3;
using mathtest::Same44;
using mathtest::SameV3;

class Transforms : public MathTest {};

// Builds a transform through the public setters. The identity must come first, because the record
// starts uninitialised and the rotation setter keeps whatever scale the record already holds. The
// scale is set after the rotation, and t_Scaled ends up as scale times rotation.
MTH_tt_TrMatrix Make(const MTH_tt_Matrix44& rotation, MTH_tt_Vector3 scale, MTH_tt_Vector3 t) {
  MTH_tt_TrMatrix tr;
  MTH_TrMatrixSetIdentity(&tr);
  MTH_TrMatrixSetRotation(&tr, &rotation);
  MTH_TrMatrixSetScale(&tr, &scale);
  MTH_TrMatrixSetTranslation(&tr, &t);
  return tr;
}

// Rows (0, 1, 0), (-1, 0, 0), (0, 0, 1): 90 degrees about Z with exact
// elements.
MTH_tt_Matrix44 QuarterZ() {
  MTH_tt_Matrix44 m = Identity44();
  // Row 0 is the image of the X axis, here +Y, and row 1 is the image of Y, here -X. With elements
  // of only 0 and 1 the tests can ask for exact results.
  m.m00 = 0, m.m01 = 1, m.m10 = -1, m.m11 = 0;
  return m;
}

// The matrix is not initialised here, so callers rely on MTH_Matrix44SetScaleDiag for the elements
// they read, in full 4x4 products also the fourth row and column.
MTH_tt_Matrix44 Diagonal(f32 x, f32 y, f32 z) {
  MTH_tt_Matrix44 m;
  const MTH_tt_Vector3 s = {x, y, z};
  MTH_Matrix44SetScaleDiag(&m, &s);
  return m;
}

// Sends the same scales through the six setter forms, which must agree on when a scale counts.
// Components 0.00005 away from 1 are dropped, one that is 0.0001 away sets the flag.
TEST_F(Transforms, ScaleWithinTheThresholdIsNotStored) {
  enum Setter { kFreeVector, kFreeFloats, kFreeMatrix, kMemberVector, kMemberFloats, kMemberMatrix };
  const struct {
    MTH_tt_Vector3 s;
    u32 flag;
  } cases[] = {{{1.00005f, 1, 0.99995f}, 0}, {{1.0001f, 1, 1}, 1}, {{1, 1, 1}, 0}, {{2, 0.5f, 1}, 1}};
  for (Setter setter : {kFreeVector, kFreeFloats, kFreeMatrix, kMemberVector, kMemberFloats, kMemberMatrix}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "setter " << setter << " scale " << c.s.x << " " << c.s.y << " " << c.s.z);
      // Start from a transform that carries a scale, to see it dropped.
      MTH_tt_TrMatrix t = Make(mathtest::Rotation(0.2f, 0.4f, 0.6f), {3, 3, 3}, {1, 2, 3});
      const MTH_tt_Matrix44 m = Diagonal(c.s.x, c.s.y, c.s.z);
      switch (setter) {
        case kFreeVector:
          MTH_TrMatrixSetScale(&t, &c.s);
          break;
        case kFreeFloats:
          MTH_TrMatrixSetScale(&t, c.s.x, c.s.y, c.s.z);
          break;
        case kFreeMatrix:
          MTH_TrMatrixSetScale(&t, &m);
          break;
        case kMemberVector:
          t.setScale(c.s);
          break;
        case kMemberFloats:
          t.setScale(c.s.x, c.s.y, c.s.z);
          break;
        case kMemberMatrix:
          t.setScale(m);
          break;
      }
      // Both queries must return exactly 0 or 1, not just some non-zero flag bits.
      EXPECT_EQ(MTH_b_TrMatrixHasScale(&t), c.flag);
      EXPECT_EQ(t.hasScale(), c.flag);
      if (!c.flag) {
        // The rule for a transform without scale: t_Scaled is a bitwise copy of t_Rotation, so
        // code that reads t_Scaled needs no look at the flag.
        EXPECT_TRUE(Same44(t.t_Scaled, t.t_Rotation));
      }
      MTH_tt_Matrix44 scale;
      t.getScale(scale);
      // A dropped scale reads back as the identity, not as the value passed in: 1.00005 would miss
      // the tolerance of 1e-6.
      EXPECT_TRUE(Near33(scale, c.flag ? m : Identity44(), 1e-6));
    }
  }
  // Off-diagonal elements count in the matrix test.
  MTH_tt_TrMatrix t = Make(Identity44(), {1, 1, 1}, {0, 0, 0});
  MTH_tt_Matrix44 shear = Identity44();
  // The diagonal is exactly 1 here, so only the element of 0.0002 beside it can set the flag.
  shear.m21 = 2e-4f;
  MTH_TrMatrixSetScale(&t, &shear);
  EXPECT_EQ(t.hasScale(), 1u);
}

TEST_F(Transforms, ScaleIsAppliedBeforeTheRotation) {
  // The scale multiplies the rows of the rotation: row 0 goes from (0, 1, 0) to (0, 2, 0) and row
  // 1 stays (-1, 0, 0). Applied after the rotation, the factor 2 would stretch column 0 instead
  // and give row 1 as (-2, 0, 0).
  MTH_tt_TrMatrix t = Make(QuarterZ(), {2, 1, 1}, {0, 0, 0});
  EXPECT_TRUE(Near33(
      t.t_Scaled,
      [] {
        MTH_tt_Matrix44 m = Identity44();
        m.m00 = 0, m.m01 = 2, m.m10 = -1, m.m11 = 0;
        return m;
      }(),
      0));
  // The markers show what the getter writes: the 3x3 part and the fourth column change, while m30
  // keeps its marker.
  MTH_tt_Matrix44 scale = Marked44();
  MTH_TrMatrixGetScale(&scale, &t);
  EXPECT_TRUE(Near33(scale, Diagonal(2, 1, 1), 0));
  EXPECT_EQ(scale.m30, 130.0f) << "translation row not written";
  EXPECT_EQ(scale.m03, 0.0f);
  EXPECT_EQ(scale.m33, 1.0f);
  EXPECT_EQ(MTH_f32_TrMatrixGetMaxScaleDiag(&t), 2.0f);
}

TEST_F(Transforms, GetScaleDropsANearIdentityScale) {
  // Flag set but the scaled matrix equals the rotation.
  MTH_tt_TrMatrix t = Make(mathtest::Rotation(0.1f, 0.2f, 0.3f), {1, 1, 1}, {0, 0, 0});
  // The setters would not leave this state, since they drop a scale of 1, so the flag is raised by
  // hand.
  t.u32_Flags |= MTH_kTrMatrixHasScale;
  MTH_tt_Matrix44 member = Marked44();
  // The member getter only reports: it returns the identity and changes nothing in the transform.
  t.getScale(member);
  EXPECT_TRUE(Near33(member, Identity44(), 1e-6));
  EXPECT_EQ(t.hasScale(), 1u) << "the member form leaves the flag";
  MTH_tt_Matrix44 scale = Marked44();
  // The free getter also tidies its argument: it clears the flag, and t_Scaled must equal
  // t_Rotation afterwards. It takes the transform by non-const pointer, and here it fills all of
  // the output, including the translation row that it left alone in the case of a real scale.
  MTH_TrMatrixGetScale(&scale, &t);
  EXPECT_TRUE(Same44(scale, Identity44())) << "full identity";
  EXPECT_EQ(t.hasScale(), 0u);
  EXPECT_TRUE(Same44(t.t_Scaled, t.t_Rotation));
}

TEST_F(Transforms, ScaleQueries) {
  const MTH_tt_Matrix44 r = mathtest::Rotation(0.7f, -0.2f, 1.5f);
  const struct {
    MTH_tt_Vector3 s;
    u32 uniform;
    f32 largest;
  } cases[] = {{{1, 1, 1}, 1, 1.0f}, {{2, 2, 2}, 1, 2.0f}, {{2, 2, 3}, 0, 3.0f}, {{0.5f, 3, 2}, 0, 3.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.s.x << " " << c.s.y << " " << c.s.z);
    // With the identity as rotation no rounding enters, so uniformity and the largest factor can
    // be compared exactly.
    const MTH_tt_TrMatrix exact = Make(Identity44(), c.s, {0, 0, 0});
    EXPECT_EQ(MTH_b_TrMatrixIsScaleUniform(&exact), c.uniform);
    EXPECT_EQ(MTH_f32_TrMatrixGetMaxScaleDiag(&exact), c.largest);
    const MTH_tt_TrMatrix rotated = Make(r, c.s, {0, 0, 0});
    // With a general rotation the factor comes out of rounded products, hence the tolerance.
    // Uniformity is not asked for here.
    EXPECT_NEAR(MTH_f32_TrMatrixGetMaxScaleDiag(&rotated), c.largest, 1e-6);
  }
}

TEST_F(Transforms, RotationSettersKeepTheScale) {
  const MTH_tt_Matrix44 r1 = mathtest::Rotation(0.3f, 0.2f, 0.1f), r2 = mathtest::Rotation(-1.0f, 0.5f, 2.0f);
  MTH_tt_TrMatrix t = Make(r1, {2, 3, 4}, {1, 2, 3});
  // The scale (2, 3, 4) was set together with r1 and must now appear with r2. The product of the
  // diagonal matrix and r2, in that order, is the reference.
  MTH_TrMatrixSetRotation(&t, &r2);
  MTH_tt_Matrix44 expected = Identity44();
  const MTH_tt_Matrix44 diag = Diagonal(2, 3, 4);
  MTH_Matrix44Mul33(&expected, &diag, &r2);
  EXPECT_TRUE(Near33(t.t_Scaled, expected, 2e-6));
  // The rotation itself is stored bit for bit; only t_Scaled goes through arithmetic and needs a
  // tolerance.
  EXPECT_TRUE(Same44(t.t_Rotation, r2));
  EXPECT_TRUE(SameV3(t.t_Translation, {1, 2, 3}));
  // Member form.
  MTH_tt_TrMatrix m = Make(r1, {2, 3, 4}, {1, 2, 3});
  m.setRotation(r2);
  EXPECT_TRUE(Near33(m.t_Scaled, expected, 2e-6));
  // Quaternion form: the rotation by pi/2 about Z.
  const MTH_tt_Quaternion q = {0, 0, static_cast<f32>(std::sqrt(0.5)), static_cast<f32>(std::sqrt(0.5))};
  // The z and w parts are the sine and cosine of 45 degrees, half of the turn, so the matrix must
  // match QuarterZ.
  MTH_TrMatrixSetRotation(&t, &q);
  EXPECT_TRUE(Near33(t.t_Rotation, QuarterZ(), 1e-7));
  // Without scale both matrices become the rotation.
  MTH_tt_TrMatrix plain = Make(r1, {1, 1, 1}, {0, 0, 0});
  MTH_TrMatrixSetRotation(&plain, &r2);
  EXPECT_TRUE(Same44(plain.t_Scaled, r2));
  // Reset: the scale alone.
  t = Make(r1, {2, 3, 4}, {1, 2, 3});
  // Resetting the rotation removes r1 from both matrices. t_Scaled is left with the bare diagonal
  // (2, 3, 4), and the flag stays set because the scale still exists.
  MTH_TrMatrixResetRotation(&t);
  EXPECT_TRUE(Same44(t.t_Rotation, Identity44()));
  EXPECT_TRUE(Near33(t.t_Scaled, Diagonal(2, 3, 4), 2e-6));
  EXPECT_EQ(t.hasScale(), 1u);
  MTH_TrMatrixResetRotation(&plain);
  EXPECT_TRUE(Same44(plain.t_Scaled, Identity44()));
}

// Each transform builder is paired with the matrix builder it must agree with, so the test checks
// no angles itself, only that the same rotation is stored and that scale survives.
TEST_F(Transforms, RotationBuildersGoThroughSetRotation) {
  const MTH_tt_Vector3 d = {1, 1, 0}, hint = {0, 0, 1}, axis = {0, 0, 1};
  const MTH_tt_Matrix44 start = mathtest::Rotation(0.3f, 0.2f, 0.1f);
  const struct {
    const char* what;
    void (*trBuild)(MTH_tt_TrMatrix*, const MTH_tt_Vector3*, const MTH_tt_Vector3*);
    void (*build)(MTH_tt_Matrix44*, const MTH_tt_Vector3*, const MTH_tt_Vector3*);
  } cases[] = {{"X", MTH_TrMatrixMakeRotUsingX, MTH_Matrix44MakeRotUsingX},
               {"Y", MTH_TrMatrixMakeRotUsingY, MTH_Matrix44MakeRotUsingY},
               {"Z", MTH_TrMatrixMakeRotUsingZ, MTH_Matrix44MakeRotUsingZ}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MTH_tt_TrMatrix t = Make(start, {2, 2, 2}, {4, 5, 6});
    c.trBuild(&t, &d, &hint);
    // The comparison below covers all 16 elements, so the elements that the matrix builder leaves
    // alone must hold identity values.
    MTH_tt_Matrix44 r = Identity44();
    c.build(&r, &d, &hint);
    EXPECT_TRUE(Same44(t.t_Rotation, r));
    // The uniform scale of 2 from Make must still be there after the rotation was replaced.
    EXPECT_NEAR(MTH_f32_TrMatrixGetMaxScaleDiag(&t), 2.0, 1e-6);
  }
  MTH_tt_TrMatrix t = Make(start, {1, 1, 1}, {4, 5, 6});
  MTH_TrMatrixRotate(&t, 0.5f, &axis);
  MTH_tt_Matrix44 expected;
  MTH_Matrix44Rotate(&expected, &start, 0.5f, &axis);
  EXPECT_TRUE(Same44(t.t_Rotation, expected));
  // Orthonormalisation keeps the scale (read against the drifted rotation).
  t = Make(start, {3, 3, 3}, {0, 0, 0});
  // Only t_Rotation drifts, t_Scaled stays as it was. The scale read from the two is then off by
  // about 3 * 0.0001 = 0.0003, which is why the check below allows 1e-3.
  t.t_Rotation.m11 *= 1.0001f;
  MTH_TrMatrixOrthonormalize(&t);
  EXPECT_NEAR(MTH_Matrix44Determinant33(&t.t_Rotation), 1.0, 1e-6);
  EXPECT_NEAR(MTH_f32_TrMatrixGetMaxScaleDiag(&t), 3.0, 1e-3);
  // The transform is orthonormal already after the call above, so the version with an epsilon has
  // to find nothing to do.
  const MTH_tt_TrMatrix before = t;
  MTH_TrMatrixOrthonormalizeWithEpsilon(&t, 1e-3f);
  EXPECT_EQ(MTH_b_TrMatrixEqual(&t, &before), 1u) << "already orthonormal within e: unchanged";
}

// Checks the product rule and the inverse together: a transform times its inverse must give the
// identity in both matrices and a zero translation.
TEST_F(Transforms, ProductsAndInverse) {
  const MTH_tt_TrMatrix a = Make(mathtest::Rotation(0.3f, -0.7f, 1.1f), {2, 0.5f, 3}, {1, -2, 3});
  MTH_tt_TrMatrix inverse, product;
  MTH_TrMatrixInvert(&inverse, &a);
  // The inverse of a scaled transform is scaled too, by 1/2, 2 and 1/3 here, so the flag is
  // carried over.
  EXPECT_EQ(inverse.u32_Flags, a.u32_Flags);
  MTH_TrMatrixMul(&product, &a, &inverse);
  EXPECT_TRUE(Near33(product.t_Rotation, Identity44(), 1e-6));
  EXPECT_TRUE(Near33(product.t_Scaled, Identity44(), 2e-6));
  EXPECT_TRUE(NearV3(product.t_Translation, {0, 0, 0}, 2e-6));
  // A point through a then its inverse comes back.
  const MTH_tt_Vector3 p = {0.5f, 4, -1};
  MTH_tt_Vector3 q, back;
  // The scaled forms are used in both directions; the inverse has to undo translation, rotation
  // and scale in the reverse order.
  MTH_TrMatrixVertex3Transform(&q, &a, &p);
  MTH_TrMatrixVertex3Transform(&back, &inverse, &q);
  EXPECT_TRUE(NearV3(back, p, 4e-6));

  // Two translations: Apply adds them; Mul of a translation by a rotated
  // transform rotates the first translation.
  const MTH_tt_TrMatrix ta = Make(Identity44(), {1, 1, 1}, {1, 0, 0}), tb = Make(QuarterZ(), {1, 1, 1}, {0, 0, 5});
  // Apply leaves the rotation out of the translation: (1, 0, 0) + (0, 0, 5) = (1, 0, 5).
  MTH_TrMatrixApply(&product, &ta, &tb);
  EXPECT_TRUE(SameV3(product.t_Translation, {1, 0, 5}));
  // Mul takes the first translation through the second transform: (1, 0, 0) turns into (0, 1, 0)
  // under QuarterZ, and adding (0, 0, 5) gives (0, 1, 5).
  MTH_TrMatrixMul(&product, &ta, &tb);
  EXPECT_TRUE(SameV3(product.t_Translation, {0, 1, 5}));
  EXPECT_TRUE(Same44(product.t_Rotation, QuarterZ()));
  EXPECT_EQ(product.hasScale(), 0u);
  // The rule of the unscaled transform holds for products as well: both matrices are the same
  // bits.
  EXPECT_TRUE(Same44(product.t_Scaled, product.t_Rotation));
  // The flags are or-ed.
  MTH_TrMatrixMul(&product, &ta, &a);
  // The first factor has no scale and the second has one, and one is enough to set the flag of the
  // product.
  EXPECT_EQ(product.hasScale(), 1u);
  // A singular scaled matrix inverts to the identity.
  MTH_tt_TrMatrix flat = Make(Identity44(), {1, 0, 1}, {1, 2, 3});
  // A Y factor of 0 makes the determinant 0. The identity stands in for the inverse, so the
  // translation is only negated, and (1, 2, 3) becomes (-1, -2, -3) without a division by zero.
  MTH_TrMatrixInvert(&inverse, &flat);
  EXPECT_TRUE(Same44(inverse.t_Scaled, Identity44()));
  EXPECT_TRUE(SameV3(inverse.t_Translation, {-1, -2, -3}));
}

TEST_F(Transforms, Comparisons) {
  const MTH_tt_TrMatrix a = Make(mathtest::Rotation(0.3f, -0.7f, 1.1f), {2, 0.5f, 3}, {1, -2, 3});
  MTH_tt_TrMatrix flagOnly = a;
  // Flipping the flag alone must not matter, since the comparisons look at the matrices and the
  // translation.
  flagOnly.u32_Flags ^= MTH_kTrMatrixHasScale;
  EXPECT_EQ(MTH_b_TrMatrixEqual(&a, &flagOnly), 1u);
  EXPECT_EQ(MTH_b_TrMatrixEqualEpsilon(&a, &flagOnly, 1e-6f), 1u);
  // A strict test with epsilon 0 asks for 0 < 0, so a transform does not even equal itself.
  EXPECT_EQ(MTH_b_TrMatrixEqualEpsilon(&a, &a, 0.0f), 0u) << "the matrix test is strict";
  MTH_tt_TrMatrix moved = a;
  // The translation moves from 1 to 1.5, a difference of exactly 0.5 in f32, which makes the
  // inclusive bound testable without rounding.
  moved.t_Translation.x += 0.5f;
  EXPECT_EQ(MTH_b_TrMatrixEqual(&a, &moved), 0u);
  EXPECT_EQ(MTH_b_TrMatrixEqualEpsilon(&a, &moved, 0.5f), 1u) << "the translation test is inclusive";
  EXPECT_EQ(MTH_b_TrMatrixEqualEpsilon(&a, &moved, 0.4f), 0u);
}

TEST_F(Transforms, OrientTo) {
  const MTH_tt_Matrix44 start = mathtest::Rotation(0.3f, 0.2f, -0.4f);
  const MTH_tt_TrMatrix base = Make(start, {2, 3, 4}, {1, 1, 1});
  // The target at the transform's own position changes nothing; nor does an
  // unknown axis.
  for (u32 axis : {0u, 1u, 2u, 3u}) {
    MTH_tt_TrMatrix t = base;
    // Axes 0 to 2 get a target with no direction to it; axis 3 gets a proper target, so that only
    // the axis number can be the reason for doing nothing.
    const MTH_tt_Vector3 target = axis == 3 ? MTH_tt_Vector3{5, 5, 5} : base.t_Translation;
    MTH_TrMatrixOrientTo(&t, &target, axis);
    // A byte comparison, so flags and the scaled matrix must be untouched as well.
    EXPECT_EQ(std::memcmp(&t, &base, sizeof t), 0) << axis;
  }
  const MTH_tt_Vector3 target = {4, -2, 7};
  // Target minus position: (4, -2, 7) - (1, 1, 1) = (3, -3, 6), normalised before it is compared
  // with a row.
  MTH_tt_Vector3 direction = {3, -3, 6};
  MTH_Vec3NormalizeEqual(&direction);
  for (u32 axis : {0u, 1u, 2u}) {
    SCOPED_TRACE(axis);
    MTH_tt_TrMatrix t = base;
    MTH_TrMatrixOrientTo(&t, &target, axis);
    // Rows are four floats apart, so axis 1 points at m10. The chosen row is the image of that
    // local axis.
    const f32* row = &t.t_Rotation.m00 + 4 * axis;
    EXPECT_TRUE(NearV3({row[0], row[1], row[2]}, direction, 1e-6));
    MTH_tt_Matrix44 gram = Identity44();
    // The product with the own transpose is the identity only if the rows are unit length and
    // perpendicular. A mirrored matrix would pass this too, so the determinant must also be +1.
    MTH_Matrix44Mul3x3Transpose(&gram, &t.t_Rotation);
    EXPECT_TRUE(Near33(gram, Identity44(), 1e-6));
    EXPECT_NEAR(MTH_Matrix44Determinant33(&t.t_Rotation), 1.0, 1e-6);
    EXPECT_TRUE(SameV3(t.t_Translation, base.t_Translation));
    MTH_tt_Matrix44 scale;
    MTH_TrMatrixGetScale(&scale, &t);
    EXPECT_TRUE(Near33(scale, Diagonal(2, 3, 4), 1e-5)) << "scale kept";
  }
  // Y toward a target straight along the current Z axis: the new X axis is
  // the current X axis.
  MTH_tt_TrMatrix t = Make(start, {1, 1, 1}, {0, 0, 0});
  // The position is the origin, so ten times row 2 is a point on the current Z axis. Turning Y
  // onto Z is a turn about X, which leaves row 0 where it was.
  const MTH_tt_Vector3 alongZ = {start.m20 * 10, start.m21 * 10, start.m22 * 10};
  MTH_TrMatrixOrientTo(&t, &alongZ, 1);
  EXPECT_TRUE(NearV3({t.t_Rotation.m00, t.t_Rotation.m01, t.t_Rotation.m02}, {start.m00, start.m01, start.m02}, 1e-6));
}

TEST_F(Transforms, PointsAndDirections) {
  const MTH_tt_TrMatrix t = Make(QuarterZ(), {2, 1, 3}, {10, 20, 30});
  // Worked through: 1 * (0, 2, 0) + 2 * (-1, 0, 0) + 3 * (0, 0, 3) = (-2, 2, 9) for a direction,
  // and adding (10, 20, 30) gives the point (8, 22, 39). Without scale the rows of QuarterZ give
  // (-2, 1, 3) and (8, 21, 33).
  const MTH_tt_Vector3 p = {1, 2, 3};
  // p scaled3: scaled rows (0, 2, 0), (-1, 0, 0), (0, 0, 3).
  const struct {
    const char* what;
    void (*f)(MTH_tt_Vector3*, const MTH_tt_TrMatrix*, const MTH_tt_Vector3*);
    MTH_tt_Vector3 expected;
  } cases[] = {
      {"direction", MTH_TrMatrixVec3Transform, {-2, 2, 9}},
      {"direction (local to global)", MTH_TrMatrixVec3LocalToGlobal, {-2, 2, 9}},
      {"direction, no scale", MTH_TrMatrixVec3TransformNoScale, {-2, 1, 3}},
      {"point", MTH_TrMatrixVertex3Transform, {8, 22, 39}},
      {"point, no scale", MTH_TrMatrixVertex3TransformNoScale, {8, 21, 33}},
  };
  for (const auto& c : cases) {
    MTH_tt_Vector3 out;
    c.f(&out, &t, &p);
    // Small whole numbers make exact results possible, so the tolerance is 0.
    EXPECT_TRUE(NearV3(out, c.expected, 0)) << c.what;
  }
  // In the Equal forms one vector is both input and output, so the components must be read before
  // the first one is overwritten.
  MTH_tt_Vector3 v = p;
  MTH_TrMatrixVec3TransformEqual(&v, &t);
  EXPECT_TRUE(NearV3(v, {-2, 2, 9}, 0));
  v = p;
  MTH_TrMatrixVertex3TransformEqual(&v, &t);
  EXPECT_TRUE(NearV3(v, {8, 22, 39}, 0));
  v = p;
  MTH_TrMatrixVertex3TransformNoScaleEqual(&v, &t);
  EXPECT_TRUE(NearV3(v, {8, 21, 33}, 0));
  // Global to local undoes the direction transform, with and without scale.
  for (const MTH_tt_TrMatrix& tr : {t, Make(mathtest::Rotation(0.5f, 1.0f, 1.5f), {1, 1, 1}, {3, 3, 3})}) {
    MTH_tt_Vector3 global, local;
    MTH_TrMatrixVec3Transform(&global, &tr, &p);
    // The transpose would undo a rotation but not a scale. For the first transform, (-2, 2, 9)
    // times the transposed scaled matrix gives (4, 2, 27); the scale has to be taken out as well
    // to return to (1, 2, 3).
    MTH_TrMatrixVec3GlobalToLocal(&local, &tr, &global);
    EXPECT_TRUE(NearV3(local, p, 2e-6));
  }
  // Arrays equal the single forms.
  const MTH_tt_TrMatrix general = Make(mathtest::Rotation(0.5f, 1.0f, 1.5f), {1.5f, 2, 0.75f}, {3, -3, 3});
  std::vector<MTH_tt_Vector3> in = {{1, 2, 3}, {-0.3f, 0.7f, 9}, {4, 4, 4}, {0, 0, 0}, {0.1f, -5, 2}, {7, 8, 9}};
  std::vector<MTH_tt_Vector3> points(in.size()), directions(in.size());
  // The array forms take an element count, not a byte count, and the output must already have room
  // for that many vectors.
  MTH_TrMatrixVertex3TransformArray(points.data(), &general, in.data(), static_cast<u32>(in.size()));
  MTH_TrMatrixVec3TransformArray(directions.data(), &general, in.data(), static_cast<u32>(in.size()));
  for (size_t i = 0; i < in.size(); ++i) {
    MTH_tt_Vector3 a, b;
    MTH_TrMatrixVertex3Transform(&a, &general, &in[i]);
    MTH_TrMatrixVec3Transform(&b, &general, &in[i]);
    // Bitwise equality, so the array forms may not round differently from the single forms, for
    // instance by adding the products in another order.
    EXPECT_TRUE(SameV3(points[i], a));
    EXPECT_TRUE(SameV3(directions[i], b));
  }
}

TEST_F(Transforms, ConversionsWithMatrices) {
  const MTH_tt_TrMatrix t = Make(QuarterZ(), {2, 1, 3}, {10, 20, 30});
  // The markers make sure that the conversion writes all 16 elements, the fourth column (0, 0, 0,
  // 1) included; a missed one would still read 100 or more.
  MTH_tt_Matrix44 m = Marked44();
  MTH_Matrix44Copy(&m, &t);
  MTH_tt_Matrix44 expected = Identity44();
  expected.m00 = 0, expected.m01 = 2, expected.m10 = -1, expected.m11 = 0, expected.m22 = 3;
  expected.m30 = 10, expected.m31 = 20, expected.m32 = 30;
  EXPECT_TRUE(mathtest::Near44(m, expected, 0));
  MTH_TrMatrixExtractMatrix44(&m, &t);
  EXPECT_TRUE(mathtest::Near44(m, expected, 0));
  // The version without scale takes its rows from t_Rotation: m01 falls from 2 to 1 and m22 from 3
  // to 1, while the translation stays in place.
  MTH_Matrix44CopyNoScale(&m, &t);
  MTH_tt_Matrix44 noScale = QuarterZ();
  noScale.m30 = 10, noScale.m31 = 20, noScale.m32 = 30;
  EXPECT_TRUE(mathtest::Near44(m, noScale, 0));
  // Products with a matrix equal the product of the extracted matrix.
  const MTH_tt_Matrix44 other = mathtest::Rotation(0.1f, 0.2f, 0.3f, {1, 2, 3});
  MTH_tt_Matrix44 a, b;
  // MulTR must match the product with the scaled matrix and MulR the product with the unscaled
  // one. The other factor has a translation of its own, so the fourth row is tested too.
  MTH_Matrix44MulTR(&a, &t, &other);
  MTH_Matrix44Mul(&b, &expected, &other);
  EXPECT_TRUE(Same44(a, b));
  MTH_Matrix44MulR(&a, &t, &other);
  MTH_Matrix44Mul(&b, &noScale, &other);
  EXPECT_TRUE(Same44(a, b));
}

TEST_F(Transforms, ConvertFast) {
  // A pure rotation with translation: no scale.
  MTH_tt_TrMatrix t = Make(Identity44(), {5, 5, 5}, {0, 0, 0});
  const MTH_tt_Matrix44 rotation = mathtest::Rotation(0.4f, -1.0f, 2.2f, {1, 2, 3});
  MTH_TrMatrixConvertFast(&t, &rotation);
  EXPECT_EQ(t.hasScale(), 0u);
  EXPECT_TRUE(SameV3(t.t_Translation, {1, 2, 3}));
  EXPECT_TRUE(Near33(t.t_Rotation, rotation, 1e-6));
  EXPECT_TRUE(Same44(t.t_Scaled, t.t_Rotation));
  // A scale along the object's axes times a rotation is reproduced.
  MTH_tt_Matrix44 scaled;
  const MTH_tt_Matrix44 diag = Diagonal(0.5f, 2, 3);
  // The diagonal on the left multiplies the rows of the rotation by 0.5, 2 and 3. Its fourth row
  // is (0, 0, 0, 1), so the translation (1, 2, 3) passes through unscaled.
  MTH_Matrix44Mul(&scaled, &diag, &rotation);
  MTH_TrMatrixConvertFast(&t, &scaled);
  EXPECT_EQ(t.hasScale(), 1u);
  EXPECT_TRUE(Near33(t.t_Rotation, rotation, 2e-6));
  MTH_tt_Matrix44 back;
  // Putting the parts together again shows that the split lost nothing beyond rounding.
  MTH_TrMatrixExtractMatrix44(&back, &t);
  EXPECT_TRUE(mathtest::Near44(back, scaled, 4e-6));
}

TEST_F(Transforms, RecordAccess) {
  MTH_tt_TrMatrix t;
  // Filling the record with a pattern first shows that SetIdentity writes each byte that the
  // constant is compared on, flags included.
  std::memset(static_cast<void*>(&t), 0xAB, sizeof t);
  MTH_TrMatrixSetIdentity(&t);
  EXPECT_EQ(std::memcmp(&t, &MTH_gt_TrMatrixIdentity, sizeof t), 0);
  MTH_tt_TrMatrix copy = Make(QuarterZ(), {2, 2, 2}, {1, 2, 3});
  // Copying a record onto itself must leave it whole, since the next copy takes its value from
  // there.
  MTH_TrMatrixCopy(&copy, &copy);
  MTH_TrMatrixCopy(&t, &copy);
  EXPECT_EQ(std::memcmp(&t, &copy, sizeof t), 0);
  // The accessors return pointers into the record, not copies, so a write through them changes the
  // transform directly.
  EXPECT_EQ(MTH_pt_TrMatrixGetTranslation(&t), &t.t_Translation);
  EXPECT_EQ(MTH_pt_TrMatrixGetRotation(&t), &t.t_Rotation);
  t.setTranslation({7, 8, 9});
  EXPECT_TRUE(SameV3(t.t_Translation, {7, 8, 9}));
  // Dropping the scale has to bring t_Scaled back to the bits of t_Rotation, or later transforms
  // would still stretch.
  t.resetScale();
  EXPECT_EQ(t.hasScale(), 0u);
  EXPECT_TRUE(Same44(t.t_Scaled, t.t_Rotation));
}

}  // namespace
