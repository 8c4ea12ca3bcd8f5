#include "base/containers/too_dynpool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <vector>

#include "base/containers/mem_pool_allocator.h"
#include "too_test_support.h"

namespace {

// A pooled record with a destructor that counts, and a size that is not a
// multiple of the pool alignment.
struct Tracked {
  static inline int destroyed = 0;
  explicit Tracked(u64 v) : value(v) {}
  ~Tracked() { ++destroyed; }
  u64 value;
  f32 weight = 1.0f;
};
static_assert(sizeof(Tracked) == 16);

struct Wide {
  u64 words[3];  // 24 bytes: items 16-aligned only every other one
};

using Pool = TOOdynpool<Tracked>;

// Index of item p in block b of the pool.
u32 IndexIn(const Pool& pool, u32 b, const Tracked* p) {
  return static_cast<u32>(p - pool.po_GetBlock(b)->p_Items);
}

using TooDynpool = ArenaBalanced;

TEST_F(TooDynpool, FirstBlockAndItemsAreAligned) {
  Pool pool(8);
  EXPECT_EQ(pool.u32_GetBlockCount(), 0u);
  Tracked* a = new (pool.po_AllocItem()) Tracked(1);
  Tracked* b = new (pool.po_AllocItem()) Tracked(2);
  ASSERT_EQ(pool.u32_GetBlockCount(), 1u);
  EXPECT_EQ(IndexIn(pool, 0, a), 0u);
  EXPECT_EQ(IndexIn(pool, 0, b), 1u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 16, 0u);
  EXPECT_EQ((sizeof(Pool::PoolHeader) + pool.u32_Filler()) % 16, 0u);
  EXPECT_EQ(pool.po_GetBlock(0)->i32_InUse, 2);
  EXPECT_EQ(pool.po_GetBlock(0)->u32_ItemCount, 8u);
  a->~Tracked();
  pool.FreeItem(a);
  b->~Tracked();
  pool.FreeItem(b);
  EXPECT_EQ(pool.u32_GetBlockCount(), 0u);  // released as soon as it is empty
}

TEST_F(TooDynpool, LowestFreeIndexComesFirst) {
  // Items freed (by index) from a full block of 10, and the order in which
  // the next allocations hand them back.
  struct Case {
    std::vector<u32> freed;
    std::vector<u32> handedBack;
  };
  const Case cases[] = {
      {{5, 2}, {2, 5}},
      {{9, 0, 4, 7, 3}, {0, 3, 4, 7, 9}},
      {{1, 2, 3}, {1, 2, 3}},
      {{8, 6, 4, 2}, {2, 4, 6, 8}},
  };
  for (const Case& c : cases) {
    Pool pool(10);
    std::vector<Tracked*> items;
    for (u32 i = 0; i < 10; ++i) items.push_back(new (pool.po_AllocItem()) Tracked(i));
    for (u32 i : c.freed) pool.FreeItem(items[i]);
    std::vector<u32> got;
    for (size_t k = 0; k < c.handedBack.size(); ++k) got.push_back(IndexIn(pool, 0, pool.po_AllocItem()));
    EXPECT_EQ(got, c.handedBack);
    EXPECT_EQ(pool.po_GetBlock(0)->i32_FirstFree, -1);
    EXPECT_EQ(pool.u32_GetBlockCount(), 1u);
    pool.Clear();
  }
}

TEST_F(TooDynpool, EmptiedBlockIsReplacedByTheLast) {
  Pool pool(2);
  void* a0 = pool.po_AllocItem();
  void* a1 = pool.po_AllocItem();
  void* b0 = pool.po_AllocItem();  // full first block: a second one
  ASSERT_EQ(pool.u32_GetBlockCount(), 2u);
  const Pool::PoolHeader* second = pool.po_GetBlock(1);
  pool.FreeItem(static_cast<Tracked*>(a0));
  EXPECT_EQ(pool.u32_GetBlockCount(), 2u);
  pool.FreeItem(static_cast<Tracked*>(a1));
  ASSERT_EQ(pool.u32_GetBlockCount(), 1u);
  EXPECT_EQ(pool.po_GetBlock(0), second);
  EXPECT_EQ(pool.po_GetBlock(0)->i32_InUse, 1);
  // The next allocation is served by the remaining block.
  void* b1 = pool.po_AllocItem();
  EXPECT_EQ(IndexIn(pool, 0, static_cast<Tracked*>(b1)), 1u);
  pool.FreeItem(static_cast<Tracked*>(b0));
  pool.FreeItem(static_cast<Tracked*>(b1));
  EXPECT_EQ(pool.u32_GetBlockCount(), 0u);
  void* again = pool.po_AllocItem();  // an empty pool makes a new block
  EXPECT_EQ(pool.u32_GetBlockCount(), 1u);
  EXPECT_EQ(IndexIn(pool, 0, static_cast<Tracked*>(again)), 0u);
  pool.FreeItem(static_cast<Tracked*>(again));
}

TEST_F(TooDynpool, FreeItemIgnoresWhatItDoesNotOwn) {
  Pool pool(4);
  Tracked* a = static_cast<Tracked*>(pool.po_AllocItem());
  Tracked* b = static_cast<Tracked*>(pool.po_AllocItem());
  Tracked outside(0);
  pool.FreeItem(&outside);
  pool.FreeItem(a + 2);  // inside the block, but a free item
  pool.FreeItem(reinterpret_cast<Tracked*>(reinterpret_cast<u8*>(b) + 4));  // not an item's start
  pool.FreeItem(a);
  pool.FreeItem(a);  // twice
  ASSERT_EQ(pool.u32_GetBlockCount(), 1u);
  EXPECT_EQ(pool.po_GetBlock(0)->i32_InUse, 1);
  EXPECT_EQ(pool.po_AllocItem(), a);
  EXPECT_EQ(pool.po_AllocItem(), b + 1);
  pool.Clear();
  EXPECT_EQ(pool.u32_GetBlockCount(), 0u);
}

TEST_F(TooDynpool, ClearDestroysEachLiveItemOnce) {
  Tracked::destroyed = 0;
  {
    Pool pool(4);
    std::vector<Tracked*> items;
    for (u32 i = 0; i < 10; ++i) items.push_back(new (pool.po_AllocItem()) Tracked(i));  // 3 blocks
    for (u32 i : {1u, 2u, 5u, 9u}) {
      items[i]->~Tracked();
      pool.FreeItem(items[i]);
    }
    ASSERT_EQ(Tracked::destroyed, 4);
    EXPECT_EQ(pool.u32_GetBlockCount(), 3u);
    pool.Clear();
    EXPECT_EQ(Tracked::destroyed, 10);
    EXPECT_EQ(pool.u32_GetBlockCount(), 0u);
    new (pool.po_AllocItem()) Tracked(42);  // the destructor clears this one
  }
  EXPECT_EQ(Tracked::destroyed, 11);
}

TEST_F(TooDynpool, StrideOfItemsNotMultipleOfAlignment) {
  TOOdynpool<Wide> pool(5, 16);
  std::vector<Wide*> items;
  for (u32 i = 0; i < 11; ++i) {
    Wide* w = pool.po_AllocItem();
    for (u64& x : w->words) x = i;
    items.push_back(w);
  }
  EXPECT_EQ(pool.u32_GetBlockCount(), 3u);
  for (u32 i = 0; i < 11; ++i) EXPECT_EQ(items[i]->words[2], i);
  for (Wide* w : items) pool.FreeItem(w);
  EXPECT_EQ(pool.u32_GetBlockCount(), 0u);
}

// ---------------------------------------------------------------------------
// MEM_PoolAllocator_S

struct Pooled : MEM_PoolAllocator_S<Pooled> {
  static inline int destroyed = 0;
  explicit Pooled(u32 v) : value(v) {}
  virtual ~Pooled() { ++destroyed; }
  u32 value;
};
struct Bigger : Pooled {
  Bigger() : Pooled(0) {}
  u64 extra[4] = {};
};

using PoolAllocator = ArenaBalanced;

TEST_F(PoolAllocator, NewAndDeleteGoThroughThePool) {
  EXPECT_EQ(new Pooled(1), nullptr);  // no pool yet
  Pooled::InitPool(3);
  ASSERT_NE(Pooled::spst_Pool, nullptr);
  Pooled* a = new Pooled(1);
  Pooled* b = new Pooled(2);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(Pooled::spst_Pool->u32_GetBlockCount(), 1u);
  EXPECT_EQ(new Bigger, nullptr);  // larger than the pool's items
  delete a;
  Pooled* c = new Pooled(3);
  EXPECT_EQ(c, a);  // the lowest free item again
  Pooled::destroyed = 0;
  Pooled::ReleasePool();  // runs the destructor of every live item
  EXPECT_EQ(Pooled::destroyed, 2);
  EXPECT_EQ(Pooled::spst_Pool, nullptr);
  Pooled::ReleasePool();  // harmless
}

}  // namespace
