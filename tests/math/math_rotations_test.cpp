// Rotation builders, frames, heading and pitch, Euler angles in every order,
// blend, reflection and projections.

#include <vector>

#include "math_test_support.h"

namespace {

using mathtest::Identity44;
using mathtest::Marked44;
using mathtest::MathTest;
using mathtest::Near33;
using mathtest::NearV3;
using mathtest::Same44;

class Rotations : public MathTest {};

// Takes the axis by value so that tests can pass a literal. m starts uninitialised, which relies
// on the builder writing all sixteen elements.
MTH_tt_Matrix44 AxisAngle(MTH_tt_Vector3 axis, f32 a) {
  MTH_tt_Matrix44 m;
  MTH_Matrix44MakeRotAxisAngle(&m, &axis, a);
  return m;
}

// The 3x3 product a x b. Vectors are rows here, so a acts first and b second. Starting from the
// identity gives the translation row and column 3 known values.
MTH_tt_Matrix44 Product(const MTH_tt_Matrix44& a, const MTH_tt_Matrix44& b) {
  MTH_tt_Matrix44 m = Identity44();
  MTH_Matrix44Mul33(&m, &a, &b);
  return m;
}

TEST_F(Rotations, ElementaryRotationsOfTheAxisAngleBuilder) {
  const f32 a = 0.7f;
  const f64 c = std::cos(a), s = std::sin(a);
  MTH_tt_Matrix44 x = Identity44(), y = Identity44(), z = Identity44();
  // With row vectors a positive angle puts +sin above the diagonal for X and Z and below it for Y:
  // about Z, row 0 (1, 0, 0) becomes (cos, sin, 0).
  x.m11 = c, x.m12 = s, x.m21 = -s, x.m22 = c;
  y.m00 = c, y.m02 = -s, y.m20 = s, y.m22 = c;
  z.m00 = c, z.m01 = s, z.m10 = -s, z.m11 = c;
  EXPECT_TRUE(mathtest::Near44(AxisAngle({1, 0, 0}, a), x, 1e-7));
  EXPECT_TRUE(mathtest::Near44(AxisAngle({0, 1, 0}, a), y, 1e-7));
  EXPECT_TRUE(mathtest::Near44(AxisAngle({0, 0, 1}, a), z, 1e-7));
  // The axis is not normalised: a longer axis does not give a rotation.
  const MTH_tt_Matrix44 notRotation = AxisAngle({0, 0, 2}, a);
  // A rotation has determinant 1, so a clear difference shows that the caller must pass a unit
  // axis.
  EXPECT_GT(std::fabs(MTH_Matrix44Determinant33(&notRotation) - 1.0f), 0.1f);
}

TEST_F(Rotations, GlobalAndLocalAxisRotations) {
  const MTH_tt_Matrix44 m = mathtest::Rotation(0.3f, -0.6f, 1.1f, {4, 5, 6});
  const f32 a = 0.45f;
  const struct {
    const char* what;
    void (*rotate)(MTH_tt_Matrix44*, f32);
    MTH_tt_Vector3 axis;
    bool global;
  } cases[] = {
      {"global X", MTH_Matrix44RotateAroundGlobalXAxis, {1, 0, 0}, true},
      {"global Y", MTH_Matrix44RotateAroundGlobalYAxis, {0, 1, 0}, true},
      {"global Z", MTH_Matrix44RotateAroundGlobalZAxis, {0, 0, 1}, true},
      {"local X", MTH_Matrix44RotateAroundLocalXAxis, {1, 0, 0}, false},
      {"local Y", MTH_Matrix44RotateAroundLocalYAxis, {0, 1, 0}, false},
      {"local Z", MTH_Matrix44RotateAroundLocalZAxis, {0, 0, 1}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MTH_tt_Matrix44 r = m;
    c.rotate(&r, a);
    const MTH_tt_Matrix44 e = AxisAngle(c.axis, a);
    // A global rotation acts after m and multiplies on the right; a local one acts before it, in
    // m's own axes, and multiplies on the left. m holds a general rotation, so swapping the two
    // sides would show.
    EXPECT_TRUE(Near33(r, c.global ? Product(m, e) : Product(e, m), 1e-6));
    // Both kinds turn only the axes. The origin stays where it was, also for the global form,
    // which does not swing it around the world origin.
    EXPECT_EQ(r.m30, 4.0f);
    EXPECT_EQ(r.m32, 6.0f);
  }
  // By pi/2 about Z: the global form turns row 0 (1, 0, 0) into (0, 1, 0),
  // the local form turns row 0 into row 1's old value.
  MTH_tt_Matrix44 g = Identity44();
  g.m30 = 7;
  MTH_Matrix44RotateAroundGlobalZAxis(&g, MTH_kf32_HalfPi);
  EXPECT_TRUE(NearV3({g.m00, g.m01, g.m02}, {0, 1, 0}, 1e-7));
  EXPECT_EQ(g.m30, 7.0f);
  MTH_tt_Matrix44 l = m;
  MTH_Matrix44RotateAroundLocalZAxis(&l, MTH_kf32_HalfPi);
  // The new row 0 is cos x row 0 + sin x row 1, and at pi/2 only row 1 is left.
  EXPECT_TRUE(NearV3({l.m00, l.m01, l.m02}, {m.m10, m.m11, m.m12}, 1e-7));
}

TEST_F(Rotations, RotationsAboutAPointAndAWorldAxis) {
  const MTH_tt_Vector3 p = {1, 2, 3}, axis = {0.6f, 0, 0.8f};
  MTH_tt_Matrix44 m;
  // The rotation part is the plain axis-angle matrix; the translation makes up for the shift that
  // it would give p.
  MTH_Matrix44MakeRotPointAxisAngle(&m, &p, &axis, 1.3f);
  MTH_tt_Vector3 q;
  MTH_Matrix44Vertex3Transform(&q, &m, &p);
  EXPECT_TRUE(NearV3(q, p, 1e-6)) << "the point on the axis stays";
  EXPECT_TRUE(Near33(m, AxisAngle(axis, 1.3f), 0));
  // MTH_Matrix44Rotate applies the world rotation after m, keeping m's origin;
  // the world axis need not be unit length.
  const MTH_tt_Matrix44 base = mathtest::Rotation(0.2f, 0.9f, -0.3f, {5, 6, 7});
  const MTH_tt_Vector3 worldAxis = {0, 3, 4};
  MTH_tt_Matrix44 r = Marked44();
  // The axis (0, 3, 4) has length 5, so the expected product uses (0, 0.6, 0.8). The target starts
  // with marker values, so its origin has to come from base.
  MTH_Matrix44Rotate(&r, &base, 0.8f, &worldAxis);
  EXPECT_TRUE(Near33(r, Product(base, AxisAngle({0, 0.6f, 0.8f}, 0.8f)), 2e-6));
  EXPECT_TRUE(NearV3({r.m30, r.m31, r.m32}, {5, 6, 7}, 0));
  EXPECT_EQ(r.m03, 0.0f);
  EXPECT_EQ(r.m33, 1.0f);
  const MTH_tt_Vector3 zero = {0, 0, 0};
  MTH_Matrix44Rotate(&r, &base, 0.8f, &zero);
  EXPECT_TRUE(Near33(r, base, 1e-7)) << "a zero axis gives no rotation";
}

TEST_F(Rotations, FramesFromADirectionAndAHint) {
  MTH_tt_Matrix44 m = Marked44();
  const MTH_tt_Vector3 x = {1, 0, 0}, y = {0, 1, 0};
  // Degenerate hint: 1 is added to the hint's y.
  MTH_Matrix44MakeRotUsingX(&m, &x, &x);
  // The changed hint is (1, 1, 0). Row 1 is the unit vector of hint x direction, (0, 0, -1), and
  // row 2 is direction x row 1, (0, 1, 0), the part of the hint square to the direction.
  MTH_tt_Matrix44 expected = Marked44();
  expected.m00 = 1, expected.m01 = 0, expected.m02 = 0;
  expected.m10 = 0, expected.m11 = 0, expected.m12 = -1;
  expected.m20 = 0, expected.m21 = 1, expected.m22 = 0;
  EXPECT_TRUE(mathtest::Near44(m, expected, 0)) << "translation row and column 3 kept";
  m = Marked44();
  // Here adding 1 to the hint's y gives (0, 2, 0), still parallel to the direction. The cross
  // products are zero, and so are the two other rows: the result is not a rotation, and a caller
  // has to avoid a hint along Y.
  MTH_Matrix44MakeRotUsingY(&m, &y, &y);
  EXPECT_TRUE(NearV3({m.m00, m.m01, m.m02}, {0, 0, 0}, 0)) << "stays degenerate";
  EXPECT_TRUE(NearV3({m.m10, m.m11, m.m12}, {0, 1, 0}, 0));
  EXPECT_TRUE(NearV3({m.m20, m.m21, m.m22}, {0, 0, 0}, 0));
  EXPECT_EQ(m.m30, 130.0f);
  // General cases give orthonormal frames with the direction on the axis.
  const MTH_tt_Vector3 d = {1, 2, -0.5f}, hint = {0.2f, 0.1f, 1};
  const struct {
    const char* what;
    void (*build)(MTH_tt_Matrix44*, const MTH_tt_Vector3*, const MTH_tt_Vector3*);
    int row;
  } cases[] = {
      {"X", MTH_Matrix44MakeRotUsingX, 0}, {"Y", MTH_Matrix44MakeRotUsingY, 1}, {"Z", MTH_Matrix44MakeRotUsingZ, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m = Marked44();
    c.build(&m, &d, &hint);
    MTH_tt_Matrix44 gram = Identity44();
    // The matrix times its transpose is the identity exactly when the rows are unit length and
    // square to each other. The determinant check after it rules out a mirrored frame.
    MTH_Matrix44Mul3x3Transpose(&gram, &m);
    EXPECT_TRUE(Near33(gram, Identity44(), 1e-6));
    EXPECT_NEAR(MTH_Matrix44Determinant33(&m), 1.0, 1e-6);
    // Steps to the row by its offset, which relies on the sixteen floats being contiguous with
    // four to a row.
    const f32* row = &m.m00 + 4 * c.row;
    MTH_tt_Vector3 unit = d;
    MTH_Vec3NormalizeEqual(&unit);
    EXPECT_TRUE(NearV3({row[0], row[1], row[2]}, unit, 1e-7));
    // The builders differ in what else they touch: X and Y keep the target's translation, while Z
    // clears it, so an origin must be set after the Z builder.
    if (c.row == 2) {
      EXPECT_TRUE(NearV3({m.m30, m.m31, m.m32}, {0, 0, 0}, 0)) << "Z starts from the identity";
      EXPECT_EQ(m.m03, 0.0f);
    } else {
      EXPECT_EQ(m.m30, 130.0f);
    }
  }
}

TEST_F(Rotations, HeadingAndPitchRoundTrip) {
  // Every pitch lies inside +-pi/2. There cos p is positive, so the Y row determines both angles
  // and they come back themselves.
  const f32 values[][2] = {{0, 0}, {0.5f, 0.3f}, {-1.2f, 0.8f}, {1.4f, -1.3f}, {-0.2f, -0.05f}};
  for (const auto& v : values) {
    SCOPED_TRACE(testing::Message() << v[0] << ", " << v[1]);
    MTH_tt_Matrix44 m = Marked44();
    MTH_Matrix44MakeRotHV(&m, v[0], v[1]);
    EXPECT_EQ(m.m30, 130.0f);
    EXPECT_EQ(m.m33, 1.0f);
    EXPECT_NEAR(MTH_Matrix44Determinant33(&m), 1.0, 1e-6);
    // Y axis: (sin h cos p, cos h cos p, -sin p).
    EXPECT_TRUE(NearV3({m.m10, m.m11, m.m12},
                       {std::sin(v[0]) * std::cos(v[1]), std::cos(v[0]) * std::cos(v[1]), -std::sin(v[1])}, 1e-6));
    f32 heading, pitch;
    MTH_Matrix44ComputeRotHV(&m, &heading, &pitch);
    EXPECT_NEAR(heading, v[0], 1e-5);
    EXPECT_NEAR(pitch, v[1], 1e-5);
  }
  MTH_tt_Matrix44 up = Identity44();
  // With the Y row along +Z, -sin p = 1 gives p = -pi/2. cos p is then 0 and the row says nothing
  // about the heading, which is set to 0. The starting values of 9 show that both outputs are
  // written.
  up.m10 = 0, up.m11 = 0, up.m12 = 1;
  f32 heading = 9, pitch = 9;
  MTH_Matrix44ComputeRotHV(&up, &heading, &pitch);
  EXPECT_EQ(heading, 0.0f);
  EXPECT_EQ(pitch, -MTH_kf32_HalfPi);
}

// The order table: which elementary rotations are multiplied, left first.
MTH_tt_Matrix44 EulerProduct(u16 order, const MTH_tt_Vector3& a) {
  const MTH_tt_Matrix44 x = AxisAngle({1, 0, 0}, a.x), y = AxisAngle({0, 1, 0}, -a.y), z = AxisAngle({0, 0, 1}, a.z);
  const MTH_tt_Matrix44* f[3];
  switch (order) {
    case 1:
      f[0] = &x, f[1] = &y, f[2] = &z;
      break;
    case 2:
      f[0] = &y, f[1] = &z, f[2] = &x;
      break;
    case 3:
      f[0] = &z, f[1] = &x, f[2] = &y;
      break;
    case 4:
      f[0] = &z, f[1] = &y, f[2] = &x;
      break;
    case 5:
      f[0] = &x, f[1] = &z, f[2] = &y;
      break;
    default:
      f[0] = &y, f[1] = &x, f[2] = &z;
      break;
  }
  return Product(Product(*f[0], *f[1]), *f[2]);
}

// Several components exceed pi/2, such as 1.9 in x and 2.9 in z, so in some orders the middle
// angle leaves the asin range.
const MTH_tt_Vector3 kEulerSamples[] = {
    {0.3f, -0.4f, 1.2f}, {-2.5f, 1.1f, -0.7f}, {1.9f, -1.4f, 2.9f}, {0.01f, 0.02f, -3.0f}, {-0.9f, 0.6f, 0.05f}};

TEST_F(Rotations, EulerAnglesRoundTripInEveryOrder) {
  for (u16 order = 1; order <= 6; ++order) {
    for (const MTH_tt_Vector3& angles : kEulerSamples) {
      SCOPED_TRACE(testing::Message() << "order " << order << " angles " << angles.x << " " << angles.y << " "
                                      << angles.z);
      MTH_tt_Matrix44 m = Marked44();
      MTH_Matrix44MakeRotAngles(&m, &angles, order);
      EXPECT_TRUE(Near33(m, EulerProduct(order, angles), 2e-6));
      EXPECT_EQ(m.m30, 130.0f) << "translation kept";
      EXPECT_EQ(m.m23, 0.0f);
      EXPECT_EQ(m.m33, 1.0f);
      // Where a middle angle lies beyond pi/2 the extraction returns another
      // triple of the same rotation: rebuilding it gives the matrix back.
      MTH_tt_Vector3 back = {9, 9, 9};
      // Extraction must use the order the matrix was built with; the same angles mean another
      // rotation in another order.
      MTH_Matrix44ComputeRotAngles(&m, &back, order);
      MTH_tt_Matrix44 rebuilt = Identity44();
      MTH_Matrix44MakeRotAngles(&rebuilt, &back, order);
      EXPECT_TRUE(Near33(rebuilt, m, 5e-6));
    }
  }
  // Angles within the asin range come back themselves.
  const MTH_tt_Vector3 small = {0.3f, -0.4f, 0.5f};
  // All three angles are below pi/2 in magnitude, whichever of them is the middle one, so the
  // triple itself can be compared.
  for (u16 order = 1; order <= 6; ++order) {
    MTH_tt_Matrix44 m = Identity44();
    MTH_Matrix44MakeRotAngles(&m, &small, order);
    MTH_tt_Vector3 back;
    MTH_Matrix44ComputeRotAngles(&m, &back, order);
    EXPECT_TRUE(NearV3(back, small, 2e-6)) << "order " << order;
  }
}

// With the middle angle at +-pi/2 the outer two turn about the same line, and only their sum or
// difference is fixed. The extracted triple may differ from the input, so the rebuilt matrix is
// compared. The middle angle is y for orders 1 and 4, z for 2 and 5, and x for 3 and 6.
TEST_F(Rotations, EulerGimbalBranchesRebuildTheMatrix) {
  // The middle angle of each order at +-pi/2.
  const struct {
    u16 order;
    MTH_tt_Vector3 angles;
  } cases[] = {
      {1, {0.4f, MTH_kf32_HalfPi, 0.3f}},   {1, {0.4f, -MTH_kf32_HalfPi, 0.3f}},  {2, {0.5f, -0.2f, MTH_kf32_HalfPi}},
      {2, {0.5f, -0.2f, -MTH_kf32_HalfPi}}, {3, {MTH_kf32_HalfPi, 0.7f, 0.1f}},   {3, {-MTH_kf32_HalfPi, 0.7f, 0.1f}},
      {4, {0.3f, MTH_kf32_HalfPi, -0.6f}},  {4, {0.3f, -MTH_kf32_HalfPi, -0.6f}}, {5, {0.2f, 0.9f, MTH_kf32_HalfPi}},
      {5, {0.2f, 0.9f, -MTH_kf32_HalfPi}},  {6, {MTH_kf32_HalfPi, 1.0f, 0.4f}},   {6, {-MTH_kf32_HalfPi, 1.0f, 0.4f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "order " << c.order << " angles " << c.angles.x << " " << c.angles.y << " "
                                    << c.angles.z);
    MTH_tt_Matrix44 m = Identity44();
    MTH_Matrix44MakeRotAngles(&m, &c.angles, c.order);
    MTH_tt_Vector3 back;
    MTH_Matrix44ComputeRotAngles(&m, &back, c.order);
    MTH_tt_Matrix44 rebuilt = Identity44();
    MTH_Matrix44MakeRotAngles(&rebuilt, &back, c.order);
    EXPECT_TRUE(Near33(rebuilt, m, 2e-6));
  }
}

// Order 0 lets the builder choose from the angles: order 1 when y is near pi/2, order 2 when z is,
// and otherwise order 6. The matrices must be identical, since it is the same computation.
TEST_F(Rotations, EulerBuilderSpecialCodes) {
  const MTH_tt_Vector3 nearYLock = {0.3f, MTH_kf32_HalfPi, 0.2f}, nearZLock = {0.3f, 0.1f, MTH_kf32_HalfPi},
                       plain = {0.3f, 0.1f, 0.2f};
  const struct {
    MTH_tt_Vector3 angles;
    u16 order;
  } automatic[] = {{nearYLock, 1}, {nearZLock, 2}, {plain, 6}};
  for (const auto& c : automatic) {
    MTH_tt_Matrix44 a = Identity44(), b = Identity44();
    MTH_Matrix44MakeRotAngles(&a, &c.angles, 0);
    MTH_Matrix44MakeRotAngles(&b, &c.angles, c.order);
    EXPECT_TRUE(Same44(a, b)) << "automatic order " << c.order;
  }
  // An angle within 1e-7 of zero is exactly zero.
  const MTH_tt_Vector3 tiny = {1e-8f, 0.5f, -1e-8f}, zero = {0, 0.5f, 0};
  MTH_tt_Matrix44 a = Identity44(), b = Identity44();
  MTH_Matrix44MakeRotAngles(&a, &tiny, 4);
  MTH_Matrix44MakeRotAngles(&b, &zero, 4);
  EXPECT_TRUE(Same44(a, b));
  // A code above 6 writes only column 3; extraction with it writes nothing.
  MTH_tt_Matrix44 m = Marked44();
  MTH_Matrix44MakeRotAngles(&m, &plain, 7);
  MTH_tt_Matrix44 expected = Marked44();
  MTH_Matrix44SetExtra(&expected);
  EXPECT_TRUE(Same44(m, expected));
  MTH_tt_Vector3 untouched = {9, 9, 9};
  MTH_Matrix44ComputeRotAngles(&m, &untouched, 7);
  EXPECT_TRUE(mathtest::SameV3(untouched, {9, 9, 9}));
}

TEST_F(Rotations, IndependantAngleChoosesTheOrderAwayFromGimbalLock) {
  const MTH_tt_Vector3 plain = {0.3f, 0.2f, 0.1f};
  MTH_tt_Matrix44 easy = Identity44();
  MTH_Matrix44MakeRotAngles(&easy, &plain, 1);
  // A matrix with m02 = m20 = m10 = m21 = m12 = +-1 in turn is hard to build;
  // a rotation by pi/2 about Y gives |m02| = |m20| = 1, about Z |m01| = |m10|
  // = 1 and about X |m12| = |m21| = 1.
  const MTH_tt_Matrix44 aboutY = AxisAngle({0, 1, 0}, MTH_kf32_HalfPi);
  const MTH_tt_Matrix44 aboutZ = AxisAngle({0, 0, 1}, MTH_kf32_HalfPi);
  const MTH_tt_Matrix44 aboutX = AxisAngle({1, 0, 0}, MTH_kf32_HalfPi);
  const struct {
    // A reference, so the matrices named in the table must outlive it.
    const MTH_tt_Matrix44& m;
    u8 kind;
    u32 flag;
    u8 order;
  } cases[] = {
      {easy, 1, 0, 1}, {aboutY, 1, 0, 5}, {easy, 1, 1, 4}, {aboutY, 1, 1, 2}, {easy, 2, 0, 2}, {aboutZ, 2, 0, 6},
      {easy, 2, 1, 3}, {aboutX, 2, 1, 5}, {easy, 3, 0, 3}, {aboutX, 3, 0, 4}, {easy, 3, 1, 6}, {aboutX, 3, 1, 1},
  };
  // Kind 1, 2 or 3 picks x, y or z, and the flag puts that axis first (0) or last (1) in the
  // product. Each pair of rows shows the preferred order and its replacement at gimbal lock. Order
  // 1 (X, Y, Z) has y in the middle and locks for aboutY, so order 5 (X, Z, Y) takes over: x stays
  // first, and the middle axis changes.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " flag " << c.flag);
    // Different starting values, so the two triples can match only if both calls write them.
    MTH_tt_Vector3 angles = {9, 9, 9}, expected = {8, 8, 8};
    u8 order = 0;
    MTH_Matrix44IndependantAngle(&angles, &c.m, c.kind, c.flag, &order);
    EXPECT_EQ(order, c.order);
    MTH_Matrix44ComputeRotAngles(&c.m, &expected, c.order);
    EXPECT_TRUE(mathtest::SameV3(angles, expected));
    MTH_Matrix44IndependantAngle(&angles, &c.m, c.kind, c.flag, nullptr);  // a null order is allowed
  }
  MTH_tt_Vector3 angles = {9, 9, 9};
  u8 order = 77;
  MTH_Matrix44IndependantAngle(&angles, &easy, 4, 0, &order);
  EXPECT_EQ(order, 77) << "an unknown axis kind does nothing";
  EXPECT_TRUE(mathtest::SameV3(angles, {9, 9, 9}));
}

TEST_F(Rotations, BlendOfTwoRotations) {
  const MTH_tt_Matrix44 a = mathtest::RotationZ(0.2f), b = mathtest::RotationZ(1.4f);
  MTH_tt_Matrix44 out = Marked44();
  // The angle moves evenly with t: 0.2 + 0.25 x 1.2 = 0.5.
  MTH_Matrix44Blend(&out, &a, &b, 0.25f);
  EXPECT_TRUE(mathtest::Near44(out, mathtest::RotationZ(0.5f), 1e-6)) << "translation 0, column 3 set";
  MTH_Matrix44Blend(&out, &a, &b, 0.0f);
  EXPECT_TRUE(Near33(out, a, 1e-6));
  MTH_Matrix44Blend(&out, &a, &b, 1.0f);
  EXPECT_TRUE(Near33(out, b, 1e-6));
}

TEST_F(Rotations, ReflectionAndProjections) {
  MTH_tt_Matrix44 m;
  MTH_Matrix44Reflect(&m, {0, 1, 0, -2});  // the plane y = 2
  MTH_tt_Vector3 p = {1, 5, 3};
  // The plane is given as normal and offset, y - 2 = 0. The point lies 3 above it and lands 3
  // below, at y = -1.
  MTH_Matrix44Vertex3TransformEqual(&p, &m);
  EXPECT_TRUE(mathtest::SameV3(p, {1, -1, 3}));
  EXPECT_EQ(m.m33, 1.0f);

  MTH_Matrix44PerspectiveFovLH(&m, MTH_kf32_HalfPi, 2.0f, 1.0f, 101.0f);
  MTH_tt_Matrix44 expected = {};
  // The vertical scale is 1 / tan(pi/4) = 1, halved in x by the aspect ratio 2. Depth uses far /
  // (far - near) = 101 / 100 and -near times that, which maps near to 0 and far to 1. m23 = 1 with
  // m33 = 0 makes w the view depth.
  expected.m00 = 0.5f, expected.m11 = 1.0f, expected.m22 = 1.01f, expected.m23 = 1, expected.m32 = -1.01f;
  EXPECT_TRUE(mathtest::Near44(m, expected, 1e-7));
  EXPECT_EQ(m.m33, 0.0f);

  MTH_Matrix44OrthoOffCenterLH(&m, 0, 4, 1, 3, 2, 6);
  expected = {};
  // Scales are 2/4, 2/2 and 1/4 for the ranges 0..4, 1..3 and 2..6. The offsets bring x and y to
  // -1..1 and depth to 0..1: for z = 2, 2 x 0.25 - 0.5 = 0.
  expected.m00 = 0.5f, expected.m11 = 1, expected.m22 = 0.25f, expected.m30 = -1, expected.m31 = -2,
  expected.m32 = -0.5f, expected.m33 = 1;
  EXPECT_TRUE(Same44(m, expected));
}

}  // namespace
