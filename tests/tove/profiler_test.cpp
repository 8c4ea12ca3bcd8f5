// The profiler over a clock the test sets.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tove/lib/tove_profiler.h"
#include "tove_test_support.h"

using tovetest::LibraryScope;

namespace {

u64 g_profilerNow = 0;
u64 ProfilerClock() { return g_profilerNow; }

struct ProfilerFixture {
  LibraryScope scope;
  tovetest::IdPlayer player{1};
  ToveWisp::Mutex mutex;
  tove::Profiler profiler{&player, mutex, ProfilerClock};

  // Opens (context >= 0) or closes (-1) at the given time.
  void At(u64 time, i32 context) {
    g_profilerNow = time;
    if (context >= 0) {
      profiler.Begin(static_cast<u32>(context));
    } else {
      profiler.End();
    }
  }
  const tove::ProfilerStats& Stats() {
    const tove::ProfilerStats* stats = nullptr;
    EXPECT_EQ(profiler.GetStats(&stats), tove::Result(0));
    return *stats;
  }
};

using tove::ProfilerContext::OVERALL;
using tove::ProfilerContext::RENDERING;
using tove::ProfilerContext::TESSELLATION;

}  // namespace

TEST(ToveProfiler, InclusiveAndExclusiveTimesOfNestedContexts) {
  ProfilerFixture f;
  f.At(1000, OVERALL);
  f.At(1020, RENDERING);
  f.At(1080, -1);
  f.At(1100, -1);
  const tove::ProfilerStats& stats = f.Stats();
  EXPECT_EQ(stats.GetInclusiveTime(OVERALL), 100u);
  EXPECT_EQ(stats.GetExclusiveTime(OVERALL), 40u);
  EXPECT_EQ(stats.GetInclusiveTime(RENDERING), 60u);
  EXPECT_EQ(stats.GetExclusiveTime(RENDERING), 60u);
  EXPECT_TRUE(LibraryScope::Asserts().empty());  // the exclusive times add up
  const_cast<tove::ProfilerStats&>(stats).Reset();
  EXPECT_EQ(stats.GetInclusiveTime(OVERALL), 0u);
}

TEST(ToveProfiler, ReenteredContextCountsItsOuterSpanOnce) {
  ProfilerFixture f;
  f.At(0, OVERALL);
  f.At(10, RENDERING);
  f.At(20, TESSELLATION);
  f.At(30, RENDERING);
  f.At(45, -1);
  f.At(50, -1);
  f.At(70, -1);
  f.At(100, -1);
  const tove::ProfilerStats& stats = f.Stats();
  EXPECT_EQ(stats.GetInclusiveTime(RENDERING), 60u);
  EXPECT_EQ(stats.GetExclusiveTime(RENDERING), 10u + 15u + 20u);
  EXPECT_EQ(stats.GetInclusiveTime(TESSELLATION), 30u);
  EXPECT_EQ(stats.GetExclusiveTime(TESSELLATION), 15u);
  EXPECT_EQ(stats.GetExclusiveTime(OVERALL), 40u);
  EXPECT_TRUE(LibraryScope::Asserts().empty());
}

TEST(ToveProfiler, StatsAreRefusedWhileAContextIsOpen) {
  ProfilerFixture f;
  f.At(0, OVERALL);
  f.At(5, RENDERING);
  const tove::ProfilerStats* stats = reinterpret_cast<const tove::ProfilerStats*>(&f);  // to see it cleared
  f.At(6, -1);
  EXPECT_EQ(f.profiler.GetStats(&stats), tove::Result(-1));
  EXPECT_EQ(stats, nullptr);
  f.At(10, -1);
  EXPECT_EQ(f.profiler.GetStats(&stats), tove::Result(0));
}

TEST(ToveProfiler, InternalErrorsKeepBeginAndEndPaired) {
  ProfilerFixture f;
  f.At(0, RENDERING);  // not the overall context first: reported, opened anyway
  f.At(10, 40);        // beyond the table: reported, entered as the overall context
  f.At(20, 13);        // valid but not named: no time kept for it
  f.At(25, -1);
  f.At(30, -1);
  f.At(50, -1);
  f.At(60, -1);  // nothing open
  EXPECT_TRUE(f.profiler.b_IsIdle());
  const tove::ProfilerStats* stats = nullptr;
  EXPECT_EQ(f.profiler.GetStats(&stats), tove::Result(0));
  EXPECT_EQ(stats->GetInclusiveTime(RENDERING), 50u);
  EXPECT_EQ(stats->GetInclusiveTime(OVERALL), 20u);
  EXPECT_EQ(stats->GetInclusiveTime(13), 0u);
  EXPECT_EQ(tove::ProfilerContext::pz_Name(12), std::string("draw frame"));
  EXPECT_EQ(tove::ProfilerContext::pz_Name(13), std::string(""));
  // Rendering was opened outside the overall context, and context 13's time
  // is not kept: the exclusive times do not add up to the overall time.
  EXPECT_EQ(LibraryScope::Asserts(),
            (std::vector<std::string>{"context == Engine::OVERALL", "context < 32", "!m_stack.Empty()",
                                      "overallInclusiveTime == totalExclusiveTime"}));
}
