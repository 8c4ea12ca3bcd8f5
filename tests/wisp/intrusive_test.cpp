// The intrusive tree (insertion, removal, rebalancing, iteration at any
// depth) and the intrusive lists.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "container_test_support.h"
#include "wisp/container/intrusive_list.h"
#include "wisp/container/intrusive_tree.h"

namespace {

using Node = Wisp::IntrusiveTreeNode;
using Tree = Wisp::IntrusiveTree<Node>;

// Walks with the iterator alone, so an empty tree gives an empty vector and a repeated key appears
// once for each node that holds it.
std::vector<u32> InOrder(const Tree& tree) {
  std::vector<u32> keys;
  Wisp::IntrusiveTreeIterator<Node> it(tree);
  for (Node* n = it.Begin(); n != nullptr; n = it.Next()) keys.push_back(n->u32_Key);
  return keys;
}

// True when every node's subtrees differ in height by at most one.
bool Balanced(const Node* n) {
  // An empty subtree counts as balanced, which ends the recursion.
  if (n == nullptr) return true;
  const i32 d = Tree::Height(n->p_Left) - Tree::Height(n->p_Right);
  return d >= -1 && d <= 1 && Balanced(n->p_Left) && Balanced(n->p_Right);
}

// Inserting 3 below 2 leaves node 1 leaning right by two levels, so one rotation lifts 2 to the
// root with 1 and 3 as its children.
TEST(WispIntrusiveTree, ThreeAscendingKeysLeaveTheMiddleAtTheRoot) {
  Node nodes[3];
  Tree tree;
  for (u32 i = 0; i < 3; ++i) {
    nodes[i].u32_Key = i + 1;
    tree.Insert(&nodes[i]);
  }
  ASSERT_EQ(tree.Root(), &nodes[1]);
  EXPECT_EQ(nodes[1].p_Left, &nodes[0]);
  EXPECT_EQ(nodes[1].p_Right, &nodes[2]);

  // Without rebalancing they form a chain.
  Node chain[3];
  // False turns off rebalancing on insertion, so 1, 2, 3 stay a chain to the right until
  // Rebalance() is called.
  Tree plain(false);
  for (u32 i = 0; i < 3; ++i) {
    chain[i].u32_Key = i + 1;
    plain.Insert(&chain[i]);
  }
  EXPECT_EQ(plain.Root(), &chain[0]);
  // Height counts links, not nodes: three chained nodes have height 2.
  EXPECT_EQ(Tree::Height(plain.Root()), 2);
  plain.Rebalance();
  EXPECT_EQ(plain.Root(), &chain[1]);
}

TEST(WispIntrusiveTree, FindAndRemove) {
  std::vector<Node> nodes(7);
  Tree tree;
  // Given level by level, these keys build a full tree without any rotation: 40 over 20 and 60,
  // then 10, 30, 50, 70. That is what lets the checks below name exact nodes.
  const u32 keys[] = {40, 20, 60, 10, 30, 50, 70};
  for (std::size_t i = 0; i < 7; ++i) {
    nodes[i].u32_Key = keys[i];
    tree.Insert(&nodes[i]);
  }
  const Tree::Position p = tree.Find(30);
  EXPECT_EQ(p.p_Node, &nodes[4]);
  EXPECT_EQ(p.p_Parent, &nodes[1]);
  // The root is found with a null parent.
  EXPECT_EQ(tree.Find(40).p_Parent, nullptr);
  EXPECT_EQ(tree.Find(35).p_Node, nullptr);

  // An absent key changes nothing.
  EXPECT_FALSE(tree.Remove(35));
  EXPECT_EQ(tree.Root(), &nodes[0]);
  EXPECT_EQ(InOrder(tree), (std::vector<u32>{10, 20, 30, 40, 50, 60, 70}));

  // Two children: the rightmost node of the left subtree takes the place.
  EXPECT_TRUE(tree.Remove(40));
  EXPECT_EQ(tree.Root(), &nodes[4]);  // 30
  // The removed node's own links are cleared, while 20 loses its right child because 30 moved up
  // to the root.
  EXPECT_EQ(nodes[0].p_Left, nullptr);
  EXPECT_EQ(nodes[0].p_Right, nullptr);
  EXPECT_EQ(nodes[1].p_Right, nullptr);
  EXPECT_EQ(InOrder(tree), (std::vector<u32>{10, 20, 30, 50, 60, 70}));
  // 20 has only 10 below it now, so 10 moves up under the new root 30.
  EXPECT_TRUE(tree.Remove(20));  // one child
  EXPECT_EQ(InOrder(tree), (std::vector<u32>{10, 30, 50, 60, 70}));
  EXPECT_TRUE(Balanced(tree.Root()));
}

// A right-heavy node whose right child leans left needs the double
// rotation: inserting 16 below builds it.
TEST(WispIntrusiveTree, DoubleRotationBalancesInOnePass) {
  // Before 16 arrives, 10 has 5 on its left and 20 on its right, and 20 holds 15 (over 13 and 17)
  // and 25. Adding 16 under 17 makes the right side of 10 two levels deeper than the left.
  // Rotating 20 up alone would leave its left side too deep, so 15 has to rise twice and become
  // the root, with 10 and 20 below it.
  const u32 keys[] = {10, 5, 20, 3, 15, 25, 13, 17, 27, 16};
  std::vector<Node> nodes(std::size(keys));
  Tree tree;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    nodes[i].u32_Key = keys[i];
    tree.Insert(&nodes[i]);
    ASSERT_TRUE(Balanced(tree.Root())) << "after " << keys[i];
  }
  std::vector<u32> sorted(std::begin(keys), std::end(keys));
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(InOrder(tree), sorted);
  EXPECT_EQ(tree.Root()->u32_Key, 15u);
}

// Each step picks a node and toggles it: an unlinked one gets a new key and goes in, a linked one
// has its key removed. The multiset mirrors the keys, and the fixed seed makes every run repeat
// the same steps.
TEST(WispIntrusiveTree, RandomOperationsStayBalancedAndOrdered) {
  std::mt19937 rng(99);
  std::vector<Node> nodes(300);
  std::vector<bool> linked(nodes.size(), false);
  std::multiset<u32> model;
  Tree tree;
  for (int step = 0; step < 3000; ++step) {
    const std::size_t i = rng() % nodes.size();
    if (!linked[i]) {
      // A key changes only while its node is unlinked; changing it inside the tree would break the
      // order.
      nodes[i].u32_Key = rng() % 100;  // repeated keys too
      tree.Insert(&nodes[i]);
      linked[i] = true;
      model.insert(nodes[i].u32_Key);
    } else {
      // Removes the first node found with the key: any node of that key.
      const u32 key = nodes[i].u32_Key;
      // Looked up before the removal, because Remove() reports only success and, with repeated
      // keys, the node taken out need not be nodes[i].
      Node* removed = tree.Find(key).p_Node;
      ASSERT_NE(removed, nullptr);
      ASSERT_TRUE(tree.Remove(key));
      linked[static_cast<std::size_t>(removed - nodes.data())] = false;
      // Erasing by iterator drops one copy; erasing by value would drop every equal key from the
      // model.
      model.erase(model.find(key));
    }
    ASSERT_TRUE(Balanced(tree.Root()));
  }
  EXPECT_EQ(InOrder(tree), std::vector<u32>(model.begin(), model.end()));
}

TEST(WispIntrusiveTree, RecordNodesReadTheTenthWord) {
  u32 records[3][10] = {};
  Wisp::IntrusiveRecordTreeNode nodes[3];
  Wisp::IntrusiveTree<Wisp::IntrusiveRecordTreeNode> tree;
  for (u32 i = 0; i < 3; ++i) {
    // The key is read from index 9 of the record: 300, 200, 100. The descending order forces a
    // rotation that puts 200 at the root.
    records[i][9] = 300 - i * 100;
    nodes[i].pu32_Record = records[i];
    tree.Insert(&nodes[i]);
  }
  EXPECT_EQ(tree.Find(200).p_Node, &nodes[1]);
  EXPECT_EQ(tree.Root(), &nodes[1]);
}

class WispIntrusiveTreeIterator : public wisp_test::DefaultHeapTest {};

// Without rebalancing, descending keys make a chain of left children deeper
// than the iterator's own 32 entries: its stack grows.
TEST_F(WispIntrusiveTreeIterator, DeepTreesAreIteratedWhole) {
  std::vector<Node> nodes(200);
  Tree tree(false);
  for (u32 i = 0; i < nodes.size(); ++i) {
    nodes[i].u32_Key = 1000 - i;
    tree.Insert(&nodes[i]);
  }
  // 200 nodes in one chain have 199 links between them.
  EXPECT_EQ(Tree::Height(tree.Root()), 199);
  const std::vector<u32> keys = InOrder(tree);
  ASSERT_EQ(keys.size(), 200u);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  // The last key inserted is the smallest: 1000 - 199 = 801.
  EXPECT_EQ(keys.front(), 801u);

  Tree empty;
  Wisp::IntrusiveTreeIterator<Node> it(empty);
  EXPECT_EQ(it.Begin(), nullptr);
  EXPECT_EQ(it.Next(), nullptr);
}

// The list, the queue and the free list all link through this one p_Next, so linking an item into
// one of them overwrites its place in another. Only the doubly linked list uses p_Previous.
struct Item {
  int id = 0;
  Item* p_Previous = nullptr;
  Item* p_Next = nullptr;
};

template <class List>
std::vector<int> Ids(const List& list) {
  std::vector<int> ids;
  for (Item* i = list.Head(); i != nullptr; i = i->p_Next) ids.push_back(i->id);
  return ids;
}

TEST(WispIntrusiveLists, DoublyLinkedQueueAndFreeList) {
  Item items[5];
  for (int i = 0; i < 5; ++i) items[i].id = i;

  Wisp::IntrusiveList<Item, &Item::p_Previous, &Item::p_Next> list;
  for (Item& i : items) list.PushBack(&i);
  list.Unlink(&items[2]);  // middle
  list.Unlink(&items[0]);  // head
  list.Unlink(&items[4]);  // tail
  EXPECT_EQ(Ids(list), (std::vector<int>{1, 3}));
  EXPECT_EQ(list.Tail(), &items[3]);
  EXPECT_EQ(items[1].p_Previous, nullptr);
  EXPECT_EQ(list.Count(), 2u);
  // Unlinking clears the links, so the item can go into the queue next.
  EXPECT_EQ(items[2].p_Next, nullptr);

  Wisp::IntrusiveQueue<Item, &Item::p_Next> queue;
  queue.PushBack(&items[2]);
  queue.PushFront(&items[0]);
  queue.PushBack(&items[4]);
  EXPECT_EQ(queue.PopFront(), &items[0]);
  EXPECT_EQ(queue.PopFront(), &items[2]);
  EXPECT_EQ(queue.PopFront(), &items[4]);
  EXPECT_EQ(queue.PopFront(), nullptr);
  EXPECT_TRUE(queue.IsEmpty());
  // Taking the last item must also clear the tail, or the next PushBack would link behind an item
  // that has left.
  EXPECT_EQ(queue.Tail(), nullptr);
  // Removal from the middle, the tail and the head; an absent node stays out.
  for (int i = 0; i < 4; ++i) queue.PushBack(&items[i]);
  EXPECT_TRUE(queue.Remove(&items[1]));
  EXPECT_TRUE(queue.Remove(&items[3]));
  // With no back links, removing the tail makes the item before it the new tail; the PushBack of
  // item 4 below relies on that.
  EXPECT_EQ(queue.Tail(), &items[2]);
  EXPECT_FALSE(queue.Remove(&items[4]));
  EXPECT_TRUE(queue.Remove(&items[0]));
  EXPECT_EQ(queue.Head(), &items[2]);
  queue.PushBack(&items[4]);
  EXPECT_EQ(queue.PopFront(), &items[2]);
  EXPECT_EQ(queue.PopFront(), &items[4]);
  EXPECT_TRUE(queue.IsEmpty());

  Item pool[4];
  Wisp::IntrusiveFreeList<Item, &Item::p_Next> free;
  free.Fill(pool, 3);
  // The second Fill goes in front of the first, so the order becomes 3, 0, 1, 2.
  free.Fill(pool + 3, 1);
  EXPECT_EQ(free.Total(), 4u);
  EXPECT_EQ(free.Pop(), &pool[3]);
  EXPECT_EQ(free.Pop(), &pool[0]);  // array order
  EXPECT_EQ(free.Pop(), &pool[1]);
}

}  // namespace
