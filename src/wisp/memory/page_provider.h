// The page provider: the one way the library's allocators get address space.
//
// Allocators never call the system's memory functions themselves; they ask
// the process-wide provider for whole pages (through the heap registry, which
// records who owns them). `PageProvider` is the interface with the answers
// of a provider that can do nothing more than the minimum; `Win32PageProvider`
// is the system's provider, over platform/sys's reservations (the name is
// that of the system the library was designed on; the model is the same:
// reserve, commit, decommit, release whole reservations, query).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sys/types.h"

namespace Wisp {

// Page flags, combined.
enum PageFlags : u8 {
  kPageReserve = 1,  // new address space
  kPageCommit = 2,   // memory behind it (always readable and writable)
  kPageTopDown = 4,  // the reservation at the top of the address space
};

// Region states, the same bits read back.
enum RegionState : u32 {
  kRegionFree = 0,
  kRegionReserved = 1,
  kRegionCommitted = 3,
};

// What a query answers. (The addresses and size are native words: the
// library's memory never goes into a 32-bit slot.)
struct PageRegion {
  std::uintptr_t u_Base = 0;             // the region's first page
  std::uintptr_t u_ReservationBase = 0;  // the whole reservation's base (0 when free)
  std::size_t u_Size = 0;                // bytes from u_Base in the same state
  u32 u32_State = kRegionFree;
};

class PageProvider {
 public:
  PageProvider() = default;
  virtual ~PageProvider() = default;
  PageProvider(const PageProvider&) = delete;
  PageProvider& operator=(const PageProvider&) = delete;

  // The pages covering `size` bytes at `address` (null: anywhere) with the
  // flags; null on failure.
  virtual void* AllocatePages(void* address, std::size_t size, u8 flags) = 0;
  // With decommitOnly 1, decommits `size` bytes at `address` and keeps the
  // reservation; with any other value releases the whole reservation that
  // begins at `address` (`size` is not used).
  virtual bool FreePages(void* address, std::size_t size, u32 decommitOnly) = 0;
  // The region holding `address`; false when unknown (the base answer).
  virtual bool QueryPages(const void* address, PageRegion* region);
  // Whether the provider honours the flags: 0 to 3 here.
  virtual bool IsFlagSupported(u8 flags);
  // From the system information (65536).
  virtual u32 GetAllocationGranularity();
  // The smallest request worth making: 4096.
  virtual u32 GetPageSize();
};

class Win32PageProvider : public PageProvider {
 public:
  // A null address always adds kPageReserve. Reserve and commit as the flags
  // say; the top-down flag is honoured by the system's placement already.
  void* AllocatePages(void* address, std::size_t size, u8 flags) override;
  bool FreePages(void* address, std::size_t size, u32 decommitOnly) override;
  bool QueryPages(const void* address, PageRegion* region) override;
  // Flags 0 to 7.
  bool IsFlagSupported(u8 flags) override;
};

// The process-wide provider: the system's provider unless another was
// installed. SetPageProvider(null) puts the system's back; it returns the
// provider replaced.
PageProvider* GetPageProvider();
PageProvider* SetPageProvider(PageProvider* provider);

}  // namespace Wisp
