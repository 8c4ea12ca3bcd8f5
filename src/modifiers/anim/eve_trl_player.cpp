// The track player's event road: time queries, setting times, playing one
// track by a step, the sound-synchronised play of a list.

#include <cmath>
#include <cstdint>

#include "engine/core/vid_engine.h"
#include "modifiers/anim/eve_event_tracks.h"
#include "world/obj_object.h"

// Raised by PlayTre for the length of its call, so code run from an event can tell that it is
// inside that call.
u32 EVE::mb_EventPlayTrl = 0;
// The step given to PlayTre while it runs, and 0 again afterwards.
f32 EVE::mf32_EventPlayTrlDT = 0.0f;
f32 EVE::mf32_CurEventRatio = 0.0f;
u32 EVE::mb_DisableIK = 0;
// When set, a time that falls exactly on an event leaves the track at the end of the interval
// before it, not at the start of the next.
u32 EVE::mb_PlayEndPrevIfExactlyOnEvt = 0;

namespace {

// Remainders of a step below this many seconds count as zero, so rounding dust does not cause a
// further pass.
constexpr f32 kPlayTolerance = 0.0001f;
constexpr f32 kSetTolerance = 0.001f;
// A play step restarted by its events (time changed from inside) starts
// again at most this many times per call.
constexpr u32 kMaxRestarts = 16;
// Object state bit of an instance bone.
constexpr u32 kStateInstanceBone = 0x20000000;

const EVE_tt_Track* pt_Track(const EVE_tt_ListTracks* list, u32 track) {
  if (list == nullptr || list->pst_Tracks == nullptr || track >= list->u32_TrackCount) return nullptr;
  return &list->pst_Tracks[track];
}

EVE_tt_Param* pt_Param(const EVE_tt_ListParams* params, u32 track) {
  if (params == nullptr || params->pst_Params == nullptr || track >= params->u32_Count) return nullptr;
  return &params->pst_Params[track];
}

// Converts a delay to seconds, 15 frames at 60 per second being 0.25. The rate must not be zero;
// the callers return earlier in that case.
f32 f32_Delay(const EVE_tt_Track* track, u16 i, u8 fps) {
  return static_cast<f32>(EVE::u16_GetDelayOfEventTrl(track, i)) / static_cast<f32>(fps);
}

}  // namespace

// Without an engine the step is 0, which the play code takes as no fixed step and so lets tracks
// follow the sound.
f32 EVE::f32_FixedTimeStep() { return ViD_gpo_Engine != nullptr ? ViD_gpo_Engine->mf32_ApplyPassDT : 0.0f; }

// ---- Time queries.

u16 EVE::u16_GetTotalFramesTrackTrl(const EVE_tt_ListTracks* list, u32 track) {
  const EVE_tt_Track* t = pt_Track(list, track);
  if (t == nullptr || list->u8_FramesPerSecond == 0 || t->u16_EventCount == 0 || t->p_Events == nullptr) return 0;
  // The last event marks the end of the track, so its start frame is the length: events at 0, 10
  // and 15 give 15.
  return u16_GetFrameOfEventTrl(t, static_cast<u16>(t->u16_EventCount - 1));
}

f32 EVE::f32_GetTotalTimeTrackTrl(const EVE_tt_ListTracks* list, u32 track) {
  const u16 frames = u16_GetTotalFramesTrackTrl(list, track);
  return frames == 0 ? 0.0f : f32_FrameToTimeTrl(frames, list->u8_FramesPerSecond);
}

// A position is kept as an event index plus the seconds since that event began. At 60 frames per
// second, an event at frame 30 with 0.1 s inside it gives 0.6 s. An index beyond the events counts
// from the track's last frame.
f32 EVE::f32_GetCurTimeTrackTrl(const EVE_tt_ListTracks* list, const EVE_tt_ListParams* params, u32 track) {
  const EVE_tt_Track* t = pt_Track(list, track);
  const EVE_tt_Param* p = pt_Param(params, track);
  if (t == nullptr || p == nullptr || list->u8_FramesPerSecond == 0 || t->u16_EventCount == 0) return 0.0f;
  const u16 frame = p->u16_CurrentEvent < t->u16_EventCount ? u16_GetFrameOfEventTrl(t, p->u16_CurrentEvent)
                                                             : u16_GetTotalFramesTrackTrl(list, track);
  return f32_FrameToTimeTrl(frame, list->u8_FramesPerSecond) + p->f32_Time;
}

u16 EVE::u16_TimeToFrameTrl(f32 time, u16 fps, u32 nearest) {
  f32 x = time * static_cast<f32>(fps);
  // Rounds away from zero, with the half slightly reduced so that an exact half falls towards
  // zero: 2.5 becomes 2.9999 and is cut to 2.
  if (nearest) x += x > 0.0f ? 0.5f - kPlayTolerance : -0.5f + kPlayTolerance;
  // Truncated to an integer, then kept modulo 65536 (values outside the
  // 32-bit range, and not-a-number, give 0).
  if (!(x > -2147483648.0f && x < 2147483648.0f)) return 0;
  // The signed step in between matters for negative values, whose direct conversion to unsigned is
  // undefined; -1 ends up as 65535.
  return static_cast<u16>(static_cast<u32>(static_cast<i32>(x)));
}

u16 EVE::u16_GetCurFrameTrackTrl(const EVE_tt_ListTracks* list, const EVE_tt_ListParams* params, u32 track) {
  const EVE_tt_Track* t = pt_Track(list, track);
  const EVE_tt_Param* p = pt_Param(params, track);
  if (t == nullptr || p == nullptr || list->u8_FramesPerSecond == 0 || t->u16_EventCount == 0) return 0;
  // The time inside the event is rounded to the nearest frame, so 0.0999 s at 60 per second counts
  // as 6 frames and not 5.
  return static_cast<u16>(u16_GetFrameOfEventTrl(t, p->u16_CurrentEvent) +
                          u16_TimeToFrameTrl(p->f32_Time, list->u8_FramesPerSecond, 1));
}

// Finds the event that holds a frame. With events at 0, 10, 10, 20, frame 10 gives the first
// match, event 1, and frame 15 gives the last earlier one, event 2, with offset 5. Frames outside
// the track give 0xFFFF for both results.
u16 EVE::u16_FrameToEvent(const EVE_tt_Track* track, u16 frame, u16* offset) {
  const u16 n = track->p_Events != nullptr ? track->u16_EventCount : 0;
  u16 found = 0xFFFF;
  if (n != 0 && frame >= u16_GetFrameOfEventTrl(track, u16{0}) &&
      frame <= u16_GetFrameOfEventTrl(track, static_cast<u16>(n - 1))) {
    for (u16 i = 0; i < n; ++i) {
      const u16 f = u16_GetFrameOfEventTrl(track, i);
      if (f == frame) {
        found = i;
        break;
      }
      if (f < frame) found = i;
    }
  }
  if (offset != nullptr)
    *offset = found == 0xFFFF ? u16{0xFFFF} : static_cast<u16>(frame - u16_GetFrameOfEventTrl(track, found));
  return found;
}

// ---- Setting times.

void EVE::ReinitOneTrackTrl(EVE_tt_ListTracks*, EVE_tt_Track* track, EVE_tt_Param* param) {
  param->f32_Time = 0.0f;
  param->u16_CurrentEvent = 0;
  DestroyExtendedParam(param);
  // Assigned, not merged: the played and time-changed bits are dropped too, and a track without
  // EVE_kTrackRunAtReinit ends up stopped.
  param->u16_Flags = (track->u16_Flags & EVE_kTrackRunAtReinit) != 0 ? EVE_kParamRunning : u16{0};
}

void EVE::ResetTimeTrl(EVE_tt_ListTracks* list, EVE_tt_ListParams* params) {
  if (list == nullptr || params == nullptr) return;
  for (u32 i = 0; i < list->u32_TrackCount && i < params->u32_Count; ++i)
    ReinitOneTrackTrl(list, &list->pst_Tracks[i], &params->pst_Params[i]);
}

void EVE::SetTimeToEndTrackTrl(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, u32 track) {
  const EVE_tt_Track* t = pt_Track(list, track);
  EVE_tt_Param* p = pt_Param(params, track);
  if (t == nullptr || p == nullptr) return;
  p->f32_Time = 0.0f;
  // Selects the last interval, which starts at the event before the last, and stands at its
  // beginning: 5 events give event 3 with time 0.
  p->u16_CurrentEvent = t->u16_EventCount >= 2 ? static_cast<u16>(t->u16_EventCount - 2) : u16{0};
}

// Turns a time measured from the track's start into an event index and a time inside that event.
// The time is first wrapped or clamped into the track, then the intervals are summed until one
// holds it.
void EVE::SetCurTimeTrackTrl(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, u32 track, f32 t, u32 forward,
                             u32 snap) {
  const EVE_tt_Track* tr = pt_Track(list, track);
  EVE_tt_Param* p = pt_Param(params, track);
  if (tr == nullptr || p == nullptr) return;
  const u8 fps = list->u8_FramesPerSecond;
  const f32 length = f32_GetTotalTimeTrackTrl(list, track);
  const u16 n = tr->p_Events != nullptr ? tr->u16_EventCount : 0;
  // Times far outside the track are brought into it by fmod, which gives
  // what adding or subtracting the length step by step gives.
  if (!(t == t)) t = 0.0f;
  // Negative times count back from the end: with a length of 2, -0.5 becomes 1.5. An exact -2
  // would land on the length itself and is folded to 0.
  if (t < 0.0f) {
    t = length > 0.0f ? std::fmod(t, length) + length : 0.0f;
    if (t >= length) t = length > 0.0f ? std::fmod(t, length) : 0.0f;
  }
  if ((tr->u16_Flags & EVE_kTrackLoop) != 0) {
    if (t > length) {
      t = length > 0.0f ? std::fmod(t, length) : 0.0f;
      // A whole number of turns means the end of the track, not its start: 4 on a length of 2
      // becomes 2.
      if (t == 0.0f && length > 0.0f) t = length;
    }
  } else if (t > length) {
    t = length;
  }
  if (t < length && (tr->u16_Flags & EVE_kTrackRunAtReinit) != 0) p->u16_Flags |= EVE_kParamRunning;

  // The old event is traced back to the first of a run of events without delay, to be compared
  // with the new one further down.
  u16 remembered = p->u16_CurrentEvent < n ? p->u16_CurrentEvent : u16{0};
  while (remembered > 0 && u16_GetDelayOfEventTrl(tr, static_cast<u16>(remembered - 1)) == 0) --remembered;
  p->u16_CurrentEvent = 0;
  p->f32_Time = 0.0f;
  if (n <= 1 || length == 0.0f || fps == 0) return;

  f32 start = 0.0f;
  // Fallback for when rounding keeps the walk from finding a match: the end of the last interval.
  u16 cur = static_cast<u16>(n - 2);
  f32 time = f32_Delay(tr, cur, fps);
  for (u16 i = 0; i + 1 < n; ++i) {
    const f32 len = f32_Delay(tr, i, fps);
    const f32 end = start + len;
    // With delays of 1, 0 and 2 seconds, a time of 1.5 passes the first two intervals and stops in
    // the third, giving event 2 with 0.5 s.
    if (end > t + kSetTolerance) {
      cur = i;
      time = t - start;
      break;
    }
    // Within a millisecond of the boundary counts as being on it. The last interval has no
    // successor, so there the position stays at its end.
    if (end >= t - kSetTolerance) {
      const bool stay = mb_PlayEndPrevIfExactlyOnEvt != 0 || (t == 0.0f && !forward);
      if (i + 2 >= n || stay) {
        cur = i;
        time = len;
      } else {
        cur = static_cast<u16>(i + 1);
        time = 0.0f;
        // Going forward, events without delay at this point are stepped over; otherwise the
        // position rests on the first of them.
        if (forward)
          while (cur + 2 < n && u16_GetDelayOfEventTrl(tr, cur) == 0) ++cur;
      }
      break;
    }
    start = end;
  }
  p->u16_CurrentEvent = cur;
  p->f32_Time = time;
  // The played mark is kept when the position lands on the same event, so an event marked
  // EVE_kEventOnce is not triggered again by a small move inside it.
  if (cur != remembered) p->u16_Flags &= static_cast<u16>(~EVE_kParamPlayed);
  if (tr->u8_Kind == EVE_kKindAnimSound) {
    // For this kind the mark follows the time alone: set inside an interval, cleared at its very
    // start.
    if (p->f32_Time > 1e-7f)
      p->u16_Flags |= EVE_kParamPlayed;
    else
      p->u16_Flags &= static_cast<u16>(~EVE_kParamPlayed);
  }
  if (snap) {
    const f32 step = 1.0f / static_cast<f32>(fps);
    // Cuts the time to whole frames. The small addition, about 0.008 of a frame at 60 per second,
    // lifts a quotient that rounding left just short of a whole number; 6.48 frames still become
    // 6.
    p->f32_Time = step * std::trunc(p->f32_Time / step + step / 2.0f);
  }
}

// Sets the same time on the tracks that have a parameter. toEnd wins over toStart, which wins over
// a frame, which wins over the plain time. The frame comes plus one so that 0 can mean none: 31 at
// 60 per second is 0.5 s.
void EVE::SetCurTimeTrl(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, f32 time, u32 toStart, u32 toEnd,
                        u32 framePlusOne, u32 forward, u32 snap) {
  if (list == nullptr || params == nullptr) return;
  params->u32_Flags |= EVE_kParamsTimesSet;
  f32 t = time;
  if (toStart)
    t = 0.0f;
  else if (framePlusOne != 0 && list->u8_FramesPerSecond != 0)
    t = static_cast<f32>(framePlusOne - 1) / static_cast<f32>(list->u8_FramesPerSecond);
  for (u32 i = 0; i < list->u32_TrackCount && i < params->u32_Count; ++i) {
    params->pst_Params[i].u16_Flags |= EVE_kParamRunning;
    if (toEnd)
      SetTimeToEndTrackTrl(list, params, i);
    else
      SetCurTimeTrackTrl(list, params, i, t, forward, snap || framePlusOne);
  }
}

// ---- Playing.

f32 EVE::f32_PlayOneTrackTrl(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, u32 index, EVE_tt_Param* P, f32 dt,
                             u8) {
  // Spends dt on one track interval by interval, playing events on the way, and returns the part
  // left over. A negative step runs backwards. R is that remainder; it carries the sign of dt and
  // shrinks towards zero with each interval crossed.
  EVE_tt_Track* track = &list->pst_Tracks[index];
  const u16 n = track->p_Events != nullptr ? track->u16_EventCount : 0;
  const u8 fps = list->u8_FramesPerSecond;
  const auto finish = [&](f32 R) {
    params->f32_Remaining = R;
    params->f32_Consumed = dt - R;
    return R;
  };
  if (n == 0 || fps == 0) return finish(dt);
  const bool loop = (track->u16_Flags & EVE_kTrackLoop) != 0;
  // A follower takes its pace from another track that carries the sound. The master index is
  // stored plus one, so 0 means no master.
  const bool follower = params->u32_SoundMaster != 0 && f32_FixedTimeStep() < kPlayTolerance &&
                        params->u32_SoundMaster != index + 1;
  const f32 length = f32_GetTotalTimeTrackTrl(list, index);
  const bool back = dt < -kPlayTolerance;
  const u16 lastFrame = u16_GetFrameOfEventTrl(track, static_cast<u16>(n - 1));

  u32 restarts = 0;
restart:
  // A restart gives back the whole step, because the position it was partly spent from no longer
  // holds. The counter stays outside, so its limit covers the entire call.
  f32 R = dt;
  if (P->po_Target != nullptr && (P->po_Target->mu32_Status & kStateInstanceBone) != 0 &&
      (track->u32_ModifierRef & 1u) != 0)
    ComputeObjParamsTrl(list, params, track, P);
  // Already at the last event: a loop rewinds and goes on, while a plain track or a follower
  // returns the step unspent.
  if (dt > 0.0f && P->u16_CurrentEvent >= n - 1) {
    if (!loop || follower) return finish(R);
    P->u16_Flags &= static_cast<u16>(~EVE_kParamPlayed);
    P->f32_Time = 0.0f;
    P->u16_CurrentEvent = 0;
  }
  for (;;) {
    u16 cur = P->u16_CurrentEvent;
    while (cur + 2 < n && (P->u16_Flags & EVE_kParamPlayed) != 0 && u16_GetDelayOfEventTrl(track, cur) == 0) ++cur;
    P->u16_CurrentEvent = cur;
    // Cleared ahead of the event call, so the test after it sees only a change made during this
    // pass.
    P->u16_Flags &= static_cast<u16>(~EVE_kParamTimeChanged);
    const bool last = cur + 1 >= n;
    u16 delta = 0;
    f32 D = 0.0f;
    if (back || !last) {
      delta = last ? u16{0} : u16_GetDelayOfEventTrl(track, cur);
      D = static_cast<f32>(delta) / static_cast<f32>(fps);
    }
    const f32 old = P->f32_Time;
    // With an interval of 0.5 s and 0.3 s elapsed, a step of 0.1 ends inside at 0.4 with nothing
    // left. A step of 0.4 uses 0.2 to reach the end and carries 0.2 over; -0.5 reaches the start
    // and carries -0.2.
    if (old + R <= D - kPlayTolerance) {
      if (old + R >= 0.0f) {
        P->f32_Time = old + R;
        R = 0.0f;
      } else {
        R = old + R;
        if (std::fabs(R) < kPlayTolerance) R = 0.0f;
        P->f32_Time = 0.0f;
      }
    } else {
      R = R - (D - old);
      if (std::fabs(R) < kPlayTolerance) R = 0.0f;
      P->f32_Time = D;
    }
    params->f32_Consumed = dt - R;
    mf32_CurEventRatio = D != 0.0f ? (P->f32_Time - old) / D : P->f32_Time - old;

    const u16 flags = u16_GetFlagsOfEventTrl(track, cur);
    // The last event only closes the track, so it is not played except for the sound kind.
    // EVE_kEventOnce limits an event to one call until its played mark is cleared.
    if ((!last || track->u8_Kind == EVE_kKindSound) && (flags & (EVE_kEventNoPlay2 | EVE_kEventNoPlay4)) == 0 &&
        ((flags & EVE_kEventOnce) == 0 || (P->u16_Flags & EVE_kParamPlayed) == 0)) {
      const EVE_tdpfn_PlayEvent play = track->u8_Kind < EVE_kKindCount ? mapfn_PlayEvent[track->u8_Kind] : nullptr;
      if (play != nullptr) play(list, track, cur, params, P, dt);
      P->u16_Flags |= EVE_kParamPlayed;
    }
    if ((P->u16_Flags & EVE_kParamTimeChanged) != 0 && ++restarts <= kMaxRestarts) goto restart;

    if (std::fabs(R) < kPlayTolerance) R = 0.0f;
    // A zero step plays the current event and moves on only through events without delay.
    if (dt == 0.0f && delta != 0) return finish(R);

    if (back) {
      if (R == 0.0f && P->f32_Time > kPlayTolerance) return finish(R);
      if (cur == 0) {
        if (!loop) {
          P->u16_Flags &= static_cast<u16>(~EVE_kParamRunning);
          P->f32_Time = 0.0f;
          return finish(R);
        }
        // A looping track without length would never use up the remainder, so it is stopped here
        // instead of turning for good.
        if (lastFrame == 0 || n < 2) {
          P->u16_Flags &= static_cast<u16>(~EVE_kParamRunning);
          P->f32_Time = D;
          return finish(R);
        }
        // A step longer than the track wraps by whole turns at once.
        if (-R > length && length > 0.0f) R = -std::fmod(-R, length);
        cur = static_cast<u16>(n - 2);
      } else {
        --cur;
      }
      P->u16_CurrentEvent = cur;
      P->u16_Flags &= static_cast<u16>(~EVE_kParamPlayed);
      // Running backwards enters the previous interval at its end, hence the full delay.
      P->f32_Time = f32_Delay(track, cur, fps);
      if (R == 0.0f && delta != 0) return finish(R);
      continue;
    }

    if (R == 0.0f && P->f32_Time < D - kPlayTolerance) return finish(R);
    if (cur + 2 >= n) {
      if (loop && lastFrame != 0) {
        // A follower waits at the end; PlayTreEvts rewinds it once the sound track has wrapped.
        if (follower) {
          P->f32_Time = D;
          return finish(R);
        }
        // Whole turns are dropped at once: 5 s left on a track of 2 s become 1 s, without playing
        // the skipped turns.
        if (R > length && length > 0.0f) R = std::fmod(R, length);
        P->u16_CurrentEvent = 0;
        P->u16_Flags &= static_cast<u16>(~EVE_kParamPlayed);
        P->f32_Time = 0.0f;
      } else {
        P->u16_Flags &= static_cast<u16>(~EVE_kParamRunning);
        P->f32_Time = D;
        return finish(R);
      }
    } else {
      const u16 next = static_cast<u16>(cur + 1);
      const f32 left = P->f32_Time;
      if (delta == 0 && (u16_GetFlagsOfEventTrl(track, next) & EVE_kEventNoPlay2) != 0)
        P->u16_Flags |= EVE_kParamPlayed;
      else
        P->u16_Flags &= static_cast<u16>(~EVE_kParamPlayed);
      P->u16_CurrentEvent = next;
      P->f32_Time = 0.0f;
      // A step ending exactly on the boundary does not return here. It takes one more pass with
      // nothing left, so the event just reached is played in this call.
      if (std::fabs(D - left) >= kPlayTolerance && R == 0.0f && delta != 0) return finish(R);
    }
  }
}

// Picks the first running sound track whose time was not changed as master and plays it ahead of
// the others, so that they can be matched to its new position. Sound tracks passed over because
// their time changed lose their sound instance.
void EVE::SyncWithSoundTrack(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, f32 dt) {
  params->u32_SoundMaster = 0;
  for (u32 i = 0; i < list->u32_TrackCount && i < params->u32_Count; ++i) {
    EVE_tt_Track* track = &list->pst_Tracks[i];
    EVE_tt_Param* p = &params->pst_Params[i];
    if (track->u8_Kind != EVE_kKindSound || (track->u16_Flags & EVE_kTrackOff) != 0 || track->u16_EventCount == 0 ||
        (p->u16_Flags & EVE_kParamRunning) == 0)
      continue;
    if ((p->u16_Flags & EVE_kParamTimeChanged) == 0) {
      params->u32_SoundMaster = i + 1;
      f32_PlayOneTrackTrl(list, params, i, p, dt, 0);
      return;
    }
    if (p->pst_Ext != nullptr && p->pst_Ext->po_Sound != nullptr) {
      SLib_instance* sound = p->pst_Ext->po_Sound;
      if (mst_SoundOps.pfn_IsInstanceValid != nullptr && mst_SoundOps.pfn_IsInstanceValid(sound) &&
          mst_SoundOps.pfn_StopInstance != nullptr)
        mst_SoundOps.pfn_StopInstance(sound);
      p->pst_Ext->po_Sound = nullptr;
    }
  }
}

void EVE::PlayTreEvts(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, f32 dt) {
  if (list == nullptr || params == nullptr) return;
  SyncWithSoundTrack(list, params, dt);
  if ((list->u32_Flags & EVE_kListBeforePlay) != 0) AllTracksBeforePlay(list, params);
  const u32 master = params->u32_SoundMaster;
  const bool synced = master != 0 && f32_FixedTimeStep() < kPlayTolerance;
  for (u32 i = 0; i < list->u32_TrackCount && i < params->u32_Count; ++i) {
    EVE_tt_Track* track = &list->pst_Tracks[i];
    EVE_tt_Param* p = &params->pst_Params[i];
    // The master was already played by SyncWithSoundTrack and must not advance twice in one call.
    if ((track->u16_Flags & EVE_kTrackOff) != 0 || track->u16_EventCount < 2 ||
        (p->u16_Flags & EVE_kParamRunning) == 0 || p->po_Target == nullptr || i + 1 == master)
      continue;
    f32 step = dt;
    if (synced) {
      const f32 m = f32_GetCurTimeTrackTrl(list, params, master - 1);
      const f32 t = f32_GetCurTimeTrackTrl(list, params, i);
      // A synced track gets the distance to the master instead of dt: master at 1.2 and track at
      // 1.0 give 0.2. The distance is negative, and plays backwards, when the track is ahead.
      step = m - t;
      // The track is at its end and the master is behind it, as after a loop of the sound. It
      // restarts from 0 and catches up by the master's time, instead of running back through the
      // whole track.
      if (t >= f32_GetTotalTimeTrackTrl(list, i) && m < t) {
        SetCurTimeTrackTrl(list, params, i, 0.0f, 1, 0);
        step = m;
      }
    }
    f32_PlayOneTrackTrl(list, params, i, p, step, 0);
  }
  // The mark left by SetCurTimeTrl lasts through this play and is gone before the next.
  params->u32_Flags &= ~EVE_kParamsTimesSet;
}

void EVE::PlayTre(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, f32 dt, u32) {
  mf32_EventPlayTrlDT = dt;
  mb_EventPlayTrl = 1;
  PlayTreEvts(list, params, dt);
  mf32_EventPlayTrlDT = 0.0f;
  mb_EventPlayTrl = 0;
}
