// Shared helpers of the math tests: start-up of the module's tables and
// element-wise comparisons of records.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>

#include "math/math_all.h"

namespace mathtest {

// The module's tables are filled once, as engine start-up does.
inline void EnsureInit() {
  // A function-local static is initialised on the first call only, so later calls cost just a
  // check. The comma expression runs MTH_Init for its effect and yields true.
  static const bool done = (MTH_Init(), true);
  (void)done;
}

// Base fixture for tests that need the module's tables: each test passes through EnsureInit before
// its body runs.
class MathTest : public testing::Test {
 protected:
  void SetUp() override { EnsureInit(); }
};

// Comparing bits tells +0 from -0 and lets a NaN equal an identical NaN, which == on floats does
// not.
inline u32 Bits(f32 v) { return std::bit_cast<u32>(v); }

// Returns a copy, so a test can change elements without touching the shared constant.
inline MTH_tt_Matrix44 Identity44() { return MTH_gt_Matrix44Identity; }

// Fills every element with a distinct marker value, to see which elements a
// function writes.
inline MTH_tt_Matrix44 Marked44() {
  MTH_tt_Matrix44 m;
  // The value is 100 + 10 * row + column, so an untouched m30 still reads 130.
  MTH_Matrix44Set(&m, 100, 101, 102, 103, 110, 111, 112, 113, 120, 121, 122, 123, 130, 131, 132, 133);
  return m;
}

// Index i counts along the rows: element (r, c) is 4 * r + c, so 12 is m30. The cast compiles only
// while the matrix is exactly 16 floats in size.
inline f32 Element(const MTH_tt_Matrix44& m, int i) { return std::bit_cast<std::array<f32, 16>>(m)[i]; }

// Compares the upper 3x3 part and ignores the translation row and the fourth column. The bound is
// inclusive, so tolerance 0 asks for equal values but accepts -0 for +0.
inline testing::AssertionResult Near33(const MTH_tt_Matrix44& a, const MTH_tt_Matrix44& b, f64 tolerance) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const f64 x = Element(a, 4 * r + c), y = Element(b, 4 * r + c);
      // Written as a negated <= so that a NaN, for which every comparison is false, counts as a
      // mismatch.
      if (!(std::fabs(x - y) <= tolerance))
        return testing::AssertionFailure() << "element " << r << c << ": " << x << " vs " << y;
    }
  return testing::AssertionSuccess();
}

inline testing::AssertionResult Near44(const MTH_tt_Matrix44& a, const MTH_tt_Matrix44& b, f64 tolerance) {
  for (int i = 0; i < 16; ++i) {
    const f64 x = Element(a, i), y = Element(b, i);
    if (!(std::fabs(x - y) <= tolerance))
      return testing::AssertionFailure() << "element " << i / 4 << i % 4 << ": " << x << " vs " << y;
  }
  return testing::AssertionSuccess();
}

// Bitwise equality of all 16 elements, stricter than Near44 with tolerance 0 because the signs of
// zeros must match too.
inline testing::AssertionResult Same44(const MTH_tt_Matrix44& a, const MTH_tt_Matrix44& b) {
  for (int i = 0; i < 16; ++i)
    if (Bits(Element(a, i)) != Bits(Element(b, i)))
      return testing::AssertionFailure() << "element " << i / 4 << i % 4 << ": " << Element(a, i) << " vs "
                                         << Element(b, i);
  return testing::AssertionSuccess();
}

// The subtraction is done in f64 so that it adds no f32 rounding of its own. A NaN fails the test
// and falls through to the failure message.
inline testing::AssertionResult NearV3(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b, f64 tolerance) {
  if (std::fabs(static_cast<f64>(a.x) - b.x) <= tolerance && std::fabs(static_cast<f64>(a.y) - b.y) <= tolerance &&
      std::fabs(static_cast<f64>(a.z) - b.z) <= tolerance)
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                     << ", " << b.z << ")";
}

inline testing::AssertionResult SameV3(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) {
  if (Bits(a.x) == Bits(b.x) && Bits(a.y) == Bits(b.y) && Bits(a.z) == Bits(b.z)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                     << ", " << b.z << ")";
}

inline MTH_tt_Matrix44 RotationZ(f32 a) {
  // Starting from the identity gives defined values to any element that the rotation builder does
  // not write.
  MTH_tt_Matrix44 m = MTH_gt_Matrix44Identity;
  const MTH_tt_Vector3 z = {0, 0, 1};
  MTH_Matrix44MakeRotAxisAngle(&m, &z, a);
  return m;
}

// A general rotation (Euler order 1) with translation t.
inline MTH_tt_Matrix44 Rotation(f32 ax, f32 ay, f32 az, MTH_tt_Vector3 t = {0, 0, 0}) {
  MTH_tt_Matrix44 m = MTH_gt_Matrix44Identity;
  const MTH_tt_Vector3 angles = {ax, ay, az};
  MTH_Matrix44MakeRotAngles(&m, &angles, 1);
  // The translation sits in the fourth row, as vectors are rows multiplied from the left. It is
  // set last, after the builder has run.
  m.m30 = t.x, m.m31 = t.y, m.m32 = t.z;
  return m;
}

}  // namespace mathtest
