// The library's intrusive search tree (`IntrusiveTree`): the nodes belong to
// the caller; the tree only links them. Keys are unsigned 32-bit numbers;
// equal keys are allowed (a new key goes right of an equal one).
//
// With the rebalance flag set, every insertion and removal is followed by a
// rebalance: heights are not stored but computed from the subtrees each
// time, so a rebalance costs time in proportion to the tree's size (the tree
// holds few nodes: one per thread).
//
// Two node kinds exist: a node holding its key, and a node pointing to a
// record whose tenth 32-bit word is the key.
#pragma once

#include <cstring>

#include "platform/sys/types.h"
#include "wisp/container/container_memory.h"

namespace Wisp {

struct IntrusiveTreeNode {
  IntrusiveTreeNode* p_Left = nullptr;
  IntrusiveTreeNode* p_Right = nullptr;
  u32 u32_Key = 0;

  u32 Key() const { return u32_Key; }
};

struct IntrusiveRecordTreeNode {
  IntrusiveRecordTreeNode* p_Left = nullptr;
  IntrusiveRecordTreeNode* p_Right = nullptr;
  const u32* pu32_Record = nullptr;

  u32 Key() const { return pu32_Record[9]; }
};

template <class Node>
class IntrusiveTree {
 public:
  struct Position {
    Node* p_Node;
    Node* p_Parent;
  };

  explicit IntrusiveTree(bool rebalance = true) : mb_Rebalance(rebalance) {}

  // Walks from the root, right when the node's key is not above the new
  // one's, left otherwise, and links the node at the empty child; then
  // rebalances when the flag is set.
  void Insert(Node* node) {
    node->p_Left = node->p_Right = nullptr;
    Node** link = &mp_Root;
    while (*link != nullptr) link = node->Key() >= (*link)->Key() ? &(*link)->p_Right : &(*link)->p_Left;
    *link = node;
    if (mb_Rebalance) Rebalance();
  }

  // The first node found with the key and its parent (null parent for the
  // root); a null node when the key is absent.
  Position Find(u32 key) const {
    Node* parent = nullptr;
    Node* n = mp_Root;
    while (n != nullptr && n->Key() != key) {
      parent = n;
      n = key >= n->Key() ? n->p_Right : n->p_Left;
    }
    return {n, parent};
  }

  // Unlinks the node of the key: a node with two children is replaced by the
  // rightmost node of its left subtree (which takes both children), one with
  // at most one child by that child. Then rebalances when the flag is set and
  // the tree is not empty. The removed node's links are cleared. False (the
  // tree unchanged) when the key is absent.
  bool Remove(u32 key) {
    Position at = Find(key);
    Node* n = at.p_Node;
    if (n == nullptr) return false;
    Node* replacement;
    if (n->p_Left != nullptr && n->p_Right != nullptr) {
      Node** link = &n->p_Left;
      while ((*link)->p_Right != nullptr) link = &(*link)->p_Right;
      replacement = *link;
      *link = replacement->p_Left;  // unlinked from its parent
      replacement->p_Left = n->p_Left;
      replacement->p_Right = n->p_Right;
    } else {
      replacement = n->p_Left != nullptr ? n->p_Left : n->p_Right;
    }
    LinkOf(at.p_Parent, n) = replacement;
    n->p_Left = n->p_Right = nullptr;
    if (mb_Rebalance && mp_Root != nullptr) Rebalance();
    return true;
  }

  // Repeats: find the first node, bottom up with left subtrees before right
  // ones, whose left height minus right height lies outside -1 .. 1, and
  // rotate it (left when right-heavy, right otherwise); until there is none.
  // A node whose heavy child leans the other way gets the double rotation.
  void Rebalance() {
    for (;;) {
      Node* parent = nullptr;
      Node* n = FindUnbalanced(mp_Root, nullptr, &parent);
      if (n == nullptr) return;
      if (Height(n->p_Left) - Height(n->p_Right) < 2) {
        RotateLeft(n, parent);
      } else {
        RotateRight(n, parent);
      }
    }
  }

  // -1 for an empty subtree, else 1 + the larger height of the children.
  static i32 Height(const Node* n) {
    if (n == nullptr) return -1;
    const i32 l = Height(n->p_Left);
    const i32 r = Height(n->p_Right);
    return 1 + (l > r ? l : r);
  }

  Node* Root() const { return mp_Root; }
  bool IsEmpty() const { return mp_Root == nullptr; }
  bool GetRebalance() const { return mb_Rebalance; }
  void SetRebalance(bool rebalance) { mb_Rebalance = rebalance; }

 private:
  Node*& LinkOf(Node* parent, Node* child) {
    if (parent == nullptr) return mp_Root;
    return parent->p_Left == child ? parent->p_Left : parent->p_Right;
  }

  // The first unbalanced node in post-order (its parent through `parent`),
  // or null. The height of the subtree goes to *height when given.
  static Node* FindUnbalanced(Node* n, Node* parentOfN, Node** parent, i32* height = nullptr) {
    if (n == nullptr) {
      if (height != nullptr) *height = -1;
      return nullptr;
    }
    i32 l = 0, r = 0;
    if (Node* found = FindUnbalanced(n->p_Left, n, parent, &l)) return found;
    if (Node* found = FindUnbalanced(n->p_Right, n, parent, &r)) return found;
    if (l - r < -1 || l - r > 1) {
      *parent = parentOfN;
      return n;
    }
    if (height != nullptr) *height = 1 + (l > r ? l : r);
    return nullptr;
  }

  // Left rotation at n (parent p): its right child r takes its place. When
  // r's right subtree is lower than its left one, r is first rotated right,
  // which makes the pair a double rotation.
  void RotateLeft(Node* n, Node* p) {
    Node* r = n->p_Right;
    if (Height(r->p_Right) < Height(r->p_Left)) SingleRight(r, n);
    SingleLeft(n, p);
  }
  void RotateRight(Node* n, Node* p) {
    Node* l = n->p_Left;
    if (Height(l->p_Left) < Height(l->p_Right)) SingleLeft(l, n);
    SingleRight(n, p);
  }
  void SingleLeft(Node* n, Node* p) {
    Node*& link = LinkOf(p, n);
    Node* r = n->p_Right;
    n->p_Right = r->p_Left;
    r->p_Left = n;
    link = r;
  }
  void SingleRight(Node* n, Node* p) {
    Node*& link = LinkOf(p, n);
    Node* l = n->p_Left;
    n->p_Left = l->p_Right;
    l->p_Right = n;
    link = l;
  }

  Node* mp_Root = nullptr;
  bool mb_Rebalance;
};

// Visits the nodes of a tree in ascending key order, keeping the ancestors
// still to visit on a stack: 32 entries in the iterator, more taken from the
// default heap when a tree is deeper (which it can be without rebalancing).
template <class Node>
class IntrusiveTreeIterator {
 public:
  explicit IntrusiveTreeIterator(const IntrusiveTree<Node>& tree) : mp_Tree(&tree) {}
  IntrusiveTreeIterator(const IntrusiveTreeIterator&) = delete;
  IntrusiveTreeIterator& operator=(const IntrusiveTreeIterator&) = delete;
  ~IntrusiveTreeIterator() {
    if (mpp_Stack != ma_Inline) container_detail::FreeBlock(mpp_Stack);
  }

  // Pushes the root and every left child down to the leftmost node; the
  // first node, or null for an empty tree.
  Node* Begin() {
    mi32_Depth = 0;
    mb_Failed = false;
    PushLeft(mp_Tree->Root());
    return Next();
  }
  // The following node in key order, or null at the end (also when the
  // stack could not grow: the current error is then OutOfMemory).
  Node* Next() {
    if (mi32_Depth == 0 || mb_Failed) return mp_Current = nullptr;
    mp_Current = mpp_Stack[--mi32_Depth];
    PushLeft(mp_Current->p_Right);
    return mp_Current;
  }
  Node* Current() const { return mp_Current; }

 private:
  static constexpr i32 kInlineDepth = 32;

  void PushLeft(Node* n) {
    for (; n != nullptr; n = n->p_Left) {
      if (mi32_Depth == mi32_Capacity && !GrowStack()) {
        mb_Failed = true;
        return;
      }
      mpp_Stack[mi32_Depth++] = n;
    }
  }
  bool GrowStack() {
    const i32 capacity = mi32_Capacity * 2;
    Node** stack = container_detail::AllocateElements<Node*>(static_cast<std::size_t>(capacity), nullptr,
                                                             "Wisp::IntrusiveTreeIterator");
    if (stack == nullptr) return false;
    std::memcpy(static_cast<void*>(stack), static_cast<const void*>(mpp_Stack), sizeof(Node*) * mi32_Depth);
    if (mpp_Stack != ma_Inline) container_detail::FreeBlock(mpp_Stack);
    mpp_Stack = stack;
    mi32_Capacity = capacity;
    return true;
  }

  const IntrusiveTree<Node>* mp_Tree;
  Node* mp_Current = nullptr;
  Node* ma_Inline[kInlineDepth];
  Node** mpp_Stack = ma_Inline;
  i32 mi32_Capacity = kInlineDepth;
  i32 mi32_Depth = 0;
  bool mb_Failed = false;
};

}  // namespace Wisp
