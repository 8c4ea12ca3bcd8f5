/*
 * Tests a growable array that moves its elements as raw storage and has a configurable count type
 * and alignment. The tests pin down the exact capacities, since growth, shrinking and copying each
 * follow their own rule. Others pass the vector references to its own elements while the storage
 * moves, and check that a full 16-bit count refuses additions. Flags reduces the contents to one
 * number per element, so order after inserting, removing and sorting can be compared directly.
 */
#include "base/containers/too_vector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "too_test_support.h"

namespace {

// A record with a pointer and floats, as engine vectors hold. The vector
// compares elements byte by byte, so it has no padding.
struct Item {
  const char* name;
  f32 pos[3];
  u32 flags;
};
static_assert(sizeof(Item) == 24);
// Two calls with the same i give byte-identical records, name pointer included, which the searches
// by value below depend on.
Item MakeItem(u32 i) { return {"item", {f32(i), f32(i) + 0.5f, -f32(i)}, i}; }

template <class V>
std::vector<u32> Flags(const V& v) {
  std::vector<u32> out;
  for (u32 i = 0; i < v.u32_GetCount(); ++i) out.push_back(v[i].flags);
  return out;
}

using TooVector = ArenaBalanced;

TEST_F(TooVector, GeometricGrowthSequence) {
  TOOvector<Item> v;
  std::vector<u32> capacities;
  for (u32 i = 0; i < 74; ++i) {
    const u32 before = v.u32_GetMaxSize();
    ASSERT_EQ(v.x_Add(MakeItem(i)), i);
    if (v.u32_GetMaxSize() != before) capacities.push_back(v.u32_GetMaxSize());
  }
  // From 8 on, a step adds half the capacity, rounded down, plus 4: 28 + 14 + 4 = 46 and 73 + 36 +
  // 4 = 113. The 74th element is the one that finds 73 full.
  EXPECT_EQ(capacities, (std::vector<u32>{4, 8, 16, 28, 46, 73, 113}));
  for (u32 i = 0; i < 74; ++i) EXPECT_EQ(v[i].pos[1], f32(i) + 0.5f);
}

TEST_F(TooVector, CheckSizeOnlyGrowsWhenFull) {
  TOOvector<u32> v;
  EXPECT_EQ(v.b_CheckSize(), 1u);
  EXPECT_EQ(v.u32_GetMaxSize(), 4u);
  EXPECT_EQ(v.b_CheckSize(), 1u);  // room left: nothing happens
  EXPECT_EQ(v.u32_GetMaxSize(), 4u);
  // SetSize also sets the count to 8, so the vector is full and the next b_CheckSize has to grow
  // it.
  v.SetSize(8);
  EXPECT_EQ(v.u32_GetMaxSize(), 8u);  // exactly n, no spare
  v.b_CheckSize();
  EXPECT_EQ(v.u32_GetMaxSize(), 16u);
  v.SetSize(16);
  v.b_CheckSize();
  EXPECT_EQ(v.u32_GetMaxSize(), 28u);
}

TEST_F(TooVector, SixteenBitCountStopsAtItsLimit) {
  TOOvector<u32, u16> v;
  for (u32 i = 0; i < 65535; ++i) ASSERT_EQ(v.x_Add(i), i);
  // A 16-bit count cannot go beyond 65535, so the last growth stops there instead of taking its
  // full step. Each refused call below leaves the count and the elements unchanged.
  EXPECT_EQ(v.u32_GetMaxSize(), 65535u);
  EXPECT_EQ(v.x_Add(7), kTOO_BadIndex);
  EXPECT_EQ(v.push_empty(), nullptr);
  EXPECT_EQ(v.u32_GetCount(), 65535u);
  EXPECT_EQ(v.SetSize(70000), 0u);
  EXPECT_EQ(v.ShiftAt(0, 1), 0u);
  EXPECT_EQ(*v.Last(), 65534u);
}

TEST_F(TooVector, SetMaxSizeCutsAndFrees) {
  TOOvector<Item> v;
  for (u32 i = 0; i < 10; ++i) v.push_back(MakeItem(i));
  // Shrinking below the count drops the elements from index 6 on, while the first six keep their
  // values and order.
  EXPECT_EQ(v.SetMaxSize(6), 1u);
  EXPECT_EQ(v.u32_GetCount(), 6u);
  EXPECT_EQ(v.u32_GetMaxSize(), 6u);
  EXPECT_EQ(Flags(v), (std::vector<u32>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(v.SetMaxSize(0), 1u);
  EXPECT_EQ(v.p_GetArray(), nullptr);
  EXPECT_EQ(v.u32_GetCount(), 0u);
  EXPECT_EQ(v.u32_GetMaxSize(), 0u);
}

TEST_F(TooVector, AlignedStorageStaysAligned) {
  TOOvector<u8, u32, 32> v;
  for (u32 i = 0; i < 200; ++i) {
    v.x_Add(static_cast<u8>(i));
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(v.p_GetArray()) % 32, 0u);
  }
  for (u32 i = 0; i < 200; ++i) ASSERT_EQ(v[i], static_cast<u8>(i));
  v.reserve(0);
  EXPECT_EQ(v.p_GetArray(), nullptr);
}

TEST_F(TooVector, AddingOneOfItsOwnElementsWhileGrowing) {
  TOOvector<Item> v;
  for (u32 i = 0; i < 4; ++i) v.push_back(MakeItem(i));
  // A full vector guarantees that the next push_back reallocates while its argument still refers
  // to the old storage.
  ASSERT_EQ(v.u32_GetCount(), v.u32_GetMaxSize());
  v.push_back(v[1]);  // read from the storage that moves
  EXPECT_EQ(v[4].pos[2], -1.0f);
  // Cutting the capacity to the count makes the vector full again, so the insert at 0 both
  // reallocates and shifts its source v[3].
  v.SetMaxSize(5);
  EXPECT_EQ(v.x_InsertBefore(0, v[3]), 0u);
  EXPECT_EQ(v.x_InsertBefore(5, v[5]), 5u);  // v[5] moves up before it is copied
  EXPECT_EQ(Flags(v), (std::vector<u32>{3, 0, 1, 2, 3, 1, 1}));
}

TEST_F(TooVector, InsertShiftRemoveFind) {
  TOOvector<Item> v;
  EXPECT_EQ(v.x_InsertBefore(3, MakeItem(1)), 0u);  // empty: appends
  v.push_back(MakeItem(4));
  EXPECT_EQ(v.x_InsertBefore(1, MakeItem(2)), 1u);
  // Opens one slot at index 2 and moves 4 up to index 3; the new slot is filled by the assignment
  // that follows.
  ASSERT_EQ(v.ShiftAt(2, 1), 1u);
  v[2] = MakeItem(3);
  EXPECT_EQ(Flags(v), (std::vector<u32>{1, 2, 3, 4}));

  Item* e = v.push_empty();
  ASSERT_NE(e, nullptr);
  *e = MakeItem(5);
  // Appends a sixth element that is never filled in, then removed again at index 5.
  Item* allocated = v.x_AllocElem();
  EXPECT_EQ(allocated, v.Last());
  v.RemoveAtOrdered(5);
  v.RemoveAtOrdered(9);  // past the count: nothing
  EXPECT_EQ(Flags(v), (std::vector<u32>{1, 2, 3, 4, 5}));

  EXPECT_EQ(v.x_Find(MakeItem(3)), 2u);
  EXPECT_EQ(v.x_Find(MakeItem(9)), kTOO_BadIndex);
  EXPECT_EQ(v.x_AddUnique(MakeItem(4)), 3u);
  EXPECT_EQ(v.x_AddUnique(MakeItem(6)), 5u);
  // Removal by value does not keep the order: 6 moves from the end to index 1. RemoveAtOrdered
  // above closes the gap by shifting instead.
  EXPECT_EQ(v.bFindRemove(MakeItem(2)), 1u);  // the last element takes its place
  EXPECT_EQ(v.bFindRemove(MakeItem(2)), 0u);
  EXPECT_EQ(Flags(v), (std::vector<u32>{1, 6, 3, 4, 5}));
  v.RemoveAt(4);
  EXPECT_EQ(Flags(v), (std::vector<u32>{1, 6, 3, 4}));
  const Item nine = MakeItem(9);
  v.ReplaceAt(0, &nine);
  v.Sort([](const void* a, const void* b) {
    return static_cast<int>(static_cast<const Item*>(a)->flags) - static_cast<int>(static_cast<const Item*>(b)->flags);
  });
  EXPECT_EQ(Flags(v), (std::vector<u32>{3, 4, 6, 9}));
  // Zeroes the elements but keeps the count at 4, whereas Clear drops the count and keeps the
  // capacity.
  v.MemSetZero();
  EXPECT_EQ(Flags(v), (std::vector<u32>{0, 0, 0, 0}));
  v.Clear();
  EXPECT_EQ(v.b_IsEmpty(), 1u);
  EXPECT_GT(v.u32_GetMaxSize(), 0u);
}

TEST_F(TooVector, CopyFromAndMove) {
  TOOvector<Item> a;
  for (u32 i = 0; i < 5; ++i) a.push_back(MakeItem(i));
  TOOvector<Item> b;
  b.push_back(MakeItem(42));
  b.CopyFrom(&a);
  EXPECT_EQ(b.u32_GetMaxSize(), a.u32_GetMaxSize());
  EXPECT_NE(b.p_GetArray(), a.p_GetArray());
  a[0].flags = 77;
  EXPECT_EQ(Flags(b), (std::vector<u32>{0, 1, 2, 3, 4}));

  // Keeping the address shows that both moves hand over this same storage without copying
  // elements.
  Item* storage = a.p_GetArray();
  TOOvector<Item> c(static_cast<TOOvector<Item>&&>(a));
  EXPECT_EQ(c.p_GetArray(), storage);
  EXPECT_EQ(a.p_GetArray(), nullptr);
  EXPECT_EQ(a.u32_GetCount(), 0u);
  b = static_cast<TOOvector<Item>&&>(c);  // b's own storage is released
  EXPECT_EQ(b.p_GetArray(), storage);
  EXPECT_EQ(b[0].flags, 77u);
  b.Destroy();
  EXPECT_EQ(b.p_GetArray(), nullptr);
  EXPECT_EQ(b.u32_GetMaxSize(), 0u);
}

}  // namespace
