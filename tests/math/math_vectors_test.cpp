// Vector operations, the stored vector forms, bit-pattern tests and the
// scalar helpers.

#include <limits>

#include "math_test_support.h"

namespace {

using mathtest::Bits;
using mathtest::MathTest;
using mathtest::NearV3;
using mathtest::SameV3;

class Vectors : public MathTest {};

constexpr f32 kNaN = std::numeric_limits<f32>::quiet_NaN();
constexpr f32 kInf = std::numeric_limits<f32>::infinity();

TEST_F(Vectors, Vector48IsBitExact) {
  // Each component is stored as trunc(c * 32767 + 0.5). For 0.5 that is 16383.5 + 0.5 = 16384, for
  // -0.25 it is -8191.75 + 0.5 = -8191.25, cut to -8191. Nothing is clamped: 1.5 gives 49151,
  // which wraps in 16 bits to 49151 - 65536 = -16385.
  const struct {
    MTH_tt_Vector3 v;
    i16 x, y, z;
  } cases[] = {
      {{1, -1, 0}, 32767, -32766, 0},  // trunc(-32767 + 0.5) rounds toward zero
      {{0.5f, -0.25f, 0.123f}, 16384, -8191, 4030},
      {{-0.0f, 1e-5f, -1e-5f}, 0, 0, 0},
      {{1.5f, 0, 0}, -16385, 0, 0},  // outside [-1, 1] the stored value wraps
  };
  for (const auto& c : cases) {
    MTH_tt_Vector48 p;
    MTH_Vec3Compress48(&p, &c.v);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
    EXPECT_EQ(p.z, c.z);
  }
  const MTH_tt_Vector48 p = {32767, -32766, 4030};
  MTH_tt_Vector3 v;
  // Expanding divides by 32767, so 1 survives the round trip but -1 comes back as -32766 / 32767.
  MTH_Vec3Uncompress48(&v, &p);
  EXPECT_EQ(v.x, 1.0f);
  EXPECT_EQ(v.y, static_cast<f32>(-32766.0 / 32767.0));
  EXPECT_EQ(v.z, static_cast<f32>(4030.0 / 32767.0));
}

TEST_F(Vectors, PackedNormalIsBitExact) {
  // One byte per component, x lowest. The bytes follow trunc(128 + 120 * c) with c clamped to [-1,
  // 1]: 0.3 gives 164, and -0.01 gives 126.8, cut to 126. Expanding is (byte - 128) / 128, so 164
  // returns as 36 / 128 = 0.28125 and 1 only as 120 / 128 = 0.9375.
  const struct {
    MTH_tt_Vector3 v;
    u32 packed;
    MTH_tt_Vector3 expanded;
  } cases[] = {
      {{0, 0, 1}, 128u | 128u << 8 | 248u << 16, {0, 0, 0.9375f}},
      {{0.3f, -0.7f, 2.0f}, 0xf82ca4, {0.28125f, -0.65625f, 0.9375f}},  // 2 packs like 1
      {{-1.5f, 0.999f, -0.01f}, 0x7ef708, {-0.9375f, 0.9296875f, -0.015625f}},
      {{-1, 1, 0}, 8u | 248u << 8 | 128u << 16, {-0.9375f, 0.9375f, 0}},
  };
  for (const auto& c : cases) {
    // All bits start set, so the unused top byte must be cleared by the packing, not just left as
    // it was.
    u32 packed = 0xFFFFFFFF;
    MTH_Vec3CompressNormal(&packed, &c.v);
    EXPECT_EQ(packed, c.packed);
    MTH_tt_Vector3 v;
    MTH_Vec3UncompressNormal(&v, packed);
    EXPECT_TRUE(SameV3(v, c.expanded));
  }
}

TEST_F(Vectors, Vector3Arithmetic) {
  const MTH_tt_Vector3 a = {1, 2, 3}, b = {4, -5, 6};
  MTH_tt_Vector3 out;
  MTH_Vec3Add(&out, &a, &b);
  EXPECT_TRUE(SameV3(out, {5, -3, 9}));
  MTH_Vec3Sub(&out, &a, &b);
  EXPECT_TRUE(SameV3(out, {-3, 7, -3}));
  MTH_Vec3Scale(&out, &a, 0.5f);
  EXPECT_TRUE(SameV3(out, {0.5f, 1, 1.5f}));
  // The factor belongs to the second vector: (1, 2, 3) + 2 * (4, -5, 6) = (9, -8, 15).
  MTH_Vec3AddScale(&out, &a, &b, 2);
  EXPECT_TRUE(SameV3(out, {9, -8, 15}));
  MTH_tt_Vector3 v = a;
  EXPECT_EQ(MTH_Vec3AddScaleEqual(&v, &b, -1), &v);
  EXPECT_TRUE(SameV3(v, {-3, 7, -3}));
  // 1 * 4 - 2 * 5 + 3 * 6 = 12.
  EXPECT_EQ(MTH_VecDotProduct_C(&a, &b), 12.0f);
  EXPECT_EQ(MTH_f32_Vec3Sqr(&a), 14.0f);
  EXPECT_EQ(MTH_VecSqrNorm_C(&b), 77.0f);
  // For x: 2 * 6 - 3 * (-5) = 27. Swapping the operands would flip all three signs.
  MTH_Vec3CrossProduct(&out, &a, &b);
  EXPECT_TRUE(SameV3(out, {27, 6, -13}));
  MTH_tt_Vector3 c = a, d = b;
  MTH_Vec3Exchange(&c, &d);
  EXPECT_TRUE(SameV3(c, b));
  EXPECT_TRUE(SameV3(d, a));

  const MTH_tt_Vector3 zero = {0, 0, 0}, threeFour = {3, 0, 4};
  // A zero vector has no direction; it stays zero rather than turning into NaN through a division
  // by its length.
  EXPECT_EQ(MTH_Vec3Normalize(&out, &zero), &out);
  EXPECT_TRUE(SameV3(out, zero));
  MTH_Vec3Normalize(&out, &threeFour);
  // The length of (3, 0, 4) is exactly 5, which allows a bitwise check of the quotients.
  EXPECT_TRUE(SameV3(out, {0.6f, 0, 0.8f}));
  v = threeFour;
  MTH_Vec3NormalizeEqual(&v);
  EXPECT_TRUE(SameV3(v, {0.6f, 0, 0.8f}));
}

TEST_F(Vectors, DivisionsTolerateZero) {
  const MTH_tt_Vector3 a = {2, 4, 8};
  MTH_tt_Vector3 out;
  // A zero divisor gives zero components, not infinities.
  MTH_Vec3Div(&out, &a, 0.0f);
  EXPECT_TRUE(SameV3(out, {0, 0, 0}));
  MTH_Vec3Div(&out, &a, 4.0f);
  EXPECT_TRUE(SameV3(out, {0.5f, 1, 2}));
  const MTH_tt_Vector3 byVector = {2, 0, 4};
  // The rule applies to each component by itself: 4 / 0 becomes 0 while its neighbours divide
  // normally, 2 / 2 = 1 and 8 / 4 = 2.
  MTH_Vec3Div(&out, &a, &byVector);
  EXPECT_TRUE(SameV3(out, {1, 0, 2}));
  MTH_tt_Vector3 v = a;
  MTH_Vec3DivEqual(&v, 0.0f);
  EXPECT_TRUE(SameV3(v, {0, 0, 0}));
  v = a;
  MTH_Vec3DivEqual(&v, &byVector);
  EXPECT_TRUE(SameV3(v, {1, 0, 2}));
  // Division through the f32 reciprocal: 3 x f32(1/3) is not 1 in f32 steps
  // but rounds back to 1 here.
  const MTH_tt_Vector3 three = {3, 3, 3};
  MTH_Vec3Div(&out, &three, 3.0f);
  EXPECT_EQ(out.x, 3.0f * (1.0f / 3.0f));

  const MTH_tt_Vector4 a4 = {2, 4, 8, 16}, b4 = {2, 0, 4, 0};
  MTH_tt_Vector4 o4;
  MTH_Vec4Div(&o4, &a4, 0.0f);
  EXPECT_EQ(MTH_b_Vec4Null(&o4), 1u);
  MTH_Vec4Div(&o4, &a4, &b4);
  EXPECT_EQ(o4.x, 1.0f);
  EXPECT_EQ(o4.y, 0.0f);
  EXPECT_EQ(o4.w, 0.0f);
  // The z component was left at 8 / 4 = 2 by the division above, and 2 / 0.5 = 4.
  MTH_Vec4DivEqual(&o4, 0.5f);
  EXPECT_EQ(o4.z, 4.0f);
}

TEST_F(Vectors, EpsilonTests) {
  const MTH_tt_Vector3 a = {0.1f, -0.1f, 0.05f}, b = {0.1f, -0.1f, 0.2f};
  // The bound is inclusive: components of size 0.1 pass an epsilon of the same f32 value. Signs do
  // not matter, as -0.1 shows.
  EXPECT_EQ(MTH_b_Vec3NullEpsilon(&a, 0.1f), 1u);
  EXPECT_EQ(MTH_b_Vec3NullEpsilon(&a, 0.09f), 0u);
  EXPECT_EQ(MTH_b_Vec3EqualEpsilon(&a, &b, 0.15f), 1u);
  EXPECT_EQ(MTH_b_Vec3EqualEpsilon(&a, &b, 0.1f), 0u);
  const MTH_tt_Vector3 nan = {kNaN, 0, 0};
  // A NaN compares false with any bound, so it must not be taken for a null component.
  EXPECT_EQ(MTH_b_Vec3NullEpsilon(&nan, 1.0f), 0u);

  // The bit-pattern tests of the Vector4 forms.
  const struct {
    const char* what;
    MTH_tt_Vector4 v;
    f32 e;
    u32 null, withinE;
  } cases[] = {
      {"-0 counts as null", {-0.0f, 0, 0, 0}, 0.0f, 1, 1},
      {"a negative epsilon never passes", {0, 0, 0, 0}, -0.1f, 1, 0},
      {"within e", {0.25f, -0.25f, 0, 0.1f}, 0.25f, 0, 1},
      {"beyond e", {0.25f, -0.2500001f, 0, 0}, 0.25f, 0, 0},
      {"NaN never passes", {kNaN, 0, 0, 0}, 1e30f, 0, 0},
      {"an infinity passes only an infinite e", {0, -kInf, 0, 0}, kInf, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The two tests are independent: with a negative epsilon a zero vector is null but not within
    // e, and a small vector can be within e without being null.
    EXPECT_EQ(MTH_b_Vec4Null(&c.v), c.null);
    EXPECT_EQ(MTH_b_Vec4NullEpsilon(&c.v, c.e), c.withinE);
  }
  const MTH_tt_Vector4 p = {1, 2, 3, 4}, q = {1, 2, 3, 4.5f}, n = {kNaN, 0, 0, 0}, inf = {kInf, 0, 0, 0};
  EXPECT_EQ(MTH_b_Vec4Equal(&p, &p), 1u);
  EXPECT_EQ(MTH_b_Vec4Equal(&p, &q), 0u);
  // Equality is decided on the difference of the two vectors. NaN - NaN is NaN and so is infinity
  // - infinity, so neither equals itself, although finite vectors do.
  EXPECT_EQ(MTH_b_Vec4Equal(&n, &n), 0u);
  EXPECT_EQ(MTH_b_Vec4Equal(&inf, &inf), 0u) << "infinity minus itself is NaN";
  EXPECT_EQ(MTH_b_Vec4EqualEpsilon(&p, &q, 0.5f), 1u);
  EXPECT_EQ(MTH_b_Vec4EqualEpsilon(&p, &q, 0.4f), 0u);
}

TEST_F(Vectors, Vector4Arithmetic) {
  const MTH_tt_Vector4 a = {1, 2, 3, 4}, b = {0.5f, -1, 0, 8};
  MTH_tt_Vector4 o;
  MTH_Vec4Set(&o, 9, 8, 7, 6);
  EXPECT_EQ(o.w, 6.0f);
  MTH_Vec4SetNull(&o);
  EXPECT_EQ(MTH_b_Vec4Null(&o), 1u);
  MTH_Vec4Copy(&o, &a);
  EXPECT_EQ(MTH_b_Vec4Equal(&o, &a), 1u);
  // Pairs each three-operand function with its in-place form, which must give the same result when
  // the first operand is overwritten.
  const struct {
    const char* what;
    void (*f)(MTH_tt_Vector4*, const MTH_tt_Vector4*, const MTH_tt_Vector4*);
    void (*equal)(MTH_tt_Vector4*, const MTH_tt_Vector4*);
    MTH_tt_Vector4 expected;
  } pairs[] = {
      {"add", MTH_Vec4Add, MTH_Vec4AddEqual, {1.5f, 1, 3, 12}},
      {"sub", MTH_Vec4Sub, MTH_Vec4SubEqual, {0.5f, 3, 3, -4}},
      {"mul", MTH_Vec4Mul, MTH_Vec4MulEqual, {0.5f, -2, 0, 32}},
  };
  for (const auto& c : pairs) {
    SCOPED_TRACE(c.what);
    c.f(&o, &a, &b);
    EXPECT_EQ(MTH_b_Vec4Equal(&o, &c.expected), 1u);
    MTH_tt_Vector4 v = a;
    c.equal(&v, &b);
    EXPECT_EQ(MTH_b_Vec4Equal(&v, &c.expected), 1u);
  }
  MTH_Vec4Scale(&o, &a, 2);
  EXPECT_EQ(o.w, 8.0f);
  MTH_Vec4ScaleEqual(&o, 0.5f);
  EXPECT_EQ(o.w, 4.0f);
  // For w: 4 + 2 * 8 = 20.
  MTH_Vec4AddScale(&o, &a, &b, 2);
  EXPECT_EQ(o.w, 20.0f);
  MTH_tt_Vector4 v = a;
  MTH_Vec4AddScaleEqual(&v, &b, -1);
  EXPECT_EQ(v.y, 3.0f);
  // Halfway between a and b: x is (1 + 0.5) / 2 = 0.75 and w is (4 + 8) / 2 = 6.
  MTH_Vec4Lerp(&o, &a, &b, 0.5f);
  EXPECT_EQ(o.x, 0.75f);
  EXPECT_EQ(o.w, 6.0f);
  // Negation is -0 - c: +0 becomes -0.
  const MTH_tt_Vector4 zeros = {0, -0.0f, 1, -2};
  MTH_Vec4Neg(&o, &zeros);
  // Only the bits can show this, since -0 == +0 holds for floats. For y the sum is -0 - (-0) = +0.
  EXPECT_EQ(Bits(o.x), 0x80000000u);
  EXPECT_EQ(Bits(o.y), 0u);
  EXPECT_EQ(o.z, -1.0f);
  MTH_Vec4NegEqual(&o);
  EXPECT_EQ(o.w, -2.0f);
}

TEST_F(Vectors, AnglesBetweenVectors) {
  const MTH_tt_Vector3 x = {2, 0, 0}, y = {0, 3, 0}, minusX = {-1, 0, 0}, zero = {0, 0, 0}, up = {0, 0, 1},
                       down = {0, 0, -1}, diagonal = {1, 1, 0};
  // The reference vector only decides the sign: the angle is negative where it points against a x
  // b, and without one it stays positive. A zero vector has cosine 0 here, and so a quarter turn.
  const struct {
    const char* what;
    MTH_tt_Vector3 a, b;
    const MTH_tt_Vector3* ref;
    f32 angle;
  } cases[] = {
      {"equal", x, x, &up, 0.0f},
      {"opposite", x, minusX, nullptr, MTH_kf32_Pi},
      {"quarter, ref along a x b", x, y, &up, MTH_kf32_HalfPi},
      {"quarter, ref against a x b", x, y, &down, -MTH_kf32_HalfPi},
      {"quarter, no ref", x, y, nullptr, MTH_kf32_HalfPi},
      {"eighth", x, diagonal, &down, -static_cast<f32>(M_PI / 4)},
      {"a zero vector", zero, x, nullptr, MTH_kf32_HalfPi},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(MTH_f32_Vec3Angle(&c.a, &c.b, c.ref), c.angle, 1e-6);
    // The absolute form takes no reference, so the expected value is the size of the signed angle.
    EXPECT_NEAR(MTH_f32_Vec3AbsAngle(&c.a, &c.b), std::fabs(c.angle), 1e-6);
  }
  EXPECT_EQ(MTH_f32_Vec3Cos(&zero, &x), 0.0f);
  EXPECT_NEAR(MTH_f32_Vec3Cos(&x, &diagonal), std::sqrt(0.5), 1e-7);
  // x cross diagonal points along +Z and the reference along -Z, so the sine of 45 degrees turns
  // negative.
  EXPECT_NEAR(MTH_f32_Vec3Sin(&x, &diagonal, &down), -std::sqrt(0.5), 1e-7);
  EXPECT_EQ(MTH_f32_Vec3Sin(&x, &minusX, nullptr), 0.0f);
}

TEST_F(Vectors, RotationsAboutAnAxis) {
  const MTH_tt_Vector3 x = {1, 0, 0}, z = {0, 0, 1};
  MTH_tt_Vector3 out, opt;
  // A positive quarter turn about Z takes X to -Y, whereas QuarterZ-style matrices take X to +Y.
  // Mixing the two means negating the angle.
  MTH_Vec3Rotate(&out, &x, MTH_kf32_HalfPi, &z);
  EXPECT_TRUE(NearV3(out, {0, -1, 0}, 1e-7)) << "the opposite sense of the rotation matrices";
  MTH_Vec3OptRotate(&opt, &x, MTH_kf32_HalfPi, &z);
  EXPECT_TRUE(NearV3(opt, {0, -1, 0}, 1e-7)) << "pi/2 is a table entry";
  // Any axis, not unit length: the part along the axis and the length stay.
  const MTH_tt_Vector3 axis = {1, 2, 2}, v = {0.3f, -1, 4};
  for (f32 angle : {0.3f, -2.0f, 5.5f}) {
    MTH_Vec3Rotate(&out, &v, angle, &axis);
    MTH_Vec3OptRotate(&opt, &v, angle, &axis);
    // A turn about the axis cannot change the dot product with it, nor the squared length, so both
    // hold without knowing the result itself.
    EXPECT_NEAR(MTH_VecDotProduct_C(&out, &axis), MTH_VecDotProduct_C(&v, &axis), 1e-5);
    EXPECT_NEAR(MTH_f32_Vec3Sqr(&out), MTH_f32_Vec3Sqr(&v), 1e-5);
    // The length of v is about 4.13, rounded up to 4.2, and 2 * pi / 1024 is the angle allowed, so
    // the bound is about 0.026.
    EXPECT_TRUE(NearV3(opt, out, 4.2 * 2 * M_PI / 1024)) << angle;  // |v| times the table error
    // Against the rotation matrix of the opposite angle.
    MTH_tt_Vector3 unit = axis;
    // The matrix builder is given a unit axis, while MTH_Vec3Rotate above took the same axis with
    // length 3.
    MTH_Vec3NormalizeEqual(&unit);
    MTH_tt_Matrix44 m;
    MTH_Matrix44MakeRotAxisAngle(&m, &unit, -angle);
    MTH_tt_Vector3 byMatrix;
    MTH_Matrix44Vec3Transform(&byMatrix, &m, &v);
    EXPECT_TRUE(NearV3(out, byMatrix, 2e-6));
  }
}

TEST_F(Vectors, BlendRotate) {
  // Direction and length are blended separately: the direction turns by t times the angle, the
  // length goes linearly from |a| to |b|. In the first case the length is 3 at 45 degrees, so x
  // and y are 3 * 0.7071 = 2.1213. With a null vector the other one lends its direction: 0.25 * 4
  // = 1 along Y.
  const struct {
    const char* what;
    MTH_tt_Vector3 a, b;
    f32 t;
    MTH_tt_Vector3 expected;
  } cases[] = {
      {"45 degrees, length 3", {2, 0, 0}, {0, 4, 0}, 0.5f, {2.1213203f, 2.1213203f, 0}},
      {"t = 0", {2, 0, 0}, {0, 4, 0}, 0.0f, {2, 0, 0}},
      {"t = 1", {2, 0, 0}, {0, 4, 0}, 1.0f, {0, 4, 0}},
      {"t clamped above", {2, 0, 0}, {0, 4, 0}, 3.0f, {0, 4, 0}},
      {"t clamped below", {2, 0, 0}, {0, 4, 0}, -1.0f, {2, 0, 0}},
      {"opposite along X: turns about Z (a x Y)", {1, 0, 0}, {-1, 0, 0}, 0.5f, {0, 1, 0}},
      {"opposite along Y: turns about a x X = (0, 0, -1)", {0, 1, 0}, {0, -1, 0}, 0.5f, {1, 0, 0}},
      {"same direction", {1, 0, 0}, {3, 0, 0}, 0.5f, {2, 0, 0}},
      {"a null: b with the blended length", {0, 0, 0}, {0, 4, 0}, 0.25f, {0, 1, 0}},
      {"b null: a", {2, 0, 0}, {0, 0, 0}, 0.5f, {1, 0, 0}},
      {"both null", {0, 0, 0}, {0, 0, 0}, 0.5f, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    MTH_tt_Vector3 out;
    MTH_Vec3BlendRotate(&out, &c.a, &c.b, c.t);
    EXPECT_TRUE(NearV3(out, c.expected, 2e-6)) << c.what;
  }
}

TEST_F(Vectors, RoundWithPrecision) {
  MTH_tt_Vector3 v = {1.25f, 1.3f, -1.3f};
  // In steps of 0.5, 1.25 is 2.5 steps and goes to 2, which is 1.0; 1.3 is 2.6 steps and goes to
  // 3, which is 1.5. Negative values mirror this.
  MTH_Vec3RoundWithPrecision(&v, 0.5f);
  EXPECT_TRUE(SameV3(v, {1.0f, 1.5f, -1.5f})) << "an exact half goes toward zero";
  v = {0.2f, -0.26f, 7.0f};
  MTH_Vec3RoundWithPrecision(&v, 0.5f);
  EXPECT_TRUE(SameV3(v, {0.0f, -0.5f, 7.0f}));
  v = {0.049f, 0.051f, -0.149f};
  // 0.1 has no exact f32 form, so multiples of it are compared with a tolerance, unlike those of
  // 0.5.
  MTH_Vec3RoundWithPrecision(&v, 0.1f);
  EXPECT_TRUE(NearV3(v, {0.0f, 0.1f, -0.1f}, 1e-7));
}

TEST_F(Vectors, InCone) {
  const f32 half = static_cast<f32>(M_PI / 6);
  // The axis is not const because the call normalises it; callers that need its length must keep a
  // copy.
  MTH_tt_Vector3 axis = {0, 0, 2}, out;
  const MTH_tt_Vector3 inside = {0.1f, 0, 1};
  // The vector is about 5.7 degrees off the axis and the half angle is 30, so it passes through
  // bit for bit.
  MTH_Vec3InCone(&out, &inside, &axis, half);
  EXPECT_TRUE(SameV3(out, inside));
  EXPECT_TRUE(SameV3(axis, {0, 0, 1})) << "the axis is normalised in place";
  // Outside: turned onto the surface in the plane of v and the axis, same
  // length.
  const MTH_tt_Vector3 outside = {2, 0, 0};
  MTH_Vec3InCone(&out, &outside, &axis, half);
  // The vector starts at 90 degrees from the axis and ends at 30 with its length of 2: (1, 0,
  // 1.732).
  EXPECT_TRUE(NearV3(out, {2 * std::sin(half), 0, 2 * std::cos(half)}, 1e-6));
  const MTH_tt_Vector3 opposite = {0, 0, -3}, zero = {0, 0, 0};
  MTH_Vec3InCone(&out, &opposite, &axis, half);
  EXPECT_TRUE(NearV3(out, {0, 0, 3 * std::cos(half)}, 1e-6));
  MTH_Vec3InCone(&out, &zero, &axis, half);
  EXPECT_TRUE(SameV3(out, {0, 0, 0}));
}

TEST_F(Vectors, Projections) {
  const MTH_tt_Vector3 v = {3, 4, 5}, dir = {0, 2, 0}, normal = {0, 0, 7}, zero = {0, 0, 0};
  MTH_tt_Vector3 out;
  // The length of the direction cancels out: (v . d) / (d . d) = 8 / 4 = 2, and 2 * (0, 2, 0) =
  // (0, 4, 0). A zero direction gives zero.
  MTH_Vec3ProjSegmentOnSegment(&out, &v, &dir);
  EXPECT_TRUE(SameV3(out, {0, 4, 0}));
  MTH_Vec3ProjSegmentOnSegment(&out, &v, &zero);
  EXPECT_TRUE(SameV3(out, {0, 0, 0}));
  // The part along the normal is taken off, whatever the normal's length. With a zero normal there
  // is nothing to take off and v comes back unchanged.
  MTH_Vec3ProjSegmentOnPlan(&out, &v, &normal);
  EXPECT_TRUE(SameV3(out, {3, 4, 0}));
  MTH_Vec3ProjSegmentOnPlan(&out, &v, &zero);
  EXPECT_TRUE(SameV3(out, v));
  const MTH_tt_Vector3 a = {1, 1, 0}, b = {5, 1, 0}, p = {3, 7, 2};
  // p - a = (2, 6, 2) and b - a = (4, 0, 0), so the parameter is 8 / 16 = 0.5 and the point lies
  // midway between a and b.
  MTH_Vec3ProjPointOnLine(&out, &p, &a, &b);
  EXPECT_TRUE(SameV3(out, {3, 1, 0}));
  // With both points equal there is no line, and the result is that point.
  MTH_Vec3ProjPointOnLine(&out, &p, &a, &a);
  EXPECT_TRUE(SameV3(out, a));
}

TEST_F(Vectors, BarycentricCoordinates) {
  const MTH_tt_Vector3 a = {0, 0, 0}, b = {4, 0, 0}, c = {0, 4, 0};
  // The weights belong to a, b and c in that order and add up to 1. For (5, 1, 0) they are 5 / 4 =
  // 1.25 for b, 1 / 4 = 0.25 for c and the rest, -0.5, for a.
  const struct {
    MTH_tt_Vector3 p, weights;
  } cases[] = {
      {{1, 1, 0}, {0.5f, 0.25f, 0.25f}},
      {{1, 1, 9}, {0.5f, 0.25f, 0.25f}},  // the projection into the plane
      {{4, 0, 0}, {0, 1, 0}},
      {{5, 1, 0}, {-0.5f, 1.25f, 0.25f}},  // outside: a negative weight
  };
  for (const auto& k : cases) {
    MTH_tt_Vector3 out;
    MTH_Vec3GetBarycentricCoords(&out, &a, &b, &c, &k.p);
    EXPECT_TRUE(NearV3(out, k.weights, 1e-7));
  }
  const MTH_tt_Vector3 onLine = {8, 0, 0};
  MTH_tt_Vector3 out = {9, 9, 9};
  // The third corner lies on the line through a and b, so the area is 0 and no weights exist.
  // Callers must preset the output if they need to notice this.
  MTH_Vec3GetBarycentricCoords(&out, &a, &b, &onLine, &cases[0].p);
  EXPECT_TRUE(SameV3(out, {9, 9, 9})) << "a degenerate triangle leaves out unchanged";
}

TEST_F(Vectors, ScalarHelpers) {
  const struct {
    f32 a, b, r;
  } modulo[] = {{-1, 4, 3}, {5, 4, 1}, {-4, 4, 4}, {4, 4, 0}, {7.5f, 2, 1.5f}, {-0.5f, 2, 1.5f}};
  // The result is never negative, but a negative exact multiple gives the divisor itself: -4 mod 4
  // is 4, while 4 mod 4 is 0. Code that indexes with the result must allow for that.
  for (const auto& m : modulo) EXPECT_EQ(MTH_f32_PositiveModulo(m.a, m.b), m.r) << m.a << " mod " << m.b;
  const struct {
    f32 x;
    i32 n;
    f32 r;
  } powers[] = {{2, -3, 0.125f},
                {3.7f, 0, 1},
                {0, 0, 1},
                {2, 10, 1024},
                {-2, 3, -8},
                {1.5f, 2, 2.25f},
                {2, std::numeric_limits<i32>::min(), 0},
                {-1, std::numeric_limits<i32>::min(), 1}};
  // A negative exponent gives the reciprocal, 2 ^ -3 = 0.125, and exponent 0 gives 1 even for 0.
  // The smallest i32 has no positive counterpart in i32, yet must work: 2 goes to 0, and -1 gives
  // 1 because the exponent is even.
  for (const auto& p : powers) EXPECT_EQ(MTH_f32_PowInt(p.x, p.n), p.r) << p.x << " ^ " << p.n;
}

}  // namespace
