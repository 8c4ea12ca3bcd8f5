// TOOtree: a tree of reference-counted nodes carrying untyped data.
//
// The tree is a TOOslist of root nodes; every node keeps its children in a
// TOOslist. A node may hang under several parents (AddChildNode adds a
// reference); it is deleted when its last reference is dropped. Dropping the
// last reference of a node through b_RemoveChildNode or Destroy deletes only
// the node and its child items: the grandchildren keep their references
// (they may be held elsewhere) and are not visited. RemoveChildren and Clear
// walk the whole subtree depth first instead. Nodes come from the C++ heap.
#pragma once

#include "base/containers/too_slist.h"
#include "platform/sys/types.h"

class TOOtree {
 public:
  class Node {
   public:
    // Walks the children of one node.
    class Iterator {
     public:
      explicit Iterator(Node* node) : mpo_Node(node) {}
      Node* po_GetFirstChild();
      Node* po_GetNextChild();
      Node* po_GetChildAt(u32 index);

     private:
      Node* mpo_Node;
      TOOslist::Item* mpo_Current = nullptr;
    };

    explicit Node(void* data, Node* parent) : mp_Data(data), mpo_Parent(parent) {}
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // A new node (one reference, parent = this node) appended to the
    // children; null when it cannot be allocated.
    Node* po_AddChild(void* data);
    // Adds one reference to child and appends it (its parent is unchanged).
    void AddChildNode(Node* child);
    // Removes child's item without touching its references; 1 when found.
    u32 b_DetachChildNode(Node* child);
    // Removes child's item and drops one of its references; 1 when found.
    u32 b_RemoveChildNode(Node* child);
    // Moves child from this node's children (when there) to the end of
    // newParent's children; references and parent field unchanged.
    void CutAndPaste(Node* child, Node* newParent);
    // Depth first: empties every child's subtree, drops one reference of
    // each child, then deletes this node's child items.
    void RemoveChildren();
    // Drops one reference; at 0 the node is deleted (its child items only).
    void Destroy();

    void IncrementRefCount() { ++mi32_RefCount; }
    void SetData(void* data) { mp_Data = data; }
    void* p_GetData() const { return mp_Data; }
    u32 u32_GetChildrenCount() const { return mo_Children.u32_GetCount(); }
    i32 i32_GetRefCount() const { return mi32_RefCount; }
    Node* po_GetParent() const { return mpo_Parent; }
    const TOOslist& o_GetChildren() const { return mo_Children; }

   private:
    friend class TOOtree;
    ~Node() = default;
    // Drops one reference of node; deletes it at 0.
    static void Release(Node* node);
    // Empties the subtree of every node in the list, drops one reference of
    // each, and empties the list.
    static void ReleaseSubtrees(TOOslist& nodes);

    i32 mi32_RefCount = 1;
    void* mp_Data;
    Node* mpo_Parent;
    u32 mu32_User = 0;  // free for the owner; the tree never reads it
    TOOslist mo_Children;
  };

  TOOtree() = default;
  ~TOOtree() { Clear(); }
  TOOtree(const TOOtree&) = delete;
  TOOtree& operator=(const TOOtree&) = delete;

  // A new root at the end of the root list; null when it cannot be allocated.
  Node* po_AddRoot(void* data);
  // A new root before the root at index, or at the end when there is none.
  Node* po_InsertRootAt(void* data, u32 index);
  // The root at index (null when index is not below the root count).
  Node* po_GetRoot(u32 index) const;
  u32 u32_GetRootCount() const { return mo_Roots.u32_GetCount(); }
  // Empties every root's subtree, drops each root's reference, and empties
  // the root list.
  void Clear();

 private:
  TOOslist mo_Roots;
};
