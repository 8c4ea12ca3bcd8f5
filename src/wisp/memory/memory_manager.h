// The memory managers: every allocation of the library goes to the current
// (topmost) manager of a chain, with a kind, a size, a heap and a tag text
// naming what asked ("Wisp::SacVectorItem", ...).
//
// A manager passes what it does not handle to the manager below it; the
// heap manager at the bottom calls the heap's allocator. The chain changes
// only at start-up and shutdown (and in tests). Frees need no heap: the
// heap registry names the owner of the pointer's page.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/sys/types.h"
#include "wisp/memory/heap_registry.h"
#include "wisp/memory/statistics.h"
#include "wisp/thread/sync.h"

namespace Wisp {

class Allocator;
class TlsManager;

// Allocation kinds: 1 to 3 allocate, 4 to 6 free.
enum AllocationKind : u32 {
  kAllocateRaw = 1,     // plain memory (container storage, text)
  kAllocateObject = 2,  // one object
  kAllocateArray = 3,   // an array behind an ArrayHeader
  kFreeRaw = 4,         // plain memory or a node
  kFreeObject = 5,      // an object, after its destructor
  kFreeElement = 6,     // an element
};

class MemoryManager {
 public:
  MemoryManager() = default;
  virtual ~MemoryManager() = default;
  MemoryManager(const MemoryManager&) = delete;
  MemoryManager& operator=(const MemoryManager&) = delete;

  // The operations, in the order of the interface. A null heap stands for
  // the default heap (for frees: the owner of the pointer's page).
  virtual void* Allocate(u32 kind, std::size_t size, Allocator* heap, u32 flags, const char* tag) = 0;
  virtual void* AllocateAligned(u32 kind, std::size_t size, std::size_t alignment, Allocator* heap,
                                const char* tag) = 0;
  virtual void* Reallocate(void* pointer, std::size_t size, Allocator* heap) = 0;
  virtual void* ReallocateAligned(void* pointer, std::size_t size, std::size_t alignment, Allocator* heap) = 0;
  virtual u32 Free(u32 kind, void* pointer, Allocator* heap) = 0;
  virtual std::uintptr_t GetMark(Allocator* heap) = 0;
  virtual void ReleaseToMark(std::uintptr_t value, Allocator* heap) = 0;
  virtual std::size_t GetAllocationSize(const void* pointer, Allocator* heap, u32* overhead) = 0;
  // The heap's memory is going (its destructor calls this first).
  virtual void ReleaseHeap(Allocator* heap) = 0;
  // A marker text in the stream of requests ("WispStartUp-End" once the
  // library has started, "WispShutdown" when it begins to stop), for
  // managers that log or trace requests; the heap manager ignores it.
  virtual void Mark(const char* text) = 0;

  // Links this manager M above `below` (B):
  // 1. M takes B's current-manager slot when it has none yet;
  // 2. M's above := B's above; that manager's below := M, or, when B was the
  //    top, the current-manager slot := M;
  // 3. B's above := M; M's below := B.
  // With no B, M records a null below and becomes the current manager when
  // it knows the slot.
  void InsertAbove(MemoryManager* below);
  // Unlinks this manager (the one below takes its place).
  void Remove();

  MemoryManager* GetAbove() const { return mp_Above; }
  MemoryManager* GetBelow() const { return mp_Below; }
  void SetCurrentSlot(std::atomic<MemoryManager*>* slot) { mp_CurrentSlot = slot; }

 private:
  MemoryManager* mp_Above = nullptr;
  MemoryManager* mp_Below = nullptr;
  std::atomic<MemoryManager*>* mp_CurrentSlot = nullptr;
};

// Passes every operation unchanged to the manager below (the base of every
// manager that watches or changes requests).
class ForwardingMemoryManager : public MemoryManager {
 public:
  void* Allocate(u32 kind, std::size_t size, Allocator* heap, u32 flags, const char* tag) override;
  void* AllocateAligned(u32 kind, std::size_t size, std::size_t alignment, Allocator* heap,
                        const char* tag) override;
  void* Reallocate(void* pointer, std::size_t size, Allocator* heap) override;
  void* ReallocateAligned(void* pointer, std::size_t size, std::size_t alignment, Allocator* heap) override;
  u32 Free(u32 kind, void* pointer, Allocator* heap) override;
  std::uintptr_t GetMark(Allocator* heap) override;
  void ReleaseToMark(std::uintptr_t value, Allocator* heap) override;
  std::size_t GetAllocationSize(const void* pointer, Allocator* heap, u32* overhead) override;
  void ReleaseHeap(Allocator* heap) override;
  void Mark(const char* text) override;
};

// The bottom of the chain: ignores kind and tag and calls the heap.
class HeapMemoryManager : public MemoryManager {
 public:
  // Heaps are resolved in `registry` (null: the process-wide registry).
  explicit HeapMemoryManager(HeapRegistry* registry = nullptr) : mp_Registry(registry) {}

  void* Allocate(u32 kind, std::size_t size, Allocator* heap, u32 flags, const char* tag) override;
  void* AllocateAligned(u32 kind, std::size_t size, std::size_t alignment, Allocator* heap,
                        const char* tag) override;
  void* Reallocate(void* pointer, std::size_t size, Allocator* heap) override;
  void* ReallocateAligned(void* pointer, std::size_t size, std::size_t alignment, Allocator* heap) override;
  u32 Free(u32 kind, void* pointer, Allocator* heap) override;
  std::uintptr_t GetMark(Allocator* heap) override;
  void ReleaseToMark(std::uintptr_t value, Allocator* heap) override;
  std::size_t GetAllocationSize(const void* pointer, Allocator* heap, u32* overhead) override;
  void ReleaseHeap(Allocator*) override {}
  void Mark(const char*) override {}

 private:
  HeapRegistry& Registry() const { return mp_Registry != nullptr ? *mp_Registry : GetHeapRegistry(); }
  Allocator* Resolve(Allocator* heap) const { return heap != nullptr ? heap : Registry().GetDefaultHeap(); }
  Allocator* ResolveOwner(const void* pointer, Allocator* heap) const {
    return heap != nullptr ? heap : Registry().FindHeap(pointer);
  }

  HeapRegistry* mp_Registry;
};

// Counts every block that passes: per heap (in its statistics record), for
// the calling thread and for the whole process. Heap and process counters
// change by atomic additions; the thread's counter is a value slot of its
// thread record (tls.h), taken when the manager is made and given back when
// it goes, so threads are counted only once the library has started.
class CountingMemoryManager : public ForwardingMemoryManager {
 public:
  // Per-heap counters go to `statistics` (null: a record of its own).
  explicit CountingMemoryManager(AllocationStatistics* statistics = nullptr);
  ~CountingMemoryManager() override;

  void* Allocate(u32 kind, std::size_t size, Allocator* heap, u32 flags, const char* tag) override;
  void* AllocateAligned(u32 kind, std::size_t size, std::size_t alignment, Allocator* heap,
                        const char* tag) override;
  void* Reallocate(void* pointer, std::size_t size, Allocator* heap) override;
  void* ReallocateAligned(void* pointer, std::size_t size, std::size_t alignment, Allocator* heap) override;
  u32 Free(u32 kind, void* pointer, Allocator* heap) override;
  void ReleaseToMark(std::uintptr_t value, Allocator* heap) override;
  void ReleaseHeap(Allocator* heap) override;

  const AllocationStatistics& GetStatistics() const { return *mp_PerHeap; }
  i64 GetHeapBytes(const Allocator* heap) const;
  i64 GetTotalBytes() const { return mi64_Total.load(std::memory_order_relaxed); }
  // The calling thread's bytes, or another thread's (0 without a slot).
  i64 GetThreadBytes() const;
  i64 GetThreadBytes(u32 threadId) const;

 private:
  // Heap whose counter a request changes (the default or the owner when null).
  Allocator* CountedHeap(const void* pointer, Allocator* heap) const;
  std::size_t BlockSize(const void* pointer, Allocator* heap);
  static std::size_t UsedSize(Allocator* heap);
  std::size_t NewBlockSize(void* block, Allocator* heap, std::size_t usedBefore);
  void Resized(Allocator* heap, void* block, std::size_t size, std::size_t oldSize, std::size_t usedBefore);
  void Add(Allocator* heap, i64 bytes);
  void Sub(Allocator* heap, i64 bytes);

  void AddToThread(i64 bytes) const;

  AllocationStatistics m_OwnStatistics;
  AllocationStatistics* mp_PerHeap;
  std::atomic<i64> mi64_Total{0};
  TlsManager* mp_Tls;
  i32 mi32_ThreadSlot = -1;
};

// The slot that holds the current manager, and the process-wide bottom
// manager (the current one until another is inserted above it).
std::atomic<MemoryManager*>& CurrentMemoryManagerSlot();
HeapMemoryManager& GetHeapMemoryManager();
inline MemoryManager* GetMemoryManager() { return CurrentMemoryManagerSlot().load(std::memory_order_acquire); }

// The library's allocation front: the current manager, with an alignment
// argument (above 8 the request is an aligned one) and frees by address.
class MemoryFacade {
 public:
  static void* Allocate(u32 kind, std::size_t size, Allocator* heap = nullptr, std::size_t alignment = 0,
                        const char* tag = nullptr);
  static void* Reallocate(void* block, std::size_t size, Allocator* heap = nullptr);
  // A null heap: the owner of the block's page.
  static void Free(u32 kind, void* block, Allocator* heap = nullptr);
  // Hands a marker text to the current manager.
  static void Mark(const char* text);
};

// Frees through the current manager with the heap that owns the pointer's
// page (or the default heap); null does nothing and answers 0.
u32 FreeMemory(u32 kind, void* pointer);

// An object made in a heap of the library (kind 2).
template <class T, class... Args>
T* NewObject(Allocator* heap, const char* tag, Args&&... args) {
  void* p = GetMemoryManager()->AllocateAligned(kAllocateObject, sizeof(T), alignof(T), heap, tag);
  return p != nullptr ? new (p) T(std::forward<Args>(args)...) : nullptr;
}

// Runs the object's destructor and frees it (kind 5) in the heap that owns
// it; null does nothing.
template <class T>
void DeleteObject(T* object) {
  if (object == nullptr) return;
  void* block;
  if constexpr (std::is_polymorphic_v<T>) {
    block = const_cast<void*>(dynamic_cast<const void*>(object));
  } else {
    block = const_cast<void*>(static_cast<const void*>(object));
  }
  object->~T();
  FreeMemory(kFreeObject, block);
}

// Arrays of kind 3 sit behind this header. (The header is 16 bytes, not 12,
// so that the elements of 8- and 16-byte aligned types stay aligned.)
struct ArrayHeader {
  u32 u32_Count;
  u32 u32_ElementSize;
  u32 u32_HeaderSize;  // 16
  u32 u32_Pad;
};
static_assert(sizeof(ArrayHeader) == 16, "array header of 16 bytes");

// `count` × sizeof(T) + `extra` bytes of kind `kind`, the caller writing the
// header; null on overflow. Types aligned beyond 8 get a block aligned for them.
template <class T>
void* AllocateArray(u32 kind, u32 count, Allocator* heap, u32 flags, const char* tag, std::size_t extra) {
  const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(T);
  if (count != 0 && bytes / count != sizeof(T)) return nullptr;
  // Heaps align to 8; wider elements behind a 16-byte header need 16.
  if constexpr (alignof(T) > 8) {
    return GetMemoryManager()->AllocateAligned(kind, bytes + extra, alignof(T) < 16 ? 16 : alignof(T), heap, tag);
  } else {
    (void)flags;
    return GetMemoryManager()->Allocate(kind, bytes + extra, heap, flags, tag);
  }
}

// `count` value-initialised elements behind an ArrayHeader; the first
// element, or null.
template <class T>
T* NewArray(u32 count, Allocator* heap, const char* tag) {
  static_assert(alignof(T) <= sizeof(ArrayHeader), "elements aligned by the header");
  void* p = AllocateArray<T>(kAllocateArray, count, heap, 0, tag, sizeof(ArrayHeader));
  if (p == nullptr) return nullptr;
  auto* header = static_cast<ArrayHeader*>(p);
  *header = ArrayHeader{count, static_cast<u32>(sizeof(T)), static_cast<u32>(sizeof(ArrayHeader)), 0};
  T* first = reinterpret_cast<T*>(header + 1);
  for (u32 i = 0; i < count; ++i) new (first + i) T();
  return first;
}

// Destroys and frees what NewArray made; null does nothing.
template <class T>
void DeleteArray(T* first) {
  if (first == nullptr) return;
  ArrayHeader* header = reinterpret_cast<ArrayHeader*>(first) - 1;
  for (u32 i = header->u32_Count; i > 0; --i) first[i - 1].~T();
  FreeMemory(kFreeRaw, header);
}

inline const ArrayHeader* GetArrayHeader(const void* first) { return static_cast<const ArrayHeader*>(first) - 1; }

// The base of the library's objects that several owners hold: the count is
// 1 when made; Release destroys the object (DeleteObject) when it reaches 0.
// Such objects must be made with NewObject.
class RefCounted {
 public:
  RefCounted() = default;
  virtual ~RefCounted() { m_Lock.Destroy(); }
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  // The new count.
  i32 AddRef();
  // The new count when above 0; else the object is deleted and 0 returned.
  i32 Release();
  i32 GetRefCount() const;

 private:
  mutable Lock m_Lock;
  i32 mi32_Count = 1;
};

}  // namespace Wisp
