// Damaged bigfiles: every corrupt variant the writer makes is refused with a
// clear error, without a read or write outside a buffer (the check build runs
// under the address and undefined-behaviour sanitizers), and the sound
// entries of a file with one damaged entry still read.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "base/bigfile/big_config.h"
#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "big_test_support.h"
#include "fuzz/bigfile_fuzz_driver.h"

using namespace bigtest;

namespace {

constexpr uint32_t kSoundKey = 0x50;
constexpr uint32_t kDamagedKey = 0x51;

// A small bigfile of sound entries of every form plus one entry of `form`
// with the fault, or with the whole file damaged.
bfw::Writer DamagedWriter(bfw::Form form, bfw::EntryFault entryFault, bfw::FileFault fileFault) {
  bfw::Writer writer;
  writer.AddConfig("config", 0xC0, "BIG_ShadowList = tga\n");
  writer.Add(MakeEntry("sound", kSoundKey, Compressible(5000, 1), bfw::Form::Lzo));
  writer.Add(MakeEntry("plain", 0x52, Noise(300, 2)));
  writer.Add(MakeEntry("chunked", 0x53, Compressible(BIG_kChunkSize + 50, 3), bfw::Form::Chunked));
  bfw::Entry damaged = form == bfw::Form::Link ? MakeLink("damaged", kDamagedKey, Compressible(4000, 4), "tga")
                                               : MakeEntry("damaged", kDamagedKey, Compressible(4000, 4), form);
  damaged.refs = {{1, 2, 3}};
  damaged.fault = entryFault;
  writer.Add(damaged);
  writer.layout().blockSlots = {2, 3};
  writer.layout().fault = fileFault;
  return writer;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(BigfileCorrupt, DamagedFilesAreRefusedAtOpening) {
  struct Case {
    bfw::FileFault fault;
    const char* error;
  };
  const Case cases[] = {
      {bfw::FileFault::WrongMagic, "not a bigfile"},
      {bfw::FileFault::TruncatedHeader, "shorter than a bigfile header"},
      {bfw::FileFault::FatPastEnd, "runs past the end of the file"},
      {bfw::FileFault::BlockCycle, "form a loop"},
      {bfw::FileFault::CapacityBelowSlots, "more entries than the capacity"},
      {bfw::FileFault::HugeCapacity, "capacity larger than the file"},
      {bfw::FileFault::HugeBlockCount, "more file-table blocks than the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    TempFolder folder;
    WriteOrFail(DamagedWriter(bfw::Form::Plain, bfw::EntryFault::None, c.fault), folder.File("bad.bf"));
    const u32 instances = BIG::u32_GetInstanceCount();
    OpenBig big(folder.File("bad.bf"));
    EXPECT_FALSE(big.Opened());
    EXPECT_TRUE(Contains(BIG_pz_GetLastError(), c.error)) << BIG_pz_GetLastError();
    EXPECT_EQ(big->u32_GetKeyCount(), 0u);
    EXPECT_EQ(BIG::u32_GetInstanceCount(), instances);
  }
  OpenBig missing("/nonexistent/folder/none.bf");
  EXPECT_FALSE(missing.Opened());
  EXPECT_TRUE(Contains(BIG_pz_GetLastError(), "cannot open the file"));
}

TEST(BigfileCorrupt, DamagedEntriesAreRefusedAndTheOthersStillRead) {
  struct Case {
    bfw::Form form;
    bfw::EntryFault fault;
    const char* error;
    bool dataReadable;  // the damage lies in the reference table only
    bool refsReadable;  // the damage lies in the data only
  };
  const Case cases[] = {
      {bfw::Form::Lzo, bfw::EntryFault::LzoWrongLength, "LZO1X block expands to", false, true},
      {bfw::Form::Lzo, bfw::EntryFault::LzoTruncated, "LZO1X block is corrupt", false, true},
      {bfw::Form::Chunked, bfw::EntryFault::ChunkCountTooLarge, "chunk count", false, true},
      {bfw::Form::Chunked, bfw::EntryFault::ChunkSizePastData, "runs past the stored data", false, true},
      {bfw::Form::Link, bfw::EntryFault::LinkPathTooLong, "uncompressed link path", false, false},
      {bfw::Form::Link, bfw::EntryFault::LinkedSizeMismatch, "its link says", false, true},
      {bfw::Form::Plain, bfw::EntryFault::RefSizeNotMultiple, "12-byte records", true, false},
      {bfw::Form::Plain, bfw::EntryFault::RealSizeHuge, "too large", false, true},
      {bfw::Form::Plain, bfw::EntryFault::PlainLargerThanReal, "does not fit its real size", false, true},
      {bfw::Form::Plain, bfw::EntryFault::PositionPastEnd, "no stored file header", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    GlobalStateGuard guard;
    TempFolder folder;
    WriteOrFail(DamagedWriter(c.form, c.fault, bfw::FileFault::None), folder.File("bad.bf"));
    OpenBig big(folder.File("bad.bf"));
    ASSERT_TRUE(big.Opened()) << BIG_pz_GetLastError();
    ASSERT_EQ(CFG_Load(big.get(), 0xC0), 1u);

    bool ok = false;
    const std::vector<uint8_t> data = big.Read(kDamagedKey, &ok);
    EXPECT_EQ(ok, c.dataReadable);
    if (ok) {
      EXPECT_EQ(data, Compressible(4000, 4));
    }
    u32 count = 0;
    const bool refs = big->pt_RefsReadFileTmpWPos(big->i64_KeySearchPos(kDamagedKey), &count, 0) != nullptr;
    EXPECT_EQ(refs, c.refsReadable) << BIG_pz_GetLastError();
    EXPECT_TRUE(Contains(BIG_pz_GetLastError(), c.error)) << BIG_pz_GetLastError();
    if (!c.dataReadable) {
      u32 size = 0;
      EXPECT_EQ(big->p_ReadFileTmpWPos(big->i64_KeySearchPos(kDamagedKey), &size, 1, 1), nullptr);
    }

    EXPECT_EQ(big.Read(kSoundKey), Compressible(5000, 1));
    EXPECT_EQ(big.Read(0x53), Compressible(BIG_kChunkSize + 50, 3));
  }
}

TEST(BigfileCorrupt, ChunkTablesAreCheckedAgainstTheStoredAndRealSizes) {
  // u32 count, count sizes, chunks; a raw chunk takes what is left (at most a
  // whole chunk) and must fit its output.
  struct Case {
    const char* name;
    std::vector<u32> words;  // count and sizes
    u32 payload;             // bytes of chunk data after the table
    u32 real;
    u32 result;
  };
  const Case cases[] = {
      {"no count", {}, 0, 0, 0},
      {"empty", {0}, 0, 0, 1},
      {"one raw chunk", {1, 0}, 10, 10, 1},
      {"raw chunk longer than its output", {1, 0}, 11, 10, 0},
      {"raw chunk shorter than the output", {1, 0}, 9, 10, 0},
      {"count above the output's chunks", {2, 0, 0}, 10, 10, 0},
      {"table past the stored data", {3, 0}, 0, BIG_kChunkSize * 3, 0},
      {"chunk size past the stored data", {1, 50}, 10, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> source(c.words.size() * 4 + c.payload, 'r');
    if (!c.words.empty()) std::memcpy(source.data(), c.words.data(), c.words.size() * 4);
    std::vector<u8> destination(c.real + 1, 0xCC);
    u32 total = 0;
    EXPECT_EQ(LOA_UncompressChunks(c.real, source.data(), static_cast<u32>(source.size()), destination.data(), &total),
              c.result);
    EXPECT_EQ(destination[c.real], 0xCC);  // nothing past the output
  }
}

TEST(BigfileCorrupt, MutatedBigfilesNeverFaultTheReader) {
  // The fuzz driver's seeds (a main bigfile and its shadow bigfile each),
  // then many random mutations of them, each run through every reading path
  // (tools/fuzz drives the same code under libFuzzer). A fixed seed keeps
  // runs reproducible.
  GlobalStateGuard guard;
  TempFolder folder;
  const std::vector<std::vector<u8>> seeds = bfz::SeedInputs(folder.Path());
  ASSERT_EQ(seeds.size(), 3u);
  for (const std::vector<u8>& seed : seeds) EXPECT_EQ(bfz::ExerciseInput(seed.data(), seed.size(), folder.Path()), bfz::kSeedReads);

  std::mt19937 random(20240607);
  const u32 interesting[] = {0, 1, 4, 12, 0x3FFFC, 0x3FFFD, 1023, 1024, 0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE};
  u32 readable = 0;
  for (int round = 0; round < 4000; ++round) {
    std::vector<u8> bytes = seeds[random() % seeds.size()];
    u32 mainSize;
    std::memcpy(&mainSize, bytes.data(), 4);
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits && bytes.size() > 4; ++e) {
      // Most edits land on the main bigfile's structures (the header's
      // fields, the stored files just after it and the file table at its
      // end), some on the shadow bigfile behind it.
      const size_t mainEnd = 4 + std::min<size_t>(mainSize, bytes.size() - 4);
      size_t at;
      switch (random() % 4) {
        case 0: at = 4 + random() % 0x48; break;
        case 1: at = 4 + BIG_kHeaderSize + random() % 256; break;
        case 2: at = mainEnd - 1 - random() % std::min<size_t>(mainEnd - 4, 1200); break;
        default: at = mainEnd + random() % 0x60; break;
      }
      at = std::min(at, bytes.size() - 1);
      switch (random() % 4) {
        case 0: bytes[at] ^= static_cast<u8>(1u << (random() % 8)); break;
        case 1: bytes[at] = static_cast<u8>(random()); break;
        case 2:
          if (at + 4 <= bytes.size()) {
            const u32 v = interesting[random() % (sizeof(interesting) / 4)];
            std::memcpy(&bytes[std::max<size_t>(4, at & ~size_t{3})], &v, 4);
          }
          break;
        default: bytes.resize(std::max<size_t>(at, 4)); break;
      }
    }
    readable += bfz::ExerciseInput(bytes.data(), bytes.size(), folder.Path()) > 0;
  }
  EXPECT_GT(readable, 0u);  // the mutations reach the reading paths, not only the opening checks
}
