// Helpers of the Soft back end tests: a device that rasterizes, shaders
// compiled from text, user-pointer draws, read-back of targets and golden
// images compared byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/golden_image.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/gfx_debug.h"
#include "platform/gfx/gfx_test_support.h"
#include "platform/gfx/gfxx.h"

namespace softtest {

// Instantiates the tests of a fixture derived from SoftTest on compiled
// shaders and on the interpreter.
#define SOFT_TEST_BOTH_WAYS(fixture)                                                     \
  INSTANTIATE_TEST_SUITE_P(Shaders, fixture, testing::Values(true, false),                \
                           [](const testing::TestParamInfo<bool>& way) {                 \
                             return way.param ? std::string("Jit") : std::string("Interpreter"); \
                           })

using namespace gfx;

inline std::vector<u32> Compile(const std::string& text, const char* entry, const char* profile) {
  x::Buffer* code = nullptr;
  x::Buffer* errors = nullptr;
  const Result result = x::CompileShader(text.data(), static_cast<u32>(text.size()), nullptr, nullptr, entry, profile,
                                         0, &code, &errors, nullptr);
  std::vector<u32> tokens;
  if (errors != nullptr) {
    if (result != Ok) ADD_FAILURE() << static_cast<const char*>(errors->GetBufferPointer());
    errors->Release();
  }
  if (code != nullptr) {
    const u32* p = static_cast<const u32*>(code->GetBufferPointer());
    tokens.assign(p, p + code->GetBufferSize() / 4);
    code->Release();
  }
  return tokens;
}

// Whether the devices of the running test compile their shaders to machine
// code (set from the test's parameter: every test runs both ways).
inline bool& UseJit() {
  static bool on = true;
  return on;
}

inline DeviceConfig SoftConfig(u32 tileSize = 64, u32 workers = 1) {
  DeviceConfig config;
  config.jit = UseJit();
  config.backend = BackendKind::Soft;
  config.trace = TraceLevel::Off;
  config.strict = true;
  config.windowSink = false;
  config.tileSize = tileSize;
  config.workers = workers;
  return config;
}

// Golden images (tests/common/golden_image.h) in this folder's goldens/.
using zemtest::GoldenImage;
using zemtest::ToGolden;
inline void ExpectGolden(const std::string& name, const SurfaceImage& surface) {
  zemtest::ExpectGolden(ZEM_GOLDEN_DIR, name, surface);
}

// A device on the Soft back end with a back buffer of the asked size. The
// parameter says whether shaders run compiled (true) or on the interpreter.
class SoftTest : public testing::TestWithParam<bool> {
 protected:
  SoftTest() { UseJit() = GetParam(); }
  void SetUp() override { Create(32, 32); }

  void TearDown() override { Destroy(); }

  void Destroy() {
    if (mpo_Device != nullptr) {
      EXPECT_EQ(mpo_Device->Release(), 0u);
      EXPECT_EQ(LastReleaseCensus().total, 0u) << "objects left at device release";
      mpo_Device = nullptr;
    }
    if (mpo_D3D != nullptr) mpo_D3D->Release();
    mpo_D3D = nullptr;
  }

  void Create(u32 width, u32 height, const DeviceConfig& config = SoftConfig(), Format depth = Format::D24S8) {
    Destroy();
    mpo_D3D = Direct3DCreateWithConfig(kSdkVersion, config);
    ASSERT_NE(mpo_D3D, nullptr);
    PresentParameters p = gfxtest::WindowedParameters(width, height);
    p.AutoDepthStencilFormat = depth;
    ASSERT_EQ(mpo_D3D->CreateDevice(0, DevType::HAL, p.hDeviceWindow, Behaviour::HardwareVertexProcessing, &p,
                                    &mpo_Device),
              Ok);
    ASSERT_EQ(mpo_Device->BeginScene(), Ok);
  }

  Device& D() { return *mpo_Device; }

  void Shaders(const std::string& text, const char* vs = "VS", const char* ps = "PS") {
    const std::vector<u32> vertex = Compile(text, vs, "vs_3_0");
    const std::vector<u32> pixel = Compile(text, ps, "ps_3_0");
    ASSERT_FALSE(vertex.empty());
    ASSERT_FALSE(pixel.empty());
    VertexShader* v = nullptr;
    PixelShader* p = nullptr;
    ASSERT_EQ(D().CreateVertexShader(vertex.data(), &v), Ok);
    ASSERT_EQ(D().CreatePixelShader(pixel.data(), &p), Ok);
    ASSERT_EQ(D().SetVertexShader(v), Ok);
    ASSERT_EQ(D().SetPixelShader(p), Ok);
    v->Release();
    p->Release();
  }

  void Declare(std::vector<VertexElement> elements) {
    elements.push_back(kDeclEnd);
    VertexDeclaration* declaration = nullptr;
    ASSERT_EQ(D().CreateVertexDeclaration(elements.data(), &declaration), Ok);
    ASSERT_EQ(D().SetVertexDeclaration(declaration), Ok);
    declaration->Release();
  }

  // Draws from floats, `stride` floats a vertex.
  Result DrawUP(Prim type, u32 count, const std::vector<f32>& data, u32 stride) {
    return D().DrawPrimitiveUP(type, count, data.data(), stride * 4);
  }

  // Draws an indexed triangle list from floats (`stride` floats a vertex)
  // and 16-bit indices through managed buffers, unbound again after.
  void DrawIndexedMesh(const std::vector<f32>& vertices, u32 stride, const std::vector<u16>& indices) {
    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
    const u32 vertexBytes = static_cast<u32>(vertices.size() * 4), indexBytes = static_cast<u32>(indices.size() * 2);
    ASSERT_EQ(D().CreateVertexBuffer(vertexBytes, 0, 0, Pool::Managed, &vb, nullptr), Ok);
    ASSERT_EQ(D().CreateIndexBuffer(indexBytes, 0, Format::Index16, Pool::Managed, &ib, nullptr), Ok);
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), Ok);
    std::memcpy(p, vertices.data(), vertexBytes);
    ASSERT_EQ(vb->Unlock(), Ok);
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), Ok);
    std::memcpy(p, indices.data(), indexBytes);
    ASSERT_EQ(ib->Unlock(), Ok);
    ASSERT_EQ(D().SetStreamSource(0, vb, 0, stride * 4), Ok);
    ASSERT_EQ(D().SetIndices(ib), Ok);
    const u32 count = static_cast<u32>(vertices.size() / stride);
    ASSERT_EQ(D().DrawIndexedPrimitive(Prim::TriangleList, 0, 0, count, 0, static_cast<u32>(indices.size() / 3)), Ok);
    ASSERT_EQ(D().SetStreamSource(0, nullptr, 0, 0), Ok);
    ASSERT_EQ(D().SetIndices(nullptr), Ok);
    vb->Release();
    ib->Release();
  }

  void Set(RS state, u32 value) { ASSERT_EQ(D().SetRenderState(state, value), Ok); }
  void SetF(RS state, f32 value) { Set(state, std::bit_cast<u32>(value)); }
  void PixelConstant(u32 reg, f32 x, f32 y, f32 z, f32 w) {
    const f32 v[4] = {x, y, z, w};
    ASSERT_EQ(D().SetPixelShaderConstantF(reg, v, 1), Ok);
  }

  Surface* BackBuffer() {
    Surface* s = nullptr;
    EXPECT_EQ(D().GetBackBuffer(0, 0, 0, &s), Ok);
    s->Release();  // the swap chain keeps it
    return s;
  }

  SurfaceImage Read(Surface* surface) { return D().debug().readSurface(surface); }
  // 0xAARRGGBB of a 32-bit target.
  u32 Pixel(Surface* surface, u32 x, u32 y) { return Read(surface).pixel(x, y); }

  Direct3D* mpo_D3D = nullptr;
  Device* mpo_Device = nullptr;
  gfxtest::StrictHandler m_Strict;
};

// Pretransformed position (clip space, w = 1) and a texture coordinate.
inline const char* kPassThrough = R"(
  struct V { float4 p : POSITION; float4 t : TEXCOORD0; };
  V VS(float4 p : POSITION, float4 t : TEXCOORD0) { V o; o.p = p; o.t = t; return o; }
)";

}  // namespace softtest
