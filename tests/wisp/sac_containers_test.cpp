// The vector, stack, list, deque and hash map of the library: growth rules,
// gaps, tags, string elements, wrap-around and buckets.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "container_test_support.h"
#include "memory_test_support.h"
#include "wisp/container/listener_vector.h"
#include "wisp/container/sac_deque.h"
#include "wisp/container/sac_hash_map.h"
#include "wisp/container/sac_list.h"
#include "wisp/container/sac_vector.h"
#include "wisp/memory/fixed_size_allocator.h"
#include "wisp/string/basic_string.h"

namespace {

using wisp_test::DefaultHeapTest;
using wisp_test::TagRecorder;

class WispSacVector : public DefaultHeapTest {};

// Takes the length from the caller rather than from Count(), because Grow and CloseGap move
// elements without changing the count. The length must not reach past the elements that have been
// written.
std::string Letters(const Wisp::SacVector<char>& v, u32 count) {
  return std::string(v.Data(), v.Data() + count);
}

// Three appends from empty take the capacity through 1, 2 and 3, so the result is exactly full.
// The gap tests rely on that: any further element needs new storage.
Wisp::SacVector<char> Abc() {
  Wisp::SacVector<char> v;
  for (char c : std::string("abc")) v.Append(c);
  return v;
}

TEST_F(WispSacVector, AppendGrowsByHalfRaisedToTheNeed) {
  Wisp::SacVector<u32> v;
  EXPECT_EQ(v.Capacity(), 0u);
  std::vector<u32> capacities;
  for (u32 i = 0; i < 13; ++i) {
    ASSERT_TRUE(v.Append(i));
    // Notes a capacity only when it differs from the last one noted, so the list holds one entry
    // per growth step.
    if (capacities.empty() || capacities.back() != v.Capacity()) capacities.push_back(v.Capacity());
  }
  // Each step adds half the old capacity, rounded down, and is raised to the needed count if that
  // falls short: 1 + 0 is raised to 2, then 2 + 1 = 3, 4 + 2 = 6, 6 + 3 = 9, 9 + 4 = 13.
  EXPECT_EQ(capacities, (std::vector<u32>{1, 2, 3, 4, 6, 9, 13}));
  for (u32 i = 0; i < 13; ++i) { EXPECT_EQ(v[i], i); }
  v.Release();
  EXPECT_EQ(v.Capacity(), 0u);
  EXPECT_EQ(v.Count(), 0u);
  EXPECT_EQ(v.Data(), nullptr);
}

TEST_F(WispSacVector, GrowOpensAGapInPlaceOrInNewStorage) {
  // New storage: capacity 3 holds no fourth element.
  Wisp::SacVector<char> v = Abc();
  ASSERT_EQ(v.Capacity(), 3u);
  // The arguments are the new count, the index of the gap and whether to grow exactly. The gap is
  // as wide as the new count less the current one, here 4 - 3 = 1. The caller has to fill it and
  // then set the count.
  ASSERT_TRUE(v.Grow(4, 1, false));
  EXPECT_EQ(v.Capacity(), 4u);  // 3 + 1, raised to 4
  v[1] = 'x';
  v.SetCount(4);
  EXPECT_EQ(Letters(v, 4), "axbc");

  // The same storage: the elements after the gap move up, last first, and
  // the recorded capacity becomes the new count.
  Wisp::SacVector<char> w = Abc();
  ASSERT_TRUE(w.Reserve(10));
  const char* storage = w.Data();
  // A gap of two opens at index 1, so 'b' goes from 1 to 3 and 'c' from 2 to 4.
  ASSERT_TRUE(w.Grow(5, 1, false));
  EXPECT_EQ(w.Data(), storage);
  EXPECT_EQ(w.Capacity(), 5u);
  w[1] = 'x';
  w[2] = 'y';
  w.SetCount(5);
  EXPECT_EQ(Letters(w, 5), "axybc");

  // Exact growth takes exactly what is asked.
  Wisp::SacVector<char> e = Abc();
  ASSERT_TRUE(e.Grow(7, 3, true));
  EXPECT_EQ(e.Capacity(), 7u);

  // A gap outside the vector is refused and reported.
  wisp_test::RefusedFrees reports;
  // The count of e is still 3, since Grow left it alone. A new count of 2 lies below it, and in
  // the next call the gap index 4 lies past the end.
  EXPECT_FALSE(e.Grow(2, 0, false));
  EXPECT_FALSE(e.Grow(5, 4, false));
  EXPECT_EQ(reports.Count(), 2u);
}

TEST_F(WispSacVector, CloseGapMovesTheTailDown) {
  Wisp::SacVector<char> v = Abc();
  // The arguments are the new count and the index where elements are dropped. One element goes,
  // 'b' and 'c' move down by one, and the old 'c' stays in the third slot until the count is
  // lowered.
  v.CloseGap(2, 0);
  EXPECT_EQ(v.Count(), 3u);  // the caller sets the count
  EXPECT_EQ(Letters(v, 3), "bcc");
  v.SetCount(2);
  EXPECT_EQ(Letters(v, 2), "bc");
  v.CloseGap(2, 0);  // nothing when the new count is not below the count
  EXPECT_EQ(Letters(v, 2), "bc");

  Wisp::SacVector<char> w = Abc();
  w.Erase(1);
  EXPECT_EQ(Letters(w, w.Count()), "ac");
  ASSERT_TRUE(w.Insert(1, 'z'));
  EXPECT_EQ(Letters(w, w.Count()), "azc");
}

TEST_F(WispSacVector, ByteResizeZeroFillsAndShrinksAtTheEnd) {
  Wisp::SacVector<u8> bytes;
  bytes.Append(7);
  ASSERT_TRUE(bytes.Resize(5));
  EXPECT_EQ(bytes.Capacity(), 5u);  // exact
  EXPECT_EQ(bytes.Count(), 5u);
  EXPECT_EQ(std::vector<u8>(bytes.begin(), bytes.end()), (std::vector<u8>{7, 0, 0, 0, 0}));
  // Shrinking lowers the count only; the storage is kept for later growth.
  ASSERT_TRUE(bytes.Resize(2));
  EXPECT_EQ(bytes.Count(), 2u);
  EXPECT_EQ(bytes.Capacity(), 5u);
}

TEST_F(WispSacVector, TagsOfThePublicAndTheDefaultConstructors) {
  // Has to exist before the first append, since it can only note allocations made while it is
  // alive.
  TagRecorder recorder;
  Wisp::SacVector<u32> pub;
  pub.Append(1);
  // With null arguments the elements are allocated under the default tag, not the one the public
  // constructor supplies.
  Wisp::SacVector<u32> untagged(nullptr, nullptr);
  untagged.Append(1);
  Wisp::SacStack<u32> stack;
  stack.Push(1);
  EXPECT_EQ(recorder.a_Tags,
            (std::vector<std::string>{"Wisp::WispVectorItem", "Wisp::SacVectorItem", "Wisp::WispStackItem"}));
  EXPECT_EQ(recorder.a_Kinds, (std::vector<u32>{1, 1, 1}));
  pub.Release();
  ASSERT_EQ(recorder.a_FreeKinds.size(), 1u);
  EXPECT_EQ(recorder.a_FreeKinds[0], 4u);
}

TEST_F(WispSacVector, StringElementsKeepTheirReferences) {
  Wisp::WispBasicString hello("hello");
  {
    Wisp::SacVector<Wisp::WispBasicString> v;
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(v.Append(hello));  // growth moves the strings as bytes
    // Ten copies plus the original. Moving the strings as bytes during growth neither takes nor
    // drops a reference, so the total depends on the elements alone.
    EXPECT_EQ(hello.RefCount(), 11);
    v.Erase(3, 2);
    // Erase releases the reference of each element it removes: 11 - 2 = 9.
    EXPECT_EQ(hello.RefCount(), 9);
    ASSERT_TRUE(v.Append(v[0]));  // a value inside the storage that growth replaces
    EXPECT_EQ(hello.RefCount(), 10);
    EXPECT_EQ(v[v.Count() - 1], hello);
    Wisp::SacVector<Wisp::WispBasicString> copy(v);
    // The vector holds nine strings by now, and copying it takes one more reference for each: 10 +
    // 9 = 19.
    EXPECT_EQ(hello.RefCount(), 19);
    EXPECT_EQ(copy.Capacity(), copy.Count());
  }
  // Leaving the block destroys both vectors, which give back nine references each.
  EXPECT_EQ(hello.RefCount(), 1);
}

TEST_F(WispSacVector, NoMemoryLeavesTheVectorAsItWas) {
  // Declared before the vector so that it is destroyed after it; the vector still has storage from
  // it to give back.
  Wisp::FixedSizeAllocator small(16);
  Wisp::SacVector<u32> v(&small);
  for (u32 i = 0; i < 4; ++i) ASSERT_TRUE(v.Append(i));  // capacities 1, 2, 3, 4: up to 16 bytes
  // Clears any earlier error, so the code read below can only come from the failing append.
  Wisp::SetError(Wisp::Error::Ok);
  EXPECT_FALSE(v.Append(4));  // 6 elements do not fit a block
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::OutOfMemory);
  EXPECT_EQ(v.Count(), 4u);
  EXPECT_EQ(v.Capacity(), 4u);
  EXPECT_EQ(v[3], 3u);
}

TEST_F(WispSacVector, StackAndKindRecords) {
  Wisp::SacStack<int> stack;
  for (int i = 0; i < 5; ++i) stack.Push(i);
  int top = -1;
  ASSERT_TRUE(stack.Pop(&top));
  EXPECT_EQ(top, 4);
  EXPECT_EQ(stack.Count(), 4u);
  Wisp::SacStack<int> empty;
  EXPECT_FALSE(empty.Pop(&top));

  Wisp::SacVector<Wisp::KindRecord> records;
  ASSERT_TRUE(Wisp::AppendKindRecord(records, 3, {1, 2, 3, 4}));
  EXPECT_EQ(records[0].u32_Kind, 3u);
  EXPECT_EQ(records[0].a_Words[3], 4u);
}

class WispSacList : public DefaultHeapTest {};

TEST_F(WispSacList, InsertBeforeEraseAndClear) {
  TagRecorder recorder;
  Wisp::SacList<int> list;
  list.PushBack(2);
  list.PushFront(1);
  // The node pointer is kept as the position for InsertBefore and later for Erase. It stays valid
  // because every value has a node of its own that other insertions don't move.
  auto* three = list.PushBack(3);
  list.InsertBefore(three, 25);
  std::vector<int> seen;
  for (auto* n = list.First(); n != nullptr; n = list.Next(n)) seen.push_back(n->value);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 25, 3}));
  EXPECT_EQ(list.Count(), 4u);
  // One allocation per value; the sentinel takes none from the heap.
  EXPECT_EQ(recorder.a_Tags, std::vector<std::string>(4, "Wisp::WispListItem"));
  list.Erase(three);
  EXPECT_EQ(list.Last()->value, 25);
  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.First(), nullptr);
  // An empty list is a sentinel linked to itself, while First() reports that state as null.
  EXPECT_EQ(list.Sentinel()->p_Next, list.Sentinel());
  // One node was freed by Erase and three by Clear.
  EXPECT_EQ(recorder.a_Freed.size(), 4u);

  Wisp::SacList<int> untagged(nullptr, nullptr);
  untagged.PushBack(1);
  EXPECT_EQ(recorder.a_Tags.back(), "Wisp::SacListItem");
}

class WispSacDeque : public DefaultHeapTest {};

TEST_F(WispSacDeque, WrapsAndGrowsKeepingItsOrder) {
  TagRecorder recorder;
  Wisp::SacDeque<u32> d;
  ASSERT_TRUE(d.PushBack(1));
  EXPECT_EQ(d.Capacity(), 3u);  // (1 + 1) * 1.5
  for (u32 v = 2; v <= 5; ++v) ASSERT_TRUE(d.PushBack(v));
  // One slot of the ring stays free, so capacity 3 holds two values. The third push needs (3 + 1)
  // * 1.5 = 6.
  EXPECT_EQ(d.Capacity(), 6u);
  u32 v = 0;
  for (u32 expected = 1; expected <= 3; ++expected) {
    ASSERT_TRUE(d.PopFront(&v));
    EXPECT_EQ(v, expected);
  }
  // Pushing past the end of the buffer wraps the tail to its start.
  d.PushBack(6);
  d.PushBack(7);
  d.PushBack(8);
  // Values 4, 5 and 6 sit in slots 3 to 5, and 7 and 8 in slots 0 and 1. The tail is the next slot
  // to write, and the size is (2 - 3 + 6) % 6 = 5, which is full.
  EXPECT_EQ(d.Head(), 3u);
  EXPECT_EQ(d.Tail(), 2u);
  EXPECT_EQ(d.Size(), 5u);
  // Growing with a wrapped ring: each element moves to its logical index
  // modulo the new capacity, the head stays.
  d.PushBack(9);
  // (6 + 1) * 1.5 = 10.5, cut to 10. Values 7 and 8 move from slots 0 and 1 to 6 and 7, 9 goes
  // into slot 8, and the tail ends at 9.
  EXPECT_EQ(d.Capacity(), 10u);
  EXPECT_EQ(d.Head(), 3u);
  EXPECT_EQ(d.Tail(), 9u);
  std::vector<u32> rest;
  while (d.PopFront(&v)) rest.push_back(v);
  EXPECT_EQ(rest, (std::vector<u32>{4, 5, 6, 7, 8, 9}));
  EXPECT_TRUE(d.IsEmpty());
  EXPECT_FALSE(d.PopFront(&v));
  EXPECT_EQ(recorder.a_Tags, std::vector<std::string>(3, "Wisp::WispDequeItem"));
}

TEST_F(WispSacDeque, LongRunAgainstAQueueModel) {
  Wisp::SacDeque<u32> d;
  std::vector<u32> model;
  // The model never removes anything; this index marks its oldest value still queued.
  std::size_t front = 0;
  u32 next = 0;
  for (int step = 0; step < 5000; ++step) {
    // In every five steps, three push and two pop, so the queue slowly lengthens while its head
    // keeps moving round the ring. Step 2 pops an empty queue, which covers the refusal as well.
    if ((step * 7919) % 5 < 3) {
      ASSERT_TRUE(d.PushBack(next));
      model.push_back(next++);
    } else {
      u32 v = 0;
      const bool popped = d.PopFront(&v);
      ASSERT_EQ(popped, front < model.size());
      if (popped) { EXPECT_EQ(v, model[front++]); }
    }
    ASSERT_EQ(d.Size(), model.size() - front);
  }
}

class WispSacHashMap : public DefaultHeapTest {};

TEST_F(WispSacHashMap, KeysOfOneBucketChainNewestFirst) {
  TagRecorder recorder;
  // The bucket is the key modulo the bucket count: 42 % 37 = 5, so 42 shares a bucket with 5 while
  // 6 has its own.
  Wisp::SacHashMap<u32, u32> map(37);
  EXPECT_EQ(map.BucketHead(0), nullptr);  // no bucket array before the first insertion
  u32* five = map.Set(5, 50);
  ASSERT_NE(five, nullptr);
  map.Set(42, 420);
  map.Set(6, 60);
  EXPECT_EQ(map.BucketOf(5), map.BucketOf(42));
  const auto* head = map.BucketHead(5);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->key, 42u);
  EXPECT_EQ(head->p_Next->key, 5u);
  EXPECT_EQ(map.Set(5, 51), five);  // overwrite in place
  EXPECT_EQ(*map.Find(5), 51u);
  EXPECT_EQ(map.Count(), 3u);
  // The first insertion allocates the bucket array and then its item. Overwriting key 5 allocated
  // nothing, so there are three items for four calls to Set.
  EXPECT_EQ(recorder.a_Tags, (std::vector<std::string>{"Wisp::SacHashMap", "Wisp::WispHashMapItem",
                                                       "Wisp::WispHashMapItem", "Wisp::WispHashMapItem"}));

  // 42 is the head of its chain, so erasing it must make the bucket point at the item for 5.
  EXPECT_TRUE(map.Erase(42));
  EXPECT_FALSE(map.Erase(42));
  EXPECT_EQ(map.BucketHead(5)->key, 5u);
  EXPECT_EQ(map.Find(42), nullptr);
  map.Clear();
  EXPECT_EQ(map.Count(), 0u);
  EXPECT_EQ(map.Find(5), nullptr);
  recorder.Clear();
  map.Set(7, 1);  // the bucket array stayed
  EXPECT_EQ(recorder.a_Tags, std::vector<std::string>{"Wisp::WispHashMapItem"});

  Wisp::SacHashMap<std::uintptr_t, int> byAddress(13, nullptr, nullptr);
  int object = 0;
  byAddress.Set(reinterpret_cast<std::uintptr_t>(&object), 9);
  EXPECT_EQ(*byAddress.Find(reinterpret_cast<std::uintptr_t>(&object)), 9);
  EXPECT_EQ(recorder.a_Tags.back(), "Wisp::HashMapItem");
}

TEST_F(WispSacHashMap, RandomOperationsAgainstASetModel) {
  Wisp::SacHashMap<u32, u32> map(31);
  std::set<u32> model;
  u32 seed = 12345;
  for (int step = 0; step < 20000; ++step) {
    // Unsigned arithmetic wraps, and the seed is fixed, so every run repeats the same sequence of
    // operations.
    seed = seed * 1664525u + 1013904223u;
    // 400 possible keys over 31 buckets give chains of up to 13 items, so erasing also meets items
    // in the middle and at the end of a chain.
    const u32 key = (seed >> 8) % 400;
    // The top four bits give 0 to 15, so ten values in sixteen insert and the other six erase.
    if ((seed >> 28) < 10) {
      ASSERT_NE(map.Set(key, key * 3), nullptr);
      model.insert(key);
    } else {
      EXPECT_EQ(map.Erase(key), model.erase(key) == 1);
    }
  }
  EXPECT_EQ(map.Count(), model.size());
  std::set<u32> seen;
  map.ForEach([&](u32 key, u32 value) {
    EXPECT_EQ(value, key * 3);
    EXPECT_EQ(map.BucketOf(key), key % 31);
    seen.insert(key);
  });
  EXPECT_EQ(seen, model);
}

class WispListenerVector : public DefaultHeapTest {};

struct Counter {
  std::vector<int> a_Seen;
  // Stores ten times the value, so a call through the method can't be mistaken for one through the
  // plain function.
  void Note(int v) { a_Seen.push_back(v * 10); }
};
// A plain function has no object to record into, hence the global; the test clears it before use.
std::vector<int> g_FunctionCalls;
void NoteCall(int v) { g_FunctionCalls.push_back(v); }

TEST_F(WispListenerVector, CallsEveryRecordInUseInOrder) {
  g_FunctionCalls.clear();
  Counter counter;
  Wisp::ListenerVector<int> listeners;
  using Listener = Wisp::ListenerVector<int>::Listener;
  listeners.Add(Listener::FromFunction(&NoteCall));
  listeners.Add(Listener());  // empty: skipped
  listeners.Add(Listener::FromMethod(&counter, &Counter::Note));
  listeners.CallAll(3);
  EXPECT_EQ(g_FunctionCalls, std::vector<int>{3});
  EXPECT_EQ(counter.a_Seen, std::vector<int>{30});
  // Remove finds a record by comparing it with a newly built listener for the same function, so
  // callers need not keep the one they added. It returns false once no record matches.
  EXPECT_TRUE(listeners.Remove(Listener::FromFunction(&NoteCall)));
  EXPECT_FALSE(listeners.Remove(Listener::FromFunction(&NoteCall)));
  listeners.CallAll(4);
  EXPECT_EQ(g_FunctionCalls, std::vector<int>{3});
  EXPECT_EQ(counter.a_Seen, (std::vector<int>{30, 40}));
}

}  // namespace
