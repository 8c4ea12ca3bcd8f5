// The page directory (owner bytes per page, runs ending in bit 7) and the
// two-bit state maps with the page-range bookkeeping built on them. The
// directory only records bytes: the addresses need not be mapped.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "memory_test_support.h"
#include "wisp/memory/heap_registry.h"
#include "wisp/memory/state_map.h"

namespace {

using Wisp::PageDirectory;

constexpr std::uintptr_t kPage = 4096;
constexpr std::uintptr_t kRegion = std::uintptr_t{1} << 24;

struct RunSpan {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  u8 last = 0;
};

RunSpan FindRun(const PageDirectory& d, std::uintptr_t address) {
  RunSpan r;
  r.last = d.FindRun(address, &r.start, &r.end);
  return r;
}

class WispPageDirectory : public ::testing::Test {
 protected:
  std::unique_ptr<PageDirectory> d = std::make_unique<PageDirectory>();
};

// Two runs of one owner side by side stay apart through the end bit; the
// first one measured with clearing becomes unowned.
TEST_F(WispPageDirectory, AdjacentRunsOfOneOwner) {
  const std::uintptr_t a = 0x30000000;
  ASSERT_TRUE(d->MarkRun(a, 3, 5));
  ASSERT_TRUE(d->MarkRun(a + 3 * kPage, 2, 5));
  EXPECT_EQ(d->GetRawEntry(a), 5);
  EXPECT_EQ(d->GetRawEntry(a + 2 * kPage), 0x85);

  RunSpan r = FindRun(*d, a + kPage + 123);
  EXPECT_EQ(r.start, a);
  EXPECT_EQ(r.end, a + 3 * kPage);
  EXPECT_EQ(r.last, 0x85);
  r = FindRun(*d, a + 4 * kPage);
  EXPECT_EQ(r.start, a + 3 * kPage);
  EXPECT_EQ(r.end, a + 5 * kPage);

  u32 pages = 0;
  EXPECT_EQ(d->MeasureRun(a, 0, &pages, true), 5);
  EXPECT_EQ(pages, 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(d->GetPageEntry(a + i * kPage), d->GetDefaultId());
  EXPECT_EQ(d->GetPageEntry(a + 3 * kPage), 5);  // the second run is untouched
}

// Runs crossing the borders of a region (16 MiB), of a region table (64 GiB)
// and of 4 GiB, and runs high in the address space.
TEST_F(WispPageDirectory, RunsAcrossBordersAndAbove4GiB) {
  const std::uintptr_t cases[] = {
      0x40000000 + kRegion - kPage,             // last page of a region
      (std::uintptr_t{1} << 32) - 2 * kPage,    // across 4 GiB
      (std::uintptr_t{1} << 36) - kPage,        // across a region table
      0x7F1234000000 + kRegion - 2 * kPage,     // high, across a region
  };
  u8 owner = 1;
  for (std::uintptr_t a : cases) {
    SCOPED_TRACE(a);
    ASSERT_TRUE(d->MarkRun(a, 4, owner));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d->GetRawEntry(a + i * kPage), owner);
    EXPECT_EQ(d->GetRawEntry(a + 3 * kPage), owner | 0x80);
    EXPECT_EQ(d->GetRawEntry(a + 4 * kPage), 0xFF);
    const RunSpan r = FindRun(*d, a + 3 * kPage);
    EXPECT_EQ(r.start, a);
    EXPECT_EQ(r.end, a + 4 * kPage);
    u32 pages = 0;
    EXPECT_EQ(d->MeasureRun(a + kPage, 0, &pages, false), owner);  // from inside: to the end
    EXPECT_EQ(pages, 3u);
    ++owner;
  }
}

TEST_F(WispPageDirectory, MeasureBySize) {
  const std::uintptr_t a = 0x50000000;
  ASSERT_TRUE(d->MarkRun(a, 2, 9));
  u32 pages = 0;
  EXPECT_EQ(d->MeasureRun(a, 100, &pages, false), 9);
  EXPECT_EQ(pages, 1u);  // 100 bytes: one page
  EXPECT_EQ(d->MeasureRun(a, 5 * kPage, &pages, true), 9);
  EXPECT_EQ(pages, 5u);  // by size the bytes do not matter
  EXPECT_EQ(d->GetRawEntry(a + kPage), 0xFF);
  EXPECT_EQ(d->MeasureRun(a + 100 * kRegion, 0, &pages, false), 0x7F);  // no map: one unowned page
  EXPECT_EQ(pages, 1u);
}

TEST_F(WispPageDirectory, FindRunWithoutARun) {
  RunSpan r{1, 2, 0};
  r.last = d->FindRun(0, &r.start, &r.end);
  EXPECT_EQ(r.start, 1u);  // address 0: nothing happens
  r.last = d->FindRun(0x60000000, &r.start, &r.end);
  EXPECT_EQ(r.start, 1u);  // no map for the region
  ASSERT_TRUE(d->MarkRun(0x60000000 + 8 * kPage, 1, 0));
  r = FindRun(*d, 0x60000000);  // an unowned page of a mapped region: itself
  EXPECT_EQ(r.start, 0x60000000u);
  EXPECT_EQ(r.end, 0x60000000u + kPage);
  EXPECT_EQ(r.last, 0xFF);
  // A run of owner 0 at the start of a region does not reach back into the
  // region before it, which has no map.
  ASSERT_TRUE(d->MarkRun(0x61000000, 2, 0));
  EXPECT_EQ(FindRun(*d, 0x61000000 + kPage).start, 0x61000000u);
}

TEST_F(WispPageDirectory, OwnersAndTheDefault) {
  wisp_test::SlotAllocator first(d.get()), second(d.get());
  ASSERT_EQ(first.GetId(), 0);
  ASSERT_TRUE(d->RegisterDefault(&second));
  const std::uintptr_t a = 0x70000000;
  ASSERT_TRUE(d->MarkRun(a, 1, first.GetId()));
  EXPECT_EQ(d->GetOwner(d->GetPageEntry(a) & 0x7F), &first);
  EXPECT_EQ(d->GetPageEntry(a + kPage), second.GetId());  // no run: the default
  EXPECT_TRUE(d->IsOwned(a + kPage));
  EXPECT_EQ(d->FindHeap(reinterpret_cast<void*>(a + 10)), &first);
  EXPECT_EQ(d->FindHeap(reinterpret_cast<void*>(a + kPage)), &second);
  d->Unregister(&second);
  EXPECT_EQ(d->GetDefaultId(), 0xFF);
  EXPECT_FALSE(d->IsOwned(a + kPage));
  EXPECT_EQ(d->FindHeap(reinterpret_cast<void*>(a + kPage)), nullptr);
  EXPECT_EQ(d->GetOwner(200), nullptr);
}

TEST_F(WispPageDirectory, MapsComeFromTheProviderAndAreCounted) {
  EXPECT_EQ(d->GetDirectoryBytes(), 0u);
  EXPECT_EQ(d->AddRegionMap(0x123), 0x123);
  const std::size_t one = d->GetDirectoryBytes();
  EXPECT_EQ(one, 4096u + 32768u);  // a page map and its region table
  EXPECT_EQ(d->AddRegionMap(0x124), 0x124);
  EXPECT_EQ(d->GetDirectoryBytes(), one + 4096u);
  EXPECT_EQ(d->AddRegionMap(0x124), 0x124);  // already there
  EXPECT_EQ(d->GetDirectoryBytes(), one + 4096u);
  EXPECT_EQ(d->GetTotalCommitted(), d->GetDirectoryBytes());

  wisp_test::LimitedProvider refusing;
  refusing.u_Limit = 0;
  PageDirectory starved(&refusing);
  EXPECT_EQ(starved.AddRegionMap(5), -1);
  EXPECT_FALSE(starved.MarkRun(5 * kRegion, 1, 1));
}

// --- Two-bit state maps ---

TEST(WispStateMap2, SetRangeMatchesOneByOne) {
  struct Case {
    u32 first, value, count;
  };
  for (const Case& c : {Case{5, 3, 40}, Case{0, 1, 16}, Case{16, 3, 32}, Case{3, 1, 5}, Case{15, 3, 2},
                        Case{7, 0, 50}, Case{0, 3, 0}}) {
    std::vector<u32> words(5, 0), expected(5, 0);
    for (u32 i = 0; i < 80; i += 3) Wisp::StateMap2(expected.data()).Set(i, 1);  // some prior content
    words = expected;
    Wisp::StateMap2 map(words.data()), model(expected.data());
    map.SetRange(c.first, c.value, c.count);
    for (u32 i = c.first; i < c.first + c.count; ++i) model.Set(i, c.value);
    EXPECT_EQ(words, expected) << c.first << " " << c.value << " " << c.count;
  }
  std::vector<u32> words(4, 0);
  Wisp::StateMap2 map(words.data());
  map.MarkFull(5, 40);
  for (u32 i = 0; i < 64; ++i) EXPECT_EQ(map.Get(i), i >= 5 && i < 45 ? 3u : 0u) << i;
  map.MarkUsed(16, 16);
  EXPECT_EQ(words[1], 0x55555555u);
}

// --- Page ranges ---

class WispPageRangeDirectory : public ::testing::Test {
 protected:
  static constexpr std::uintptr_t kBase = 0x10000000;
  std::vector<u32> words = std::vector<u32>(4, 0);
  Wisp::PageRangeDirectory d{kBase, 12, 64, words.data(), 3 * 4096};

  Wisp::PageRangeInfo Query(u32 page) {
    Wisp::PageRangeInfo info;
    d.QueryRange(kBase + page * kPage + 7, &info);
    return info;
  }
};

TEST_F(WispPageRangeDirectory, QueryRange) {
  d.States().MarkUsed(0, 10);
  d.States().MarkFull(30, 34);
  d.AddFreeRange(10, 8);
  Wisp::PageRangeInfo info = Query(12);
  EXPECT_EQ(info.u_Start, kBase + 12 * kPage);
  EXPECT_EQ(info.u32_State, 0u);
  EXPECT_EQ(info.i64_Size, 8 * 4096);  // the free range holding the page
  info = Query(3);
  EXPECT_EQ(info.u32_State, 1u);
  EXPECT_EQ(info.i64_Size, -1);
  // Pages 18-29 are free but in no range: the default size, plus one page
  // for each following free page.
  EXPECT_EQ(Query(20).i64_Size, 3 * 4096 + 9 * 4096);
  info = Query(64);
  EXPECT_EQ(info.u_Start, 0u);
  EXPECT_EQ(info.u32_State, 0u);
  EXPECT_EQ(info.i64_Size, -1);
}

TEST_F(WispPageRangeDirectory, ClaimPages) {
  d.AddFreeRange(0, 4);
  d.AddFreeRange(4, 4);
  d.AddFreeRange(20, 10);
  // Across two adjacent ranges: both leave, the rest of the second returns.
  EXPECT_EQ(d.ClaimPages(2, 5), 5u);
  Wisp::PageRangeEntry best{};
  ASSERT_TRUE(d.FindBestFit(1, &best));
  EXPECT_EQ(best.u32_First, 7u);
  EXPECT_EQ(best.u32_Count, 1u);
  EXPECT_EQ(d.GetFreeRangeCount(), 3u);  // [0,2) [7,8) [20,30)
  EXPECT_EQ(d.GetSizeTreeCount(), 3u);
  // Exactly a whole range.
  EXPECT_EQ(d.ClaimPages(20, 10), 10u);
  EXPECT_FALSE(d.FindBestFit(3, &best));
  // Pages that no range holds are not taken.
  EXPECT_EQ(d.ClaimPages(10, 2), 0u);
  EXPECT_EQ(d.ClaimPages(0, 5), 2u);
  EXPECT_EQ(d.GetFreeRangeCount(), 1u);
}

}  // namespace
