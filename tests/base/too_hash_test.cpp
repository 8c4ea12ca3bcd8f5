/*
 * Exercises an open-addressing hash table whose collisions go to the next slot, wrapping at the
 * end. Free slots are marked by an empty key passed to Create, so that key cannot be stored. The
 * tests cover hash values, growth, replacement, removal, iteration and swapping, and a random run
 * is compared step by step with std::unordered_map. After changes to a table, NoHoles walks from
 * each stored key's home slot to its actual one, because a free slot in between would make a
 * lookup give up too early.
 */
#include "base/containers/too_hash.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/memory/memory_arena.h"
#include "platform/sys/address32.h"
#include "too_test_support.h"

namespace {

// Every stored key must be reachable from its home slot without crossing a
// free slot: lookups stop at the first free slot.
template <class H>
::testing::AssertionResult NoHoles(const H& t) {
  // The slot count is a power of two, so the mask reduces a hash to its home slot and also wraps
  // the walk from the last slot to 0. A table without entries never enters the loop.
  const u32 mask = t.u32_GetSlotCount() - 1;
  for (u32 s = t.GetFirstIterator(); s != kTOO_BadIndex; s = t.GetNextIterator(s))
    for (u32 i = H::u32_Hash(t.GetKey(s)) & mask; i != s; i = (i + 1) & mask)
      if (std::memcmp(&t.GetKey(i), &t.GetEmptyKey(), sizeof t.GetEmptyKey()) == 0)
        return ::testing::AssertionFailure() << "free slot " << i << " on the way to slot " << s;
  return ::testing::AssertionSuccess();
}

using IntTable = TOOhash<u32, u32, 4>;

// The first keys whose home slot in a table of `slots` slots is `home`.
std::vector<u32> KeysWithHome(u32 home, u32 slots, u32 count) {
  // The search starts at 1 because the removal test uses 0 as its empty key. `slots` has to be a
  // power of two for the mask to work.
  std::vector<u32> out;
  for (u32 k = 1; out.size() < count; ++k)
    if ((TOO_u32_HashWord(k) & (slots - 1)) == home) out.push_back(k);
  return out;
}

using TooHash = ArenaBalanced;

TEST_F(TooHash, HashFunctionsGiveTheirKnownValues) {
  const std::pair<u32, u32> words[] = {
      {0, 0xCAA3CAA3u}, {1, 0x12D60BF6u}, {2, 0x25AC1FE5u}, {0x12345678u, 0xC7E424BAu}, {0xFFFFFFFFu, 0xBD55FC18u}};
  for (auto [k, h] : words) EXPECT_EQ(IntTable::u32_Hash(k), h) << k;
  // The key's 32-bit pattern is what gets hashed, so -1 gives the same value as 0xFFFFFFFFu above.
  EXPECT_EQ((TOOhash<i32, u32, 4>::u32_Hash(-1)), 0xBD55FC18u);
  EXPECT_EQ(TOO_u32_HashBytes("a", 1), 0xCA2E9442u);
  const std::string fox = "The quick brown fox jumps over the lazy dog";
  EXPECT_EQ(TOO_u32_HashBytes(fox.data(), static_cast<u32>(fox.size())), 0x519E91F5u);
  EXPECT_EQ((TOOhash<u16, u32, 2>::u32_Hash(0x1234)), 0x1BF2FD22u);
}

TEST_F(TooHash, GrowsBeforeMoreThanThreeQuartersAreUsed) {
  IntTable t;
  ASSERT_EQ(t.Create(0, 0), 1u);
  EXPECT_EQ(t.u32_GetSlotCount(), 8u);
  std::vector<u32> slots;  // slot count after the n-th new key
  for (u32 k = 1; k <= 27; ++k) {
    ASSERT_EQ(t.bAddValue(k, k * 3), 1u);
    slots.push_back(t.u32_GetSlotCount());
  }
  // The 8th, 14th and 26th keys trigger the doublings. The count before the add decides: 7 entries
  // exceed three quarters of 8 slots (6), 13 exceed 12 and 25 exceed 24, so a table can briefly
  // hold one key more than three quarters.
  const std::vector<u32> expected = {8,  8,  8,  8,  8,  8,  8,  16, 16, 16, 16, 16, 16, 32,
                                     32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 64, 64};
  EXPECT_EQ(slots, expected);
  EXPECT_EQ(t.u32_GetCount(), 27u);
  for (u32 k = 1; k <= 27; ++k) {
    u32 v = 0;
    ASSERT_EQ(t.bGetValue(k, &v), 1u);
    EXPECT_EQ(v, k * 3);
  }
  EXPECT_TRUE(NoHoles(t));
}

TEST_F(TooHash, ReplacingAndRefusing) {
  IntTable t;
  EXPECT_EQ(t.bAddValue(5, 1), 0u);  // never created: refused
  EXPECT_EQ(t.bFind(5), 0u);
  ASSERT_EQ(t.Create(4, 0xFFFFFFFFu), 1u);
  EXPECT_EQ(t.u32_GetSlotCount(), 16u);
  EXPECT_EQ(t.bAddValue(0, 10), 1u);  // 0 is an ordinary key here
  // A result of 0 means either that an existing key got a new value, as here, or that the add was
  // refused, as for the empty key below. The value and the count tell the two apart.
  EXPECT_EQ(t.bAddValue(0, 11), 0u);
  EXPECT_EQ(*t.getPtrValue(0), 11u);
  EXPECT_EQ(t.u32_GetCount(), 1u);
  EXPECT_EQ(t.bAddValue(0xFFFFFFFFu, 3), 0u);  // the empty key cannot be stored
  EXPECT_EQ(t.bFind(0xFFFFFFFFu), 0u);
  EXPECT_EQ(t.bRemoveValue(0xFFFFFFFFu), 0u);
  EXPECT_EQ(t.u32_GetCount(), 1u);
  EXPECT_EQ(t.getPtrValue(7), nullptr);
  t.Empty();
  EXPECT_EQ(t.u32_GetCount(), 0u);
  EXPECT_EQ(t.bFind(0), 0u);
  EXPECT_EQ(t.u32_GetSlotCount(), 16u);
}

TEST_F(TooHash, RemovalShiftsProbeRunsBack) {
  // Runs in an 8-slot table, given as the home slots of the keys in insertion
  // order, and the key removed (by its position in that list).
  struct Case {
    const char* what;
    std::vector<u32> homes;
    u32 removed;
  };
  // In the wrapping case, homes 6, 6, 7, 6, 0 occupy slots 6, 7, 0, 1, 2. Removing the first frees
  // slot 6, and each later entry then has to move back one slot across the end of the table,
  // leaving slot 2 free. In the "stays put" case the entries sit in 6, 7, 0, 1; freeing slot 7
  // must not pull the key with home 0 into it, since a lookup starting at 0 would miss it.
  const Case cases[] = {
      {"middle of one run", {2, 2, 2, 2}, 1},
      {"head of a run that wraps past the end", {6, 6, 7, 6, 0}, 0},
      {"gap after the end of a wrapped run", {6, 6, 6, 6}, 2},
      {"entry at its home slot stays put", {6, 6, 0, 1}, 1},
      {"two interleaved runs", {3, 3, 4, 3, 4, 5}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IntTable t;
    t.Create(3, 0);
    std::vector<u32> keys;
    std::vector<u32> used(8, 0);
    // used[h] counts the keys already taken for home h, so repeated homes yield different keys:
    // the third 6 in a list gets the third key whose home is 6.
    for (u32 h : c.homes) keys.push_back(KeysWithHome(h, 8, ++used[h]).back());
    for (u32 k : keys) ASSERT_EQ(t.bAddValue(k, k + 1), 1u);
    // The homes were computed for 8 slots, so a growth here would invalidate the layout the case
    // describes.
    ASSERT_EQ(t.u32_GetSlotCount(), 8u);
    ASSERT_EQ(t.bRemoveValue(keys[c.removed]), 1u);
    EXPECT_EQ(t.bRemoveValue(keys[c.removed]), 0u);
    EXPECT_EQ(t.u32_GetCount(), keys.size() - 1);
    for (u32 i = 0; i < keys.size(); ++i) {
      u32 v = 0;
      EXPECT_EQ(t.bGetValue(keys[i], &v), i == c.removed ? 0u : 1u) << keys[i];
      if (i != c.removed) {
        EXPECT_EQ(v, keys[i] + 1);
      }
    }
    EXPECT_TRUE(NoHoles(t));
  }
}

class TooHashMixed : public ArenaBalanced, public ::testing::WithParamInterface<u32> {};

TEST_P(TooHashMixed, AgreesWithUnorderedMap) {
  IntTable t;
  t.Create(3, 0);
  std::unordered_map<u32, u32> ref;
  std::mt19937 rng(11);
  // A small set of random keys: many collisions, removals and wrapped runs.
  std::vector<u32> pool(GetParam());
  // Setting the lowest bit keeps every key odd and so different from the empty key 0. Duplicates
  // in the pool do no harm, as both containers see the same key.
  for (u32& k : pool) k = rng() | 1;
  for (u32 step = 0; step < 20000; ++step) {
    const u32 k = pool[rng() % pool.size()];
    const u32 v = rng();
    switch (rng() % 3) {
      case 0:
      case 1:
        // The expected result is read from the reference map before the next line inserts the key
        // there.
        ASSERT_EQ(t.bAddValue(k, v), ref.count(k) ? 0u : 1u);
        ref[k] = v;
        break;
      case 2:
        ASSERT_EQ(t.bRemoveValue(k), ref.erase(k) ? 1u : 0u);
        break;
    }
    ASSERT_EQ(t.u32_GetCount(), ref.size());
    if (step % 50 == 0) {
      ASSERT_TRUE(NoHoles(t));
    }
  }
  ASSERT_TRUE(NoHoles(t));
  // Iteration visits every key once, in slot order.
  u32 visited = 0, last = 0;
  for (u32 s = t.GetFirstIterator(); s != kTOO_BadIndex; s = t.GetNextIterator(s)) {
    if (visited != 0) {
      EXPECT_GT(s, last);
    }
    last = s;
    ++visited;
    ASSERT_EQ(ref.at(t.GetKey(s)), t.GetValue(s));
  }
  // Strictly rising slots rule out repeats and ref.at rejects unknown keys, so an equal count
  // proves that no entry was skipped.
  EXPECT_EQ(visited, ref.size());
}

INSTANTIATE_TEST_SUITE_P(KeySets, TooHashMixed, ::testing::Values(12u, 40u, 600u));

TEST_F(TooHash, IterationOfAnEmptyTable) {
  IntTable t;
  EXPECT_EQ(t.GetFirstIterator(), kTOO_BadIndex);
  t.Create(3, 0);
  EXPECT_EQ(t.GetFirstIterator(), kTOO_BadIndex);
  t.bAddValue(9, 9);
  const u32 s = t.GetFirstIterator();
  ASSERT_NE(s, kTOO_BadIndex);
  EXPECT_EQ(t.GetKey(s), 9u);
  EXPECT_EQ(t.GetNextIterator(s), kTOO_BadIndex);
}

struct Thing {
  u64 payload[3];
};

TEST_F(TooHash, PointerKeysHashTheirAddress) {
  using PtrTable = TOOhash<Thing*, u32, 4>;
  Thing* arena = static_cast<Thing*>(MEM_gpo_Main->p_Alloc(sizeof(Thing) * 100));
  auto heap = std::make_unique<Thing[]>(100);  // may lie anywhere in the address space
  // An arena address is a 32-bit value: it hashes exactly like that value.
  EXPECT_EQ(PtrTable::u32_Hash(arena + 3), TOO_u32_HashWord(sys::ToU32(arena + 3)));
  PtrTable t;
  t.Create(3, nullptr);
  for (u32 i = 0; i < 100; ++i) {
    ASSERT_EQ(t.bAddValue(arena + i, i), 1u);
    ASSERT_EQ(t.bAddValue(&heap[i], 1000 + i), 1u);
  }
  for (u32 i = 0; i < 100; i += 2) ASSERT_EQ(t.bRemoveValue(arena + i), 1u);
  for (u32 i = 0; i < 100; ++i) {
    u32 v = 0;
    EXPECT_EQ(t.bGetValue(arena + i, &v), i % 2);
    EXPECT_EQ(t.bGetValue(&heap[i], &v), 1u);
    EXPECT_EQ(v, 1000 + i);
  }
  EXPECT_TRUE(NoHoles(t));
  // The fixture compares the arena's free size in TearDown, so the block must go back. The table
  // still holds these addresses as keys but is not used again.
  MEM_gpo_Main->Free(arena);
}

// A 12-byte description record as key (one-at-a-time hash over its bytes)
// and a record as value.
struct StateKey {
  u32 kind, a, b;
};
struct StateValue {
  f32 weight;
  const void* owner;
  u16 flags;
};

TEST_F(TooHash, RecordKeysAndValues) {
  using StateTable = TOOhash<StateKey, StateValue, 12>;
  EXPECT_EQ(StateTable::u32_Hash(StateKey{1, 2, 3}), 0x15DB4C18u);
  StateTable t;
  t.Create(2, StateKey{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
  for (u32 i = 0; i < 50; ++i) ASSERT_EQ(t.bAddValue(StateKey{i % 5, i, i * 7}, StateValue{f32(i), &t, u16(i)}), 1u);
  // This is the key stored for i = 8 (8 % 5 = 3, 8 * 7 = 56), so its value is replaced. The lookup
  // of {3, 8, 57} below differs in the last word alone and must miss.
  EXPECT_EQ(t.bAddValue(StateKey{3, 8, 56}, StateValue{-1.0f, nullptr, 9}), 0u);
  // The 50th key met 49 entries in 64 slots, more than three quarters (48), and so caused the
  // doubling to 128.
  EXPECT_EQ(t.u32_GetSlotCount(), 128u);
  StateValue v{};
  ASSERT_EQ(t.bGetValue(StateKey{3, 8, 56}, &v), 1u);
  EXPECT_EQ(v.weight, -1.0f);
  EXPECT_EQ(v.owner, nullptr);
  EXPECT_EQ(t.bFind(StateKey{3, 8, 57}), 0u);
  for (u32 i = 0; i < 50; i += 3) ASSERT_EQ(t.bRemoveValue(StateKey{i % 5, i, i * 7}), 1u);
  EXPECT_EQ(t.u32_GetCount(), 33u);
  EXPECT_TRUE(NoHoles(t));
}

TEST_F(TooHash, SwapExchangesContents) {
  IntTable a, b;
  a.Create(3, 0);
  b.Create(6, 0);
  a.bAddValue(1, 10);
  b.bAddValue(2, 20);
  b.bAddValue(3, 30);
  a.swap(b);
  EXPECT_EQ(a.u32_GetSlotCount(), 64u);
  EXPECT_EQ(a.u32_GetCount(), 2u);
  EXPECT_EQ(*a.getPtrValue(3), 30u);
  EXPECT_EQ(a.bFind(1), 0u);
  EXPECT_EQ(b.u32_GetSlotCount(), 8u);
  EXPECT_EQ(*b.getPtrValue(1), 10u);
  // Re-creating with fewer bits keeps the storage and still works.
  a.Create(3, 0);
  EXPECT_EQ(a.u32_GetSlotCount(), 8u);
  EXPECT_EQ(a.bFind(3), 0u);
  // Seven keys are the most that 8 slots take before the next new key doubles the table.
  for (u32 k = 1; k <= 7; ++k) a.bAddValue(k, k);
  EXPECT_EQ(a.u32_GetSlotCount(), 8u);
  EXPECT_TRUE(NoHoles(a));
}

}  // namespace
