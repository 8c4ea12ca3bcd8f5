// The registry side of the heap registry: slots, page requests on behalf of
// heaps, owner lookup, totals, releases and listeners.

#include "wisp/memory/heap_registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "memory_test_support.h"
#include "wisp/memory/dl_heap.h"
#include "wisp/memory/fixed_size_allocator.h"

namespace {

using wisp_test::LimitedProvider;
using wisp_test::SlotAllocator;

constexpr std::size_t kPage = 4096;

struct Heard {
  u32 kind;
  Wisp::Allocator* allocator;
};

// The user pointer must be the vector given to AddListener, since the cast is unchecked. Entries
// are appended, so their positions show the order of the events.
void Listen(void* user, u32 kind, Wisp::Allocator* allocator) {
  static_cast<std::vector<Heard>*>(user)->push_back({kind, allocator});
}

TEST(WispHeapRegistry, The128thRegistrationFails) {
  auto registry = std::make_unique<Wisp::HeapRegistry>();
  // Declared after the registry, so the heaps are destroyed first and still have a registry to
  // leave.
  std::vector<std::unique_ptr<SlotAllocator>> heaps;
  for (int i = 0; i < 127; ++i) {
    heaps.push_back(std::make_unique<SlotAllocator>(registry.get()));
    EXPECT_EQ(heaps.back()->GetId(), i);
  }
  // The constructor tries to register and fails quietly, leaving a usable object without a slot.
  // IDs 0 to 126 are taken at this point.
  SlotAllocator last(registry.get());
  EXPECT_FALSE(last.IsRegistered());
  EXPECT_FALSE(registry->Register(&last));
  EXPECT_EQ(registry->GetRegisteredCount(), 127u);
  // An unregistered heap gets no pages.
  EXPECT_EQ(registry->RequestPages(nullptr, kPage, Wisp::kPageCommit, &last, nullptr), nullptr);
  // A freed slot is handed out again, lowest first.
  heaps[40].reset();
  EXPECT_TRUE(registry->Register(&last));
  EXPECT_EQ(last.GetId(), 40);
  EXPECT_TRUE(registry->Register(&last));  // already registered
  // One Unregister is enough although Register succeeded twice: registering again takes no second
  // slot.
  registry->Unregister(&last);
  EXPECT_FALSE(last.IsRegistered());
}

TEST(WispHeapRegistry, RequestsMarkPagesAndCount) {
  auto registry = std::make_unique<Wisp::HeapRegistry>();
  SlotAllocator heap(registry.get()), other(registry.get());
  // A null address lets the provider choose the place, and the null provider argument selects the
  // default one.
  char* pages = static_cast<char*>(registry->RequestPages(nullptr, 5 * kPage, Wisp::kPageCommit, &heap, nullptr));
  ASSERT_NE(pages, nullptr);
  pages[5 * kPage - 1] = 1;  // committed
  EXPECT_EQ(heap.GetBytesObtained(), 5 * kPage);
  // Each page of the run is marked, not just the first, so a lookup works from any page inside it.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(registry->FindHeap(pages + i * kPage), &heap);
  EXPECT_EQ(registry->FindHeap(pages + 5 * kPage), nullptr);  // no default
  // An entry is the heap's ID with the high bit set. This heap has ID 0, so the entry is 0x80 and
  // an owned page stays distinct from a zero entry even for slot 0. IDs up to 126 fit in the low
  // seven bits.
  EXPECT_EQ(registry->GetRawEntry(reinterpret_cast<std::uintptr_t>(pages) + 4 * kPage), heap.GetId() | 0x80);

  // A request with pages (a commit inside them) marks and counts nothing.
  EXPECT_TRUE(registry->ReleaseRange(pages, kPage, 1, &heap, nullptr));  // decommit only
  // Decommitting kept the page's owner and the heap's count, so committing it again must not add
  // to them; the count stays at 5 pages, 20480 bytes.
  EXPECT_EQ(registry->RequestPages(pages, kPage, Wisp::kPageCommit, &heap, nullptr), pages);
  EXPECT_EQ(heap.GetBytesObtained(), 5 * kPage);

  // Query: the provider's answer with the run's base and size.
  Wisp::PageRegion info;
  // The address lies 9 bytes into the third page, yet the answer describes the whole run from its
  // first page.
  EXPECT_TRUE(registry->QueryRange(pages + 2 * kPage + 9, &info, nullptr));
  EXPECT_EQ(info.u_Base, reinterpret_cast<std::uintptr_t>(pages));
  EXPECT_EQ(info.u_Size, 5 * kPage);
  EXPECT_EQ(info.u32_State, Wisp::kRegionCommitted);

  const std::size_t total = registry->GetTotalCommitted();
  // The registry's own directory pages are part of the total, so they are taken out wherever heap
  // pages are compared.
  EXPECT_EQ(total, registry->GetDirectoryBytes() + 5 * kPage);
  // Release of a range not at the reservation's base is refused.
  EXPECT_EQ(registry->ReleaseRegions(pages + kPage, 4 * kPage, &heap, nullptr), -1);
  // The same pages go back once the range starts at the base of the reservation; 0 means success
  // and -1 refusal.
  EXPECT_EQ(registry->ReleaseRegions(pages, 5 * kPage, &heap, nullptr), 0);
  EXPECT_EQ(heap.GetBytesObtained(), 0u);
  EXPECT_EQ(registry->FindHeap(pages), nullptr);
  EXPECT_EQ(registry->GetTotalCommitted(), registry->GetDirectoryBytes());
  (void)other;
}

TEST(WispHeapRegistry, ReleaseAllGivesEveryRunBack) {
  auto registry = std::make_unique<Wisp::HeapRegistry>();
  SlotAllocator heap(registry.get()), neighbour(registry.get());
  std::vector<void*> runs;
  // The runs have 1 + 3 + 16 + 70 = 90 pages, and each is a reservation of its own that ReleaseAll
  // has to find.
  for (std::size_t pages : {1, 3, 16, 70}) {
    runs.push_back(registry->RequestPages(nullptr, pages * kPage, Wisp::kPageCommit, &heap, nullptr));
    ASSERT_NE(runs.back(), nullptr);
  }
  // The neighbour's page must survive the release of the other heap, so ReleaseAll has to go by
  // owner.
  void* kept = registry->RequestPages(nullptr, kPage, Wisp::kPageCommit, &neighbour, nullptr);
  EXPECT_EQ(heap.GetBytesObtained(), 90 * kPage);
  registry->ReleaseAll(&heap, nullptr);
  EXPECT_EQ(heap.GetBytesObtained(), 0u);
  for (void* run : runs) {
    EXPECT_EQ(registry->FindHeap(run), nullptr);
    Wisp::PageRegion region;
    // The provider is asked directly, because clearing the registry's marks alone would not show
    // that the pages were really given back.
    ASSERT_TRUE(Wisp::GetPageProvider()->QueryPages(run, &region));
    EXPECT_EQ(region.u32_State, Wisp::kRegionFree);
  }
  EXPECT_EQ(registry->FindHeap(kept), &neighbour);
  EXPECT_EQ(registry->GetTotalCommitted(), registry->GetDirectoryBytes() + kPage);
  registry->ReleaseAll(&neighbour, nullptr);
}

TEST(WispHeapRegistry, ListenersHearOfHeapsAndFailures) {
  auto registry = std::make_unique<Wisp::HeapRegistry>();
  std::vector<Heard> heard;
  // Added before the heap exists, so that the heap's registration is the first event heard.
  ASSERT_TRUE(registry->AddListener(&Listen, &heard));
  LimitedProvider refusing;
  // A limit of 0 makes the provider refuse even a single page.
  refusing.u_Limit = 0;
  {
    SlotAllocator heap(registry.get());
    EXPECT_EQ(registry->RequestPages(nullptr, kPage, Wisp::kPageCommit, &heap, &refusing), nullptr);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].kind, Wisp::kRegistryAllocatorChanged);
    EXPECT_EQ(heard[1].kind, Wisp::kRegistryRequestFailed);
    EXPECT_EQ(heard[1].allocator, &heap);
  }
  ASSERT_EQ(heard.size(), 3u);  // the heap left
  EXPECT_EQ(heard[2].kind, Wisp::kRegistryAllocatorChanged);
  // A listener is identified by function and user pointer together. It is removed while the vector
  // still exists, since the vector is destroyed before the registry.
  EXPECT_TRUE(registry->RemoveListener(&Listen, &heard));
  EXPECT_FALSE(registry->RemoveListener(&Listen, &heard));
}

// A general heap and a fixed-size one in one registry: each block's page
// names its heap; destroying the heaps brings the committed total back to
// where it was (the directory's own pages stay).
TEST(WispHeapRegistry, HeapsAndTheCommittedTotal) {
  auto registry = std::make_unique<Wisp::HeapRegistry>();
  const std::size_t before = registry->GetTotalCommitted() - registry->GetDirectoryBytes();
  {
    Wisp::DLMallocAllocator general(0, nullptr, registry.get());
    Wisp::FixedSizeAllocator fixed(48, 8, 0, nullptr, registry.get());
    std::vector<void*> blocks;
    // The general heap's sizes run from 100 to 100 + 299 * 37 = 11163 bytes, so its blocks spread
    // over many pages.
    for (int i = 0; i < 300; ++i) {
      blocks.push_back(general.Allocate(100 + i * 37));
      blocks.push_back(fixed.Allocate(48));
    }
    blocks.push_back(general.Allocate(400000));  // pages of its own
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      ASSERT_NE(blocks[i], nullptr);
      Wisp::Allocator* owner = registry->FindHeap(blocks[i]);
      // The two heaps take turns, so odd indexes belong to the fixed-size heap. The large block
      // comes last at index 600, which is even, and belongs to the general heap.
      EXPECT_EQ(owner, i % 2 == 1 && i + 1 < blocks.size() ? static_cast<Wisp::Allocator*>(&fixed) : &general);
    }
    EXPECT_GT(general.GetBytesObtained(), 400000u);
    // The general heap keeps its segment records in a helper heap with a slot of its own. That
    // slot is the next ID because the registry was empty and hands out the lowest free slot first;
    // registering another heap earlier could break this lookup.
    EXPECT_EQ(registry->GetTotalCommitted() - registry->GetDirectoryBytes(),
              before + general.GetBytesObtained() + fixed.GetBytesObtained() +
                  registry->GetOwner(general.GetId() + 1)->GetBytesObtained());  // the segment records
    registry->ReleaseAll(&fixed, nullptr);
    EXPECT_EQ(fixed.GetBytesObtained(), 0u);
  }
  // The blocks were never freed one by one: their pages go back with the heaps. The count of 0
  // shows that the helper heap left the registry as well.
  EXPECT_EQ(registry->GetTotalCommitted() - registry->GetDirectoryBytes(), before);
  EXPECT_EQ(registry->GetRegisteredCount(), 0u);
}

}  // namespace
