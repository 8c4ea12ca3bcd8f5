// The red-black tree under the library's ordered map: nodes (left, right,
// parent, colour) below a header node whose parent is the root, whose left
// is the leftmost node and whose right is the rightmost one. The header is
// red and, in an empty tree, its own leftmost and rightmost, so that stepping
// back from the header (the end) reaches the last node.
//
// These routines only relink nodes; the map allocates and frees them.
#pragma once

#include "platform/sys/types.h"

namespace Wisp {

enum RbColour : u32 { kRbRed = 0, kRbBlack = 1 };

struct RbNodeBase {
  RbNodeBase* p_Left;
  RbNodeBase* p_Right;
  RbNodeBase* p_Parent;
  u32 u32_Colour;
};

// An empty tree's header.
void RbResetHeader(RbNodeBase* header);

RbNodeBase* RbNext(RbNodeBase* node);
RbNodeBase* RbPrevious(RbNodeBase* node);
const RbNodeBase* RbNext(const RbNodeBase* node);
const RbNodeBase* RbPrevious(const RbNodeBase* node);

// Links `node` as the left (insertLeft) or right child of `parent` (the
// header for an empty tree, with insertLeft), keeps the header's leftmost and
// rightmost, and restores the red-black rules.
void RbInsertAndRebalance(bool insertLeft, RbNodeBase* node, RbNodeBase* parent, RbNodeBase* header);

// Unlinks `node` and restores the red-black rules; returns the node to free
// (always `node`).
RbNodeBase* RbRebalanceForErase(RbNodeBase* node, RbNodeBase* header);

// The number of black nodes on every path from `root` down, or -1 when the
// subtree breaks a rule (a red node with a red child, unequal black counts,
// a child whose parent link is wrong). For tests.
i32 RbCheckSubtree(const RbNodeBase* root);

}  // namespace Wisp
