// The allocator interface every heap of the library shares.
//
// An allocator registers with the heap registry when it is made (and leaves
// it when destroyed), takes all its memory as pages through the registry
// (which marks them as its own) and gives them back the same way. Memory is
// freed by address alone: the registry names the owner of its page.
//
// Freeing a pointer that the heap does not own, or a block that is already
// free, is reported through the library's assertion hook (expression
// "free", message naming the heap's fault) and otherwise ignored.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/sys/types.h"

namespace Wisp {

class HeapRegistry;
class PageProvider;

// Reports a refused free through the library's assertion hook: expression
// "free", message "<who>: <fault>".
void ReportRefusedFree(const char* who, const char* fault);

class Allocator {
 public:
  // Registers with `registry` (null: the process-wide registry); pages come
  // from `provider` (null: the process-wide provider). `largestBlock` limits
  // AllocateLimited and ReallocateLimited.
  explicit Allocator(HeapRegistry* registry = nullptr, PageProvider* provider = nullptr,
                     std::size_t largestBlock = SIZE_MAX);
  // Leaves the registry (when the heap's own destructor has not already).
  virtual ~Allocator();
  Allocator(const Allocator&) = delete;
  Allocator& operator=(const Allocator&) = delete;

  // The operations, in the order of the interface.
  virtual void* Allocate(std::size_t size) = 0;
  virtual void* AllocateAligned(std::size_t size, std::size_t alignment) = 0;
  // Base behaviour: a null pointer allocates, a size of 0 frees and answers
  // null, anything else answers the pointer unchanged.
  virtual void* Reallocate(void* pointer, std::size_t size);
  virtual void* ReallocateAligned(void* pointer, std::size_t size, std::size_t alignment);
  virtual void Free(void* pointer) = 0;
  virtual std::size_t GetMaxAllocation() = 0;
  // Bytes the block may hold, and the heap's bytes per block beside them.
  virtual std::size_t GetAllocationSize(const void* pointer, u32* overhead) = 0;
  virtual u32 GetAlignment() = 0;
  virtual const char* GetName() = 0;
  virtual const char* GetVersion() = 0;
  virtual u32 GetOverheadHint() { return 0; }
  virtual u32 GetAlignmentHint() { return 0; }
  virtual void Flush() {}
  // The three further operations the memory managers call on any heap; a
  // heap without marks answers 0 and ignores the release.
  virtual std::uintptr_t GetMark() { return 0; }
  virtual void ReleaseToMark(std::uintptr_t mark) { (void)mark; }
  virtual std::size_t GetUsedSize() { return 0; }

  // Null without asking the heap when the size exceeds the largest block.
  void* AllocateLimited(std::size_t size, std::size_t alignment);
  void* ReallocateLimited(void* pointer, std::size_t size);

  u8 GetId() const { return mu8_Id.load(std::memory_order_acquire); }
  bool IsRegistered() const { return GetId() != 0xFF; }
  // Bytes of the pages the heap holds through the registry.
  std::size_t GetBytesObtained() const { return mu_BytesObtained.load(std::memory_order_relaxed); }
  std::size_t GetLargestBlock() const { return mu_LargestBlock; }
  HeapRegistry* GetRegistry() const { return mp_Registry; }
  PageProvider* GetProvider() const;

 protected:
  // For destructors: tells the current memory manager the heap's memory is
  // going (ReleaseHeap), gives every page back and leaves the registry.
  void Retire();
  void SetLargestBlock(std::size_t bytes) { mu_LargestBlock = bytes; }
  // Reports a free the heap refuses.
  void ReportBadFree(const char* fault) { ReportRefusedFree(GetName(), fault); }

 private:
  friend class HeapRegistry;

  std::atomic<u8> mu8_Id{0xFF};
  std::atomic<std::size_t> mu_BytesObtained{0};
  PageProvider* mp_Provider;
  std::size_t mu_LargestBlock;
  HeapRegistry* mp_Registry;
};

}  // namespace Wisp
