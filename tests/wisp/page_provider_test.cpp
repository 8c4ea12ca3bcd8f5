#include "wisp/memory/page_provider.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

using Wisp::PageRegion;

constexpr std::size_t kPage = 4096;

std::uintptr_t Addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

PageRegion Query(Wisp::PageProvider& provider, const void* address) {
  PageRegion region;
  EXPECT_TRUE(provider.QueryPages(address, &region));
  return region;
}

// A provider with nothing but the two operations every provider must have.
class MinimalProvider : public Wisp::PageProvider {
 public:
  void* AllocatePages(void*, std::size_t, u8) override { return nullptr; }
  bool FreePages(void*, std::size_t, u32) override { return false; }
};

TEST(WispPageProvider, NullAddressReservesAndCommits) {
  Wisp::Win32PageProvider provider;
  void* p = provider.AllocatePages(nullptr, kPage, Wisp::kPageCommit);  // flag 1 added
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Addr(p) % 65536, 0u);  // reservations start on the granularity
  std::memset(p, 0xAB, kPage);
  const PageRegion r = Query(provider, static_cast<char*>(p) + 100);
  EXPECT_EQ(r.u_Base, Addr(p));
  EXPECT_EQ(r.u_ReservationBase, Addr(p));
  EXPECT_EQ(r.u_Size, kPage);
  EXPECT_EQ(r.u32_State, Wisp::kRegionCommitted);
  EXPECT_TRUE(provider.FreePages(p, 0, 0));
  EXPECT_EQ(Query(provider, p).u32_State, Wisp::kRegionFree);
}

// One reservation through commit, decommit and release, with the state of
// every part after each step.
TEST(WispPageProvider, StateTable) {
  Wisp::Win32PageProvider provider;
  char* base = static_cast<char*>(provider.AllocatePages(nullptr, 16 * kPage, Wisp::kPageReserve));
  ASSERT_NE(base, nullptr);

  struct Expect {
    std::size_t page;  // queried page
    u32 state;
    std::size_t pages;  // run of the same state from there (reserved memory)
  };
  auto check = [&](const char* step, std::initializer_list<Expect> table) {
    for (const Expect& e : table) {
      const PageRegion r = Query(provider, base + e.page * kPage);
      EXPECT_EQ(r.u_Base, Addr(base + e.page * kPage)) << step << " page " << e.page;
      EXPECT_EQ(r.u32_State, e.state) << step << " page " << e.page;
      if (e.state != Wisp::kRegionFree) {
        EXPECT_EQ(r.u_Size, e.pages * kPage) << step << " page " << e.page;
        EXPECT_EQ(r.u_ReservationBase, Addr(base)) << step;
      } else {
        EXPECT_EQ(r.u_ReservationBase, 0u) << step;  // free: up to whatever is reserved next
        EXPECT_GT(r.u_Size, 0u) << step;
      }
    }
  };
  check("reserved", {{0, Wisp::kRegionReserved, 16}, {15, Wisp::kRegionReserved, 1}});

  // Commit inside the reservation: no new reservation, the address rounded
  // down to its page.
  EXPECT_EQ(provider.AllocatePages(base + 4 * kPage + 10, 2 * kPage, Wisp::kPageCommit), base + 4 * kPage);
  check("committed 4-6", {{0, Wisp::kRegionReserved, 4}, {4, Wisp::kRegionCommitted, 3}, {7, Wisp::kRegionReserved, 9}});
  std::memset(base + 4 * kPage, 0x5A, 3 * kPage);

  // Decommit keeps the reservation and drops the content.
  EXPECT_TRUE(provider.FreePages(base + 5 * kPage, kPage, 1));
  check("decommitted 5", {{4, Wisp::kRegionCommitted, 1}, {5, Wisp::kRegionReserved, 1}, {6, Wisp::kRegionCommitted, 1}});
  ASSERT_NE(provider.AllocatePages(base + 5 * kPage, kPage, Wisp::kPageCommit), nullptr);
  EXPECT_EQ(base[5 * kPage], 0);
  EXPECT_EQ(base[4 * kPage], 0x5A);

  // Release needs the reservation's base; then everything is free.
  EXPECT_FALSE(provider.FreePages(base + kPage, 0, 0));
  EXPECT_TRUE(provider.FreePages(base, 12345, 0));  // the size is not used
  check("released", {{0, Wisp::kRegionFree, 0}});
}

TEST(WispPageProvider, RefusesWhatItCannotDo) {
  Wisp::Win32PageProvider provider;
  char* base = static_cast<char*>(provider.AllocatePages(nullptr, 4 * kPage, Wisp::kPageReserve));
  ASSERT_NE(base, nullptr);
  // A commit that leaves the reservation, and one where nothing is reserved.
  EXPECT_EQ(provider.AllocatePages(base + 3 * kPage, 2 * kPage, Wisp::kPageCommit), nullptr);
  ASSERT_TRUE(provider.FreePages(base, 0, 0));
  EXPECT_EQ(provider.AllocatePages(base, kPage, Wisp::kPageCommit), nullptr);
  EXPECT_FALSE(provider.FreePages(base, kPage, 1));
  EXPECT_EQ(provider.AllocatePages(nullptr, 0, Wisp::kPageCommit), nullptr);
}

TEST(WispPageProvider, ReservesAtAnAddressWhenFree) {
  Wisp::Win32PageProvider provider;
  char* first = static_cast<char*>(provider.AllocatePages(nullptr, 65536, Wisp::kPageReserve));
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(provider.FreePages(first, 0, 0));
  // The same range again, by address, committed at once.
  EXPECT_EQ(provider.AllocatePages(first + 100, kPage, Wisp::kPageReserve | Wisp::kPageCommit), first);
  // Taken now: a second reservation there fails.
  EXPECT_EQ(provider.AllocatePages(first, kPage, Wisp::kPageReserve), nullptr);
  EXPECT_TRUE(provider.FreePages(first, 0, 0));
}

TEST(WispPageProvider, FlagsAndSizes) {
  Wisp::Win32PageProvider system;
  MinimalProvider minimal;
  struct Case {
    u8 flags;
    bool minimal;
    bool system;
  };
  for (const Case& c : {Case{0, true, true}, Case{3, true, true}, Case{4, false, true}, Case{7, false, true},
                        Case{8, false, false}}) {
    EXPECT_EQ(minimal.IsFlagSupported(c.flags), c.minimal) << int(c.flags);
    EXPECT_EQ(system.IsFlagSupported(c.flags), c.system) << int(c.flags);
  }
  PageRegion region;
  region.u32_State = 9;
  EXPECT_FALSE(minimal.QueryPages(&region, &region));
  EXPECT_EQ(region.u32_State, Wisp::kRegionFree);
  EXPECT_EQ(minimal.GetPageSize(), 4096u);
  EXPECT_EQ(minimal.GetAllocationGranularity(), 65536u);
  EXPECT_EQ(system.GetAllocationGranularity(), 65536u);
}

TEST(WispPageProvider, ProcessWideProvider) {
  MinimalProvider minimal;
  Wisp::PageProvider* system = Wisp::GetPageProvider();
  EXPECT_EQ(Wisp::SetPageProvider(&minimal), system);
  EXPECT_EQ(Wisp::GetPageProvider(), &minimal);
  EXPECT_EQ(Wisp::SetPageProvider(nullptr), &minimal);
  EXPECT_EQ(Wisp::GetPageProvider(), system);
}

}  // namespace
