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
                                                const MTH_tt_TrMatrix* transform, const MTH_tt_Matrix44* view,
                                                f32) {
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
