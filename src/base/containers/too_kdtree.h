// TOOkdTree: a kd-tree of axis-aligned boxes. Elements (pointers to objects
// that own a box) sit in the leaves their box reaches; a query lists each
// element whose box meets a segment or a box, once. The engine's ray-cast
// tree keeps its objects in one; the renderer's sector tree reuses it.
//
// Layout. The nodes live in 32-byte cells (TOOkdTreeCell), whose words 0 to
// 6 form a full two-way subtree of depth 3: the children of word w (w = 0,
// 1, 2) are words 2w+1 and 2w+2 of the same cell. Word 7 is the cell's link:
// the index of its first child cell shifted left by 4, ORed with a mask of
// its bottom words (3 to 6: bits 0 to 3) that have child cells; such a word
// has two child cells, whose word 0 are its two children. The child cells of
// one cell lie next to each other, two per mask bit in bit order, after the
// cell itself. Cell 0's word 0 is the root.
//
// A node word is a split or a leaf, told apart by its two low bits:
//   0, 1, 2  split on axis x, y or z; the word read as an f32 is the split
//            position (its two lowest mantissa bits carry the axis);
//   3        leaf: the word shifted right by 2 is the index of its record in
//            the tree's leaf table; the word 3 alone is an empty leaf without
//            record. (A record index rather than an address: the word is 32
//            bits wide and records need not lie below 4 GiB.)
// Nodes are named by references (cell index in the low 24 bits, word in the
// high 8), never by addresses: the cell storage moves as cells are added.
//
// Descent (insertion, removal and both queries): the low child when the
// box's (or segment's) minimum on the split axis is below the split
// position, the high child when its maximum is at or above it; low first.
// An element whose box touches the split plane is thus in the high leaf
// too, and a query that touches it looks there.
//
// The incremental build splits leaves from a stack of at most 30 levels
// (deeper nodes are not split), within a time budget per step read from the
// platform's performance counter (tests inject the counter).
//
// TOOkdTreeBase holds everything that does not read an element's box; the
// template TOOkdTree adds what does, through a traits class:
//   struct Traits {
//     using Element = ...;   // the element type (the leaves hold Element*)
//     using Vector = ...;    // a record of three f32 named x, y, z
//     static const Vector& Min(const Element*);  // the element's box
//     static const Vector& Max(const Element*);
//     static u32& Stamp(Element*);                // its query stamp
//     // 1 when the segment p0 p1, with its bounds, meets the element's box.
//     static u32 b_SegmentMeetsBox(const Element*, const Vector* p0, const Vector* p1,
//                                  const Vector* segmentMin, const Vector* segmentMax);
//   };
//
// Storage (cells, leaf records and their element arrays) comes from the
// engine arena. One thread at a time.
#pragma once

#include <bit>

#include "base/containers/too_vector.h"
#include "platform/sys/clock.h"
#include "platform/sys/types.h"

inline constexpr u32 TOOkd_kLeafTag = 3;
inline constexpr u32 TOOkd_kEmptyLeaf = 3;
// The build stack holds 30 levels.
inline constexpr u32 TOOkd_kStackSize = 30;
// A leaf holds at most this many elements (its count is 16 bits wide).
inline constexpr u32 TOOkd_kMaxLeafElements = 0xFFFF;
// Cell indices of node references are 24 bits wide.
inline constexpr u32 TOOkd_kMaxCells = 1u << 24;
inline constexpr f32 TOOkd_kHuge = 3.4028235e38f;

struct alignas(32) TOOkdTreeCell {
  u32 au32_Words[8];  // 0 to 6: nodes; 7: link
};
static_assert(sizeof(TOOkdTreeCell) == 32);

// A leaf record: the element array, its count and capacity. The array grows
// as a TOOvector does (0, 4, 8, 16, 28, ...), up to 65535 elements.
struct TOOkdLeaf {
  void** pp_Elements;
  u16 u16_Count;
  u16 u16_Capacity;
};

// One end of an element's box on an axis during a split: the element's
// index times 2, plus 1 for the upper end.
struct TOOkdBoundary {
  f32 f32_Position;
  u32 u32_Code;
};

// A point of the tree (the bounds and the build stack's corners).
struct TOOkdVector {
  f32 x, y, z;
};

// Component `axis` (0 x, 1 y, 2 z) of any record with x, y and z.
template <class V>
inline f32 TOOkd_f32_Axis(const V& v, u32 axis) {
  return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}
template <class V>
inline void TOOkd_SetAxis(V& v, u32 axis, f32 value) {
  (axis == 0 ? v.x : axis == 1 ? v.y : v.z) = value;
}
template <class V>
inline TOOkdVector TOOkd_Vector(const V& v) {
  return TOOkdVector{v.x, v.y, v.z};
}

// Sorts boundaries by position (NaN last); at equal positions an upper end
// comes before a lower end.
void TOOkd_SortBoundaries(TOOkdBoundary* boundaries, u32 count);
// The sweep of one axis over 2n sorted boundaries of n elements: the best
// score (the smaller of the elements wholly below and wholly above a gap
// between two neighbouring boundaries, for gaps wider than 1/131072 of their
// ends' magnitudes) and that gap. 0 when no gap qualifies.
u32 TOOkd_u32_SweepAxis(const TOOkdBoundary* boundaries, u32 elementCount, f32* gapLow, f32* gapHigh);

class TOOkdTreeBase {
 public:
  // No cells, an empty stack, bounds -/+3.4028235e38, minimum split score
  // 4, minimum leaf size 0, minimum node extent 0. Init makes the root.
  TOOkdTreeBase();
  // Frees every node and the storage.
  ~TOOkdTreeBase();
  TOOkdTreeBase(const TOOkdTreeBase&) = delete;
  TOOkdTreeBase& operator=(const TOOkdTreeBase&) = delete;

  // ---- Node references and words.

  static constexpr u32 kRoot = 0;  // cell 0, word 0
  static constexpr u32 u32_Ref(u32 cell, u32 word) { return cell | (word << 24); }
  static constexpr u32 u32_RefCell(u32 ref) { return ref & 0xFFFFFFu; }
  static constexpr u32 u32_RefWord(u32 ref) { return ref >> 24; }
  static constexpr u32 b_IsLeaf(u32 word) { return (word & 3u) == TOOkd_kLeafTag ? 1u : 0u; }
  static constexpr u32 u32_SplitAxis(u32 word) { return word & 3u; }
  static f32 f32_SplitPosition(u32 word) { return std::bit_cast<f32>(word); }
  // The split word of a position and an axis: the position's two low bits
  // replaced by the axis.
  static u32 u32_SplitWord(f32 position, u32 axis) { return (std::bit_cast<u32>(position) & ~3u) | axis; }

  // 1 once Init has made the root cell.
  u32 b_HasRoot() const { return mo_Cells.u32_GetCount() != 0 ? 1u : 0u; }
  u32 u32_GetWord(u32 ref) const { return mo_Cells[u32_RefCell(ref)].au32_Words[u32_RefWord(ref)]; }
  void SetWord(u32 ref, u32 word) { mo_Cells[u32_RefCell(ref)].au32_Words[u32_RefWord(ref)] = word; }
  // The record of a leaf word; null for the empty leaf 3.
  TOOkdLeaf* pst_GetLeaf(u32 word) const;

  // ---- The tree's operations.

  // Cell storage for 16 cells; one zeroed cell whose root is a new empty
  // leaf record (the word 3 when none can be had); query stamp 0. Whatever
  // the tree held must have been freed (Reset, Destroy).
  void Init();
  // Every node destroyed, the storage freed, then Init.
  void Reset();
  // Every node destroyed and the storage freed (cells, leaf table); the
  // build stack emptied.
  void Destroy();
  // The two children of a split node.
  void GetChildren(u32 ref, u32* low, u32* high) const;
  // Gives a node two children (words of the same cell, or two new zeroed
  // cells) and returns their references. 0, with nothing changed, when the
  // cells cannot grow.
  u32 SplitCell(u32 ref, u32* low, u32* high);
  // Destroys both children of a split node, recursively; frees a leaf's
  // array and record. The node word itself is left as it was.
  void DestroyNode(u32 ref);
  // Appends the element to every leaf below `node` that the box reaches. A
  // leaf that is full or whose array cannot grow does not take it.
  void InsertInBox(u32 node, void* element, const TOOkdVector& min, const TOOkdVector& max);
  // Removes every occurrence of the element from every leaf the box reaches
  // (the box it was inserted with); 1 when it was found.
  u32 b_Remove(void* element, const TOOkdVector& min, const TOOkdVector& max);
  // Build stack: the root with the bounds and step 0.
  void BeginBuild();

  // ---- Fields.

  TOOvector<TOOkdTreeCell, u32, 32> mo_Cells;
  u32 mu32_QueryStamp;
  TOOkdVector mst_BoundsMin;
  TOOkdVector mst_BoundsMax;
  u32 mu32_MinSplitScore;  // a split needs this many elements wholly on each side
  u32 mu32_MinLeafSize;    // a leaf with fewer elements is not split
  f32 mf32_MinNodeExtent;  // an axis on which the node is narrower is not split
  i32 mi32_StackTop;       // -1: no build in progress
  u32 mau32_StackNodes[TOOkd_kStackSize];
  TOOkdVector mast_StackMin[TOOkd_kStackSize];
  TOOkdVector mast_StackMax[TOOkd_kStackSize];
  u32 mau32_StackSteps[TOOkd_kStackSize];
  // The leaf records (index 0 is never used: it would read as the empty
  // leaf), the free indices among them, and the split's scratch array.
  TOOvector<TOOkdLeaf> mo_Leaves;
  TOOvector<u32> mo_FreeLeaves;
  TOOvector<TOOkdBoundary> mo_Boundaries;

 protected:
  // A new empty leaf record: its word, or the empty leaf 3 when none can be
  // had.
  u32 u32_NewLeaf();
  // Frees a leaf's array and record (nothing for 3).
  void FreeLeaf(u32 word);
  // Appends to the leaf of the node (making a record for the empty leaf 3);
  // 0 when the leaf is full or cannot grow.
  u32 b_LeafAdd(u32 ref, void* element);
  // Pushes child `high` (0 low, 1 high) of the split node at stack entry
  // `top`, with its bounds cut at the split position and step 0.
  void PushChild(u32 top, u32 high);
  // Makes room for one more element (the array grows as a TOOvector's
  // does); 0 when the leaf is full or its array cannot grow.
  static u32 b_Grow(TOOkdLeaf* leaf);
};

template <class Traits>
class TOOkdTree : public TOOkdTreeBase {
 public:
  using Element = typename Traits::Element;
  using Vector = typename Traits::Vector;
  using List = TOOvector<Element*>;

  using TOOkdTreeBase::b_Remove;
  using TOOkdTreeBase::InsertInBox;
  void InsertInBox(u32 node, Element* element, const Vector& min, const Vector& max) {
    TOOkdTreeBase::InsertInBox(node, element, TOOkd_Vector(min), TOOkd_Vector(max));
  }
  u32 b_Remove(Element* element, const Vector& min, const Vector& max) {
    return TOOkdTreeBase::b_Remove(element, TOOkd_Vector(min), TOOkd_Vector(max));
  }

  // Splits the leaf when a good split exists: per axis (x, y, z; axes where
  // the node is narrower than the minimum extent skipped) the sweep over its
  // elements' box ends finds the gap that leaves the most elements wholly on
  // the smaller side; a later axis wins a tie. Below the minimum split score
  // nothing changes. Otherwise the node becomes the split at the gap's
  // middle, the elements whose box min is at or below it go to the new low
  // leaf, those whose box max is at or above it to the new high leaf (in
  // element order; an element can go to both), and the old leaf is freed.
  // 1 when split, and for a node that is a split already (a build started
  // again over a built tree refines its leaves). 0, with nothing changed,
  // when the new leaves or cells cannot be had.
  u32 b_SplitLeaf(u32 node, const TOOkdVector& min, const TOOkdVector& max);
  // Advances the build from the stack; 1 when it is complete, 0 when the
  // budget (seconds) ran out, which is checked after each leaf split: at
  // most one split runs past it.
  u32 b_BuildStep(f32 budget);
  // The bounds become the per-axis minimum and maximum over the boxes of
  // every element of every leaf (-/+3.4028235e38 inverted when there is
  // none).
  void ComputeBounds();
  // Empties the candidates, increments the query stamp and lists, once,
  // each element whose box the segment p0 p1 meets.
  void CollectSegment(List* candidates, const Vector& p0, const Vector& p1);
  // Lists, once, each element below `node` whose box overlaps [min, max]
  // (bounds inclusive). The caller empties the candidates and increments
  // the query stamp first.
  void SearchBox(u32 node, List* candidates, const Vector& min, const Vector& max);

 private:
  // Descends from `ref` into the low child when lo is below the split
  // position on its axis and into the high child when hi is at or above it;
  // at the leaves, stamps each element not stamped yet by this query and
  // lists it when `accept` does.
  template <class Accept>
  void Visit(u32 ref, List* candidates, const Vector& lo, const Vector& hi, Accept accept);
  void ComputeBoundsNode(u32 ref);
  static Element* po_Element(void* p) { return static_cast<Element*>(p); }
};

// ---- Template members.

template <class Traits>
u32 TOOkdTree<Traits>::b_SplitLeaf(u32 node, const TOOkdVector& min, const TOOkdVector& max) {
  const u32 word = u32_GetWord(node);
  if (!b_IsLeaf(word)) return 1;
  const TOOkdLeaf* leaf = pst_GetLeaf(word);
  const u32 n = leaf != nullptr ? leaf->u16_Count : 0;
  // The element array stays where it is while the leaf table grows.
  void** elements = leaf != nullptr ? leaf->pp_Elements : nullptr;
  if (n < mu32_MinLeafSize || n == 0) return 0;
  if (!mo_Boundaries.SetSize(2 * n)) return 0;
  TOOkdBoundary* b = mo_Boundaries.p_GetArray();

  u32 best = 0, bestAxis = 0;
  f32 bestPosition = 0.0f;
  for (u32 a = 0; a < 3; ++a) {
    if (static_cast<f64>(TOOkd_f32_Axis(max, a)) - TOOkd_f32_Axis(min, a) < mf32_MinNodeExtent) continue;
    for (u32 j = 0; j < n; ++j) {
      const Element* e = po_Element(elements[j]);
      b[2 * j] = TOOkdBoundary{TOOkd_f32_Axis(Traits::Min(e), a), 2 * j};
      b[2 * j + 1] = TOOkdBoundary{TOOkd_f32_Axis(Traits::Max(e), a), 2 * j + 1};
    }
    TOOkd_SortBoundaries(b, 2 * n);
    f32 u = 0.0f, v = 0.0f;
    const u32 axisBest = TOOkd_u32_SweepAxis(b, n, &u, &v);
    if (axisBest >= best) {
      best = axisBest;
      bestAxis = a;
      bestPosition = static_cast<f32>((static_cast<f64>(u) + v) * 0.5);
    }
  }
  if (best < mu32_MinSplitScore) return 0;

  const u32 splitWord = u32_SplitWord(bestPosition, bestAxis);
  const f32 s = f32_SplitPosition(splitWord);
  const u32 lowWord = u32_NewLeaf();
  const u32 highWord = u32_NewLeaf();
  u32 ok = lowWord != TOOkd_kEmptyLeaf && highWord != TOOkd_kEmptyLeaf ? 1u : 0u;
  for (u32 j = 0; ok != 0 && j < n; ++j) {
    Element* e = po_Element(elements[j]);
    if (TOOkd_f32_Axis(Traits::Min(e), bestAxis) <= s) {
      TOOkdLeaf* low = pst_GetLeaf(lowWord);
      if (!b_Grow(low))
        ok = 0;
      else
        low->pp_Elements[low->u16_Count++] = e;
    }
    if (ok != 0 && TOOkd_f32_Axis(Traits::Max(e), bestAxis) >= s) {
      TOOkdLeaf* high = pst_GetLeaf(highWord);
      if (!b_Grow(high))
        ok = 0;
      else
        high->pp_Elements[high->u16_Count++] = e;
    }
  }
  u32 lowRef = 0, highRef = 0;
  if (ok == 0 || !SplitCell(node, &lowRef, &highRef)) {
    FreeLeaf(lowWord);
    FreeLeaf(highWord);
    return 0;
  }
  SetWord(node, splitWord);
  SetWord(lowRef, lowWord);
  SetWord(highRef, highWord);
  FreeLeaf(word);
  return 1;
}

template <class Traits>
u32 TOOkdTree<Traits>::b_BuildStep(f32 budget) {
  if (mi32_StackTop < 0) return 1;
  const u64 start = sys::u64_PerformanceCounter();
  const f64 secondsPerTick = 1.0 / static_cast<f64>(sys::u64_PerformanceFrequency());
  while (mi32_StackTop >= 0) {
    const u32 top = static_cast<u32>(mi32_StackTop);
    switch (mau32_StackSteps[top]) {
      case 0: {
        // A node whose children would not fit on the stack is not split.
        const u32 split =
            top + 1 < TOOkd_kStackSize ? b_SplitLeaf(mau32_StackNodes[top], mast_StackMin[top], mast_StackMax[top]) : 0;
        mau32_StackSteps[top] = split != 0 ? 2 : 1;
        if (static_cast<f64>(sys::u64_PerformanceCounter() - start) * secondsPerTick > budget) return 0;
        break;
      }
      case 1:
      case 4: --mi32_StackTop; break;
      case 2:
        mau32_StackSteps[top] = 3;
        PushChild(top, 0);
        break;
      case 3:
        mau32_StackSteps[top] = 4;
        PushChild(top, 1);
        break;
      default: return 1;
    }
  }
  return 1;
}

template <class Traits>
void TOOkdTree<Traits>::ComputeBounds() {
  mst_BoundsMin = TOOkdVector{TOOkd_kHuge, TOOkd_kHuge, TOOkd_kHuge};
  mst_BoundsMax = TOOkdVector{-TOOkd_kHuge, -TOOkd_kHuge, -TOOkd_kHuge};
  if (b_HasRoot()) ComputeBoundsNode(kRoot);
}

template <class Traits>
void TOOkdTree<Traits>::ComputeBoundsNode(u32 ref) {
  const u32 word = u32_GetWord(ref);
  if (!b_IsLeaf(word)) {
    u32 low = 0, high = 0;
    GetChildren(ref, &low, &high);
    ComputeBoundsNode(low);
    ComputeBoundsNode(high);
    return;
  }
  const TOOkdLeaf* leaf = pst_GetLeaf(word);
  if (leaf == nullptr) return;
  for (u32 i = 0; i < leaf->u16_Count; ++i) {
    const Element* e = po_Element(leaf->pp_Elements[i]);
    for (u32 a = 0; a < 3; ++a) {
      const f32 lo = TOOkd_f32_Axis(Traits::Min(e), a), hi = TOOkd_f32_Axis(Traits::Max(e), a);
      if (lo < TOOkd_f32_Axis(mst_BoundsMin, a)) TOOkd_SetAxis(mst_BoundsMin, a, lo);
      if (hi > TOOkd_f32_Axis(mst_BoundsMax, a)) TOOkd_SetAxis(mst_BoundsMax, a, hi);
    }
  }
}

template <class Traits>
void TOOkdTree<Traits>::CollectSegment(List* candidates, const Vector& p0, const Vector& p1) {
  candidates->Clear();
  ++mu32_QueryStamp;
  if (!b_HasRoot()) return;
  Vector lo = p0, hi = p0;
  for (u32 a = 0; a < 3; ++a) {
    const f32 c = TOOkd_f32_Axis(p1, a);
    if (c < TOOkd_f32_Axis(lo, a)) TOOkd_SetAxis(lo, a, c);
    if (c > TOOkd_f32_Axis(hi, a)) TOOkd_SetAxis(hi, a, c);
  }
  Visit(kRoot, candidates, lo, hi,
        [&](const Element* e) { return Traits::b_SegmentMeetsBox(e, &p0, &p1, &lo, &hi) != 0; });
}

template <class Traits>
template <class Accept>
void TOOkdTree<Traits>::Visit(u32 ref, List* candidates, const Vector& lo, const Vector& hi, Accept accept) {
  const u32 word = u32_GetWord(ref);
  if (!b_IsLeaf(word)) {
    const u32 a = u32_SplitAxis(word);
    const f32 x = f32_SplitPosition(word);
    u32 low = 0, high = 0;
    GetChildren(ref, &low, &high);
    if (TOOkd_f32_Axis(lo, a) < x) Visit(low, candidates, lo, hi, accept);
    if (TOOkd_f32_Axis(hi, a) >= x) Visit(high, candidates, lo, hi, accept);
    return;
  }
  const TOOkdLeaf* leaf = pst_GetLeaf(word);
  if (leaf == nullptr) return;
  for (u32 i = 0; i < leaf->u16_Count; ++i) {
    Element* e = po_Element(leaf->pp_Elements[i]);
    u32& stamp = Traits::Stamp(e);
    if (stamp == mu32_QueryStamp) continue;
    stamp = mu32_QueryStamp;
    if (accept(e)) candidates->x_Add(e);
  }
}

template <class Traits>
void TOOkdTree<Traits>::SearchBox(u32 node, List* candidates, const Vector& min, const Vector& max) {
  if (!b_HasRoot()) return;
  Visit(node, candidates, min, max, [&](const Element* e) {
    const Vector& emin = Traits::Min(e);
    const Vector& emax = Traits::Max(e);
    return emin.x <= max.x && emax.x >= min.x && emin.y <= max.y && emax.y >= min.y && emin.z <= max.z &&
           emax.z >= min.z;
  });
}
