/*
 * Checks a doubly linked list of untyped data pointers and a tree whose nodes are reference
 * counted and may hang under several parents. List results are read through Walk, which compares
 * both link directions and the count. In the tree, adding a node under a parent takes a reference
 * and removing it there gives one back, with the node deleted at the last one. Detaching and
 * Destroy split that removal into two steps, so the caller owns the node in between.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/containers/too_slist.h"
#include "base/containers/too_tree.h"

namespace {

// Neither container may free what its items point to, since these are addresses inside a static
// array.
int d[10];  // data pointers &d[i] stand for the values i

// The list's data as indices into d, walked forward; the backward walk and
// the count must agree with it.
std::vector<int> Walk(const TOOslist& l) {
  std::vector<int> fwd, bwd;
  for (TOOslist::Item* i = l.po_GetHead(); i != nullptr; i = i->po_GetNext())
    fwd.push_back(static_cast<int*>(i->p_GetData()) - d);
  // Inserting at the front turns the backward walk into forward order, so a wrong previous link
  // shows up as a difference between the two vectors.
  for (TOOslist::Item* i = l.po_GetTail(); i != nullptr; i = i->po_GetPrev())
    bwd.insert(bwd.begin(), static_cast<int*>(i->p_GetData()) - d);
  EXPECT_EQ(fwd, bwd);
  EXPECT_EQ(fwd.size(), l.u32_GetCount());
  return fwd;
}

TEST(TooSlist, InsertionsAtBothEnds) {
  TOOslist l;
  l.po_AddTail(&d[1]);
  l.po_AddTail(&d[2]);
  l.po_InsertAfter(nullptr, &d[0]);  // null item: at the head
  EXPECT_EQ(Walk(l), (std::vector<int>{0, 1, 2}));
  l.po_InsertBefore(nullptr, &d[3]);  // null item: at the tail
  l.po_InsertAfter(l.po_GetTail(), &d[4]);
  l.po_InsertBefore(l.po_GetHead(), &d[5]);
  // The list is 5, 0, 1, 2, 3, 4 at this point, so index 2 is the item with value 1. The next two
  // calls put 6 behind it and 7 before it.
  TOOslist::Item* one = l.po_GetAt(2);
  l.po_InsertAfter(one, &d[6]);
  l.po_InsertBefore(one, &d[7]);
  l.po_AddHead(&d[8]);
  EXPECT_EQ(Walk(l), (std::vector<int>{8, 5, 0, 7, 1, 6, 2, 3, 4}));
}

TEST(TooSlist, GetAtFromEitherEnd) {
  TOOslist l;
  for (int i = 0; i < 7; ++i) l.po_AddTail(&d[i]);
  for (u32 i = 0; i < 7; ++i) EXPECT_EQ(l.po_GetAt(i)->p_GetData(), &d[i]) << i;
  EXPECT_EQ(l.po_GetAt(6), l.po_GetTail());
  EXPECT_EQ(l.po_GetAt(7), nullptr);
  // The largest index must also give null, which would fail if arithmetic on it wrapped round to a
  // valid position.
  EXPECT_EQ(l.po_GetAt(0xFFFFFFFFu), nullptr);
}

TEST(TooSlist, Removal) {
  TOOslist l;
  TOOslist::Item* only = l.po_AddTail(&d[1]);
  EXPECT_EQ(l.p_RemoveItem(only), &d[1]);
  EXPECT_EQ(l.po_GetHead(), nullptr);
  EXPECT_EQ(l.po_GetTail(), nullptr);
  EXPECT_EQ(l.u32_GetCount(), 0u);
  EXPECT_EQ(l.p_RemoveItem(nullptr), nullptr);
  for (int i = 0; i < 5; ++i) l.po_AddTail(&d[i]);
  l.p_RemoveItem(l.po_GetHead());
  l.p_RemoveItem(l.po_GetTail());
  // With the head 0 and the tail 4 gone, 1, 2, 3 remain, so index 1 removes the middle value 2.
  l.p_RemoveItem(l.po_GetAt(1));
  EXPECT_EQ(Walk(l), (std::vector<int>{1, 3}));
  l.RemoveList();
  EXPECT_EQ(Walk(l), std::vector<int>{});
  l.po_AddHead(&d[9]);  // usable again
  EXPECT_EQ(Walk(l), std::vector<int>{9});
}

TEST(TooSlist, ItemLinkSettersKeepPairsConsistent) {
  TOOslist::Item a, b, c;
  a.SetNext(&b);
  EXPECT_EQ(b.po_GetPrev(), &a);
  c.SetPrev(&b);
  EXPECT_EQ(b.po_GetNext(), &c);
  // Passing null clears b's side alone. Code that cuts a chain this way has to reset the other
  // item's back link itself.
  b.SetNext(nullptr);
  EXPECT_EQ(b.po_GetNext(), nullptr);
  EXPECT_EQ(c.po_GetPrev(), &b);  // only the pair being linked is touched
}

// ---------------------------------------------------------------------------
// TOOtree. Nodes that are deleted too early or never show up under the
// address and leak checkers the tests run with.

using Node = TOOtree::Node;

TEST(TooTree, NodeUnderTwoParentsLivesUntilTheLastRemoval) {
  TOOtree t;
  Node* p1 = t.po_AddRoot(&d[1]);
  Node* p2 = t.po_AddRoot(&d[2]);
  Node* shared = p1->po_AddChild(&d[3]);
  p2->AddChildNode(shared);
  EXPECT_EQ(shared->i32_GetRefCount(), 2);
  EXPECT_EQ(shared->po_GetParent(), p1);  // unchanged by AddChildNode
  EXPECT_EQ(p1->b_RemoveChildNode(shared), 1u);
  // The second attempt finds no such child and must not drop another reference, or the node would
  // be deleted while p2 still holds it.
  EXPECT_EQ(p1->b_RemoveChildNode(shared), 0u);
  EXPECT_EQ(shared->i32_GetRefCount(), 1);
  EXPECT_EQ(p2->u32_GetChildrenCount(), 1u);
  EXPECT_EQ(shared->p_GetData(), &d[3]);
  EXPECT_EQ(p2->b_RemoveChildNode(shared), 1u);  // deleted here
  EXPECT_EQ(p2->u32_GetChildrenCount(), 0u);
}

TEST(TooTree, ClearWalksSharedSubtreesOnce) {
  TOOtree t;
  Node* a = t.po_AddRoot(&d[0]);
  Node* b = a->po_AddChild(&d[1]);
  Node* c = b->po_AddChild(&d[2]);
  c->po_AddChild(&d[3]);
  a->AddChildNode(c);  // c under a and b
  Node* e = t.po_AddRoot(&d[4]);
  e->AddChildNode(b);  // b under a and e
  e->po_AddChild(&d[5]);
  EXPECT_EQ(t.u32_GetRootCount(), 2u);
  // c can be reached as a-c, a-b-c and e-b-c, yet each of the six nodes has to be released exactly
  // once.
  t.Clear();
  EXPECT_EQ(t.u32_GetRootCount(), 0u);
}

TEST(TooTree, RootsAndIterator) {
  TOOtree t;
  t.po_AddRoot(&d[0]);
  t.po_AddRoot(&d[2]);
  t.po_InsertRootAt(&d[1], 1);
  t.po_InsertRootAt(&d[3], 9);  // no root there: appended
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(t.po_GetRoot(i)->p_GetData(), &d[i]);
  EXPECT_EQ(t.po_GetRoot(4), nullptr);

  Node* r = t.po_GetRoot(0);
  for (int i = 5; i < 8; ++i) r->po_AddChild(&d[i]);
  Node::Iterator it(r);
  std::vector<void*> seen;
  for (Node* n = it.po_GetFirstChild(); n != nullptr; n = it.po_GetNextChild()) seen.push_back(n->p_GetData());
  EXPECT_EQ(seen, (std::vector<void*>{&d[5], &d[6], &d[7]}));
  EXPECT_EQ(it.po_GetNextChild(), nullptr);
  // Access by index also moves the iterator: after index 1, the next child is the one at index 2.
  EXPECT_EQ(it.po_GetChildAt(1)->p_GetData(), &d[6]);
  EXPECT_EQ(it.po_GetNextChild()->p_GetData(), &d[7]);
  EXPECT_EQ(it.po_GetChildAt(3), nullptr);
  Node::Iterator none(t.po_GetRoot(1));
  EXPECT_EQ(none.po_GetFirstChild(), nullptr);
}

TEST(TooTree, DetachCutAndPasteKeepReferences) {
  TOOtree t;
  Node* a = t.po_AddRoot(&d[0]);
  Node* b = t.po_AddRoot(&d[1]);
  Node* x = a->po_AddChild(&d[2]);
  Node* y = a->po_AddChild(&d[3]);
  a->CutAndPaste(x, b);
  EXPECT_EQ(a->u32_GetChildrenCount(), 1u);
  EXPECT_EQ(b->u32_GetChildrenCount(), 1u);
  // Moving a node leaves its parent pointer as it was, so po_GetParent does not tell which node
  // currently holds it.
  EXPECT_EQ(x->po_GetParent(), a);
  EXPECT_EQ(x->i32_GetRefCount(), 1);
  // Unlike b_RemoveChildNode, detaching keeps the count at 1, so y survives without a parent until
  // Destroy gives up that reference.
  EXPECT_EQ(a->b_DetachChildNode(y), 1u);
  EXPECT_EQ(a->b_DetachChildNode(y), 0u);
  EXPECT_EQ(y->i32_GetRefCount(), 1);
  y->Destroy();  // detached nodes are the caller's to release
}

TEST(TooTree, RemovingTheLastReferenceSparesGrandchildren) {
  TOOtree t;
  Node* a = t.po_AddRoot(&d[0]);
  Node* keeper = t.po_AddRoot(&d[1]);
  Node* child = a->po_AddChild(&d[2]);
  Node* grandchild = child->po_AddChild(&d[3]);
  keeper->AddChildNode(grandchild);
  EXPECT_EQ(a->b_RemoveChildNode(child), 1u);  // child deleted, its child item only
  // Deleting child does not release the reference it held on grandchild. The count stays at 2, one
  // for child and one for keeper, until the explicit Destroy brings it to 1.
  EXPECT_EQ(grandchild->i32_GetRefCount(), 2);
  EXPECT_EQ(keeper->u32_GetChildrenCount(), 1u);
  grandchild->Destroy();  // the reference child held
  EXPECT_EQ(grandchild->i32_GetRefCount(), 1);
  a->RemoveChildren();
  EXPECT_EQ(a->u32_GetChildrenCount(), 0u);
}

}  // namespace
