/*
 * Checks three containers: TOOarray, which holds elements of a size set at run time, TOOsarray,
 * which keeps keyed payloads in key order, and TOObitfield. Array elements go in and out as
 * untyped pointers, so Rec, R, Keys and Payload turn them into values that can be compared. The
 * tests follow how storage grows, what happens to order when elements come and go, and how empty,
 * full and unallocated containers behave.
 */
#include "base/containers/too_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <random>
#include <vector>

#include "base/containers/too_bitfield.h"
#include "base/containers/too_sarray.h"
#include "too_test_support.h"

namespace {

// A 12-byte element: not a power of two, so stride mistakes show.
struct Rec {
  u32 a, b, c;
};
bool operator==(const Rec& x, const Rec& y) { return x.a == y.a && x.b == y.b && x.c == y.c; }
// R(2) is {2, 20, 200}, so comparing whole records also shows an element that was copied only in
// part.
Rec R(u32 v) { return {v, v * 10, v * 100}; }

// Array contents as the `a` field of every element.
std::vector<u32> Keys(const TOOarray& t) {
  std::vector<u32> out;
  for (u32 i = 0; i < t.u32_GetCount(); ++i) out.push_back(static_cast<const Rec*>(t.p_GetValAt(i))->a);
  return out;
}

// An array whose grow step can be taken away, to reach "cannot grow".
struct FixedArray : TOOarray {
  void NoGrowth() { mu32_Step = 0; }
};

using TooArray = ArenaBalanced;

TEST_F(TooArray, CreateModesAndFirstGrowth) {
  struct Case {
    u32 step, allocNow;
    u32 stepAfter, capacityAfter, addResult, capacityAfterAdd;
  };
  const Case cases[] = {
      {0, 1, 10, 0, 0, 10},            // step 0 with allocate-now becomes 10
      {0, 0, 0, 0, kTOO_BadIndex, 0},  // cannot grow at all
      {5, 1, 5, 5, 0, 5},
      {5, 0, 5, 0, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "step " << c.step << " allocNow " << c.allocNow);
    TOOarray t;
    EXPECT_EQ(t.b_Create(sizeof(Rec), c.step, c.allocNow), 1u);
    EXPECT_EQ(t.u32_GetStep(), c.stepAfter);
    EXPECT_EQ(t.u32_GetCapacity(), c.capacityAfter);
    const Rec r = R(1);
    EXPECT_EQ(t.x_Add(&r), c.addResult);
    EXPECT_EQ(t.u32_GetCapacity(), c.capacityAfterAdd);
    t.Destroy();
    EXPECT_EQ(t.p_GetArray(), nullptr);
    EXPECT_EQ(t.u32_GetCount(), 0u);
  }
}

TEST_F(TooArray, GrowsByFixedStepAndKeepsContents) {
  TOOarray t;
  t.b_Create(sizeof(Rec), 3, 0);
  std::vector<u32> capacities;
  for (u32 i = 0; i < 7; ++i) {
    const Rec r = R(i);
    ASSERT_EQ(t.x_Add(&r), i);
    capacities.push_back(t.u32_GetCapacity());
  }
  // The step is added, not doubled: room runs out at the first, fourth and seventh add.
  EXPECT_EQ(capacities, (std::vector<u32>{3, 3, 3, 6, 6, 6, 9}));
  for (u32 i = 0; i < 7; ++i) EXPECT_EQ(*static_cast<Rec*>(t.p_GetValAt(i)), R(i));
  // ReadaptSize gives back the two unused slots, 9 to 7; with no elements left it releases the
  // whole block.
  t.ReadaptSize();
  EXPECT_EQ(t.u32_GetCapacity(), 7u);
  t.Clear();
  t.ReadaptSize();
  EXPECT_EQ(t.p_GetArray(), nullptr);
  t.Destroy();
}

TEST_F(TooArray, AddingOneOfItsOwnElementsWhileGrowing) {
  TOOarray t;
  t.b_Create(sizeof(Rec), 2, 1);
  for (u32 i = 0; i < 2; ++i) {
    const Rec r = R(i + 1);
    t.x_Add(&r);
  }
  ASSERT_EQ(t.u32_GetCount(), t.u32_GetCapacity());
  EXPECT_EQ(t.x_Add(t.p_GetValAt(0)), 2u);  // the storage moves while the element is read
  // The keys are now 1, 2, 1. Inserting at the front moves them up by one, so slot 1, where the
  // argument points, then holds 1; the expected 2 needs the value to be saved before the move.
  EXPECT_EQ(t.x_InsertBefore(0, t.p_GetValAt(1)), 0u);
  EXPECT_EQ(Keys(t), (std::vector<u32>{2, 1, 2, 1}));
  EXPECT_EQ(*static_cast<Rec*>(t.p_GetValAt(0)), R(2));
  t.Destroy();
}

TEST_F(TooArray, InsertionsAndRemovals) {
  TOOarray t;
  t.b_Create(sizeof(Rec), 4, 0);
  const Rec r1 = R(1), r2 = R(2), r3 = R(3), r4 = R(4), r5 = R(5), r9 = R(9);
  EXPECT_EQ(t.x_InsertAfter(7, &r2), 0u);  // empty: appends whatever the index
  // After no element means before the first, so the keys become 1, 2.
  EXPECT_EQ(t.x_InsertAfter(kTOO_BadIndex, &r1), 0u);
  EXPECT_EQ(t.x_InsertAfter(1, &r4), 2u);  // after the last: appends
  EXPECT_EQ(t.x_InsertAfter(1, &r3), 2u);
  EXPECT_EQ(t.x_InsertBefore(4, &r5), 4u);  // index == count: before nothing, at the end
  EXPECT_EQ(Keys(t), (std::vector<u32>{1, 2, 3, 4, 5}));
  EXPECT_EQ(t.u32_Search(&r3), 2u);
  EXPECT_EQ(t.u32_Search(&r9), kTOO_BadIndex);
  t.ReplaceAt(2, &r9);
  EXPECT_EQ(t.u32_Search(&r9), 2u);

  // The ordered form closes the gap by moving the later elements down and so keeps their order;
  // RemoveAt below moves just one element and does not.
  t.RemoveAtOrdered(1);
  EXPECT_EQ(Keys(t), (std::vector<u32>{1, 9, 4, 5}));
  t.RemoveAt(0);  // the last element takes its place
  EXPECT_EQ(Keys(t), (std::vector<u32>{5, 9, 4}));
  t.RemoveAt(2);
  EXPECT_EQ(Keys(t), (std::vector<u32>{5, 9}));
  t.RemoveLast();
  t.RemoveLast();
  t.RemoveLast();  // empty: stays empty
  EXPECT_EQ(t.u32_GetCount(), 0u);

  // Appending without an element keeps the slot's old bytes.
  EXPECT_EQ(t.x_Add(nullptr), 0u);
  // Removing lowers the count without wiping the slot, so R(5) is still there when the count goes
  // up again.
  EXPECT_EQ(*static_cast<Rec*>(t.p_GetValAt(0)), R(5));
  t.Destroy();
}

TEST_F(TooArray, SwapUsesScratchSlotOrSwapsInPlace) {
  for (bool canGrow : {true, false}) {
    SCOPED_TRACE(canGrow ? "can grow" : "cannot grow");
    FixedArray t;
    t.b_Create(sizeof(Rec), 3, 1);
    for (u32 i = 0; i < 3; ++i) {
      const Rec r = R(i);
      t.x_Add(&r);
    }
    if (!canGrow) t.NoGrowth();
    t.Swap(0, 2);
    t.Swap(1, 1);
    EXPECT_EQ(Keys(t), (std::vector<u32>{2, 1, 0}));
    EXPECT_EQ(*static_cast<Rec*>(t.p_GetValAt(0)), R(2));
    // The array was full, so the scratch slot costs one growth step, 3 to 6; without growth the
    // swap works inside the 3 slots.
    EXPECT_EQ(t.u32_GetCapacity(), canGrow ? 6u : 3u);
    t.Destroy();
  }
}

TEST_F(TooArray, CopyFromIsIndependent) {
  TOOarray a, b;
  a.b_Create(sizeof(Rec), 4, 1);
  for (u32 i = 0; i < 3; ++i) {
    const Rec r = R(i);
    a.x_Add(&r);
  }
  b.b_Create(8, 1, 1);  // storage of its own, released by CopyFrom
  b.CopyFrom(&a);
  EXPECT_EQ(b.u32_GetElemSize(), sizeof(Rec));
  EXPECT_EQ(b.u32_GetStep(), 4u);
  EXPECT_EQ(b.u32_GetCapacity(), 4u);
  EXPECT_NE(b.p_GetArray(), a.p_GetArray());
  const Rec r7 = R(7);
  a.ReplaceAt(0, &r7);
  EXPECT_EQ(Keys(b), (std::vector<u32>{0, 1, 2}));
  // Copying onto itself must not release the storage it is about to read.
  b.CopyFrom(&b);
  EXPECT_EQ(Keys(b), (std::vector<u32>{0, 1, 2}));
  a.Destroy();
  b.Destroy();
}

TEST_F(TooArray, PointerElements) {
  TOOarray t;
  t.b_Create(kTOO_PointerSize, 2, 0);
  int x = 0, y = 0, z = 0;
  EXPECT_EQ(t.x_Add4(&x), 0u);
  EXPECT_EQ(t.x_Add4(&y), 1u);
  EXPECT_EQ(t.x_Add4(&z), 2u);
  EXPECT_EQ(t.p_GetPointerAt(0), &x);
  EXPECT_EQ(t.p_GetPointerAt(2), &z);
  const void* py = &y;
  // The search takes the address of an element, and here the element is itself a pointer, hence
  // &py.
  EXPECT_EQ(t.u32_Search(&py), 1u);
  t.Destroy();

  TOOarray words;  // 4-byte elements cannot hold a pointer
  words.b_Create(4, 2, 0);
  EXPECT_EQ(words.x_Add4(&x), kTOO_BadIndex);
  EXPECT_EQ(words.u32_GetCount(), 0u);
  words.Destroy();
}

// ---------------------------------------------------------------------------
// TOOsarray

using TooSarray = ArenaBalanced;

u32 Payload(const TOOsarray& s, u32 i) {
  u32 v;
  std::memcpy(&v, s.p_GetValAt(i), 4);
  return v;
}

TEST_F(TooSarray, BisectionAgreesWithLowerBound) {
  std::mt19937 rng(7);
  for (u32 n = 0; n <= 40; ++n) {
    // n distinct even keys, so that odd keys fall between them.
    std::vector<u32> keys;
    while (keys.size() < n) {
      const u32 k = (rng() % 200) * 2;
      if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
    }
    TOOsarray s;
    s.b_Create(4, 8, 0);
    for (u32 k : keys) s.p_Add(k, &k);
    std::sort(keys.begin(), keys.end());
    ASSERT_EQ(s.u32_GetCount(), n);
    for (u32 i = 0; i < n; ++i) ASSERT_EQ(s.u32_GetKeyAt(i), keys[i]);
    for (u32 k = 0; k <= 401; ++k) {
      void* at;
      const u32 found = s.b_Find(k, &at);
      const u32 expectIndex = static_cast<u32>(std::lower_bound(keys.begin(), keys.end(), k) - keys.begin());
      const bool present = expectIndex < n && keys[expectIndex] == k;
      ASSERT_EQ(found, present ? 1u : 0u) << "n " << n << " key " << k;
      // For an absent key, at marks where it would go: the first element with a larger key, or one
      // past the last.
      ASSERT_EQ(at, s.p_GetElemAt(expectIndex)) << "n " << n << " key " << k;
      // A start value that is neither result proves that p_Find writes the index in both cases.
      u32 index = 12345;
      void* payload = s.p_Find(k, &index);
      if (present) {
        ASSERT_EQ(index, expectIndex);
        ASSERT_EQ(payload, s.p_GetValAt(expectIndex));
        ASSERT_EQ(Payload(s, index), k);
      } else {
        ASSERT_EQ(payload, nullptr);
        ASSERT_EQ(index, kTOO_BadIndex);
      }
    }
    s.Destroy();
  }
}

TEST_F(TooSarray, AddReplacesRemoveKeepsOrder) {
  TOOsarray s;
  s.b_Create(4, 2, 1);
  // As a signed number 0xFFFFFFF0 would be -16 and come first.
  for (u32 k : {30u, 10u, 20u, 0xFFFFFFF0u}) s.p_Add(k, &k);
  const u32 replaced = 99;
  // Key 20 stands at index 1, behind 10; adding it again overwrites its payload and returns the
  // same slot.
  EXPECT_EQ(s.p_Add(20, &replaced), s.p_GetValAt(1));
  EXPECT_EQ(s.u32_GetCount(), 4u);
  EXPECT_EQ(Payload(s, 1), 99u);
  s.p_Add(20, nullptr);  // present, no payload: untouched
  EXPECT_EQ(Payload(s, 1), 99u);
  s.Remove(10);
  s.Remove(11);  // absent: nothing
  ASSERT_EQ(s.u32_GetCount(), 3u);
  EXPECT_EQ(s.u32_GetKeyAt(0), 20u);
  EXPECT_EQ(s.u32_GetKeyAt(1), 30u);
  EXPECT_EQ(s.u32_GetKeyAt(2), 0xFFFFFFF0u);  // unsigned order
  s.Destroy();
}

TEST_F(TooSarray, FastModeKeepsDuplicatesUntilSwitchedOff) {
  TOOsarray s;
  s.b_Create(4, 4, 0);
  s.SetFastMode(1);
  const u32 keys[] = {50, 7, 50, 3, 19, 7};
  // The payload is the position in keys, so it still tells the entries apart after sorting: 19
  // moves from position 4 to index 3 and keeps payload 4.
  for (u32 i = 0; i < 6; ++i) s.p_Add(keys[i], &i);
  ASSERT_EQ(s.u32_GetCount(), 6u);
  EXPECT_EQ(s.u32_GetKeyAt(0), 50u);  // appended as given
  EXPECT_EQ(s.u32_GetKeyAt(5), 7u);
  s.SetFastMode(0);
  EXPECT_EQ(s.b_IsFastMode(), 0u);
  std::vector<u32> sorted;
  for (u32 i = 0; i < s.u32_GetCount(); ++i) sorted.push_back(s.u32_GetKeyAt(i));
  EXPECT_EQ(sorted, (std::vector<u32>{3, 7, 7, 19, 50, 50}));
  u32 index;
  EXPECT_NE(s.p_Find(19, &index), nullptr);
  EXPECT_EQ(index, 3u);
  EXPECT_EQ(Payload(s, index), 4u);
  s.Destroy();
}

TEST_F(TooSarray, FloatKeysOrderByValue) {
  TOOsarray s;
  s.b_Create(4, 4, 0);
  // Keys are passed as raw float bits. Compared as unsigned numbers, -1.0 (0xBF800000) would
  // follow 2.5 (0x40200000), so the container must compare them as floats.
  s.SetFloatKeys(1);
  const f32 values[] = {2.5f, -1.0f, 0.25f, -30.0f, 1000.0f};
  for (f32 v : values) s.p_Add(std::bit_cast<u32>(v), &v);
  std::vector<f32> order;
  for (u32 i = 0; i < s.u32_GetCount(); ++i) order.push_back(std::bit_cast<f32>(s.u32_GetKeyAt(i)));
  EXPECT_EQ(order, (std::vector<f32>{-30.0f, -1.0f, 0.25f, 2.5f, 1000.0f}));
  EXPECT_NE(s.p_Find(std::bit_cast<u32>(-1.0f), nullptr), nullptr);
  EXPECT_EQ(s.p_Find(std::bit_cast<u32>(-2.0f), nullptr), nullptr);

  // Bulk fill in fast mode, then sort as floats.
  s.Clear();
  // The float setting is not repeated, so it has to outlast Clear.
  s.SetFastMode(1);
  for (f32 v : values) s.p_Add(std::bit_cast<u32>(v), &v);
  s.SetFastMode(0);
  for (u32 i = 0; i < s.u32_GetCount(); ++i) EXPECT_EQ(std::bit_cast<f32>(s.u32_GetKeyAt(i)), order[i]);
  s.Destroy();
}

// ---------------------------------------------------------------------------
// TOObitfield

using TooBitfield = ArenaBalanced;

TEST_F(TooBitfield, StorageHasOneSpareWord) {
  // The size is bits / 32 + 1 words of 4 bytes: 31 bits take one word, 32 take two and 64 take
  // three.
  const std::pair<u32, u32> cases[] = {{0, 4}, {31, 4}, {32, 8}, {33, 8}, {64, 12}};
  for (auto [bits, bytes] : cases) {
    TOObitfield b;
    b.Create(bits);
    EXPECT_EQ(b.u32_GetSizeInBytes(), bytes) << bits;
    b.Destroy();
  }
}

TEST_F(TooBitfield, WithoutStorage) {
  TOObitfield b;
  b.SetBit(3);
  EXPECT_EQ(b.b_IsBitSet(3), 0u);
  EXPECT_EQ(b.b_IsAllClear(40), 1u);
  // Without storage even an empty range does not count as all set, while after Create it does.
  EXPECT_EQ(b.b_IsAllSet(0), 0u);
  b.ClearAll();
}

TEST_F(TooBitfield, RangesAcrossWords) {
  TOObitfield b;
  b.SetBit(5);  // no storage yet: ignored
  b.Create(70);
  EXPECT_EQ(b.b_IsAllClear(0), 1u);
  EXPECT_EQ(b.b_IsAllSet(0), 1u);
  EXPECT_EQ(b.b_IsAllClear(70), 1u);
  for (u32 i = 0; i < 40; ++i) b.SetBit(i);
  // b_IsAllSet(n) looks at the first n bits. Bits 0 to 39 are set, so 32 tests one whole word, 40
  // ends inside the second, and 41 fails on bit 40.
  EXPECT_EQ(b.b_IsAllSet(32), 1u);
  EXPECT_EQ(b.b_IsAllSet(40), 1u);
  EXPECT_EQ(b.b_IsAllSet(41), 0u);
  EXPECT_EQ(b.b_IsAllClear(1), 0u);
  b.ClearBit(33);
  EXPECT_EQ(b.b_IsBitSet(33), 0u);
  EXPECT_EQ(b.b_IsBitSet(34), 1u);
  // Bits 0 to 32 leave out the cleared bit 33; a range of 34 includes it.
  EXPECT_EQ(b.b_IsAllSet(33), 1u);
  EXPECT_EQ(b.b_IsAllSet(34), 0u);
  b.SetBit(69);
  // Bit 69 is 2 x 32 + 5, so it lies in word 2 at position 5.
  EXPECT_EQ(b.p_GetWords()[2], 1u << 5);
  b.ClearAll();
  EXPECT_EQ(b.b_IsAllClear(70), 1u);
  b.Create(10);  // re-creating clears
  EXPECT_EQ(b.u32_GetSizeInBytes(), 4u);
  EXPECT_EQ(b.b_IsAllClear(32), 1u);
  b.Destroy();
}

}  // namespace
