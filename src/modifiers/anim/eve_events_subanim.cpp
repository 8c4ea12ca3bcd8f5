// Sub-animation keys (kind 17): each key plays a second track list on the
// skeleton of its track's object for a number of frames of the owning list,
// from a start frame and at a speed, optionally handing the sub-animation's
// root motion to the object. The player of a track (its extended
// parameter's player) keeps the key it plays and the sub-animation's own
// player state.

#include <cmath>

#include "base/memory/memory_arena.h"
#include "math/math_quaternions.h"
#include "math/math_transforms.h"
#include "modifiers/anim/act_actions.h"
#include "modifiers/anim/eve_events_anim.h"
#include "modifiers/anim/skl_skeleton.h"
#include "world/obj_object.h"

namespace {

// Plays a second track list inside a key of the first one, and can pass the motion of its root
// bone on to the animated object. AnimationEvent_Play makes sure the track has a player, compares
// the key it held with the new one, rebuilds the inner list's parameters when the list changes and
// then calls AnimationEvent_PlayAnimation. That function turns the outer time into inner time and
// advances or rewinds the inner list. The player's key index tells which list its parameters were
// built for, so the old list has to be looked up before the index changes. A shared counter limits
// how deeply lists can nest.
constexpr f32 kSubAniTolerance = 0.0001f;

EVE_tt_AniPlayer* pt_SubAniPlayer(const EVE_tt_Param* param) {
  return param != nullptr && param->pst_Ext != nullptr ? param->pst_Ext->pst_Player : nullptr;
}

// A rate of 0 gives 0 seconds instead of a division by zero.
f32 f32_SubAniSeconds(u32 frames, u8 fps) { return fps != 0 ? static_cast<f32>(frames) / static_cast<f32>(fps) : 0.0f; }

// The track's object: its default object, else the list's owner.
OBJ* po_SubAniObject(const EVE_tt_ListParams* params, const EVE_tt_Track* track) {
  // A default object that is out of range or null falls back to the owner, so a null result means
  // there is no owner either.
  if (params == nullptr) return nullptr;
  const EVE_tt_ObjArray* defaults = params->pst_DefaultObjects;
  if (defaults != nullptr && track->u16_ObjectIndex < defaults->u32_Count &&
      defaults->pst_Entries[track->u16_ObjectIndex].get() != nullptr)
    return defaults->pst_Entries[track->u16_ObjectIndex];
  return params->po_Owner;
}

// Subtracts whole lengths while value > limit (limit = L + bias); a value
// too far out is first brought near by a division, so data can not make the
// loop run long. A length below the tolerance leaves the value.
f32 f32_SubAniWrap(f32 value, f32 length, f32 bias) {
  if (!std::isfinite(value)) return 0.0f;
  if (length < kSubAniTolerance) return value;
  const f32 limit = length + bias;
  // With length 2, bias 0 and value 11, the limit is 2 and 11 is above 10, so floor(9 / 2) = 4
  // lengths come off, leaving 3. The loop then takes off one more and returns 1. Negative values
  // pass through unchanged.
  if (value > limit + 4.0f * length) value -= std::floor((value - limit) / length) * length;
  while (value > limit) value -= length;
  return value;
}

// Counts the inner lists being played at this moment, across all objects. It is raised and lowered
// only by EVE_AniNestingScope, so an early return can't leave it too high.
u32 gu32_AniNesting = 0;

}  // namespace

u32 EVE_u32_AniNesting() { return gu32_AniNesting; }
EVE_AniNestingScope::EVE_AniNestingScope() { ++gu32_AniNesting; }
EVE_AniNestingScope::~EVE_AniNestingScope() { --gu32_AniNesting; }

// ---- The player.

void EVE::AnimationEvent_InitializePlayer(EVE_tt_Param* param) {
  // Does nothing if a player already exists, so it can run on each play. A new player starts with
  // key 0xFFFF, meaning no key yet, and without parameters. If memory runs out pst_Player stays
  // null, and callers have to test for it.
  if (param == nullptr) return;
  CreateExtendedParam(param);
  if (param->pst_Ext == nullptr || param->pst_Ext->pst_Player != nullptr) return;
  auto* player = static_cast<EVE_tt_AniPlayer*>(MEM_gpo_Main->p_Alloc(sizeof(EVE_tt_AniPlayer)));
  if (player == nullptr) return;
  *player = {0xFFFF, 0, nullptr};
  param->pst_Ext->pst_Player = player;
}

void EVE::AnimationEvent_SetPlayerEvent(EVE_tt_Param* param, u16 index) {
  EVE_tt_AniPlayer* player = pt_SubAniPlayer(param);
  if (player == nullptr) return;
  // A new key plays its sub-animation afresh.
  if (player->u16_Event != index) player->u32_State &= ~EVE_kAniPlayerFinished;
  player->u16_Event = index;
}

void EVE::AnimationEvent_DestroyPlayer(EVE_tt_ListTracks*, EVE_tt_Param* param, EVE_tt_Track*) {
  EVE_tt_AniPlayer* player = pt_SubAniPlayer(param);
  if (player == nullptr) return;
  if (player->pst_Params != nullptr) {
    // The contents of the parameters are released before the block that holds them, and the player
    // goes last because it holds the pointer to both.
    DestroyParamsTrl(player->pst_Params, nullptr, 0);
    MEM_gpo_Main->Free(player->pst_Params);
  }
  MEM_gpo_Main->Free(player);
  param->pst_Ext->pst_Player = nullptr;
}

// Brings the parameters from oldList over to newList, and may replace the caller's pointer.
// oldList must be the list they were built for, since it is used to take them down. With no new
// list they are destroyed, freed and set to null.
void EVE::AnimationEvent_UpdateParameters(OBJ* object, EVE_tt_ListTracks* oldList, EVE_tt_ListTracks* newList,
                                          EVE_tt_ListParams*& params) {
  if (params == nullptr) {
    params = static_cast<EVE_tt_ListParams*>(MEM_gpo_Main->p_Alloc(sizeof(EVE_tt_ListParams)));
    if (params == nullptr) return;
    *params = {};
    // A fresh block was never set up for any list, so there is nothing of oldList to tear down.
    oldList = nullptr;
  }
  if (newList != nullptr) {
    // Same object, same list and same track count: the parameters are kept, and with them the
    // current play position.
    if (params->po_Owner == object && newList == oldList && params->u32_Count == newList->u32_TrackCount) return;
    DestroyParamsTrl(params, oldList, 0);
    InitParamsTrl(params, newList, 0, nullptr);
    if (object != nullptr) ReinitParamsTrl(object, params, newList, 1);
  } else if (oldList != nullptr) {
    DestroyParamsTrl(params, oldList, 0);
    MEM_gpo_Main->Free(params);
    params = nullptr;
  }
}

// ---- Root transform.

void EVE::AnimationEvent_GetRootTransform(const EVE_tt_ListTracks* list, f32 time, MTH_tt_TrMatrix* out) {
  MTH_TrMatrixSetIdentity(out);
  const u8 fps = list != nullptr ? list->u8_FramesPerSecond : 0;
  if (fps == 0 || !std::isfinite(time) || time < 0.0f) return;
  const f32 frames = std::trunc(time * static_cast<f32>(fps));
  // Time is split into a whole frame and a remainder. At 30 frames per second, 1.05 s is 31.5
  // frames, so frame 31 with about 0.0167 s left over. Frames past the 16-bit range are capped
  // before the cast, since converting an out-of-range float is undefined.
  const u16 frame = frames < 65535.0f ? static_cast<u16>(frames) : u16{65535};
  const f32 remainder = time - f32_SubAniSeconds(frame, fps);
  // The key of the frame and the ratio towards the next key.
  const auto locate = [&](const EVE_tt_Track* track, u16* key, u16* next, f32* ratio) {
    const u16 n = track->p_Events != nullptr ? track->u16_EventCount : 0;
    if (n == 0) return false;
    u16 at = u16_FrameToEvent(track, frame, nullptr);
    // If no key covers the frame, the last but one is used, or key 0 when there is just one.
    if (at == 0xFFFF) at = n >= 2 ? static_cast<u16>(n - 2) : u16{0};
    const u16 from = u16_GetFrameOfEventTrl(track, at);
    const f32 local = f32_SubAniSeconds(frame >= from ? static_cast<u32>(frame - from) : 0u, fps) + remainder;
    *key = at;
    *next = static_cast<u32>(at) + 1 < n ? static_cast<u16>(at + 1) : at;
    // Continuing the example, a key at frame 20 lasting 20 frames gives (31.5 - 20) / 20 = 0.575.
    // The ratio is capped at 1, so times past the key hold the next key's value, and a key without
    // a duration gives 0.
    const f32 span = f32_SubAniSeconds(u16_GetDelayOfEventTrl(track, at), fps);
    *ratio = local <= kSubAniTolerance || span <= 0.0f ? 0.0f : std::fmin(local / span, 1.0f);
    return true;
  };
  u16 key = 0, next = 0;
  f32 ratio = 0.0f;
  const u32 rotation = u32_GetTrackByChannel(list, 0, EVE_kKindRotation);
  // Without a rotation track out keeps the identity rotation set at the start. Translation is
  // handled separately in the same way.
  if (rotation != 0xFFFFFFFFu && locate(&list->pst_Tracks[rotation], &key, &next, &ratio)) {
    MTH_tt_Quaternion q0, q1, q;
    RotationEvent_GetOrientation(&list->pst_Tracks[rotation], key, &q0);
    RotationEvent_GetOrientation(&list->pst_Tracks[rotation], next, &q1);
    if (ratio == 0.0f)
      q = q0;
    else
      MTH_QuaternionBlend(&q, &q0, &q1, ratio);
    MTH_TrMatrixSetRotation(out, &q);
  }
  const u32 translation = u32_GetTrackByChannel(list, 0, EVE_kKindTranslation);
  if (translation != 0xFFFFFFFFu && locate(&list->pst_Tracks[translation], &key, &next, &ratio)) {
    MTH_tt_Vector3 a, b;
    GetPosTrl_tra(&list->pst_Tracks[translation], key, &a);
    GetPosTrl_tra(&list->pst_Tracks[translation], next, &b);
    const MTH_tt_Vector3 v{a.x + (b.x - a.x) * ratio, a.y + (b.y - a.y) * ratio, a.z + (b.z - a.z) * ratio};
    MTH_TrMatrixSetTranslation(out, &v);
  }
}

// ---- Playing.

void EVE::AnimationEvent_PlayAnimation(OBJ*, EVE_tt_Track* track, EVE_tt_Param* param, u32 first, u32 restart,
                                       u32 followPrevious, EVE_tt_ListTracks* list) {
  OBJ* target = param->po_Target;
  SKL* skl = nullptr;
  if (param->po_Modifier != nullptr && param->po_Modifier->u16_GetType() == SKL::kEngineType)
    skl = static_cast<SKL*>(param->po_Modifier);
  else if (target != nullptr)
    skl = static_cast<SKL*>(target->po_ModifierFindByRank(SKL::kEngineType, 0));
  // The skeleton found is stored in the parameter, so later calls skip the search.
  if (skl != nullptr) param->po_Modifier = skl;
  EVE_tt_AniPlayer* player = pt_SubAniPlayer(param);
  if (player == nullptr || (player->u32_State & EVE_kAniPlayerFinished) != 0) return;
  const EVE_tt_AniEvent* key = EVE::pt_GetEventTrl<EVE_tt_AniEvent>(track, player->u16_Event);
  EVE_tt_ListTracks* sub = key != nullptr ? key->pst_List.get() : nullptr;
  if (sub == nullptr || player->pst_Params == nullptr) return;
  const f32 length = f32_GetTotalTimeTrackTrl(sub, 0);
  // Written as a negated comparison so that a NaN length is refused along with one that is too
  // short to loop.
  if (!(length >= kSubAniTolerance)) return;

  const u8 fps = list->u8_FramesPerSecond;
  const f32 keyStart = f32_SubAniSeconds(u16_GetFrameOfEventTrl(track, param->u16_CurrentEvent), fps);
  f32 now = keyStart + param->f32_Time;
  const f32 end =
      f32_SubAniSeconds(static_cast<u32>(u16_GetFrameOfEventTrl(track, player->u16_Event)) + key->u16_Length, fps);
  // Once past the key's length the sub-animation is played one last time at exactly the end. The
  // flag then makes later calls return early until the player gets another key.
  if (end < now) {
    player->u32_State |= EVE_kAniPlayerFinished;
    now = end;
  }
  const f32 speed = key->f32_Speed;
  // The start offset in the sub-animation's own time.
  f32 offset = f32_SubAniSeconds(key->u16_StartFrame, sub->u8_FramesPerSecond);
  // Outer time is scaled by the speed and the start offset added. 0.5 s into the key at speed 2,
  // with start frame 15 at 30 frames per second, gives 0.5 * 2 + 0.5 = 1.5 s. At speed 0 the pose
  // stays at the start offset.
  f32 local = speed != 0.0f ? ((now - keyStart) + offset / speed) * speed : offset;
  const f32 cur = f32_GetCurTimeTrackTrl(sub, player->pst_Params, 0);
  // The sign of the tolerance decides what happens at exactly one length: the first call keeps the
  // end pose, while the others wrap to 0.
  if (first != 0) {
    const f32 wrapped = f32_SubAniWrap(local, length, kSubAniTolerance);
    if (wrapped != local) offset = 0.0f;
    local = std::fmax(std::fmin(wrapped, length), 0.0f);
  } else {
    local = f32_SubAniWrap(local, length, -kSubAniTolerance);
    if (local < kSubAniTolerance) local = 0.0f;
  }

  u32 playFlags = (key->u16_AnimFlags & EVE_kAniRootMotion) != 0 ? 0u : 0x10u;
  OBJ* root = skl != nullptr ? skl->po_GetBoneObjByChannel(0) : nullptr;
  u16 flags = key->u16_AnimFlags;
  // Without a root bone there is no motion to hand over, so both root flags are dropped for the
  // steps below.
  if (root == nullptr) flags &= static_cast<u16>(~(EVE_kAniRootMotion | EVE_kAniFollowRoot));

  const f32 delta = local - cur;
  MTH_tt_TrMatrix kept;
  f32 seconds;
  // The inner list can only be played forward. If it looped from 1.9 to 0.1, delta is -1.8, so it
  // is rewound to 0 and played for 0.1 s instead.
  if (restart != 0 || delta < 0.0f || local < delta) {
    if (followPrevious != 0 && restart == 0 && root != nullptr && target != nullptr)
      target->SetMatrix(root->pt_GetMatrix(0, 1), 1, 1);
    AnimationEvent_GetRootTransform(sub, offset, &kept);
    SetCurTimeTrl(sub, player->pst_Params, 0.0f, 1, 0, 0, 1, 1);
    seconds = local;
  } else {
    seconds = delta;
    // At the very start of a key with an offset, the bone doesn't hold the offset's pose yet, so
    // the reference comes from the list itself. Later the bone's present local matrix is used. It
    // must be read before playing, which overwrites it.
    if (offset != 0.0f && param->f32_Time < kSubAniTolerance)
      AnimationEvent_GetRootTransform(sub, offset, &kept);
    else if (root != nullptr && root->pt_GetMatrixLocal() != nullptr)
      kept = *root->pt_GetMatrixLocal();
    else
      MTH_TrMatrixSetIdentity(&kept);
  }
  const MTH_tt_TrMatrix inverse = MTH_TrMatrixInverse(&kept);

  MTH_tt_TrMatrix frame;
  const bool framed = key->u8_FrameMode == EVE_kAniFrameGlobal && target != nullptr;
  // Taken as a copy before playing, so the inner list gets one fixed frame even if the target
  // moves meanwhile.
  if (framed) frame = *target->pt_GetMatrix(0, 1);
  {
    // The block ends right after the call, so only the inner playback counts as nested.
    const EVE_AniNestingScope nested;
    f32_PlayTrlAni(sub, player->pst_Params, seconds, playFlags, skl, nullptr, framed ? &frame : nullptr);
  }

  if (target == nullptr || root == nullptr) return;
  if ((flags & EVE_kAniRootMotion) != 0 && (flags & EVE_kAniFollowRoot) != 0 && root->pt_GetMatrixLocal() != nullptr) {
    MTH_tt_TrMatrix motion, moved;
    // The root's change since the kept reference is combined with the target's matrix. Applying
    // only the change makes the motion add up over successive steps.
    MTH_TrMatrixMul(&motion, root->pt_GetMatrixLocal(), &inverse);
    MTH_TrMatrixMul(&moved, &motion, target->pt_GetMatrix(0, 1));
    // Without root motion the object stays put during the key and jumps to the root bone's global
    // place only when the key's time reaches its delay, within the tolerance.
    target->SetMatrix(&moved, 1, 1);
  } else if ((flags & EVE_kAniRootMotion) == 0 && (flags & EVE_kAniFollowRoot) != 0 && restart == 0 &&
             std::fabs(param->f32_Time - f32_GetDelayOfEventTrl(list, track, param->u16_CurrentEvent)) <
                 kSubAniTolerance) {
    const MTH_tt_TrMatrix global = *root->pt_GetMatrix(0, 1);
    target->SetMatrix(&global, 1, 1);
  }
}

void EVE::AnimationEvent_Play(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, EVE_tt_ListParams* params,
                              EVE_tt_Param* param, OBJ*, f32 dt) {
  OBJ* object = po_SubAniObject(params, track);
  // The nesting limit ends the recursion when a sub-animation leads back to itself.
  if (object == nullptr || param == nullptr || EVE_u32_AniNesting() >= EVE_kAniMaxNesting) return;
  // The actions modifiers of the object skip their own animation step once.
  MDF_ForEach(*object, [](MDF* modifier) {
    if (modifier->u16_GetType() == ACT::kEngineType) modifier->mu32_Control |= ACT_kControlSkipAnim;
  });
  AnimationEvent_InitializePlayer(param);
  EVE_tt_AniPlayer* player = pt_SubAniPlayer(param);
  if (player == nullptr) return;
  EVE_tt_ListTracks* previous = AnimationEvent_pt_GetAnimation(list, track, player->u16_Event);
  const EVE_tt_AniEvent* previousKey = EVE::pt_GetEventTrl<EVE_tt_AniEvent>(track, player->u16_Event);
  // True when the previous key left its object behind while the root bone moved on. Before a
  // rewind, the object is then placed on the bone so that it doesn't snap back.
  const u32 follow = previousKey != nullptr && (previousKey->u16_AnimFlags & EVE_kAniFollowRoot) != 0 &&
                     (previousKey->u16_AnimFlags & EVE_kAniRootMotion) == 0;
  const EVE_tt_AniEvent* key = EVE::pt_GetEventTrl<EVE_tt_AniEvent>(track, index);
  EVE_tt_ListTracks* current = AnimationEvent_pt_GetAnimation(list, track, index);
  const bool last = static_cast<u32>(index) + 1 >= track->u16_EventCount;

  // The previous key's sub-animation ends exactly on this key: its last
  // instant is played before this key starts.
  bool switched = false;
  if (previous != nullptr && (dt > 0.0f || mb_PlayEndPrevIfExactlyOnEvt != 0) && previousKey->f32_Speed != 0.0f) {
    const f32 length = f32_GetTotalTimeTrackTrl(previous, 0);
    const f32 speed = previousKey->f32_Speed;
    const f32 start = f32_SubAniSeconds(previousKey->u16_StartFrame, previous->u8_FramesPerSecond);
    // The number of lengths played so far, counting the start offset. Start 0.5, speed 2, time
    // 0.75 and length 2 give (0.25 + 0.75) / 1 = 1. The test below accepts values within the
    // tolerance of a whole number, so 1 passes and 0.5 does not.
    const f32 d = (start / speed + param->f32_Time) / (length / speed);
    if (d > 0.0f && std::isfinite(d) && d <= std::trunc(d + kSubAniTolerance) + kSubAniTolerance &&
        current != nullptr) {
      const u16 savedEvent = param->u16_CurrentEvent;
      const f32 savedTime = param->f32_Time;
      AnimationEvent_SetPlayerEvent(param, index);
      // The player already points at the new key here, and previous is passed as the list its
      // parameters were built for. The switched flag keeps this from being repeated further down.
      AnimationEvent_UpdateParameters(param->po_Target, previous, current, player->pst_Params);
      switched = true;
      AnimationEvent_PlayAnimation(object, track, param, 1, 0, follow, list);
      if (mb_PlayEndPrevIfExactlyOnEvt != 0) return;
      if (!last) {
        param->u16_CurrentEvent = savedEvent;
        param->f32_Time = savedTime;
      }
    }
  }

  // The start matrix is applied on entering a key or at its very beginning, not on each step, so
  // it doesn't undo root motion. This must come before SetPlayerEvent below, which would make the
  // index comparison always equal.
  if (key != nullptr && (key->u16_AnimFlags & EVE_kAniStartMatrix) != 0 && key->pst_StartMatrix.get() != nullptr &&
      (player->u16_Event != index || param->f32_Time < kSubAniTolerance))
    object->SetMatrix(key->pst_StartMatrix.get(), 1, 1);

  // A key without a list leaves the player's key and parameters as they are.
  if (current == nullptr) return;
  if (!switched) {
    // Looked up before the index changes, because afterwards the player would name the new list
    // and the old parameters would be taken down with the wrong one.
    EVE_tt_ListTracks* held = AnimationEvent_pt_GetAnimation(list, track, player->u16_Event);
    AnimationEvent_SetPlayerEvent(param, index);
    AnimationEvent_UpdateParameters(param->po_Target, held, current, player->pst_Params);
  }
  // The track's last event switches the player but doesn't start playback here.
  if (!last) AnimationEvent_PlayAnimation(object, track, param, 0, 0, follow, list);
}
