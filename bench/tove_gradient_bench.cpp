// The movie library's gradient images against the memory bandwidth they
// need: GetData of a radial gradient of 1024 x 1024 texels (4 MiB) against
// a memset of the same 4 MiB, and the linear ramp of 1024 texels against a
// memset of its 4 KiB. The gradients run their whole ramp and radial walk
// over two stops of one colour whose four bytes are equal, so that both
// sides write the same bytes; the buffers are compared first.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/compare.h"
#include "tove/lib/tove_gradient.h"

namespace {

constexpr u8 kByte = 0x5A;

tove::GradientInfo Gradient(u32 style) {
  tove::GradientInfo info;
  info.u8_ColorCount = 2;
  info.u32_Style = style;
  info.au8_Ratios[0] = 0;
  info.au8_Ratios[1] = 255;
  info.a_Colors[0] = info.a_Colors[1] = {kByte, kByte, kByte, kByte};
  return info;
}

void BM_Gradient(benchmark::State& state) {
  const u32 style = static_cast<u32>(state.range(0));
  const u32 width = 1024;
  const u32 height = style == 0 ? 1 : 1024;
  const tove::GradientInfo info = Gradient(style);
  std::vector<u8> ours(4u * width * height);
  std::vector<u8> theirs(ours.size());
  info.GetData(ours.data(), width, height, 1);
  std::memset(theirs.data(), kByte, theirs.size());
  if (ours != theirs) bench::ReportDifferentAnswers("gradient style %u differs from the memset", style);
  const int batch = style == 0 ? 256 : 2;
  bench::RunPaired(
      state, batch, [&](int) { info.GetData(ours.data(), width, height, 1); },
      [&](int) { std::memset(theirs.data(), kByte, theirs.size()); });
  benchmark::DoNotOptimize(ours.data());
  benchmark::DoNotOptimize(theirs.data());
}

BENCHMARK(BM_Gradient)->Arg(1)->Arg(0)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
  const std::vector<bench::Comparison> comparisons = {
      {"radial 1024x1024 GetData vs 4 MiB memset", "BM_Gradient/1/iterations:200", "", "same bytes"},
      {"linear 1024 GetData vs 4 KiB memset", "BM_Gradient/0/iterations:200", "", "same bytes"}};
  return bench::RunAndCompare(argc, argv, comparisons);
}
