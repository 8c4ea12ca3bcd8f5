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
#include "visual/display_fixture.h"
#include "platform/video/bink.h"
#include "platform/video/zvid_fixture.h"
#include "visual/k3d_texpro_bink.h"
#include "visual/k3d_texture.h"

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

class VideoConversion : public k3dtest::DisplayFixture {};

TEST_F(VideoConversion, FrameWithAlphaMatchesItsPlanes) {
  K3D_S& d = Create(SoftConfig());
  ASSERT_EQ(LOA_b_Init(), 1u);
  zvidtest::Bytes video = zvidtest::Header(kSide, kSide, 1, 30, 1, 1);
  video.Raw(PlaneOf(u8_Y, kSide)).Deflated(PlaneOf(u8_Cr, kSide / 2)).Raw(PlaneOf(u8_Cb, kSide / 2));
  video.Raw(PlaneOf(u8_A, kSide));
  bfw::Writer writer;
  bfw::Entry entry;
  entry.name = "video";
  entry.key = kVideoKey;
  entry.data.assign(video.s.begin(), video.s.end());
  ASSERT_TRUE(writer.Add(std::move(entry)));
  zemtest::TempFolder folder;
  std::string error;
  ASSERT_TRUE(writer.Write(folder.File("video.bf"), &error)) << error;
  BIG_S_P4 big;
  ASSERT_TRUE(big.b_Open(folder.File("video.bf").c_str(), 0, 1));

  K3D_texture owner;
  owner.mu32_Flags = K3D_kTexFlag_Procedural | K3D_kTexFlag_CreatedByCode;
  owner.mu32_ProKind = K3D_kTexProVideo;
  owner.mu16_Width = owner.mu16_Height = kTarget;
  K3D_texpro_bink prototype;
  auto* generator = static_cast<K3D_texpro_bink*>(prototype.po_Create(&big, &owner));
  owner.mp_Procedural = generator;
  owner.mb_OwnsProcedural = 1;
  generator->mu32_Key = kVideoKey;
  d.TexCreateDevice(&owner);
  ASSERT_NE(owner.mpo_DeviceTexture, nullptr);
  generator->Play();
  ASSERT_NE(generator->mh_Bink, nullptr);
  TIM_gf_DT = 1.0f / 60.0f;
  d.Render_BeginScene();
  EXPECT_EQ(generator->u32_Update(), 1u);
  d.Render_EndScene();
  TIM_gf_DT = 0.0f;
  EXPECT_EQ(generator->mu32_Conversions, 1u);

  const std::vector<u8> pixels = ReadTarget(owner.mpo_DeviceTexture);
  ASSERT_EQ(pixels.size(), kTarget * kTarget * 4u);
  u32 wrong = 0;
  for (u32 py = 0; py < kTarget; ++py)
    for (u32 px = 0; px < kTarget; ++px) {
      // Point sampling: 4 x 4 pixels a luma texel, 8 x 8 a chroma texel.
      const u32 x = px / 4, y = py / 4;
      const std::vector<f32> want = Expected(u8_Y(x, y), u8_Cr(x / 2, y / 2), u8_Cb(x / 2, y / 2), u8_A(x, y));
      for (u32 c = 0; c < 4; ++c) {
        const f32 got = pixels[(py * kTarget + px) * 4 + c];
        if (std::fabs(got - want[c]) > 1.5f && wrong++ < 5)
          ADD_FAILURE() << "pixel " << px << "," << py << " channel " << c << ": " << got << " not " << want[c];
      }
    }
  EXPECT_EQ(wrong, 0u);

  gfx::SurfaceImage image;
  image.desc.Format = gfx::Format::A8R8G8B8;
  image.desc.Width = kTarget;
  image.desc.Height = kTarget;
  image.pitch = kTarget * 4;
  image.rows = kTarget;
  image.bytes = pixels;
  zemtest::ExpectGolden(ZEM_GOLDEN_DIR, "video_conversion_alpha", image);

  generator->Stop(0);
  d.TexReleaseDevice(&owner);
  owner.DropProcedural();
  big.Destroy();
  LOA_Destroy();
  // The display's destruction stops and joins the decode threads.
  End();
  EXPECT_EQ(BinkRequestStopAsyncThread(0) + BinkRequestStopAsyncThread(1), 0u) << "no decode thread left";
}

}  // namespace
