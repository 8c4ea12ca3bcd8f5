// Script math on vectors, matrices, curves and running averages. Vector and
// matrix arguments are the script's own variables: the Set forms change them.

#include <cmath>
#include <cstring>

#include "base/timer/tim_frame_timer.h"
#include "math/bv/bv_box_geometry.h"
#include "math/math_geometric_queries.h"
#include "math/math_matrix44.h"
#include "math/math_rotations.h"
#include "math/math_vectors.h"
#include "math/stored/math_curves.h"
#include "script/scr_adapter.h"
#include "script/scr_natives.h"
#include "world/obj_object.h"

namespace {

// Narrowing happens here, after a sum has been formed in f64, so the f32 rounding comes once at
// the end instead of at each product.
f32 F(f64 v) { return static_cast<f32>(v); }
// Tolerance per component for MTH_VecNullEpsilon_C. Unit does not use it; that compares with
// exactly zero.
constexpr f32 kEpsilon = 0.0001f;

// A NaN fails both comparisons and comes back unchanged, so it is not turned into a valid blend
// factor.
f32 Clamp01(f32 t) { return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t); }
f32 SqrNorm(const MTH_tt_Vector3& v) {
  return F(static_cast<f64>(v.x) * v.x + static_cast<f64>(v.y) * v.y + static_cast<f64>(v.z) * v.z);
}
// Takes the root of the f32 result of SqrNorm, so its range is that of the square: (3, 4, 0) gives
// 5, but (1e-23, 0, 0) squares to 1e-46, which f32 rounds to 0.
f32 Norm(const MTH_tt_Vector3& v) { return F(std::sqrt(static_cast<f64>(SqrNorm(v)))); }
MTH_tt_Vector3 Scaled(const MTH_tt_Vector3& v, f32 s) { return {v.x * s, v.y * s, v.z * s}; }
// Points from b to a. The sign matters to callers that use the direction, not to the distance
// functions.
MTH_tt_Vector3 Diff(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
f32 Dot(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) {
  return F(static_cast<f64>(a.x) * b.x + static_cast<f64>(a.y) * b.y + static_cast<f64>(a.z) * b.z);
}
// v times the reciprocal of its length; a zero vector stays zero.
MTH_tt_Vector3 Unit(const MTH_tt_Vector3& v) {
  // Because Norm can round to 0 for tiny components, such a vector also takes the zero branch
  // below.
  const f32 n = Norm(v);
  if (n == 0.0f) return {0.0f, 0.0f, 0.0f};
  // The reciprocal is rounded to f32 before it multiplies: length 4 gives 0.25, so (0, 0, 4)
  // becomes (0, 0, 1). For other lengths the result may miss 1 by a rounding error.
  return Scaled(v, F(1.0 / n));
}
// Does not limit t; callers pass it through Clamp01 where they want to stay between a and b. At t
// = 1 the sum a + (b - a) can differ from b in the last bits.
MTH_tt_Vector3 Blend(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b, f32 t) {
  return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}
// False for infinities and NaN, which are the values whose exponent bits are all ones. Copying the
// bits with memcpy avoids reading a float through a pointer to another type. Zero, -0 and
// denormals pass.
bool b_Valid(f32 x) {
  u32 bits = 0;
  std::memcpy(&bits, &x, 4);
  return (bits & 0x7F800000u) != 0x7F800000u;
}
// Row vector times the 3x3 part of m, or of its transpose.
MTH_tt_Vector3 Times33(const MTH_tt_Vector3& v, const MTH_tt_Matrix44& m) {
  // The position row (m30 to m32) takes no part, so this suits directions and offsets. Returning
  // by value lets callers store into the vector they passed in.
  return {v.x * m.m00 + v.y * m.m10 + v.z * m.m20, v.x * m.m01 + v.y * m.m11 + v.z * m.m21,
          v.x * m.m02 + v.y * m.m12 + v.z * m.m22};
}
// Undoes Times33 when the three rows are of unit length and perpendicular, since the transpose is
// then the inverse.
MTH_tt_Vector3 TimesTransposed33(const MTH_tt_Vector3& v, const MTH_tt_Matrix44& m) {
  return {v.x * m.m00 + v.y * m.m01 + v.z * m.m02, v.x * m.m10 + v.y * m.m11 + v.z * m.m12,
          v.x * m.m20 + v.y * m.m21 + v.z * m.m22};
}
// The script forms of the readers that take const records.
f32 DotRow(MTH_tt_Vector3* a, MTH_tt_Vector3* b) { return MTH_VecDotProduct_C(a, b); }
f32 SqrNormRow(MTH_tt_Vector3* v) { return MTH_VecSqrNorm_C(v); }
f32 CurveRow(MTH_tt_Curve* c, f32 x) { return MTH_FloatCurve_C(c, x); }
u32 ColorCurveRow(MTH_tt_Curve* c, f32 x) { return MTH_ColorCurve_C(c, x); }
f32 MinXRow(MTH_tt_Curve* c) { return MTH_FloatCurveMinXGet_C(c); }
f32 MinYRow(MTH_tt_Curve* c) { return MTH_FloatCurveMinYGet_C(c); }
f32 MaxXRow(MTH_tt_Curve* c) { return MTH_FloatCurveMaxXGet_C(c); }
f32 MaxYRow(MTH_tt_Curve* c) { return MTH_FloatCurveMaxYGet_C(c); }
// The table row lists the curve and the index as arguments; its Vec result corresponds to the
// trailing out parameter. The other functions here with a Vec or M44 result follow the same
// layout.
void PointRow(MTH_tt_Curve* c, i32 index, MTH_tt_Vector3* out) { MTH_FloatCurvePointGet_C(c, index, out); }
i32 PointInTriangleRow(MTH_tt_Vector3* p, MTH_tt_Vector3* a, MTH_tt_Vector3* b, MTH_tt_Vector3* c, MTH_tt_Vector3* n) {
  return MTH_INT_PointInTriangle_C(p, a, b, c, n);
}

}  // namespace

f32 MTH_VecNorm_C(MTH_tt_Vector3* v) { return Norm(*v); }
f32 MTH_VecDistance_C(MTH_tt_Vector3* a, MTH_tt_Vector3* b) { return Norm(Diff(*a, *b)); }
// Skips the square root, so compare the result with a squared limit: a range of 5 means 25.
f32 MTH_VecSqrDistance_C(MTH_tt_Vector3* a, MTH_tt_Vector3* b) { return SqrNorm(Diff(*a, *b)); }
// The three components are computed before the store, so out may be a or b. The order of operands
// sets the sign: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1), and swapping them gives (0, 0, -1).
void MTH_VecCrossProduct_C(MTH_tt_Vector3* a, MTH_tt_Vector3* b, MTH_tt_Vector3* out) {
  *out = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
}
// Leaves v alone unless out is the same vector. A zero vector gives zero, not a division by zero.
void MTH_VecNormalize_C(MTH_tt_Vector3* v, MTH_tt_Vector3* out) { *out = Unit(*v); }
void MTH_VecSetNormalize_C(MTH_tt_Vector3* v) { *v = Unit(*v); }
// Flattens the caller's vector, then normalises it: (3, 4, 12) becomes (0.6, 0.8, 0).
void MTH_VecSetHorzNormalize_C(MTH_tt_Vector3* v) {
  // Has to come before Unit; clearing z afterwards would leave a length below 1. A purely vertical
  // vector ends as zero.
  v->z = 0.0f;
  *v = Unit(*v);
}
// A zero vector has no direction and stays zero whatever length is asked for. A negative length
// turns the vector around.
void MTH_VecSetNorm_C(MTH_tt_Vector3* v, f32 length) { *v = Scaled(Unit(*v), length); }
void MTH_VecSetNull_C(MTH_tt_Vector3* v) { *v = {0.0f, 0.0f, 0.0f}; }
// Both changes and measures: z is cleared in the script's own variable, and the squared length of
// the rest is returned. (3, 4, 12) becomes (3, 4, 0) and gives 25.
f32 MTH_VecHorzSet_SqrNormGet_C(MTH_tt_Vector3* v) {
  v->z = 0.0f;
  return F(static_cast<f64>(v->x) * v->x + static_cast<f64>(v->y) * v->y);
}
void MTH_VecSetRound_C(MTH_tt_Vector3* v, f32 step) {
  *v = {MTH_f32_RoundStep(v->x, step), MTH_f32_RoundStep(v->y, step), MTH_f32_RoundStep(v->z, step)};
}
// Exact test, to which -0 also counts as zero. Use the tolerance forms for computed values.
i32 MTH_VecNull_C(MTH_tt_Vector3* v) { return v->x == 0.0f && v->y == 0.0f && v->z == 0.0f ? 1 : 0; }
i32 MTH_VecNullEpsilon_C(MTH_tt_Vector3* v) { return MTH_VecNullToler_C(v, kEpsilon); }
// Tests each axis on its own, limit included, so the accepted region is a box and not a sphere:
// with tol 1, (1, 1, 1) passes although its length is about 1.73. A NaN component fails.
i32 MTH_VecNullToler_C(MTH_tt_Vector3* v, f32 tol) {
  return std::fabs(v->x) <= tol && std::fabs(v->y) <= tol && std::fabs(v->z) <= tol ? 1 : 0;
}
// Accepts a null pointer and answers 0; the test comes first so that the components are not read
// through it.
i32 MTH_VecIsValid_C(MTH_tt_Vector3* v) {
  return v != nullptr && b_Valid(v->x) && b_Valid(v->y) && b_Valid(v->z) ? 1 : 0;
}
// With the clamp, t below 0 gives a and t above 1 gives the t = 1 end, so the result does not run
// past either vector.
void MTH_VecBlend_C(MTH_tt_Vector3* a, MTH_tt_Vector3* b, f32 t, MTH_tt_Vector3* out) {
  *out = Blend(*a, *b, Clamp01(t));
}
// Moves v by a share of the remaining distance, so steps shrink as it nears the target. With a
// frame step of 0.02 and speed 5, a tenth of the gap closes per call. The clamp stops a long frame
// from overshooting, and a negative speed leaves v in place.
void MTH_VecDtBlendSet_C(MTH_tt_Vector3* v, MTH_tt_Vector3* target, f32 speed) {
  *v = Blend(*v, *target, Clamp01(F(static_cast<f64>(TIM_gf_DT) * speed)));
}
// Unlike MTH_VecBlend_C, t is handed on without a clamp here.
void MTH_VecBlendRotate_C(MTH_tt_Vector3* a, MTH_tt_Vector3* b, f32 t, MTH_tt_Vector3* out) {
  MTH_tt_Vector3 r;
  // Written to a local first, so the inputs stay intact during the call even when out is a or b.
  // The rotation and matrix functions below use a local for the same purpose.
  MTH_Vec3BlendRotate(&r, a, b, t);
  *out = r;
}
void MTH_VecDtBlendRotateSet_C(MTH_tt_Vector3* v, MTH_tt_Vector3* target, f32 speed) {
  MTH_tt_Vector3 r;
  // The factor is frame step times speed, passed on as it is, where MTH_VecDtBlendSet_C clamps it
  // first.
  MTH_Vec3BlendRotate(&r, v, target, F(static_cast<f64>(TIM_gf_DT) * speed));
  *v = r;
}
void MTH_VecRotate_C(MTH_tt_Vector3* v, f32 angle, MTH_tt_Vector3* axis, MTH_tt_Vector3* out) {
  MTH_tt_Vector3 r;
  // The script's angle is wrapped before use, so scripts may pass an angle that has been
  // accumulating.
  MTH_Vec3Rotate(&r, v, MTH_f32_WrapAngle(angle), axis);
  *out = r;
}
void MTH_VecInCone_C(MTH_tt_Vector3* v, MTH_tt_Vector3* axis, f32 halfAngle, MTH_tt_Vector3* out) {
  MTH_tt_Vector3 r;
  MTH_Vec3InCone(&r, v, axis, MTH_f32_WrapAngle(halfAngle));
  *out = r;
}
f32 MTH_VecAngle_C(MTH_tt_Vector3* a, MTH_tt_Vector3* b, MTH_tt_Vector3* axis) { return MTH_f32_Vec3Angle(a, b, axis); }
f32 MTH_VecAbsAngle_C(MTH_tt_Vector3* a, MTH_tt_Vector3* b) { return MTH_f32_Vec3AbsAngle(a, b); }
// Removes the part of v along the normal. The normal is normalised here and may have any length:
// (1, 2, 3) with normal (0, 0, 5) gives (1, 2, 0). A zero normal removes nothing and returns v.
void MTH_VecProjSegmentOnPlan_C(MTH_tt_Vector3* v, MTH_tt_Vector3* normal, MTH_tt_Vector3* out) {
  const MTH_tt_Vector3 n = Unit(*normal);
  *out = Diff(*v, Scaled(n, Dot(*v, n)));
}
// Keeps just the part that MTH_VecProjSegmentOnPlan_C removes: (1, 2, 3) on (0, 0, 5) gives (0, 0,
// 3). A zero direction gives zero.
void MTH_VecProjSegmentOnSegment_C(MTH_tt_Vector3* v, MTH_tt_Vector3* direction, MTH_tt_Vector3* out) {
  const MTH_tt_Vector3 d = Unit(*direction);
  *out = Scaled(d, Dot(*v, d));
}

// Applies the 3x3 part alone, so the object's position is not added; v is a direction or an
// offset, not a point. The object must not be null.
void MTH_VecLocalToGlobal_C(OBJ* o, MTH_tt_Vector3* v, MTH_tt_Vector3* out) {
  *out = Times33(*v, o->pt_GetMatrix(0, 1)->t_Scaled);
}
// Reads t_Rotation where MTH_VecLocalToGlobal_C reads t_Scaled; that is the sole difference
// between the two.
void MTH_VecLocalToGlobalNoScale_C(OBJ* o, MTH_tt_Vector3* v, MTH_tt_Vector3* out) {
  *out = Times33(*v, o->pt_GetMatrix(0, 1)->t_Rotation);
}
void MTH_VecGlobalToLocal_C(OBJ* o, MTH_tt_Vector3* v, MTH_tt_Vector3* out) {
  *out = TimesTransposed33(*v, o->pt_GetMatrix(0, 1)->t_Scaled);
}
// Pairs with MTH_VecLocalToGlobalNoScale_C: same matrix, transposed.
void MTH_VecGlobalToLocalNoScale_C(OBJ* o, MTH_tt_Vector3* v, MTH_tt_Vector3* out) {
  *out = TimesTransposed33(*v, o->pt_GetMatrix(0, 1)->t_Rotation);
}

void MTH_M44Mul_C(MTH_tt_Matrix44* a, MTH_tt_Matrix44* b, MTH_tt_Matrix44* out) {
  MTH_tt_Matrix44 r;
  // Built in a local so that a script may store the product back into a or b.
  MTH_Matrix44Mul(&r, a, b);
  *out = r;
}
void MTH_M44Invert_C(MTH_tt_Matrix44* m, MTH_tt_Matrix44* out) {
  MTH_tt_Matrix44 r;
  MTH_Matrix44InvertOrtho(&r, m);
  // Forces the fourth column to 0, 0, 0, 1, so the result does not depend on what m held there.
  r.m03 = r.m13 = r.m23 = 0.0f;
  r.m33 = 1.0f;
  *out = r;
}
// Positions sit in row 3, in keeping with the row-vector products above. Reading or writing
// through the row pointer touches x, y and z and leaves the fourth column alone.
void MTH_M44PositionGet_C(MTH_tt_Matrix44* m, MTH_tt_Vector3* out) { *out = *MTH_Matrix44RowPtr(m, 3); }
void MTH_M44PositionSet_C(MTH_tt_Matrix44* m, MTH_tt_Vector3* v) { *MTH_Matrix44RowPtr(m, 3) = *v; }
// Rows 0, 1 and 2 are the horizon, sight and banking axes. The getters copy a row as stored, with
// any scale it carries.
void MTH_M44HorizonGet_C(MTH_tt_Matrix44* m, MTH_tt_Vector3* out) { *out = *MTH_Matrix44RowPtr(m, 0); }
void MTH_M44SightGet_C(MTH_tt_Matrix44* m, MTH_tt_Vector3* out) { *out = *MTH_Matrix44RowPtr(m, 1); }
void MTH_M44BankingGet_C(MTH_tt_Matrix44* m, MTH_tt_Vector3* out) { *out = *MTH_Matrix44RowPtr(m, 2); }
// The axis setters replace one row without normalising it or adjusting the other two. Whoever sets
// axes must keep them perpendicular if the matrix is to serve as a rotation.
void MTH_M44HorizonSet_C(MTH_tt_Matrix44* m, MTH_tt_Vector3* v) { *MTH_Matrix44RowPtr(m, 0) = *v; }
void MTH_M44SightSet_C(MTH_tt_Matrix44* m, MTH_tt_Vector3* v) { *MTH_Matrix44RowPtr(m, 1) = *v; }
void MTH_M44BankingSet_C(MTH_tt_Matrix44* m, MTH_tt_Vector3* v) { *MTH_Matrix44RowPtr(m, 2) = *v; }
// Works on a copy, so m keeps its position unless out is m. The fourth column is carried over from
// m.
void MTH_M44RotationGet_C(MTH_tt_Matrix44* m, MTH_tt_Matrix44* out) {
  MTH_tt_Matrix44 r = *m;
  *MTH_Matrix44RowPtr(&r, 3) = {0.0f, 0.0f, 0.0f};
  *out = r;
}
// Replaces the three axis rows and leaves the position and the fourth column of m as they were.
void MTH_M44RotationSet_C(MTH_tt_Matrix44* m, MTH_tt_Matrix44* source) {
  for (u32 row = 0; row < 3; ++row) *MTH_Matrix44RowPtr(m, row) = *MTH_Matrix44RowPtr(source, row);
}
void MTH_M44FromRotation_C(MTH_tt_Vector3* axis, f32 angle, MTH_tt_Matrix44* out) {
  MTH_tt_Matrix44 r;
  // Starting from identity gives a defined value to any element the rotation builder does not
  // write.
  MTH_Matrix44SetIdentity(&r);
  MTH_Matrix44MakeRotAxisAngle(&r, axis, MTH_f32_WrapAngle(angle));
  *out = r;
}
void MTH_M44FromEulerAngles_C(MTH_tt_Vector3* angles, MTH_tt_Matrix44* out) {
  MTH_tt_Matrix44 r;
  MTH_Matrix44SetIdentity(&r);
  // The last argument, 4, must match the one in MTH_M44EulerAnglesGet_C; changing one alone would
  // make angles read back under a different setting from the one they were built with.
  MTH_Matrix44MakeRotAngles(&r, angles, 4);
  *out = r;
}
void MTH_M44EulerAnglesGet_C(MTH_tt_Matrix44* m, MTH_tt_Vector3* out) {
  MTH_tt_Vector3 r;
  MTH_Matrix44ComputeRotAngles(m, &r, 4);
  *out = r;
}
void MTH_M44TargetGeneral_C(MTH_tt_Vector3* direction, MTH_tt_Vector3* roll, MTH_tt_Matrix44* out) {
  MTH_tt_Matrix44 r;
  MTH_Matrix44SetIdentity(&r);
  MTH_Matrix44MakeRotUsingY(&r, direction, roll);
  *out = r;
}
// Rotation and position are blended separately. MTH_Matrix44Blend receives t as given, while the
// position is blended with t clamped: 1.5 leaves the position at b.
void MTH_M44Blend_C(MTH_tt_Matrix44* a, MTH_tt_Matrix44* b, f32 t, MTH_tt_Matrix44* out) {
  MTH_tt_Matrix44 r;
  // Must run before row 3 is stored, because it takes the whole of r as its output. Both inputs
  // are read before out is written, so out may be either of them.
  MTH_Matrix44Blend(&r, a, b, t);
  *MTH_Matrix44RowPtr(&r, 3) = Blend(*MTH_Matrix44RowPtr(a, 3), *MTH_Matrix44RowPtr(b, 3), Clamp01(t));
  *out = r;
}
// Leaves out the position row, so use it for directions; points go through
// MTH_M44TransformVertex_C.
void MTH_M44TransformVector_C(MTH_tt_Matrix44* m, MTH_tt_Vector3* v, MTH_tt_Vector3* out) { *out = Times33(*v, *m); }
void MTH_M44TransformVertex_C(MTH_tt_Matrix44* m, MTH_tt_Vector3* v, MTH_tt_Vector3* out) {
  MTH_tt_Vector3 r;
  MTH_Matrix44Vertex3Transform(&r, m, v);
  *out = r;
}

// The vector serves as a record: x is the running average, y the last sample and z the last step.
// With z at 0, the first update gives no weight to an earlier step.
void MTH_AvgInit_C(MTH_tt_Vector3* record, f32 value) { *record = {value, value, 0.0f}; }
// Moves the average towards the samples over a time window. From record (10, 10, 0) with step 0.5,
// sample 20 and window 2: s is 0.5 x 30 = 15, half of it is 7.5, the old average adds 1.5 x 10 =
// 15, and 22.5 / 2 gives 11.25. The record becomes (11.25, 20, 0.5).
f32 MTH_AvgUpdate_C(MTH_tt_Vector3* record, f32 step, f32 sample, f32 window) {
  // A window shorter than the step is widened to the step, so the old average gets weight 0
  // instead of a negative one. The divisor below is this value, so step and window must not both
  // be 0.
  const f32 w = window - step < 0.0f ? step : window;
  // The first term adds the last and the new sample over this step; the second adds the last
  // sample's lead over the average, weighted by the previous step.
  const f64 s = static_cast<f64>(step) * (static_cast<f64>(record->y) + sample) +
                (static_cast<f64>(record->y) - record->x) * record->z;
  // The numerator is rounded to f32 before the division and the quotient is rounded again.
  // Dropping the inner rounding could change results in the last bits.
  const f32 x = F(static_cast<f64>(F(s * 0.5 + (static_cast<f64>(w) - step) * record->x)) / w);
  *record = {x, sample, step};
  return x;
}
i32 MTH_INT_TriangleAABBox_C(MTH_tt_Vector3* a, MTH_tt_Vector3* b, MTH_tt_Vector3* c, MTH_tt_Vector3* min,
                             MTH_tt_Vector3* max) {
  return MTH_INT_TriangleAABBox(a, b, c, min, max);
}
// Empty on purpose of the row: a script call still consumes its arguments and the curve stays
// unchanged. The colour form below behaves alike.
void MTH_FloatCurveMarkerSet_C(MTH_tt_Curve*, f32) {}
void MTH_FloatCurveMarkerColorSet_C(MTH_tt_Curve*, f32, i32, i32) {}

namespace {
// clang-format off
const SCR_tt_NodeRow kVectorRows[] = {
    //         id      owner receiver native                          result  arguments
    SCR_NATIVE_AS(0x1fd6, 0, "MTH_VecDotProduct_C", None, DotRow,     F32,    Vec, Vec),
    SCR_NATIVE(0x1fd7, 0,    None,    MTH_VecCrossProduct_C,          Vec,    Vec, Vec),
    SCR_NATIVE(0x1fd8, 0,    None,    MTH_VecNorm_C,                  F32,    Vec),
    SCR_NATIVE(0x1fd9, 0,    None,    MTH_VecNormalize_C,             Vec,    Vec),
    SCR_NATIVE(0x1fda, 0,    None,    MTH_VecSetNormalize_C,          None,   Vec),
    SCR_NATIVE(0x1fdb, 0,    None,    MTH_VecSetHorzNormalize_C,      None,   Vec),
    SCR_NATIVE(0x1fdc, 0,    None,    MTH_VecNull_C,                  I32,    Vec),
    SCR_NATIVE(0x1fdd, 0,    None,    MTH_VecSetNorm_C,               None,   Vec, F32),
    SCR_NATIVE(0x1fde, 0,    None,    MTH_VecSetNull_C,               None,   Vec),
    SCR_NATIVE(0x1fdf, 0,    None,    MTH_VecBlend_C,                 Vec,    Vec, Vec, F32),
    SCR_NATIVE(0x1fe0, 0,    None,    MTH_VecBlendRotate_C,           Vec,    Vec, Vec, F32),
    SCR_NATIVE(0x1fe1, 0,    Obj,     MTH_VecLocalToGlobal_C,         Vec,    Vec),
    SCR_NATIVE(0x1fe2, 0,    Obj,     MTH_VecGlobalToLocal_C,         Vec,    Vec),
    SCR_NATIVE_AS(0x1fe3, 0, "MTH_VecSqrNorm_C", None, SqrNormRow,    F32,    Vec),
    SCR_NATIVE(0x1fe4, 0,    None,    MTH_VecAngle_C,                 F32,    Vec, Vec, Vec),
    SCR_NATIVE(0x1fe5, 0,    None,    MTH_VecAbsAngle_C,              F32,    Vec, Vec),
    SCR_NATIVE(0x1fe6, 0,    None,    MTH_VecRotate_C,                Vec,    Vec, F32, Vec),
    SCR_NATIVE(0x1fe7, 0,    None,    MTH_VecSetRound_C,              None,   Vec, F32),
    SCR_NATIVE(0x1fe8, 0,    None,    MTH_VecInCone_C,                Vec,    Vec, Vec, F32),
    SCR_NATIVE(0x1fe9, 0,    None,    MTH_VecDistance_C,              F32,    Vec, Vec),
    SCR_NATIVE(0x1fea, 0,    None,    MTH_VecProjSegmentOnPlan_C,     Vec,    Vec, Vec),
    SCR_NATIVE(0x1feb, 0,    None,    MTH_VecProjSegmentOnSegment_C,  Vec,    Vec, Vec),
    SCR_NATIVE(0x1fec, 0,    None,    MTH_VecNullEpsilon_C,           I32,    Vec),
    SCR_NATIVE(0x1fed, 0,    None,    MTH_VecNullToler_C,             I32,    Vec, F32),
    SCR_NATIVE(0x1fee, 0,    None,    MTH_VecIsValid_C,               I32,    Vec),
    SCR_NATIVE(0x1fef, 0,    None,    MTH_VecHorzSet_SqrNormGet_C,    F32,    Vec),
    SCR_NATIVE(0x1ff0, 0,    None,    MTH_VecDtBlendSet_C,            None,   Vec, Vec, F32),
    SCR_NATIVE(0x1ff1, 0,    None,    MTH_VecDtBlendRotateSet_C,      None,   Vec, Vec, F32),
    SCR_NATIVE(0x1ff3, 0,    None,    MTH_INT_TriangleAABBox_C,       I32,    Vec, Vec, Vec, Vec, Vec),
    SCR_NATIVE_AS(0x1ff4, 0, "MTH_INT_PointInTriangle_C", None, PointInTriangleRow, I32, Vec, Vec, Vec, Vec, Vec),
    SCR_NATIVE(0x1ff5, 0,    None,    MTH_AvgInit_C,                  None,   Vec, F32),
    SCR_NATIVE(0x1ff6, 0,    None,    MTH_AvgUpdate_C,                F32,    Vec, F32, F32, F32),
    SCR_NATIVE(0x1ff7, 0,    None,    MTH_VecSqrDistance_C,           F32,    Vec, Vec),
    SCR_NATIVE(0x1ff8, 0,    Obj,     MTH_VecLocalToGlobalNoScale_C,  Vec,    Vec),
    SCR_NATIVE(0x1ff9, 0,    Obj,     MTH_VecGlobalToLocalNoScale_C,  Vec,    Vec),
    SCR_NATIVE_AS(0x2024, 0, "MTH_FloatCurve_C",         None, CurveRow,      F32, Ref<MTH_tt_Curve>, F32),
    SCR_NATIVE_AS(0x2027, 0, "MTH_FloatCurveMinXGet_C",  None, MinXRow,       F32, Ref<MTH_tt_Curve>),
    SCR_NATIVE_AS(0x2028, 0, "MTH_FloatCurveMinYGet_C",  None, MinYRow,       F32, Ref<MTH_tt_Curve>),
    SCR_NATIVE_AS(0x2029, 0, "MTH_FloatCurveMaxXGet_C",  None, MaxXRow,       F32, Ref<MTH_tt_Curve>),
    SCR_NATIVE_AS(0x202a, 0, "MTH_FloatCurveMaxYGet_C",  None, MaxYRow,       F32, Ref<MTH_tt_Curve>),
    SCR_NATIVE_AS(0x202d, 0, "MTH_FloatCurvePointGet_C", None, PointRow,      Vec, Ref<MTH_tt_Curve>, I32),
    SCR_NATIVE(0x202e, 0,    None,    MTH_FloatCurveMarkerSet_C,      None,   Ref<MTH_tt_Curve>, F32),
    SCR_NATIVE_AS(0x202f, 0, "MTH_ColorCurve_C",         None, ColorCurveRow, U32, Ref<MTH_tt_Curve>, F32),
    SCR_NATIVE(0x2032, 0,    None,    MTH_FloatCurveMarkerColorSet_C, None,   Ref<MTH_tt_Curve>, F32, I32, I32),
    SCR_NATIVE(0x209e, 0,    None,    MTH_M44Invert_C,                M44,    M44),
    SCR_NATIVE(0x209f, 0,    None,    MTH_M44Mul_C,                   M44,    M44, M44),
    SCR_NATIVE(0x20a0, 0,    None,    MTH_M44SetIdentity_C,           None,   M44),
    SCR_NATIVE(0x20a1, 0,    None,    MTH_M44PositionGet_C,           Vec,    M44),
    SCR_NATIVE(0x20a2, 0,    None,    MTH_M44PositionSet_C,           None,   M44, Vec),
    SCR_NATIVE(0x20a3, 0,    None,    MTH_M44RotationGet_C,           M44,    M44),
    SCR_NATIVE(0x20a4, 0,    None,    MTH_M44RotationSet_C,           None,   M44, M44),
    SCR_NATIVE(0x20a5, 0,    None,    MTH_M44FromRotation_C,          M44,    Vec, F32),
    SCR_NATIVE(0x20a6, 0,    None,    MTH_M44FromEulerAngles_C,       M44,    Vec),
    SCR_NATIVE(0x20a7, 0,    None,    MTH_M44EulerAnglesGet_C,        Vec,    M44),
    SCR_NATIVE(0x20a8, 0,    None,    MTH_M44TargetGeneral_C,         M44,    Vec, Vec),
    SCR_NATIVE(0x20a9, 0,    None,    MTH_M44HorizonGet_C,            Vec,    M44),
    SCR_NATIVE(0x20aa, 0,    None,    MTH_M44SightGet_C,              Vec,    M44),
    SCR_NATIVE(0x20ab, 0,    None,    MTH_M44BankingGet_C,            Vec,    M44),
    SCR_NATIVE(0x20ac, 0,    None,    MTH_M44HorizonSet_C,            None,   M44, Vec),
    SCR_NATIVE(0x20ad, 0,    None,    MTH_M44SightSet_C,              None,   M44, Vec),
    SCR_NATIVE(0x20ae, 0,    None,    MTH_M44BankingSet_C,            None,   M44, Vec),
    SCR_NATIVE(0x20af, 0,    None,    MTH_M44Blend_C,                 M44,    M44, M44, F32),
    SCR_NATIVE(0x20b0, 0,    None,    MTH_M44TransformVector_C,       Vec,    M44, Vec),
    SCR_NATIVE(0x20b1, 0,    None,    MTH_M44TransformVertex_C,       Vec,    M44, Vec),
};
// clang-format on
}  // namespace

// Same contract as the other row functions: count must not be null and receives the number of
// rows.
const SCR_tt_NodeRow* SCR_pst_VectorRows(u32* count) {
  *count = static_cast<u32>(std::size(kVectorRows));
  // Points at a constant table with static storage, valid for the whole run and not to be freed.
  return kVectorRows;
}
