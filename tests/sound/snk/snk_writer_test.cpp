// The sound bank record writer agrees with the loader: records of both
// layouts, every condition kind and the position modes with arrays.

#include <gtest/gtest.h>

#include <string>

#include "snk_test_support.h"
#include "sound/snk_writer.h"
#include "world/world_writers.h"

namespace snktest {
namespace {

using Writer = SnkTest;

// Each case goes through WriteSnk into an entry, comes back through the loader, and is compared
// with the same SnkValues that produced it. A field that the writer and loader place differently
// shows up as a mismatch in that case.
TEST_F(Writer, RecordsLoadBackAsWritten) {
  std::vector<sndw::SnkValues> cases(5);
  cases[0].version = 2;  // older layout: zone start with negate, mode 1
  cases[0].soundKind = 1;
  cases[0].start.kind = 1;
  cases[0].start.negate = 1;
  cases[0].start.parameter = 4;
  cases[0].start.source = 3;
  cases[0].positionMode = 1;
  cases[0].positionSource = 2;
  cases[1].version = 5;  // category start, a stored (unbound) trigger, max simultaneous
  cases[1].start.kind = 7;
  cases[1].start.parameter = 9;
  cases[1].stop.kind = 6;
  cases[1].maxSimultaneous = 3;
  cases[2].version = 8;  // trigger condition, a start trigger
  cases[2].start.kind = 2;
  cases[2].start.condition.procedure = "When";
  cases[2].start.hasTrigger = true;
  cases[2].start.trigger.procedure = "Go";
  cases[2].stop.kind = 3;
  cases[3].version = 12;  // one channel per source
  cases[3].start.kind = 4;
  cases[3].positionMode = 5;
  cases[3].positionFlags = 1;
  cases[3].sources = {100, 101};
  cases[3].values = {0, 1};
  cases[4].version = 12;  // groups
  cases[4].start.kind = 5;
  cases[4].positionMode = 6;
  // One group for channel 2 with sources 100 and 3 and weights 0 and -600. Weights are held
  // unsigned, so the negative one is cast and compared as the same 32-bit pattern.
  cases[4].groups = {{2, {100, 3}, {0, static_cast<uint32_t>(-600)}}};
  std::vector<bfw::Entry> entries;
  for (size_t i = 0; i < cases.size(); ++i) {
    rec::Writer w;
    sndw::WriteSnk(w, cases[i]);
    // The key is the base plus the case index, and the second loop rebuilds the same sum to find
    // case i.
    entries.push_back(wtool::MakeEntry("w.skm", 0x0C00D000 + static_cast<u32>(i), w.take()));
  }
  Open(entries);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const sndw::SnkValues& v = cases[i];
    SNK* snk = Load<SNK>(0x0C00D000 + static_cast<u32>(i), &SNK::p_Callback_LoadSNK);
    ASSERT_NE(snk, nullptr);
    ASSERT_NE(snk->mpt_Activation, nullptr);
    const SNK_tt_Activation& a = *snk->mpt_Activation;
    EXPECT_EQ(a.u8_StartKind, v.start.kind);
    EXPECT_EQ(a.u8_StartNegate, v.start.negate);
    EXPECT_EQ(a.u32_StartParameter, v.start.parameter);
    EXPECT_EQ(a.u8_StopKind, v.stop.kind);
    EXPECT_EQ(a.u16_PositionMode, v.positionMode);
    EXPECT_EQ(a.u16_PositionFlags, v.positionFlags);
    // Records below version 5 load with a limit of 1, so case 0 (version 2) expects 1 while case 1
    // (version 5) expects its own 3.
    EXPECT_EQ(a.u32_MaxSimultaneous, v.version >= 5 ? v.maxSimultaneous : 1u);
    EXPECT_EQ(a.pt_StartTrigger != nullptr, v.start.hasTrigger);
    EXPECT_EQ(a.pt_StartCondition != nullptr, v.start.kind == 2);
    if (a.pt_StartCondition) {
      EXPECT_EQ(std::string(a.pt_StartCondition->t_Stored.st_Signal.az_ProcName), "When");
    }
    // Only case 3 fills this list. The sources of case 4 belong to its group, so here its list
    // must be empty.
    EXPECT_EQ(a.au32_PositionObjects, (std::vector<u32>(v.sources.begin(), v.sources.end())));
    ASSERT_EQ(a.at_PositionGroups.size(), v.groups.size());
    for (size_t g = 0; g < v.groups.size(); ++g) {
      // The channel is kept outside the group, in a flat array with the same index: for case 4
      // entry 0 is 2.
      EXPECT_EQ(a.au32_PositionValues[g], v.groups[g].channel);
      EXPECT_EQ(a.at_PositionGroups[g].au32_Weights, (std::vector<u32>(v.groups[g].weights.begin(), v.groups[g].weights.end())));
    }
    snk->Destroy(1, 0);
  }
}

}  // namespace
}  // namespace snktest
