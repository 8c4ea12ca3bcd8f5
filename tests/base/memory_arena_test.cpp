/*
 * Exercises the arena allocator: one address range in which main blocks grow up from the base and
 * temporary records grow down from the end. Tests on the Arena fixture get a 16 MB arena of their
 * own, whose bookkeeping is checked before it is destroyed. Expected addresses and sizes follow
 * from the block layout, so a change to the overhead, the rounding or the split limit means
 * recomputing the tables. The remaining tests cover the class table, an arena shared by four
 * threads, and the process-wide arena MEM_gpo_Main.
 */
#include "base/memory/memory_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/address32.h"
#include "platform/sys/aligned_alloc.h"

namespace {

std::uintptr_t Num(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }
// The offset is in bytes and signed, so At(p, -16) reaches the start of the block whose pointer is
// p.
u8* At(void* p, std::ptrdiff_t d) { return static_cast<u8*>(p) + d; }

// A test that damages the bookkeeping fails in TearDown even when its own expectations held.
// Blocks still allocated at that point are accepted, and some tests leave them behind.
class Arena : public ::testing::Test {
 protected:
  static constexpr u32 kSize = 16u << 20;

  void SetUp() override { ASSERT_EQ(a.b_Create(kSize), 1u); }
  void TearDown() override {
    ExpectConsistent();
    a.Destroy();
  }
  void ExpectConsistent() {
    // Starts as an empty string so that the failure message is valid even if the check writes
    // nothing.
    char report[256] = "";
    EXPECT_EQ(a.b_CheckConsistency(report, sizeof report), 1u) << report;
  }
  u32 Block(void* p) { return a.u32_BlockSizeOf(p); }
  // Starts a row of a table on an empty arena.
  void Fresh() {
    // The check comes first because Destroy would discard what the previous row broke. The new
    // arena hands out blocks from the bottom again, so no free block of one row can serve the
    // next.
    ExpectConsistent();
    a.Destroy();
    ASSERT_EQ(a.b_Create(kSize), 1u);
  }

  MEM_S a;
};

// ---------------------------------------------------------------------------
// Size classes and block sizes

TEST(ArenaClasses, SizeClassTableMatchesEveryRange) {
  // A range holds 128 classes of equal width, so last_size is first_size + 128 * width - 1; for
  // the first row 513 + 1024 - 1 = 1536.
  struct Row {
    u32 first_size, last_size, first_class, width;
  };
  const Row rows[] = {
      {513, 1536, 128, 8},           {1537, 3584, 256, 16},         {3585, 7680, 384, 32},
      {7681, 15872, 512, 64},        {15873, 32256, 640, 128},      {32257, 65024, 768, 256},
      {65025, 130560, 896, 512},     {130561, 261632, 1024, 1024},  {261633, 523776, 1152, 2048},
      {523777, 1048064, 1280, 4096}, {1048065, 2096640, 1408, 8192}, {2096641, 4193792, 1536, 16384},
      {4193793, 8388096, 1664, 32768}, {8388097, 16776704, 1792, 65536}, {16776705, 33553920, 1920, 131072},
      {33553921, 67108352, 2048, 262144}, {67108353, 134217216, 2176, 524288},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.first_size);
    // In the first row 513 and 520 must give class 128, 521 must give 129 and 1536 must give 255.
    // That pins both edges of a class and both ends of the range.
    EXPECT_EQ(MEM::u32_SizeToEntry(r.first_size), r.first_class);
    EXPECT_EQ(MEM::u32_SizeToEntry(r.first_size + r.width - 1), r.first_class);
    EXPECT_EQ(MEM::u32_SizeToEntry(r.first_size + r.width), r.first_class + 1);
    EXPECT_EQ(MEM::u32_SizeToEntry(r.last_size), r.first_class + 127);
  }
  // Small blocks: one size per class.
  EXPECT_EQ(MEM::u32_SizeToEntry(32), 7u);
  // The three sizes fit size / 4 - 1: 32 gives 7, 48 gives 11 and 512 gives 127, just below the
  // first class of the table.
  EXPECT_EQ(MEM::u32_SizeToEntry(48), 11u);
  EXPECT_EQ(MEM::u32_SizeToEntry(512), 127u);
  // Everything above the last range shares the last class.
  EXPECT_EQ(MEM::u32_SizeToEntry(134217217), 2431u);
  EXPECT_EQ(MEM::u32_SizeToEntry(0xFFFFFFF0u), 2431u);
}

TEST_F(Arena, RequestsTakeRoundedBlocksFromTheBottom) {
  struct Row {
    u32 request, block;
  };
  // A block is the request plus 32 bytes, rounded up to a multiple of 16: 16 gives 48, 17 gives 49
  // and so 64, 481 gives 513 and so 528.
  const Row rows[] = {{1, 48}, {16, 48}, {17, 64}, {32, 64}, {33, 80}, {480, 512}, {481, 528}, {1000, 1040}};
  // A pointer lies 16 bytes into its block, so the first is base + 16 and the next one follows a
  // whole block size later.
  const u8* expected = a.p_Base() + 16;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.request);
    void* p = a.p_Alloc(r.request);
    EXPECT_EQ(p, expected);
    EXPECT_EQ(Block(p), r.block);
    EXPECT_EQ(Num(p) % 16, 0u);
    expected += r.block;
  }
  // expected is now the pointer the next block would get; 16 bytes below it is where that block
  // would start.
  EXPECT_EQ(a.p_MainTop(), expected - 16);
  EXPECT_EQ(a.p_Alloc(0), nullptr);
}

// ---------------------------------------------------------------------------
// Reuse, the deferred list, merges and splits

TEST_F(Arena, ExactSmallSizeIsReusedFromTheFrontOfItsClass) {
  void* x = a.p_Alloc(16);
  void* y = a.p_Alloc(16);
  void* z = a.p_Alloc(16);
  EXPECT_EQ(y, At(x, 48));
  a.Free(y);  // both neighbours in use: stays a 48-byte block on class 11
  EXPECT_EQ(a.p_Alloc(16), y);
  a.Free(x);
  a.Free(z);
}

TEST_F(Arena, LargeFreesWaitOnTheDeferredList) {
  // g0 and g1 stay in use so that the freed block between them has no free neighbour to merge
  // with.
  void* g0 = a.p_Alloc(16);
  void* big = a.p_Alloc(1000);  // 1040-byte block
  void* g1 = a.p_Alloc(16);
  a.Free(big);
  EXPECT_EQ(a.p_Alloc(1000), big);  // exact fit straight from the deferred list

  a.Free(big);
  // A small request whose class is empty first files the deferred block into
  // its class, then finds it through the bitmap and splits it.
  void* small = a.p_Alloc(100);  // 144-byte block
  EXPECT_EQ(small, big);
  EXPECT_EQ(Block(small), 144u);
  // The 896-byte remainder went to the deferred list.
  EXPECT_EQ(a.p_Alloc(896 - 32), At(big, 144));
  ExpectConsistent();
  a.Free(g0);
  a.Free(g1);
}

TEST_F(Arena, FreedBlocksMergeWithBothNeighbours) {
  struct Row {
    u32 a, b, c;
    const char* order;
  };
  // The letters give the order of the frees. In ACB the middle block goes last and must join both
  // sides at once; in CBA each block joins the free one above it. Small and large sizes are mixed
  // so that neighbours are found on class lists as well as on the deferred list.
  const Row rows[] = {
      {16, 32, 48, "ACB"},       {16, 32, 48, "BAC"},      {16, 32, 48, "CBA"},
      {1000, 16, 2000, "ACB"},   {1000, 16, 2000, "BCA"},  {3000, 5000, 700, "CAB"},
      {100, 700, 100, "ACB"},    {100, 700, 100, "CBA"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.a) + "/" + std::to_string(r.b) + "/" + std::to_string(r.c) + " " + r.order);
    Fresh();
    void* guard0 = a.p_Alloc(16);
    void* blocks[3] = {a.p_Alloc(r.a), a.p_Alloc(r.b), a.p_Alloc(r.c)};
    void* guard1 = a.p_Alloc(16);
    const u32 total = Block(blocks[0]) + Block(blocks[1]) + Block(blocks[2]);
    for (const char* o = r.order; *o; ++o) a.Free(blocks[*o - 'A']);
    ExpectConsistent();
    // One free block of the three sizes together, starting at A.
    void* merged = a.p_Alloc(total - 32);
    EXPECT_EQ(merged, blocks[0]);
    EXPECT_EQ(Block(merged), total);
    a.Free(merged);
    a.Free(guard0);
    a.Free(guard1);
  }
}

TEST_F(Arena, MainTopNeverMovesDown) {
  void* g = a.p_Alloc(16);
  void* top = a.p_Alloc(200);
  const u8* mainTop = a.p_MainTop();
  a.Free(top);
  EXPECT_EQ(a.p_MainTop(), mainTop);  // stays a free block
  EXPECT_EQ(a.p_Alloc(200), top);
  a.Free(top);
  a.Free(g);  // merges with the free block above, still below main top
  EXPECT_EQ(a.p_MainTop(), mainTop);
}

TEST_F(Arena, SplitsOnlyWhenTheRemainderHoldsABlock) {
  struct Row {
    u32 hole_request, request, expected_block;
  };
  // The holes are 96 and 1040 bytes. A remainder must cover the 32 bytes of block overhead: 1040 -
  // 1008 just does, while 1040 - 1024 does not, and the caller gets the full 1040.
  const Row rows[] = {
      {64, 48, 96},        // excess 16: handed out whole
      {64, 16, 48},        // excess 48: split
      {1000, 976, 1008},   // excess 32: split, a 32-byte remainder
      {1000, 992, 1040},   // excess 16: whole
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.request);
    Fresh();
    void* guard0 = a.p_Alloc(16);
    void* hole = a.p_Alloc(r.hole_request);
    void* guard1 = a.p_Alloc(16);
    const u32 holeSize = Block(hole);
    a.Free(hole);
    void* p = a.p_Alloc(r.request);
    EXPECT_EQ(p, hole);
    EXPECT_EQ(Block(p), r.expected_block);
    EXPECT_EQ(a.u32_GetTotalFreeSize(), kSize - 48 - 48 - r.expected_block);  // a remainder is free
    // A 32-byte remainder is all overhead. The request for it would be 0, which returns null, so
    // only larger ones are tried.
    if (holeSize - r.expected_block > 32) {
      // The remainder is a block of its own, handed out for its exact size.
      void* rest = a.p_Alloc(holeSize - r.expected_block - 32);
      EXPECT_EQ(rest, At(hole, r.expected_block));
      a.Free(rest);
    }
    a.Free(p);
    a.Free(guard0);
    a.Free(guard1);
    ExpectConsistent();
  }
}

// ---------------------------------------------------------------------------
// Resizing

TEST_F(Arena, ReallocGrowsInPlaceAtMainTop) {
  void* p = a.p_Alloc(100);
  std::memset(p, 7, 100);
  // p is the last main block, with only unused arena above it, so it grows from 144 to 1040 bytes
  // without a copy and main top moves along.
  EXPECT_EQ(a.p_Realloc(p, 1000), p);
  EXPECT_EQ(Block(p), 1040u);
  EXPECT_EQ(a.p_MainTop(), At(p, -16 + 1040));
  EXPECT_EQ(static_cast<u8*>(p)[99], 7);
  a.Free(p);
}

TEST_F(Arena, ReallocShrinksAndReturnsTheTailToTheDeferredList) {
  void* p = a.p_Alloc(1000);
  void* guard = a.p_Alloc(16);
  EXPECT_EQ(a.p_Realloc(p, 100), p);
  EXPECT_EQ(Block(p), 144u);
  EXPECT_EQ(a.p_Alloc(896 - 32), At(p, 144));  // the tail, exact fit

  void* q = a.p_Alloc(100);  // 144-byte block
  // 90 bytes need a 128-byte block, and the 16 bytes left over from 144 could not form a block.
  EXPECT_EQ(a.p_Realloc(q, 90), q);
  EXPECT_EQ(Block(q), 144u);  // shrinking by less than 32 bytes keeps the block
  a.Free(guard);
}

TEST_F(Arena, ReallocTakesAFreeClassNeighbourButNotADeferredOne) {
  // A free neighbour on a class list is absorbed.
  void* p = a.p_Alloc(16);
  void* n = a.p_Alloc(64);  // 96-byte block
  void* g = a.p_Alloc(16);
  a.Free(n);
  std::memset(p, 3, 16);
  // The 48 bytes of p and the 96 of n make 144, exactly the block a request of 100 needs, so
  // nothing is split off.
  EXPECT_EQ(a.p_Realloc(p, 100), p);
  EXPECT_EQ(Block(p), 144u);
  EXPECT_EQ(static_cast<u8*>(p)[15], 3);

  // A free neighbour on the deferred list is not: the block moves.
  void* q = a.p_Alloc(16);
  void* big = a.p_Alloc(1000);
  void* g2 = a.p_Alloc(16);
  a.Free(big);
  std::memset(q, 9, 16);
  // The 1040-byte neighbour would be more than large enough, so the move shows that its list
  // decides, not its size.
  void* moved = a.p_Realloc(q, 100);
  EXPECT_NE(moved, q);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(static_cast<u8*>(moved)[i], 9);
  EXPECT_EQ(Block(q), 0u);  // released
  a.Free(moved);
  a.Free(p);
  a.Free(g);
  a.Free(g2);
}

TEST_F(Arena, FailedReallocLeavesTheBlockAlone) {
  void* p = a.p_Alloc(100);
  void* guard = a.p_Alloc(16);
  std::memset(p, 5, 100);
  // Null here means failure and p still belongs to the caller. The null for size 0 further down is
  // different: after it p is gone.
  EXPECT_EQ(a.p_Realloc(p, kSize), nullptr);
  EXPECT_EQ(a.p_Realloc(p, 0xFFFFFFFFu), nullptr);  // block size would wrap
  EXPECT_EQ(Block(p), 144u);
  EXPECT_EQ(static_cast<u8*>(p)[99], 5);
  EXPECT_EQ(a.p_Realloc(p, 0), nullptr);  // frees
  EXPECT_EQ(Block(p), 0u);
  void* fresh = a.p_Realloc(nullptr, 10);  // allocates
  EXPECT_NE(fresh, nullptr);
  a.Free(fresh);
  a.Free(guard);
}

// ---------------------------------------------------------------------------
// Aligned blocks

TEST_F(Arena, AlignedBlocksKeepTheirDistanceBelowThePointer) {
  // Arena blocks are 16-aligned already, so a 16-alignment moves up a whole step.
  u8* p16 = static_cast<u8*>(a.p_AllocAlign(100, 16));
  ASSERT_NE(p16, nullptr);
  // The byte just below an aligned pointer holds its distance from the arena block's own pointer.
  // Subtracting it gives the address that the arena recognises, as the Block calls in this test
  // do.
  EXPECT_EQ(p16[-1], 16);
  EXPECT_NE(Block(p16 - 16), 0u);

  for (u32 alignment : {32u, 64u, 128u}) {
    SCOPED_TRACE(alignment);
    u8* p = static_cast<u8*>(a.p_AllocAlign(50, alignment));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Num(p) % alignment, 0u);
    EXPECT_GE(p[-1], 1);
    EXPECT_LE(p[-1], alignment);
    EXPECT_NE(Block(p - p[-1]), 0u);
    std::memset(p, 0xAB, 50);
    u8* q = static_cast<u8*>(a.p_ReallocAlign(p, 500, alignment));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(Num(q) % alignment, 0u);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(q[i], 0xAB);
    a.FreeAlign(q);
  }
  // 0 and 3 are not powers of two, and an alignment of 256 could need a distance of 256, which
  // does not fit in one byte.
  for (u32 bad : {0u, 3u, 256u}) EXPECT_EQ(a.p_AllocAlign(10, bad), nullptr);
  // Adding the alignment alone brings this size to 2^32, which wraps to 0.
  EXPECT_EQ(a.p_AllocAlign(0xFFFFFFF0u, 16), nullptr);
  a.FreeAlign(p16);
  a.FreeAlign(nullptr);
  EXPECT_EQ(a.u32_GetTotalFreeSize(), kSize);
}

// ---------------------------------------------------------------------------
// Temporary stack

TEST_F(Arena, TemporaryRecordsReleasedOutOfOrder) {
  // A temporary record is the request plus 16 bytes, rounded up to 16: 10 gives 26 and so 32, 100
  // gives 116 and so 128. The pointer lies 16 bytes into the record.
  u8* A = static_cast<u8*>(a.p_AllocTmp(10));   // 32-byte record
  u8* B = static_cast<u8*>(a.p_AllocTmp(20));   // 48-byte record
  u8* C = static_cast<u8*>(a.p_AllocTmp(100));  // 128-byte record, at the top
  EXPECT_EQ(A, a.p_End() - 32 + 16);
  EXPECT_EQ(B, A - 16 - 48 + 16);
  EXPECT_EQ(a.p_TmpTop(), a.p_End() - 208);
  EXPECT_EQ(Num(C) % 16, 0u);
  EXPECT_EQ(a.u32_GetTotalFreeSize(), kSize - 208);

  // B and A lie above C, and the stack can shrink only from its lowest record. These two frees
  // therefore change the free count at once, but the top stays until C goes.
  a.FreeTmp(B);
  a.FreeTmp(A);
  EXPECT_EQ(a.p_TmpTop(), C - 16);                      // C still holds the top
  EXPECT_EQ(a.u32_GetTotalFreeSize(), kSize - 128);     // released records count as free
  // The range test goes by address alone, so a released record still counts as inside while the
  // top is below it.
  EXPECT_EQ(a.bPointerIsInTmpHeap(B), 1u);

  a.FreeTmp(C);  // pops C, then B and A together
  EXPECT_EQ(a.p_TmpTop(), a.p_End());
  EXPECT_EQ(a.u32_GetTotalFreeSize(), kSize);

  EXPECT_EQ(a.p_AllocTmp(0), nullptr);
  // This size plus 16 wraps to 8, which would otherwise pass for a tiny record.
  EXPECT_EQ(a.p_AllocTmp(0xFFFFFFF8u), nullptr);
  EXPECT_EQ(a.p_AllocTmp(kSize), nullptr);  // would meet the main blocks
  a.FreeTmp(nullptr);
}

TEST_F(Arena, TemporaryStackAndMainBlocksMeetInTheMiddle) {
  void* tmp = a.p_AllocTmp(kSize / 2);
  ASSERT_NE(tmp, nullptr);
  // kSize / 2 - 16 bytes are left between them.
  void* main = a.p_Alloc(kSize / 2 - 32);  // a block of kSize / 2: too large
  EXPECT_EQ(main, nullptr);
  main = a.p_Alloc(kSize / 2 - 48);  // a block of kSize / 2 - 16: fills the gap
  EXPECT_NE(main, nullptr);
  // The two sides may touch but not overlap. With no gap left even one byte fails, since it would
  // take a 32-byte record or a 48-byte block.
  EXPECT_EQ(a.p_MainTop(), a.p_TmpTop());
  EXPECT_EQ(a.p_AllocTmp(1), nullptr);
  EXPECT_EQ(a.p_Alloc(1), nullptr);
  a.Free(main);
  a.FreeTmp(tmp);
  EXPECT_EQ(a.u32_GetTotalFreeSize(), kSize);
}

// ---------------------------------------------------------------------------
// Queries and growth

TEST_F(Arena, FreeSizeAndPointerTests) {
  EXPECT_EQ(a.u32_GetTotalFreeSize(), kSize);
  void* p = a.p_Alloc(100);
  EXPECT_EQ(a.u32_GetTotalFreeSize(), kSize - 144);
  a.Free(p);
  EXPECT_EQ(a.u32_GetTotalFreeSize(), kSize);

  EXPECT_EQ(a.bPointerIsInHeap(a.p_Base()), 1u);
  // Both range tests include the end address. With an empty stack the temporary top equals the
  // end, so that single address still counts as temporary.
  EXPECT_EQ(a.bPointerIsInHeap(a.p_End()), 1u);
  EXPECT_EQ(a.bPointerIsInHeap(a.p_End() + 1), 0u);
  EXPECT_EQ(a.bPointerIsInHeap(a.p_Base() - 1), 0u);
  EXPECT_EQ(a.bPointerIsInTmpHeap(a.p_End()), 1u);
  EXPECT_EQ(a.bPointerIsInTmpHeap(a.p_End() - 1), 0u);  // the stack is empty
}

TEST_F(Arena, GrowsInPlaceOnlyWithAnEmptyTemporaryStack) {
  void* tmp = a.p_AllocTmp(16);
  // The argument is the number of bytes to add, not the new size. Records are stacked from the end
  // of the arena, so the end must not move while one exists.
  EXPECT_EQ(a.b_ReallocInPlace(1u << 20), 0u);
  EXPECT_EQ(a.u32_Size(), kSize);
  a.FreeTmp(tmp);
  ASSERT_EQ(a.b_ReallocInPlace(1u << 20), 1u);
  EXPECT_EQ(a.u32_Size(), kSize + (1u << 20));
  EXPECT_EQ(a.p_End(), a.p_Base() + kSize + (1u << 20));
  EXPECT_EQ(a.p_TmpTop(), a.p_End());
  EXPECT_EQ(a.u32_GetTotalFreeSize(), kSize + (1u << 20));
  // With its overhead this block takes kSize + 32 bytes, more than the whole arena had before it
  // grew.
  void* big = a.p_Alloc(kSize);  // fits only in the grown arena
  EXPECT_NE(big, nullptr);
  a.Free(big);
}

// ---------------------------------------------------------------------------
// Faults the arena survives

TEST_F(Arena, ReleasesOfForeignOrDeadPointersAreIgnored) {
  void* p = a.p_Alloc(100);
  void* q = a.p_Alloc(100);
  void* t = a.p_AllocTmp(40);
  int local = 0;
  const u32 freeBefore = a.u32_GetTotalFreeSize();
  a.Free(At(p, 16));   // inside a block
  a.Free(&local);      // not arena memory
  a.Free(At(t, 0));    // a temporary record
  a.FreeTmp(p);        // a main block
  a.FreeTmp(At(t, 16));
  // A resize of a bad pointer counts as a refused release too, which makes six with the five frees
  // above.
  EXPECT_EQ(a.p_Realloc(At(q, 32), 10), nullptr);
  EXPECT_EQ(a.u32_RefusedReleases(), 6u);
  EXPECT_EQ(a.u32_GetTotalFreeSize(), freeBefore);
  ExpectConsistent();

  // In each pair of frees the first succeeds and the second is refused, taking the count from 6 to
  // 8.
  a.Free(q);
  a.Free(q);  // double free
  a.FreeTmp(t);
  a.FreeTmp(t);
  EXPECT_EQ(a.u32_RefusedReleases(), 8u);
  a.Free(p);
  EXPECT_EQ(a.u32_GetTotalFreeSize(), kSize);
}

TEST_F(Arena, SizesThatWouldWrapFail) {
  EXPECT_EQ(a.p_Alloc(0xFFFFFFFFu), nullptr);
  // Adding the 32 bytes of overhead gives exactly 2^32, which wraps to 0. The next request does
  // not wrap but needs 32 bytes more than the arena has.
  EXPECT_EQ(a.p_Alloc(0xFFFFFFE0u), nullptr);
  EXPECT_EQ(a.p_Alloc(kSize), nullptr);
  EXPECT_EQ(a.u32_GetTotalFreeSize(), kSize);
}

#if defined(__SANITIZE_ADDRESS__)
// EXPECT_DEATH runs its statement in a child process, so the bad writes never reach this arena.
// Byte 20 lies inside the 48-byte block yet past the request, so the limit checked is the
// requested size, not the block size. Byte -1 of the temporary record falls in its header.
TEST_F(Arena, OverrunsAndUseAfterFreeAreReportedBySanitizer) {
  char* p = static_cast<char*>(a.p_Alloc(20));
  EXPECT_DEATH(p[20] = 1, "use-after-poison");
  char* t = static_cast<char*>(a.p_AllocTmp(8));
  EXPECT_DEATH(t[-1] = 1, "use-after-poison");
  a.Free(p);
  EXPECT_DEATH(p[0] = 1, "use-after-poison");
  a.FreeTmp(t);
}
#endif

// ---------------------------------------------------------------------------
// Before the arena exists

TEST_F(Arena, PreArenaBlocksComeFromTheLibraryAndMoveIntoTheArenaLater) {
  const std::size_t liveBefore = sys::AlignedLiveCount();
  // While this global is set, p_Alloc bypasses the arena even though the fixture has already
  // created one. It has to be 0 again before arena blocks can be expected.
  MEM_gu32_PreArena = 1;
  EXPECT_EQ(a.p_Alloc(0), nullptr);
  u8* p = static_cast<u8*>(a.p_Alloc(100));
  u8* q = static_cast<u8*>(a.p_Alloc(30));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(a.bPointerIsInHeap(p), 0u);
  EXPECT_EQ(Num(p) % 16, 0u);
  for (int i = 0; i < 100; ++i) p[i] = static_cast<u8>(i);
  p = static_cast<u8*>(a.p_Realloc(p, 200));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], i);
  MEM_gu32_PreArena = 0;

  a.Free(q);  // recognised and given back to the library
  // With the flag cleared, the resize copies the contents into an arena block and gives the
  // library block back. The live count below would stay one too high if that release were missed.
  u8* moved = static_cast<u8*>(a.p_Realloc(p, 300));
  EXPECT_EQ(a.bPointerIsInHeap(moved), 1u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(moved[i], i);
  EXPECT_EQ(sys::AlignedLiveCount(), liveBefore);
  EXPECT_EQ(a.u32_RefusedReleases(), 0u);
  a.Free(moved);
}

// ---------------------------------------------------------------------------
// Addresses and concurrency

TEST_F(Arena, EveryAddressFitsIn32Bits) {
  std::vector<void*> blocks;
  std::mt19937 rng(7);
  // The largest request, 4000 bytes, takes a 4032-byte block, so 2000 of them need at most
  // 8,064,000 bytes and cannot fill the arena.
  for (int i = 0; i < 2000; ++i) {
    void* p = a.p_Alloc(1 + rng() % 4000);
    ASSERT_NE(p, nullptr);
    blocks.push_back(p);
  }
  void* t = a.p_AllocTmp(1000);
  void* al = a.p_AllocAlign(100, 64);
  EXPECT_LT(Num(a.p_End()), 0xFFFFFFFFull);
  // p already lies 16 bytes into its block, so this address is 16 bytes past the block's end, a
  // stricter test than its last byte.
  for (void* p : blocks) EXPECT_TRUE(sys::b_FitsU32(At(p, Block(p))));
  EXPECT_TRUE(sys::b_FitsU32(t));
  EXPECT_TRUE(sys::b_FitsU32(al));
  for (void* p : blocks) a.Free(p);
  a.FreeTmp(t);
  a.FreeAlign(al);
  EXPECT_EQ(a.u32_GetTotalFreeSize(), kSize);
}

// Each thread keeps up to 128 blocks and stamps the first and last byte of each with its own mark,
// 0x10 to 0x13. A wrong stamp on a later visit means that another block or the arena's bookkeeping
// overlapped a live one. The seeds are fixed, but the interleaving of the threads is not.
TEST(ArenaThreads, MixedWorkFromFourThreadsLeavesAConsistentArena) {
  constexpr u32 kSize = 64u << 20;
  MEM_S arena;
  ASSERT_EQ(arena.b_Create(kSize), 1u);
  constexpr int kThreads = 4;
  constexpr int kSteps = 60000;
  std::vector<std::thread> threads;
  // A thread writes only its own element, and the counts are read after the joins, so no lock is
  // needed.
  std::vector<int> errors(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      struct Slot {
        u8* p = nullptr;
        u32 n = 0;
        bool aligned = false;
      };
      std::vector<Slot> slots(128);
      std::mt19937 rng(100 + t);
      const u8 mark = static_cast<u8>(0x10 + t);
      auto check = [&](const Slot& s) {
        if (s.p[0] != mark || s.p[s.n - 1] != mark) ++errors[t];
      };
      for (int step = 0; step < kSteps; ++step) {
        Slot& s = slots[rng() % slots.size()];
        const u32 kind = rng() % 100;
        // Of the steps, 70% use sizes 1 to 512, 25% use 513 to 8512 and 5% use 8192 to 68191.
        const u32 n = kind < 70 ? 1 + rng() % 512 : kind < 95 ? 513 + rng() % 8000 : 8192 + rng() % 60000;
        if (s.p == nullptr) {
          s.aligned = rng() % 8 == 0;
          s.p = static_cast<u8*>(s.aligned ? arena.p_AllocAlign(n, 64) : arena.p_Alloc(n));
          // Running out of space is not an error here; the slot stays empty and may be tried
          // again.
          if (s.p == nullptr) continue;
          s.n = n;
          s.p[0] = s.p[n - 1] = mark;
        } else if (!s.aligned && rng() % 4 == 0) {
          // Aligned slots must not come this way: their pointer is not the block's own, so
          // p_Realloc would refuse it.
          check(s);
          u8* q = static_cast<u8*>(arena.p_Realloc(s.p, n));
          // A failed resize leaves the old block valid, so the slot keeps its old pointer, size
          // and stamps.
          if (q == nullptr) continue;
          // Only the first byte can be compared: the old last byte is cut off when the block
          // shrinks, and n now gives a different position.
          if (q[0] != mark) ++errors[t];
          s.p = q;
          s.n = n;
          s.p[0] = s.p[n - 1] = mark;
        } else {
          check(s);
          if (s.aligned)
            arena.FreeAlign(s.p);
          else
            arena.Free(s.p);
          s.p = nullptr;
        }
        if (step % 64 == 0) {
          // Released within the same step, but other threads may have pushed records in between,
          // so releases can reach the stack out of order.
          u8* tmp = static_cast<u8*>(arena.p_AllocTmp(1 + rng() % 2000));
          if (tmp != nullptr) {
            tmp[0] = mark;
            arena.FreeTmp(tmp);
          }
        }
      }
      for (Slot& s : slots) {
        if (s.p == nullptr) continue;
        check(s);
        if (s.aligned)
          arena.FreeAlign(s.p);
        else
          arena.Free(s.p);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(errors[t], 0) << "thread " << t << " saw overwritten blocks";
  char report[256] = "";
  EXPECT_EQ(arena.b_CheckConsistency(report, sizeof report), 1u) << report;
  // The threads emptied their slots before ending, so any missing byte here is a lost block or an
  // unreleased record.
  EXPECT_EQ(arena.u32_GetTotalFreeSize(), kSize);
  EXPECT_EQ(arena.u32_RefusedReleases(), 0u);
  arena.Destroy();
}

// ---------------------------------------------------------------------------
// The engine's memory manager

struct Pooled : MEM_Allocator_S {
  int values[10];
};

// Pooled defines no allocation operators itself, so its place in the main arena comes from the
// base MEM_Allocator_S, for single objects and arrays alike.
TEST(EngineArena, EngineClassesAllocateFromTheMainArena) {
  ASSERT_NE(MEM_gpo_Main, nullptr);
  Pooled* p = new Pooled;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(MEM_gpo_Main->bPointerIsInHeap(p), 1u);
  EXPECT_TRUE(sys::b_FitsU32(p));
  p->values[9] = 1;
  delete p;
  Pooled* arr = new Pooled[3];
  EXPECT_EQ(MEM_gpo_Main->bPointerIsInHeap(arr), 1u);
  delete[] arr;
}

TEST(EngineArena, DestroyingALocalArenaLeavesTheMainOneAlone) {
  MEM* main = MEM_gpo_Main;
  MEM_S local;
  ASSERT_EQ(local.b_Create(1u << 20), 1u);
  EXPECT_EQ(local.b_Create(1u << 20), 0u);  // already created
  // Destroying one arena must not disturb the global pointer that other allocations go through.
  local.Destroy();
  EXPECT_EQ(MEM_gpo_Main, main);
  EXPECT_EQ(local.p_Alloc(16), nullptr);  // no arena any more
}

}  // namespace
