// How the library's containers take and give back their memory: blocks of
// kind 1 from the current memory manager, in the container's heap (null: the
// default heap) and under the container's tag; freed by address (kind 4)
// through the heap that owns the block's page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "platform/sys/types.h"
#include "wisp/core/error.h"
#include "wisp/memory/memory_manager.h"

namespace Wisp::container_detail {

// A block of `bytes`, aligned for `alignment` (the heaps align to 8); null
// when no memory is left (the current error is then OutOfMemory).
inline void* AllocateBlock(std::size_t bytes, std::size_t alignment, Allocator* heap, const char* tag) {
  MemoryManager* manager = GetMemoryManager();
  void* block = alignment > 8 ? manager->AllocateAligned(kAllocateRaw, bytes, alignment, heap, tag)
                              : manager->Allocate(kAllocateRaw, bytes, heap, 0, tag);
  if (block == nullptr) SetError(Error::OutOfMemory);
  return block;
}

// Room for `count` elements of T; null (OutOfMemory) when the size does not
// fit a size_t or no memory is left.
template <class T>
T* AllocateElements(std::size_t count, Allocator* heap, const char* tag) {
  if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
    SetError(Error::OutOfMemory);
    return nullptr;
  }
  return static_cast<T*>(AllocateBlock(count * sizeof(T), alignof(T), heap, tag));
}

inline void FreeBlock(void* block) { FreeMemory(kFreeRaw, block); }

// Reports a call that breaks a container's rules through the assertion
// hook; the caller then refuses the call.
inline void ReportMisuse(const char* expression, const char* message) {
  g_Hooks.pfn_Assert(expression, message, __FILE__, __LINE__, 0);
}

}  // namespace Wisp::container_detail
