// Reads of sample bytes: direct, prefetched and cached reads, the read
// cache's blocks, the prefetch states, the segment table.

#include <gtest/gtest.h>

#include "sound/slib_wave.h"
#include "sound_fixtures.h"

using namespace sndtest;

namespace {

constexpr uint32_t kKey = 0x5A000020;

Bytes Counting(size_t n, uint8_t salt) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 31 + salt + (i >> 9));
  return b;
}

// A stream file of raw PCM bytes, its head read and its access open.
struct Stream {
  explicit Stream(size_t dataBytes, uint8_t salt = 1, uint32_t key = kKey)
      : payload(Counting(dataBytes, salt)),
        file(Riff({Chunk("fmt ", Fmt(1, 1, 22050)), Chunk("data", payload)})) {
    big.Add(key, file);
    ok = data.b_ReadHeader(big.Open(), key, SLib_kFileTypeStream);
    data.CreateReadSemaphore();
  }
  Bytes payload;
  Bytes file;
  SoundBig big;
  SLib_wave_data data;
  u32 ok = 0;
};

std::unique_ptr<SLib_tt_Prefetch> MakePrefetch(u32 length, uint8_t fill) {
  auto p = std::make_unique<SLib_tt_Prefetch>();
  p->u32_Length = length;
  p->pu8_Bytes.reset(new u8[length]);
  std::memset(p->pu8_Bytes.get(), fill, length);
  return p;
}

}  // namespace

TEST(WaveRead, DirectReadStopsAtTheEndLimitAndZeroFills) {
  Stream s(1000);
  ASSERT_EQ(s.ok, 1u);
  EXPECT_EQ(s.data.mu32_AccessState, SLib_kAccessOpen);
  EXPECT_EQ(s.data.mu32_End, s.file.size());
  Bytes out(10, 0xCC);
  const u32 end = s.data.mu32_End;
  EXPECT_EQ(s.data.u32_Read(out.data(), end - 4, 10), 4u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), Bytes(s.file.end() - 4, s.file.end()));
  EXPECT_EQ(Bytes(out.begin() + 4, out.end()), Bytes(6, 0));
  EXPECT_EQ(s.data.u32_Read(out.data(), end + 1, 10), 0u);
  EXPECT_EQ(s.data.u32_Read(nullptr, 0, 10), 0u);
  // A closed access reads nothing.
  s.data.CloseAccess();
  EXPECT_EQ(s.data.u32_Read(out.data(), 0, 10), 0u);
}

TEST(WaveRead, CachedReadsRefillBackwardsAndShareBlocksByRecency) {
  SLib_ReadCache_Create(2);
  EXPECT_EQ(SLib_ReadCache_u32_Count(), 4u);
  Stream s(200000);
  ASSERT_EQ(s.ok, 1u);
  const u32 base = s.data.mu32_DataOffset;
  Bytes out(5000);
  auto expectBytes = [&](u32 at, u32 n) {
    ASSERT_EQ(s.data.u32_ReadCached(out.data(), base + at, n), n);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + n), Bytes(s.payload.begin() + at, s.payload.begin() + at + n)) << at;
  };
  expectBytes(100000, 5000);
  SLib_tt_CacheBlock* block = SLib_ReadCache_pt_GetBlock(&s.data, base + 100000);
  EXPECT_EQ(block->u32_Start, base + 100000);
  EXPECT_EQ(block->u32_Length, SLib_kCacheBlockBytes);
  // Across the block's end: the same block refilled from the new position.
  expectBytes(100000 + 65536 - 100, 5000);
  EXPECT_EQ(block->u32_Start, base + 100000 + 65536);
  // Backwards: emptied and refilled from there.
  expectBytes(10, 5000);
  EXPECT_EQ(block->u32_Start, base + 10);
  // Up to the end of the entry: a shorter block, the rest of the request zero.
  const u32 tail = static_cast<u32>(s.payload.size()) - 30;
  EXPECT_EQ(s.data.u32_ReadCached(out.data(), base + tail, 100), 30u);
  EXPECT_EQ(out[30], 0u);
  EXPECT_EQ(s.data.u32_ReadCached(nullptr, base, 4), 0xFFFFFFFFu);
  EXPECT_EQ(s.data.u32_ReadCached(out.data(), s.data.mu32_End + 1, 4), 0xFFFFFFFFu);

  // Four owners take the four blocks; a fifth takes the least recently used.
  int owners[5];
  SLib_tt_CacheBlock* taken[4];
  SLib_ReadCache_Create(2);
  for (int i = 0; i < 4; ++i) taken[i] = SLib_ReadCache_pt_GetBlock(&owners[i], 0);
  SLib_ReadCache_pt_GetBlock(&owners[0], 0);  // owner 0 used again: owner 1 is now the oldest
  SLib_tt_CacheBlock* fifth = SLib_ReadCache_pt_GetBlock(&owners[4], 0);
  EXPECT_EQ(fifth, taken[1]);
  EXPECT_EQ(fifth->p_Owner, &owners[4]);
  EXPECT_EQ(fifth->u32_Length, 0u);
  SLib_ReadCache_Destroy();
  EXPECT_EQ(SLib_ReadCache_pt_GetBlock(&owners[0], 0), nullptr);
}

TEST(WaveRead, PrefetchStatesAndReadsThatUseIt) {
  Stream s(4000);
  ASSERT_EQ(s.ok, 1u);
  const u32 base = s.data.mu32_DataOffset;
  // A prefetched head of 100 bytes that differs from the file.
  std::unique_ptr<SLib_tt_Prefetch> owned = MakePrefetch(100, 0xAB);
  ASSERT_EQ(s.data.b_AttachPrefetch(owned.get()), 1u);
  Bytes out(40);
  // Direct: the first 20 bytes from the prefetch, the rest from the file.
  EXPECT_EQ(s.data.u32_Read(out.data(), base + 80, 40), 40u);
  EXPECT_EQ(out[19], 0xAB);
  EXPECT_EQ(out[20], s.payload[100]);
  // Prefetch-only: what overlaps, nothing more.
  EXPECT_EQ(s.data.u32_ReadPrefetched(out.data(), base + 90, 40), 10u);
  EXPECT_EQ(s.data.u32_ReadPrefetched(out.data(), base + 100, 40), 0u);

  // States: 0 -> 1 by acquiring; a second acquire gets nothing.
  EXPECT_EQ(s.data.pt_AcquirePrefetch(), owned.get());
  EXPECT_EQ(s.data.mu32_PrefetchState.load(), SLib_kPrefetchInUse);
  EXPECT_EQ(s.data.pt_AcquirePrefetch(), nullptr);
  s.data.ReleasePrefetch();
  EXPECT_EQ(s.data.mu32_PrefetchState.load(), SLib_kPrefetchIdle);

  // 3: only the bytes go when the read is done; the record stays the owner's.
  ASSERT_NE(s.data.pt_AcquirePrefetch(), nullptr);
  EXPECT_EQ(s.data.b_FreePrefetchBytesWhenDone(), 1u);
  s.data.ReleasePrefetch();
  EXPECT_EQ(s.data.mpt_Prefetch, nullptr);
  EXPECT_FALSE(owned->pu8_Bytes);
  EXPECT_EQ(s.data.mu32_PrefetchState.load(), SLib_kPrefetchIdle);

  // 2: detached while a read uses it, freed when that read releases it.
  ASSERT_EQ(s.data.b_AttachPrefetch(MakePrefetch(50, 1).release()), 1u);
  ASSERT_NE(s.data.pt_AcquirePrefetch(), nullptr);
  s.data.DetachPrefetch();
  EXPECT_EQ(s.data.mu32_PrefetchState.load(), SLib_kPrefetchDetached);
  EXPECT_NE(s.data.mpt_Prefetch, nullptr);
  s.data.ReleasePrefetch();
  EXPECT_EQ(s.data.mpt_Prefetch, nullptr);
  EXPECT_EQ(s.data.mu32_PrefetchState.load(), SLib_kPrefetchIdle);

  // Detached while idle: freed at once.
  ASSERT_EQ(s.data.b_AttachPrefetch(MakePrefetch(50, 1).release()), 1u);
  s.data.DetachPrefetch();
  EXPECT_EQ(s.data.mpt_Prefetch, nullptr);
  EXPECT_EQ(s.data.pt_AcquirePrefetch(), nullptr);
  EXPECT_EQ(s.data.mu32_PrefetchState.load(), SLib_kPrefetchIdle);
}

TEST(WaveRead, ReadFramesTakesThePrefetchOnlyWhenAskedNotToWait) {
  Stream s(4000);
  ASSERT_EQ(s.ok, 1u);
  std::unique_ptr<SLib_tt_Prefetch> owned = MakePrefetch(8, 0x11);
  ASSERT_EQ(s.data.b_AttachPrefetch(owned.get()), 1u);
  Bytes out(20, 0xCC);
  // No wait: the prefetch only (8 bytes), then nothing.
  EXPECT_EQ(s.data.u32_ReadFrames(out.data(), 0, 20, 0, 1), 8u);
  EXPECT_EQ(out[7], 0x11);
  EXPECT_EQ(s.data.po_Codec()->u32_Flags() & SLib_kCodecPrefetchOnly, 0u);
  // Waiting: the whole request.
  EXPECT_EQ(s.data.u32_ReadFrames(out.data(), 0, 20, 0, 0), 20u);
  EXPECT_EQ(out[19], s.payload[19]);
  s.data.DetachPrefetch();
  owned.release();  // freed by the detach
}

TEST(SegmentTable, FindsTheLastEntryAtOrBelow) {
  SLib_segment_table table;
  ASSERT_EQ(table.b_Create(8), 1u);
  EXPECT_EQ(table.pt_Find(5), nullptr);
  int files[3];
  table.Push(10, 100, reinterpret_cast<SLib_file*>(&files[0]));
  table.Push(20, 200, reinterpret_cast<SLib_file*>(&files[1]));
  table.Push(40, 400, reinterpret_cast<SLib_file*>(&files[2]));
  EXPECT_EQ(table.pt_Find(9), nullptr);
  EXPECT_EQ(table.pt_Find(10)->u32_SourcePosition, 100u);
  EXPECT_EQ(table.pt_Find(39)->u32_SourcePosition, 200u);
  EXPECT_EQ(table.pt_Find(40)->u32_SourcePosition, 400u);
  EXPECT_EQ(table.pt_Find(65535)->u32_SourcePosition, 400u);
  table.Reset();
  EXPECT_EQ(table.mu16_Count, 0u);
  EXPECT_EQ(table.pt_Find(40), nullptr);
  table.Destroy();
}
