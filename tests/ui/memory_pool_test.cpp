// Memory hooks and pools: heap service without chunks, reserved chunks used
// newest first and freed at their last object, recurrent chunks kept until
// released, and the sound paths when a chunk is full, the hook gives no
// memory, or an object is freed twice.
#include "velum_fixture.h"

namespace velumtest {
namespace {

// Exercises pools of fixed-size objects, judging them by their chunk counts, the heap blocks still
// live and the reports raised. A pool built as (n, 0) starts without a chunk and gets one when the
// test calls AllocateChunk, while (0, n) starts with a chunk of n objects and adds more as they
// fill. Allocate answers null when the pool can't serve; AllocateObject then turns to the heap
// hook, and FreeObject sends each object back to where it came from. The 24-byte object is not a
// multiple of 16, so rounding shows.
struct Object24 {
  char bytes[24];
};

class VelumPool : public VelumTest {
 protected:
  // A pool built after the manager's start gets its chunk list by hand.
  struct LocalPool : MemoryPool<Object24> {
    // The list is made before the chunk that goes into it. LocalPool(0, 2) therefore starts with
    // one chunk of two objects, LocalPool(1, 0) with an empty list.
    LocalPool(UInt8 reserved, UInt32 recurrent) : MemoryPool<Object24>(reserved, recurrent, nullptr) {
      CreateChunkList();
      if (GetRecurrentChunkSize() != 0) AllocateChunk(GetRecurrentChunkSize());
    }
    // Takes down in the reverse order of the constructor. Recurrent chunks outlive their last
    // object, so they have to be released here before the list goes, and a test must have returned
    // its objects by then.
    ~LocalPool() override {
      ReleaseEmptyChunks();
      DestroyChunkList();
    }
  };
};

TEST_F(VelumPool, WithoutChunkObjectsComeFromAndGoBackToTheHeap) {
  LocalPool pool(1, 0);
  EXPECT_FALSE(pool.IsEnabled());
  // Counted after the pool is built, so its own blocks are part of the baseline and the object
  // alone accounts for the difference of one.
  const std::size_t before = uikit::HookScope::LiveBlocks();
  void* object = pool.AllocateObject(sizeof(Object24));
  ASSERT_NE(object, nullptr);
  EXPECT_FALSE(pool.Contains(object));
  EXPECT_EQ(uikit::HookScope::LiveBlocks(), before + 1);
  pool.FreeObject(object);
  EXPECT_EQ(uikit::HookScope::LiveBlocks(), before);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(VelumPool, SizesAreRoundedTo16AndObjectsAligned) {
  LocalPool pool(1, 0);
  // 24 bytes rounded up to the next multiple of 16 make 32.
  EXPECT_EQ(pool.GetTypeSize(), 32u);
  ASSERT_TRUE(pool.AllocateChunk(3));
  void* a = pool.Allocate();
  void* b = pool.Allocate();
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 16, 0u);
  EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 32);  // the free list runs in address order
  pool.Free(a);
  pool.Free(b);
}

TEST_F(VelumPool, FullReservedChunkReportsAndTheHeapServes) {
  LocalPool pool(1, 0);
  ASSERT_TRUE(pool.AllocateChunk(3));
  EXPECT_TRUE(pool.IsEnabled());
  void* in[3];
  // The loop variable is a reference to the array element, so the pointers stay in the array for
  // the frees below.
  for (void*& p : in) {
    p = pool.AllocateObject(sizeof(Object24));
    EXPECT_TRUE(pool.Contains(p));
  }
  void* fourth = pool.AllocateObject(sizeof(Object24));
  // Three objects fill the chunk of three. The fourth request fails the count check, which is
  // reported once, and is then served by the heap.
  EXPECT_EQ(Reported("chunk->m_objectCount < chunk->m_maxObjectCount"), 1u) << ReportTexts();
  ASSERT_NE(fourth, nullptr);
  EXPECT_FALSE(pool.Contains(fourth));
  pool.FreeObject(fourth);  // back to the heap hook
  pool.FreeObject(in[0]);
  pool.FreeObject(in[1]);
  EXPECT_EQ(pool.GetChunkCount(), 1u);
  pool.FreeObject(in[2]);  // the last object frees the reserved chunk at once
  EXPECT_EQ(pool.GetChunkCount(), 0u);
}

TEST_F(VelumPool, ReservedChunksServeNewestFirst) {
  LocalPool pool(1, 0);
  ASSERT_TRUE(pool.AllocateChunk(2));
  ASSERT_TRUE(pool.AllocateChunk(2));
  void* a = pool.Allocate();
  void* b = pool.Allocate();
  // Chunks are indexed in the order they were added, so 1 is the newer of the two.
  const MemoryPoolImpl::Chunk* newest = pool.GetChunk(1);
  EXPECT_EQ(newest->m_objectCount, 2);
  EXPECT_EQ(pool.GetChunk(0)->m_objectCount, 0);
  EXPECT_EQ(pool.Allocate(), nullptr);  // the newest is full: the older one is not used
  EXPECT_EQ(Reported("chunk->m_objectCount < chunk->m_maxObjectCount"), 1u);
  pool.Free(a);
  pool.Free(b);
  // Freeing b emptied the newest chunk, which went at once. The older one never held an object, so
  // no free has triggered its release and it stays.
  EXPECT_EQ(pool.GetChunkCount(), 1u);
}

TEST_F(VelumPool, RecurrentChunksGrowAndStayUntilReleased) {
  LocalPool pool(0, 2);
  EXPECT_TRUE(pool.IsEnabled());
  ASSERT_EQ(pool.GetChunkCount(), 1u);
  void* a = pool.Allocate();
  void* b = pool.Allocate();
  void* c = pool.Allocate();  // the only chunk is full: a new one of the recurrent size
  EXPECT_EQ(pool.GetChunkCount(), 2u);
  EXPECT_EQ(pool.GetChunk(1)->m_maxObjectCount, 2);
  for (void* p : {a, b, c}) pool.Free(p);
  // a and b came from the first chunk and c from the second. All are back, yet both chunks remain,
  // where a reserved chunk would have gone with its last object.
  EXPECT_EQ(pool.GetChunkCount(), 2u);
  pool.ReleaseEmptyChunks();
  EXPECT_EQ(pool.GetChunkCount(), 0u);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(VelumPool, ZeroChunkChangesNothing) {
  LocalPool pool(1, 0);
  // A request for no objects counts as success, though no chunk is added and the pool stays
  // disabled.
  EXPECT_TRUE(pool.AllocateChunk(0));
  EXPECT_FALSE(pool.IsEnabled());
  EXPECT_EQ(pool.GetChunkCount(), 0u);
}

TEST_F(VelumPool, NullFromTheHookRefusesTheChunk) {
  LocalPool reserved(1, 0);
  const std::size_t live = uikit::HookScope::LiveBlocks();
  uikit::HookScope::FailAllocationsAfter(1);  // the block, but not the record
  EXPECT_FALSE(reserved.AllocateChunk(4));
  EXPECT_FALSE(reserved.IsEnabled());
  EXPECT_EQ(reserved.GetChunkCount(), 0u);
  // The block that was granted before the failure has been handed back, so a refused chunk leaks
  // nothing.
  EXPECT_EQ(uikit::HookScope::LiveBlocks(), live);
  uikit::HookScope::AllowAllocations();

  // Built only after allocations work again, since its constructor needs a list and a chunk. That
  // chunk has room for one object, so the next request must ask for more memory.
  LocalPool recurrent(0, 1);
  void* only = recurrent.Allocate();
  // With zero, the very first request fails, so neither a further chunk nor the heap path of
  // AllocateObject can deliver.
  uikit::HookScope::FailAllocationsAfter(0);
  EXPECT_EQ(recurrent.Allocate(), nullptr);
  EXPECT_EQ(recurrent.AllocateObject(sizeof(Object24)), nullptr);
  EXPECT_EQ(recurrent.GetChunkCount(), 1u);
  uikit::HookScope::AllowAllocations();
  recurrent.Free(only);
}

TEST_F(VelumPool, DoubleFreeReportsAndChangesNothing) {
  LocalPool pool(0, 4);
  void* a = pool.Allocate();
  void* b = pool.Allocate();
  pool.Free(a);
  const MemoryPoolImpl::Chunk* chunk = pool.GetChunk(0);
  const void* head = chunk->m_nextObject;
  pool.Free(a);
  EXPECT_EQ(Reported("EnsureObjectWasNotFreed(*chunk, object)"), 1u) << ReportTexts();
  // b is still out, so the count is 1. Had the second free of a been counted, it would be 0 and
  // the chunk would look empty while b is in use.
  EXPECT_EQ(chunk->m_objectCount, 1);
  EXPECT_EQ(chunk->m_nextObject, head);
  // A stack object lies in none of the chunks, which gives a different report from the double
  // free.
  Object24 outside;
  pool.Free(&outside);
  EXPECT_EQ(Reported("false"), 1u);
  pool.Free(b);
}

TEST_F(VelumPool, ManagerStartsAndEndsEveryPool) {
  MemoryPool<Object24> recurrent(0, 8, "recurrent");
  MemoryPool<Object24> reserved(1, 0, nullptr);
  // Already true before the test calls Add: the constructor enlists the pool. The explicit Add
  // that follows is thus a duplicate, reported and not repeated.
  EXPECT_TRUE(MemoryPoolManager::Get().VerifyAdded(&recurrent));
  MemoryPoolManager::Get().Add(&recurrent);
  EXPECT_EQ(Reported("!VerifyAdded(object)"), 1u);
  MemoryPoolManager::Get().Initialize();
  // Initialize gives both pools a chunk list, but only the recurrent pool a first chunk.
  EXPECT_EQ(recurrent.GetChunkCount(), 1u);
  EXPECT_EQ(reserved.GetChunkCount(), 0u);
  EXPECT_TRUE(reserved.HasChunkList());
  // The object held back keeps its chunk from being empty. The first Shutdown reports this and
  // leaves that pool's list in place, so the object can still be freed, and a second Shutdown
  // finishes the job.
  void* held = recurrent.Allocate();
  MemoryPoolManager::Get().Shutdown();
  EXPECT_EQ(Reported("m_chunks->empty()"), 1u) << ReportTexts();
  EXPECT_TRUE(recurrent.HasChunkList());
  recurrent.Free(held);
  MemoryPoolManager::Get().Shutdown();
  EXPECT_FALSE(recurrent.HasChunkList());
  EXPECT_FALSE(reserved.HasChunkList());
}

TEST_F(VelumPool, DefaultHooksReportAndGiveNothing) {
  g_pfnVelumAlloc = DefaultAlloc;
  g_pfnVelumFree = DefaultFree;
  EXPECT_EQ(Alloc(16), nullptr);
  int local = 0;
  // The variable was never allocated, so passing its address works only while the default hook,
  // which merely reports, is installed.
  velum::Free(&local);
  velum::Free(nullptr);  // ignored without a report
  EXPECT_EQ(Reported("!\"You must specify your own malloc function, by setting the function pointer "
                     "g_pfnVelumAlloc, before the first allocation.\""),
            1u)
      << ReportTexts();
  EXPECT_EQ(Reported("!\"You must specify your own free function, by setting the function pointer g_pfnVelumFree, "
                     "before the first allocation.\""),
            1u);
  // One report from the allocation and one from the free; the null pointer added none.
  EXPECT_EQ(ReportCount(), 2u);
}

}  // namespace
}  // namespace velumtest
