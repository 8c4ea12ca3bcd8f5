/*
 * Lets an object own other objects, so that they are loaded, updated, moved, measured, duplicated
 * and destroyed along with it. A group works on its own member list or, when mpt_Definition is
 * set, mostly on a shared list of objects held as parallel arrays of slots and flags. Loading runs
 * in stages: the callbacks check the data and queue further loads, AfterLoading turns keys into
 * objects and links members to their group, and a second pass follows. Nested groups are walked by
 * bounded recursion into a flat list, which the placing and box functions then use. A member
 * belongs to one group at a time through mpo_Group, and AddObj and RemoveObj keep that link and
 * the world's object list in step.
 */
#include "world/grp_group.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "base/memory/memory_arena.h"
#include "engine/core/vid_engine.h"
#include "math/math_transforms.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"
#include "world/wor_world.h"

namespace {

// Groups nested deeper than this, more members visited than this, or longer
// chains of owners or fathers are a loop in damaged links.
constexpr u32 kMaxGroupDepth = 64;
constexpr u32 kMaxVisits = 0x10000;
constexpr u32 kMaxChain = 1024;
// Bytes of one stored member record, and what follows the members.
constexpr u32 kMemberBytes = 8;
constexpr u32 kTrailerBytes = 64;
constexpr u32 kBadKey = 0xFFFFFFFF;
// The box functions' starting extent: one step below the largest float.
constexpr f32 kBoxExtent = 3.402822e38f;

// Marks the status bit and answers 1 when it was clear.
u32 b_Claim(OBJ* member, u32 status) {
  if ((member->mu32_Status & status) != 0) return 0;
  member->mu32_Status |= status;
  return 1;
}

// Depth-first walk that puts each member ahead of its own contents. An object's groups are tried
// by id from 0 upward and the first id that finds nothing ends the search, so a gap in the ids
// hides the groups after it. visits is shared by the whole recursion: once over the limit, the
// callers further up stop at their next member too.
void CollectContent(OBJ* object, TOOarray* list, u32 mode, u32 depth, u32& visits) {
  if (depth >= kMaxGroupDepth) return;
  for (u32 id = 0; id <= 0xFFFF; ++id) {
    MDF* found = object->po_ModifierFindByID(GRP::kEngineType, id);
    if (found == nullptr) return;
    const GRP* group = static_cast<const GRP*>(found);
    for (u32 i = 0; i < group->u32_GetMemberCount(); ++i) {
      OBJ* member = group->po_MemberAt(i);
      if (member == nullptr) continue;
      if (++visits > kMaxVisits) return;
      u32 take = 1;
      // A member that was already marked is left out of the list, yet its contents are still
      // walked below. With both mode bits set both marks are made, even when the first one already
      // rules the member out.
      if ((mode & 0x1) != 0 && b_Claim(member, OBJ_kStatusReinitQueued) == 0) take = 0;
      if ((mode & 0x2) != 0 && b_Claim(member, OBJ_kStatusGroupCollected) == 0) take = 0;
      if (take != 0) list->x_Add4(member);
      CollectContent(member, list, mode, depth + 1, visits);
    }
  }
}

// Like CollectContent, but starts from a group instead of an object and marks nothing. On the way
// down it passes over nested groups that have a definition or no members.
void AddContent(const GRP* grp, TOOarray* list, u32 depth, u32& visits) {
  if (depth >= kMaxGroupDepth) return;
  for (u32 i = 0; i < grp->u32_GetMemberCount(); ++i) {
    OBJ* member = grp->po_MemberAt(i);
    if (member == nullptr) continue;
    if (++visits > kMaxVisits) return;
    list->x_Add4(member);
    for (u32 id = 0; id <= 0xFFFF; ++id) {
      const auto* owned = static_cast<const GRP*>(member->po_ModifierFindByID(GRP::kEngineType, id));
      // Leaves the id search of this member alone; the outer loop goes on with the next member.
      if (owned == nullptr) break;
      if (owned->mpt_Definition == nullptr && owned->u32_GetMemberCount() != 0)
        AddContent(owned, list, depth + 1, visits);
    }
  }
}

// A list of objects that frees itself.
struct ObjList {
  TOOarray st;
  // The destructor frees the array on each way out of the using function, which is also why
  // copying is ruled out: two copies would free the same storage.
  ObjList() { st.b_Create(kTOO_PointerSize, 16, 0); }
  ~ObjList() { st.Destroy(); }
  ObjList(const ObjList&) = delete;
  ObjList& operator=(const ObjList&) = delete;
  u32 Count() const { return st.u32_GetCount(); }
  OBJ* At(u32 i) const { return static_cast<OBJ*>(st.p_GetPointerAt(i)); }
};

// 1 when the object belongs to grp directly or through a chain of owners.
u32 b_InGroupChain(const GRP* grp, const OBJ* object) {
  u32 hops = 0;
  for (const GRP* g = object->mpo_Group; g != nullptr && hops < kMaxChain; ++hops) {
    if (g == grp) return 1;
    const OBJ* owner = g->po_GetOwnerObject();
    g = owner != nullptr ? owner->mpo_Group : nullptr;
  }
  return 0;
}

// out = a followed by b followed by c.
MTH_tt_TrMatrix Chain(const MTH_tt_TrMatrix* a, const MTH_tt_TrMatrix* b, const MTH_tt_TrMatrix* c) {
  MTH_tt_TrMatrix ab;
  MTH_TrMatrixMul(&ab, a, b);
  MTH_tt_TrMatrix out;
  MTH_TrMatrixMul(&out, &ab, c);
  return out;
}

// The box starts inside out so that the first merge replaces it whole: merging 1..2 on an axis
// gives min(kBoxExtent, 1) = 1 and max(-kBoxExtent, 2) = 2. If nothing is merged it stays inside
// out.
void StartBox(MTH_tt_Box* out) {
  out->t_Min = {kBoxExtent, kBoxExtent, kBoxExtent};
  out->t_Max = {-kBoxExtent, -kBoxExtent, -kBoxExtent};
}

void MergeBox(MTH_tt_Box* out, const MTH_tt_Vector3& min, const MTH_tt_Vector3& max) {
  out->t_Min = {std::min(out->t_Min.x, min.x), std::min(out->t_Min.y, min.y), std::min(out->t_Min.z, min.z)};
  out->t_Max = {std::max(out->t_Max.x, max.x), std::max(out->t_Max.y, max.y), std::max(out->t_Max.z, max.z)};
}

// Definitions live in MEM_gpo_Main and are built with placement new, so they have to go back
// through FreeDefinition and never through delete.
GRP_tt_Struct* NewDefinition() {
  void* p = MEM_gpo_Main->p_Alloc(sizeof(GRP_tt_Struct));
  if (p == nullptr) return nullptr;
  auto* def = new (p) GRP_tt_Struct{};
  GRP::InitGrp(def);
  return def;
}

// The arrays go first, then the destructor is run by hand, and last the memory returns to the
// arena it came from.
void FreeDefinition(GRP_tt_Struct* def) {
  GRP::DestroyListGrp(def);
  def->~GRP_tt_Struct();
  MEM_gpo_Main->Free(def);
}

// Until AfterLoadingGrpRefs a definition's slot holds an object key in its
// first four bytes (the rest zero).
void PutKeyInSlot(GRP_tt_Struct* def, u32 i, u32 key) {
  *static_cast<OBJ**>(def->mst_Objects.p_GetValAt(i)) = nullptr;
  std::memcpy(def->mst_Objects.p_GetValAt(i), &key, sizeof key);
}
u32 u32_KeyInSlot(const GRP_tt_Struct* def, u32 i);

// Reads a definition's reference table: a definition with one slot (the
// key) and one flag per reference, or null (reported) for refused data.
GRP_tt_Struct* ReadDefinition(LOA_tt_Ref* ref) {
  u32 count = 0;
  const auto* refs = static_cast<const BIG_tt_Ref_*>(LOA_p_LoadRef(ref->p_Big, ref, &count, 1, 0, 0xFFFFFFFF));
  if (refs == nullptr) return nullptr;
  // The whole table is checked before anything is allocated, so a refusal has nothing to undo.
  for (u32 i = 0; i < count; ++i) {
    if (refs[i].h_Key == 0 || refs[i].h_Key == kBadKey) {
      CFG_Report("[GRP]ERR0003: Group definition with key $k%x names an invalid object key\n", ref->h_Key);
      return nullptr;
    }
  }
  GRP_tt_Struct* def = NewDefinition();
  if (def == nullptr) return nullptr;
  // An empty table still asks for room for one entry.
  const u32 room = count != 0 ? count : 1;
  if (def->mst_Objects.b_Create(kTOO_PointerSize, room, 1) == 0 ||
      def->mst_HieFlags.b_Create(sizeof(u16), room, 1) == 0) {
    FreeDefinition(def);
    return nullptr;
  }
  for (u32 i = 0; i < count; ++i) {
    // The low 16 bits of the reference's kind are the flag: 0x00020001 gives 1. SortByHieGrp later
    // reads it to decide whether an object keeps its father.
    const u16 flag = static_cast<u16>(refs[i].u32_Kind & 0xFFFF);
    // The null entry makes slot i exist before the key is written into it. Slot and flag are
    // appended together, so index i means the same object in both arrays.
    def->mst_Objects.x_Add4(nullptr);
    PutKeyInSlot(def, i, refs[i].h_Key);
    def->mst_HieFlags.x_Add(&flag);
  }
  return def;
}

u32 u32_KeyInSlot(const GRP_tt_Struct* def, u32 i) {
  u32 key = 0;
  std::memcpy(&key, def->mst_Objects.p_GetValAt(i), sizeof key);
  return key;
}

// Both removals keep the order of the rest, so the slots and flags after i still line up.
void RemovePair(GRP_tt_Struct* def, u32 i) {
  def->mst_Objects.RemoveAtOrdered(i);
  def->mst_HieFlags.RemoveAtOrdered(i);
}

}  // namespace

// ---- Construction and slots.

GRP::GRP() {
  SetType(kEngineType);
  mst_Members.b_Create(kTOO_PointerSize, 1, 0);
}

GRP::~GRP() {
  // Destroy has already released and cleared the list when it ends in delete; the list is still
  // there when a refused load deletes the group.
  if (mst_Members.p_GetArray() != nullptr) mst_Members.Destroy();
}

GRP* GRP::spo_GetNewGRPInstance(OBJ* owner, MDF* reuse) {
  // reuse is cast without a check, so the caller must pass a GRP.
  GRP* group = reuse != nullptr ? static_cast<GRP*>(reuse) : new GRP;
  if (group == nullptr) return nullptr;
  group->mst_Members.b_Create(kTOO_PointerSize, 1, 1);
  group->SetLeader(owner);
  return group;
}

MDF* GRP::po_GetNewInstance(OBJ* owner, MDF* reuse) { return spo_GetNewGRPInstance(owner, reuse); }

void GRP::Destroy(u32 free, u32 dying) {
  // While other references remain, this call changes nothing further and the members stay alive.
  if (b_CheckLastReference(this, 0) == 0) return;
  // The reference to the shared definition is given back here unless the group is dying; in that
  // case the pointer is left as it is.
  if (dying == 0 && mpt_Definition != nullptr) {
    DestroyGrpRefs(mpt_Definition);
    mpt_Definition = nullptr;
  }
  const OBJ* owner = po_GetOwnerObject();
  // A running countdown of the owner is handed to the members before they are destroyed; 0 leaves
  // their own value alone.
  const u16 countdown = owner != nullptr ? owner->mu16_DestroyCountdown : 0;
  for (u32 i = 0; i < u32_GetMemberCount(); ++i) {
    OBJ* member = po_MemberAt(i);
    if (member == nullptr) continue;
    // The link is cut before the member's Destroy runs, so the member no longer points at a group
    // that is being taken apart.
    member->mpo_Group = nullptr;
    if (countdown != 0) member->mu16_DestroyCountdown = countdown;
    member->Destroy(dying, 0);
  }
  mst_Members.Destroy();
  mst_Members.Clear();
  // A dying group stops here: its members and list are gone, but the base Destroy and the delete
  // are left out, whatever free says.
  if (dying != 0) return;
  MDF::Destroy(1, 0);
  if (free != 0) delete this;
}

void GRP::Reinit() {
  MDF::Reinit();
  for (u32 i = 0; i < u32_GetMemberCount(); ++i)
    if (OBJ* m = po_MemberAt(i)) m->Reinit();
}

// Combines the members' flags bit by bit: members answering 0x1 and 0x4 give 0x5. A group with a
// definition answers 0 without asking anyone.
u32 GRP::u32_GetAbleFlags() {
  if (mpt_Definition != nullptr) return 0;
  u32 flags = 0;
  for (u32 i = 0; i < u32_GetMemberCount(); ++i)
    if (const OBJ* m = po_MemberAt(i)) flags |= m->u32_GetAbleFlags();
  return flags;
}

void GRP::UpdateRenderState(u8 mode) {
  if (mode != 2) return;
  for (u32 i = 0; i < u32_GetMemberCount(); ++i)
    if (OBJ* m = po_MemberAt(i)) m->UpdateRenderState(2);
}

void GRP::ChangeControlApply(u32, u32 fromSectors) {
  // The members are refreshed only when the change did not come from the sectors.
  if (fromSectors != 0) return;
  for (u32 i = 0; i < u32_GetMemberCount(); ++i)
    if (OBJ* m = po_MemberAt(i)) m->UpdateInheritApplyFlag();
}

void GRP::ChangeControlRender(u32 on) {
  MDF::ChangeControlRender(on);
  for (u32 i = 0; i < u32_GetMemberCount(); ++i)
    if (OBJ* m = po_MemberAt(i)) m->UpdateInheritRenderFlag();
}

void GRP::ChangeReference(OBJ* oldObject, OBJ* newObject) {
  if (GRP_tt_Struct* def = mpt_Definition) {
    // With a definition the slots themselves are redirected, and the search goes on after a hit so
    // that repeated entries change too. Because the definition is shared, the change shows in each
    // group that uses it. Without one, the members are asked to swap references inside themselves
    // and the member list stays as it is.
    for (u32 i = 0; i < def->u32_GetCount(); ++i)
      if (def->po_At(i) == oldObject) *static_cast<OBJ**>(def->mst_Objects.p_GetValAt(i)) = newObject;
    return;
  }
  for (u32 i = 0; i < u32_GetMemberCount(); ++i)
    if (OBJ* m = po_MemberAt(i)) m->ChangeReference(oldObject, newObject);
}

void GRP::AfterLoading() {
  if (mpt_Definition != nullptr) {
    AfterLoadingGrpRefs(mpt_Definition, 0);
    return;
  }
  OBJ* owner = po_GetOwnerObject();
  ViD* engine = ViD_gpo_Engine;
  for (u32 i = 0; i < u32_GetMemberCount(); ++i) {
    OBJ* m = po_MemberAt(i);
    if (m == nullptr) continue;
    if (m == owner) {
      // An object cannot belong to a group it owns: the slot is dropped.
      *static_cast<OBJ**>(mst_Members.p_GetValAt(i)) = nullptr;
      continue;
    }
    // Group and world are set before the member's own AfterLoading, which may then rely on them.
    // Without an owner the world is null.
    m->mpo_Group = this;
    m->mpo_World = owner != nullptr ? owner->mpo_World : nullptr;
    if (engine != nullptr) engine->mst_GroupObjects.x_Add4(m);
    m->AfterLoading();
  }
}

void GRP::AfterLoadingPass2() {
  if (mpt_Definition != nullptr) {
    AfterLoadingPass2Grp(mpt_Definition, 0);
    return;
  }
  for (u32 i = 0; i < u32_GetMemberCount(); ++i)
    if (OBJ* m = po_MemberAt(i)) m->AfterLoadingPass2();
}

void GRP::ComputingPass() {
  if (mpt_Definition != nullptr) return;
  for (u32 i = 0; i < u32_GetMemberCount(); ++i)
    if (OBJ* m = po_MemberAt(i)) m->ComputingPass();
}

void GRP::AfterReinitPass() {
  for (u32 i = 0; i < u32_GetMemberCount(); ++i)
    if (OBJ* m = po_MemberAt(i)) m->AfterReinitPass();
}

void GRP::CleanIfOld() {
  if (const GRP_tt_Struct* def = mpt_Definition) {
    for (u32 i = 0; i < def->u32_GetCount(); ++i)
      if (OBJ* o = def->po_At(i)) o->CleanIfOld();
    return;
  }
  for (u32 i = 0; i < u32_GetMemberCount(); ++i)
    if (OBJ* m = po_MemberAt(i)) m->CleanIfOld();
}

MDF* GRP::po_Duplicate(OBJ* owner, u32 dynamic, MDF* reuse) {
  GRP* copy = spo_GetNewGRPInstance(owner, reuse);
  if (copy == nullptr) return nullptr;
  copy->mpt_Definition = mpt_Definition;
  // The copy shares the definition, so it takes a loader reference of its own; DestroyGrpRefs
  // gives it back when the copy goes.
  if (mpt_Definition != nullptr) LOA_AddRefToAddress(mpt_Definition, 1);
  copy->mu32_Dynamic = dynamic;
  OBJ* from = po_GetOwnerObject();
  // Members are placed relative to the owners, so without both owners none are duplicated.
  if (from != nullptr && owner != nullptr) {
    const MTH_tt_TrMatrix inverse = MTH_TrMatrixInverse(from->pt_GetMatrix(0, 1));
    const MTH_tt_TrMatrix target = *owner->pt_GetMatrix(0, 1);
    for (u32 i = 0; i < u32_GetMemberCount(); ++i) {
      OBJ* m = po_MemberAt(i);
      if (m == nullptr) continue;
      // Takes the member out of the old owner's frame and puts it into the new one's. Without
      // rotation, a member at x = 12 under an owner at x = 10 lands at x = 52 when the new owner
      // stands at x = 50.
      const MTH_tt_TrMatrix placed = Chain(m->pt_GetMatrix(0, 1), &inverse, &target);
      OBJ* duplicate = m->po_Duplicate(dynamic, &placed, 0, 0);
      if (duplicate == nullptr) continue;
      // The duplicate first enters the object list like a free object; AddObj then takes it out of
      // its world's list as it joins the copy.
      ViD::OBJListInsert(duplicate);
      AddObj(copy, duplicate);
    }
  }
  Duplicate(owner, copy, dynamic);
  return copy;
}

u32 GRP::b_GetAABox(MTH_tt_Box* box, u32 renderedOnly) {
  return b_GetAABoxFromObjList(&mst_Members, box, renderedOnly);
}
u32 GRP::b_GetOOBox(MTH_tt_Box* box) { return b_GetOOBoxFromObjList(&mst_Members, box); }

// ---- Loading.

u32 GRP::Load(OBJ* owner, u32 key, void** slot) {
  // The owner travels as the reference's parameter and is read back from u32_Param in
  // p_Callback_LoadGRP.
  LOA_MakeFileRef(key, slot, p_Callback_LoadGRP, sys::ToU32(owner), 0);
  return 1;
}

// Reads the common header and a definition key; from version 1 on also a member count, that many
// pairs of words and a trailer, and from version 2 on one more word. It works in two stages: first
// everything is read and checked with the keys held aside, then the loads are queued. A refusal in
// the first stage deletes the group and answers null.
void* GRP::p_Callback_LoadGRP(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* start = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (start == nullptr) return nullptr;
  OBJ* owner = sys::FromU32<OBJ>(ref->u32_Param);
  GRP* group = spo_GetNewGRPInstance(owner, nullptr);
  if (group == nullptr) return nullptr;
  // The member keys, kept apart until the record is known sound.
  struct Keys {
    TOOarray st;
    ~Keys() { st.Destroy(); }
  } held;
  TOOarray& keys = held.st;
  // The text needs exactly one $k%x, which is filled with the group's key.
  auto refuse = [&](const char* text) -> void* {
    CFG_Report(text, ref->h_Key);
    delete group;
    return nullptr;
  };
  char* c = group->pu32_BeginLoad(start, ref->h_Key);
  if (c == nullptr) {
    delete group;
    return nullptr;
  }
  constexpr u8 kMode = LOA_kModeAlways;
  const u32 defKey = LOA_u32_Read(&c, kMode);
  if (defKey == kBadKey) return refuse("[GRP]ERR0001: Group with key $k%x names an invalid definition key\n");
  if (group->mu16_Version >= 1) {
    const u32 n = LOA_u32_Read(&c, kMode);
    // Bounds the count before it sizes any list: a record of 80 bytes allows at most 10 members.
    // Dividing the size also avoids the overflow of n * 8, where n = 0x20000001 would wrap to 8.
    if (LOA_b_ReadFailed() || n > size / kMemberBytes)
      return refuse("[GRP]ERR0002: Group with key $k%x holds more members than its data\n");
    // Room for all n entries is made at once, since the addresses of the slots are later handed to
    // the loader and must not move.
    if (n > 0 && (group->mst_Members.b_Create(kTOO_PointerSize, n, 1) == 0 || keys.b_Create(sizeof(u32), n, 1) == 0)) {
      delete group;
      return nullptr;
    }
    for (u32 i = 0; i < n; ++i) {
      const u32 key = LOA_u32_Read(&c, kMode);
      // The second word of each member record is read just to step over it.
      LOA_u32_Read(&c, kMode);
      if (key == kBadKey) return refuse("[GRP]ERR0003: Group with key $k%x names an invalid member key\n");
      // A slot is added even for key 0, so that slot i and key i stay paired.
      group->mst_Members.x_Add4(nullptr);
      keys.x_Add(&key);
    }
    LOA_SkipBytes(kTrailerBytes, &c, LOA_kModeNotIn3);
    if (group->mu16_Version >= 2) LOA_u32_Read(&c, LOA_kModeNotIn3);
  }
  if (LOA_b_ReadFailed()) return refuse("[GRP]ERR0004: Group with key $k%x is cut short\n");

  // The data is sound: the loads are queued only now, so that a refused
  // group leaves no reference into freed memory.
  if (defKey != 0) LOA_MakeFileRef(defKey, &group->mpt_Definition, p_Callback_LoadGrpRefs, 0, 0);
  // The members are loaded into the owner's world, passed on as their parameter; without an owner
  // it is 0.
  const u32 world = owner != nullptr ? sys::ToU32(owner->mpo_World) : 0;
  // Key 0 queues nothing and its slot stays null, which is why the loops over members test for
  // null.
  for (u32 i = 0; i < keys.u32_GetCount(); ++i) {
    const u32 key = *static_cast<const u32*>(keys.p_GetValAt(i));
    if (key != 0)
      LOA_MakeFileRef(key, static_cast<void**>(group->mst_Members.p_GetValAt(i)), OBJ::p_Callback_LoadObject, world, 0);
  }
  group->EndLoad(ref->h_Key);
  return group;
}

// The slots still hold keys when this returns; AfterLoadingGrpRefs turns them into objects.
void* GRP::p_Callback_LoadGrpRefs(LOA_tt_Ref* ref) { return ReadDefinition(ref); }

// Unlike p_Callback_LoadGrpRefs, this queues a load for each object itself. Its slots are
// therefore pointers and belong with AfterLoadingGrp; AfterLoadingGrpRefs would read them as keys.
void* GRP::p_Callback_LoadGrp(LOA_tt_Ref* ref) {
  GRP_tt_Struct* def = ReadDefinition(ref);
  if (def == nullptr) return nullptr;
  u32 param = ref->u32_Param;
  // Without a parameter, the objects go to the engine's current world.
  if (param == 0 && ViD_gpo_Engine != nullptr) param = sys::ToU32(ViD_gpo_Engine->mpo_CurrentWorld);
  for (u32 i = 0; i < def->u32_GetCount(); ++i) {
    // The key is taken out before the slot is nulled, because the same slot then receives the
    // loaded object.
    const u32 key = u32_KeyInSlot(def, i);
    *static_cast<OBJ**>(def->mst_Objects.p_GetValAt(i)) = nullptr;
    LOA_MakeFileRef(key, static_cast<void**>(def->mst_Objects.p_GetValAt(i)), OBJ::p_Callback_LoadObject, param, 0);
  }
  def->mu16_AfterLoadingDone = 0;
  return def;
}

// ---- Definitions.

void GRP::InitGrp(GRP_tt_Struct* def) {
  def->mst_Objects.b_Create(kTOO_PointerSize, 10, 1);
  def->mst_HieFlags.b_Create(sizeof(u16), 10, 0);
  // Each flag lets its pass run once per definition, however many groups share it.
  def->mu16_AfterLoadingDone = 0;
  def->mu16_AfterLoadingPass2Done = 0;
}

// Linear search that answers the first match, or kTOO_BadIndex when there is none.
u32 GRP::u32_FindObjGrp(const GRP_tt_Struct* def, const OBJ* object) {
  for (u32 i = 0; i < def->u32_GetCount(); ++i)
    if (def->po_At(i) == object) return i;
  return kTOO_BadIndex;
}

void GRP::AfterLoadingGrpRefs(GRP_tt_Struct* def, u32 sort) {
  // The test matters for more than speed: after the first run the slots hold pointers, and a
  // second run would read them as keys. The flag itself is set in AfterLoadingGrp, called at the
  // end.
  if (def == nullptr || def->mu16_AfterLoadingDone != 0) return;
  ViD* engine = ViD_gpo_Engine;
  for (u32 i = 0; i < def->u32_GetCount(); ++i) {
    u32 slot = u32_KeyInSlot(def, i);
    // Key 0, or a missing engine, leaves a null slot, which AfterLoadingGrp then removes.
    if (engine != nullptr && slot != 0)
      engine->ResolveKeyForObj(ViD_gpo_Project, &slot, 0, "Group object");
    else
      slot = 0;
    *static_cast<OBJ**>(def->mst_Objects.p_GetValAt(i)) = sys::FromU32<OBJ>(slot);
  }
  AfterLoadingGrp(def, sort);
}

void GRP::AfterLoadingGrp(GRP_tt_Struct* def, u32 sort) {
  if (def == nullptr || def->mu16_AfterLoadingDone != 0) return;
  // Set before any object is called, so that an object leading back to this definition finds it
  // done instead of recursing.
  def->mu16_AfterLoadingDone = 1;
  // i moves on only past an entry that is kept. With A, null, null, B, index 1 is removed twice
  // and B is then found at 1. Afterwards no slot is null, which the next loop relies on.
  for (u32 i = 0; i < def->u32_GetCount();) {
    if (def->po_At(i) == nullptr)
      RemovePair(def, i);
    else
      ++i;
  }
  for (u32 i = 0; i < def->u32_GetCount(); ++i) def->po_At(i)->AfterLoading();
  if (sort != 0) SetSortedByHie(def);
}

void GRP::AfterLoadingPass2Grp(GRP_tt_Struct* def, u32) {
  if (def == nullptr || def->mu16_AfterLoadingPass2Done != 0) return;
  def->mu16_AfterLoadingPass2Done = 1;
  for (u32 i = 0; i < def->u32_GetCount(); ++i)
    if (OBJ* o = def->po_At(i)) o->AfterLoadingPass2();
}

void GRP::DestroyGrpRefs(GRP_tt_Struct* def) {
  // Drops one loader reference and goes on only for the last one. The objects listed are left
  // alive.
  if (def == nullptr || LOA_b_DeleteAddress(def) == 0) return;
  def->mst_Objects.Clear();
  FreeDefinition(def);
}

void GRP::DestroyGrp(GRP_tt_Struct* def) {
  if (def == nullptr || LOA_b_DeleteAddress(def) == 0) return;
  // The difference from DestroyGrpRefs: the listed objects are destroyed too, while the list can
  // still be read.
  DestroyContentGrp(def);
  def->mst_Objects.Clear();
  FreeDefinition(def);
}

void GRP::DestroyContentGrp(GRP_tt_Struct* def) {
  for (u32 i = 0; i < def->u32_GetCount(); ++i)
    if (OBJ* o = def->po_At(i)) o->Destroy(0, 0);
}

void GRP::DestroyListGrp(GRP_tt_Struct* def) {
  def->mst_Objects.Destroy();
  def->mst_Objects.Clear();
  def->mst_HieFlags.Destroy();
  def->mst_HieFlags.Clear();
}

void GRP::DuplicateContentGrp(const GRP_tt_Struct* src, GRP_tt_Struct* dst, u32) {
  for (u32 i = 0; i < src->u32_GetCount(); ++i) {
    OBJ* o = src->po_At(i);
    // A null entry, or a copy that fails, still appends a null, so an empty dst keeps the same
    // indexes as src. SetRelativePosGrp pairs model and instance by that index. The flags of dst
    // are not touched.
    dst->mst_Objects.x_Add4(o != nullptr ? o->po_Duplicate(1, nullptr, 0, 0) : nullptr);
  }
}

// Appends the entries of src to dst with fathers ahead of children, going round src by index i.
// Take C, B, A with flags set, where A is father of B and B of C: C sends i to B and B to A, A is
// appended, C sends i to B again, which is appended, and C follows after A is skipped, giving A,
// B, C. src is changed as well, as entries whose father is not listed are removed from it.
void GRP::SortByHieGrp(GRP_tt_Struct* dst, GRP_tt_Struct* src) {
  u32 i = 0;
  // Each object is appended, removed or detached at most once, and each
  // redirect moves one step up an acyclic chain of fathers.
  const u32 count0 = src->u32_GetCount();
  // For 3 entries this allows 4 * 5 * 4 = 80 steps, counted in 64 bits so that large lists cannot
  // overflow. It also ends the loop when src lists an object twice, as dst then never reaches the
  // count of src.
  const u64 limit = static_cast<u64>(count0 + 1) * (count0 + 2) * 4;
  for (u64 step = 0; dst->u32_GetCount() < src->u32_GetCount() && step < limit; ++step) {
    OBJ* o = src->po_At(i);
    if (o != nullptr && u32_FindObjGrp(dst, o) != kTOO_BadIndex) {
      i = (i + 1) % src->u32_GetCount();
      continue;
    }
    if (OBJ* father = o != nullptr ? o->po_HieGetFatherInit() : nullptr) {
      const u32 at = u32_FindObjGrp(src, father);
      if (at == kTOO_BadIndex) {
        RemovePair(src, i);
        // Leaves before the modulo below would divide by zero. Otherwise i already names the next
        // entry, or wraps to 0 if the last one was removed.
        if (src->u32_GetCount() == 0) break;
        i %= src->u32_GetCount();
        continue;
      }
      // A zero flag means the object does not keep its father: the link is cut and the same entry
      // is looked at again.
      if (src->u16_FlagAt(i) == 0) {
        o->HieDestroy(1, 1);
        continue;
      }
      if (u32_FindObjGrp(dst, father) == kTOO_BadIndex) {
        // The father has to come first, so the walk continues from his entry and reaches this one
        // again later.
        i = at;
        continue;
      }
    }
    const u16 flag = src->u16_FlagAt(i);
    dst->mst_Objects.x_Add4(o);
    dst->mst_HieFlags.x_Add(&flag);
    i = (i + 1) % src->u32_GetCount();
  }
}

void GRP::SetSortedByHie(GRP_tt_Struct* def) {
  // The sorted copy sits on the stack, so only its arrays are released at the end; FreeDefinition
  // would hand the struct itself to the arena.
  GRP_tt_Struct copy{};
  InitGrp(&copy);
  SortByHieGrp(&copy, def);
  def->mst_Objects.CopyFrom(&copy.mst_Objects);
  def->mst_HieFlags.CopyFrom(&copy.mst_HieFlags);
  DestroyListGrp(&copy);
}

void GRP::SetRelativePosGrp(const MTH_tt_TrMatrix* matrix, const GRP_tt_Struct* model, GRP_tt_Struct* instance) {
  // Objects are paired by index; entries beyond the shorter list are left alone.
  const u32 n = std::min(model->u32_GetCount(), instance->u32_GetCount());
  if (n == 0) return;
  OBJ* first = instance->po_At(0);
  if (first != nullptr) {
    // Contents first, then the object: SetRelativePosObj measures from the object's present
    // matrix. Were the object moved first, old and new place would be equal and its contents would
    // stay behind.
    SetRelativePosObj(first, matrix, 0);
    first->SetMatrix(matrix, 0, 0);
  }
  OBJ* model0 = model->po_At(0);
  // Without a first model object the inverse of matrix stands in; it cancels out below, and each
  // object simply takes its model's place.
  const MTH_tt_TrMatrix inverse0 = MTH_TrMatrixInverse(model0 != nullptr ? model0->pt_GetMatrix(0, 1) : matrix);
  for (u32 i = 1; i < n; ++i) {
    OBJ* o = instance->po_At(i);
    OBJ* m = model->po_At(i);
    if (o == nullptr || m == nullptr) continue;
    // Keeps the distance to the first model object: with that one at x = 10, a model at x = 13 and
    // matrix at x = 100, the object lands at x = 103 when nothing is rotated.
    const MTH_tt_TrMatrix placed = Chain(m->pt_GetMatrix(0, 1), &inverse0, matrix);
    SetRelativePosObj(o, &placed, 0);
    o->SetMatrix(&placed, 0, 0);
  }
  // Once all objects stand in place, their present matrices become the initial ones.
  for (u32 i = 0; i < n; ++i) {
    OBJ* o = instance->po_At(i);
    if (o == nullptr) continue;
    const MTH_tt_TrMatrix now = *o->pt_GetMatrix(0, 1);
    o->SetMatrixInit(&now);
    o->RestoreMatrixFromInit();
  }
}

// ---- Members.

void GRP::AddObjListGrp(OBJ* object, TOOarray* list, u32 mode) {
  // The list receives the contents of object but not object itself. Mode 0 marks nothing; marks
  // made by bits 0x1 and 0x2 stay set afterwards.
  if (object == nullptr || list == nullptr) return;
  u32 visits = 0;
  CollectContent(object, list, mode, 0, visits);
}

void GRP::AddContentGrp(const GRP* grp, TOOarray* list) {
  if (grp == nullptr || list == nullptr) return;
  u32 visits = 0;
  AddContent(grp, list, 0, visits);
}

void GRP::AddObj(GRP* grp, OBJ* object) {
  if (grp == nullptr || object == nullptr) return;
  u32 hops = 0;
  // An object that is already in another group is not torn out of it. The walk climbs to the owner
  // of that group, and so on up, and the outermost free owner joins grp instead. Nothing is added
  // if grp turns up on the way or a group has no owner.
  while (object->mpo_Group != nullptr) {
    if (object->mpo_Group == grp || ++hops > kMaxChain) return;
    OBJ* owner = object->mpo_Group->po_GetOwnerObject();
    if (owner == nullptr) return;
    object = owner;
  }
  if (object == grp->po_GetOwnerObject()) return;  // a group cannot hold its own owner
  if (grp->mst_Members.u32_Search(&object) != kTOO_BadIndex) return;
  // The links change only after the append has worked, so a failure leaves the object in its
  // world's list.
  if (grp->mst_Members.x_Add4(object) == kTOO_BadIndex) return;
  object->mpo_Group = grp;
  if (object->mpo_World != nullptr) object->mpo_World->OBJListRemove(object);
}

void GRP::RemoveObj(GRP* grp, OBJ* object) {
  if (grp == nullptr || object == nullptr) return;
  // Looks at direct members only; an object held by a nested group is not found and stays where it
  // is.
  const u32 i = grp->mst_Members.u32_Search(&object);
  if (i == kTOO_BadIndex) return;
  grp->mst_Members.RemoveAtOrdered(i);
  object->mpo_Group = nullptr;
  // The reverse of AddObj: no longer held by a group, the object goes back into its world's list.
  if (object->mpo_World != nullptr) object->mpo_World->OBJListInsert(object);
}

// Answers whether some father above the object belongs to grp, directly or through nested groups;
// the object's own membership does not count. A group with a definition answers 1 for any object.
u32 GRP::b_IsUnderGrp(const GRP* grp, const OBJ* object) {
  if (grp->mpt_Definition != nullptr) return 1;
  u32 hops = 0;
  for (const OBJ* a = object->po_HieGetFather(); a != nullptr && hops < kMaxChain; a = a->po_HieGetFather(), ++hops)
    if (b_InGroupChain(grp, a) != 0) return 1;
  return 0;
}

void GRP::MoveContentGrp(GRP* grp, const MTH_tt_TrMatrix* oldInverse, const MTH_tt_TrMatrix* newMatrix) {
  if (grp->mpt_Definition != nullptr) return;
  ObjList content;
  AddContentGrp(grp, &content.st);
  for (u32 i = 0; i < content.Count(); ++i) {
    OBJ* o = content.At(i);
    // An object with a father inside the group is left to follow him; moving it here as well would
    // apply the move twice.
    if (o == nullptr || b_IsUnderGrp(grp, o) != 0) continue;
    // oldInverse has to be the inverse of the owner's matrix before the move. An object at x = 12
    // with the owner going from x = 10 to x = 50 ends at x = 52 when nothing is rotated.
    const MTH_tt_TrMatrix moved = Chain(o->pt_GetMatrix(0, 1), oldInverse, newMatrix);
    o->SetMatrix(&moved, 1, 1);
    // A father outside the group has not moved, so the local placement is worked out again from
    // the new global one. The children are then marked out of date.
    if (o->mpst_Hierarchy != nullptr) o->HieComputeLocalWithGlobal();
    if (o->u32_GetChildCount() != 0) o->HieUnvalidateChildren(1, 0);
  }
}

// Moves the contents of object as if object went to matrix, but leaves object itself where it is;
// the caller moves it afterwards.
void GRP::SetRelativePosObj(OBJ* object, const MTH_tt_TrMatrix* matrix, u32 setInit) {
  ObjList content;
  AddObjListGrp(object, &content.st, 0);
  if (content.Count() == 0) return;
  // Taken once, before anything moves, so all contents are measured from the same place.
  const MTH_tt_TrMatrix inverse = MTH_TrMatrixInverse(object->pt_GetMatrix(0, 1));
  for (u32 i = 0; i < content.Count(); ++i) {
    OBJ* o = content.At(i);
    const MTH_tt_TrMatrix placed = Chain(o->pt_GetMatrix(0, 1), &inverse, matrix);
    o->SetMatrix(&placed, 0, 0);
    if (setInit != 0) {
      o->SetMatrixInit(&placed);
      o->RestoreMatrixFromInit();
    }
  }
}

// ---- Boxes.

u32 GRP::b_GetAABoxFromObjList(const TOOarray* objects, MTH_tt_Box* out, u32 renderedOnly) {
  if (objects == nullptr || objects->u32_GetCount() == 0) return 0;
  StartBox(out);
  const OBJ* reference = nullptr;
  MTH_tt_Vector3 origin{};
  for (u32 i = 0; i < objects->u32_GetCount(); ++i) {
    auto* o = static_cast<OBJ*>(objects->p_GetPointerAt(i));
    // Objects left out here cannot become the reference either.
    if (o == nullptr || (renderedOnly != 0 && (o->mu32_Control & OBJ_kControlRenderEnabled) == 0)) continue;
    MTH_tt_Box box{};
    o->GetAABox(&box, renderedOnly);
    const MTH_tt_Vector3 at = *o->pt_GetTranslation(1);
    if (reference == nullptr) {
      reference = o;
      origin = at;
    } else {
      // Each box is relative to its own object, so it is shifted by the distance to the first
      // object counted. With objects at x = 10 and x = 15 and boxes of -1..1, the second becomes
      // 4..6 and the result is -1..6, relative to x = 10.
      const MTH_tt_Vector3 d = {at.x - origin.x, at.y - origin.y, at.z - origin.z};
      box.t_Min = {box.t_Min.x + d.x, box.t_Min.y + d.y, box.t_Min.z + d.z};
      box.t_Max = {box.t_Max.x + d.x, box.t_Max.y + d.y, box.t_Max.z + d.z};
    }
    MergeBox(out, box.t_Min, box.t_Max);
  }
  // 0 when no object counted; out then still holds the starting box and must not be used.
  return reference != nullptr ? 1 : 0;
}

u32 GRP::b_GetOOBoxFromObjList(const TOOarray* objects, MTH_tt_Box* out) {
  if (objects == nullptr || objects->u32_GetCount() == 0) return 0;
  StartBox(out);
  OBJ* reference = nullptr;
  MTH_tt_TrMatrix inverse{};
  for (u32 i = 0; i < objects->u32_GetCount(); ++i) {
    auto* o = static_cast<OBJ*>(objects->p_GetPointerAt(i));
    if (o == nullptr) continue;
    MTH_tt_Box box{};
    b_GetObjOOBox(o, &box);
    if (reference == nullptr) {
      reference = o;
      // The result is expressed in the frame of the first object present, whose own box therefore
      // goes in unchanged.
      inverse = MTH_TrMatrixInverse(o->pt_GetMatrix(0, 1));
      MergeBox(out, box.t_Min, box.t_Max);
      continue;
    }
    MTH_tt_TrMatrix toReference;
    // Leads from the object's own frame through the world into the reference's frame.
    MTH_TrMatrixMul(&toReference, o->pt_GetMatrix(0, 1), &inverse);
    MTH_tt_Vector3 min = {kBoxExtent, kBoxExtent, kBoxExtent};
    MTH_tt_Vector3 max = {-kBoxExtent, -kBoxExtent, -kBoxExtent};
    // Bits 0, 1 and 2 of corner choose max or min for x, y and z: corner 5 is max x, min y, max z.
    // All eight are needed, as after a rotation any of them can be the outermost on an axis.
    for (u32 corner = 0; corner < 8; ++corner) {
      const MTH_tt_Vector3 p = {(corner & 1) != 0 ? box.t_Max.x : box.t_Min.x,
                                (corner & 2) != 0 ? box.t_Max.y : box.t_Min.y,
                                (corner & 4) != 0 ? box.t_Max.z : box.t_Min.z};
      MTH_tt_Vector3 q;
      MTH_TrMatrixVertex3Transform(&q, &toReference, &p);
      min = {std::min(min.x, q.x), std::min(min.y, q.y), std::min(min.z, q.z)};
      max = {std::max(max.x, q.x), std::max(max.y, q.y), std::max(max.z, q.z)};
    }
    MergeBox(out, min, max);
  }
  return reference != nullptr ? 1 : 0;
}

u32 GRP::b_GetObjOOBox(OBJ* object, MTH_tt_Box* out) {
  bool ownsContent = false;
  // One group with members of its own and no definition is enough, so the search ends there or at
  // the first id that finds nothing.
  for (u32 id = 0; id <= 0xFFFF && !ownsContent; ++id) {
    const auto* g = static_cast<const GRP*>(object->po_ModifierFindByID(kEngineType, id));
    if (g == nullptr) break;
    ownsContent = g->mpt_Definition == nullptr && g->u32_GetMemberCount() != 0;
  }
  // An object inside a group answers with its own box alone. That ends the recursion with
  // b_GetOOBoxFromObjList: the list below already holds the nested contents, so its members need
  // not be opened again.
  if (object->mpo_Group != nullptr || !ownsContent) {
    object->GetOOBox(out);
    return 1;
  }
  ObjList content;
  AddObjListGrp(object, &content.st, 0);
  return b_GetOOBoxFromObjList(&content.st, out);
}
