// The display on a device: creation and destruction, the frame with its
// letterbox bars, snapshots and colour picks, the render-context stack and
// the world-matrix constants under a camera depth bias.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/golden_image.h"
#include "display_fixture.h"
#include "common/temp_folder.h"
#include "driver/grd_driver.h"
#include "driver/grd_shader_database.h"
#include "math/math_matrix44.h"
#include "platform/gfx/gfx_debug.h"
#include "platform/gfx/gfx_test_support.h"
#include "platform/window/window.h"
#include "visual/k3d_display.h"
#include "visual/k3d_renderer.h"

namespace {

constexpr u32 kWidth = 160;
constexpr u32 kHeight = 120;
// Engine order 0xAABBGGRR: red 0x99, green 0x66, blue 0x33.
constexpr u32 kBackground = 0x00336699;
constexpr u32 kBackgroundDevice = 0x00996633;

class DisplayOnDevice : public k3dtest::DisplayFixture {
 protected:
  DisplayOnDevice() : DisplayFixture(kWidth, kHeight) {}

  // One frame of one full view, as the engine drives it.
  u32 Frame() {
    K3D_S* d = mpo_Display;
    if (d->b_PrepareFrame(0) == 0) return 0;
    d->Render_BeginScene();
    d->AssignViewport(0.0f, 0.0f, 1.0f, 1.0f);
    d->BeforeFrame();
    d->RenderViewport(1);
    d->AfterFrame();
    d->Render_EndScene();
    d->Render_Flip();
    return 1;
  }
};

TEST_F(DisplayOnDevice, CreatesTheDriverThenClearsAndEndsItAtDestruction) {
  ASSERT_EQ(u32_Create(NullConfig()), 1u);
  ASSERT_NE(GRD_gpo_Driver, nullptr);
  EXPECT_EQ(K3D_gpo_Display, mpo_Display);
  EXPECT_EQ(K3D_gpo_Camera, &mpo_Display->mo_Camera);
  // The device first, then the default context cleared in black.
  const std::vector<gfx::TraceEvent> events = Trace().since(0);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().op, gfx::Op::CreateDevice);
  u32 clears = 0;
  for (const gfx::TraceEvent& e : events)
    if (e.op == gfx::Op::Clear) ++clears;
  EXPECT_EQ(clears, 1u);
  // The back buffer is the adapter's largest mode; the scratch arrays exist.
  EXPECT_EQ(mpo_Display->u32_GetScreenWidth(), kWidth);
  EXPECT_EQ(mpo_Display->mo_PointBlock.size(), K3D_kScratchEntries);
  EXPECT_EQ(mpo_Display->mpt_PointOutput, mpo_Display->mo_PointBlock.data());
  // A frame holds the main render target; destruction gives everything back.
  EXPECT_EQ(Frame(), 1u);
  EXPECT_NE(mpo_Display->mpo_MainTarget, nullptr);
  End();
}

TEST_F(DisplayOnDevice, WithoutADeviceCreationFailsCleanly) {
  gfx::DeviceConfig config = NullConfig();
  config.faults.createDeviceFails = true;
  EXPECT_EQ(u32_Create(config), 0u);
  EXPECT_EQ(GRD_gpo_Driver, nullptr);
}

TEST_F(DisplayOnDevice, RenderSizeAndBarsFollowTheRatioAndVerticalSize) {
  struct Case {
    u32 ratio, vsize, windowWidth, windowHeight;
    u32 width, height, x, y;
  };
  const Case cases[] = {
      {K3D_Ratio_Free, 0, 160, 120, 160, 120, 0, 0},   // no bars
      {K3D_Ratio_16_9, 0, 160, 120, 160, 90, 0, 15},   // bars top and bottom
      {K3D_Ratio_4_3, 0, 160, 120, 160, 120, 0, 0},    // the window's own ratio
      {K3D_Ratio_4_3, 0, 320, 120, 160, 120, 80, 0},   // bars left and right
      {K3D_Ratio_Free, 60, 160, 120, 80, 60, 40, 30},  // vertical size, free ratio as 4:3
      {K3D_Ratio_16_9, 500, 160, 120, 160, 90, 0, 15}, // larger than the window
      {9, 0, 100, 50, 100, 50, 0, 0},                  // unknown code: ratio 0
  };
  K3D_S display;
  for (const Case& c : cases) {
    display.SetScreenRatio(c.ratio);
    display.mu32_ScreenVSize = c.vsize;
    display.ComputeRenderSize(c.windowWidth, c.windowHeight);
    EXPECT_EQ(display.u32_GetScreenWidth(), c.width) << c.ratio << "/" << c.vsize << " " << c.windowWidth;
    EXPECT_EQ(display.u32_GetScreenHeight(), c.height) << c.ratio << "/" << c.vsize << " " << c.windowWidth;
    EXPECT_EQ(display.u32_GetRenderOffsetX(), c.x) << c.ratio << "/" << c.vsize << " " << c.windowWidth;
    EXPECT_EQ(display.u32_GetRenderOffsetY(), c.y) << c.ratio << "/" << c.vsize << " " << c.windowWidth;
  }
}

// An empty frame: a 16:9 ratio in the 4:3 window gives black bars of 15 rows
// top and bottom around the background; a free ratio fills the window.
TEST_F(DisplayOnDevice, EmptyFrameShowsTheBackgroundInsideItsBars) {
  struct Case {
    u32 ratio;
    u32 bar;  // rows of each bar
    const char* golden;
  };
  for (const Case& c : {Case{K3D_Ratio_16_9, 15, "frame_16_9_in_4_3"}, Case{K3D_Ratio_Free, 0, "frame_free_ratio"}}) {
    ASSERT_EQ(u32_Create(SoftConfig()), 1u);
    mpo_Display->SetScreenRatio(c.ratio);
    mpo_Display->SetDefaultColorBack(kBackground);
    ASSERT_EQ(Frame(), 1u);
    const gfx::SurfaceImage image = Presented();
    ASSERT_EQ(image.rows, kHeight);
    u32 wrong = 0;
    for (u32 y = 0; y < kHeight; ++y)
      for (u32 x = 0; x < kWidth; ++x) {
        const u32 expected = y < c.bar || y >= kHeight - c.bar ? 0u : kBackgroundDevice;
        if ((image.pixel(x, y) & 0xFFFFFF) != expected) ++wrong;
      }
    EXPECT_EQ(wrong, 0u) << c.golden;
    zemtest::ExpectGolden(ZEM_GOLDEN_DIR, c.golden, image);
    End();
  }
}

std::vector<u8> g_Block;
u32 g_Snapshots = 0;
void TakeBlock(u8* pixels) {
  ++g_Snapshots;
  const K3D_tt_SnapshotRequest& r = K3D_gpo_Display->t_GetSnapshotRequest();
  g_Block.assign(pixels, pixels + (pixels != nullptr ? r.u32_Size : 0));
}
std::vector<u32> g_Picked;
void TakeColour(u32 colour) { g_Picked.push_back(colour); }

TEST_F(DisplayOnDevice, SnapshotsAndColourPicksAreServedByTheFlip) {
  ASSERT_EQ(u32_Create(SoftConfig()), 1u);
  mpo_Display->SetScreenRatio(K3D_Ratio_16_9);
  mpo_Display->SetDefaultColorBack(kBackground);
  g_Block.clear();
  g_Snapshots = 0;
  g_Picked.clear();

  // All four values -1: the whole viewport, 4 bytes a pixel in B, G, R, A.
  mpo_Display->Snapshot_Request(-1, -1, -1, -1, nullptr, TakeBlock);
  mpo_Display->ColorPick_Request(500, 10, TakeColour);  // outside the viewport
  ASSERT_EQ(Frame(), 1u);
  EXPECT_EQ(g_Snapshots, 1u);
  const K3D_tt_SnapshotRequest& r = mpo_Display->t_GetSnapshotRequest();
  EXPECT_EQ(r.i32_Width, 160);
  EXPECT_EQ(r.i32_Height, 90);
  ASSERT_EQ(g_Block.size(), 160u * 90u * 4u);
  for (size_t i = 0; i < g_Block.size(); i += 4) {
    ASSERT_EQ(g_Block[i], 0x33) << i;
    ASSERT_EQ(g_Block[i + 1], 0x66) << i;
    ASSERT_EQ(g_Block[i + 2], 0x99) << i;
  }
  EXPECT_EQ(r.pfn_Callback, nullptr);
  EXPECT_EQ(g_Picked, std::vector<u32>{0u});
  EXPECT_EQ(mpo_Display->mpfn_ColorPick, nullptr);

  // Inside: engine order with alpha forced; served once.
  mpo_Display->ColorPick_Request(10, 10, TakeColour);
  ASSERT_EQ(Frame(), 1u);
  ASSERT_EQ(Frame(), 1u);
  EXPECT_EQ(g_Picked, (std::vector<u32>{0u, 0xFF000000u | kBackground}));
  EXPECT_EQ(g_Snapshots, 1u);
}

// A display that notes what applying its contexts sends.
class CountingDisplay : public K3D_S {
 public:
  void ApplyDriverContext(const GRD_RenderContext*, u32 options) override { mo_Options.push_back(options); }
  void SetClipPlaneState(u32 mask) override { mu32_ClipMask = mask; }
  std::vector<u32> mo_Options;
  u32 mu32_ClipMask = 0xFFFFFFFF;
};

TEST(K3DRenderContexts, StackApplyOnceAndClipPlanes) {
  CountingDisplay d;
  // Inherit on an empty stack: a reset context.
  K3D_RenderContext* first = d.RenderContext_pt_Inherit();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->u32_GetFlags(), 4u);
  EXPECT_EQ(d.RenderContext_u_GetNbrInStack(), 1u);

  // Applied once; again after Unset; the restore option word.
  d.RenderContext_Set();
  d.RenderContext_Set();
  EXPECT_EQ(d.mo_Options, std::vector<u32>{0u});
  d.RenderContext_Unset();
  d.RenderContext_Restore();
  EXPECT_EQ(d.mo_Options, (std::vector<u32>{0u, 0x103u}));

  // An inherited context is a copy with the applied flag cleared; setting
  // it marks the one below to be applied again after the pop.
  MTH_tt_Matrix44 view;
  MTH_Matrix44SetIdentity(&view);
  view.m31 = 5.0f;
  first->SetView(&view);
  K3D_RenderContext* second = d.RenderContext_pt_Inherit();
  EXPECT_EQ(second->b_GetIsSet(), 0u);
  EXPECT_EQ(second->t_GetView().m31, 5.0f);
  for (u32 n = 0; n < 3; ++n) second->SetClippingPlane(n, MTH_tt_Vector4{0, 0, 1, static_cast<f32>(n)});
  d.RenderContext_Set();
  EXPECT_EQ(d.mu32_ClipMask, 7u);
  EXPECT_EQ(d.getViewMatrix()->m31, 5.0f);
  d.RenderContext_Pop();
  EXPECT_EQ(d.RenderContext_pt_GetCurrent(), first);
  EXPECT_EQ(first->b_GetIsSet(), 0u);
  d.RenderContext_Pop();
  EXPECT_EQ(d.RenderContext_pt_GetCurrent(), nullptr);

  // Ten at most; an eleventh push and a pop of the empty stack are refused.
  testing::internal::CaptureStderr();
  d.RenderContext_Pop();
  EXPECT_EQ(d.RenderContext_u_GetNbrInStack(), 0u);
  for (u32 i = 0; i < K3D_kRenderContextStackSize; ++i) EXPECT_NE(d.RenderContext_pt_Alloc(), nullptr);
  EXPECT_EQ(d.RenderContext_pt_Alloc(), nullptr);
  EXPECT_EQ(d.RenderContext_u_GetNbrInStack(), K3D_kRenderContextStackSize);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("stack empty"), std::string::npos);
  EXPECT_NE(said.find("stack full"), std::string::npos);
}

TEST_F(DisplayOnDevice, DepthBiasMovesTheWorldMatrixAndTheDrawSeesIt) {
  ASSERT_EQ(u32_Create(NullConfig()), 1u);
  K3D_S& d = *mpo_Display;
  // A view looking down world +Y from the origin, a plain projection.
  K3D_RenderContext* context = d.RenderContext_pt_Alloc();
  MTH_tt_Matrix44 view, proj;
  MTH_Matrix44InvertOrtho(&view, d.mo_Camera.pt_GetMatrix());
  MTH_Matrix44SetIdentity(&proj);
  proj.m23 = 1.0f;
  context->SetView(&view);
  context->SetProj(&proj, &proj);
  d.RenderContext_Set();
  K3D_renderer pass;
  d.mpo_CurrentPass = &pass;

  MTH_tt_Matrix44 world;
  MTH_Matrix44SetIdentity(&world);
  world.m31 = 10.0f;
  d.SetWorldMatrix(&world);
  d.CameraLinearDepthBias(2.0f);
  EXPECT_EQ(d.getWorldMatrix()->m31, 8.0f);
  d.CameraLinearDepthBias(3.0f);  // from the unbiased matrix: no accumulation
  EXPECT_EQ(d.getWorldMatrix()->m31, 7.0f);
  d.Render_BeginScene();
  GRD_gpo_Driver->SetTechnique(GRD_FX_HANDLE(d.mu8_UtilsEffect), GRD_TECH_HANDLE(d.mu8_CopyTechnique), 0, 0);
  GRD_gpo_Driver->DrawFullScreenQuad();
  d.Render_EndScene();

  const std::vector<gfx::DrawRecord> draws = Trace().draws();
  ASSERT_FALSE(draws.empty());
  const gfx::DrawRecord& record = draws.back();
  MTH_tt_Matrix44 biased = world, wv, wvp, t;
  biased.m31 = 7.0f;
  MTH_Matrix44RealMul(&wv, &biased, &view);
  MTH_Matrix44RealMul(&wvp, &wv, &proj);
  const auto expectRegisters = [&](u32 first, const MTH_tt_Matrix44& m, const char* name) {
    MTH_Matrix44Transpose(&t, &m);
    const f32* rows = &t.m00;
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(record.vsFloat[first + i / 4][i % 4], rows[i]) << name << " " << i;
  };
  expectRegisters(K3D_kVSWorldView, wv, "W'.V");
  expectRegisters(K3D_kVSWorldViewProj, wvp, "W'.V.P");
  expectRegisters(K3D_kVSWorld, biased, "W'");

  // Bias 0 brings the unbiased matrix back.
  d.CameraLinearDepthBias(0.0f);
  EXPECT_EQ(d.getWorldMatrix()->m31, 10.0f);
  d.mpo_CurrentPass = nullptr;
  d.RenderContext_UnsetAndPop();
}

}  // namespace
