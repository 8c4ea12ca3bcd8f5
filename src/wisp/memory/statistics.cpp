/*
 * Counts bytes and blocks per heap in atomic counters and mirrors the byte changes into a shared
 * table with one row per allocator and one column per statistics record. A record takes its column
 * on construction and gives it back on destruction; rows come and go with registry events. The
 * atomics need no lock, but the mirror step takes the registry's mutex when a registry is given.
 */
#include "wisp/memory/statistics.h"

#include "wisp/memory/allocator.h"
#include "wisp/memory/heap_registry.h"

namespace Wisp {

i32 StatisticsRegistry::TakeId() {
  sys::ScopedLock<sys::Mutex> hold(m_Lock);
  for (u32 id = 0; id < kIdCount; ++id) {
    if (mu8_UsedIds & (1u << id)) continue;
    mu8_UsedIds = static_cast<u8>(mu8_UsedIds | (1u << id));
    // A reused id would otherwise start with the sums its last owner left behind.
    for (u32 i = 0; i < mu32_Count; ++i) a_Entries[i].a_Counters[id] = 0;
    return static_cast<i32>(id);
  }
  return -1;
}

void StatisticsRegistry::ReleaseId(i32 id) {
  if (id < 0 || id >= static_cast<i32>(kIdCount)) return;
  sys::ScopedLock<sys::Mutex> hold(m_Lock);
  mu8_UsedIds = static_cast<u8>(mu8_UsedIds & ~(1u << id));
}

// The caller holds m_Lock; the pointer found is good only while it does, since RemoveEntry moves
// entries.
StatisticsRegistry::Entry* StatisticsRegistry::p_Find(const Allocator* key) {
  for (u32 i = 0; i < mu32_Count; ++i)
    if (a_Entries[i].p_Key == key) return &a_Entries[i];
  return nullptr;
}

bool StatisticsRegistry::AddEntry(const Allocator* key) {
  sys::ScopedLock<sys::Mutex> hold(m_Lock);
  if (key == nullptr || p_Find(key) != nullptr || mu32_Count == kEntryCapacity) return false;
  a_Entries[mu32_Count++] = Entry{key, {}};
  return true;
}

void StatisticsRegistry::RemoveEntry(const Allocator* key) {
  sys::ScopedLock<sys::Mutex> hold(m_Lock);
  // The last entry fills the gap, so the list stays dense but the order seen through GetEntry
  // changes.
  if (Entry* e = p_Find(key)) *e = a_Entries[--mu32_Count];
}

void StatisticsRegistry::AddToCounter(const Allocator* key, i32 id, i64 delta) {
  if (id < 0 || id >= static_cast<i32>(kIdCount)) return;
  sys::ScopedLock<sys::Mutex> hold(m_Lock);
  // An allocator that is not listed is skipped, so bytes it moved before being listed are missing
  // from its counters.
  if (Entry* e = p_Find(key)) e->a_Counters[id] += delta;
}

bool StatisticsRegistry::GetEntry(u32 n, Entry* out) const {
  sys::ScopedLock<sys::Mutex> hold(m_Lock);
  if (n >= mu32_Count) return false;
  *out = a_Entries[n];
  return true;
}

bool StatisticsRegistry::FindEntry(const Allocator* key, Entry* out) const {
  sys::ScopedLock<sys::Mutex> hold(m_Lock);
  for (u32 i = 0; i < mu32_Count; ++i) {
    if (a_Entries[i].p_Key == key) {
      *out = a_Entries[i];
      return true;
    }
  }
  return false;
}

void StatisticsRegistry::OnRegistryEvent(void* user, u32 kind, Allocator* allocator) {
  if (kind != kRegistryAllocatorChanged || allocator == nullptr) return;
  auto* self = static_cast<StatisticsRegistry*>(user);
  // The event does not tell which way the change went; the allocator's present state decides
  // between adding and removing.
  if (allocator->IsRegistered()) {
    self->AddEntry(allocator);
  } else {
    self->RemoveEntry(allocator);
  }
}

void StatisticsRegistry::Follow(HeapRegistry& registry) { registry.AddListener(&OnRegistryEvent, this); }

void StatisticsRegistry::StopFollowing(HeapRegistry& registry) { registry.RemoveListener(&OnRegistryEvent, this); }

AllocationStatistics::AllocationStatistics(StatisticsRegistry* registry) : mp_Registry(registry) {
  if (mp_Registry != nullptr) mi32_Id = mp_Registry->TakeId();
}

AllocationStatistics::~AllocationStatistics() {
  if (mp_Registry != nullptr) mp_Registry->ReleaseId(mi32_Id);
}

u32 AllocationStatistics::Index(const Allocator* heap) {
  // No heap gives 0xFF, and 0xFF + 1 cut to 8 bits is entry 0. Id 5 gives entry 6; the remainder
  // keeps ids from 127 up inside the array, where they share entries with lower ones.
  const u8 id = heap != nullptr ? heap->GetId() : 0xFF;
  return static_cast<u8>(id + 1) % kEntryCount;
}

void AllocationStatistics::Reset() {
  for (StatisticsEntry& e : a_Entries) {
    e.i64_CurrentBytes.store(0, std::memory_order_relaxed);
    e.i64_Blocks.store(0, std::memory_order_relaxed);
    e.u64_TotalBytes.store(0, std::memory_order_relaxed);
  }
}

void AllocationStatistics::Record(const Allocator* heap, i64 bytes) {
  StatisticsEntry& e = a_Entries[Index(heap)];
  e.i64_CurrentBytes.fetch_add(bytes, std::memory_order_relaxed);
  e.i64_Blocks.fetch_add(1, std::memory_order_relaxed);
  e.u64_TotalBytes.fetch_add(static_cast<u64>(bytes), std::memory_order_relaxed);
  if (mp_Registry != nullptr) mp_Registry->AddToCounter(heap, mi32_Id, bytes);
}

void AllocationStatistics::Unrecord(const Allocator* heap, i64 bytes) {
  StatisticsEntry& e = a_Entries[Index(heap)];
  // u64_TotalBytes is left alone, so a block that leaves does not lower it.
  e.i64_CurrentBytes.fetch_sub(bytes, std::memory_order_relaxed);
  e.i64_Blocks.fetch_sub(1, std::memory_order_relaxed);
  if (mp_Registry != nullptr) mp_Registry->AddToCounter(heap, mi32_Id, -bytes);
}

void AllocationStatistics::Adjust(const Allocator* heap, i64 bytes) {
  a_Entries[Index(heap)].i64_CurrentBytes.fetch_add(bytes, std::memory_order_relaxed);
  if (mp_Registry != nullptr) mp_Registry->AddToCounter(heap, mi32_Id, bytes);
}

i64 AllocationStatistics::Clear(const Allocator* heap) {
  StatisticsEntry& e = a_Entries[Index(heap)];
  e.i64_Blocks.store(0, std::memory_order_relaxed);
  // The exchange reads and clears in one step, so bytes another thread adds meanwhile are either
  // returned here or kept, and the registry is lowered by just what was taken.
  const i64 bytes = e.i64_CurrentBytes.exchange(0, std::memory_order_relaxed);
  if (mp_Registry != nullptr) mp_Registry->AddToCounter(heap, mi32_Id, -bytes);
  return bytes;
}

}  // namespace Wisp
