// The bigfile reader against the physical limit of the same work, measured in
// the same run on files the writer makes at start (in the page cache):
// - opening a bigfile of 100k entries against reading its header and file
//   table with plain pread calls;
// - reading a plain entry (p_ReadFileTmpWPos into the thread's read buffer)
//   against one pread of its stored bytes;
// - reading an LZO1X entry against one pread of its stored bytes plus
//   lzo1x_decompress_safe into a buffer.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <lzo/lzo1x.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/bigfile/big_file.h"
#include "base/memory/memory_arena.h"
#include "bigfile/bigfile_writer.h"
#include "common/compare.h"

namespace {

constexpr u32 kOpenEntries = 100000;
const u32 kSizes[] = {4096, 65536, 1048576};
// Entries of each size and form, read in an order whose next entry always
// lies beyond the reader's read-ahead window (a stride of 5 entries through
// a prime count), so that every read goes to the system as the reference's
// do.
constexpr u32 kReadEntries = 31;
constexpr u32 kStride = 5;

u32 ReadKey(u32 size, u32 lzo, u32 i) { return 0x1000 * (size * 2 + lzo + 1) + i; }

struct Fixture {
  std::string folder;
  std::string manyPath;   // 100k small entries
  std::string readsPath;  // plain and LZO entries of each size
  ~Fixture() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
};

// Text-like data that LZO1X compresses by about 3 to 1.
std::vector<uint8_t> Data(size_t n, uint32_t seed) {
  static const char* kWords[] = {"mesh ", "texture ", "world ", "script ", "sound ", "light ", "actor "};
  std::mt19937 random(seed);
  std::vector<uint8_t> data;
  while (data.size() < n) {
    const char* w = kWords[random() % 7];
    for (const char* c = w; *c && data.size() < n; ++c) data.push_back(static_cast<uint8_t>(*c));
    if (data.size() < n) data.push_back(static_cast<uint8_t>(random()));
  }
  return data;
}

Fixture& Files() {
  static Fixture f;
  if (!f.folder.empty()) return f;
  std::string pattern = (std::filesystem::temp_directory_path() / "zem_bigbench_XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  f.folder = pattern;
  f.manyPath = f.folder + "/many.bf";
  f.readsPath = f.folder + "/reads.bf";
  bfw::Writer many;
  for (u32 i = 0; i < kOpenEntries; ++i) {
    bfw::Entry e;
    e.name = "entry" + std::to_string(i);
    e.key = 0x01000000 + i * 7;
    e.data.assign(16, static_cast<uint8_t>(i));
    many.Add(std::move(e));
  }
  many.layout().blockSlots = {40000, 40000, 20000};
  bfw::Writer reads;
  for (u32 s = 0; s < 3; ++s) {
    for (u32 lzo = 0; lzo < 2; ++lzo) {
      for (u32 i = 0; i < kReadEntries; ++i) {
        bfw::Entry e;
        e.name = "read";
        e.key = ReadKey(s, lzo, i);
        e.data = Data(kSizes[s], s * 131 + i);
        e.form = lzo ? bfw::Form::Lzo : bfw::Form::Plain;
        reads.Add(std::move(e));
      }
    }
  }
  std::string error;
  if (!many.Write(f.manyPath, &error) || !reads.Write(f.readsPath, &error)) {
    std::fprintf(stderr, "bigfile_bench: %s\n", error.c_str());
    std::abort();
  }
  return f;
}

// ---- Opening

void BM_Open100k(benchmark::State& state) {
  const std::string& path = Files().manyPath;
  for (auto _ : state) {
    BIG_S_P4* big = new BIG_S_P4;
    if (!big->b_Open(path.c_str(), 0, 0) || big->u32_GetKeyCount() != kOpenEntries) state.SkipWithError("open");
    big->Destroy();
    delete big;
  }
}

// The bytes an opening must read: the header and every file-table block.
void BM_OpenReference(benchmark::State& state) {
  const std::string& path = Files().manyPath;
  std::vector<uint8_t> buffer(kOpenEntries * 200 + 4096);
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    u8 header[5336];
    bool ok = ::pread(fd, header, sizeof(header), 0) == sizeof(header);
    u32 words[4];
    std::memcpy(words, header + 0x14, 8);
    u64 at = static_cast<u64>(words[0]) << 32 | words[1];
    for (u32 b = 0; b < 3 && ok; ++b) {
      u32 block[3];
      ok = ::pread(fd, block, 12, static_cast<off_t>(at)) == 12;
      const size_t bytes = static_cast<size_t>(block[0]) * 200;
      ok = ok && ::pread(fd, buffer.data(), bytes, static_cast<off_t>(at + 12)) == static_cast<ssize_t>(bytes);
      at = static_cast<u64>(block[1]) << 32 | block[2];
    }
    benchmark::DoNotOptimize(buffer.data());
    ::close(fd);
    if (!ok) state.SkipWithError("read");
  }
}

// ---- Reading entries

struct Reads {
  BIG_S_P4* big = nullptr;
  int fd = -1;
  Reads() {
    big = new BIG_S_P4;
    if (!big->b_Open(Files().readsPath.c_str(), 0, 0)) std::abort();
    fd = ::open(Files().readsPath.c_str(), O_RDONLY);
  }
};
Reads& Reader() {
  static Reads r;
  return r;
}

void BM_ReadEntry(benchmark::State& state) {
  const u32 size = static_cast<u32>(state.range(0)), lzo = static_cast<u32>(state.range(1));
  BIG_S_P4* big = Reader().big;
  std::vector<i64_> positions;
  for (u32 i = 0; i < kReadEntries; ++i) positions.push_back(big->i64_KeySearchPos(ReadKey(size, lzo, i)));
  u32 next = 0, bytes = 0;
  for (auto _ : state) {
    void* p = big->p_ReadFileTmpWPos(positions[next], &bytes, 0, 0);
    if (!p) state.SkipWithError(BIG_pz_GetLastError());
    benchmark::DoNotOptimize(p);
    next = (next + kStride) % kReadEntries;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSizes[size]);
}

// A 16-byte entry of the bigfile of 100k entries, in an order that jumps
// across the whole file: the lookup of the entry's extent among 100k
// boundaries is part of every read.
constexpr u32 kManyStride = 7919;

struct ManyReads {
  BIG_S_P4* big = nullptr;
  int fd = -1;
  std::vector<i64_> positions;
  ManyReads() {
    big = new BIG_S_P4;
    if (!big->b_Open(Files().manyPath.c_str(), 0, 0)) std::abort();
    fd = ::open(Files().manyPath.c_str(), O_RDONLY);
    for (u32 i = 0; i < kOpenEntries; ++i) positions.push_back(big->i64_KeySearchPos(0x01000000 + i * 7));
  }
};
ManyReads& ManyReader() {
  static ManyReads r;
  return r;
}

void BM_ReadSmallOfMany(benchmark::State& state) {
  ManyReads& r = ManyReader();
  u32 next = 0, bytes = 0;
  for (auto _ : state) {
    void* p = r.big->p_ReadFileTmpWPos(r.positions[next], &bytes, 0, 0);
    if (!p) state.SkipWithError(BIG_pz_GetLastError());
    benchmark::DoNotOptimize(p);
    next = (next + kManyStride) % kOpenEntries;
  }
}

void BM_ReadSmallOfManyReference(benchmark::State& state) {
  ManyReads& r = ManyReader();
  u8 stored[48];
  u32 next = 0;
  for (auto _ : state) {
    if (::pread(r.fd, stored, sizeof(stored), r.positions[next].Get()) != sizeof(stored)) state.SkipWithError("read");
    benchmark::DoNotOptimize(stored);
    next = (next + kManyStride) % kOpenEntries;
  }
}

// One pread of header and stored data, then the expansion when the header
// just read says the data is compressed. The read's length comes from the
// layout, as the reader's comes from the file table; the form and the sizes
// come from the bytes read, as a reader of the format must take them.
void BM_ReadEntryReference(benchmark::State& state) {
  const u32 size = static_cast<u32>(state.range(0)), lzo = static_cast<u32>(state.range(1));
  const int fd = Reader().fd;
  struct Stored {
    i64 position;
    BIG_tt_FileHeader_ header;
  };
  std::vector<Stored> entries;
  u32 largest = 0;
  for (u32 i = 0; i < kReadEntries; ++i) {
    Stored e;
    e.position = Reader().big->i64_KeySearchPos(ReadKey(size, lzo, i)).Get();
    ::pread(fd, &e.header, sizeof(e.header), e.position);
    largest = std::max(largest, e.header.u32_StoredSize);
    entries.push_back(e);
  }
  std::vector<u8> stored(32 + largest);
  std::vector<u8> out(kSizes[size] + 1);
  lzo_init();
  u32 next = 0;
  for (auto _ : state) {
    const Stored& e = entries[next];
    const size_t n = 32 + e.header.u32_StoredSize;
    if (::pread(fd, stored.data(), n, e.position) != static_cast<ssize_t>(n)) state.SkipWithError("read");
    BIG_tt_FileHeader_ header;
    std::memcpy(&header, stored.data(), sizeof(header));
    if (header.u32_StoredSize < header.u32_RealSize) {
      lzo_uint length = header.u32_RealSize;
      if (length > out.size() || header.u32_StoredSize > n - 32 ||
          lzo1x_decompress_safe(stored.data() + 32, header.u32_StoredSize, out.data(), &length, nullptr) != LZO_E_OK)
        state.SkipWithError("lzo");
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(stored.data());
    next = (next + kStride) % kReadEntries;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSizes[size]);
}

// Each measurement runs right after its reference, repeated: the comparison
// takes the fastest repetition of each, so that a burst of other work on the
// machine does not decide it.
constexpr int kRepetitions = 5;

void Register() {
  benchmark::RegisterBenchmark("BM_OpenReference", BM_OpenReference)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(kRepetitions);
  benchmark::RegisterBenchmark("BM_Open100k", BM_Open100k)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
  benchmark::RegisterBenchmark("BM_ReadSmallOfManyReference", BM_ReadSmallOfManyReference)
      ->Repetitions(kRepetitions);
  benchmark::RegisterBenchmark("BM_ReadSmallOfMany", BM_ReadSmallOfMany)->Repetitions(kRepetitions);
  for (int lzo = 0; lzo < 2; ++lzo) {
    for (int s = 0; s < 3; ++s) {
      benchmark::RegisterBenchmark("BM_ReadEntryReference", BM_ReadEntryReference)
          ->Args({s, lzo})
          ->Repetitions(kRepetitions);
      benchmark::RegisterBenchmark("BM_ReadEntry", BM_ReadEntry)->Args({s, lzo})->Repetitions(kRepetitions);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  MEM_gu32_PreArena = 0;
  if (!MEM_gpo_Main->b_Create(512u << 20)) return 1;
  Files();
  Register();
  std::vector<bench::Comparison> comparisons = {
      {"open 100k entries vs pread of its tables", "BM_Open100k", "BM_OpenReference"},
      {"read 16 B of 100k entries vs pread", "BM_ReadSmallOfMany", "BM_ReadSmallOfManyReference"}};
  const char* kinds[] = {"plain", "lzo"};
  const char* sizes[] = {"4 KiB", "64 KiB", "1 MiB"};
  for (int lzo = 0; lzo < 2; ++lzo) {
    for (int s = 0; s < 3; ++s) {
      const std::string args = "/" + std::to_string(s) + "/" + std::to_string(lzo);
      comparisons.push_back({std::string("read ") + kinds[lzo] + " " + sizes[s] + " vs pread" +
                                 (lzo ? "+lzo1x_decompress_safe" : ""),
                             "BM_ReadEntry" + args, "BM_ReadEntryReference" + args});
    }
  }
  return bench::RunAndCompare(argc, argv, comparisons);
}
