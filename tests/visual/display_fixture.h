// A display made on a headless window over a test device (the recording
// Null device by default, the Soft device where pixels matter), destroyed
// and checked for leaked device objects at the end of each test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "common/temp_folder.h"
#include "driver/grd_driver.h"
#include "driver/grd_texture.h"
#include "platform/gfx/gfx_debug.h"
#include "platform/gfx/gfx_test_support.h"
#include "platform/window/window.h"
#include "visual/k3d_display.h"

namespace k3dtest {

class DisplayFixture : public testing::Test {
 protected:
  // The window's and the device mode's size.
  explicit DisplayFixture(u32 width = 64, u32 height = 48) : mu32_Width(width), mu32_Height(height) {}

  void SetUp() override {
    MTH_Init();
    mb_PreviousHeadless = wnd::b_ForceHeadless(true);
    wnd::Shutdown();
    wnd::WindowDesc desc;
    desc.className = "ZeM";
    desc.title = "display";
    desc.width = static_cast<i32>(mu32_Width);
    desc.height = static_cast<i32>(mu32_Height);
    mpo_Window = wnd::Window::p_Create(desc);
    ASSERT_NE(mpo_Window, nullptr);
  }
  void TearDown() override {
    End();
    gfx::ResetConfig();
    wnd::Shutdown();
    wnd::b_ForceHeadless(mb_PreviousHeadless);
  }

  gfx::DeviceConfig NullConfig() const {
    gfx::DeviceConfig config = gfxtest::RecordingConfig(false);
    config.modes = {{mu32_Width, mu32_Height, 60, gfx::Format::X8R8G8B8}};
    return config;
  }
  gfx::DeviceConfig SoftConfig() const {
    gfx::DeviceConfig config;
    config.backend = gfx::BackendKind::Soft;
    config.workers = 2;
    config.windowSink = false;
    config.trace = gfx::TraceLevel::CallsAndDraws;
    config.modes = {{mu32_Width, mu32_Height, 60, gfx::Format::X8R8G8B8}};
    return config;
  }

  // The display's own answer to its creation (1 made, 0 refused).
  u32 u32_Create(const gfx::DeviceConfig& config) {
    gfx::SetConfig(config);
    mpo_Display = new K3D_S;
    mpo_Display->SetDriverFolders(ZEM_SHADERS_DIR, mo_Temp.File("Cache").c_str());
    return mpo_Display->b_Create(mpo_Window->u32_Id(), 0);
  }
  K3D_S& Create(const gfx::DeviceConfig& config) {
    EXPECT_EQ(u32_Create(config), 1u);
    return *mpo_Display;
  }
  K3D_S& Create() { return Create(NullConfig()); }
  void End() {
    if (mpo_Display == nullptr) return;
    mpo_Display->Destroy();
    delete mpo_Display;
    mpo_Display = nullptr;
    EXPECT_EQ(GRD_gpo_Driver, nullptr);
    EXPECT_EQ(K3D_gpo_Display, nullptr);
    EXPECT_EQ(gfx::LastReleaseCensus().total, 0u) << "device objects left at destruction";
  }

  gfx::Debug& Trace() { return GRD_po_GetDevice()->debug(); }
  u32 Now() {
    const std::vector<gfx::TraceEvent> all = Trace().since(0);
    return all.empty() ? 0u : all.back().seq + 1;
  }
  std::vector<gfx::TraceEvent> Since(u32 seq, gfx::Op op) {
    std::vector<gfx::TraceEvent> out;
    for (const gfx::TraceEvent& e : Trace().since(seq))
      if (e.op == op) out.push_back(e);
    return out;
  }

  // The last image presented to the window, as a surface for a golden
  // (empty when nothing was presented).
  gfx::SurfaceImage Presented() {
    gfx::SurfaceImage image;
    const std::optional<gfx::PresentedImage> shown = Trace().presented(mpo_Window->u32_Id());
    if (!shown) return image;
    image.desc.Format = gfx::Format::X8R8G8B8;
    image.desc.Width = shown->width;
    image.desc.Height = shown->height;
    image.pitch = shown->width * 4;
    image.rows = shown->height;
    image.bytes.resize(static_cast<size_t>(image.pitch) * image.rows);
    std::memcpy(image.bytes.data(), shown->pixels.data(), image.bytes.size());
    return image;
  }

  u32 mu32_Width;
  u32 mu32_Height;
  zemtest::TempFolder mo_Temp{"k3d_display"};
  wnd::Window* mpo_Window = nullptr;
  K3D_S* mpo_Display = nullptr;
  bool mb_PreviousHeadless = false;
};

// Gives the texture a 16 x 16 device texture (format 0, one level) whose
// texels all differ from their neighbours; returns its bytes (4 a texel, in
// device order), empty when the texture could not be made or filled.
inline std::vector<u8> MakePatternTexture(K3D_texture* texture) {
  constexpr u32 kSize = 16;
  std::vector<u8> bytes(kSize * kSize * 4);
  for (u32 y = 0; y < kSize; ++y)
    for (u32 x = 0; x < kSize; ++x) {
      u8* p = &bytes[(y * kSize + x) * 4];
      p[0] = static_cast<u8>(x * 16 + 3);
      p[1] = static_cast<u8>(y * 16 + 5);
      p[2] = static_cast<u8>((x ^ y) * 15);
      p[3] = 0xFF;
    }
  texture->mu16_Width = texture->mu16_Height = kSize;
  texture->mpo_DeviceTexture = GRD_po_CreateTexture(kSize, kSize, 0, 1, GRD_kTexture_DeviceTexture);
  GRD_tt_TextureLockInfo lock(0, 0, 0);
  if (texture->mpo_DeviceTexture == nullptr || texture->mpo_DeviceTexture->b_Lock(&lock) == 0) return {};
  for (u32 y = 0; y < kSize; ++y)
    std::memcpy(static_cast<u8*>(lock.p_Data) + y * lock.u32_Pitch, &bytes[y * kSize * 4], kSize * 4);
  texture->mpo_DeviceTexture->Unlock(lock);
  return bytes;
}

}  // namespace k3dtest
