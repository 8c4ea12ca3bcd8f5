// The device check before each frame: full screen in the background, lost
// and not-reset devices, forced rebuilds, resources and callbacks across a
// reset, and resets that keep failing.

#include <algorithm>
#include <string>
#include <vector>

#include "driver/grd_resource.h"
#include "driver/grd_texture.h"
#include "driver_test_support.h"

namespace {

using gfx::Op;
using grdtest::DriverTest;

// Runs the driver's device check against a device whose answers, sleeps and active window are
// chosen by the test, so losses and resets happen on demand and no real time passes. The fixture
// installs its hooks before a driver exists; a test then creates the driver, makes the device fail
// through the trace's fault lists and calls b_CheckDevice. What happened is read from the traced
// calls, the summed sleep time and the callback counters. The hook functions take no context
// pointer, so the sleep sum and the active window are globals that SetUp clears.
u32 gu32_Slept = 0;
u32 gu32_ActiveWindow = 0;
// Adds up rather than keeping the last wait, so three tries of 1000 ms read as 3000.
void RecordSleep(u32 milliseconds) { gu32_Slept += milliseconds; }
u32 ActiveWindow() { return gu32_ActiveWindow; }
u64 Counter() { return 0; }

struct CallbackCounts {
  u32 lost = 0;
  u32 reset = 0;
};
void OnLost(void* counts, void*) { ++static_cast<CallbackCounts*>(counts)->lost; }
void OnReset(void* counts, void*) { ++static_cast<CallbackCounts*>(counts)->reset; }

class DeviceLostTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    gu32_Slept = 0;
    gu32_ActiveWindow = 0;
    GRD_tt_Hooks hooks;
    hooks.pfn_u64_Counter = &Counter;
    hooks.u64_CounterFrequency = 1000;
    hooks.pfn_Sleep = &RecordSleep;
    hooks.pfn_u32_GetActiveWindow = &ActiveWindow;
    GRD_SetHooks(&hooks);
  }
  // The objects must go before the base TearDown, which destroys the driver and expects no device
  // objects left.
  void TearDown() override {
    for (GRD_Resource* r : mo_Objects) r->Release();
    mo_Objects.clear();
    DriverTest::TearDown();
  }
  void CreateWithCallbacks() {
    ASSERT_EQ(Create(), 1u);
    // The same pair twice keeps one entry.
    Driver().RegisterDeviceLostCallback(&OnLost, &OnReset, &mt_Counts, nullptr);
    Driver().RegisterDeviceLostCallback(&OnLost, &OnReset, &mt_Counts, nullptr);
    // With a second entry each loss would raise the counters by two, and the counts checked by the
    // tests would be off.
    ASSERT_EQ(Driver().u32_GetCallbackCount(), 1u);
  }
  // No Reset was refused for a default-pool object still held.
  void ExpectNoRefusedReset() {
    for (const gfx::TraceMessage& m : Trace().messages())
      EXPECT_EQ(m.text.find("Reset refused"), std::string::npos) << m.text;
  }
  CallbackCounts mt_Counts;
  std::vector<GRD_Resource*> mo_Objects;
};

TEST_F(DeviceLostTest, WindowedInactiveAndHealthyReturnsOne) {
  CreateWithCallbacks();
  EXPECT_EQ(Driver().b_CheckDevice(0), 1u);
  EXPECT_EQ(Trace().count(Op::TestCooperativeLevel), 1u);
  EXPECT_EQ(Trace().count(Op::Reset), 0u);
  EXPECT_EQ(gu32_Slept, 0u);
  EXPECT_EQ(mt_Counts.lost, 0u);
}

TEST_F(DeviceLostTest, FullScreenInBackgroundSleepsAndSkipsTheFrame) {
  GRD_tt_DeviceSettings settings = grdtest::WindowedSettings();
  settings.u32_Flags &= ~GRD_kSettings_Windowed;
  settings.u32_Width = 640;
  settings.u32_Height = 480;
  ASSERT_EQ(Create(settings), 1u);
  gu32_ActiveWindow = 2;
  // A forced check, yet window 2 is active and the device sits on window 1: the background test
  // comes first, waits 500 ms and returns 0 before the device is asked anything.
  EXPECT_EQ(Driver().b_CheckDevice(1), 0u);
  EXPECT_EQ(gu32_Slept, 500u);
  EXPECT_EQ(Trace().count(Op::TestCooperativeLevel), 0u);
  EXPECT_EQ(Trace().count(Op::Reset), 0u);
  // Its own window active: checked as usual.
  gu32_ActiveWindow = 1;
  EXPECT_EQ(Driver().b_CheckDevice(0), 1u);
  EXPECT_EQ(Trace().count(Op::TestCooperativeLevel), 1u);
}

TEST_F(DeviceLostTest, ForcedCheckRebuildsResourcesAndRunsCallbacksOnce) {
  CreateWithCallbacks();
  auto* dynamicVb = new GRD_VertexBuffer(4096, GRD_kBuffer_Dynamic | GRD_kBuffer_WriteOnly);
  mo_Objects.push_back(dynamicVb);
  GRD_BaseTexture* target = Target(32, 16, 3);  // A16B16G16R16F render target
  ASSERT_NE(target->po_GetDeviceTexture(), nullptr);
  Driver().SetColorBuffer(0, target, 0, 0);
  Driver().Clear(0xF, GRD_tt_ClearColor(0xFF00FF00u), 1.0f, 0);
  const gfx::SurfaceImage before = Trace().readSurface(target->po_GetSurface());
  // Some byte has to be non-zero before the reset, or the all-zero check after it would prove
  // nothing.
  ASSERT_NE(std::count(before.bytes.begin(), before.bytes.end(), 0), static_cast<long>(before.bytes.size()));
  // Ids are noted while the old objects live; a pointer comparison could be fooled by a new object
  // at a freed address.
  const u32 oldBuffer = IdOf(dynamicVb->po_GetBuffer());
  const u32 oldTexture = IdOf(target->po_GetDeviceTexture());

  // The device is healthy here; the argument 1 alone brings about the reset, with one wait of 1000
  // ms.
  EXPECT_EQ(Driver().b_CheckDevice(1), 1u);
  EXPECT_EQ(Trace().count(Op::Reset), 1u);
  EXPECT_EQ(Trace().last(Op::Reset)->result, gfx::Ok);
  EXPECT_EQ(gu32_Slept, 1000u);
  ExpectNoRefusedReset();
  EXPECT_EQ(mt_Counts.lost, 1u);
  EXPECT_EQ(mt_Counts.reset, 1u);

  // The dynamic buffer keeps size and flags, with a new device buffer.
  ASSERT_NE(dynamicVb->po_GetBuffer(), nullptr);
  EXPECT_NE(IdOf(dynamicVb->po_GetBuffer()), oldBuffer);
  EXPECT_EQ(dynamicVb->mu32_Size, 4096u);
  EXPECT_EQ(dynamicVb->mu32_Flags & 0xFF, GRD_kBuffer_Dynamic | GRD_kBuffer_WriteOnly);
  gfx::VertexBufferDesc vbDesc{};
  dynamicVb->po_GetBuffer()->GetDesc(&vbDesc);
  EXPECT_EQ(vbDesc.Size, 4096u);
  EXPECT_EQ(vbDesc.Pool, gfx::Pool::Default);

  // The target is a new, empty texture of the same size and format.
  ASSERT_NE(target->po_GetDeviceTexture(), nullptr);
  EXPECT_NE(IdOf(target->po_GetDeviceTexture()), oldTexture);
  EXPECT_EQ(target->mu16_Flags & GRD_BaseTexture::kFlag_Released, 0);
  const gfx::SurfaceImage after = Trace().readSurface(target->po_GetSurface());
  EXPECT_EQ(after.desc.Width, 32u);
  EXPECT_EQ(after.desc.Height, 16u);
  EXPECT_EQ(after.desc.Format, gfx::Format::A16B16G16R16F);
  EXPECT_EQ(after.desc.Usage, gfx::Usage::RenderTarget);
  EXPECT_EQ(std::count(after.bytes.begin(), after.bytes.end(), 0), static_cast<long>(after.bytes.size()));

  // The default context is current again, on the new back buffer.
  EXPECT_NE(Driver().o_GetDefaultRenderContext().po_GetRenderTarget(0), nullptr);
  // Slot 0 was given `target` above, so this shows that the rebuild put the default context's own
  // target back.
  EXPECT_EQ(Driver().t_GetShadow().at_Targets[0].po_Texture, Driver().o_GetDefaultRenderContext().po_GetRenderTarget(0));
  EXPECT_EQ(Driver().b_CheckDevice(0), 1u);
  EXPECT_EQ(mt_Counts.lost, 1u);
}

TEST_F(DeviceLostTest, LostThenNotResetRecovers) {
  CreateWithCallbacks();
  // Answers are used up in order: the first check gets DeviceLost, the second DeviceNotReset, the
  // third the device's own state.
  Trace().faults().cooperativeLevel = {gfx::DeviceLost, gfx::DeviceNotReset};
  // Lost: the device cannot be reset yet; the bounded tries end the call
  // with 0 and nothing is made again.
  EXPECT_EQ(Driver().b_CheckDevice(0), 0u);
  EXPECT_EQ(gu32_Slept, 1000u * GRD_Driver::kResetAttempts);
  EXPECT_EQ(mt_Counts.lost, 1u);
  EXPECT_EQ(mt_Counts.reset, 0u);
  // Not reset: this time the reset succeeds.
  EXPECT_EQ(Driver().b_CheckDevice(0), 1u);
  EXPECT_EQ(Trace().last(Op::Reset)->result, gfx::Ok);
  // The lost function already ran in the failed check, so the recovery runs only the reset
  // function.
  EXPECT_EQ(mt_Counts.lost, 1u);
  EXPECT_EQ(mt_Counts.reset, 1u);
  // OK: nothing more to do.
  const u32 resets = Trace().count(Op::Reset);
  EXPECT_EQ(Driver().b_CheckDevice(0), 1u);
  EXPECT_EQ(Trace().count(Op::Reset), resets);
  ExpectNoRefusedReset();
}

TEST_F(DeviceLostTest, FailedResetRestoresNothingAndTheNextCheckRetries) {
  // The answers are the results of successive resets within one check. The first two codes end the
  // check after one try and 1000 ms; Fail is tried again, three resets and 3000 ms in all.
  const struct {
    const char* name;
    std::vector<gfx::Result> answers;
    u32 sleptMs;
  } cases[] = {
      {"driver internal error", {gfx::DriverInternalError}, 1000},
      {"out of video memory", {gfx::OutOfVideoMemory}, 1000},
      {"another code, every try", {gfx::Fail, gfx::Fail, gfx::Fail}, 3000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mt_Counts = CallbackCounts();
    CreateWithCallbacks();
    auto* dynamicVb = new GRD_VertexBuffer(256, GRD_kBuffer_Dynamic);
    gu32_Slept = 0;
    Trace().loseDevice();
    Trace().faults().reset.assign(c.answers.begin(), c.answers.end());
    EXPECT_EQ(Driver().b_CheckDevice(0), 0u);
    EXPECT_EQ(gu32_Slept, c.sleptMs);
    EXPECT_EQ(Trace().count(Op::Reset), c.answers.size());
    // Between a failed reset and the recovery the object lives on without a device buffer, so its
    // users must expect null here.
    EXPECT_EQ(dynamicVb->po_GetBuffer(), nullptr);
    EXPECT_EQ(mt_Counts.reset, 0u);
    EXPECT_EQ(mt_Counts.lost, 1u);
    // The next frame tries again and recovers, also with a texture made in
    // between; the lost functions do not run a second time.
    GRD_BaseTexture* madeBetween = Target(16, 16);
    EXPECT_EQ(Driver().b_CheckDevice(0), 1u);
    EXPECT_NE(dynamicVb->po_GetBuffer(), nullptr);
    EXPECT_NE(madeBetween->po_GetDeviceTexture(), nullptr);
    // Released here and not in TearDown, because the driver is destroyed in each round and its
    // census must be zero.
    ReleaseTextures();
    EXPECT_EQ(mt_Counts.lost, 1u);
    EXPECT_EQ(mt_Counts.reset, 1u);
    ExpectNoRefusedReset();
    dynamicVb->Release();
    GRD_DestroyDriver();
    EXPECT_EQ(gfx::LastReleaseCensus().total, 0u);
  }
}

TEST_F(DeviceLostTest, ResourcesLeaveTheResetListInOrder) {
  ASSERT_EQ(Create(), 1u);
  // The driver may have resources of its own on the list, so positions are counted from here.
  const u32 base = Driver().u32_GetRegisteredCount();
  auto* a = new GRD_VertexBuffer(64, GRD_kBuffer_Dynamic);
  auto* b = new GRD_VertexBuffer(64, GRD_kBuffer_Dynamic);
  auto* c = new GRD_VertexBuffer(64, GRD_kBuffer_Dynamic);
  a->Release();
  ASSERT_EQ(Driver().u32_GetRegisteredCount(), base + 2);
  // After `a` leaves, `b` moves to base and `c` to base + 1; filling the gap with the last entry
  // would give `c`, `b`.
  EXPECT_EQ(Driver().po_GetRegistered(base), b);
  EXPECT_EQ(Driver().po_GetRegistered(base + 1), c);
  b->Release();
  c->Release();
}

}  // namespace
