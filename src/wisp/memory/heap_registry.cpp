/*
 * Maps page addresses to the allocators holding them, through a three-level directory of owner
 * bytes and a slot table that turns an id into an allocator. RequestPages takes pages from the
 * provider and marks them with the heap's id, ReleaseRange gives them back and clears the marks,
 * and FindHeap goes from address to byte to slot. Directory changes share one lock, recursive
 * because RequestPages calls MarkRun and ReleaseAll calls ReleaseRange while holding it. An
 * allocator must register before it requests pages, and ReleaseAll must come before Unregister,
 * since it finds the runs by id.
 */
#include "wisp/memory/heap_registry.h"

#include <new>

#include "platform/sys/sanitizer.h"
#include "wisp/memory/allocator.h"

namespace Wisp {
namespace {

constexpr std::uintptr_t kRegistryPage = HeapRegistry::kPageSize;

// The three indexes split an address into 12-bit steps above the 12-bit page offset: 0x12345678ABC
// gives top 0x12, region 0x345 and page 0x678, and PageOf gives 0x12345678000. Bits above 47 are
// masked away.
u32 TopIndex(std::uintptr_t a) { return static_cast<u32>(a >> 36) & 0xFFFu; }
u32 RegionIndex(std::uintptr_t a) { return static_cast<u32>(a >> 24) & 0xFFFu; }
u32 PageIndex(std::uintptr_t a) { return static_cast<u32>(a >> 12) & 0xFFFu; }
std::uintptr_t PageOf(std::uintptr_t a) { return a & ~(kRegistryPage - 1); }

}  // namespace

// With one-byte atomics a PageMap is exactly one 4096-byte page, which is why p_MakeMap counts 1
// for it.
static_assert(sizeof(std::atomic<u8>) == 1 && sizeof(std::atomic<void*>) == sizeof(void*), "tables of plain words");

// Relaxed stores are enough here, as no other thread can use the object before it is built.
HeapRegistry::HeapRegistry(PageProvider* provider) : mp_Provider(provider) {
  for (auto& r : a_Regions) r.store(nullptr, std::memory_order_relaxed);
  for (auto& s : a_Slots) s.store(nullptr, std::memory_order_relaxed);
}

// Returns the directory's own pages; the pages held by heaps are not released here.
HeapRegistry::~HeapRegistry() { FreeDirectory(); }

// The acquire loads pair with the release stores in p_MakeMap, so a reader without the lock that
// sees a pointer also sees the filled table behind it.
HeapRegistry::PageMap* HeapRegistry::p_Map(std::uintptr_t address) const {
  const RegionTable* table = a_Regions[TopIndex(address)].load(std::memory_order_acquire);
  if (table == nullptr) return nullptr;
  return table->a_Maps[RegionIndex(address)].load(std::memory_order_acquire);
}

// Two threads making the same map would each install their own and lose one, hence the lock the
// callers hold. When the second request fails, a region table made just before stays in place and
// serves the next attempt.
HeapRegistry::PageMap* HeapRegistry::p_MakeMap(std::uintptr_t address) {
  PageProvider* provider = GetProvider();
  std::atomic<RegionTable*>& top = a_Regions[TopIndex(address)];
  RegionTable* table = top.load(std::memory_order_acquire);
  if (table == nullptr) {
    void* pages = provider->AllocatePages(nullptr, sizeof(RegionTable), kPageReserve | kPageCommit);
    if (pages == nullptr) return nullptr;
    table = new (pages) RegionTable;
    for (auto& m : table->a_Maps) m.store(nullptr, std::memory_order_relaxed);
    mu_DirectoryPages.fetch_add(sizeof(RegionTable) / kPageSize, std::memory_order_relaxed);
    // Published after its entries are nulled; a lock-free reader could otherwise follow an
    // uninitialised pointer.
    top.store(table, std::memory_order_release);
  }
  std::atomic<PageMap*>& slot = table->a_Maps[RegionIndex(address)];
  PageMap* map = slot.load(std::memory_order_acquire);
  if (map == nullptr) {
    void* page = provider->AllocatePages(nullptr, sizeof(PageMap), kPageReserve | kPageCommit);
    if (page == nullptr) return nullptr;
    map = new (page) PageMap;
    for (auto& b : map->a_Bytes) b.store(kNoOwner, std::memory_order_relaxed);
    mu_DirectoryPages.fetch_add(1, std::memory_order_relaxed);
    // The same order as for the table: all bytes read as unowned before the map becomes reachable.
    slot.store(map, std::memory_order_release);
  }
  return map;
}

u8 HeapRegistry::ReadByte(std::uintptr_t address) const {
  const PageMap* map = p_Map(address);
  return map == nullptr ? kNoOwner : map->a_Bytes[PageIndex(address)].load(std::memory_order_relaxed);
}

// A page whose region has no map is skipped without a sign, so MarkRun makes the maps before it
// writes.
void HeapRegistry::WriteByte(std::uintptr_t address, u8 value) {
  if (PageMap* map = p_Map(address)) map->a_Bytes[PageIndex(address)].store(value, std::memory_order_relaxed);
}

u8 HeapRegistry::GetPageEntry(std::uintptr_t address) const {
  const u8 b = ReadByte(address);
  return b == kNoOwner ? GetDefaultId() : b;
}

u8 HeapRegistry::GetRawEntry(std::uintptr_t address) const { return ReadByte(address); }

bool HeapRegistry::IsOwned(std::uintptr_t address) const {
  return ReadByte(address) != kNoOwner || GetDefaultId() != kNoOwner;
}

// The bound check lets a raw 0xFF be passed in: 255 is above the last slot and gives null.
Allocator* HeapRegistry::GetOwner(u32 id) const {
  return id < kSlotCount ? a_Slots[id].load(std::memory_order_acquire) : nullptr;
}

i64 HeapRegistry::AddRegionMap(u64 regionIndex) {
  sys::ScopedLock<sys::RecursiveLock> hold(m_Lock);
  return p_MakeMap(static_cast<std::uintptr_t>(regionIndex) << 24) != nullptr ? static_cast<i64>(regionIndex) : -1;
}

// Three pages for owner 5 are stored as 05 05 85. Since id 127 with the run-end bit would read as
// kNoOwner, ids stop at 126.
bool HeapRegistry::MarkRun(std::uintptr_t address, u32 pageCount, u8 ownerId) {
  if (pageCount == 0) return true;
  sys::ScopedLock<sys::RecursiveLock> hold(m_Lock);
  const std::uintptr_t first = PageOf(address);
  // Every region the run touches gets its map first, so that a failure
  // leaves nothing half marked.
  const std::uintptr_t last = first + (static_cast<std::uintptr_t>(pageCount) - 1) * kRegistryPage;
  // The bound is the address of the last page, not the one after it, so a run that ends exactly at
  // a region border makes no map for the next region.
  for (std::uintptr_t region = first >> 24; region <= last >> 24; ++region) {
    if (p_MakeMap(region << 24) == nullptr) return false;
  }
  std::uintptr_t page = first;
  for (u32 i = 0; i + 1 < pageCount; ++i, page += kRegistryPage) WriteByte(page, ownerId);
  WriteByte(page, static_cast<u8>(ownerId | kRunEnd));
  return true;
}

// An unowned first page gives 0x7F, an id no allocator gets. With size 0 it also counts as a run
// of one page, because 0xFF has the run-end bit set and stops the walk.
u8 HeapRegistry::MeasureRun(std::uintptr_t address, std::size_t size, u32* pageCount, bool clear) {
  sys::ScopedLock<sys::RecursiveLock> hold(m_Lock);
  std::uintptr_t page = PageOf(address);
  const u8 first = ReadByte(page);
  u32 count = 0;
  if (size == 0) {
    for (;;) {
      // Read before clearing: kNoOwner carries the run-end bit, so reading afterwards would end
      // every walk at its first page.
      const u8 b = ReadByte(page);
      if (clear) WriteByte(page, kNoOwner);
      ++count;
      page += kRegistryPage;
      if (b & kRunEnd) break;
    }
  } else {
    const std::size_t pages = size / kPageSize != 0 ? size / kPageSize : 1;
    for (std::size_t i = 0; i < pages; ++i, page += kRegistryPage) {
      if (clear) WriteByte(page, kNoOwner);
      ++count;
    }
  }
  if (pageCount != nullptr) *pageCount = count;
  return first & 0x7F;
}

// With 05 05 85 stored from 0x10000, address 0x11234 gives start 0x10000, end 0x13000 and the
// result 0x85. An unowned page in a mapped region gives itself as the range and 0xFF.
u8 HeapRegistry::FindRun(std::uintptr_t address, std::uintptr_t* start, std::uintptr_t* end) const {
  if (address == 0 || p_Map(address) == nullptr) return kNoOwner;
  const std::uintptr_t page = PageOf(address);
  if (start != nullptr) {
    // Bit 7 is masked off so that a walk starting on the last page still matches the plain ids
    // before it. The end page of a preceding run keeps its bit and therefore stops the walk.
    const u8 id = ReadByte(page) & 0x7F;
    std::uintptr_t s = page;
    while (s >= kRegistryPage && ReadByte(s - kRegistryPage) == id) s -= kRegistryPage;
    *start = s;
  }
  if (end == nullptr) return kNoOwner;
  std::uintptr_t e = page;
  u8 b = ReadByte(e);
  while (!(b & kRunEnd)) {
    e += kRegistryPage;
    b = ReadByte(e);
  }
  *end = e + kRegistryPage;
  return b;
}

bool HeapRegistry::Register(Allocator* allocator) {
  if (allocator == nullptr) return false;
  if (allocator->GetId() != kNoOwner) return true;
  {
    sys::ScopedLock<sys::RecursiveLock> hold(m_Lock);
    u32 id = 0;
    while (id < kSlotCount - 1 && a_Slots[id].load(std::memory_order_relaxed) != nullptr) ++id;
    // Slot 127 stays empty for good, and lookups rely on it: an unowned byte masked to 7 bits is
    // 127 and so finds null.
    if (id == kSlotCount - 1) return false;
    a_Slots[id].store(allocator, std::memory_order_release);
    // The slot is filled before the id is published, so a thread that acquires the id finds its
    // owner in place.
    allocator->mu8_Id.store(static_cast<u8>(id), std::memory_order_release);
  }
  Notify(kRegistryAllocatorChanged, allocator);
  return true;
}

bool HeapRegistry::RegisterDefault(Allocator* allocator) {
  if (!Register(allocator)) return false;
  mu8_DefaultId.store(allocator->GetId(), std::memory_order_release);
  return true;
}

// Page marks are left alone, and the freed id goes to a later Register, which would then appear to
// own any pages still marked with it.
void HeapRegistry::Unregister(Allocator* allocator) {
  if (allocator == nullptr) return;
  {
    sys::ScopedLock<sys::RecursiveLock> hold(m_Lock);
    const u8 id = allocator->GetId();
    // Comparing the slot's content keeps an allocator that belongs to another registry from
    // evicting the one here with the same id.
    if (id == kNoOwner || a_Slots[id].load(std::memory_order_relaxed) != allocator) return;
    a_Slots[id].store(nullptr, std::memory_order_release);
    u8 expected = id;
    // Clears the default if it is still this id; another allocator's default stays.
    mu8_DefaultId.compare_exchange_strong(expected, kNoOwner, std::memory_order_acq_rel);
    allocator->mu8_Id.store(kNoOwner, std::memory_order_release);
  }
  Notify(kRegistryAllocatorChanged, allocator);
}

u32 HeapRegistry::GetRegisteredCount() const {
  u32 n = 0;
  for (const auto& s : a_Slots) n += s.load(std::memory_order_acquire) != nullptr ? 1 : 0;
  return n;
}

// The lock is held from the provider's call to the marking, so no other change to this registry
// comes between them. Without the reserve flag the pages are neither marked nor counted here.
void* HeapRegistry::RequestPages(void* pages, std::size_t bytes, u8 flags, Allocator* heap, PageProvider* provider) {
  if (pages == nullptr) flags |= kPageReserve;
  if (provider == nullptr) provider = GetProvider();
  void* result = nullptr;
  {
    sys::ScopedLock<sys::RecursiveLock> hold(m_Lock);
    const u8 id = heap != nullptr ? heap->GetId() : kNoOwner;
    if (id != kNoOwner && a_Slots[id].load(std::memory_order_relaxed) == heap && bytes != 0) {
      result = provider->AllocatePages(pages, bytes, flags);
      if (result != nullptr && (flags & kPageReserve)) {
        // Rounds up to whole pages: 5000 bytes are marked as 2 pages and counted as 8192.
        const std::size_t pageCount = (bytes + kPageSize - 1) / kPageSize;
        if (MarkRun(reinterpret_cast<std::uintptr_t>(result), static_cast<u32>(pageCount), id)) {
          heap->mu_BytesObtained.fetch_add(pageCount * kPageSize, std::memory_order_relaxed);
        } else {
          // Pages without marks could not be traced to their heap by address, so they go straight
          // back.
          provider->FreePages(result, 0, 0);
          result = nullptr;
        }
      }
    }
  }
  // Also reached for a null or unregistered heap and for zero bytes, so listeners must accept a
  // null allocator.
  if (result == nullptr) Notify(kRegistryRequestFailed, heap);
  return result;
}

// With neither a run nor a default owner the byte stays 0xFF, which masks to the empty slot 127
// and yields null.
Allocator* HeapRegistry::FindHeap(const void* address) const {
  u8 b = ReadByte(reinterpret_cast<std::uintptr_t>(address));
  if (b == kNoOwner) b = GetDefaultId();
  return GetOwner(b & 0x7F);
}

std::size_t HeapRegistry::GetTotalCommitted() const {
  // Unregister needs this lock too, so an allocator found in a slot cannot leave it while its
  // bytes are read.
  sys::ScopedLock<sys::RecursiveLock> hold(m_Lock);
  std::size_t total = GetDirectoryBytes();
  for (const auto& s : a_Slots) {
    if (const Allocator* a = s.load(std::memory_order_relaxed)) total += a->GetBytesObtained();
  }
  return total;
}

bool HeapRegistry::ReleaseRange(void* address, std::size_t size, u32 flags, Allocator* heap, PageProvider* provider) {
  if (provider == nullptr) provider = GetProvider();
  // Decommitted pages stay reserved, so their marks and the heap's total are kept.
  if (flags & 1u) return provider->FreePages(address, size, 1);
  sys::ScopedLock<sys::RecursiveLock> hold(m_Lock);
  const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(address);
  u32 pages = 0;
  // Measures without clearing, as the provider may still refuse and the marks must then survive.
  MeasureRun(a, size, &pages, false);
  // Heaps poison what they do not hand out; the address range may serve
  // anyone next. (A range the provider keeps stays unpoisoned.)
  const std::size_t bytes = size != 0 ? (size + kPageSize - 1) / kPageSize * kPageSize : std::size_t{pages} * kPageSize;
  sys::UnpoisonMemory(address, bytes);
  if (!provider->FreePages(address, size, 0)) return false;
  // Still under the lock: a RequestPages that was given the same addresses in between would have
  // its new marks wiped.
  MeasureRun(a, size, &pages, true);
  if (size == 0) size = static_cast<std::size_t>(pages) * kPageSize;
  if (heap != nullptr) {
    // Whole pages, as they were counted when obtained.
    std::size_t held = heap->mu_BytesObtained.load(std::memory_order_relaxed);
    // Stops at 0 instead of wrapping to a huge total when more is released than was counted.
    heap->mu_BytesObtained.store(held > bytes ? held - bytes : 0, std::memory_order_relaxed);
  }
  return true;
}

// Visits the regions that have maps and rebuilds each page address from its indexes: 1, 2 and 3
// give 0x1002003000. The total is zeroed even for runs the provider refused.
void HeapRegistry::ReleaseAll(Allocator* heap, PageProvider* provider) {
  if (heap == nullptr) return;
  if (provider == nullptr) provider = GetProvider();
  sys::ScopedLock<sys::RecursiveLock> hold(m_Lock);
  const u8 id = heap->GetId();
  if (id != kNoOwner) {
    for (u32 t = 0; t < kTableSize; ++t) {
      const RegionTable* table = a_Regions[t].load(std::memory_order_relaxed);
      if (table == nullptr) continue;
      for (u32 r = 0; r < kTableSize; ++r) {
        const PageMap* map = table->a_Maps[r].load(std::memory_order_relaxed);
        if (map == nullptr) continue;
        for (u32 p = 0; p < kTableSize; ++p) {
          // Read afresh for each page, because releasing a run clears the bytes ahead of the scan
          // and its remaining pages must be skipped.
          const u8 b = map->a_Bytes[p].load(std::memory_order_relaxed);
          if (b == kNoOwner || (b & 0x7F) != id) continue;
          // Scanning upwards meets each run at its first page (runs
          // released before are unowned now).
          const std::uintptr_t page = (std::uintptr_t{t} << 36) | (std::uintptr_t{r} << 24) | (std::uintptr_t{p} << 12);
          ReleaseRange(reinterpret_cast<void*>(page), 0, 0, heap, provider);
          if (map->a_Bytes[p].load(std::memory_order_relaxed) != kNoOwner) {
            // The provider refused: drop the run from the directory anyway,
            // the heap is going.
            u32 pages = 0;
            MeasureRun(page, 0, &pages, true);
          }
        }
      }
    }
  }
  heap->mu_BytesObtained.store(0, std::memory_order_relaxed);
}

// Lookups without the lock are not waited for, so no other thread may be searching the directory.
// Runs still marked are forgotten, not released.
void HeapRegistry::FreeDirectory() {
  sys::ScopedLock<sys::RecursiveLock> hold(m_Lock);
  PageProvider* provider = GetProvider();
  for (auto& top : a_Regions) {
    RegionTable* table = top.load(std::memory_order_relaxed);
    if (table == nullptr) continue;
    top.store(nullptr, std::memory_order_release);
    for (auto& m : table->a_Maps) {
      if (PageMap* map = m.load(std::memory_order_relaxed)) provider->FreePages(map, 0, 0);
    }
    provider->FreePages(table, 0, 0);
  }
  mu_DirectoryPages.store(0, std::memory_order_relaxed);
}

// The state and other fields remain the provider's. The result is the provider's answer, even when
// the directory supplied base and size.
bool HeapRegistry::QueryRange(const void* address, PageRegion* info, PageProvider* provider) const {
  if (info == nullptr) return false;
  *info = PageRegion{};
  if (provider == nullptr) provider = GetProvider();
  const bool answered = provider->QueryPages(address, info);
  const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(address);
  std::uintptr_t start = 0, end = 0;
  if (a != 0 && FindRun(a, &start, &end) != kNoOwner) {
    info->u_Base = start;
    info->u_Size = end - start;
  }
  return answered;
}

i32 HeapRegistry::ReleaseRegions(void* address, std::size_t size, Allocator* heap, PageProvider* provider) {
  if (provider == nullptr) provider = GetProvider();
  std::uintptr_t a = reinterpret_cast<std::uintptr_t>(address);
  while (size > 0) {
    PageRegion region;
    if (!provider->QueryPages(reinterpret_cast<void*>(a), &region)) return -1;
    // A region that starts inside a reservation, is not committed or reaches past the range ends
    // the call. A range of 0x5000 bytes passes as reservations of 0x3000 and 0x2000.
    if (region.u_ReservationBase != a || region.u32_State != kRegionCommitted || region.u_Size > size) return -1;
    if (!ReleaseRange(reinterpret_cast<void*>(a), region.u_Size, 0, heap, provider)) return -1;
    a += region.u_Size;
    size -= region.u_Size;
  }
  return 0;
}

// The same pair may be added twice; it then takes two places, is called twice and needs two
// removals.
bool HeapRegistry::AddListener(RegistryListener listener, void* user) {
  if (listener == nullptr) return false;
  sys::ScopedLock<sys::RecursiveLock> hold(m_Lock);
  for (Listener& l : a_Listeners) {
    if (l.pfn == nullptr) {
      l.pfn = listener;
      l.p_User = user;
      return true;
    }
  }
  return false;
}

bool HeapRegistry::RemoveListener(RegistryListener listener, void* user) {
  sys::ScopedLock<sys::RecursiveLock> hold(m_Lock);
  for (Listener& l : a_Listeners) {
    if (l.pfn == listener && l.p_User == user) {
      l = Listener{};
      return true;
    }
  }
  return false;
}

// Listeners run from a copy, outside this function's lock, so they can add or remove listeners
// without disturbing the loop. One removed meanwhile may still get this call.
void HeapRegistry::Notify(u32 kind, Allocator* allocator) {
  Listener copy[kListenerCount];
  {
    sys::ScopedLock<sys::RecursiveLock> hold(m_Lock);
    for (u32 i = 0; i < kListenerCount; ++i) copy[i] = a_Listeners[i];
  }
  for (const Listener& l : copy) {
    if (l.pfn != nullptr) l.pfn(l.p_User, kind, allocator);
  }
}

namespace {
std::atomic<HeapRegistry*> g_pPublishedRegistry{nullptr};
}  // namespace

HeapRegistry& GetHeapRegistry() {
  if (HeapRegistry* published = g_pPublishedRegistry.load(std::memory_order_acquire)) return *published;
  // Initialisation of a local static is thread-safe, and nothing is made here while a registry is
  // published.
  static HeapRegistry* registry = new HeapRegistry;
  return *registry;
}

// Ownership does not move: the registry replaced is returned, not deleted.
HeapRegistry* SetHeapRegistry(HeapRegistry* registry) {
  return g_pPublishedRegistry.exchange(registry, std::memory_order_acq_rel);
}

}  // namespace Wisp
