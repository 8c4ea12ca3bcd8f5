/*
 * Checks the two guards for arena memory against the global arena MEM_gpo_Main. The owner tests
 * follow heap blocks through move, replacement, resize and release, and ask the arena itself
 * whether a block is still live. The scope test watches the top of the temporary stack, which must
 * return to its starting address once the records are gone.
 */
#include "base/memory/mem_owned.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace {

struct Pair {
  u32 a;
  u32 b;
};

// A block size of 0 means the arena has no live block at that address, so a pointer already freed
// may be passed here.
bool b_Live(const void* p) { return MEM_gpo_Main->u32_BlockSizeOf(p) != 0; }

TEST(MemOwned, FreesItsBlockWhenItGoesOrTakesAnother) {
  const u32 refusedBefore = MEM_gpo_Main->u32_RefusedReleases();
  Pair* first = nullptr;
  Pair* second = nullptr;
  {
    MEM_Owned<Pair> owned = MEM_Owned<Pair>::Alloc(4);
    ASSERT_TRUE(owned);
    first = owned.Get();
    owned[3] = {1, 2};
    EXPECT_TRUE(b_Live(first));
    MEM_Owned<Pair> moved = std::move(owned);
    EXPECT_FALSE(owned);
    EXPECT_EQ(moved.Get(), first);
    moved = MEM_Owned<Pair>::Alloc(1);  // the first block goes
    second = moved.Get();
    EXPECT_FALSE(b_Live(first));
    EXPECT_TRUE(b_Live(second));
  }
  EXPECT_FALSE(b_Live(second));
  EXPECT_EQ(MEM_gpo_Main->u32_RefusedReleases(), refusedBefore);  // each block freed once
}

TEST(MemOwned, ResizeKeepsTheContentsAndReleaseHandsTheBlockOn) {
  MEM_Owned<u32> owned = MEM_Owned<u32>::Alloc(2);
  ASSERT_TRUE(owned);
  owned[0] = 7;
  owned[1] = 9;
  ASSERT_TRUE(owned.b_Resize(1000));
  EXPECT_EQ(owned[0], 7u);
  EXPECT_EQ(owned[1], 9u);
  u32* kept = owned.p_Release();
  EXPECT_FALSE(owned);
  EXPECT_TRUE(b_Live(kept));
  MEM_gpo_Main->Free(kept);
  // Sizes that do not fit 32 bits, or none, give nothing.
  EXPECT_FALSE(MEM_Owned<Pair>::Alloc(0));
  // Eight bytes times 0x80000000 is 2^34, whose low 32 bits are 0, so an unchecked product would
  // look like an empty request.
  EXPECT_FALSE(MEM_Owned<Pair>::Alloc(0x80000000u));
}

TEST(MemTmpScope, ReleasesEveryRecordAtItsEndUnlessKept) {
  const u8* top = MEM_gpo_Main->p_TmpTop();
  void* kept = nullptr;
  {
    MEM_TmpScope tmp;
    void* a = tmp.p_Alloc(100);
    u32* b = tmp.p_Alloc<u32>(8);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_LT(MEM_gpo_Main->p_TmpTop(), top);
  }
  EXPECT_EQ(MEM_gpo_Main->p_TmpTop(), top);
  {
    MEM_TmpScope tmp;
    kept = tmp.p_Alloc(64);
    ASSERT_NE(kept, nullptr);
    // After Keep the destructor leaves the record, so the test has to pass it to FreeTmp itself.
    tmp.Keep();
  }
  EXPECT_LT(MEM_gpo_Main->p_TmpTop(), top);
  MEM_gpo_Main->FreeTmp(kept);
  EXPECT_EQ(MEM_gpo_Main->p_TmpTop(), top);
  // A full scope refuses more records rather than lose one.
  MEM_TmpScope tmp;
  for (u32 i = 0; i < MEM_TmpScope::kMaxRecords; ++i) EXPECT_NE(tmp.p_Alloc(16), nullptr);
  EXPECT_EQ(tmp.p_Alloc(16), nullptr);
}

}  // namespace
