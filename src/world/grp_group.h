// GRP: the group modifier. It makes its object (the owner) the owner of a
// set of other objects, its members. Members follow their owner: they
// inherit its apply and render state, are duplicated with it at the same
// relative placement, and the group's script functions move, turn, show and
// enable them through the owner. While a member belongs to a group it is out
// of its world's object list (the engine's group-objects list keeps it in
// the engine lists); a member's group-modifier field names the group. Groups
// nest: a member may own groups of its own.
//
// A group either holds its own members, loaded from its record, or refers to
// a shared group definition (GRP_tt_Struct): a separate bigfile entry whose
// reference table lists objects loaded elsewhere (or, through
// p_Callback_LoadGrp, loaded by the definition itself). The bone-table
// modifier loads the same definitions.
//
// Stored group record, after the common modifier header (little-endian):
// u32 definition key (0: none); from data version 1: u32 member count n,
// then n records {u32 object key, u32 not used}, then 64 bytes not read (a
// mode-3 field) and, from version 2, one more mode-3 u32. A count that the
// entry cannot hold, or a member or definition key 0xFFFFFFFF, is refused.
// A definition entry's reference table gives one object key per reference
// and, in the low 16 bits of its kind, the object's hierarchy flag.
#pragma once

#include "base/containers/too_array.h"
#include "math/math_records.h"
#include "world/mdf_modifier.h"

class OBJ;
struct LOA_tt_Ref;

// A group definition: objects (or, before AfterLoadingGrpRefs, their keys in
// the slots) and one hierarchy flag (u16) per object: non-zero keeps the
// object's father link when the father is in the definition.
struct GRP_tt_Struct {
  TOOarray mst_Objects;   // OBJ* (pointer-sized)
  TOOarray mst_HieFlags;  // u16, paired with mst_Objects
  u16 mu16_AfterLoadingDone;
  u16 mu16_AfterLoadingPass2Done;

  OBJ* po_At(u32 i) const { return static_cast<OBJ*>(mst_Objects.p_GetPointerAt(i)); }
  u16 u16_FlagAt(u32 i) const { return *static_cast<const u16*>(mst_HieFlags.p_GetValAt(i)); }
  u32 u32_GetCount() const { return mst_Objects.u32_GetCount(); }
};

class GRP : public MDF {
 public:
  static constexpr u16 kEngineType = 4;

  // Type 4, no definition, an empty member list of capacity 1.
  GRP();
  ~GRP() override;
  // The member list is owned: a copy would free it twice.
  GRP(const GRP&) = delete;
  GRP& operator=(const GRP&) = delete;

  // ---- Modifier slots.

  // Nothing while the loader still shares the group. Otherwise the
  // definition's reference is dropped (dying 0), every member loses its
  // group modifier, takes the owner's destroy countdown when that is set and
  // is destroyed (OBJ::Destroy(dying, 0)), and the member list is freed;
  // with dying 0 the base is destroyed and, with free, the group deleted.
  void Destroy(u32 free, u32 dying) override;
  // The base reinit, then each member's.
  void Reinit() override;
  // 0 with a definition; else the OR of the members' able flags.
  u32 u32_GetAbleFlags() override;
  // Its 18 natives (owner: engine type 4) are the script library's
  // (script/scr_natives_group.cpp), which registers them.
  // Mode 2: each member's render state too.
  void UpdateRenderState(u8 mode) override;
  // reuse (owned by owner) when given, else a new group; the member list
  // recreated with capacity 1. Null without memory.
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override;
  // A group for owner sharing the definition, with a duplicate of every
  // member placed relative to owner as the member was relative to this
  // group's owner; the duplicates go into the engine lists.
  MDF* po_Duplicate(OBJ* owner, u32 dynamic, MDF* reuse) override;
  void ChangeControlApply(u32 on, u32 fromSectors) override;
  void ChangeControlRender(u32 on) override;
  void ChangeReference(OBJ* oldObject, OBJ* newObject) override;
  // Boxes around the members (see the static forms below).
  u32 b_GetOOBox(MTH_tt_Box* box) override;
  u32 b_GetAABox(MTH_tt_Box* box, u32 renderedOnly) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;
  void AfterLoading() override;
  void AfterLoadingPass2() override;
  void ComputingPass() override;
  void AfterReinitPass() override;
  void CleanIfOld() override;

  // ---- Loading.

  // Load callback of group keys: the group, or null for missing, cut or
  // refused data (reported).
  static void* p_Callback_LoadGRP(LOA_tt_Ref* ref);
  // A new group for owner, or reuse made ready; null without memory.
  static GRP* spo_GetNewGRPInstance(OBJ* owner, MDF* reuse);
  // Definition entries: holding object keys in the slots (resolved by
  // AfterLoadingGrpRefs), or loading their objects (the reference's
  // parameter names the world, else the engine's current world).
  static void* p_Callback_LoadGrpRefs(LOA_tt_Ref* ref);
  static void* p_Callback_LoadGrp(LOA_tt_Ref* ref);

  // ---- Definitions.

  // Empty object array of capacity 10, no flags, both once-flags 0.
  static void InitGrp(GRP_tt_Struct* def);
  // Index of the object, or 0xFFFFFFFF.
  static u32 u32_FindObjGrp(const GRP_tt_Struct* def, const OBJ* object);
  // Keys in the slots become the objects loaded under them (null when none),
  // then AfterLoadingGrp.
  static void AfterLoadingGrpRefs(GRP_tt_Struct* def, u32 sort);
  // Once: null slots removed (flags kept paired), each object's
  // AfterLoading, and with sort the hierarchy sort.
  static void AfterLoadingGrp(GRP_tt_Struct* def, u32 sort);
  // Once: each object's AfterLoadingPass2.
  static void AfterLoadingPass2Grp(GRP_tt_Struct* def, u32 unused);
  // Drops one loader reference; the last frees the arrays and the
  // definition (DestroyGrp destroys its objects first).
  static void DestroyGrpRefs(GRP_tt_Struct* def);
  static void DestroyGrp(GRP_tt_Struct* def);
  static void DestroyContentGrp(GRP_tt_Struct* def);
  // Both arrays freed.
  static void DestroyListGrp(GRP_tt_Struct* def);
  // Appends to dst a duplicate of each object of src (null for null).
  static void DuplicateContentGrp(const GRP_tt_Struct* src, GRP_tt_Struct* dst, u32 unused);
  // Fills dst (empty) with the objects of src, fathers before children; an
  // object whose initial father is outside src is removed from src, one
  // whose father is inside but whose flag is 0 is detached first.
  static void SortByHieGrp(GRP_tt_Struct* dst, GRP_tt_Struct* src);
  static void SetSortedByHie(GRP_tt_Struct* def);
  // Places the instance's objects as the model's are placed relative to its
  // first object, the first at matrix; their initial matrices follow.
  static void SetRelativePosGrp(const MTH_tt_TrMatrix* matrix, const GRP_tt_Struct* model, GRP_tt_Struct* instance);

  // ---- Members.

  // Appends the content of the groups the object owns to a list (OBJ*), by
  // modifier id 0, 1, 2, ... (stopping at the first id without a group):
  // each non-null member, then the content of the groups it owns. Mode bit
  // 0 appends a member only when its status bit 0x10 is clear and sets it;
  // bit 1 likewise with 0x80000000; mode 0 appends every member. A loop in
  // damaged links is not followed past a sane depth.
  static void AddObjListGrp(OBJ* object, TOOarray* list, u32 mode);
  // Every member of grp, each followed by the content of the groups it owns
  // that have no definition and members.
  static void AddContentGrp(const GRP* grp, TOOarray* list);
  // Adds the topmost object of the chain of group owners above object
  // (nothing when grp is met on the way or it is a member already); it
  // leaves its world's object list.
  static void AddObj(GRP* grp, OBJ* object);
  // Removes the first occurrence; the object returns to its world's list.
  static void RemoveObj(GRP* grp, OBJ* object);
  // 1 when grp has a definition, or an ancestor of the object belongs to
  // grp directly or through a chain of group owners.
  static u32 b_IsUnderGrp(const GRP* grp, const OBJ* object);
  // Without a definition: each content object not under the group gets its
  // matrix followed by oldInverse followed by newMatrix.
  static void MoveContentGrp(GRP* grp, const MTH_tt_TrMatrix* oldInverse, const MTH_tt_TrMatrix* newMatrix);
  // The object's group content keeps its placement relative to the object
  // while the object takes matrix (the object itself is not moved).
  static void SetRelativePosObj(OBJ* object, const MTH_tt_TrMatrix* matrix, u32 setInit);

  // ---- Boxes. Both start the box at the largest finite extent inverted,
  // keep its centre, and answer 1 when at least one object qualified; an
  // empty list answers 0 leaving the box as it was.

  // Axis-aligned boxes of the non-null objects (render-enabled ones with
  // renderedOnly), expressed around the first qualifying object's position.
  static u32 b_GetAABoxFromObjList(const TOOarray* objects, MTH_tt_Box* out, u32 renderedOnly);
  // A box oriented like the first non-null object, around it.
  static u32 b_GetOOBoxFromObjList(const TOOarray* objects, MTH_tt_Box* out);
  // The object's own oriented box, or the box of its group content.
  static u32 b_GetObjOOBox(OBJ* object, MTH_tt_Box* out);

  // ---- Accessors.

  OBJ* po_GetLeader() const { return po_GetOwnerObject(); }
  // Makes the leader the group's owner.
  void SetLeader(OBJ* leader) {
    mu32_Control &= ~MDF_kControlWorldOwned;
    mpo_Owner = leader;
  }
  OBJ* po_MemberAt(u32 i) const { return static_cast<OBJ*>(mst_Members.p_GetPointerAt(i)); }
  u32 u32_GetMemberCount() const { return mst_Members.u32_GetCount(); }

  GRP_tt_Struct* mpt_Definition = nullptr;  // shared definition, or null
  TOOarray mst_Members;                     // the group's own members (OBJ*)
  u32 mu32_Dynamic = 0;                     // the dynamic-key argument of a duplicate; 0 when loaded
};
