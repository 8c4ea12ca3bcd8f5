// A player's profiler: per context (a kind of work), the inclusive time
// (wall time while the context was open, counted once when it is re-entered)
// and the exclusive time (wall time while it was the innermost open
// context), in microseconds.
#pragma once

#include "platform/sys/types.h"
#include "tove/lib/tove_containers.h"
#include "tove/lib/tove_interfaces.h"
#include "tove/lib/wisp_clock.h"

namespace tove {

// The named contexts; numbers up to 31 may be opened, only these are kept.
namespace ProfilerContext {
constexpr u32 OVERALL = 0;
constexpr u32 ACTIONSCRIPT = 1;
constexpr u32 GC = 2;
constexpr u32 RENDERING = 3;
constexpr u32 TESSELLATION = 4;
constexpr u32 ACTIONSCRIPT_BRIDGE = 5;
constexpr u32 RENDERING_TOVE_TEXT = 6;
constexpr u32 SET_VARIABLE = 7;
constexpr u32 MASK_TESSELLATION = 8;
constexpr u32 MASK_RENDERING = 9;
constexpr u32 SEND_EVENT = 10;
constexpr u32 TIMELINE = 11;
constexpr u32 DRAW_FRAME = 12;
constexpr u32 NAMED_COUNT = 13;
constexpr u32 LIMIT = 32;
// "overall", "actionscript", ...; "" for the others.
const char* pz_Name(u32 context);
}  // namespace ProfilerContext

class ProfilerStats {
 public:
  explicit ProfilerStats(ToveWisp::Mutex& playerMutex) : m_PlayerMutex(playerMutex) {}
  virtual ~ProfilerStats() = default;
  ProfilerStats(const ProfilerStats&) = delete;
  ProfilerStats& operator=(const ProfilerStats&) = delete;

  // 0 for a context that is not named.
  virtual u64 GetInclusiveTime(u32 context) const;
  virtual u64 GetExclusiveTime(u32 context) const;
  // Every time to 0, under the player's mutex.
  virtual void Reset();

  // The profiler's additions (nothing for a context that is not named).
  void AddInclusive(u32 context, u64 time);
  void AddExclusive(u32 context, u64 time);

 private:
  ToveWisp::Mutex& m_PlayerMutex;
  u64 au64_Inclusive[ProfilerContext::NAMED_COUNT] = {};
  u64 au64_Exclusive[ProfilerContext::NAMED_COUNT] = {};
};

class Profiler {
 public:
  using Clock = u64 (*)();
  // Begin and End run under the player's lock; the clock is the library's
  // unless a test gives its own.
  Profiler(Player* player, ToveWisp::Mutex& playerMutex, Clock clock = ToveWisp::u64_GetMicroseconds);

  // Opens a context. The first context opened must be the overall one; a
  // number of 32 or more is reported and opened as the overall context.
  void Begin(u32 context);
  // Closes the innermost context; reported when none is open.
  void End();
  // -1 and null while a context is open; otherwise validates the figures
  // and hands them out with 0.
  Result GetStats(const ProfilerStats** stats);

  bool b_IsIdle() const { return m_Stack.IsEmpty(); }

 private:
  struct Open {
    u32 u32_Context;
    bool b_Reentry;
    u64 u64_InclusiveStart;
    u64 u64_SegmentStart;
  };
  void Validate() const;

  Clock pfn_Clock;
  ProfilerStats m_Stats;
  Array<Open> m_Stack;
  u32 mu32_OpenMask = 0;
};

// Opens a context for a scope.
class ProfilerScope {
 public:
  ProfilerScope(Profiler& profiler, u32 context) : m_Profiler(profiler) { m_Profiler.Begin(context); }
  ~ProfilerScope() { m_Profiler.End(); }
  ProfilerScope(const ProfilerScope&) = delete;
  ProfilerScope& operator=(const ProfilerScope&) = delete;

 private:
  Profiler& m_Profiler;
};

}  // namespace tove
