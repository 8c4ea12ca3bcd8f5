// Bigfile reader: every data form written by the writer reads back byte-exact,
// directly and through links into shadow bigfiles; file-table layouts;
// positions past 4 GiB; references; temporary reads and the read limit.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "base/bigfile/big_config.h"
#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "big_test_support.h"

using namespace bigtest;

namespace {

// One row describes an entry both for the writer and for the checks after reading. The fields with
// defaults let a row for a direct form stop after its data; linkedForm, extension and branch are
// used for links alone.
struct FormCase {
  const char* name;
  uint32_t key;
  bfw::Form form;
  std::vector<uint8_t> data;
  bfw::ChunkRaw chunkRaw = bfw::ChunkRaw::Auto;
  bfw::Form linkedForm = bfw::Form::Plain;
  const char* extension = "";
  const char* branch = "$hd$";
};

// The list is built anew on each call, once to write the fixture and once to check it, so the
// generators must give the same bytes for the same size and seed. The chunked rows cover data that
// ends on a chunk boundary, data that runs past one, raw chunks and no data.
std::vector<FormCase> FormCases() {
  const uint32_t chunk = BIG_kChunkSize;
  return {
      {"plain", 0x10, bfw::Form::Plain, Noise(1000, 1)},
      {"plain empty", 0x11, bfw::Form::Plain, {}},
      {"lzo", 0x12, bfw::Form::Lzo, Compressible(50000, 2)},
      {"lzo that does not shrink", 0x13, bfw::Form::Lzo, Noise(3000, 3)},
      {"chunked", 0x14, bfw::Form::Chunked, Compressible(2 * chunk + 12345, 4)},
      {"chunked, exact chunks", 0x15, bfw::Form::Chunked, Compressible(2 * chunk, 5)},
      {"chunked, last raw", 0x16, bfw::Form::Chunked, Compressible(2 * chunk + 777, 6), bfw::ChunkRaw::LastRaw},
      {"chunked, all raw", 0x17, bfw::Form::Chunked, Noise(chunk + 99, 7), bfw::ChunkRaw::AllRaw},
      {"chunked, empty", 0x18, bfw::Form::Chunked, {}},
      {"link to plain", 0x12345678, bfw::Form::Link, Noise(4000, 8), bfw::ChunkRaw::Auto, bfw::Form::Plain, "tga"},
      {"link to lzo", 0x19, bfw::Form::Link, Compressible(70000, 9), bfw::ChunkRaw::Auto, bfw::Form::Lzo, "tga"},
      {"link to chunked", 0x1A, bfw::Form::Link, Compressible(chunk + 5000, 10), bfw::ChunkRaw::LastRaw,
       bfw::Form::Chunked, "tga"},
      {"link into a branch", 0x1B, bfw::Form::Link, Compressible(9000, 11), bfw::ChunkRaw::Auto, bfw::Form::Lzo,
       "wav", "high"},
  };
}

constexpr uint32_t kConfigKey = 0xC0;
// The tga shadow has no branches, while wav has two with "high" current. The branch case stores
// its data under "high", so it reads back only if the reader follows the current branch.
const char* kConfig =
    "BIG_ShadowList = tga;wav\n"
    "BIG_ShadowBranchList[wav] = low;high\n"
    "BIG_ShadowBranchCurr[wav] = high\n";

bfw::Writer FormsWriter() {
  bfw::Writer writer;
  writer.AddConfig("config", kConfigKey, kConfig);
  for (const FormCase& c : FormCases()) {
    bfw::Entry e = c.form == bfw::Form::Link ? MakeLink(c.name, c.key, c.data, c.extension, c.linkedForm, c.branch)
                                            : MakeEntry(c.name, c.key, c.data, c.form);
    e.chunkRaw = c.chunkRaw;
    // The records are derived from the key, so landing on another entry's table shows up as wrong
    // keys. For key 0x10 they are {0x11, 7, 3} and {0x12, 8, 4}.
    e.refs = {{c.key + 1, 7, 3}, {c.key + 2, 8, 4}};
    // EXPECT is needed here because gtest's ASSERT macros return without a value, which a function
    // returning a writer cannot do.
    EXPECT_TRUE(writer.Add(std::move(e)));
  }
  return writer;
}

// The listing proves the fixture holds the form the case names.
void ExpectStoredForm(const std::string& path, const FormCase& c) {
  const bfw::ListedEntry l = Listed(path, c.key);
  const uint32_t real = static_cast<uint32_t>(c.data.size());
  EXPECT_EQ(l.realSize, real) << c.name;
  switch (c.form) {
    case bfw::Form::Plain: EXPECT_EQ(l.storedSize, real) << c.name; break;
    case bfw::Form::Lzo:
      // Two rows ask for LZO. The compressible one must be stored smaller than its real size; the
      // 3000 bytes of noise do not shrink and must be stored at exactly that size.
      if (std::string(c.name) == "lzo") {
        EXPECT_LT(l.storedSize, real) << c.name;
      } else {
        EXPECT_EQ(l.storedSize, real) << c.name;
      }
      break;
    // The flags are compared as a whole, so an additional flag on the entry would fail as well.
    case bfw::Form::Chunked: EXPECT_EQ(l.flags, BIG_kFlagChunked) << c.name; break;
    case bfw::Form::Link: EXPECT_EQ(l.flags, BIG_kFlagLink) << c.name; break;
  }
}

}  // namespace

TEST(BigfileRead, EveryFormReadsBackByteExactDirectlyAndThroughLinks) {
  GlobalStateGuard guard;
  TempFolder folder;
  const std::string path = folder.File("data.bf");
  WriteOrFail(FormsWriter(), path);
  // Writing the main bigfile also writes its shadow bigfiles beside it, named after the main file,
  // the branch and the extension; "$hd$" fills the branch part when a link names none.
  EXPECT_TRUE(std::filesystem::exists(folder.File("data.$hd$.tga.bf")));
  EXPECT_TRUE(std::filesystem::exists(folder.File("data.high.wav.bf")));

  OpenBig big(path);
  ASSERT_TRUE(big.Opened()) << BIG_pz_GetLastError();
  ASSERT_EQ(big->GetHeader().h_CfgKey, kConfigKey);
  // The list of shadow bigfiles comes from the configuration, so it is loaded before any link is
  // read.
  ASSERT_EQ(CFG_Load(big.get(), kConfigKey), 1u);

  for (const FormCase& c : FormCases()) {
    SCOPED_TRACE(c.name);
    ExpectStoredForm(path, c);
    bool ok = false;
    EXPECT_EQ(big.Read(c.key, &ok), c.data) << BIG_pz_GetLastError();
    // An empty entry reads as an empty vector, so the flag is what tells a successful read of
    // nothing from a failure.
    EXPECT_TRUE(ok);

    // A persistent copy from the arena, terminated by a zero byte.
    u32 size = 0;
    auto* copy = static_cast<uint8_t*>(big->p_ReadFileTmpWPos(big->i64_KeySearchPos(c.key), &size, 1, 0));
    ASSERT_NE(copy, nullptr) << BIG_pz_GetLastError();
    EXPECT_EQ(size, c.data.size());
    EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), copy));
    // The size leaves out the terminator, so this index lies one past the data. For the empty rows
    // the pointer must still be non-null and its first byte zero.
    EXPECT_EQ(copy[size], 0);
    // The persistent copy belongs to the caller and goes back to the main arena.
    MEM_gpo_Main->Free(copy);

    // The reference table lies behind the data: skipping the data, whatever
    // its form, lands on it (through a link: on the shadow entry's table).
    u32 count = 0;
    const BIG_tt_Ref_* refs = big->pt_RefsReadFileTmpWPos(big->i64_KeySearchPos(c.key), &count, 0);
    ASSERT_NE(refs, nullptr) << BIG_pz_GetLastError();
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(refs[0].h_Key, c.key + 1);
    // Checking the second record as well proves the spacing between records, not just where the
    // table starts.
    EXPECT_EQ(refs[1].u32_Flags, 8u);
    EXPECT_EQ(refs[1].u32_Kind, 4u);
  }
  // Four links need only two shadow bigfiles: three of them share tga and one uses wav.
  EXPECT_EQ(big->u32_GetShadowCount(), 2u);
}

TEST(BigfileRead, PositionsPastFourGiBInASparseFile) {
  TempFolder folder;
  const std::string path = folder.File("far.bf");
  bfw::Writer writer;
  const std::vector<uint8_t> plain = Noise(5000, 20);
  const std::vector<uint8_t> packed = Compressible(80000, 21);
  const std::vector<uint8_t> chunked = Compressible(BIG_kChunkSize + 4000, 22);
  writer.Add(MakeEntry("plain", 1, plain));
  writer.Add(MakeEntry("lzo", 2, packed, bfw::Form::Lzo));
  writer.Add(MakeEntry("chunked", 3, chunked, bfw::Form::Chunked));
  // The data starts at 2^32 + 16, so a reader that dropped the high word would look at byte 16,
  // near the start of the file, and fail the comparisons below.
  writer.layout().dataBase = (1ull << 32) + 16;
  // Three entries in blocks of two and one also make the step from one block to the next cross a
  // position that needs the high word.
  writer.layout().blockSlots = {2, 1};  // the file-table blocks lie past 4 GiB too
  std::string error;
  // A file of more than 4 GiB is practical only where holes take no space, so a failed write skips
  // the test instead of failing it.
  if (!writer.Write(path, &error)) GTEST_SKIP() << "no sparse file here: " << error;

  OpenBig big(path);
  ASSERT_TRUE(big.Opened()) << BIG_pz_GetLastError();
  const i64_ first = big->i64_KeySearchPos(1);
  EXPECT_EQ(first.u32_High, 1u);  // high word 1, low word 16: byte 2^32 + 16
  EXPECT_EQ(first.u32_Low, 16u);
  EXPECT_EQ(big.Read(1), plain);
  EXPECT_EQ(big.Read(2), packed);
  EXPECT_EQ(big.Read(3), chunked);
}

TEST(BigfileRead, FileTableLayouts) {
  // blockSlots gives the capacity of each table block, emptySlots the slots left without an entry,
  // and entryCount the count put in the file, where the rows with -1 expect all their entries to
  // be indexed. indexedKeys is in ascending order, as the reader lists keys.
  struct Case {
    const char* name;
    std::vector<uint32_t> blockSlots;
    std::vector<uint32_t> emptySlots;
    int64_t entryCount;
    uint32_t entries;
    std::vector<uint32_t> indexedKeys;  // keys are 100 + entry number
  };
  // With 6 slots of which 1 and 3 are empty, four entries fill slots 0, 2, 4 and 5. A count of 5
  // over blocks of 3, 4 and 3 takes three entries from the first block and two from the second,
  // hence keys 100 to 104. A count of 0 indexes nothing although three entries are stored.
  const Case cases[] = {
      {"one block", {}, {}, -1, 3, {100, 101, 102}},
      {"entry count 0", {}, {}, 0, 3, {}},
      {"empty slots are not indexed", {6}, {1, 3}, -1, 4, {100, 101, 102, 103}},
      {"capacity above the entries", {10}, {}, -1, 2, {100, 101}},
      // Entry count 5 in blocks of 3, 4 and 3: block 1 is read partly, and
      // block 2's slots (7 onward) are never counted.
      {"partial block", {3, 4, 3}, {}, 5, 10, {100, 101, 102, 103, 104}},
      {"empty slot in a later block", {2, 2, 2}, {2}, -1, 5, {100, 101, 102, 103, 104}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    bfw::Writer writer;
    for (uint32_t i = 0; i < c.entries; ++i)
      writer.Add(MakeEntry("e" + std::to_string(i), 100 + i, Noise(10 + i, i)));
    writer.layout().blockSlots = c.blockSlots;
    writer.layout().emptySlots = c.emptySlots;
    writer.layout().entryCount = c.entryCount;
    writer.layout().secondBlockCount = 2;
    WriteOrFail(writer, folder.File("t.bf"));
    OpenBig big(folder.File("t.bf"));
    ASSERT_TRUE(big.Opened()) << BIG_pz_GetLastError();
    // This must stop the test on a mismatch, because the loop below uses the reader's count to
    // index the expected keys.
    ASSERT_EQ(big->u32_GetKeyCount(), c.indexedKeys.size());
    for (uint32_t i = 0; i < big->u32_GetKeyCount(); ++i) EXPECT_EQ(big->h_GetKeyAt(i), c.indexedKeys[i]);
    // Size and seed are worked back from the key: key 102 is entry 2, written as 12 bytes of noise
    // with seed 2.
    for (uint32_t key : c.indexedKeys) EXPECT_EQ(big.Read(key), Noise(10 + key - 100, key - 100));
    // An absent key gives a position with both words all ones, and reading from that position
    // returns null.
    const i64_ absent = big->i64_KeySearchPos(0xABCDEF);
    EXPECT_EQ(absent.u32_High, 0xFFFFFFFFu);
    EXPECT_EQ(absent.u32_Low, 0xFFFFFFFFu);
    EXPECT_EQ(big->p_ReadFileTmpWPos(absent, nullptr, 0, 0), nullptr);
  }
}

// Reads take each stored file whole in one go when they can: the table order
// of keys and positions, gaps between stored files and files larger than one
// such read must not change what is read.
TEST(BigfileRead, TableOrderGapsAndLargeFilesReadBackExact) {
  GlobalStateGuard guard;
  TempFolder folder;
  const std::string path = folder.File("t.bf");
  // A key of 0 marks a row that can no longer be read, and the reading loop skips it.
  struct Stored {
    uint32_t key;
    std::vector<uint8_t> data;
    bfw::Form form;
    bfw::ChunkRaw raw = bfw::ChunkRaw::Auto;
  };
  // Keys fall in the table, stored files lie backwards with gaps between
  // them; the last two are larger than one read takes.
  std::vector<Stored> stored = {
      {40, Noise(3000, 1), bfw::Form::Plain},
      {10, Compressible(9000, 2), bfw::Form::Lzo},
      {30, Noise(1, 3), bfw::Form::Plain},
      {20, Compressible(70000, 4), bfw::Form::Lzo},
      {0x100, Noise((5u << 20) / 2, 5), bfw::Form::Plain},
      {0x50, Noise(9 * BIG_kChunkSize, 6), bfw::Form::Chunked, bfw::ChunkRaw::AllRaw},
  };
  bfw::Writer writer;
  uint64_t at = 40u << 20;
  for (const Stored& s : stored) {
    bfw::Entry e = MakeEntry("e", s.key, s.data, s.form);
    e.chunkRaw = s.raw;
    e.refs = {{s.key + 1, 0, 1}};
    // Positions run down from 40 MiB, each at least 1000 bytes plus the data size below the last.
    // That leaves room for the 32-byte header and the single 12-byte reference behind the data.
    // The first file lands at 41943040 - 4000 = 41939040, as 40 MiB is a multiple of 4096; later
    // gaps vary with the remainder.
    at -= s.data.size() + 1000 + (at % 4096);
    e.position = at;
    writer.Add(std::move(e));
  }
  WriteOrFail(writer, path);

  // Of two slots of key 30 the later one in the table wins: the first slot's
  // key 40 becomes 30.
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    uint32_t fatHigh = 0, fatLow = 0;
    // The header holds the table's position as two words, the high one first, so the reads must
    // stay in this order before the words are joined.
    f.seekg(0x14);
    f.read(reinterpret_cast<char*>(&fatHigh), 4);
    f.read(reinterpret_cast<char*>(&fatLow), 4);
    const uint32_t key = 30;
    f.seekp(static_cast<std::streamoff>((uint64_t{fatHigh} << 32 | fatLow) + BIG_kBlockHeaderSize + 100));
    f.write(reinterpret_cast<const char*>(&key), 4);
  }
  // Two slots now carry key 30. The one written third wins, so key 30 must give its single byte
  // and not the 3000 bytes of the first slot.
  stored[0].key = 0;  // gone

  OpenBig big(path);
  ASSERT_TRUE(big.Opened()) << BIG_pz_GetLastError();
  // Six slots give five keys because of the duplicate, and they come out sorted although the table
  // holds them in another order.
  const std::vector<uint32_t> keys = {10, 20, 30, 0x50, 0x100};
  ASSERT_EQ(big->u32_GetKeyCount(), keys.size());
  for (uint32_t i = 0; i < keys.size(); ++i) EXPECT_EQ(big->h_GetKeyAt(i), keys[i]);
  for (int limited = 0; limited < 2; ++limited) {
    LOA_gu32_MaxBytesRead = limited ? 2000 : 0xFFFFFFFFu;
    for (const Stored& s : stored) {
      if (!s.key) continue;
      SCOPED_TRACE(testing::Message() << "key " << s.key << (limited ? " limited" : ""));
      // The limit caps what is delivered but never pads: key 10 gives 2000 of its 9000 bytes,
      // while key 30 still gives its one byte.
      const size_t n = limited ? std::min<size_t>(2000, s.data.size()) : s.data.size();
      u32 size = 0;
      const auto* p = static_cast<const u8*>(big->p_ReadFileTmpWPos(big->i64_KeySearchPos(s.key), &size, 0, 0));
      ASSERT_NE(p, nullptr) << BIG_pz_GetLastError();
      ASSERT_EQ(size, n);
      EXPECT_TRUE(std::equal(p, p + n, s.data.begin()));
      EXPECT_EQ(p[n], 0);
      // The reference table behind it reads after a temporary read.
      u32 count = 0;
      // The table must be found even after a shortened read, so its place has to follow from the
      // stored size and not from the bytes delivered.
      const BIG_tt_Ref_* refs = big->pt_RefsReadFileTmpWPos(big->i64_KeySearchPos(s.key), &count, 0);
      ASSERT_NE(refs, nullptr) << BIG_pz_GetLastError();
      ASSERT_EQ(count, 1u);
      EXPECT_EQ(refs[0].h_Key, s.key + 1);
    }
  }
}

TEST(BigfileRead, ProductFlagFromFileNameAndExtension) {
  TempFolder folder;
  bfw::Writer writer;
  writer.Add(MakeEntry("a", 1, {1, 2, 3}));
  // The flag needs a name that starts with "qtz" and the extension "bf", both in any case.
  // "gameQTZ.bf" fails on the first condition and "QTZgame.bfx" on the second.
  struct Case {
    const char* file;
    bool backslash;  // the file layer takes '\' as a separator too
    u32 flag;
  };
  // The file name follows the last separator of either kind.
  const Case cases[] = {
      {"qTz_game.Bf", true, 1}, {"QTZ.BF", true, 1},       {"QTZgame.bfx", true, 0}, {"game.bf", true, 0},
      {"QTZgame.bf", false, 1}, {"qtzX.bf", false, 1},     {"gameQTZ.bf", false, 0}, {"QTZgame.bfx", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WriteOrFail(writer, folder.File(c.file));
    // The file was written under an ordinary path; opening it through a backslash checks that the
    // name is split at that separator as well, or the prefix would not be at its start.
    OpenBig big(folder.Path() + (c.backslash ? "\\" : "/") + c.file);
    ASSERT_TRUE(big.Opened()) << BIG_pz_GetLastError();
    // The masked flags are compared with 0 or 1 directly, which relies on the product flag being
    // the lowest bit.
    EXPECT_EQ(big->u32_GetFlags() & BIG::kFlagProduct, c.flag);
  }
}

TEST(BigfileRead, ReferenceTablesWithAndWithoutRecords) {
  TempFolder folder;
  bfw::Writer writer;
  bfw::Entry none = MakeEntry("none", 1, Compressible(3000, 1), bfw::Form::Lzo);
  bfw::Entry some = MakeEntry("some", 2, Noise(100, 2));
  for (uint32_t i = 0; i < 50; ++i) some.refs.push_back({1000 + i, i, i % 6});
  bfw::Entry packed = MakeEntry("packed", 3, Compressible(3000, 3), bfw::Form::Lzo);
  packed.refs = some.refs;
  writer.Add(none);
  writer.Add(some);
  writer.Add(packed);
  WriteOrFail(writer, folder.File("r.bf"));
  OpenBig big(folder.File("r.bf"));
  ASSERT_TRUE(big.Opened());

  u32 count = 99;
  // An entry without references still gives a non-null pointer, to at least one zeroed 12-byte
  // record, so null is left to mean failure. The count starts at 99 to show that it is really set
  // to 0.
  const BIG_tt_Ref_* refs = big->pt_RefsReadFileTmpWPos(big->i64_KeySearchPos(1), &count, 0);
  ASSERT_NE(refs, nullptr);
  EXPECT_EQ(count, 0u);
  const u8 zeros[12] = {};
  EXPECT_EQ(std::memcmp(refs, zeros, sizeof(zeros)), 0);

  // A last argument of 1 gives a block the caller owns and must free; with 0, as above, there is
  // nothing to free.
  BIG_tt_Ref_* owned = big->pt_RefsReadFileTmpWPos(big->i64_KeySearchPos(2), &count, 1);
  ASSERT_NE(owned, nullptr);
  ASSERT_EQ(count, 50u);
  for (uint32_t i = 0; i < 50; ++i) {
    EXPECT_EQ(owned[i].h_Key, 1000 + i);
    EXPECT_EQ(owned[i].u32_Kind, i % 6);
  }
  MEM_gpo_Main->Free(owned);

  // A temporary read of plain or compressed data leaves the file just
  // behind the data: the table follows.
  for (const auto& [key, bytes] : {std::pair{2u, 100u}, std::pair{3u, 3000u}}) {
    SCOPED_TRACE(key);
    u32 size = 0;
    ASSERT_NE(big->p_ReadFileTmpWPos(big->i64_KeySearchPos(key), &size, 0, 0), nullptr) << BIG_pz_GetLastError();
    EXPECT_EQ(size, bytes);
    BIG_tt_Ref_ next[50];
    // This reads on from where the temporary read stopped, so no other read may come between the
    // two. For key 3 that place is behind the compressed bytes, not 3000 bytes on. The last of the
    // 50 records has key 1000 + 49.
    ASSERT_EQ(big->b_IOReadBigFile(next, sizeof(next)), 1u);
    EXPECT_EQ(next[49].h_Key, 1049u);
  }
}

TEST(BigfileRead, TemporaryReadsShareTheThreadBufferAndHonourTheReadLimit) {
  GlobalStateGuard guard;
  TempFolder folder;
  bfw::Writer writer;
  const std::vector<uint8_t> plain = Noise(1000, 1);
  const std::vector<uint8_t> packed = Compressible(20000, 2);
  const std::vector<uint8_t> chunked = Compressible(BIG_kChunkSize + 10, 3);
  writer.Add(MakeEntry("plain", 1, plain));
  writer.Add(MakeEntry("lzo", 2, packed, bfw::Form::Lzo));
  writer.Add(MakeEntry("chunked", 3, chunked, bfw::Form::Chunked));
  WriteOrFail(writer, folder.File("t.bf"));
  OpenBig big(folder.File("t.bf"));
  ASSERT_TRUE(big.Opened());

  u32 size = 0;
  void* first = big->p_ReadFileTmpWPos(big->i64_KeySearchPos(2), &size, 0, 0);
  void* second = big->p_ReadFileTmpWPos(big->i64_KeySearchPos(1), &size, 0, 0);
  // A temporary result therefore lasts only until the next temporary read on the same thread, and
  // a caller that needs it longer must copy it or ask for a persistent block.
  EXPECT_EQ(first, second);  // the first result is overwritten
  EXPECT_EQ(std::memcmp(second, plain.data(), plain.size()), 0);

  // Under a read limit every form delivers the first bytes, terminated.
  LOA_gu32_MaxBytesRead = 100;
  for (const auto& [key, data] : {std::pair{1u, plain}, std::pair{2u, packed}, std::pair{3u, chunked}}) {
    SCOPED_TRACE(key);
    const auto* p = static_cast<const u8*>(big->p_ReadFileTmpWPos(big->i64_KeySearchPos(key), &size, 0, 0));
    ASSERT_NE(p, nullptr) << BIG_pz_GetLastError();
    // The size reports what was delivered, not the entry's real size of 1000, 20000 or more, and
    // the terminator follows at index 100.
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(std::memcmp(p, data.data(), 100), 0);
    EXPECT_EQ(p[100], 0);
  }
  // The limit is a global, so it is lifted before the next read, which is compared over its full
  // length.
  LOA_gu32_MaxBytesRead = 0xFFFFFFFFu;

  // A persistent block from the temporary stack.
  void* tmp = big->p_ReadFileTmpWPos(big->i64_KeySearchPos(3), &size, 1, 1);
  ASSERT_NE(tmp, nullptr);
  EXPECT_TRUE(MEM_gpo_Main->bPointerIsInTmpHeap(tmp));
  EXPECT_EQ(std::memcmp(tmp, chunked.data(), chunked.size()), 0);
  // A block from the temporary heap is released with FreeTmp, unlike the persistent arena copies,
  // which go through Free.
  MEM_gpo_Main->FreeTmp(tmp);
}

TEST(BigfileRead, ConfigurationLoadsFromItsEntry) {
  GlobalStateGuard guard;
  TempFolder folder;
  bfw::Writer writer;
  writer.AddConfig("config", 0x77, "ANSWER = 42\n");
  WriteOrFail(writer, folder.File("c.bf"));
  OpenBig big(folder.File("c.bf"));
  ASSERT_TRUE(big.Opened());
  // The key comes from the header, where AddConfig put it, so this also checks that the writer
  // recorded which entry is the configuration.
  EXPECT_EQ(CFG_Load(big.get(), big->GetHeader().h_CfgKey), 1u);
  EXPECT_EQ(CFG_GetVal("ANSWER"), 42u);
  // Loading also sets this macro to the folder that holds the bigfile.
  EXPECT_STREQ(CFG_pz_GetMacroValue("<$projectpath$>"), folder.Path().c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(CFG_Load(big.get(), 0x78), 0u);  // an absent key loads no text, and says so
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no configuration entry 00000078"), std::string::npos);
  // Starting from 1 makes the cleared result visible: the failed load must also drop the ANSWER
  // that the first load had set.
  u32 found = 1;
  CFG_GetVal("ANSWER", &found);
  EXPECT_EQ(found, 0u);
}

TEST(BigfileRead, AnUnreadableConfigurationEntrySaysWhy) {
  GlobalStateGuard guard;
  TempFolder folder;
  bfw::Writer writer;
  // The entry is built by hand because it has to carry a fault. The header's configuration key
  // must then be set through the layout, or the load below would not look for this entry.
  bfw::Entry config;
  config.name = "config";
  config.key = 0x77;
  const std::string text = "ANSWER = 42\n";
  config.data.assign(text.begin(), text.end());
  config.fault = bfw::EntryFault::PositionPastEnd;
  ASSERT_TRUE(writer.Add(config));
  writer.layout().configKey = 0x77;
  WriteOrFail(writer, folder.File("c.bf"));
  OpenBig big(folder.File("c.bf"));
  // Opening succeeds although the entry's position lies past the end of the file; the damage shows
  // only when the entry is read.
  ASSERT_TRUE(big.Opened()) << BIG_pz_GetLastError();
  testing::internal::CaptureStderr();
  EXPECT_EQ(CFG_Load(big.get(), big->GetHeader().h_CfgKey), 0u);
  const std::string said = testing::internal::GetCapturedStderr();
  // The message names the key in eight hexadecimal digits and gives the reason in the parentheses
  // that follow.
  EXPECT_NE(said.find("the configuration entry 00000077 cannot be read ("), std::string::npos) << said;
  EXPECT_NE(said.find("running on the defaults"), std::string::npos) << said;
}

TEST(BigfileRead, ExtentsOfManyStoredFilesSpanTheirHeaderDataAndReferences) {
  // More stored files than one run of the extent summary holds, empty ones
  // among them (also at the first boundary of a run): each stored file's
  // extent ends where the next one starts; other positions have none.
  GlobalStateGuard guard;
  TempFolder folder;
  const std::string path = folder.File("many.bf");
  constexpr uint32_t kCount = 1300;
  bfw::Writer writer;
  for (uint32_t i = 0; i < kCount; ++i) {
    // Entries 0, 512 and 1024 and every seventh one are empty; the others hold up to 44 bytes.
    // Every third entry has one reference, so neighbouring extents differ.
    bfw::Entry e = MakeEntry("e", 0x100 + i, Noise(i % 512 == 0 || i % 7 == 0 ? 0 : i % 45, i), bfw::Form::Plain);
    if (i % 3 == 0) e.refs = {{i, 1, 2}};
    writer.Add(std::move(e));
  }
  WriteOrFail(writer, path);
  std::vector<bfw::ListedEntry> listed;
  std::string error;
  // The writer's own listing supplies positions and sizes, so the expected extents do not depend
  // on the reader under test.
  ASSERT_TRUE(bfw::List(path, &listed, nullptr, &error)) << error;
  ASSERT_EQ(listed.size(), kCount);
  OpenBig big(path);
  ASSERT_TRUE(big.Opened()) << BIG_pz_GetLastError();
  std::vector<uint64_t> starts;
  for (const bfw::ListedEntry& e : listed) starts.push_back(e.position);
  std::sort(starts.begin(), starts.end());
  for (const bfw::ListedEntry& e : listed) {
    SCOPED_TRACE(testing::Message() << "key " << e.key);
    const u32 extent = big->u32_ExtentAt(static_cast<i64>(e.position));
    // Entry 513 has 18 data bytes and one reference: 32 + 18 + 12 = 62. Entry 514 has 19 bytes and
    // no reference: 32 + 19 = 51.
    EXPECT_EQ(extent, BIG_kFileHeaderSize + e.storedSize + e.refSize);
    // Only an exact start has an extent. Even an empty stored file has its 32-byte header, so one
    // byte on is still inside it and must give 0.
    EXPECT_EQ(big->u32_ExtentAt(static_cast<i64>(e.position) + 1), 0u);
  }
  // Positions outside the stored files also give 0: just before the first one, the -1 of an absent
  // key, and 2^40, far past the end.
  EXPECT_EQ(big->u32_ExtentAt(static_cast<i64>(starts.front()) - 1), 0u);
  EXPECT_EQ(big->u32_ExtentAt(-1), 0u);
  EXPECT_EQ(big->u32_ExtentAt(static_cast<i64>(1) << 40), 0u);
}
