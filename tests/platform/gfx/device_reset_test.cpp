// Device loss and reset, scripted faults, and the entry object's checks.

#include <cstring>
#include <functional>
#include <vector>

#include "gfx_test_support.h"

namespace {

using namespace gfx;
using gfxtest::DeviceTest;

using GfxReset = DeviceTest;

// Takes a recording device through loss, reset and scripted faults, and checks the entry object
// that makes devices. In the GfxReset tests mpo_Device is the device under test, while Trace()
// shows what reached the back end and holds the fault scripts that later calls use up. A lost
// device goes from DeviceLost to DeviceNotReset and back to Ok through a successful Reset, which
// first needs the application's default-pool objects released. The GfxEntry tests make their own
// Direct3D object and release it themselves.
TEST_F(GfxReset, ResetIsRefusedWhileTheApplicationHoldsDefaultPoolObjects) {
  Create(gfxtest::RecordingConfig(/*strict=*/false));
  struct Holder {
    const char* what;
    std::function<Object*()> make;
  };
  // Taken after Create, which sets up the device that the lambdas below work on.
  Device& d = *mpo_Device;
  const Holder holders[] = {
      {"default-pool texture",
       [&d]() -> Object* {
         Texture* t = nullptr;
         EXPECT_EQ(d.CreateTexture(8, 8, 1, Usage::RenderTarget, Format::A8R8G8B8, Pool::Default, &t, nullptr), Ok);
         return t;
       }},
      {"dynamic texture",
       [&d]() -> Object* {
         Texture* t = nullptr;
         EXPECT_EQ(d.CreateTexture(8, 8, 1, Usage::Dynamic, Format::A8R8G8B8, Pool::Default, &t, nullptr), Ok);
         return t;
       }},
      {"render-target surface",
       [&d]() -> Object* {
         Surface* s = nullptr;
         EXPECT_EQ(d.CreateRenderTarget(8, 8, Format::A8R8G8B8, 0, 0, 0, &s, nullptr), Ok);
         return s;
       }},
      {"dynamic vertex buffer",
       [&d]() -> Object* {
         VertexBuffer* b = nullptr;
         EXPECT_EQ(d.CreateVertexBuffer(64, Usage::Dynamic, 0, Pool::Default, &b, nullptr), Ok);
         return b;
       }},
      {"back-buffer reference",
       [&d]() -> Object* {
         Surface* s = nullptr;
         // The surface belongs to the swap chain, yet the reference handed out here counts as one
         // held by the application and blocks the reset.
         EXPECT_EQ(d.GetBackBuffer(0, 0, 0, &s), Ok);
         return s;
       }},
      {"automatic depth reference",
       [&d]() -> Object* {
         Surface* s = nullptr;
         EXPECT_EQ(d.GetDepthStencilSurface(&s), Ok);
         return s;
       }},
      {"level of a default-pool texture",
       [&d]() -> Object* {
         Texture* t = nullptr;
         Surface* s = nullptr;
         EXPECT_EQ(d.CreateTexture(8, 8, 1, Usage::RenderTarget, Format::R32F, Pool::Default, &t, nullptr), Ok);
         EXPECT_EQ(t->GetSurfaceLevel(0, &s), Ok);
         t->Release();  // the level's reference keeps the texture
         return s;
       }},
      {"query",
       [&d]() -> Object* {
         // A query is made without any pool argument, but it stands in the way of a reset like a
         // default-pool object.
         Query* q = nullptr;
         EXPECT_EQ(d.CreateQuery(QueryType::Event, &q), Ok);
         return q;
       }},
  };
  for (const Holder& holder : holders) {
    Object* held = holder.make();
    ASSERT_NE(held, nullptr) << holder.what;
    PresentParameters parameters = gfxtest::WindowedParameters(32, 32);
    // The refusal must leave the device usable: the same parameters are accepted two lines on,
    // once the object is gone.
    EXPECT_EQ(mpo_Device->Reset(&parameters), InvalidCall) << holder.what;
    // 0 is expected even for the back buffer and the depth surface, which the device itself uses,
    // so the count returned covers the application's references alone.
    EXPECT_EQ(held->Release(), 0u) << holder.what;
    EXPECT_EQ(mpo_Device->Reset(&parameters), Ok) << holder.what;
  }
  EXPECT_EQ(Trace().errors().size(), 0u);  // refusals are warnings: the driver may try
  // One message for each holder: every round has one refused reset and one accepted one, and only
  // the refusal is reported.
  EXPECT_EQ(Trace().messages().size(), std::size(holders));
}

TEST_F(GfxReset, ManagedAndSystemObjectsShadersAndDeclarationsSurviveAReset) {
  Texture* managed = nullptr;
  Texture* system = nullptr;
  VertexBuffer* buffer = nullptr;
  ASSERT_EQ(mpo_Device->CreateTexture(4, 4, 1, 0, Format::L8, Pool::Managed, &managed, nullptr), Ok);
  ASSERT_EQ(mpo_Device->CreateTexture(4, 4, 1, 0, Format::L8, Pool::SystemMem, &system, nullptr), Ok);
  ASSERT_EQ(mpo_Device->CreateVertexBuffer(64, Usage::WriteOnly, 0, Pool::Managed, &buffer, nullptr), Ok);
  VertexDeclaration* declaration = PositionDeclaration();
  const std::vector<u32> code = gfxtest::MinimalShader(true);
  VertexShader* shader = nullptr;
  ASSERT_EQ(mpo_Device->CreateVertexShader(code.data(), &shader), Ok);
  // Bound objects are unbound by the reset (and its state is the default).
  ASSERT_EQ(mpo_Device->SetTexture(3, managed), Ok);
  ASSERT_EQ(mpo_Device->SetVertexShader(shader), Ok);
  LockedRect locked{};
  ASSERT_EQ(managed->LockRect(0, &locked, nullptr, 0), Ok);
  // A marker written before the reset and read back after it, to show that the content survives
  // and not only the object.
  static_cast<u8*>(locked.pBits)[0] = 0x5A;
  ASSERT_EQ(managed->UnlockRect(0), Ok);

  PresentParameters parameters = gfxtest::WindowedParameters(64, 48);
  ASSERT_EQ(mpo_Device->Reset(&parameters), Ok);
  BaseTexture* bound = nullptr;
  ASSERT_EQ(mpo_Device->GetTexture(3, &bound), Ok);
  EXPECT_EQ(bound, nullptr);
  VertexShader* current = nullptr;
  ASSERT_EQ(mpo_Device->GetVertexShader(&current), Ok);
  EXPECT_EQ(current, nullptr);
  EXPECT_EQ(Trace().readLevel(managed, 0, 0).bytes.at(0), 0x5A);
  // The new swap chain has the new size, and viewport and scissor follow it.
  Surface* back = nullptr;
  ASSERT_EQ(mpo_Device->GetBackBuffer(0, 0, 0, &back), Ok);
  SurfaceDesc desc{};
  ASSERT_EQ(back->GetDesc(&desc), Ok);
  EXPECT_EQ(desc.Width, 64u);
  EXPECT_EQ(desc.Height, 48u);
  back->Release();
  Viewport viewport{};
  ASSERT_EQ(mpo_Device->GetViewport(&viewport), Ok);
  EXPECT_EQ(viewport.Width, 64u);
  const Census census = Trace().census();
  // Exactly one of each: the reset neither dropped these objects nor left a second copy beside
  // them.
  EXPECT_EQ(census.count(ObjectKind::Texture, Pool::Managed), 1u);
  EXPECT_EQ(census.count(ObjectKind::Texture, Pool::SystemMem), 1u);
  EXPECT_EQ(census.count(ObjectKind::VertexShader), 1u);
  EXPECT_EQ(census.count(ObjectKind::VertexDeclaration), 1u);
  managed->Release();
  system->Release();
  buffer->Release();
  declaration->Release();
  shader->Release();
}

TEST_F(GfxReset, LostAtAPresentThenNotResetThenBackAfterAReset) {
  DeviceConfig config = gfxtest::RecordingConfig(/*strict=*/false);
  // Counts Presents: the first one succeeds and the second reports the loss.
  config.faults.lostAtPresent = 2;
  Create(config);
  EXPECT_EQ(mpo_Device->TestCooperativeLevel(), Ok);
  EXPECT_EQ(mpo_Device->Present(nullptr, nullptr, 0, nullptr), Ok);
  EXPECT_EQ(mpo_Device->Present(nullptr, nullptr, 0, nullptr), DeviceLost);
  // The first check after the loss says DeviceLost. The next one, further down, says
  // DeviceNotReset, and from there Reset can be tried.
  EXPECT_EQ(mpo_Device->TestCooperativeLevel(), DeviceLost);

  // While lost: clears and draws do nothing, Present and read-back fail,
  // creation and locks work.
  EXPECT_EQ(mpo_Device->Clear(0, nullptr, Clear::Target, 0xFFFFFFFF, 1.0f, 0), Ok);
  Surface* back = nullptr;
  ASSERT_EQ(mpo_Device->GetBackBuffer(0, 0, 0, &back), Ok);
  // The clear asked for 0xFFFFFFFF, so a 0 here shows that it returned Ok without touching the
  // surface.
  EXPECT_EQ(Trace().readSurface(back).pixel(0, 0), 0u);
  Texture* copy = nullptr;
  // Made to suit the back buffer in size and format, so that only the loss can make the read-back
  // fail; the same copy is used again after the reset.
  ASSERT_EQ(mpo_Device->CreateTexture(32, 32, 1, 0, Format::X8R8G8B8, Pool::SystemMem, &copy, nullptr), Ok);
  Surface* copyLevel = nullptr;
  ASSERT_EQ(copy->GetSurfaceLevel(0, &copyLevel), Ok);
  EXPECT_EQ(mpo_Device->GetRenderTargetData(back, copyLevel), DeviceLost);
  Texture* target = nullptr;
  ASSERT_EQ(mpo_Device->CreateTexture(8, 8, 1, Usage::RenderTarget, Format::A8R8G8B8, Pool::Default, &target, nullptr),
            Ok);
  LockedRect locked{};
  EXPECT_EQ(copy->LockRect(0, &locked, nullptr, 0), Ok);
  EXPECT_EQ(copy->UnlockRect(0), Ok);
  VertexDeclaration* declaration = PositionDeclaration();
  ASSERT_EQ(mpo_Device->SetVertexDeclaration(declaration), Ok);
  BindShaders();
  const f32 triangle[3][4] = {};
  ASSERT_EQ(mpo_Device->BeginScene(), Ok);
  // The stride of 16 is one row of the array, four f32 of 4 bytes. The zeros do not matter, since
  // no draw is to be recorded.
  EXPECT_EQ(mpo_Device->DrawPrimitiveUP(Prim::TriangleList, 1, triangle, 16), Ok);
  ASSERT_EQ(mpo_Device->EndScene(), Ok);
  EXPECT_TRUE(Trace().draws().empty());
  EXPECT_EQ(mpo_Device->Present(nullptr, nullptr, 0, nullptr), DeviceLost);

  // The default-pool object made while lost must go before the reset.
  EXPECT_EQ(mpo_Device->TestCooperativeLevel(), DeviceNotReset);
  // The size has to stay 32 by 32 for the read-back at the end, which goes into the copy of that
  // size.
  PresentParameters parameters = gfxtest::WindowedParameters(32, 32);
  // Let go first because this reference would block the reset too; the refusal that follows is
  // then due to target alone.
  back->Release();
  EXPECT_EQ(mpo_Device->Reset(&parameters), InvalidCall);
  target->Release();
  EXPECT_EQ(mpo_Device->Reset(&parameters), Ok);
  EXPECT_EQ(mpo_Device->TestCooperativeLevel(), Ok);
  EXPECT_EQ(mpo_Device->Present(nullptr, nullptr, 0, nullptr), Ok);
  // The earlier back buffer was released before the reset, so the pointer has to be fetched again.
  ASSERT_EQ(mpo_Device->GetBackBuffer(0, 0, 0, &back), Ok);
  // The system-memory copy came through the loss and the reset, and the read-back refused above
  // now works with it.
  EXPECT_EQ(mpo_Device->GetRenderTargetData(back, copyLevel), Ok);
  back->Release();
  copyLevel->Release();
  copy->Release();
  declaration->Release();
}

TEST_F(GfxReset, ScriptedCooperativeLevelAndResetResults) {
  // Each TestCooperativeLevel takes the next answer from the front, so the three are used up by
  // the third check.
  Trace().faults().cooperativeLevel = {DeviceLost, DeviceLost, DeviceNotReset};
  // Taken one by one by the Resets made once the device is resettable. Three fail in this order,
  // and the fourth finds the list empty and succeeds.
  Trace().faults().reset = {DriverInternalError, OutOfVideoMemory, static_cast<Result>(0x88760001u)};
  PresentParameters parameters = gfxtest::WindowedParameters(32, 32);
  EXPECT_EQ(mpo_Device->TestCooperativeLevel(), DeviceLost);
  EXPECT_EQ(mpo_Device->Reset(&parameters), DeviceLost);  // not yet resettable; takes no scripted answer
  EXPECT_EQ(mpo_Device->TestCooperativeLevel(), DeviceLost);
  EXPECT_EQ(mpo_Device->TestCooperativeLevel(), DeviceNotReset);
  EXPECT_EQ(mpo_Device->Reset(&parameters), DriverInternalError);
  // The scripted answers are used up by now; the device keeps saying DeviceNotReset because the
  // failed reset changed nothing.
  EXPECT_EQ(mpo_Device->TestCooperativeLevel(), DeviceNotReset);
  // Present says DeviceLost even while the level check says DeviceNotReset; only the level check
  // tells that a reset may be tried.
  EXPECT_EQ(mpo_Device->Present(nullptr, nullptr, 0, nullptr), DeviceLost);
  EXPECT_EQ(mpo_Device->Reset(&parameters), OutOfVideoMemory);
  EXPECT_EQ(mpo_Device->Reset(&parameters), static_cast<Result>(0x88760001u));
  EXPECT_EQ(mpo_Device->Reset(&parameters), Ok);
  EXPECT_EQ(mpo_Device->TestCooperativeLevel(), Ok);
  // A healthy device can be reset too (the driver's forced recovery).
  EXPECT_EQ(mpo_Device->Reset(&parameters), Ok);
  // Lost by the test surface.
  Trace().loseDevice();
  // Present reports the loss but does not move it on: the first level check still says DeviceLost
  // and the second one DeviceNotReset.
  EXPECT_EQ(mpo_Device->Present(nullptr, nullptr, 0, nullptr), DeviceLost);
  EXPECT_EQ(mpo_Device->TestCooperativeLevel(), DeviceLost);
  EXPECT_EQ(mpo_Device->TestCooperativeLevel(), DeviceNotReset);
  EXPECT_EQ(mpo_Device->Reset(&parameters), Ok);
}

TEST_F(GfxReset, NthCallFaultsFailOnceAndDoNothing) {
  // Each entry holds a kind of call, which call of that kind fails, counted from 1, and the result
  // to give: the second Create, the first Lock and the first CreateShader. An entry works once and
  // is then removed, which is why the list is empty at the end.
  Trace().faults().calls = {
      {FaultKind::Create, 2, OutOfVideoMemory}, {FaultKind::Lock, 1, InvalidCall}, {FaultKind::CreateShader, 1, Fail}};
  Texture* first = nullptr;
  Texture* second = nullptr;
  Texture* third = nullptr;
  EXPECT_EQ(mpo_Device->CreateTexture(4, 4, 1, 0, Format::A8, Pool::Managed, &first, nullptr), Ok);
  // A refused call is no call of the kind: it does not count.
  EXPECT_EQ(mpo_Device->CreateTexture(0, 4, 1, 0, Format::A8, Pool::Managed, &second, nullptr), InvalidCall);
  // The first texture was create number 1 and the refused zero width was not counted, so this is
  // number 2 and meets the fault.
  EXPECT_EQ(mpo_Device->CreateTexture(4, 4, 1, 0, Format::A8, Pool::Managed, &second, nullptr), OutOfVideoMemory);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(mpo_Device->CreateTexture(4, 4, 1, 0, Format::A8, Pool::Managed, &third, nullptr), Ok);
  LockedRect locked{};
  EXPECT_EQ(first->LockRect(0, &locked, nullptr, 0), InvalidCall);
  EXPECT_EQ(locked.pBits, nullptr);
  EXPECT_EQ(first->UnlockRect(0), InvalidCall);  // the failed lock left it unlocked
  EXPECT_EQ(first->LockRect(0, &locked, nullptr, 0), Ok);
  EXPECT_EQ(first->UnlockRect(0), Ok);
  const std::vector<u32> code = gfxtest::MinimalShader(false);
  PixelShader* shader = nullptr;
  EXPECT_EQ(mpo_Device->CreatePixelShader(code.data(), &shader), Fail);
  EXPECT_EQ(shader, nullptr);
  // The same code as before now succeeds, so the failure came from the script and not from the
  // shader.
  EXPECT_EQ(mpo_Device->CreatePixelShader(code.data(), &shader), Ok);
  EXPECT_TRUE(Trace().faults().calls.empty());
  // These are first, third and shader; the three creations that failed left nothing behind.
  EXPECT_EQ(Trace().census().total, 3u);
  first->Release();
  third->Release();
  shader->Release();
}

TEST_F(GfxReset, EventQueriesAnswerFalseTheScriptedNumberOfTimes) {
  Trace().faults().eventQueryFalseCount = 2;
  Query* event = nullptr;
  ASSERT_EQ(mpo_Device->CreateQuery(QueryType::Event, &event), Ok);
  // With a null pointer the call only answers whether the type is supported and hands out no
  // query.
  EXPECT_EQ(mpo_Device->CreateQuery(QueryType::Occlusion, nullptr), Ok);  // supported
  EXPECT_EQ(mpo_Device->CreateQuery(static_cast<QueryType>(10), nullptr), NotAvailable);
  EXPECT_EQ(event->GetData(nullptr, 0, GetData::Flush), InvalidCall);  // not issued
  // An event query has an end and no beginning, unlike the occlusion query below.
  EXPECT_EQ(event->Issue(Issue::Begin), InvalidCall);
  // The second round shows that the count of False answers starts again with each Issue.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(event->Issue(Issue::End), Ok);
    EXPECT_EQ(event->GetData(nullptr, 0, GetData::Flush), False);
    EXPECT_EQ(event->GetData(nullptr, 0, GetData::Flush), False);
    u32 done = 0;
    // Comes after both False answers, so the size alone is at fault. The refusal does not use up
    // the result: the 4-byte read after it still gets it.
    EXPECT_EQ(event->GetData(&done, 2, GetData::Flush), InvalidCall);  // too small
    EXPECT_EQ(event->GetData(&done, 4, GetData::Flush), Ok);
    EXPECT_EQ(done, 1u);
  }
  Query* occlusion = nullptr;
  ASSERT_EQ(mpo_Device->CreateQuery(QueryType::Occlusion, &occlusion), Ok);
  ASSERT_EQ(occlusion->Issue(Issue::Begin), Ok);
  ASSERT_EQ(occlusion->Issue(Issue::End), Ok);
  // Starts at 99 so that a GetData that left it alone could not pass for a result of 0.
  u32 samples = 99;
  // Answers at the first call: the scripted count of False answers holds for event queries only.
  EXPECT_EQ(occlusion->GetData(&samples, 4, 0), Ok);
  EXPECT_EQ(samples, 0u);  // the Null back end passes no samples
  event->Release();
  occlusion->Release();
}

TEST(GfxEntry, AdapterModesFormatsAndDeviceCreationChecks) {
  // A version other than kSdkVersion gives null, with no result code to look at.
  EXPECT_EQ(Direct3DCreate(31), nullptr);
  DeviceConfig config = gfxtest::RecordingConfig();
  Direct3D* d3d = Direct3DCreateWithConfig(kSdkVersion, config);
  ASSERT_NE(d3d, nullptr);
  AdapterIdentifier id{};
  ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), Ok);
  EXPECT_STREQ(id.Description, "Software rasterizer");
  EXPECT_EQ(id.VendorId, 0u);
  EXPECT_EQ(id.DriverVersion.HighPart, 0x00010000u);
  EXPECT_EQ(id.DriverVersion.LowPart, 0u);
  EXPECT_EQ(d3d->GetAdapterIdentifier(1, 0, &id), InvalidCall);
  ASSERT_EQ(d3d->GetAdapterModeCount(0, Format::X8R8G8B8), 5u);
  // Modes are listed under the display format without alpha; the same layout with alpha has none.
  EXPECT_EQ(d3d->GetAdapterModeCount(0, Format::A8R8G8B8), 0u);
  DisplayMode mode{};
  // Five modes are numbered 0 to 4, so this is the last one and 5 is refused.
  ASSERT_EQ(d3d->EnumAdapterModes(0, Format::X8R8G8B8, 4, &mode), Ok);
  EXPECT_EQ(mode.Width, 1280u);
  EXPECT_EQ(mode.Height, 1024u);
  EXPECT_EQ(mode.RefreshRate, 60u);
  EXPECT_EQ(d3d->EnumAdapterModes(0, Format::X8R8G8B8, 5, &mode), InvalidCall);

  const u32 behaviour = Behaviour::HardwareVertexProcessing | Behaviour::PureDevice | Behaviour::Multithreaded;
  struct Case {
    const char* what;
    std::function<void(PresentParameters&)> change;
    u32 behaviour;
    Result expected;
  };
  // Each row edits fresh parameters that the first row shows to be valid, so a refusal is due to
  // the row's own change or to its behaviour flags.
  const Case cases[] = {
      {"valid", [](PresentParameters&) {}, behaviour, Ok},
      {"software vertex processing", [](PresentParameters&) {}, 0x20, InvalidCall},
      {"no window", [](PresentParameters& p) { p.hDeviceWindow = 0; }, behaviour, InvalidCall},
      {"multisampling", [](PresentParameters& p) { p.MultiSampleType = 4; }, behaviour, InvalidCall},
      {"depth back buffer", [](PresentParameters& p) { p.BackBufferFormat = Format::D16; }, behaviour, InvalidCall},
      {"four back buffers", [](PresentParameters& p) { p.BackBufferCount = 4; }, behaviour, InvalidCall},
      {"copy of two buffers", [](PresentParameters& p) { p.BackBufferCount = 2; }, behaviour, InvalidCall},
      {"colour depth buffer", [](PresentParameters& p) { p.AutoDepthStencilFormat = Format::A8R8G8B8; }, behaviour,
       InvalidCall},
      {"windowed refresh", [](PresentParameters& p) { p.FullScreen_RefreshRateInHz = 60; }, behaviour, InvalidCall},
      {"windowed interval two", [](PresentParameters& p) { p.PresentationInterval = Interval::Two; }, behaviour,
       InvalidCall},
      {"full screen in a listed mode",
       [](PresentParameters& p) {
         // Full screen accepts what the windowed rows above are refused for: a refresh rate,
         // Interval::Two and, together with Flip, two back buffers.
         p.Windowed = 0;
         p.BackBufferWidth = 800;
         p.BackBufferHeight = 600;
         p.BackBufferCount = 2;
         p.SwapEffect = SwapEffect::Flip;
         p.FullScreen_RefreshRateInHz = 60;
         p.PresentationInterval = Interval::Two;
       },
       behaviour, Ok},
      {"full screen in another mode",
       [](PresentParameters& p) {
         p.Windowed = 0;
         p.BackBufferWidth = 800;
         // One line more than the 800 by 600 mode accepted above, and no longer in the list.
         p.BackBufferHeight = 601;
       },
       behaviour, InvalidCall},
  };
  for (const Case& c : cases) {
    PresentParameters parameters = gfxtest::WindowedParameters(16, 16);
    c.change(parameters);
    // Not null on purpose and never followed: a failed CreateDevice has to write null itself for
    // the check below to pass.
    Device* device = reinterpret_cast<Device*>(1);
    EXPECT_EQ(d3d->CreateDevice(0, DevType::HAL, 0, c.behaviour, &parameters, &device), c.expected) << c.what;
    if (c.expected == Ok) {
      ASSERT_NE(device, nullptr);
      EXPECT_EQ(device->Release(), 0u);
    } else {
      EXPECT_EQ(device, nullptr) << c.what;
    }
  }
  // Zero sizes and an unknown format are completed in place.
  PresentParameters parameters = gfxtest::WindowedParameters(16, 16);
  parameters.BackBufferCount = 0;
  parameters.BackBufferFormat = Format::Unknown;
  Device* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, DevType::HAL, 0, behaviour, &parameters, &device), Ok);
  // The struct keeps these completed values and is passed on as it is to the two CreateDevice
  // calls further down.
  EXPECT_EQ(parameters.BackBufferCount, 1u);
  EXPECT_EQ(parameters.BackBufferFormat, Format::X8R8G8B8);
  device->Release();
  // 0 shows that none of the devices made above still holds a reference to the entry object.
  EXPECT_EQ(d3d->Release(), 0u);

  // Scripted failures of the entry object.
  config.faults.createDeviceFails = true;
  config.faults.adapterIdentifierFails = true;
  d3d = Direct3DCreateWithConfig(kSdkVersion, config);
  EXPECT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), NotAvailable);
  device = reinterpret_cast<Device*>(1);
  EXPECT_EQ(d3d->CreateDevice(0, DevType::HAL, 1, behaviour, &parameters, &device), NotAvailable);
  EXPECT_EQ(device, nullptr);
  d3d->Release();
  // The rasterizing back end makes devices too.
  config = gfxtest::RecordingConfig();
  config.backend = BackendKind::Soft;
  d3d = Direct3DCreateWithConfig(kSdkVersion, config);
  ASSERT_EQ(d3d->CreateDevice(0, DevType::HAL, 1, behaviour, &parameters, &device), Ok);
  EXPECT_EQ(device->Release(), 0u);
  d3d->Release();
}

TEST(GfxEntry, TheProcessConfigurationReachesDirect3DCreate) {
  DeviceConfig config;
  config.adapter.VendorId = 0x10DE;
  SetConfig(config);
  Direct3D* d3d = Direct3DCreate(kSdkVersion);
  // Undone at once, so that a failed check below cannot carry the setting into other tests. The
  // object made before keeps its configuration, as its vendor id shows.
  ResetConfig();
  ASSERT_NE(d3d, nullptr);
  AdapterIdentifier id{};
  ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), Ok);
  EXPECT_EQ(id.VendorId, 0x10DEu);
  d3d->Release();
  d3d = Direct3DCreate(kSdkVersion);
  ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), Ok);
  // An object made after ResetConfig is back to the default vendor id of 0.
  EXPECT_EQ(id.VendorId, 0u);
  d3d->Release();
}

}  // namespace
