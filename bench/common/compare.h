// Runs the registered benchmarks and prints how each measured subject
// compares with its reference, measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// A pair of benchmark names (as printed, e.g. "BM_Mixed<Arena>/threads:4")
// and the label of their comparison.
struct Comparison {
  std::string label;
  std::string subject;
  std::string reference;
};

class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions, the fastest one: the one least disturbed by the rest
    // of the machine.
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      std::string name = r.benchmark_name();
      const std::size_t repeats = name.find("/repeats:");
      if (repeats != std::string::npos) name.erase(repeats, name.find('/', repeats + 1) - repeats);
      const double t = r.GetAdjustedRealTime();
      auto [at, added] = times.emplace(name, t);
      if (!added && t < at->second) at->second = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

// Prints "label: subject is X times as fast as reference" for every pair
// whose two benchmarks ran.
inline int RunAndCompare(int argc, char** argv, const std::vector<Comparison>& comparisons) {
  benchmark::Initialize(&argc, argv);
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  for (const Comparison& c : comparisons) {
    auto s = reporter.times.find(c.subject);
    auto r = reporter.times.find(c.reference);
    if (s == reporter.times.end() || r == reporter.times.end() || s->second <= 0) continue;
    std::printf("%-40s throughput ratio %.2f (time %.3g vs %.3g)\n", c.label.c_str(), r->second / s->second,
                s->second, r->second);
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
