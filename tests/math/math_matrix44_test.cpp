// 4x4 matrix algebra: which elements each function writes, products,
// inverses and the singular fall-backs, comparisons and array transforms.

#include <cstring>
#include <limits>
#include <vector>

#include "math_test_support.h"

namespace {

using mathtest::Element;
using mathtest::Identity44;
using mathtest::Marked44;
using mathtest::MathTest;
using mathtest::Near44;
using mathtest::Same44;
using mathtest::SameV3;

// Checks 4x4 products, inverses, comparisons, setters and vector transforms, with row vectors
// multiplied from the left and the translation in m30 to m32. Many destinations start from
// Marked44, whose recognisable values, such as 103 at m03 and 130 at m30, show which elements a
// function leaves alone. Inverses are judged by multiplying them back with the full product, and
// array transforms by comparing them with the single-vector forms. Several tests pass one matrix
// or vector through successive calls, so those calls depend on their order.
class Matrix44 : public MathTest {};

// Takes elements row by row. A shorter list leaves the remaining elements 0, as for the 12-value
// matrix in the Gram test; more than 16 values would write past the array, since the copy has no
// bound of its own.
MTH_tt_Matrix44 Make(std::initializer_list<f32> v) {
  MTH_tt_Matrix44 m;
  std::array<f32, 16> e{};
  std::copy(v.begin(), v.end(), e.begin());
  m = std::bit_cast<MTH_tt_Matrix44>(e);
  return m;
}

// An affine matrix with scale and shear: rows (2, 1, 0), (0, 3, 1), (1, 0, 4),
// translation (5, -6, 7).
MTH_tt_Matrix44 Affine() { return Make({2, 1, 0, 0, 0, 3, 1, 0, 1, 0, 4, 0, 5, -6, 7, 1}); }

TEST_F(Matrix44, ProductsWriteTheirElements) {
  const MTH_tt_Matrix44 a = Affine();
  const MTH_tt_Matrix44 b = Make({1, 0, 2, 0, 0, 1, 0, 0, -1, 0, 1, 0, 1, 2, 3, 1});
  // a3 b3 = (2, 1, 4), (-1, 3, 1), (-3, 0, 6); translation (5 - 7 + 1,
  // -6 + 2, 10 + 7 + 3).
  const MTH_tt_Matrix44 product = Make({2, 1, 4, 103, -1, 3, 1, 113, -3, 0, 6, 123, -1, -4, 20, 133});
  MTH_tt_Matrix44 out = Marked44();
  // The three products differ in what they write besides the 3x3 part: this one adds the
  // translation row, MTH_Matrix44Mul also sets column 3 to (0, 0, 0, 1), and MTH_Matrix44Mul33
  // adds nothing. Resetting the marks before each call keeps an earlier result from hiding an
  // unwritten element.
  MTH_Matrix43Mul(&out, &a, &b);
  EXPECT_TRUE(Same44(out, product)) << "column 3 kept";
  out = Marked44();
  MTH_Matrix44Mul(&out, &a, &b);
  MTH_tt_Matrix44 expected = product;
  expected.m03 = expected.m13 = expected.m23 = 0, expected.m33 = 1;
  EXPECT_TRUE(Same44(out, expected));
  out = Marked44();
  MTH_Matrix44Mul33(&out, &a, &b);
  expected = Marked44();
  expected.m00 = 2, expected.m01 = 1, expected.m02 = 4, expected.m10 = -1, expected.m11 = 3, expected.m12 = 1;
  expected.m20 = -3, expected.m21 = 0, expected.m22 = 6;
  EXPECT_TRUE(Same44(out, expected));
  // The full product also uses column 3.
  const MTH_tt_Matrix44 p = Make({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  MTH_Matrix44RealMul(&out, &p, &p);
  // For example, the first element is 1*1 + 2*5 + 3*9 + 4*13 = 90, where the last term comes from
  // column 3.
  EXPECT_TRUE(Same44(out, Make({90, 100, 110, 120, 202, 228, 254, 280, 314, 356, 398, 440, 426, 484, 542, 600})));
}

TEST_F(Matrix44, TransposesAndGramProducts) {
  const MTH_tt_Matrix44 a = Affine();
  MTH_tt_Matrix44 out;
  MTH_Matrix44Transpose(&out, &a);
  EXPECT_TRUE(Same44(out, Make({2, 0, 1, 5, 1, 3, 0, -6, 0, 1, 4, 7, 0, 0, 0, 1})));
  // A rotation by 90 degrees about Z transposes into the rotation by -90
  // degrees; the destination's translation row and column 3 stay.
  const MTH_tt_Matrix44 r = mathtest::RotationZ(static_cast<f32>(M_PI / 2));
  out = Marked44();
  MTH_Matrix44Transp33(&out, &r);
  const MTH_tt_Matrix44 back = mathtest::RotationZ(static_cast<f32>(-M_PI / 2));
  EXPECT_TRUE(mathtest::Near33(out, back, 1e-7));
  EXPECT_EQ(out.m30, 130.0f);
  EXPECT_EQ(out.m03, 103.0f);
  out = Marked44();
  // Multiplies a by its own transpose, so the result is symmetric: element 01 is row 0 . row 1 =
  // 2*0 + 1*3 + 0*1 = 3, and the diagonal holds the squared row lengths 5, 10 and 17.
  MTH_Matrix44Mul3x3Transpose(&out, &a);  // rows (2,1,0), (0,3,1), (1,0,4)
  EXPECT_TRUE(Same44(out, Make({5, 3, 2, 103, 3, 10, 4, 113, 2, 4, 17, 123, 130, 131, 132, 133})));
  // The rows of b are the x, z and y axes, so multiplying by its transpose swaps columns 1 and 2
  // of a: row (2, 1, 0) becomes (2, 0, 1).
  const MTH_tt_Matrix44 b = Make({1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0});
  MTH_Matrix44MulTransp33(&out, &a, &b);  // out ij = row i of a . row j of b
  EXPECT_TRUE(Same44(out, Make({2, 0, 1, 103, 0, 1, 3, 113, 1, 4, 0, 123, 130, 131, 132, 133})));
}

TEST_F(Matrix44, InversesOfRegularMatrices) {
  const MTH_tt_Matrix44 rotation = mathtest::Rotation(0.3f, -1.1f, 2.0f, {1, 2, 3});
  // Column 3 is not (0, 0, 0, 1) here, so this matrix is given only to MTH_Matrix44InvertReal; the
  // other inversions get affine input.
  const MTH_tt_Matrix44 general = Make({2, 1, 0, 0.5f, 0, 3, 1, 0, 1, 0, 4, -1, 5, -6, 7, 2});
  const struct {
    const char* what;
    void (*invert)(MTH_tt_Matrix44*, const MTH_tt_Matrix44*);
    MTH_tt_Matrix44 m;
    bool affine;
  } cases[] = {
      {"real, general", MTH_Matrix44InvertReal, general, false},
      {"real, affine", MTH_Matrix44InvertReal, Affine(), true},
      {"scaled", MTH_Matrix44InvertScaled, Affine(), true},
      {"ortho", MTH_Matrix44InvertOrtho, rotation, true},
      {"scaled on a rotation", MTH_Matrix44InvertScaled, rotation, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MTH_tt_Matrix44 inverse = Marked44(), product;
    c.invert(&inverse, &c.m);
    // The full product reads all sixteen elements, so a mark left in the translation row or column
    // 3 of the inverse would spoil the result. Both orders are checked.
    MTH_Matrix44RealMul(&product, &c.m, &inverse);
    EXPECT_TRUE(Near44(product, Identity44(), 2e-6));
    MTH_Matrix44RealMul(&product, &inverse, &c.m);
    EXPECT_TRUE(Near44(product, Identity44(), 2e-6));
  }
  // The 3x3 inverse writes the 3x3 part only.
  MTH_tt_Matrix44 out = Marked44();
  const MTH_tt_Matrix44 a = Affine();
  MTH_Matrix44Invert33(&out, &a);
  EXPECT_EQ(out.m30, 130.0f);
  EXPECT_EQ(out.m03, 103.0f);
  EXPECT_EQ(out.m33, 133.0f);
  MTH_tt_Matrix44 product = Identity44();
  MTH_Matrix44Mul33(&product, &a, &out);
  EXPECT_TRUE(mathtest::Near33(product, Identity44(), 2e-7));
  EXPECT_EQ(MTH_Matrix44Determinant33(&a), 25.0f);
}

TEST_F(Matrix44, SingularMatricesInvertToTheIdentity) {
  // Row 2 = row 0 + row 1: singular, with translation (1, 2, 3).
  const MTH_tt_Matrix44 singular = Make({1, 2, 3, 0, 4, 5, 6, 0, 5, 7, 9, 0, 1, 2, 3, 1});
  // The entries are small integers, so the determinant is exact: 1*(45 - 42) - 2*(36 - 30) + 3*(28
  // - 25) = 3 - 12 + 9 = 0.
  EXPECT_EQ(MTH_Matrix44Determinant33(&singular), 0.0f);
  MTH_tt_Matrix44 out = Marked44();
  // With a regular matrix this function leaves the translation row and column 3 alone; in the
  // singular case it writes the whole matrix, so a caller cannot count on its translation
  // surviving.
  MTH_Matrix44Invert33(&out, &singular);
  EXPECT_TRUE(Same44(out, Identity44())) << "translation row and column 3 overwritten too";
  out = Marked44();
  MTH_Matrix44InvertReal(&out, &singular);
  EXPECT_TRUE(Same44(out, Identity44()));
  out = Marked44();
  MTH_Matrix44InvertScaled(&out, &singular);
  MTH_tt_Matrix44 expected = Identity44();
  expected.m30 = -1, expected.m31 = -2, expected.m32 = -3;
  EXPECT_TRUE(Same44(out, expected)) << "the identity keeps the inverted translation -t";
}

TEST_F(Matrix44, InvertOrthoOfATranslation) {
  MTH_tt_Matrix44 m = Identity44(), out = Marked44();
  m.m30 = 1, m.m31 = 2, m.m32 = 3;
  MTH_Matrix44InvertOrtho(&out, &m);
  MTH_tt_Matrix44 expected = Identity44();
  expected.m30 = -1, expected.m31 = -2, expected.m32 = -3;
  EXPECT_TRUE(Same44(out, expected));
}

TEST_F(Matrix44, EqualityTestsSelectTheirElements) {
  const MTH_tt_Matrix44 a = Affine();
  MTH_tt_Matrix44 translated = a, column3 = a, corner = a, inner = a;
  translated.m31 = 9;
  // The difference of 0.5 equals the epsilon used in the table, so this case also depends on the
  // test being strict.
  column3.m13 = 0.5f;
  corner.m33 = 7;
  inner.m12 = 1.0000001f;
  const struct {
    const char* what;
    const MTH_tt_Matrix44& b;
    // The first two are the flags passed in, selecting whether the translation row and column 3
    // take part; the last two are the expected results of the exact test and of the test with
    // epsilon 0.5.
    u32 translation, column, equal, withinHalf;
  } cases[] = {
      {"translation differs, not compared", translated, 0, 1, 1, 1},
      {"translation differs, compared", translated, 1, 0, 0, 0},
      {"column 3 differs, not compared", column3, 1, 0, 1, 1},
      {"column 3 differs, compared", column3, 0, 1, 0, 0},
      {"m33 is never compared", corner, 1, 1, 1, 1},
      {"one ulp in the 3x3 part", inner, 0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MTH_b_Matrix44Equal(&a, &c.b, c.translation, c.column), c.equal);
    EXPECT_EQ(MTH_b_Matrix44EqualEpsilon(&a, &c.b, 0.5f, c.translation, c.column), c.withinHalf);
  }
  EXPECT_EQ(MTH_b_Matrix44EqualEpsilon(&a, &a, 0.0f, 1, 1), 0u) << "the epsilon test is strict";
  MTH_tt_Matrix44 nan = a;
  nan.m22 = std::numeric_limits<f32>::quiet_NaN();
  // NaN differs from itself, so a matrix holding one in a compared element is unequal even to the
  // same object; a shortcut on equal addresses or equal bytes would break this.
  EXPECT_EQ(MTH_b_Matrix44Equal(&nan, &nan, 0, 0), 0u);
  EXPECT_EQ(MTH_b_Matrix44EqualEpsilon(&nan, &nan, 1.0f, 0, 0), 0u);
}

TEST_F(Matrix44, SettersAndCopies) {
  MTH_tt_Matrix44 m = Marked44();
  MTH_Matrix44SetIdentity33(&m);
  EXPECT_TRUE(Same44(m, Make({1, 0, 0, 103, 0, 1, 0, 113, 0, 0, 1, 123, 130, 131, 132, 133})));
  // Works on the result of the call before: column 3 becomes (0, 0, 0, 1), while the 3x3 part and
  // the marked translation stay.
  MTH_Matrix44SetExtra(&m);
  EXPECT_TRUE(Same44(m, Make({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 130, 131, 132, 1})));
  const MTH_tt_Matrix33 m33 = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Copying from a 3x3 matrix fills the rest as well, so the marked translation still present here
  // becomes zero.
  MTH_Matrix44Copy(&m, &m33);
  EXPECT_TRUE(Same44(m, Make({1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0, 0, 0, 1})));
  MTH_M44SetIdentity_C(&m);
  EXPECT_TRUE(Same44(m, Identity44()));
}

TEST_F(Matrix44, PointAndDirectionTransforms) {
  const MTH_tt_Matrix44 a = Affine();
  const MTH_tt_Vector3 p = {1, 2, 3};
  MTH_tt_Vector3 out;
  MTH_Matrix44Vec3Transform(&out, &a, &p);  // (2 + 3, 1 + 6, 2 + 12)
  EXPECT_TRUE(SameV3(out, {5, 7, 14}));
  // Vertices get the translation and directions do not: (5, 7, 14) + (5, -6, 7) = (10, 1, 21).
  MTH_Matrix44Vertex3Transform(&out, &a, &p);
  EXPECT_TRUE(SameV3(out, {10, 1, 21}));
  MTH_tt_Vector3 v = p;
  MTH_Matrix44Vertex3TransformEqual(&v, &a);
  EXPECT_TRUE(SameV3(v, {10, 1, 21}));
  v = p;
  MTH_Matrix44Vec3TransformEqual(&v, &a);
  EXPECT_TRUE(SameV3(v, {5, 7, 14}));
  // Dotting with the rows multiplies by the transpose, which is the inverse only for a rotation.
  // This matrix has scale and shear, so the result is not the point that maps to p.
  MTH_Matrix44Vec3GlobalToLocal(&out, &a, &p);  // p . rows
  EXPECT_TRUE(SameV3(out, {4, 9, 13}));
  // For a rotation, global to local undoes local to global.
  const MTH_tt_Matrix44 r = mathtest::Rotation(0.4f, 0.2f, -0.9f);
  MTH_Matrix44Vec3LocalToGlobal(&v, &r, &p);
  MTH_Matrix44Vec3GlobalToLocal(&out, &r, &v);
  EXPECT_TRUE(mathtest::NearV3(out, p, 1e-6));
}

TEST_F(Matrix44, ArrayTransformsMatchTheSingleForms) {
  const MTH_tt_Matrix44 m = mathtest::Rotation(0.3f, 1.2f, -0.4f, {0.25f, -7, 3.5f});
  std::vector<MTH_tt_Vector3> in;
  for (int i = 0; i < 7; ++i) in.push_back({0.1f * i + 0.37f, -1.3f * i, 2.7f / (i + 1)});
  in[1] = {-0.0f, -0.0f, -0.0f};  // signed zeros must come out as the single forms give them
  // Running every length from 0 to 7 covers the empty array and, for work done in groups of two or
  // four, each possible number of leftover elements.
  for (u32 count = 0; count <= 7; ++count) {
    SCOPED_TRACE(count);
    // One element more than the largest count, so that points[count] is still a valid guard when
    // count is 7.
    std::vector<MTH_tt_Vector3> points(8, {99, 99, 99}), directions(8, {99, 99, 99});
    MTH_Matrix44Vertex3TransformArray(points.data(), &m, in.data(), count);
    MTH_Matrix44Vec3TransformArray(directions.data(), &m, in.data(), count);
    for (u32 i = 0; i < count; ++i) {
      MTH_tt_Vector3 p, d;
      MTH_Matrix44Vertex3Transform(&p, &m, &in[i]);
      MTH_Matrix44Vec3Transform(&d, &m, &in[i]);
      EXPECT_TRUE(SameV3(points[i], p));
      EXPECT_TRUE(SameV3(directions[i], d));
    }
    EXPECT_TRUE(SameV3(points[count], {99, 99, 99})) << "nothing written past the count";
    EXPECT_TRUE(SameV3(directions[count], {99, 99, 99}));
  }
  // In place.
  std::vector<MTH_tt_Vector3> inPlace = in;
  MTH_Matrix44Vertex3TransformArray(inPlace.data(), &m, inPlace.data(), 7);
  for (u32 i = 0; i < 7; ++i) {
    MTH_tt_Vector3 p;
    // The expected value comes from the untouched input, since inPlace has already been
    // overwritten.
    MTH_Matrix44Vertex3Transform(&p, &m, &in[i]);
    EXPECT_TRUE(SameV3(inPlace[i], p));
  }
}

TEST_F(Matrix44, ArithmeticRunsInDoublePrecision) {
  // 1 + 2^-24 - 1 is lost in f32 steps but kept when the whole sum is
  // computed in double and rounded once.
  const f32 tiny = std::ldexp(1.0f, -24);
  // Column 0 holds 1, tiny and -1, so with v = (1, 1, 1) out.x is exactly that sum. In f32, 1 +
  // 2^-24 lies halfway between two values and rounds to the even one, 1, which would leave 0.
  const MTH_tt_Matrix44 m = Make({1, 0, 0, 0, tiny, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1});
  const MTH_tt_Vector3 v = {1, 1, 1};
  MTH_tt_Vector3 out;
  MTH_Matrix44Vec3Transform(&out, &m, &v);
  EXPECT_EQ(out.x, tiny);
}

// The whole product, every element summed in the order k = 0..3; the
// result may be written over either operand.
TEST_F(Matrix44, FullProductOfAllSixteenElements) {
  MTH_tt_Matrix44 a, b;
  // The pointers walk each matrix as a flat array, which relies on sixteen adjacent f32 laid out
  // row by row from m00.
  f32* pa = &a.m00;
  f32* pb = &b.m00;
  for (int i = 0; i < 16; ++i) {
    pa[i] = 0.25f * static_cast<f32>(i) - 1.5f;
    // Fractions such as 1/3 and 1/7 are inexact in f32, so adding the terms in another order can
    // change the last bits.
    pb[i] = 1.0f / static_cast<f32>(i + 3);
  }
  MTH_tt_Matrix44 expected;
  f32* pe = &expected.m00;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      // The running sum is held in f32 and rounded after each addition, unlike the transform
      // above, which rounds once. The byte comparison therefore fixes both the order and the
      // precision of the sums.
      f32 sum = pa[4 * r] * pb[c];
      for (int k = 1; k < 4; ++k) sum = sum + pa[4 * r + k] * pb[4 * k + c];
      pe[4 * r + c] = sum;
    }
  MTH_tt_Matrix44 out;
  MTH_Matrix44MulSSE(&out, &a, &b);
  EXPECT_EQ(0, std::memcmp(&out, &expected, sizeof out));
  MTH_tt_Matrix44 left = a, right = b;
  // Here the destination is also an operand, so an element must not be overwritten while a later
  // sum still needs it. Copies are used because each call destroys one operand.
  MTH_Matrix44MulSSE(&left, &left, &b);
  MTH_Matrix44MulSSE(&right, &a, &right);
  EXPECT_EQ(0, std::memcmp(&left, &expected, sizeof left));
  EXPECT_EQ(0, std::memcmp(&right, &expected, sizeof right));
}

}  // namespace
