// The driver object: creation and its failures, present parameters, the
// depth-texture format, the default state block and the adapter queries.

#include <bit>
#include <cstring>
#include <string>

#include "driver/grd_format.h"
#include "driver/grd_resource.h"
#include "driver/grd_shader_database.h"
#include "driver_test_support.h"

namespace {

using gfx::Op;
using gfx::RS;
using gfx::SS;
using grdtest::DriverTest;

// Makes drivers for various settings and adapter abilities and compares what they send, choose or
// report with values written out by hand. After Create a test reads the driver's getters or the
// device's trace; DefaultBlock builds the expected default states as Call records, an operation
// with its integer arguments, and the first test matches them with the trace one by one. Tests
// that loop over device cases destroy the driver at the end of each round, so the next Create
// starts without one. The format table is read with no driver at all.
struct Call {
  Op op;
  std::vector<i64> ints;
};

// The default state block, written from the driver's description of it:
// render states, the forced depth-stencil and blend states, every sampler
// with the white texture, unbound streams and shaders, fog.
std::vector<Call> DefaultBlock(u32 white, u32 declaration) {
  auto rs = [](RS s, u32 v) { return Call{Op::SetRenderState, {static_cast<i64>(s), v}}; };
  // Float states are sent as their bit pattern: 1.0f becomes 0x3F800000, not the integer 1.
  const u32 one = std::bit_cast<u32>(1.0f);
  // Order and repeats count here. ZEnable is sent once with the plain states and again with the
  // depth-stencil state, which is forced as a whole; leaving out the second entry would shift
  // every later comparison by one.
  std::vector<Call> c = {
      rs(RS::CullMode, gfx::Cull::CCW), rs(RS::ZEnable, 1), rs(RS::DepthBias, 0), rs(RS::SlopeScaleDepthBias, 0),
      rs(RS::FillMode, gfx::Fill::Solid), rs(RS::AlphaTestEnable, 0), rs(RS::AlphaRef, 0),
      rs(RS::AlphaFunc, gfx::Cmp::Always), rs(RS::ScissorTestEnable, 1), rs(RS::ClipPlaneEnable, 0),
      // depth test and write on, less-or-equal, stencil off
      rs(RS::ZWriteEnable, 1), rs(RS::ZEnable, 1), rs(RS::ZFunc, gfx::Cmp::LessEqual), rs(RS::StencilEnable, 0),
      rs(RS::TwoSidedStencilMode, 0), rs(RS::StencilFunc, gfx::Cmp::Always), rs(RS::StencilPass, gfx::StencilOp::Keep),
      rs(RS::StencilFail, gfx::StencilOp::Keep), rs(RS::StencilZFail, gfx::StencilOp::Keep), rs(RS::StencilMask, 0xFF),
      rs(RS::StencilWriteMask, 0xFF), rs(RS::CCW_StencilFunc, gfx::Cmp::Always),
      rs(RS::CCW_StencilPass, gfx::StencilOp::Keep), rs(RS::CCW_StencilFail, gfx::StencilOp::Keep),
      rs(RS::CCW_StencilZFail, gfx::StencilOp::Keep), rs(RS::StencilRef, 0),
      // blending off, one / zero, add, all channels written, factor white
      rs(RS::ColorWriteEnable, 0xF), rs(RS::ColorWriteEnable1, 0xF), rs(RS::ColorWriteEnable2, 0xF),
      rs(RS::ColorWriteEnable3, 0xF), rs(RS::AlphaBlendEnable, 0), rs(RS::SrcBlend, gfx::Blend::One),
      rs(RS::DestBlend, gfx::Blend::Zero), rs(RS::BlendOp, gfx::BlendOp::Add), rs(RS::SeparateAlphaBlendEnable, 0),
      rs(RS::SrcBlendAlpha, gfx::Blend::One), rs(RS::DestBlendAlpha, gfx::Blend::Zero),
      rs(RS::BlendOpAlpha, gfx::BlendOp::Add), rs(RS::BlendFactor, 0xFFFFFFFFu)};
  // Eleven calls for each sampler, ten states and then the texture, so the 20 samplers below add
  // 220 entries. The states go out before the texture, and the list has to follow that order.
  auto sampler = [&](u32 s) {
    auto ss = [&](SS state, u32 v) { c.push_back({Op::SetSamplerState, {s, static_cast<i64>(state), v}}); };
    ss(SS::MagFilter, gfx::TexFilter::Point);
    ss(SS::MinFilter, gfx::TexFilter::Point);
    ss(SS::MipFilter, gfx::TexFilter::None);
    ss(SS::MipMapLodBias, 0);
    ss(SS::AddressU, gfx::TexAddress::Wrap);
    ss(SS::AddressV, gfx::TexAddress::Wrap);
    ss(SS::AddressW, gfx::TexAddress::Wrap);
    ss(SS::MaxAnisotropy, 1);
    ss(SS::MaxMipLevel, 0);
    ss(SS::BorderColor, 0);
    c.push_back({Op::SetTexture, {s, white}});
  };
  for (u32 s = 0; s < 16; ++s) sampler(s);
  // Vertex samplers have their own numbers in Direct3D 9, here 257 to 260, and match the four
  // vertex textures of the shadow.
  for (u32 s = 257; s < 261; ++s) sampler(s);
  // An id of 0 means no object; among the bindings from here on only the declaration is a real
  // one.
  for (u32 s = 0; s < 16; ++s) c.push_back({Op::SetStreamSource, {s, 0, 0, 0}});
  c.push_back({Op::SetIndices, {0}});
  c.push_back({Op::SetVertexDeclaration, {declaration}});
  c.push_back({Op::SetVertexShader, {0}});
  c.push_back({Op::SetPixelShader, {0}});
  for (Call fog : {rs(RS::FogEnable, 0), rs(RS::FogTableMode, 0), rs(RS::FogColor, 0), rs(RS::FogStart, 0),
                   rs(RS::FogEnd, one), rs(RS::FogDensity, one), rs(RS::PointSize, one)})
    c.push_back(fog);
  return c;
}

TEST_F(DriverTest, DefaultStatesSendTheDefaultBlockInOrder) {
  ASSERT_EQ(Create(), 1u);
  EXPECT_TRUE(Driver().b_IsInitialised());
  const u32 seq = Trace().nextSeq();
  Driver().SetDefaultStates();
  const std::vector<gfx::TraceEvent> events = Trace().since(seq);
  // The trace records objects by id, so the ids are taken from the driver just made and passed to
  // the expected list.
  const std::vector<Call> expected = DefaultBlock(IdOf(Driver().po_GetWhiteTexture()->po_GetDeviceTexture()),
                                                  IdOf(Driver().po_GetDefaultStreamDecl()->po_GetDeclaration()));
  // Stops on a size mismatch, because the loop uses one index for both lists and could run past
  // the end of the events.
  ASSERT_EQ(events.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(events[i].op, expected[i].op) << "call " << i;
    for (size_t a = 0; a < expected[i].ints.size(); ++a)
      EXPECT_EQ(events[i].ints[a], expected[i].ints[a]) << "call " << i << " (" << gfx::OpName(expected[i].op) << ") argument " << a;
  }
  // The shadow matches: every stage holds the white texture and the default
  // sampler state.
  const GRD_tt_StateShadow& shadow = Driver().t_GetShadow();
  for (u32 i = 0; i < 16; ++i) {
    EXPECT_EQ(shadow.apo_PixelTextures[i], Driver().po_GetWhiteTexture());
    EXPECT_EQ(shadow.at_PixelSamplers[i].po_State, Driver().po_GetDefaultSamplerState());
  }
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(shadow.apo_VertexTextures[i], Driver().po_GetWhiteTexture());
  // One bit for each of the 16 pixel stages the texture is bound to.
  EXPECT_EQ(Driver().po_GetWhiteTexture()->mu16_PixelStages, 0xFFFF);
  EXPECT_TRUE(Trace().errors().empty());
}

TEST_F(DriverTest, WhiteTextureHoldsOneWhiteTexel) {
  ASSERT_EQ(Create(), 1u);
  const gfx::SurfaceImage texel = Trace().readLevel(Driver().po_GetWhiteTexture()->po_GetDeviceTexture(), 0, 0);
  ASSERT_EQ(texel.desc.Width, 1u);
  EXPECT_EQ(texel.pixel(0, 0), 0xFFFFFFFFu);
}

struct PresentCase {
  const char* what;
  u32 flags, interval, refresh;
  u32 count, swap, rate, presentation, autoDepth, presentFlags;
};

TEST_F(DriverTest, PresentParametersFollowTheSettings) {
  using namespace gfx;
  const u32 window = GRD_kSettings_Windowed, depth = GRD_kSettings_AutoDepthStencil;
  // A window gets one back buffer, copy swaps and refresh rate 0 even when 75 is asked for; full
  // screen gets two buffers, flip swaps and the requested rate, 60 or 0. Interval 2 holds only in
  // full screen, and code 7 falls back to the default.
  const PresentCase cases[] = {
      {"windowed, interval 2 becomes immediate", window | depth, 2, 75, 1, SwapEffect::Copy, 0, Interval::Immediate, 1,
       PresentFlag::DiscardDepthStencil},
      {"windowed keeps interval one", window | depth, 1, 0, 1, SwapEffect::Copy, 0, Interval::One, 1,
       PresentFlag::DiscardDepthStencil},
      {"windowed without automatic depth", window, 0, 0, 1, SwapEffect::Copy, 0, Interval::Immediate, 0, 0},
      {"full screen, interval 2", depth, 2, 60, 2, SwapEffect::Flip, 60, Interval::Two, 1,
       PresentFlag::DiscardDepthStencil},
      {"full screen, interval code 7 is the default", depth, 7, 0, 2, SwapEffect::Flip, 0, Interval::Default, 1,
       PresentFlag::DiscardDepthStencil},
  };
  for (const PresentCase& c : cases) {
    GRD_tt_DeviceSettings s = grdtest::WindowedSettings();
    s.u32_Width = 640;
    s.u32_Height = 480;
    s.u32_Flags = c.flags;
    s.u32_Interval = c.interval;
    s.u32_Refresh = c.refresh;
    ASSERT_EQ(Create(s), 1u) << c.what;
    const PresentParameters& p = Driver().t_GetPresentParameters();
    EXPECT_EQ(p.BackBufferWidth, 640u) << c.what;
    EXPECT_EQ(p.BackBufferFormat, Format::X8R8G8B8) << c.what;
    EXPECT_EQ(p.BackBufferCount, c.count) << c.what;
    EXPECT_EQ(p.SwapEffect, c.swap) << c.what;
    EXPECT_EQ(p.FullScreen_RefreshRateInHz, c.rate) << c.what;
    EXPECT_EQ(p.PresentationInterval, c.presentation) << c.what;
    EXPECT_EQ(p.Windowed, c.flags & 1) << c.what;
    EXPECT_EQ(p.EnableAutoDepthStencil, c.autoDepth) << c.what;
    EXPECT_EQ(p.AutoDepthStencilFormat, Format::D24S8) << c.what;
    EXPECT_EQ(p.Flags, c.presentFlags) << c.what;
    EXPECT_EQ(p.hDeviceWindow, 1u) << c.what;
    // Without the automatic surface the default context has a depth surface
    // of its own.
    const GRD_BaseTexture* d = Driver().o_GetDefaultRenderContext().po_GetDepthBuffer();
    ASSERT_NE(d, nullptr) << c.what;
    EXPECT_EQ(d->ux_GetFormat(), 8u) << c.what;
    GRD_DestroyDriver();
  }
}

// The unsupported list takes formats away from an adapter that otherwise has them, so a case can
// force the choice down to the next candidate.
struct DepthFormatCase {
  const char* what;
  u32 vendor;
  std::vector<gfx::Format> unsupported;  // depth-stencil texture formats the adapter refuses
  gfx::Format expected;
  u32 packedZ;
};

// The vendor picks the candidates and the capabilities decide among them: 0x10DE tries INTZ, then
// RAWZ; 0x1002 tries DF24, then DF16. D24S8 is the answer for 0x10DE with neither and for the
// other vendor.
TEST_F(DriverTest, DepthTextureFormatByVendorAndCapabilities) {
  using gfx::Format;
  const DepthFormatCase cases[] = {
      {"0x10DE with INTZ", 0x10DE, {}, Format::INTZ, 0},
      {"0x10DE with only RAWZ", 0x10DE, {Format::INTZ}, Format::RAWZ, 1},
      {"0x10DE with neither", 0x10DE, {Format::INTZ, Format::RAWZ}, Format::D24S8, 0},
      {"0x1002 with DF24", 0x1002, {}, Format::DF24, 0},
      {"0x1002 with only DF16", 0x1002, {Format::DF24}, Format::DF16, 0},
      {"another vendor", 0x8086, {}, Format::D24S8, 0},
  };
  for (const DepthFormatCase& c : cases) {
    gfx::DeviceConfig config = gfxtest::RecordingConfig();
    config.adapter.VendorId = c.vendor;
    config.depthTextureFormats = true;
    for (Format f : c.unsupported) config.capabilities.push_back({gfx::Usage::DepthStencil, f, false});
    // Real shaders are needed: the bit mask and the mapped key below come from system.fx, which
    // the default folder does not have.
    ASSERT_EQ(Create(grdtest::WindowedSettings(), config, ZEM_SHADERS_DIR), 1u) << c.what;
    EXPECT_EQ(Driver().e_GetDepthTextureFormat(), c.expected) << c.what;
    // Code 23 stands for the format chosen for this adapter; without a driver it gives D24S8, as
    // the FormatTable test expects.
    EXPECT_EQ(GRD_e_GetDeviceFormat(23), c.expected) << c.what;
    const u32 packedZ = GRD_MACRO_HANDLE(GRD_FX_HANDLE("system\\system.fx"), "USE_PACKED_Z").u32_GetBitMask();
    // A zero mask would let the key test pass in every case that expects no packed Z.
    ASSERT_NE(packedZ, 0u);
    GRD_ShaderKey key;
    ASSERT_EQ(Driver().po_GetShaderDatabase()->b_GetMappedKey(&Driver().o_GetZCopyShader(), &key), 1u);
    EXPECT_EQ((key.u32_PixelMask & packedZ) != 0, c.packedZ == 1) << c.what;
    EXPECT_EQ(Driver().b_IsNVidiaAdapter(), c.vendor == 0x10DE ? 1u : 0u) << c.what;
    GRD_DestroyDriver();
  }
}

TEST_F(DriverTest, FailedDeviceCreationLeavesNoDriver) {
  gfx::DeviceConfig config = gfxtest::RecordingConfig();
  config.faults.createDeviceFails = true;
  // After this Driver() and Device() would dereference null, so the globals are read directly.
  EXPECT_EQ(Create(grdtest::WindowedSettings(), config), 0u);
  EXPECT_EQ(GRD_gpo_Driver, nullptr);
  EXPECT_EQ(GRD_po_GetDevice(), nullptr);
  GRD_DestroyDriver();  // nothing to destroy
}

TEST_F(DriverTest, OtherPlatformBuildsAreRefusedButTheDriverStays) {
  GRD_tt_DeviceSettings s = grdtest::WindowedSettings();
  s.u32_Flags |= GRD_kSettings_OtherPlatformBuild;
  // The result is 0 here too, but unlike after a failed device creation the driver object remains,
  // not initialised and with its reason in the error text; it still has to be destroyed, which
  // TearDown does.
  EXPECT_EQ(Create(s), 0u);
  ASSERT_NE(GRD_gpo_Driver, nullptr);
  EXPECT_FALSE(Driver().b_IsInitialised());
  EXPECT_TRUE(Driver().b_IsOtherPlatformBuild());
  EXPECT_NE(std::string(Driver().pz_GetErrorText()).find("another platform"), std::string::npos);
  // What the other steps made is there.
  EXPECT_NE(Driver().po_GetWhiteTexture(), nullptr);
  EXPECT_NE(Driver().po_GetDefaultBlendState(), nullptr);
}

TEST_F(DriverTest, PathsErrorLogAndAdapterQueries) {
  ASSERT_EQ(Create(), 1u);
  EXPECT_STREQ(Driver().pz_GetFxListName(), "fxlist_PC.fxl");
  EXPECT_STREQ(Driver().pz_GetShaderPath(), "Shaders");
  Driver().SetCachePath(nullptr);
  EXPECT_EQ(Driver().pz_GetCachePath(), nullptr);

  // The log keeps a text only while it fits in 1023 characters.
  const std::string long_text(1000, 'a');
  Driver().AppendErrorText(long_text.c_str(), 1);
  // 1000 + 22 makes 1022 and is kept; the `c` after it would make 1023 and is dropped, leaving the
  // log as it was.
  Driver().AppendErrorText(std::string(22, 'b').c_str(), 2);
  Driver().AppendErrorText("c", 3);
  EXPECT_EQ(std::strlen(Driver().pz_GetErrorText()), 1022u);
  Driver().AppendErrorText("d", 4);
  EXPECT_EQ(std::strlen(Driver().pz_GetErrorText()), 1022u);

  char description[600];
  Driver().GetDriverDescription(description, sizeof description);
  EXPECT_STREQ(description, "Software rasterizer (1.0.0.0)");

  // Usage code 17 is no single usage: plain texture use, which DXT1 has and
  // render targets do not.
  EXPECT_EQ(Driver().b_CheckTextureFormat(9, 17), 1u);
  EXPECT_EQ(Driver().b_CheckTextureFormat(9, 1), 0u);
  // The two eights belong to different lists: the first is the depth format's code, the second a
  // usage code.
  EXPECT_EQ(Driver().b_CheckTextureFormat(8, 8), 1u);
  Driver().WaitForGPU();
}

TEST_F(DriverTest, MaxAdapterResolutionWithAndWithoutDriver) {
  gfx::DeviceConfig config = gfxtest::RecordingConfig();
  config.modes = {{800, 600, 60, gfx::Format::X8R8G8B8}, {640, 1024, 60, gfx::Format::X8R8G8B8}};
  gfx::SetConfig(config);
  u32 w = 0, h = 0;
  // Width and height are maximised apart: 800 comes from the first mode and 1024 from the second,
  // though no mode is 800 x 1024.
  GRD_GetMaxAdapterResolution(&w, &h);
  EXPECT_EQ(w, 800u);
  EXPECT_EQ(h, 1024u);
  GRD_GetMaxAdapterResolution(nullptr, &h);
  ASSERT_EQ(Create(grdtest::WindowedSettings(), config), 1u);
  // Cleared so that the values of the first query cannot pass for those of the second.
  w = h = 0;
  GRD_GetMaxAdapterResolution(&w, &h);
  EXPECT_EQ(w, 800u);
  EXPECT_EQ(h, 1024u);
}

TEST_F(DriverTest, FormatTable) {
  // Bits are counted per pixel: a DXT1 block of 4 x 4 texels takes 8 bytes, so 64 / 16 = 4. Codes
  // 28 and 63 have no format and give Unknown with 0 bits.
  struct {
    u32 id;
    gfx::Format format;
    u32 bits;
  } const cases[] = {{0, gfx::Format::A8R8G8B8, 32}, {7, gfx::Format::DF16, 16},   {9, gfx::Format::DXT1, 4},
                     {13, gfx::Format::D24S8, 32},   {22, gfx::Format::Null, 0},    {23, gfx::Format::D24S8, 0},
                     {27, gfx::Format::DXT1, 4},     {28, gfx::Format::Unknown, 0}, {63, gfx::Format::Unknown, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(GRD_e_GetDeviceFormat(c.id), c.format) << c.id;
    EXPECT_EQ(GRD_u32_GetFormatBitsPerPixel(c.id), c.bits) << c.id;
  }
}

}  // namespace
