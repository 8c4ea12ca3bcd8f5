// The test rig's schedule and fake clock.

#include "platform/audio/test_rig.h"

#include <atomic>

#include "platform/audio/audio_debug.h"
#include "platform/sys/clock.h"

namespace audio {
namespace {

std::atomic<u64> g_FakeNow{0};
// One slot for the process: a second rig built while one lives would overwrite it, so rigs must
// not overlap.
sys::CounterSource g_PreviousSource = nullptr;

u64 u64_FakeCounter() { return g_FakeNow.load(); }

}  // namespace

SoundTestRig::SoundTestRig(DeviceConfig config, u32 minimumTimerPeriodMs)
    : m_Timers(TimerClock::Mode::Manual, minimumTimerPeriodMs) {
  config.kind = DeviceKind::Manual;
  // When the device is refused the spare sink takes its place, so Advance and Output still work.
  if (Succeeded(CreateDevice(config, &mpo_Device))) {
    mpo_Sink = po_ManualSink(mpo_Device);
  } else {
    mpo_Sink = &m_Spare;
  }
  // A fake clock that starts at one second, so that no reading is 0.
  g_FakeNow.store(sys::kPerformanceFrequency);
  g_PreviousSource = sys::SetPerformanceCounterSource(&u64_FakeCounter);
}

SoundTestRig::~SoundTestRig() {
  sys::SetPerformanceCounterSource(g_PreviousSource);
  if (mpo_Device != nullptr) mpo_Device->Release();
}

u64 SoundTestRig::u64_NowNs() const { return g_FakeNow.load(); }

void SoundTestRig::Advance(u32 ms) {
  // Rounds up to whole steps: Advance(12) gives (12 + 4) / 5 = 3 steps, so 15 ms pass.
  const u32 steps = (ms + kStepMs - 1) / kStepMs;
  for (u32 i = 0; i < steps; ++i) {
    mpo_Sink->Render(kStepFrames);
    // Moves after the render and before the tick, so timer callbacks read the time at the step's
    // end.
    g_FakeNow.fetch_add(static_cast<u64>(kStepMs) * (sys::kPerformanceFrequency / 1000));
    m_Timers.u32_Tick();
  }
}

}  // namespace audio
