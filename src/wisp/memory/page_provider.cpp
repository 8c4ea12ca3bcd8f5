/*
 * Keeps the process-wide page provider and maps its requests onto the platform's reserve, commit,
 * decommit and release calls. Callers fetch the provider through GetPageProvider, and an atomic
 * pointer lets SetPageProvider swap it. The base class supplies minimal answers that
 * Win32PageProvider partly overrides.
 */
#include "wisp/memory/page_provider.h"

#include <atomic>

#include "platform/sys/page_mapping.h"
#include "wisp/system/system_info.h"

namespace Wisp {
namespace {

// The system's provider, built at compile time and never destroyed: heaps
// held by static objects may give their pages back while the process ends.
union SystemProvider {
  Win32PageProvider provider;
  constexpr SystemProvider() : provider() {}
  ~SystemProvider() {}
};
constinit SystemProvider g_System;
// Constant initialisation puts the pointer in place before any static constructor runs, so a heap
// built that early already finds a provider.
constinit std::atomic<PageProvider*> g_pProvider{&g_System.provider};

}  // namespace

bool PageProvider::QueryPages(const void*, PageRegion* region) {
  if (region != nullptr) *region = PageRegion{};
  return false;
}

bool PageProvider::IsFlagSupported(u8 flags) { return flags <= 3; }

u32 PageProvider::GetAllocationGranularity() { return Wisp::GetAllocationGranularity(); }

u32 PageProvider::GetPageSize() { return 4096; }

void* Win32PageProvider::AllocatePages(void* address, std::size_t size, u8 flags) {
  // A null address with kPageCommit (2) becomes 3, so one call reserves and commits. With an
  // address, 2 alone commits there, and neither bit gives null.
  if (address == nullptr) flags |= kPageReserve;
  if (flags & kPageReserve) return sys::p_ReservePages(address, size, (flags & kPageCommit) != 0);
  if (flags & kPageCommit) return sys::p_CommitPages(address, size);
  return nullptr;
}

bool Win32PageProvider::FreePages(void* address, std::size_t size, u32 decommitOnly) {
  if (decommitOnly == 1) return sys::b_DecommitPages(address, size);
  return sys::b_ReleaseReservation(address);
}

bool Win32PageProvider::QueryPages(const void* address, PageRegion* region) {
  sys::PageRange range;
  // On failure the region is left untouched, whereas the base version resets it.
  if (region == nullptr || !sys::b_QueryPages(address, &range)) return false;
  region->u_Base = range.u_Base;
  region->u_ReservationBase = range.u_ReservationBase;
  region->u_Size = range.u_Size;
  region->u32_State = range.u32_State;
  return true;
}

bool Win32PageProvider::IsFlagSupported(u8 flags) { return flags <= 7; }

PageProvider* GetPageProvider() { return g_pProvider.load(std::memory_order_acquire); }

PageProvider* SetPageProvider(PageProvider* provider) {
  return g_pProvider.exchange(provider != nullptr ? provider : &g_System.provider, std::memory_order_acq_rel);
}

}  // namespace Wisp
