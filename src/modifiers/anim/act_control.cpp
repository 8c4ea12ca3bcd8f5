// The actions modifier's action control: starting actions, transitions,
// pending requests, item chaining, time control and levels of detail.

#include <algorithm>

#include "base/timer/tim_frame_timer.h"
#include "modifiers/anim/act_actions.h"
#include "modifiers/anim/skl_skeleton.h"

namespace {

constexpr f32 kSixtieth = 1.0f / 60.0f;

}  // namespace

void ACT::SetCurrentActionPointer(u32 layer) {
  if (layer >= ACT_kLayers) return;
  ACT_tt_Eval& e = mapst_Layers[layer]->st_Eval;
  e.pst_Action = mpst_Kit != nullptr && e.u16_Action < ACT_kKitSlots ? mpst_Kit->apst_Actions[e.u16_Action] : nullptr;
  e.pst_Item = e.pst_Action != nullptr && e.u8_Item < e.pst_Action->u8_ItemCount ? &e.pst_Action->ast_Items[e.u8_Item]
                                                                                   : nullptr;
}

void ACT::ReleaseLayerList(u32 layer) {
  ACT_tt_Layer* l = mapst_Layers[layer];
  if (!l->ast_Slaves.empty()) CopyCatStopUsingMeAsMaster(layer);
  if ((l->u32_CopyCatFlags & ACT_kCopyCatSlave) != 0) {
    // A slave leaves its master; it holds no player state of its own.
    if (l->st_Master.po_Act != nullptr) l->st_Master.po_Act->CopyCatRemove(this, layer);
    l->st_Master = ACT_tt_CopyCatUser{};
    l->u32_CopyCatFlags &= ~ACT_kCopyCatSlave;
    EVE::TrlRemoveUser(l->pst_List, this);
    l->pst_List = nullptr;
    return;
  }
  if (l->pst_List == nullptr) return;
  EVE::AnimSoundEvent_StopSoundWithAnim(l->pst_List, &l->st_Params);
  EVE::TrlRemoveUser(l->pst_List, this);
  EVE::DestroyParamsTrl(&l->st_Params, l->pst_List, 0);
  l->pst_List = nullptr;
  if (mu32_CurrentMasters > 0) --mu32_CurrentMasters;
}

void ACT::SetAnimation(u32 layer, EVE_tt_ListTracks* list) {
  if (layer >= ACT_kLayers) return;
  ACT_tt_Layer* l = mapst_Layers[layer];
  EVE_tt_ListTracks* previous = l->pst_List;
  ReleaseLayerList(layer);
  l->pst_KeptList = previous;
  if (list == nullptr) return;
  // Only layer 0 copies a master's pose: the mix and morph layers play for
  // themselves.
  u32 master = 0xFFFFFFFFu;
  if (mb_CopyCatTest != 0 && layer == 0 && (l->u32_CopyCatFlags & ACT_kCopyCatMaySlave) != 0 &&
      list->u32_UserCount != 0)
    master = CopyCatFindBetterMaster(layer, 0.0f, list);
  if (master != 0xFFFFFFFFu) {
    const EVE_tt_TrlUser& user = list->pst_Users[master];
    l->pst_List = list;
    l->st_Master = {user.u16_Kind, user.u16_Value, static_cast<ACT*>(user.p_User)};
    CopyCatStart(layer);
  } else {
    ACT_InitListPlayer(po_GetOwnerObject(), list, &l->pst_List, &l->st_Params, mpo_Skeleton);
    ++mu32_CurrentMasters;
  }
  if (list != previous) CleanSpecialTracks();
  EVE::TrlAddUser(list, this, static_cast<u16>(layer), 0);
}

void ACT::ResetAnimation(u32 layer) {
  if (layer >= ACT_kLayers) return;
  ACT_tt_Layer* l = mapst_Layers[layer];
  // A copy that is moved on its own plays for itself.
  CopyCatStop(layer);
  if (l->pst_List == nullptr) return;
  EVE::AnimSoundEvent_StopSoundWithAnim(l->pst_List, &l->st_Params);
  EVE::ReinitParamsTrl(po_GetOwnerObject(), &l->st_Params, l->pst_List, 1);
}

void ACT::SetCurTime(u32 layer, f32 t, u32 keep) {
  if (layer >= ACT_kLayers) return;
  ACT_tt_Layer* l = mapst_Layers[layer];
  // A copy that is moved on its own plays for itself.
  CopyCatStop(layer);
  if (l->pst_List == nullptr) return;
  const f32 total = EVE::f32_GetTotalTimeTrackTrl(l->pst_List, 0);
  t = std::clamp(t, 0.0f, std::max(total, 0.0f));
  for (u32 track = 0; track < l->pst_List->u32_TrackCount; ++track)
    EVE::SetCurTimeTrackTrl(l->pst_List, &l->st_Params, track, t, 1, 0);
  if (keep == 0) l->st_Eval.u32_State |= ACT_kStateTimeZero;
}

void ACT::SetCurTimeRatio(u32 layer, f32 r, u32 keep) {
  if (layer >= ACT_kLayers || mapst_Layers[layer]->pst_List == nullptr) return;
  SetCurTime(layer, std::clamp(r, 0.0f, 1.0f) * EVE::f32_GetTotalTimeTrackTrl(mapst_Layers[layer]->pst_List, 0), keep);
}

void ACT::SetCurFrame(u32 layer, u16 frame, u32 keep) {
  if (layer >= ACT_kLayers) return;
  ACT_tt_Layer* l = mapst_Layers[layer];
  // A copy that is moved on its own plays for itself.
  CopyCatStop(layer);
  if (l->pst_List == nullptr) return;
  EVE::SetCurTimeTrl(l->pst_List, &l->st_Params, 0.0f, 0, 0, static_cast<u32>(frame) + 1, 1, 1);
  if (keep == 0) l->st_Eval.u32_State |= ACT_kStateTimeZero;
}

void ACT::SetPlaySpeed(u32 layer, f32 speed) {
  if (layer < ACT_kLayers) mapst_Layers[layer]->st_Eval.f32_Speed = speed;
}

void ACT::SetBlendDelay(u32 layer, u8 n) {
  if (layer < ACT_kLayers) mapst_Layers[layer]->u8_Blend = n;
}

void ACT::SetBlendCurTime(u32 layer, f32 t) {
  if (layer >= ACT_kLayers) return;
  ACT_tt_Layer* l = mapst_Layers[layer];
  l->f32_BlendTime = t;
  if (l->f32_BlendTimeAtFrameStart > t) l->f32_BlendTimeAtFrameStart = t;
}

f32 ACT::f32_BlendDuration(u32 layer, u8 n) {
  if (n == 0) return 0.0f;
  return static_cast<f32>(layer == ACT_kMorphLayer ? n : n + 1) / 60.0f;
}

u32 ACT::b_IsFinished(u32 layer) const {
  return layer < ACT_kLayers && (mapst_Layers[layer]->st_Eval.u32_State & ACT_kStateFinished) != 0 ? 1u : 0u;
}

u32 ACT::b_IsTransition(u32 layer) const {
  return layer < ACT_kLayers && mapst_Layers[layer]->pst_Transition != nullptr ? 1u : 0u;
}

const ACT_tt_Transition* ACT::pt_FindTransitionToAct(u32 layer, u32 action, u32 flags) {
  if (layer >= ACT_kLayers || (flags & ACT_kSetNoTransition) != 0) return nullptr;
  ACT_tt_Layer* l = mapst_Layers[layer];
  ACT_tt_Eval& e = l->st_Eval;
  if (e.pst_Action == nullptr) return nullptr;
  if ((e.u32_State & ACT_kStateFinished) != 0 && e.pst_Action->u8_ItemCount != 0) {
    e.u8_Item = static_cast<u8>(e.pst_Action->u8_ItemCount - 1);
    SetCurrentActionPointer(layer);
  }
  if (const ACT_tt_Transition* t = pt_FindTransitionAck(e.pst_Action, e.u8_Item, static_cast<i32>(action))) return t;
  if (l->pst_Transition != nullptr && l->u16_Destination == ACT_kNoAction &&
      (l->pst_Transition->u8_Flags & ACT_kTransSearchOn) == 0)
    return nullptr;
  if (const ACT_tt_Transition* t = pt_FindTransitionAck(e.pst_Action, e.u8_Item, ACT_kTargetAny)) return t;
  const ACT_tt_Action* target =
      mpst_Kit != nullptr && action < ACT_kKitSlots ? mpst_Kit->apst_Actions[action] : nullptr;
  const ACT_tt_Transition* entry = pt_FindTransitionAck(target, 0, ACT_kTargetEntry);
  if (entry != nullptr && entry != l->pst_Transition) return entry;
  if (mst_DefaultTransition.u8_Blend != 0) return &mst_DefaultTransition;
  return nullptr;
}

void ACT::SetAction(u32 layer, u32 action, u32 flags) {
  if (layer >= ACT_kLayers) return;
  if (mpo_Skeleton != nullptr && mpo_Skeleton->mpst_Model == nullptr) return;
  if (mpst_Kit == nullptr || action >= ACT_kKitSlots) return;
  const ACT_tt_Action* wanted = mpst_Kit->apst_Actions[action];
  if (wanted == nullptr) return;
  if ((wanted->u8_Flags & ACT_kActionMorph) != 0 && mpst_MorphKit == nullptr) return;
  ACT_tt_Layer* l = mapst_Layers[layer];
  ACT_tt_Eval& e = l->st_Eval;

  if (e.u16_Action == action && (e.u32_State & ACT_kStateFinished) == 0 && (flags & ACT_kSetForce) == 0) {
    l->pst_Transition = nullptr;
    return;
  }
  if (l->pst_Transition != nullptr && l->u16_Destination == action) return;
  if (EVE::mb_EventPlayTrl != 0) {
    l->u16_Pending = static_cast<u16>(action);
    l->f32_PendingTime = EVE::mf32_EventPlayTrlDT;
    l->u32_PendingFlags = flags;
    e.u16_LastSeen = ACT_kNoAction;
    return;
  }

  const ACT_tt_Transition* t = pt_FindTransitionToAct(layer, action, flags);
  u8 mode = 0;
  f32 oldTime = 0.0f;
  f32 oldTotal = 0.0f;
  u32 start = action;
  if (t != nullptr) {
    if (l->pst_Transition != nullptr && l->pst_Transition->i16_Via == t->i16_Via) {
      // Same via action: only the destination changes, and the blend keeps
      // its progress on the new length.
      const f32 oldLength = static_cast<f32>(l->u8_Blend + 1) * kSixtieth;
      const f32 r = l->u8_Blend != 0 && l->f32_BlendTime > 0.0f ? l->f32_BlendTime / oldLength : 0.0f;
      l->u16_Destination = static_cast<u16>(action);
      l->pst_Transition = t;
      l->u8_Blend = t->u8_Blend;
      SetBlendCurTime(layer, t->u8_Blend != 0 ? r * static_cast<f32>(t->u8_Blend + 1) * kSixtieth : r);
      return;
    }
    mode = t->u8_Flags;
    if (l->pst_List != nullptr && (mode & (ACT_kTransKeepRatio | ACT_kTransMirrorRatio | ACT_kTransMatchSignals))) {
      oldTime = EVE::f32_GetCurTimeTrackTrl(l->pst_List, &l->st_Params, 0);
      oldTotal = EVE::f32_GetTotalTimeTrackTrl(l->pst_List, 0);
    }
    l->u8_Blend = t->u8_Blend;
    SetBlendCurTime(layer, 0.0f);
    l->f32_StartOffset = TIM_gf_DT;
    l->u16_Destination = static_cast<u16>(action);
    if (t->i16_Via == -1) {
      l->u16_Destination = ACT_kNoAction;
      l->pst_Transition = nullptr;
    } else {
      l->pst_Transition = t;
      start = static_cast<u16>(t->i16_Via);
    }
  }

  ACT_tt_Action* begin = start < ACT_kKitSlots ? mpst_Kit->apst_Actions[start] : nullptr;
  if (begin == nullptr || begin->u8_ItemCount == 0) return;
  if (mode != 0) l->u32_CopyCatFlags &= ~ACT_kCopyCatMaySlave;
  e.f32_Speed = 1.0f;
  e.u16_Action = static_cast<u16>(start);
  e.u16_LastSeen = ACT_kNoAction;
  e.u8_Item = 0;
  e.u8_Repeat = 0;
  e.u32_State = 0;
  SetAnimation(layer, begin->ast_Items[0].pst_List);
  if (l->pst_List != nullptr && mode != 0) {
    const f32 total = EVE::f32_GetTotalTimeTrackTrl(l->pst_List, 0);
    const f32 ratio = oldTotal > 0.0f ? oldTime / oldTotal : 0.0f;
    if ((mode & ACT_kTransKeepRatio) != 0)
      SetCurTime(layer, total * ratio, 1);
    else if ((mode & ACT_kTransMirrorRatio) != 0)
      SetCurTime(layer, total * (1.0f - ratio), 1);
    else if ((mode & ACT_kTransMatchSignals) != 0)
      SetCurTime(layer, f32_FindBlendTime(layer, oldTime), 1);
  }
  l->u8_TransitionMode = mode;
  SetCurrentActionPointer(layer);
  if ((flags & ACT_kSetNoPlay) == 0) Play(0.0f);
}

void ACT::PlayChangeAction(u32 layer) {
  if (layer >= ACT_kLayers) return;
  ACT_tt_Layer* l = mapst_Layers[layer];
  ACT_tt_Eval& e = l->st_Eval;
  if (e.pst_Action == nullptr || e.pst_Item == nullptr) return;
  ++e.u8_Repeat;
  if (e.u8_Repeat < e.pst_Item->u8_Repeat) {
    ResetAnimation(layer);
    return;
  }
  CleanSpecialTracks();
  e.u8_Repeat = 0;
  u32 next = static_cast<u32>(e.u8_Item) + 1;
  if (next >= e.pst_Action->u8_ItemCount) {
    if (layer == 0 && l->pst_Transition != nullptr && l->u16_Destination != ACT_kNoAction) {
      const u16 destination = l->u16_Destination;
      const f32 speed = e.f32_Speed;
      l->u16_Destination = ACT_kNoAction;
      SetAction(0, destination, ACT_kSetNoPlay);
      e.f32_Speed = speed;
      return;
    }
    next = e.pst_Action->u8_LoopItem;
  }
  if (next == e.u8_Item) {
    ResetAnimation(layer);
    return;
  }
  // A loop item past the items ends the action like 255.
  if (next == ACT_kNoLoopItem || next >= e.pst_Action->u8_ItemCount) {
    e.u32_State |= ACT_kStateFinished;
    return;
  }
  e.u8_Item = static_cast<u8>(next);
  SetCurrentActionPointer(layer);
  l->u8_Blend = e.pst_Item->u8_Blend;
  SetBlendCurTime(layer, 0.0f);
  SetAnimation(layer, e.pst_Item->pst_List);
}

void ACT::ComputeBalanceGroup() {
  i8* c = mi8_SizeInLODGroup;
  if (mu32_SkipRate == 0) {
    mi8_FrameGroup = 0;
    return;
  }
  if (mu32_SkipRate == 1) {
    mi8_FrameGroup = c[0] < c[1] ? 0 : 1;
    ++c[mi8_FrameGroup];
    return;
  }
  if (mu32_SkipRate != 2) return;
  const i8 a = c[2], b = c[3], d = c[4];
  i8 group;
  if (a < b && a < d)
    group = 0;
  else if (b < a && b < d)
    group = 1;
  else if (d < a && d < b)
    group = 2;
  else if (a == b && b == d)
    group = 1;
  else if (a == b)
    group = 1;  // groups 0 and 1 smallest
  else if (a == d)
    group = 0;  // groups 0 and 2 smallest
  else
    group = 2;  // groups 1 and 2 smallest
  mi8_FrameGroup = group;
  ++c[2 + group];
}

void ACT::SetLODLevel(u32 level) {
  // A level of 0 would make a period of zero frames.
  level = std::clamp<u32>(level, 1, 3);
  if (mu32_LODLevel != 1 && mi8_FrameGroup != -1) --mi8_SizeInLODGroup[(mu32_LODLevel == 3 ? 2 : 0) + mi8_FrameGroup];
  mu32_LODLevel = level;
  mu32_SkipRate = level - 1;
  ComputeBalanceGroup();
}
