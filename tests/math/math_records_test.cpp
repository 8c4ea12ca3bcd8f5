// Constant records, the sine and CRC tables, table lookups and the small
// record functions.

#include <cmath>
#include <cstring>
#include <limits>

#include "math_test_support.h"

namespace {

using mathtest::Bits;
using mathtest::MathTest;

class MathRecords : public MathTest {};

// Entries are compared by bits, so the rounding of the angle counts too. Entry 512 is about
// -8.7e-8 and not 0, because f32 pi lies slightly above pi.
TEST_F(MathRecords, SineTableEntriesAreExact) {
  // Entry i = f32(sin(f32(i x f32(2 pi) / 1024))), the sine in double.
  const struct {
    u32 index;
    u32 bits;
  } cases[] = {{0, 0x00000000},   {1, 0x3bc90f88},   {100, 0x3f13682b}, {256, 0x3f800000}, {300, 0x3f76ba07},
               {511, 0x3bc90ef2}, {512, 0xb3bbbd2e}, {700, 0xbf6a09a8}, {768, 0xbf800000}, {1023, 0xbbc90e36}};
  for (const auto& c : cases) EXPECT_EQ(Bits(MTH_gaf32_SinTable[c.index]), c.bits) << "entry " << c.index;
}

// The index is angle / step + 0.5, truncated toward zero and reduced modulo 1024. For -pi/2 that
// is -255.5, then -255, then 769. Angles too large for a 32-bit integer and NaN must give entry 0.
TEST_F(MathRecords, TableLookupIndexRule) {
  const f32 step = MTH_kf32_TwoPi / 1024.0f;
  const struct {
    const char* what;
    f32 angle;
    u32 index;
  } cases[] = {
      {"zero", 0.0f, 0},
      {"one step", step, 1},
      {"half pi", MTH_kf32_HalfPi, 256},
      {"just below two pi wraps to 0", std::nextafter(MTH_kf32_TwoPi, 0.0f), 0},
      {"-pi/2: -256 + 0.5 truncates to -255", -MTH_kf32_HalfPi, 769},
      {"-0.7 steps: adding 0.5 then truncating gives 0", -0.7f * step, 0},
      {"-1.6 steps gives -1", -1.6f * step, 1023},
      {"three turns plus one step", 3.0f * MTH_kf32_TwoPi + step, 1},
      {"out of the 32-bit range", 1e10f, 0},
      {"not a number", std::numeric_limits<f32>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MTH_u32_SinTableIndex(c.angle), c.index);
    EXPECT_EQ(Bits(MTH_f32_OptSin(c.angle)), Bits(MTH_gaf32_SinTable[c.index]));
    // The cosine reads the sine table a quarter turn, 256 entries, further on, with the same wrap.
    // Index 769 thus gives (769 + 256) & 1023 = 1, so the cosine of -pi/2 is entry 1 and not
    // exactly 0.
    EXPECT_EQ(Bits(MTH_f32_OptCos(c.angle)), Bits(MTH_gaf32_SinTable[(c.index + 256) & 1023]));
    f32 cs, sn;
    MTH_OptCosSin(c.angle, &cs, &sn);
    EXPECT_EQ(Bits(cs), Bits(MTH_f32_OptCos(c.angle)));
    EXPECT_EQ(Bits(sn), Bits(MTH_f32_OptSin(c.angle)));
  }
  f32 cs, sn;
  MTH_OptCosSin(0.0f, &cs, &sn);
  EXPECT_EQ(cs, 1.0f);
  EXPECT_EQ(Bits(sn), 0u);
}

TEST_F(MathRecords, TableTrigonometryResolution) {
  // Positive angles round to the nearest entry (within half a step);
  // negative ones add 0.5 and truncate toward zero, which lands between half
  // a step and one and a half steps toward zero.
  for (f32 a = -20.0f; a < 20.0f; a += 0.0137f) {
    // Sine and cosine change by no more than their angle does, so the angle error bounds the value
    // error: half a step is 0.0031 and one and a half steps 0.0092. The last term covers f32
    // rounding.
    const f64 tolerance = (a >= 0 ? 0.5 : 1.5) * (2 * M_PI / 1024) + 1e-6;
    EXPECT_NEAR(MTH_f32_OptSin(a), std::sin(a), tolerance) << a;
    EXPECT_NEAR(MTH_f32_OptCos(a), std::cos(a), tolerance) << a;
  }
}

TEST_F(MathRecords, Crc32TableIsTheReflectedTable) {
  for (u32 i = 0; i < 256; ++i) {
    u32 r = i;
    // One shift for each bit of the index, applying the polynomial when a 1 drops out. Index 128
    // reaches 1 after seven shifts, so its eighth leaves the bare polynomial, as checked below.
    for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    ASSERT_EQ(MTH_gau32_CRC32Table[i], r) << i;
  }
  EXPECT_EQ(MTH_gau32_CRC32Table[0], 0u);
  EXPECT_EQ(MTH_gau32_CRC32Table[128], 0xEDB88320u);
  EXPECT_EQ(MTH_gau32_CRC32Table[1], 0x77073096u);
}

TEST_F(MathRecords, InitWritesTheIdentities) {
  // Bytes of 0xFF make every float a NaN, which compares unequal to everything, so the checks pass
  // only if MTH_Init really writes these records. It also restores them for tests that run later.
  std::memset(static_cast<void*>(&MTH_gt_TrMatrixIdentity), 0xFF, sizeof MTH_gt_TrMatrixIdentity);
  std::memset(static_cast<void*>(&MTH_gt_Matrix33Identity), 0xFF, sizeof MTH_gt_Matrix33Identity);
  MTH_Init();
  const MTH_tt_TrMatrix& t = MTH_gt_TrMatrixIdentity;
  EXPECT_TRUE(mathtest::Same44(t.t_Scaled, mathtest::Identity44()));
  EXPECT_TRUE(mathtest::Same44(t.t_Rotation, mathtest::Identity44()));
  EXPECT_TRUE(mathtest::SameV3(t.t_Translation, {0, 0, 0}));
  EXPECT_EQ(t.u32_Flags, 0u);
  const MTH_tt_Matrix33 i33 = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_EQ(std::memcmp(&MTH_gt_Matrix33Identity, &i33, sizeof i33), 0);
  EXPECT_EQ(MTH_gt_QuaternionIdentity.w, 1.0f);
  EXPECT_EQ(MTH_gt_Vec3BaseK.z, 1.0f);
}

// The result is a sign-bit mask, 0x80000000 for inside and 0 for outside, so a caller must test
// for non-zero and not for 1. A point on the boundary gives a zero difference, 1 + 0.5 - 1.5,
// whose sign bit is clear, and counts as inside.
TEST_F(MathRecords, PointInExpandedBox) {
  const MTH_tt_Vector3 min = {-1, -2, -3}, max = {1, 2, 3};
  const struct {
    const char* what;
    MTH_tt_Vector3 p;
    f32 margin;
    u32 expected;
  } cases[] = {
      {"centre", {0, 0, 0}, 0.0f, 0x80000000u},
      {"on the grown max boundary (zero difference)", {1.5f, 0, 0}, 0.5f, 0x80000000u},
      {"on the grown min boundary", {0, 0, -3.25f}, 0.25f, 0x80000000u},
      {"just outside in y", {0, 2.5f, 0}, 0.25f, 0},
      {"outside below in x", {-1.75f, 0, 0}, 0.5f, 0},
      {"negative margin shrinks the box", {0.9f, 0, 0}, -0.5f, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(MTH_b_PointInExpandedBox(&c.p, c.margin, &min, &max), c.expected) << c.what;
  // (-0 + -0) - (+0) is -0: its sign bit counts as outside.
  const MTH_tt_Vector3 zeroMax = {1, -0.0f, 1}, zeroMin = {-1, -1, -1}, p = {0, 0.0f, 0};
  EXPECT_EQ(MTH_b_PointInExpandedBox(&p, -0.0f, &zeroMin, &zeroMax), 0u);
}

// The centres of the first pair are 5 apart and the radii add up to 5: touching is not overlap.
// Moving x to 2.9 makes the distance about 4.94, which is.
TEST_F(MathRecords, SpheresOverlapIsStrict) {
  const MTH_tt_Vector3 a = {0, 0, 0}, touching = {3, 0, 4}, near = {2.9f, 0, 4};
  EXPECT_EQ(MTH_b_SpheresOverlap(&a, 2.0f, &touching, 3.0f), 0u);
  EXPECT_EQ(MTH_b_SpheresOverlap(&a, 2.0f, &near, 3.0f), 1u);
  EXPECT_EQ(MTH_b_SpheresOverlap(&a, 1.0f, &near, 1.0f), 0u);
}

TEST_F(MathRecords, Vec3AddEqualReturnsItsDestination) {
  MTH_tt_Vector3 v = {1, 2, 3};
  const MTH_tt_Vector3 w = {0.5f, -2, 4};
  // The address is compared, not the value: the call must return its first argument, so that calls
  // can be chained.
  EXPECT_EQ(MTH_Vec3AddEqual(&v, &w), &v);
  EXPECT_TRUE(mathtest::SameV3(v, {1.5f, 0, 7}));
}

}  // namespace
