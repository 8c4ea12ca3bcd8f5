// The state model: side effects the engine relies on, defaults, the checks of
// state calls and the record of the state a draw saw.

#include <bit>
#include <cstring>
#include <vector>

#include "gfx_test_support.h"

namespace {

using namespace gfx;
using gfxtest::DeviceTest;

// Compares exactly, floats included, which works because the depth values used here (0, 0.25, 0.5,
// 1) have exact binary forms. The operators sit in this unnamed namespace, where
// argument-dependent lookup from inside the gtest templates would not find them. That is why the
// checks below use EXPECT_TRUE(a == b) and print the sizes themselves.
bool operator==(const Viewport& a, const Viewport& b) {
  return a.X == b.X && a.Y == b.Y && a.Width == b.Width && a.Height == b.Height && a.MinZ == b.MinZ && a.MaxZ == b.MaxZ;
}
bool operator==(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

using GfxState = DeviceTest;

TEST_F(GfxState, SetRenderTargetZeroResetsViewportAndScissorToTheNewTarget) {
  Texture* small = nullptr;
  ASSERT_EQ(mpo_Device->CreateTexture(16, 8, 1, Usage::RenderTarget, Format::A8R8G8B8, Pool::Default, &small, nullptr),
            Ok);
  Surface* smallSurface = nullptr;
  Surface* back = nullptr;
  ASSERT_EQ(small->GetSurfaceLevel(0, &smallSurface), Ok);
  ASSERT_EQ(mpo_Device->GetBackBuffer(0, 0, 0, &back), Ok);

  // One SetRenderTarget call and the viewport and scissor expected right after it.
  struct Case {
    u32 index;
    Surface* surface;
    Viewport viewport;  // after the call
    Rect scissor;
  };
  // Must fit the smaller target too: the second round sets it while the 16x8 surface is still
  // target 0. It ends at 2 + 4 = 6 of 16 columns and 3 + 5 = 8 of 8 rows, so one more row would be
  // refused.
  const Viewport narrowed{2, 3, 4, 5, 0.25f, 0.5f};
  const Rect cut{1, 1, 3, 3};
  // The order matters. The rounds leave the back buffer on target 0 and the small surface on
  // target 1, and the refusals after the loop count on a 32x32 target 0.
  const Case cases[] = {
      {0, smallSurface, {0, 0, 16, 8, 0.0f, 1.0f}, {0, 0, 16, 8}},
      {0, back, {0, 0, 32, 32, 0.0f, 1.0f}, {0, 0, 32, 32}},
      {0, back, {0, 0, 32, 32, 0.0f, 1.0f}, {0, 0, 32, 32}},  // the same target again also resets
      {1, smallSurface, narrowed, cut},                       // other targets leave both alone
  };
  for (const Case& c : cases) {
    // Narrowing again in each round makes a reset visible; otherwise the full-size values of the
    // round before could pass for a new reset.
    ASSERT_EQ(mpo_Device->SetViewport(&narrowed), Ok);
    ASSERT_EQ(mpo_Device->SetScissorRect(&cut), Ok);
    ASSERT_EQ(mpo_Device->SetRenderTarget(c.index, c.surface), Ok);
    Viewport viewport{};
    Rect scissor{};
    ASSERT_EQ(mpo_Device->GetViewport(&viewport), Ok);
    ASSERT_EQ(mpo_Device->GetScissorRect(&scissor), Ok);
    EXPECT_TRUE(viewport == c.viewport) << "target " << c.index << " " << viewport.Width << "x" << viewport.Height;
    EXPECT_TRUE(scissor == c.scissor) << "target " << c.index;
  }
  // A viewport reaching outside target 0 is refused and changes nothing.
  const Viewport tooWide{0, 0, 33, 32, 0.0f, 1.0f};
  // Columns 0 to 32 are one more than the 32 of the back buffer, while the height fits exactly.
  EXPECT_EQ(mpo_Device->SetViewport(&tooWide), InvalidCall);
  const Viewport badDepth{0, 0, 8, 8, -0.5f, 1.0f};
  EXPECT_EQ(mpo_Device->SetViewport(&badDepth), InvalidCall);
  // Target 0 may not be empty, while target 1 takes null as an unbinding. Index 4 is refused even
  // with a valid surface.
  EXPECT_EQ(mpo_Device->SetRenderTarget(0, nullptr), InvalidCall);
  EXPECT_EQ(mpo_Device->SetRenderTarget(4, back), InvalidCall);
  // Also takes the small surface off target 1, where the last round left it, before the test
  // releases it.
  EXPECT_EQ(mpo_Device->SetRenderTarget(1, nullptr), Ok);
  smallSurface->Release();
  back->Release();
  small->Release();
}

TEST_F(GfxState, SurfacesWithoutTargetUsageAreRefusedWithATraceError) {
  Create(gfxtest::RecordingConfig(/*strict=*/false));
  Texture* plain = nullptr;
  ASSERT_EQ(mpo_Device->CreateTexture(8, 8, 1, 0, Format::A8R8G8B8, Pool::SystemMem, &plain, nullptr), Ok);
  Surface* level = nullptr;
  ASSERT_EQ(plain->GetSurfaceLevel(0, &level), Ok);
  EXPECT_EQ(mpo_Device->SetRenderTarget(0, level), InvalidCall);
  EXPECT_EQ(mpo_Device->SetDepthStencilSurface(level), InvalidCall);
  // Exactly two errors, in call order: making the plain texture and fetching its level add none.
  // The size is asserted first because the entries are indexed next.
  const std::vector<TraceMessage> errors = Trace().errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].op, Op::SetRenderTarget);
  EXPECT_EQ(errors[1].op, Op::SetDepthStencilSurface);
  level->Release();
  plain->Release();
}

// Follows one buffer through binding, release by the test, a buffer draw and a user-memory draw,
// then checks from the trace when stream 0 let it go. The order of the draws is the point of the
// test: the same DrawPrimitive call succeeds before DrawPrimitiveUP and is refused after it.
TEST_F(GfxState, DrawPrimitiveUPUnbindsStreamZeroAndKeepsTheOthers) {
  Create(gfxtest::RecordingConfig(/*strict=*/false));
  VertexBuffer* first = nullptr;
  VertexBuffer* second = nullptr;
  ASSERT_EQ(mpo_Device->CreateVertexBuffer(256, Usage::WriteOnly, 0, Pool::Managed, &first, nullptr), Ok);
  ASSERT_EQ(mpo_Device->CreateVertexBuffer(256, Usage::WriteOnly, 0, Pool::Managed, &second, nullptr), Ok);
  // Taken while the test still owns a reference. After the release below the pointer must not be
  // used, so the draw records are compared by this id.
  const u32 firstId = IdOf(first);
  VertexDeclaration* declaration = PositionDeclaration();
  ASSERT_EQ(mpo_Device->SetVertexDeclaration(declaration), Ok);
  BindShaders();
  ASSERT_EQ(mpo_Device->SetStreamSource(0, first, 16, 16), Ok);
  ASSERT_EQ(mpo_Device->SetStreamSource(1, second, 0, 32), Ok);
  // Released while bound: the binding keeps the buffer alive.
  EXPECT_EQ(first->Release(), 0u);
  // Two buffers were made but one is counted: a buffer released by the test leaves the census even
  // while a binding holds it. So the count is still 1 after the unbinding further down.
  EXPECT_EQ(Trace().census().count(ObjectKind::VertexBuffer), 1u);

  const f32 quad[4][4] = {{-1, -1, 0, 1}, {1, -1, 0, 1}, {-1, 1, 0, 1}, {1, 1, 0, 1}};
  ASSERT_EQ(mpo_Device->BeginScene(), Ok);
  ASSERT_EQ(mpo_Device->DrawPrimitive(Prim::TriangleStrip, 0, 2), Ok);
  // A strip of 2 triangles takes 2 + 2 = 4 vertices, so with stride 16 the draw reads 64 bytes,
  // which is all of quad.
  ASSERT_EQ(mpo_Device->DrawPrimitiveUP(Prim::TriangleStrip, 2, quad, 16), Ok);
  // Stream 0 is unbound now: a buffer draw has nothing to read.
  EXPECT_EQ(mpo_Device->DrawPrimitive(Prim::TriangleStrip, 0, 2), InvalidCall);
  ASSERT_EQ(mpo_Device->EndScene(), Ok);
  // The one error belongs to the refused buffer draw; the two successful draws before it left
  // none.
  ASSERT_EQ(Trace().errors().size(), 1u);
  EXPECT_EQ(Trace().errors()[0].text, "stream 0 is read by the declaration but not bound");

  // Three draws were called but only two are recorded, since the refused one leaves no record.
  const std::vector<DrawRecord> draws = Trace().draws();
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].streams[0].buffer, firstId);
  EXPECT_EQ(draws[0].streams[0].offset, 16u);
  EXPECT_EQ(draws[1].op, Op::DrawPrimitiveUP);
  EXPECT_EQ(draws[1].streams[0].buffer, firstId);  // still bound while the draw ran
  // Asserted before the memcmp, which would otherwise read past a shorter copy.
  ASSERT_EQ(draws[1].userVertices.size(), sizeof quad);
  EXPECT_EQ(std::memcmp(draws[1].userVertices.data(), quad, sizeof quad), 0);
  EXPECT_EQ(draws[1].userStride, 16u);
  // Finds the latest traced binding call. Its first integer is the stream, and it must still be
  // the test's own call for stream 1; an unbinding traced like a call would show stream 0 here.
  const auto lastBinding = Trace().last(Op::SetStreamSource);
  ASSERT_TRUE(lastBinding.has_value());
  // The unbinding was no call of the application (it also let the released
  // buffer go: a device left with it would not be freed at its release).
  EXPECT_EQ(lastBinding->ints[0], 1);
  EXPECT_EQ(Trace().census().count(ObjectKind::VertexBuffer), 1u);
  // The application may bind its buffer again on stream 0 at once.
  ASSERT_EQ(mpo_Device->SetStreamSource(0, second, 0, 16), Ok);
  // Both streams hold the second buffer by now, so both are cleared before the test gives up its
  // own reference.
  ASSERT_EQ(mpo_Device->SetStreamSource(0, nullptr, 0, 0), Ok);
  ASSERT_EQ(mpo_Device->SetStreamSource(1, nullptr, 0, 0), Ok);
  ASSERT_EQ(mpo_Device->SetVertexDeclaration(nullptr), Ok);
  second->Release();
  declaration->Release();
}

// Each refused draw has a single fault: a declaration that also reads stream 1, then null data,
// then a zero stride. The last call differs from the one before it only in its stride of 16 and
// succeeds, so the refusals can't come from the scene, the shaders or the declaration.
TEST_F(GfxState, UserDrawsTakeOnlyStreamZeroDeclarations) {
  VertexDeclaration* twoStreams = PositionDeclaration(1);
  ASSERT_EQ(mpo_Device->SetVertexDeclaration(twoStreams), Ok);
  BindShaders();
  const f32 vertices[3][4] = {};
  ASSERT_EQ(mpo_Device->BeginScene(), Ok);
  EXPECT_EQ(mpo_Device->DrawPrimitiveUP(Prim::TriangleList, 1, vertices, 16), InvalidCall);
  VertexDeclaration* oneStream = PositionDeclaration();
  ASSERT_EQ(mpo_Device->SetVertexDeclaration(oneStream), Ok);
  EXPECT_EQ(mpo_Device->DrawPrimitiveUP(Prim::TriangleList, 1, nullptr, 16), InvalidCall);
  EXPECT_EQ(mpo_Device->DrawPrimitiveUP(Prim::TriangleList, 1, vertices, 0), InvalidCall);
  EXPECT_EQ(mpo_Device->DrawPrimitiveUP(Prim::TriangleList, 1, vertices, 16), Ok);
  ASSERT_EQ(mpo_Device->EndScene(), Ok);
  twoStreams->Release();
  oneStream->Release();
}

// Runs the same checks on a new device and on one whose listed states were all changed before
// Reset, so a state that Reset forgot would show its changed value.
TEST_F(GfxState, DefaultStatesAfterCreationAndAfterReset) {
  struct Case {
    RS state;
    u32 value;
  };
  // Float states travel as the bits of the float in a u32: 1.0f is expected as 0x3F800000, not as
  // 1.
  const Case renderStates[] = {
      {RS::ZEnable, 1},  // an automatic depth surface exists
      {RS::FillMode, Fill::Solid},
      {RS::ZWriteEnable, 1},
      {RS::AlphaTestEnable, 0},
      {RS::SrcBlend, Blend::One},
      {RS::DestBlend, Blend::Zero},
      {RS::CullMode, Cull::CCW},
      {RS::ZFunc, Cmp::LessEqual},
      {RS::AlphaFunc, Cmp::Always},
      {RS::FogEnd, std::bit_cast<u32>(1.0f)},
      {RS::FogDensity, std::bit_cast<u32>(1.0f)},
      {RS::StencilFunc, Cmp::Always},
      {RS::StencilPass, StencilOp::Keep},
      {RS::StencilMask, 0xFFFFFFFFu},
      {RS::StencilWriteMask, 0xFFFFFFFFu},
      {RS::PointSize, std::bit_cast<u32>(1.0f)},
      {RS::ColorWriteEnable, 0xF},
      {RS::ColorWriteEnable3, 0xF},
      {RS::BlendOp, BlendOp::Add},
      {RS::ScissorTestEnable, 0},
      {RS::CCW_StencilFunc, Cmp::Always},
      {RS::BlendFactor, 0xFFFFFFFFu},
      {RS::SrcBlendAlpha, Blend::One},
      {RS::DestBlendAlpha, Blend::Zero},
      {RS::BlendOpAlpha, BlendOp::Add},
  };
  // An ASSERT in here returns from the lambda only, so the test goes on after a fatal failure in
  // it. The text in when tells the two passes apart in the messages.
  auto expectDefaults = [&](const char* when) {
    for (const Case& c : renderStates) {
      u32 value = 0;
      ASSERT_EQ(mpo_Device->GetRenderState(c.state, &value), Ok);
      EXPECT_EQ(value, c.value) << when << ": render state " << static_cast<u32>(c.state);
    }
    // The first and last number of both accepted ranges, 0 to 15 and 257 to 260; the next test
    // checks that the numbers around them are refused.
    for (u32 sampler : {0u, 15u, 257u, 260u}) {
      u32 value = 0;
      ASSERT_EQ(mpo_Device->GetSamplerState(sampler, SS::AddressU, &value), Ok);
      EXPECT_EQ(value, TexAddress::Wrap) << when;
      ASSERT_EQ(mpo_Device->GetSamplerState(sampler, SS::MinFilter, &value), Ok);
      EXPECT_EQ(value, TexFilter::Point) << when;
      ASSERT_EQ(mpo_Device->GetSamplerState(sampler, SS::MipFilter, &value), Ok);
      EXPECT_EQ(value, TexFilter::None) << when;
      ASSERT_EQ(mpo_Device->GetSamplerState(sampler, SS::MaxAnisotropy, &value), Ok);
      EXPECT_EQ(value, 1u) << when;
    }
    // The getter hands out a reference, which must be given back. After the reset this also shows
    // that the automatic depth surface is bound again, as the test unbound it before.
    Surface* depth = nullptr;
    ASSERT_EQ(mpo_Device->GetDepthStencilSurface(&depth), Ok) << when;
    depth->Release();
  };
  expectDefaults("after creation");
  // Adding one gives a value other than the default for every entry, even the full masks, where
  // 0xFFFFFFFF wraps to 0. The results need not be meaningful settings, as the device takes them
  // unchecked here.
  for (const Case& c : renderStates) ASSERT_EQ(mpo_Device->SetRenderState(c.state, c.value + 1), Ok);
  ASSERT_EQ(mpo_Device->SetSamplerState(257, SS::AddressU, TexAddress::Clamp), Ok);
  ASSERT_EQ(mpo_Device->SetDepthStencilSurface(nullptr), Ok);
  PresentParameters parameters = gfxtest::WindowedParameters(32, 32);
  ASSERT_EQ(mpo_Device->Reset(&parameters), Ok);
  expectDefaults("after reset");

  // Without an automatic depth surface, depth testing starts off.
  Create(gfxtest::RecordingConfig(), gfxtest::WindowedParameters(8, 8, 1, false));
  // Starts at 1 so that the expected 0 can only come from the getter.
  u32 zEnable = 1;
  ASSERT_EQ(mpo_Device->GetRenderState(RS::ZEnable, &zEnable), Ok);
  EXPECT_EQ(zEnable, 0u);
  Surface* none = nullptr;
  // The pointer stays null on NotFound, so there is nothing to release.
  EXPECT_EQ(mpo_Device->GetDepthStencilSurface(&none), NotFound);
  EXPECT_EQ(none, nullptr);
}

// Works at the edges of each range, mostly pairing the first refused number with the last accepted
// one. A wrong limit in either direction then fails.
TEST_F(GfxState, OnlyKnownStatesSamplersAndStagesAreTaken) {
  u32 value = 0;
  EXPECT_EQ(mpo_Device->SetRenderState(static_cast<RS>(9), 1), InvalidCall);  // shade mode: not provided
  EXPECT_EQ(mpo_Device->GetRenderState(static_cast<RS>(210), &value), InvalidCall);
  EXPECT_EQ(mpo_Device->GetRenderState(RS::CullMode, nullptr), InvalidCall);
  // Sampler numbers have a gap: 16 is just past the first range, 256 just before the second and
  // 261 just past it.
  EXPECT_EQ(mpo_Device->SetSamplerState(16, SS::AddressU, 1), InvalidCall);
  EXPECT_EQ(mpo_Device->SetSamplerState(256, SS::AddressU, 1), InvalidCall);
  EXPECT_EQ(mpo_Device->SetSamplerState(261, SS::AddressU, 1), InvalidCall);
  EXPECT_EQ(mpo_Device->SetSamplerState(0, static_cast<SS>(0), 1), InvalidCall);
  EXPECT_EQ(mpo_Device->SetSamplerState(0, static_cast<SS>(12), 1), InvalidCall);
  EXPECT_EQ(mpo_Device->SetSamplerState(260, SS::SRGBTexture, 1), Ok);
  // The stage number is checked even when the call would only unbind.
  EXPECT_EQ(mpo_Device->SetTexture(16, nullptr), InvalidCall);
  EXPECT_EQ(mpo_Device->SetTexture(259, nullptr), Ok);
  const f32 plane[4] = {0, 0, 1, 0};
  EXPECT_EQ(mpo_Device->SetClipPlane(6, plane), InvalidCall);
  EXPECT_EQ(mpo_Device->SetClipPlane(5, plane), Ok);
  // Only the last red entry is set, so the trace check below can tell that this very entry was
  // recorded.
  GammaRamp ramp{};
  ramp.red[255] = 0xFFFF;
  EXPECT_EQ(mpo_Device->SetGammaRamp(1, GammaRampFlag::Calibrate, &ramp), InvalidCall);
  EXPECT_EQ(mpo_Device->SetGammaRamp(0, GammaRampFlag::Calibrate, &ramp), Ok);
  EXPECT_EQ(Trace().last(Op::SetGammaRamp)->ints[2], 0xFFFF);
}

// First checks the result of each range, then reads the registers back through the record of a
// draw, to see that refused calls wrote nothing and accepted ones reached their last register.
TEST_F(GfxState, ConstantRangesAreCheckedAndNothingIsWrittenOnOverflow) {
  // Holds 260 registers of four floats, more than the largest accepted count of 256, so that call
  // reads only memory the test owns. The integer array has room for 20 registers in the same way.
  std::vector<f32> floats(4 * 260, 7.0f);
  std::vector<i32> ints(4 * 20, 3);
  struct Case {
    Op op;
    u32 start;
    u32 count;
    Result expected;
  };
  // A range is taken when start + count stays within the register count: 223 + 1 = 224 fits the
  // pixel floats, 220 + 5 = 225 does not. An empty range may start at the very end (256) but not
  // beyond it (257). In 32 bits 1 + 0xFFFFFFFF would wrap to 0 and look like a fit, so that entry
  // catches a plain sum.
  const Case cases[] = {
      {Op::SetVertexShaderConstantF, 0, 256, Ok},
      {Op::SetVertexShaderConstantF, 255, 1, Ok},
      {Op::SetVertexShaderConstantF, 255, 2, InvalidCall},
      {Op::SetVertexShaderConstantF, 256, 0, Ok},
      {Op::SetVertexShaderConstantF, 257, 0, InvalidCall},
      {Op::SetVertexShaderConstantF, 1, 0xFFFFFFFFu, InvalidCall},  // no wrap-around
      {Op::SetPixelShaderConstantF, 223, 1, Ok},
      {Op::SetPixelShaderConstantF, 220, 5, InvalidCall},
      {Op::SetVertexShaderConstantB, 15, 1, Ok},
      {Op::SetVertexShaderConstantB, 15, 2, InvalidCall},
      {Op::SetPixelShaderConstantB, 16, 1, InvalidCall},
      {Op::SetVertexShaderConstantI, 12, 4, Ok},
      {Op::SetPixelShaderConstantI, 12, 5, InvalidCall},
  };
  for (const Case& c : cases) {
    // Starts as a result no entry expects, so an operation added to the table but not to the
    // switch fails its check.
    Result result = Fail;
    Device& d = *mpo_Device;
    switch (c.op) {
      case Op::SetVertexShaderConstantF: result = d.SetVertexShaderConstantF(c.start, floats.data(), c.count); break;
      case Op::SetPixelShaderConstantF: result = d.SetPixelShaderConstantF(c.start, floats.data(), c.count); break;
      case Op::SetVertexShaderConstantB: result = d.SetVertexShaderConstantB(c.start, ints.data(), c.count); break;
      case Op::SetPixelShaderConstantB: result = d.SetPixelShaderConstantB(c.start, ints.data(), c.count); break;
      case Op::SetVertexShaderConstantI: result = d.SetVertexShaderConstantI(c.start, ints.data(), c.count); break;
      case Op::SetPixelShaderConstantI: result = d.SetPixelShaderConstantI(c.start, ints.data(), c.count); break;
      default: break;
    }
    EXPECT_EQ(result, c.expected) << OpName(c.op) << " " << c.start << " + " << c.count;
  }
  EXPECT_EQ(mpo_Device->SetVertexShaderConstantF(0, nullptr, 1), InvalidCall);

  // Refused ranges left the registers as they were: PS c220-c222 still 0.
  VertexDeclaration* declaration = PositionDeclaration();
  // The registers are seen only through a draw record, so a complete draw is set up just to take
  // one. Its vertices are all zero because only the state matters.
  ASSERT_EQ(mpo_Device->SetVertexDeclaration(declaration), Ok);
  BindShaders();
  const f32 triangle[3][4] = {};
  ASSERT_EQ(mpo_Device->BeginScene(), Ok);
  ASSERT_EQ(mpo_Device->DrawPrimitiveUP(Prim::TriangleList, 1, triangle, 16), Ok);
  ASSERT_EQ(mpo_Device->EndScene(), Ok);
  const DrawRecord record = Trace().draws().at(0);
  // The refused range began at c220 and would have written 7 there, while the accepted single
  // register c223 holds its 7.
  EXPECT_EQ(record.psFloat[220][0], 0.0f);
  EXPECT_EQ(record.psFloat[223][0], 7.0f);
  EXPECT_EQ(record.vsFloat[255][3], 7.0f);
  // Boolean registers keep the value as given: 3 stays 3 and is not turned into 1.
  EXPECT_EQ(record.vsBool[15], 3);
  EXPECT_EQ(record.psBool[15], 0);
  EXPECT_EQ(record.vsInt[15][3], 3);
  declaration->Release();
}

TEST_F(GfxState, StreamFrequencySettings) {
  struct Case {
    u32 stream;
    u32 setting;
    Result expected;
  };
  // A setting is a flag combined with a count. Without a flag only 1 is taken, a flag needs a
  // count of its own, and the two flags exclude each other. Stream 16 is refused even with the
  // plain setting.
  const Case cases[] = {
      {0, 1, Ok},
      {0, StreamFreq::IndexedData | 5, Ok},
      {0, StreamFreq::InstanceData | 1, InvalidCall},  // stream 0 never holds instance data
      {1, StreamFreq::InstanceData | 1, Ok},
      {1, StreamFreq::InstanceData | 3, Ok},
      {1, StreamFreq::IndexedData, InvalidCall},  // no count
      {1, StreamFreq::IndexedData | StreamFreq::InstanceData | 1, InvalidCall},
      {1, 0, InvalidCall},
      {1, 2, InvalidCall},
      {16, 1, InvalidCall},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mpo_Device->SetStreamSourceFreq(c.stream, c.setting), c.expected)
        << "stream " << c.stream << " setting " << std::hex << c.setting;
  }
}

// Sets up an instanced, indexed draw with a distinct value in each kind of state, draws once and
// compares the record with what was set. Untouched slots are checked as well, to show that
// defaults and empty bindings are recorded too.
TEST_F(GfxState, ADrawRecordHoldsTheEffectiveStateOfItsDraw) {
  VertexBuffer* geometry = nullptr;
  VertexBuffer* instances = nullptr;
  IndexBuffer* indices = nullptr;
  Texture* texture = nullptr;
  ASSERT_EQ(mpo_Device->CreateVertexBuffer(4 * 16, Usage::WriteOnly, 0, Pool::Managed, &geometry, nullptr), Ok);
  ASSERT_EQ(mpo_Device->CreateVertexBuffer(3 * 16, Usage::WriteOnly, 0, Pool::Managed, &instances, nullptr), Ok);
  ASSERT_EQ(mpo_Device->CreateIndexBuffer(6 * 2, Usage::WriteOnly, Format::Index16, Pool::Managed, &indices, nullptr),
            Ok);
  ASSERT_EQ(mpo_Device->CreateTexture(4, 4, 0, 0, Format::A8R8G8B8, Pool::Managed, &texture, nullptr), Ok);
  void* data = nullptr;
  ASSERT_EQ(indices->Lock(0, 0, &data, 0), Ok);
  // Two triangles sharing the edge 1-2. The highest index is 3, which fits the four vertices of 16
  // bytes in the geometry buffer.
  const u16 quad[6] = {0, 1, 2, 2, 1, 3};
  std::memcpy(data, quad, sizeof quad);
  ASSERT_EQ(indices->Unlock(), Ok);
  VertexDeclaration* declaration = PositionDeclaration(1);
  ASSERT_EQ(mpo_Device->SetVertexDeclaration(declaration), Ok);
  BindShaders();
  ASSERT_EQ(mpo_Device->SetStreamSource(0, geometry, 0, 16), Ok);
  ASSERT_EQ(mpo_Device->SetStreamSource(1, instances, 0, 16), Ok);
  // The geometry is drawn three times and stream 1 moves on by one element per instance. That
  // reads 3 * 16 = 48 bytes, the exact size of the instance buffer.
  ASSERT_EQ(mpo_Device->SetStreamSourceFreq(0, StreamFreq::IndexedData | 3), Ok);
  ASSERT_EQ(mpo_Device->SetStreamSourceFreq(1, StreamFreq::InstanceData | 1), Ok);
  ASSERT_EQ(mpo_Device->SetIndices(indices), Ok);
  ASSERT_EQ(mpo_Device->SetTexture(257, texture), Ok);
  ASSERT_EQ(mpo_Device->SetSamplerState(257, SS::AddressV, TexAddress::Clamp), Ok);
  ASSERT_EQ(mpo_Device->SetRenderState(RS::CullMode, Cull::None), Ok);
  // Four registers from c90 on, so the last row, 5 6 7 1, lands in c93. The checks below read it
  // there.
  const f32 worldView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
  ASSERT_EQ(mpo_Device->SetVertexShaderConstantF(90, worldView, 4), Ok);
  const Viewport viewport{4, 4, 8, 8, 0.0f, 1.0f};
  ASSERT_EQ(mpo_Device->SetViewport(&viewport), Ok);

  ASSERT_EQ(mpo_Device->BeginScene(), Ok);
  // Must be read directly before the draw: the record is expected to carry this very number, and
  // another traced call in between would take it.
  const u32 seq = Trace().nextSeq();
  ASSERT_EQ(mpo_Device->DrawIndexedPrimitive(Prim::TriangleList, 0, 0, 4, 0, 2), Ok);
  // A later change does not reach the record of the earlier draw.
  ASSERT_EQ(mpo_Device->SetRenderState(RS::CullMode, Cull::CW), Ok);
  ASSERT_EQ(mpo_Device->EndScene(), Ok);

  const std::vector<DrawRecord> draws = Trace().draws();
  ASSERT_EQ(draws.size(), 1u);
  const DrawRecord& r = draws[0];
  EXPECT_EQ(r.seq, seq);
  EXPECT_EQ(r.op, Op::DrawIndexedPrimitive);
  EXPECT_EQ(r.primitive, Prim::TriangleList);
  // Counts the vertices of one instance, 2 triangles * 3 = 6. It is neither the 4 passed to the
  // call nor multiplied by the 3 instances.
  EXPECT_EQ(r.vertexCount, 6u);
  EXPECT_EQ(r.instances, 3u);
  EXPECT_FALSE(r.skipped);
  // The device has Cull::CW by now, so None shows that the record holds its own copy of the state.
  EXPECT_EQ(r.renderState(RS::CullMode), Cull::None);
  EXPECT_EQ(r.samplerState(257, SS::AddressV), TexAddress::Clamp);
  EXPECT_EQ(r.samplerState(0, SS::AddressV), TexAddress::Wrap);
  EXPECT_EQ(r.texture(257), IdOf(texture));
  // An id of 0 stands for nothing bound, here and for target 1 below.
  EXPECT_EQ(r.texture(0), 0u);
  EXPECT_EQ(r.indices, IdOf(indices));
  EXPECT_EQ(r.declaration, IdOf(declaration));
  EXPECT_EQ(r.streams[1].buffer, IdOf(instances));
  EXPECT_EQ(r.streams[1].frequency, StreamFreq::InstanceData | 1);
  EXPECT_EQ(r.vsFloat[93][0], 5.0f);
  EXPECT_EQ(r.vsFloat[93][2], 7.0f);
  EXPECT_EQ(r.viewport.X, 4u);
  Surface* back = nullptr;
  ASSERT_EQ(mpo_Device->GetBackBuffer(0, 0, 0, &back), Ok);
  EXPECT_EQ(r.targets[0], IdOf(back));
  EXPECT_EQ(r.targets[1], 0u);
  back->Release();
  // The sixth integer argument of the call is its primitive count.
  EXPECT_EQ(Trace().last(Op::DrawIndexedPrimitive)->ints[5], 2);
  EXPECT_EQ(Trace().count(Op::DrawIndexedPrimitive), 1u);

  ASSERT_EQ(mpo_Device->SetTexture(257, nullptr), Ok);
  ASSERT_EQ(mpo_Device->SetIndices(nullptr), Ok);
  geometry->Release();
  instances->Release();
  indices->Release();
  texture->Release();
  declaration->Release();
}

// Adds the missing pieces of a valid draw one at a time, so each refusal has one cause. It tells
// two outcomes apart: calls refused with InvalidCall, and calls that return Ok but leave an error
// in the trace. Error counts are compared with saved baselines, so inserting a faulty call shifts
// the checks after it.
TEST_F(GfxState, FaultyDrawsAreRefusedOrTracedAsErrors) {
  Create(gfxtest::RecordingConfig(/*strict=*/false));
  VertexBuffer* buffer = nullptr;
  IndexBuffer* indices = nullptr;
  ASSERT_EQ(mpo_Device->CreateVertexBuffer(3 * 16, 0, 0, Pool::Managed, &buffer, nullptr), Ok);
  ASSERT_EQ(mpo_Device->CreateIndexBuffer(3 * 4, 0, Format::Index32, Pool::Managed, &indices, nullptr), Ok);
  VertexDeclaration* declaration = PositionDeclaration();

  // Outside a scene, and without a declaration: refused with an error.
  EXPECT_EQ(mpo_Device->DrawPrimitive(Prim::TriangleList, 0, 1), InvalidCall);
  ASSERT_EQ(mpo_Device->BeginScene(), Ok);
  EXPECT_EQ(mpo_Device->BeginScene(), InvalidCall);
  EXPECT_EQ(mpo_Device->DrawPrimitive(Prim::TriangleList, 0, 1), InvalidCall);
  ASSERT_EQ(mpo_Device->SetVertexDeclaration(declaration), Ok);
  EXPECT_EQ(mpo_Device->DrawPrimitive(Prim::TriangleList, 0, 1), InvalidCall);  // stream 0 not bound
  ASSERT_EQ(mpo_Device->SetStreamSource(0, buffer, 0, 16), Ok);
  // A locked buffer may not be drawn from.
  void* data = nullptr;
  ASSERT_EQ(buffer->Lock(0, 0, &data, 0), Ok);
  EXPECT_EQ(mpo_Device->DrawPrimitive(Prim::TriangleList, 0, 1), InvalidCall);
  ASSERT_EQ(buffer->Unlock(), Ok);
  // Baseline for the checks that follow. Five calls have been refused by now, the nested
  // BeginScene among them, yet only four errors are expected, so a refusal does not always leave
  // one.
  const size_t refusals = Trace().errors().size();
  EXPECT_EQ(refusals, 4u);

  // Without shaders: traced and not drawn.
  EXPECT_EQ(mpo_Device->DrawPrimitive(Prim::TriangleList, 0, 1), Ok);
  // The call succeeds and still leaves a record, marked as skipped.
  EXPECT_TRUE(Trace().draws().back().skipped);
  BindShaders();
  // Reading past the buffer is an error of the trace, not of the call.
  EXPECT_EQ(mpo_Device->DrawPrimitive(Prim::TriangleList, 1, 1), Ok);
  // Starting at vertex 1 the triangle reads vertices 1 to 3, but the 48-byte buffer ends with
  // vertex 2. The next draw reads 0 to 2, fits exactly and adds no error.
  EXPECT_EQ(Trace().errors().size(), refusals + 1);
  EXPECT_EQ(mpo_Device->DrawPrimitive(Prim::TriangleList, 0, 1), Ok);
  EXPECT_EQ(Trace().errors().size(), refusals + 1);
  EXPECT_EQ(mpo_Device->DrawPrimitive(static_cast<Prim>(7), 0, 1), InvalidCall);
  // A depth surface smaller than target 0 cannot be drawn with.
  Surface* smallDepth = nullptr;
  // Only the width is too small, 16 against 32; the height matches. One short side is enough for
  // the refusal.
  ASSERT_EQ(mpo_Device->CreateDepthStencilSurface(16, 32, Format::D16, 0, 0, 1, &smallDepth, nullptr), Ok);
  ASSERT_EQ(mpo_Device->SetDepthStencilSurface(smallDepth), Ok);
  EXPECT_EQ(mpo_Device->DrawPrimitive(Prim::TriangleList, 0, 1), InvalidCall);
  // Two more than the baseline: one from the read past the buffer, and one from the two refusals
  // since, the unknown primitive type and the small depth surface.
  EXPECT_EQ(Trace().errors().size(), refusals + 2);
  ASSERT_EQ(mpo_Device->SetDepthStencilSurface(nullptr), Ok);
  EXPECT_EQ(mpo_Device->DrawPrimitive(Prim::TriangleList, 0, 1), Ok);
  smallDepth->Release();

  // Indexed draws: indices outside the index buffer are refused, vertices
  // outside the vertex buffer traced.
  EXPECT_EQ(mpo_Device->DrawIndexedPrimitive(Prim::TriangleList, 0, 0, 3, 0, 1), InvalidCall);  // no index buffer
  ASSERT_EQ(mpo_Device->SetIndices(indices), Ok);
  ASSERT_EQ(indices->Lock(0, 0, &data, 0), Ok);
  // Index 2 is the last valid vertex and 3 the first one outside, so the same indices serve both
  // vertex range checks below.
  const u32 values[3] = {0, 2, 3};
  std::memcpy(data, values, sizeof values);
  ASSERT_EQ(indices->Unlock(), Ok);
  // Starting at index 1 a triangle needs indices 1 to 3, but the buffer holds only 0 to 2.
  EXPECT_EQ(mpo_Device->DrawIndexedPrimitive(Prim::TriangleList, 0, 0, 3, 1, 1), InvalidCall);
  // A new baseline, so the checks below don't depend on how many errors the two refused indexed
  // draws left.
  const size_t before = Trace().errors().size();
  EXPECT_EQ(mpo_Device->DrawIndexedPrimitive(Prim::TriangleList, 0, 0, 3, 0, 1), Ok);  // index 3: past 3 vertices
  EXPECT_EQ(Trace().errors().size(), before + 1);
  // The base of -1 turns the indices 0, 2, 3 into vertices -1, 1, 2. Now only the first lies
  // outside, and it adds one error like the overrun before.
  EXPECT_EQ(mpo_Device->DrawIndexedPrimitive(Prim::TriangleList, -1, 0, 3, 0, 1), Ok);  // 0 - 1 < 0
  EXPECT_EQ(Trace().errors().size(), before + 2);
  ASSERT_EQ(mpo_Device->EndScene(), Ok);
  EXPECT_EQ(mpo_Device->EndScene(), InvalidCall);

  // The bindings are cleared before the test gives up its own references.
  ASSERT_EQ(mpo_Device->SetStreamSource(0, nullptr, 0, 0), Ok);
  ASSERT_EQ(mpo_Device->SetIndices(nullptr), Ok);
  buffer->Release();
  indices->Release();
  declaration->Release();
}

}  // namespace
