/*
 * Reserves address ranges, then commits and decommits pages inside them, in the style of a
 * two-step virtual memory interface. A reservation is an inaccessible anonymous mapping, and
 * committing makes its pages readable and writable. An ordered map keyed by base address records
 * the size of each reservation and one committed bit per page; queries are answered from that map,
 * not from the kernel. One lock covers both the system call and the map update, so other callers
 * here never see one without the other.
 */
#include "platform/sys/page_mapping.h"

#include <sys/mman.h>

#include <map>
#include <vector>

#include "platform/sys/locks.h"

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

namespace sys {
namespace {

constexpr std::uintptr_t kPage = kMappingPageSize;
constexpr std::uintptr_t kGranule = kReservationGranularity;
// End of the user address space of an x86-64 process.
constexpr std::uintptr_t kUserSpaceEnd = std::uintptr_t{1} << 47;

struct Reservation {
  std::size_t u_Bytes = 0;
  // Page i is bit i % 64 of word i / 64, so page 70 is bit 6 of word 1.
  std::vector<u64> a_Committed;  // one bit per page

  std::size_t u_Pages() const { return u_Bytes / kPage; }
  bool b_Committed(std::size_t page) const { return (a_Committed[page / 64] >> (page % 64)) & 1u; }
  void SetCommitted(std::size_t first, std::size_t count, bool committed) {
    for (std::size_t i = first; i < first + count; ++i) {
      const u64 bit = u64{1} << (i % 64);
      if (committed) {
        a_Committed[i / 64] |= bit;
      } else {
        a_Committed[i / 64] &= ~bit;
      }
    }
  }
};

using ReservationMap = std::map<std::uintptr_t, Reservation>;

// Not recursive: Map, Find and FindRange take no lock themselves and rely on the caller holding
// it.
Mutex g_Lock;

ReservationMap& Map() {
  // Never destroyed: heaps may give their pages back while the process ends.
  static ReservationMap* map = new ReservationMap;
  return *map;
}

std::uintptr_t PageDown(std::uintptr_t a) { return a & ~(kPage - 1); }
std::uintptr_t PageUp(std::uintptr_t a) { return (a + kPage - 1) & ~(kPage - 1); }

// The reservation holding `address`, or end().
ReservationMap::iterator Find(std::uintptr_t address) {
  ReservationMap& map = Map();
  // upper_bound gives the first reservation starting above the address, so only the one before it
  // can hold the address. Reservations do not overlap.
  auto it = map.upper_bound(address);
  if (it == map.begin()) return map.end();
  --it;
  return address < it->first + it->second.u_Bytes ? it : map.end();
}

// The reservation holding all of [first, end), or end().
ReservationMap::iterator FindRange(std::uintptr_t first, std::uintptr_t end) {
  auto it = Find(first);
  // A range running from one reservation into an adjacent one is refused, even when both are
  // mapped.
  if (it == Map().end() || end > it->first + it->second.u_Bytes) return Map().end();
  return it;
}

// Maps exactly at `address` or not at all.
void* MapNoneAt(std::uintptr_t address, std::size_t bytes) {
  void* p = mmap(reinterpret_cast<void*>(address), bytes, PROT_NONE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (reinterpret_cast<std::uintptr_t>(p) != address) {
    munmap(p, bytes);
    return nullptr;
  }
  return p;
}

// Maps `bytes` anywhere, aligned to the granularity: maps a granule more and
// unmaps what lies before and after the aligned part.
void* MapNoneAligned(std::size_t bytes) {
  // The kernel returns a page-aligned address, so at most kGranule - kPage bytes are skipped to
  // reach a granule boundary, and the padding need not be a whole granule.
  const std::size_t padded = bytes + kGranule - kPage;
  void* raw = mmap(nullptr, padded, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const std::uintptr_t r = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t base = (r + kGranule - 1) & ~(kGranule - 1);
  if (base > r) munmap(raw, base - r);
  const std::uintptr_t end = base + bytes;
  if (end < r + padded) munmap(reinterpret_cast<void*>(end), r + padded - end);
  return reinterpret_cast<void*>(base);
}

}  // namespace

void* p_ReservePages(void* address, std::size_t bytes, bool commit) {
  const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(address);
  // The size is compared first so that the subtraction cannot wrap; the last test then keeps
  // address plus size below the end of user space, so the sums below cannot overflow.
  if (bytes == 0 || bytes > kUserSpaceEnd || a >= kUserSpaceEnd - bytes) return nullptr;
  std::uintptr_t base = a & ~(kGranule - 1);
  // The start moves down to a granule and the end up to a page, so the size also covers the bytes
  // between the rounded base and the requested address.
  const std::size_t size = PageUp(a + bytes) - base;

  ScopedLock<Mutex> hold(g_Lock);
  // A given address is taken exactly or the call fails; null lets the kernel choose the place.
  void* p = address != nullptr ? MapNoneAt(base, size) : MapNoneAligned(size);
  if (p == nullptr) return nullptr;
  base = reinterpret_cast<std::uintptr_t>(p);
  if (commit && mprotect(p, size, PROT_READ | PROT_WRITE) != 0) {
    munmap(p, size);
    return nullptr;
  }
  Reservation& r = Map()[base];
  r.u_Bytes = size;
  // Rounds up to whole words: 65 pages need two. The bits start clear, meaning reserved but not
  // committed.
  r.a_Committed.assign((size / kPage + 63) / 64, 0);
  if (commit) r.SetCommitted(0, size / kPage, true);
  return p;
}

namespace {

// Commits or decommits the pages covering [address, address + bytes), which
// must lie in one reservation; the first page's address, or 0.
std::uintptr_t SetCommitted(void* address, std::size_t bytes, bool commit) {
  const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(address);
  // Rejects an empty range and one whose end wraps past the top of the address space.
  if (bytes == 0 || a + bytes < a) return 0;
  const std::uintptr_t first = PageDown(a);
  const std::uintptr_t end = PageUp(a + bytes);
  ScopedLock<Mutex> hold(g_Lock);
  auto it = FindRange(first, end);
  if (it == Map().end()) return 0;
  void* p = reinterpret_cast<void*>(first);
  if (commit) {
    // Only the access rights change, so pages already committed keep their contents.
    if (mprotect(p, end - first, PROT_READ | PROT_WRITE) != 0) return 0;
  } else if (madvise(p, end - first, MADV_DONTNEED) != 0 || mprotect(p, end - first, PROT_NONE) != 0) {
    return 0;
  }
  // The bits change only after the system calls succeeded, and are indexed from the reservation's
  // base.
  it->second.SetCommitted((first - it->first) / kPage, (end - first) / kPage, commit);
  return first;
}

}  // namespace

void* p_CommitPages(void* address, std::size_t bytes) {
  return reinterpret_cast<void*>(SetCommitted(address, bytes, true));
}

bool b_DecommitPages(void* address, std::size_t bytes) { return SetCommitted(address, bytes, false) != 0; }

bool b_ReleaseReservation(void* base) {
  const std::uintptr_t b = reinterpret_cast<std::uintptr_t>(base);
  ScopedLock<Mutex> hold(g_Lock);
  // Needs the exact base: an address inside the reservation is not found and nothing is unmapped.
  auto it = Map().find(b);
  if (it == Map().end()) return false;
  if (munmap(base, it->second.u_Bytes) != 0) return false;
  Map().erase(it);
  return true;
}

bool b_QueryPages(const void* address, PageRange* out) {
  if (out == nullptr) return false;
  const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(address);
  if (a >= kUserSpaceEnd) return false;
  const std::uintptr_t page = PageDown(a);
  *out = PageRange{};
  out->u_Base = page;

  ScopedLock<Mutex> hold(g_Lock);
  auto it = Find(page);
  if (it == Map().end()) {
    auto next = Map().upper_bound(page);
    // A free run extends to the next reservation, or to the end of user space when none follows.
    out->u_Size = (next == Map().end() ? kUserSpaceEnd : next->first) - page;
    out->u32_State = kPageFree;
    return true;
  }
  const Reservation& r = it->second;
  std::size_t i = (page - it->first) / kPage;
  const bool committed = r.b_Committed(i);
  std::size_t n = 0;
  // Counts from the queried page to the first page in the other state or the reservation's end. If
  // pages 0 to 3 of 8 are committed, a query in page 1 reports three pages. Earlier pages of the
  // same state are not included.
  while (i < r.u_Pages() && r.b_Committed(i) == committed) {
    ++i;
    ++n;
  }
  out->u_ReservationBase = it->first;
  out->u_Size = n * kPage;
  out->u32_State = committed ? kPageCommitted : kPageReserved;
  return true;
}

std::size_t u_ReservationCount() {
  ScopedLock<Mutex> hold(g_Lock);
  return Map().size();
}

}  // namespace sys
