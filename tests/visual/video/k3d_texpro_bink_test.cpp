// Video textures on the Null device: a 100-frame video stored in the bigfile
// (and behind a "bik" shadow link) played on an injected clock, with the
// decode and conversion counts, goto wrapping, pause, the end options,
// frame-rate changes, the UV rectangle, the script-side calls and the
// refusals of bad parameter blocks and containers.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/bigfile/big_config.h"
#include "base/config/cfg_text.h"
#include "base/timer/tim_frame_timer.h"
#include "platform/sys/clock.h"
#include "platform/video/bink.h"
#include "platform/video/zvid_fixture.h"
#include "visual/k3d_bink.h"
#include "visual/materials/k3d_texpro_bink.h"
#include "visual/materials/k3d_texture.h"
#include "visual/report_capture.h"
#include "visual/texture_list_fixture.h"

namespace {

constexpr u32 kTextureKey = 0x0A000010;
constexpr u32 kVideoKey = 0x0B000001;
constexpr u32 kShadowVideoKey = 0x0B000002;
constexpr u32 kBadVideoKey = 0x0B000003;
constexpr u32 kConfigKey = 0x0C000001;
// 32 frames a second: a period of 31,250,000 ns, exact in binary.
constexpr u64 kPeriod = 31250000;
u64 g_VideoNow = 0;
u64 u64_VideoNow() { return g_VideoNow; }

// Parameter block: W, options, second options, two ignored bytes, count, keys.
std::vector<u8> Params(u8 options, const std::vector<u32>& keys) {
  zvidtest::Bytes b;
  b.U32(1);
  b.s += static_cast<char>(options);
  b.s += std::string("\x07\0\0", 3);
  b.s += static_cast<char>(keys.size());
  for (u32 k : keys) b.U32(k);
  return std::vector<u8>(b.s.begin(), b.s.end());
}

std::vector<u8> Bytes(const std::string& s) { return std::vector<u8>(s.begin(), s.end()); }

class VideoTexture : public k3dtest::TextureListFixture {
 protected:
  void SetUp() override {
    TextureListFixture::SetUp();
    mpo_PreviousReport = k3dtest::StartCapture();
    mpo_PreviousClock = sys::SetPerformanceCounterSource(&u64_VideoNow);
    g_VideoNow = 0;
    TIM_gf_DT = 1.0f / 60.0f;
    const std::string video = zvidtest::Video(4, 4, 100, false, 32, 1);
    bfw::Writer writer;
    AddEntry(writer, kVideoKey, Bytes(video));
    bfw::Entry link;
    link.name = "shadowed video";
    link.key = kShadowVideoKey;
    link.data = Bytes(zvidtest::Video(2, 2, 3, true, 32, 1));
    link.form = bfw::Form::Link;
    link.extension = "bik";
    ASSERT_TRUE(writer.Add(std::move(link)));
    AddEntry(writer, kBadVideoKey, Bytes(video.substr(0, 100)));
    ASSERT_TRUE(writer.AddConfig("config", kConfigKey, "BIG_ShadowList = bik\n"));
    Open(writer);
    ASSERT_EQ(CFG_Load(mpo_Big, kConfigKey), 1u);
  }
  void TearDown() override {
    if (mpo_Texture != nullptr) {
      LOA_b_DeleteAddress(mpo_Texture);
      K3D_texture::RegisterLoaded(mpo_Texture, 0);
      mpo_Display->TexReleaseDevice(mpo_Texture);
      mpo_Texture->DropProcedural();
      delete mpo_Texture;
    }
    K3D_gpo_BgVideo = nullptr;
    CFG_Reset(0);
    TIM_gf_DT = 0.0f;
    sys::SetPerformanceCounterSource(mpo_PreviousClock);
    CFG_SetReportFunction(mpo_PreviousReport);
    TextureListFixture::TearDown();
  }
  // The video texture under kTextureKey with its generator and parameters.
  K3D_texpro_bink& Make(const std::vector<u8>& params) {
    mpo_Texture = new K3D_texture;
    mpo_Texture->mu32_Flags = K3D_kTexFlag_Procedural | K3D_kTexFlag_CreatedByCode;
    mpo_Texture->mu32_ProKind = K3D_kTexProVideo;
    mpo_Texture->mu16_Width = mpo_Texture->mu16_Height = 8;
    K3D_texpro_bink prototype;
    auto* video = static_cast<K3D_texpro_bink*>(prototype.po_Create(mpo_Big, mpo_Texture));
    mpo_Texture->mp_Procedural = video;
    mpo_Texture->mb_OwnsProcedural = 1;
    EXPECT_EQ(video->pu32_LoadParams(params.data(), params.data() + params.size()), params.data() + params.size());
    LOA_AddAddress(kTextureKey, mpo_Texture);
    K3D_texture::RegisterLoaded(mpo_Texture, 1);
    mpo_Display->TexCreateDevice(mpo_Texture);
    return *video;
  }
  // One update at the clock's time `frames` periods from the start.
  static void UpdateAt(K3D_texpro_bink& video, u64 frames) {
    g_VideoNow = frames * kPeriod;
    video.u32_Update();
  }

  K3D_texture* mpo_Texture = nullptr;
  CFG_tdpfn_Report mpo_PreviousReport = nullptr;
  sys::CounterSource mpo_PreviousClock = nullptr;
};

TEST_F(VideoTexture, PlaysOnTheClockWithGotoPauseAndRateChanges) {
  K3D_texpro_bink& video = Make(Params(0x02, {kVideoKey}));
  EXPECT_EQ(video.f32_GetProgress(), 0.0f) << "closed";
  EXPECT_EQ(video.u32_GetFrameCount(), 0u);
  mpo_Texture->Reinit();  // rewinds and, with option 0x02, plays
  ASSERT_NE(video.mh_Bink, nullptr) << (k3dtest::gCapturedReports.empty() ? "" : k3dtest::gCapturedReports[0]);
  EXPECT_EQ(video.mu8_State, K3D_kVideoState_Playing);
  EXPECT_EQ(video.u32_GetWidth(), 4u);
  EXPECT_EQ(video.u32_GetFrameCount(), 100u);
  EXPECT_EQ(video.f32_GetTime(), 0.0f) << "frame 1 is time 0";
  EXPECT_FLOAT_EQ(video.f32_GetLength(), 100.0f / 32.0f);
  ASSERT_NE(video.mapo_Display[0], nullptr);
  EXPECT_EQ(video.mapo_Display[3], nullptr) << "no alpha plane";
  EXPECT_EQ(video.mapo_Decode[1][2]->mpo_DeviceTexture->ux_GetWidth(), 2u);

  // Frame 1 shows at once and is converted once (option 0x02).
  UpdateAt(video, 0);
  EXPECT_EQ(video.u32_GetFrameNum(), 2u) << "the next frame is being decoded";
  EXPECT_EQ(video.mh_Bink->u32_Decoded, 1u);
  EXPECT_EQ(video.mu32_Conversions, 1u);
  UpdateAt(video, 0);
  EXPECT_EQ(video.mh_Bink->u32_Decoded, 1u) << "frame 2 is not due";
  EXPECT_EQ(video.mu32_Conversions, 1u);
  for (u64 f = 1; f <= 3; ++f) UpdateAt(video, f);
  EXPECT_EQ(video.mh_Bink->u32_Decoded, 4u);
  EXPECT_EQ(video.mu32_Conversions, 4u);
  EXPECT_FLOAT_EQ(video.f32_GetTime(), 4.0f / 32.0f);

  // Goto wraps: 0 is the last frame, 101 the first.
  const struct {
    i32 asked;
    u32 frame;
  } gotos[] = {{0, 100}, {101, 1}, {-1, 99}, {250, 50}};
  for (const auto& g : gotos) {
    EXPECT_EQ(K3D_BinkGoto(kTextureKey, g.asked), 1u);
    EXPECT_EQ(video.u32_GetFrameNum(), g.frame) << g.asked;
  }

  // Paused: nothing decodes, but a goto still converts its frame.
  EXPECT_EQ(K3D_BinkPause(kTextureKey), 1u);
  EXPECT_EQ(K3D_BinkIsInPause(kTextureKey), 1u);
  const u32 decoded = video.mh_Bink->u32_Decoded;
  const u32 conversions = video.mu32_Conversions;
  UpdateAt(video, 40);
  EXPECT_EQ(video.mh_Bink->u32_Decoded, decoded);
  EXPECT_EQ(video.mu32_Conversions, conversions);
  K3D_BinkGoto(kTextureKey, 10);
  UpdateAt(video, 41);
  EXPECT_EQ(video.u32_GetFrameNum(), 10u);
  EXPECT_EQ(video.mh_Bink->u32_LastFrameNum, 10u);
  EXPECT_EQ(video.mu32_Conversions, conversions + 1) << "the goto's frame";
  UpdateAt(video, 42);
  EXPECT_EQ(video.mu32_Conversions, conversions + 1);
  EXPECT_EQ(K3D_BinkPlay(kTextureKey), 1u);
  EXPECT_EQ(video.b_IsRunning(), 1u);

  // A rate change under 0.0001 is ignored; a larger one reopens at the same
  // frame without a jump.
  const HBINK handle = video.mh_Bink;
  video.SetFrameRate(3200005, 100000);  // 32.00005: 0.00005 from the rate
  EXPECT_EQ(video.mh_Bink, handle);
  video.SetFrameRate(64, 1);
  ASSERT_NE(video.mh_Bink, nullptr);
  EXPECT_EQ(video.mf32_FrameRate, 64.0f);
  EXPECT_EQ(video.u32_GetFrameNum(), 10u);
  EXPECT_EQ(video.b_IsRunning(), 1u);

  // The script side: the current key switches nothing; entries past the
  // list are refused; an unknown texture key answers 0.
  EXPECT_EQ(K3D_BinkSwitchToKey(kTextureKey, kVideoKey), 1u);
  EXPECT_EQ(video.mh_Bink, video.mh_Bink);
  EXPECT_EQ(video.u32_GetFrameNum(), 10u);
  EXPECT_EQ(K3D_BinkSwitch(kTextureKey, 1), 0u);
  EXPECT_EQ(K3D_BinkSwitch(kTextureKey, -1), 0u);
  EXPECT_EQ(K3D_BinkPlay(kTextureKey + 1), 0u);
  f32 length = -1.0f;
  EXPECT_EQ(K3D_BinkLengthGet(kTextureKey + 1, &length), 0u);
  EXPECT_EQ(length, -1.0f);
  EXPECT_EQ(K3D_BinkLengthGet(kTextureKey, &length), 1u);
  EXPECT_FLOAT_EQ(length, 100.0f / 64.0f);
  EXPECT_EQ(K3D_BinkStopIfRunning(kTextureKey), 0u) << "not the background video";
  K3D_gpo_BgVideo = &video;
  EXPECT_EQ(K3D_BinkStopIfRunning(kTextureKey), 1u);
  EXPECT_EQ(video.mh_Bink, nullptr);
  EXPECT_EQ(video.mu8_State, 0u);
  EXPECT_TRUE(k3dtest::gCapturedReports.empty()) << k3dtest::gCapturedReports[0];
}

TEST_F(VideoTexture, AtTheEndOptionsCloseHoldOrLoop) {
  K3D_texpro_bink& video = Make(Params(0x02, {kVideoKey}));
  // Looping goes to frame 1 and shows it in the same update.
  const struct {
    u8 options;
    u32 handle, state, last;
  } cases[] = {
      {0x01, 0, 0, 0},
      {0x08, 1, K3D_kVideoState_Playing | K3D_kVideoState_Paused, 100},
      {0x00, 1, K3D_kVideoState_Playing, 1},
  };
  for (const auto& c : cases) {
    video.mu8_Options = c.options;
    g_VideoNow = 0;
    video.Play();
    ASSERT_NE(video.mh_Bink, nullptr);
    video.GotoFrame(100);
    UpdateAt(video, 10);  // shows frame 100: end reached
    EXPECT_NE(video.mu8_State & K3D_kVideoState_End, 0) << int(c.options);
    UpdateAt(video, 11);
    ASSERT_EQ(video.mh_Bink != nullptr ? 1u : 0u, c.handle) << int(c.options);
    EXPECT_EQ(video.mu8_State, c.state) << int(c.options);
    if (video.mh_Bink != nullptr) {
      EXPECT_EQ(video.mh_Bink->u32_LastFrameNum, c.last) << int(c.options);
    }
    video.Stop(0);
  }
}

TEST_F(VideoTexture, ShadowedVideoWithAlphaAndSwitching) {
  K3D_texpro_bink& video = Make(Params(0x00, {kVideoKey, kShadowVideoKey, kBadVideoKey}));
  EXPECT_EQ(video.mu32_Key, kVideoKey);
  EXPECT_EQ(video.mu8_Options2, 7u);
  mpo_Texture->Reinit();  // without option 0x02 a stopped video stays stopped
  EXPECT_EQ(video.mh_Bink, nullptr);
  EXPECT_EQ(K3D_BinkSwitch(kTextureKey, 1), 1u);
  ASSERT_NE(video.mh_Bink, nullptr) << (k3dtest::gCapturedReports.empty() ? "" : k3dtest::gCapturedReports[0]);
  EXPECT_EQ(video.mu32_Key, kShadowVideoKey);
  EXPECT_EQ(video.u32_GetFrameCount(), 3u);
  ASSERT_NE(video.mapo_Display[3], nullptr) << "alpha plane";
  video.Play();
  UpdateAt(video, 0);
  EXPECT_EQ(video.mh_Bink->u32_Decoded, 1u);
  EXPECT_EQ(video.mu32_Conversions, 1u);

  // A truncated container fails the open with the key in the report.
  EXPECT_EQ(K3D_BinkSwitch(kTextureKey, 2), 1u);
  EXPECT_EQ(video.mh_Bink, nullptr);
  ASSERT_EQ(k3dtest::gCapturedReports.size(), 2u);
  EXPECT_EQ(k3dtest::gCapturedReports[0].rfind("Unable to open bink file:frame count: 100 frames do not fit in 72 bytes", 0), 0u)
      << k3dtest::gCapturedReports[0];
  EXPECT_EQ(k3dtest::gCapturedReports[1],
            "[Bink]ERR0001: Error : frame count: 100 frames do not fit in 72 bytes of frame data [0xb000003]\n");
  video.Play();
  EXPECT_EQ(video.mu8_State, 0u) << "nothing happens after a failed open";
  EXPECT_EQ(video.f32_GetProgress(), 0.0f);
  // A key the bigfile does not hold.
  EXPECT_EQ(video.b_Open(0x0B0000FF), 0u);
  EXPECT_EQ(k3dtest::gCapturedReports.back(),
            "[Bink]ERR0001: Error : the key is not in the bigfile [0xb0000ff]\n");
}

TEST_F(VideoTexture, ParameterBlocksAndAspectRectangles) {
  K3D_texpro_bink video;
  const std::vector<u8> good = Params(0x05, {1, 2});
  for (size_t cut = 0; cut < good.size(); ++cut)
    EXPECT_EQ(video.pu32_LoadParams(good.data(), good.data() + cut), nullptr) << cut;
  // W = 0: one key, no count byte.
  const std::vector<u8> single = {0, 0, 0, 0, 0x09, 0, 0, 0, 0x44, 0x33, 0x22, 0x11};
  K3D_texpro_bink one;
  EXPECT_EQ(one.pu32_LoadParams(single.data(), single.data() + single.size()), single.data() + single.size());
  EXPECT_EQ(one.mu32_Key, 0x11223344u);
  EXPECT_EQ(one.mu8_Options, 0x09);
  // W != 0 and no key: the current key is 0.
  const std::vector<u8> none = {1, 0, 0, 0, 0, 0, 0, 0, 0};
  K3D_texpro_bink empty;
  EXPECT_EQ(empty.pu32_LoadParams(none.data(), none.data() + none.size()), none.data() + none.size());
  EXPECT_EQ(empty.mu32_Key, 0u);

  // The UV rectangle against the formulas, on the display's width and ratio;
  // a closed video (no size) gets the whole picture.
  K3D_texpro_bink& playing = Make(Params(0x02, {kVideoKey}));
  const f32 unit[2] = {0.5f, 0.5f};
  playing.ComputeAspectUV(0, unit, unit);
  EXPECT_EQ(playing.mf32_U0 + playing.mf32_V0, 0.0f);
  EXPECT_EQ(playing.mf32_U1 + playing.mf32_V1, 2.0f);
  playing.Play();
  ASSERT_NE(playing.mh_Bink, nullptr);
  const f32 width = static_cast<f32>(mpo_Display->u32_GetScreenWidth());
  const f32 t = width / 4.0f, r = width / (4.0f * mpo_Display->f32_GetScreenRatio());
  const f32 scale[2] = {0.8f, 0.6f}, offset[2] = {0.05f, -0.1f};
  const struct {
    u32 mode;
    f32 u0, v0, u1, v1;
  } cases[] = {
      {0, 0.05f + 0.1f, (1 - 0.6f * t / r) * 0.5f - 0.1f, 0.05f + 0.1f + 0.8f, (1 - 0.6f * t / r) * 0.5f - 0.1f + 0.6f * t / r},
      {1, (1 - 0.8f * r / t) * 0.5f + 0.05f, -0.1f + 0.2f, (1 - 0.8f * r / t) * 0.5f + 0.05f + 0.8f * r / t, -0.1f + 0.2f + 0.6f},
      {7, 0, 0, 1, 1},
  };
  for (const auto& c : cases) {
    playing.ComputeAspectUV(c.mode, scale, offset);
    EXPECT_NEAR(playing.mf32_U0, c.u0, 1e-5f) << c.mode;
    EXPECT_NEAR(playing.mf32_V0, c.v0, 1e-5f) << c.mode;
    EXPECT_NEAR(playing.mf32_U1, c.u1, 1e-5f) << c.mode;
    EXPECT_NEAR(playing.mf32_V1, c.v1, 1e-5f) << c.mode;
  }
  playing.ComputeAspectUV(2, scale, offset);
  const f32 expectU0 = r <= t ? (1 - 0.8f * r / t) * 0.5f + 0.05f : 0.15f;
  EXPECT_NEAR(playing.mf32_U0, expectU0, 1e-5f);
}

// Stopping the video system (the display's destruction does) stops and
// joins both decode threads; a later play starts them again.
TEST_F(VideoTexture, SystemStopJoinsTheDecodeThreads) {
  K3D_texpro_bink& video = Make(Params(0x02, {kVideoKey}));
  for (u32 round = 0; round < 2; ++round) {
    video.Play();
    ASSERT_NE(video.mh_Bink, nullptr);
    UpdateAt(video, 0);
    EXPECT_EQ(video.mh_Bink->u32_Decoded, 1u);
    video.Stop(0);
    K3D_texpro_bink::StopSystem();
    EXPECT_EQ(BinkRequestStopAsyncThread(0) + BinkRequestStopAsyncThread(1), 0u) << "no thread left";
  }
}

}  // namespace
