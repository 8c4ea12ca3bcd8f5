// The fixed-size and stack allocators, and what the three heaps report.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "memory_test_support.h"
#include "wisp/core/error.h"
#include "wisp/memory/dl_heap.h"
#include "wisp/memory/fixed_size_allocator.h"
#include "wisp/memory/heap_registry.h"
#include "wisp/memory/stack_allocator.h"
#include "wisp/system/system_info.h"

namespace {

using wisp_test::LimitedProvider;
using wisp_test::RefusedFrees;

// Checks two allocators by the addresses they return, which this helper turns into integers so
// that distances, alignment and offsets can be computed. The fixed-size heap cuts equal blocks
// from chunks and keeps freed blocks on a list, so its tests follow reuse order, chunk growth and
// refused frees. The stack heap moves one top through a single region, so its tests follow
// rounding, marks and the peak. The heaps of a test register with the fixture's registry, which
// has to outlive them. Some tests pass a provider with a size limit to see how a refusal of memory
// is handled.
std::uintptr_t Addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

class WispFixedSize : public ::testing::Test {
 protected:
  // Made anew for each test. The heaps are locals of the test bodies and hold a plain pointer to
  // it, so they are gone before the fixture destroys it.
  std::unique_ptr<Wisp::HeapRegistry> registry = std::make_unique<Wisp::HeapRegistry>();
};

TEST_F(WispFixedSize, LastFreedFirstReused) {
  Wisp::FixedSizeAllocator heap(40, 8, 0, nullptr, registry.get());
  void* a = heap.Allocate(40);
  void* b = heap.Allocate(10);
  void* c = heap.Allocate(40);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(Addr(b) - Addr(a), 40u);  // cut one after the other
  heap.Free(a);
  heap.Free(c);
  // c was freed last and comes back first, then a. With the list empty again, the next block is
  // cut directly behind c, at c + 40.
  EXPECT_EQ(heap.Allocate(40), c);
  EXPECT_EQ(heap.Allocate(40), a);
  EXPECT_EQ(Addr(heap.Allocate(40)), Addr(c) + 40);
}

TEST_F(WispFixedSize, BlocksAcrossChunksAreDistinctAndOwned) {
  // A chunk of 8192 bytes holds at most 341 blocks of 24, so 2000 blocks need six chunks or more.
  Wisp::FixedSizeAllocator heap(24, 8, 8192, nullptr, registry.get());
  std::set<std::uintptr_t> seen;
  std::vector<char*> blocks;
  for (int i = 0; i < 2000; ++i) {
    char* p = static_cast<char*>(heap.Allocate(24));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Addr(p) % 8, 0u);
    EXPECT_TRUE(seen.insert(Addr(p)).second);
    // Fills the block with a value taken from its index. If two blocks overlapped, the check of
    // the last bytes after the loop would find a foreign value.
    std::memset(p, i & 0xFF, 24);
    EXPECT_EQ(registry->FindHeap(p), &heap);
    blocks.push_back(p);
  }
  for (int i = 0; i < 2000; ++i) EXPECT_EQ(blocks[i][23], static_cast<char>(i & 0xFF));
  EXPECT_EQ(heap.GetBytesObtained() % 8192, 0u);
  for (char* p : blocks) heap.Free(p);
  EXPECT_EQ(heap.GetAllocationSize(blocks[0], nullptr), 0u);  // free now
}

// The provider refuses the chunk size: the allocator asks once more with the
// provider's page size and keeps that size.
TEST_F(WispFixedSize, RetriesWithTheProvidersMinimum) {
  LimitedProvider provider;
  provider.u_Limit = 4096;
  Wisp::FixedSizeAllocator heap(64, 8, 65536, &provider, registry.get());
  void* p = heap.Allocate(64);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(provider.a_Requests, (std::vector<std::size_t>{65536, 4096}));
  EXPECT_EQ(heap.GetChunkSize(), 4096u);
  EXPECT_EQ(heap.GetBytesObtained(), 4096u);
  // When even that is refused there is no block.
  provider.u_Limit = 0;
  // Uses up the rest of the first chunk and stops at the first null. A chunk of 4096 bytes has
  // room for at most 64 blocks of 64, and one of them is already out.
  std::vector<void*> blocks;
  while (void* q = heap.Allocate(64)) blocks.push_back(q);
  EXPECT_GT(blocks.size(), 50u);  // what the first chunk held
  // Two requests came from the first allocation. The one that ended the loop added two more, as it
  // asks again after the refusal before giving up.
  EXPECT_EQ(provider.a_Requests.size(), 4u);
}

TEST_F(WispFixedSize, ReallocateAndAlignment) {
  // A block size of 30 is rounded up to the alignment of 16, giving 32, which is also the largest
  // request served.
  Wisp::FixedSizeAllocator heap(30, 16, 0, nullptr, registry.get());
  EXPECT_EQ(heap.GetBlockSize(), 32u);
  EXPECT_EQ(heap.GetAlignment(), 16u);
  EXPECT_EQ(heap.GetMaxAllocation(), 32u);
  char* p = static_cast<char*>(heap.Reallocate(nullptr, 8));
  ASSERT_NE(p, nullptr);
  std::strcpy(p, "abcdefg");
  for (std::size_t size : {1, 17, 32}) EXPECT_EQ(heap.Reallocate(p, size), p) << size;
  EXPECT_STREQ(p, "abcdefg");
  // A refused resize leaves the old block valid, as its size is still reported below.
  EXPECT_EQ(heap.Reallocate(p, 33), nullptr);  // the block cannot grow
  EXPECT_EQ(heap.Allocate(33), nullptr);
  // Preset to a value other than 0, so the test sees that the call writes it.
  u32 overhead = 9;
  EXPECT_EQ(heap.GetAllocationSize(p, &overhead), 32u);
  EXPECT_EQ(overhead, 0u);
  EXPECT_EQ(heap.Reallocate(p, 0), nullptr);  // freed
  // The size would fit, but an alignment of 32 is more than the 16 this heap was made with, so the
  // request is refused.
  EXPECT_EQ(heap.AllocateAligned(8, 32), nullptr);
  EXPECT_EQ(heap.ReallocateAligned(nullptr, 8, 32), nullptr);
  void* q = heap.AllocateAligned(8, 16);
  EXPECT_EQ(q, p);  // the block freed by the resize to 0
  // The limited forms stop at the block size without asking the heap.
  EXPECT_EQ(heap.GetLargestBlock(), 32u);
  EXPECT_EQ(heap.AllocateLimited(33, 0), nullptr);
  EXPECT_EQ(heap.ReallocateLimited(q, 33), nullptr);
  EXPECT_EQ(heap.ReallocateLimited(q, 20), q);
}

TEST_F(WispFixedSize, BadFreesAreReportedAndIgnored) {
  Wisp::FixedSizeAllocator heap(32, 8, 0, nullptr, registry.get());
  RefusedFrees refused;
  char* a = static_cast<char*>(heap.Allocate(32));
  char* b = static_cast<char*>(heap.Allocate(32));
  int local = 0;
  heap.Free(a);
  heap.Free(a);       // twice
  heap.Free(b + 8);   // inside a block
  heap.Free(&local);  // not the heap's
  heap.Free(b + 32 * 10);  // a block never handed out
  EXPECT_EQ(refused.Count(), 4u);
  // The last refusal is the block never handed out; it is reported with the same text as a block
  // freed twice.
  EXPECT_EQ(refused.Last(), "free: Wisp Fixed-Size Allocator: block freed twice");
  // The free list holds a once: two allocations give two blocks.
  void* x = heap.Allocate(32);
  void* y = heap.Allocate(32);
  EXPECT_EQ(x, a);
  EXPECT_NE(y, a);
  EXPECT_NE(y, b);
}

TEST_F(WispFixedSize, DestructionGivesEverythingBack) {
  // The directory bytes are taken out of both totals because they belong to the registry, not to
  // the heap under test.
  const std::size_t before = registry->GetTotalCommitted() - registry->GetDirectoryBytes();
  {
    Wisp::FixedSizeAllocator heap(100, 8, 4096, nullptr, registry.get());
    for (int i = 0; i < 500; ++i) ASSERT_NE(heap.Allocate(100), nullptr);
    EXPECT_GE(heap.GetBytesObtained(), 500u * 100);
  }
  EXPECT_EQ(registry->GetTotalCommitted() - registry->GetDirectoryBytes(), before);
}

// --- Stack ---

class WispStack : public WispFixedSize {};

TEST_F(WispStack, GranularityCases) {
  struct Step {
    std::size_t size;
    bool served;
    std::size_t at;   // offset of the block
    std::size_t top;  // offset of the top afterwards
  };
  struct Case {
    std::size_t capacity;
    u32 granularity;
    std::vector<Step> steps;
  };
  // Sizes are rounded up to the granularity. In the first case 90 becomes 96, which leaves 4 of
  // 100 bytes. In the second, 12 becomes 16 and 80 brings the top to 96; 8 more would reach 104
  // and is refused.
  const Case cases[] = {
      {100, 16, {{90, true, 0, 96}, {100, false, 0, 96}}},
      {100, 8, {{12, true, 0, 16}, {80, true, 16, 96}, {8, false, 0, 96}}},
  };
  for (const Case& c : cases) {
    Wisp::StackAllocator heap(c.capacity, c.granularity, nullptr, registry.get());
    const std::uintptr_t start = heap.GetRegionStart();
    ASSERT_NE(start, 0u);
    for (const Step& s : c.steps) {
      void* p = heap.Allocate(s.size);
      if (s.served) {
        ASSERT_NE(p, nullptr) << s.size;
        EXPECT_EQ(Addr(p) - start, s.at);
        EXPECT_EQ(heap.GetUsedSize(), s.top);
      } else {
        EXPECT_EQ(p, nullptr) << s.size;
        EXPECT_EQ(heap.GetUsedSize(), s.top);  // the top did not move
      }
    }
  }
}

TEST_F(WispStack, MarksFreesAndPeak) {
  Wisp::StackAllocator heap(4096, 8, nullptr, registry.get());
  const std::uintptr_t start = heap.GetRegionStart();
  char* a = static_cast<char*>(heap.Allocate(100));
  // The 100 bytes were rounded up to 104, so the mark is the first address after the block.
  const std::uintptr_t mark = heap.GetMark();
  EXPECT_EQ(mark, start + 104);
  char* b = static_cast<char*>(heap.Allocate(1000));
  heap.Free(b);  // nothing happens
  EXPECT_EQ(heap.GetMark(), start + 1104);
  EXPECT_EQ(heap.GetMaxAllocation(), 4096u - 1104);
  // Gives up everything above the mark, b included, so the next allocation returns b's address.
  heap.ReleaseToMark(mark);
  EXPECT_EQ(heap.GetUsedSize(), 104u);
  EXPECT_EQ(heap.GetPeak(), start + 1104);  // the peak stays
  EXPECT_EQ(heap.Allocate(8), b);
  heap.ReleaseToMark(start + 8192);  // outside the region: ignored
  EXPECT_EQ(heap.GetUsedSize(), 112u);
  // Aligned: the top rounded up first.
  char* c = static_cast<char*>(heap.AllocateAligned(10, 256));
  EXPECT_EQ(Addr(c) % 256, 0u);
  // The 10 bytes take 16 after the aligned start. The padding before the block is used up as well.
  EXPECT_EQ(heap.GetMark(), Addr(c) + 16);
  // Reallocation is a fresh block; the old one is not copied.
  std::strcpy(a, "kept");
  char* d = static_cast<char*>(heap.Reallocate(a, 50));
  EXPECT_NE(d, a);
  EXPECT_EQ(heap.GetMark(), Addr(d) + 56);
  EXPECT_STREQ(a, "kept");
  u32 overhead = 3;
  // The stack reports size 0 even for a live block, and sets the overhead to 0.
  EXPECT_EQ(heap.GetAllocationSize(d, &overhead), 0u);
  EXPECT_EQ(overhead, 0u);
}

TEST_F(WispStack, WithoutARegionNothingIsServed) {
  LimitedProvider provider;
  provider.u_Limit = 0;
  // The constructor survives a provider that refuses the region. The heap then has a start of 0
  // and answers each request with null.
  Wisp::StackAllocator heap(4096, 8, &provider, registry.get());
  EXPECT_EQ(heap.GetRegionStart(), 0u);
  EXPECT_EQ(heap.Allocate(8), nullptr);
  EXPECT_EQ(heap.AllocateAligned(8, 16), nullptr);
  Wisp::StackAllocator empty(0, 8, nullptr, registry.get());
  EXPECT_EQ(empty.Allocate(1), nullptr);
}

TEST_F(WispStack, TheThreeHeapsIdentifyThemselves) {
  Wisp::FixedSizeAllocator fixed(16, 8, 0, nullptr, registry.get());
  Wisp::StackAllocator stack(4096, 16, nullptr, registry.get());
  Wisp::DLMallocAllocator general(0, nullptr, registry.get());
  struct Row {
    Wisp::Allocator* heap;
    const char* name;
    const char* version;
    u32 alignment, overheadHint, alignmentHint;
  };
  // The rows are visited through the common base, so the virtual answers of each heap are checked.
  // The heap that holds single blocks with a header is the one with hints other than 0.
  for (const Row& r : {Row{&fixed, "Wisp Fixed-Size Allocator", "1.00", 8, 0, 0},
                       Row{&stack, "Wisp Stack Allocator", "3.06.02", 16, 0, 0},
                       Row{&general, "Wisp DL Malloc", "2.83", 8, 4, 8}}) {
    EXPECT_STREQ(r.heap->GetName(), r.name);
    EXPECT_STREQ(r.heap->GetVersion(), r.version);
    EXPECT_EQ(r.heap->GetAlignment(), r.alignment) << r.name;
    EXPECT_EQ(r.heap->GetOverheadHint(), r.overheadHint) << r.name;
    EXPECT_EQ(r.heap->GetAlignmentHint(), r.alignmentHint) << r.name;
    r.heap->Flush();
  }
  // Made with a size of 0, the general heap names the whole address space as its largest
  // allocation.
  EXPECT_EQ(general.GetMaxAllocation(), Wisp::GetSystemInfo().u64_AddressSpaceSize);
}

}  // namespace
