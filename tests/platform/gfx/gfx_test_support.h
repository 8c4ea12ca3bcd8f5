// Helpers of the graphics device tests: a device on the Null back end with
// the trace on, a strict mode that fails the running test on every trace
// error, and small shader functions.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/gfx/gfx_debug.h"

namespace gfxtest {

// Fails the running test on every trace error of a strict device.
inline void StrictFailure(const gfx::TraceMessage& message) {
  ADD_FAILURE() << "trace error at event " << message.seq << " (" << gfx::OpName(message.op) << "): " << message.text;
}

// Installs StrictFailure for the life of the object.
class StrictHandler {
 public:
  StrictHandler() : mpfn_Previous(gfx::SetStrictErrorHandler(&StrictFailure)) {}
  ~StrictHandler() { gfx::SetStrictErrorHandler(mpfn_Previous); }
  StrictHandler(const StrictHandler&) = delete;
  StrictHandler& operator=(const StrictHandler&) = delete;

 private:
  gfx::ErrorHandler mpfn_Previous;
};

// The configuration of a call-recording test device: Null back end, every
// call and draw recorded, no window painting, strict unless asked.
inline gfx::DeviceConfig RecordingConfig(bool strict = true) {
  gfx::DeviceConfig config;
  config.backend = gfx::BackendKind::Null;
  config.trace = gfx::TraceLevel::CallsAndDraws;
  config.strict = strict;
  config.windowSink = false;
  return config;
}

inline gfx::PresentParameters WindowedParameters(u32 width, u32 height, u32 window = 1, bool depth = true) {
  gfx::PresentParameters p{};
  p.BackBufferWidth = width;
  p.BackBufferHeight = height;
  p.BackBufferFormat = gfx::Format::X8R8G8B8;
  p.BackBufferCount = 1;
  p.SwapEffect = gfx::SwapEffect::Copy;
  p.hDeviceWindow = window;
  p.Windowed = 1;
  p.EnableAutoDepthStencil = depth ? 1 : 0;
  p.AutoDepthStencilFormat = gfx::Format::D24S8;
  p.Flags = depth ? gfx::PresentFlag::DiscardDepthStencil : 0;
  p.PresentationInterval = gfx::Interval::Immediate;
  return p;
}

// A valid shader function of the stage: the vertex shader declares o0 as its
// position and copies c0 there; the pixel shader copies c0 to oC0.
inline std::vector<u32> MinimalShader(bool vertex) {
  if (vertex) return {0xFFFE0300u, 0x0200001Fu, 0x80000000u, 0xE00F0000u, 0x02000001u, 0xE00F0000u, 0xA0E40000u, 0x0000FFFFu};
  return {0xFFFF0300u, 0x02000001u, 0x800F0800u, 0xA0E40000u, 0x0000FFFFu};
}

// A device made from a configuration, released (and checked for leaks) at
// the end of the test.
class DeviceTest : public testing::Test {
 protected:
  void SetUp() override { Create(RecordingConfig()); }

  void TearDown() override {
    if (mpo_Device != nullptr) {
      EXPECT_EQ(mpo_Device->Release(), 0u);
      EXPECT_EQ(gfx::LastReleaseCensus().total, 0u) << "objects left at device release";
    }
    if (mpo_D3D != nullptr) mpo_D3D->Release();
  }

  void Create(const gfx::DeviceConfig& config, gfx::PresentParameters parameters = WindowedParameters(32, 32)) {
    if (mpo_Device != nullptr) mpo_Device->Release();
    if (mpo_D3D != nullptr) mpo_D3D->Release();
    mpo_Device = nullptr;
    mpo_D3D = gfx::Direct3DCreateWithConfig(gfx::kSdkVersion, config);
    ASSERT_NE(mpo_D3D, nullptr);
    ASSERT_EQ(mpo_D3D->CreateDevice(
                  0, gfx::DevType::HAL, parameters.hDeviceWindow,
                  gfx::Behaviour::HardwareVertexProcessing | gfx::Behaviour::PureDevice | gfx::Behaviour::Multithreaded,
                  &parameters, &mpo_Device),
              gfx::Ok);
  }

  gfx::Debug& Trace() { return mpo_Device->debug(); }
  u32 IdOf(const gfx::Object* object) { return Trace().objectId(object); }

  // A vertex declaration of one float4 position on stream 0 (and, with
  // instanceStream, a float4 on that stream).
  gfx::VertexDeclaration* PositionDeclaration(u16 instanceStream = 0) {
    std::vector<gfx::VertexElement> elements = {{0, 0, gfx::DeclType::Float4, 0, gfx::DeclUsage::Position, 0}};
    if (instanceStream != 0) {
      elements.push_back({instanceStream, 0, gfx::DeclType::Float4, 0, gfx::DeclUsage::TexCoord, 1});
    }
    elements.push_back(gfx::kDeclEnd);
    gfx::VertexDeclaration* declaration = nullptr;
    EXPECT_EQ(mpo_Device->CreateVertexDeclaration(elements.data(), &declaration), gfx::Ok);
    return declaration;
  }

  // Binds a minimal vertex and pixel shader (released at once: the device
  // keeps them while they are bound).
  void BindShaders() {
    const std::vector<u32> vs = MinimalShader(true);
    const std::vector<u32> ps = MinimalShader(false);
    gfx::VertexShader* vertex = nullptr;
    gfx::PixelShader* pixel = nullptr;
    ASSERT_EQ(mpo_Device->CreateVertexShader(vs.data(), &vertex), gfx::Ok);
    ASSERT_EQ(mpo_Device->CreatePixelShader(ps.data(), &pixel), gfx::Ok);
    ASSERT_EQ(mpo_Device->SetVertexShader(vertex), gfx::Ok);
    ASSERT_EQ(mpo_Device->SetPixelShader(pixel), gfx::Ok);
    vertex->Release();
    pixel->Release();
  }

  StrictHandler m_Strict;
  gfx::Direct3D* mpo_D3D = nullptr;
  gfx::Device* mpo_Device = nullptr;
};

}  // namespace gfxtest
