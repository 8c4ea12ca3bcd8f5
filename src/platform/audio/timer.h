// Periodic timer events with the shape of the system's multimedia timer: a
// minimum period to ask for, a period begun and ended around the events, and
// events that call back every `period` milliseconds until killed.
//
// A threaded clock runs each event on a thread of its own that sleeps to
// absolute deadlines on the monotonic clock (clock_nanosleep with
// TIMER_ABSTIME), one period apart from the event's start; a callback that
// overruns its period is followed at once by the next, and deadlines more
// than one period behind are dropped rather than run in a burst. Callbacks
// of one event never overlap. KillEvent joins the event's thread: once it
// returns, no callback of that event runs or will run (stronger than the
// system's timer, whose callers sleep twice the period to be sure). Killing
// an event from its own callback ends it after that callback.
//
// A manual clock has no threads: each u32_Tick() runs one callback of every
// live event, on the calling thread. Tests use it (SoundTestRig).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/audio.h"

namespace audio {

// id, message (0), user value, two further values (0).
using TimerCallback = void (*)(u32 id, u32 message, void* user, u64 value1, u64 value2);

inline constexpr u32 kTimePeriodic = 1;

struct TimerCaps {
  u32 periodMin;  // milliseconds
  u32 periodMax;
};

// The period to run at: the wanted one, raised to the clock's minimum.
u32 u32_TimerPeriod(const TimerCaps& caps, u32 wantedMs);

class TimerClock {
 public:
  enum class Mode : u8 { Threaded, Manual };

  // minimumPeriodMs stands for the system's minimum period (1 ms on Linux).
  explicit TimerClock(Mode mode, u32 minimumPeriodMs = 1);
  ~TimerClock();  // kills every event
  TimerClock(const TimerClock&) = delete;
  TimerClock& operator=(const TimerClock&) = delete;

  Mode e_Mode() const { return me_Mode; }
  Result GetDevCaps(TimerCaps* caps) const;
  // Periods begun must be ended; both check the period against the caps.
  Result BeginPeriod(u32 periodMs);
  Result EndPeriod(u32 periodMs);
  u32 u32_PeriodsBegun() const;

  // A periodic event (flags must hold kTimePeriodic; resolution is ignored)
  // calling callback every periodMs milliseconds. The id (never 0), or 0 for
  // a period outside the caps, a null callback or other flags.
  u32 u32_SetEvent(u32 periodMs, u32 resolutionMs, TimerCallback callback, void* user, u32 flags);
  // InvalidParam for an id that is not live.
  Result KillEvent(u32 id);
  u32 u32_LiveEvents() const;

  // Manual clock: one callback of every live event, in the order they were
  // set, on the calling thread. Returns the number of callbacks run (always
  // 0 on a threaded clock).
  u32 u32_Tick();

 private:
  struct Event;
  static void Run(Event* event);

  const Mode me_Mode;
  const u32 mu32_MinimumPeriod;
  mutable std::mutex m_Mutex;
  std::vector<std::shared_ptr<Event>> m_Events;
  u32 mu32_NextId = 1;
  u32 mu32_Periods = 0;
};

// The process's threaded clock.
TimerClock& SystemTimerClock();

}  // namespace audio
