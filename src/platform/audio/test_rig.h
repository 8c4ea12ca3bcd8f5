// SoundTestRig: a sound device, its timer clock and time itself under a
// test's control. The device has the manual sink, the clock is manual, and a
// fake clock stands in for the platform's performance counter while the rig
// lives (one rig at a time). Advance(ms) runs the real schedule
// deterministically: in steps of 5 ms, the mixer renders 240 frames, the
// fake clock moves 5 ms, and the timer clock ticks once.
#pragma once

#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/audio/sinks.h"
#include "platform/audio/timer.h"

namespace audio {

class SoundTestRig {
 public:
  static constexpr u32 kStepMs = 5;
  static constexpr u32 kStepFrames = kMixRate * kStepMs / 1000;

  // The configuration's kind is replaced by Manual. The device is null when
  // the configuration's faults refuse it.
  explicit SoundTestRig(DeviceConfig config = {}, u32 minimumTimerPeriodMs = 1);
  ~SoundTestRig();
  SoundTestRig(const SoundTestRig&) = delete;
  SoundTestRig& operator=(const SoundTestRig&) = delete;

  // The rig holds one reference until it ends.
  Device* po_Device() const { return mpo_Device; }
  TimerClock& Timers() { return m_Timers; }
  ManualSink& Sink() { return *mpo_Sink; }
  u64 u64_NowNs() const;

  // Runs ceil(ms / 5) steps.
  void Advance(u32 ms);
  // Rendered so far: interleaved stereo, or the channels of the
  // configuration's speaker mode (u32_OutputChannels).
  const std::vector<f32>& Output() const { return mpo_Sink->Output(); }
  std::string DumpIfFailed(bool failed, const std::string& name) const { return mpo_Sink->DumpIfFailed(failed, name); }

 private:
  Device* mpo_Device = nullptr;
  ManualSink* mpo_Sink = nullptr;
  ManualSink m_Spare;  // the sink when the device was refused
  TimerClock m_Timers;
};

}  // namespace audio
