// The heap registry: which allocator owns every page the library's heaps
// hold, so that memory can be freed by its address alone.
//
// Allocators register and get a small id (0 to 126). For every 4096-byte page
// the page directory keeps one owner byte: 0xFF when no run covers the page,
// otherwise the owner's id in bits 0-6, with bit 7 set on the last page of a
// run (the pages obtained in one request), so that runs are given back whole
// and two adjacent runs of one owner stay apart.
//
// The directory covers the 48-bit address space of the process: a table of
// 4096 entries (address bits 47-36) points to region tables of 4096 entries
// (bits 35-24), each null or pointing to a page map of 4096 owner bytes (bits
// 23-12). Walking to the next page wraps page 4095 of one region to page 0 of
// the next. The region tables and page maps come from the page provider and
// stay until the directory is freed.
//
// Changes happen under the registry's lock; lookups by address read without
// it (the tables are published atomically).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/sys/locks.h"
#include "platform/sys/types.h"
#include "wisp/memory/page_provider.h"

namespace Wisp {

class Allocator;

// What listeners are told: an allocator came or went (kind 0), or a request
// for pages made on behalf of an allocator failed (kind 1).
enum RegistryEventKind : u32 {
  kRegistryAllocatorChanged = 0,
  kRegistryRequestFailed = 1,
};
using RegistryListener = void (*)(void* user, u32 kind, Allocator* allocator);

class HeapRegistry {
 public:
  static constexpr u32 kSlotCount = 128;  // ids 0 to 126 are handed out
  static constexpr u8 kNoOwner = 0xFF;
  static constexpr u8 kRunEnd = 0x80;
  static constexpr std::size_t kPageSize = 4096;
  static constexpr u32 kListenerCount = 8;

  // The directory's own pages come from `provider` (null: the process-wide
  // provider at the time of each request).
  explicit HeapRegistry(PageProvider* provider = nullptr);
  // Frees the directory.
  ~HeapRegistry();
  HeapRegistry(const HeapRegistry&) = delete;
  HeapRegistry& operator=(const HeapRegistry&) = delete;

  // --- The page directory ---

  // The page's byte; the default owner id when no run covers the page.
  // Callers mask bit 7 off to get the owner id.
  u8 GetPageEntry(std::uintptr_t address) const;
  // The page's byte as stored; 0xFF when no run covers it (no default).
  u8 GetRawEntry(std::uintptr_t address) const;
  // True when a run covers the page, or else when there is a default owner.
  bool IsOwned(std::uintptr_t address) const;
  // The allocator registered under `id` (null for ids without one).
  Allocator* GetOwner(u32 id) const;
  // Makes the page map of region `regionIndex` (address >> 24) when it has
  // none; returns the index, or -1 when the provider gives no page.
  i64 AddRegionMap(u64 regionIndex);
  // Marks `pageCount` pages from the page of `address` as owned by `ownerId`,
  // the last one with the run-end bit. Runs may cross region borders. False
  // (nothing marked) when a page map could not be made.
  bool MarkRun(std::uintptr_t address, u32 pageCount, u8 ownerId);
  // Walks the pages from the page of `address` and counts them: with a size
  // of 0 up to and including the first page with the run-end bit, otherwise
  // size / 4096 pages whatever they hold (at least one). With `clear` every
  // page visited becomes unowned. Returns bits 0-6 of the first page's byte.
  // A region without a map reads as unowned.
  u8 MeasureRun(std::uintptr_t address, std::size_t size, u32* pageCount, bool clear);
  // The run that holds `address`: with `start`, the address of its first
  // page (walking back while the previous page holds the same id without the
  // run-end bit); with `end`, the address just after its last page, and the
  // result is that page's byte. Does nothing (0xFF) for address 0 or a
  // region without a map.
  u8 FindRun(std::uintptr_t address, std::uintptr_t* start, std::uintptr_t* end) const;

  // --- The registry ---

  // Gives the allocator the first free id; true when it had one already,
  // false when all 127 are taken. Listeners hear of it.
  bool Register(Allocator* allocator);
  // Register, then make its id the default owner.
  bool RegisterDefault(Allocator* allocator);
  // Frees the allocator's id (and the default when it was the default).
  void Unregister(Allocator* allocator);
  u8 GetDefaultId() const { return mu8_DefaultId.load(std::memory_order_acquire); }
  Allocator* GetDefaultHeap() const { return GetOwner(GetDefaultId() & 0x7F); }
  u32 GetRegisteredCount() const;

  // Pages for `heap` from `provider` (null: the registry's): flag bit 0 is
  // forced on without `pages`; with bit 0 the pages are marked as the heap's
  // and their bytes (whole pages) added to its total. On failure the
  // listeners hear of it, after the lock is left. An unregistered heap gets
  // nothing.
  void* RequestPages(void* pages, std::size_t bytes, u8 flags, Allocator* heap, PageProvider* provider);
  // The allocator that owns the page of `address`, or the default heap.
  Allocator* FindHeap(const void* address) const;
  // The directory's own pages plus the bytes of every registered allocator.
  std::size_t GetTotalCommitted() const;
  std::size_t GetDirectoryBytes() const { return mu_DirectoryPages.load(std::memory_order_relaxed) * kPageSize; }

  // With flags bit 0, decommits the range through the provider and nothing
  // more. Otherwise releases the reservation at `address` through the
  // provider, then unmarks its pages (a size of 0 stands for the run's
  // pages) and takes the bytes off the heap's total. False (nothing changed)
  // when the provider refuses.
  bool ReleaseRange(void* address, std::size_t size, u32 flags, Allocator* heap, PageProvider* provider);
  // Releases every run the heap owns; its total ends at 0.
  void ReleaseAll(Allocator* heap, PageProvider* provider);
  // Gives every page of the directory back; every page becomes unowned.
  void FreeDirectory();
  // The provider's answer for `address`, with base and size replaced by the
  // run's from the directory (for a non-null address).
  bool QueryRange(const void* address, PageRegion* info, PageProvider* provider) const;
  // Releases the committed reservations that tile [address, address + size):
  // each must begin where the previous ended and fit in what remains. 0, or
  // -1 when a check or a release fails (what was released before stays so).
  i32 ReleaseRegions(void* address, std::size_t size, Allocator* heap, PageProvider* provider);

  bool AddListener(RegistryListener listener, void* user);
  bool RemoveListener(RegistryListener listener, void* user);

  PageProvider* GetProvider() const { return mp_Provider != nullptr ? mp_Provider : GetPageProvider(); }

 private:
  static constexpr u32 kTableSize = 4096;
  struct PageMap {
    std::atomic<u8> a_Bytes[kTableSize];
  };
  struct RegionTable {
    std::atomic<PageMap*> a_Maps[kTableSize];
  };
  struct Listener {
    RegistryListener pfn = nullptr;
    void* p_User = nullptr;
  };

  PageMap* p_Map(std::uintptr_t address) const;
  // Makes the map of the page's region when missing (lock held).
  PageMap* p_MakeMap(std::uintptr_t address);
  u8 ReadByte(std::uintptr_t address) const;
  void WriteByte(std::uintptr_t address, u8 value);
  void Notify(u32 kind, Allocator* allocator);
  void UnmarkRun(std::uintptr_t address, std::size_t size, u32* pageCount);

  mutable sys::RecursiveLock m_Lock;
  PageProvider* mp_Provider;
  std::atomic<RegionTable*> a_Regions[kTableSize];
  std::atomic<Allocator*> a_Slots[kSlotCount];
  std::atomic<u8> mu8_DefaultId{kNoOwner};
  std::atomic<std::size_t> mu_DirectoryPages{0};
  Listener a_Listeners[kListenerCount];
};

// One class serves as the page directory and the registry.
using PageDirectory = HeapRegistry;

// The process-wide registry: the one start-up publishes while the library
// runs, else one made on first use and never destroyed. Memory must be given
// back to the registry that was current when it was taken.
HeapRegistry& GetHeapRegistry();
// Publishes a registry (null: back to the one made on first use); the one
// replaced, or null.
HeapRegistry* SetHeapRegistry(HeapRegistry* registry);

}  // namespace Wisp
