/*
 * Fills a two-bit state map and keeps a page allocator's free ranges in two sets that hold the
 * same entries, one searched by page and one by length. Adding and claiming ranges change both
 * sets together but leave the state map alone, so its owner sets page states through States().
 */
#include "wisp/memory/state_map.h"

namespace Wisp {

void StateMap2::SetRange(u32 first, u32 value, u32 count) {
  static constexpr u32 kWordOf[4] = {0x00000000u, 0x55555555u, 0xAAAAAAAAu, 0xFFFFFFFFu};
  u32 i = first;
  const u32 end = first + count;
  for (; i < end && i % 16 != 0; ++i) Set(i, value);
  // For first 14 and count 20, entries 14 and 15 are set singly, word 1 covers 16 to 31, then 32
  // and 33 are set singly.
  for (; end - i >= 16; i += 16) pu32_Words[i / 16] = kWordOf[value & 3u];
  for (; i < end; ++i) Set(i, value);
}

PageRangeDirectory::PageRangeDirectory(std::uintptr_t base, u32 pageShift, u32 pageCount, u32* stateWords,
                                       i64 defaultSize)
    : u_Base(base),
      u32_PageShift(pageShift),
      u32_PageCount(pageCount),
      m_States(stateWords),
      i64_DefaultSize(defaultSize) {}

void PageRangeDirectory::AddFreeRange(u32 first, u32 count) {
  // ClaimPages counts on this when a range fits exactly and leaves zero pages to give back.
  if (count == 0) return;
  m_ByStart.insert({first, count});
  m_BySize.insert({first, count});
}

void PageRangeDirectory::Remove(const PageRangeEntry& range) {
  m_ByStart.erase(range);
  m_BySize.erase(range);
}

void PageRangeDirectory::QueryRange(std::uintptr_t address, PageRangeInfo* info) const {
  *info = PageRangeInfo{};
  if (address < u_Base) return;
  const std::uintptr_t index = (address - u_Base) >> u32_PageShift;
  if (index >= u32_PageCount) return;
  const u32 page = static_cast<u32>(index);
  info->u_Start = u_Base + (index << u32_PageShift);
  info->u32_State = m_States.Get(page);
  if (info->u32_State != 0) return;

  // As long as ranges do not overlap, only the last one starting at or before the page can hold
  // it.
  auto it = m_ByStart.upper_bound({page, 0});
  if (it != m_ByStart.begin()) {
    --it;
    if (page < it->u32_First + it->u32_Count) {
      info->i64_Size = static_cast<i64>(it->u32_Count) << u32_PageShift;
      return;
    }
  }
  info->i64_Size = i64_DefaultSize;
  for (u32 next = page + 1; next < u32_PageCount && m_States.Get(next) == 0; ++next)
    info->i64_Size += i64{1} << u32_PageShift;
}

u32 PageRangeDirectory::ClaimPages(u32 first, u32 count) {
  u32 position = first;
  u32 needed = count;
  u32 taken = 0;
  while (needed > 0) {
    auto it = m_ByStart.upper_bound({position, 0});
    if (it == m_ByStart.begin()) break;
    --it;
    const PageRangeEntry range = *it;
    const u32 end = range.u32_First + range.u32_Count;
    if (position >= end) break;  // no free range holds the page
    Remove(range);
    // Claiming 4 pages from 12 out of the range 10 to 19 gives back 10 to 11 here and 16 to 19
    // below.
    if (range.u32_First < position) AddFreeRange(range.u32_First, position - range.u32_First);
    const u32 available = end - position;
    if (available >= needed) {
      AddFreeRange(position + needed, available - needed);
      taken += needed;
      break;
    }
    taken += available;
    needed -= available;
    // Neighbouring ranges are not merged, so the claim goes on in a range that starts right here;
    // a gap ends it short.
    position = end;
  }
  return taken;
}

bool PageRangeDirectory::FindBestFit(u32 count, PageRangeEntry* out) const {
  auto it = m_BySize.lower_bound({0, count});
  if (it == m_BySize.end()) return false;
  *out = *it;
  return true;
}

}  // namespace Wisp
