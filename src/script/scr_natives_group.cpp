// The group natives and their rows.

#include "script/scr_natives_group.h"

#include <iterator>

#include "math/math_transforms.h"
#include "script/scr_adapter.h"
#include "script/scr_natives_object.h"
#include "world/grp_group.h"
#include "world/obj_object.h"

namespace {

// The group's content (GRP::AddContentGrp), freed with the list.
struct Content {
  // Holds object pointers, not objects; Destroy frees the list and leaves the objects alive.
  TOOarray st;
  explicit Content(const GRP* g) {
    st.b_Create(kTOO_PointerSize, 16, 0);
    GRP::AddContentGrp(g, &st);
  }
  ~Content() { st.Destroy(); }
  // A copy would share the list's storage and both destructors would release it, so copying is
  // ruled out.
  Content(const Content&) = delete;
  Content& operator=(const Content&) = delete;
  // Calls f on each object of the content that does not follow a father of
  // the group.
  template <class F>
  void ForEachMoved(const GRP* g, F f) const {
    for (u32 i = 0; i < st.u32_GetCount(); ++i) {
      auto* o = static_cast<OBJ*>(st.p_GetPointerAt(i));
      // SetMatrix takes children along, so an object below a father in the group already moves
      // with that father; moving it here as well would apply the change twice.
      if (o != nullptr && GRP::b_IsUnderGrp(g, o) == 0) f(o);
    }
  }
};

// Returns a separate matrix, so the result still describes the old pose after the owner has moved.
MTH_tt_TrMatrix Inverse(const MTH_tt_TrMatrix* m) {
  MTH_tt_TrMatrix out;
  MTH_TrMatrixInvert(&out, m);
  return out;
}

// m followed by a followed by b, set on the object (local matrix and
// children follow).
void Place(OBJ* o, const MTH_tt_TrMatrix* m, const MTH_tt_TrMatrix* a, const MTH_tt_TrMatrix* b) {
  // With `a` the inverse of an old pose and `b` a new pose, the object keeps its place relative to
  // that pose. Along one axis, an object at 12 with the old pose at 10 and the new one at 50 goes
  // to 12 - 10 + 50 = 52.
  MTH_tt_TrMatrix ma;
  MTH_TrMatrixMul(&ma, m, a);
  MTH_tt_TrMatrix placed;
  MTH_TrMatrixMul(&placed, &ma, b);
  o->SetMatrix(&placed, 1, 1);
}

void MarkScriptMove(OBJ* o) {
  // The status bit is raised just for objects whose control bits ask for it.
  if ((o->mu32_Control & OBJ_kControlMarkScriptMoves) != 0) o->mu32_Status |= OBJ_kStatusScriptMoved;
}

void SetBit(OBJ* o, u32 bit, i32 on) {
  if (on != 0)
    o->mu32_Control |= bit;
  else
    o->mu32_Control &= ~bit;
}

// Turns the owner with an object native; the content follows.
template <void (*Turn)(OBJ*, MTH_tt_Vector3*, MTH_tt_Vector3*)>
void TurnOwner(GRP* g, MTH_tt_Vector3* axis, MTH_tt_Vector3* reference) {
  OBJ* owner = g->po_GetOwnerObject();
  if (owner == nullptr) return;
  // The inverse must be taken before Turn changes the owner's matrix. Afterwards the matrix is
  // read again, so MoveContentGrp gets the old pose's inverse together with the new pose.
  const MTH_tt_TrMatrix inverse = Inverse(owner->pt_GetMatrix(0, 1));
  Turn(owner, axis, reference);
  GRP::MoveContentGrp(g, &inverse, owner->pt_GetMatrix(0, 1));
}

template <void (*Get)(OBJ*, MTH_tt_Vector3*)>
void OwnerGet(GRP* g, MTH_tt_Vector3* out) {
  // Without an owner the result is a zero vector, so the caller's record is written in both cases.
  if (OBJ* owner = g->po_GetOwnerObject())
    Get(owner, out);
  else
    *out = {};
}

}  // namespace

OBJ* GRP_ObjGetByRank_C(GRP* g, i32 rank) {
  if (rank < 0) return nullptr;
  const u32 r = static_cast<u32>(rank);
  // A definition takes precedence over the member list, and GRP_ObjGetCount_C makes the same
  // choice so that ranks and count agree. An entry of the definition can itself be null.
  if (const GRP_tt_Struct* def = g->mpt_Definition) return r < def->u32_GetCount() ? def->po_At(r) : nullptr;
  return r < g->u32_GetMemberCount() ? g->po_MemberAt(r) : nullptr;
}

i32 GRP_ObjGetCount_C(GRP* g) {
  return static_cast<i32>(g->mpt_Definition != nullptr ? g->mpt_Definition->u32_GetCount() : g->u32_GetMemberCount());
}

void GRP_ApplySet_C(GRP* g, i32 on) {
  if (const GRP_tt_Struct* def = g->mpt_Definition) {
    for (u32 i = 0; i < def->u32_GetCount(); ++i) {
      OBJ* o = def->po_At(i);
      // Objects already in the wanted state are skipped, which saves the refresh of the inherited
      // flag. Both sides are compared as truth values, so an `on` of 5 counts as 1.
      if (o == nullptr || ((o->mu32_Control & OBJ_kControlApply) != 0) == (on != 0)) continue;
      SetBit(o, OBJ_kControlApply, on);
      // The refresh follows the change of the control bit, since it is that bit's new value that
      // has to be inherited.
      o->UpdateInheritApplyFlag();
    }
    return;
  }
  OBJ* owner = g->po_GetOwnerObject();
  // Without a definition the switch is made on the owner alone, and an empty group changes
  // nothing.
  if (owner == nullptr || g->u32_GetMemberCount() == 0) return;
  SetBit(owner, OBJ_kControlApply, on);
  owner->UpdateInheritApplyFlag();
}

void GRP_RenderSet_C(GRP* g, i32 on) {
  if (const GRP_tt_Struct* def = g->mpt_Definition) {
    for (u32 i = 0; i < def->u32_GetCount(); ++i) {
      OBJ* o = def->po_At(i);
      if (o == nullptr || ((o->mu32_Control & OBJ_kControlRenderEnabled) != 0) == (on != 0)) continue;
      SetBit(o, OBJ_kControlRenderEnabled, on);
      o->UpdateInheritRenderFlag();
    }
    return;
  }
  OBJ* owner = g->po_GetOwnerObject();
  if (owner == nullptr) return;
  SetBit(owner, OBJ_kControlRenderEnabled, on);
  // Unlike GRP_ApplySet_C, this writes the bit on each member as well as on the owner, and a group
  // without members still switches its owner. The owner's refresh runs last, when all the bits are
  // in place.
  for (u32 i = 0; i < g->u32_GetMemberCount(); ++i)
    if (OBJ* m = g->po_MemberAt(i)) SetBit(m, OBJ_kControlRenderEnabled, on);
  owner->UpdateInheritRenderFlag();
}

void GRP_OwnerPosSet_C(GRP* g, MTH_tt_Vector3* position) {
  OBJ* owner = g->po_GetOwnerObject();
  if (owner == nullptr) return;
  // Copied by value because the offset must come from the position before the move.
  const MTH_tt_Vector3 from = *owner->pt_GetTranslation(1);
  const MTH_tt_Vector3 offset = {position->x - from.x, position->y - from.y, position->z - from.z};
  // The content is shifted by the owner's displacement without turning: an owner going from 10 to
  // 15 on an axis takes an object at 12 to 17. The temporary Content frees its list at the end of
  // this statement.
  Content(g).ForEachMoved(g, [&](OBJ* o) {
    MTH_tt_TrMatrix moved = *o->pt_GetMatrix(0, 1);
    moved.t_Translation = {moved.t_Translation.x + offset.x, moved.t_Translation.y + offset.y,
                           moved.t_Translation.z + offset.z};
    o->SetMatrix(&moved, 1, 1);
    MarkScriptMove(o);
  });
  // Sets an absolute position, so the owner ends exactly at `position` whatever the loop did.
  OBJ_PosSet_C(owner, position);
}

void GRP_OwnerPosGet_C(GRP* g, MTH_tt_Vector3* out) { OwnerGet<OBJ_PosGet_C>(g, out); }
void GRP_HorizonSet_C(GRP* g, MTH_tt_Vector3* a, MTH_tt_Vector3* r) { TurnOwner<OBJ_HorizonSet_C>(g, a, r); }
void GRP_SightSet_C(GRP* g, MTH_tt_Vector3* a, MTH_tt_Vector3* r) { TurnOwner<OBJ_SightSet_C>(g, a, r); }
void GRP_BankingSet_C(GRP* g, MTH_tt_Vector3* a, MTH_tt_Vector3* r) { TurnOwner<OBJ_BankingSet_C>(g, a, r); }
void GRP_HorizonGet_C(GRP* g, MTH_tt_Vector3* out) { OwnerGet<OBJ_HorizonGet_C>(g, out); }
void GRP_SightGet_C(GRP* g, MTH_tt_Vector3* out) { OwnerGet<OBJ_SightGet_C>(g, out); }
void GRP_BankingGet_C(GRP* g, MTH_tt_Vector3* out) { OwnerGet<OBJ_BankingGet_C>(g, out); }

// The object must not be null; one without a group gives null, as does a group without an owner.
OBJ* GRP_OwnerGet_C(OBJ* o) { return o->mpo_Group != nullptr ? o->mpo_Group->po_GetOwnerObject() : nullptr; }

void GRP_DuplicateDestroy_C(GRP* g) {
  // Groups built from a definition or not marked dynamic are left alone; the member list is the
  // one thing this native empties.
  if (g->mu32_Dynamic == 0 || g->mpt_Definition != nullptr) return;
  for (u32 i = 0; i < g->u32_GetMemberCount(); ++i)
    if (OBJ* m = g->po_MemberAt(i)) OBJ_DestroyRequest_C(m);
  // Drops the pointers so that the group no longer refers to objects whose destruction has been
  // requested.
  g->mst_Members.Clear();
}

void GRP_Extract_C(GRP* g, OBJ* o) {
  // The object has to belong to this very group; otherwise clearing its mpo_Group would cut its
  // tie to another one.
  if (o == nullptr || g->mu32_Dynamic == 0 || g->mpt_Definition != nullptr || o->mpo_Group != g) return;
  // The list stores pointers, so the search is given the address of the pointer.
  const u32 i = g->mst_Members.u32_Search(&o);
  // Ordered removal keeps the sequence of the rest: taking B out of A, B, C leaves A, C, and C
  // moves from rank 2 to rank 1.
  if (i != kTOO_BadIndex) g->mst_Members.RemoveAtOrdered(i);
  o->mpo_Group = nullptr;
}

void GRP_OwnerRejoinAndOrient_C(GRP* g, OBJ* target) {
  OBJ* owner = g->po_GetOwnerObject();
  if (owner == nullptr || target == nullptr) return;
  const MTH_tt_TrMatrix inverse = Inverse(owner->pt_GetMatrix(0, 1));
  // A copy, because the target may belong to the content and move during the loop; a pointer would
  // then give later objects a different destination.
  const MTH_tt_TrMatrix to = *target->pt_GetMatrix(0, 1);
  Content(g).ForEachMoved(g, [&](OBJ* o) { Place(o, o->pt_GetMatrix(0, 1), &inverse, &to); });
  // The owner goes last and takes the target's position and orientation whole.
  owner->SetMatrix(&to, 1, 1);
}

void GRP_OwnerChildMoveToInit_C(GRP* g) {
  OBJ* owner = g->po_GetOwnerObject();
  if (owner == nullptr) return;
  // Starts from the initial matrices of owner and object, so earlier moves of the object are
  // forgotten. With the owner initially at 0 and now at 100, an object initially at 5 lands at 105
  // wherever it stood. The owner itself is not set here.
  const MTH_tt_TrMatrix inverse = Inverse(owner->pt_GetMatrixInit());
  const MTH_tt_TrMatrix now = *owner->pt_GetMatrix(0, 1);
  Content(g).ForEachMoved(g, [&](OBJ* o) {
    Place(o, o->pt_GetMatrixInit(), &inverse, &now);
    MarkScriptMove(o);
  });
}

namespace {
// clang-format off
const SCR_tt_NodeRow kGroupRows[] = {
    //         id    owner receiver native                      result  arguments
    SCR_NATIVE(0x01, 4,    Mdf,     GRP_ObjGetByRank_C,         Ref,    I32),
    SCR_NATIVE(0x02, 4,    Mdf,     GRP_ObjGetCount_C,          I32),
    SCR_NATIVE(0x03, 4,    Mdf,     GRP_ApplySet_C,             None,   I32),
    SCR_NATIVE(0x04, 4,    Mdf,     GRP_RenderSet_C,            None,   I32),
    SCR_NATIVE(0x05, 4,    Mdf,     GRP_OwnerPosSet_C,          None,   Vec),
    SCR_NATIVE(0x06, 4,    Mdf,     GRP_OwnerPosGet_C,          Vec),
    SCR_NATIVE(0x07, 4,    Mdf,     GRP_HorizonSet_C,           None,   Vec, Vec),
    SCR_NATIVE(0x08, 4,    Mdf,     GRP_SightSet_C,             None,   Vec, Vec),
    SCR_NATIVE(0x09, 4,    Mdf,     GRP_BankingSet_C,           None,   Vec, Vec),
    SCR_NATIVE(0x0A, 4,    Mdf,     GRP_HorizonGet_C,           Vec),
    SCR_NATIVE(0x0B, 4,    Mdf,     GRP_SightGet_C,             Vec),
    SCR_NATIVE(0x0C, 4,    Mdf,     GRP_BankingGet_C,           Vec),
    SCR_NATIVE(0x0D, 4,    Obj,     GRP_OwnerGet_C,             Ref),
    SCR_NATIVE(0x0E, 4,    Mdf,     GRP_DuplicateDestroy_C,     None),
    SCR_NATIVE(0x0F, 4,    Mdf,     GRP_Extract_C,              None,   Ref<OBJ>),
    SCR_NATIVE(0x10, 4,    Mdf,     GRP_OwnerRejoinAndOrient_C, None,   Ref<OBJ>),
    SCR_NATIVE_AS(0x11, 4, "OBJ_GRPOwnerGet_C", Obj, GRP_OwnerGet_C, Ref),
    SCR_NATIVE(0x12, 4,    Mdf,     GRP_OwnerChildMoveToInit_C, None),
};
// clang-format on
}  // namespace

// Points at the static table, which the caller must not free; `count` must not be null.
const SCR_tt_NodeRow* SCR_pst_GroupRows(u32* count) {
  *count = static_cast<u32>(std::size(kGroupRows));
  return kGroupRows;
}

// The last row, id 0x12 with owner 4, is reached under (0x12 << 16) | 4 = 0x120004.
void GRP_RegisterScript() { SCR_RegisterRows(kGroupRows, static_cast<u32>(std::size(kGroupRows))); }
