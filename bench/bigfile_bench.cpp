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

// Every comparison is one paired benchmark (bench::RunPaired): the reader
// and its reference run in turns, in batches of a few milliseconds, 100
// rounds, so that one run gives a ratio a busy machine does not decide.
constexpr int kRounds = 100;

// ---- Opening: a bigfile of 100k entries against reading its header and
// every file-table block with plain pread calls.

void OpenReference(const std::string& path, std::vector<uint8_t>& buffer, benchmark::State& state) {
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

void BM_Open100k(benchmark::State& state) {
  const std::string& path = Files().manyPath;
  std::vector<uint8_t> buffer(kOpenEntries * 200 + 4096);
  bench::RunPaired(
      state, 1,
      [&](int) {
        BIG_S_P4* big = new BIG_S_P4;
        if (!big->b_Open(path.c_str(), 0, 0) || big->u32_GetKeyCount() != kOpenEntries) state.SkipWithError("open");
        big->Destroy();
        delete big;
      },
      [&](int) { OpenReference(path, buffer, state); });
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

// A plain entry (p_ReadFileTmpWPos into the thread's read buffer) against one
// pread of its stored bytes; an LZO1X entry against one pread of its stored
// bytes plus lzo1x_decompress_safe into a buffer. The reference's read length
// comes from the layout, as the reader's comes from the file table; the form
// and the sizes come from the bytes read, as a reader of the format must take
// them. Both walk the same entries in the same order, each reusing its buffer.
void BM_ReadEntry(benchmark::State& state) {
  const u32 size = static_cast<u32>(state.range(0)), lzo = static_cast<u32>(state.range(1));
  BIG_S_P4* big = Reader().big;
  const int fd = Reader().fd;
  struct Stored {
    i64_ position;
    u32 length;  // header and stored bytes
  };
  std::vector<Stored> entries;
  u32 largest = 0;
  for (u32 i = 0; i < kReadEntries; ++i) {
    Stored e;
    e.position = big->i64_KeySearchPos(ReadKey(size, lzo, i));
    BIG_tt_FileHeader_ header;
    ::pread(fd, &header, sizeof(header), e.position.Get());
    e.length = 32 + header.u32_StoredSize;
    largest = std::max(largest, e.length);
    entries.push_back(e);
  }
  std::vector<u8> stored(largest);
  std::vector<u8> out(kSizes[size] + 1);
  lzo_init();
  // Batches of about 5 ms.
  const int batch = size == 0 ? 3000 : size == 1 ? (lzo ? 40 : 500) : (lzo ? 3 : 60);
  u32 bytes = 0;
  bench::RunPaired(
      state, batch,
      [&](int i) {
        void* p = big->p_ReadFileTmpWPos(entries[(i * kStride) % kReadEntries].position, &bytes, 0, 0);
        if (!p) state.SkipWithError(BIG_pz_GetLastError());
        benchmark::DoNotOptimize(p);
      },
      [&](int i) {
        const Stored& e = entries[(i * kStride) % kReadEntries];
        if (::pread(fd, stored.data(), e.length, e.position.Get()) != static_cast<ssize_t>(e.length))
          state.SkipWithError("read");
        BIG_tt_FileHeader_ header;
        std::memcpy(&header, stored.data(), sizeof(header));
        if (header.u32_StoredSize < header.u32_RealSize) {
          lzo_uint length = header.u32_RealSize;
          if (length > out.size() || header.u32_StoredSize > e.length - 32 ||
              lzo1x_decompress_safe(stored.data() + 32, header.u32_StoredSize, out.data(), &length, nullptr) !=
                  LZO_E_OK)
            state.SkipWithError("lzo");
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(stored.data());
      });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * batch * 2 * kSizes[size]);
}

// A 16-byte entry of the bigfile of 100k entries, in an order that jumps
// across the whole file: the lookup of the entry's extent among 100k
// boundaries is part of every read. The reference reads its stored bytes.
constexpr u32 kManyStride = 7919;

void BM_ReadSmallOfMany(benchmark::State& state) {
  BIG_S_P4* big = new BIG_S_P4;
  if (!big->b_Open(Files().manyPath.c_str(), 0, 0)) std::abort();
  const int fd = ::open(Files().manyPath.c_str(), O_RDONLY);
  std::vector<i64_> positions;
  for (u32 i = 0; i < kOpenEntries; ++i) positions.push_back(big->i64_KeySearchPos(0x01000000 + i * 7));
  u8 stored[48];
  u32 bytes = 0;
  bench::RunPaired(
      state, 3000,
      [&](int i) {
        void* p = big->p_ReadFileTmpWPos(positions[(i * kManyStride) % kOpenEntries], &bytes, 0, 0);
        if (!p) state.SkipWithError(BIG_pz_GetLastError());
        benchmark::DoNotOptimize(p);
      },
      [&](int i) {
        if (::pread(fd, stored, sizeof(stored), positions[(i * kManyStride) % kOpenEntries].Get()) != sizeof(stored))
          state.SkipWithError("read");
        benchmark::DoNotOptimize(stored);
      });
  ::close(fd);
  big->Destroy();
  delete big;
}

void Register() {
  benchmark::RegisterBenchmark("BM_Open100k", BM_Open100k)->Unit(benchmark::kMillisecond)->Iterations(kRounds / 2);
  benchmark::RegisterBenchmark("BM_ReadSmallOfMany", BM_ReadSmallOfMany)->Unit(benchmark::kMillisecond)
      ->Iterations(kRounds);
  for (int lzo = 0; lzo < 2; ++lzo)
    for (int s = 0; s < 3; ++s)
      benchmark::RegisterBenchmark("BM_ReadEntry", BM_ReadEntry)
          ->Args({s, lzo})
          ->Unit(benchmark::kMillisecond)
          ->Iterations(kRounds);
}

}  // namespace

int main(int argc, char** argv) {
  MEM_gu32_PreArena = 0;
  if (!MEM_gpo_Main->b_Create(512u << 20)) return 1;
  Files();
  Register();
  std::vector<bench::Comparison> comparisons = {
      {"open 100k entries vs pread of its tables", "BM_Open100k/iterations:" + std::to_string(kRounds / 2), ""},
      {"read 16 B of 100k entries vs pread", "BM_ReadSmallOfMany/iterations:" + std::to_string(kRounds), ""}};
  const char* kinds[] = {"plain", "lzo"};
  const char* sizes[] = {"4 KiB", "64 KiB", "1 MiB"};
  for (int lzo = 0; lzo < 2; ++lzo) {
    for (int s = 0; s < 3; ++s) {
      comparisons.push_back({std::string("read ") + kinds[lzo] + " " + sizes[s] + " vs pread" +
                                 (lzo ? "+lzo1x_decompress_safe" : ""),
                             "BM_ReadEntry/" + std::to_string(s) + "/" + std::to_string(lzo) +
                                 "/iterations:" + std::to_string(kRounds),
                             ""});
    }
  }
  return bench::RunAndCompare(argc, argv, comparisons);
}
