/*
 * Places a camera in the world and converts points between world space, camera space and the
 * screen. Methods that change the matrix mostly finish in MatrixChanged, which renews the inverse;
 * projecting to the screen goes through that inverse and unprojecting through the matrix itself.
 * The sub-rectangle projections of the basic camera derive their scale from the display on each
 * call. The viewport projections of the render camera use factors cached by UpdateParams, which
 * therefore has to run first. The visibility measures work from the matrix last stored by
 * SaveUserMatrix, not from the live one.
 */
#include "visual/k3d_camera.h"

#include <cmath>

#include "math/math_decompositions.h"
#include "math/math_matrix44.h"
#include "math/math_rotations.h"
#include "math/math_transforms.h"
#include "math/math_vectors.h"
#include "visual/k3d_display.h"

K3D_Camera* K3D_gpo_Camera = nullptr;

// A result of 0 means no ratio, so a caller has to test for it before dividing, as
// f32_VisibleHeight does.
f32 K3D_f32_GetScreenRatioFromType(u32 code) {
  static constexpr f32 kRatios[8] = {0.0f, 4.0f / 3.0f, 2.4f, 16.0f / 9.0f, 1.6f, 1.25f, 1.0f, 1.5f};
  return code < 8 ? kRatios[code] : 0.0f;
}

namespace {

// What the projections read of the display; a screen of 1024 x 768 in the
// 4:3 ratio, wholly the viewport, without a display.
struct CameraScreen {
  f32 f32_Width = 1024.0f;
  f32 f32_Height = 768.0f;
  u32 u32_RatioCode = K3D_Ratio_4_3;
  // Non-zero makes the projections take their scale from the height of the image instead of its
  // width.
  u32 b_VerticalCentering = 0;
  f32 f32_ViewportX = 0.0f;
  f32 f32_ViewportY = 0.0f;
  f32 f32_ViewportWidth = 1024.0f;
  f32 f32_ViewportHeight = 768.0f;
};

// Takes a fresh copy on every call, so a resized screen or viewport counts from the next
// projection on. The factors cached by UpdateParams do not follow in this way.
CameraScreen t_Screen() {
  CameraScreen s;
  const K3D* display = K3D_gpo_Display;
  if (display == nullptr) return s;
  s.f32_Width = static_cast<f32>(display->u32_GetScreenWidth());
  s.f32_Height = static_cast<f32>(display->u32_GetScreenHeight());
  s.u32_RatioCode = display->mu32_ScreenRatio;
  s.b_VerticalCentering = display->mb_VerticalCentering;
  const K3D_tt_ViewportRect& v = display->t_GetViewportRect();
  s.f32_ViewportX = static_cast<f32>(v.i32_X);
  s.f32_ViewportY = static_cast<f32>(v.i32_Y);
  s.f32_ViewportWidth = static_cast<f32>(v.i32_Width);
  s.f32_ViewportHeight = static_cast<f32>(v.i32_Height);
  return s;
}

// The sub-rectangle of a screen in pixels (Cam3Dto2D_4IA and Cam2Dto3D_4IA).
struct SubRect {
  // X0, Y0, Width and Height describe the part left after trimming at the left and top edges; CX
  // and CY are the centre of the untrimmed rectangle.
  f32 f32_X0, f32_Y0, f32_Width, f32_Height, f32_CX, f32_CY;
};

// A rectangle that starts left of or above the screen loses the overhang on both sides, which
// keeps its centre in place. With a width of 1024, x = -0.125 and w = 0.5, x0 is -128, wp is 512
// and the centre is 256.5 - 128 = 128.5; trimming then gives x0 = 0 and wp = 256, whose middle is
// the same point.
SubRect t_SubRect(f32 screenWidth, f32 visibleHeight, f32 x, f32 y, f32 w, f32 h) {
  i32 x0 = static_cast<i32>(screenWidth * x);
  i32 y0 = static_cast<i32>(visibleHeight * y);
  i32 wp = static_cast<i32>(screenWidth * w);
  i32 hp = static_cast<i32>(visibleHeight * h);
  SubRect r;
  // The centre has to be taken before the trimming below changes wp and x0.
  r.f32_CX = static_cast<f32>(wp) * 0.5f + 0.5f + static_cast<f32>(x0);
  r.f32_CY = static_cast<f32>(hp) * 0.5f + 0.5f + static_cast<f32>(y0);
  if (x0 < 0) {
    wp += 2 * x0;
    x0 = 0;
  }
  if (y0 < 0) {
    hp += 2 * y0;
    y0 = 0;
  }
  r.f32_X0 = static_cast<f32>(x0);
  r.f32_Y0 = static_cast<f32>(y0);
  r.f32_Width = static_cast<f32>(wp);
  r.f32_Height = static_cast<f32>(hp);
  return r;
}

// The visible height of a screen of that width in the display's ratio; a
// code without a ratio counts as 4:3.
f32 f32_VisibleHeight(const CameraScreen& s) {
  f32 ratio = K3D_f32_GetScreenRatioFromType(s.u32_RatioCode);
  if (ratio == 0.0f) ratio = 4.0f / 3.0f;
  // Rounds to whole pixels and ignores the real screen height: a 1280 x 1024 screen in 16:9 gives
  // 720, the height of the picture without its bars.
  return static_cast<f32>(static_cast<i32>(s.f32_Width / ratio + 0.5f));
}

f32 f32_Length(const MTH_tt_Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Distance from the transform's origin to the position, and the length of
// the box diagonal turned by the transform's scaled rotation.
void MeasureBox(const MTH_tt_Vector3* min, const MTH_tt_Vector3* max, const MTH_tt_TrMatrix* transform,
                const MTH_tt_Vector3& position, f32* distance, f32* diagonal) {
  // The distance runs to the transform's origin, not to the middle of the box, so a box modelled
  // far from its origin is measured from that origin all the same.
  const MTH_tt_Vector3 d{transform->t_Translation.x - position.x, transform->t_Translation.y - position.y,
                         transform->t_Translation.z - position.z};
  *distance = f32_Length(d);
  const MTH_tt_Vector3 extent{max->x - min->x, max->y - min->y, max->z - min->z};
  MTH_tt_Vector3 turned;
  MTH_Matrix44Vec3Transform(&turned, &transform->t_Scaled, &extent);
  *diagonal = f32_Length(turned);
}

// A distance of 100 with a diagonal of 30 and a field of vision of 1.2 gives 1.2 x 70 = 84. Within
// one diagonal of the origin the result is 0. A narrower field lowers the value, so zooming in
// makes an object count as nearer.
f32 f32_Distance(const MTH_tt_Vector3* min, const MTH_tt_Vector3* max, const MTH_tt_TrMatrix* transform,
                 const MTH_tt_Matrix44* view, f32 fieldOfVision) {
  f32 d = 0.0f, s = 0.0f;
  MeasureBox(min, max, transform, MTH_tt_Vector3{view->m30, view->m31, view->m32}, &d, &s);
  const f32 beyond = d - s;
  return fieldOfVision * (beyond > 0.0f ? beyond : 0.0f);
}

// The level grows with the apparent size, diagonal over distance, relative to the field of vision.
// A diagonal of 5 at distance 10 with a field of 1.2 gives 0.5 x 255 / tan(0.6), about 186.4,
// hence level 186.
u8 u8_Lod(const MTH_tt_Vector3* min, const MTH_tt_Vector3* max, const MTH_tt_TrMatrix* transform,
          const MTH_tt_Matrix44* view, f32 fieldOfVision) {
  f32 d = 0.0f, s = 0.0f;
  MeasureBox(min, max, transform, MTH_tt_Vector3{view->m30, view->m31, view->m32}, &d, &s);
  // A camera exactly on the origin gets the finest level, which also avoids dividing by zero
  // below.
  if (d == 0.0f) return 255;
  const f32 r = std::sqrt(s * s / (d * d));
  f32 v = r * 255.0f / std::tan(fieldOfVision * 0.5f);
  // Written as a negated test so that NaN also ends up at 255 before the conversion to an integer.
  if (!(v <= 255.0f)) v = 255.0f;
  const i32 level = static_cast<i32>(std::nearbyint(v));  // ties to even
  // Level 0 is never returned: a tiny or very distant box that rounds to 0 is raised to 1.
  return level <= 0 ? u8{1} : static_cast<u8>(level);
}

}  // namespace

// ---- K3D_BasicCamera ----

void K3D_BasicCamera::Matrix44SetIdentity(MTH_tt_Matrix44* matrix) {
  MTH_Matrix44SetIdentity(matrix);
  // The Y row becomes (0, 0, -1), since down the screen is down in the world, and the Z row
  // becomes (0, 1, 0), the sight along +Y. The X row and the zero position stay as the identity
  // left them.
  matrix->m10 = 0.0f, matrix->m11 = 0.0f, matrix->m12 = -1.0f, matrix->m13 = 0.0f;
  matrix->m20 = 0.0f, matrix->m21 = 1.0f, matrix->m22 = 0.0f, matrix->m23 = 0.0f;
}

// Computes the inverse directly instead of calling MatrixChanged, and assigns the whole flag word,
// so a reset camera does not have the changed bit set.
void K3D_BasicCamera::Reset() {
  Matrix44SetIdentity(&mst_Matrix);
  MTH_Matrix44InvertOrtho(&mst_InvMatrix, &mst_Matrix);
  mf32_FieldOfVision = K3D_kDefaultFieldOfVision;
  mf32_IsoZoom = 1.0f;
  mu32_Flags = K3D_kCameraPerspective;
}

// Keeps mst_InvMatrix matched to mst_Matrix, so it has to run after the last write to the matrix.
// The inverse is the orthonormal one, so the axes are expected to be perpendicular and of unit
// length.
void K3D_BasicCamera::MatrixChanged() {
  MTH_Matrix44InvertOrtho(&mst_InvMatrix, &mst_Matrix);
  mu32_Flags |= K3D_kCameraMatrixChanged;
}

// The inverse is recomputed from the copied matrix rather than copied, and this camera's changed
// bit is set whatever the flags of the other one say.
void K3D_BasicCamera::Set(const K3D_BasicCamera* other) {
  mst_Matrix = other->mst_Matrix;
  MatrixChanged();
  SetFieldOfVision(other->mf32_FieldOfVision);
  mf32_IsoZoom = other->mf32_IsoZoom;
  SetPerspective(other->b_IsPerspective());
}

void K3D_BasicCamera::SetMatrix(const MTH_tt_Matrix44* matrix) {
  mst_Matrix = *matrix;
  MatrixChanged();
}

// An identity rotation gives the rows (1, 0, 0), (0, 0, -1) and (0, 1, 0), which is the default
// orientation of Matrix44SetIdentity. The unscaled rotation is used so that an object's scale does
// not get into the camera axes.
void K3D_BasicCamera::ComputeMatrix44FromTR(MTH_tt_Matrix44* out, const MTH_tt_TrMatrix* transform) {
  const MTH_tt_Matrix44& r = transform->t_Rotation;
  const MTH_tt_Vector3& t = transform->t_Translation;
  MTH_Matrix44Set(out, r.m00, r.m01, r.m02, 0.0f, -r.m20, -r.m21, -r.m22, 0.0f, r.m10, r.m11, r.m12, 0.0f, t.x, t.y,
                  t.z, 1.0f);
}

void K3D_BasicCamera::SetMatrix(const MTH_tt_TrMatrix* transform) {
  ComputeMatrix44FromTR(&mst_Matrix, transform);
  MatrixChanged();
}

void K3D_BasicCamera::ComputeTrMatrix(MTH_tt_TrMatrix& out) const {
  MTH_TrMatrixSetIdentity(&out);
  const MTH_tt_Matrix44& m = mst_Matrix;
  MTH_tt_Matrix44 rotation;
  // Undoes ComputeMatrix44FromTR: the object's Y is the camera's Z row, and the object's Z is the
  // camera's Y row negated.
  MTH_Matrix44Set(&rotation, m.m00, m.m01, m.m02, 0.0f, m.m20, m.m21, m.m22, 0.0f, -m.m10, -m.m11, -m.m12, 0.0f, 0.0f,
                  0.0f, 0.0f, 1.0f);
  MTH_TrMatrixSetRotation(&out, &rotation);
  out.t_Translation = *pt_GetTranslation();
}

void K3D_BasicCamera::SetTranslation(const MTH_tt_Vector3* position) {
  mst_Matrix.m30 = position->x, mst_Matrix.m31 = position->y, mst_Matrix.m32 = position->z;
  MatrixChanged();
}

// Each single-axis setter inverts the matrix again, so a change of several coordinates is cheaper
// through SetTranslation.
void K3D_BasicCamera::SetTranslationX(f32 x) {
  mst_Matrix.m30 = x;
  MatrixChanged();
}

void K3D_BasicCamera::SetTranslationY(f32 y) {
  mst_Matrix.m31 = y;
  MatrixChanged();
}

void K3D_BasicCamera::SetTranslationZ(f32 z) {
  mst_Matrix.m32 = z;
  MatrixChanged();
}

void K3D_BasicCamera::Move(const MTH_tt_Vector3* offset) {
  MTH_tt_Vector3 position = *pt_GetTranslation();
  // The offset counts along the camera's axes: (0, 0, 5) on the default camera adds 5 to world Y.
  if (offset->x != 0.0f) MTH_Vec3AddScaleEqual(&position, pt_GetXAxis(), offset->x);
  if (offset->y != 0.0f) MTH_Vec3AddScaleEqual(&position, pt_GetYAxis(), offset->y);
  if (offset->z != 0.0f) MTH_Vec3AddScaleEqual(&position, pt_GetZAxis(), offset->z);
  mst_Matrix.m30 = position.x, mst_Matrix.m31 = position.y, mst_Matrix.m32 = position.z;
  MatrixChanged();
}

void K3D_BasicCamera::RotateAroundPosition(const MTH_tt_Vector3* pivot, const MTH_tt_Vector3* angles) {
  static constexpr MTH_tt_Vector3 kWorldZ{0.0f, 0.0f, 1.0f};
  MTH_tt_Matrix44 rotation;
  MTH_tt_Matrix44 turned;
  MTH_Matrix44MakeRotPointAxisAngle(&rotation, pivot, &kWorldZ, -angles->x);
  // With row vectors, multiplying the rotation on the right turns the axes and the position
  // together in world space, which makes this an orbit and not a turn on the spot.
  MTH_Matrix44Mul(&turned, &mst_Matrix, &rotation);
  mst_Matrix = turned;
  // Read only after the first turn is stored. A turn about world Z keeps a level X axis level, and
  // the second turn leaves that axis alone, so orbiting does not tilt the horizon.
  const MTH_tt_Vector3 axis = *pt_GetXAxis();
  MTH_Matrix44MakeRotPointAxisAngle(&rotation, pivot, &axis, angles->y);
  MTH_Matrix44Mul(&turned, &mst_Matrix, &rotation);
  mst_Matrix = turned;
  // One call is enough for both turns, because nothing above reads the inverse.
  MatrixChanged();
}

void K3D_BasicCamera::ZoomOnBox(MTH_tt_Box* box) {
  const MTH_tt_Vector3 centre{(box->t_Min.x + box->t_Max.x) * 0.5f, (box->t_Min.y + box->t_Max.y) * 0.5f,
                              (box->t_Min.z + box->t_Max.z) * 0.5f};
  const MTH_tt_Vector3* position = pt_GetTranslation();
  MTH_tt_Vector3 offset{centre.x - position->x, centre.y - position->y, centre.z - position->z};
  // Move expects an offset along the camera's axes, so the world-space difference is first turned
  // into camera space.
  MTH_Matrix44Vec3TransformEqual(&offset, &mst_InvMatrix);
  Move(&offset);
  const MTH_tt_Vector3 extent{box->t_Max.x - box->t_Min.x, box->t_Max.y - box->t_Min.y, box->t_Max.z - box->t_Min.z};
  const f32 radius = f32_Length(extent) * 0.5f;
  // A side of 1e20 already overflows when squared and gives an infinite radius; the camera then
  // stays where the move above put it, with its zoom unchanged.
  if (!std::isfinite(radius)) return;
  if (b_IsPerspective() == 0) {
    // In isometric mode distance does not alter size, so the zoom does the framing: a zoom equal
    // to the radius makes the radius span half of the image side that sets the scale.
    mf32_IsoZoom = radius;
    return;
  }
  const CameraScreen s = t_Screen();
  // The scale comes from one side of the image, so the camera needs extra distance when the other
  // side is shorter. At 1920 x 1080 scaled by width the factor is about 1.78; scaled by height it
  // would be 0.5625 and is raised to 1.
  const f32 h = s.b_VerticalCentering != 0 ? s.f32_Height / s.f32_Width : s.f32_Width / s.f32_Height;
  const f32 g = h > 1.0f ? h : 1.0f;
  const MTH_tt_Vector3 back{0.0f, 0.0f, -(0.8f * g * radius) / std::atan(mf32_FieldOfVision * 0.5f)};
  Move(&back);
}

void K3D_BasicCamera::OrthonormalizeMatrix() { MTH_Matrix44Orthonormalize(&mst_Matrix); }

void K3D_BasicCamera::SetPerspective(u32 on) {
  mu32_Flags = on != 0 ? mu32_Flags | K3D_kCameraPerspective : mu32_Flags & ~K3D_kCameraPerspective;
}

void K3D_BasicCamera::SetFieldOfVision(f32 radians) {
  // The limits keep the half angle between 0.025 and 1.4, below a quarter turn, so the tangents
  // that the projections divide by stay positive and finite.
  mf32_FieldOfVision = radians < K3D_kMinFieldOfVision   ? K3D_kMinFieldOfVision
                       : radians > K3D_kMaxFieldOfVision ? K3D_kMaxFieldOfVision
                                                         : radians;
}

void K3D_BasicCamera::Cam3Dto2D_4IA(f32 x, f32 y, f32 w, f32 h, MTH_tt_Vector3* out, const MTH_tt_Vector3* in,
                                    u32 rejectBehind) const {
  const CameraScreen s = t_Screen();
  const f32 screenWidth = s.f32_Width;
  const f32 visibleHeight = f32_VisibleHeight(s);
  MTH_tt_Vector3 p;
  MTH_Matrix44Vertex3Transform(&p, &mst_InvMatrix, in);
  *out = p;
  // The test also rejects a depth of exactly 0. On this path out->z keeps the plain camera-space
  // depth and not its reciprocal.
  if (rejectBehind != 0 && !(p.z > 0.0f)) {
    out->x = out->y = K3D_kBehindCamera;
    return;
  }
  const i32 half = (s.b_VerticalCentering != 0 ? static_cast<i32>(visibleHeight * h) : static_cast<i32>(screenWidth * w)) >> 1;
  const SubRect r = t_SubRect(screenWidth, visibleHeight, x, y, w, h);
  // Pixels per unit at depth 1 in perspective, or at any depth in isometric mode. A full width of
  // 1024 with a field of vision of 1.2 gives 512 / tan(0.6), about 748.
  const f32 k = b_IsPerspective() != 0 ? static_cast<f32>(half) / std::tan(mf32_FieldOfVision * 0.5f)
                                       : static_cast<f32>(half) / mf32_IsoZoom;
  // A depth of 0 leaves out->z at 0, so in perspective the scale is 0 and the point falls on the
  // centre of the rectangle.
  if (p.z != 0.0f) out->z = 1.0f / p.z;
  const f32 scale = b_IsPerspective() != 0 ? out->z * k : k;
  // A point on the line of sight lands half a pixel past the middle: on a full width of 1024 it
  // gives 512.5 / 1024, about 0.5005.
  out->x = (p.x * scale + r.f32_CX - r.f32_X0) / r.f32_Width;
  out->y = (p.y * scale + r.f32_CY - r.f32_Y0) / r.f32_Height;
}

void K3D_BasicCamera::Cam2Dto3D_4IA(f32 x, f32 y, f32 w, f32 h, MTH_tt_Vector3* out, const MTH_tt_Vector3* in) const {
  const CameraScreen s = t_Screen();
  const f32 screenWidth = s.f32_Width;
  const f32 visibleHeight = f32_VisibleHeight(s);
  const i32 half = s.b_VerticalCentering != 0 ? static_cast<i32>(0.5f * visibleHeight * h + 0.5f)
                                              : static_cast<i32>(0.5f * screenWidth * w + 0.5f);
  const SubRect r = t_SubRect(screenWidth, visibleHeight, x, y, w, h);
  const f32 k = b_IsPerspective() != 0 ? static_cast<f32>(half) / std::tan(mf32_FieldOfVision * 0.5f)
                                       : static_cast<f32>(half) / mf32_IsoZoom;
  const f32 px = in->x * r.f32_Width + r.f32_X0;
  const f32 py = in->y * r.f32_Height + r.f32_Y0;
  // This is the depth itself, whereas Cam3Dto2D_4IA returns its reciprocal, so a projected point
  // needs its z inverted before it is passed in here.
  const f32 depth = in->z;
  const f32 scale = b_IsPerspective() != 0 ? depth / k : 1.0f / k;
  const MTH_tt_Vector3 q{(px - r.f32_CX) * scale, (py - r.f32_CY) * scale, depth};
  MTH_Matrix44Vertex3Transform(out, &mst_Matrix, &q);
}

i32 K3D_BasicCamera::BV3Dto2DRect_4IA(const MTH_tt_Box* box, const MTH_tt_TrMatrix* transform, f32 x, f32 y, f32 w,
                                      f32 h, MTH_tt_Vector3* min, MTH_tt_Vector3* max) const {
  const MTH_tt_Vector3& a = box->t_Min;
  const MTH_tt_Vector3& b = box->t_Max;
  const MTH_tt_Vector3 corners[8] = {{a.x, a.y, a.z}, {b.x, a.y, a.z}, {a.x, b.y, a.z}, {b.x, b.y, a.z},
                                     {a.x, a.y, b.z}, {b.x, a.y, b.z}, {a.x, b.y, b.z}, {b.x, b.y, b.z}};
  // Joins the scaled rotation and the translation into one matrix, so that a single pass takes all
  // corners to world space.
  MTH_tt_Matrix44 m = transform->t_Scaled;
  m.m30 = transform->t_Translation.x, m.m31 = transform->t_Translation.y, m.m32 = transform->t_Translation.z;
  m.m33 = 1.0f;
  MTH_tt_Vector3 world[8];
  MTH_Matrix44Vertex3TransformArray(world, &m, corners, 8);
  constexpr f32 kFar = 3.402822e38f;
  *min = {kFar, kFar, kFar};
  *max = {-kFar, -kFar, -kFar};
  i32 inside = 0;
  for (const MTH_tt_Vector3& corner : world) {
    MTH_tt_Vector3 p;
    // Corners behind the camera are not rejected here. In perspective their negative depth mirrors
    // them through the centre, and they still widen the rectangle.
    Cam3Dto2D_4IA(x, y, w, h, &p, &corner, 0);
    // Turns the reciprocal back into a depth, so that min and max hold depths in z; a depth of 0
    // passes through both steps unchanged.
    if (p.z != 0.0f) p.z = 1.0f / p.z;
    // Only corners count: a box so large that all eight fall outside gives 0 even when it fills
    // the view.
    if (p.x >= 0.0f && p.x <= 1.0f && p.y >= 0.0f && p.y <= 1.0f && p.z > 0.0f) inside = 1;
    min->x = p.x < min->x ? p.x : min->x, min->y = p.y < min->y ? p.y : min->y, min->z = p.z < min->z ? p.z : min->z;
    max->x = p.x > max->x ? p.x : max->x, max->y = p.y > max->y ? p.y : max->y, max->z = p.z > max->z ? p.z : max->z;
  }
  return inside;
}

// ---- K3D_Camera ----

K3D_Camera::K3D_Camera() {
  const f32 factor = 1.0f / std::tan(K3D_kDefaultFieldOfVision * 0.5f);
  mf32_FactorX = factor;
  mf32_FactorY = factor;
  // Until SaveUserMatrix runs, the visibility measures therefore see a camera at the world origin.
  MTH_Matrix44SetIdentity(&mst_UserMatrix);
  MTH_Matrix44SetIdentity(&mst_UserInvMatrix);
}

// The factors depend on the viewport, the perspective bit, the field of vision and the isometric
// zoom. The setters of those values do not refresh them, so this has to run again after a change.
// A viewport 1024 wide with an isometric zoom of 10 gives 1024 / 20 = 51.2 pixels per unit.
void K3D_Camera::UpdateParams() {
  const CameraScreen s = t_Screen();
  const f32 divisor = b_IsPerspective() != 0 ? 2.0f * std::tan(mf32_FieldOfVision * 0.5f) : 2.0f * mf32_IsoZoom;
  mf32_FactorX = s.f32_ViewportWidth / divisor;
  mf32_FactorY = s.f32_ViewportHeight / divisor;
  // One factor serves both axes in the projections, which keeps proportions true whatever the
  // shape of the viewport.
  mf32_FactorViewport = s.b_VerticalCentering != 0 ? mf32_FactorY : mf32_FactorX;
}

void K3D_Camera::SetNearAndFarPlane(f32 nearPlane, f32 farPlane) {
  // The far plane has to be settled first, because both limits of the near plane derive from it.
  // With far at 10000, near is held between 0.05 and 9990, so a near of 0 becomes 0.05.
  if (farPlane > 0.0f) mf32_Far = farPlane;
  const f32 lowest = mf32_Far * 5e-6f;
  const f32 highest = mf32_Far * 0.999f;
  mf32_Near = nearPlane < lowest ? lowest : nearPlane < highest ? nearPlane : highest;
}

// The copies do not follow later moves, so this has to be called once the camera stands where
// visibility should be measured from.
void K3D_Camera::SaveUserMatrix() {
  mst_UserMatrix = mst_Matrix;
  mst_UserInvMatrix = mst_InvMatrix;
}

void K3D_Camera::Cam3Dto2DViewport(MTH_tt_Vector3* out, MTH_tt_Vector3* in) const {
  const CameraScreen s = t_Screen();
  MTH_tt_Vector3 p;
  MTH_Matrix44Vertex3Transform(&p, &mst_InvMatrix, in);
  // Here the rejection is unconditional, and z then carries the camera-space depth, zero or
  // negative, instead of a reciprocal.
  if (!(p.z > 0.0f)) {
    *out = {K3D_kBehindCamera, K3D_kBehindCamera, p.z};
    return;
  }
  const f32 iz = 1.0f / p.z;
  const f32 scale = b_IsPerspective() != 0 ? iz * mf32_FactorViewport : mf32_FactorViewport;
  out->z = iz;
  // The result counts from the viewport's own corner; the viewport's position on the screen is not
  // added.
  out->x = p.x * scale + s.f32_ViewportWidth * 0.5f;
  out->y = p.y * scale + s.f32_ViewportHeight * 0.5f;
  // Negative when the viewport reaches below the screen. With a screen height of 768 and a
  // viewport at 100 that is 700 high, it is -32, and y moves up by 32.
  const f32 below = s.f32_Height - s.f32_ViewportY - s.f32_ViewportHeight;
  if (below < 0.0f) out->y += below;
}

void K3D_Camera::Cam3Dto2DViewport(MTH_tt_Box* out, MTH_tt_Box* in) const {
  // Centre and half size are copied before anything is written, so out may be the same box as in.
  const MTH_tt_Vector3 c{(in->t_Min.x + in->t_Max.x) * 0.5f, (in->t_Min.y + in->t_Max.y) * 0.5f,
                         (in->t_Min.z + in->t_Max.z) * 0.5f};
  const MTH_tt_Vector3 e{(in->t_Max.x - in->t_Min.x) * 0.5f, (in->t_Max.y - in->t_Min.y) * 0.5f,
                         (in->t_Max.z - in->t_Min.z) * 0.5f};
  for (u32 i = 0; i < 8; ++i) {
    // The three low bits of i choose the side in x, y and z, so 0 is the minimum corner and 7 the
    // maximum.
    MTH_tt_Vector3 corner{c.x + ((i & 1) != 0 ? e.x : -e.x), c.y + ((i & 2) != 0 ? e.y : -e.y),
                          c.z + ((i & 4) != 0 ? e.z : -e.z)};
    MTH_tt_Vector3 p;
    // A single corner behind the camera brings in K3D_kBehindCamera, which then becomes the
    // maximum in x and y.
    Cam3Dto2DViewport(&p, &corner);
    if (i == 0) {
      out->t_Min = p;
      out->t_Max = p;
      continue;
    }
    out->t_Min = {p.x < out->t_Min.x ? p.x : out->t_Min.x, p.y < out->t_Min.y ? p.y : out->t_Min.y,
                  p.z < out->t_Min.z ? p.z : out->t_Min.z};
    out->t_Max = {p.x > out->t_Max.x ? p.x : out->t_Max.x, p.y > out->t_Max.y ? p.y : out->t_Max.y,
                  p.z > out->t_Max.z ? p.z : out->t_Max.z};
  }
}

void K3D_Camera::Cam2Dto3DCamera(MTH_tt_Vector3* out, const MTH_tt_Vector3* in) const {
  const CameraScreen s = t_Screen();
  // The input is a pixel of the whole screen, so the viewport's position is taken off here, unlike
  // in Cam3Dto2DViewport, whose output is relative to the viewport.
  const f32 cx = s.f32_ViewportX + s.f32_ViewportWidth * 0.5f;
  const f32 cy = s.f32_ViewportY + s.f32_ViewportHeight * 0.5f;
  const f32 scale = b_IsPerspective() != 0 ? in->z / mf32_FactorViewport : 1.0f / mf32_FactorViewport;
  *out = {(in->x - cx) * scale, (in->y - cy) * scale, in->z};
}

void K3D_Camera::Cam2Dto3D(MTH_tt_Vector3* out, const MTH_tt_Vector3* in, int) const {
  MTH_tt_Vector3 q;
  Cam2Dto3DCamera(&q, in);
  if (b_IsPerspective() != 0) {
    MTH_Matrix44Vertex3Transform(out, &mst_Matrix, &q);
    return;
  }
  // Isometric: a sight along a world axis puts the position on that axis's
  // origin plane.
  MTH_tt_Matrix44 m = mst_Matrix;
  // The tests are exact, so a sight even slightly off an axis keeps the full position. On an axis,
  // in->z becomes the world coordinate along it, negated when the sight points the negative way.
  const MTH_tt_Vector3& z = *pt_GetZAxis();
  if (z.x == 0.0f && z.y == 0.0f)
    m.m32 = 0.0f;
  else if (z.x == 0.0f && z.z == 0.0f)
    m.m31 = 0.0f;
  else if (z.y == 0.0f && z.z == 0.0f)
    m.m30 = 0.0f;
  MTH_Matrix44Vertex3Transform(out, &m, &q);
}

f32 K3D_Camera::f32_ComputeVisibilityDistance(MTH_tt_Vector3* min, MTH_tt_Vector3* max,
                                              const MTH_tt_TrMatrix* transform) const {
  // Only the matrices are saved, so the position is the stored one while the field of vision is
  // the live one.
  return f32_Distance(min, max, transform, &mst_UserMatrix, mf32_FieldOfVision);
}

u8 K3D_Camera::u8_ComputeVisibilityLOD(MTH_tt_Vector3* min, MTH_tt_Vector3* max, const MTH_tt_TrMatrix* transform) const {
  return u8_Lod(min, max, transform, &mst_UserMatrix, mf32_FieldOfVision);
}

// Measures for a view the caller supplies, without a camera object. Only the position row of the
// view is read, so where it looks has no effect.
f32 K3D_Camera::f32_ComputeVisibilityDistanceVP(const MTH_tt_Vector3* min, const MTH_tt_Vector3* max,
                                                const MTH_tt_TrMatrix* transform, const MTH_tt_Matrix44* view,
                                                f32 fieldOfVision) {
  return f32_Distance(min, max, transform, view, fieldOfVision);
}

u8 K3D_Camera::u8_ComputeVisibilityLODVP(const MTH_tt_Vector3* min, const MTH_tt_Vector3* max,
                                         const MTH_tt_TrMatrix* transform, const MTH_tt_Matrix44* view,
                                         f32 fieldOfVision) {
  return u8_Lod(min, max, transform, view, fieldOfVision);
}
