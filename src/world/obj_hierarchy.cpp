// The object hierarchy: the hierarchy and children records, the links to the
// father and the initial father, the lazy stale-matrix protocol and the
// descendants by generation.

#include <cstring>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "engine/core/vid_engine.h"
#include "math/math_transforms.h"
#include "platform/sys/address32.h"
#include "world/obj_object.h"

// Keeps two upward links per object, the current father and the initial father, and converts
// matrices between world space and the father's space. HieUnvalidateChildren marks an object and
// its attached descendants stale; HieValidate later brings the fathers up to date first and
// rebuilds the global matrix as local times father global. HieSetFather runs the other way: it
// validates, swaps the link and the children lists, then derives a new local matrix so that the
// object stays in place. While this variable is not zero, detached links count as attached.
u32 ACT_gu32_ForceLinks = 0;

namespace {

constexpr u32 kChildrenStep = 4;

// 1 when `link` may become a father or an initial father of `object`: not the
// object itself, not an object already linked below it (the link would close
// a cycle, along which every walk up the hierarchy would loop), and not an
// object of another world. A refusal is reported.
bool b_LinkAllowed(const OBJ* object, const OBJ* link) {
  if (link == nullptr) return true;
  // The walk starts at the proposed father and goes up both of its links. If A is the father of B
  // and A asks for B, the walk from B meets A and the link is refused.
  if (link == object || link->b_HieIsLinkedTo(object) != 0) {
    CFG_Report("[OBJ]ERR0001: Object with key $k%x refuses the father with key $k%x: it would close a hierarchy cycle\n",
               object->mu32_Key, link->mu32_Key);
    return false;
  }
  // Worlds are compared only when both are set, so an object without a world may link to one in
  // any world.
  if (object->mpo_World != nullptr && link->mpo_World != nullptr && object->mpo_World != link->mpo_World) {
    CFG_Report("[OBJ]ERR0002: Object with key $k%x refuses the father with key $k%x: it belongs to another world\n",
               object->mu32_Key, link->mu32_Key);
    return false;
  }
  return true;
}

}  // namespace

// ---- Records and links.

OBJ* OBJ::po_HieGetEffectiveFather() const {
  if (mpst_Hierarchy == nullptr) return nullptr;
  OBJ* father = mpst_Hierarchy->po_Father;
  if (father == nullptr || father == this) return nullptr;
  // A detached object keeps its father link but computes as a root, unless the global override is
  // on.
  if ((mpst_Hierarchy->u32_Flags & OBJ_kHieDetached) != 0 && ACT_gu32_ForceLinks == 0) return nullptr;
  return father;
}

void OBJ::HieCreate(OBJ* initialFather, OBJ* father, u32 withInitial) {
  // An old record goes first, with unlink set, so that the old father's children list does not
  // keep this object.
  if (mpst_Hierarchy != nullptr) HieDestroy(0, 1);
  auto* record = static_cast<OBJ_tt_Hierarchy*>(MEM_gpo_Main->p_Alloc(sizeof(OBJ_tt_Hierarchy)));
  auto* local = static_cast<MTH_tt_TrMatrix*>(MEM_gpo_Main->p_Alloc(sizeof(MTH_tt_TrMatrix)));
  // The record is installed only once both blocks exist, so a failure leaves mpst_Hierarchy null;
  // HieDuplicate tests for that after the call.
  if (record == nullptr || local == nullptr) {
    MEM_gpo_Main->Free(record);
    MEM_gpo_Main->Free(local);
    return;
  }
  *record = OBJ_tt_Hierarchy{nullptr, nullptr, 0, local, -1, 0};
  MTH_TrMatrixSetIdentity(local);
  mpst_Hierarchy = record;
  if (withInitial != 0 && b_LinkAllowed(this, initialFather)) record->po_FatherInit = initialFather;
  if (b_LinkAllowed(this, father)) record->po_Father = father;
  // With an effective father this derives the local matrix from the current global one. Without
  // one, the local matrix stays at the identity set above.
  HieComputeLocalWithGlobal();
  if (withInitial != 0) {
    if ((mu32_Control & OBJ_kControlInitMatrix) == 0) AllocMatrixInit(1);
    // The global matrix must be current before it is copied as the initial one.
    HieValidate(1, 1);
    const MTH_tt_TrMatrix global = *mpst_GlobalMatrix;
    SetMatrixInit(&global);
  }
  if (record->po_Father != nullptr) record->po_Father->ChildAdd(this);
}

void OBJ::HieDestroy(u32 keepWorld, u32 unlink) {
  OBJ_tt_Hierarchy* record = mpst_Hierarchy;
  if (record == nullptr) return;
  // The object stays where it is seen now.
  HieValidate(1, 1);
  // The initial matrix is relative to the initial father. Multiplying it by that father's global
  // matrix turns it into a world matrix, which stays meaningful once the record is gone.
  if (keepWorld != 0 && record->po_FatherInit != nullptr) {
    OBJ* initialFather = record->po_FatherInit;
    initialFather->HieValidate(1, 1);
    MTH_tt_TrMatrix world;
    MTH_TrMatrixMul(&world, pt_GetMatrixInit(), initialFather->mpst_GlobalMatrix);
    SetLocalMatrixInit(&world);
  }
  // This must come before the record is freed, since ChildDel writes to the child's record.
  // ChildDestroy passes 0 here because it is still walking the list that ChildDel would shift or
  // free.
  if (unlink != 0 && record->po_Father != nullptr) record->po_Father->ChildDel(this);
  MEM_gpo_Main->Free(record->pst_LocalMatrix);
  MEM_gpo_Main->Free(record);
  mpst_Hierarchy = nullptr;
}

void OBJ::HieSetFather(OBJ* father) {
  OBJ_tt_Hierarchy* record = mpst_Hierarchy;
  if (record == nullptr || !b_LinkAllowed(this, father)) return;
  // Both global matrices are brought up to date while the old link still holds; after the swap, a
  // stale object would be rebuilt from its old local matrix and the new father, and would jump.
  if (father != nullptr) father->HieValidate(1, 1);
  HieValidate(1, 1);
  if (record->po_Father != nullptr) record->po_Father->ChildDel(this);
  // The link is written after ChildDel, which sets the child's father to null.
  record->po_Father = father;
  if (father != nullptr) father->ChildAdd(this);
  HieComputeLocalWithGlobal();
}

void OBJ::HieSetFatherInit(OBJ* initialFather) {
  OBJ_tt_Hierarchy* record = mpst_Hierarchy;
  if (record == nullptr || !b_LinkAllowed(this, initialFather)) return;
  MTH_tt_TrMatrix chain;
  MTH_tt_TrMatrix init;
  // Goes from the old initial father's space to world space, then to the new one's. With plain
  // translations, an initial offset of 2 under a chain at 10 gives 12 in the world, and under a
  // new chain at 5 it becomes 7. With no new initial father it stays at 12.
  if (record->po_FatherInit != nullptr) {
    record->po_FatherInit->HieComputeGlobalInitMatrix(&chain);
    MTH_TrMatrixMul(&init, pt_GetMatrixInit(), &chain);
    SetLocalMatrixInit(&init);
  }
  record->po_FatherInit = initialFather;
  if (initialFather == nullptr) return;
  initialFather->HieComputeGlobalInitMatrix(&chain);
  const MTH_tt_TrMatrix inverse = MTH_TrMatrixInverse(&chain);
  MTH_TrMatrixMul(&init, pt_GetMatrixInit(), &inverse);
  SetLocalMatrixInit(&init);
}

void OBJ::HieReinit() {
  OBJ_tt_Hierarchy* record = mpst_Hierarchy;
  if (record == nullptr) return;
  // The children lists change only when the two fathers differ.
  if (record->po_Father != record->po_FatherInit) {
    if (record->po_Father != nullptr) record->po_Father->ChildDel(this);
    if (record->po_FatherInit != nullptr) record->po_FatherInit->ChildAdd(this);
  }
  // A locked object keeps its detached state through a reinitialisation; an unlocked one is
  // attached again.
  if ((record->u32_Flags & OBJ_kHieLocked) == 0) record->u32_Flags &= ~OBJ_kHieDetached;
  record->po_Father = record->po_FatherInit;
  HieComputeLocalWithGlobal();
}

void OBJ::HieDuplicate(const OBJ_tt_Hierarchy* source) {
  if (source == nullptr) return;
  // Creates the record and the initial matrix without links. The source's links are then added one
  // by one, each still subject to b_LinkAllowed, before the local matrix and flags are copied.
  HieCreate(nullptr, nullptr, 1);
  OBJ_tt_Hierarchy* record = mpst_Hierarchy;
  if (record == nullptr) return;
  if (b_LinkAllowed(this, source->po_FatherInit)) record->po_FatherInit = source->po_FatherInit;
  if (b_LinkAllowed(this, source->po_Father)) record->po_Father = source->po_Father;
  *record->pst_LocalMatrix = *source->pst_LocalMatrix;
  record->u32_Flags = source->u32_Flags;
  if (record->po_Father != nullptr) record->po_Father->ChildAdd(this);
}

void OBJ::HieAfterLoading() {
  OBJ_tt_Hierarchy* record = mpst_Hierarchy;
  if (record == nullptr) return;
  // The slot holds a key on entry and is resolved in place to a 32-bit address. Without a key or
  // an engine it becomes 0, which gives no father.
  u32 slot = record->u32_FatherInitKey;
  if (slot != 0 && ViD_gpo_Engine != nullptr)
    ViD_gpo_Engine->ResolveKeyForObj(ViD_gpo_Project, &slot, 0, "Hierarchy init father");
  else
    slot = 0;
  record->u32_FatherInitKey = 0;
  OBJ* father = sys::FromU32<OBJ>(slot);
  if (!b_LinkAllowed(this, father)) father = nullptr;
  // After loading, the current father starts out equal to the initial one.
  record->po_FatherInit = father;
  record->po_Father = father;
  if (father != nullptr) father->ChildAdd(this);
}

void OBJ::HieChangeReference(OBJ* oldObject, OBJ* newObject) {
  OBJ_tt_Hierarchy* record = mpst_Hierarchy;
  if (record == nullptr || oldObject == nullptr) return;
  if (record->po_FatherInit == oldObject && b_LinkAllowed(this, newObject)) record->po_FatherInit = newObject;
  // The local matrix is left alone, so the object takes the same offset from the new father. A
  // refused replacement keeps the old link, and a null one removes it.
  if (record->po_Father == oldObject && b_LinkAllowed(this, newObject)) {
    oldObject->ChildDel(this);
    record->po_Father = newObject;
    if (newObject != nullptr) newObject->ChildAdd(this);
  }
}

void OBJ::HieLockSet(u32 on) {
  if (mpst_Hierarchy == nullptr) return;
  if (on != 0)
    mpst_Hierarchy->u32_Flags |= OBJ_kHieLocked;
  else
    mpst_Hierarchy->u32_Flags &= ~OBJ_kHieLocked;
}

void OBJ::HieActivationSet(u32 on) {
  OBJ_tt_Hierarchy* record = mpst_Hierarchy;
  // While the lock is on, neither attaching nor detaching has an effect.
  if (record == nullptr || (record->u32_Flags & OBJ_kHieLocked) != 0) return;
  if (on != 0) {
    record->u32_Flags &= ~OBJ_kHieDetached;
    // The local matrix is derived again from where the object is now, so attaching does not move
    // it.
    HieComputeLocalWithGlobal();
  } else {
    // Must precede the detached flag: once detached there is no effective father, and HieValidate
    // would drop the stale mark without computing anything.
    HieValidate(1, 1);
    record->u32_Flags |= OBJ_kHieDetached;
  }
}

u32 OBJ::b_HieIsLinkedTo(const OBJ* object) const {
  const OBJ_tt_Hierarchy* record = mpst_Hierarchy;
  if (record == nullptr) return 0;
  const OBJ* father = record->po_Father;
  if (father != nullptr && (father == object || father->b_HieIsLinkedTo(object) != 0)) return 1;
  const OBJ* initial = record->po_FatherInit;
  // The initial father is followed only when it differs from the father, which saves walking the
  // same branch twice.
  if (initial != father && initial != nullptr && (initial == object || initial->b_HieIsLinkedTo(object) != 0))
    return 1;
  return 0;
}

u32 OBJ::b_HieHasAncestor(const OBJ* object) const {
  for (const OBJ* o = po_HieGetFather(); o != nullptr; o = o->po_HieGetFather())
    if (o == object) return 1;
  // Null ends every chain, so it counts as an ancestor of any object. Unlike b_HieIsLinkedTo, only
  // current fathers are followed.
  return object == nullptr ? 1 : 0;
}

// ---- Children.

void OBJ::ChildAdd(OBJ* child) {
  if (mpst_Children == nullptr) {
    mpst_Children = static_cast<OBJ_tt_Children*>(MEM_gpo_Main->p_Alloc(sizeof(OBJ_tt_Children)));
    if (mpst_Children == nullptr) return;
    *mpst_Children = OBJ_tt_Children{nullptr, 0};
  }
  OBJ_tt_Children& children = *mpst_Children;
  if (u32_GetChildIdx(child) != kTOO_BadIndex) return;
  // The array grows by four when the count is a multiple of four: at 0 it gets room for 4, at 4
  // room for 8, and at 5 to 7 nothing is allocated.
  if (children.u32_Count % kChildrenStep == 0) {
    void* grown = MEM_gpo_Main->p_Realloc(children.ppo_Children, (children.u32_Count + kChildrenStep) * sizeof(OBJ*));
    if (grown == nullptr) return;
    children.ppo_Children = static_cast<OBJ**>(grown);
  }
  children.ppo_Children[children.u32_Count++] = child;
}

void OBJ::ChildDel(OBJ* child) {
  const u32 index = u32_GetChildIdx(child);
  if (index == kTOO_BadIndex) return;
  // The child's father link is cleared here too, so callers that relink must write it afterwards.
  if (child->mpst_Hierarchy != nullptr) child->mpst_Hierarchy->po_Father = nullptr;
  OBJ_tt_Children& children = *mpst_Children;
  // Closing the gap keeps the order of the others, on which the ranks of descendants depend.
  // Removing index 1 of 5 moves three pointers.
  std::memmove(children.ppo_Children + index, children.ppo_Children + index + 1,
               (children.u32_Count - index - 1) * sizeof(OBJ*));
  if (--children.u32_Count != 0) return;
  MEM_gpo_Main->Free(children.ppo_Children);
  MEM_gpo_Main->Free(mpst_Children);
  mpst_Children = nullptr;
}

void OBJ::ChildDestroy(u32 request) {
  if (mpst_Children == nullptr) return;
  OBJ_tt_Children* children = mpst_Children;
  for (u32 i = 0; i < children->u32_Count; ++i) {
    OBJ* child = children->ppo_Children[i];
    OBJ_tt_Hierarchy* record = child->mpst_Hierarchy;
    if (record == nullptr) continue;
    // A child whose two fathers agree loses its whole record and keeps its world place. Otherwise
    // only the current link is cut, and the record with its initial father remains.
    if (request == 0 && record->po_Father == record->po_FatherInit)
      child->HieDestroy(1, 0);
    else
      record->po_Father = nullptr;
  }
  MEM_gpo_Main->Free(children->ppo_Children);
  MEM_gpo_Main->Free(children);
  mpst_Children = nullptr;
}

u32 OBJ::u32_GetChildIdx(const OBJ* child) const {
  for (u32 i = 0; i < u32_GetChildCount(); ++i)
    if (mpst_Children->ppo_Children[i] == child) return i;
  return kTOO_BadIndex;
}

u32 OBJ::u32_GetNumberOfDescendants(i32 depth) const {
  // Depth 0 means the children and depth 1 the grandchildren. One generation is counted, not the
  // sum of those above it.
  if (depth <= 0) return u32_GetChildCount();
  u32 n = 0;
  for (u32 i = 0; i < u32_GetChildCount(); ++i) n += po_GetChildAt(i)->u32_GetNumberOfDescendants(depth - 1);
  return n;
}

u32 OBJ::u32_GetRankOfDescendant(i32 depth, const OBJ* object) const {
  if (depth <= 0) return u32_GetChildIdx(object);
  u32 offset = 0;
  for (u32 i = 0; i < u32_GetChildCount(); ++i) {
    const OBJ* child = po_GetChildAt(i);
    const u32 rank = child->u32_GetRankOfDescendant(depth - 1, object);
    if (rank != kTOO_BadIndex) return rank + offset;
    // At depth 1, if the first child has two children and the second has three, the second child's
    // child at index 1 gets rank 2 + 1 = 3.
    if (depth == 1) offset += child->u32_GetChildCount();
  }
  return kTOO_BadIndex;
}

OBJ* OBJ::po_GetDescendantByRank(i32 depth, u32 rank) const {
  if (depth <= 0) return rank < u32_GetChildCount() ? po_GetChildAt(rank) : nullptr;
  for (u32 i = 0; i < u32_GetChildCount(); ++i) {
    const OBJ* child = po_GetChildAt(i);
    if (OBJ* found = child->po_GetDescendantByRank(depth - 1, rank)) return found;
    // The subtraction follows a failed lookup, so rank is at least this child's count and does not
    // wrap. Rank 3 past a child with two children becomes 1 in the next.
    if (depth == 1) rank -= child->u32_GetChildCount();
  }
  return nullptr;
}

// ---- Validation.

void OBJ::HieValidate(u32 force, u32 clearOnly) {
  if ((mu32_Status & OBJ_kStatusMatrixStale) == 0) return;
  OBJ* father = po_HieGetEffectiveFather();
  // The father goes first because rebuilding it marks its children stale again, this object
  // included. Clearing the mark afterwards removes that too.
  if (father != nullptr) father->HieValidate(0, 0);
  mu32_Status &= ~OBJ_kStatusMatrixStale;
  // Arguments (0, 0) and (1, 1) rebuild the global matrix; (0, 1) only drops the mark, for callers
  // about to overwrite that matrix or to use it as the source.
  if (father != nullptr && (clearOnly == 0 || force != 0)) HieComputeGlobalWithLocal();
}

void OBJ::HieUnvalidateChildren(u32 skipSelf, u32 scaleChanged) {
  if (skipSelf == 0) {
    // An object already stale ends the descent, so a branch is not walked twice.
    if ((mu32_Status & OBJ_kStatusMatrixStale) != 0) return;
    MarkDisplayMatrixChange(scaleChanged);
    mu32_Status |= OBJ_kStatusMatrixStale;
  }
  for (u32 i = 0; i < u32_GetChildCount(); ++i) {
    OBJ* child = po_GetChildAt(i);
    if ((child->mu32_Control & OBJ_kControlDirtyPosAble) != 0) child->DirtyPos();
    const OBJ_tt_Hierarchy* record = child->mpst_Hierarchy;
    // Detached children do not follow this object, so their matrices stay valid.
    if (record == nullptr || (record->u32_Flags & OBJ_kHieDetached) == 0 || ACT_gu32_ForceLinks != 0)
      child->HieUnvalidateChildren(0, scaleChanged);
  }
}

void OBJ::HieComputeGlobalWithLocal() {
  mu32_MatrixState &= ~OBJ_kMatrixGlobalBits;
  OBJ* father = po_HieGetEffectiveFather();
  if (father == nullptr) return;
  father->HieValidate(0, 0);
  HieValidate(0, 1);
  MTH_TrMatrixMul(mpst_GlobalMatrix, mpst_Hierarchy->pst_LocalMatrix, father->mpst_GlobalMatrix);
  // This object is now current, but the children were built on its previous matrix, so the marking
  // skips only the object itself.
  HieUnvalidateChildren(1, 0);
}

namespace {

// The start of a local recomputation: the local bits cleared, the effective
// father brought up to date and this object's stale mark cleared (its global
// matrix is the source). The father, or null when there is none.
OBJ* po_BeginLocalFromGlobal(OBJ* o) {
  o->mu32_MatrixState &= ~OBJ_kMatrixLocalBits;
  OBJ* father = o->po_HieGetEffectiveFather();
  if (father == nullptr) return nullptr;
  // The order matters: validating the father may mark this object stale again, and a later
  // validation would then overwrite the global matrix meant as the source.
  father->HieValidate(0, 0);
  o->HieValidate(0, 1);
  return father;
}

}  // namespace

void OBJ::HieComputeLocalWithGlobal() {
  OBJ* father = po_BeginLocalFromGlobal(this);
  if (father == nullptr) return;
  const MTH_tt_TrMatrix inverse = MTH_TrMatrixInverse(father->mpst_GlobalMatrix);
  // With plain translations, a father at 10 and an object at 12 give a local offset of 2.
  MTH_TrMatrixMul(mpst_Hierarchy->pst_LocalMatrix, mpst_GlobalMatrix, &inverse);
}

void OBJ::HieComputeLocalTranslationWithGlobal() {
  OBJ* father = po_BeginLocalFromGlobal(this);
  if (father == nullptr) return;
  const MTH_tt_TrMatrix inverse = MTH_TrMatrixInverse(father->mpst_GlobalMatrix);
  MTH_tt_TrMatrix* local = mpst_Hierarchy->pst_LocalMatrix;
  // Only the position is brought into the father's space; the rest of the local matrix is kept.
  MTH_TrMatrixVertex3Transform(&local->t_Translation, &inverse, &mpst_GlobalMatrix->t_Translation);
  local->u32_Flags |= mpst_GlobalMatrix->u32_Flags | inverse.u32_Flags;
}

void OBJ::ComputeGlobalMatrix() {
  OBJ_tt_Hierarchy* record = mpst_Hierarchy;
  if (record == nullptr || record->po_Father == nullptr || record->po_Father == this ||
      (mu32_Status & OBJ_kStatusMatrixStale) == 0)
    return;
  mu32_Status &= ~OBJ_kStatusMatrixStale;
  // A detached object's global matrix stands on its own, so dropping the mark is enough.
  if ((record->u32_Flags & OBJ_kHieDetached) != 0 && ACT_gu32_ForceLinks == 0) return;
  OBJ* father = record->po_Father;
  father->HieValidate(0, 0);
  mu32_MatrixState &= ~OBJ_kMatrixGlobalBits;
  MTH_TrMatrixMul(mpst_GlobalMatrix, record->pst_LocalMatrix, father->mpst_GlobalMatrix);
  HieUnvalidateChildren(1, 0);
}

void OBJ::HieComputeGlobalInitMatrix(MTH_tt_TrMatrix* out) const {
  *out = *pt_GetMatrixInit();
  for (const OBJ* f = po_HieGetFatherInit(); f != nullptr; f = f->po_HieGetFatherInit()) {
    // The copy is needed because the result is also the left operand. Each step appends the next
    // initial father's matrix on the right.
    const MTH_tt_TrMatrix sofar = *out;
    MTH_TrMatrixMul(out, &sofar, f->pt_GetMatrixInit());
  }
}
