// The base library's CRC-32 (four bytes a step) against zlib's crc32, which
// computes the same checksum, on buffers of 64 bytes, 4 KiB and 1 MiB.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "common/compare.h"
#include "wisp/hash/checksum.h"

namespace {

// Both benchmarks read this one buffer. It is filled on the first call, which each benchmark makes
// ahead of its timing loop, and the fixed seed gives the same bytes in every run.
const std::vector<unsigned char>& Data() {
  static const std::vector<unsigned char> data = [] {
    std::vector<unsigned char> bytes(1 << 20);
    std::mt19937 random(5);
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
    return bytes;
  }();
  return data;
}

void BM_WispCrc32(benchmark::State& state) {
  const std::vector<unsigned char>& data = Data();
  const auto n = static_cast<std::size_t>(state.range(0));
  // Starting one byte in puts the data off a four-byte boundary and leaves (1 << 20) - 1 readable
  // bytes, so a larger n would run past the end.
  for (auto _ : state) benchmark::DoNotOptimize(Wisp::Crc32(data.data() + 1, n));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_ZlibCrc32(benchmark::State& state) {
  const std::vector<unsigned char>& data = Data();
  const auto n = static_cast<uInt>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(crc32(0, data.data() + 1, n));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_WispCrc32)->Arg(64)->Arg(4096)->Arg((1 << 20) - 1);
BENCHMARK(BM_ZlibCrc32)->Arg(64)->Arg(4096)->Arg((1 << 20) - 1);

}  // namespace

int main(int argc, char** argv) {
  std::vector<bench::Comparison> comparisons;
  // These strings must match the Arg values above, since they complete the registered names:
  // 1048575 is (1 << 20) - 1, as in BM_WispCrc32/1048575.
  for (const char* size : {"64", "4096", "1048575"})
    comparisons.push_back({std::string("CRC-32 of ") + size + " bytes vs zlib", std::string("BM_WispCrc32/") + size,
                           std::string("BM_ZlibCrc32/") + size});
  return bench::RunAndCompare(argc, argv, comparisons);
}
