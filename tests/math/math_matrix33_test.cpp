// 3x3 matrices and their 18-byte stored form.

#include <cstring>

#include "math_test_support.h"

namespace {

using mathtest::MathTest;

// Checks inversion, determinant, transpose, copy and the packed s16 form of 3x3 matrices against
// small cases worked by hand. General inverses are compared within a tolerance, while results
// expected to be exact go through a byte comparison. Destinations are reused within a test, so
// call order matters: the self-copy and the unpacking read what the call before them left.
class Matrix33 : public MathTest {};

// Compares bytes, so 0 and -0 count as different and the expected literals also fix the sign of
// each zero.
bool Same33(const MTH_tt_Matrix33& a, const MTH_tt_Matrix33& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(Matrix33, Inverses) {
  const struct {
    const char* what;
    MTH_tt_Matrix33 m, inverse;
  } cases[] = {
      {"diagonal", {2, 0, 0, 0, 4, 0, 0, 0, 8}, {0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 0.125f}},
      {"a zero row gives the identity", {1, 2, 3, 0, 0, 0, 4, 5, 6}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      // rows (2, 1, 0), (0, 3, 1), (1, 0, 4): determinant 25
      {"general", {2, 1, 0, 0, 3, 1, 1, 0, 4}, {0.48f, -0.16f, 0.04f, 0.04f, 0.32f, -0.08f, -0.12f, 0.04f, 0.24f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MTH_tt_Matrix33 out;
    // Bytes of 0x7F make each element about 3.4e38, so one that the inversion leaves unwritten
    // falls far outside the tolerance.
    std::memset(&out, 0x7F, sizeof out);
    MTH_Matrix33InvertReal(&out, &c.m);
    const f32* o = &out.m00;
    const f32* e = &c.inverse.m00;
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(o[i], e[i], 1e-7) << i;
  }
  const MTH_tt_Matrix33 general = {2, 1, 0, 0, 3, 1, 1, 0, 4};
  EXPECT_EQ(MTH_f32_Matrix33Det(&general), 25.0f);
  // The inverse of a rotation is its transpose.
  const MTH_tt_Matrix33 quarter = {0, 1, 0, -1, 0, 0, 0, 0, 1}, back = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  MTH_tt_Matrix33 out;
  MTH_Matrix33Invert(&out, &quarter);
  EXPECT_TRUE(Same33(out, back));
  MTH_Matrix33Transp(&out, &general);
  EXPECT_TRUE(Same33(out, {2, 0, 1, 1, 3, 0, 0, 1, 4}));
  MTH_Matrix33Copy(&out, &out);
  EXPECT_TRUE(Same33(out, {2, 0, 1, 1, 3, 0, 0, 1, 4})) << "copy onto itself";
  MTH_Matrix33SetIdentity(&out);
  EXPECT_TRUE(Same33(out, {1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST_F(Matrix33, StoredForm) {
  const MTH_tt_Matrix33 identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  MTH_tt_Matrix33b16 packed;
  MTH_Matrix33Compressb16(&packed, &identity);
  const MTH_tt_Matrix33b16 expected = {{32767, 0, 0}, {0, 32767, 0}, {0, 0, 32767}};
  EXPECT_EQ(std::memcmp(&packed, &expected, sizeof packed), 0);
  MTH_tt_Matrix33 out;
  MTH_Matrix33Uncompressb16(&out, &packed);
  EXPECT_TRUE(Same33(out, identity));
  // -1 truncates toward zero: trunc(-32767 + 0.5) = -32766.
  const MTH_tt_Matrix33 negative = {-1, 0.5f, 0, 0, -1, 0, 0.25f, 0, -0.5f};
  // Elements are scaled by 32767, gain 0.5 and are cut toward zero: 0.25 gives 8191.75 + 0.5 =
  // 8192.25, stored as 8192, and -0.5 gives -16383.5 + 0.5 = -16383.
  MTH_Matrix33Compressb16(&packed, &negative);
  EXPECT_EQ(packed.row0.x, -32766);
  EXPECT_EQ(packed.row0.y, 16384);
  EXPECT_EQ(packed.row1.y, -32766);
  EXPECT_EQ(packed.row2.x, 8192);
  EXPECT_EQ(packed.row2.z, -16383);
  MTH_Matrix33Uncompressb16(&out, &packed);
  // Unpacking divides by 32767, so 1 survives exactly while -1 comes back as about -0.99997.
  EXPECT_EQ(out.m00, static_cast<f32>(-32766.0 / 32767.0));
  EXPECT_EQ(out.m01, static_cast<f32>(16384.0 / 32767.0));
  // The stored bytes: three little-endian rows of three s16.
  u8 bytes[18];
  std::memcpy(bytes, &packed, sizeof bytes);
  // -32766 is 0x8002, stored low byte first.
  EXPECT_EQ(bytes[0], 0x02);
  EXPECT_EQ(bytes[1], 0x80);
}

}  // namespace
