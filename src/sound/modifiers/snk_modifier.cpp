// The sound bank modifier: life cycle, the activation state machine, the
// positioning modes and the IFV operations.

#include "sound/modifiers/snk_modifier.h"

#include <cmath>
#include <cstring>

#include "base/containers/too_sarray.h"
#include "base/loader/loa_loader.h"
#include "engine/core/vid_engine.h"
#include "modifiers/anim/skl_skeleton.h"
#include "modifiers/collision/collision_modifiers.h"
#include "platform/sys/address32.h"
#include "script/scr_lib.h"
#include "script/scr_modifier.h"
#include "sound/slib_instance.h"
#include "sound/slib_mix.h"
#include "sound/slib_sound.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

namespace {

// Bank key -> shared play count (repeat mode 2): a sorted array of u32
// payloads, created on first use.
std::unique_ptr<TOOsarray>& SharedCounts() {
  // Built on the first call, so it does not depend on the order of static initialisation. The
  // reference lets callers create or reset the table in place.
  static std::unique_ptr<TOOsarray> table;
  return table;
}

// Copies both halves of the pair, so two banks do not share working trigger state. A null pair
// stays null.
std::unique_ptr<SNK_tt_TriggerPair> CopyPair(const std::unique_ptr<SNK_tt_TriggerPair>& pair) {
  return pair ? std::make_unique<SNK_tt_TriggerPair>(*pair) : nullptr;
}

// Calls run on the working half only. The stored half keeps the resolved original, so this undoes
// whatever the calls changed.
void RestorePair(SNK_tt_TriggerPair* pair) {
  if (pair != nullptr) pair->t_Working = pair->t_Stored;
}

// Returns 0 both for an unbound trigger and for one that returned 0. A caller that must tell them
// apart has to test validity first, as b_Condition does.
u32 b_CallBound(SNK_tt_TriggerPair* pair) {
  if (pair == nullptr || SCR_IsValidTrigger_C(&pair->t_Working) == 0) return 0;
  return SCR::CallTrigger(&pair->t_Working, 1) != 0 ? 1 : 0;
}

SLib_mix* Mix() { return SLib_gpo_Main != nullptr ? SLib_gpo_Main->mpo_Mix : nullptr; }

f32 Distance(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) {
  const f32 x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
  return std::sqrt(x * x + y * y + z * z);
}

}  // namespace

// A key that was never stored reads as 0, as does a table not yet created, so the first launch
// needs no set-up.
u32 SNK_u32_SharedPlayCount(u32 key) {
  const auto& table = SharedCounts();
  const void* payload = table ? table->p_Find(key, nullptr) : nullptr;
  u32 count = 0;
  if (payload != nullptr) std::memcpy(&count, payload, 4);
  return count;
}

void SNK_SetSharedPlayCount(u32 key, u32 count) {
  auto& table = SharedCounts();
  if (!table) {
    table = std::make_unique<TOOsarray>();
    // On failure the pointer is cleared again, so the count is dropped and the next call tries to
    // create the table afresh.
    if (!table->b_Create(4, 10, 0)) {
      table.reset();
      return;
    }
  }
  table->p_Add(key, &count);
}

// All shared counts are forgotten, and a later SNK_SetSharedPlayCount starts a new table.
void SNK_DestroyGlobals() {
  if (auto& table = SharedCounts()) {
    table->Destroy();
    table.reset();
  }
}

SNK_tt_Activation::SNK_tt_Activation() = default;

SNK::SNK() { SetType(kEngineType); }

// With a modifier to reuse, only the owner is replaced and the other fields stay. The cast is
// unchecked, so the reused modifier must be an SNK.
SNK* SNK::spo_GetNewSNKInstance(OBJ* owner, MDF* reuse) {
  if (reuse != nullptr) {
    reuse->mpo_Owner = owner;
    return static_cast<SNK*>(reuse);
  }
  SNK* snk = new SNK;
  snk->mpo_Owner = owner;
  return snk;
}

// A file table takes precedence over the single sound: with 3 entries, index 3 gives null. Without
// a table the index is ignored.
SLib_file* SNK::po_GetSound(u32 index) const {
  if (mpt_FileTable != nullptr) return index < mpt_FileTable->u32_Count ? mpt_FileTable->ppo_Files[index] : nullptr;
  return mpo_Sound;
}

MTH_tt_Vector3 SNK::t_OwnerTranslation() const {
  OBJ* owner = po_GetOwnerObject();
  return owner != nullptr ? *owner->pt_GetTranslation(1) : MTH_tt_Vector3{0.0f, 0.0f, 0.0f};
}

// ---- Life cycle.

void SNK::ReleaseResources() {
  // Releasing goes through the sound system, so when that is already gone the pointers are only
  // dropped.
  if (SLib_gpo_Main != nullptr) {
    DestroyPlayList();
    // Instances the play list forgot (a reinit drops the list without
    // touching them) must not call back into a freed modifier.
    SLib::InstanceList_API* lists[3] = {&SLib_gpo_Main->mo_Sounds, &SLib_gpo_Main->mo_SceneMixes,
                                        &SLib_gpo_Main->mo_Microphones};
    for (SLib::InstanceList_API* list : lists)
      for (u32 i = 0; i < list->u32_GetCount(); ++i)
        if (SLib_instance* instance = list->po_Get(i);
            instance != nullptr && instance->mpfn_EndCallback == &SNK_InstanceReleased &&
            instance->mp_CallbackData == this) {
          // Both the callback and its data must match before an instance is detached. The instance
          // itself is left in its list, and only the link back to this modifier is cut.
          instance->mpfn_EndCallback = nullptr;
          instance->mp_CallbackData = nullptr;
        }
  }
  mpt_Activation.reset();
  if (mpt_FileTable != nullptr) {
    if (SLib_gpo_Main != nullptr) SLib_gpo_Main->DestroyFileTable(mpt_FileTable);
    mpt_FileTable = nullptr;
  }
  if (mpo_Sound != nullptr) {
    if (SLib_gpo_Main != nullptr) SLib_gpo_Main->ReleaseFile(mpo_Sound);
    mpo_Sound = nullptr;
  }
}

// Does nothing when asked to keep the modifier or when LOA_b_DeleteAddress returns 0. Otherwise
// the sounds are released while the modifier is still whole, then the base class, and the memory
// goes last and only if requested.
void SNK::Destroy(u32 free, u32 keep) {
  if (keep != 0) return;
  if (LOA_b_DeleteAddress(this) == 0) return;
  ReleaseResources();
  MDF::Destroy(1, 0);
  if (free != 0) delete this;
}

// Returns the bank to its starting state without stopping what is playing. Forgotten instances
// still hold their callback, which then finds no node and changes nothing.
void SNK::Reinit() {
  MDF::Reinit();
  if (SNK_tt_Activation* a = mpt_Activation.get()) {
    a->at_PlayList.clear();
    a->u32_LiveCount = 0;
    a->u32_ActivationFlag = 1;
    // Exhaustion outlasts a reinit except in repeat mode 3, whose counter is cleared below. With a
    // maximum of 2, a spent mode 1 bank stays exhausted, while a mode 3 bank may launch twice
    // more.
    if (!(a->u32_State == SNK_kStateExhausted && a->u8_RepeatMode != 3)) a->u32_State = SNK_kStateInitial;
    a->f32_StartTimer = 0.0f;
    a->f32_StopTimer = 0.0f;
    if (a->u8_RepeatMode == 0 || a->u8_RepeatMode == 3) a->u16_PlayCount = 0;
    if (a->u8_StopRepeatMode == 0 || a->u8_StopRepeatMode == 3) a->u16_StopCount = 0;
    RestorePair(a->pt_StartCondition.get());
    RestorePair(a->pt_StartTrigger.get());
    RestorePair(a->pt_StopCondition.get());
    RestorePair(a->pt_StopTrigger.get());
  }
  if (mpt_FileTable != nullptr) SLib_FileTable_RestoreUnlessKept(mpt_FileTable);
  // Start kind 3 with a negative delay skips the initial state, which costs one Apply of its own.
  // The next Apply can then launch at once, because a delay of -1 is already below a timer of 0.
  if (SNK_tt_Activation* a = mpt_Activation.get();
      a != nullptr && a->u32_State == SNK_kStateInitial && a->u8_StartKind == 3 && a->f32_StartDelay < 0.0f) {
    a->u32_State = SNK_kStateArmed;
    CheckLimit();
  }
}

// Sound data is shared with the copy, while the activation record is rebuilt so that both banks
// run independently.
MDF* SNK::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  SNK* copy = static_cast<SNK*>(po_GetNewInstance(owner, reuse));
  if (copy == nullptr) return nullptr;
  Duplicate(owner, copy, mode);
  copy->mu32_SoundKey = mu32_SoundKey;
  if (mpt_FileTable != nullptr) {
    copy->mpt_FileTable = mpt_FileTable;
    // The copy gives back one reference in ReleaseResources, so it must take one here. The single
    // sound below follows the same rule.
    LOA_AddRefToAddress(mpt_FileTable, 1);
  }
  if (mpo_Sound != nullptr) {
    copy->mpo_Sound = mpo_Sound;
    SLib_FileAddRef(mpo_Sound);
  }
  if (const SNK_tt_Activation* a = mpt_Activation.get()) {
    // Fields are copied one by one because the play list must not come along: its instances carry
    // a callback that names the source bank, not the copy.
    auto c = std::make_unique<SNK_tt_Activation>();
    c->u8_StartKind = a->u8_StartKind;
    c->u8_StartNegate = a->u8_StartNegate;
    c->u8_RepeatMode = a->u8_RepeatMode;
    c->u8_Retrigger = a->u8_Retrigger;
    c->u32_StartParameter = a->u32_StartParameter;
    c->u32_StartSource = a->u32_StartSource;
    c->pt_StartCondition = CopyPair(a->pt_StartCondition);
    c->pt_StartTrigger = CopyPair(a->pt_StartTrigger);
    c->u16_MaxPlayCount = a->u16_MaxPlayCount;
    c->u16_StopMaxCount = a->u16_StopMaxCount;
    c->u8_StopKind = a->u8_StopKind;
    c->u8_StopNegate = a->u8_StopNegate;
    c->u8_StopRepeatMode = a->u8_StopRepeatMode;
    c->u32_StopParameter = a->u32_StopParameter;
    c->u32_StopSource = a->u32_StopSource;
    c->pt_StopCondition = CopyPair(a->pt_StopCondition);
    c->f32_StopDelay = a->f32_StopDelay;
    c->pt_StopTrigger = CopyPair(a->pt_StopTrigger);
    c->u16_PositionMode = a->u16_PositionMode;
    c->u16_PositionFlags = a->u16_PositionFlags;
    c->u32_PositionSource = a->u32_PositionSource;
    c->u32_PositionBone = a->u32_PositionBone;
    c->u32_PositionCount = a->u32_PositionCount;
    c->au32_PositionObjects = a->au32_PositionObjects;
    c->au32_PositionValues = a->au32_PositionValues;
    c->at_PositionGroups = a->at_PositionGroups;
    c->u32_ActivationFlag = a->u32_ActivationFlag;
    c->u32_DeactivationFlag = a->u32_DeactivationFlag;
    c->u16_PlayCount = a->u16_PlayCount;
    c->u16_StopCount = a->u16_StopCount;
    // Sources already turned into object handles must not be resolved as keys again, so the copy
    // inherits the flag that AfterLoading tests.
    c->b_ObjectsResolved = a->b_ObjectsResolved;
    // The copy's start delay, cap and bank key start afresh; it starts in
    // state 0 with an empty play list.
    copy->mpt_Activation = std::move(c);
  }
  return copy;
}

// Only queues the request, so the return value of 1 says nothing about the load's outcome. The
// owner travels as a 32-bit value that p_Callback_LoadSNK turns back into a pointer.
u32 SNK::Load(OBJ* owner, u32 key, void** slot) {
  LOA_MakeFileRef(key, slot, &SNK::p_Callback_LoadSNK, sys::ToU32(owner), 0);
  return 1;
}

void SNK::AfterLoading() {
  SNK_tt_Activation* a = mpt_Activation.get();
  if (a == nullptr) return;
  auto resolvePair = [](SNK_tt_TriggerPair* pair) {
    if (pair == nullptr) return;
    // Resolution works on the stored half, and the working half is copied from it afterwards.
    // Otherwise the first calls would run on an unresolved trigger.
    SCR::ResolveTrigger(&pair->t_Stored, 0, "Sound bank trigger");
    pair->t_Working = pair->t_Stored;
  };
  if (a->u8_StartKind == 2) resolvePair(a->pt_StartCondition.get());
  if (a->u8_StopKind == 2) resolvePair(a->pt_StopCondition.get());
  resolvePair(a->pt_StartTrigger.get());
  resolvePair(a->pt_StopTrigger.get());
  // After the first pass the sources hold object handles, and resolving those as keys would break
  // them.
  if (a->b_ObjectsResolved) return;
  // An object source that names no object gives none (not main actor 0).
  auto resolve = [](u32* source) {
    // Values below SNK_kSourceObject are main actor or microphone numbers, not keys, and stay as
    // they are.
    if (*source < SNK_kSourceObject || *source == SNK_kSourceNone) return;
    u32 slot = *source;
    if (ViD_gpo_Engine != nullptr)
      ViD_gpo_Engine->ResolveKeyForObj(ViD_gpo_Project, &slot, 0, "Sound bank object");
    else
      slot = 0;
    *source = slot != 0 ? slot : SNK_kSourceNone;
  };
  if (a->u8_StartKind == 1) resolve(&a->u32_StartSource);
  if (a->u8_StopKind == 1) resolve(&a->u32_StopSource);
  // The position mode decides what the source fields mean. In mode 1, for example, the position
  // source is a zone number, so only mode 2 resolves it as an object.
  const u16 mode = a->u16_PositionMode;
  if (mode == 2) resolve(&a->u32_PositionSource);
  if (mode >= 3 && mode <= 5)
    for (u32& source : a->au32_PositionObjects) resolve(&source);
  if (mode == 6)
    for (SNK_tt_PositionGroup& group : a->at_PositionGroups)
      for (u32& source : group.au32_Sources) resolve(&source);
  // Set last, because b_SourcePosition refuses object sources until this flag says they are
  // usable.
  a->b_ObjectsResolved = 1;
}

// Switching on just raises the activation flag for the next Apply to see. Switching off may drive
// the state machine to rest inside this call, so the caller can see sounds stop and triggers run
// before it returns.
void SNK::ChangeControlApply(u32 on, u32 fromObject) {
  SNK_tt_Activation* a = mpt_Activation.get();
  if (a == nullptr) return;
  OBJ* owner = po_GetOwnerObject();
  if (owner != nullptr) {
    // The two origins are gated differently: a request from the object needs its apply-enabled
    // control bit, and another request is ignored while status bit 0x10000 is set.
    if (fromObject != 0 && !(owner->mu32_Control & OBJ_kControlApplyEnabled)) return;
    if (fromObject == 0 && (owner->mu32_Status & 0x10000u)) return;
  }
  if (on != 0) {
    a->u32_ActivationFlag = 1;
    return;
  }
  a->u32_ActivationFlag = 0;
  // Raised only for the length of this call, so stop kinds 5 and 6 hold during the loop below and
  // not in ordinary frames.
  a->u32_DeactivationFlag = 1;
  if (a->u8_StopKind == 5 || a->u8_StopKind == 6) {
    // Runs until the state is 0, 1, 4 or 7. With a zero frame step the
    // timers cannot move: the loop ends after a frame that left the state
    // as it was (a positive delay would never be reached). A bound on the
    // frames keeps a huge delay from holding the caller.
    const f32 step = SLib_gpo_Main != nullptr ? SLib_gpo_Main->mf32_FrameTime : 0.0f;
    constexpr u32 kMaxFrames = 100000;
    for (u32 frames = 0; frames < kMaxFrames; ++frames) {
      // Example with start kind 5, no play limit, a sound still playing, a stop delay of 0.5 and a
      // step of 0.125: four frames in the watched state reach the delay and stop the sound, the
      // fifth goes from ended to waiting, and the sixth to armed, where the loop ends.
      const u32 state = a->u32_State;
      if (state == SNK_kStateInitial || state == SNK_kStateArmed || state == SNK_kStateFinished ||
          state == SNK_kStateExhausted)
        break;
      Apply();
      if (step <= 0.0f && a->u32_State == state) break;
    }
  }
  a->u32_DeactivationFlag = 0;
}

// Replaces one object by another wherever this bank may refer to it: the sources of both
// conditions, the positioning sources and the stocks of the triggers.
void SNK::ChangeReference(OBJ* oldObject, OBJ* newObject) {
  SNK_tt_Activation* a = mpt_Activation.get();
  if (a == nullptr || oldObject == nullptr) return;
  const u32 from = sys::ToU32(oldObject);
  const u32 to = sys::ToU32(newObject);
  auto swap = [&](u32* source) {
    // A removed object becomes SNK_kSourceNone, because a plain 0 would name main actor 0.
    if (*source == from) *source = to != 0 ? to : SNK_kSourceNone;
  };
  for (u32& source : a->au32_PositionObjects) swap(&source);
  for (SNK_tt_PositionGroup& group : a->at_PositionGroups)
    for (u32& source : group.au32_Sources) swap(&source);
  swap(&a->u32_StartSource);
  swap(&a->u32_StopSource);
  swap(&a->u32_PositionSource);
  // Both halves are updated. If only the working one were, the next Reinit would bring back the
  // old object.
  for (SNK_tt_TriggerPair* pair :
       {a->pt_StartCondition.get(), a->pt_StartTrigger.get(), a->pt_StopCondition.get(), a->pt_StopTrigger.get()}) {
    if (pair == nullptr) continue;
    ViD::ChangeReferenceStock(&pair->t_Working.st_Stock, oldObject, newObject);
    ViD::ChangeReferenceStock(&pair->t_Stored.st_Stock, oldObject, newObject);
  }
}

// ---- Sources, zones and conditions.

u32 SNK::b_SourcePosition(u32 source, u32 bone, u32 applyOnly, MTH_tt_Vector3* out) const {
  // Sources are told apart by range: below 4 a main actor, from SNK_kSourceMicrophone a
  // microphone, from SNK_kSourceObject an object handle. SNK_kSourceMicrophone + 2 thus reads
  // microphone 2. A return of 0 leaves the output untouched.
  if (source == SNK_kSourceNone) return 0;
  OBJ* object = nullptr;
  if (source < 4) {
    object = SCR_MainActorGet_C(static_cast<i32>(source));
  } else if (source < SNK_kSourceMicrophone) {
    return 0;
  } else if (source < SNK_kSourceObject) {
    SLib_mix* mix = Mix();
    const MTH_tt_Vector3* at = mix != nullptr ? mix->pt_GetMicrophonePosition(source - SNK_kSourceMicrophone) : nullptr;
    if (at == nullptr) return 0;
    *out = *at;
    return 1;
  } else {
    // Until AfterLoading has run, this value is still a key and must not be turned into a pointer.
    if (mpt_Activation == nullptr || !mpt_Activation->b_ObjectsResolved) return 0;
    object = sys::FromU32<OBJ>(source);
  }
  if (object == nullptr) return 0;
  // Skips objects whose apply bit is off when the caller asks for that. Microphone sources have
  // returned by now and are not affected.
  if (applyOnly != 0 && !(object->mu32_Control & OBJ_kControlApply)) return 0;
  // A bone refines the position but is not required: without a skeleton, a valid channel or a bone
  // object, the object's own position is used.
  if (bone != 0xFFFFFFFFu) {
    auto* skl = static_cast<SKL*>(object->po_ModifierFindByRank(SKL::kEngineType, 0));
    if (skl != nullptr && bone < skl->u16_GetNumChannels())
      if (OBJ* boneObject = skl->po_GetBoneObjByChannel(bone)) object = boneObject;
  }
  *out = *object->pt_GetTranslation(1);
  return 1;
}

// The number is the rank among the owner's ZDE modifiers, and 0xFFFFFFFF stands for no zone.
MDF* SNK::po_GetZone(u32 number) const {
  OBJ* owner = po_GetOwnerObject();
  if (owner == nullptr || number == 0xFFFFFFFFu) return nullptr;
  return owner->po_ModifierFindByRank(ZDE::kEngineType, number);
}

// Evaluates the start or the stop condition for the current frame. The activation record must
// exist, as it is used without a check.
u32 SNK::b_Condition(u32 startSide) {
  SNK_tt_Activation* a = mpt_Activation.get();
  const u8 kind = startSide ? a->u8_StartKind : a->u8_StopKind;
  const u8 negate = startSide ? a->u8_StartNegate : a->u8_StopNegate;
  const u32 parameter = startSide ? a->u32_StartParameter : a->u32_StopParameter;
  switch (kind) {
    case 1: {
      auto* zone = static_cast<ZDE*>(po_GetZone(parameter));
      MTH_tt_Vector3 at{};
      // A missing zone or source fails before negation is considered, so a negated condition does
      // not hold either.
      if (zone == nullptr || !b_SourcePosition(startSide ? a->u32_StartSource : a->u32_StopSource, 0xFFFFFFFFu, 0, &at))
        return 0;
      // The comparison flips the result when negate is set: an overlap of 1 gives 1 normally and 0
      // when negated.
      return zone->b_PosOverlap(&at) != (negate != 0) ? 1 : 0;
    }
    case 2: {
      SNK_tt_TriggerPair* pair = startSide ? a->pt_StartCondition.get() : a->pt_StopCondition.get();
      // An unbound trigger has to be caught here. b_CallBound would return 0 for it, which
      // negation would turn into a condition that holds.
      if (pair == nullptr || SCR_IsValidTrigger_C(&pair->t_Working) == 0) return 0;
      return b_CallBound(pair) != (negate != 0) ? 1 : 0;
    }
    case 3:
      // Holds until the first counted launch or stop.
      return startSide ? (a->u16_PlayCount == 0 ? 1 : 0) : (a->u16_StopCount == 0 ? 1 : 0);
    case 4:
      return 1;
    case 5:
    case 6:
      return startSide ? (a->u32_ActivationFlag != 0 ? 1 : 0) : (a->u32_DeactivationFlag != 0 ? 1 : 0);
    case 7: {
      SLib_mix* mix = Mix();
      // A missing mix or a parameter of 64 or more counts as zero, and negation still applies to
      // that.
      const u32 count = mix != nullptr && parameter < 64 ? mix->u16_GetCount(parameter) : 0;
      return (count != 0) != (negate != 0) ? 1 : 0;
    }
    default:
      return 0;
  }
}

u32 SNK::b_SharedPlayCountAllows() {
  // The stored count grows by one at each launch (in state 1 of Apply), so the
  // banks stored under one key launch the maximum count in all. (Adding the
  // whole own play count at every check would count early launches again.)
  const SNK_tt_Activation* a = mpt_Activation.get();
  // With a maximum of 3, a shared count of 2 still allows a launch and 3 does not.
  return SNK_u32_SharedPlayCount(a->u32_BankKey) < a->u16_MaxPlayCount ? 1 : 0;
}

// Can only move the state to exhausted, so callers set the state they want first and then let this
// override it. Modes 1 and 3 compare the bank's own count, mode 2 the shared one, and other modes
// have no limit.
void SNK::CheckLimit() {
  SNK_tt_Activation* a = mpt_Activation.get();
  if ((a->u8_RepeatMode == 1 || a->u8_RepeatMode == 3) && a->u16_PlayCount >= a->u16_MaxPlayCount)
    a->u32_State = SNK_kStateExhausted;
  else if (a->u8_RepeatMode == 2 && !b_SharedPlayCountAllows())
    a->u32_State = SNK_kStateExhausted;
}

// ---- Play list.

void SNK_InstanceReleased(SLib_instance* instance, void* modifier) {
  // Runs when an instance is released and may erase from the play list. Code that destroys
  // instances must therefore not be iterating over that same list.
  auto* snk = static_cast<SNK*>(modifier);
  if (snk == nullptr || snk->mpt_Activation == nullptr) return;
  std::vector<SNK_tt_PlayNode>& list = snk->mpt_Activation->at_PlayList;
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->po_Instance == instance) {
      list.erase(it);
      --snk->mpt_Activation->u32_LiveCount;
      return;
    }
}

void SNK::DestroyPlayList() {
  SNK_tt_Activation* a = mpt_Activation.get();
  if (a == nullptr) return;
  // The nodes move to a local list first, since destroying an instance can call
  // SNK_InstanceReleased, which would otherwise erase from the vector being walked.
  std::vector<SNK_tt_PlayNode> list = std::move(a->at_PlayList);
  // A moved-from vector has unspecified contents, so it is emptied explicitly.
  a->at_PlayList.clear();
  a->u32_LiveCount = 0;
  for (SNK_tt_PlayNode& node : list)
    if (SLib_gpo_Main != nullptr && SLib_gpo_Main->b_IsInstanceValid(node.po_Instance))
      SLib_gpo_Main->DestroyInstanceNow(node.po_Instance);
}

// Drops nodes whose instance is no longer valid or reports state 0, and destroys the latter. The
// index advances only past nodes that stay, because an erase shifts the next one into place.
void SNK::RemoveEnded() {
  SNK_tt_Activation* a = mpt_Activation.get();
  for (u32 i = 0; i < a->at_PlayList.size();) {
    SLib_instance* instance = a->at_PlayList[i].po_Instance;
    // Validity is established before the pointer is used, as the instance may already be gone.
    const u32 valid = SLib_gpo_Main != nullptr && SLib_gpo_Main->b_IsInstanceValid(instance);
    if (valid && instance->u32_GetState() != 0) {
      ++i;
      continue;
    }
    // The node goes before the instance is destroyed, so the release callback finds nothing and
    // the live count drops only once.
    a->at_PlayList.erase(a->at_PlayList.begin() + i);
    --a->u32_LiveCount;
    if (valid) SLib_gpo_Main->DestroyInstanceNow(instance);
  }
}

void SNK::StartOne(SLib_file* sound) {
  SNK_tt_Activation* a = mpt_Activation.get();
  if (SLib_gpo_Main == nullptr || sound == nullptr) return;
  SLib_instance* instance = SLib_gpo_Main->po_CreateInstance(sound, SNK_kLaunchFlags, &SNK_InstanceReleased, this, nullptr);
  if (instance == nullptr) return;
  ++a->u32_LiveCount;
  // New nodes go to the front, which is why IFVGetf and IFVGetv read the first entry as the newest
  // sound.
  a->at_PlayList.insert(a->at_PlayList.begin(), SNK_tt_PlayNode{instance, {}});
  OBJ* owner = po_GetOwnerObject();
  instance->SetObjects(owner, owner, owner);
  // Taken after the insertion, which can move the vector's storage.
  SNK_tt_PlayNode& node = a->at_PlayList.front();
  if (a->u16_PositionMode == 1) {
    MTH_tt_Vector3 relative{SLib_f32_RandRange(0.0f, 1.0f), SLib_f32_RandRange(0.0f, 1.0f),
                            SLib_f32_RandRange(0.0f, 1.0f)};
    MTH_tt_Vector3 point{};
    if (auto* zone = static_cast<ZDE*>(po_GetZone(a->u32_PositionSource))) zone->GetPointInZone(&point, &relative);
    instance->SetPosition(&point);
    const MTH_tt_Vector3 o = t_OwnerTranslation();
    // The offset lets the sound follow its owner. With the owner at x = 10 and the point at x =
    // 12, the offset is 2, and once the owner reaches 15 PositionNode puts the sound at 17.
    node.t_Offset = {point.x - o.x, point.y - o.y, point.z - o.z};
  } else if (a->u16_PositionMode >= 2) {
    PositionNode(&node);
  }
}

void SNK::Launch() {
  SNK_tt_Activation* a = mpt_Activation.get();
  RemoveEnded();
  // Ended sounds are removed first so that they do not use up the cap. It is tested once per
  // launch: with a cap of 1 and nothing playing, a file table of three sounds starts all three.
  if (a->u32_LiveCount >= a->u32_MaxSimultaneous) return;
  b_CallBound(a->pt_StartTrigger.get());
  if (mpo_Sound != nullptr) {
    StartOne(mpo_Sound);
  } else if (mpt_FileTable != nullptr) {
    for (u32 i = 0; i < mpt_FileTable->u32_Count; ++i)
      if (mpt_FileTable->ppo_Files[i] != nullptr) StartOne(mpt_FileTable->ppo_Files[i]);
  }
}

// Calls the stop trigger, then stops the sounds through StopInstance instead of destroying them.
// The bank forgets them at once, so they are no longer positioned or counted.
void SNK::StopSounds() {
  SNK_tt_Activation* a = mpt_Activation.get();
  b_CallBound(a->pt_StopTrigger.get());
  std::vector<SNK_tt_PlayNode> list = std::move(a->at_PlayList);
  a->at_PlayList.clear();
  a->u32_LiveCount = 0;
  for (SNK_tt_PlayNode& node : list)
    if (SLib_gpo_Main != nullptr && SLib_gpo_Main->b_IsInstanceValid(node.po_Instance))
      SLib_gpo_Main->StopInstance(node.po_Instance, 1);
}

// ---- The state machine.

void SNK::Apply() {
  SNK_tt_Activation* a = mpt_Activation.get();
  if (a == nullptr) return;
  const f32 step = SLib_gpo_Main != nullptr ? SLib_gpo_Main->mf32_FrameTime : 0.0f;
  // The switch may change the state, and clearing the activation flag at the end depends on the
  // state at entry.
  const u32 entry = a->u32_State;
  // Launches again while sounds are playing. The timer is not reset by a launch, so once the delay
  // has passed each further frame with the condition true tries another, held back by the
  // simultaneous cap. These launches do not raise the play count.
  auto retrigger = [&] {
    if (a->u8_Retrigger == 0) return;
    if (b_Condition(1)) {
      a->f32_StartTimer += step;
      if (a->f32_StartDelay <= a->f32_StartTimer) Launch();
    } else {
      a->f32_StartTimer = 0.0f;
    }
  };
  auto anyLive = [&] {
    RemoveEnded();
    return a->u32_LiveCount != 0;
  };
  switch (a->u32_State) {
    case SNK_kStateInitial:
      if (a->u8_StartKind == 0) {
        a->u32_State = SNK_kStateFinished;
      } else {
        a->u32_State = SNK_kStateArmed;
        CheckLimit();
      }
      break;
    case SNK_kStateArmed:
      // The condition must hold without a break for the whole delay. With a delay of 1 and a step
      // of 0.25 the launch comes on the fourth frame, and one false frame restarts the timer.
      if (b_Condition(1)) {
        a->f32_StartTimer += step;
        if (a->f32_StartDelay <= a->f32_StartTimer) {
          Launch();
          ++a->u16_PlayCount;
          if (a->u8_RepeatMode == 2)
            SNK_SetSharedPlayCount(a->u32_BankKey, SNK_u32_SharedPlayCount(a->u32_BankKey) + 1);
          a->f32_StopTimer = 0.0f;
          // Without a stop condition there is nothing to watch, so the plain playing state is
          // enough.
          a->u32_State = a->u8_StopKind != 0 ? SNK_kStateWatched : SNK_kStatePlaying;
        }
      } else {
        a->f32_StartTimer = 0.0f;
      }
      break;
    case SNK_kStatePlaying:
      // The live check comes first here, so a bank whose last sound has ended is not retriggered
      // from this state.
      if (!anyLive())
        a->u32_State = SNK_kStateEnded;
      else
        retrigger();
      break;
    case SNK_kStateWatched:
      // Retriggering precedes the live check, so a launch in this frame can keep the bank from
      // ending.
      retrigger();
      if (!anyLive()) {
        a->u32_State = SNK_kStateEnded;
      } else if (b_Condition(0)) {
        // The stop delay works like the start delay: the condition has to hold continuously, and
        // the timer falls back to 0 when it does not.
        a->f32_StopTimer += step;
        if (a->f32_StopDelay <= a->f32_StopTimer) {
          StopSounds();
          ++a->u16_StopCount;
          a->u32_State = SNK_kStateEnded;
        }
      } else {
        a->f32_StopTimer = 0.0f;
      }
      break;
    case SNK_kStateFinished:
    case SNK_kStateExhausted:
      DestroyPlayList();
      break;
    case SNK_kStateEnded:
      // Start kind 3 fires once, so it finishes here, as do kinds 0 and above 7. The others may
      // start again if the play limit allows.
      if (a->u8_StartKind == 3 || a->u8_StartKind == 0 || a->u8_StartKind > 7) {
        a->u32_State = SNK_kStateFinished;
      } else {
        a->u32_State = SNK_kStateWaiting;
        CheckLimit();
      }
      break;
    case SNK_kStateWaiting:
      // The start condition must turn false before the bank rearms; otherwise an actor standing in
      // a zone would restart the sound continually. Kind 4 always holds, so it rearms directly.
      if (a->u8_StartKind == 4 || !b_Condition(1)) a->u32_State = SNK_kStateArmed;
      break;
    default:
      break;
  }
  // An activation request lasts for one evaluated frame. A frame entered in the initial state
  // leaves it set, or a request made before the first Apply would be lost before the armed state
  // could test it.
  if (entry != SNK_kStateInitial) a->u32_ActivationFlag = 0;
  // Ended nodes are removed first because PositionNode uses the instance pointer without a check.
  RemoveEnded();
  for (SNK_tt_PlayNode& node : a->at_PlayList) PositionNode(&node);
}

// ---- Positioning.

u32 SNK::b_WeightedSourcePosition(const u32* sources, const u32* weights, u32 count, const MTH_tt_Vector3& m,
                                  u32 clamped, MTH_tt_Vector3* p, f32* f) const {
  const u32 applyOnly = mpt_Activation->u16_PositionFlags & 1;
  f32 nearest = 1e6f;
  f64 sum = 0.0, x = 0.0, y = 0.0, z = 0.0;
  u32 found = 0;
  for (u32 i = 0; i < count; ++i) {
    MTH_tt_Vector3 at{};
    if (!b_SourcePosition(sources[i], 0xFFFFFFFFu, applyOnly, &at)) continue;
    const f32 d = Distance(at, m);
    if (d < nearest) nearest = d;
    // Each source weighs by inverse square distance times its gain, and very small distances use a
    // fixed weight to avoid dividing by zero. With the microphone at 0 and equal unit gains,
    // sources at x = 1 and x = -2 weigh 1 and 0.25, so the mean is 0.5 / 1.25 = 0.4.
    f64 w = d < 1e-5f ? 1e10 : 1.0 / (static_cast<f64>(d) * d);
    w *= SLib_f32_LevelToGain(static_cast<i32>(weights[i]));
    sum += w;
    x += w * at.x;
    y += w * at.y;
    z += w * at.z;
    ++found;
  }
  if (found == 0) return 0;
  if (sum > 0.0) *p = {static_cast<f32>(x / sum), static_cast<f32>(y / sum), static_cast<f32>(z / sum)};
  else *p = m;
  // Sources on opposite sides average to a point nearer than any of them. The clamp keeps the
  // direction but sets the distance to the nearest source's: the mean at 0.4 above moves out to 1.
  if (clamped != 0 && found > 1) {
    const f32 d = Distance(*p, m);
    const f32 r = nearest < 1e-5f ? 1e-5f : nearest;
    if (d > 0.0f) *p = {m.x + (p->x - m.x) * r / d, m.y + (p->y - m.y) * r / d, m.z + (p->z - m.z) * r / d};
  }
  // The closeness returned is the inverse of the final distance, limited to 1e5: a distance of 0.4
  // gives 2.5.
  const f32 d = Distance(*p, m);
  *f = d < 1e-5f ? 1e5f : 1.0f / d;
  return 1;
}

// Combines the per-microphone means into one position, weighted by closeness, so nearer
// microphones count more. Closeness 2 at x = 3 and 1 at x = 6 gives (6 + 6) / 3 = 4.
u32 SNK::b_MicrophoneMean(SLib_instance* instance, const u32* sources, const u32* weights, u32 count, u32 clamped,
                          u32 stopAtMiss, MTH_tt_Vector3* out, u32* found) const {
  *found = 0;
  SLib_mix* mix = Mix();
  if (mix == nullptr) return 0;
  const i32 routing = instance->mi32_Routing;
  // A negative routing value serves directly as the microphone mask, while any other is looked up
  // in the mix.
  const u32 mask = static_cast<u32>(routing < 0 ? routing : mix->i32_GetRoot(static_cast<u32>(routing)));
  f64 sum = 0.0, x = 0.0, y = 0.0, z = 0.0;
  u32 cursor = 0;
  while (SLib_tt_MicrophoneSlot* slot = mix->pt_NextActiveMicrophone(&cursor)) {
    const u32 index = static_cast<u32>(slot - mix->mat_Slots);
    // The mask has 32 bits and the slot index wraps, so slot 33 tests bit 1.
    if (!(mask & (1u << (index % 32)))) continue;
    MTH_tt_Vector3 p{};
    f32 f = 0.0f;
    *found = b_WeightedSourcePosition(sources, weights, count, slot->t_PublishedPosition, clamped, &p, &f);
    if (!*found) {
      // Whether any source is found does not depend on the microphone, so a miss here would repeat
      // for the others.
      if (stopAtMiss) break;
      continue;
    }
    SLib_ScaleByMicrophone(slot, &f);
    sum += f;
    x += f * p.x;
    y += f * p.y;
    z += f * p.z;
  }
  // A zero sum also covers the case where no active microphone passed the mask, and it protects
  // the divisions below.
  if (!*found || sum == 0.0) return 0;
  *out = {static_cast<f32>(x / sum), static_cast<f32>(y / sum), static_cast<f32>(z / sum)};
  return 1;
}

// Places one instance according to the position mode, using the owner's position as the reference
// or the fallback in several modes. Apply calls it for each node every frame, and StartOne for a
// new one in modes 2 and up.
void SNK::PositionNode(SNK_tt_PlayNode* node) {
  SNK_tt_Activation* a = mpt_Activation.get();
  SLib_instance* instance = node->po_Instance;
  const MTH_tt_Vector3 o = t_OwnerTranslation();
  const u32 count = static_cast<u32>(a->au32_PositionObjects.size());
  switch (a->u16_PositionMode) {
    case 1: {
      const MTH_tt_Vector3 at{o.x + node->t_Offset.x, o.y + node->t_Offset.y, o.z + node->t_Offset.z};
      instance->SetPosition(&at);
      break;
    }
    case 2: {
      MTH_tt_Vector3 at{};
      if (!b_SourcePosition(a->u32_PositionSource, a->u32_PositionBone, 0, &at)) at = {0.0f, 0.0f, 0.0f};
      instance->SetPosition(&at);
      // Mode 2 keeps an absolute position here, unlike modes 1, 3 and 4, which keep one relative
      // to the owner.
      node->t_Offset = at;
      break;
    }
    case 3:
    case 4: {
      MTH_tt_Vector3 at{};
      u32 found = 0;
      // One count drives both arrays inside b_MicrophoneMean, so their sizes must agree. Mode 4
      // differs from mode 3 only in asking for the clamp.
      if (count != 0 && count == a->au32_PositionValues.size() &&
          b_MicrophoneMean(instance, a->au32_PositionObjects.data(), a->au32_PositionValues.data(), count,
                           a->u16_PositionMode == 4, 0, &at, &found)) {
        instance->SetPosition(&at);
        node->t_Offset = {at.x - o.x, at.y - o.y, at.z - o.z};
      } else {
        instance->SetPosition(&o);
        // Silenced only when no source was found. A source that was found but gave no mean leaves
        // the sound audible at the owner.
        if (!found) instance->mi32_FrameVolume += SLib_kSilence;
      }
      break;
    }
    case 5:
      // The owner's position applies first, so it remains in force if every source is skipped.
      instance->SetPosition(&o);
      for (u32 i = 0; i < count && i < a->au32_PositionValues.size(); ++i) {
        MTH_tt_Vector3 at{};
        if (!b_SourcePosition(a->au32_PositionObjects[i], 0xFFFFFFFFu, a->u16_PositionFlags & 1, &at)) continue;
        // With at most one channel there is nothing to spread, so each source moves the whole
        // instance and the last one found wins.
        if (instance->mu32_Channels <= 1)
          instance->SetPosition(&at);
        else
          instance->SetChannelPosition(a->au32_PositionValues[i], &at);
      }
      break;
    case 6:
      for (u32 g = 0; g < a->at_PositionGroups.size() && g < a->au32_PositionValues.size(); ++g) {
        const SNK_tt_PositionGroup& group = a->at_PositionGroups[g];
        MTH_tt_Vector3 at{};
        u32 found = 0;
        const u32 n = static_cast<u32>(group.au32_Sources.size());
        // Each group places one channel, with the clamp on and the microphone walk ending at the
        // first miss. A group without a result puts its channel at the owner and silences it.
        if (n != 0 && b_MicrophoneMean(instance, group.au32_Sources.data(), group.au32_Weights.data(), n, 1, 1, &at,
                                       &found)) {
          instance->SetChannelPosition(a->au32_PositionValues[g], &at);
        } else {
          instance->SetChannelPosition(a->au32_PositionValues[g], &o);
          instance->AddChannelVolume(a->au32_PositionValues[g], SLib_kSilence);
        }
      }
      instance->SetPosition(&o);
      break;
    default:
      break;
  }
}

// ---- IFV operations.

namespace {

// The play-list instances an IFV set reaches: with a file table and an
// element below its count, the first instance of that entry's sound (none
// when it plays nothing); otherwise every instance.
template <class F>
void ForIFVTargets(SNK* snk, i32 field, F&& f) {
  SNK_tt_Activation* a = snk->mpt_Activation.get();
  if (a == nullptr || a->at_PlayList.empty()) return;
  // The field packs an element above a 16-bit code: 0x000200D3 means element 2, code 211. A bare
  // code therefore addresses element 0 when the bank has a file table.
  const u32 code = static_cast<u32>(field) & 0xFFFF;
  const u32 element = static_cast<u32>(field) >> 16;
  if (snk->mpt_FileTable != nullptr && element < snk->mpt_FileTable->u32_Count) {
    SLib_file* sound = snk->mpt_FileTable->ppo_Files[element];
    for (SNK_tt_PlayNode& node : a->at_PlayList)
      if (sound != nullptr && node.po_Instance->mpo_File == sound) {
        f(node.po_Instance, code);
        return;
      }
    // A valid element whose sound is not playing reaches nothing, rather than falling through to
    // all instances.
    return;
  }
  for (SNK_tt_PlayNode& node : a->at_PlayList) f(node.po_Instance, code);
}

}  // namespace

void SNK::IFVSetf(i32 field, f32 value) {
  ForIFVTargets(this, field, [value](SLib_instance* instance, u32 code) { SND_i32_SetfOn(instance, code, value); });
}

void SNK::IFVSetv(i32 field, MTH_tt_Vector3* value) {
  // Checked up front because the lambda passes the pointer on for each instance.
  if (value == nullptr) return;
  ForIFVTargets(this, field, [value](SLib_instance* instance, u32 code) { SND_i32_SetvOn(instance, code, value); });
}

i32 SNK::IFVGeti(i32 field) {
  // Code 211 reads the number of files in the table; the element half of the field is ignored.
  if ((static_cast<u32>(field) & 0xFFFF) == 211 && mpt_FileTable != nullptr)
    return static_cast<i32>(mpt_FileTable->u32_Count);
  return 0;
}

f32 SNK::IFVGetf(i32 field) {
  SNK_tt_Activation* a = mpt_Activation.get();
  if (a == nullptr) return 0.0f;
  // With nothing playing, the getter is still called, with a null instance, and decides the
  // result.
  SLib_instance* newest = a->at_PlayList.empty() ? nullptr : a->at_PlayList.front().po_Instance;
  return SND_f32_GetfOn(newest, static_cast<u32>(field) & 0xFFFF);
}

const MTH_tt_Vector3* SNK::IFVGetv(i32 field) {
  // One vector is shared by all banks, so a caller must copy the result before the next call
  // overwrites it.
  static MTH_tt_Vector3 s_Vector{};
  SNK_tt_Activation* a = mpt_Activation.get();
  if (a == nullptr || a->at_PlayList.empty()) return nullptr;
  SND_b_GetvOn(a->at_PlayList.front().po_Instance, static_cast<u32>(field) & 0xFFFF, &s_Vector);
  return &s_Vector;
}
