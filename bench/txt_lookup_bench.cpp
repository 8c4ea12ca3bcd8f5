// Text lookups of a group of 5000 lines, in the same run as their
// references: misses (ids the group lacks, each a full scan) against
// std::find over the same packed ids, and repeated hits of one id (the
// last-hit index) against absl::flat_hash_map. Goals: misses within 1.5x of
// std::find, repeated hits within 2x of the hash map. The ratio printed is
// the reference's time over the module's (above 1 when the module is
// faster); the counters give ns per lookup.

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "base/memory/memory_arena.h"
#include "common/compare.h"
#include "ui/text/txt_text.h"

namespace {

constexpr u32 kLines = 5000;
constexpr int kBatch = 256;
constexpr int kRounds = 200;

// A group of kLines lines with ids 2, 4, 6, ... and the same ids packed.
struct Lines {
  TXT_tt_TextLang_ group;
  std::vector<u32> ids;
  Lines() {
    group.pst_Texts = MEM_Owned<TXT_tt_TextID_>::Alloc(kLines);
    for (u32 i = 0; i < kLines; ++i) {
      group.pst_Texts[i] = TXT_tt_TextID_{2 * (i + 1), 0, 0, 0, 0, 0, 0};
      ids.push_back(2 * (i + 1));
    }
    group.u32_Count = kLines;
  }
};

void BM_Misses(benchmark::State& state) {
  Lines lines;
  u32 sink = 0;
  bench::RunPaired(
      state, kBatch, [&](int i) { sink += TXT::u32_SearchID(&lines.group, 2 * static_cast<u32>(i) + 1); },
      [&](int i) {
        const u32 id = 2 * static_cast<u32>(i) + 1;
        sink += std::find(lines.ids.begin(), lines.ids.end(), id) == lines.ids.end() ? TXT_kNoIndex : 0;
      });
  if (TXT::u32_SearchID(&lines.group, 7) != TXT_kNoIndex) bench::ReportDifferentAnswers("id 7 was found");
  benchmark::DoNotOptimize(sink);
}

void BM_RepeatedHits(benchmark::State& state) {
  Lines lines;
  absl::flat_hash_map<u32, u32> reference;
  for (u32 i = 0; i < kLines; ++i) reference.emplace(lines.ids[i], i);
  const u32 id = 2 * 4000;
  if (TXT::u32_SearchID(&lines.group, id) != reference.find(id)->second)
    bench::ReportDifferentAnswers("the indices of id %u differ", id);
  u32 sink = 0;
  bench::RunPaired(
      state, kBatch, [&](int) { sink += TXT::u32_SearchID(&lines.group, id); },
      [&](int) { sink += reference.find(id)->second; });
  benchmark::DoNotOptimize(sink);
}

BENCHMARK(BM_Misses)->Iterations(kRounds);
BENCHMARK(BM_RepeatedHits)->Iterations(kRounds);

}  // namespace

int main(int argc, char** argv) {
  MEM_gu32_PreArena = 0;
  if (!MEM_gpo_Main->b_Create(64u << 20)) return 1;
  const std::string rounds = "/iterations:" + std::to_string(kRounds);
  return bench::RunAndCompare(argc, argv,
                              {{"text lookup misses (5000 lines) vs std::find", "BM_Misses" + rounds, ""},
                               {"repeated text hits vs absl::flat_hash_map", "BM_RepeatedHits" + rounds, ""}});
}
