/*
 * Serves the report's memory from one mapped region worked from both ends: general blocks are cut
 * upward from the bump pointer, the scratch block downward from the end, and neither may cross the
 * other. Freed general blocks go to a size-ordered list that allocation searches before it moves
 * the bump pointer. All calls share g_heap without a lock. Before creation, after destruction or
 * when mapping fails, the same calls fall back to malloc and free.
 */
#include "base/crash/crash_heap.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr u32 kHeadMarker = 0x12345678;
constexpr u32 kTailMarker = 0x78563421;
constexpr u32 kFrame = 16;  // two words before the data, two after

struct Heap {
  u8* base = nullptr;
  u8* end = nullptr;
  u8* scratchTop = nullptr;
  u8* bump = nullptr;
  u8* freeList = nullptr;  // blocks (their head) in ascending size; the link is kept in the data
  u32 allocations = 0;
  u32 useLibrary = 0;
  void* libraryScratch = nullptr;  // the scratch block when the C library serves
};

Heap g_heap;

u32 SizeOf(const u8* head) {
  u32 size;
  std::memcpy(&size, head + 4, 4);
  return size;
}

u8* NextOf(const u8* head) {
  u8* next;
  std::memcpy(&next, head + 8, sizeof next);
  return next;
}

// Overwrites the first eight data bytes, so a block's contents are lost once it is on the free
// list.
void SetNext(u8* head, u8* next) { std::memcpy(head + 8, &next, sizeof next); }

}  // namespace

u32 CrashReport_b_HeapCreate() {
  g_heap = Heap{};
  void* region = mmap(nullptr, CrashReport_kHeapSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) {
    g_heap.useLibrary = 1;
    return 0;
  }
  g_heap.base = static_cast<u8*>(region);
  g_heap.end = g_heap.base + CrashReport_kHeapSize;
  g_heap.scratchTop = g_heap.end;
  g_heap.bump = g_heap.base;
  return 1;
}

void CrashReport_HeapDestroy() {
  std::free(g_heap.libraryScratch);
  if (g_heap.base != nullptr) munmap(g_heap.base, CrashReport_kHeapSize);
  g_heap = Heap{};
}

void* CrashReport_p_HeapAlloc(u32 size) {
  // A null base also covers calls made before creation or after destruction.
  if (g_heap.useLibrary || g_heap.base == nullptr) return std::malloc(size);
  ++g_heap.allocations;
  // Room for the free-list link inside a freed block.
  const u32 data = (((size < 8 ? 8 : size) + 3) & ~3u);
  u8* previous = nullptr;
  for (u8* block = g_heap.freeList; block != nullptr; previous = block, block = NextOf(block)) {
    const u32 blockSize = SizeOf(block);
    // The ascending order makes the first match the smallest one. A request for 10 bytes is
    // rounded to 12 and takes a free block of 12, 16 or 20 bytes, but not 24. The block keeps its
    // old size, so its frame stays correct.
    if (blockSize >= data && blockSize < 2 * data) {
      if (previous == nullptr)
        g_heap.freeList = NextOf(block);
      else
        SetNext(previous, NextOf(block));
      return block + 8;
    }
  }
  // Summed in 64 bits so that a large request plus its frame cannot wrap. A 12-byte block needs 28
  // free bytes below scratchTop.
  if (static_cast<u64>(g_heap.scratchTop - g_heap.bump) < static_cast<u64>(data) + kFrame) return nullptr;
  u8* head = g_heap.bump;
  std::memcpy(head, &kHeadMarker, 4);
  std::memcpy(head + 4, &data, 4);
  std::memcpy(head + 8 + data, &data, 4);
  std::memcpy(head + 12 + data, &kTailMarker, 4);
  g_heap.bump += data + kFrame;
  return head + 8;
}

void CrashReport_HeapFree(void* block) {
  if (block == nullptr) return;
  u8* data = static_cast<u8*>(block);
  // An address outside the region came from the C library, for example before the region was made.
  if (g_heap.useLibrary || g_heap.base == nullptr || data < g_heap.base || data >= g_heap.end) {
    std::free(block);
    return;
  }
  u8* head = data - 8;
  u32 marker;
  std::memcpy(&marker, head, 4);
  if (marker != kHeadMarker) return;  // not one of ours: leave it
  const u32 size = SizeOf(head);
  u8* previous = nullptr;
  u8* next = g_heap.freeList;
  // Stops at the first block of equal or larger size, so the latest freed block of a size is
  // reused first.
  while (next != nullptr && SizeOf(next) < size) {
    previous = next;
    next = NextOf(next);
  }
  SetNext(head, next);
  if (previous == nullptr)
    g_heap.freeList = head;
  else
    SetNext(previous, head);
}

void* CrashReport_p_ScratchAlloc(u32 size) {
  if (g_heap.useLibrary || g_heap.base == nullptr) {
    if (g_heap.libraryScratch != nullptr) return nullptr;
    g_heap.libraryScratch = std::malloc(size);
    return g_heap.libraryScratch;
  }
  if (g_heap.scratchTop != g_heap.end) return nullptr;
  // An exact fit is refused too: at least one byte must stay free above the bump pointer.
  if (static_cast<u64>(g_heap.end - g_heap.bump) <= size) return nullptr;
  g_heap.scratchTop = g_heap.end - size;
  return g_heap.scratchTop;
}

void CrashReport_ScratchFree() {
  std::free(g_heap.libraryScratch);
  g_heap.libraryScratch = nullptr;
  if (g_heap.base != nullptr) g_heap.scratchTop = g_heap.end;
}

// Counts frames as well as data and does not fall when blocks are freed; it is 0 while the C
// library serves.
u32 CrashReport_u32_HeapUsage() { return static_cast<u32>(g_heap.bump - g_heap.base); }
