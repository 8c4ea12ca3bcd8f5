// The conversion of a video frame with alpha on the Soft device: an 8 x 8
// frame drawn into its 32 x 32 owner texture equals the colours the test
// computes from the planes (and a golden image).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/bigfile/big_file.h"
#include "base/loader/loa_loader.h"
#include "base/timer/tim_frame_timer.h"
#include "bigfile/bigfile_writer.h"
#include "common/golden_image.h"
#include "platform/video/bink.h"
#include "platform/video/zvid_fixture.h"
#include "visual/display_fixture.h"
#include "visual/k3d_render_context.h"
#include "visual/k3d_render_target.h"
#include "visual/materials/k3d_texpro_bink.h"
#include "visual/materials/k3d_texture.h"

namespace {

constexpr u32 kSide = 8;
constexpr u32 kTarget = 32;
constexpr u32 kVideoKey = 0x0B000010;

u8 u8_Y(u32 x, u32 y) { return static_cast<u8>(16 + 26 * x + 3 * y); }
u8 u8_Cr(u32 x, u32 y) { return static_cast<u8>(70 + 35 * x + 9 * y); }
u8 u8_Cb(u32 x, u32 y) { return static_cast<u8>(210 - 40 * y - 7 * x); }
u8 u8_A(u32 x, u32 y) { return static_cast<u8>(255 - 20 * y - 5 * x); }

std::vector<u8> PlaneOf(u8 (*f)(u32, u32), u32 side) {
  std::vector<u8> p;
  for (u32 y = 0; y < side; ++y)
    for (u32 x = 0; x < side; ++x) p.push_back(f(x, y));
  return p;
}

// The colour the conversion gives for Y, Cr, Cb and A (0..255 each), in
// device byte order B, G, R, A.
std::vector<f32> Expected(u8 y, u8 cr, u8 cb, u8 a) {
  auto sat = [](f32 v) { return v < 0 ? 0.0f : v > 1 ? 1.0f : v; };
  const f32 l = 1.164f * (y / 255.0f - 0.0627451f), r = cr / 255.0f - 0.5f, b = cb / 255.0f - 0.5f;
  return {sat(l + 2.018f * b) * 255, sat(l - 0.813f * r - 0.391f * b) * 255, sat(l + 1.596f * r) * 255, a * 1.0f};
}

std::vector<u8> ReadTarget(GRD_BaseTexture* target) {
  std::vector<u8> out;
  GRD_BaseTexture* copy = GRD_po_CreateTexture(kTarget, kTarget, 0, 1, GRD_kTexture_SystemMem);
  if (copy == nullptr) return out;
  GRD_tt_TextureLockInfo lock(GRD_kTextureLock_ReadOnly, 0, 0);
  if (GRD_gpo_Driver->b_GetRenderTargetData(target, copy, 0) != 0 && copy->b_Lock(&lock) != 0) {
    out.resize(kTarget * kTarget * 4);
    for (u32 y = 0; y < kTarget; ++y)
      std::memcpy(out.data() + y * kTarget * 4, static_cast<const u8*>(lock.p_Data) + y * lock.u32_Pitch, kTarget * 4);
    copy->Unlock(lock);
  }
  copy->Release();
  return out;
}

// A display on the Soft device, a bigfile holding the 8 x 8 video with
// alpha, and its 32 x 32 owner texture with the generator.
class VideoConversion : public k3dtest::DisplayFixture {
 protected:
  K3D_texpro_bink& Make(u8 options) {
    K3D_S& d = Create(SoftConfig());
    EXPECT_EQ(LOA_b_Init(), 1u);
    zvidtest::Bytes video = zvidtest::Header(kSide, kSide, 1, 30, 1, 1);
    video.Raw(PlaneOf(u8_Y, kSide)).Deflated(PlaneOf(u8_Cr, kSide / 2)).Raw(PlaneOf(u8_Cb, kSide / 2));
    video.Raw(PlaneOf(u8_A, kSide));
    bfw::Writer writer;
    bfw::Entry entry;
    entry.name = "video";
    entry.key = kVideoKey;
    entry.data.assign(video.s.begin(), video.s.end());
    EXPECT_TRUE(writer.Add(std::move(entry)));
    std::string error;
    EXPECT_TRUE(writer.Write(mo_Folder.File("video.bf"), &error)) << error;
    EXPECT_TRUE(mo_Big.b_Open(mo_Folder.File("video.bf").c_str(), 0, 1));
    mo_Owner.mu32_Flags = K3D_kTexFlag_Procedural | K3D_kTexFlag_CreatedByCode;
    mo_Owner.mu32_ProKind = K3D_kTexProVideo;
    mo_Owner.mu16_Width = mo_Owner.mu16_Height = kTarget;
    K3D_texpro_bink prototype;
    mpo_Generator = static_cast<K3D_texpro_bink*>(prototype.po_Create(&mo_Big, &mo_Owner));
    mo_Owner.mp_Procedural = mpo_Generator;
    mo_Owner.mb_OwnsProcedural = 1;
    mpo_Generator->mu32_Key = kVideoKey;
    mpo_Generator->mu8_Options = options;
    d.TexCreateDevice(&mo_Owner);
    EXPECT_NE(mo_Owner.mpo_DeviceTexture, nullptr);
    mpo_Generator->Play();
    EXPECT_NE(mpo_Generator->mh_Bink, nullptr);
    return *mpo_Generator;
  }
  // Ends the video, the owner, the bigfile and the display: the display's
  // destruction stops and joins the decode threads.
  void Finish() {
    mpo_Generator->Stop(0);
    mpo_Display->TexReleaseDevice(&mo_Owner);
    mo_Owner.DropProcedural();
    mo_Big.Destroy();
    LOA_Destroy();
    End();
    EXPECT_EQ(BinkRequestStopAsyncThread(0) + BinkRequestStopAsyncThread(1), 0u) << "no decode thread left";
  }
  // Counts the pixels of a 32 x 32 read-back that are not the conversion of
  // the video texel texelOf gives (point sampling; chroma at half).
  static u32 u32_Wrong(const std::vector<u8>& pixels, void (*texelOf)(u32 px, u32 py, u32* x, u32* y)) {
    u32 wrong = 0;
    for (u32 py = 0; py < kTarget; ++py)
      for (u32 px = 0; px < kTarget; ++px) {
        u32 x = 0, y = 0;
        texelOf(px, py, &x, &y);
        const std::vector<f32> want = Expected(u8_Y(x, y), u8_Cr(x / 2, y / 2), u8_Cb(x / 2, y / 2), u8_A(x, y));
        for (u32 c = 0; c < 4; ++c) {
          const f32 got = pixels[(py * kTarget + px) * 4 + c];
          if (std::fabs(got - want[c]) > 1.5f && wrong++ < 5)
            ADD_FAILURE() << "pixel " << px << "," << py << " channel " << c << ": " << got << " not " << want[c];
        }
      }
    return wrong;
  }

  zemtest::TempFolder mo_Folder;
  BIG_S_P4 mo_Big;
  K3D_texture mo_Owner;
  K3D_texpro_bink* mpo_Generator = nullptr;
};

TEST_F(VideoConversion, FrameWithAlphaMatchesItsPlanes) {
  K3D_texpro_bink& generator = Make(K3D_kVideoOption_AutoPlay);
  TIM_gf_DT = 1.0f / 60.0f;
  mpo_Display->Render_BeginScene();
  EXPECT_EQ(generator.u32_Update(), 1u);
  mpo_Display->Render_EndScene();
  TIM_gf_DT = 0.0f;
  EXPECT_EQ(generator.mu32_Conversions, 1u);

  const std::vector<u8> pixels = ReadTarget(mo_Owner.mpo_DeviceTexture);
  ASSERT_EQ(pixels.size(), kTarget * kTarget * 4u);
  // 4 x 4 pixels a luma texel.
  EXPECT_EQ(u32_Wrong(pixels, [](u32 px, u32 py, u32* x, u32* y) { *x = px / 4, *y = py / 4; }), 0u);

  zemtest::ExpectGoldenArgb(ZEM_GOLDEN_DIR, "video_conversion_alpha", kTarget, kTarget, pixels);
  Finish();
}

// Background mode draws onto the current target through the UV rectangle,
// at every update.
TEST_F(VideoConversion, BackgroundModeDrawsTheUvRectangleOnTheCurrentTarget) {
  K3D_texpro_bink& generator = Make(K3D_kVideoOption_Background | K3D_kVideoOption_AutoPlay);
  generator.mf32_U0 = 0.5f;
  generator.mf32_V0 = 0.0f;
  generator.mf32_U1 = 1.0f;
  generator.mf32_V1 = 0.5f;
  K3D_texture* target = nullptr;
  target = mpo_Display->mpo_RenderTargets->po_GetRenderTarget("background", 0, kTarget, kTarget, 0, 0x10800, &target);
  ASSERT_NE(target, nullptr);
  TIM_gf_DT = 1.0f / 60.0f;
  mpo_Display->Render_BeginScene();
  K3D_RenderContext* context = mpo_Display->RenderContext_pt_Alloc();
  ASSERT_NE(context, nullptr);
  context->SetColorBuffer(0, target, 0, 0);
  mpo_Display->RenderContext_Set();
  for (u32 i = 0; i < 2; ++i) EXPECT_EQ(generator.u32_Update(), 1u);
  mpo_Display->RenderContext_UnsetAndPop();
  mpo_Display->Render_EndScene();
  TIM_gf_DT = 0.0f;
  EXPECT_EQ(generator.mu32_Conversions, 2u) << "every update";
  const std::vector<u8> pixels = ReadTarget(target->mpo_DeviceTexture);
  ASSERT_EQ(pixels.size(), kTarget * kTarget * 4u);
  // The top-right quarter of the frame: 8 x 8 pixels a luma texel.
  EXPECT_EQ(u32_Wrong(pixels, [](u32 px, u32 py, u32* x, u32* y) { *x = 4 + px / 8, *y = py / 8; }), 0u);
  Finish();
}

}  // namespace
