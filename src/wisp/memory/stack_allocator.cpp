/*
 * Hands out memory from one region of pages by moving a top address upwards. The constructor
 * requests the region once; Allocate and AllocateAligned choose a start, and p_Bump checks it and
 * advances mu_Top. GetMark records the top and ReleaseToMark returns to it, giving up together all
 * blocks allocated since. The methods that read or move the top hold m_Lock.
 */
#include "wisp/memory/stack_allocator.h"

#include "platform/sys/sanitizer.h"
#include "wisp/core/error.h"
#include "wisp/memory/heap_registry.h"
#include "wisp/memory/page_provider.h"

namespace Wisp {
namespace {

bool IsPowerOfTwo(std::size_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

// A granularity that is not a power of two becomes 8, since p_Bump rounds with a bit mask.
StackAllocator::StackAllocator(std::size_t regionSize, u32 granularity, PageProvider* provider,
                               HeapRegistry* registry)
    : Allocator(registry, provider), mu32_Granularity(IsPowerOfTwo(granularity) ? granularity : 8) {
  if (regionSize == 0) return;
  void* region = GetRegistry()->RequestPages(nullptr, regionSize, kPageReserve | kPageCommit, this, GetProvider());
  if (region == nullptr) return;
  mu_Start = reinterpret_cast<std::uintptr_t>(region);
  mu_RegionSize = regionSize;
  mu_End = mu_Start + regionSize;
  mu_Top = mu_Start;
  mu_Peak = mu_Start;
  sys::PoisonMemory(region, regionSize);
}

StackAllocator::~StackAllocator() {
  sys::ScopedLock<sys::Mutex> hold(m_Lock);
  Retire();
  mu_Start = mu_End = mu_Top = mu_Peak = 0;
  mu_RegionSize = 0;
}

// The caller holds m_Lock. Checking start against mu_End first keeps the subtraction from
// wrapping. With granularity 8, a size of 13 moves the top by 16 but unpoisons only 13 bytes. Size
// 0 returns start and adds nothing to it.
void* StackAllocator::p_Bump(std::uintptr_t start, std::size_t size) {
  const std::size_t mask = mu32_Granularity - 1;
  if (start < mu_Top || start > mu_End || size > mu_End - start) return nullptr;
  const std::size_t rounded = (size + mask) & ~mask;
  if (rounded < size || rounded > mu_End - start) return nullptr;
  mu_Top = start + rounded;
  if (mu_Top > mu_Peak) mu_Peak = mu_Top;
  sys::UnpoisonMemory(reinterpret_cast<void*>(start), size);
  return reinterpret_cast<void*>(start);
}

void* StackAllocator::Allocate(std::size_t size) {
  sys::ScopedLock<sys::Mutex> hold(m_Lock);
  if (mu_Start == 0) return nullptr;
  return p_Bump(mu_Top, size);
}

void* StackAllocator::AllocateAligned(std::size_t size, std::size_t alignment) {
  if (!IsPowerOfTwo(alignment)) return nullptr;
  sys::ScopedLock<sys::Mutex> hold(m_Lock);
  if (mu_Start == 0) return nullptr;
  // Rounds the top up: 0x1008 with alignment 64 gives 0x1040, and the 56 skipped bytes count as
  // used.
  const std::uintptr_t start = (mu_Top + alignment - 1) & ~(static_cast<std::uintptr_t>(alignment) - 1);
  if (start < mu_Top) return nullptr;
  return p_Bump(start, size);
}

void* StackAllocator::Reallocate(void*, std::size_t size) { return Allocate(size); }

void* StackAllocator::ReallocateAligned(void*, std::size_t size, std::size_t alignment) {
  return AllocateAligned(size, alignment);
}

std::size_t StackAllocator::GetMaxAllocation() {
  sys::ScopedLock<sys::Mutex> hold(m_Lock);
  return mu_Start + mu_RegionSize - mu_Top;
}

std::size_t StackAllocator::GetAllocationSize(const void*, u32* overhead) {
  if (overhead != nullptr) *overhead = 0;
  return 0;
}

const char* StackAllocator::GetVersion() { return Wisp::GetVersion(); }

std::uintptr_t StackAllocator::GetMark() {
  sys::ScopedLock<sys::Mutex> hold(m_Lock);
  return mu_Top;
}

void StackAllocator::ReleaseToMark(std::uintptr_t mark) {
  sys::ScopedLock<sys::Mutex> hold(m_Lock);
  // A mark equal to mu_End is valid, being the top of a full region.
  if (mu_Start == 0 || mark < mu_Start || mark > mu_End) return;
  if (mark < mu_Top) sys::PoisonMemory(reinterpret_cast<void*>(mark), mu_Top - mark);
  mu_Top = mark;
}

std::size_t StackAllocator::GetUsedSize() {
  sys::ScopedLock<sys::Mutex> hold(m_Lock);
  return mu_Top - mu_Start;
}

// An address, not a size; ReleaseToMark does not lower it.
std::uintptr_t StackAllocator::GetPeak() const {
  sys::ScopedLock<sys::Mutex> hold(m_Lock);
  return mu_Peak;
}

}  // namespace Wisp
