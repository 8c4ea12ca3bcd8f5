/*
 * Measures how much time a player spends in nested contexts, such as rendering within the overall
 * one. Begin and End work on a stack of open contexts: exclusive time is charged in segments to
 * the innermost, inclusive time once to the outermost opening of a context. Calls must pair up and
 * the overall context must be opened first, because Validate expects the exclusive times to add up
 * to overall's inclusive time.
 */
#include "tove/lib/tove_profiler.h"

#include "tove/lib/wisp_log.h"

namespace tove {

namespace {
constexpr char kInternalError[] = "Tove internal error, please contact the Tove team.\n";
}  // namespace

const char* ProfilerContext::pz_Name(u32 context) {
  // Indexed by context value, so the order must follow the enumeration; a context added without a
  // name would leave a null pointer in the table.
  static const char* const names[NAMED_COUNT] = {"overall",
                                                 "actionscript",
                                                 "gc",
                                                 "rendering",
                                                 "tessellation",
                                                 "actionscript bridge",
                                                 "rendering tove text",
                                                 "set variable",
                                                 "mask tessellation",
                                                 "mask rendering",
                                                 "send event",
                                                 "timeline",
                                                 "draw frame"};
  return context < NAMED_COUNT ? names[context] : "";
}

u64 ProfilerStats::GetInclusiveTime(u32 context) const {
  return context < ProfilerContext::NAMED_COUNT ? au64_Inclusive[context] : 0;
}

u64 ProfilerStats::GetExclusiveTime(u32 context) const {
  return context < ProfilerContext::NAMED_COUNT ? au64_Exclusive[context] : 0;
}

void ProfilerStats::Reset() {
  // Takes the player's mutex itself, unlike the two Add methods, which run without locking here.
  ToveWisp::MutexScope lock(m_PlayerMutex);
  for (u32 i = 0; i < ProfilerContext::NAMED_COUNT; ++i) au64_Inclusive[i] = au64_Exclusive[i] = 0;
}

void ProfilerStats::AddInclusive(u32 context, u64 time) {
  if (context < ProfilerContext::NAMED_COUNT) au64_Inclusive[context] += time;
}

void ProfilerStats::AddExclusive(u32 context, u64 time) {
  if (context < ProfilerContext::NAMED_COUNT) au64_Exclusive[context] += time;
}

Profiler::Profiler(Player* player, ToveWisp::Mutex& playerMutex, Clock clock)
    : pfn_Clock(clock), m_Stats(playerMutex), m_Stack(DefaultContainerInterface(player)) {
  m_Stack.Reserve(16);
}

void Profiler::Begin(u32 context) {
  if (context >= ProfilerContext::LIMIT) {
    ToveWisp::ReportAssert("context < 32", kInternalError, "profiler", __LINE__);
    context = ProfilerContext::OVERALL;
  }
  const u64 now = pfn_Clock();
  if (!m_Stack.IsEmpty()) {
    // Closes the running segment of the enclosing context. With overall opened at 0 and rendering
    // at 10, overall gets 10 here.
    m_Stats.AddExclusive(m_Stack.Back().u32_Context, now - m_Stack.Back().u64_SegmentStart);
  } else if (context != ProfilerContext::OVERALL) {
    ToveWisp::ReportAssert("context == Engine::OVERALL", kInternalError, "profiler", __LINE__);
  }
  // Each context has one bit in a 32-bit mask. A bit already set marks a re-entry, whose End must
  // not add inclusive time again.
  const u32 bit = 1u << context;
  const bool reentry = (mu32_OpenMask & bit) != 0;
  // Without memory for the entry (the host gave none) the context stays
  // closed.
  if (m_Stack.PushBack(Open{context, reentry, now, now})) mu32_OpenMask |= bit;
}

void Profiler::End() {
  if (m_Stack.IsEmpty()) {
    ToveWisp::ReportAssert("!m_stack.Empty()", kInternalError, "profiler", __LINE__);
    return;
  }
  const u64 now = pfn_Clock();
  // Copied because PopBack removes the entry that Back refers to.
  const Open open = m_Stack.Back();
  m_Stack.PopBack();
  m_Stats.AddExclusive(open.u32_Context, now - open.u64_SegmentStart);
  // Only the outermost opening counts: overall at 0, again at 10, closed at 15 and 20 gives
  // inclusive 20, not 25.
  if (!open.b_Reentry) {
    mu32_OpenMask &= ~(1u << open.u32_Context);
    m_Stats.AddInclusive(open.u32_Context, now - open.u64_InclusiveStart);
  }
  // The outer context resumes now, so the inner one's time is not charged to it. If rendering runs
  // from 10 to 30 and overall from 0 to 50, overall's exclusive time is 10 + 20 = 30.
  if (!m_Stack.IsEmpty()) m_Stack.Back().u64_SegmentStart = now;
}

void Profiler::Validate() const {
  u64 totalExclusive = 0;
  for (u32 context = 0; context < ProfilerContext::NAMED_COUNT; ++context) {
    const u64 inclusive = m_Stats.GetInclusiveTime(context);
    const u64 exclusive = m_Stats.GetExclusiveTime(context);
    totalExclusive += exclusive;
    if (inclusive >= exclusive) continue;
    ToveWisp::LogFormat(8, "For context: %s, get inclusive time %llu is lower than exclusive time %llu.\n",
                        ProfilerContext::pz_Name(context), static_cast<unsigned long long>(inclusive),
                        static_cast<unsigned long long>(exclusive));
    ToveWisp::ReportAssert("m_stats.GetInclusiveTime(context) >= m_stats.GetExclusiveTime(context)", kInternalError,
                           "profiler", __LINE__);
  }
  // Holds only when no context is open, as inclusive time is added at the outermost End; GetStats
  // makes sure of that first.
  if (m_Stats.GetInclusiveTime(ProfilerContext::OVERALL) != totalExclusive) {
    ToveWisp::ReportAssert("overallInclusiveTime == totalExclusiveTime", kInternalError, "profiler", __LINE__);
  }
}

Result Profiler::GetStats(const ProfilerStats** stats) {
  if (!m_Stack.IsEmpty()) {
    *stats = nullptr;
    return -1;
  }
  Validate();
  *stats = &m_Stats;
  return 0;
}

}  // namespace tove
