// The memory-manager chain, the free and delete routines that find a
// pointer's heap by its page, and the counting manager's totals.

#include "wisp/memory/memory_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "memory_test_support.h"
#include "wisp/memory/dl_heap.h"
#include "wisp/memory/fixed_size_allocator.h"
#include "wisp/memory/stack_allocator.h"
#include "wisp/memory/statistics.h"

namespace {

using wisp_test::RefusedFrees;

// Passes everything on and notes what passed.
class Recorder : public Wisp::ForwardingMemoryManager {
 public:
  // The name prefixes each note, so with several recorders in one chain a note tells which of them
  // wrote it.
  explicit Recorder(std::string name) : m_Name(std::move(name)) {}

  void* Allocate(u32 kind, std::size_t size, Wisp::Allocator* heap, u32 flags, const char* tag) override {
    // The note is taken before the call goes down the chain, so a request is recorded even when
    // the manager below turns it down.
    Note("Allocate", kind, heap, tag);
    return ForwardingMemoryManager::Allocate(kind, size, heap, flags, tag);
  }
  u32 Free(u32 kind, void* pointer, Wisp::Allocator* heap) override {
    Note("Free", kind, heap, nullptr);
    return ForwardingMemoryManager::Free(kind, pointer, heap);
  }

  std::vector<std::string> a_Calls;
  // Overwritten by each noted call. It shows which heap the caller had already settled on when the
  // request reached the chain.
  Wisp::Allocator* p_LastHeap = nullptr;

 private:
  // The tag is added only when there is one: Allocate with kind 1 and tag "Wisp::Test" on "top"
  // gives "top.Allocate(1,Wisp::Test)", while Free passes no tag and gives, for example,
  // "front.Free(5)".
  void Note(const char* what, u32 kind, Wisp::Allocator* heap, const char* tag) {
    a_Calls.push_back(m_Name + "." + what + "(" + std::to_string(kind) + (tag != nullptr ? std::string(",") + tag : "") +
                      ")");
    p_LastHeap = heap;
  }
  std::string m_Name;
};

TEST(WispMemoryManager, InsertAbove) {
  std::atomic<Wisp::MemoryManager*> slot{nullptr};
  Wisp::HeapMemoryManager bottom;
  // A local slot keeps this chain apart from the process-wide one, so the test may rearrange it
  // freely.
  bottom.SetCurrentSlot(&slot);
  bottom.InsertAbove(nullptr);  // no manager below: it becomes the current one
  EXPECT_EQ(slot.load(), &bottom);
  EXPECT_EQ(bottom.GetBelow(), nullptr);

  Recorder top("top"), middle("middle"), loose("loose");
  // top was never given a slot itself; it learns of it from the manager below and puts itself
  // there.
  top.InsertAbove(&bottom);  // above the top: takes the slot
  EXPECT_EQ(slot.load(), &top);
  EXPECT_EQ(top.GetBelow(), &bottom);
  EXPECT_EQ(bottom.GetAbove(), &top);

  // bottom already has a manager above it, so middle is linked in between and the slot must stay
  // with top.
  middle.InsertAbove(&bottom);  // between the two
  EXPECT_EQ(slot.load(), &top);
  EXPECT_EQ(top.GetBelow(), &middle);
  EXPECT_EQ(middle.GetAbove(), &top);
  EXPECT_EQ(middle.GetBelow(), &bottom);
  EXPECT_EQ(bottom.GetAbove(), &middle);

  loose.InsertAbove(nullptr);  // knows no slot: only records a null below
  EXPECT_EQ(slot.load(), &top);
  EXPECT_EQ(loose.GetBelow(), nullptr);

  // The request enters at the slot and passes top, then middle, then bottom. Only the path matters
  // here, so the returned pointer is not looked at.
  slot.load()->Allocate(Wisp::kAllocateRaw, 8, nullptr, 0, "Wisp::Test");
  EXPECT_EQ(top.a_Calls, std::vector<std::string>{"top.Allocate(1,Wisp::Test)"});
  EXPECT_EQ(middle.a_Calls, std::vector<std::string>{"middle.Allocate(1,Wisp::Test)"});

  // Removing the current manager hands the slot to the one below and clears that one's link
  // upwards; the next removal repeats this down to bottom.
  top.Remove();
  EXPECT_EQ(slot.load(), &middle);
  EXPECT_EQ(middle.GetAbove(), nullptr);
  middle.Remove();
  EXPECT_EQ(slot.load(), &bottom);
}

// The process-wide chain with a general heap as the library's default.
class WispMemoryFront : public ::testing::Test {
 protected:
  // The assertion keeps the test body from running without a default heap, which the calls with a
  // null heap depend on.
  void SetUp() override { ASSERT_TRUE(Wisp::GetHeapRegistry().RegisterDefault(&heap)); }

  Wisp::DLMallocAllocator heap;
};

// The value 41 shows that the constructor ran, and the static count shows destructor runs after
// the object itself is gone. Being static, the count outlives a test and has to be reset at its
// start.
struct Tracked {
  static int destroyed;
  int value = 41;
  ~Tracked() { ++destroyed; }
};
int Tracked::destroyed = 0;

// Two doubles make 16 bytes, and the alignment is 16 as well, so an array header in front of the
// elements must take up a full 16 bytes or the elements would be misaligned.
struct alignas(16) Wide {
  double a = 0, b = 0;
};

// The counter lives outside the object, because the test reads it after the last release has
// destroyed the object.
class Shared : public Wisp::RefCounted {
 public:
  explicit Shared(int* gone) : mp_Gone(gone) {}
  ~Shared() override { ++*mp_Gone; }

 private:
  int* mp_Gone;
};

TEST_F(WispMemoryFront, ObjectsArraysAndFreesByAddress) {
  Tracked::destroyed = 0;
  Tracked* t = Wisp::NewObject<Tracked>(nullptr, "Wisp::Tracked");  // null heap: the default
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->value, 41);
  EXPECT_EQ(Wisp::GetHeapRegistry().FindHeap(t), &heap);
  // No heap is passed: it is found from the pointer's page. Afterwards t serves only as an address
  // to ask the heap about, and size 0 means that no live block is there.
  Wisp::DeleteObject(t);
  EXPECT_EQ(Tracked::destroyed, 1);
  EXPECT_EQ(heap.GetAllocationSize(t, nullptr), 0u);
  // Deleting null must do nothing. The type is spelled out because nullptr gives the template
  // nothing to deduce it from.
  Wisp::DeleteObject<Tracked>(nullptr);

  Wide* wide = Wisp::NewArray<Wide>(5, &heap, "Wisp::Wide");
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide) % 16, 0u);
  const Wisp::ArrayHeader* header = Wisp::GetArrayHeader(wide);
  EXPECT_EQ(header->u32_Count, 5u);
  EXPECT_EQ(header->u32_ElementSize, sizeof(Wide));
  EXPECT_EQ(header->u32_HeaderSize, 16u);
  EXPECT_EQ(wide[4].b, 0.0);
  Wisp::DeleteArray(wide);
  EXPECT_EQ(heap.GetAllocationSize(header, nullptr), 0u);
  // 0x80000000 elements of 16 bytes are 2^35 bytes, whose low 32 bits are all zero. A size worked
  // out in 32 bits would wrap to 0 and look easy to serve, so the result must be null.
  EXPECT_EQ(Wisp::AllocateArray<Wide>(Wisp::kAllocateArray, 0x80000000u, &heap, 0, nullptr, 16), nullptr);

  EXPECT_EQ(Wisp::FreeMemory(Wisp::kFreeRaw, nullptr), 0u);
  void* p = Wisp::MemoryFacade::Allocate(Wisp::kAllocateRaw, 100, nullptr, 64, "Wisp::Text");
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
  // The block may move, so p is replaced by the result. The heap may round the size up, hence at
  // least 5000 and not exactly 5000.
  p = Wisp::MemoryFacade::Reallocate(p, 5000);
  EXPECT_GE(heap.GetAllocationSize(p, nullptr), 5000u);
  Wisp::MemoryFacade::Free(Wisp::kFreeRaw, p);
  EXPECT_EQ(heap.GetAllocationSize(p, nullptr), 0u);
}

TEST_F(WispMemoryFront, RefCountedObjects) {
  int gone = 0;
  // The arguments after the tag go to the constructor. The new object starts with one reference,
  // so after AddRef it takes two releases to destroy it and give its block back.
  Shared* s = Wisp::NewObject<Shared>(&heap, "Wisp::Shared", &gone);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetRefCount(), 1);
  EXPECT_EQ(s->AddRef(), 2);
  EXPECT_EQ(s->Release(), 1);
  EXPECT_EQ(gone, 0);
  EXPECT_EQ(s->Release(), 0);
  EXPECT_EQ(gone, 1);
  EXPECT_EQ(heap.GetAllocationSize(s, nullptr), 0u);
}

// A pointer in a page no heap owns goes to the default heap, which refuses
// it: reported and ignored.
TEST_F(WispMemoryFront, UnownedPagesGoToTheDefaultHeap) {
  Recorder recorder("front");
  recorder.InsertAbove(&Wisp::GetHeapMemoryManager());
  // Must exist before the bad free, since it catches reports only while it lives.
  RefusedFrees refused;
  void* fromC = std::malloc(32);
  EXPECT_EQ(Wisp::FreeMemory(Wisp::kFreeObject, fromC), 0u);
  // The default heap was chosen before the call entered the chain, so the recorder already sees it
  // in place of an unknown owner.
  EXPECT_EQ(recorder.p_LastHeap, &heap);
  EXPECT_EQ(recorder.a_Calls, std::vector<std::string>{"front.Free(5)"});
  EXPECT_EQ(refused.Count(), 1u);
  recorder.Remove();
  // Without a default heap nobody takes it.
  Wisp::GetHeapRegistry().Unregister(&heap);
  EXPECT_EQ(Wisp::FreeMemory(Wisp::kFreeRaw, fromC), 0u);
  // The catcher joins the expression and the message with ": ", so "free" here is the expression
  // of the report.
  EXPECT_EQ(refused.Last(), "free: Wisp: no heap owns the pointer");
  // Neither of the two calls took the block, so it still belongs to the C library and is released
  // there.
  std::free(fromC);
}

// The counting manager over random requests to a general, a fixed-size and
// a stack heap: the counter of each heap equals the usable bytes of its live
// blocks, and the process total their sum.
TEST(WispCountingMemoryManager, TotalsBalancePerHeapAndProcess) {
  Wisp::StatisticsRegistry statisticsRegistry;
  Wisp::AllocationStatistics statistics(&statisticsRegistry);
  Wisp::CountingMemoryManager counting(&statistics);
  counting.InsertAbove(&Wisp::GetHeapMemoryManager());
  Wisp::MemoryManager* m = Wisp::GetMemoryManager();
  ASSERT_EQ(m, &counting);
  {
    // The heaps live in an inner scope so that they are destroyed while the counting manager is
    // still in the chain and its total can be checked afterwards.
    Wisp::DLMallocAllocator general;
    Wisp::FixedSizeAllocator fixed(64);
    std::map<void*, Wisp::Allocator*> live;
    // A fixed seed makes a failure come back at the same step.
    std::mt19937 rng(7);
    // Adds up the sizes afresh from the live blocks, independently of the counters. It asks the
    // heap for each block's size, because usable bytes can exceed the bytes requested.
    auto expected = [&](Wisp::Allocator* h) {
      i64 sum = 0;
      for (const auto& [p, owner] : live)
        if (owner == h) sum += static_cast<i64>(h->GetAllocationSize(p, nullptr));
      return sum;
    };
    for (int step = 0; step < 3000; ++step) {
      const u32 roll = rng() % 10;
      Wisp::Allocator* h = rng() % 2 == 0 ? static_cast<Wisp::Allocator*>(&general) : &fixed;
      // Rolls 0 to 4 allocate, 5 to 7 free, 8 and 9 reallocate. With nothing live it has to
      // allocate, otherwise the remainder by live.size() below would divide by zero.
      if (roll < 5 || live.empty()) {
        const std::size_t size = h == &fixed ? 1 + rng() % 64 : 1 + rng() % 3000;
        void* p = rng() % 4 == 0 ? m->AllocateAligned(Wisp::kAllocateRaw, size, h == &fixed ? 8 : 16, h, "t")
                                 : m->Allocate(Wisp::kAllocateRaw, size, h, 0, "t");
        ASSERT_NE(p, nullptr);
        live[p] = h;
      } else {
        auto it = live.begin();
        std::advance(it, rng() % live.size());
        if (roll < 8) {
          Wisp::FreeMemory(Wisp::kFreeRaw, it->first);
          live.erase(it);
        } else {
          Wisp::Allocator* owner = it->second;
          const std::size_t size = owner == &fixed ? 1 + rng() % 64 : 1 + rng() % 6000;
          // With a null heap the owner is found from the pointer, and the block must stay with
          // that owner.
          void* p = m->Reallocate(it->first, size, nullptr);
          ASSERT_NE(p, nullptr);
          // The old entry goes first: if the block was resized in place, p equals the old key, and
          // erasing afterwards would drop the new entry.
          live.erase(it);
          live[p] = owner;
        }
      }
      ASSERT_EQ(counting.GetHeapBytes(&general), expected(&general)) << step;
      ASSERT_EQ(counting.GetHeapBytes(&fixed), expected(&fixed)) << step;
      ASSERT_EQ(counting.GetTotalBytes(), expected(&general) + expected(&fixed)) << step;
    }
    // A refused free changes nothing.
    RefusedFrees refused;
    void* any = live.begin()->first;
    const i64 total = counting.GetTotalBytes();
    // The first free is valid and lowers the total; the second one of the same pointer is refused
    // and must not be subtracted again.
    Wisp::FreeMemory(Wisp::kFreeRaw, any);
    live.erase(live.begin());
    Wisp::FreeMemory(Wisp::kFreeRaw, any);
    EXPECT_EQ(refused.Count(), 1u);
    EXPECT_EQ(counting.GetTotalBytes(), expected(&general) + expected(&fixed));
    EXPECT_LT(counting.GetTotalBytes(), total);

    // Destroying a heap releases its counter from the total.
    const i64 fixedBytes = counting.GetHeapBytes(&fixed);
    const i64 before = counting.GetTotalBytes();
    for (auto it = live.begin(); it != live.end();) {
      if (it->second == &general) {
        Wisp::FreeMemory(Wisp::kFreeRaw, it->first);
        it = live.erase(it);
      } else {
        ++it;
      }
    }
    EXPECT_EQ(counting.GetHeapBytes(&general), 0);
    EXPECT_EQ(counting.GetTotalBytes(), fixedBytes);
    EXPECT_LE(counting.GetTotalBytes(), before);
    const Wisp::StatisticsEntry& entry = statistics.GetEntry(&fixed);
    EXPECT_EQ(entry.i64_CurrentBytes.load(), fixedBytes);
    EXPECT_EQ(entry.i64_Blocks.load(), static_cast<i64>(live.size()));
    EXPECT_GE(entry.u64_TotalBytes.load(), static_cast<u64>(fixedBytes));
  }
  EXPECT_EQ(counting.GetTotalBytes(), 0);  // the fixed heap's destruction released its counter

  // A stack heap keeps no block sizes: it is counted by its used bytes, and
  // a release to a mark takes them off again.
  {
    Wisp::StackAllocator stack(8192, 16);
    // Taken through the counting manager while the stack is still empty, so releasing to it brings
    // the counter back to 0.
    const std::uintptr_t mark = m->GetMark(&stack);
    // With 16-byte alignment each request of 40 takes 48 bytes, and ten of them make the 480
    // expected below.
    for (int i = 0; i < 10; ++i) ASSERT_NE(m->Allocate(Wisp::kAllocateRaw, 40, &stack, 0, nullptr), nullptr);
    EXPECT_EQ(counting.GetHeapBytes(&stack), 480);
    m->ReleaseToMark(mark, &stack);
    EXPECT_EQ(counting.GetHeapBytes(&stack), 0);
    EXPECT_EQ(counting.GetTotalBytes(), 0);
  }
  counting.Remove();
  EXPECT_EQ(Wisp::GetMemoryManager(), &Wisp::GetHeapMemoryManager());
}

TEST(WispStatistics, IdsAndKeyedCounters) {
  Wisp::HeapRegistry registry;
  Wisp::StatisticsRegistry statistics;
  statistics.Follow(registry);
  // Following started before these two registered. They take places 0 and 1, so asking for place 2
  // fails.
  wisp_test::SlotAllocator a(&registry), b(&registry);
  Wisp::StatisticsRegistry::Entry entry;
  ASSERT_TRUE(statistics.GetEntry(1, &entry));
  EXPECT_EQ(entry.p_Key, &b);
  EXPECT_FALSE(statistics.GetEntry(2, &entry));

  std::vector<i32> ids;
  // There are eight ids, 0 to 7; the ninth request gets -1.
  for (int i = 0; i < 9; ++i) ids.push_back(statistics.TakeId());
  EXPECT_EQ(ids, (std::vector<i32>{0, 1, 2, 3, 4, 5, 6, 7, -1}));
  statistics.AddToCounter(&a, 3, 100);
  ASSERT_TRUE(statistics.FindEntry(&a, &entry));
  EXPECT_EQ(entry.a_Counters[3], 100);
  statistics.ReleaseId(3);
  EXPECT_EQ(statistics.TakeId(), 3);  // taken again: its counters start at 0
  ASSERT_TRUE(statistics.FindEntry(&a, &entry));
  EXPECT_EQ(entry.a_Counters[3], 0);

  registry.Unregister(&a);
  EXPECT_FALSE(statistics.FindEntry(&a, &entry));
  // statistics is destroyed before registry, so it stops following while both still exist.
  statistics.StopFollowing(registry);
}

}  // namespace
