// Inverse two-dimensional transforms of 64^2 to 512^2 complex floats: the
// ocean's own in-place vector-radix transform against FFTW3's single
// precision in-place plan (backward sense) on the same values. FFTW plans
// with FFTW_MEASURE, its best plan for the size on this machine, once per
// size before anything is timed. Each operation copies the same input into
// its work buffer and transforms it: ours takes the input already in
// bit-reversed order (the order the ocean stores its spectrum in) and
// centres the result; FFTW takes it in natural order. Before timing, both
// results are compared: ours equals FFTW's with the checkerboard sign, each
// value within 1e-6 * log2(n) of the largest magnitude; a difference prints
// "answers differ", gives no ratio and fails the program. The ratio is
// FFTW's time over ours (above 1 when ours is faster; the goal is at least
// 0.25).

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/compare.h"
#include "visual/geometry/ocn_fft.h"

namespace {

struct OceanFftCase {
  u32 K;
  u32 n;
  std::vector<OCN_Complex> natural;   // the input in natural order
  std::vector<OCN_Complex> reversed;  // the same, bit-reversed
  OCN_AlignedBuffer<OCN_Complex> ours;
  OCN_Twiddles twiddles;
  fftwf_complex* theirs = nullptr;
  fftwf_plan plan = nullptr;
  bool equivalent = false;

  explicit OceanFftCase(u32 k) : K(k), n(1u << k), natural(n * n), reversed(n * n), ours(n * n) {
    u32 state = 99u + k;
    for (OCN_Complex& v : natural) {
      state = state * 1664525u + 1013904223u;
      v.re = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
      state = state * 1664525u + 1013904223u;
      v.im = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
    }
    reversed = natural;
    OCN_BitReverse2D(reversed.data(), K);
    twiddles.Build(K);
    theirs = fftwf_alloc_complex(n * n);
    // Measuring overwrites the buffer: RunTheirs copies the input in after.
    plan = fftwf_plan_dft_2d(static_cast<int>(n), static_cast<int>(n), theirs, theirs, FFTW_BACKWARD, FFTW_MEASURE);
    RunOurs();
    RunTheirs();
    double worst = 0.0, scale = 0.0;
    for (u32 r = 0; r < n; ++r)
      for (u32 c = 0; c < n; ++c) {
        const u32 i = r * n + c;
        const float sign = ((r + c) & 1u) ? -1.0f : 1.0f;
        worst = std::max(worst, static_cast<double>(std::hypot(ours[i].re - sign * theirs[i][0],
                                                                ours[i].im - sign * theirs[i][1])));
        scale = std::max(scale, static_cast<double>(std::hypot(theirs[i][0], theirs[i][1])));
      }
    equivalent = worst <= 1e-6 * K * std::max(scale, 1.0);
    if (!equivalent) {
      bench::ReportDifferentAnswers("%ux%u transform: difference %g", n, n, worst);
    } else {
      std::printf("%ux%u transform: alike, largest difference %g (largest value %g)\n", n, n, worst, scale);
    }
  }
  OceanFftCase(const OceanFftCase&) = delete;
  OceanFftCase& operator=(const OceanFftCase&) = delete;
  ~OceanFftCase() {
    fftwf_destroy_plan(plan);
    fftwf_free(theirs);
  }
  void RunOurs() {
    std::memcpy(ours.get(), reversed.data(), sizeof(OCN_Complex) * n * n);
    OCN_FFT2D(ours.get(), K, twiddles);
    benchmark::DoNotOptimize(ours.get());
  }
  void RunTheirs() {
    std::memcpy(theirs, natural.data(), sizeof(OCN_Complex) * n * n);
    fftwf_execute(plan);
    benchmark::DoNotOptimize(theirs);
  }
};

// The case of a size, made (and FFTW's plan measured) the first time the
// size runs and kept for the program's life.
OceanFftCase& CaseFor(u32 k) {
  static std::map<u32, std::unique_ptr<OceanFftCase>> cases;
  std::unique_ptr<OceanFftCase>& c = cases[k];
  if (c == nullptr) c = std::make_unique<OceanFftCase>(k);
  return *c;
}

void BM_OceanFFT(benchmark::State& state) {
  OceanFftCase& c = CaseFor(static_cast<u32>(state.range(0)));
  if (!c.equivalent) {
    state.SkipWithError("not equivalent");
    return;
  }
  const int batch = c.n >= 256 ? 2 : 16;
  bench::RunPaired(
      state, batch, [&](int) { c.RunOurs(); }, [&](int) { c.RunTheirs(); });
}
BENCHMARK(BM_OceanFFT)->DenseRange(6, 9)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<bench::Comparison> comparisons;
  for (int k = 6; k <= 9; ++k) {
    const int n = 1 << k;
    comparisons.push_back({"inverse 2D transform " + std::to_string(n) + "^2 vs FFTW (measured plan)",
                           "BM_OceanFFT/" + std::to_string(k), "", "equal within 1e-6 * log2(n) * largest"});
  }
  return bench::RunAndCompare(argc, argv, comparisons);
}
