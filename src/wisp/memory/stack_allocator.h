// The stack (bump) allocator: one region, a top that only moves up on
// allocation and back down to a mark; freeing a block does nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sys/locks.h"
#include "wisp/memory/allocator.h"

namespace Wisp {

class StackAllocator : public Allocator {
 public:
  // A region of `regionSize` bytes (the limit; its pages are whole pages)
  // obtained through the registry; sizes round up to `granularity` (a power
  // of two). Without a region (size 0 or a refused request) every
  // allocation fails.
  StackAllocator(std::size_t regionSize, u32 granularity = 8, PageProvider* provider = nullptr,
                 HeapRegistry* registry = nullptr);
  // Gives its region back and leaves the registry.
  ~StackAllocator() override;

  // Bump: the old top, the top grown by the size rounded up to the
  // granularity; null (nothing changes) when that passes the region's end.
  void* Allocate(std::size_t size) override;
  // The top rounded up to the alignment (a power of two), then as Allocate.
  void* AllocateAligned(std::size_t size, std::size_t alignment) override;
  // Always a fresh bump allocation of the size; the old block is not copied.
  void* Reallocate(void* pointer, std::size_t size) override;
  void* ReallocateAligned(void* pointer, std::size_t size, std::size_t alignment) override;
  // Does nothing: memory comes back only with ReleaseToMark.
  void Free(void* pointer) override { (void)pointer; }
  // Bytes left: region start + region size - top.
  std::size_t GetMaxAllocation() override;
  std::size_t GetAllocationSize(const void* pointer, u32* overhead) override;
  u32 GetAlignment() override { return mu32_Granularity; }
  const char* GetName() override { return "Wisp Stack Allocator"; }
  // The library's version.
  const char* GetVersion() override;

  // The current top.
  std::uintptr_t GetMark() override;
  // Sets the top back to the mark (inside the region; others are ignored):
  // everything allocated after it is given up at once. The peak stays.
  void ReleaseToMark(std::uintptr_t mark) override;
  // Top - region start.
  std::size_t GetUsedSize() override;

  std::uintptr_t GetRegionStart() const { return mu_Start; }
  std::uintptr_t GetPeak() const;

 private:
  void* p_Bump(std::uintptr_t start, std::size_t size);

  std::uintptr_t mu_Start = 0;
  std::uintptr_t mu_End = 0;
  std::uintptr_t mu_Top = 0;
  std::uintptr_t mu_Peak = 0;
  std::size_t mu_RegionSize = 0;
  u32 mu32_Granularity;
  mutable sys::Mutex m_Lock;
};

}  // namespace Wisp
