// Compact state maps with two bits per entry, and the bookkeeping of a
// page-range allocator built on one.
//
// No allocator of the library uses PageRangeDirectory today (the block
// allocator that would own one is not part of the system); it is kept, with
// its map, for allocators that hand out page ranges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>

#include "platform/sys/types.h"

namespace Wisp {

// Entries of 2 bits over an array of 32-bit words the caller owns: entry i
// lives in word i / 16 at bit (i mod 16) * 2. Values in use: 0, 1, 3.
class StateMap2 {
 public:
  explicit StateMap2(u32* words = nullptr) : pu32_Words(words) {}

  void SetWords(u32* words) { pu32_Words = words; }
  u32* GetWords() const { return pu32_Words; }

  u32 Get(u32 index) const { return (pu32_Words[index / 16] >> ((index % 16) * 2)) & 3u; }
  void Set(u32 index, u32 value) {
    const u32 shift = (index % 16) * 2;
    pu32_Words[index / 16] = (pu32_Words[index / 16] & ~(3u << shift)) | ((value & 3u) << shift);
  }
  // `count` entries from `first`: one by one up to the next multiple of 16,
  // then whole words holding the value 16 times, then the rest one by one.
  void SetRange(u32 first, u32 value, u32 count);
  void MarkUsed(u32 first, u32 count) { SetRange(first, 1, count); }
  void MarkFull(u32 first, u32 count) { SetRange(first, 3, count); }

 private:
  u32* pu32_Words;
};

// A free range of pages: first page index and length in pages.
struct PageRangeEntry {
  u32 u32_First;
  u32 u32_Count;
};

// What QueryRange answers about an address.
struct PageRangeInfo {
  std::uintptr_t u_Start = 0;  // the page's address
  u32 u32_State = 0;           // the page's two-bit state
  i64 i64_Size = -1;           // bytes of the free range; -1 when not free
};

// A page-range allocator's bookkeeping: pages of (1 << shift) bytes from a
// base address, a state map with one entry per page, and the free ranges in
// two ordered sets (by first page, and by length then first page).
class PageRangeDirectory {
 public:
  // `stateWords` holds (pageCount + 15) / 16 words. `defaultSize` is the size
  // answered for a free page that no free range holds.
  PageRangeDirectory(std::uintptr_t base, u32 pageShift, u32 pageCount, u32* stateWords, i64 defaultSize);

  StateMap2& States() { return m_States; }

  // Adds a free range to both sets.
  void AddFreeRange(u32 first, u32 count);

  // The page of `address`: beyond the pages, an empty record (start 0, state
  // 0, size -1); else its address and state, and for state 0 the bytes of
  // the free range holding it (or the default size, plus one page for each
  // following page of state 0, when no free range holds it).
  void QueryRange(std::uintptr_t address, PageRangeInfo* info) const;

  // Takes `count` pages from `first` out of the free ranges: each range met
  // leaves both sets; what a range has beyond the pages still needed goes
  // back (as does what it has before `first`). Returns the pages taken.
  u32 ClaimPages(u32 first, u32 count);

  // The shortest free range of at least `count` pages (lowest first page
  // among equals); false when none.
  bool FindBestFit(u32 count, PageRangeEntry* out) const;

  std::size_t GetFreeRangeCount() const { return m_ByStart.size(); }
  std::size_t GetSizeTreeCount() const { return m_BySize.size(); }

 private:
  struct ByStart {
    bool operator()(const PageRangeEntry& a, const PageRangeEntry& b) const { return a.u32_First < b.u32_First; }
  };
  struct BySize {
    bool operator()(const PageRangeEntry& a, const PageRangeEntry& b) const {
      return a.u32_Count != b.u32_Count ? a.u32_Count < b.u32_Count : a.u32_First < b.u32_First;
    }
  };

  void Remove(const PageRangeEntry& range);

  std::uintptr_t u_Base;
  u32 u32_PageShift;
  u32 u32_PageCount;
  StateMap2 m_States;
  std::set<PageRangeEntry, ByStart> m_ByStart;
  std::set<PageRangeEntry, BySize> m_BySize;
  i64 i64_DefaultSize;
};

}  // namespace Wisp
