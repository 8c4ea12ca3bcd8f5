// The general heap against a model of what it must keep, plus the cases its
// contract names: sizes and overheads, alignment, resizing in place,
// segments given back, refused frees, and threads sharing one heap.

#include "wisp/memory/dl_heap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "memory_test_support.h"
#include "platform/sys/checked.h"
#include "wisp/memory/heap_registry.h"

#if ZEM_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

using Wisp::DLMallocAllocator;
using wisp_test::LimitedProvider;
using wisp_test::RefusedFrees;

std::uintptr_t Addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

u8 PatternByte(u32 seed, std::size_t i) { return static_cast<u8>(seed + i * 7 + (i >> 8)); }

void Fill(void* p, std::size_t n, u32 seed) {
  u8* b = static_cast<u8*>(p);
  for (std::size_t i = 0; i < n; ++i) b[i] = PatternByte(seed, i);
}

// Whole blocks up to 16 KiB; larger ones at their start, middle and end.
bool Intact(const void* p, std::size_t n, u32 seed) {
  const u8* b = static_cast<const u8*>(p);
  auto range = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && i < n; ++i)
      if (b[i] != PatternByte(seed, i)) return false;
    return true;
  };
  if (n <= 16384) return range(0, n);
  return range(0, 4096) && range(n / 2 - 2048, n / 2 + 2048) && range(n - 4096, n);
}

void Record(void* user, u32 kind, Wisp::Allocator*) { static_cast<std::vector<u32>*>(user)->push_back(kind); }

class WispDLHeap : public ::testing::Test {
 protected:
  void ExpectConsistent(const DLMallocAllocator& h) {
    const char* reason = "";
    EXPECT_TRUE(h.CheckConsistency(&reason)) << reason;
  }

  std::unique_ptr<Wisp::HeapRegistry> registry = std::make_unique<Wisp::HeapRegistry>();
  std::unique_ptr<DLMallocAllocator> heap = std::make_unique<DLMallocAllocator>(0, nullptr, registry.get());
};

// Random allocations, aligned allocations, frees and resizes, checked after
// every step against a model of the live blocks: contents kept, no two
// blocks overlapping, every block in pages the registry gives to this heap,
// the usable size at least what was asked.
TEST_F(WispDLHeap, AgainstAModelOnRandomOperations) {
  struct Block {
    std::size_t size;
    u32 seed;
  };
  std::map<std::uintptr_t, Block> live;
  std::mt19937 rng(20240611);
  auto pickSize = [&]() -> std::size_t {
    const u32 roll = rng() % 100;
    if (roll < 55) return 1 + rng() % 256;
    if (roll < 85) return 257 + rng() % 8000;
    if (roll < 97) return 8192 + rng() % 100000;
    return 262144 + rng() % 400000;
  };
  auto check = [&](char* p, std::size_t size) {
    ASSERT_NE(p, nullptr);
    auto next = live.lower_bound(Addr(p));
    if (next != live.end()) {
      ASSERT_LE(Addr(p) + size, next->first) << "overlaps the next block";
    }
    if (next != live.begin()) {
      auto prev = std::prev(next);
      ASSERT_LE(prev->first + prev->second.size, Addr(p)) << "overlaps the previous block";
    }
    ASSERT_EQ(registry->FindHeap(p), heap.get());
    ASSERT_EQ(registry->FindHeap(p + size - 1), heap.get());
    ASSERT_GE(heap->GetAllocationSize(p, nullptr), size);
  };
  auto randomLive = [&]() {
    auto it = live.lower_bound(static_cast<std::uintptr_t>(rng()) << 16);
    return it == live.end() ? live.begin() : it;
  };

  for (int step = 0; step < 30000; ++step) {
    const u32 roll = live.empty() ? 0 : rng() % 100;
    if (roll < 40) {
      const std::size_t size = pickSize();
      char* p = static_cast<char*>(heap->Allocate(size));
      ASSERT_NO_FATAL_FAILURE(check(p, size));
      ASSERT_EQ(Addr(p) % 8, 0u);
      const u32 seed = rng();
      Fill(p, size, seed);
      live[Addr(p)] = {size, seed};
    } else if (roll < 48) {
      static const std::size_t kAlignments[] = {4, 16, 24, 64, 256, 4096, 65536};
      const std::size_t asked = kAlignments[rng() % 7];
      const std::size_t alignment = asked == 24 ? 32 : asked < 8 ? 8 : asked;
      const std::size_t size = pickSize();
      char* p = static_cast<char*>(heap->AllocateAligned(size, asked));
      ASSERT_NO_FATAL_FAILURE(check(p, size));
      ASSERT_EQ(Addr(p) % alignment, 0u) << asked;
      const u32 seed = rng();
      Fill(p, size, seed);
      live[Addr(p)] = {size, seed};
    } else if (roll < 78) {
      auto it = randomLive();
      ASSERT_TRUE(Intact(reinterpret_cast<void*>(it->first), it->second.size, it->second.seed)) << step;
      heap->Free(reinterpret_cast<void*>(it->first));
      live.erase(it);
    } else {
      auto it = randomLive();
      const Block old = it->second;
      void* oldPointer = reinterpret_cast<void*>(it->first);
      live.erase(it);
      const std::size_t size = rng() % 4 == 0 ? pickSize() : old.size / 2 + 1 + rng() % (old.size + 64);
      char* p = static_cast<char*>(heap->Reallocate(oldPointer, size));
      ASSERT_NO_FATAL_FAILURE(check(p, size));
      ASSERT_TRUE(Intact(p, std::min(size, old.size), old.seed)) << step;
      const u32 seed = rng();
      Fill(p, size, seed);
      live[Addr(p)] = {size, seed};
    }
    if (step % 500 == 0) {
      ASSERT_NO_FATAL_FAILURE(ExpectConsistent(*heap)) << step;
    }
  }
  ExpectConsistent(*heap);
  for (const auto& [address, block] : live) {
    EXPECT_TRUE(Intact(reinterpret_cast<void*>(address), block.size, block.seed));
    heap->Free(reinterpret_cast<void*>(address));
  }
  ExpectConsistent(*heap);
  EXPECT_EQ(heap->GetIdleSegmentCount(), heap->GetSegmentCount());
  heap->ReleaseIdleSegments();
  EXPECT_EQ(heap->GetSegmentCount(), 0u);
  EXPECT_EQ(heap->GetBytesObtained(), 0u);
  EXPECT_GT(heap->GetPeakFootprint(), 1u << 20);
}

TEST_F(WispDLHeap, UsableSizesAndOverheads) {
  struct Case {
    std::size_t request, usable;
    u32 overhead;
  };
  for (const Case& c : {Case{1, 20, 4}, Case{20, 20, 4}, Case{21, 28, 4}, Case{100, 100, 4}, Case{101, 108, 4},
                        Case{5000, 5004, 4}, Case{300000, 327664, 8}}) {
    void* p = heap->Allocate(c.request);
    ASSERT_NE(p, nullptr);
    u32 overhead = 0;
    EXPECT_EQ(heap->GetAllocationSize(p, &overhead), c.usable) << c.request;
    EXPECT_EQ(overhead, c.overhead) << c.request;
    std::memset(p, 1, c.request);
    heap->Free(p);
    EXPECT_EQ(heap->GetAllocationSize(p, &overhead), 0u);  // free now
  }
  EXPECT_EQ(heap->GetAllocationSize(nullptr, nullptr), 0u);
  int local = 0;
  EXPECT_EQ(heap->GetAllocationSize(&local, nullptr), 0u);
}

TEST_F(WispDLHeap, TooLargeRequestsFail) {
  char* p = static_cast<char*>(heap->Allocate(64));
  std::strcpy(p, "still here");
  for (std::size_t size : {DLMallocAllocator::kMaxRequest, SIZE_MAX, SIZE_MAX - 7}) {
    EXPECT_EQ(heap->Allocate(size), nullptr);
    EXPECT_EQ(heap->AllocateAligned(size, 64), nullptr);
    EXPECT_EQ(heap->Reallocate(p, size), nullptr);
    EXPECT_EQ(heap->ReallocAligned(p, size, 64), nullptr);
  }
  EXPECT_STREQ(p, "still here");
  ExpectConsistent(*heap);
}

TEST_F(WispDLHeap, Alignment) {
  // Up to 8: a plain allocation, nothing split off around it.
  char* a = static_cast<char*>(heap->AllocateAligned(40, 8));
  char* b = static_cast<char*>(heap->AllocateAligned(40, 2));
  EXPECT_EQ(b - a, 48);
  // 24 is raised to 32, whatever the heap's state before.
  for (int i = 0; i < 40; ++i) {
    ASSERT_NE(heap->Allocate(8 * i + 1), nullptr);
    EXPECT_EQ(Addr(heap->AllocateAligned(50, 24)) % 32, 0u) << i;
  }
  // A mapped chunk moved forward inside its pages, then given back.
  const std::size_t before = heap->GetBytesObtained();
  void* big = heap->AllocateAligned(300000, std::size_t{1} << 20);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(Addr(big) % (1u << 20), 0u);
  EXPECT_GE(heap->GetAllocationSize(big, nullptr), 300000u);
  std::memset(big, 3, 300000);
  heap->Free(big);
  EXPECT_EQ(heap->GetBytesObtained(), before);
  // An aligned resize stays in place only where the block has the alignment.
  char* wide = static_cast<char*>(heap->AllocateAligned(100, 64));
  EXPECT_EQ(heap->ReallocAligned(wide, 50, 24), wide);
  char* narrow = static_cast<char*>(heap->Allocate(100));
  if (Addr(narrow) % 32 == 0) narrow = static_cast<char*>(heap->Allocate(100));
  ASSERT_NE(Addr(narrow) % 32, 0u);
  Fill(narrow, 100, 4);
  char* moved = static_cast<char*>(heap->ReallocAligned(narrow, 60, 24));
  EXPECT_EQ(Addr(moved) % 32, 0u);
  EXPECT_TRUE(Intact(moved, 60, 4));
  // A null pointer with an alignment: a plain allocation.
  EXPECT_NE(heap->ReallocateAligned(nullptr, 10, 4096), nullptr);
  ExpectConsistent(*heap);
}

TEST_F(WispDLHeap, ResizeInPlace) {
  // A shrink splits off the rest and frees it: the next allocation of that
  // size lands in it.
  char* p = static_cast<char*>(heap->Allocate(1000));
  char* guard = static_cast<char*>(heap->Allocate(16));
  Fill(p, 1000, 7);
  EXPECT_EQ(heap->Reallocate(p, 200), p);
  EXPECT_TRUE(Intact(p, 200, 7));
  EXPECT_EQ(heap->Allocate(700), p + 208);
  // A grow into the top chunk that follows keeps the pointer.
  char* last = static_cast<char*>(heap->Allocate(300));
  Fill(last, 300, 9);
  EXPECT_EQ(heap->Reallocate(last, 20000), last);
  EXPECT_TRUE(Intact(last, 300, 9));
  // Blocked by a neighbour: moved, the contents copied.
  char* blocked = static_cast<char*>(heap->Allocate(100));
  ASSERT_NE(heap->Allocate(200), nullptr);
  Fill(blocked, 100, 11);
  char* moved = static_cast<char*>(heap->Reallocate(blocked, 5000));
  EXPECT_NE(moved, blocked);
  EXPECT_TRUE(Intact(moved, 100, 11));
  EXPECT_EQ(heap->GetAllocationSize(blocked, nullptr), 0u);  // freed
  // Size 0 frees; a null pointer allocates.
  EXPECT_EQ(heap->Reallocate(guard, 0), nullptr);
  EXPECT_EQ(heap->GetAllocationSize(guard, nullptr), 0u);
  EXPECT_NE(heap->Reallocate(nullptr, 10), nullptr);
  ExpectConsistent(*heap);
}

TEST_F(WispDLHeap, FailedGrowthKeepsTheBlock) {
  LimitedProvider provider;
  DLMallocAllocator limited(0, &provider, registry.get());
  char* p = static_cast<char*>(limited.Allocate(100));
  ASSERT_NE(p, nullptr);
  ASSERT_NE(limited.Allocate(16), nullptr);
  Fill(p, 100, 5);
  std::vector<u32> kinds;
  ASSERT_TRUE(registry->AddListener(&Record, &kinds));
  provider.u_Limit = 0;
  EXPECT_EQ(limited.Reallocate(p, 100000), nullptr);
  EXPECT_EQ(limited.Allocate(1 << 20), nullptr);
  EXPECT_TRUE(Intact(p, 100, 5));
  ASSERT_FALSE(kinds.empty());  // the listeners heard of each refused request
  for (u32 kind : kinds) EXPECT_EQ(kind, Wisp::kRegistryRequestFailed);
  registry->RemoveListener(&Record, &kinds);
  ExpectConsistent(limited);
}

TEST_F(WispDLHeap, IdleSegmentsGoBack) {
  std::vector<void*> blocks;
  for (int i = 0; i < 3000; ++i) blocks.push_back(heap->Allocate(200));
  const u32 segments = heap->GetSegmentCount();
  EXPECT_GE(segments, 5u);
  for (void* p : blocks) heap->Free(p);
  // Small segments never pass the trim threshold: they stay, idle.
  EXPECT_EQ(heap->GetIdleSegmentCount(), segments);
  EXPECT_GT(heap->GetBytesObtained(), 0u);
  heap->ReleaseToMark(0);  // the heap's release of idle segments
  EXPECT_EQ(heap->GetSegmentCount(), 0u);
  EXPECT_EQ(heap->GetBytesObtained(), 0u);

  // A segment the system will not take back stays, idle, and is used again.
  LimitedProvider provider;
  provider.b_RefuseReleases = true;
  {
    DLMallocAllocator stubborn(0, &provider, registry.get());
    void* p = stubborn.Allocate(100);
    stubborn.Free(p);
    EXPECT_EQ(stubborn.ReleaseIdleSegments(), 0u);
    EXPECT_EQ(stubborn.GetIdleSegmentCount(), 1u);
    EXPECT_EQ(stubborn.Allocate(100), p);
    provider.b_RefuseReleases = false;
  }
}

TEST_F(WispDLHeap, TrimThresholdGivesLargeIdleSegmentsBack) {
  // 1 MiB gives a reserve step of (256 * 8 + 8) pages: segments above 8 MiB.
  DLMallocAllocator large(1 << 20, nullptr, registry.get());
  void* p = large.Allocate(100);
  EXPECT_GT(large.GetBytesObtained(), 8u << 20);
  large.Free(p);  // the top passes 2 MiB and its segment is idle
  EXPECT_EQ(large.GetSegmentCount(), 0u);
  EXPECT_EQ(large.GetBytesObtained(), 0u);
  large.SetTrimCheck(0);
  large.Free(large.Allocate(100));
  EXPECT_EQ(large.GetSegmentCount(), 1u);  // kept with trimming off
  large.SetTrimCheck(1);
  large.Free(large.Allocate(100));
  EXPECT_EQ(large.GetSegmentCount(), 0u);
}

// Every kind of bad free is reported and ignored; the heap stays whole.
TEST_F(WispDLHeap, BadFreesAreReportedAndIgnored) {
  DLMallocAllocator other(0, nullptr, registry.get());
  RefusedFrees refused;
  void* fromC = std::malloc(64);
  // Aligned as a block would be: only its owner tells it apart.
  alignas(8) u64 local = 0;
  char* a = static_cast<char*>(heap->Allocate(64));
  char* b = static_cast<char*>(heap->Allocate(64));
  char* c = static_cast<char*>(heap->Allocate(64));
  char* d = static_cast<char*>(heap->Allocate(64));
  char* mapped = static_cast<char*>(heap->Allocate(400000));
  char* foreign = static_cast<char*>(other.Allocate(64));
  char* keep = static_cast<char*>(heap->Allocate(64));
  Fill(keep, 64, 3);

  struct Case {
    void* pointer;
    const char* fault;
  };
  heap->Free(b);
  heap->Free(c);  // merged with b
  heap->Free(mapped);
  heap->Free(d);  // merged with b and c (keep follows: not into the top)
  const Case cases[] = {
      {fromC, "pointer not owned by the heap"},
      {&local, "pointer not owned by the heap"},
      {b, "block is not in use (freed twice?)"},
      {c, "block is not in use (freed twice?)"},
      {d, "block is not in use (freed twice?)"},
      {mapped, "pointer not owned by the heap"},
      {a + 1, "pointer is not a block"},
      {foreign, "pointer not owned by the heap"},
  };
  for (const Case& k : cases) {
    heap->Free(k.pointer);
    ASSERT_GT(refused.Count(), 0u);
    EXPECT_EQ(refused.Last(), std::string("free: Wisp DL Malloc: ") + k.fault);
  }
  EXPECT_EQ(refused.Count(), std::size(cases));
  ExpectConsistent(*heap);
  EXPECT_TRUE(Intact(keep, 64, 3));
  // The freed space is handed out once, not twice.
  char* x = static_cast<char*>(heap->Allocate(200));
  char* y = static_cast<char*>(heap->Allocate(64));
  EXPECT_EQ(x, b);
  EXPECT_TRUE(y >= keep + 64 || y + 64 <= b);
  // The top chunk is no block either.
  heap->Free(keep);
  heap->Free(keep);
  EXPECT_EQ(refused.Last(), "free: Wisp DL Malloc: block is not in use (freed twice?)");
  ExpectConsistent(*heap);
  std::free(fromC);
}

#if ZEM_ASAN
// In checked builds a block's tail, its neighbour's head and freed blocks
// are poisoned: overflows and use after free inside the heap are caught.
TEST_F(WispDLHeap, OverflowsAndStaleUseAreCaught) {
  char* p = static_cast<char*>(heap->Allocate(30));
  ASSERT_NE(heap->Allocate(30), nullptr);
  volatile char* v = p;
  v[29] = 1;  // the last byte asked for
  EXPECT_DEATH(v[30] = 1, "use-after-poison");
  EXPECT_DEATH(v[36] = 1, "use-after-poison");  // the next chunk's head
  heap->Free(p);
  EXPECT_DEATH((void)v[0], "use-after-poison");
}

// Pages the heap gives back carry none of its poison: whoever maps that
// address next (here the provider, asked for the very same address) writes
// there freely. Both kinds of pages: a block mapped on its own, and a
// segment given back idle.
TEST_F(WispDLHeap, PagesGivenBackCanBeMappedAgain) {
  Wisp::PageProvider* provider = Wisp::GetPageProvider();
  auto mapAgain = [&](const char* what, std::uintptr_t start, std::uintptr_t end) {
    SCOPED_TRACE(what);
    void* again = provider->AllocatePages(reinterpret_cast<void*>(start), end - start,
                                          Wisp::kPageReserve | Wisp::kPageCommit);
    ASSERT_EQ(Addr(again), start);  // nothing took the address in between
    EXPECT_EQ(__asan_region_is_poisoned(again, end - start), nullptr);
    std::memset(again, 0x5A, end - start);
    EXPECT_TRUE(provider->FreePages(again, 0, 0));
  };
  std::uintptr_t start = 0, end = 0;

  void* mapped = heap->Allocate(DLMallocAllocator::kMmapThreshold * 2);
  ASSERT_NE(mapped, nullptr);
  registry->FindRun(Addr(mapped), &start, &end);
  ASSERT_LT(start, Addr(mapped));
  heap->Free(mapped);
  mapAgain("a block with pages of its own", start, end);

  void* small = heap->Allocate(100);
  ASSERT_NE(small, nullptr);
  registry->FindRun(Addr(small), &start, &end);
  heap->Free(small);
  EXPECT_EQ(heap->ReleaseIdleSegments(), 1u);
  mapAgain("an idle segment", start, end);
}
#endif

// Eight threads share one heap: each allocates, resizes and frees its own
// blocks and frees blocks the others hand over.
TEST(WispDLHeapThreads, EightThreadsShareOneHeap) {
  auto registry = std::make_unique<Wisp::HeapRegistry>();
  DLMallocAllocator heap(0, nullptr, registry.get());
  std::mutex handoverLock;
  std::vector<std::pair<void*, u32>> handover;
  std::atomic<int> failures{0};
  auto work = [&](u32 id) {
    std::mt19937 rng(id);
    std::vector<std::pair<char*, std::size_t>> mine;
    for (int step = 0; step < 4000; ++step) {
      const u32 roll = rng() % 100;
      if (roll < 45 || mine.empty()) {
        const std::size_t size = rng() % 10 == 0 ? 1000 + rng() % 60000 : 1 + rng() % 300;
        char* p = static_cast<char*>(heap.Allocate(size));
        if (p == nullptr) {
          ++failures;
          continue;
        }
        std::memset(p, static_cast<int>(id), size);
        mine.emplace_back(p, size);
      } else if (roll < 60) {
        auto [p, size] = mine.back();
        mine.pop_back();
        std::lock_guard<std::mutex> hold(handoverLock);
        handover.emplace_back(p, static_cast<u32>(size << 8 | id));
      } else if (roll < 70) {
        std::pair<void*, u32> taken{nullptr, 0};
        {
          std::lock_guard<std::mutex> hold(handoverLock);
          if (!handover.empty()) {
            taken = handover.back();
            handover.pop_back();
          }
        }
        if (taken.first != nullptr) {
          const char* p = static_cast<const char*>(taken.first);
          for (std::size_t i = 0; i < (taken.second >> 8); ++i)
            if (p[i] != static_cast<char>(taken.second & 0xFF)) ++failures;
          heap.Free(taken.first);
        }
      } else if (roll < 80) {
        auto& [p, size] = mine[rng() % mine.size()];
        const std::size_t grown = size + rng() % 500;
        char* q = static_cast<char*>(heap.Reallocate(p, grown));
        if (q == nullptr || q[0] != static_cast<char>(id) || q[size - 1] != static_cast<char>(id)) ++failures;
        if (q != nullptr) {
          std::memset(q, static_cast<int>(id), grown);
          p = q;
          size = grown;
        }
      } else {
        const std::size_t i = rng() % mine.size();
        heap.Free(mine[i].first);
        mine[i] = mine.back();
        mine.pop_back();
      }
    }
    for (auto& [p, size] : mine) heap.Free(p);
  };
  std::vector<std::thread> threads;
  for (u32 id = 1; id <= 8; ++id) threads.emplace_back(work, id);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  for (auto& [p, tag] : handover) heap.Free(p);
  const char* reason = "";
  EXPECT_TRUE(heap.CheckConsistency(&reason)) << reason;
  heap.ReleaseIdleSegments();
  EXPECT_EQ(heap.GetBytesObtained(), 0u);
}

}  // namespace
