// The render drive, seen through the renderer stand-ins' trace: a frame with
// two views, a mirror and a cube map; viewpoint object modes; the sub-
// rectangle; views switched off; a display that refuses the frame.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "math/math_transforms.h"
#include "visual/k3d_display.h"
#include "visual/k3d_trace.h"
#include "world/wor_world.h"

namespace {

using enginetest::CameraAt;
using enginetest::DisplayTest;

// The trace; each render call also notes the display's back colour, mirror
// flag and target size, and the camera it renders with.
std::vector<std::string> g_Trace;
std::vector<MTH_tt_Matrix44> g_Cameras;
// An object whose control word is noted at each render (null: none).
const OBJ* g_Watched = nullptr;
std::vector<u32> g_WatchedControl;

void Trace(const char* entry) {
  std::string e = entry;
  if (e.rfind("renderView", 0) == 0) {
    const K3D_S* d = K3D_gpo_Display;
    char note[96];
    std::snprintf(note, sizeof note, "[%#x,%u,%ux%u]", d->mu32_ColorBack, d->mu32_Flags & K3D_kDisplayFlagMirror ? 1u : 0u,
                  d->u32_GetScreenWidth(), d->u32_GetScreenHeight());
    e += note;
    g_Cameras.push_back(*d->mo_Camera.pt_GetMatrix());
    if (g_Watched != nullptr) g_WatchedControl.push_back(g_Watched->mu32_Control);
  }
  g_Trace.push_back(e);
}

void BeforeView(ViD_tt_EngCallback_*, void* parameter) {
  g_Trace.push_back("cb5(" + std::to_string(static_cast<ViD_tt_Stock_*>(parameter)->au32_Words[0]) + ")");
}

class TracingDisplay : public K3D_S {
 public:
  u32 b_PrepareFrame(u32 windowIndex) override {
    K3D_Trace("beginFrame(%u)", windowIndex);
    return mb_Accept;
  }
  u32 mb_Accept = 1;
};

// A modifier that lists the viewpoints it was given, placed by its owner.
class ViewpointMdf : public enginetest::RecordingMdf {
 public:
  using RecordingMdf::RecordingMdf;
  void RenderVP() override {
    const OBJ* owner = po_GetOwnerObject();
    for (const K3D_tt_ViewPoint& vp : mo_ViewPoints) ViD_gpo_Engine->AddViewpoint(&vp, owner->mpst_GlobalMatrix);
  }
  std::vector<K3D_tt_ViewPoint> mo_ViewPoints;
};


constexpr u32 kBack = 0x101010;

class RenderDrive : public DisplayTest {
 protected:
  K3D_S* NewDisplay() override { return new TracingDisplay; }
  TracingDisplay* Display() const { return static_cast<TracingDisplay*>(mpo_Display); }

  void SetUp() override {
    DisplayTest::SetUp();
    ViD::ResetRenderParams_All(&mst_Params);
    mst_Params.u32_Color1 = kBack;
    mpo_Engine->mpst_DefaultRenderParams = &mst_Params;
    K3D_tt_RenderParams::Copy(&mo_World.mst_RenderParams, &mst_Params);
    for (ViD_tt_View& view : mpo_Engine->mast_Views) ViD::ViewReinitOne(&view);
    mpo_Engine->ViewEngineReinit();
    const MTH_tt_Matrix44 camera = CameraAt(1, 2, 3);
    mpo_Engine->mast_Views[0].st_Camera.SetMatrix(&camera);
    mpo_Engine->u32_AddCallback(nullptr, 0, BeforeView, ViD_kCallbackBeforeView, 0, 0, 0, 0, 0);

    // An object at (0, 10, 0) in the render-viewpoint list.
    MTH_TrMatrixSetIdentity(&mst_ObjectMatrix);
    mst_ObjectMatrix.t_Translation = MTH_tt_Vector3{0, 10, 0};
    mpo_Object = new OBJ;
    mpo_Object->mpst_GlobalMatrix = &mst_ObjectMatrix;
    mpo_Object->mu32_Control = OBJ_kControlApplyEnabled | OBJ_kControlIgnoreSectors;
    mpo_Modifier = new ViewpointMdf("VP");
    mpo_Modifier->mpo_Owner = mpo_Object;
    mo_Modifiers.push_back(mpo_Modifier);
    mpo_Object->b_AddModifier(mpo_Modifier);
    mpo_Engine->SetRenderVPAble(mpo_Object);

    g_Trace.clear();
    g_Cameras.clear();
    g_Watched = nullptr;
    g_WatchedControl.clear();
    mpfn_SavedTrace = K3D_SetTrace(Trace);
  }
  void TearDown() override {
    K3D_SetTrace(mpfn_SavedTrace);
    DisplayTest::TearDown();
  }

  static K3D_tt_ViewPoint Mirror() {
    K3D_tt_ViewPoint vp{};
    vp.u32_Kind = K3D_kViewPointMirror;
    vp.u32_RenderEnable = 1;
    vp.u32_ObjectMode = 1;
    vp.au32_DrawWords[0] = 0x111;
    vp.au32_DrawWords[1] = 0x222;
    vp.u32_TargetWidth = 64;
    vp.u32_TargetHeight = 32;
    vp.f32_FieldOfVision = 0.5f;
    return vp;
  }
  static K3D_tt_ViewPoint CubeMap() {
    K3D_tt_ViewPoint vp{};
    vp.u32_Kind = K3D_kViewPointCubeMap;
    vp.u32_RenderEnable = 1;
    vp.u32_ObjectMode = 0;
    vp.au32_DrawWords[0] = 0x333;
    vp.u32_TargetWidth = 16;
    vp.u32_TargetHeight = 16;
    return vp;
  }

  K3D_tdpfn_Trace mpfn_SavedTrace = nullptr;
  K3D_tt_RenderParams mst_Params;
  MTH_tt_TrMatrix mst_ObjectMatrix;
  OBJ* mpo_Object = nullptr;
  ViewpointMdf* mpo_Modifier = nullptr;
  WOR mo_World;
};

// The calls one viewpoint pass makes on the display (RenderScene with flags
// 3: no 2D layer).
void ViewpointPass(std::vector<std::string>& e, const char* note) {
  for (const char* s : {"assign(0,0,1,1)", "visi.special(1,2,3)", "beforeFrame"}) e.push_back(s);
  e.push_back(std::string("renderViewpoint(1)") + note);
  e.push_back("afterFrame");
}

TEST_F(RenderDrive, TwoViewsAMirrorAndACubeMap) {
  mpo_Engine->b_AddWorld(&mo_World);  // a world: the main scenes draw the 2D layer
  mpo_Modifier->mo_ViewPoints = {Mirror(), CubeMap()};
  mpo_Engine->mast_Views[1].u32_Flags = ViD_kViewOn;
  mpo_Engine->mast_Views[1].f32_X = 0.5f;
  mpo_Engine->mast_Views[1].f32_Width = 0.5f;
  mpo_Engine->mast_Views[1].f32_Height = 0.5f;

  mpo_Engine->Render(0, 0);

  std::vector<std::string> e = {"beginFrame(0)", "beginScene"};
  for (u32 n : {0u, 1u}) {
    const std::string rect = n == 0 ? "assign(0,0,1,1)" : "assign(0.5,0,0.5,0.5)";
    e.push_back("view(" + std::to_string(n) + ")");
    e.push_back("cb5(" + std::to_string(n) + ")");
    // The mirror, drawn with the view it mirrors assigned first.
    for (const std::string& s : {rect, std::string("visi.special(1,2,3)"), std::string("projection(0)"),
                                 std::string("visi.push(9)"), std::string("viewpoint(4)")})
      e.push_back(s);
    ViewpointPass(e, "[0x111,1,64x32]");
    e.push_back("visi.pop");
    // The cube map, one pass a face.
    e.push_back("visi.push(9)");
    e.push_back("viewpoint(3)");
    for (u32 face = 0; face < 6; ++face) {
      e.push_back("vpParam(1,1," + std::to_string(face) + ")");
      ViewpointPass(e, "[0x333,0,16x16]");
    }
    e.push_back("visi.pop");
    // The view's own scene.
    for (const std::string& s : {rect, std::string("visi.special(1,2,3)"), std::string("flush2D"),
                                 std::string("beforeFrame"), std::string("renderViewport(1)[0x101010,0,1024x768]"),
                                 std::string("afterFrame")})
      e.push_back(s);
  }
  e.push_back("endScene");
  e.push_back("present");
  EXPECT_EQ(g_Trace, e);

  // The list is empty again, the display back in viewport mode, the mirror
  // parity restored.
  EXPECT_EQ(mpo_Engine->mu32_ViewpointCount, 0u);
  EXPECT_EQ(mpo_Display->u32_GetRenderMode(), K3D_kRenderModeViewport);
  EXPECT_EQ(mpo_Display->mu32_MirrorParity, 0u);
  EXPECT_EQ(mpo_Display->mo_Visibility.u32_GetModeDepth(), 0u);

  // Cameras: the mirror reflects the view's camera about the plane through
  // the object (normal: the object's z axis negated, moved 0.005); the cube
  // faces sit at the object and look along their axes.
  ASSERT_EQ(g_Cameras.size(), 16u);
  const MTH_tt_Matrix44& mirror = g_Cameras[0];
  EXPECT_NEAR(mirror.m30, 1.0f, 1e-5);
  EXPECT_NEAR(mirror.m31, 2.0f, 1e-5);
  EXPECT_NEAR(mirror.m32, -2.99f, 1e-5);
  EXPECT_NEAR(mirror.m22, -1.0f, 1e-6);  // the reflected forward axis
  const f32 forward[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (u32 face = 0; face < 6; ++face) {
    const MTH_tt_Matrix44& m = g_Cameras[1 + face];
    EXPECT_EQ(m.m20, forward[face][0]) << face;
    EXPECT_EQ(m.m21, forward[face][1]) << face;
    EXPECT_EQ(m.m22, forward[face][2]) << face;
    EXPECT_EQ(m.m31, 10.0f);
  }
  // The main scene renders with the view's camera.
  EXPECT_EQ(g_Cameras[7].m32, 3.0f);
}

// Viewpoints by kind, render-enable word and object mode: whether they are
// drawn and with which colour; mode 3 switches its objects' rendering off
// while it draws and back after.
TEST_F(RenderDrive, ViewpointKindsAndObjectModes) {
  OBJ* listed = new OBJ;
  listed->mu32_Control = 0xC7C;
  OBJ* objects[2] = {listed, nullptr};
  u32 saved[2] = {};
  struct Case {
    u32 u32_Kind, u32_Enable, u32_Mode;
    const char* pz_Render;  // the render entry, or "" when nothing is drawn
  };
  for (const Case& c : {Case{1, 0, 1, ""}, Case{5, 0, 1, "renderViewpoint(1)[0x111,0,8x8]"},
                        Case{1, 1, 0, "renderViewpoint(1)[0x101010,0,8x8]"},
                        Case{1, 1, 2, "renderViewpoint(1)[0x222,0,8x8]"},
                        Case{1, 1, 3, "renderViewpoint(1)[0x101010,0,8x8]"}, Case{1, 1, 4, ""}}) {
    K3D_tt_ViewPoint vp{};
    vp.u32_Kind = c.u32_Kind;
    vp.u32_RenderEnable = c.u32_Enable;
    vp.u32_ObjectMode = c.u32_Mode;
    vp.au32_DrawWords[0] = 0x111;
    vp.au32_DrawWords[1] = 0x222;
    vp.u32_TargetWidth = vp.u32_TargetHeight = 8;
    vp.ppo_Objects = objects;
    vp.pu32_SavedControls = saved;
    vp.u32_ObjectCount = 2;
    g_Trace.clear();
    g_Watched = listed;
    g_WatchedControl.clear();
    mpo_Display->SetRenderMode(K3D_kRenderModeViewport);
    mpo_Engine->RenderOneViewpoint(&vp);
    std::string render;
    for (const std::string& entry : g_Trace)
      if (entry.rfind("renderView", 0) == 0) render = entry;
    EXPECT_EQ(render, c.pz_Render) << c.u32_Kind << "/" << c.u32_Enable << "/" << c.u32_Mode;
    EXPECT_EQ(mpo_Display->u32_GetRenderMode(), K3D_kRenderModeViewpoint);
    EXPECT_EQ(mpo_Display->u32_GetScreenWidth(), 1024u);  // restored
    if (c.u32_Mode == 3) {
      ASSERT_EQ(g_WatchedControl.size(), 1u);
      EXPECT_EQ(g_WatchedControl[0], 0xC7Cu & ~OBJ_kControlRenderEnabled);
    }
    EXPECT_EQ(listed->mu32_Control, 0xC7Cu);
  }

  // While a mirror renders, no viewpoint is drawn.
  g_Trace.clear();
  mpo_Display->mu32_Flags |= K3D_kDisplayFlagMirror;
  K3D_tt_ViewPoint vp = Mirror();
  mpo_Engine->RenderOneViewpoint(&vp);
  EXPECT_TRUE(g_Trace.empty());
  mpo_Display->mu32_Flags = 0;
  g_Watched = nullptr;
  delete listed;
}

TEST_F(RenderDrive, SubRectangleAndViewsSwitchedOff) {
  ViD_tt_View sub;
  ViD::ViewReinitOne(&sub);
  sub.f32_X = sub.f32_Y = sub.f32_Width = sub.f32_Height = 0.5f;
  mpo_Engine->RenderEngineAllViews(&sub);
  // The full-screen view draws in the bottom-right quarter and keeps its
  // own rectangle.
  ASSERT_GE(g_Trace.size(), 4u);
  EXPECT_EQ(g_Trace[0], "view(0)");
  EXPECT_EQ(g_Trace[2], "assign(0.5,0.5,0.5,0.5)");
  const ViD_tt_View& v0 = mpo_Engine->mast_Views[0];
  EXPECT_EQ(v0.f32_X, 0.0f);
  EXPECT_EQ(v0.f32_Width, 1.0f);

  auto views = [] {
    std::string s;
    for (const std::string& e : g_Trace)
      if (e.rfind("view(", 0) == 0) s += e;
    return s;
  };
  g_Trace.clear();
  mpo_Engine->RenderEngineAllViews(nullptr);
  EXPECT_EQ(views(), "view(0)");  // views 1 to 4 have 0x880
  mpo_Engine->mast_Views[3].u32_Flags = 0x800;
  g_Trace.clear();
  mpo_Engine->RenderEngineAllViews(nullptr);
  EXPECT_EQ(views(), "view(0)view(3)");
}

TEST_F(RenderDrive, NothingIsDrawnWhenTheDisplayRefusesTheFrame) {
  mpo_Modifier->mo_ViewPoints = {Mirror()};
  Display()->mb_Accept = 0;
  mpo_Engine->Render(0, 0);
  EXPECT_EQ(g_Trace, std::vector<std::string>{"beginFrame(0)"});
  EXPECT_EQ(mpo_Engine->mu32_ViewpointCount, 0u);
}

}  // namespace
