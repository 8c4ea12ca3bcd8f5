// Timer events: one thread per event on absolute deadlines, or manual ticks.

#include "platform/audio/timer.h"

#include <errno.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <thread>

namespace audio {
namespace {

constexpr u32 kPeriodMax = 1000000;

i64 i64_NowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<i64>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

// Shared by the clock's list, the event's own thread and a running tick; the last holder frees it.
// The stop flag is atomic because KillEvent sets it while the thread runs.
struct TimerClock::Event {
  u32 id;
  u32 periodMs;
  TimerCallback callback;
  void* user;
  std::atomic<bool> stop{false};
  std::thread thread;
};

// Raises only: with a minimum of 5, 2 becomes 5 and 8 stays 8. A period above periodMax passes
// through, and u32_SetEvent refuses it.
u32 u32_TimerPeriod(const TimerCaps& caps, u32 wantedMs) {
  return wantedMs < caps.periodMin ? caps.periodMin : wantedMs;
}

TimerClock::TimerClock(Mode mode, u32 minimumPeriodMs)
    : me_Mode(mode), mu32_MinimumPeriod(minimumPeriodMs == 0 ? 1 : minimumPeriodMs) {}

// Collects the ids first and kills outside the lock, since KillEvent takes the same non-recursive
// mutex.
TimerClock::~TimerClock() {
  std::vector<u32> ids;
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (const auto& event : m_Events) ids.push_back(event->id);
  }
  for (u32 id : ids) KillEvent(id);
}

Result TimerClock::GetDevCaps(TimerCaps* caps) const {
  if (caps == nullptr) return InvalidParam;
  caps->periodMin = mu32_MinimumPeriod;
  caps->periodMax = kPeriodMax;
  return Ok;
}

Result TimerClock::BeginPeriod(u32 periodMs) {
  if (periodMs < mu32_MinimumPeriod || periodMs > kPeriodMax) return InvalidParam;
  std::lock_guard<std::mutex> lock(m_Mutex);
  ++mu32_Periods;
  return Ok;
}

Result TimerClock::EndPeriod(u32 periodMs) {
  if (periodMs < mu32_MinimumPeriod || periodMs > kPeriodMax) return InvalidParam;
  std::lock_guard<std::mutex> lock(m_Mutex);
  if (mu32_Periods == 0) return InvalidCall;
  --mu32_Periods;
  return Ok;
}

u32 TimerClock::u32_PeriodsBegun() const {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return mu32_Periods;
}

void TimerClock::Run(Event* event) {
  pthread_setname_np(pthread_self(), "zem-snd-timer");
  const i64 period = static_cast<i64>(event->periodMs) * 1000000;
  i64 next = i64_NowNs() + period;
  while (true) {
    const timespec due{static_cast<time_t>(next / 1000000000), static_cast<long>(next % 1000000000)};
    // The deadline is absolute, so a sleep cut short by a signal resumes towards the same instant
    // without drift.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
    }
    if (event->stop.load()) break;
    event->callback(event->id, 0, event->user, 0, 0);
    next += period;
    const i64 now = i64_NowNs();
    // With a 10 ms period and the next deadline at 20, a callback ending at 25 keeps 20 and runs
    // again at once; one ending at 45 moves the deadline to 45.
    if (next < now - period) next = now;  // too far behind: drop the missed deadlines
  }
}

u32 TimerClock::u32_SetEvent(u32 periodMs, u32, TimerCallback callback, void* user, u32 flags) {
  if (callback == nullptr || flags != kTimePeriodic || periodMs < mu32_MinimumPeriod || periodMs > kPeriodMax) {
    return 0;
  }
  auto event = std::make_shared<Event>();
  event->periodMs = periodMs;
  event->callback = callback;
  event->user = user;
  // Held until the event is listed: a first callback that kills its own event waits here, and then
  // finds both the list entry and the thread handle in place.
  std::lock_guard<std::mutex> lock(m_Mutex);
  event->id = mu32_NextId++;
  // After wrapping, the counter skips 0, which callers read as failure.
  if (mu32_NextId == 0) mu32_NextId = 1;
  // The thread holds the record too, so that it outlives a thread that was
  // killed from its own callback and let go.
  if (me_Mode == Mode::Threaded) event->thread = std::thread([event] { Run(event.get()); });
  m_Events.push_back(event);
  return event->id;
}

// Taking the event off the list under the lock picks one winner among competing killers; the
// others get InvalidParam. The join happens outside the lock, because the callback being waited
// for may itself call into this clock.
Result TimerClock::KillEvent(u32 id) {
  std::shared_ptr<Event> event;
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (auto it = m_Events.begin(); it != m_Events.end(); ++it) {
      if ((*it)->id == id) {
        event = *it;
        m_Events.erase(it);
        break;
      }
    }
  }
  if (!event) return InvalidParam;
  event->stop.store(true);
  if (event->thread.joinable()) {
    if (event->thread.get_id() == std::this_thread::get_id()) {
      // Killed from its own callback: the thread ends after it returns.
      event->thread.detach();
    } else {
      event->thread.join();
    }
  }
  return Ok;
}

u32 TimerClock::u32_LiveEvents() const {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return static_cast<u32>(m_Events.size());
}

u32 TimerClock::u32_Tick() {
  if (me_Mode != Mode::Manual) return 0;
  std::vector<std::shared_ptr<Event>> events;
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The copy lets callbacks set or kill events during the tick. New events first run on the next
    // tick, and killed ones stay allocated until the copy goes.
    events = m_Events;
  }
  u32 count = 0;
  for (const auto& event : events) {
    if (event->stop.load()) continue;  // killed by an earlier callback of this tick
    event->callback(event->id, 0, event->user, 0, 0);
    ++count;
  }
  return count;
}

TimerClock& SystemTimerClock() {
  static TimerClock clock(TimerClock::Mode::Threaded, 1);
  return clock;
}

}  // namespace audio
