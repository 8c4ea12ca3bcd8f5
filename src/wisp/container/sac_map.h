// The library's ordered map (`SacMap`): a red-black tree (rb_tree.h) of
// unique keys, behaving like the standard library's ordered map.
//
// Nodes (left, right, parent, colour, key, value) come from the memory
// manager (kind 1) under the map's tag, "Wisp::SacTreeNode" when the tag is
// null; the public constructors set "Wisp::WispMapItem" and a map made by
// copying takes "Wisp::SacRBTreeItem". A map may instead cut its nodes from
// a buffer given to it (SetNodeBuffer), bumping an offset; such nodes are
// never given back one by one.
//
// A map may hold a creation callback: FindOrCreate calls it for each entry
// it inserts.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/sys/types.h"
#include "wisp/container/container_memory.h"
#include "wisp/container/rb_tree.h"

namespace Wisp {

template <class T>
struct SacLess {
  bool operator()(const T& a, const T& b) const { return a < b; }
};

template <class K, class V, class Less = SacLess<K>>
class SacMap {
 public:
  static constexpr const char* kDefaultTag = "Wisp::SacTreeNode";
  static constexpr const char* kPublicTag = "Wisp::WispMapItem";
  static constexpr const char* kCopyTag = "Wisp::SacRBTreeItem";

  struct Node : RbNodeBase {
    K key;
    V value;
  };
  using CreateCallback = void (*)(SacMap& map, const K& key);

  template <class N, class B>
  class Iterator {
   public:
    explicit Iterator(B* node = nullptr) : mp_Node(node) {}
    N& operator*() const { return *static_cast<N*>(mp_Node); }
    N* operator->() const { return static_cast<N*>(mp_Node); }
    Iterator& operator++() {
      mp_Node = RbNext(mp_Node);
      return *this;
    }
    Iterator& operator--() {
      mp_Node = RbPrevious(mp_Node);
      return *this;
    }
    bool operator==(const Iterator& o) const { return mp_Node == o.mp_Node; }
    bool operator!=(const Iterator& o) const { return mp_Node != o.mp_Node; }
    B* NodeBase() const { return mp_Node; }

   private:
    B* mp_Node;
  };
  using iterator = Iterator<Node, RbNodeBase>;
  using const_iterator = Iterator<const Node, const RbNodeBase>;

  explicit SacMap(Allocator* heap = nullptr, const char* tag = kPublicTag) : mp_Heap(heap), mpz_Tag(tag) {
    RbResetHeader(&m_Header);
  }
  // Copies the node structure (left spine first, right subtrees by
  // recursion), then sets leftmost, rightmost and the count. The copy's tag
  // is "Wisp::SacRBTreeItem". When no memory is left the copy is empty.
  SacMap(const SacMap& other)
      : mp_Heap(other.mp_Heap), mpz_Tag(kCopyTag), m_Less(other.m_Less), mpfn_Create(other.mpfn_Create) {
    RbResetHeader(&m_Header);
    CopyTree(other);
  }
  SacMap(SacMap&& other) noexcept
      : mp_Heap(other.mp_Heap), mpz_Tag(other.mpz_Tag), m_Less(other.m_Less), mpfn_Create(other.mpfn_Create) {
    RbResetHeader(&m_Header);
    TakeTree(other);
  }
  SacMap& operator=(const SacMap& other) {
    if (this != &other) {
      Clear();
      m_Less = other.m_Less;
      mpfn_Create = other.mpfn_Create;
      CopyTree(other);
    }
    return *this;
  }
  SacMap& operator=(SacMap&& other) noexcept {
    if (this != &other) {
      Clear();
      TakeTree(other);
    }
    return *this;
  }
  // Frees the nodes (left subtrees by recursion, the right spine by
  // iteration), destroying keys and values.
  ~SacMap() { Clear(); }

  // The node of the key and true, or the node already holding the key and
  // false; (end, false) when no memory is left.
  std::pair<iterator, bool> InsertUnique(const K& key, const V& value) {
    RbNodeBase* parent = &m_Header;
    RbNodeBase* x = m_Header.p_Parent;
    bool goLeft = true;
    while (x != nullptr) {
      parent = x;
      goLeft = m_Less(key, KeyOf(x));
      x = goLeft ? x->p_Left : x->p_Right;
    }
    // The key's predecessor decides whether it is already present.
    RbNodeBase* before = parent;
    if (goLeft) {
      if (parent == m_Header.p_Left) return {iterator(Link(true, parent, key, value)), InsertedOrEnd()};
      before = RbPrevious(parent);
    }
    if (before != &m_Header && !m_Less(KeyOf(before), key)) return {iterator(before), false};
    return {iterator(Link(goLeft, parent, key, value)), InsertedOrEnd()};
  }

  // The node of the key, or end (the header).
  iterator Find(const K& key) {
    RbNodeBase* n = LowerBoundNode(key);
    return iterator(n == &m_Header || m_Less(key, KeyOf(n)) ? &m_Header : n);
  }
  const_iterator Find(const K& key) const {
    const RbNodeBase* n = const_cast<SacMap*>(this)->LowerBoundNode(key);
    return const_iterator(n == &m_Header || m_Less(key, KeyOf(n)) ? &m_Header : n);
  }
  // The first node whose key is not less than `key`.
  iterator LowerBound(const K& key) { return iterator(LowerBoundNode(key)); }

  // Unlinks the node (standard red-black erase) and frees it; the node that
  // followed it.
  iterator Erase(iterator position) {
    RbNodeBase* next = RbNext(position.NodeBase());
    Destroy(static_cast<Node*>(RbRebalanceForErase(position.NodeBase(), &m_Header)));
    --mu32_Count;
    return iterator(next);
  }
  bool Erase(const K& key) {
    iterator it = Find(key);
    if (it == end()) return false;
    Erase(it);
    return true;
  }

  // The value of the key. An absent key is inserted with an empty value and
  // the creation callback, when the map has one, is called with the map and
  // the key; null when no memory is left.
  V* FindOrCreate(const K& key) {
    auto [it, inserted] = InsertUnique(key, V());
    if (it == end()) return nullptr;
    if (inserted && mpfn_Create != nullptr) {
      mpfn_Create(*this, key);
      it = Find(key);  // the callback may have changed the map
      if (it == end()) return nullptr;
    }
    return &it->value;
  }
  // For maps whose values are maps: an existing entry of `key` continues the
  // lookup in its own map with `key2`; an absent one is created as above
  // and null is answered.
  template <class K2, class M = V>
  auto FindOrCreate(const K& key, const K2& key2) -> decltype(std::declval<M&>().FindOrCreate(key2)) {
    iterator it = Find(key);
    if (it != end()) return it->value.FindOrCreate(key2);
    FindOrCreate(key);
    return nullptr;
  }
  void SetCreateCallback(CreateCallback callback) { mpfn_Create = callback; }

  // For maps whose values are owned objects (pointers): in key order, each
  // non-null value is destroyed and freed (kind 5, its heap found by
  // address); then every node is freed and the map is empty.
  void ClearOwned() {
    static_assert(std::is_pointer_v<V>, "owned values are pointers");
    for (iterator it = begin(); it != end(); ++it) {
      if (it->value != nullptr) DeleteObject(it->value);
      it->value = nullptr;
    }
    Clear();
  }

  void Clear() {
    EraseSubtree(m_Header.p_Parent);
    RbResetHeader(&m_Header);
    mu32_Count = 0;
  }

  // Nodes from now on are cut from [buffer, buffer + bytes) by bumping an
  // offset; insertion fails when the buffer is used up.
  void SetNodeBuffer(void* buffer, std::size_t bytes) {
    mp_NodeBuffer = static_cast<unsigned char*>(buffer);
    mu_NodeBufferSize = bytes;
    mu_NodeBufferUsed = 0;
  }

  iterator begin() { return iterator(m_Header.p_Left); }
  iterator end() { return iterator(&m_Header); }
  const_iterator begin() const { return const_iterator(m_Header.p_Left); }
  const_iterator end() const { return const_iterator(&m_Header); }
  u32 Count() const { return mu32_Count; }
  bool IsEmpty() const { return mu32_Count == 0; }
  const char* Tag() const { return mpz_Tag != nullptr ? mpz_Tag : kDefaultTag; }
  const RbNodeBase* Root() const { return m_Header.p_Parent; }

 private:
  static const K& KeyOf(const RbNodeBase* n) { return static_cast<const Node*>(n)->key; }

  bool InsertedOrEnd() const { return mb_LastLinked; }

  RbNodeBase* LowerBoundNode(const K& key) {
    RbNodeBase* result = &m_Header;
    for (RbNodeBase* x = m_Header.p_Parent; x != nullptr;) {
      if (!m_Less(KeyOf(x), key)) {
        result = x;
        x = x->p_Left;
      } else {
        x = x->p_Right;
      }
    }
    return result;
  }

  Node* NewNode(const K& key, const V& value) {
    void* block;
    if (mp_NodeBuffer != nullptr) {
      const std::size_t align = alignof(Node);
      const std::size_t start = (mu_NodeBufferUsed + align - 1) & ~(align - 1);
      if (start > mu_NodeBufferSize || mu_NodeBufferSize - start < sizeof(Node)) {
        SetError(Error::OutOfMemory);
        return nullptr;
      }
      block = mp_NodeBuffer + start;
      mu_NodeBufferUsed = start + sizeof(Node);
    } else {
      block = container_detail::AllocateBlock(sizeof(Node), alignof(Node), mp_Heap, Tag());
      if (block == nullptr) return nullptr;
    }
    return new (block) Node{{nullptr, nullptr, nullptr, kRbRed}, key, value};
  }

  // Links a new node; end when no memory is left (mb_LastLinked tells).
  RbNodeBase* Link(bool left, RbNodeBase* parent, const K& key, const V& value) {
    Node* node = NewNode(key, value);
    mb_LastLinked = node != nullptr;
    if (node == nullptr) return &m_Header;
    RbInsertAndRebalance(left, node, parent, &m_Header);
    ++mu32_Count;
    return node;
  }

  void Destroy(Node* node) {
    node->~Node();
    if (!InNodeBuffer(node)) container_detail::FreeBlock(node);
  }
  bool InNodeBuffer(const void* p) const {
    const auto* b = static_cast<const unsigned char*>(p);
    return mp_NodeBuffer != nullptr && b >= mp_NodeBuffer && b < mp_NodeBuffer + mu_NodeBufferSize;
  }

  void EraseSubtree(RbNodeBase* x) {
    while (x != nullptr) {
      EraseSubtree(x->p_Left);
      RbNodeBase* right = x->p_Right;
      Destroy(static_cast<Node*>(x));
      x = right;
    }
  }

  // A copy of the subtree `x` hung below `parent`; null members of a node
  // whose copy failed are left null and mb_CopyFailed is set.
  RbNodeBase* CopySubtree(const RbNodeBase* x, RbNodeBase* parent) {
    Node* top = Clone(x, parent);
    if (top == nullptr) return nullptr;
    if (x->p_Right != nullptr) top->p_Right = CopySubtree(x->p_Right, top);
    RbNodeBase* p = top;
    for (x = x->p_Left; x != nullptr && !mb_CopyFailed; x = x->p_Left) {
      Node* y = Clone(x, p);
      if (y == nullptr) break;
      p->p_Left = y;
      if (x->p_Right != nullptr) y->p_Right = CopySubtree(x->p_Right, y);
      p = y;
    }
    return top;
  }
  Node* Clone(const RbNodeBase* x, RbNodeBase* parent) {
    const Node* source = static_cast<const Node*>(x);
    Node* copy = NewNode(source->key, source->value);
    if (copy == nullptr) {
      mb_CopyFailed = true;
      return nullptr;
    }
    copy->u32_Colour = x->u32_Colour;
    copy->p_Parent = parent;
    return copy;
  }
  void CopyTree(const SacMap& other) {
    if (other.m_Header.p_Parent == nullptr) return;
    mb_CopyFailed = false;
    RbNodeBase* root = CopySubtree(other.m_Header.p_Parent, &m_Header);
    m_Header.p_Parent = root;
    if (mb_CopyFailed) {
      Clear();
      return;
    }
    RbNodeBase* x = root;
    while (x->p_Left != nullptr) x = x->p_Left;
    m_Header.p_Left = x;
    x = root;
    while (x->p_Right != nullptr) x = x->p_Right;
    m_Header.p_Right = x;
    mu32_Count = other.mu32_Count;
  }
  void TakeTree(SacMap& other) {
    mp_NodeBuffer = other.mp_NodeBuffer;
    mu_NodeBufferSize = other.mu_NodeBufferSize;
    mu_NodeBufferUsed = other.mu_NodeBufferUsed;
    if (other.m_Header.p_Parent == nullptr) return;
    m_Header.p_Parent = other.m_Header.p_Parent;
    m_Header.p_Left = other.m_Header.p_Left;
    m_Header.p_Right = other.m_Header.p_Right;
    m_Header.p_Parent->p_Parent = &m_Header;
    mu32_Count = other.mu32_Count;
    RbResetHeader(&other.m_Header);
    other.mu32_Count = 0;
  }

  Allocator* mp_Heap;
  const char* mpz_Tag;
  [[no_unique_address]] Less m_Less{};
  CreateCallback mpfn_Create = nullptr;
  RbNodeBase m_Header;
  u32 mu32_Count = 0;
  bool mb_LastLinked = false;
  bool mb_CopyFailed = false;
  unsigned char* mp_NodeBuffer = nullptr;
  std::size_t mu_NodeBufferSize = 0;
  std::size_t mu_NodeBufferUsed = 0;
};

}  // namespace Wisp
