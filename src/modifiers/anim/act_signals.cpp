// The actions modifier's signals, copy-cats and list players.
//
// Signals: while a layer plays a list, the signals of its signal tracks that
// the played frames cross are collected by track id for the frame, and the
// tracks' script triggers and callbacks run as their frames are entered,
// passed or left. Copy-cats: a layer 0 that starts a list some other ACT
// already plays at nearly the same time and the same speed copies that
// master's pose instead of evaluating the list. List players: the player
// state of a list on a layer, with the skeleton's per-LOD track lists.

#include <algorithm>
#include <cmath>

#include "base/config/cfg_text.h"
#include "math/math_matrix44.h"
#include "math/math_quaternions.h"
#include "math/math_transforms.h"
#include "math/stored/math_curves.h"
#include "modifiers/anim/act_actions.h"
#include "modifiers/anim/skl_skeleton.h"
#include "world/obj_object.h"

// Turns the frames a layer has played into collected signals and script runs, lets layers share
// one evaluated pose, and builds the player states behind both. PlayAnimSignals fills mt_Signals
// and hands triggers and callbacks to RunSignalRecord, which publishes the call's range in the
// static fields below. A copy-cat slave holds a list pointer but no player state of its own.
// CopyCatStop therefore builds one with ACT_InitListPlayer and counts it in mu32_CurrentMasters,
// and the count drops when such a state is given up here.
i32 ACT::mi32_CBCallContext = 0;
i32 ACT::mi32_CBStartFrame = -1;
i32 ACT::mi32_CBEndFrame = -1;
f32 ACT::mf32_CBStartTime = 0.0f;
f32 ACT::mf32_CBEndTime = 0.0f;
f32 ACT::mf32_CBCurTime = 0.0f;
void (*ACT::mpfn_CallTrigger)(void*, u32) = nullptr;

namespace {

// Signal-record flags.
constexpr u16 kSignalOnce = 0x2;
// The done bits are written at run time into the same word that holds the record's options, so
// they must not overlap any option bit.
constexpr u16 kSignalDoneEnter = 0x4;  // the once or enter run happened
constexpr u16 kSignalDoneExit = 0x8;
constexpr u16 kSignalOnEnter = 0x100;
constexpr u16 kSignalOnExit = 0x200;
constexpr u16 kSignalDuring = 0x400;

// Call contexts.
constexpr i32 kContextEnter = 1;
constexpr i32 kContextDuring = 2;
constexpr i32 kContextExit = 4;
constexpr i32 kContextOnce = 23;

// Tolerance of the copy-cat time match without a curve.
constexpr f32 kCopyCatTolerance = 0.166f;

constexpr u32 kNone = 0xFFFFFFFFu;
// The OBJ control bit of an object whose modifiers apply.
constexpr u32 kObjEffectiveApply = 0x400;

}  // namespace

// ---- Signals.

void ACT::RunSignalRecord(u32 flags, u16* state, u16 start, u16 length, u16 from, u16 to, u8 fps, void* trigger,
                          u32 callbackWord, void* callbackData) {
  // Both ends are inclusive: start 10 and length 5 cover frames 10 to 14. Signed 32-bit values
  // keep start 0 with length 0 at a last frame of -1 instead of wrapping to 65535.
  const i32 first = start;
  const i32 last = static_cast<i32>(start) + static_cast<i32>(length) - 1;
  if (first > to || from > last) return;
  // A frame rate of 0 falls back to 60, which keeps the divisions below finite; frame 30 then
  // stands at 0.5 seconds.
  const f32 rate = fps != 0 ? static_cast<f32>(fps) : 60.0f;
  const auto run = [&](i32 context) {
    mi32_CBCallContext = context;
    mi32_CBStartFrame = first;
    mi32_CBEndFrame = last;
    mf32_CBStartTime = static_cast<f32>(first) / rate;
    mf32_CBEndTime = static_cast<f32>(last) / rate;
    if (trigger != nullptr) {
      if (mpfn_CallTrigger != nullptr) mpfn_CallTrigger(trigger, 1);
    } else if (OBJ* owner = po_GetOwnerObject()) {
      owner->CallCallback(callbackWord, callbackData);
    }
    // The published range holds only during the call, so a script must read it before it returns.
    mi32_CBCallContext = 0;
    mi32_CBStartFrame = -1;
    mi32_CBEndFrame = -1;
    mf32_CBStartTime = 0.0f;
    mf32_CBEndTime = 0.0f;
  };
  // A once record ignores the enter, exit and during options. Its bit is set before the run, so a
  // nested pass over the same record finds it already done.
  if ((flags & kSignalOnce) != 0) {
    if ((*state & kSignalDoneEnter) == 0) {
      *state |= kSignalDoneEnter;
      run(kContextOnce);
    }
    return;
  }
  // For a record over frames 10 to 14, a pass from 8 to 12 runs enter, a pass from 12 to 16 runs
  // exit, and a pass from 8 to 16 runs both in that order. Play that begins at frame 12 never
  // meets the enter condition. The during run comes last and has no done bit, so it repeats on
  // each overlapping pass.
  if ((flags & kSignalOnEnter) != 0 && from <= first && (*state & kSignalDoneEnter) == 0) {
    *state |= kSignalDoneEnter;
    run(kContextEnter);
  }
  if ((flags & kSignalOnExit) != 0 && last <= to && (*state & kSignalDoneExit) == 0) {
    *state |= kSignalDoneExit;
    run(kContextExit);
  }
  if ((flags & kSignalDuring) != 0) run(kContextDuring);
}

void ACT::PlayAnimSignals(EVE_tt_ListTracks* list, u16 from, u16 to) {
  if (list == nullptr || (list->u32_Flags & EVE_kListSignals) == 0 || list->pst_SignalTracks == nullptr) return;
  EVE_tt_ListSignalTracks* tracks = list->pst_SignalTracks;
  for (u32 k = 0; k < tracks->u32_Count; ++k) {
    EVE_tt_SignalTrack& track = tracks->pst_Tracks[k];
    for (u32 i = 0; i < track.u32_SignalCount; ++i) {
      const EVE_tt_Signal& s = track.pst_Signals[i];
      // A signal at frame 10 with length 5 is collected while to is at least 10 and from is at
      // most 13. With length 1, only a pass that starts before frame 10 takes it.
      if (s.u16_Frame <= to && static_cast<i32>(from) < static_cast<i32>(s.u16_Frame) + s.u16_Length - 1)
        mt_Signals[track.u32_Id].push_back(&s);
    }
    for (u32 i = 0; i < track.u32_TriggerCount; ++i) {
      EVE_tt_SignalTrigger& t = track.pst_Triggers[i];
      // The flags go in twice, by value to choose the runs and by address to keep the done bits.
      // Those bits live in the list's record, so all players of the list share them.
      RunSignalRecord(t.u16_Flags, &t.u16_Flags, t.u16_Start, t.u16_Length, from, to, list->u8_FramesPerSecond,
                      t.au8_Trigger, 0, nullptr);
    }
    for (u32 i = 0; i < track.u32_CallbackCount; ++i) {
      EVE_tt_SignalCallback& c = track.pst_Callbacks[i];
      RunSignalRecord(c.u16_Flags, &c.u16_Flags, c.u16_Start, c.u16_Length, from, to, list->u8_FramesPerSecond,
                      nullptr, c.u32_Word, &c);
    }
  }
}

// PlayAnimSignals only appends, so without this call between frames old signals would pile up. The
// map holds pointers into the lists' own arrays and must not outlive them.
void ACT::ClearSignals() { mt_Signals.clear(); }

// The returned vector lasts until the next ClearSignals; null means that nothing was collected for
// this track id.
const std::vector<const EVE_tt_Signal*>* ACT::pt_GetSignals(u32 track) const {
  const auto it = mt_Signals.find(track);
  return it != mt_Signals.end() ? &it->second : nullptr;
}

// When several layers play lists with the same track id, the lowest layer wins.
EVE_tt_SignalTrack* ACT::po_GetTrackByID(u32 id) {
  for (u32 layer = 0; layer < ACT_kMorphLayer; ++layer)
    if (EVE_tt_ListTracks* list = mapst_Layers[layer]->pst_List)
      if (EVE_tt_SignalTrack* track = EVE::pt_FindSignalTrack(list, id)) return track;
  return nullptr;
}

// Clearing the done bits lets once, enter and exit records run again, for every player of the same
// list.
void ACT::CleanSpecialTracks() {
  constexpr u16 kDone = kSignalDoneEnter | kSignalDoneExit;
  for (u32 layer = 0; layer < ACT_kMorphLayer; ++layer) {
    EVE_tt_ListTracks* list = mapst_Layers[layer]->pst_List;
    if (list == nullptr || (list->u32_Flags & EVE_kListSignals) == 0 || list->pst_SignalTracks == nullptr) continue;
    for (u32 k = 0; k < list->pst_SignalTracks->u32_Count; ++k) {
      EVE_tt_SignalTrack& track = list->pst_SignalTracks->pst_Tracks[k];
      for (u32 i = 0; i < track.u32_TriggerCount; ++i) track.pst_Triggers[i].u16_Flags &= static_cast<u16>(~kDone);
      for (u32 i = 0; i < track.u32_CallbackCount; ++i) track.pst_Callbacks[i].u16_Flags &= static_cast<u16>(~kDone);
    }
  }
}

// Users of kind 0 are ACT objects. Each one loses its layer, kept-list and kit-item pointers to
// the list, so this must run while the list and its user table are still intact.
void ACT::DeleteRefToDestroyedAnimation(EVE_tt_ListTracks* list) {
  if (list == nullptr) return;
  // The list's users stay in its table: the list frees the table itself.
  for (u32 u = 0; u < list->u32_UserCount; ++u) {
    if (list->pst_Users[u].u16_Kind != 0) continue;
    auto* act = static_cast<ACT*>(list->pst_Users[u].p_User);
    for (u32 i = 0; i < ACT_kLayers; ++i) {
      ACT_tt_Layer* l = act->mapst_Layers[i];
      if (l->pst_List == list) {
        // A slave has no player state to destroy and is not in the count, so only its pointer is
        // cleared. The test against 0 keeps the unsigned count from wrapping.
        if ((l->u32_CopyCatFlags & ACT_kCopyCatSlave) == 0) {
          EVE::DestroyParamsTrl(&l->st_Params, list, 0);
          if (mu32_CurrentMasters > 0) --mu32_CurrentMasters;
        }
        l->pst_List = nullptr;
      }
      if (l->pst_KeptList == list) l->pst_KeptList = nullptr;
    }
    if (act->mpst_Kit == nullptr) continue;
    for (ACT_tt_Action* action : act->mpst_Kit->apst_Actions)
      if (action != nullptr)
        for (ACT_tt_Item& item : action->ast_Items)
          if (item.pst_List == list) item.pst_List = nullptr;
  }
}

void ACT::GetEventTranslation(MTH_tt_Vector3* out, EVE_tt_Track* track, u16 event) {
  *out = {0.0f, 0.0f, 0.0f};
  if (track == nullptr || event >= track->u16_EventCount) return;
  // The second reset discards anything a failed read may have left in the output.
  if (EVE::GetPosTrl_tra(track, event, out) == 0) *out = {0.0f, 0.0f, 0.0f};
}

void ACT::GetEventRotation(MTH_tt_Matrix44* out, EVE_tt_Track* track, u16 event) {
  MTH_Matrix44SetIdentity(out);
  if (track == nullptr || event >= track->u16_EventCount) return;
  MTH_tt_Quaternion q;
  if (EVE::RotationEvent_GetOrientation(track, event, &q) != 0) MTH_QuaternionToMatrix44(out, &q);
}

// ---- Copy-cats.

void ACT::CopyCatAdd(ACT* slave, u32 layer, u32 kind) {
  // This runs on the master, while layer is the slave's. The master's own layer comes from the
  // slave's st_Master entry, which must be filled in before CopyCatStart.
  if (slave == nullptr || layer >= ACT_kMorphLayer) return;
  const u32 mine = slave->mapst_Layers[layer]->st_Master.u16_Layer;
  if (mine >= ACT_kMorphLayer) return;
  mapst_Layers[mine]->ast_Slaves.push_back({static_cast<u16>(kind), static_cast<u16>(layer), slave});
}

void ACT::CopyCatRemove(ACT* slave, u32 layer) {
  for (u32 i = 0; i < ACT_kMorphLayer; ++i) {
    auto& slaves = mapst_Layers[i]->ast_Slaves;
    slaves.erase(std::remove_if(slaves.begin(), slaves.end(),
                                [&](const ACT_tt_CopyCatUser& s) { return s.po_Act == slave && s.u16_Layer == layer; }),
                 slaves.end());
  }
}

void ACT::CopyCatStart(u32 layer) {
  ACT_tt_Layer* l = mapst_Layers[layer];
  // Only the role changes here. A layer that was playing for itself must first have its player
  // state destroyed and its place in the count given back.
  l->u32_CopyCatFlags |= ACT_kCopyCatSlave;
  if (l->st_Master.po_Act != nullptr) l->st_Master.po_Act->CopyCatAdd(this, layer, 0);
}

void ACT::CopyCatStop(u32 layer) {
  ACT_tt_Layer* l = mapst_Layers[layer];
  if ((l->u32_CopyCatFlags & ACT_kCopyCatSlave) == 0) return;
  ACT* master = l->st_Master.po_Act;
  f32 time = 0.0f;
  // The master's time is read before anything is rebuilt; with no master or no list there, the
  // slave starts at 0.
  if (master != nullptr && l->st_Master.u16_Layer < ACT_kMorphLayer) {
    ACT_tt_Layer* ml = master->mapst_Layers[l->st_Master.u16_Layer];
    if (ml->pst_List != nullptr) time = EVE::f32_GetCurTimeTrackTrl(ml->pst_List, &ml->st_Params, 0);
  }
  // The slave now plays the list itself, from where its master stands.
  EVE_tt_ListTracks* list = l->pst_List;
  // The pointer is cleared first because ACT_InitListPlayer destroys the state of a non-null
  // player, and a slave has none. The call puts the list back.
  l->pst_List = nullptr;
  ACT_InitListPlayer(po_GetOwnerObject(), list, &l->pst_List, &l->st_Params, mpo_Skeleton);
  if (l->pst_List != nullptr) {
    EVE::SetCurTimeTrl(l->pst_List, &l->st_Params, time, 0, 0, 0, 1, 1);
    ++mu32_CurrentMasters;
  }
  if (master != nullptr) master->CopyCatRemove(this, layer);
  l->st_Master = ACT_tt_CopyCatUser{};
  l->u32_CopyCatFlags &= ~ACT_kCopyCatSlave;
}

// Call this while the layer still holds its list and player state, since each slave reads its
// starting time from them.
void ACT::CopyCatStopUsingMeAsMaster(u32 layer) {
  ACT_tt_Layer* l = mapst_Layers[layer];
  // The entries are moved out first because CopyCatStop calls back into CopyCatRemove, which edits
  // this very vector during the loop.
  const std::vector<ACT_tt_CopyCatUser> slaves = std::move(l->ast_Slaves);
  l->ast_Slaves.clear();
  ACT* heir = nullptr;
  u32 heirLayer = 0;
  for (const ACT_tt_CopyCatUser& s : slaves) {
    if (s.po_Act == nullptr || s.u16_Layer >= ACT_kMorphLayer) continue;
    ACT_tt_Layer* sl = s.po_Act->mapst_Layers[s.u16_Layer];
    // Each slave plays for itself (its master entry still names this layer
    // for the time it takes over).
    s.po_Act->CopyCatStop(s.u16_Layer);
    // The first that may be a master serves the following ones.
    if (heir == nullptr) {
      if ((sl->u32_CopyCatFlags & ACT_kCopyCatMayMaster) != 0) {
        heir = s.po_Act;
        heirLayer = s.u16_Layer;
      }
      continue;
    }
    // With slaves A, B and C, where A may be a master and the others may be slaves, A keeps its
    // new state while B and C give theirs up and follow A. The count ends one higher than before
    // the loop. A slave without the permission goes on playing for itself.
    if ((sl->u32_CopyCatFlags & ACT_kCopyCatMaySlave) == 0) continue;
    EVE::DestroyParamsTrl(&sl->st_Params, sl->pst_List, 0);
    if (mu32_CurrentMasters > 0) --mu32_CurrentMasters;
    sl->st_Master = {0, static_cast<u16>(heirLayer), heir};
    s.po_Act->CopyCatStart(s.u16_Layer);
  }
}

// Returns an index into the list's user table, not a layer, so it holds only until that table
// changes; 0xFFFFFFFF means no master was found.
u32 ACT::CopyCatFindBetterMaster(u32 layer, f32 t, EVE_tt_ListTracks* list) {
  if (list == nullptr || layer >= ACT_kMorphLayer) return kNone;
  ACT_tt_Layer* l = mapst_Layers[layer];
  SKL* skl = mpo_Skeleton;
  const f32 ratio = skl != nullptr ? static_cast<f32>(skl->mu8_VisibilityRatio) : 0.0f;
  // Without a curve, a layer wanting time 1.0 accepts a master at 1.1, a gap of 0.1, but not one
  // at 1.2.
  const f32 tolerance = l->pst_Tolerance != nullptr ? MTH_f32_CurveGetValue(l->pst_Tolerance, ratio) : kCopyCatTolerance;
  // With more masters than wanted and a skeleton whose visibility ratio is below the threshold,
  // any time gap is accepted; the remaining conditions still apply.
  const bool crowded = mu32_CurrentMasters > mu32_MaxWantedMasters && skl != nullptr &&
                       skl->mu8_VisibilityRatio < skl->mau8_LODThresholds[1];
  for (u32 u = 0; u < list->u32_UserCount; ++u) {
    const EVE_tt_TrlUser& user = list->pst_Users[u];
    if (user.u16_Kind != 0 || user.p_User == this || user.u16_Value >= ACT_kMorphLayer) continue;
    auto* act = static_cast<ACT*>(user.p_User);
    ACT_tt_Layer* ml = act->mapst_Layers[user.u16_Value];
    if ((ml->u32_CopyCatFlags & ACT_kCopyCatSlave) != 0 || (ml->u32_CopyCatFlags & ACT_kCopyCatMayMaster) == 0)
      continue;
    if ((act->mu32_Control & MDF_kControlApply) == 0 || ml->pst_List != list) continue;
    OBJ* owner = act->po_GetOwnerObject();
    if (owner != nullptr && (owner->mu32_Control & kObjEffectiveApply) == 0) continue;
    // Only exactly the same speed keeps the copy in step.
    if (ml->st_Eval.f32_Speed != l->st_Eval.f32_Speed) continue;
    const f32 time = EVE::f32_GetCurTimeTrackTrl(list, &ml->st_Params, 0);
    // The first user that fits is taken, even if a later one is closer in time.
    if (std::fabs(time - t) < tolerance || crowded) return u;
  }
  return kNone;
}

// ---- List players.

namespace {

// Appends a track index to one LOD level's list; a full list hands it to
// level 0's, and when that one is full too the track is left out.
void AddLODTrack(SKL* skl, u32 level, u16 track, bool* reported) {
  SKL_tt_LODTrackList* list = skl->mapst_LODTracks[level].get();
  // One entry stays for the 0xFFFF that closes the list.
  if (list->u32_Count + 1 < SKL_kLODTrackEntries) {
    list->au16_Tracks[list->u32_Count++] = track;
    return;
  }
  // The caller keeps the flag for the whole list, so an overfull list is reported once and not
  // once per track.
  if (!*reported) {
    CFG_Report("[ACT]WRN0001: a list puts more than %u tracks into level %u of a skeleton\n",
               SKL_kLODTrackEntries - 1, level);
    *reported = true;
  }
  SKL_tt_LODTrackList* first = skl->mapst_LODTracks[0].get();
  if (level != 0 && first->u32_Count + 1 < SKL_kLODTrackEntries) first->au16_Tracks[first->u32_Count++] = track;
}

}  // namespace

// Binding the list that the player already holds is allowed: its old state is destroyed and a
// fresh one built. A null list just leaves the player empty.
void ACT_InitListPlayer(OBJ* owner, EVE_tt_ListTracks* list, EVE_tt_ListTracks** player, EVE_tt_ListParams* params,
                        SKL* skl) {
  if (*player != nullptr) EVE::DestroyParamsTrl(params, *player, 0);
  *player = list;
  if (list == nullptr) return;
  EVE::InitParamsTrl(params, list, 1, nullptr);
  EVE::ReinitParamsTrl(owner, params, list, 1);
  if (skl != nullptr && SKL::mb_ActivateLOD != 0 && (list->u32_Flags & EVE_kListNoMagic) == 0) {
    for (auto& level : skl->mapst_LODTracks) {
      if (level == nullptr) level = std::make_unique<SKL_tt_LODTrackList>();
      // The skeleton has a single set of per-level lists, so each bind that gets this far replaces
      // the tracks of the previous one.
      level->u32_Count = 0;
      level->u32_State &= ~SKL_kLODSkipped;
    }
    bool reported = false;
    // Index 0xFFFF is the end mark of the per-level lists, so it can't serve as a track number.
    for (u32 t = 0; t < list->u32_TrackCount && t < 0xFFFF; ++t) {
      const EVE_tt_Track& track = list->pst_Tracks[t];
      // Tracks that are not translation, rotation or scale stay at level 0 and need no bone.
      u32 level = 0;
      if (track.u8_Kind == EVE_kKindTranslation || track.u8_Kind == EVE_kKindRotation ||
          track.u8_Kind == EVE_kKindScale) {
        // The target comes from the player state, so this pass must follow the two initialising
        // calls above.
        OBJ* target = t < params->u32_Count ? params->pst_Params[t].po_Target : nullptr;
        const u32 rank = target != nullptr ? skl->u32_FindObjInstance(target) : 0xFFFFFFFFu;
        // Tracks of objects that are not bones of this skeleton are left out.
        const u32 model = rank < skl->mast_Bones.size() ? skl->mast_Bones[rank].u32_ModelRank : 0xFFFFFFFFu;
        if (skl->mpst_Model == nullptr || model >= skl->mpst_Model->ast_Bones.size()) continue;
        level = skl->mpst_Model->ast_Bones[model].u16_LOD;
        if (level >= SKL_kLODLevels) level = 0;
      }
      AddLODTrack(skl, level, static_cast<u16>(t), &reported);
    }
    // The entry that AddLODTrack keeps free guarantees room for the end mark, even in a full
    // level.
    for (auto& level : skl->mapst_LODTracks) level->au16_Tracks[level->u32_Count] = 0xFFFF;
  }
  list->f32_TotalTime = EVE::f32_GetTotalTimeTrackTrl(list, 0);
}

// The player state goes first because its release still needs the list. Emptied slots make a
// second call harmless.
void ACT_ReleaseListPlayers(u32 n, EVE_tt_ListTracks** lists, EVE_tt_ListParams* params, u32 destroy) {
  for (u32 i = 0; i < n; ++i) {
    if (lists[i] == nullptr) continue;
    EVE::DestroyParamsTrl(&params[i], lists[i], 0);
    if (destroy != 0) EVE::DestroyTrl(lists[i]);
    lists[i] = nullptr;
  }
}
