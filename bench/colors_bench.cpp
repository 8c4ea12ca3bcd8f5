// Scaling the red, green and blue of a million packed colours: the engine's
// shifted sums (one factor byte, masked shifts over whole words) against a
// plain per-channel float multiply.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "common/compare.h"
#include "math/math_colors.h"

namespace {

constexpr u32 kColors = 1000000;

const std::vector<u32>& Colors() {
  static const std::vector<u32> colors = [] {
    std::mt19937 rng(3);
    std::vector<u32> v(kColors);
    for (u32& c : v) c = rng();
    return v;
  }();
  return colors;
}

// Factors between the exact ends, so that every colour is computed.
constexpr f32 kFactors[] = {0.3f, 0.55f, 0.71f, 0.9f};

void BM_ScaleRGBArray_COLOR(benchmark::State& state) {
  COLOR_InitScaleTables();
  COLOR_gpau32_Scale = COLOR_gau32_ScaleLinear;
  const auto& in = Colors();
  std::vector<u32> out(kColors);
  u32 i = 0;
  for (auto _ : state) {
    COLOR_ScaleRGBArray(out.data(), in.data(), kColors, kFactors[i++ & 3]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ScaleRGBArray_COLOR)->Unit(benchmark::kMillisecond);

void BM_ScaleRGBArray_float(benchmark::State& state) {
  const auto& in = Colors();
  std::vector<u32> out(kColors);
  u32 i = 0;
  for (auto _ : state) {
    const f32 f = kFactors[i++ & 3];
    for (u32 k = 0; k < kColors; ++k) {
      const u32 c = in[k];
      const u32 r = static_cast<u32>(static_cast<f32>(c & 0xFF) * f);
      const u32 g = static_cast<u32>(static_cast<f32>((c >> 8) & 0xFF) * f);
      const u32 b = static_cast<u32>(static_cast<f32>((c >> 16) & 0xFF) * f);
      out[k] = r | g << 8 | b << 16 | (c & 0xFF000000u);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ScaleRGBArray_float)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunAndCompare(
      argc, argv,
      {{"COLOR_ScaleRGBArray (1e6) vs per-channel float", "BM_ScaleRGBArray_COLOR", "BM_ScaleRGBArray_float"}});
}
