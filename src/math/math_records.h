// Records, constants and start-up of the math module (prefix MTH).
//
// Conventions shared by every MTH function:
// - Records are plain structures copied byte for byte; every scalar is an f32.
// - Vectors are row vectors multiplied on the left: p' = p M. Rows 0, 1 and 2
//   of a matrix are the images of the X, Y and Z axes, row 3 (m30 m31 m32) is
//   the translation and column 3 (m03 m13 m23 m33) is (0, 0, 0, 1) for an
//   affine matrix. A product A B applies A first, then B.
// - `Vec3` operations transform directions (3x3 part only), `Vertex3`
//   operations transform points (3x3 part plus the translation row).
// - The destination comes first, then the sources, then scalars and flags. A
//   name ending in `Equal` works in place (its destination is the first
//   source). Other destinations must not alias a source unless stated.
// - Arithmetic runs in double precision from the f32 operands and every
//   stored component is rounded to f32; no wider value survives a call. Where
//   a function rounds an intermediate to f32 it says so.
// - Booleans come back as u32 0/1; nothing reports an error: zero vectors
//   normalise to zero and singular matrices invert to the identity.
// - Angles are radians.
#pragma once

#include <emmintrin.h>

#include <cstddef>

#include "platform/sys/types.h"

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

struct MTH_tt_Vector2 {
  f32 x, y;
};

struct MTH_tt_Vector3 {
  f32 x, y, z;
};

// Also a plane (normal x, y, z, distance) and a float colour.
struct MTH_tt_Vector4 {
  f32 x, y, z, w;
};

// Stored form of a vector with components in [-1, 1]: each is
// trunc(c x 32767 + 0.5) kept in 16 bits (see MTH_Vec3Compress48).
struct MTH_tt_Vector48 {
  i16 x, y, z;
};

struct MTH_tt_Matrix33 {
  f32 m00, m01, m02;
  f32 m10, m11, m12;
  f32 m20, m21, m22;
};

// Stored form of a 3x3 matrix: rows 0, 1 and 2 as compressed vectors.
struct MTH_tt_Matrix33b16 {
  MTH_tt_Vector48 row0, row1, row2;
};

struct MTH_tt_Matrix44 {
  f32 m00, m01, m02, m03;
  f32 m10, m11, m12, m13;
  f32 m20, m21, m22, m23;
  f32 m30, m31, m32, m33;
};

// Bit 0 of MTH_tt_TrMatrix::u32_Flags: the transform carries a scale.
constexpr u32 MTH_kTrMatrixHasScale = 1u;

// A transform: rotation, optional scale (applied first, in the object's own
// axes) and translation.
// - t_Scaled: 3x3 part = scale matrix times rotation; equals t_Rotation when
//   the has-scale flag is clear.
// - t_Rotation: 3x3 part is a pure rotation.
// - t_Translation: the only translation of the record. Row 3 of both inner
//   matrices carries no meaning; their column 3 holds (0, 0, 0, 1).
// The member operations keep the has-scale rules of math_transforms.h.
struct MTH_tt_TrMatrix {
  MTH_tt_Matrix44 t_Scaled;
  MTH_tt_Matrix44 t_Rotation;
  MTH_tt_Vector3 t_Translation;
  u32 u32_Flags;

  // Copying is the plain byte copy (the implicit assignment returns *this).
  void setTranslation(const MTH_tt_Vector3& v) { t_Translation = v; }
  u32 hasScale() const { return u32_Flags & MTH_kTrMatrixHasScale; }
  // Clears the flag and makes the scaled matrix the rotation, only when the
  // flag is set.
  void resetScale();
  void setScale(const MTH_tt_Matrix44& scale);
  void setScale(const MTH_tt_Vector3& scale);
  void setScale(f32 sx, f32 sy, f32 sz);
  // The scale matrix (identity without scale), without the near-identity
  // clean-up that MTH_TrMatrixGetScale does.
  void getScale(MTH_tt_Matrix44& out) const;
  void setRotation(const MTH_tt_Matrix44& rotation);
};

// w is the scalar part.
struct MTH_tt_Quaternion {
  f32 x, y, z, w;
};

// Stored 64-bit quaternion (largest component dropped), word 0 first:
// word 0 bits 31-30 dropped index (0 x, 1 y, 2 z, 3 w), bits 29-28 zero,
// bits 27-8 first stored 20-bit code, bits 7-0 bits 19-12 of the second code;
// word 1 bits 31-20 bits 11-0 of the second code, bits 19-0 the third code.
struct MTH_tt_Quaternion64 {
  u32 au32_Words[2];
};

// Stored 48-bit quaternion: three u16 words, bit 15 of words 0 and 1 the two
// bits of the dropped index (word 0 low bit, word 1 high bit), bits 14-0 the
// 15-bit codes; bit 15 of word 2 is zero.
struct MTH_tt_Quaternion48 {
  u16 au16_Words[3];
};

// Stored 32-bit quaternion: bits 31-30 dropped index, then three 10-bit codes
// (bits 29-20, 19-10, 9-0).
struct MTH_tt_Quaternion32 {
  u32 u32_Word;
};

// Stored unit quaternion: x, y, z as trunc(c x 32767 + 0.5) with w >= 0
// rebuilt on decoding.
struct MTH_tt_QuaternionCompressed {
  i16 x, y, z;
};

struct MTH_tt_Box {
  MTH_tt_Vector3 t_Center;
  MTH_tt_Vector3 t_Min;
  MTH_tt_Vector3 t_Max;
};

struct MTH_tt_HVecBox {
  MTH_tt_Vector3 t_Center;
  MTH_tt_Vector3 t_HalfSize;
};

struct MTH_tt_Sphere {
  MTH_tt_Vector3 t_Center;
  f32 f32_Radius;
};

// A point p lies on the plane when normal . p + d = 0 (unit normal).
struct MTH_tt_Plane {
  MTH_tt_Vector3 t_Normal;
  f32 f32_D;
};

// Keyframe curve. In-memory only (the stored curve is a stream read field by
// field), so the two key pointers are native pointers and the record is 40
// bytes here rather than 32.
struct MTH_tt_Curve {
  f32 f32_MinX, f32_MaxX;
  f32 f32_MinY, f32_MaxY;
  u32 u32_KeyFloatCount;  // 5 words per key
  f32* pf32_Keys;
  u32 u32_Flags;     // bit 0 loop, bit 1 colour curve
  u32* pu32_Colors;  // one packed colour per key, or null
};

static_assert(sizeof(MTH_tt_Vector2) == 8);
static_assert(sizeof(MTH_tt_Vector3) == 12);
static_assert(sizeof(MTH_tt_Vector4) == 16);
static_assert(sizeof(MTH_tt_Vector48) == 6);
static_assert(sizeof(MTH_tt_Matrix33) == 36);
static_assert(sizeof(MTH_tt_Matrix33b16) == 18);
static_assert(sizeof(MTH_tt_Matrix44) == 64);
static_assert(sizeof(MTH_tt_TrMatrix) == 144);
static_assert(sizeof(MTH_tt_Quaternion) == 16);
static_assert(sizeof(MTH_tt_Quaternion64) == 8);
static_assert(sizeof(MTH_tt_Quaternion48) == 6);
static_assert(sizeof(MTH_tt_Quaternion32) == 4);
static_assert(sizeof(MTH_tt_QuaternionCompressed) == 6);
static_assert(sizeof(MTH_tt_Box) == 36);
static_assert(sizeof(MTH_tt_HVecBox) == 24);
static_assert(sizeof(MTH_tt_Sphere) == 16);
static_assert(sizeof(MTH_tt_Plane) == 16);
static_assert(offsetof(MTH_tt_TrMatrix, t_Rotation) == 64);
static_assert(offsetof(MTH_tt_TrMatrix, t_Translation) == 128);
static_assert(offsetof(MTH_tt_TrMatrix, u32_Flags) == 140);

// ---------------------------------------------------------------------------
// Thresholds (f32 constants, compared in double precision)
// ---------------------------------------------------------------------------

// Near-zero cross products and angles, scale uniformity.
constexpr f32 MTH_kf32_Epsilon = 1e-7f;
// A scale this close to the identity is not stored.
constexpr f32 MTH_kf32_ScaleEpsilon = 1e-4f;
// Automatic Euler order choice near 90 degrees.
constexpr f32 MTH_kf32_EulerAutoEpsilon = 0.001f;
// Gimbal test of the quaternion-to-Euler conversion.
constexpr f32 MTH_kf32_QuaternionEulerGimbal = 0.005f;
// Gimbal test of the Euler extractions.
constexpr f32 MTH_kf32_EulerGimbal = 0.999f;
// Parallel-axis test of MTH_TrMatrixOrientTo.
constexpr f32 MTH_kf32_OrientParallel = 0.9999f;
// Off-diagonal test of the Jacobi solver.
constexpr f32 MTH_kf32_JacobiOffDiagonal = 100.0f;
// 1/sqrt(2), the range of the compressed quaternion components.
constexpr f32 MTH_kf32_InvSqrt2 = 0.7071067690849304f;

constexpr f32 MTH_kf32_HalfPi = 1.5707963705062866f;
constexpr f32 MTH_kf32_Pi = 3.1415927410125732f;
constexpr f32 MTH_kf32_TwoPi = 6.2831854820251465f;

static_assert(static_cast<f64>(MTH_kf32_Epsilon) == 1.0000000116860974e-7);
static_assert(static_cast<f64>(MTH_kf32_ScaleEpsilon) == 9.999999747378752e-5);
static_assert(static_cast<f64>(MTH_kf32_EulerGimbal) == 0.9990000128746033);
static_assert(static_cast<f64>(MTH_kf32_OrientParallel) == 0.9998999834060669);

// ---------------------------------------------------------------------------
// Constant records and tables
// ---------------------------------------------------------------------------

extern MTH_tt_Quaternion MTH_gt_QuaternionIdentity;
extern MTH_tt_Vector3 MTH_gt_Vec3BaseI;
extern MTH_tt_Vector3 MTH_gt_Vec3BaseJ;
extern MTH_tt_Vector3 MTH_gt_Vec3BaseK;
extern MTH_tt_Matrix44 MTH_gt_Matrix44Identity;
extern MTH_tt_TrMatrix MTH_gt_TrMatrixIdentity;
extern MTH_tt_Matrix33 MTH_gt_Matrix33Identity;

constexpr u32 MTH_kSinTableSize = 1024;
// Entry i = f32(sin(a_i)), a_i = f32(i x f32(2 pi) / 1024).
extern f32 MTH_gaf32_SinTable[MTH_kSinTableSize];
// The reflected CRC-32 table (polynomial 0x04C11DB7).
extern u32 MTH_gau32_CRC32Table[256];

// Fills the constant records and both tables. Called once at engine creation,
// before any table function runs.
void MTH_Init();
void MTH_InitCRC32Table();

// ---------------------------------------------------------------------------
// Table trigonometry
// ---------------------------------------------------------------------------

// f32(1024 / f32(2 pi)).
constexpr f32 MTH_kf32_SinTableScale = 162.9746551513672f;

// Truncation toward zero of a double into 32 bits as the processor's
// conversion does it: values outside the 32-bit range and NaN give
// 0x80000000 (no undefined behaviour).
inline i32 MTH_i32_TruncToInt(f64 v) { return _mm_cvttsd_si32(_mm_set_sd(v)); }

// Index into MTH_gaf32_SinTable for an angle: trunc(a x scale + 0.5) wrapped
// by its low ten bits (negative indices wrap the same way). No interpolation:
// the resolution is 2 pi / 1024.
inline u32 MTH_u32_SinTableIndex(f32 angle) {
  const f64 scaled = static_cast<f64>(angle) * static_cast<f64>(MTH_kf32_SinTableScale) + 0.5;
  return static_cast<u32>(MTH_i32_TruncToInt(scaled)) & (MTH_kSinTableSize - 1);
}

// ---------------------------------------------------------------------------
// Small record functions
// ---------------------------------------------------------------------------

// v = v + w; returns v.
MTH_tt_Vector3* MTH_Vec3AddEqual(MTH_tt_Vector3* v, const MTH_tt_Vector3* w);

// 0x80000000 when the point lies in the box grown by the margin on every side
// (each difference rounded to f32 must have a clear sign bit, so -0.0 counts
// as outside), else 0.
u32 MTH_b_PointInExpandedBox(const MTH_tt_Vector3* p, f32 margin, const MTH_tt_Vector3* min, const MTH_tt_Vector3* max);

// 1 when the squared distance of the centres is strictly below (r1 + r2)^2.
u32 MTH_b_SpheresOverlap(const MTH_tt_Vector3* c1, f32 r1, const MTH_tt_Vector3* c2, f32 r2);
