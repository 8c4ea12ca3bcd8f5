// Allocation statistics: byte and block counters per heap, kept by the
// counting memory manager, and a small registry that gives each statistics
// record an id (0 to 7) and keeps, per allocator, one counter per id.
//
// Nothing in the engine reads them; tests and diagnostics do.
#pragma once

#include <atomic>
#include <cstddef>

#include "platform/sys/locks.h"
#include "platform/sys/types.h"

namespace Wisp {

class Allocator;
class HeapRegistry;

// The counters of one heap in one record.
struct StatisticsEntry {
  std::atomic<i64> i64_CurrentBytes{0};
  std::atomic<i64> i64_Blocks{0};
  std::atomic<u64> u64_TotalBytes{0};  // ever allocated
};

class StatisticsRegistry {
 public:
  static constexpr u32 kIdCount = 8;
  static constexpr u32 kEntryCapacity = 128;

  struct Entry {
    const Allocator* p_Key = nullptr;
    i64 a_Counters[kIdCount] = {};
  };

  // The lowest free id, marked used, its counter cleared in every entry; -1
  // when all 8 are taken.
  i32 TakeId();
  void ReleaseId(i32 id);
  // The keyed list of allocators (false when full or already listed).
  bool AddEntry(const Allocator* key);
  void RemoveEntry(const Allocator* key);
  void AddToCounter(const Allocator* key, i32 id, i64 delta);
  // The n-th entry; false when there are fewer.
  bool GetEntry(u32 n, Entry* out) const;
  // The entry of a key; false when not listed.
  bool FindEntry(const Allocator* key, Entry* out) const;

  // Lists the allocators of `registry` as they register and unregister.
  void Follow(HeapRegistry& registry);
  void StopFollowing(HeapRegistry& registry);

 private:
  static void OnRegistryEvent(void* user, u32 kind, Allocator* allocator);
  Entry* p_Find(const Allocator* key);

  mutable sys::Mutex m_Lock;
  u8 mu8_UsedIds = 0;
  u32 mu32_Count = 0;
  Entry a_Entries[kEntryCapacity];
};

// One statistics record: an entry per heap (heap id + 1; entry 0 for a heap
// without an id). Counters change by atomic additions, so threads record
// without a lock.
class AllocationStatistics {
 public:
  static constexpr u32 kEntryCount = 128;

  // Takes an id from `registry` (when given) and gives it back when destroyed.
  explicit AllocationStatistics(StatisticsRegistry* registry = nullptr);
  ~AllocationStatistics();
  AllocationStatistics(const AllocationStatistics&) = delete;
  AllocationStatistics& operator=(const AllocationStatistics&) = delete;

  void Reset();
  // A block of `bytes` came to (or left) the heap.
  void Record(const Allocator* heap, i64 bytes);
  void Unrecord(const Allocator* heap, i64 bytes);
  // The heap's current bytes change without a block coming or going.
  void Adjust(const Allocator* heap, i64 bytes);
  // Sets the heap's current bytes to 0 and answers what they were.
  i64 Clear(const Allocator* heap);
  const StatisticsEntry& GetEntry(const Allocator* heap) const { return a_Entries[Index(heap)]; }
  i32 GetId() const { return mi32_Id; }

 private:
  static u32 Index(const Allocator* heap);

  StatisticsRegistry* mp_Registry;
  i32 mi32_Id = -1;
  StatisticsEntry a_Entries[kEntryCount];
};

}  // namespace Wisp
