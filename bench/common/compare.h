// Runs the registered benchmarks and prints how each measured subject
// compares with its reference, measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// A pair of benchmark names (as printed, e.g. "BM_Mixed<Arena>/threads:4")
// and the label of their comparison; `answers` says how the two sides'
// answers were checked before the timing (e.g. "equal", "within 1e-5"),
// printed after the ratio.
struct Comparison {
  std::string label;
  std::string subject;
  std::string reference;
  std::string answers = {};
};

// Whether a benchmark found that its two sides gave different answers:
// RunAndCompare then ends the program with a non-zero status.
inline bool& AnswersDiffer() {
  static bool differ = false;
  return differ;
}

// Reports that the two sides of a comparison gave different answers (on
// standard error, beginning "answers differ:"); the program fails at its end.
[[gnu::format(printf, 1, 2)]] inline void ReportDifferentAnswers(const char* format, ...) {
  std::fputs("answers differ: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  AnswersDiffer() = true;
}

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
      if (r.counters.count("ratio")) pairs[name] = r.counters;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
  // The counters of the paired benchmarks (RunPaired), by name.
  std::map<std::string, benchmark::UserCounters> pairs;
};

// Times a subject and its reference in turns inside one benchmark: each
// iteration is a round that runs `batch` operations of one, then `batch` of
// the other (the first of the two alternating from round to round), so that
// both meet the same state of the machine, a burst of other work included.
// subject(i) and reference(i) perform operation i of a batch (i from 0), so
// that both walk the same sequence. Counters: the mean time of one operation
// of each (subject_ns, reference_ns), the ratio of the means and the median
// of the rounds' ratios ("ratio", reference time over subject time: above 1
// when the subject is faster), the figure RunAndCompare prints.
template <class Subject, class Reference>
void RunPaired(benchmark::State& state, int batch, Subject&& subject, Reference&& reference) {
  using Clock = std::chrono::steady_clock;
  auto time = [batch](auto& op) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < batch; ++i) op(i);
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / batch;
  };
  std::vector<double> ratios;
  double subjectSum = 0, referenceSum = 0;
  bool subjectFirst = false;
  for (auto _ : state) {
    double s, r;
    if (subjectFirst) {
      s = time(subject);
      r = time(reference);
    } else {
      r = time(reference);
      s = time(subject);
    }
    subjectFirst = !subjectFirst;
    subjectSum += s;
    referenceSum += r;
    ratios.push_back(r / s);
  }
  if (ratios.empty()) return;
  std::sort(ratios.begin(), ratios.end());
  const std::size_t n = ratios.size();
  state.counters["subject_ns"] = subjectSum / static_cast<double>(n);
  state.counters["reference_ns"] = referenceSum / static_cast<double>(n);
  state.counters["ratio_of_means"] = referenceSum / subjectSum;
  state.counters["ratio"] = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
}

// Prints "label: subject is X times as fast as reference" for every pair
// whose two benchmarks ran. A comparison without a reference names one
// paired benchmark (RunPaired), whose own figures are printed. Returns 1
// when a benchmark reported different answers (ReportDifferentAnswers),
// after saying so last.
inline int RunAndCompare(int argc, char** argv, const std::vector<Comparison>& comparisons) {
  benchmark::Initialize(&argc, argv);
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  for (const Comparison& c : comparisons) {
    if (c.reference.empty()) {
      auto p = reporter.pairs.find(c.subject);
      if (p == reporter.pairs.end()) continue;
      benchmark::UserCounters& k = p->second;
      std::printf("%-40s throughput ratio %.3f (median of rounds; of the means %.3f; time %.4g vs %.4g ns)%s%s\n",
                  c.label.c_str(), k["ratio"].value, k["ratio_of_means"].value, k["subject_ns"].value,
                  k["reference_ns"].value, c.answers.empty() ? "" : "; answers checked: ", c.answers.c_str());
      continue;
    }
    auto s = reporter.times.find(c.subject);
    auto r = reporter.times.find(c.reference);
    if (s == reporter.times.end() || r == reporter.times.end() || s->second <= 0) continue;
    std::printf("%-40s throughput ratio %.2f (time %.3g vs %.3g)\n", c.label.c_str(), r->second / s->second,
                s->second, r->second);
  }
  benchmark::Shutdown();
  if (AnswersDiffer()) {
    std::printf("FAILED: the two sides of a comparison gave different answers (see above)\n");
    return 1;
  }
  return 0;
}

}  // namespace bench
