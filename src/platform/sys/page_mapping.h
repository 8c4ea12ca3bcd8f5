// Address space in reservations: the virtual-memory model of the system the
// base library was designed on, over mmap.
//
// A reservation is a range of address space that nothing else may take; its
// pages are committed (readable, writable, zero-filled when first committed)
// and decommitted (their content dropped, no longer accessible) inside it,
// and it is released whole, by its base address. Reservations begin on a
// multiple of kReservationGranularity; their sizes are whole pages.
//
// A reservation is one PROT_NONE mapping; committing makes pages read-write,
// decommitting drops them (MADV_DONTNEED) and makes them inaccessible again.
// Releasing needs the size, and a query needs each page's state, so a map of
// the reservations keeps both. Memory that other code maps is not in the map:
// a query answers such an address as free.
//
// Every operation may be called from any thread (the map has its own lock).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sys/types.h"

namespace sys {

constexpr std::size_t kReservationGranularity = 65536;
constexpr std::size_t kMappingPageSize = 4096;

enum PageState : u32 {
  kPageFree = 0,
  kPageReserved = 1,
  kPageCommitted = 3,
};

// A run of pages in one state, as a query answers it.
struct PageRange {
  std::uintptr_t u_Base = 0;             // the queried address's page
  std::uintptr_t u_ReservationBase = 0;  // 0 for free memory
  std::size_t u_Size = 0;                // bytes from u_Base while the state stays the same
  u32 u32_State = kPageFree;
};

// Reserves the pages covering [address, address + bytes); with a null
// address anywhere. The base is `address` rounded down to the granularity.
// With `commit` the pages are committed too. Null when the range is taken or
// the system refuses. (Mappings are placed top-down by the system already.)
void* p_ReservePages(void* address, std::size_t bytes, bool commit);

// Commits the pages covering [address, address + bytes), which must lie in
// one reservation; pages already committed keep their content. Returns the
// first page's address, or null.
void* p_CommitPages(void* address, std::size_t bytes);

// Decommits the pages covering [address, address + bytes) inside one
// reservation; the reservation stays. False when the range is not reserved.
bool b_DecommitPages(void* address, std::size_t bytes);

// Releases the reservation that begins at `base`, whatever its pages' states.
// False when no reservation begins there.
bool b_ReleaseReservation(void* base);

// The run of pages of one state that begins at the page of `address`,
// limited to its reservation (free memory: up to the next reservation).
bool b_QueryPages(const void* address, PageRange* out);

// Number of reservations in the map (for tests and diagnostics).
std::size_t u_ReservationCount();

}  // namespace sys
