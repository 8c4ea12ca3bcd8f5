// The typed readers against the work they stand for, measured in the same
// run on 16 MiB of words:
// - LOA_u32_Read over a cursor (bounds checked) against a plain loop of
//   4-byte copies over the same buffer;
// - LOA_u32_Read from a plain and from a chunked load stream (the stream
//   opened, read word by word and closed; the entry is in the page cache)
//   against memcpy of the same bytes.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/bigfile/big_file.h"
#include "base/loader/loa_readers.h"
#include "base/loader/loa_stream.h"
#include "base/memory/memory_arena.h"
#include "bigfile/bigfile_writer.h"
#include "common/compare.h"
#include "streams/stream_builder.h"

namespace {

// 16u << 20 is 16,777,216 bytes, so kWords comes to 4,194,304. Keep the size a multiple of 4, or
// the word loops would stop short of the bytes that the throughput figures count.
constexpr u32 kBytes = 16u << 20;
constexpr u32 kWords = kBytes / 4;
constexpr u32 kSetKey = 0x1234;

std::vector<char> g_Data;
std::string g_Folder;
BIG_S_P4* g_Plain = nullptr;
BIG_S_P4* g_Chunked = nullptr;

// Needs g_Folder and g_Data filled in first: it writes an archive whose single entry is a copy of
// the words, then opens that file again through BIG_S_P4. A failed write or open gives null, which
// main turns into exit code 1.
BIG_S_P4* OpenWith(bool chunked) {
  bfw::Writer writer;
  // Text-like words, so that the chunks compress.
  std::vector<uint8_t> content(g_Data.begin(), g_Data.end());
  writer.Add(lsb::StreamEntry(kSetKey, 1, 1, content, chunked));
  const std::string path = g_Folder + (chunked ? "/chunked.bf" : "/plain.bf");
  if (!writer.Write(path)) return nullptr;
  auto* big = new BIG_S_P4;
  if (!big || !big->b_Open(path.c_str(), 0, 1)) return nullptr;
  return big;
}

void BM_CursorRead(benchmark::State& state) {
  // The scope gets the same start and length that the cursor walks. It is built once, outside the
  // timed loop.
  LOA_ReadBufferScope scope(g_Data.data(), kBytes);
  for (auto _ : state) {
    // LOA_u32_Read takes the cursor by address and moves it along, so each iteration has to start
    // again from the beginning.
    char* c = g_Data.data();
    u32 sum = 0;
    for (u32 i = 0; i < kWords; ++i) sum += LOA_u32_Read(&c, 2);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}

void BM_PlainWordLoop(benchmark::State& state) {
  for (auto _ : state) {
    const char* c = g_Data.data();
    u32 sum = 0;
    for (u32 i = 0; i < kWords; ++i) {
      u32 v;
      std::memcpy(&v, c, 4);
      // Forcing out every single word keeps the compiler from merging or vectorising the copies,
      // so this stays a word-by-word loop.
      benchmark::DoNotOptimize(v);
      c += 4;
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}

// Opening and closing the stream happen inside the timed loop, so their cost is part of the
// result.
void StreamRead(benchmark::State& state, BIG_S_P4* big) {
  LOA_gu32_StreamVariant = 1;
  for (auto _ : state) {
    LOA_h_BeginStream(big, kSetKey, 1);
    u32 sum = 0;
    // With a null cursor the words come from the stream opened above.
    for (u32 i = 0; i < kWords; ++i) sum += LOA_u32_Read(nullptr, 2);
    benchmark::DoNotOptimize(sum);
    // Checked once after all the reads, while the stream is still open. SkipWithError returns
    // normally, so LOA_EndStream still runs.
    if (LOA_b_ReadFailed()) state.SkipWithError("the stream ran out");
    LOA_EndStream(big);
  }
  // The variant is a global, so it goes back to 0 before another benchmark runs in this process.
  LOA_gu32_StreamVariant = 0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}

void BM_StreamReadPlain(benchmark::State& state) { StreamRead(state, g_Plain); }
void BM_StreamReadChunked(benchmark::State& state) { StreamRead(state, g_Chunked); }

void BM_Memcpy(benchmark::State& state) {
  std::vector<char> out(kBytes);
  for (auto _ : state) {
    std::memcpy(out.data(), g_Data.data(), kBytes);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}

BENCHMARK(BM_CursorRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWordLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamReadPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamReadChunked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  MEM_gu32_PreArena = 0;
  if (!MEM_gpo_Main->b_Create(512u << 20)) return 1;
  std::string pattern = (std::filesystem::temp_directory_path() / "zem_loa_XXXXXX").string();
  // mkdtemp replaces the six X's in place, so pattern holds the real folder name only after this
  // call.
  if (!::mkdtemp(pattern.data())) return 1;
  g_Folder = pattern;
  g_Data.resize(kBytes);
  for (u32 i = 0; i < kWords; ++i) {
    // For i = 5000 this is 115 * 3 + 1 = 346. The largest possible value is below 4096, so the
    // upper two bytes of each word are zero.
    const u32 v = (i % 977) * 3 + (i / 4096);
    std::memcpy(g_Data.data() + 4 * i, &v, 4);
  }
  g_Plain = OpenWith(false);
  g_Chunked = OpenWith(true);
  if (!g_Plain || !g_Chunked) return 1;
  const int result = bench::RunAndCompare(
      argc, argv,
      {{"LOA_u32_Read on a cursor vs plain word loop", "BM_CursorRead", "BM_PlainWordLoop"},
       {"LOA_u32_Read from a plain stream vs memcpy", "BM_StreamReadPlain", "BM_Memcpy"},
       {"LOA_u32_Read from a chunked stream vs memcpy", "BM_StreamReadChunked", "BM_Memcpy"}});
  // The error_code overload keeps a failed cleanup from throwing and losing the benchmark's
  // result.
  std::error_code ignored;
  std::filesystem::remove_all(g_Folder, ignored);
  return result;
}
