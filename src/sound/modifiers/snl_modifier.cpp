// The sound linker modifier: its record, starts and transitions, the
// per-frame crossfade and the script natives.
//
// Stored record, after the common modifier header (whose version word, when
// 0, is followed by a u32 version that is not used): u32 graph key (0 none).

#include "sound/modifiers/snl_modifier.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "platform/sys/address32.h"
#include "script/scr_adapter.h"
#include "script/scr_lib.h"
#include "sound/slib_instance.h"
#include "sound/slib_mix.h"
#include "sound/slib_sound.h"
#include "sound/slib_wave.h"

namespace {

SLib* SnlLib() { return SLib_gpo_Main; }

// Rounded as the linker rounds: + 0.5, then toward zero.
i32 i32_SnlRound(f64 value) { return SLib_i32_Saturate(value + 0.5); }

// Stopped at once; the field is cleared.
void SnlKill(SLib_instance*& instance) {
  // The field is emptied before the library is called, so if the release callback runs during that
  // call, it finds nothing left to clear here.
  SLib_instance* held = instance;
  instance = nullptr;
  if (held != nullptr && SnlLib() != nullptr) SnlLib()->DestroyInstanceNow(held);
}

// Released without fade; the field is cleared.
void SnlQuiet(SLib_instance*& instance) {
  // Same order as in SnlKill: field first, library second. The instance may live on after this,
  // with its end callback still set to this modifier; Destroy deals with that.
  SLib_instance* held = instance;
  instance = nullptr;
  if (held != nullptr && SnlLib() != nullptr) SnlLib()->StopInstance(held, 0);
}

// An empty field counts as not ended, so callers can pass any of their fields without a null test.
u32 b_SnlEnded(SLib_instance* instance) { return instance != nullptr && instance->u32_GetState() == 0; }

// The curve's own x range (its end) when no length is given.
f32 f32_SnlCurveEnd(const MTH_tt_Curve* curve, f32 length) { return length != 0.0f ? length : curve->f32_MaxX; }

// A label of 0 accepts any prefix; otherwise the first four prefix bytes must equal the label,
// compared as one raw word. A step of 0 accepts any number, else only its multiples: step 4 passes
// markers 0, 4 and 8 but not 6.
u32 b_SnlMarkerPasses(const SLib_marker& marker, const SNL_tt_Transition* t) {
  if (t->u32_MarkerLabel != 0) {
    u32 prefix = 0;
    std::memcpy(&prefix, marker.ac_Prefix, 4);
    if (prefix != t->u32_MarkerLabel) return 0;
  }
  return t->u16_MarkerStep == 0 || marker.u32_Number % t->u16_MarkerStep == 0;
}

}  // namespace

SNL::SNL() { SetType(kEngineType); }

SNL* SNL::spo_GetNewSNLInstance(OBJ* owner, MDF* reuse) {
  // A reused object only changes owner here; its state, sounds and graph stay as they were.
  if (reuse != nullptr) {
    reuse->mpo_Owner = owner;
    return static_cast<SNL*>(reuse);
  }
  SNL* snl = new SNL;
  snl->mpo_Owner = owner;
  return snl;
}

// End callback of the instances made by po_Create. It only compares addresses and never reads the
// instance. The state is left alone: the next Apply notices the empty fields and draws the
// conclusions.
void SNL_InstanceReleased(SLib_instance* instance, void* modifier) {
  auto* snl = static_cast<SNL*>(modifier);
  if (snl == nullptr || instance == nullptr) return;
  for (SLib_instance** field :
       {&snl->mpo_CurrentMain, &snl->mpo_CurrentSecondary, &snl->mpo_NextMain, &snl->mpo_NextSecondary,
        &snl->mpo_Transition, &snl->mpo_PreviousMain, &snl->mpo_PreviousSecondary, &snl->mpo_PreviousTransition})
    if (*field == instance) *field = nullptr;
}

SLib_instance* SNL::po_Create(SLib_file* file) {
  if (file == nullptr || SnlLib() == nullptr) return nullptr;
  // The raw this pointer becomes the callback data, so no instance may keep it once the modifier
  // is freed.
  return SnlLib()->po_CreateInstance(file, SNL_kCreateFlags, &SNL_InstanceReleased, this, nullptr);
}

// ---- Life cycle.

void SNL::StopAllNow() {
  // Mains and transition sounds end at once, while the secondaries are only released without fade.
  // State and node indices are not touched; Reinit pairs this with ClearAll.
  SnlKill(mpo_CurrentMain);
  SnlKill(mpo_NextMain);
  SnlKill(mpo_Transition);
  SnlKill(mpo_PreviousMain);
  SnlKill(mpo_PreviousTransition);
  SnlQuiet(mpo_CurrentSecondary);
  SnlQuiet(mpo_NextSecondary);
  SnlQuiet(mpo_PreviousSecondary);
}

void SNL::ClearAll() {
  mu32_State = SNL_kStateIdle;
  mu32_SyncTarget = 0;
  mp_SyncData = nullptr;
  mb_SyncWrapped = 0;
  // -1 means no node. SNL_pt_FindTransition refuses negative indices, so a cleared modifier finds
  // no transition.
  mi32_Current = -1;
  mi32_Next = -1;
}

void SNL::Reinit() {
  MDF::Reinit();
  StopAllNow();
  ClearAll();
}

void SNL::Destroy(u32 free, u32 keep) {
  if (keep != 0) return;
  // A zero result means the modifier is not to be freed yet, and it is left fully working: no
  // sound is stopped and the graph is kept.
  if (LOA_b_DeleteAddress(this) == 0) return;
  StopAllNow();
  // Sounds released without fade still call back when they end: not into a
  // freed modifier.
  if (SLib* lib = SnlLib()) {
    // StopAllNow has already emptied the fields, so the library's own lists are the only way left
    // to reach instances that are still ending. Callback and data must both match, which spares
    // the instances of other linkers.
    SLib::InstanceList_API* lists[3] = {&lib->mo_Sounds, &lib->mo_SceneMixes, &lib->mo_Microphones};
    for (SLib::InstanceList_API* list : lists)
      for (u32 i = 0; i < list->u32_GetCount(); ++i)
        if (SLib_instance* instance = list->po_Get(i);
            instance != nullptr && instance->mpfn_EndCallback == &SNL_InstanceReleased &&
            instance->mp_CallbackData == this) {
          instance->mpfn_EndCallback = nullptr;
          instance->mp_CallbackData = nullptr;
        }
  }
  // Gives up this modifier's reference to the graph. The graph itself goes only when no duplicate
  // holds it any more.
  SNL_DestroyGraph(mpt_Graph);
  mpt_Graph = nullptr;
  MDF::Destroy(1, 0);
  if (free != 0) delete this;
}

MDF* SNL::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  SNL* copy = static_cast<SNL*>(po_GetNewInstance(owner, reuse));
  if (copy == nullptr) return nullptr;
  Duplicate(owner, copy, mode);
  copy->mu32_GraphKey = mu32_GraphKey;
  if (mpt_Graph != nullptr) {
    // The copy shares the graph instead of cloning it. The added reference balances the
    // SNL_DestroyGraph call that each holder makes in Destroy.
    copy->mpt_Graph = mpt_Graph;
    LOA_AddRefToAddress(mpt_Graph, 1);
  }
  return copy;
}

u32 SNL::Load(OBJ* owner, u32 key, void** slot) {
  // The owner's address travels as the 32-bit parameter of the reference and is turned back into a
  // pointer in p_Callback_LoadSNL. The return value of 1 says only that the request was made.
  LOA_MakeFileRef(key, slot, &SNL::p_Callback_LoadSNL, sys::ToU32(owner), 0);
  return 1;
}

void SNL::AfterLoading() {
  // Modifiers that share a graph may each call this: the graph merges once and ignores later
  // calls. Merging puts the base nodes in front, so with 3 base nodes own node 0 becomes node 3;
  // node indices must not be kept from before it.
  if (mpt_Graph != nullptr) mpt_Graph->AfterLoading();
}

void* SNL::p_Callback_LoadSNL(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFFu));
  if (cursor == nullptr) return nullptr;
  const char* end = cursor + size;
  std::unique_ptr<SNL> snl(new SNL);
  snl->mpo_Owner = sys::FromU32<OBJ>(ref->u32_Param);
  char* body = snl->pu32_BeginLoad(cursor, ref->h_Key);
  const char* fault = nullptr;
  // With a zero version word there are two words to read, the unused version and the graph key,
  // hence 8 bytes; otherwise the key alone, 4 bytes.
  const u64 need = snl->mu16_Version == 0 ? 8 : 4;
  if (body == nullptr)
    fault = "its header is refused";
  else if (body > end || static_cast<u64>(end - body) < need)
    fault = "the record is cut short";
  if (fault != nullptr) {
    CFG_Report("[SND]ERR0041: Sound linker with key $k%x is refused: %s\n", ref->h_Key, fault);
    return nullptr;
  }
  if (snl->mu16_Version == 0) (void)LOA_u32_Read(&body, LOA_kModeAlways);
  snl->mu32_GraphKey = LOA_u32_Read(&body, LOA_kModeAlways);
  // The loader is given the address of the field inside the new object, which stays the same when
  // release hands the object over. With key 0 there is no graph, and both Start and Apply return
  // at once.
  if (snl->mu32_GraphKey != 0) LOA_MakeFileRef(snl->mu32_GraphKey, &snl->mpt_Graph, &SNL_p_Callback_LoadGraph, 0, 0);
  snl->EndLoad(ref->h_Key);
  return snl.release();
}

// ---- Synchronisation.

f32 SNL::f32_SyncOffset(const SNL_tt_Transition* t) {
  // The result is the transition clock in seconds, where 0 is the sync point and negative values
  // are time still to wait. Without a playing main or a sample rate there is nothing to wait for,
  // so the transition begins at once.
  if (mpo_CurrentMain == nullptr) return 0.0f;
  SLib_wave_data* data = mpo_CurrentMain->pt_GetSampleData();
  if (data == nullptr || data->mu32_SamplesPerSecond == 0) return 0.0f;
  const f64 rate = data->mu32_SamplesPerSecond;
  const u32 p = mpo_CurrentMain->u32_GetPosition(0);
  const u32 length = data->mu32_SampleCount;
  // Besides returning the offset, this keeps what ApplyTransition needs to recompute the wait each
  // frame: the target, the sample data it belongs to, and the position now, against which a loop
  // wrap is detected.
  auto take = [&](u32 target, f64 offset, u32 wrapped) {
    mb_SyncWrapped = wrapped;
    mu32_SyncTarget = target;
    mu32_SyncStart = p;
    mp_SyncData = data;
    return static_cast<f32>(offset);
  };
  // Mode 2 waits for the end of the sample. With 96000 samples at 48000 per second and position
  // 72000, the offset is -0.5.
  if (t->u16_SyncMode == 2) return take(length, -(static_cast<f64>(length) - p) / rate, 0);
  if (t->u16_SyncMode != 1) return 0.0f;
  // The incoming sound or the transition sound may have to begin before the sync point. A marker
  // counts only if that much time is left: with a lead of -0.5, a marker 0.3 s ahead (-0.3) is
  // rejected and one 0.6 s ahead (-0.6) is taken.
  const f64 lead = std::min(t->f32_FadeInStart, t->f32_SoundStart);
  // Markers in position order.
  std::vector<u16> order(data->mau16_MarkerOrder);
  // The stored order is used only if it covers every marker. Otherwise one is built by position,
  // with markers at equal positions kept in their stored sequence.
  if (order.size() != data->mat_Markers.size()) {
    order.resize(data->mat_Markers.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<u16>(i);
    std::stable_sort(order.begin(), order.end(), [&](u16 a, u16 b) {
      return data->mat_Markers[a].u32_Position < data->mat_Markers[b].u32_Position;
    });
  }
  i32 lastRejected = -1;
  for (size_t k = 0; k < order.size(); ++k) {
    const SLib_marker& marker = data->mat_Markers[order[k]];
    if (marker.u32_Position <= p) continue;
    const f64 offset = -(static_cast<f64>(marker.u32_Position) - p) / rate;
    if (b_SnlMarkerPasses(marker, t) && offset <= lead) return take(marker.u32_Position, offset, 0);
    lastRejected = static_cast<i32>(k);
  }
  // Only a looping sound comes round to its markers again, so only then are they tried for the
  // next pass.
  if (mpo_CurrentMain->mu32_Loop != 0 && !order.empty()) {
    const size_t last = lastRejected >= 0 ? static_cast<size_t>(lastRejected) : 0;
    for (size_t k = 0; k <= last; ++k) {
      const SLib_marker& marker = data->mat_Markers[order[k]];
      // The wait is the rest of this loop plus the marker's place in the next. With length 96000,
      // position 72000, marker 12000 and rate 48000 it is 36000 samples, an offset of -0.75.
      const f64 offset = -(static_cast<f64>(length) - p + marker.u32_Position) / rate;
      if (b_SnlMarkerPasses(marker, t) && offset <= lead) return take(marker.u32_Position, offset, 1);
    }
  }
  // No marker fits, so the transition does not wait.
  return 0.0f;
}

// Needs a current main; both callers test for it. The levels are added to the frame values, so
// they have to be given again every frame. Without a fade-out curve the level is 0, and the sound
// keeps its volume until ApplyTransition cuts it.
void SNL::ApplyOutgoingLevels(const SNL_tt_Transition* t) {
  u32 past = 0;
  mi32_CurrentLevel = SNL_i32_CurveLevel(mf32_Clock - t->f32_FadeOutStart, t->f32_FadeOutLength, t->pt_FadeOut, &past);
  mpo_CurrentMain->mi32_FrameVolume += mi32_CurrentLevel;
  const i32 send = SNL_i32_CurveLevel(mf32_Clock - t->f32_SendStart, t->f32_SendLength, t->pt_Send, &past);
  for (i32& word : mpo_CurrentMain->mai32_FrameSends) word += send;
}

// ---- Start and stop.

SLib_instance* SNL::Start(u32 id) {
  // The argument is a node's stored id, not its index. An unknown id returns null and leaves
  // whatever is playing as it is.
  if (mpt_Graph == nullptr) return nullptr;
  const i32 node = mpt_Graph->i32_NodeOfId(id);
  if (node < 0) return nullptr;
  const SNL_tt_Node* target = mpt_Graph->apt_Nodes[node].get();
  switch (mu32_State) {
    case SNL_kStateIdle:
    case SNL_kStateStopping: {
      // A silent node asked for while sounds are still stopping needs nothing new: the state goes
      // to idle and those sounds are left to end by themselves.
      if (target->po_Main == nullptr && mu32_State == SNL_kStateStopping) {
        mu32_State = SNL_kStateIdle;
        return nullptr;
      }
      SnlKill(mpo_CurrentMain);
      SnlKill(mpo_NextMain);
      SnlQuiet(mpo_CurrentSecondary);
      SnlQuiet(mpo_NextSecondary);
      SLib_instance* main = nullptr;
      if (target->po_Main != nullptr) {
        main = po_Create(target->po_Main);
        if (main == nullptr) return nullptr;
        mpo_CurrentMain = main;
        if (target->po_Secondary != nullptr) mpo_CurrentSecondary = po_Create(target->po_Secondary);
        main->SetMarkerTracking(this, 1);
        mf32_Clock = 0.0f;
      }
      // A silent node becomes current too, with no main sound. The null returned then looks like a
      // failure; only the status, which is now 1, tells them apart.
      mi32_Current = node;
      mi32_Next = -1;
      mu32_State = SNL_kStatePlaying;
      return main;
    }
    case SNL_kStatePlaying:
    case SNL_kStateReturning: {
      // Equal nodes have no transition, so starting the node that is already playing changes
      // nothing and returns null.
      const SNL_tt_Transition* t = SNL_pt_FindTransition(mpt_Graph, mi32_Current, node);
      if (t == nullptr) return nullptr;
      if (mpo_NextMain != nullptr) {
        SnlKill(mpo_NextMain);
        SnlQuiet(mpo_NextSecondary);
      }
      mf32_Clock = f32_SyncOffset(t);
      if (target->po_Main != nullptr) {
        SLib_instance* next = po_Create(target->po_Main);
        if (next == nullptr) return nullptr;
        mpo_NextMain = next;
        if (target->po_Secondary != nullptr) mpo_NextSecondary = po_Create(target->po_Secondary);
        next->SetMarkerTracking(this, 1);
        // The delay runs from now to the fade-in start on the transition clock. With a fade-in
        // start of -0.2 and a clock of -1.5, the sound begins in 1.3 s.
        next->SetStartDelay(t->f32_FadeInStart - mf32_Clock);
        if (mpo_NextSecondary != nullptr) mpo_NextSecondary->SetStartDelay(t->f32_FadeInStart - mf32_Clock);
      }
      if (t->po_Sound != nullptr) {
        mpo_Transition = po_Create(t->po_Sound);
        if (mpo_Transition != nullptr) mpo_Transition->SetStartDelay(t->f32_SoundStart - mf32_Clock);
      }
      mi32_Next = node;
      // Levels are applied here already and not left to the next Apply, so that a sound that
      // begins at once has its fade level from the start.
      if (mpo_CurrentMain != nullptr) ApplyOutgoingLevels(t);
      if (mpo_NextMain != nullptr) {
        u32 past = 0;
        mi32_NextLevel = SNL_i32_CurveLevel(mf32_Clock - t->f32_FadeInStart, t->f32_FadeInLength, t->pt_FadeIn, &past);
        mpo_NextMain->mi32_FrameVolume += mi32_NextLevel;
      }
      mu32_State = mf32_Clock < 0.0f ? SNL_kStateWaiting : SNL_kStateCrossfading;
      return mpo_NextMain;
    }
    case SNL_kStateWaiting:
    case SNL_kStateCrossfading: {
      // There is room for one interrupted set only. When a transition is interrupted again, the
      // set still falling from the last time is cut to make way.
      SnlKill(mpo_PreviousMain);
      SnlQuiet(mpo_PreviousSecondary);
      SnlKill(mpo_PreviousTransition);
      if (node == mi32_Current) {
        // Going back: the incoming sounds fall away.
        mpo_PreviousMain = mpo_NextMain;
        mpo_PreviousSecondary = mpo_NextSecondary;
        mi32_PreviousBase = mi32_NextLevel;
        mi32_Previous = mi32_Next;
      } else {
        // The current fields must be copied before PromoteNext overwrites them. If the incoming
        // node itself was asked for again, promotion makes it current, and the nested Start below
        // then finds equal nodes and returns null.
        mpo_PreviousMain = mpo_CurrentMain;
        mpo_PreviousSecondary = mpo_CurrentSecondary;
        mi32_PreviousBase = mi32_CurrentLevel;
        mi32_Previous = mi32_Current;
        PromoteNext();
      }
      // The sounds have moved to other fields by now, so this only empties the next slot and stops
      // nothing.
      ClearNext();
      mi32_PreviousLevel = mi32_PreviousBase;
      mi32_PreviousTransitionLevel = 0;
      mf32_ReleaseClock = 0.0f;
      mpo_PreviousTransition = mpo_Transition;
      mpo_Transition = nullptr;
      // The release and return lengths come from the transition leading from the node that stays
      // to the one that falls away. If there is none, both rates are 0, and FadePrevious cuts the
      // falling sounds instead of fading them.
      const SNL_tt_Transition* back = SNL_pt_FindTransition(mpt_Graph, mi32_Current, mi32_Previous);
      mi32_ReleaseRate = back != nullptr && back->f32_ReleaseLength != 0.0f
                             ? i32_SnlRound((SNL_kSilence - static_cast<f64>(mi32_PreviousBase)) / back->f32_ReleaseLength)
                             : 0;
      mi32_ReturnBase = mi32_CurrentLevel;
      // Rate per second that brings the current level back to 0: from -600 over a return length of
      // 2 it is 300.
      mi32_ReturnRate = back != nullptr && back->f32_ReturnLength != 0.0f
                            ? i32_SnlRound(-(static_cast<f64>(mi32_CurrentLevel) / back->f32_ReturnLength))
                            : 0;
      mf32_ReturnClock = 0.0f;
      // The state must change before the nested Start, which then takes the playing branch; left
      // as it was, the call would come back here without end. If no transition follows, the state
      // stays as set and ApplyPlaying raises the current sound again.
      mu32_State = SNL_kStateReturning;
      return Start(id);
    }
    default:
      mu32_State = SNL_kStateIdle;
      return nullptr;
  }
}

void SNL::Stop() {
  mi32_Current = -1;
  mi32_Next = -1;
  if (mpt_Graph == nullptr || mu32_State == SNL_kStateIdle || mu32_State == SNL_kStateStopping) return;
  if (mpo_CurrentMain != nullptr && mpo_CurrentMain->u32_GetState() != 0) {
    // The mains keep their fields while they end. ApplyPlaying collects them and returns the
    // modifier to idle once both are gone.
    mpo_CurrentMain->Stop();
    SnlQuiet(mpo_CurrentSecondary);
  }
  if (mpo_NextMain != nullptr && mpo_NextMain->u32_GetState() != 0) {
    mpo_NextMain->Stop();
    SnlQuiet(mpo_NextSecondary);
  }
  SnlKill(mpo_Transition);
  SnlKill(mpo_PreviousMain);
  SnlQuiet(mpo_PreviousSecondary);
  SnlKill(mpo_PreviousTransition);
  mi32_ReleaseRate = 0;
  mu32_State = SNL_kStateStopping;
}

// 0 is idle, 2 is a transition that waits or runs, and 1 covers everything else that may still
// sound, including stopping and returning.
i32 SNL::i32_GetStatus() const {
  switch (mu32_State) {
    case SNL_kStateIdle:
      return 0;
    case SNL_kStatePlaying:
    case SNL_kStateStopping:
    case SNL_kStateReturning:
      return 1;
    case SNL_kStateWaiting:
    case SNL_kStateCrossfading:
      return 2;
    default:
      return -1;
  }
}

void SNL::SetPosition(const MTH_tt_Vector3* position) {
  if (position == nullptr) return;
  // The position is kept as a copy, so Apply can pass it on to sounds created later. Secondaries
  // do not receive it.
  mt_Position = *position;
  for (SLib_instance* instance : {mpo_NextMain, mpo_CurrentMain, mpo_Transition, mpo_PreviousMain, mpo_PreviousTransition})
    if (instance != nullptr) instance->SetPosition(&mt_Position);
}

void SNL::PromoteNext() {
  // Whatever the current fields held is overwritten, not stopped; callers must have killed it or
  // moved it to the previous fields first.
  mpo_CurrentMain = mpo_NextMain;
  mpo_CurrentSecondary = mpo_NextSecondary;
  mi32_CurrentLevel = mi32_NextLevel;
  mi32_Current = mi32_Next;
}

void SNL::ClearNext() {
  mpo_NextMain = nullptr;
  mpo_NextSecondary = nullptr;
  mi32_NextLevel = 0;
  mi32_Next = -1;
}

// ---- Each frame.

void SNL::FadePrevious(f32 step) {
  // One clock serves both the falling main and the falling transition sound. Start sets it to 0 at
  // each interruption.
  if (mpo_PreviousMain != nullptr || mpo_PreviousTransition != nullptr) mf32_ReleaseClock += step;
  if (mpo_PreviousMain != nullptr) {
    if (mi32_PreviousLevel > SNL_kSilence && mi32_ReleaseRate != 0) {
      // Computed from the base and the total time, not added up frame by frame, so rounding errors
      // do not gather.
      mi32_PreviousLevel = i32_SnlRound(static_cast<f64>(mf32_ReleaseClock) * mi32_ReleaseRate) + mi32_PreviousBase;
      mpo_PreviousMain->mi32_FrameVolume += mi32_PreviousLevel;
    } else {
      SnlKill(mpo_PreviousMain);
      SnlQuiet(mpo_PreviousSecondary);
    }
  }
  if (mpo_PreviousTransition != nullptr) {
    if (!b_SnlEnded(mpo_PreviousTransition) && mi32_PreviousTransitionLevel > SNL_kSilence && mi32_ReleaseRate != 0) {
      // The transition sound falls from 0 at the main's rate. If the main began at -600, this
      // sound is still 600 above silence when the release length has passed.
      mi32_PreviousTransitionLevel = i32_SnlRound(static_cast<f64>(mf32_ReleaseClock) * mi32_ReleaseRate);
      mpo_PreviousTransition->mi32_FrameVolume += mi32_PreviousTransitionLevel;
    } else {
      SnlKill(mpo_PreviousTransition);
    }
  }
}

void SNL::ApplyTransition(f32 step) {
  const SNL_tt_Transition* t = SNL_pt_FindTransition(mpt_Graph, mi32_Current, mi32_Next);
  if (t == nullptr) {
    Reinit();
    return;
  }
  if (mu32_State == SNL_kStateCrossfading) {
    // The outgoing secondary has no fade of its own: it is released on the first crossfade frame
    // that finds the fade-out start reached.
    if (mf32_Clock - t->f32_FadeOutStart >= 0.0f && mpo_CurrentSecondary != nullptr && !b_SnlEnded(mpo_CurrentSecondary))
      SnlQuiet(mpo_CurrentSecondary);
    mf32_Clock += step;
  } else if (mpo_CurrentMain != nullptr) {
    // While waiting, the clock is derived from the real play position and not from summed frame
    // times, so the crossfade stays tied to what is heard.
    SLib_wave_data* data = mpo_CurrentMain->pt_GetSampleData();
    const f64 rate = data != nullptr && data->mu32_SamplesPerSecond != 0 ? data->mu32_SamplesPerSecond : 1.0;
    const u32 length = data != nullptr ? data->mu32_SampleCount : 0;
    const u32 p = mpo_CurrentMain->u32_GetPosition(0);
    // Signed 64-bit, because the position may already have passed the target, which makes this
    // negative.
    const i64 remaining = static_cast<i64>(mu32_SyncTarget) - p;
    // A point in the next loop (also a marker after the start that was too
    // close to take in this loop) is reached once the position wraps.
    if (mb_SyncWrapped && p < mu32_SyncStart) mb_SyncWrapped = 0;
    if (mb_SyncWrapped) {
      mf32_Clock = static_cast<f32>(-(static_cast<f64>(length) - p + mu32_SyncTarget) / rate);
    } else if (data == mp_SyncData && remaining > i32_SnlRound(static_cast<f64>(step) * rate)) {
      mf32_Clock = static_cast<f32>(-static_cast<f64>(remaining) / rate);
    } else {
      // The crossfade begins when the target is at most one frame away, or when the main plays
      // other sample data than the target was taken from. At 48000 samples per second and a step
      // of 1/60 s, 801 samples left still waits and 800 does not.
      mu32_State = SNL_kStateCrossfading;
      mf32_Clock = 0.0f;
      step = 0.0f;
    }
    if (mu32_State == SNL_kStateWaiting) {
      // The delays are set anew each frame while waiting, so the new sounds follow any change in
      // the measured position.
      const f32 inDelay = t->f32_FadeInStart - mf32_Clock + step;
      if (mpo_NextMain != nullptr) mpo_NextMain->SetStartDelay(inDelay);
      if (mpo_NextSecondary != nullptr) mpo_NextSecondary->SetStartDelay(inDelay);
      if (mpo_Transition != nullptr) mpo_Transition->SetStartDelay(t->f32_SoundStart - mf32_Clock + step);
    }
  }
  if (mpo_CurrentMain != nullptr) {
    ApplyOutgoingLevels(t);
    const f32 out = mf32_Clock - t->f32_FadeOutStart;
    // With a curve, the sound ends once the curve has run out: a fade-out start of 0.5 and a
    // length of 2 end it at clock 2.5. Without one it is cut at the fade-out start.
    const u32 over = t->pt_FadeOut != nullptr ? out >= f32_SnlCurveEnd(t->pt_FadeOut, t->f32_FadeOutLength)
                                              : mf32_Clock >= t->f32_FadeOutStart;
    if (over) {
      mpo_CurrentMain->mi32_VolumeOffset = SNL_kSilence;
      SnlKill(mpo_CurrentMain);
    }
  }
  if (mpo_NextMain != nullptr) {
    u32 past = 0;
    mi32_NextLevel = SNL_i32_CurveLevel(mf32_Clock - t->f32_FadeInStart, t->f32_FadeInLength, t->pt_FadeIn, &past);
    mpo_NextMain->mi32_FrameVolume += mi32_NextLevel;
  }
  // Handover needs both sides finished: the outgoing main gone and the fade-in past its end. A
  // long fade-out therefore keeps the transition going after the new sound is at full level.
  if (mpo_CurrentMain == nullptr) {
    const f32 in = mf32_Clock - t->f32_FadeInStart;
    const u32 over =
        t->pt_FadeIn != nullptr ? f32_SnlCurveEnd(t->pt_FadeIn, t->f32_FadeInLength) < in : t->f32_FadeInStart < mf32_Clock;
    if (over) {
      // The old secondary must be released before PromoteNext overwrites its field, and ClearNext
      // must come last or the promoted sounds would be lost.
      SnlQuiet(mpo_CurrentSecondary);
      PromoteNext();
      ClearNext();
      mu32_State = SNL_kStatePlaying;
    }
  }
}

void SNL::ApplyPlaying(f32 step) {
  for (SLib_instance** field : {&mpo_CurrentMain, &mpo_CurrentSecondary, &mpo_NextMain, &mpo_NextSecondary})
    if (b_SnlEnded(*field)) SnlKill(*field);
  // A playing node may have no main, being silent or having run out, and it stays current. In the
  // stopping state the same emptiness means the stop is complete, and the modifier goes back to
  // idle.
  if (mu32_State != SNL_kStatePlaying && mpo_CurrentMain == nullptr && mpo_NextMain == nullptr) {
    Reinit();
    return;
  }
  if (mu32_State != SNL_kStateReturning || mpo_CurrentMain == nullptr) return;
  const SNL_tt_Transition* t = SNL_pt_FindTransition(mpt_Graph, mi32_Current, mi32_Previous);
  if (t == nullptr) {
    Reinit();
    return;
  }
  mf32_ReturnClock += step;
  // Once the return length has passed, no offset is added any more, which leaves the sound at its
  // own volume.
  if (t->f32_ReturnLength < mf32_ReturnClock) {
    mu32_State = SNL_kStatePlaying;
    return;
  }
  // Linear climb from the level at the interruption: base -600 at rate 300 gives -300 after one
  // second.
  mi32_CurrentLevel = i32_SnlRound(static_cast<f64>(mf32_ReturnClock) * mi32_ReturnRate) + mi32_ReturnBase;
  mpo_CurrentMain->mi32_FrameVolume += mi32_CurrentLevel;
}

void SNL::Apply() {
  if (mpt_Graph == nullptr) return;
  const f32 step = SnlLib() != nullptr ? SnlLib()->mf32_FrameTime : 0.0f;
  if (b_SnlEnded(mpo_Transition)) SnlKill(mpo_Transition);
  FadePrevious(step);
  if (mu32_State == SNL_kStateWaiting || mu32_State == SNL_kStateCrossfading) ApplyTransition(step);
  // The state is read again on purpose: a transition that has just finished in ApplyTransition
  // gets its playing step in the same frame.
  if (mu32_State == SNL_kStatePlaying || mu32_State == SNL_kStateStopping || mu32_State == SNL_kStateReturning)
    ApplyPlaying(step);
  for (SLib_instance* instance : {mpo_NextMain, mpo_CurrentMain, mpo_Transition, mpo_PreviousMain, mpo_PreviousTransition})
    if (instance != nullptr) instance->SetPosition(&mt_Position);
}

// ---- Script natives.

i32 SNL_Start_C(SNL* snl, i32 id) {
  // Scripts receive a handle, or 0 if no main was started. A silent node gives 0 as well, although
  // it did become current.
  SLib_instance* main = snl != nullptr ? snl->Start(static_cast<u32>(id)) : nullptr;
  return main != nullptr ? static_cast<i32>(SLib_h_AllocHandle(main)) : 0;
}
void SNL_Stop_C(SNL* snl) {
  if (snl != nullptr) snl->Stop();
}
// A missing modifier reports 0, the same as an idle one.
i32 SNL_StatusGet_C(SNL* snl) { return snl != nullptr ? snl->i32_GetStatus() : 0; }
void SNL_PosSet_C(SNL* snl, MTH_tt_Vector3* position) {
  if (snl != nullptr) snl->SetPosition(position);
}

namespace {
// clang-format off
const SCR_tt_NodeRow kLinkerRows[] = {
    SCR_NATIVE(1, 41, Mdf, SNL_Start_C,     I32,  I32),
    SCR_NATIVE(2, 41, Mdf, SNL_Stop_C,      None),
    SCR_NATIVE(3, 41, Mdf, SNL_StatusGet_C, I32),
    SCR_NATIVE(4, 41, Mdf, SNL_PosSet_C,    None, Vec),
};
// clang-format on
}  // namespace

void SNL::RegisterScript() { SCR_RegisterRows(kLinkerRows); }
