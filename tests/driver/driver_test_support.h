// Helpers of the driver tests: a driver made on the call-recording test
// device (Null back end, every call traced, strict), released and checked
// for leaks at the end of each test, and trace queries.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/temp_folder.h"

#include "driver/grd_driver.h"
#include "driver/grd_texture.h"
#include "math/math_records.h"
#include "platform/gfx/gfx_debug.h"
#include "platform/gfx/gfx_test_support.h"

namespace grdtest {

// A windowed 64x48 back buffer on window 1 with an automatic depth surface.
inline GRD_tt_DeviceSettings WindowedSettings() {
  GRD_tt_DeviceSettings s;
  s.u32_Width = 64;
  s.u32_Height = 48;
  s.u32_ColorFormat = 16;
  s.u32_DepthFormat = 8;
  s.u32_Interval = 0;
  s.u32_Flags = GRD_kSettings_Windowed | GRD_kSettings_AutoDepthStencil;
  s.u32_Window = 1;
  return s;
}

class DriverTest : public testing::Test {
 protected:
  void SetUp() override { MTH_Init(); }
  void TearDown() override {
    ReleaseTextures();
    GRD_DestroyDriver();
    EXPECT_EQ(gfx::LastReleaseCensus().total, 0u) << "device objects left at driver destruction";
    gfx::ResetConfig();
    GRD_SetHooks(nullptr);
  }

  // Makes the driver on a device of this configuration; the result of
  // GRD_b_CreateDriver.
  // The shader folder is missing unless a test names one (every lookup
  // then gives shaders without code); the cache folder is the test's own.
  u32 Create(const GRD_tt_DeviceSettings& settings = WindowedSettings(),
             gfx::DeviceConfig config = gfxtest::RecordingConfig(), const char* shaderFolder = "Shaders") {
    gfx::SetConfig(config);
    return GRD_b_CreateDriver(&settings, shaderFolder, CacheFolder().c_str(), nullptr, 0, 0, 0, 0);
  }
  std::string CacheFolder() const { return mo_Temp.File("Cache"); }

  GRD_Driver& Driver() { return *GRD_gpo_Driver; }
  gfx::Device& Device() { return *GRD_po_GetDevice(); }
  gfx::Debug& Trace() { return Device().debug(); }
  u32 IdOf(const gfx::Object* object) { return Trace().objectId(object); }

  // Events of one kind since a sequence number.
  std::vector<gfx::TraceEvent> Since(u32 seq, gfx::Op op) {
    std::vector<gfx::TraceEvent> out;
    for (const gfx::TraceEvent& e : Trace().since(seq))
      if (e.op == op) out.push_back(e);
    return out;
  }
  // Render states sent since a sequence number, as (state, value) pairs.
  std::vector<std::pair<u32, u32>> StatesSince(u32 seq) {
    std::vector<std::pair<u32, u32>> out;
    for (const gfx::TraceEvent& e : Since(seq, gfx::Op::SetRenderState))
      out.emplace_back(static_cast<u32>(e.ints[0]), static_cast<u32>(e.ints[1]));
    return out;
  }

  // A render-target texture of the engine format (colour by default).
  GRD_BaseTexture* Target(u32 width = 64, u32 height = 48, u32 format = 0, u32 flags = GRD_kTexture_RenderTarget | GRD_kTexture_DeviceTexture) {
    GRD_tt_TextureDesc desc(width, height, format, 1, 1, 1);
    GRD_BaseTexture* t = GRD_po_CreateTexture(&desc, flags);
    EXPECT_NE(t, nullptr);
    if (t != nullptr) mo_Textures.push_back(t);
    return t;
  }

  void ReleaseTextures() {
    for (GRD_BaseTexture* t : mo_Textures) t->Release();
    mo_Textures.clear();
  }

  zemtest::TempFolder mo_Temp{"grd"};
  gfxtest::StrictHandler m_Strict;
  std::vector<GRD_BaseTexture*> mo_Textures;
};

inline std::pair<u32, u32> St(gfx::RS state, u32 value) { return {static_cast<u32>(state), value}; }

// The driver's counter read from a function the test controls, in
// nanoseconds (TearDown puts the system's back).
inline void UseTestCounter(u64 (*counter)()) {
  GRD_tt_Hooks hooks;
  hooks.pfn_u64_Counter = counter;
  hooks.u64_CounterFrequency = 1000000000ull;
  GRD_SetHooks(&hooks);
}

// A Soft device without a window, for the image tests.
inline gfx::DeviceConfig SoftConfig() {
  gfx::DeviceConfig config;
  config.backend = gfx::BackendKind::Soft;
  config.strict = true;
  config.windowSink = false;
  return config;
}

}  // namespace grdtest
