// TOOkdTree: cells, leaf records, insertion, removal and the build stack;
// the parts that read elements' boxes are templates in the header.

#include "base/containers/too_kdtree.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/memory/memory_arena.h"

namespace {

// Orders by position with NaN last; NaNs count as equal to each other, which keeps the ordering
// consistent for std::sort. At equal positions, codes with the low bit set come first, so the
// sweep counts those before it takes any away from `above`.
bool b_BoundaryLess(const TOOkdBoundary& a, const TOOkdBoundary& b) {
  const bool aNaN = std::isnan(a.f32_Position), bNaN = std::isnan(b.f32_Position);
  if (aNaN || bNaN) return !aNaN && bNaN;
  if (a.f32_Position != b.f32_Position) return a.f32_Position < b.f32_Position;
  return (a.u32_Code & 1u) > (b.u32_Code & 1u);
}

// Index of the first child cell of bottom word `bit` (0 to 3) of a cell
// with this link.
u32 u32_ChildCell(u32 link, u32 bit) { return (link >> 4) + 2 * std::popcount(link & ((1u << bit) - 1u)); }

}  // namespace

void TOOkd_SortBoundaries(TOOkdBoundary* boundaries, u32 count) {
  std::sort(boundaries, boundaries + count, b_BoundaryLess);
}

// Expects 2 * elementCount boundaries already sorted. `below` counts the set-bit boundaries passed
// and `above` the elements whose clear-bit boundary is still ahead; the score of a gap is the
// smaller of the two. The first gap with the best score wins. A result of 0 leaves gapLow and
// gapHigh unwritten.
u32 TOOkd_u32_SweepAxis(const TOOkdBoundary* b, u32 elementCount, f32* gapLow, f32* gapHigh) {
  u32 below = 0, above = elementCount, best = 0;
  for (u32 k = 0; k + 1 < 2 * elementCount; ++k) {
    if ((b[k].u32_Code & 1u) != 0)
      ++below;
    else
      --above;
    const u32 score = below < above ? below : above;
    if (score <= best) continue;
    const f64 u = b[k].f32_Position, v = b[k + 1].f32_Position;
    // Refuses gaps too narrow for their distance from zero. Between 1000 and 1000.01 the right
    // side is about 1311 against 2000, so the gap is refused; up to 1000.02 it is about 2621 and
    // passes. A NaN fails the comparison as well.
    if (std::fabs(u) + std::fabs(v) < (v - u) * 131072.0) {
      best = score;
      *gapLow = b[k].f32_Position;
      *gapHigh = b[k + 1].f32_Position;
    }
  }
  return best;
}

TOOkdTreeBase::TOOkdTreeBase()
    : mu32_QueryStamp(0),
      mst_BoundsMin{-TOOkd_kHuge, -TOOkd_kHuge, -TOOkd_kHuge},
      mst_BoundsMax{TOOkd_kHuge, TOOkd_kHuge, TOOkd_kHuge},
      mu32_MinSplitScore(4),
      mu32_MinLeafSize(0),
      mf32_MinNodeExtent(0.0f),
      mi32_StackTop(-1),
      mau32_StackNodes{},
      mast_StackMin{},
      mast_StackMax{},
      mau32_StackSteps{} {}

TOOkdTreeBase::~TOOkdTreeBase() { Destroy(); }

// The pointer goes into the leaf table, so it must not be kept across u32_NewLeaf, which may move
// the table.
TOOkdLeaf* TOOkdTreeBase::pst_GetLeaf(u32 word) const {
  if (word == TOOkd_kEmptyLeaf) return nullptr;
  return mo_Leaves.p_GetValAt(word >> 2);
}

// Reuses a freed record before extending the table. The word returned holds the index above a
// two-bit tag, which pst_GetLeaf shifts away again. Failure returns the empty leaf word, which
// names no record.
u32 TOOkdTreeBase::u32_NewLeaf() {
  u32 index;
  if (mo_FreeLeaves.u32_GetCount() != 0) {
    index = *mo_FreeLeaves.Last();
    mo_FreeLeaves.PrivateSetSize(mo_FreeLeaves.u32_GetCount() - 1);
  } else {
    // Index 0 would read as the empty leaf: the table starts with an unused
    // record.
    if (mo_Leaves.u32_GetCount() == 0 && mo_Leaves.x_Add(TOOkdLeaf{}) == kTOO_BadIndex) return TOOkd_kEmptyLeaf;
    index = mo_Leaves.x_Add(TOOkdLeaf{});
    if (index == kTOO_BadIndex) return TOOkd_kEmptyLeaf;
  }
  mo_Leaves[index] = TOOkdLeaf{nullptr, 0, 0};
  return (index << 2) | TOOkd_kLeafTag;
}

// Leaves the node's own word as it was: a caller that keeps the node must overwrite it, or it goes
// on naming a recycled record.
void TOOkdTreeBase::FreeLeaf(u32 word) {
  if (!b_IsLeaf(word) || word == TOOkd_kEmptyLeaf) return;
  TOOkdLeaf* leaf = pst_GetLeaf(word);
  MEM_gpo_Main->Free(static_cast<void*>(leaf->pp_Elements));
  *leaf = TOOkdLeaf{nullptr, 0, 0};
  mo_FreeLeaves.x_Add(word >> 2);  // when the list cannot grow, the record is only lost
}

u32 TOOkdTreeBase::b_Grow(TOOkdLeaf* leaf) {
  if (leaf->u16_Count < leaf->u16_Capacity) return 1;
  const u32 capacity = leaf->u16_Capacity;
  if (capacity >= TOOkd_kMaxLeafElements) return 0;
  // Takes the smaller of one and a half times plus 4 and double, with at least 4: capacities run
  // 0, 4, 8, 16, 28. The final cap must fit the 16-bit capacity field.
  u32 n = capacity * 3 / 2 + 4;
  if (2 * capacity < n) n = 2 * capacity;
  if (n < 4) n = 4;
  if (n > TOOkd_kMaxLeafElements) n = TOOkd_kMaxLeafElements;
  void* p = MEM_gpo_Main->p_Realloc(static_cast<void*>(leaf->pp_Elements), n * static_cast<u32>(sizeof(void*)));
  if (p == nullptr) return 0;
  leaf->pp_Elements = static_cast<void**>(p);
  leaf->u16_Capacity = static_cast<u16>(n);
  return 1;
}

u32 TOOkdTreeBase::b_LeafAdd(u32 ref, void* element) {
  u32 word = u32_GetWord(ref);
  // The empty leaf word has no record behind it, so the first element gives the node a real one.
  // If growing then fails, the node keeps that record with no elements, which is still a valid
  // leaf.
  if (word == TOOkd_kEmptyLeaf) {
    word = u32_NewLeaf();
    if (word == TOOkd_kEmptyLeaf) return 0;
    SetWord(ref, word);
  }
  TOOkdLeaf* leaf = pst_GetLeaf(word);
  if (!b_Grow(leaf)) return 0;
  leaf->pp_Elements[leaf->u16_Count++] = element;
  return 1;
}

void TOOkdTreeBase::Init() {
  mu32_QueryStamp = 0;
  if (!mo_Cells.SetMaxSize(16) || !mo_Cells.SetSize(1)) return;
  std::memset(static_cast<void*>(mo_Cells.p_GetArray()), 0, sizeof(TOOkdTreeCell));
  // When no leaf record can be had, this stores the empty leaf word, and the root is still usable.
  mo_Cells[0].au32_Words[0] = u32_NewLeaf();
}

void TOOkdTreeBase::Reset() {
  Destroy();
  Init();
}

void TOOkdTreeBase::Destroy() {
  // Must come before the tables go: each leaf's element array is a separate arena allocation that
  // only its record points to. The elements themselves are not freed.
  if (b_HasRoot()) DestroyNode(kRoot);
  mo_Cells.Destroy();
  mo_Leaves.Destroy();
  mo_FreeLeaves.Destroy();
  mo_Boundaries.Destroy();
  mi32_StackTop = -1;
}

// Words 0 to 6 of a cell form three levels of a binary tree, so word 1 has its children in words 3
// and 4. The children of bottom words 3 to 6 are word 0 of two adjacent cells, found through the
// link in word 7.
void TOOkdTreeBase::GetChildren(u32 ref, u32* low, u32* high) const {
  const u32 cell = u32_RefCell(ref), word = u32_RefWord(ref);
  if (word <= 2) {
    *low = u32_Ref(cell, 2 * word + 1);
    *high = u32_Ref(cell, 2 * word + 2);
    return;
  }
  const u32 first = u32_ChildCell(mo_Cells[cell].au32_Words[7], word - 3);
  *low = u32_Ref(first, 0);
  *high = u32_Ref(first + 1, 0);
}

// Makes room for the two children of a node that has not been split yet; writing the split into
// the node's word is left to the caller. Inserting cells moves later ones up, so refs held to
// cells at or beyond the new pair go stale. The 0 returns come before any link is changed.
u32 TOOkdTreeBase::SplitCell(u32 ref, u32* low, u32* high) {
  const u32 cell = u32_RefCell(ref), word = u32_RefWord(ref);
  if (word <= 2) {
    GetChildren(ref, low, high);
    return 1;
  }
  const u32 bit = word - 3;
  const u32 link = mo_Cells[cell].au32_Words[7];
  const u32 count = mo_Cells.u32_GetCount();
  if (count + 2 > TOOkd_kMaxCells) return 0;
  // The storage grows by about half (a TOOvector's step) rather than by
  // exactly two cells, so that a build does not copy every cell per split.
  if (mo_Cells.u32_GetMaxSize() < count + 2) {
    u32 n = mo_Cells.u32_GetMaxSize() * 3 / 2 + 4;
    if (n < count + 2) n = count + 2;
    if (n > TOOkd_kMaxCells) n = TOOkd_kMaxCells;
    if (!mo_Cells.SetMaxSize(n)) return 0;
  }
  u32 first = link >> 4;
  u32 position;
  if (link > 15) {
    // Child pairs lie in the order of their bottom words. With first child cell 20 and only bit 2
    // set, splitting bit 0 gives position 20; the old pair moves to 22, where bit 2 finds it once
    // bit 0 is set too.
    position = u32_ChildCell(link, bit);
    mo_Cells.ShiftAt(position, 2);  // the capacity is there: cannot fail
    // Every other cell whose children start at or beyond the new cells
    // finds them two cells further on. The cell itself lies before its
    // children, so it did not move.
    for (u32 i = 0; i < count + 2; ++i) {
      u32& l = mo_Cells[i].au32_Words[7];
      // The cell index sits above the four child bits, so this adds two cells and leaves those
      // bits alone.
      if (i != cell && (l >> 4) >= position && (l >> 4) != 0) l += 2u << 4;
    }
  } else {
    // A first pair goes at the end, so no other link changes. The count is at least 1 here, so the
    // new link is above 15, which is how later calls see that children exist.
    position = count;
    first = count;
    mo_Cells.SetSize(count + 2);
  }
  // A zero link word means the new cells have no child cells yet.
  std::memset(static_cast<void*>(mo_Cells.p_GetValAt(position)), 0, 2 * sizeof(TOOkdTreeCell));
  mo_Cells[cell].au32_Words[7] = (first << 4) | (link & 0xFu) | (1u << bit);
  *low = u32_Ref(position, 0);
  *high = u32_Ref(position + 1, 0);
  return 1;
}

// Frees the leaf records below a node but neither removes cells nor rewrites words, so the subtree
// must be dropped or overwritten afterwards.
void TOOkdTreeBase::DestroyNode(u32 ref) {
  const u32 word = u32_GetWord(ref);
  if (b_IsLeaf(word)) {
    FreeLeaf(word);
    return;
  }
  u32 low = 0, high = 0;
  GetChildren(ref, &low, &high);
  DestroyNode(low);
  DestroyNode(high);
}

// Stores the element in each leaf its box reaches, so a box across a split goes to both sides. The
// low side is strict and the high side inclusive: at split 5, a box from 3 to 7 goes both ways,
// while one that is just 5 goes high only.
void TOOkdTreeBase::InsertInBox(u32 node, void* element, const TOOkdVector& min, const TOOkdVector& max) {
  if (!b_HasRoot()) return;
  const u32 word = u32_GetWord(node);
  if (b_IsLeaf(word)) {
    b_LeafAdd(node, element);
    return;
  }
  const u32 a = u32_SplitAxis(word);
  const f32 x = f32_SplitPosition(word);
  u32 low = 0, high = 0;
  GetChildren(node, &low, &high);
  if (TOOkd_f32_Axis(min, a) < x) InsertInBox(low, element, min, max);
  if (TOOkd_f32_Axis(max, a) >= x) InsertInBox(high, element, min, max);
}

namespace {

// Follows the same comparisons as InsertInBox, so it reaches the element's leaves only when given
// the box used for insertion and the splits on the way are unchanged.
struct RemoveWalk {
  TOOkdTreeBase* po_Tree;
  void* p_Element;
  const TOOkdVector* pst_Min;
  const TOOkdVector* pst_Max;
  u32 b_Found = 0;

  void Node(u32 ref) {
    const u32 word = po_Tree->u32_GetWord(ref);
    if (TOOkdTreeBase::b_IsLeaf(word)) {
      TOOkdLeaf* leaf = po_Tree->pst_GetLeaf(word);
      if (leaf == nullptr) return;
      // Compacts in place, keeping the order and dropping repeated entries too; `kept` never
      // passes i, so no unread entry is overwritten.
      u32 kept = 0;
      for (u32 i = 0; i < leaf->u16_Count; ++i)
        if (leaf->pp_Elements[i] != p_Element) leaf->pp_Elements[kept++] = leaf->pp_Elements[i];
      if (kept != leaf->u16_Count) b_Found = 1;
      leaf->u16_Count = static_cast<u16>(kept);
      return;
    }
    const u32 a = TOOkdTreeBase::u32_SplitAxis(word);
    const f32 x = TOOkdTreeBase::f32_SplitPosition(word);
    u32 low = 0, high = 0;
    po_Tree->GetChildren(ref, &low, &high);
    if (TOOkd_f32_Axis(*pst_Min, a) < x) Node(low);
    if (TOOkd_f32_Axis(*pst_Max, a) >= x) Node(high);
  }
};

}  // namespace

// Splits and leaf capacity stay as they are, even when a leaf ends up with no elements.
u32 TOOkdTreeBase::b_Remove(void* element, const TOOkdVector& min, const TOOkdVector& max) {
  if (!b_HasRoot()) return 0;
  RemoveWalk walk{this, element, &min, &max};
  walk.Node(kRoot);
  return walk.b_Found;
}

// Puts the root on the build stack with the tree's whole bounds at step 0; a top of -1 means there
// is nothing to build.
void TOOkdTreeBase::BeginBuild() {
  if (!b_HasRoot()) {
    mi32_StackTop = -1;
    return;
  }
  mi32_StackTop = 0;
  mau32_StackNodes[0] = kRoot;
  mast_StackMin[0] = mst_BoundsMin;
  mast_StackMax[0] = mst_BoundsMax;
  mau32_StackSteps[0] = 0;
}

// The node at `top` must already hold its split, and top + 1 must lie within the stack arrays.
// Both children use the same slot, so pushing the second overwrites the first.
void TOOkdTreeBase::PushChild(u32 top, u32 high) {
  const u32 node = mau32_StackNodes[top];
  const u32 word = u32_GetWord(node);
  const u32 a = u32_SplitAxis(word);
  const f32 x = f32_SplitPosition(word);
  u32 lowRef = 0, highRef = 0;
  GetChildren(node, &lowRef, &highRef);
  const u32 t = top + 1;
  mau32_StackNodes[t] = high != 0 ? highRef : lowRef;
  mast_StackMin[t] = mast_StackMin[top];
  mast_StackMax[t] = mast_StackMax[top];
  // Clips the parent's box at the split: from 0 to 10 split at 4, the low child gets 0 to 4 and
  // the high child 4 to 10.
  TOOkd_SetAxis(high != 0 ? mast_StackMin[t] : mast_StackMax[t], a, x);
  mau32_StackSteps[t] = 0;
  mi32_StackTop = static_cast<i32>(t);
}
