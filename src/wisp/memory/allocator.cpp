/*
 * Gives heaps their shared base: registration, size limits, default reallocation and teardown. A
 * heap joins the registry on construction, and Retire lets a derived destructor return the pages
 * before the base destructor runs.
 */
#include "wisp/memory/allocator.h"

#include <cstdio>

#include "wisp/core/error.h"
#include "wisp/memory/heap_registry.h"
#include "wisp/memory/memory_manager.h"
#include "wisp/memory/page_provider.h"

namespace Wisp {

void ReportRefusedFree(const char* who, const char* fault) {
  char message[160];
  std::snprintf(message, sizeof message, "%s: %s", who, fault);
  g_Hooks.pfn_Assert("free", message, __FILE__, __LINE__, 0);
}

Allocator::Allocator(HeapRegistry* registry, PageProvider* provider, std::size_t largestBlock)
    : mp_Provider(provider), mu_LargestBlock(largestBlock), mp_Registry(registry != nullptr ? registry : &GetHeapRegistry()) {
  mp_Registry->Register(this);
}

Allocator::~Allocator() { mp_Registry->Unregister(this); }

PageProvider* Allocator::GetProvider() const {
  // A null provider is looked up again at each call, unlike the registry, which is fixed on
  // construction.
  return mp_Provider != nullptr ? mp_Provider : mp_Registry->GetProvider();
}

void* Allocator::Reallocate(void* pointer, std::size_t size) {
  if (pointer == nullptr) return Allocate(size);
  if (size == 0) {
    Free(pointer);
    return nullptr;
  }
  return pointer;
}

void* Allocator::ReallocateAligned(void* pointer, std::size_t size, std::size_t alignment) {
  if (pointer == nullptr) return AllocateAligned(size, alignment);
  return Reallocate(pointer, size);
}

void* Allocator::AllocateLimited(std::size_t size, std::size_t alignment) {
  if (size > mu_LargestBlock) return nullptr;
  return alignment != 0 ? AllocateAligned(size, alignment) : Allocate(size);
}

void* Allocator::ReallocateLimited(void* pointer, std::size_t size) {
  // A refusal leaves the old block untouched, so the caller still owns it.
  if (size > mu_LargestBlock) return nullptr;
  return Reallocate(pointer, size);
}

void Allocator::Retire() {
  // The order matters: the manager hears of it while the pages are still held, and the heap leaves
  // the registry only after its pages have gone back through it.
  GetMemoryManager()->ReleaseHeap(this);
  mp_Registry->ReleaseAll(this, GetProvider());
  mp_Registry->Unregister(this);
}

}  // namespace Wisp
