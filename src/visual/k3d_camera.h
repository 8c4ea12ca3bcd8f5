// Cameras: only what the engine core needs of them today. A basic camera is
// a matrix (camera to world, row vectors, translation in row 3) with its
// inverse, a field of view, an iso zoom and a perspective flag; the camera
// adds the near and far planes and the visibility measures that level-of-
// detail code asks for. The renderer subsystem gives them their projections
// and culling; the measures here are plain stand-ins (see below).
//
// Both are plain records: a view may be zeroed and copied as bytes (a
// camera is reset as it is constructed).
#pragma once

#include "math/math_records.h"
#include "platform/sys/types.h"

inline constexpr f32 K3D_kDefaultFieldOfVision = 1.2f;
inline constexpr f32 K3D_kMinFieldOfVision = 0.05f;
inline constexpr f32 K3D_kMaxFieldOfVision = 2.8f;
// Bit 0 of the camera flags: perspective.
inline constexpr u32 K3D_kCameraPerspective = 0x1;

class K3D_BasicCamera {
 public:
  K3D_BasicCamera() { Reset(); }
  // Default orientation (identity), field of view 1.2, iso zoom 1,
  // perspective.
  void Reset();
  // Copies another camera.
  void Set(const K3D_BasicCamera* other) { *this = *other; }
  // Sets the matrix and recomputes the inverse.
  void SetMatrix(const MTH_tt_Matrix44* matrix);
  // Sets the matrix from a transform: rows X, Y, Z of its rotation, then its
  // translation.
  void SetMatrix(const MTH_tt_TrMatrix* transform);
  const MTH_tt_Matrix44* pt_GetMatrix() const { return &mst_Matrix; }
  // The rows of the matrix: X axis, Y axis, Z axis (the sight), translation.
  const MTH_tt_Vector3* pt_GetXAxis() const { return reinterpret_cast<const MTH_tt_Vector3*>(&mst_Matrix.m00); }
  const MTH_tt_Vector3* pt_GetYAxis() const { return reinterpret_cast<const MTH_tt_Vector3*>(&mst_Matrix.m10); }
  const MTH_tt_Vector3* pt_GetZAxis() const { return reinterpret_cast<const MTH_tt_Vector3*>(&mst_Matrix.m20); }
  const MTH_tt_Vector3* pt_GetTranslation() const { return reinterpret_cast<const MTH_tt_Vector3*>(&mst_Matrix.m30); }
  MTH_tt_Matrix44* pt_GetInvMatrix() { return &mst_InvMatrix; }
  // Bit 0: perspective; else orthographic.
  void SetPerspective(u32 flags) { mu32_Flags = (mu32_Flags & ~K3D_kCameraPerspective) | (flags & 1u); }
  u32 b_IsPerspective() const { return mu32_Flags & K3D_kCameraPerspective; }
  f32 f32_GetFieldOfVision() const { return mf32_FieldOfVision; }
  // Radians, clamped to [0.05, 2.8].
  void SetFieldOfVision(f32 radians);
  f32 f32_GetIsoZoom() const { return mf32_IsoZoom; }
  void SetIsoZoom(f32 zoom) { mf32_IsoZoom = zoom; }

  // Screen and world points within a rectangle (x, y, width, height, as
  // fractions of the screen). A screen point is (x, y, depth): its x and y
  // fractions of the screen, its depth along the sight. A stand-in for the
  // renderer's projection: a square frustum of the field of vision in
  // perspective, half-extent iso zoom when orthographic; screen y grows
  // along the camera's Y axis.
  void Cam2Dto3D_4IA(f32 x, f32 y, f32 width, f32 height, MTH_tt_Vector3* out, const MTH_tt_Vector3* in) const;
  // The inverse; depth != 0 also writes the depth into out->z (else 0). A
  // point at depth 0 in perspective maps to the rectangle's centre.
  void Cam3Dto2D_4IA(f32 x, f32 y, f32 width, f32 height, MTH_tt_Vector3* out, const MTH_tt_Vector3* in,
                     u32 depth) const;

  MTH_tt_Matrix44 mst_Matrix;
  MTH_tt_Matrix44 mst_InvMatrix;
  f32 mf32_FieldOfVision;
  f32 mf32_IsoZoom;
  u32 mu32_Flags;
};

class K3D_Camera : public K3D_BasicCamera {
 public:
  // Sets the far plane when it is positive, and the near plane clamped to
  // [far x 5e-6, far x 0.999].
  void SetNearAndFarPlane(f32 nearPlane, f32 farPlane);

  // Visibility measures of a box (local min and max under a transform) seen
  // from a view matrix with a field of view. Stand-ins for the renderer's
  // own: the distance is that from the view's position to the box's centre;
  // the ratio grows with the share of the view the box's bounding sphere
  // covers, 255 once the view is inside the sphere, at least 1.
  static f32 f32_ComputeVisibilityDistanceVP(const MTH_tt_Vector3* min, const MTH_tt_Vector3* max,
                                             const MTH_tt_TrMatrix* transform, const MTH_tt_Matrix44* view,
                                             f32 fieldOfVision);
  static u8 u8_ComputeVisibilityLODVP(const MTH_tt_Vector3* min, const MTH_tt_Vector3* max,
                                      const MTH_tt_TrMatrix* transform, const MTH_tt_Matrix44* view, f32 fieldOfVision);

  f32 mf32_Near = 0.05f;
  f32 mf32_Far = 10000.0f;
};
