// Quaternions: the stored compressed forms bit for bit, matrix conversions,
// blending and Euler angles.

#include <cstring>
#include <random>

#include "math_test_support.h"

namespace {

using mathtest::Bits;
using mathtest::Identity44;
using mathtest::MathTest;
using mathtest::Near33;

class Quaternions : public MathTest {};

// Bound of a stored component. The largest one is dropped, and two squares of a unit quaternion
// add up to at most 1, so none of the other three can exceed 1/sqrt(2) in magnitude.
constexpr f32 kK = MTH_kf32_InvSqrt2;

// (0.1, -0.5, 0.3, -0.8) normalised in f32: w has the largest magnitude and is
// negative.
const MTH_tt_Quaternion kSample = {0.10050377994775772f, -0.502518892288208f, 0.30151134729385376f,
                                   -0.8040302395820618f};

// Joins the two words, high word first, and returns the 20-bit code of stored component i: shifts
// 40, 20 and 0 for i = 0, 1, 2. The middle code straddles the words, 8 bits in the first and 12 in
// the second, so it cannot be read from one word alone. i must stay in 0..2.
u32 Word64Code(const MTH_tt_Quaternion64& p, int i) {
  const u64 v = static_cast<u64>(p.au32_Words[0]) << 32 | p.au32_Words[1];
  return static_cast<u32>(v >> (40 - 20 * i)) & 0xFFFFF;
}

// Compares the encoders' output with literal words, since data already stored in these forms must
// keep decoding to the same rotations. The first table fixes the codes and the sign rule, the
// second the choice of the dropped component and the places of its index bits.
TEST_F(Quaternions, CompressedWordsAreBitExact) {
  const struct {
    const char* what;
    MTH_tt_Quaternion q;
    u32 w64[2];
    u16 w48[3];
    u32 w32;
  } cases[] = {
      {"identity: w dropped, zeros at the code of 0",
       {0, 0, 0, 1},
       {3u << 30 | 524287u << 8 | 524287u >> 12, (524287u & 0xFFF) << 20 | 524287u},
       {0x8000 | 16383, 0x8000 | 16383, 16383},
       3u << 30 | 512u << 20 | 512u << 10 | 512u},
      {"|x| = |w|: the tie goes to w, +K at the top code",
       {kK, 0, 0, kK},
       {3u << 30 | 1048575u << 8 | 524287u >> 12, (524287u & 0xFFF) << 20 | 524287u},
       {0x8000 | 32767, 0x8000 | 16383, 16383},
       3u << 30 | 1023u << 20 | 512u << 10 | 512u},
      {"negative w: the others are negated", kSample, {0xc6dce9da, 0xf72496bb}, {0xb6e7, 0xed7b, 0x24b6}, 0xdb7db126},
      {"x dropped (index 0)",
       {-0.9f, 0.3f, 0.2f, 0.1f},
       {0, 0},  // checked through the index only
       {0, 0, 0},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MTH_tt_Quaternion64 q64;
    MTH_tt_Quaternion48 q48;
    MTH_tt_Quaternion32 q32;
    MTH_QuaternionCompress64(&q64, &c.q);
    MTH_QuaternionCompress48(&q48, &c.q);
    MTH_QuaternionCompress32(&q32, &c.q);
    // A zero first word marks the row whose codes are not listed. Zero cannot be a real
    // expectation in the other rows, because they all drop w and so carry index 3 in the top two
    // bits.
    if (c.w64[0] == 0) {
      EXPECT_EQ(q64.au32_Words[0] >> 30, 0u);
      EXPECT_EQ(q48.au16_Words[0] >> 15 | (q48.au16_Words[1] >> 15) << 1, 0);
      EXPECT_EQ(q32.u32_Word >> 30, 0u);
      // -x is dropped: y, z, w are stored negated.
      EXPECT_LT(Word64Code(q64, 0), 524287u);
      continue;
    }
    EXPECT_EQ(q64.au32_Words[0], c.w64[0]);
    EXPECT_EQ(q64.au32_Words[1], c.w64[1]);
    EXPECT_EQ(q48.au16_Words[0], c.w48[0]);
    EXPECT_EQ(q48.au16_Words[1], c.w48[1]);
    EXPECT_EQ(q48.au16_Words[2], c.w48[2]);
    EXPECT_EQ(q32.u32_Word, c.w32);
  }
  // The dropped index for each component, and the 48-bit index bits.
  const struct {
    MTH_tt_Quaternion q;
    u32 index;
  } drops[] = {{{0.9f, 0.1f, 0.1f, 0.1f}, 0},
               {{0.1f, -0.9f, 0.1f, 0.1f}, 1},
               {{0.1f, 0.1f, 0.9f, 0.1f}, 2},
               {{0.5f, 0.5f, 0.5f, 0.5f}, 3},
               {{0.5f, 0.5f, 0.5f, -0.5f}, 3}};
  for (const auto& d : drops) {
    MTH_tt_Quaternion64 q64;
    MTH_tt_Quaternion48 q48;
    MTH_tt_Quaternion32 q32;
    MTH_QuaternionCompress64(&q64, &d.q);
    MTH_QuaternionCompress48(&q48, &d.q);
    MTH_QuaternionCompress32(&q32, &d.q);
    EXPECT_EQ(q64.au32_Words[0] >> 30, d.index);
    // Two index bits and three 20-bit codes fill 62 of the 64 bits; the two bits below the index
    // stay clear.
    EXPECT_EQ((q64.au32_Words[0] >> 28) & 3u, 0u);
    // The 48-bit form splits the index: its low bit is the top bit of word 0 and its high bit the
    // top bit of word 1. Index 1 therefore sets only word 0's top bit and index 2 only word 1's.
    // Word 2 keeps its top bit clear.
    EXPECT_EQ(static_cast<u32>(q48.au16_Words[0] >> 15 | (q48.au16_Words[1] >> 15) << 1), d.index);
    EXPECT_EQ(q48.au16_Words[2] >> 15, 0);
    EXPECT_EQ(q32.u32_Word >> 30, d.index);
  }
  // A null destination is allowed for the 48- and 32-bit encoders.
  MTH_QuaternionCompress48(nullptr, &kSample);
  MTH_QuaternionCompress32(nullptr, &kSample);
}

// Decodes fixed words instead of encoder output, so an error made the same way in both directions
// cannot cancel out.
TEST_F(Quaternions, DecodedValuesAreBitExact) {
  // Identity: the stored zeros decode to the value of the code of 0.
  MTH_tt_Quaternion q;
  const MTH_tt_Quaternion64 id64 = {{3u << 30 | 524287u << 8 | 524287u >> 12, (524287u & 0xFFF) << 20 | 524287u}};
  MTH_QuaternionUncompress64(&q, &id64);
  // The 20-bit codes run from -K at 0 to +K at 1048575, an odd number of steps, so no code falls
  // exactly on 0. Code 524287 lies half a step below it: -K/1048575 is about -6.7e-7, and f32
  // rounding makes that -6.56e-7.
  EXPECT_EQ(q.x, -6.556510925292969e-7f);
  EXPECT_EQ(q.z, -6.556510925292969e-7f);
  EXPECT_EQ(q.w, 1.0f);
  const MTH_tt_Quaternion48 id48 = {{0x8000 | 16383, 0x8000 | 16383, 16383}};
  MTH_QuaternionUncompress48(&q, &id48);
  // The same half step for 15-bit codes: -K/32767 is about -2.158e-5.
  EXPECT_EQ(q.y, -2.1576881408691406e-5f);
  EXPECT_LE(q.w, 1.0f);
  // Together with the line before, this lets the rebuilt w be 1 or the one f32 value just below
  // it.
  EXPECT_GT(q.w, 0.9999999f);
  const MTH_tt_Quaternion32 id32 = {3u << 30 | 512u << 20 | 512u << 10 | 512u};
  MTH_QuaternionUncompress32(&q, &id32);
  // The 10-bit codes are centred on 512, so zero survives exactly, here as +0 with all bits clear.
  EXPECT_EQ(Bits(q.x), 0u);
  EXPECT_EQ(q.w, 1.0f);
  const MTH_tt_Quaternion32 top = {3u << 30 | 1023u << 20 | 512u << 10 | 512u};
  MTH_QuaternionUncompress32(&q, &top);
  // The price of an exact zero is that the top code falls short of K: (1023 - 512) / 512 x K =
  // 0.70573, not 0.70711.
  EXPECT_EQ(q.x, 0.7057257294654846f);

  // The sample (its negation is stored: w is rebuilt positive).
  const struct {
    const char* what;
    MTH_tt_Quaternion expected;
  } forms[] = {
      {"64", {-0.10050308704376221f, 0.5025184750556946f, -0.3015107214450836f, 0.8040308356285095f}},
      {"48", {-0.10049736499786377f, 0.5025297999382019f, -0.30149200558662415f, 0.804031491279602f}},
      {"32", {-0.1008179783821106f, 0.5027087330818176f, -0.3010728061199188f, 0.8040366172790527f}},
  };
  const MTH_tt_Quaternion64 s64 = {{0xc6dce9da, 0xf72496bb}};
  const MTH_tt_Quaternion48 s48 = {{0xb6e7, 0xed7b, 0x24b6}};
  const MTH_tt_Quaternion32 s32 = {0xdb7db126};
  MTH_tt_Quaternion decoded[3];
  MTH_QuaternionUncompress64(&decoded[0], &s64);
  MTH_QuaternionUncompress48(&decoded[1], &s48);
  MTH_QuaternionUncompress32(&decoded[2], &s32);
  // All four components are compared by bits. For example, x in the 32-bit word has code 439, and
  // (439 - 512) / 512 x K = -0.10082, the negated x of kSample.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(forms[i].what);
    EXPECT_EQ(Bits(decoded[i].x), Bits(forms[i].expected.x));
    EXPECT_EQ(Bits(decoded[i].y), Bits(forms[i].expected.y));
    EXPECT_EQ(Bits(decoded[i].z), Bits(forms[i].expected.z));
    EXPECT_EQ(Bits(decoded[i].w), Bits(forms[i].expected.w));
  }
}

// Four independent normal values scaled to length 1 give directions spread evenly over the unit
// sphere, with either sign of w. The division is done in f64 and only the result is rounded to
// f32.
MTH_tt_Quaternion RandomUnit(std::mt19937& rng) {
  std::normal_distribution<f64> n;
  f64 v[4] = {n(rng), n(rng), n(rng), n(rng)};
  const f64 l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
  return {static_cast<f32>(v[0] / l), static_cast<f32>(v[1] / l), static_cast<f32>(v[2] / l),
          static_cast<f32>(v[3] / l)};
}

// The largest component difference of a and b or of a and -b (q and -q are
// the same rotation).
f64 RotationDistance(const MTH_tt_Quaternion& a, const MTH_tt_Quaternion& b) {
  const f64 x[4] = {a.x, a.y, a.z, a.w}, y[4] = {b.x, b.y, b.z, b.w};
  f64 same = 0, opposite = 0;
  for (int i = 0; i < 4; ++i) {
    same = std::max(same, std::fabs(x[i] - y[i]));
    opposite = std::max(opposite, std::fabs(x[i] + y[i]));
  }
  return std::min(same, opposite);
}

TEST_F(Quaternions, CompressedRoundTrips) {
  // The fixed seed fixes the engine's output, but the standard leaves the algorithm of
  // normal_distribution to the library. The limits below must therefore hold for unit quaternions
  // in general, not for one known list.
  std::mt19937 rng(7);
  for (int i = 0; i < 500; ++i) {
    const MTH_tt_Quaternion q = RandomUnit(rng);
    MTH_tt_Quaternion64 q64;
    MTH_tt_Quaternion48 q48;
    MTH_tt_Quaternion32 q32;
    MTH_tt_QuaternionCompressed qu;
    MTH_tt_Quaternion r64, r48, r32, ru;
    MTH_QuaternionCompress64(&q64, &q);
    MTH_QuaternionUncompress64(&r64, &q64);
    MTH_QuaternionCompress48(&q48, &q);
    MTH_QuaternionUncompress48(&r48, &q48);
    MTH_QuaternionCompress32(&q32, &q);
    MTH_QuaternionUncompress32(&r32, &q32);
    MTH_QuaternionCompressUnit(&qu, &q);
    MTH_QuaternionUncompressUnit(&ru, &qu);
    // Each limit is a little over two code steps: 2K/1048575 = 1.35e-6, 2K/32767 = 4.3e-5 and
    // K/512 = 1.4e-3. The margin covers the rebuilt component, which gathers the errors of the
    // three stored ones.
    ASSERT_LT(RotationDistance(q, r64), 3e-6) << i;
    ASSERT_LT(RotationDistance(q, r48), 1e-4) << i;
    ASSERT_LT(RotationDistance(q, r32), 3e-3) << i;
    // w is rebuilt as sqrt(1 - n): near w = 0 a 1/32767 step of the stored
    // components moves it by up to about 0.01.
    ASSERT_LT(RotationDistance(q, ru), 1.5e-2) << i;
    // This form has no index: w is the dropped component even when it is small. Its sign is folded
    // into x, y and z, so the decoder can return the non-negative root.
    EXPECT_GE(ru.w, 0.0f);
  }
}

TEST_F(Quaternions, UnitForm) {
  MTH_tt_QuaternionCompressed packed;
  MTH_QuaternionCompressUnit(&packed, &kSample);
  // w is negative, so x is stored as -0.100504 x 32767 = -3293.2. The expected code matches adding
  // 0.5 and then truncating toward zero: -3292.7 becomes -3292, not the nearest integer -3293.
  EXPECT_EQ(packed.x, -3292);
  EXPECT_EQ(packed.y, 16466);
  EXPECT_EQ(packed.z, -9879);
  MTH_tt_Quaternion q;
  MTH_QuaternionUncompressUnit(&q, &packed);
  EXPECT_EQ(q.x, -0.10046693682670593f);
  EXPECT_EQ(q.y, 0.5025177597999573f);
  EXPECT_EQ(q.z, -0.3014923632144928f);
  // Nothing stores w: it is sqrt(1 - x*x - y*y - z*z) of the decoded values, so it carries their
  // rounding errors.
  EXPECT_EQ(q.w, 0.8040426969528198f);
  // (0, 0, 0, -1) is stored as zeros and decodes to the identity.
  const MTH_tt_Quaternion minusIdentity = {0, 0, 0, -1};
  MTH_QuaternionCompressUnit(&packed, &minusIdentity);
  EXPECT_EQ(packed.x, 0);
  EXPECT_EQ(packed.y, 0);
  EXPECT_EQ(packed.z, 0);
  MTH_QuaternionUncompressUnit(&q, &packed);
  EXPECT_EQ(q.w, 1.0f);
  // Components whose squares reach 1 leave w at 0.
  const MTH_tt_QuaternionCompressed full = {32767, 0, 0};
  MTH_QuaternionUncompressUnit(&q, &full);
  EXPECT_EQ(q.x, 1.0f);
  EXPECT_EQ(Bits(q.w), 0u);
}

// The tolerance applies to each component's distance from (0, 0, 0, 1) and is inclusive: 1e-6
// passes with e = 1e-6. |0.99 - 1| = 0.01 passes with 0.011 but not with 0.009. (0, 0, 0, -1) is
// rejected although it is the same rotation.
TEST_F(Quaternions, IdentityTest) {
  const struct {
    MTH_tt_Quaternion q;
    f32 e;
    u32 expected;
  } cases[] = {
      {{0, 0, 0, 1}, 0, 1},          {{-0.0f, 0, -0.0f, 1}, 0, 1}, {{0, 0, 0, -1}, 0.5f, 0},
      {{1e-6f, 0, 0, 1}, 0, 0},      {{1e-6f, 0, 0, 1}, 1e-6f, 1}, {{0, 0, 0, 0.99f}, 0.011f, 1},
      {{0, 0, 0, 0.99f}, 0.009f, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MTH_b_IsQuaternionIdentity(&c.q, c.e), c.expected) << c.q.x << " " << c.q.w << " e " << c.e;
}

TEST_F(Quaternions, MatrixConversions) {
  // A rotation by pi about X (diagonal 1, -1, -1) takes the x branch.
  MTH_tt_Matrix44 m = Identity44();
  // The 3x3 trace is now 1 - 1 - 1 = -1, so w is 0 and cannot serve as the divisor; the largest
  // diagonal element, m00, selects x.
  m.m11 = -1, m.m22 = -1;
  MTH_tt_Quaternion q;
  MTH_Matrix44ToQuaternion(&q, &m);
  EXPECT_EQ(q.x, 1.0f);
  EXPECT_EQ(q.y, 0.0f);
  EXPECT_EQ(q.z, 0.0f);
  EXPECT_EQ(q.w, 0.0f);
  // Every branch: positive trace, then x, y and z largest.
  const struct {
    // The trace is 1 + 2 cos(angle): about 2.5 for 0.7, but -0.98 for 3.0. Angles near pi
    // therefore reach the other branches, and the largest axis component decides which one.
    MTH_tt_Vector3 axis;
    f32 angle;
  } cases[] = {{{0.36f, 0.48f, 0.8f}, 0.7f}, {{1, 0, 0}, 3.0f},           {{0, 1, 0}, 2.9f},
               {{0, 0, 1}, -3.1f},           {{0.6f, 0.0f, -0.8f}, 2.5f}, {{0.0f, 0.8f, 0.6f}, -2.8f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.axis.x << " " << c.axis.y << " " << c.axis.z << " by " << c.angle);
    MTH_tt_Matrix44 r;
    MTH_Matrix44MakeRotAxisAngle(&r, &c.axis, c.angle);
    MTH_Matrix44ToQuaternion(&q, &r);
    // A quaternion holds the sine and cosine of half the angle. The sign the conversion picks is
    // left open, hence the comparison through RotationDistance.
    const f64 s = std::sin(c.angle / 2.0), co = std::cos(c.angle / 2.0);
    const MTH_tt_Quaternion expected = {static_cast<f32>(c.axis.x * s), static_cast<f32>(c.axis.y * s),
                                        static_cast<f32>(c.axis.z * s), static_cast<f32>(co)};
    EXPECT_LT(RotationDistance(q, expected), 2e-6);
    // Marker values in the target expose an element that the conversion fails to write.
    MTH_tt_Matrix44 back = mathtest::Marked44();
    MTH_QuaternionToMatrix44(&back, &q);
    EXPECT_TRUE(mathtest::Near44(back, r, 2e-6)) << "translation 0 and column 3 written";
  }
}

MTH_tt_Quaternion AboutZ(f64 angle) {
  return {0, 0, static_cast<f32>(std::sin(angle / 2)), static_cast<f32>(std::cos(angle / 2))};
}

TEST_F(Quaternions, Blend) {
  const MTH_tt_Quaternion a = AboutZ(0.2), b = AboutZ(1.4);
  MTH_tt_Quaternion out;
  // Equal quaternions, and q with -q, give the first one unchanged.
  const MTH_tt_Quaternion minusA = {-a.x, -a.y, -a.z, -a.w};
  // Includes t outside 0..1. The comparison is by memory, so even a renormalisation that changes
  // the last bit would fail.
  for (f32 t : {-1.0f, 0.0f, 0.3f, 1.0f, 2.5f}) {
    MTH_QuaternionBlend(&out, &a, &a, t);
    EXPECT_EQ(std::memcmp(&out, &a, sizeof a), 0) << t;
    MTH_QuaternionBlend(&out, &a, &minusA, t);
    EXPECT_EQ(std::memcmp(&out, &a, sizeof a), 0) << t;
  }
  // Constant rate along the arc; t is not clamped.
  const struct {
    f32 t;
    // Expected angle is 0.2 + 1.2 t: t = 2 gives 2.6 and t = -0.5 gives -0.4, both beyond the end
    // points.
    f64 angle;
  } cases[] = {{0, 0.2}, {0.25f, 0.5}, {0.5f, 0.8}, {1, 1.4}, {2, 2.6}, {-0.5f, -0.4}};
  for (const auto& c : cases) {
    MTH_QuaternionBlend(&out, &a, &b, c.t);
    EXPECT_LT(RotationDistance(out, AboutZ(c.angle)), 1e-6) << c.t;
  }
  // The shorter arc: blending toward -b is the same as toward b.
  const MTH_tt_Quaternion minusB = {-b.x, -b.y, -b.z, -b.w};
  MTH_QuaternionBlend(&out, &a, &minusB, 0.5f);
  EXPECT_LT(RotationDistance(out, AboutZ(0.8)), 1e-6);
  MTH_tt_Matrix44 m = mathtest::Marked44();
  // The overload with a matrix target gives the same blend as a rotation matrix and overwrites the
  // marker values.
  MTH_QuaternionBlend(&m, &a, &b, 0.5f);
  EXPECT_TRUE(mathtest::Near44(m, mathtest::RotationZ(0.8f), 1e-6));
  // Slerp with t = 0 and a non-zero angle returns q1 normalised; a zero
  // angle copies q1.
  const MTH_tt_Quaternion longQ = {0, 0, 0, 2};
  // The last two arguments are the angle between the quaternions and the reciprocal of its sine,
  // both worked out by the caller. A length of 2 makes it visible whether the result was
  // normalised.
  MTH_QuaternionSlerp(&out, 0.0f, &longQ, &b, 0.6f, 1.0f / std::sin(0.6f));
  EXPECT_EQ(out.w, 1.0f);
  MTH_QuaternionSlerp(&out, 0.7f, &longQ, &b, 0.0f, 0.0f);
  EXPECT_EQ(out.w, 2.0f);
}

TEST_F(Quaternions, EulerAnglesOfOrderFour) {
  std::mt19937 rng(3);
  // The first two samples are quarter turns about Y, where the order-4 angles lock; random samples
  // would hardly ever hit that case.
  std::vector<MTH_tt_Quaternion> samples = {{0, -kK, 0, kK}, {0, kK, 0, kK}, {0, 0, 0, 1}};
  for (int i = 0; i < 200; ++i) samples.push_back(RandomUnit(rng));
  for (const MTH_tt_Quaternion& q : samples) {
    SCOPED_TRACE(testing::Message() << q.x << " " << q.y << " " << q.z << " " << q.w);
    MTH_tt_Vector3 angles;
    MTH_QuaternionToEuler(q, angles);
    for (f32 a : {angles.x, angles.y, angles.z}) {
      EXPECT_GE(a, -MTH_kf32_Pi);
      EXPECT_LE(a, MTH_kf32_Pi);
    }
    MTH_tt_Matrix44 fromAngles = Identity44(), fromQuaternion;
    MTH_Matrix44MakeRotAngles(&fromAngles, &angles, 4);
    MTH_QuaternionToMatrix44(&fromQuaternion, &q);
    // Rotations are compared and not angles, because different angle triples can describe the same
    // rotation.
    EXPECT_TRUE(Near33(fromAngles, fromQuaternion, 2e-3));
  }
  // Y'(pi/2) takes the gimbal branch: ax = az = 0, ay near pi/2.
  MTH_tt_Vector3 angles;
  // This quaternion turns by -pi/2 about Y, yet the expected angle is +pi/2: the Euler convention
  // used here applies the y angle negated.
  MTH_QuaternionToEuler({0, -kK, 0, kK}, angles);
  EXPECT_EQ(angles.x, 0.0f);
  EXPECT_EQ(angles.z, 0.0f);
  EXPECT_NEAR(angles.y, M_PI / 2, 0.001);
  // A quaternion a rounding step longer than unit still gives numbers.
  MTH_QuaternionToEuler({0, 0.70710683f, 0, 0.70710683f}, angles);
  // Twice 0.70710683 squared is slightly above 1, and asin of such a value is NaN unless it is
  // limited first.
  EXPECT_FALSE(std::isnan(angles.y));
  EXPECT_NEAR(angles.y, -M_PI / 2, 1e-3);
}

}  // namespace
