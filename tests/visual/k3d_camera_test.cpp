// Cameras without a display: a 1024 x 768 screen in the 4:3 ratio, wholly
// the viewport.

#include <gtest/gtest.h>

#include <cmath>

#include "math/math_matrix44.h"
#include "math/math_rotations.h"
#include "math/math_transforms.h"
#include "visual/k3d_camera.h"

namespace {

MTH_tt_TrMatrix At(f32 x, f32 y, f32 z) {
  MTH_tt_TrMatrix t;
  MTH_TrMatrixSetIdentity(&t);
  t.t_Translation = {x, y, z};
  return t;
}

TEST(K3DCamera, DefaultCameraProjectsAlongWorldY) {
  K3D_Camera camera;
  camera.UpdateParams();
  struct Case {
    MTH_tt_Vector3 in;
    f32 x, y, z;
  };
  // The default camera looks along world +Y with world Z up (screen y grows
  // downwards); a point behind it gives 2^31.
  const f32 f = camera.f32_GetFactorViewport();
  const Case cases[] = {
      {{0, 10, 0}, 512.0f, 384.0f, 0.1f},
      {{1, 10, 0}, 512.0f + f * 0.1f, 384.0f, 0.1f},
      {{0, 10, 1}, 512.0f, 384.0f - f * 0.1f, 0.1f},
      {{0, -10, 0}, K3D_kBehindCamera, K3D_kBehindCamera, -10.0f},
  };
  for (const Case& c : cases) {
    MTH_tt_Vector3 in = c.in, out;
    camera.Cam3Dto2DViewport(&out, &in);
    EXPECT_FLOAT_EQ(out.x, c.x) << c.in.x << "," << c.in.y << "," << c.in.z;
    EXPECT_FLOAT_EQ(out.y, c.y);
    EXPECT_FLOAT_EQ(out.z, c.z);
  }
  // Factor: half the viewport width over tan(fov / 2).
  EXPECT_FLOAT_EQ(f, 1024.0f / (2.0f * std::tan(0.6f)));
  EXPECT_EQ(camera.u32_GetFlags(), K3D_kCameraPerspective);
}

TEST(K3DCamera, SettersClampAsSpecified) {
  K3D_BasicCamera camera;
  camera.SetFieldOfVision(0.01f);
  EXPECT_EQ(camera.f32_GetFieldOfVision(), 0.05f);
  camera.SetFieldOfVision(3.0f);
  EXPECT_EQ(camera.f32_GetFieldOfVision(), 2.8f);
  camera.SetIsoZoom(-7.0f);
  EXPECT_EQ(camera.f32_GetIsoZoom(), -7.0f);

  // Set passes the copied field of vision through the same clamp and keeps
  // the flag bits of the caller.
  K3D_BasicCamera other;
  other.mf32_FieldOfVision = 9.0f;
  other.SetPerspective(0);
  camera.SetFlags(0x40 | K3D_kCameraPerspective);
  camera.Set(&other);
  EXPECT_EQ(camera.f32_GetFieldOfVision(), 2.8f);
  EXPECT_EQ(camera.b_IsPerspective(), 0u);
  EXPECT_EQ(camera.u32_GetFlags(), 0x40u | K3D_kCameraMatrixChanged);

  K3D_Camera planes;
  planes.SetNearAndFarPlane(0.0f, 1000.0f);
  EXPECT_FLOAT_EQ(planes.f32_GetNearPlane(), 0.005f);
  EXPECT_EQ(planes.f32_GetFarPlane(), 1000.0f);
  planes.SetNearAndFarPlane(2000.0f, -1.0f);
  EXPECT_EQ(planes.f32_GetFarPlane(), 1000.0f);
  EXPECT_FLOAT_EQ(planes.f32_GetNearPlane(), 999.0f);
}

TEST(K3DCamera, TransformRoundTripRestoresAnyOrthonormalMatrix) {
  const MTH_tt_Vector3 axis{0.3f, -0.5f, 0.81f};
  for (f32 angle : {0.0f, 0.7f, 2.5f, -1.9f}) {
    MTH_tt_Matrix44 rotation;
    MTH_tt_Vector3 n = axis;
    const f32 len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    n = {n.x / len, n.y / len, n.z / len};
    MTH_Matrix44MakeRotAxisAngle(&rotation, &n, angle);
    K3D_BasicCamera camera;
    MTH_tt_Matrix44 m;
    MTH_Matrix44Mul(&m, camera.pt_GetMatrix(), &rotation);
    m.m30 = 4.0f, m.m31 = -2.0f, m.m32 = 7.5f;
    camera.SetMatrix(&m);
    MTH_tt_TrMatrix tr;
    camera.ComputeTrMatrix(tr);
    K3D_BasicCamera back;
    back.SetMatrix(&tr);
    EXPECT_TRUE(MTH_b_Matrix44EqualEpsilon(back.pt_GetMatrix(), &m, 1e-5f, 1, 1)) << angle;
  }
  // An object's forward axis (Y) becomes the sight, its Z the screen's up.
  K3D_BasicCamera camera;
  const MTH_tt_TrMatrix identity = At(1, 2, 3);
  camera.SetMatrix(&identity);
  EXPECT_EQ(camera.pt_GetZAxis()->y, 1.0f);
  EXPECT_EQ(camera.pt_GetYAxis()->z, -1.0f);
  EXPECT_EQ(camera.pt_GetTranslation()->z, 3.0f);
}

TEST(K3DCamera, SubRectangleProjectionsAndBoxes) {
  K3D_BasicCamera camera;
  // A sub-rectangle starting left of the screen narrows the width by twice
  // the overflow and maps the screen's left edge to 0.
  const f32 k = 768.0f / std::tan(0.6f);  // (1024 x 1.5) / 2 over tan(fov / 2)
  const MTH_tt_Vector3 edge{-512.5f * 10.0f / k, 10.0f, 0.0f};
  MTH_tt_Vector3 out;
  camera.Cam3Dto2D_4IA(-0.25f, 0.0f, 1.5f, 1.0f, &out, &edge, 1);
  EXPECT_NEAR(out.x, 0.0f, 1e-5f);
  EXPECT_FLOAT_EQ(out.z, 0.1f);
  // Back again through the inverse on the plain screen.
  const MTH_tt_Vector3 centre{0.0f, 10.0f, 0.0f};
  camera.Cam3Dto2D_4IA(0.0f, 0.0f, 1.0f, 1.0f, &out, &centre, 1);
  const MTH_tt_Vector3 screen{out.x, out.y, 10.0f};
  MTH_tt_Vector3 world;
  camera.Cam2Dto3D_4IA(0.0f, 0.0f, 1.0f, 1.0f, &world, &screen);
  EXPECT_NEAR(world.x, 0.0f, 1e-3f);
  EXPECT_NEAR(world.y, 10.0f, 1e-4f);
  EXPECT_NEAR(world.z, 0.0f, 1e-3f);
  // Behind the camera: 2^31 when rejecting.
  const MTH_tt_Vector3 behind{0.0f, -5.0f, 0.0f};
  camera.Cam3Dto2D_4IA(0.0f, 0.0f, 1.0f, 1.0f, &out, &behind, 1);
  EXPECT_EQ(out.x, K3D_kBehindCamera);

  // A box wholly behind the camera: 0, min and max still filled.
  MTH_tt_Box box{{0, 0, 0}, {-1, -1, -1}, {1, 1, 1}};
  MTH_tt_TrMatrix place = At(0, -20, 0);
  MTH_tt_Vector3 min, max;
  EXPECT_EQ(camera.BV3Dto2DRect_4IA(&box, &place, 0, 0, 1, 1, &min, &max), 0);
  EXPECT_LT(max.z, 0.0f);
  EXPECT_LE(min.x, max.x);
  EXPECT_GT(max.x, -3e38f);
  place = At(0, 20, 0);
  EXPECT_EQ(camera.BV3Dto2DRect_4IA(&box, &place, 0, 0, 1, 1, &min, &max), 1);
  EXPECT_NEAR(min.z, 19.0f, 1e-4f);
  EXPECT_NEAR(max.z, 21.0f, 1e-4f);
}

TEST(K3DCamera, VisibilityDistanceAndLevelOfDetail) {
  const MTH_tt_Vector3 min{-1, -1, -1}, max{1, 1, 1};
  const f32 diagonal = std::sqrt(12.0f);
  K3D_Camera camera;
  MTH_tt_TrMatrix origin = At(0, 0, 0);
  camera.SaveUserMatrix();
  // The camera at the object's origin: the finest level, distance 0.
  EXPECT_EQ(camera.u8_ComputeVisibilityLOD(const_cast<MTH_tt_Vector3*>(&min), const_cast<MTH_tt_Vector3*>(&max), &origin), 255);
  EXPECT_EQ(K3D_Camera::u8_ComputeVisibilityLODVP(&min, &max, &origin, camera.pt_GetMatrix(), 1.2f), 255);
  EXPECT_EQ(K3D_Camera::f32_ComputeVisibilityDistanceVP(&min, &max, &origin, camera.pt_GetMatrix(), 1.2f), 0.0f);
  struct Case {
    f32 distance;
    u8 lod;
  };
  // v = (diagonal / d) x 255 / tan(0.6), rounded; never 0.
  for (const Case c : {Case{10.0f, 129}, Case{100.0f, 13}, Case{1e6f, 1}, Case{1.0f, 255}}) {
    const MTH_tt_TrMatrix place = At(0, c.distance, 0);
    EXPECT_EQ(K3D_Camera::u8_ComputeVisibilityLODVP(&min, &max, &place, camera.pt_GetMatrix(), 1.2f), c.lod) << c.distance;
    EXPECT_FLOAT_EQ(K3D_Camera::f32_ComputeVisibilityDistanceVP(&min, &max, &place, camera.pt_GetMatrix(), 1.2f),
                    1.2f * std::max(0.0f, c.distance - diagonal));
  }
}

TEST(K3DCamera, ZoomOnBoxStandsAtThePointAndFramesIt) {
  K3D_BasicCamera camera;
  MTH_tt_Box point{{9, 9, 9}, {2, 3, 4}, {2, 3, 4}};
  camera.SetPerspective(0);
  camera.ZoomOnBox(&point);
  EXPECT_NEAR(camera.pt_GetTranslation()->x, 2.0f, 1e-5f);
  EXPECT_NEAR(camera.pt_GetTranslation()->y, 3.0f, 1e-5f);
  EXPECT_NEAR(camera.pt_GetTranslation()->z, 4.0f, 1e-5f);
  EXPECT_EQ(camera.f32_GetIsoZoom(), 0.0f);
  // Perspective: backs away along the sight by 0.8 x R x (4/3) / atan(fov/2).
  K3D_BasicCamera perspective;
  MTH_tt_Box box{{0, 0, 0}, {-1, -1, -1}, {1, 1, 1}};
  perspective.ZoomOnBox(&box);
  const f32 r = std::sqrt(12.0f) * 0.5f;
  EXPECT_NEAR(perspective.pt_GetTranslation()->y, -(0.8f * (4.0f / 3.0f) * r) / std::atan(0.6f), 1e-4f);
}

}  // namespace
