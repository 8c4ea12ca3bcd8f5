/*
 * Builds a tree from lists whose items carry node pointers, with a reference count deciding when a
 * node dies. A new node starts with the one reference its first list holds; AddChildNode adds
 * another, and b_RemoveChildNode takes the item out before dropping one. ReleaseSubtrees does the
 * deep work for both a node's children and the tree's roots, while Release on its own stops at the
 * node.
 */
#include "base/containers/too_tree.h"

#include <new>

using Node = TOOtree::Node;

namespace {

// The node an item of a child or root list carries; null for no item.
Node* po_NodeOf(const TOOslist::Item* item) {
  return item != nullptr ? static_cast<Node*>(item->p_GetData()) : nullptr;
}

}  // namespace

void Node::Release(Node* node) {
  if (--node->mi32_RefCount > 0) return;
  node->mo_Children.RemoveList();
  delete node;
}

Node* Node::po_AddChild(void* data) {
  Node* child = new (std::nothrow) Node(data, this);
  if (child == nullptr) return nullptr;
  if (mo_Children.po_AddTail(child) == nullptr) {
    delete child;
    return nullptr;
  }
  return child;
}

void Node::AddChildNode(Node* child) {
  // The reference is taken only once the item exists, so a failed append leaves the count matching
  // the links.
  if (mo_Children.po_AddTail(child) != nullptr) child->IncrementRefCount();
}

u32 Node::b_DetachChildNode(Node* child) {
  TOOslist::Item* item = mo_Children.po_Find(child);
  if (item == nullptr) return 0;
  mo_Children.p_RemoveItem(item);
  return 1;
}

u32 Node::b_RemoveChildNode(Node* child) {
  if (!b_DetachChildNode(child)) return 0;
  Release(child);
  return 1;
}

void Node::CutAndPaste(Node* child, Node* newParent) {
  b_DetachChildNode(child);
  newParent->mo_Children.po_AddTail(child);
}

void Node::ReleaseSubtrees(TOOslist& nodes) {
  for (TOOslist::Item* i = nodes.po_GetHead(); i != nullptr; i = i->po_GetNext()) {
    Node* node = static_cast<Node*>(i->p_GetData());
    // The subtree is emptied even when node stays alive through another reference; this must come
    // first, as Release may delete node.
    node->RemoveChildren();
    Release(node);
  }
  nodes.RemoveList();
}

void Node::RemoveChildren() { ReleaseSubtrees(mo_Children); }

void Node::Destroy() { Release(this); }

Node* Node::Iterator::po_GetFirstChild() {
  mpo_Current = mpo_Node->mo_Children.po_GetHead();
  return po_NodeOf(mpo_Current);
}

Node* Node::Iterator::po_GetNextChild() {
  if (mpo_Current != nullptr) mpo_Current = mpo_Current->po_GetNext();
  return po_NodeOf(mpo_Current);
}

Node* Node::Iterator::po_GetChildAt(u32 index) {
  mpo_Current = mpo_Node->mo_Children.po_GetAt(index);
  return po_NodeOf(mpo_Current);
}

Node* TOOtree::po_AddRoot(void* data) { return po_InsertRootAt(data, mo_Roots.u32_GetCount()); }

Node* TOOtree::po_InsertRootAt(void* data, u32 index) {
  Node* root = new (std::nothrow) Node(data, nullptr);
  if (root == nullptr) return nullptr;
  // An index at or past the end makes po_GetAt return null, which po_InsertBefore takes as the
  // tail.
  if (mo_Roots.po_InsertBefore(mo_Roots.po_GetAt(index), root) == nullptr) {
    delete root;
    return nullptr;
  }
  return root;
}

Node* TOOtree::po_GetRoot(u32 index) const { return po_NodeOf(mo_Roots.po_GetAt(index)); }

void TOOtree::Clear() { Node::ReleaseSubtrees(mo_Roots); }
