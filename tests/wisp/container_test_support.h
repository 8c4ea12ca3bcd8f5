// Helpers of the container, string and text tests: a general heap made the
// library's default for each test, and a memory manager that notes the tags
// of what is allocated and the blocks that are freed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wisp/memory/dl_heap.h"
#include "wisp/memory/heap_registry.h"
#include "wisp/memory/memory_manager.h"

namespace wisp_test {

// A general heap as the default heap while the test runs.
class DefaultHeapTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Wisp::GetHeapRegistry().RegisterDefault(&m_Heap)); }

  Wisp::DLMallocAllocator m_Heap;
};

// Inserted on top of the chain while it lives: notes every allocation's tag
// and every freed block.
class TagRecorder : public Wisp::ForwardingMemoryManager {
 public:
  TagRecorder() { InsertAbove(&Wisp::GetHeapMemoryManager()); }
  ~TagRecorder() override { Remove(); }

  void* Allocate(u32 kind, std::size_t size, Wisp::Allocator* heap, u32 flags, const char* tag) override {
    a_Tags.push_back(tag != nullptr ? tag : "(null)");
    a_Kinds.push_back(kind);
    return ForwardingMemoryManager::Allocate(kind, size, heap, flags, tag);
  }
  void* AllocateAligned(u32 kind, std::size_t size, std::size_t alignment, Wisp::Allocator* heap,
                        const char* tag) override {
    a_Tags.push_back(tag != nullptr ? tag : "(null)");
    a_Kinds.push_back(kind);
    return ForwardingMemoryManager::AllocateAligned(kind, size, alignment, heap, tag);
  }
  u32 Free(u32 kind, void* pointer, Wisp::Allocator* heap) override {
    a_Freed.push_back(pointer);
    a_FreeKinds.push_back(kind);
    return ForwardingMemoryManager::Free(kind, pointer, heap);
  }

  bool Saw(const std::string& tag) const {
    for (const std::string& t : a_Tags)
      if (t == tag) return true;
    return false;
  }
  void Clear() {
    a_Tags.clear();
    a_Kinds.clear();
    a_Freed.clear();
    a_FreeKinds.clear();
  }

  std::vector<std::string> a_Tags;
  std::vector<u32> a_Kinds;
  std::vector<void*> a_Freed;
  std::vector<u32> a_FreeKinds;
};

}  // namespace wisp_test
