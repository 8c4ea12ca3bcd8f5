// The events modifier's members, track lists in memory (event access, users,
// destruction), parameter blocks and the frame arithmetic of tracks.

#include "modifiers/anim/eve_event_tracks.h"

#include <cstring>
#include <limits>

#include "base/loader/loa_loader.h"
#include "base/memory/memory_arena.h"
#include "engine/core/vid_engine.h"
#include "modifiers/anim/skl_skeleton.h"
#include "world/obj_object.h"

// Gives track lists their life in memory: finding events inside packed records, turning frames
// into seconds, keeping the list's users, and tearing everything down. Event access rests on one
// stride per track, which depends on its kind and key flags; the frame and delay functions all go
// through it. Destruction runs from the list to its tracks to their events, with the hook tables
// releasing what each kind owns. A parameter block runs parallel to the tracks by index:
// InitParamsTrl allocates it, ReinitParamsTrl then binds targets and modifiers, and
// DestroyParamsTrl releases it.
EVE::EVE()
    : mpst_ObjArray(nullptr),
      mpst_ListTracks(nullptr),
      mst_Params{},
      mpst_Labels(nullptr),
      mu32_LabelCount(0),
      mu32_ExtraKeyCount(0),
      mpst_ExtraKeys(nullptr) {
  SetType(kEngineType);
}

u32 EVE::b_VidInit() { return 1; }

// These hooks and operation tables are constant-initialised to null, so code that installs entries
// during start-up cannot have them reset afterwards.
EVE_tdpfn_LoadEvent EVE::mapfn_LoadEvent[EVE_kKindCount] = {};
void (*EVE::mapfn_QueueTrack[EVE_kKindCount])(EVE_tt_Track* track) = {};
EVE_tdpfn_PlayEvent EVE::mapfn_PlayEvent[EVE_kKindCount] = {};
EVE_tdpfn_DestroyEvent EVE::mapfn_DestroyEvent[EVE_kKindCount] = {};
void (*EVE::mpfn_DeleteRefToDestroyedAnimation)(EVE_tt_ListTracks*) = nullptr;
char* (*EVE::mpfn_LoadTrigger)(void*, char*) = nullptr;
void (*EVE::mpfn_ResolveTrigger)(void*) = nullptr;
EVE_tt_SoundOps EVE::mst_SoundOps = {};
EVE_tt_DialogOps EVE::mst_DialogOps = {};

// ---- Event access.

namespace {

// Full strides by kind; 0: the kind has no records.
constexpr u8 kStride[EVE_kKindCount] = {0, 8, 20, 24, 44, 64, 0, 20, 20, 20, 16, 140, 12, 56, 0, 12, 16, 28, 172, 28, 20, 16, 12};

u32 b_KeyKind(u8 kind) { return kind >= EVE_kKindTranslation && kind <= EVE_kKindScale; }

}  // namespace

u32 EVE::b_ByteFramesTrl(const EVE_tt_Track* track) {
  return b_KeyKind(track->u8_Kind) && (track->u32_KeyFlags & EVE_kKeyCompact) != 0 &&
         (track->u32_KeyFlags & EVE_kKeyByteFrames) != 0;
}

// The layout follows the key flags before the kind. A rotation track takes 24 bytes per event in
// full, 8 with compact keys and 1 with byte frames. Kinds 0, 6 and 14 have stride 0, which
// pt_GetBaseEventTrl turns into null for every index.
u32 EVE::u32_GetSizeOfEventTrl(const EVE_tt_Track* track) {
  if (track->u8_Kind >= EVE_kKindCount) return 0;
  if (b_KeyKind(track->u8_Kind) && (track->u32_KeyFlags & EVE_kKeyCompact) != 0)
    return b_ByteFramesTrl(track) ? sizeof(EVE_tt_ByteFrameEvent) : sizeof(EVE_tt_CompactEvent);
  return kStride[track->u8_Kind];
}

void* EVE::pt_GetBaseEventTrl(const EVE_tt_Track* track, u16 index) {
  const u32 stride = u32_GetSizeOfEventTrl(track);
  if (track->p_Events == nullptr || index >= track->u16_EventCount || stride == 0) return nullptr;
  return static_cast<u8*>(track->p_Events) + static_cast<u32>(index) * stride;
}

u16 EVE::u16_GetFrameOfEventTrl(const EVE_tt_Track* track, const void* event) {
  if (b_ByteFramesTrl(track)) return *static_cast<const u8*>(event);
  // The frame is copied out bytewise because records are packed and reached through an untyped
  // pointer. The event must not be null here; the overload taking an index checks that first.
  u16 frame;
  std::memcpy(&frame, event, 2);
  return frame;
}

u16 EVE::u16_GetFlagsOfEventTrl(const EVE_tt_Track* track, u16 i) {
  // A one-byte record has no flags word, so this must come before the read at offset 2, which
  // would land in later events. The index is not checked on this path.
  if (b_ByteFramesTrl(track)) return track->u16_SharedFlags;
  const void* event = pt_GetBaseEventTrl(track, i);
  if (event == nullptr) return 0;
  u16 flags;
  std::memcpy(&flags, static_cast<const u8*>(event) + 2, 2);
  return flags;
}

// ---- Frame arithmetic.

u16 EVE::u16_GetFrameOfEventTrl(const EVE_tt_Track* track, u16 i) {
  if (track->p_Events == nullptr || track->u16_EventCount == 0) return 0;
  const void* event = pt_GetBaseEventTrl(track, i);
  return event == nullptr ? 0xFFFF : u16_GetFrameOfEventTrl(track, event);
}

u16 EVE::u16_GetDelayOfEventTrl(const EVE_tt_Track* track, u16 i) {
  if (track->p_Events == nullptr || track->u16_EventCount == 0) return 0;
  // The sum is widened to 32 bits so that index 65535 cannot wrap to 0 and pass as an earlier
  // event.
  if (static_cast<u32>(i) + 1 == track->u16_EventCount) return 0;
  const u16 f0 = u16_GetFrameOfEventTrl(track, i);
  const u16 f1 = u16_GetFrameOfEventTrl(track, static_cast<u16>(i + 1));
  // The cast keeps the difference modulo 65536: 16-bit frames 65530 and 4 give a delay of 10.
  return static_cast<u16>(f1 - f0);
}

// Both operands are exact in single precision, so one IEEE single division
// gives the single nearest to the exact quotient.
f32 EVE::f32_FrameToTimeTrl(u16 frame, u16 rate) { return static_cast<f32>(frame) / static_cast<f32>(rate); }

f32 EVE::f32_GetDelayOfEventTrl(const EVE_tt_ListTracks* list, const EVE_tt_Track* track, u16 i) {
  const u16 delay = u16_GetDelayOfEventTrl(track, i);
  const u16 rate = list->u8_FramesPerSecond;
  // Tested before dividing, so even the last event, whose delay is 0, gives infinity rather than 0
  // / 0. At 60 frames per second a delay of 30 gives 0.5 s.
  if (rate == 0) return std::numeric_limits<f32>::infinity();
  return f32_FrameToTimeTrl(delay, rate);
}

void EVE::MoveTrack(EVE_tt_ListTracks* list, u32 from, u32 to) {
  if (list == nullptr || from >= list->u32_TrackCount || to >= list->u32_TrackCount || from == to) return;
  // The row is saved first because the shift overwrites it. Moving 1 to 3 turns A B C D into A C D
  // B. Only track rows move: parameter blocks match tracks by index and are not touched here.
  const EVE_tt_Track moved = list->pst_Tracks[from];
  if (from < to)
    std::memmove(&list->pst_Tracks[from], &list->pst_Tracks[from + 1], (to - from) * sizeof(EVE_tt_Track));
  else
    std::memmove(&list->pst_Tracks[to + 1], &list->pst_Tracks[to], (from - to) * sizeof(EVE_tt_Track));
  list->pst_Tracks[to] = moved;
}

// ---- Users.

void EVE::TrlAddUser(EVE_tt_ListTracks* list, void* user, u16 value, u16 kind) {
  if (list == nullptr) return;
  // Room grows in steps of five, and no capacity is stored: a count of 0, 5 or 10 means the block
  // is full. If memory runs out the user is not registered and the old block stays in place.
  if (list->u32_UserCount % 5 == 0) {
    const u32 room = list->u32_UserCount + 5;
    auto* grown = static_cast<EVE_tt_TrlUser*>(MEM_gpo_Main->p_Realloc(list->pst_Users, room * sizeof(EVE_tt_TrlUser)));
    if (grown == nullptr) return;
    list->pst_Users = grown;
  }
  list->pst_Users[list->u32_UserCount++] = {kind, value, user};
}

void EVE::TrlRemoveUser(EVE_tt_ListTracks* list, void* user) {
  if (list == nullptr || list->pst_Users == nullptr) return;
  for (u32 i = 0; i < list->u32_UserCount;) {
    if (list->pst_Users[i].p_User != user) {
      ++i;
      continue;
    }
    // The last entry fills the gap, so order is not kept. The index stays put so that the entry
    // moved in is tested too, which removes every registration of this user.
    list->pst_Users[i] = list->pst_Users[--list->u32_UserCount];
    // Zero is also a multiple of five, so the empty case must be handled before the shrink below.
    if (list->u32_UserCount == 0) {
      MEM_gpo_Main->Free(list->pst_Users);
      list->pst_Users = nullptr;
      return;
    }
    // Shrinking to exactly the count matches the growth rule in TrlAddUser: at 5 users the block
    // holds 5, and the next add enlarges it. If shrinking fails, the larger block is kept.
    if (list->u32_UserCount % 5 == 0) {
      auto* shrunk = static_cast<EVE_tt_TrlUser*>(
          MEM_gpo_Main->p_Realloc(list->pst_Users, list->u32_UserCount * sizeof(EVE_tt_TrlUser)));
      if (shrunk != nullptr) list->pst_Users = shrunk;
    }
  }
}

// ---- Destruction.

void EVE::DestroyTrl(EVE_tt_ListTracks* list) { DestroyTrlForce(list, 0); }

// With force set, no data-store reference is dropped and the list record itself is left to the
// caller; only its contents go. Without force, a zero from LOA_b_DeleteAddress ends the call with
// the list intact.
void EVE::DestroyTrlForce(EVE_tt_ListTracks* list, u32 force) {
  if (list == nullptr) return;
  if (!force && LOA_b_DeleteAddress(list) == 0) return;
  // The hook runs once per user of kind 0, while the tracks and the user block still exist.
  for (u32 i = 0; i < list->u32_UserCount; ++i)
    if (list->pst_Users[i].u16_Kind == 0 && mpfn_DeleteRefToDestroyedAnimation != nullptr)
      mpfn_DeleteRefToDestroyedAnimation(list);
  MEM_gpo_Main->Free(list->pst_Users);
  list->pst_Users = nullptr;
  list->u32_UserCount = 0;
  DestroyContentTrl(list);
  if (!force) MEM_gpo_Main->Free(list);
}

void EVE::DestroyTrackTrl(EVE_tt_Track* track, EVE_tt_ListTracks*) {
  // Runs while events and companion are still attached. Anything it frees it must also clear,
  // because p_Companion is freed again below.
  DestroyTrackSpecific(track);
  if (track->p_Events != nullptr) {
    // The kind is checked before it indexes the table. Each event's own content has to go before
    // the block, since the records hold the pointers to it.
    const EVE_tdpfn_DestroyEvent destroy = track->u8_Kind < EVE_kKindCount ? mapfn_DestroyEvent[track->u8_Kind] : nullptr;
    if (destroy != nullptr)
      for (u16 i = 0; i < track->u16_EventCount; ++i) destroy(track, pt_GetBaseEventTrl(track, i));
    MEM_gpo_Main->Free(track->p_Events);
    track->p_Events = nullptr;
  }
  MEM_gpo_Main->Free(track->p_Companion);
  track->p_Companion = nullptr;
  track->u16_EventCount = 0;
}

void EVE::DestroySpecificContentTrl(EVE_tt_ListTracks* list) {
  // Same condition as pt_TRLGetDefaultObjects: the table counts only with flag 0x20 and neither
  // 0x8 nor 0x10.
  if ((list->u32_Flags & EVE_kListDefaultObjects) == 0 || (list->u32_Flags & (EVE_kListAnim | EVE_kListNoMagic)) != 0)
    return;
  if (list->pst_DefaultObjects != nullptr) {
    MEM_gpo_Main->Free(list->pst_DefaultObjects->pst_Entries);
    MEM_gpo_Main->Free(list->pst_DefaultObjects);
    list->pst_DefaultObjects = nullptr;
  }
}

void EVE::DestroyContentTrl(EVE_tt_ListTracks* list) {
  // Tracks are emptied before their array is freed. Pointers and counts are then cleared because a
  // forced destroy leaves the list record alive.
  for (u32 i = 0; i < list->u32_TrackCount; ++i) DestroyTrackTrl(&list->pst_Tracks[i], list);
  MEM_gpo_Main->Free(list->pst_Tracks);
  list->pst_Tracks = nullptr;
  list->u32_TrackCount = 0;
  RemoveListSignalTracks(list);
  MEM_gpo_Main->FreeAlign(list->p_Evaluator);
  list->p_Evaluator = nullptr;
  list->u32_EvaluatorSize = 0;
  DestroySpecificContentTrl(list);
}

// ---- Default objects.

void EVE::SetSpecific(EVE_tt_ListTracks* list) {
  // Returning early protects an existing table, whose pointer would otherwise be overwritten with
  // null and lost.
  if ((list->u32_Flags & EVE_kListDefaultObjects) != 0) return;
  list->u32_Flags |= EVE_kListDefaultObjects;
  list->pst_DefaultObjects = nullptr;
}

EVE_tt_ObjArray* EVE::pt_TRLGetDefaultObjects(EVE_tt_ListTracks* list) {
  if (list == nullptr || (list->u32_Flags & EVE_kListDefaultObjects) == 0 ||
      (list->u32_Flags & (EVE_kListAnim | EVE_kListNoMagic)) != 0)
    return nullptr;
  return list->pst_DefaultObjects;
}

// ---- Parameter blocks.

void EVE::InitParamsTrl(EVE_tt_ListParams* params, EVE_tt_ListTracks* list, u32, EVE_tt_ObjArray* defaults) {
  *params = {};
  // The table is borrowed: DestroyParamsTrl forgets it without freeing it. The block was just
  // overwritten, so parameters it already held must be destroyed before this call.
  params->pst_DefaultObjects = defaults;
  params->u32_Flags = EVE_kParamsInit;
  if (list == nullptr || list->u32_TrackCount == 0) return;
  auto* p = static_cast<EVE_tt_Param*>(MEM_gpo_Main->p_Alloc(list->u32_TrackCount * sizeof(EVE_tt_Param)));
  // On failure the count stays 0, so loops bounded by it do nothing.
  if (p == nullptr) return;
  std::memset(static_cast<void*>(p), 0, list->u32_TrackCount * sizeof(EVE_tt_Param));
  params->pst_Params = p;
  params->u32_Count = list->u32_TrackCount;
}

void EVE::ReinitParamsTrl(OBJ* owner, EVE_tt_ListParams* params, EVE_tt_ListTracks* list, u32) {
  params->po_Owner = owner;
  params->u32_Flags = EVE_kParamsInit;
  if (list == nullptr) return;
  // Both counts bound the loop, because the block can hold fewer parameters than the list has
  // tracks, for example none after a failed allocation.
  for (u32 i = 0; i < list->u32_TrackCount && i < params->u32_Count; ++i) {
    ReinitOneTrackTrl(list, &list->pst_Tracks[i], &params->pst_Params[i]);
    ComputeObjParamsTrl(list, params, &list->pst_Tracks[i], &params->pst_Params[i]);
  }
}

void EVE::DestroyParamsTrl(EVE_tt_ListParams* params, EVE_tt_ListTracks*, u32) {
  if (params->pst_Params != nullptr) {
    for (u32 i = 0; i < params->u32_Count; ++i) DestroyExtendedParam(&params->pst_Params[i]);
    MEM_gpo_Main->Free(params->pst_Params);
  }
  *params = {};
}

void EVE::CreateExtendedParam(EVE_tt_Param* param) {
  if (param->pst_Ext != nullptr) return;
  auto* ext = static_cast<EVE_tt_ExtParam*>(MEM_gpo_Main->p_Alloc(sizeof(EVE_tt_ExtParam)));
  // Failure leaves pst_Ext null and the flag clear, so callers must test the pointer after the
  // call.
  if (ext == nullptr) return;
  InitExtendedParam(ext);
  param->pst_Ext = ext;
  param->u16_Flags |= EVE_kParamExtended;
}

void EVE::InitExtendedParam(EVE_tt_ExtParam* ext) { *ext = {}; }

void EVE::DestroyExtendedParam(EVE_tt_Param* param) {
  // The player hangs off the extended block, so it goes first. List and track are passed as null:
  // the release has only the parameter to work from.
  if (param->pst_Ext != nullptr && param->pst_Ext->pst_Player != nullptr)
    AnimationEvent_DestroyPlayer(nullptr, param, nullptr);  // the sub-animation player of kinds 17 and 19
  MEM_gpo_Main->Free(param->pst_Ext);
  param->pst_Ext = nullptr;
  param->u16_Flags &= static_cast<u16>(~EVE_kParamExtended);
}

void EVE::ComputeObjParamsTrl(EVE_tt_ListTracks*, EVE_tt_ListParams* params, EVE_tt_Track* track,
                              EVE_tt_Param* param) {
  OBJ* candidate = params->po_Owner;
  const EVE_tt_ObjArray* defaults = params->pst_DefaultObjects;
  // An index outside the table, or an empty entry, falls back to the owner.
  if (defaults != nullptr && track->u16_ObjectIndex < defaults->u32_Count &&
      defaults->pst_Entries[track->u16_ObjectIndex].get() != nullptr)
    candidate = defaults->pst_Entries[track->u16_ObjectIndex];
  SKL* skeleton = candidate != nullptr ? static_cast<SKL*>(ViD::po_ModifierFindByRank(
                                              &candidate->mst_Modifiers, SKL::kEngineType, track->u8_SkeletonRank))
                                        : nullptr;
  OBJ* target = candidate;
  // Channel 255 keeps the candidate itself. Otherwise the skeleton supplies the bone; with no
  // skeleton, channel 0 means the owner, even when a default object was chosen above.
  if (track->u8_Channel != 255) {
    if (skeleton != nullptr)
      target = skeleton->po_GetBoneObjByChannel(track->u8_Channel);
    else
      // Group members are reached through the groups, which are not built:
      // a channel other than 0 has no target without a skeleton.
      target = track->u8_Channel == 0 ? params->po_Owner : nullptr;
  }
  param->po_Target = target;
  param->po_Modifier = nullptr;
  param->u32_BoneRank = skeleton != nullptr ? skeleton->u32_FindObjInstance(target) : 0xFFFFFFFFu;
  if (target == nullptr || (track->u32_ModifierRef & 1u) == 0) return;
  // For example, 0x1A0007 has bit 0 set, type 13 in the top bits and number 3 in bits 1 to 15. The
  // number is an id or a rank depending on EVE_kTrackModByID.
  const u16 type = static_cast<u16>(track->u32_ModifierRef >> 17);
  const u32 number = (track->u32_ModifierRef >> 1) & 0x7FFF;
  if ((track->u16_Flags & EVE_kTrackModWorld) != 0) return;  // world-level lookups belong to the worlds
  param->po_Modifier = (track->u16_Flags & EVE_kTrackModByID) != 0
                           ? ViD::po_ModifierFindByID(&target->mst_Modifiers, type, number)
                           : ViD::po_ModifierFindByRank(&target->mst_Modifiers, type, number);
}
