/*
 * Walks, relinks and recolours the nodes of a red-black tree without ever looking at keys, so the
 * caller chooses the insertion place. The header closes the structure: it is the root's parent,
 * and its three links hold the root, the leftmost and the rightmost node. Insertion and erasure
 * first change the links and keep those three right, then climb from the changed place,
 * recolouring and rotating until the colour rules hold again. The walks rely on the header's links
 * and on the root being black.
 */
#include "wisp/container/rb_tree.h"

#include <initializer_list>

namespace Wisp {
namespace {

RbNodeBase* Minimum(RbNodeBase* x) {
  while (x->p_Left != nullptr) x = x->p_Left;
  return x;
}

RbNodeBase* Maximum(RbNodeBase* x) {
  while (x->p_Right != nullptr) x = x->p_Right;
  return x;
}

// A missing child counts as black, so callers can test children without a null check.
bool IsBlack(const RbNodeBase* x) { return x == nullptr || x->u32_Colour == kRbBlack; }

// Lifts x's right child, which must exist, into x's place; the order of the nodes stays the same.
// The root is tested first because its parent is the header, whose left and right links are the
// leftmost and rightmost nodes and not children.
void RotateLeft(RbNodeBase* x, RbNodeBase*& root) {
  RbNodeBase* y = x->p_Right;
  x->p_Right = y->p_Left;
  if (y->p_Left != nullptr) y->p_Left->p_Parent = x;
  y->p_Parent = x->p_Parent;
  if (x == root) {
    root = y;
  } else if (x == x->p_Parent->p_Left) {
    x->p_Parent->p_Left = y;
  } else {
    x->p_Parent->p_Right = y;
  }
  y->p_Left = x;
  x->p_Parent = y;
}

// Mirror of RotateLeft: x needs a left child, which takes its place.
void RotateRight(RbNodeBase* x, RbNodeBase*& root) {
  RbNodeBase* y = x->p_Left;
  x->p_Left = y->p_Right;
  if (y->p_Right != nullptr) y->p_Right->p_Parent = x;
  y->p_Parent = x->p_Parent;
  if (x == root) {
    root = y;
  } else if (x == x->p_Parent->p_Right) {
    x->p_Parent->p_Right = y;
  } else {
    x->p_Parent->p_Left = y;
  }
  y->p_Right = x;
  x->p_Parent = y;
}

}  // namespace

void RbResetHeader(RbNodeBase* header) {
  header->p_Parent = nullptr;
  header->p_Left = header;
  header->p_Right = header;
  header->u32_Colour = kRbRed;
}

RbNodeBase* RbNext(RbNodeBase* x) {
  if (x->p_Right != nullptr) return Minimum(x->p_Right);
  RbNodeBase* y = x->p_Parent;
  // Climbs while x is a right child, since such parents come earlier in order; the first parent
  // reached from the left is the next node.
  while (x == y->p_Right) {
    x = y;
    y = y->p_Parent;
  }
  // From the rightmost node of a one-node tree the walk ends at the header's
  // parent (the root) with x at the header: the header is the answer.
  if (x->p_Right != y) x = y;
  return x;
}

// The root is also its own grandparent through the header, so only its black colour tells it from
// the header. Elsewhere the step is the largest node of the left subtree, or the first ancestor
// reached from the right.
RbNodeBase* RbPrevious(RbNodeBase* x) {
  // The header (red, its parent's parent is itself): the rightmost node.
  if (x->u32_Colour == kRbRed && x->p_Parent != nullptr && x->p_Parent->p_Parent == x) return x->p_Right;
  if (x->p_Left != nullptr) return Maximum(x->p_Left);
  RbNodeBase* y = x->p_Parent;
  while (x == y->p_Left) {
    x = y;
    y = y->p_Parent;
  }
  return y;
}

const RbNodeBase* RbNext(const RbNodeBase* x) { return RbNext(const_cast<RbNodeBase*>(x)); }
const RbNodeBase* RbPrevious(const RbNodeBase* x) { return RbPrevious(const_cast<RbNodeBase*>(x)); }

// The chosen child place must be empty. The node goes in red, which leaves every black count as it
// was, so the only rule that can break is a red node under a red parent.
void RbInsertAndRebalance(bool insertLeft, RbNodeBase* x, RbNodeBase* parent, RbNodeBase* header) {
  RbNodeBase*& root = header->p_Parent;
  x->p_Parent = parent;
  x->p_Left = nullptr;
  x->p_Right = nullptr;
  x->u32_Colour = kRbRed;

  if (insertLeft) {
    parent->p_Left = x;  // for the header: its leftmost
    if (parent == header) {
      header->p_Parent = x;
      header->p_Right = x;
    } else if (parent == header->p_Left) {
      // A left child of the leftmost node comes before it in order.
      header->p_Left = x;
    }
  } else {
    parent->p_Right = x;
    if (parent == header->p_Right) header->p_Right = x;
  }

  // A red parent cannot be the root, which is black, so the grandparent is a real node and not the
  // header.
  while (x != root && x->p_Parent->u32_Colour == kRbRed) {
    RbNodeBase* grandparent = x->p_Parent->p_Parent;
    if (x->p_Parent == grandparent->p_Left) {
      RbNodeBase* uncle = grandparent->p_Right;
      // With a red uncle, recolouring keeps the black counts and moves the possible clash two
      // levels up.
      if (uncle != nullptr && uncle->u32_Colour == kRbRed) {
        x->p_Parent->u32_Colour = kRbBlack;
        uncle->u32_Colour = kRbBlack;
        grandparent->u32_Colour = kRbRed;
        x = grandparent;
      } else {
        // An inner child is first turned outwards. For grandparent 30, parent 10 and x 20,
        // rotating 10 gives 30 - 20 - 10 in a line; rotating 30 then leaves black 20 above red 10
        // and 30.
        if (x == x->p_Parent->p_Right) {
          x = x->p_Parent;
          RotateLeft(x, root);
        }
        x->p_Parent->u32_Colour = kRbBlack;
        grandparent->u32_Colour = kRbRed;
        RotateRight(grandparent, root);
      }
    } else {
      // Mirror of the branch above, with left and right exchanged.
      RbNodeBase* uncle = grandparent->p_Left;
      if (uncle != nullptr && uncle->u32_Colour == kRbRed) {
        x->p_Parent->u32_Colour = kRbBlack;
        uncle->u32_Colour = kRbBlack;
        grandparent->u32_Colour = kRbRed;
        x = grandparent;
      } else {
        if (x == x->p_Parent->p_Left) {
          x = x->p_Parent;
          RotateRight(x, root);
        }
        x->p_Parent->u32_Colour = kRbBlack;
        grandparent->u32_Colour = kRbRed;
        RotateLeft(grandparent, root);
      }
    }
  }
  // The climb may have reddened the root; blackening it adds one to every path alike.
  root->u32_Colour = kRbBlack;
}

// Here x is the child that moves up into the gap, and xParent is kept separately because x may be
// null and so have no parent link to follow.
RbNodeBase* RbRebalanceForErase(RbNodeBase* z, RbNodeBase* header) {
  RbNodeBase*& root = header->p_Parent;
  RbNodeBase*& leftmost = header->p_Left;
  RbNodeBase*& rightmost = header->p_Right;
  RbNodeBase* y = z;
  RbNodeBase* x = nullptr;
  RbNodeBase* xParent = nullptr;

  if (y->p_Left == nullptr) {
    x = y->p_Right;  // may be null
  } else if (y->p_Right == nullptr) {
    x = y->p_Left;
  } else {
    // The successor has no left child, so lifting it out leaves at most one child to reattach.
    y = Minimum(y->p_Right);  // z's successor
    x = y->p_Right;
  }

  if (y != z) {
    // The successor y takes z's place (and z's colour).
    z->p_Left->p_Parent = y;
    y->p_Left = z->p_Left;
    // If the successor lies deeper, its old parent adopts x; if it is z's own right child, it
    // keeps x and becomes xParent itself.
    if (y != z->p_Right) {
      xParent = y->p_Parent;
      if (x != nullptr) x->p_Parent = y->p_Parent;
      y->p_Parent->p_Left = x;
      y->p_Right = z->p_Right;
      z->p_Right->p_Parent = y;
    } else {
      xParent = y;
    }
    if (root == z) {
      root = y;
    } else if (z->p_Parent->p_Left == z) {
      z->p_Parent->p_Left = y;
    } else {
      z->p_Parent->p_Right = y;
    }
    y->p_Parent = z->p_Parent;
    // After the swap z carries the colour that was lost at the successor's old place, which is
    // what the test before the repair needs. Leftmost and rightmost stay valid, as a node with two
    // children is neither.
    const u32 colour = y->u32_Colour;
    y->u32_Colour = z->u32_Colour;
    z->u32_Colour = colour;
    y = z;  // the node that leaves the tree
  } else {
    xParent = y->p_Parent;
    if (x != nullptr) x->p_Parent = y->p_Parent;
    if (root == z) {
      root = x;
    } else if (z->p_Parent->p_Left == z) {
      z->p_Parent->p_Left = x;
    } else {
      z->p_Parent->p_Right = x;
    }
    // When the only node leaves, its parent is the header, so both ends point to the header again
    // as in an empty tree.
    if (leftmost == z) leftmost = z->p_Right == nullptr ? z->p_Parent : Minimum(x);
    if (rightmost == z) rightmost = z->p_Left == nullptr ? z->p_Parent : Maximum(x);
  }

  // Taking out a red node changes no black count, so no repair is needed.
  if (y->u32_Colour != kRbRed) {
    // Paths through x are one black node short. Each turn either ends the shortage or moves it up
    // to the parent; at the root it affects all paths equally and vanishes.
    while (x != root && IsBlack(x)) {
      if (x == xParent->p_Left) {
        RbNodeBase* w = xParent->p_Right;
        // A red sibling is rotated above the parent, which gives x a black sibling for the cases
        // below.
        if (w->u32_Colour == kRbRed) {
          w->u32_Colour = kRbBlack;
          xParent->u32_Colour = kRbRed;
          RotateLeft(xParent, root);
          w = xParent->p_Right;
        }
        // Reddening the sibling shortens its side as well, so the whole subtree is now one short
        // and the parent becomes x. If that parent is red, the loop ends and the final blackening
        // makes up the loss.
        if (IsBlack(w->p_Left) && IsBlack(w->p_Right)) {
          w->u32_Colour = kRbRed;
          x = xParent;
          xParent = xParent->p_Parent;
        } else {
          // Only the sibling's near child is red; this rotation puts a red node on the far side,
          // as the last rotation requires.
          if (IsBlack(w->p_Right)) {
            w->p_Left->u32_Colour = kRbBlack;
            w->u32_Colour = kRbRed;
            RotateRight(w, root);
            w = xParent->p_Right;
          }
          // The sibling takes over the parent's colour and place, and the blackened parent
          // supplies x's missing black node, so nothing above has to change.
          w->u32_Colour = xParent->u32_Colour;
          xParent->u32_Colour = kRbBlack;
          if (w->p_Right != nullptr) w->p_Right->u32_Colour = kRbBlack;
          RotateLeft(xParent, root);
          break;
        }
      } else {
        // Mirror of the branch above, for x on the right side.
        RbNodeBase* w = xParent->p_Left;
        if (w->u32_Colour == kRbRed) {
          w->u32_Colour = kRbBlack;
          xParent->u32_Colour = kRbRed;
          RotateRight(xParent, root);
          w = xParent->p_Left;
        }
        if (IsBlack(w->p_Right) && IsBlack(w->p_Left)) {
          w->u32_Colour = kRbRed;
          x = xParent;
          xParent = xParent->p_Parent;
        } else {
          if (IsBlack(w->p_Left)) {
            w->p_Right->u32_Colour = kRbBlack;
            w->u32_Colour = kRbRed;
            RotateLeft(w, root);
            w = xParent->p_Left;
          }
          w->u32_Colour = xParent->u32_Colour;
          xParent->u32_Colour = kRbBlack;
          if (w->p_Left != nullptr) w->p_Left->u32_Colour = kRbBlack;
          RotateRight(xParent, root);
          break;
        }
      }
    }
    if (x != nullptr) x->u32_Colour = kRbBlack;
  }
  return y;
}

// Counts a null link as 1, so a black root with two red leaves gives 2: each leaf returns 1 and
// the root adds itself. The given node's own parent link, the header and the order of keys are not
// checked.
i32 RbCheckSubtree(const RbNodeBase* node) {
  if (node == nullptr) return 1;
  for (const RbNodeBase* child : {node->p_Left, node->p_Right}) {
    if (child == nullptr) continue;
    if (child->p_Parent != node) return -1;
    if (node->u32_Colour == kRbRed && child->u32_Colour == kRbRed) return -1;
  }
  const i32 left = RbCheckSubtree(node->p_Left);
  const i32 right = RbCheckSubtree(node->p_Right);
  if (left < 0 || right < 0 || left != right) return -1;
  return left + (node->u32_Colour == kRbBlack ? 1 : 0);
}

}  // namespace Wisp
