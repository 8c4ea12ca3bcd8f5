// The movie library's formatter against glibc's snprintf on the lines the
// library logs: its messages with texts, unsigned and 64-bit numbers,
// hexadecimal, padding and the assertion report. Both write into a buffer
// of the library's log size; each line's two texts are compared first.
// (The fixed-point conversions differ by design: the library trims trailing
// zeros and truncates instead of rounding, so floats are left out.)

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/compare.h"
#include "tove/lib/wisp_format.h"

namespace {

constexpr int kBatch = 256;
constexpr int kRounds = 400;
constexpr unsigned kSize = 1024;

// One log line: formats itself with a formatter of printf's signature.
struct Line {
  const char* name;
  int (*ours)(char*, unsigned);
  int (*theirs)(char*, unsigned);
};

#define TOVE_BENCH_LINE(name, ...)                                                                      \
  Line {                                                                                               \
    name, [](char* b, unsigned n) { return static_cast<int>(ToveWisp::s32_Format(b, n, __VA_ARGS__)); }, \
        [](char* b, unsigned n) { return std::snprintf(b, n, __VA_ARGS__); }                          \
  }

const Line kLines[] = {
    TOVE_BENCH_LINE("profiler", "For context: %s, get inclusive time %llu is lower than exclusive time %llu.\n",
                    "rendering tove text", 123456789ull, 987654321012ull),
    TOVE_BENCH_LINE("gradient", "In GradientInfo::GetData(), the specified width (%u) is inferior to the minimal width (%u).\n",
                    1u, 2u),
    TOVE_BENCH_LINE("assert", "\n\n%s(%u) : ASSERT FAILURE: %s(%s)\n", "streaminterface", 1863u,
                    "(U32)Precision < WISP_ARRAY_NELEMENT(Private::g_powerMap)", ""),
    TOVE_BENCH_LINE("numbers", "player %d key $k%08x slot %-4u result %i (%X)", 17, 0xBEEFu, 3u, -31, 0xFFu),
};

void BM_Line(benchmark::State& state) {
  const Line& line = kLines[state.range(0)];
  char ours[kSize];
  char theirs[kSize];
  const int lengthOurs = line.ours(ours, kSize);
  const int lengthTheirs = line.theirs(theirs, kSize);
  if (lengthOurs != lengthTheirs || std::strcmp(ours, theirs) != 0) {
    bench::ReportDifferentAnswers("%s: \"%s\" (%d) vs \"%s\" (%d)", line.name, ours, lengthOurs, theirs, lengthTheirs);
  }
  int sink = 0;
  bench::RunPaired(
      state, kBatch, [&](int) { sink += line.ours(ours, kSize); }, [&](int) { sink += line.theirs(theirs, kSize); });
  benchmark::DoNotOptimize(sink);
}

BENCHMARK(BM_Line)->DenseRange(0, static_cast<int>(std::size(kLines)) - 1)->Iterations(kRounds);

}  // namespace

int main(int argc, char** argv) {
  std::vector<bench::Comparison> comparisons;
  for (size_t i = 0; i < std::size(kLines); ++i) {
    comparisons.push_back({std::string("format ") + kLines[i].name + " line vs snprintf",
                           "BM_Line/" + std::to_string(i) + "/iterations:" + std::to_string(kRounds), "",
                           "same text and length"});
  }
  return bench::RunAndCompare(argc, argv, comparisons);
}
