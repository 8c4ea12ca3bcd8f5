/*
 * Sends memory requests down a chain of managers whose top is kept in a shared slot. The facade
 * and FreeMemory enter through GetMemoryManager, forwarding managers hand each call to the one
 * below, and the heap manager picks the allocator that does the work. The counting manager
 * measures blocks around the forwarded call and keeps its figures per heap, per thread and in
 * total. Reference counting at the end guards a count with a lock and deletes the object when the
 * count runs out.
 */
#include "wisp/memory/memory_manager.h"

#include "wisp/memory/allocator.h"
#include "wisp/thread/tls.h"

namespace Wisp {
namespace {

// Constant initialisation sets this before any constructor of a static object runs, so such
// constructors can already allocate.
constinit std::atomic<MemoryManager*> g_CurrentManager{nullptr};

}  // namespace

// --- The chain ---

void MemoryManager::InsertAbove(MemoryManager* below) {
  // Without a manager below, this one becomes the bottom and, if it has a slot, the current
  // manager.
  if (below == nullptr) {
    mp_Below = nullptr;
    if (mp_CurrentSlot != nullptr) mp_CurrentSlot->store(this, std::memory_order_release);
    return;
  }
  // A manager without a slot of its own takes over the one of the chain it joins.
  if (mp_CurrentSlot == nullptr) mp_CurrentSlot = below->mp_CurrentSlot;
  mp_Above = below->mp_Above;
  // The slot changes just when the new manager becomes the top. With B above A, inserting C above
  // A gives A, C, B and leaves B current.
  if (below->mp_Above != nullptr) {
    below->mp_Above->mp_Below = this;
  } else if (mp_CurrentSlot != nullptr) {
    mp_CurrentSlot->store(this, std::memory_order_release);
  }
  below->mp_Above = this;
  mp_Below = below;
}

// Joins the two neighbours; when this was the top, the manager below becomes current. Clearing the
// links makes a second call harmless, and a forwarding manager outside the chain then answers null
// or 0.
void MemoryManager::Remove() {
  if (mp_Above != nullptr) {
    mp_Above->mp_Below = mp_Below;
  } else if (mp_CurrentSlot != nullptr && mp_CurrentSlot->load(std::memory_order_acquire) == this) {
    mp_CurrentSlot->store(mp_Below, std::memory_order_release);
  }
  if (mp_Below != nullptr) mp_Below->mp_Above = mp_Above;
  mp_Above = nullptr;
  mp_Below = nullptr;
}

HeapMemoryManager& GetHeapMemoryManager() {
  // Made once and never destroyed: heaps in static objects free while the
  // process ends.
  static HeapMemoryManager* const bottom = [] {
    auto* manager = new HeapMemoryManager;
    // Set before publishing, because managers inserted above inherit the slot from this one.
    manager->SetCurrentSlot(&g_CurrentManager);
    MemoryManager* none = nullptr;
    // Fills the slot if it is still empty; a manager published earlier stays current.
    g_CurrentManager.compare_exchange_strong(none, manager, std::memory_order_acq_rel);
    return manager;
  }();
  return *bottom;
}

std::atomic<MemoryManager*>& CurrentMemoryManagerSlot() {
  // Called for its side effect: the first call offers the bottom manager to the slot, so the
  // caller does not find it unfilled.
  GetHeapMemoryManager();
  return g_CurrentManager;
}

// --- Forwarding ---

void* ForwardingMemoryManager::Allocate(u32 kind, std::size_t size, Allocator* heap, u32 flags, const char* tag) {
  // With nothing below, requests look like failed ones: null for blocks, 0 for sizes and marks.
  return GetBelow() != nullptr ? GetBelow()->Allocate(kind, size, heap, flags, tag) : nullptr;
}

void* ForwardingMemoryManager::AllocateAligned(u32 kind, std::size_t size, std::size_t alignment, Allocator* heap,
                                               const char* tag) {
  return GetBelow() != nullptr ? GetBelow()->AllocateAligned(kind, size, alignment, heap, tag) : nullptr;
}

void* ForwardingMemoryManager::Reallocate(void* pointer, std::size_t size, Allocator* heap) {
  return GetBelow() != nullptr ? GetBelow()->Reallocate(pointer, size, heap) : nullptr;
}

void* ForwardingMemoryManager::ReallocateAligned(void* pointer, std::size_t size, std::size_t alignment,
                                                 Allocator* heap) {
  return GetBelow() != nullptr ? GetBelow()->ReallocateAligned(pointer, size, alignment, heap) : nullptr;
}

u32 ForwardingMemoryManager::Free(u32 kind, void* pointer, Allocator* heap) {
  return GetBelow() != nullptr ? GetBelow()->Free(kind, pointer, heap) : 0;
}

std::uintptr_t ForwardingMemoryManager::GetMark(Allocator* heap) {
  return GetBelow() != nullptr ? GetBelow()->GetMark(heap) : 0;
}

void ForwardingMemoryManager::ReleaseToMark(std::uintptr_t value, Allocator* heap) {
  if (GetBelow() != nullptr) GetBelow()->ReleaseToMark(value, heap);
}

std::size_t ForwardingMemoryManager::GetAllocationSize(const void* pointer, Allocator* heap, u32* overhead) {
  if (GetBelow() != nullptr) return GetBelow()->GetAllocationSize(pointer, heap, overhead);
  // Written on this path too, so the caller does not read an unset value.
  if (overhead != nullptr) *overhead = 0;
  return 0;
}

void ForwardingMemoryManager::ReleaseHeap(Allocator* heap) {
  if (GetBelow() != nullptr) GetBelow()->ReleaseHeap(heap);
}

void ForwardingMemoryManager::Mark(const char* text) {
  if (GetBelow() != nullptr) GetBelow()->Mark(text);
}

// --- The heap manager ---

void* HeapMemoryManager::Allocate(u32, std::size_t size, Allocator* heap, u32, const char*) {
  // The kind, flags and tag are ignored at the bottom of the chain; they matter to managers above
  // that look at them.
  Allocator* h = Resolve(heap);
  return h != nullptr ? h->Allocate(size) : nullptr;
}

void* HeapMemoryManager::AllocateAligned(u32, std::size_t size, std::size_t alignment, Allocator* heap,
                                         const char*) {
  Allocator* h = Resolve(heap);
  return h != nullptr ? h->AllocateAligned(size, alignment) : nullptr;
}

void* HeapMemoryManager::Reallocate(void* pointer, std::size_t size, Allocator* heap) {
  // An existing block is resized by the heap resolved from its pointer; a null pointer means a new
  // block, so the heap argument decides.
  Allocator* h = pointer != nullptr ? ResolveOwner(pointer, heap) : Resolve(heap);
  return h != nullptr ? h->Reallocate(pointer, size) : nullptr;
}

void* HeapMemoryManager::ReallocateAligned(void* pointer, std::size_t size, std::size_t alignment,
                                           Allocator* heap) {
  Allocator* h = pointer != nullptr ? ResolveOwner(pointer, heap) : Resolve(heap);
  return h != nullptr ? h->ReallocateAligned(pointer, size, alignment) : nullptr;
}

// The result is 0 on every path, so callers cannot tell a refused free from it; the report is the
// sign.
u32 HeapMemoryManager::Free(u32, void* pointer, Allocator* heap) {
  if (pointer == nullptr) return 0;
  Allocator* h = ResolveOwner(pointer, heap);
  if (h == nullptr) {
    ReportRefusedFree("Wisp", "no heap owns the pointer");
    return 0;
  }
  h->Free(pointer);
  return 0;
}

std::uintptr_t HeapMemoryManager::GetMark(Allocator* heap) {
  Allocator* h = Resolve(heap);
  return h != nullptr ? h->GetMark() : 0;
}

void HeapMemoryManager::ReleaseToMark(std::uintptr_t value, Allocator* heap) {
  if (Allocator* h = Resolve(heap)) h->ReleaseToMark(value);
}

std::size_t HeapMemoryManager::GetAllocationSize(const void* pointer, Allocator* heap, u32* overhead) {
  // A null pointer has no owner to look up and falls through to size 0 and overhead 0.
  Allocator* h = pointer != nullptr ? ResolveOwner(pointer, heap) : nullptr;
  if (h != nullptr) return h->GetAllocationSize(pointer, overhead);
  if (overhead != nullptr) *overhead = 0;
  return 0;
}

// --- Counting ---

CountingMemoryManager::CountingMemoryManager(AllocationStatistics* statistics)
    : mp_PerHeap(statistics != nullptr ? statistics : &m_OwnStatistics), mp_Tls(GetTlsManager()) {
  // A negative slot stands for having no thread counter: AddToThread then does nothing and both
  // GetThreadBytes return 0.
  if (mp_Tls != nullptr) mi32_ThreadSlot = mp_Tls->AllocValueSlot();
}

CountingMemoryManager::~CountingMemoryManager() {
  if (mp_Tls != nullptr) mp_Tls->FreeValueSlot(mi32_ThreadSlot);
}

// The signed count is kept in an unsigned slot value and cast back on reading. A thread that frees
// a 64-byte block taken by another thread goes to -64, while the other stays at +64.
void CountingMemoryManager::AddToThread(i64 bytes) const {
  if (mi32_ThreadSlot < 0) return;
  const auto now = static_cast<i64>(mp_Tls->GetOwnValue(mi32_ThreadSlot)) + bytes;
  mp_Tls->SetOwnValue(mi32_ThreadSlot, static_cast<std::uintptr_t>(now));
}

i64 CountingMemoryManager::GetThreadBytes() const {
  return mi32_ThreadSlot < 0 ? 0 : static_cast<i64>(mp_Tls->GetOwnValue(mi32_ThreadSlot));
}

i64 CountingMemoryManager::GetThreadBytes(u32 threadId) const {
  return mi32_ThreadSlot < 0 ? 0 : static_cast<i64>(mp_Tls->GetValue(mi32_ThreadSlot, threadId));
}

// Names the heap whose entry is charged: the one given, else the owner of the pointer, else the
// default heap. It is used for counting; the caller's own heap argument is what goes down the
// chain.
Allocator* CountingMemoryManager::CountedHeap(const void* pointer, Allocator* heap) const {
  if (heap != nullptr) return heap;
  HeapRegistry& registry = GetHeapRegistry();
  return pointer != nullptr ? registry.FindHeap(pointer) : registry.GetDefaultHeap();
}

// Asks the managers below through the base class and drops the overhead, so the counts hold block
// sizes alone.
std::size_t CountingMemoryManager::BlockSize(const void* pointer, Allocator* heap) {
  u32 overhead = 0;
  return ForwardingMemoryManager::GetAllocationSize(pointer, heap, &overhead);
}

// The heap entry, the thread counter and the total move by the same amount; changing one without
// the others would make them disagree.
void CountingMemoryManager::Add(Allocator* heap, i64 bytes) {
  mp_PerHeap->Record(heap, bytes);
  AddToThread(bytes);
  mi64_Total.fetch_add(bytes, std::memory_order_relaxed);
}

void CountingMemoryManager::Sub(Allocator* heap, i64 bytes) {
  mp_PerHeap->Unrecord(heap, bytes);
  AddToThread(-bytes);
  mi64_Total.fetch_sub(bytes, std::memory_order_relaxed);
}

i64 CountingMemoryManager::GetHeapBytes(const Allocator* heap) const {
  return mp_PerHeap->GetEntry(heap).i64_CurrentBytes.load(std::memory_order_relaxed);
}

std::size_t CountingMemoryManager::UsedSize(Allocator* heap) { return heap != nullptr ? heap->GetUsedSize() : 0; }

// A heap that keeps no block sizes (the stack heap answers 0) is counted by
// the growth of its used bytes around the request.
std::size_t CountingMemoryManager::NewBlockSize(void* block, Allocator* heap, std::size_t usedBefore) {
  const std::size_t n = BlockSize(block, heap);
  if (n != 0) return n;
  // Growth from 100 to 164 used bytes counts as 64; no growth counts as 0, which keeps the
  // unsigned difference from wrapping.
  const std::size_t usedAfter = UsedSize(heap);
  return usedAfter > usedBefore ? usedAfter - usedBefore : 0;
}

void* CountingMemoryManager::Allocate(u32 kind, std::size_t size, Allocator* heap, u32 flags, const char* tag) {
  Allocator* h = CountedHeap(nullptr, heap);
  // Read before the request, since NewBlockSize may need the growth that the request causes.
  const std::size_t used = UsedSize(h);
  void* p = ForwardingMemoryManager::Allocate(kind, size, heap, flags, tag);
  // Counts the size the heap reports, not the one requested: 10 bytes served by a 16-byte block
  // count as 16. A failed request counts nothing.
  if (p != nullptr) Add(h, static_cast<i64>(NewBlockSize(p, heap, used)));
  return p;
}

void* CountingMemoryManager::AllocateAligned(u32 kind, std::size_t size, std::size_t alignment, Allocator* heap,
                                             const char* tag) {
  Allocator* h = CountedHeap(nullptr, heap);
  const std::size_t used = UsedSize(h);
  void* p = ForwardingMemoryManager::AllocateAligned(kind, size, alignment, heap, tag);
  // Measured like a plain request, so Free can later subtract the same reported size.
  if (p != nullptr) Add(h, static_cast<i64>(NewBlockSize(p, heap, used)));
  return p;
}

// Settles the count after the caller has subtracted the old size. Growing 64 to 128 gives -64 then
// +128, and a failed resize gives -64 then +64. With size 0 and no block back, the subtraction
// stands, as the block was freed.
void CountingMemoryManager::Resized(Allocator* heap, void* block, std::size_t size, std::size_t oldSize,
                                    std::size_t usedBefore) {
  if (block != nullptr) {
    Add(heap, static_cast<i64>(NewBlockSize(block, heap, usedBefore)));
  } else if (oldSize != 0 && size != 0) {
    Add(heap, static_cast<i64>(oldSize));  // the old block stays when the resize fails
  }
}

void* CountingMemoryManager::Reallocate(void* pointer, std::size_t size, Allocator* heap) {
  // The heap and the old size are found before the call, because afterwards the old pointer may no
  // longer lead to a live block.
  Allocator* h = CountedHeap(pointer, heap);
  const std::size_t old = pointer != nullptr ? BlockSize(pointer, heap) : 0;
  if (old != 0) Sub(h, static_cast<i64>(old));
  // Taken before the resize, for heaps that report no block sizes.
  const std::size_t used = UsedSize(h);
  void* p = ForwardingMemoryManager::Reallocate(pointer, size, heap);
  Resized(h, p, size, old, used);
  return p;
}

void* CountingMemoryManager::ReallocateAligned(void* pointer, std::size_t size, std::size_t alignment,
                                               Allocator* heap) {
  // The steps must keep the order of Reallocate: measure, subtract, resize, then let Resized
  // settle the count.
  Allocator* h = CountedHeap(pointer, heap);
  const std::size_t old = pointer != nullptr ? BlockSize(pointer, heap) : 0;
  if (old != 0) Sub(h, static_cast<i64>(old));
  const std::size_t used = UsedSize(h);
  void* p = ForwardingMemoryManager::ReallocateAligned(pointer, size, alignment, heap);
  Resized(h, p, size, old, used);
  return p;
}

u32 CountingMemoryManager::Free(u32 kind, void* pointer, Allocator* heap) {
  if (pointer != nullptr) {
    // A block the heap does not hold measures 0 and is not counted.
    const std::size_t n = BlockSize(pointer, heap);
    if (n != 0) Sub(CountedHeap(pointer, heap), static_cast<i64>(n));
  }
  // Forwarded last, since the size of a block cannot be asked once it is freed. Null and blocks of
  // size 0 are passed on too, leaving the decision to the managers below.
  return ForwardingMemoryManager::Free(kind, pointer, heap);
}

// Blocks dropped by a release to a mark are not seen one by one, so the change in used bytes is
// counted: 1000 before and 300 after adds -700 to all three figures.
void CountingMemoryManager::ReleaseToMark(std::uintptr_t value, Allocator* heap) {
  Allocator* h = CountedHeap(nullptr, heap);
  const i64 before = static_cast<i64>(UsedSize(h));
  ForwardingMemoryManager::ReleaseToMark(value, heap);
  const i64 after = static_cast<i64>(UsedSize(h));
  mp_PerHeap->Adjust(h, after - before);
  AddToThread(after - before);
  mi64_Total.fetch_add(after - before, std::memory_order_relaxed);
}

void CountingMemoryManager::ReleaseHeap(Allocator* heap) {
  Allocator* h = CountedHeap(nullptr, heap);
  // Clear returns the bytes that then come off the other two figures. They are charged to the
  // calling thread, whichever threads took the blocks, so its count can go below zero.
  const i64 bytes = mp_PerHeap->Clear(h);
  AddToThread(-bytes);
  mi64_Total.fetch_sub(bytes, std::memory_order_relaxed);
  ForwardingMemoryManager::ReleaseHeap(heap);
}

// --- The front ---

void* MemoryFacade::Allocate(u32 kind, std::size_t size, Allocator* heap, std::size_t alignment, const char* tag) {
  MemoryManager* m = GetMemoryManager();
  // Alignments up to 8 take the plain path and are not passed on; 16 goes to AllocateAligned.
  if (alignment > 8) return m->AllocateAligned(kind, size, alignment, heap, tag);
  return m->Allocate(kind, size, heap, 0, tag);
}

void* MemoryFacade::Reallocate(void* block, std::size_t size, Allocator* heap) {
  return GetMemoryManager()->Reallocate(block, size, heap);
}

// Without a heap the owner is looked up by address; a given heap saves that search. A null block
// does nothing either way.
void MemoryFacade::Free(u32 kind, void* block, Allocator* heap) {
  if (heap == nullptr) {
    FreeMemory(kind, block);
  } else if (block != nullptr) {
    GetMemoryManager()->Free(kind, block, heap);
  }
}

void MemoryFacade::Mark(const char* text) { GetMemoryManager()->Mark(text); }

u32 FreeMemory(u32 kind, void* pointer) {
  if (pointer == nullptr) return 0;
  // The owner is found before the chain is entered, so a counting manager gets the heap to charge.
  // When there is neither an owner nor a default heap, null is passed down.
  return GetMemoryManager()->Free(kind, pointer, GetHeapRegistry().FindHeap(pointer));
}

// --- Reference counts ---

i32 RefCounted::AddRef() {
  m_Lock.Enter();
  // Copied while the lock is held, as another thread may change the count right after Leave.
  const i32 n = ++mi32_Count;
  m_Lock.Leave();
  return n;
}

// The caller gives up its reference and must not use the object afterwards, whatever number comes
// back, since another holder may delete it at once.
i32 RefCounted::Release() {
  m_Lock.Enter();
  const i32 n = --mi32_Count;
  m_Lock.Leave();
  if (n > 0) return n;
  // Runs after Leave because the lock is part of the object being deleted. The local copy decides,
  // so the members are not read again once the lock is left.
  DeleteObject(this);
  return 0;
}

// A snapshot that may be out of date on return, so it cannot be used to decide that an object is
// free to delete.
i32 RefCounted::GetRefCount() const {
  m_Lock.Enter();
  const i32 n = mi32_Count;
  m_Lock.Leave();
  return n;
}

}  // namespace Wisp
