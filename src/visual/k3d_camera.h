// Cameras. A basic camera is a plain value: a camera matrix (camera space
// to world space, row vectors, rows X, Y, Z axes and the position) with its
// orthonormal inverse, a flag word, a field of vision and an isometric zoom,
// with the operations that move and turn it and that project points between
// the world and a sub-rectangle of the screen. Every engine view embeds one.
// The render camera that the display owns adds the near and far planes, the
// projection factors of the display's current viewport, a saved copy of the
// matrix (the user matrix) and the visibility measures of boxes.
//
// Camera space: X to the right of the screen, Y down the screen, Z along the
// line of sight. World space has Z up. The default camera looks along world
// +Y.
//
// Both are plain records: a view may be zeroed and copied as bytes (a
// camera is reset as it is constructed).
#pragma once

#include "math/math_records.h"
#include "platform/sys/types.h"

inline constexpr f32 K3D_kDefaultFieldOfVision = 1.2f;
inline constexpr f32 K3D_kMinFieldOfVision = 0.05f;
inline constexpr f32 K3D_kMaxFieldOfVision = 2.8f;
// Camera flag bits: perspective (clear: isometric); the matrix changed (set
// by every operation that moves or turns the camera, never cleared by it).
inline constexpr u32 K3D_kCameraPerspective = 0x1;
inline constexpr u32 K3D_kCameraMatrixChanged = 0x10000000;
// What a projection gives in x and y for a point behind the camera.
inline constexpr f32 K3D_kBehindCamera = 2147483648.0f;

// Screen-ratio codes (K3D_ScreenRatio): width / height.
enum K3D_Ratio_ : u32 {
  K3D_Ratio_Free = 0,
  K3D_Ratio_4_3 = 1,
  K3D_Ratio_2_4 = 2,
  K3D_Ratio_16_9 = 3,
  K3D_Ratio_1_6 = 4,
  K3D_Ratio_1_25 = 5,
  K3D_Ratio_1_0 = 6,
  K3D_Ratio_1_5 = 7,
};
// The ratio of a code; 0 for code 0 and any code above 7.
f32 K3D_f32_GetScreenRatioFromType(u32 code);

class K3D_BasicCamera {
 public:
  K3D_BasicCamera() { Reset(); }
  // Default orientation (looking along world +Y, world Z up, at the
  // origin), field of vision 1.2, iso zoom 1, flags 1 (perspective).
  void Reset();
  // Writes the default orientation into any matrix.
  static void Matrix44SetIdentity(MTH_tt_Matrix44* matrix);

  // Copies the matrix, the field of vision (clamped), the iso zoom and the
  // perspective bit; the other flag bits stay.
  void Set(const K3D_BasicCamera* other);
  void SetMatrix(const MTH_tt_Matrix44* matrix);
  // From an object transform: camera X = the rotation's X, camera Y = minus
  // its Z, camera Z (the sight) = its Y; position = the translation.
  void SetMatrix(const MTH_tt_TrMatrix* transform);
  static void ComputeMatrix44FromTR(MTH_tt_Matrix44* out, const MTH_tt_TrMatrix* transform);
  // The reverse conversion into an unscaled object transform.
  void ComputeTrMatrix(MTH_tt_TrMatrix& out) const;
  void SetTranslation(const MTH_tt_Vector3* position);
  void SetTranslationX(f32 x);
  void SetTranslationY(f32 y);
  void SetTranslationZ(f32 z);
  // Moves along the camera's own axes.
  void Move(const MTH_tt_Vector3* offset);
  // Orbits about a pivot: -angles.x about world Z, then angles.y about the
  // camera's X axis as it then stands (angles.z unused).
  void RotateAroundPosition(const MTH_tt_Vector3* pivot, const MTH_tt_Vector3* angles);
  // Stands at the box's centre and backs away until it is framed (its stored
  // centre is not used).
  void ZoomOnBox(MTH_tt_Box* box);
  // Re-orthonormalises the matrix; the inverse and the flags stay.
  void OrthonormalizeMatrix();

  void SetPerspective(u32 on);
  u32 b_IsPerspective() const { return mu32_Flags & K3D_kCameraPerspective; }
  // Radians, clamped to [0.05, 2.8].
  void SetFieldOfVision(f32 radians);
  f32 f32_GetFieldOfVision() const { return mf32_FieldOfVision; }
  void SetIsoZoom(f32 zoom) { mf32_IsoZoom = zoom; }
  f32 f32_GetIsoZoom() const { return mf32_IsoZoom; }
  u32 u32_GetFlags() const { return mu32_Flags; }
  void SetFlags(u32 flags) { mu32_Flags = flags; }

  const MTH_tt_Matrix44* pt_GetMatrix() const { return &mst_Matrix; }
  const MTH_tt_Matrix44* pt_GetInvMatrix() const { return &mst_InvMatrix; }
  const MTH_tt_Vector3* pt_GetXAxis() const { return reinterpret_cast<const MTH_tt_Vector3*>(&mst_Matrix.m00); }
  const MTH_tt_Vector3* pt_GetYAxis() const { return reinterpret_cast<const MTH_tt_Vector3*>(&mst_Matrix.m10); }
  const MTH_tt_Vector3* pt_GetZAxis() const { return reinterpret_cast<const MTH_tt_Vector3*>(&mst_Matrix.m20); }
  const MTH_tt_Vector3* pt_GetTranslation() const { return reinterpret_cast<const MTH_tt_Vector3*>(&mst_Matrix.m30); }

  // A world point to (u, v, 1/depth) in fractions of the visible part of a
  // screen sub-rectangle (x, y, w, h fractions of the screen); with
  // rejectBehind, a point behind the camera gives 2^31 in x and y.
  void Cam3Dto2D_4IA(f32 x, f32 y, f32 w, f32 h, MTH_tt_Vector3* out, const MTH_tt_Vector3* in,
                     u32 rejectBehind) const;
  // (u, v, depth) in the sub-rectangle's fractions to a world point.
  void Cam2Dto3D_4IA(f32 x, f32 y, f32 w, f32 h, MTH_tt_Vector3* out, const MTH_tt_Vector3* in) const;
  // The screen rectangle (u, v, depth ranges) of a transformed box; 1 when a
  // corner is inside the sub-rectangle in front of the camera.
  i32 BV3Dto2DRect_4IA(const MTH_tt_Box* box, const MTH_tt_TrMatrix* transform, f32 x, f32 y, f32 w, f32 h,
                       MTH_tt_Vector3* min, MTH_tt_Vector3* max) const;

  MTH_tt_Matrix44 mst_Matrix;
  MTH_tt_Matrix44 mst_InvMatrix;
  u32 mu32_Flags;
  f32 mf32_FieldOfVision;
  f32 mf32_IsoZoom;

 protected:
  // The inverse recomputed and the changed bit set.
  void MatrixChanged();
};

class K3D_Camera : public K3D_BasicCamera {
 public:
  K3D_Camera();

  // Factors from the display's current viewport (K3D::AssignViewport).
  void UpdateParams();
  // far > 0 replaces the far plane; near is clamped to [far x 5e-6,
  // far x 0.999].
  void SetNearAndFarPlane(f32 nearPlane, f32 farPlane);
  f32 f32_GetNearPlane() const { return mf32_Near; }
  f32 f32_GetFarPlane() const { return mf32_Far; }
  f32 f32_GetFactorX() const { return mf32_FactorX; }
  f32 f32_GetFactorY() const { return mf32_FactorY; }
  f32 f32_GetFactorViewport() const { return mf32_FactorViewport; }
  void SaveUserMatrix();
  const MTH_tt_Matrix44* pt_GetUserMatrix() const { return &mst_UserMatrix; }
  const MTH_tt_Matrix44* pt_GetUserInvMatrix() const { return &mst_UserInvMatrix; }

  // A world point to viewport pixels with 1/depth in z (2^31 in x and y
  // behind the camera).
  void Cam3Dto2DViewport(MTH_tt_Vector3* out, MTH_tt_Vector3* in) const;
  // A box to the box of its eight projected corners (the centre is not
  // written).
  void Cam3Dto2DViewport(MTH_tt_Box* out, MTH_tt_Box* in) const;
  // A screen pixel with a depth to camera space, and to world space.
  void Cam2Dto3DCamera(MTH_tt_Vector3* out, const MTH_tt_Vector3* in) const;
  void Cam2Dto3D(MTH_tt_Vector3* out, const MTH_tt_Vector3* in, int ignored) const;

  // Field of vision times the distance from the saved camera position to the
  // box's origin less its diagonal (at least 0).
  f32 f32_ComputeVisibilityDistance(MTH_tt_Vector3* min, MTH_tt_Vector3* max, const MTH_tt_TrMatrix* transform) const;
  // Level of detail 1 to 255 (255 finest) from the saved camera position.
  u8 u8_ComputeVisibilityLOD(MTH_tt_Vector3* min, MTH_tt_Vector3* max, const MTH_tt_TrMatrix* transform) const;
  static f32 f32_ComputeVisibilityDistanceVP(const MTH_tt_Vector3* min, const MTH_tt_Vector3* max,
                                             const MTH_tt_TrMatrix* transform, const MTH_tt_Matrix44* view,
                                             f32 fieldOfVision);
  static u8 u8_ComputeVisibilityLODVP(const MTH_tt_Vector3* min, const MTH_tt_Vector3* max,
                                      const MTH_tt_TrMatrix* transform, const MTH_tt_Matrix44* view, f32 fieldOfVision);

  MTH_tt_Matrix44 mst_UserMatrix;
  MTH_tt_Matrix44 mst_UserInvMatrix;
  f32 mf32_FactorX;
  f32 mf32_FactorY;
  f32 mf32_FactorViewport = 1.0f;
  f32 mf32_Near = 0.05f;
  f32 mf32_Far = 10000.0f;
};

// The display's camera (null without a display).
extern K3D_Camera* K3D_gpo_Camera;
