/*
 * Builds, turns, blends and decomposes rotation matrices for row vectors, and makes reflection and
 * projection matrices. The turning functions work on a 3x3 block in double precision, which is
 * rounded to f32 when it is stored. The Euler functions share the order numbers 1 to 6:
 * MTH_Matrix44MakeRotAngles multiplies the factors of an order, MTH_Matrix44ComputeRotAngles reads
 * the angles back for that order, and MTH_Matrix44IndependantAngle first picks an order away from
 * gimbal lock. Some builders fill the whole matrix while others assign only part of it, so check
 * what a function writes before passing it an uninitialised matrix.
 */
#include "math/math_rotations.h"

#include <cmath>

#include "math/math_arith_internal.h"
#include "math/math_matrix44.h"
#include "math/math_quaternions.h"
#include "math/math_vectors.h"

using mth::Block33;
using mth::F;
using mth::Normalized;

namespace {

// cos and sin of an f32 angle, evaluated in double and rounded to f32.
struct CosSin {
  f64 c, s;
  explicit CosSin(f32 angle) : c(F(std::cos(static_cast<f64>(angle)))), s(F(std::sin(static_cast<f64>(angle)))) {}
  // Takes the pair as given, without rounding; EulerCosSin uses it for the exact pair (1, 0).
  CosSin(f64 cosine, f64 sine) : c(cosine), s(sine) {}
};

// Replaces each axis row (x, y, z) of m by f(x, y, z).
template <typename RowMap>
void MapAxisRows(MTH_tt_Matrix44* m, RowMap f) {
  // Mapping the rows multiplies the 3x3 part on the right, so the turn applies after m. The
  // translation row is not mapped: the object turns in place.
  Block33 b = mth::Get33(*m);
  for (auto& row : b) row = f(row[0], row[1], row[2]);
  mth::Set33(*m, b);
}

}  // namespace

// --- Rotations about the world and the matrix's own axes -----------------------

void MTH_Matrix44RotateAroundGlobalXAxis(MTH_tt_Matrix44* m, f32 angle) {
  // A quarter turn takes Y to Z here, Z to X in the Y version and X to Y in the Z version.
  const CosSin r(angle);
  MapAxisRows(m, [&r](f64 x, f64 y, f64 z) { return std::array<f64, 3>{x, y * r.c - z * r.s, z * r.c + y * r.s}; });
}

void MTH_Matrix44RotateAroundGlobalYAxis(MTH_tt_Matrix44* m, f32 angle) {
  const CosSin r(angle);
  MapAxisRows(m, [&r](f64 x, f64 y, f64 z) { return std::array<f64, 3>{x * r.c + z * r.s, y, z * r.c - x * r.s}; });
}

void MTH_Matrix44RotateAroundGlobalZAxis(MTH_tt_Matrix44* m, f32 angle) {
  const CosSin r(angle);
  MapAxisRows(m, [&r](f64 x, f64 y, f64 z) { return std::array<f64, 3>{x * r.c - y * r.s, y * r.c + x * r.s, z}; });
}

namespace {

// Rows i and j become c row_i + s row_j and c row_j - s row_i.
void TurnRows(MTH_tt_Matrix44* m, int i, int j, f32 angle) {
  const CosSin r(angle);
  Block33 b = mth::Get33(*m);
  // Copies are needed: the loop overwrites b[i][k] before the line for b[j][k] reads the old
  // value.
  const auto ri = b[i], rj = b[j];
  for (int k = 0; k < 3; ++k) {
    b[i][k] = r.c * ri[k] + r.s * rj[k];
    b[j][k] = r.c * rj[k] - r.s * ri[k];
  }
  mth::Set33(*m, b);
}

}  // namespace

void MTH_Matrix44RotateAroundLocalXAxis(MTH_tt_Matrix44* m, f32 angle) { TurnRows(m, 1, 2, angle); }
// The pair is (2, 0), not (0, 2), to keep the cyclic order: swapped, a positive angle would turn
// against the sense of the global Y rotation.
void MTH_Matrix44RotateAroundLocalYAxis(MTH_tt_Matrix44* m, f32 angle) { TurnRows(m, 2, 0, angle); }
void MTH_Matrix44RotateAroundLocalZAxis(MTH_tt_Matrix44* m, f32 angle) { TurnRows(m, 0, 1, angle); }

namespace {

// 3x3 rotation of the quaternion (x, y, z, w) in the 1 - 2(..) form.
Block33 AxisAngleBlock(const MTH_tt_Vector3& axis, f32 angle) {
  // The axis must be of unit length, or the block is no rotation; a zero axis gives the identity.
  // For axis (0, 0, 1) and angle pi/2, z and w are both about 0.7071, so row 0 becomes (0, 1, 0):
  // X turns to Y.
  const CosSin half(F(static_cast<f64>(angle) * 0.5));
  const f64 x = F(axis.x * half.s), y = F(axis.y * half.s), z = F(axis.z * half.s), w = half.c;
  Block33 b;
  b[0] = {1.0 - 2.0 * (y * y + z * z), 2.0 * (x * y + w * z), 2.0 * (x * z - w * y)};
  b[1] = {2.0 * (x * y - w * z), 1.0 - 2.0 * (x * x + z * z), 2.0 * (y * z + w * x)};
  b[2] = {2.0 * (x * z + w * y), 2.0 * (y * z - w * x), 1.0 - 2.0 * (x * x + y * y)};
  return b;
}

}  // namespace

// Writes all sixteen elements, so m needs no earlier value. The axis is not normalised here.
void MTH_Matrix44MakeRotAxisAngle(MTH_tt_Matrix44* m, const MTH_tt_Vector3* axis, f32 angle) {
  mth::Set33(*m, AxisAngleBlock(*axis, angle));
  mth::SetTranslationRow(*m, 0.0f, 0.0f, 0.0f);
  mth::SetColumn3(*m);
}

// The translation p - p R keeps p fixed. With p = (1, 0, 0) and a quarter turn about Z, p R is (0,
// 1, 0) and the translation (1, -1, 0), which add up to p again.
void MTH_Matrix44MakeRotPointAxisAngle(MTH_tt_Matrix44* m, const MTH_tt_Vector3* p, const MTH_tt_Vector3* axis,
                                       f32 angle) {
  // Copied first, since p may point into m, whose translation row the next call clears.
  const MTH_tt_Vector3 point = *p;
  MTH_Matrix44MakeRotAxisAngle(m, axis, angle);
  f64 turned[3];
  mth::TransformDirection(*m, point, turned);
  mth::SetTranslationRow(*m, F(point.x - turned[0]), F(point.y - turned[1]), F(point.z - turned[2]));
}

void MTH_Matrix44Rotate(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* m, f32 angle, const MTH_tt_Vector3* axis) {
  // The dot products express the world axis in m's own frame. Turning about that local axis before
  // m equals turning about the world axis after m, provided m's rows are orthonormal.
  MTH_tt_Vector3 local = {F(mth::Dot(*axis, mth::Row(*m, 0))), F(mth::Dot(*axis, mth::Row(*m, 1))),
                          F(mth::Dot(*axis, mth::Row(*m, 2)))};
  // AxisAngleBlock needs a unit axis, so the caller's may have any length. A zero axis stays zero
  // and gives no turn.
  MTH_Vec3NormalizeEqual(&local);
  MTH_tt_Matrix44 r;
  MTH_Matrix44MakeRotAxisAngle(&r, &local, angle);
  MTH_Matrix44Mul33(out, &r, m);
  // The translation is carried over unturned, so the object rotates about its own origin.
  mth::SetTranslationRow(*out, m->m30, m->m31, m->m32);
  mth::SetColumn3(*out);
}

// --- Frames from a direction and a hint -----------------------------------------

namespace {

// Tests each component, not the length. The cross product of two unit vectors is this small only
// when they are nearly parallel or opposite; a zero input vector also ends here.
inline bool Degenerate(const MTH_tt_Vector3& v) {
  return std::fabs(v.x) <= MTH_kf32_Epsilon && std::fabs(v.y) <= MTH_kf32_Epsilon && std::fabs(v.z) <= MTH_kf32_Epsilon;
}

// Writes the axis rows of an orthonormal frame: row `dirRow` is the unit
// direction; the remaining row is the cross product of the two others in
// cyclic order (x = y × z, y = z × x, z = x × y), then the hint row is rebuilt
// the same way. When the hint is parallel to the direction, its component
// `nudge` is raised by 1 first.
void FrameFromDirection(MTH_tt_Matrix44* m, const MTH_tt_Vector3& direction, const MTH_tt_Vector3& hint, int dirRow,
                        int hintRow, int nudge) {
  std::array<MTH_tt_Vector3, 3> rows;
  const auto crossOfOthers = [&rows](int i) { return mth::Cross(rows[(i + 1) % 3], rows[(i + 2) % 3]); };
  // The row numbers 0, 1 and 2 add up to 3, so this is the one left over: rows 0 and 2 give 1.
  const int third = 3 - dirRow - hintRow;
  rows[dirRow] = Normalized(direction);
  rows[hintRow] = Normalized(hint);
  rows[third] = crossOfOthers(third);
  if (Degenerate(rows[third])) {
    mth::Put(rows[hintRow], nudge, F(mth::Get(rows[hintRow], nudge) + 1.0));
    rows[third] = crossOfOthers(third);
  }
  rows[third] = Normalized(rows[third]);
  // Needs no normalising, as the two other rows are already unit and perpendicular. The hint
  // therefore keeps only its part at right angles to the direction, while the direction row stays
  // exact.
  rows[hintRow] = crossOfOthers(hintRow);
  for (int i = 0; i < 3; ++i) mth::SetRow(*m, i, rows[i]);
}

}  // namespace

void MTH_Matrix44MakeRotUsingX(MTH_tt_Matrix44* m, const MTH_tt_Vector3* direction, const MTH_tt_Vector3* hint) {
  FrameFromDirection(m, *direction, *hint, 0, 2, 1);
}

void MTH_Matrix44MakeRotUsingY(MTH_tt_Matrix44* m, const MTH_tt_Vector3* direction, const MTH_tt_Vector3* hint) {
  FrameFromDirection(m, *direction, *hint, 1, 2, 1);
}

void MTH_Matrix44MakeRotUsingZ(MTH_tt_Matrix44* m, const MTH_tt_Vector3* direction, const MTH_tt_Vector3* hint) {
  // Copies first: the direction or the hint may live in m.
  const MTH_tt_Vector3 d = *direction, h = *hint;
  *m = MTH_gt_Matrix44Identity;
  // With direction and hint both (0, 1, 0), the nudge makes the hint (1, 1, 0); X becomes (0, 0,
  // 1) and Y (1, 0, 0).
  FrameFromDirection(m, d, h, 2, 1, 0);
}

// --- Heading and pitch ------------------------------------------------------------

void MTH_Matrix44MakeRotHV(MTH_tt_Matrix44* m, f32 heading, f32 pitch) {
  MTH_tt_Vector3 forward;
  MTH_Vec3Rotate(&forward, &MTH_gt_Vec3BaseJ, heading, &MTH_gt_Vec3BaseK);
  // forward is J turned about K, so it stays perpendicular to K and the product is already of unit
  // length. At heading 0 it is the X axis.
  const MTH_tt_Vector3 right = mth::Cross(forward, MTH_gt_Vec3BaseK);
  MTH_tt_Vector3 pitched;
  MTH_Vec3Rotate(&pitched, &forward, pitch, &right);
  mth::SetRow(*m, 0, right);
  mth::SetRow(*m, 1, pitched);
  mth::SetRow(*m, 2, mth::Cross(right, pitched));
  mth::SetColumn3(*m);
}

// Reads row 1 alone, so a roll about that direction does not show in the result.
void MTH_Matrix44ComputeRotHV(const MTH_tt_Matrix44* m, f32* heading, f32* pitch) {
  const MTH_tt_Vector3 d = mth::Row(*m, 1);
  // A vertical direction has no horizontal part to measure a heading from, so heading is set to 0
  // and the sign of d.z alone decides the pitch.
  if (std::fabs(d.x) < MTH_kf32_Epsilon && std::fabs(d.y) < MTH_kf32_Epsilon) {
    *pitch = d.z > 0.0f ? -MTH_kf32_HalfPi : MTH_kf32_HalfPi;
    *heading = 0.0f;
    return;
  }
  const MTH_tt_Vector3 horizontal = Normalized({d.x, d.y, 0.0f});
  *pitch = MTH_f32_Vec3Angle(&d, &horizontal, &MTH_gt_Vec3BaseI);
  *heading = MTH_f32_Vec3Angle(&horizontal, &MTH_gt_Vec3BaseJ, &MTH_gt_Vec3BaseK);
}

// --- Euler angles ------------------------------------------------------------------

namespace {

// cos and sin of an Euler angle: an angle within 1e-7 of zero is exactly 0.
CosSin EulerCosSin(f32 angle) {
  if (std::fabs(angle) <= MTH_kf32_Epsilon) return CosSin(1.0, 0.0);
  return CosSin(angle);
}

// Keeps the product in f64, so a chain of factors is rounded once, when it is stored. The left
// factor applies first.
Block33 Mul(const Block33& a, const Block33& b) {
  Block33 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  return r;
}

// Y is tested before Z and wins when both are near a quarter turn. For y = 1.5705 the difference
// is about 0.0003, below 0.001, so order 1 is chosen.
u16 AutomaticOrder(const MTH_tt_Vector3& angles) {
  const f64 halfPi = MTH_kf32_HalfPi, e = MTH_kf32_EulerAutoEpsilon;
  if (std::fabs(angles.y - halfPi) < e) return 1;
  if (std::fabs(angles.z - halfPi) < e) return 2;
  return 6;
}

}  // namespace

void MTH_Matrix44MakeRotAngles(MTH_tt_Matrix44* m, const MTH_tt_Vector3* angles, u16 order) {
  if (order == 0) order = AutomaticOrder(*angles);
  // An order above 6 leaves the 3x3 part as it was; column 3 is still written.
  if (order <= 6) {
    const CosSin x = EulerCosSin(angles->x), y = EulerCosSin(angles->y), z = EulerCosSin(angles->z);
    const Block33 rx = {{{1.0, 0.0, 0.0}, {0.0, x.c, x.s}, {0.0, -x.s, x.c}}};
    // Y' turns X towards +Z, the opposite sense to MTH_Matrix44RotateAroundGlobalYAxis. The signs
    // read in MTH_Matrix44ComputeRotAngles depend on this.
    const Block33 ry = {{{y.c, 0.0, y.s}, {0.0, 1.0, 0.0}, {-y.s, 0.0, y.c}}};  // Y'
    const Block33 rz = {{{z.c, z.s, 0.0}, {-z.s, z.c, 0.0}, {0.0, 0.0, 1.0}}};
    // The factors of each order, left first (0 = X, 1 = Y', 2 = Z).
    static constexpr int kFactors[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}, {0, 2, 1}, {1, 0, 2}};
    const Block33* elementary[3] = {&rx, &ry, &rz};
    // Order 4 selects {2, 1, 0}, which is Z Y' X with Z applied first.
    const int* f = kFactors[order - 1];
    const Block33 r = Mul(Mul(*elementary[f[0]], *elementary[f[1]]), *elementary[f[2]]);
    mth::Set33(*m, r);
  }
  mth::SetColumn3(*m);
}

void MTH_Matrix44ComputeRotAngles(const MTH_tt_Matrix44* m, MTH_tt_Vector3* angles, u16 order) {
  // In each order one element is plus or minus the sine of the middle angle. Above 0.999, within
  // about 2.6 degrees of a quarter turn, the other two angles can no longer be told apart, so one
  // is set to 0 and the middle one is taken as the element times pi/2. This also keeps asin away
  // from elements rounded slightly past 1.
  const f64 g = MTH_kf32_EulerGimbal, hp = MTH_kf32_HalfPi;
  const f64 m00 = m->m00, m01 = m->m01, m02 = m->m02;
  const f64 m10 = m->m10, m11 = m->m11, m12 = m->m12;
  const f64 m20 = m->m20, m21 = m->m21, m22 = m->m22;
  using Angles = std::array<f64, 3>;  // ax, ay, az
  Angles a;
  switch (order) {
    case 1:
      // Angles (0.2, pi/2, 0.3) come back as about (0.5, pi/2, 0): only the sum of the outer two
      // can be recovered, and it gives the same matrix.
      a = std::fabs(m02) > g ? Angles{std::atan2(-m21, m11), m02 * hp, 0.0}
                             : Angles{std::atan2(m12, m22), std::asin(m02), std::atan2(m01, m00)};
      break;
    case 2:
      a = (m10 > g || m10 < -g) ? Angles{0.0, std::atan2(m02, m22), m10 * -hp}
                                : Angles{std::atan2(m12, m11), std::atan2(-m20, m00), std::asin(-m10)};
      break;
    case 3:
      a = (m21 > g || m21 < -g) ? Angles{m21 * -hp, 0.0, std::atan2(-m10, m00)}
                                : Angles{std::asin(-m21), std::atan2(-m20, m22), std::atan2(m01, m11)};
      break;
    case 4:
      a = std::fabs(m20) > g ? Angles{0.0, m20 * -hp, std::atan2(m01, m11)}
                             : Angles{std::atan2(-m21, m22), std::asin(-m20), std::atan2(-m10, m00)};
      break;
    case 5:
      a = std::fabs(m01) > g ? Angles{std::atan2(m12, m22), 0.0, m01 * hp}
                             : Angles{std::atan2(-m21, m11), std::atan2(m02, m00), std::asin(m01)};
      break;
    case 6:
      a = std::fabs(m12) > g ? Angles{m12 * hp, std::atan2(-m20, m00), 0.0}
                             : Angles{std::asin(m12), std::atan2(m02, m22), std::atan2(-m10, m11)};
      break;
    default:
      // Order 0 is not automatic here: like any order above 6, it leaves angles untouched.
      return;
  }
  *angles = {F(a[0]), F(a[1]), F(a[2])};
}

// Kinds 1, 2 and 3 stand for X, Y' and Z. A non-zero flag picks an order with that factor last,
// zero one with it first. An unknown kind writes neither output.
void MTH_Matrix44IndependantAngle(MTH_tt_Vector3* angles, const MTH_tt_Matrix44* m, u8 axisKind, u32 flag,
                                  u8* chosenOrder) {
  const f32 g = MTH_kf32_EulerGimbal;
  u8 order;
  // Each test reads the element that holds the preferred order's middle sine. The fallback order
  // reads another element of the same row or column, which in a pure rotation is at most about
  // 0.045 once the first reaches 0.999, so it is clear of its own gimbal case.
  switch (axisKind) {
    case 1:
      order = flag ? (std::fabs(m->m20) < g ? 4 : 2) : (std::fabs(m->m02) < g ? 1 : 5);
      break;
    case 2:
      order = flag ? (std::fabs(m->m21) < g ? 3 : 5) : (std::fabs(m->m10) < g ? 2 : 6);
      break;
    case 3:
      order = flag ? (std::fabs(m->m12) < g ? 6 : 1) : (std::fabs(m->m21) < g ? 3 : 4);
      break;
    default:
      return;
  }
  MTH_Matrix44ComputeRotAngles(m, angles, order);
  if (chosenOrder) *chosenOrder = order;
}

// --- Blend, reflection, projections --------------------------------------------------

void MTH_Matrix44Blend(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* a, const MTH_tt_Matrix44* b, f32 t) {
  // Both sources are turned into quaternions before out is written, so out may be a or b. Their
  // translations play no part.
  MTH_tt_Quaternion qa, qb;
  MTH_Matrix44ToQuaternion(&qa, a);
  MTH_Matrix44ToQuaternion(&qb, b);
  MTH_QuaternionBlend(out, &qa, &qb, t);
}

void MTH_Matrix44Reflect(MTH_tt_Matrix44* m, MTH_tt_Vector4 plane) {
  // The matrix form of p' = p - 2 (n . p + d) n, which needs a unit normal. For plane (0, 0, 1,
  // -2), m22 is -1 and m32 is 4, so z = 5 goes to -1, mirrored about z = 2.
  const f64 a = plane.x, b = plane.y, c = plane.z, d = plane.w;
  *m = {F(1.0 - 2.0 * a * a), F(-2.0 * a * b),      F(-2.0 * a * c),      0.0f,
        F(-2.0 * a * b),      F(1.0 - 2.0 * b * b), F(-2.0 * b * c),      0.0f,
        F(-2.0 * a * c),      F(-2.0 * b * c),      F(1.0 - 2.0 * c * c), 0.0f,
        F(-2.0 * a * d),      F(-2.0 * b * d),      F(-2.0 * c * d),      1.0f};
}

void MTH_Matrix44PerspectiveFovLH(MTH_tt_Matrix44* m, f32 fovY, f32 aspect, f32 zn, f32 zf) {
  // ys is the cotangent of half the vertical angle. aspect must not be 0 and zn must differ from
  // zf, as both end up in divisors.
  const f32 ys = F(1.0 / std::tan(static_cast<f64>(fovY) * 0.5));
  *m = {};
  m->m00 = F(static_cast<f64>(ys) / aspect);
  m->m11 = ys;
  m->m22 = F(static_cast<f64>(zf) / (static_cast<f64>(zf) - zn));
  // Copies view z into w, so the later division by w maps zn to depth 0 and zf to 1.
  m->m23 = 1.0f;
  // Uses the stored, rounded m22, so it must follow that assignment; the two terms then cancel at
  // z = zn up to rounding.
  m->m32 = F(-static_cast<f64>(zn) * m->m22);
}

void MTH_Matrix44OrthoOffCenterLH(MTH_tt_Matrix44* m, f32 l, f32 r, f32 b, f32 t, f32 zn, f32 zf) {
  const f64 dl = l, dr = r, db = b, dt = t, dn = zn, df = zf;
  *m = {};
  // Maps l..r and b..t to -1..1 and zn..zf to 0..1; the ends of each range must differ. With l = 0
  // and r = 800, m00 is 0.0025 and m30 is -1, so x = 800 lands on 1.
  m->m00 = F(2.0 / (dr - dl));
  m->m11 = F(2.0 / (dt - db));
  m->m22 = F(1.0 / (df - dn));
  m->m30 = F((dl + dr) / (dl - dr));
  m->m31 = F((dt + db) / (db - dt));
  m->m32 = F(dn / (dn - df));
  m->m33 = 1.0f;
}
