// Morphing keys (kind 5): six weighted morph targets per key, blended
// towards the next key's and written as 12 (target, weight) pairs onto the
// morph of a visual's mesh, a skeleton's morph targets or an actions
// modifier's morph context. Morph sub-list keys (kind 19) play a list of
// morph-expression tracks through an actions modifier's morph context.

#include <cmath>

#include "math/stored/math_curves.h"
#include "modifiers/anim/act_actions.h"
#include "modifiers/anim/eve_events_anim.h"
#include "modifiers/anim/morph_context.h"
#include "modifiers/anim/skl_skeleton.h"
#include "visual/gom_morph.h"
#include "visual/k3d_geometric.h"
#include "world/obj_object.h"

namespace {

constexpr u16 kMorphVisualType = 3;
// Slack in seconds for sub-list times: a list shorter than this is not wrapped, and a time this
// little past the end still counts as the end.
constexpr f32 kMorphTolerance = 0.0001f;

const EVE_tt_MORPHevent* pt_MorphKey(const EVE_tt_Track* track, u16 index) {
  return static_cast<const EVE_tt_MORPHevent*>(EVE::pt_GetBaseEventTrl(track, index));
}

// The weight of a key's target at blend x towards (or from) it.
f32 f32_Weighted(const EVE_tt_MORPHevent* key, u32 slot, f32 share) {
  return share * key->f32_Amount * key->af32_Weights[slot];
}

}  // namespace

// Fades the key's weights by 1 - x and the next key's by x, summing targets that both name. At x =
// 0.25 with both amounts 1, a target weighted 0.8 here and 0.4 in the next key gets 0.6 + 0.1 =
// 0.7.
void EVE::MorphingEvent_BlendPairs(const EVE_tt_MORPHevent* key, const EVE_tt_MORPHevent* next, f32 x, u32* ids,
                                   f32* weights) {
  // Callers pass on all the pairs whatever number is filled, so unused ones must read as no target
  // with weight 0.
  for (u32 i = 0; i < EVE_kMorphBlendPairs; ++i) {
    ids[i] = EVE_kMorphNoTarget;
    weights[i] = 0.0f;
  }
  u32 n = 0;
  for (u32 t = 0; t < EVE_kMorphKeyTargets; ++t) {
    if (key->au32_Targets[t] == EVE_kMorphNoTarget) continue;
    ids[n] = key->au32_Targets[t];
    weights[n++] = f32_Weighted(key, t, 1.0f - x);
  }
  for (u32 t = 0; t < EVE_kMorphKeyTargets; ++t) {
    const u32 id = next->au32_Targets[t];
    if (id == EVE_kMorphNoTarget) continue;
    const f32 w = f32_Weighted(next, t, x);
    // Searches the pairs filled so far, including those the next key has just added, so a target
    // repeated in the next key is summed too.
    u32 at = 0;
    while (at < n && ids[at] != id) ++at;
    if (at < n) {
      weights[at] += w;
    } else if (n < EVE_kMorphBlendPairs) {
      // Six targets from each key fill at most 12 pairs; the bound keeps the arrays from
      // overflowing if those constants ever stop matching.
      ids[n] = id;
      weights[n++] = w;
    }
  }
}

// Looks only at the visual's first geometric, where the track's kind word selects which morph is
// meant. Null when the modifier is not a visual or has no such morph.
GOM_morph* EVE::MorphingEvent_po_GetModifier(EVE_tt_Param* param, EVE_tt_Track* track) {
  MDF* visual = param != nullptr ? param->po_Modifier : nullptr;
  if (visual == nullptr || visual->u16_GetType() != kMorphVisualType) return nullptr;
  const K3D_geometric* mesh = visual->po_GetGeometric(0);
  return mesh != nullptr ? static_cast<GOM_morph*>(mesh->po_GetGOM(GOM_morph::kType, track->u32_KindWord)) : nullptr;
}

// The type test is what makes the downcast valid; a modifier of another type gives null, and
// MorphingEvent_GetAct works the same way.
SKL* EVE::MorphingEvent_po_GetSkl(EVE_tt_Param* param, EVE_tt_Track*) {
  MDF* m = param != nullptr ? param->po_Modifier : nullptr;
  return m != nullptr && m->u16_GetType() == SKL::kEngineType ? static_cast<SKL*>(m) : nullptr;
}

ACT* EVE::MorphingEvent_GetAct(EVE_tt_Param* param, EVE_tt_Track*) {
  MDF* m = param != nullptr ? param->po_Modifier : nullptr;
  return m != nullptr && m->u16_GetType() == ACT::kEngineType ? static_cast<ACT*>(m) : nullptr;
}

void EVE::MorphingEvent_PlayVertex(EVE_tt_ListParams*, EVE_tt_Track* track, EVE_tt_Param* param,
                                   const EVE_tt_MORPHevent* key, const EVE_tt_MORPHevent* next, f32 x) {
  GOM_morph* morph = MorphingEvent_po_GetModifier(param, track);
  if (morph == nullptr) return;
  // The weights go into the record for this visual instance. The modifier needs no null test here,
  // since a morph was found through it.
  MORPH_tt_Instance* record = morph->pt_GetInstance(param->po_Modifier->po_GetVisualInstance());
  if (record == nullptr) return;
  u32 ids[EVE_kMorphBlendPairs];
  f32 weights[EVE_kMorphBlendPairs];
  MorphingEvent_BlendPairs(key, next, x, ids, weights);
  GOM_morph::SetInstanceChannels(record, ids, weights, EVE_kMorphBlendPairs);
  // Full factor, because the pair weights already include the blend and each key's amount.
  record->f32_Factor = 1.0f;
}

void EVE::MorphingEvent_PlayBone(EVE_tt_ListParams*, EVE_tt_Track* track, EVE_tt_Param* param,
                                 const EVE_tt_MORPHevent* key, const EVE_tt_MORPHevent* next, f32 x) {
  SKL* skl = MorphingEvent_po_GetSkl(param, track);
  if (skl == nullptr) return;
  u32 ids[EVE_kMorphBlendPairs];
  f32 weights[EVE_kMorphBlendPairs];
  MorphingEvent_BlendPairs(key, next, x, ids, weights);
  skl->SetMorphTargets(ids, weights, EVE_kMorphBlendPairs);
  skl->SetMorphFactor(1.0f);
}

// Adds to the animation layer of the morph context instead of replacing it, so several tracks can
// contribute. It therefore does not use MorphingEvent_BlendPairs but merges the next key's targets
// into whatever the layer already holds.
void EVE::MorphingEvent_PlayAct(EVE_tt_ListParams*, EVE_tt_Track* track, EVE_tt_Param* param,
                                const EVE_tt_MORPHevent* key, const EVE_tt_MORPHevent* next, f32 x) {
  ACT* act = MorphingEvent_GetAct(param, track);
  MorphContext* context = act != nullptr ? act->mpo_MorphContext.get() : nullptr;
  if (context == nullptr) return;
  for (u32 t = 0; t < EVE_kMorphKeyTargets; ++t)
    if (key->au32_Targets[t] != EVE_kMorphNoTarget)
      context->b_AddExpression(MorphContext::LAYER_ANIM, key->au32_Targets[t], f32_Weighted(key, t, 1.0f - x));
  ACT_tt_MorphChannel& channel = context->mast_Channels[MorphContext::LAYER_ANIM];
  for (u32 t = 0; t < EVE_kMorphKeyTargets; ++t) {
    const u32 id = next->au32_Targets[t];
    if (id == EVE_kMorphNoTarget) continue;
    const f32 w = f32_Weighted(next, t, x);
    // A target already in the layer has its weight summed in place; only a new one goes through
    // b_AddExpression.
    u32 at = 0;
    while (at < channel.u32_Count && channel.au32_Ids[at] != id) ++at;
    if (at < channel.u32_Count)
      channel.af32_Factors[at] += w;
    else
      context->b_AddExpression(MorphContext::LAYER_ANIM, id, w);
  }
}

void EVE::MorphingEvent_Play(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, EVE_tt_ListParams* params,
                             EVE_tt_Param* param) {
  if (param == nullptr || param->po_Modifier == nullptr) return;
  const EVE_tt_MORPHevent* key = pt_MorphKey(track, index);
  if (key == nullptr) return;
  const f32 duration = f32_GetDelayOfEventTrl(list, track, index);
  // A zero, negative or non-finite duration gives ratio 0, which holds the key's own weights and
  // avoids a bad division.
  const f32 r = duration > 0.0f && std::isfinite(duration) ? param->f32_Time / duration : 0.0f;
  const f32 s = key->f32_StartRatio;
  // The key holds until the start ratio, then the rest of its span is stretched over 0 to 1. With
  // a start ratio of 0.25, a time ratio of 0.5 gives 0.25 / 0.75, about 0.33.
  f32 x = r <= s ? 0.0f : s > 0.0f ? (r - s) / (1.0f - s) : r;
  if (MTH_tt_Curve* curve = key->pst_Curve.get()) {
    // The curve's bounds are reset to the unit square on every play, so both its input and its
    // output are blend ratios.
    curve->f32_MinX = 0.0f;
    curve->f32_MaxX = 1.0f;
    curve->f32_MinY = 0.0f;
    curve->f32_MaxY = 1.0f;
    x = MTH_f32_CurveGetValue(curve, x);
  }
  // The next key; the second-to-last one blends towards the first of a
  // looping track, else towards itself.
  const u32 n = track->u16_EventCount;
  // With four keys, key 1 blends to key 2, key 2 to key 0 if the track loops, and key 3 stays on
  // itself. When a key is its own successor the shares 1 - x and x add up to 1, so its weights
  // stay constant.
  u16 following = index;
  if (static_cast<u32>(index) + 2 == n)
    following = (track->u16_Flags & EVE_kTrackLoop) != 0 ? u16{0} : index;
  else if (static_cast<u32>(index) + 1 < n)
    following = static_cast<u16>(index + 1);
  const EVE_tt_MORPHevent* next = pt_MorphKey(track, following);
  switch (param->po_Modifier->u16_GetType()) {
    case kMorphVisualType: MorphingEvent_PlayVertex(params, track, param, key, next, x); break;
    case SKL::kEngineType: MorphingEvent_PlayBone(params, track, param, key, next, x); break;
    case ACT::kEngineType: MorphingEvent_PlayAct(params, track, param, key, next, x); break;
    default: break;
  }
}

// ---- Morph sub-lists (kind 19).

void EVE::MorphEvent_Play(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, EVE_tt_ListParams*,
                          EVE_tt_Param* param, OBJ*, f32) {
  OBJ* target = param != nullptr ? param->po_Target : nullptr;
  if (target == nullptr) return;
  // Uses the parameter's modifier if it is an actions modifier, else the first one found on the
  // target object.
  ACT* act = MorphingEvent_GetAct(param, track);
  if (act == nullptr) act = static_cast<ACT*>(target->po_ModifierFindByRank(ACT::kEngineType, 0));
  EVE_tt_ListTracks* sub = AnimationEvent_pt_GetAnimation(list, track, index);
  const auto* key = static_cast<const EVE_tt_AniEvent*>(pt_GetBaseEventTrl(track, index));
  MorphContext* context = act != nullptr ? act->mpo_MorphContext.get() : nullptr;
  // The nesting limit stops lists that play each other from recursing without end. It is tested
  // before the player is set up, so a refused key leaves the parameter untouched.
  if (context == nullptr || sub == nullptr || key == nullptr || EVE_u32_AniNesting() >= EVE_kAniMaxNesting) return;
  AnimationEvent_InitializePlayer(param);
  auto* player = param->pst_Ext != nullptr ? param->pst_Ext->pst_Player : nullptr;
  if (player == nullptr) return;
  // Fetched before SetPlayerEvent moves the player to this key, because UpdateParameters needs
  // both the list played so far and the new one.
  EVE_tt_ListTracks* held = AnimationEvent_pt_GetAnimation(list, track, player->u16_Event);
  AnimationEvent_UpdateParameters(target, held, sub, player->pst_Params);
  AnimationEvent_SetPlayerEvent(param, index);
  if (player->pst_Params == nullptr) return;

  const f32 length = f32_GetTotalTimeTrackTrl(sub, 0);
  const u8 fps = sub->u8_FramesPerSecond;
  const f32 speed = key->f32_Speed;
  const f32 start = fps != 0 ? static_cast<f32>(key->u16_StartFrame) / static_cast<f32>(fps) : 0.0f;
  // Start is in seconds of the sub-list: frame 15 at 30 fps is 0.5. At speed 2 and time 1 this
  // gives (1 + 0.25) * 2 = 2.5, that is, time times speed plus start. Speed 0 freezes the list at
  // its start frame.
  f32 local = speed != 0.0f ? (param->f32_Time + start / speed) * speed : start;
  if (!std::isfinite(local)) local = 0.0f;
  if (length >= kMorphTolerance) {
    // Removes most whole lengths at once so the loop below stays short. For length 2 and local 11,
    // floor(9 / 2) = 4 lengths go, leaving 3, and the loop takes off one more to reach 1.
    if (local > 5.0f * length) local -= std::floor((local - length) / length) * length;
    while (local > length + kMorphTolerance) local -= length;
  }
  context->SetBlend(MorphContext::LAYER_ANIM, 0);
  context->SetBlend(MorphContext::LAYER_AI, 0);
  // The tolerance lets local end slightly past the length, so the goal is capped at the end of the
  // list.
  const f32 goal = std::fmin(length, local);
  const f32 delta = goal - f32_GetCurTimeTrackTrl(sub, player->pst_Params, 0);
  f32 seconds = delta;
  // The player advances by a step, not to a time. After a wrap the step is negative: from 1.8 to a
  // goal of 0.2 it is -1.6, so the list is rewound to 0 and played for 0.2. A step of at least the
  // goal means the list has not advanced yet, and it starts from 0 as well.
  if (delta < 0.0f || delta >= goal) {
    SetCurTimeTrl(sub, player->pst_Params, 0.0f, 1, 0, 0, 1, 1);
    seconds = goal;
  }
  {
    // The braces limit the nesting scope to the sub-list's play, so it has ended before the
    // expressions are applied.
    const EVE_AniNestingScope nested;
    f32_PlayTrlAni(sub, player->pst_Params, seconds, 0, nullptr, nullptr, nullptr);
  }
  // Must follow the nested play, whose morph keys add their expressions to this context; applied
  // earlier, they would miss this frame's weights.
  context->ApplyExpressions(0.0f);
  act->PlayMorph(0.0f);
}
