/*
 * Builds trees of reference-counted nodes, where child and root links are list items carrying the
 * node pointer. Attaching an existing node takes a reference, Release drops one and deletes the
 * node when none is left, and detaching only unlinks. Whole branches are taken down from the
 * leaves upwards by RemoveChildren.
 */
#include "base/too_tree.h"

#include <new>

using Node = TOOtree::Node;

// Only the links to the children are dropped here, not their references; call RemoveChildren first
// to release those as well.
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
  if (mo_Children.po_AddTail(child) != nullptr) child->IncrementRefCount();
}

// The count is left alone, so the reference behind the link passes to the caller.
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

// No count changes: the reference behind the old link carries over to the new one.
void Node::CutAndPaste(Node* child, Node* newParent) {
  b_DetachChildNode(child);
  newParent->mo_Children.po_AddTail(child);
}

void Node::RemoveChildren() {
  for (TOOslist::Item* i = mo_Children.po_GetHead(); i != nullptr; i = i->po_GetNext()) {
    Node* child = static_cast<Node*>(i->p_GetData());
    // A child kept alive by another reference still loses its own children here.
    child->RemoveChildren();
    Release(child);
  }
  // The items go only after the walk, which needs their next links.
  mo_Children.RemoveList();
}

void Node::Destroy() { Release(this); }

Node* Node::Iterator::po_GetFirstChild() {
  mpo_Current = mpo_Node->mo_Children.po_GetHead();
  return mpo_Current != nullptr ? static_cast<Node*>(mpo_Current->p_GetData()) : nullptr;
}

Node* Node::Iterator::po_GetNextChild() {
  // Once past the end, the iterator stays there until po_GetFirstChild or po_GetChildAt
  // repositions it.
  if (mpo_Current != nullptr) mpo_Current = mpo_Current->po_GetNext();
  return mpo_Current != nullptr ? static_cast<Node*>(mpo_Current->p_GetData()) : nullptr;
}

Node* Node::Iterator::po_GetChildAt(u32 index) {
  mpo_Current = mpo_Node->mo_Children.po_GetAt(index);
  return mpo_Current != nullptr ? static_cast<Node*>(mpo_Current->p_GetData()) : nullptr;
}

Node* TOOtree::po_AddRoot(void* data) { return po_InsertRootAt(data, mo_Roots.u32_GetCount()); }

Node* TOOtree::po_InsertRootAt(void* data, u32 index) {
  Node* root = new (std::nothrow) Node(data, nullptr);
  if (root == nullptr) return nullptr;
  if (mo_Roots.po_InsertBefore(mo_Roots.po_GetAt(index), root) == nullptr) {
    delete root;
    return nullptr;
  }
  return root;
}

Node* TOOtree::po_GetRoot(u32 index) const {
  TOOslist::Item* item = mo_Roots.po_GetAt(index);
  return item != nullptr ? static_cast<Node*>(item->p_GetData()) : nullptr;
}

void TOOtree::Clear() {
  for (TOOslist::Item* i = mo_Roots.po_GetHead(); i != nullptr; i = i->po_GetNext()) {
    Node* root = static_cast<Node*>(i->p_GetData());
    root->RemoveChildren();
    Node::Release(root);
  }
  mo_Roots.RemoveList();
}
