// The game object: construction, the modifier list and its type cache, able
// flags and the engine lists they decide, apply ticks, apply and render
// control, boxes, and the least of the life cycle the engine needs.

#include "world/obj_object.h"

#include <algorithm>

#include "base/loader/loa_loader.h"
#include "engine/core/vid_engine.h"
#include "platform/sys/address32.h"
#include "world/grp_group.h"
#include "world/mdf_modifier.h"

namespace {

// Engine type of the skeleton modifier, whose apply and render bits a bone
// inherits through its owner.
constexpr u16 kSkeletonType = 6;
// A group or skeleton chain longer than this is taken to loop (damaged link
// data) and is not followed further.
constexpr u32 kMaxLinkHops = 1024;
// The empty box of the box merges.
constexpr f32 kBoxEmpty = 3.402822e38f;

// The bits set together when an object joins the apply list, before its effective apply bit is
// worked out.
constexpr u32 kApplyBits = OBJ_kControlApplyAble | OBJ_kControlApplyInit | OBJ_kControlApply;

void SetBit(u32& word, u32 bit, bool on) { word = on ? word | bit : word & ~bit; }

// The minimum lies above the maximum, so the first merge replaces both: merging x from 1 to 2
// gives min 1 and max 2. Merging an empty box into another changes nothing.
void SetEmpty(MTH_tt_Box* box) {
  box->t_Min = {kBoxEmpty, kBoxEmpty, kBoxEmpty};
  box->t_Max = {-kBoxEmpty, -kBoxEmpty, -kBoxEmpty};
}

// Only the corners are merged. GetOOBox works out the center itself after the last merge.
void Merge(MTH_tt_Box* box, const MTH_tt_Box& other) {
  box->t_Min = {std::min(box->t_Min.x, other.t_Min.x), std::min(box->t_Min.y, other.t_Min.y),
                std::min(box->t_Min.z, other.t_Min.z)};
  box->t_Max = {std::max(box->t_Max.x, other.t_Max.x), std::max(box->t_Max.y, other.t_Max.y),
                std::max(box->t_Max.z, other.t_Max.z)};
}

// One engine list an able flag decides: the control bit that mirrors
// membership, the able flag, and the engine's search, insert and remove.
struct AbleList {
  u32 u32_ControlBit;
  u32 u32_AbleFlag;
  u32 (*pfn_Search)(ViD*, OBJ*);
  void (*pfn_Set)(ViD*, OBJ*);
  void (*pfn_Reset)(ViD*, OBJ*, u32);
};

// The search takes the object's priority, so the priority must not change while the object is in
// the list. ChangeApplyRank takes it out first.
const AbleList kApplyAlwaysList{
    OBJ_kControlApplyAlwaysAble, MDF_kAbleApplyAlways,
    [](ViD* e, OBJ* o) { return e->u32_SearchApplyAlwaysAbleObject(o, o->mu8_ApplyAlwaysPrio); },
    [](ViD* e, OBJ* o) { e->SetApplyAlwaysAble(o); },
    [](ViD* e, OBJ* o, u32 i) { e->ResetApplyAlwaysAble(o, i); }};
const AbleList kRenderVPList{
    OBJ_kControlRenderVPAble, MDF_kAbleRenderVP, [](ViD* e, OBJ* o) { return e->u32_SearchRenderVPAbleObject(o); },
    [](ViD* e, OBJ* o) { e->SetRenderVPAble(o); }, [](ViD* e, OBJ* o, u32 i) { e->ResetRenderVPAble(o, i); }};
const AbleList kApplyList{
    OBJ_kControlApplyAble, MDF_kAbleApply,
    [](ViD* e, OBJ* o) { return e->u32_SearchApplyAbleObject(o, o->mu8_ApplyPrio); },
    [](ViD* e, OBJ* o) { e->SetApplyAble(o); }, [](ViD* e, OBJ* o, u32 i) { e->ResetApplyAble(o, i); }};

// Leaves the list the able flags no longer ask for (or only clears the bit
// when the object is not found there). Joining is the caller's: the apply
// list sets more bits first.
void LeaveIfUnable(OBJ* o, u32 able, const AbleList& list) {
  if ((o->mu32_Control & list.u32_ControlBit) == 0 || (able & list.u32_AbleFlag) != 0) return;
  ViD* engine = ViD_gpo_Engine;
  // Without an engine there is no list to search, and the bad index leads to the branch that just
  // clears the bit.
  const u32 index = engine != nullptr ? list.pfn_Search(engine, o) : kTOO_BadIndex;
  if (index != kTOO_BadIndex)
    list.pfn_Reset(engine, o, index);
  else
    o->mu32_Control &= ~list.u32_ControlBit;
}

void Join(OBJ* o, const AbleList& list) {
  if (ViD_gpo_Engine != nullptr)
    list.pfn_Set(ViD_gpo_Engine, o);
  else
    o->mu32_Control |= list.u32_ControlBit;
}

bool b_Joins(const OBJ* o, u32 able, const AbleList& list) {
  // The control bit mirrors membership, so an object already in the list is not inserted again.
  return (o->mu32_Control & list.u32_ControlBit) == 0 && (able & list.u32_AbleFlag) != 0;
}

// The inherited part of an effective bit: every group modifier up the group
// chain has `mdfBit` and its owner `objBit`; every skeleton owner up the
// skeleton chain carries a skeleton modifier with `mdfBit` and has `objBit`
// (an owner without a skeleton modifier ends that walk without vetoing).
bool b_LinksAgree(const OBJ* object, u32 mdfBit, u32 objBit) {
  u32 hops = 0;
  for (const GRP* group = object->mpo_Group; group != nullptr && hops < kMaxLinkHops; ++hops) {
    const OBJ* owner = group->po_GetOwnerObject();
    // The group's own bit is checked before its owner, so a group without an owner can still veto.
    // The walk then ends there. Reaching the hop limit also ends the walk, without a veto.
    if ((group->mu32_Control & mdfBit) == 0) return false;
    if (owner == nullptr) break;
    if ((owner->mu32_Control & objBit) == 0) return false;
    group = owner->mpo_Group;
  }
  // The skeleton chain gets a fresh hop count. Either walk can veto, and both must pass.
  hops = 0;
  for (const OBJ* owner = object->po_GetSklOwner(); owner != nullptr && hops < kMaxLinkHops; ++hops) {
    const MDF* skeleton = owner->po_ModifierGetByType(kSkeletonType, 0);
    if (skeleton == nullptr) break;
    if ((skeleton->mu32_Control & mdfBit) == 0 || (owner->mu32_Control & objBit) == 0) return false;
    owner = owner->po_GetSklOwner();
  }
  return true;
}

// Tick marks: the mark equals the parity once applied in the pass.
u32 b_SameTick(u32 status, u32 forced, u32 mark, u32 parity) {
  // A forced object counts as not yet applied, whatever its mark says.
  if ((status & forced) != 0) return 0;
  // With mark and parity both 1 the object is done for this pass. Once the parity flips to 0 the
  // same mark reads as not applied, so no object has to be cleared between passes.
  return ((status & mark) != 0) == (parity != 0) ? 1 : 0;
}

// Taking a pointer to member lets the apply and apply-always ticks share this. Without an engine
// the parity is 0.
u32 EngineParity(u32 ViD::*parity) { return ViD_gpo_Engine != nullptr ? ViD_gpo_Engine->*parity : 0; }

}  // namespace

OBJ::OBJ()
    : mpst_GlobalMatrix(nullptr),
      mu8_Spare(0),
      mpst_Hierarchy(nullptr),
      mpst_Children(nullptr),
      mu32_MatrixState(0),
      mu32_Control(OBJ_kControlDefault),
      mu32_Status(0),
      mu32_SectoCache(0),
      mu32_CustomBitsInit(0),
      mu32_CustomBits(0),
      mu8_ApplyPrio(32),
      mu8_ApplyAlwaysPrio(32),
      mu8_AnimTuningBlend(0),
      mast_TypeCache{},
      mu32_TypeCacheCount(0),
      mu32_ModelKey(0),
      mu32_Key(0),
      mau16_Sectors{},
      mu8_SectorCount(0),
      mu8_Visual(0),
      mu16_DestroyCountdown(0),
      mu8_SectorMask(0xFF),
      mu8_SectorExceptionCount(0),
      mu16_ScriptListsInit(0),
      mu16_ScriptLists(0),
      mpo_World(nullptr),
      mpst_SkeletonLink(nullptr),
      mpo_Group(nullptr),
      mpo_BV(nullptr),
      mb_BVMerged(0),
      mpst_RayCastBox(nullptr),
      mpi16_SectorExceptions(nullptr),
      mu32_RefHandle(0) {
  ClearTypeCache();
  // Sets the mark opposite to the current parity, so a new object counts as not applied in the
  // running pass.
  ResetTickApply();
  ResetTickApplyAlways();
  mst_Modifiers.b_Create(kTOO_PointerSize, 1, 0);  // takes no storage yet: cannot fail
}

OBJ::~OBJ() {
  // The inner arrays go before the structures that hold their pointers. The child array is freed,
  // not the child objects.
  if (mpst_Hierarchy != nullptr) {
    MEM_gpo_Main->Free(mpst_Hierarchy->pst_LocalMatrix);
    MEM_gpo_Main->Free(mpst_Hierarchy);
  }
  if (mpst_Children != nullptr) {
    MEM_gpo_Main->Free(mpst_Children->ppo_Children);
    MEM_gpo_Main->Free(mpst_Children);
  }
  // One free covers the initial and previous-frame matrices too, since AllocMatrix puts them in
  // the same allocation.
  MEM_gpo_Main->Free(mpst_GlobalMatrix);
  MEM_gpo_Main->Free(mpi16_SectorExceptions);
  mst_Modifiers.Destroy();
}

OBJ* OBJ::po_GetLinkLeader() const { return mpo_Group != nullptr ? mpo_Group->po_GetLeader() : nullptr; }

void OBJ::SetBoneFlags(u32 set, u32 clear) {
  if (mpst_SkeletonLink == nullptr) return;
  // A bit given in both masks ends up cleared, because the clearing comes last: flags 0 with set 3
  // and clear 1 give 2.
  mpst_SkeletonLink->u32_BoneFlags = (mpst_SkeletonLink->u32_BoneFlags | set) & ~clear;
}

// ---- Modifier list.

MDF* OBJ::po_ModifierGetByType(u16 type, u32 n) const { return ViD::po_ModifierGetByType(&mst_Modifiers, type, n); }
MDF* OBJ::po_ModifierFindByRank(u16 type, u32 n) const {
  return ViD::po_ModifierFindByRank(&mst_Modifiers, type, n);
}
MDF* OBJ::po_ModifierFindByID(u16 type, u32 id) const { return ViD::po_ModifierFindByID(&mst_Modifiers, type, id); }
u32 OBJ::u32_ModifierFind(const MDF* modifier) const { return ViD::u32_ModifierFind(&mst_Modifiers, modifier, nullptr); }

u32 OBJ::u32_ModifierFindByType(u16 type, u32 start) const {
  // The cache answers searches over the whole list only. A search that continues from a given
  // index goes straight to the list.
  if (start != kTOO_BadIndex) return ViD::u32_ModifierFindByType(&mst_Modifiers, type, start);
  // The stored index is widened through a signed type, so an entry of -1 comes back as 0xFFFFFFFF
  // and not as 65535.
  for (u32 i = 0; i < mu32_TypeCacheCount; ++i)
    if (static_cast<u16>(mast_TypeCache[i].i16_Type) == type)
      return static_cast<u32>(static_cast<i32>(mast_TypeCache[i].i16_Index));
  const u32 index = ViD::u32_ModifierFindByType(&mst_Modifiers, type, kTOO_BadIndex);
  // The result is stored whether the type was found or not, which spares repeated searches for a
  // missing type. A full cache evicts nothing: further types are searched in the list each time.
  if (mu32_TypeCacheCount < OBJ_kTypeCacheSize)
    mast_TypeCache[mu32_TypeCacheCount++] = {static_cast<i16>(type), static_cast<i16>(index)};
  return index;
}

u32 OBJ::u32_ModifierGetCountByType(u16 type) const {
  u32 n = 0;
  MDF_ForEach(*this, [&](MDF* m) { n += m->u16_GetType() == type ? 1 : 0; });
  return n;
}

void OBJ::ModifierListInsert(MDF* modifier) {
  ViD::ModifierListInsert(&mst_Modifiers, modifier);
  modifier->mpo_Owner = this;
  // The cache holds positions in the list, and an insertion can shift them. The other methods that
  // change the list clear it for the same reason.
  ClearTypeCache();
}

void OBJ::ModifierListRemove(MDF* modifier) {
  ViD::ModifierListRemove(&mst_Modifiers, modifier);
  ClearTypeCache();
}

void OBJ::ModifierListRemoveAt(u32 index) {
  ViD::ModifierListRemoveAt(&mst_Modifiers, index);
  ClearTypeCache();
}

void OBJ::ModifierDestroy(MDF* modifier) {
  ClearTypeCache();
  ViD::ModifierDestroy(&mst_Modifiers, modifier);
}

u32 OBJ::b_AddModifier(MDF* modifier) {
  ClearTypeCache();
  // Returns 0 when the list cannot take the modifier. The owner pointer is not set here, unlike in
  // ModifierListInsert.
  return mst_Modifiers.x_Add4(modifier) != kTOO_BadIndex ? 1u : 0u;
}

void OBJ::ClearTypeCache() const {
  // Lookups stop at the count, so resetting it is what empties the cache. The method is const
  // because the const search fills the cache as well.
  for (OBJ_tt_TypeCacheEntry& entry : mast_TypeCache) entry = {-1, -1};
  mu32_TypeCacheCount = 0;
}

// ---- Forwarding.

void OBJ::CallCallback(u32 key, void* data) {
  MDF_ForEach(*this, [=](MDF* m) { m->CallCallback(key, data); });
}
void OBJ::AddInitCallCallbacks() {
  MDF_ForEach(*this, [](MDF* m) { m->AddInitCallCallbacks(); });
}
// Reached from AllocMatrixInit and AllocMatrixOld after the matrix storage was replaced, so that
// modifiers can drop pointers into the old block.
void OBJ::AfterMatrixReAlloc() {
  MDF_ForEach(*this, [](MDF* m) { m->AfterMatrixReAlloc(); });
}
void OBJ::CleanGeometricData() {
  MDF_ForEach(*this, [](MDF* m) { m->CleanGeometricData(); });
}
void OBJ::CleanIfOld() {
  MDF_ForEach(*this, [](MDF* m) { m->CleanIfOld(); });
}
void OBJ::ComputingPass() {
  MDF_ForEach(*this, [](MDF* m) { m->ComputingPass(); });
}
void OBJ::AfterLoadingPass2() {
  MDF_ForEach(*this, [](MDF* m) { m->AfterLoadingPass2(); });
}
void OBJ::AfterReinitPass() {
  MDF_ForEach(*this, [](MDF* m) { m->AfterReinitPass(); });
}

void OBJ::ChangeReference(OBJ* oldObject, OBJ* newObject) {
  // The hierarchy links are switched before the modifiers hear of the change.
  HieChangeReference(oldObject, newObject);
  MDF_ForEach(*this, [=](MDF* m) { m->ChangeReference(oldObject, newObject); });
}

// ---- Able flags.

u32 OBJ::u32_GetAbleFlags() const {
  u32 able = 0;
  // The flags are a union: one modifier asking is enough to keep the object in a list, and it
  // leaves once none asks any more.
  MDF_ForEach(*this, [&](MDF* m) { able |= m->u32_GetAbleFlags(); });
  return able;
}

u32 OBJ::RecomputeAbleFlags() {
  OBJ* o = this;
  u32 able = o->u32_GetAbleFlags();
  // A bone mirrors its own bits and hands the lists to its owner.
  for (u32 hops = 0; o->po_GetSklOwner() != nullptr && hops < kMaxLinkHops; ++hops) {
    SetBit(o->mu32_Control, OBJ_kControlApplyAble, (able & MDF_kAbleApply) != 0);
    SetBit(o->mu32_Control, OBJ_kControlRenderAble, (able & MDF_kAbleRender) != 0);
    // The climb goes on until an object without a skeleton owner. From here on the flags and lists
    // are those of that owner, and the return value is its flags too, not those of the object the
    // call was made on.
    o = o->po_GetSklOwner();
    o->mu32_Status |= OBJ_kStatusBonesApplyAlways;
    able = o->u32_GetAbleFlags();
  }
  LeaveIfUnable(o, able, kApplyList);
  if (b_Joins(o, able, kApplyList)) {
    // The bits must be set before the update, which reads the apply bit to decide the effective
    // one. They include the able bit that b_Joins tests, so the test has to come before this line.
    o->mu32_Control |= kApplyBits;
    o->UpdateInheritApplyFlag();
    Join(o, kApplyList);
  }
  SetBit(o->mu32_Control, OBJ_kControlRenderAble, (able & MDF_kAbleRender) != 0);
  SetBit(o->mu32_Control, OBJ_kControlDirtyPosAble, (able & MDF_kAbleDirtyPos) != 0);
  for (const AbleList* list : {&kApplyAlwaysList, &kRenderVPList}) {
    // For these two lists leaving and joining exclude each other: the first needs the flag clear,
    // the second needs it set.
    LeaveIfUnable(o, able, *list);
    if (b_Joins(o, able, *list)) Join(o, *list);
  }
  return able;
}

u32 OBJ::CanBeReallyDestroyed() const {
  // A single refusal is enough. Empty slots are skipped, and an object without modifiers can be
  // destroyed.
  for (u32 i = 0; i < u32_ModifierGetCount(); ++i) {
    MDF* m = po_ModifierGetAt(i);
    if (m != nullptr && m->CanBeReallyDestroyed() == 0) return 0;
  }
  return 1;
}

// ---- Apply ticks.

u32 OBJ::b_SameTickApply() const {
  return b_SameTick(mu32_Status, OBJ_kStatusForcedApply, OBJ_kStatusApplyParity, EngineParity(&ViD::mu32_ApplyParity));
}

void OBJ::SetTickApply() {
  // Clearing the forced bit matters as much as the mark: b_SameTickApply returns 0 for as long as
  // it is set.
  mu32_Status &= ~OBJ_kStatusForcedApply;
  SetBit(mu32_Status, OBJ_kStatusApplyParity, EngineParity(&ViD::mu32_ApplyParity) != 0);
}

void OBJ::ResetTickApply() {
  // The opposite of the current parity reads as not applied. The forced bit is left as it is.
  SetBit(mu32_Status, OBJ_kStatusApplyParity, EngineParity(&ViD::mu32_ApplyParity) == 0);
}

u32 OBJ::b_SameTickApplyAlways() const {
  return b_SameTick(mu32_Status, OBJ_kStatusForcedApplyAlways, OBJ_kStatusApplyAlwaysParity,
                    EngineParity(&ViD::mu32_ApplyAlwaysParity));
}

void OBJ::SetTickApplyAlways() {
  mu32_Status &= ~OBJ_kStatusForcedApplyAlways;
  SetBit(mu32_Status, OBJ_kStatusApplyAlwaysParity, EngineParity(&ViD::mu32_ApplyAlwaysParity) != 0);
}

void OBJ::ResetTickApplyAlways() {
  SetBit(mu32_Status, OBJ_kStatusApplyAlwaysParity, EngineParity(&ViD::mu32_ApplyAlwaysParity) == 0);
}

void OBJ::ChangeApplyRank(ViD_tt_EngCallback_* callback, void*) {
  // The first parameter carries the object as a 32-bit address, the second the new priority, of
  // which the low 8 bits are kept.
  OBJ* object = sys::FromU32<OBJ>(callback->au32_Params[0]);
  ViD* engine = ViD_gpo_Engine;
  if (object == nullptr || engine == nullptr) return;
  // The removal comes before the priority changes, because the search uses the old value. After
  // the change the object would be looked for under the wrong priority.
  const u32 index = engine->u32_SearchApplyAbleObject(object, object->mu8_ApplyPrio);
  if (index != kTOO_BadIndex) engine->ResetApplyAble(object, index);
  object->mu8_ApplyPrio = static_cast<u8>(callback->au32_Params[1]);
  engine->SetApplyAble(object);
}

// ---- Apply and render control.

void OBJ::UpdateInheritApplyFlag() {
  // The effective bit needs the object's own wish and the agreement of its group and skeleton
  // chains.
  const bool on = (mu32_Control & OBJ_kControlApply) != 0 && b_LinksAgree(this, MDF_kControlApply, OBJ_kControlApplyEnabled);
  // Modifiers are told about changes only, so repeated updates with the same outcome cost no
  // notification.
  if (on == ((mu32_Control & OBJ_kControlApplyEnabled) != 0)) return;
  SetBit(mu32_Control, OBJ_kControlApplyEnabled, on);
  // The value passed is the bit itself, not 1, so receivers have to test for nonzero.
  ChangeControlApply(on ? OBJ_kControlApplyEnabled : 0, 0);
}

void OBJ::UpdateInheritRenderFlag() {
  const bool on = (mu32_Control & OBJ_kControlRenderEnabled) != 0 &&
                  b_LinksAgree(this, MDF_kControlRender, OBJ_kControlRenderEffective);
  if (on == ((mu32_Control & OBJ_kControlRenderEffective) != 0)) return;
  // Stored before the notification, so code called from ChangeControlRender already sees the new
  // state.
  SetBit(mu32_Control, OBJ_kControlRenderEffective, on);
  ChangeControlRender(on ? OBJ_kControlRenderEffective : 0);
}

void OBJ::ChangeControlApply(u32 on, u32 fromSectors) {
  if (on == 0 && ViD_gpo_Engine != nullptr) ViD_gpo_Engine->RegVariableTest(ViD_kWatchApplyControl, this);
  MDF_ForEach(*this, [=](MDF* m) {
    // A modifier whose own apply bit is off is not switched, but it still gets the second call
    // about its object.
    if ((m->mu32_Control & MDF_kControlApply) != 0) m->ChangeControlApply(on, fromSectors);
    m->ChangeOBJControlApply(on);
  });
}

void OBJ::ChangeControlRender(u32 on) {
  // Done before the modifiers are told, so that they do not start rendering ahead of the matrix
  // update.
  if (on != 0) UpdateDisplayMatrix();
  UpdateRenderState(0);
  if (on == 0 && ViD_gpo_Engine != nullptr) ViD_gpo_Engine->RegVariableTest(ViD_kWatchRenderControl, this);
  MDF_ForEach(*this, [=](MDF* m) {
    if ((m->mu32_Control & MDF_kControlRender) != 0) m->ChangeControlRender(on);
  });
}

void OBJ::UpdateSectoApply(u32 inside) {
  const u32 before = mu32_Status;
  // The bit has the inverse sense: it is set while the object is outside its sectors.
  SetBit(mu32_Status, OBJ_kStatusOutOfSectors, inside == 0);
  // Comparing the whole word is enough, since nothing else in it changed in between. The second
  // argument marks the call as coming from the sectors.
  if (before != mu32_Status) ChangeControlApply(inside, 1);
}

namespace {

// Sets a modifier's current bit to `on`; when it changed and the owner is
// effectively on for it, tells the modifier.
void SwitchModifierBit(OBJ* owner, MDF* m, u32 bit, bool on) {
  const bool was = (m->mu32_Control & bit) != 0;
  if (was == on) return;
  // The bit changes even when the owner is effectively off. No call is made then, but
  // ChangeControlApply and ChangeControlRender read the bit when the owner comes on later.
  SetBit(m->mu32_Control, bit, on);
  if (bit == MDF_kControlRender) {
    if ((owner->mu32_Control & OBJ_kControlRenderEffective) != 0) m->ChangeControlRender(on ? 1 : 0);
  } else if ((owner->mu32_Control & OBJ_kControlApplyEnabled) != 0) {
    m->ChangeControlApply(on ? 1 : 0, 0);
  }
}

// A modifier is spared when the caller asks for it and the modifier carries the mark. With spare 0
// the mark has no effect.
bool b_Spared(const MDF* m, u32 spare) { return spare != 0 && (m->mu32_Control & MDF_kControlSpared) != 0; }

}  // namespace

void OBJ::ResetRenderModifiers(u32 spare) {
  MDF_ForEach(*this, [&](MDF* m) {
    if (!b_Spared(m, spare)) SwitchModifierBit(this, m, MDF_kControlRender, false);
  });
}

// A null object turns the type filter off, so the modifiers are reset whatever their type.
void OBJ::ResetApplyRenderModifiers(u32 spare) { ResetApplyRenderSameTypeModifiers(nullptr, spare); }

void OBJ::ResetApplyRenderSameTypeModifiers(OBJ* other, u32 spare) {
  MDF_ForEach(*this, [&](MDF* m) {
    if (b_Spared(m, spare)) return;
    // With another object given, just the types it also has are switched off. A modifier whose
    // type it lacks keeps its bits.
    if (other != nullptr && ViD::u32_ModifierFindByType(&other->mst_Modifiers, m->u16_GetType(), kTOO_BadIndex) ==
                                kTOO_BadIndex)
      return;
    SwitchModifierBit(this, m, MDF_kControlRender, false);
    SwitchModifierBit(this, m, MDF_kControlApply, false);
  });
}

void OBJ::RestoreApplyRenderModifiers(u32 spare) {
  MDF_ForEach(*this, [&](MDF* m) {
    if (b_Spared(m, spare)) return;
    // The initial bits decide, so a modifier that starts switched off is switched off again here
    // even if it was turned on meanwhile.
    SwitchModifierBit(this, m, MDF_kControlRender, (m->mu32_Control & MDF_kControlRenderInit) != 0);
    SwitchModifierBit(this, m, MDF_kControlApply, (m->mu32_Control & MDF_kControlApplyInit) != 0);
  });
}

// ---- Filter, boxes, dirty position.

u32 OBJ::u32_FilterArray(OBJ** objects, u32 count) {
  const ViD* engine = ViD_gpo_Engine;
  for (u32 i = 0; i < count;) {
    // Without an engine there is no filter and just the null entries are dropped.
    if (objects[i] != nullptr && (engine == nullptr || engine->b_TestFilterObject(objects[i]) != 0)) {
      ++i;
      continue;
    }
    // The last entry fills the gap and the index stays, so the moved entry is tested next. A,
    // null, C becomes A, C with a count of 2. The order of the array is not kept.
    objects[i] = objects[--count];
  }
  return count;
}

void OBJ::GetOOBox(MTH_tt_Box* box) {
  SetEmpty(box);
  bool answered = false;
  MDF_ForEach(*this, [&](MDF* m) {
    MTH_tt_Box one;
    // Each modifier starts from an empty box of its own, so an answer that leaves a side untouched
    // does not shrink or widen the merged box on that side.
    SetEmpty(&one);
    if (m->b_GetOOBox(&one) == 0) return;
    Merge(box, one);
    answered = true;
  });
  // With no answer the merged box would still be inverted, so a cube of side 0.4 around the
  // object's origin stands in.
  if (!answered) {
    box->t_Min = {-0.2f, -0.2f, -0.2f};
    box->t_Max = {0.2f, 0.2f, 0.2f};
    return;
  }
  // The midpoint of the merged corners: a minimum of -1 and a maximum of 3 give 1.
  box->t_Center = {(box->t_Min.x + box->t_Max.x) * 0.5f, (box->t_Min.y + box->t_Max.y) * 0.5f,
                   (box->t_Min.z + box->t_Max.z) * 0.5f};
}

void OBJ::GetAABox(MTH_tt_Box* box, u32 renderedOnly) {
  SetEmpty(box);
  bool answered = false;
  MDF_ForEach(*this, [&](MDF* m) {
    // Tests the modifier's own current render bit, not the object's effective one.
    if (renderedOnly != 0 && (m->mu32_Control & MDF_kControlRender) == 0) return;
    MTH_tt_Box one;
    SetEmpty(&one);
    if (m->b_GetAABox(&one, renderedOnly) == 0) return;
    Merge(box, one);
    answered = true;
  });
  if (answered) return;
  // The fallback lies around the object's position in the world, so the matrix is validated first.
  // At x=5 the box runs from 4.9 to 5.1.
  const MTH_tt_Vector3 p = *pt_GetTranslation(1);
  box->t_Min = {p.x - 0.1f, p.y - 0.1f, p.z - 0.1f};
  box->t_Max = {p.x + 0.1f, p.y + 0.1f, p.z + 0.1f};
}

void OBJ::ComputeBoxObject(MTH_tt_Box* box, u32 reset, u32 renderedOnly) {
  // With reset 0 the box accumulates over several calls, so the caller must have emptied or filled
  // it before the first one. GetAABox always yields a box, so an object whose modifiers give none
  // still adds its small cube.
  if (reset != 0) SetEmpty(box);
  MTH_tt_Box own;
  GetAABox(&own, renderedOnly);
  Merge(box, own);
}

void OBJ::DirtyPos() {
  if (ViD_gpo_Engine != nullptr) ViD_gpo_Engine->AddToListDirty(this);
}

// ---- Per-frame entry points.

void OBJ::Apply() {
  if (ViD_gpo_Engine != nullptr) ViD_gpo_Engine->ModifierApply(&mst_Modifiers, this);
}

void OBJ::ApplyAlways() {
  // Brings the global matrix up to date before the modifiers run, so they do not work on a stale
  // one.
  if ((mu32_Status & OBJ_kStatusMatrixStale) != 0) HieValidate(1, 1);
  if (ViD_gpo_Engine != nullptr) ViD_gpo_Engine->ModifierApplyAlways(&mst_Modifiers, this);
  // Cleared once the pass is over. RecomputeAbleFlags sets it on an owner when one of its bones
  // recomputes its flags.
  mu32_Status &= ~OBJ_kStatusBonesApplyAlways;
}

void OBJ::RenderVP() {
  // No validation here, unlike ApplyAlways: the modifiers find the matrix in whatever state the
  // earlier passes left it.
  if (ViD_gpo_Engine != nullptr) ViD_gpo_Engine->ModifierRenderVP(&mst_Modifiers, this);
}

