// Sound files and file tables: the load callback, memory files in device
// buffers, the registry, table loads, overrides and restores.

#include <gtest/gtest.h>

#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "base/loader/loa_stream.h"
#include "streams/stream_builder.h"
#include "slib_test_support.h"
#include "sound/slib_files.h"
#include "sound/slib_wave.h"
#include "sound_fixtures.h"

using namespace sndtest;

namespace {

// The loader is started after the sound library and destroyed before it, so teardown runs in the
// reverse of setup and the loader is gone by the time the library shuts down.
class SoundFiles : public slibtest::SoundLibraryTest {
 protected:
  void SetUp() override {
    SoundLibraryTest::SetUp();
    ASSERT_EQ(LOA_b_Init(), 1u);
  }
  void TearDown() override {
    LOA_Destroy();
    SoundLibraryTest::TearDown();
  }
  // Fills a loader reference by hand and calls the load callback directly, so the result comes
  // back at once instead of through the loader's queue. A refused load gives null. A file that is
  // returned belongs to the caller, and the tests hand it back with ReleaseFile.
  SLib_file_S* po_Load(BIG* big, u32 key, u32 kind) {
    LOA_tt_Ref ref{};
    ref.p_Big = big;
    ref.h_Key = key;
    ref.u32_Param = kind;
    return static_cast<SLib_file_S*>(SLib_p_Callback_LoadFile(&ref));
  }
};

// Samples are given in left, right order, two per frame: {1, -1, 2, -2} is two frames, with 1, 2
// on the left and -1, -2 on the right.
Bytes StereoWave(const std::vector<int16_t>& interleaved) {
  return Riff({Chunk("fmt ", Fmt(1, 2, 32000)), Chunk("data", Samples16(interleaved))});
}

// The size is in bytes, twice the number of 16-bit samples. A lock can return its range in two
// parts, and only the first is copied. Reading from offset 0 keeps the wanted range in one piece.
std::vector<int16_t> BufferSamples(audio::Buffer* buffer, u32 bytes) {
  void* p1 = nullptr;
  void* p2 = nullptr;
  u32 b1 = 0, b2 = 0;
  EXPECT_TRUE(audio::Succeeded(buffer->Lock(0, bytes, &p1, &b1, &p2, &b2, 0)));
  std::vector<int16_t> out(b1 / 2);
  std::memcpy(out.data(), p1, b1);
  buffer->Unlock(p1, b1, p2, b2);
  return out;
}

}  // namespace

TEST_F(SoundFiles, StereoMemoryFileFillsOneMonoBufferPerChannel) {
  ASSERT_EQ(b_Start(), 1u);
  SoundBig big;
  big.Add(0x100, StereoWave({1, -1, 2, -2, 3, -3, 4, -4}));
  SLib_file_S* file = po_Load(big.Open(), 0x100, SLib_kFileMemory);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->mu32_Frequency, 32000u);
  EXPECT_EQ(file->mu32_Channels, 2u);
  ASSERT_EQ(mpo_Lib->mapo_Files.size(), 1u);
  SLib_wave_data* data = file->pt_GetData();
  EXPECT_EQ(data->po_Codec()->u32_Flags(), SLib_kCodecWholeFile);

  EXPECT_EQ(file->b_LoadData(), 1u);
  ASSERT_NE(file->po_Buffer(0), nullptr);
  ASSERT_NE(file->po_Buffer(1), nullptr);
  // Eight interleaved samples are four frames, so each channel's mono buffer holds 4 x 2 = 8 bytes
  // and the two together make the 16 bytes checked below.
  EXPECT_EQ(BufferSamples(file->po_Buffer(0), 8), (std::vector<int16_t>{1, 2, 3, 4}));
  EXPECT_EQ(BufferSamples(file->po_Buffer(1), 8), (std::vector<int16_t>{-1, -2, -3, -4}));
  EXPECT_EQ(file->u32_BufferBytes(), 16u);
  // Samples freed, access closed after the full decode and reopened on ask.
  EXPECT_EQ(data->mpu8_Decoded, nullptr);
  EXPECT_EQ(data->mu32_AccessState, SLib_kAccessDecoded);
  data->ReopenAccess();
  EXPECT_EQ(data->mu32_AccessState, SLib_kAccessOpen);
  // Data is loaded once.
  EXPECT_EQ(file->b_LoadData(), 0u);

  // The voices' reads decode again on first use, planar or interleaved.
  std::vector<int16_t> out(4);
  // The position and count are in samples over both channels, not in frames: position 2 skips the
  // first left and right pair. The fourth argument picks the layout, 1 for interleaved and 0 for
  // planar. Position 4 in planar form therefore gives left 3, 4 and then right -3, -4.
  EXPECT_EQ(file->u32_ReadFrames(out.data(), 2, 4, 1, 0), 4u);
  EXPECT_EQ(out, (std::vector<int16_t>{2, -2, 3, -3}));
  EXPECT_EQ(file->u32_ReadFrames(out.data(), 4, 4, 0, 0), 4u);
  EXPECT_EQ(out, (std::vector<int16_t>{3, 4, -3, -4}));
  // Beyond the samples: silence.
  EXPECT_EQ(file->u32_ReadFrames(out.data(), 6, 4, 1, 0), 4u);
  EXPECT_EQ(out, (std::vector<int16_t>{4, -4, 0, 0}));

  EXPECT_GE(file->u32_GetMemorySize(1), 24u + 112u + 12u);
  mpo_Lib->ReleaseFile(file);  // the last reference: unregistered and freed
  EXPECT_TRUE(mpo_Lib->mapo_Files.empty());
}

TEST_F(SoundFiles, WithoutDeviceTheMemoryFileKeepsNoBuffersAndFreesItsSamples) {
  SoundBig big;
  big.Add(0x100, StereoWave({1, -1, 2, -2}));
  SLib_file_S* file = po_Load(big.Open(), 0x100, SLib_kFileMemory);
  ASSERT_NE(file, nullptr);
  // b_Start is not called in this test, so there is no device. The load still reports 1, meaning
  // that it ran, not that buffers were made.
  EXPECT_EQ(file->b_LoadData(), 1u);
  EXPECT_EQ(file->po_Buffer(0), nullptr);
  EXPECT_EQ(file->u32_BufferBytes(), 0u);
  EXPECT_EQ(file->pt_GetData()->mpu8_Decoded, nullptr);
  mpo_Lib->ReleaseFile(file);
}

TEST_F(SoundFiles, StreamFileStartsItsPrefetchOnceAndRefusedKindsLoadNothing) {
  ASSERT_EQ(b_Start(), 1u);
  SoundBig big;
  big.Add(0x200, StereoWave({1, -1}));
  BIG* bf = big.Open();
  SLib_file_S* stream = po_Load(bf, 0x200, SLib_kFileStream);
  ASSERT_NE(stream, nullptr);
  EXPECT_NE(stream->pt_GetData()->mh_ReadSemaphore, nullptr);
  EXPECT_EQ(stream->pt_GetData()->po_Codec()->u32_Flags(), SLib_kCodecLocking);
  // The data load reads a synchronous request's head, once.
  mpo_Lib->mpo_Prefetcher->mu32_Budget = 0x10000;
  // The request has to be in place before the data load, because that load is what serves it. The
  // budget is raised first so the request has room.
  mpo_Lib->mpo_Prefetcher->RequestKey(0x200, 1, 0, SLib_kPrefetchSynchronous);
  EXPECT_EQ(stream->LoadDataTimed(), 1u);
  EXPECT_EQ(stream->b_LoadData(), 0u);
  EXPECT_EQ(mpo_Lib->mpo_Prefetcher->b_IsDone(stream), 1u);

  Reports reports;
  reports.Clear();
  // A kind the entry can't be loaded as, then a key the big file doesn't hold. Between them they
  // give two reports and leave only the stream registered.
  EXPECT_EQ(po_Load(bf, 0x200, 3), nullptr);
  EXPECT_EQ(po_Load(bf, 0x999, SLib_kFileMemory), nullptr);
  EXPECT_EQ(Reports::Lines().size(), 2u);
  EXPECT_EQ(mpo_Lib->mapo_Files.size(), 1u);

  // Marking: every file once.
  mpo_Lib->MarkAllFilesLoaded();
  EXPECT_EQ(stream->mu32_Flags & SLib_kFileLoaded, SLib_kFileLoaded);
  mpo_Lib->ReleaseFile(stream);
}

TEST_F(SoundFiles, RegistryStaysSortedByKey) {
  SLib_file a, b, c;
  a.mu32_Key = 30;
  b.mu32_Key = 10;
  c.mu32_Key = 20;
  for (SLib_file* f : {&a, &b, &c}) mpo_Lib->AddFile(f);
  ASSERT_EQ(mpo_Lib->mapo_Files.size(), 3u);
  EXPECT_EQ(mpo_Lib->mapo_Files[0], &b);
  EXPECT_EQ(mpo_Lib->mapo_Files[1], &c);
  EXPECT_EQ(mpo_Lib->mapo_Files[2], &a);
  mpo_Lib->RemoveFile(&c);
  EXPECT_EQ(mpo_Lib->mapo_Files.size(), 2u);
  // Removing a file that is no longer registered must leave the other entries alone.
  mpo_Lib->RemoveFile(&c);
  EXPECT_EQ(mpo_Lib->mapo_Files.size(), 2u);
  // The registered files are locals of this test, so the list is emptied by hand. Releasing them
  // would try to free stack objects, and leaving them would give teardown dangling pointers.
  mpo_Lib->mapo_Files.clear();
  // The base kinds' memory size.
  SLib_file set;
  set.mu16_Kind = SLib_kFileSet;
  EXPECT_EQ(set.u32_GetMemorySize(1), 16u);
}

TEST_F(SoundFiles, TableLoadPacksKeptReferencesAndLoadsTheirFiles) {
  SoundBig big;
  big.Add(0x300, StereoWave({5, -5}));
  big.Add(0x301, StereoWave({6, -6}));
  Bytes tableData;
  U32(tableData, 0);
  // One leading word and 128 bytes for each kept reference. Four references are listed below, but
  // the flagged one is dropped, which leaves three and 4 + 384 = 388 bytes.
  tableData.resize(4 + 128 * 3, 0);
  big.Add(0x3FF, tableData,
          {{0x300, 0, 1}, {0x999, 0x10000000, 1}, {0, 0, 1}, {0x301, 0, 2}});
  BIG* bf = big.Open();
  SLib_tt_FileTable* table = nullptr;
  LOA_MakeFileRef(0x3FF, &table, &SLib_FileTable_p_Load, 0, 0);
  // Nothing is written to the table pointer until the queue is resolved. The same call also loads
  // the files the table refers to.
  LOA_Resolve(bf, 0);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->u32_Count, 3u);
  ASSERT_NE(table->ppo_Files[0], nullptr);
  EXPECT_EQ(table->ppo_Files[0]->mu32_Key, 0x300u);
  // A reference with key 0 is kept as an empty slot, unlike the flagged one, so later files keep
  // their index: 0x301 is fourth in the list and lands in slot 2.
  EXPECT_EQ(table->ppo_Files[1], nullptr);  // key 0
  ASSERT_NE(table->ppo_Files[2], nullptr);
  EXPECT_EQ(table->ppo_Files[2]->mu32_Key, 0x301u);
  EXPECT_EQ(table->ppo_Files[2]->mu16_Kind, SLib_kFileStream);
  EXPECT_EQ(mpo_Lib->mapo_Files.size(), 2u);
  mpo_Lib->DestroyFileTable(table);
  EXPECT_TRUE(mpo_Lib->mapo_Files.empty());
}

TEST_F(SoundFiles, TableCutShortIsRefusedWithItsReferences) {
  SoundBig big;
  big.Add(0x300, StereoWave({5, -5}));
  Bytes tableData;
  U32(tableData, 0);
  // That makes 104 bytes where one kept reference needs 4 + 128 = 132.
  tableData.resize(4 + 100, 0);  // 128 bytes a kept reference are due
  big.Add(0x3FE, tableData, {{0x300, 0, 1}});
  BIG* bf = big.Open();
  Reports reports;
  reports.Clear();
  SLib_tt_FileTable* table = nullptr;
  LOA_MakeFileRef(0x3FE, &table, &SLib_FileTable_p_Load, 0, 0);
  LOA_Resolve(bf, 0);
  LOA_ClearReadFailed();
  EXPECT_EQ(table, nullptr);
  ASSERT_EQ(Reports::Lines().size(), 1u);
  EXPECT_NE(Reports::Lines()[0].find("Sound file table with key $k3fe is refused"), std::string::npos);
  // The file it named was never loaded.
  EXPECT_TRUE(mpo_Lib->mapo_Files.empty());
}

TEST_F(SoundFiles, OverridesFillOrReplaceAndRestore) {
  SLib_file own[3], theirs[2];
  // Stores the pointers without taking references, so every file still has its initial count of 1
  // when the overrides begin.
  auto makeTable = [](SLib_tt_FileTable* t, std::vector<SLib_file*> files) {
    t->u32_Count = static_cast<u32>(files.size());
    t->ppo_Files.reset(new SLib_file*[files.size()]);
    for (size_t i = 0; i < files.size(); ++i) t->ppo_Files[i] = files[i];
  };
  SLib_tt_FileTable table, other, larger;
  makeTable(&table, {&own[0], nullptr, &own[2]});
  makeTable(&other, {&theirs[0], &theirs[1]});
  makeTable(&larger, {&theirs[0], &theirs[1], nullptr, nullptr});
  // Reads the table's array afresh on each call, so a comparison sees the slots as the latest
  // override or restore left them.
  auto files = [&] { return std::vector<SLib_file*>(table.ppo_Files.get(), table.ppo_Files.get() + 3); };

  // An override with four entries doesn't fit a table of three: it is refused with 0 and changes
  // neither slots nor counts.
  EXPECT_EQ(SLib_FileTable_b_Override(&table, &larger, 0), 0u);
  SLib_FileTable_Restore(&table);  // nothing to restore
  EXPECT_EQ(files(), (std::vector<SLib_file*>{&own[0], nullptr, &own[2]}));

  // Fill: other's entries only where the table has none.
  ASSERT_EQ(SLib_FileTable_b_Override(&table, &other, 0), 1u);
  EXPECT_EQ(files(), (std::vector<SLib_file*>{&own[0], &theirs[1], &own[2]}));
  // An active override holds one reference of its own on each file in the merged list, including
  // the table's own files that stay in place. That takes own[0] from 1 to 2, and a restore gives
  // it back.
  EXPECT_EQ(own[0].mu32_RefCount, 2u);
  EXPECT_EQ(own[2].mu32_RefCount, 2u);  // beyond other's count
  EXPECT_EQ(theirs[1].mu32_RefCount, 2u);
  EXPECT_EQ(theirs[0].mu32_RefCount, 1u);

  // Replace (overriding again restores first): other's non-null entries win.
  ASSERT_EQ(SLib_FileTable_b_Override(&table, &other, SLib_kTableReplace), 1u);
  // Slot 0 is replaced and slot 1 filled, while slot 2 lies past other's two entries and keeps
  // own[2]. The earlier fill was undone first, so own[0] drops back to 1 and theirs[1] isn't
  // counted twice.
  EXPECT_EQ(files(), (std::vector<SLib_file*>{&theirs[0], &theirs[1], &own[2]}));
  EXPECT_EQ(own[0].mu32_RefCount, 1u);
  EXPECT_EQ(theirs[0].mu32_RefCount, 2u);
  EXPECT_EQ(table.u32_Flags & SLib_kTableModeMask, SLib_kTableReplace);

  SLib_FileTable_Restore(&table);
  EXPECT_EQ(files(), (std::vector<SLib_file*>{&own[0], nullptr, &own[2]}));
  EXPECT_EQ(table.u32_Flags, 0u);
  for (SLib_file* f : {&own[0], &own[2], &theirs[0], &theirs[1]}) EXPECT_EQ(f->mu32_RefCount, 1u);

  // The keep bit survives the owner's going away.
  ASSERT_EQ(SLib_FileTable_b_Override(&table, &other, SLib_kTableKeep), 1u);
  SLib_FileTable_RestoreUnlessKept(&table);
  EXPECT_EQ(table.ppo_Files[1], &theirs[1]);
  // A plain restore ignores the keep bit, so slot 1 becomes empty again.
  SLib_FileTable_Restore(&table);
  EXPECT_EQ(table.ppo_Files[1], nullptr);
}

TEST_F(SoundFiles, LoadDataTimedKeepsTheLoadStreamAligned) {
  // The stream of a set of sounds (variant 1): the memory file's head as its
  // data record, then its data record (its byte count, the samples, padding
  // the load leaves unread), then the next record's first word.
  constexpr u32 kSet = 0x00ABCDE;
  constexpr u32 kSound = 0x400;
  const Bytes samples = Samples16({100, -100, 200, -200});
  const Bytes head = Riff({Chunk("fmt ", Fmt(1, 1, 22050)), Chunk("data", samples)});
  Bytes content;
  // The count is that of the whole wave, though only the bytes before the samples follow it here.
  // The samples arrive in the next record.
  U32(content, static_cast<uint32_t>(head.size()));
  Append(content, Bytes(head.begin(), head.end() - static_cast<long>(samples.size())));
  // Eight bytes of samples and six of padding give a record of 14 bytes.
  U32(content, static_cast<uint32_t>(samples.size() + 6));
  Append(content, samples);
  Append(content, Bytes(6, 0x99));
  U32(content, 0xFEED);

  bfw::Writer writer;
  ASSERT_TRUE(writer.Add(lsb::StreamEntry(kSet, 1, 3, content, false)));
  bfw::Entry sound;
  sound.name = "sound";
  sound.key = kSound;
  sound.data = head;
  ASSERT_TRUE(writer.Add(std::move(sound)));
  zemtest::TempFolder folder;
  const std::string path = folder.File("set.bf");
  ASSERT_TRUE(writer.Write(path));
  BIG_S_P4 big;
  ASSERT_TRUE(big.b_Open(path.c_str(), 0, 1));
  // The variant has to be chosen before the stream begins, and it matches the 1 the stream entry
  // was written with. It is a global, so it is set back to 0 at the end for the tests that follow.
  LOA_gu32_StreamVariant = 1;
  ASSERT_NE(LOA_h_BeginStream(&big, kSet, 3), 0u);
  SLib_file_S* file = po_Load(&big, kSound, SLib_kFileMemory);
  ASSERT_NE(file, nullptr);
  // Only the head has been read so far. The samples stay in the stream until the data load, which
  // must therefore run before the stream ends.
  EXPECT_EQ(file->pt_GetData()->mu32_AccessState, SLib_kAccessDeferred);
  EXPECT_EQ(file->LoadDataTimed(), 1u);
  // Proves that the load skipped the padding too. Had it stopped after the eight sample bytes,
  // this read would give 0x99999999 and every later record would be out of step.
  EXPECT_EQ(LOA_u32_Read(nullptr, LOA_kModeAlways), 0xFEEDu);
  EXPECT_FALSE(LOA_b_ReadFailed());
  LOA_EndStream(&big);
  LOA_gu32_StreamVariant = 0;
  mpo_Lib->ReleaseFile(file);
  big.Destroy();
}
