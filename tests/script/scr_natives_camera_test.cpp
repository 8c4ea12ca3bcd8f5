// The camera natives on the engine's views and camera orders, called through
// their registered rows (each call also checks the row's stack effect).

#include "modifiers/scene/scr_natives_camera.h"
#include "arena_blocks.h"
#include "engine/core/vid_engine.h"
#include "modifiers/scene/cam_orders.h"
#include "native_call.h"
#include "script/scr_lib.h"
#include "visual/k3d_display.h"
#include "world/obj_object.h"

using scripttest::NativeCall;

namespace {

u32 Key(u32 id) { return SCR_u32_Key(id, 0); }

void ExpectVec(const MTH_tt_Vector3& v, f32 x, f32 y, f32 z, const char* what) {
  EXPECT_NEAR(v.x, x, 1e-4f) << what;
  EXPECT_NEAR(v.y, y, 1e-4f) << what;
  EXPECT_NEAR(v.z, z, 1e-4f) << what;
}

class CameraNatives : public scripttest::NativesTest {
 protected:
  void SetUp() override {
    NativesTest::SetUp();
    // The camera natives are the scene library's (CAM registers them).
    u32 count = 0;
    const SCR_tt_NodeRow* rows = SCR_pst_CameraRows(&count);
    SCR_BeginRegistration();
    ASSERT_EQ(SCR_RegisterRows(rows, count), 1u);
    ASSERT_EQ(SCR_EndRegistration(), 1u);
    for (ViD_tt_View& view : mpo_Engine->mast_Views) ViD::ViewReinitOne(&view);
    mpo_Engine->ViewEngineReinit();
    ASSERT_EQ(mpo_Engine->b_CreateCamFXLists(), 1u);
  }
  void TearDown() override {
    mpo_Engine->DestroyCamFXLists();
    NativesTest::TearDown();
  }

  // Sets view 1's camera from an object turned a quarter about Z (X axis
  // (0, 1, 0), Y axis (-1, 0, 0), Z axis (0, 0, 1)) at (1, 2, 3). The camera
  // looks along the object's Y axis with its Z axis up: camera X = object X,
  // camera Y = -object Z, camera Z (the sight) = object Y.
  void PlaceView1() {
    OBJ* o = new OBJ;
    o->AllocMatrix(nullptr);
    MTH_tt_TrMatrix& m = *o->mpst_GlobalMatrix;
    m.t_Rotation = MTH_tt_Matrix44{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    m.t_Translation = {1.0f, 2.0f, 3.0f};
    NativeCall(Key(0x1c84), i32{1}, sys::ToU32(o));
  }
  CAMOrder* Order(u32 handle) { return static_cast<CAMOrder*>(mpo_Engine->mst_CamFXList.p_GetPointerAt(handle)); }
  template <class T>
  T* OrderAs(u32 handle) {
    return static_cast<T*>(Order(handle));
  }
};

TEST_F(CameraNatives, ViewVectorsComeFromTheCameraMatrix) {
  NativeCall(Key(0x1c89), i32{1}, i32{0}, i32{-1});
  ASSERT_EQ(NativeCall<i32>(Key(0x1c8a), i32{1}), 0);
  PlaceView1();
  EXPECT_EQ(NativeCall<i32>(Key(0x1c8a), i32{1}), 0x800) << "setting the matrix marks the view";
  ExpectVec(NativeCall<MTH_tt_Vector3>(Key(0x1c92), i32{1}), 1, 2, 3, "position");
  ExpectVec(NativeCall<MTH_tt_Vector3>(Key(0x1c8d), i32{1}), 0, 1, 0, "horizon");
  ExpectVec(NativeCall<MTH_tt_Vector3>(Key(0x1c8e), i32{1}), -1, 0, 0, "sight: the object's Y axis");
  ExpectVec(NativeCall<MTH_tt_Vector3>(Key(0x1c8f), i32{1}), 0, 0, 1, "banking: the camera's Y axis negated");
  ExpectVec(NativeCall<MTH_tt_Vector3>(Key(0x1c87), i32{1}, MTH_tt_Vector3{0, 1, 0}), -1, 0, 0, "(0, 1, 0): sight");
  ExpectVec(NativeCall<MTH_tt_Vector3>(Key(0x1c87), i32{1}, MTH_tt_Vector3{0, 0, 1}), 0, 0, 1, "(0, 0, 1): -Y");
  ExpectVec(NativeCall<MTH_tt_Vector3>(Key(0x1c87), i32{1}, MTH_tt_Vector3{2, 0, 0}), 0, 2, 0, "(2, 0, 0)");
}

TEST_F(CameraNatives, ViewSettingsAndOutOfRangeViews) {
  NativeCall(Key(0x1c89), i32{2}, i32{0x4}, i32{0x4});
  EXPECT_NE(NativeCall<i32>(Key(0x1c8a), i32{2}) & 0x4, 0) << "set wins over clear";
  EXPECT_EQ(NativeCall<i32>(Key(0x1c8b), i32{2}), NativeCall<i32>(Key(0x1c8a), i32{2}));
  NativeCall(Key(0x1c85), i32{0}, 0.7f);
  EXPECT_FLOAT_EQ(NativeCall<f32>(Key(0x1c94), i32{0}), 0.7f);
  NativeCall(Key(0x1c95), i32{0}, 3.5f);
  EXPECT_FLOAT_EQ(NativeCall<f32>(Key(0x1c96), i32{0}), 3.5f);
  NativeCall(Key(0x1c88), i32{3}, 0.1f, 0.2f, 0.3f, 0.4f);
  const ViD_tt_View& v3 = mpo_Engine->mast_Views[3];
  EXPECT_EQ(v3.f32_X, 0.1f);
  EXPECT_EQ(v3.f32_Y, 0.2f);
  EXPECT_EQ(v3.f32_Width, 0.3f);
  EXPECT_EQ(v3.f32_Height, 0.4f);
  NativeCall(Key(0x1c97), 5.0f);
  // Views outside 0-4 change nothing and answer 0.
  for (i32 bad : {5, -1}) {
    NativeCall(Key(0x1c89), bad, i32{0x4}, i32{0});
    NativeCall(Key(0x1c85), bad, 1.0f);
    EXPECT_EQ(NativeCall<i32>(Key(0x1c8a), bad), 0);
    EXPECT_EQ(NativeCall<f32>(Key(0x1c94), bad), 0.0f);
    ExpectVec(NativeCall<MTH_tt_Vector3>(Key(0x1c92), bad), 0, 0, 0, "position of a bad view");
  }
  // The force-ratio setting goes to the display.
  K3D_S* saved = K3D_gpo_Display;
  K3D_gpo_Display = new K3D_S;
  NativeCall(Key(0x1cfd), i32{2});
  EXPECT_EQ(K3D_gpo_Display->mu32_ForceRatio, 2u);
  // So does the switch of the post effects around the 2D layer.
  EXPECT_EQ(K3D_gpo_Display->b_GetPostEffects(), 0u);
  SCR_Render2DShaderPassSet_C(1);
  EXPECT_EQ(K3D_gpo_Display->b_GetPostEffects(), 1u);
  SCR_Render2DShaderPassSet_C(0);
  EXPECT_EQ(K3D_gpo_Display->b_GetPostEffects(), 0u);
  delete K3D_gpo_Display;
  K3D_gpo_Display = saved;
}

TEST_F(CameraNatives, ScreenWorldConversionsRunOnlyWhileAViewRenders) {
  PlaceView1();
  NativeCall(Key(0x1c88), i32{1}, 0.0f, 0.0f, 1.0f, 1.0f);
  const MTH_tt_Vector3 ahead{-9.0f, 2.0f, 3.0f};  // 10 along the sight
  ExpectVec(NativeCall<MTH_tt_Vector3>(Key(0x1c91), i32{1}, ahead), 0, 0, 0, "before any render");
  mpo_Engine->mpst_CurrentView = &mpo_Engine->mast_Views[1];
  // The centre of the view, within half a pixel, with 1/depth in z.
  const auto centre = NativeCall<MTH_tt_Vector3>(Key(0x1c91), i32{1}, ahead);
  EXPECT_NEAR(centre.x, 0.5f, 1e-3f);
  EXPECT_NEAR(centre.y, 0.5f, 1e-3f);
  EXPECT_NEAR(centre.z, 0.1f, 1e-6f);
  const MTH_tt_Vector3 point{-5.0f, 3.0f, 2.0f};  // 6 ahead, off the centre
  auto screen = NativeCall<MTH_tt_Vector3>(Key(0x1c91), i32{1}, point);
  screen.z = 1.0f / screen.z;  // back from 1/depth to the depth the other way takes
  for (u32 id : {0x1c90u, 0x1c98u})
    ExpectVec(NativeCall<MTH_tt_Vector3>(Key(id), i32{1}, screen), point.x, point.y, point.z, "round trip");
  mpo_Engine->mpst_CurrentView = nullptr;
}

TEST_F(CameraNatives, OrdersAreCreatedParameteredAppliedAndCompacted) {
  EXPECT_EQ(NativeCall<i32>(Key(0x1ce8)), 0);
  EXPECT_EQ(NativeCall<i32>(Key(0x1cee)), 1);
  EXPECT_EQ(NativeCall<i32>(Key(0x1cf5)), 2);
  EXPECT_EQ(Order(0)->u32_GetKind(), CAM_kOrderOrientTo);
  EXPECT_EQ(Order(1)->u32_GetKind(), CAM_kOrderRumble);

  OBJ* aim = new OBJ;
  NativeCall(Key(0x1cea), i32{0}, sys::ToU32(aim));
  NativeCall(Key(0x1ceb), i32{0}, i32{2}, MTH_tt_Vector3{1, 2, 3});
  NativeCall(Key(0x1cec), i32{0}, i32{257});
  auto* orient = OrderAs<CAMOrder_OrientTo>(0);
  EXPECT_EQ(orient->mpo_Aim, aim);
  EXPECT_EQ(orient->mu32_Frame, 2u);
  ExpectVec(orient->mt_Offset, 1, 2, 3, "offset");
  EXPECT_EQ(orient->mu8_Blend, 1) << "low 8 bits of 257";

  NativeCall(Key(0x1cf2), i32{1}, i32{150}, i32{-5});
  NativeCall(Key(0x1cf3), i32{1}, i32{101}, i32{7});
  NativeCall(Key(0x1cf0), i32{1}, 1.0f, 2.0f, 3.0f);
  NativeCall(Key(0x1cf1), i32{1}, 4.0f, 5.0f, 6.0f);
  auto* rumble = OrderAs<CAMOrder_Rumble>(1);
  EXPECT_EQ(rumble->mu32_Begin, 100u);
  EXPECT_EQ(rumble->mu32_End, static_cast<u32>(-5));
  EXPECT_EQ(rumble->mu32_Random, 100u);
  EXPECT_EQ(rumble->mu32_Noise, 7u);
  EXPECT_EQ(rumble->maf_Frequency[2], 3.0f);
  EXPECT_EQ(rumble->maf_Amplitude[0], 4.0f);
  // A setter of another kind leaves an order alone.
  NativeCall(Key(0x1cf2), i32{0}, i32{1}, i32{1});
  NativeCall(Key(0x1cec), i32{1}, i32{9});
  EXPECT_EQ(rumble->mu32_Begin, 100u);

  NativeCall(Key(0x1cf7), i32{2}, i32{1}, i32{0}, i32{7}, i32{0});
  auto* shake = OrderAs<CAMOrder_Shake>(2);
  EXPECT_EQ(shake->mu32_Flags, 0x5u);
  NativeCall(Key(0x1cf7), i32{2}, i32{0}, i32{1}, i32{0}, i32{1});
  EXPECT_EQ(shake->mu32_Flags, 0xAu);
  NativeCall(Key(0x1cf8), i32{2}, 1.0f, 2.0f, 3.0f, 4.0f);
  NativeCall(Key(0x1cf9), i32{2}, 5.0f, 6.0f, 7.0f, 8.0f);
  NativeCall(Key(0x1cfa), i32{2}, i32{42});
  NativeCall(Key(0x1cfb), i32{2}, MTH_tt_Vector3{0, 0, 1});
  EXPECT_EQ(shake->maf_Frequency[3], 4.0f);
  EXPECT_EQ(shake->maf_Amplitude[3], 8.0f);
  EXPECT_EQ(shake->mu32_Random, 42u);
  ExpectVec(shake->mt_Axis, 0, 0, 1, "axis");

  // The three applies act on whatever order the handle names; the view is
  // taken as 16 bits.
  NativeCall(Key(0x1ced), i32{2}, 0.5f, 1.5f, i32{0x10003});
  NativeCall(Key(0x1cf4), i32{1}, 0.0f, 0.0f, i32{1});
  NativeCall(Key(0x1cfc), i32{0}, 0.0f, 0.0f, i32{2});
  EXPECT_EQ(shake->mu32_ApplyCount, 1u);
  EXPECT_EQ(shake->mf32_LastT1, 0.5f);
  EXPECT_EQ(shake->mf32_LastT2, 1.5f);
  EXPECT_EQ(shake->mu16_LastView, 3u);
  EXPECT_EQ(rumble->mu32_ApplyCount, 1u);
  EXPECT_EQ(orient->mu16_LastView, 2u);

  // Destroying handle 0 moves the last order into its place.
  NativeCall(Key(0x1ce9), i32{0});
  EXPECT_EQ(mpo_Engine->mst_CamFXList.u32_GetCount(), 2u);
  EXPECT_EQ(Order(0), shake);
  NativeCall(Key(0x1cef), i32{5});  // out of range: nothing
  NativeCall(Key(0x1cf6), i32{1});
  EXPECT_EQ(mpo_Engine->mst_CamFXList.u32_GetCount(), 1u);
  EXPECT_EQ(Order(0), shake);
  NativeCall(Key(0x1cfc), i32{3}, 0.0f, 0.0f, i32{0});  // out of range: nothing
}

}  // namespace
