#include "visual/k3d_camera.h"

#include <cmath>

#include "math/math_matrix44.h"
#include "math/math_transforms.h"

void K3D_BasicCamera::Reset() {
  MTH_Matrix44SetIdentity(&mst_Matrix);
  MTH_Matrix44SetIdentity(&mst_InvMatrix);
  mf32_FieldOfVision = K3D_kDefaultFieldOfVision;
  mf32_IsoZoom = 1.0f;
  mu32_Flags = K3D_kCameraPerspective;
}

void K3D_BasicCamera::SetMatrix(const MTH_tt_Matrix44* matrix) {
  mst_Matrix = *matrix;
  MTH_Matrix44InvertScaled(&mst_InvMatrix, &mst_Matrix);
}

void K3D_BasicCamera::SetMatrix(const MTH_tt_TrMatrix* transform) {
  const MTH_tt_Matrix44& r = transform->t_Rotation;
  const MTH_tt_Vector3& t = transform->t_Translation;
  const MTH_tt_Matrix44 m{r.m00, r.m01, r.m02, 0.0f, r.m10, r.m11, r.m12, 0.0f,
                          r.m20, r.m21, r.m22, 0.0f, t.x,   t.y,   t.z,   1.0f};
  SetMatrix(&m);
}

namespace {

// Half the frustum's extent at depth d.
f32 f32_HalfExtent(const K3D_BasicCamera& camera, f32 depth) {
  if (camera.b_IsPerspective() == 0) return camera.f32_GetIsoZoom();
  return depth * std::tan(camera.f32_GetFieldOfVision() * 0.5f);
}

f32 f32_Dot(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

void K3D_BasicCamera::Cam2Dto3D_4IA(f32 x, f32 y, f32 width, f32 height, MTH_tt_Vector3* out,
                                    const MTH_tt_Vector3* in) const {
  const f32 u = width != 0.0f ? (in->x - x) / width * 2.0f - 1.0f : 0.0f;
  const f32 v = height != 0.0f ? (in->y - y) / height * 2.0f - 1.0f : 0.0f;
  const f32 depth = in->z;
  const f32 half = f32_HalfExtent(*this, depth);
  const MTH_tt_Vector3 &ax = *pt_GetXAxis(), &ay = *pt_GetYAxis(), &az = *pt_GetZAxis(), &p = *pt_GetTranslation();
  const f32 a = u * half, b = v * half;
  *out = {p.x + az.x * depth + ax.x * a + ay.x * b, p.y + az.y * depth + ax.y * a + ay.y * b,
          p.z + az.z * depth + ax.z * a + ay.z * b};
}

void K3D_BasicCamera::Cam3Dto2D_4IA(f32 x, f32 y, f32 width, f32 height, MTH_tt_Vector3* out, const MTH_tt_Vector3* in,
                                    u32 depth) const {
  const MTH_tt_Vector3& p = *pt_GetTranslation();
  const MTH_tt_Vector3 d{in->x - p.x, in->y - p.y, in->z - p.z};
  const f32 z = f32_Dot(d, *pt_GetZAxis());
  const f32 half = f32_HalfExtent(*this, z);
  const f32 u = half != 0.0f ? f32_Dot(d, *pt_GetXAxis()) / half : 0.0f;
  const f32 v = half != 0.0f ? f32_Dot(d, *pt_GetYAxis()) / half : 0.0f;
  *out = {x + (u + 1.0f) * 0.5f * width, y + (v + 1.0f) * 0.5f * height, depth != 0 ? z : 0.0f};
}

void K3D_BasicCamera::SetFieldOfVision(f32 radians) {
  mf32_FieldOfVision = radians < K3D_kMinFieldOfVision   ? K3D_kMinFieldOfVision
                       : radians > K3D_kMaxFieldOfVision ? K3D_kMaxFieldOfVision
                                                         : radians;
}

void K3D_Camera::SetNearAndFarPlane(f32 nearPlane, f32 farPlane) {
  if (farPlane > 0.0f) mf32_Far = farPlane;
  const f32 lowest = mf32_Far * 5e-6f;
  const f32 highest = mf32_Far * 0.999f;
  mf32_Near = nearPlane < lowest ? lowest : nearPlane > highest ? highest : nearPlane;
}

namespace {

// The box's world centre, its bounding-sphere radius and its distance to the
// view's position.
struct BoxView {
  f64 f64_Distance;
  f64 f64_Radius;
};

BoxView Measure(const MTH_tt_Vector3* min, const MTH_tt_Vector3* max, const MTH_tt_TrMatrix* transform,
                const MTH_tt_Matrix44* view) {
  const MTH_tt_Vector3 local{(min->x + max->x) * 0.5f, (min->y + max->y) * 0.5f, (min->z + max->z) * 0.5f};
  MTH_tt_Vector3 centre;
  MTH_TrMatrixVertex3Transform(&centre, transform, &local);
  const f64 dx = static_cast<f64>(centre.x) - view->m30;
  const f64 dy = static_cast<f64>(centre.y) - view->m31;
  const f64 dz = static_cast<f64>(centre.z) - view->m32;
  const f64 ex = static_cast<f64>(max->x) - min->x;
  const f64 ey = static_cast<f64>(max->y) - min->y;
  const f64 ez = static_cast<f64>(max->z) - min->z;
  return {std::sqrt(dx * dx + dy * dy + dz * dz), 0.5 * std::sqrt(ex * ex + ey * ey + ez * ez)};
}

}  // namespace

f32 K3D_Camera::f32_ComputeVisibilityDistanceVP(const MTH_tt_Vector3* min, const MTH_tt_Vector3* max,
                                                const MTH_tt_TrMatrix* transform, const MTH_tt_Matrix44* view, f32) {
  return static_cast<f32>(Measure(min, max, transform, view).f64_Distance);
}

u8 K3D_Camera::u8_ComputeVisibilityLODVP(const MTH_tt_Vector3* min, const MTH_tt_Vector3* max,
                                         const MTH_tt_TrMatrix* transform, const MTH_tt_Matrix44* view,
                                         f32 fieldOfVision) {
  const BoxView m = Measure(min, max, transform, view);
  if (m.f64_Distance <= m.f64_Radius) return 255;
  const f64 share = m.f64_Radius / (m.f64_Distance * std::tan(0.5 * fieldOfVision));
  const f64 ratio = std::floor(255.0 * share + 0.5);
  return ratio >= 255.0 ? u8{255} : ratio <= 1.0 ? u8{1} : static_cast<u8>(ratio);
}
