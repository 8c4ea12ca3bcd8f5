// Load streams: read modes against the variant, window refills, chunks,
// skips, exhaustion, damaged streams and dynamic accesses opened from a
// stream.

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "base/bigfile/big_file.h"
#include "base/loader/loa_readers.h"
#include "base/loader/loa_stream.h"
#include "big_test_support.h"
#include "records/record_writer.h"
#include "streams/stream_builder.h"

namespace {

constexpr u32 kSetKey = 0x00ABCDE;

class LoaStream : public ::testing::Test {
 protected:
  // Tests of one program share a process: a read mark left by another test
  // must not count against these streams.
  void SetUp() override { LOA_ClearReadFailed(); }
  void TearDown() override {
    LOA_EndStream(nullptr);
    LOA_gu32_StreamVariant = 0;
    LOA_gu32_StreamBufferSize = 0x400000;
    LOA_ClearReadFailed();
  }

  // A bigfile holding the stream of kSetKey (kind 1) for a variant, and
  // the extra entries.
  bigtest::OpenBig& Open(const std::vector<uint8_t>& content, u32 variant, bool chunked,
                         std::vector<bfw::Entry> extra = {}) {
    bfw::Writer writer;
    EXPECT_TRUE(writer.Add(lsb::StreamEntry(kSetKey, variant, 1, content, chunked)));
    for (bfw::Entry& e : extra) EXPECT_TRUE(writer.Add(std::move(e)));
    const std::string path = m_Folder.File("s" + std::to_string(m_Count++) + ".bf");
    bigtest::WriteOrFail(writer, path);
    m_Big = std::make_unique<bigtest::OpenBig>(path);
    EXPECT_TRUE(m_Big->Opened());
    return *m_Big;
  }

  // Opens the stream of the set with the variant.
  void Begin(u32 variant) {
    LOA_gu32_StreamVariant = variant;
    EXPECT_EQ(LOA_h_BeginStream(m_Big->get(), kSetKey, 1), LOA_h_StreamKey(kSetKey, variant, 1));
  }

  bigtest::TempFolder m_Folder;
  bigtest::GlobalStateGuard m_Guard;
  std::unique_ptr<bigtest::OpenBig> m_Big;
  int m_Count = 0;
};

// Words 0, 1, 2, ... : the word at byte 4i is i.
std::vector<uint8_t> Words(u32 n) {
  rec::Writer w;
  for (u32 i = 0; i < n; ++i) w.U32(i);
  return w.take();
}

TEST_F(LoaStream, FieldsAbsentFromTheVariantReadZeroAndConsumeNothing) {
  for (u32 variant = 1; variant <= 3; ++variant) {
    SCOPED_TRACE(variant);
    rec::Writer w(variant);
    w.U32(11, 1).U32(22, 2).U32(33, 3).Vector3({1, 2, 3}, 3).Vector3({4, 5, 6}, 1).U16(7, 2);
    Open(w.bytes(), variant, false);
    Begin(variant);
    ASSERT_TRUE(LOA_b_IsStreaming());
    // The cursor is not used while the stream is open.
    std::vector<char> ignored(64, 0x55);
    LOA_ReadBufferScope scope(ignored.data(), 64);
    char* c = ignored.data();
    EXPECT_EQ(LOA_u32_Read(&c, 1), variant == 1 ? 11u : 0u);
    EXPECT_EQ(LOA_u32_Read(&c, 2), 22u);
    EXPECT_EQ(LOA_u32_Read(&c, 3), variant == 3 ? 0u : 33u);
    const u32 before = LOA_u32_GetStreamBytesRead();
    LOA_ReadVector3(nullptr, &c, 3);  // absent in variant 3: nothing happens
    EXPECT_EQ(LOA_u32_GetStreamBytesRead(), before + (variant == 3 ? 0 : 12));
    MTH_tt_Vector3 v{9, 9, 9};
    LOA_ReadVector3(&v, &c, 1);
    EXPECT_EQ(v.y, variant == 1 ? 5.0f : 0.0f);
    EXPECT_EQ(LOA_u16_Read(&c, 2), 7);
    EXPECT_EQ(c, ignored.data());
    EXPECT_EQ(LOA_u32_GetStreamBytesRead(), w.size());
    EXPECT_FALSE(LOA_b_ReadFailed());
    EXPECT_EQ(LOA_u32_Read(&c, 2), 0u);  // the stream is over
    EXPECT_TRUE(LOA_b_ReadFailed());
    LOA_ClearReadFailed();
    EXPECT_EQ(LOA_EndStream(m_Big->get()), 0xFFFFFFFFu);
    EXPECT_FALSE(LOA_b_IsStreaming());
    EXPECT_EQ(LOA_u32_GetStreamBytesRead(), 0u);
  }
}

// A byte first, then words: every word is misaligned, so words straddle the
// window's end (plain, 4 KiB window) and chunk ends (chunked).
TEST_F(LoaStream, RefillsKeepTheUnconsumedBytesInOrder) {
  const u32 words = 200000;  // 800 KB: four chunks
  rec::Writer w;
  w.U8(0x7E);
  for (u32 i = 0; i < words; ++i) w.U32(i * 2654435761u);
  w.U16(0xCAFE);
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked);
    Open(w.bytes(), 2, chunked);
    LOA_gu32_StreamBufferSize = 4096;
    Begin(2);
    EXPECT_EQ(LOA_u8_Read(nullptr, 2), 0x7E);
    u32 bad = 0;
    for (u32 i = 0; i < words; ++i) bad += LOA_u32_Read(nullptr, 2) != i * 2654435761u;
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(LOA_u16_Read(nullptr, 2), 0xCAFE);
    EXPECT_EQ(LOA_u32_GetStreamBytesRead(), w.size());
    EXPECT_FALSE(LOA_b_ReadFailed());
    EXPECT_EQ(LOA_u8_Read(nullptr, 2), 0);
    EXPECT_TRUE(LOA_b_ReadFailed());
    LOA_ClearReadFailed();
    LOA_EndStream(m_Big->get());
  }
}

TEST_F(LoaStream, EnsureGivesContiguousBytesAndArraysCrossRefills) {
  const std::vector<uint8_t> content = Words(100000);
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked);
    Open(content, 1, chunked);
    LOA_gu32_StreamBufferSize = 4096;
    Begin(1);
    LOA_StreamSkip(4090);
    EXPECT_EQ(LOA_StreamEnsure(2000), 1u);
    std::vector<u32> all(3000);
    LOA_ReadU32Array(all.data(), nullptr, 3000, 2);  // from byte 4090: misaligned words
    u32 bad = 0;
    for (u32 k = 0; k < 3000; ++k) bad += all[k] != (((1022u + k) >> 16) | ((1023u + k) << 16));
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(LOA_u32_GetStreamBytesRead(), 4090u + 12000u);
    EXPECT_EQ(LOA_StreamEnsure(static_cast<u32>(content.size())), 0u);  // more than the window
    EXPECT_TRUE(LOA_b_ReadFailed());
    LOA_ClearReadFailed();
    LOA_EndStream(m_Big->get());
  }
}

TEST_F(LoaStream, SkipsPassWindowsAndWholeChunksAndExhaustTheStream) {
  const std::vector<uint8_t> content = Words(300000);  // 1.2 MB, five chunks
  // (skip, expected word after it) in sequence; offsets stay word-aligned.
  const struct {
    u32 skip;
    u32 word;
  } steps[] = {{0, 0}, {8, 3}, {4096, 1028}, {262140, 66564}, {600000, 216565}, {4, 216567}, {100000, 241568}};
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked);
    Open(content, 3, chunked);
    LOA_gu32_StreamBufferSize = chunked ? 0 : 65536;
    Begin(3);
    u32 offset = 0;
    for (const auto& s : steps) {
      LOA_StreamSkip(s.skip);
      offset += s.skip;
      EXPECT_EQ(LOA_u32_Read(nullptr, 2), s.word) << offset;
      offset += 4;
      EXPECT_EQ(LOA_u32_GetStreamBytesRead(), offset);
    }
    EXPECT_FALSE(LOA_b_ReadFailed());
    // A skip past the end exhausts the stream: later reads fail cleanly.
    LOA_StreamSkip(static_cast<u32>(content.size()));
    EXPECT_TRUE(LOA_b_ReadFailed());
    LOA_ClearReadFailed();
    EXPECT_EQ(LOA_u32_Read(nullptr, 2), 0u);
    EXPECT_TRUE(LOA_b_ReadFailed());
    LOA_ClearReadFailed();
    LOA_EndStream(m_Big->get());
  }
}

TEST_F(LoaStream, StreamsThatCannotOpenLeaveLoadingToTheEntries) {
  bigtest::OpenBig& big = Open(Words(10), 1, false);
  LOA_gu32_StreamVariant = 0;
  EXPECT_EQ(LOA_h_BeginStream(big.get(), kSetKey, 1), 0u);  // streams off
  EXPECT_FALSE(LOA_b_IsStreaming());
  LOA_gu32_StreamVariant = 2;  // the bigfile has only the variant-1 stream
  EXPECT_EQ(LOA_h_BeginStream(big.get(), kSetKey, 1), LOA_h_StreamKey(kSetKey, 2, 1));
  EXPECT_FALSE(LOA_b_IsStreaming());

  // Damaged or unusable stream entries.
  const struct {
    bfw::Form form;
    bfw::EntryFault fault;
    bool opens;
  } cases[] = {
      {bfw::Form::Chunked, bfw::EntryFault::ChunkCountTooLarge, false},
      {bfw::Form::Lzo, bfw::EntryFault::None, false},  // one LZO1X block is no stream form
      {bfw::Form::Chunked, bfw::EntryFault::ChunkSizePastData, true},
      {bfw::Form::Chunked, bfw::EntryFault::LzoWrongLength, true},  // the last chunk comes out short
  };
  for (const auto& c : cases) {
    bfw::Entry e = lsb::StreamEntry(kSetKey, 1, 1, bigtest::Compressible(300000, 3), c.form == bfw::Form::Chunked);
    e.form = c.form;
    e.chunkRaw = bfw::ChunkRaw::Auto;
    e.fault = c.fault;
    bfw::Writer writer;
    ASSERT_TRUE(writer.Add(e));
    const std::string path = m_Folder.File("bad" + std::to_string(m_Count++) + ".bf");
    bigtest::WriteOrFail(writer, path);
    bigtest::OpenBig bad(path);
    ASSERT_TRUE(bad.Opened());
    LOA_gu32_StreamVariant = 1;
    LOA_h_BeginStream(bad.get(), kSetKey, 1);
    EXPECT_EQ(LOA_b_IsStreaming() != 0, c.opens);
    if (c.opens) {
      // The damaged chunk ends the stream: reads give 0 and mark the load.
      u32 words = 0;
      while (!LOA_b_ReadFailed() && words < 100000) {
        LOA_u32_Read(nullptr, 2);
        ++words;
      }
      EXPECT_TRUE(LOA_b_ReadFailed());
      EXPECT_LT(words, 75000u);
      LOA_ClearReadFailed();
    }
    LOA_EndStream(bad.get());
  }
}

TEST_F(LoaStream, OnlyTheOpeningThreadReadsTheStream) {
  Open(Words(4), 1, false);
  Begin(1);
  std::vector<char> data = {1, 0, 0, 0};
  u32 other = 0;
  u32 otherStreaming = 1;
  std::thread t([&] {
    LOA_ReadBufferScope scope(data.data(), 4);
    char* c = data.data();
    otherStreaming = LOA_b_IsStreaming();
    other = LOA_u32_Read(&c, 2);
  });
  t.join();
  EXPECT_EQ(otherStreaming, 0u);
  EXPECT_EQ(other, 1u);
  EXPECT_EQ(LOA_u32_Read(nullptr, 2), 0u);  // the stream's first word is untouched
  EXPECT_EQ(LOA_u32_Read(nullptr, 2), 1u);
}

TEST_F(LoaStream, DynamicAccessesOpenFromTheStream) {
  const u32 soundKey = 0x5001;
  const std::vector<uint8_t> sound = bigtest::Noise(5000, 9);
  lsb::StreamWriter stream(1);
  stream.DynAccess(0x20, 5000, ".$hd$.snd");
  stream.Fields().U32(0xFEEDu);
  bigtest::OpenBig& big = Open(stream.bytes(), 1, false, {bigtest::MakeLink("sound", soundKey, sound, "snd")});
  Begin(1);
  BIG_tt_DynAccess access;
  ASSERT_EQ(big->b_OpenDynAccess(&access, soundKey, 1), 1u);
  EXPECT_EQ(access.u32_Flags, 0x20u);
  EXPECT_EQ(access.u32_RealSize, 5000u);
  EXPECT_EQ(LOA_u32_GetStreamBytesRead(), 40u);
  std::vector<uint8_t> read(5000);
  ASSERT_EQ(big->b_ReadDynAccess(&access, read.data(), 0, 5000), 1u);
  EXPECT_EQ(read, sound);
  big->CloseDynAccess(&access);
  EXPECT_EQ(LOA_u32_Read(nullptr, 2), 0xFEEDu);
}

}  // namespace
