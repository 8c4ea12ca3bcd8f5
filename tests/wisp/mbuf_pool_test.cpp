// Buffer nodes and their pool (growth, chains, reads and skips) and the
// locked list that owns its elements.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "container_test_support.h"
#include "wisp/container/locked_list.h"
#include "wisp/container/mbuf_pool.h"

namespace {

using wisp_test::DefaultHeapTest;
using wisp_test::TagRecorder;

class WispMBufPool : public DefaultHeapTest {};

// Chains nodes over pieces of one text, in order.
struct Chain {
  explicit Chain(const std::vector<std::string>& pieces) : a_Texts(pieces), a_Nodes(pieces.size()) {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      a_Nodes[i] = Wisp::MBuf{static_cast<u32>(a_Texts[i].size()), nullptr, nullptr,
                              reinterpret_cast<u8*>(a_Texts[i].data()), nullptr};
      if (i != 0) a_Nodes[i - 1].p_Next = &a_Nodes[i];
    }
  }
  Wisp::MBuf* First() { return &a_Nodes[0]; }
  std::vector<std::string> a_Texts;
  std::vector<Wisp::MBuf> a_Nodes;
};

TEST_F(WispMBufPool, GrowPopAndPopChain) {
  TagRecorder recorder;
  Wisp::MBufPool pool(nullptr, 2);
  EXPECT_TRUE(recorder.Saw("Wisp::MBufPool"));
  EXPECT_EQ(pool.GetTotalCount(), 2u);
  // Fewer nodes than asked: nothing is taken.
  EXPECT_EQ(pool.PopChain(3), nullptr);
  EXPECT_EQ(pool.CountFree(), 2u);

  ASSERT_TRUE(pool.Grow(16));
  EXPECT_EQ(pool.GetTotalCount(), 18u);
  EXPECT_EQ(pool.CountFree(), 18u);

  Wisp::MBuf* chain = pool.PopChain(3);
  ASSERT_NE(chain, nullptr);
  Wisp::MBuf* last = chain->p_Next->p_Next;
  EXPECT_EQ(last->p_Next, nullptr);
  EXPECT_EQ(chain->p_Pool, &pool);
  EXPECT_EQ(pool.CountFree(), 15u);

  Wisp::MBuf* one = pool.Pop();
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->p_Next, nullptr);
  pool.PushChain(chain, last);
  EXPECT_EQ(pool.CountFree(), 17u);
  EXPECT_EQ(pool.Pop(), chain);  // pushed in front

  // Release returns nodes to their pool and drops their source's reference.
  struct Source : Wisp::RefCounted {};
  Source* source = Wisp::NewObject<Source>(nullptr, "test");
  source->AddRef();
  one->p_Source = source;
  one->u32_Length = 4;
  chain->p_Next = one;
  Wisp::ReleaseChain(chain);
  EXPECT_EQ(source->GetRefCount(), 1);
  EXPECT_EQ(pool.CountFree(), 18u);
  source->Release();

  Wisp::MBufPool empty;
  EXPECT_EQ(empty.Pop(), nullptr);
  EXPECT_EQ(empty.PopChain(1), nullptr);
}

TEST_F(WispMBufPool, ReadChainConsumesFromTheFront) {
  Chain chain({"abc", "", "defg", "h"});
  char out[16] = {};
  EXPECT_EQ(Wisp::ReadChain(chain.First(), out, 5), 5u);
  EXPECT_EQ(std::string(out, 5), "abcde");
  EXPECT_EQ(chain.a_Nodes[0].u32_Length, 0u);
  EXPECT_EQ(chain.a_Nodes[2].u32_Length, 2u);
  EXPECT_EQ(*chain.a_Nodes[2].pu8_Data, 'f');
  EXPECT_EQ(Wisp::ReadChain(chain.First(), out, 16), 3u);  // the chain ends first
  EXPECT_EQ(std::string(out, 3), "fgh");
  EXPECT_EQ(Wisp::ReadChain(nullptr, out, 16), 0u);
}

TEST_F(WispMBufPool, SkipChainCases) {
  struct Row {
    u32 u32_Count;
    int i_Result;  // index of the node returned, -1 for null
    const char* p_Rest;  // what that node still holds
  };
  const Row rows[] = {
      {0, 0, "abc"}, {2, 0, "c"}, {3, 2, "defg"},  // the empty node is passed as used up
      {5, 2, "fg"},  {7, 3, "h"}, {8, -1, ""},     // exactly the total length
      {20, -1, ""},
  };
  for (const Row& r : rows) {
    Chain chain({"abc", "", "defg", "h"});
    Wisp::MBuf* node = Wisp::SkipChain(chain.First(), r.u32_Count);
    if (r.i_Result < 0) {
      EXPECT_EQ(node, nullptr) << r.u32_Count;
      continue;
    }
    ASSERT_EQ(node, &chain.a_Nodes[static_cast<std::size_t>(r.i_Result)]) << r.u32_Count;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(node->pu8_Data), node->u32_Length), r.p_Rest);
    // The last used-up node is cut from the rest.
    if (r.i_Result > 0) {
      EXPECT_EQ(chain.a_Nodes[static_cast<std::size_t>(r.i_Result) - 1].p_Next, nullptr) << r.u32_Count;
      EXPECT_EQ(chain.a_Nodes[0].u32_Length, 0u);
    }
  }
  EXPECT_EQ(Wisp::SkipChain(nullptr, 1), nullptr);
}

class WispLockedList : public DefaultHeapTest {};

TEST_F(WispLockedList, ElementsAreFreedFromTheirStoredStart) {
  TagRecorder recorder;
  std::vector<void*> elements;
  {
    Wisp::LockedList list;
    for (int i = 0; i < 3; ++i) {
      void* e = Wisp::AllocateListElement(24, nullptr, "element");
      ASSERT_NE(e, nullptr);
      ASSERT_TRUE(list.PushBack(e));
      elements.push_back(e);
    }
    void* front = Wisp::AllocateListElement(8, nullptr, "element");
    ASSERT_TRUE(list.PushFront(front));
    EXPECT_EQ(list.Count(), 4u);
    EXPECT_EQ(list.PopFront(), front);
    Wisp::FreeListElement(front);
    EXPECT_TRUE(list.Remove(elements[1]));
    EXPECT_FALSE(list.Remove(elements[1]));
    Wisp::FreeListElement(elements[1]);
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_TRUE(recorder.Saw("Wisp::WispListItem"));
    recorder.Clear();
  }
  // The two remaining elements and their nodes: each element freed from the
  // block start before it, never from the element pointer.
  ASSERT_EQ(recorder.a_Freed.size(), 4u);
  for (void* freed : recorder.a_Freed) {
    EXPECT_NE(freed, elements[0]);
    EXPECT_NE(freed, elements[2]);
  }
  EXPECT_EQ(recorder.a_Freed[0], static_cast<char*>(elements[0]) - 8);
  EXPECT_EQ(recorder.a_Freed[2], static_cast<char*>(elements[2]) - 8);
}

}  // namespace

namespace {

class WispMBufPoolThreads : public DefaultHeapTest {};

// Four threads take chains and single nodes and give them back while a
// fifth grows the pool: no node is lost or handed out twice.
TEST_F(WispMBufPoolThreads, ChainsMoveBetweenThreadsWithoutLoss) {
  Wisp::MBufPool pool(nullptr, 64);
  std::atomic<u32> failures{0};
  auto worker = [&pool, &failures](u32 seed) {
    for (u32 round = 0; round < 2000; ++round) {
      const u32 n = 1 + (seed + round) % 4;
      Wisp::MBuf* chain = pool.PopChain(n);
      if (chain == nullptr) continue;
      Wisp::MBuf* last = chain;
      u32 length = 1;
      for (; last->p_Next != nullptr; last = last->p_Next) ++length;
      if (length != n || chain->u32_Length != 0) failures.fetch_add(1);
      pool.PushChain(chain, last);
      if (Wisp::MBuf* one = pool.Pop()) Wisp::ReleaseChain(one);
    }
  };
  std::vector<std::thread> threads;
  for (u32 t = 0; t < 4; ++t) threads.emplace_back(worker, t);
  threads.emplace_back([&pool] {
    for (int i = 0; i < 8; ++i) pool.Grow(8);
  });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0u);
  EXPECT_EQ(pool.GetTotalCount(), 128u);
  EXPECT_EQ(pool.CountFree(), 128u);
}

}  // namespace
