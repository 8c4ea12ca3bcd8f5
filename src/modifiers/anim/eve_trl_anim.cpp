// The track player's animation road: key tracks bone by bone under the
// skeleton's levels of detail, the jump over passed keys, the other kinds
// riding along, inverse kinematics and the root motion (magic box).

#include <cmath>
#include <cstring>

#include "math/math_quaternions.h"
#include "math/math_transforms.h"
#include "modifiers/anim/eve_event_tracks.h"
#include "modifiers/anim/skl_skeleton.h"
#include "world/obj_object.h"

// Advances the key tracks of an animation list by one step and derives the root's motion from it.
// f32_PlayTrlAni computes the root matrix from the keys before the step, lets f32_PlayTrlAniEvts
// walk the tracks, plays the other kinds, then compares the root with the earlier matrix. Each
// track keeps its place in its EVE_tt_Param as current event plus time inside that event. The
// unspent part of the step lives in f32_Remaining of the list parameters, which the track player
// and the jump both change. The two function pointers here are hooks, skipped while null.
u32 (*EVE::mpfn_ComputeIK)(OBJ*, u32, u32) = nullptr;
void (*EVE::mpfn_EvaluatePose)(EVE_tt_ListTracks*, SKL*, f32) = nullptr;

namespace {

// In seconds. Frame numbers divided by the rate rarely meet exactly in floats, so times this close
// count as equal; at 30 frames per second one frame is about 333 times as long.
constexpr f32 kAniTolerance = 0.0001f;
constexpr u32 kStateIKEnd = 0x8;
// Serves both as the end of the track walk and as "nothing remembered yet" in
// f32_PlayOneTrackTrlAni.
constexpr u32 kNoIndex = 0xFFFFFFFFu;

// Start of an event in seconds: frame 15 at 30 frames per second gives 0.5. The rate must not be
// 0, which b_JumpToGoodEvent checks first.
f32 f32_Start(const EVE_tt_Track* track, u16 event, u8 fps) {
  return static_cast<f32>(EVE::u16_GetFrameOfEventTrl(track, event)) / static_cast<f32>(fps);
}

// Relies on the key kinds being consecutive in the enum; a kind inserted between translation and
// morphing would count as a key kind.
u32 b_IsKeyKind(u8 kind) { return kind >= EVE_kKindTranslation && kind <= EVE_kKindMorphing; }

void PlayEvent(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 event, EVE_tt_ListParams* params, EVE_tt_Param* p,
               f32 dt) {
  // The kind is checked against the table's size first, and a kind without a player is passed over
  // silently.
  const EVE_tdpfn_PlayEvent play = track->u8_Kind < EVE_kKindCount ? EVE::mapfn_PlayEvent[track->u8_Kind] : nullptr;
  if (play != nullptr) play(list, track, event, params, p, dt);
}

// The walk over the key tracks: track indexes in play order.
class KeyTrackWalk {
 public:
  // With lod set, skl must not be null, as u32_Next reads its level lists; f32_PlayTrlAniEvts
  // checks this before asking for it.
  KeyTrackWalk(const EVE_tt_ListTracks* list, SKL* skl, bool lod) : mpst_List(list), mpo_Skl(skl), mb_Lod(lod) {}

  // The next track index, or kNoIndex at the end; *resync is set when a
  // level that was skipped comes back.
  u32 u32_Next(bool* resync) {
    // Without levels of detail the tracks come in plain list order.
    if (!mb_Lod) return mu32_Pos < mpst_List->u32_TrackCount ? mu32_Pos++ : kNoIndex;
    for (;;) {
      const SKL_tt_LODTrackList* lod = mpo_Skl->mapst_LODTracks[mu32_Level].get();
      if (lod != nullptr && mu32_Pos < SKL_kLODTrackEntries) {
        // Level 0 starts at track 0, which stands for its first entry.
        const u32 index = (mu32_Level == 0 && mu32_Pos == 0) ? 0 : lod->au16_Tracks[mu32_Pos];
        // An entry of 0xFFFF or beyond the list ends its level: entries 0, 4, 7, 0xFFFF give three
        // tracks, then the walk turns to the next level.
        if (index < mpst_List->u32_TrackCount && index != 0xFFFF) {
          ++mu32_Pos;
          return index;
        }
      }
      // The next level with entries, up to the skeleton's play level.
      for (;;) {
        // The play level is included: with mu32_PlayLevel at 1, levels 0 and 1 are walked.
        if (++mu32_Level >= SKL_kLODLevels || mu32_Level > mpo_Skl->mu32_PlayLevel) return kNoIndex;
        SKL_tt_LODTrackList* next = mpo_Skl->mapst_LODTracks[mu32_Level].get();
        if (next == nullptr || next->u32_Count == 0) continue;
        if ((next->u32_State & SKL_kLODSkipped) != 0) {
          // The mark is cleared as the level returns, so the resync is asked for once; the
          // caller's flag then stays set for the rest of its pass.
          next->u32_State &= ~SKL_kLODSkipped;
          *resync = true;
        }
        break;
      }
      mu32_Pos = 0;
    }
  }

 private:
  const EVE_tt_ListTracks* mpst_List;
  SKL* mpo_Skl;
  bool mb_Lod;
  u32 mu32_Level = 0;
  u32 mu32_Pos = 0;
};

// Key values of an event of a transform-key track (null when absent).
bool b_Translation(const EVE_tt_Track* track, u16 i, MTH_tt_Vector3* out) {
  // Returns false for an index past the end, so callers may ask for the next key without testing
  // first.
  if (i >= track->u16_EventCount) return false;
  // Plain tracks keep the value inside each event; compact tracks keep the values in a packed
  // array at p_Companion, indexed by event.
  if ((track->u32_KeyFlags & EVE_kKeyCompact) == 0) {
    const auto* e = static_cast<const EVE_tt_TranslationEvent*>(EVE::pt_GetBaseEventTrl(track, i));
    if (e == nullptr) return false;
    *out = e->st_Value;
    return true;
  }
  // In compact form the last event has no value of its own: a track of 5 events has slots 0 to 3.
  if (track->p_Companion == nullptr || i + 1 >= track->u16_EventCount) return false;
  const u8* slots = static_cast<const u8*>(track->p_Companion);
  if ((track->u32_KeyFlags & EVE_kKeyFormat4) != 0) {
    MTH_tt_Vector48 v;
    // Three 16-bit parts in 6 bytes; the division by 32767 makes a stored 32767 come out as 1.0.
    std::memcpy(&v, slots + i * 6u, 6);
    *out = {v.x / 32767.0f, v.y / 32767.0f, v.z / 32767.0f};
  } else {
    std::memcpy(out, slots + i * 12u, 12);
  }
  return true;
}

bool b_Rotation(const EVE_tt_Track* track, u16 i, MTH_tt_Quaternion* out) {
  if (i >= track->u16_EventCount) return false;
  if ((track->u32_KeyFlags & EVE_kKeyCompact) == 0) {
    const auto* e = static_cast<const EVE_tt_RotationEvent*>(EVE::pt_GetBaseEventTrl(track, i));
    if (e == nullptr) return false;
    *out = e->st_Value;
    return true;
  }
  if (track->p_Companion == nullptr || i + 1 >= track->u16_EventCount) return false;
  const u8* slots = static_cast<const u8*>(track->p_Companion);
  const u32 f = track->u32_KeyFlags;
  // The format flags are tested in this order and the first one set decides the slot size: 8, 6 or
  // 4 bytes, or 16 for a plain quaternion. In the 6-byte form, event 3 is read at byte 18.
  if ((f & EVE_kKeyFormat8) != 0) {
    MTH_tt_Quaternion64 q;
    std::memcpy(&q, slots + i * 8u, sizeof q);
    MTH_QuaternionUncompress64(out, &q);
  } else if ((f & EVE_kKeyFormat4) != 0) {
    MTH_tt_Quaternion48 q;
    std::memcpy(&q, slots + i * 6u, sizeof q);
    MTH_QuaternionUncompress48(out, &q);
  } else if ((f & EVE_kKeyFormat2) != 0) {
    MTH_tt_Quaternion32 q;
    std::memcpy(&q, slots + i * 4u, sizeof q);
    MTH_QuaternionUncompress32(out, &q);
  } else {
    std::memcpy(out, slots + i * 16u, 16);
  }
  return true;
}

}  // namespace

// ---- The jump over passed keys.

u32 EVE::b_JumpToGoodEvent(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 event, EVE_tt_ListParams* params,
                           EVE_tt_Param* param) {
  // Moves over several events at once while keeping the total time. At 10 frames per second, with
  // events at frames 0, 5, 10 and 15, event 0, 0.1 s inside and 1.1 s left, the target is 1.2 s.
  // The first start not before it is event 3, so the track lands on event 2 at 1.0 s with 0.2 s
  // left.
  const u8 fps = list->u8_FramesPerSecond;
  const u16 n = track->u16_EventCount;
  if (fps == 0 || n == 0) return 0;
  const f32 start = f32_Start(track, event, fps);
  const f32 target = start + param->f32_Time + params->f32_Remaining;
  u16 found = n;
  for (u16 e = event; e < n; ++e)
    if (f32_Start(track, e, fps) >= target - kAniTolerance) {
      found = e;
      break;
    }
  // No event starts after the target: everything up to the end is passed.
  const f32 reached = found < n ? f32_Start(track, static_cast<u16>(found > event ? found - 1 : event), fps)
                                : f32_Start(track, static_cast<u16>(n - 1), fps);
  // Time already spent inside the old event is counted back in, because f32_Time restarts at 0 on
  // the event landed on.
  f32 remaining = params->f32_Remaining - (reached - start - param->f32_Time);
  if (std::fabs(remaining) < kAniTolerance) remaining = 0.0f;
  params->f32_Remaining = remaining;
  // By now f32_Remaining has been reduced by the way to the last event, while the param is
  // untouched; the caller has to place the track itself.
  if (found >= n) return 0;
  param->u16_CurrentEvent = found > event ? static_cast<u16>(found - 1) : event;
  param->f32_Time = 0.0f;
  param->u16_Flags &= static_cast<u16>(~EVE_kParamPlayed);
  return 1;
}

// ---- One key track.

f32 EVE::f32_PlayOneTrackTrlAni(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, u32 index, EVE_tt_Param* P,
                                f32 dt, u32, MTH_tt_TrMatrix*) {
  EVE_tt_Track* track = &list->pst_Tracks[index];
  const u16 n = track->p_Events != nullptr ? track->u16_EventCount : 0;
  const u8 fps = list->u8_FramesPerSecond;
  // Set before the early return, so an empty track or a rate of 0 reports the whole step as
  // unspent.
  params->f32_Remaining = dt;
  if (n == 0 || fps == 0) return dt;
  // A reference, not a copy: b_JumpToGoodEvent changes f32_Remaining directly and the loop below
  // must see that.
  f32& R = params->f32_Remaining;
  // f32_PlayTrlAniEvts clears this flag before it calls, so on that road a track stops at its last
  // event.
  const bool loop = (track->u16_Flags & EVE_kTrackLoop) != 0;
  const f32 length = f32_GetTotalTimeTrackTrl(list, index);
  const u8 kind = track->u8_Kind;
  u32 rememberedEvent = kNoIndex;
  f32 rememberedTime = 0.0f;
  // Notes the first place where the step is used up. The walk may still move on to the start of
  // the next event and play it; the noted place is restored at the end.
  const auto remember = [&] {
    if (R == 0.0f && rememberedEvent == kNoIndex) {
      rememberedEvent = P->u16_CurrentEvent;
      rememberedTime = P->f32_Time;
    }
  };
  bool jumped = false;
  // Bounds the walk of a track whose events hold no time (a loop of zero
  // length never consumes the step).
  u32 turns = 0;
  for (;;) {
    // Only events with a successor are walked, since the last event has no interval after it.
    while (P->u16_CurrentEvent + 1 < n) {
      const u16 cur = P->u16_CurrentEvent;
      f32 D = static_cast<f32>(u16_GetDelayOfEventTrl(track, cur)) / static_cast<f32>(fps);
      const u16 F = u16_GetFlagsOfEventTrl(track, cur);
      // The step ends inside this event: 0.2 s in, with 0.1 s left and a delay of 0.5 s, gives 0.3
      // s and nothing left.
      if (P->f32_Time + R <= D - kAniTolerance) {
        P->f32_Time += R;
        R = 0.0f;
      } else if (cur + 2 == n || kind == EVE_kKindAnimSound || jumped) {
        // The step runs past the event, so it is walked exactly to its end: 0.4 s in, 0.3 s left
        // and a delay of 0.5 s leave 0.2 s. Sound tracks always take this road instead of jumping,
        // so their events are passed one at a time.
        R -= D - P->f32_Time;
        if (std::fabs(R) < kAniTolerance) R = 0.0f;
        P->f32_Time = D;
      } else {
        // One jump per round is enough; from the landing place on, the walk goes event by event.
        // After a successful jump, the delay and flags are read again for the new event.
        jumped = true;
        if (b_JumpToGoodEvent(list, track, cur, params, P)) continue;
        // The target lies beyond the last event's start. The track is placed on its last interval
        // with a delay of 0, so the code below treats that interval as finished.
        P->u16_CurrentEvent = static_cast<u16>(n - 2);
        P->f32_Time = 0.0f;
        D = 0.0f;
      }
      remember();
      const u16 at = P->u16_CurrentEvent;
      // Two flags keep an event from playing at all; an event marked as once plays only while
      // EVE_kParamPlayed is clear, which is why that flag is cleared on every change of event.
      if ((F & (EVE_kEventNoPlay2 | EVE_kEventNoPlay4)) == 0 &&
          ((F & EVE_kEventOnce) == 0 || (P->u16_Flags & EVE_kParamPlayed) == 0)) {
        if (kind >= EVE_kKindTranslation && kind <= EVE_kKindScale) {
          // Transform keys play only where the step ends or on the last interval; poses in between
          // would just be overwritten.
          if (at + 2 == n || R == 0.0f) PlayEvent(list, track, at, params, P, dt);
          if (at + 2 == n && P->f32_Time >= D - kAniTolerance) {
            // The end of the last interval: the track goes to its last event, and the code after
            // the inner loop decides whether it wraps.
            P->u16_CurrentEvent = static_cast<u16>(n - 1);
            P->f32_Time = 0.0f;
            P->u16_Flags |= EVE_kParamPlayed;
            break;
          }
        } else if (kind == EVE_kKindMorphing || kind == EVE_kKindAnimSound || kind == EVE_kKindAnimSnap) {
          PlayEvent(list, track, at, params, P, dt);
        }
        P->u16_Flags |= EVE_kParamPlayed;
      }
      // Stops only if the step ended before the event's end. When it ended exactly on the
      // boundary, the walk goes on to the next event.
      if (R == 0.0f && P->f32_Time < D - kAniTolerance) break;
      P->u16_CurrentEvent = static_cast<u16>(at + 1);
      P->f32_Time = 0.0f;
      P->u16_Flags &= static_cast<u16>(~EVE_kParamPlayed);
    }
    if (P->u16_CurrentEvent + 1 < n) break;
    // On the last event.
    if (!loop || length <= 0.0f || ++turns > 2) {
      // A track that does not loop rests on its last event at time 0, with the rest of the step
      // left in R.
      if (!loop) P->f32_Time = 0.0f;
      break;
    }
    P->u16_CurrentEvent = 0;
    P->f32_Time = 0.0f;
    P->u16_Flags &= static_cast<u16>(~EVE_kParamPlayed);
    // A new round may jump again.
    jumped = false;
    if (R == 0.0f) break;
    // Whole rounds are dropped: 5 s left on a 2 s track becomes 1 s.
    if (R > length) R = std::fmod(R, length);
  }
  // Puts the track back where the step was used up if the walk went further. The played flag is
  // cleared with it, since it spoke of the other event.
  if (rememberedEvent != kNoIndex &&
      (rememberedEvent != P->u16_CurrentEvent || rememberedTime != P->f32_Time)) {
    P->u16_CurrentEvent = static_cast<u16>(rememberedEvent);
    P->f32_Time = rememberedTime;
    P->u16_Flags &= static_cast<u16>(~EVE_kParamPlayed);
  }
  params->f32_Consumed = dt - R;
  return R;
}

// ---- Key tracks of a list.

void EVE::SetInitTrackTrl(EVE_tt_Track* track, EVE_tt_Param* param) {
  // Resets only the channel this kind of track drives; morphing tracks have nothing to reset here.
  OBJ* target = param->po_Target;
  if (target == nullptr) return;
  if (track->u8_Kind == EVE_kKindTranslation) target->ReinitTranslation();
  if (track->u8_Kind == EVE_kKindRotation) target->ReinitRotation();
  if (track->u8_Kind == EVE_kKindScale) target->ReinitScale();
}

f32 EVE::f32_PlayTrlAniEvts(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, f32 dt, u32 flags, SKL* skl,
                            MTH_tt_TrMatrix* keyMatrix) {
  f32 result = 0.0f;
  // Levels of detail need a skeleton with a level 0 list, and do not apply under flag 0x2, which
  // limits the pass to channel 0.
  const bool lod = skl != nullptr && SKL::mb_ActivateLOD != 0 && (flags & 0x2) == 0 &&
                   (list->u32_Flags & EVE_kListNoMagic) == 0 && skl->mapst_LODTracks[0] != nullptr;
  // An earlier pass under flag 0x2 left the other channels behind; this full pass has to bring
  // them to the root's time.
  bool resync = (flags & 0x2) == 0 && (params->u32_Flags & EVE_kParamsHeldBack) != 0;
  // Negative means that no channel 0 track has given its time yet.
  f32 rootTime = -1.0f;
  if ((list->u32_Flags & EVE_kListBeforePlay) != 0) AllTracksBeforePlay(list, params);
  KeyTrackWalk walk(list, skl, lod);
  for (u32 t = walk.u32_Next(&resync); t != kNoIndex; t = walk.u32_Next(&resync)) {
    if (t >= params->u32_Count) continue;
    EVE_tt_Track* track = &list->pst_Tracks[t];
    EVE_tt_Param* P = &params->pst_Params[t];
    if (!b_IsKeyKind(track->u8_Kind)) continue;
    // The first key track of another channel ends a pass under flag 0x2, so channel 0 tracks must
    // stand in front, as SortTrl arranges. The return also leaves out the root correction further
    // down.
    if ((flags & 0x2) != 0 && track->u8_Channel != 0) {
      params->u32_Flags |= EVE_kParamsHeldBack;
      return result;
    }
    if (skl != nullptr) {
      // Bits of the played mask: 1 translation, 2 rotation, 4 scale or morphing. They are set
      // before the skip test, so a bone whose track is skipped still counts as played in the root
      // correction, which asks for any of them with 7.
      const u32 set = track->u8_Kind == EVE_kKindTranslation ? 1u : track->u8_Kind == EVE_kKindRotation ? 2u : 4u;
      skl->u32_HasBeenPlayed(P->u32_BoneRank, set, 1);
    }
    const bool skipped = ((flags & 0x80) != 0 && track->u8_Kind == EVE_kKindTranslation && track->u8_Channel > 1) ||
                         ((track->u32_KeyFlags & EVE_kKeyTrack0Only) != 0 && t != 0) ||
                         track->u16_EventCount == 0 || (track->u16_Flags & EVE_kTrackOff) != 0 ||
                         P->po_Target == nullptr;
    if (skipped) {
      // A skipped track must not leave an old pose behind: its target goes back to its initial
      // father and the driven channel is reset.
      OBJ* target = P->po_Target;
      if (target != nullptr && target->po_HieGetFather() != target->po_HieGetFatherInit())
        target->HieSetFather(target->po_HieGetFatherInit());
      SetInitTrackTrl(track, P);
      continue;
    }
    // The track is set to the root's time from before this step, then advances by the same dt as
    // the root did.
    if (resync && track->u8_Channel != 0 && rootTime >= 0.0f) SetCurTimeTrackTrl(list, params, t, rootTime, 1, 0);
    track->u16_Flags &= static_cast<u16>(~EVE_kTrackLoop);
    P->po_Target->mu32_Status &= ~kStateIKEnd;
    // Must be read before the track plays; afterwards it would already include this step, and
    // resynced tracks would run ahead.
    if (track->u8_Channel == 0 && rootTime < 0.0f) rootTime = f32_GetCurTimeTrackTrl(list, params, t);
    // Each track overwrites the result, so the caller gets the time left by the last one played.
    result = f32_PlayOneTrackTrlAni(list, params, t, P, dt, flags, keyMatrix);
  }
  if (resync) params->u32_Flags &= ~EVE_kParamsHeldBack;
  OBJ* root = skl != nullptr ? skl->po_GetBoneObjByChannel(0) : nullptr;
  if (root != nullptr && (list->u32_Flags & EVE_kListNoMagic) == 0 && (flags & 0x10) == 0 &&
      root->pt_GetMatrixLocal() != nullptr) {
    // Played bones hanging directly under the owner, beside the root, are re-expressed relative to
    // the root. With translations only, a root at x = 2 and a bone at x = 5 give the bone x = 3.
    const MTH_tt_TrMatrix inverse = MTH_TrMatrixInverse(root->pt_GetMatrixLocal());
    OBJ* owner = skl->po_GetOwnerObject();
    for (u32 r = 0; r < skl->u32_GetBoneCount(); ++r) {
      OBJ* bone = skl->po_GetBoneObjByRank(r);
      if (bone == nullptr || bone == root || bone->po_HieGetFather() != owner || bone->pt_GetMatrixLocal() == nullptr ||
          skl->u32_HasBeenPlayed(r, 7, 0) == 0)
        continue;
      MTH_tt_TrMatrix local;
      MTH_TrMatrixMul(&local, bone->pt_GetMatrixLocal(), &inverse);
      bone->SetLocalMatrix(&local);
    }
  }
  return result;
}

void EVE::PlayTrlAniSpecialTracks(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, f32 dt, u32) {
  if ((list->u32_Flags & EVE_kListAnim) == 0) return;
  for (u32 t = 0; t < list->u32_TrackCount && t < params->u32_Count; ++t) {
    EVE_tt_Track* track = &list->pst_Tracks[t];
    EVE_tt_Param* P = &params->pst_Params[t];
    // Key kinds were handled by the key-track pass, so playing them here would advance them twice
    // in one step.
    if (b_IsKeyKind(track->u8_Kind) || (track->u16_Flags & EVE_kTrackOff) != 0 || track->u16_EventCount == 0 ||
        (P->u16_Flags & EVE_kParamRunning) == 0 || P->po_Target == nullptr)
      continue;
    f32_PlayOneTrackTrl(list, params, t, P, dt, 0);
  }
}

void EVE::PlayTrlIK(EVE_tt_ListTracks* list, EVE_tt_ListParams* params) {
  if (params->b_IKPending == 0) return;
  // The request is cleared before the hook is tested, so it does not linger into a later step when
  // no hook is set.
  params->b_IKPending = 0;
  if (mpfn_ComputeIK == nullptr) return;
  for (u32 t = 0; t < list->u32_TrackCount && t < params->u32_Count; ++t) {
    EVE_tt_Track* track = &list->pst_Tracks[t];
    EVE_tt_Param* P = &params->pst_Params[t];
    if (track->u8_Kind != EVE_kKindTranslation || track->u16_EventCount == 0) continue;
    // Either of the two bits in the current event's flags is enough to ask for the hook.
    if ((u16_GetFlagsOfEventTrl(track, P->u16_CurrentEvent) & 0x4200) != 0) mpfn_ComputeIK(P->po_Target, 1, 0);
  }
}

// Computes the root's matrix from key data and current times alone, without moving any track. The
// first translation and the first rotation track of channel 0 count; a part without a track stays
// identity.
void EVE::GetMagicBoxCurrentInfos(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, MTH_tt_TrMatrix* out) {
  if (out == nullptr) return;
  MTH_TrMatrixSetIdentity(out);
  if (list == nullptr || params == nullptr || list->u8_FramesPerSecond == 0) return;
  const f32 fps = list->u8_FramesPerSecond;
  bool translated = false;
  bool rotated = false;
  for (u32 t = 0; t < list->u32_TrackCount && t < params->u32_Count; ++t) {
    const EVE_tt_Track* track = &list->pst_Tracks[t];
    const u16 n = track->p_Events != nullptr ? track->u16_EventCount : 0;
    if (track->u8_Channel != 0 || n == 0) continue;
    const bool translation = track->u8_Kind == EVE_kKindTranslation && !translated;
    const bool rotation = track->u8_Kind == EVE_kKindRotation && !rotated;
    if (!translation && !rotation) continue;
    const EVE_tt_Param& P = params->pst_Params[t];
    u16 c = P.u16_CurrentEvent;
    if (c + 1 >= n) c = n >= 2 ? static_cast<u16>(n - 2) : u16{0};
    // The next key must lie on a later frame; two keys on one frame would make the division below
    // one by zero.
    const bool next = c + 1 < n && u16_GetFrameOfEventTrl(track, static_cast<u16>(c + 1)) > u16_GetFrameOfEventTrl(track, c);
    // Share of the interval already passed: 0.25 s into 15 frames at 30 frames per second gives
    // 0.5.
    const f32 f = next ? P.f32_Time / (u16_GetDelayOfEventTrl(track, c) / fps) : 0.0f;
    if (translation) {
      translated = true;
      MTH_tt_Vector3 p0{}, p1{};
      const bool has0 = b_Translation(track, c, &p0);
      const bool has1 = next && b_Translation(track, static_cast<u16>(c + 1), &p1);
      // A missing key counts as zero: (4, 0, 0) at f = 0.25 with no value for the next key gives
      // (3, 0, 0).
      MTH_tt_Vector3 v{0, 0, 0};
      if (has0 && has1)
        v = {(1 - f) * p0.x + f * p1.x, (1 - f) * p0.y + f * p1.y, (1 - f) * p0.z + f * p1.z};
      else if (has1)
        v = {f * p1.x, f * p1.y, f * p1.z};
      else if (has0)
        v = {(1 - f) * p0.x, (1 - f) * p0.y, (1 - f) * p0.z};
      MTH_TrMatrixSetTranslation(out, &v);
    } else {
      rotated = true;
      MTH_tt_Quaternion q0{}, q1{};
      // Without a first key the rotation stays identity, and later rotation tracks are not
      // consulted, as rotated is already set.
      if (!b_Rotation(track, c, &q0)) continue;
      MTH_tt_Quaternion q = q0;
      if (next && b_Rotation(track, static_cast<u16>(c + 1), &q1)) MTH_QuaternionBlend(&q, &q0, &q1, f);
      MTH_TrMatrixSetRotation(out, &q);
    }
  }
}

f32 EVE::f32_PlayTrlAni(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, f32 dt, u32 flags, SKL* skl,
                        MTH_tt_TrMatrix* rootMotion, MTH_tt_TrMatrix* keyMatrix) {
  if (list == nullptr || params == nullptr || list->u32_TrackCount == 0) return 0.0f;
  const bool magic = rootMotion != nullptr && (list->u32_Flags & EVE_kListNoMagic) == 0;
  OBJ* root = magic && skl != nullptr ? skl->po_GetBoneObjByChannel(0) : nullptr;
  MTH_tt_TrMatrix box;
  MTH_TrMatrixSetIdentity(&box);
  // Must come before any playing, since it reads the track times that the step is about to move.
  if (magic) GetMagicBoxCurrentInfos(list, params, &box);
  // The earlier value is put back after playing, so a nested call does not switch the flag off for
  // the outer one.
  const u32 saved = mb_EventPlayTrl;
  mb_EventPlayTrl = 1;
  f32 result;
  const bool evaluator = skl != nullptr && list->p_Evaluator != nullptr && skl->mpst_Model != nullptr &&
                         skl->mpst_Model->pu8_Evaluator != nullptr;
  if (evaluator) {
    // With an evaluator only the channel 0 tracks are played as keys, through flag 0x2; the hook
    // then gets track 0's time after the step. A caller that set 0x2 itself gets no evaluation.
    result = f32_PlayTrlAniEvts(list, params, dt, flags | 0x2, skl, keyMatrix);
    if ((flags & 0x2) == 0 && mpfn_EvaluatePose != nullptr)
      mpfn_EvaluatePose(list, skl, f32_GetCurTimeTrackTrl(list, params, 0));
  } else {
    result = f32_PlayTrlAniEvts(list, params, dt, flags, skl, keyMatrix);
    if (mb_DisableIK == 0) PlayTrlIK(list, params);
  }
  PlayTrlAniSpecialTracks(list, params, dt, flags);
  mb_EventPlayTrl = saved;
  if (root != nullptr && root->pt_GetMatrixLocal() != nullptr) {
    // Motion is the root's matrix now, times the inverse of the one before the step: with
    // translations only, from x = 1.0 to x = 1.2 gives 0.2. Without a root matrix, rootMotion is
    // left untouched.
    const MTH_tt_TrMatrix inverse = MTH_TrMatrixInverse(&box);
    MTH_TrMatrixMul(rootMotion, root->pt_GetMatrixLocal(), &inverse);
  }
  params->u32_Flags &= ~EVE_kParamsTimesSet;
  return result;
}
