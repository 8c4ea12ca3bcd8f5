// The actions modifier's mix layers and pose blending: mix actions and their
// weight ramps, the blend and additive operations over bone arrays, and the
// capture of the pose a transition blends from.
//
// A mix layer (1 to 4) plays over the pose below it on the channels of its
// mask. Its weight is value x ramp / D with D = (fade-in + 1)/60 s: the ramp
// rises from 0 to D while the mix is on and falls back to 0 (where the mix
// switches itself off) after MixOff, at the speed that takes (fade-out +
// 1)/60 s from the ramp value it had.

#include <algorithm>
#include <cstring>

#include "math/math_matrix44.h"
#include "math/math_rotations.h"
#include "math/math_transforms.h"
#include "modifiers/anim/act_actions.h"
#include "modifiers/anim/morph_context.h"
#include "modifiers/anim/skl_skeleton.h"
#include "world/obj_object.h"

// Plays up to four masked mix layers over the pose of a skeleton and captures poses to blend from.
// Starting a mix sets its action, ramp and channel mask; MixOff only turns the ramp round, and the
// layer goes off once the ramp is back at 0. For a layer that is on, PlayMixLayers saves the bones
// here, plays the layer's animation straight onto them, then combines the two poses. The buffer is
// static and thus shared by the modifiers, so its content holds only from one layer's capture to
// its blend, and two modifiers must not play their mixes at once.
std::vector<MTH_tt_TrMatrix> ACT::mpt_SaveVal;

namespace {

constexpr f32 kMixFrame = 1.0f / 60.0f;
constexpr f32 kRampRounding = 1e-6f;
// Bone flag: a bone the transition blend leaves to its own animation.
constexpr u32 kBoneNoTransitionBlend = 0x8;

// The bones' local matrices as they stand.
MTH_tt_TrMatrix t_GetLocal(OBJ* bone) { return *bone->pt_GetMatrixLocal(); }
void SetLocal(OBJ* bone, const MTH_tt_TrMatrix& m) { bone->SetLocalMatrix(&m); }

// Blends the upper 3x3 part only and leaves the rest of the output as it was, so the caller must
// have filled it. The indexing relies on rows of four consecutive floats.
void Lerp33(MTH_tt_Matrix44* out, const MTH_tt_Matrix44& a, const MTH_tt_Matrix44& b, f32 w) {
  const f32* pa = &a.m00;
  const f32* pb = &b.m00;
  f32* po = &out->m00;
  for (u32 row = 0; row < 3; ++row)
    for (u32 col = 0; col < 3; ++col) po[row * 4 + col] = pa[row * 4 + col] + (pb[row * 4 + col] - pa[row * 4 + col]) * w;
}

MTH_tt_Matrix44 t_ScaleOf(const MTH_tt_TrMatrix& m) {
  MTH_tt_TrMatrix copy = m;
  MTH_tt_Matrix44 s;
  MTH_TrMatrixGetScale(&s, &copy);
  return s;
}

}  // namespace

// ---- Mix actions.

u32 ACT::u32_SetMixAction(u32 action, u32 flags, f32 value, u8 fadeIn, u8 fadeOut, u32 layer, u32 force,
                          const u32* channels) {
  // The main layer and the morph layer cannot carry a mix. 0xFFFFFFFF stands for failure in the
  // mix calls, while success returns the layer used.
  if (layer < ACT_kFirstMixLayer || layer > ACT_kLastMixLayer) return 0xFFFFFFFFu;
  ACT_tt_Layer* l = mapst_Layers[layer];
  ACT_tt_Eval& e = l->st_Eval;
  ACT_tt_Mix& mix = l->st_Mix;
  // Asking again for a mix that is already rising or fully up changes nothing, so a caller may
  // repeat the request each frame without restarting the ramp. A mix that is fading out, has
  // finished, or is forced starts anew from 0.
  if ((mix.u8_Flags & ACT_kMixOn) != 0 && (mix.u8_Flags & ACT_kMixRising) != 0 && e.u16_Action == action &&
      (e.u32_State & ACT_kStateFinished) == 0 && force == 0)
    return layer;
  // The action pointer is resolved from the number in the layer, so the number has to be written
  // before it can be tested. If the kit has no such action, or one without items, the old number
  // goes back and the pointer is resolved again.
  const u16 before = e.u16_Action;
  e.u16_Action = static_cast<u16>(action);
  e.u8_Item = 0;
  SetCurrentActionPointer(layer);
  ACT_tt_Action* a = e.pst_Action;
  if (a == nullptr || a->u8_ItemCount == 0) {
    e.u16_Action = before;
    SetCurrentActionPointer(layer);
    return 0xFFFFFFFFu;
  }
  // Started like a main action, without transition.
  e.f32_Speed = 1.0f;
  e.u16_LastSeen = ACT_kNoAction;
  e.u8_Repeat = 0;
  e.u32_State = 0;
  SetAnimation(layer, a->ast_Items[0].pst_List);
  SetCurrentActionPointer(layer);
  mix.f32_Ramp = 0.0f;
  mix.f32_RampAtFrameStart = 0.0f;
  mix.u8_FadeOut = fadeOut;
  mix.f32_Value = std::clamp(value, 0.0f, 1.0f);
  mix.u8_FadeIn = fadeIn;
  // The ramp rises by one second per second and so reaches its top after (fade-in + 1)/60 s.
  // MixOff later replaces this speed with that of the fall.
  mix.f32_RampSpeed = 1.0f;
  mix.u8_Flags = static_cast<u8>(flags | ACT_kMixOn | ACT_kMixRising);
  // Without the all-channels flag and without a mask the layer starts with no channel. It then
  // leaves the pose below unchanged until SetMixChannel adds some.
  if ((flags & ACT_kMixAllChannels) != 0)
    std::fill(std::begin(mix.au32_Channels), std::end(mix.au32_Channels), 0xFFFFFFFFu);
  else if (channels != nullptr)
    std::memcpy(mix.au32_Channels, channels, sizeof(mix.au32_Channels));
  else
    std::fill(std::begin(mix.au32_Channels), std::end(mix.au32_Channels), 0u);
  return layer;
}

u32 ACT::u32_AddMixAction(u32 action, u32 flags, f32 value, u8 fadeIn, u8 fadeOut, u32 layer, const u32* channels) {
  if (mpst_Kit == nullptr || action >= ACT_kKitSlots) return 0xFFFFFFFFu;
  // Layer 0 means "find one": the first mix layer that is off or already holds this action is
  // taken, and if there is none the call fails.
  if (layer == 0) {
    layer = 0xFFFFFFFFu;
    for (u32 i = ACT_kFirstMixLayer; i <= ACT_kLastMixLayer; ++i) {
      const ACT_tt_Layer* l = mapst_Layers[i];
      if ((l->st_Mix.u8_Flags & ACT_kMixOn) == 0 || l->st_Eval.u16_Action == action) {
        layer = i;
        break;
      }
    }
    if (layer == 0xFFFFFFFFu) return layer;
  } else if (layer > ACT_kLastMixLayer) {
    return 0xFFFFFFFFu;
  } else {
    const ACT_tt_Layer* l = mapst_Layers[layer];
    // A layer named by the caller is refused while another action is on it, even if that one is
    // fading out.
    if ((l->st_Mix.u8_Flags & ACT_kMixOn) != 0 && l->st_Eval.u16_Action != action) return 0xFFFFFFFFu;
  }
  return u32_SetMixAction(action, flags, value, fadeIn, fadeOut, layer, 0, channels);
}

u32 ACT::u32_SetMixAction(u32 action, u32 flags, f32 value, u32 layer, u32 force) {
  if (mpst_Kit == nullptr || action >= ACT_kKitSlots) return 0xFFFFFFFFu;
  if (layer < ACT_kFirstMixLayer || layer > ACT_kLastMixLayer) return 0xFFFFFFFFu;
  // The fade-in comes from the layer's transition to the action, or is 0 without one. The fade-out
  // is passed as 0 because the added flag makes MixOff take it from the item's transition to
  // "any".
  const ACT_tt_Transition* t = pt_FindTransitionToAct(layer, action, 0);
  return u32_SetMixAction(action, flags | ACT_kMixFadeOutFromAny, value, t != nullptr ? t->u8_Blend : 0, 0, layer,
                          force, nullptr);
}

void ACT::MixOff(u32 layer) {
  if (layer < ACT_kFirstMixLayer || layer > ACT_kLastMixLayer) return;
  ACT_tt_Layer* l = mapst_Layers[layer];
  ACT_tt_Mix& mix = l->st_Mix;
  // A mix that is already falling returns here. Working out the speed again from its lower ramp
  // would stretch the fade-out with each call.
  if ((mix.u8_Flags & ACT_kMixRising) == 0) return;
  if (l->pst_List != nullptr) EVE::AnimSoundEvent_StopSoundWithAnim(l->pst_List, &l->st_Params);
  mix.u8_Flags &= static_cast<u8>(~ACT_kMixRising);
  if ((mix.u8_Flags & ACT_kMixFadeOutFromAny) != 0) {
    const ACT_tt_Eval& e = l->st_Eval;
    // The lookup happens now and not at the start, because the item being played may have changed
    // since. Without such a transition the stored fade-out stays.
    if (const ACT_tt_Transition* any = pt_FindTransitionAck(e.pst_Action, e.u8_Item, ACT_kTargetAny))
      mix.u8_FadeOut = any->u8_Blend;
  }
  // The speed is chosen so that the present ramp value falls to 0 in the fade-out time. A ramp of
  // 0.1 with fade-out 2 gives 0.1 / (3/60) = 2; a ramp of 0.05 gives 1 and takes just as long.
  mix.f32_RampSpeed = mix.f32_Ramp / (static_cast<f32>(mix.u8_FadeOut + 1) * kMixFrame);
}

void ACT::SetMixChannel(u32 layer, u32 channel, u32 on) {
  // Channel 255 is "no channel"; the morph layer has no mask.
  if (layer >= ACT_kMorphLayer || channel >= ACT_kMaskChannels - 1) return;
  // Channel 37 is bit 5 of word 1.
  u32& word = mapst_Layers[layer]->st_Mix.au32_Channels[channel >> 5];
  if (on != 0)
    word |= 1u << (channel & 31);
  else
    word &= ~(1u << (channel & 31));
}

// A null mask lets every channel through, and a channel past the mask is never in it.
u32 ACT::b_GetMixChannel(const u32* mask, u32 channel) {
  if (mask == nullptr) return 1;
  if (channel >= ACT_kMaskChannels) return 0;
  return (mask[channel >> 5] >> (channel & 31)) & 1u;
}

void ACT::SetMixValue(u32 layer, f32 value) {
  if (layer < ACT_kMorphLayer) mapst_Layers[layer]->st_Mix.f32_Value = std::clamp(value, 0.0f, 1.0f);
}

// ---- Blending.

f32 ACT::f32_PrepareForMix(ACT_tt_Mix* mix, SKL* skl, MTH_tt_TrMatrix* scratch, f32 startOffset, f32 t, ACT* act) {
  // Saves the pose below before the layer's animation overwrites it, then moves the ramp. The
  // scratch array needs room for the skeleton's whole bone count. Bones without an object or
  // matrix get the identity, so ranks stay aligned. Without a skeleton only the ramp moves.
  if (skl != nullptr) {
    if (act != nullptr) act->ResetUnplayedBones();
    for (u32 r = 0; r < skl->u32_GetBoneCount(); ++r) {
      OBJ* bone = skl->po_GetBoneObjByRank(r);
      if (bone != nullptr && bone->pt_GetMatrixLocal() != nullptr)
        scratch[r] = t_GetLocal(bone);
      else
        MTH_TrMatrixSetIdentity(&scratch[r]);
    }
    skl->mb_AllPlayed = 1;
  }
  // The step is added to the ramp at the frame's start, not to the last result, so rising twice
  // within a frame with the same time gives the same ramp.
  const f32 step = startOffset != 0.0f ? startOffset : t;
  // With fade-in 5, D is 6/60 = 0.1 s. After 0.05 s a mix of value 0.8 has the weight 0.8 x 0.05 /
  // 0.1 = 0.4.
  const f32 d = static_cast<f32>(mix->u8_FadeIn + 1) * kMixFrame;
  if ((mix->u8_Flags & ACT_kMixRising) != 0) {
    mix->f32_Ramp = std::min(mix->f32_RampAtFrameStart + mix->f32_RampSpeed * step, d);
  } else {
    mix->f32_Ramp = mix->f32_RampAtFrameStart - mix->f32_RampSpeed * step;
    // What the sums of sixtieths leave over the last step counts as 0.
    if (mix->f32_Ramp <= kRampRounding) {
      mix->f32_Ramp = 0.0f;
      // This is where a fading mix really ends: the layer becomes free for u32_AddMixAction.
      mix->u8_Flags &= static_cast<u8>(~ACT_kMixOn);
    }
  }
  return mix->f32_Value * mix->f32_Ramp / d;
}

void ACT::PlayBlendMatrix(MTH_tt_TrMatrix* out, const MTH_tt_TrMatrix* a, const MTH_tt_TrMatrix* b, f32 w,
                          u32 doTranslation, u32 doRotation, u32 doScale) {
  // Near either end one matrix is copied whole, which saves the rotation blend and its rounding.
  if (w <= 0.001f) {
    *out = *a;
    return;
  }
  if (w >= 0.999f) {
    *out = *b;
    return;
  }
  MTH_tt_TrMatrix r;
  MTH_TrMatrixSetIdentity(&r);
  if (doTranslation != 0) {
    const MTH_tt_Vector3& ta = a->t_Translation;
    const MTH_tt_Vector3& tb = b->t_Translation;
    r.t_Translation = {ta.x + (tb.x - ta.x) * w, ta.y + (tb.y - ta.y) * w, ta.z + (tb.z - ta.z) * w};
  } else {
    // A part that is not blended comes from b, here and for rotation and scale below. In
    // PlayBlendArray b is the saved pose, which is how the keep flags hold on to it.
    r.t_Translation = b->t_Translation;
  }
  MTH_tt_Matrix44 rotation;
  if (doRotation != 0)
    MTH_Matrix44Blend(&rotation, &a->t_Rotation, &b->t_Rotation, w);
  else
    rotation = b->t_Rotation;
  MTH_TrMatrixSetRotation(&r, &rotation);
  if (doScale != 0) {
    if (MTH_b_TrMatrixHasScale(a) != 0 || MTH_b_TrMatrixHasScale(b) != 0) {
      // Starts from a full scale matrix because Lerp33 fills only the 3x3 part.
      MTH_tt_Matrix44 scale = t_ScaleOf(*a);
      Lerp33(&scale, t_ScaleOf(*a), t_ScaleOf(*b), w);
      MTH_TrMatrixSetScale(&r, &scale);
    }
  } else if (MTH_b_TrMatrixHasScale(b) != 0) {
    const MTH_tt_Matrix44 scale = t_ScaleOf(*b);
    MTH_TrMatrixSetScale(&r, &scale);
  }
  *out = r;
}

void ACT::PlayBlendArray(const MTH_tt_TrMatrix* saved, u32 n, f32 w, const u32* mask, u32 mixFlags, SKL* skl,
                         EVE_tt_ListTracks*, EVE_tt_ListParams*, u32 restoreOthers, u32 transition, ACT* act) {
  if (saved == nullptr || n == 0 || skl == nullptr) return;
  if (act != nullptr) act->ResetUnplayedBones();
  // The saved pose may have been taken with another bone count, so only ranks present in both are
  // touched.
  n = std::min(n, skl->u32_GetBoneCount());
  for (u32 r = 0; r < n; ++r) {
    OBJ* bone = skl->po_GetBoneObjByRank(r);
    if (bone == nullptr || bone->pt_GetMatrixLocal() == nullptr) continue;
    const u32 keepsOwn = transition != 0 && (skl->u32_GetBoneFlagsByRank(r) & kBoneNoTransitionBlend) != 0;
    // A bone outside the mask still carries what the layer's animation wrote, so the saved matrix
    // is put back. Only a bone that keeps its own animation in a transition escapes this, and only
    // when restoreOthers is 0.
    if (b_GetMixChannel(mask, skl->u16_GetChannelByBone(bone)) == 0) {
      if (!(restoreOthers == 0 && keepsOwn)) SetLocal(bone, saved[r]);
      continue;
    }
    if (keepsOwn) continue;
    const MTH_tt_TrMatrix current = t_GetLocal(bone);
    MTH_tt_TrMatrix out;
    // The weight here belongs to the saved pose, not to the one just played: 0 leaves the bone as
    // it stands and 1 returns it to the saved matrix.
    PlayBlendMatrix(&out, &current, &saved[r], w, (mixFlags & ACT_kMixKeepTranslation) == 0,
                    (mixFlags & ACT_kMixKeepRotation) == 0, (mixFlags & ACT_kMixKeepScale) == 0);
    SetLocal(bone, out);
  }
}

void ACT::PlayAddArray(const MTH_tt_TrMatrix* saved, u32 n, f32 w, const u32* mask, u32 mixFlags, SKL* skl,
                       EVE_tt_ListTracks*, EVE_tt_ListParams*, u32 restoreOthers, ACT* act) {
  if (saved == nullptr || n == 0 || skl == nullptr) return;
  if (act != nullptr) act->ResetUnplayedBones();
  n = std::min(n, skl->u32_GetBoneCount());
  MTH_tt_Matrix44 identity;
  MTH_Matrix44SetIdentity(&identity);
  for (u32 r = 0; r < n; ++r) {
    OBJ* bone = skl->po_GetBoneObjByRank(r);
    if (bone == nullptr || bone->pt_GetMatrixLocal() == nullptr) continue;
    if (b_GetMixChannel(mask, skl->u16_GetChannelByBone(bone)) == 0) {
      if (restoreOthers != 0) SetLocal(bone, saved[r]);
      continue;
    }
    MTH_tt_TrMatrix initial;
    if (const MTH_tt_TrMatrix* init = bone->pt_GetMatrixInit())
      initial = *init;
    else
      MTH_TrMatrixSetIdentity(&initial);
    const MTH_tt_TrMatrix current = t_GetLocal(bone);
    // The difference from the bone's initial matrix is what gets added, not the animated pose
    // itself. With no rotation, an initial x of 1 and a played x of 3 give 2; at weight 0.5 that
    // is 1, and a saved x of 4 becomes 5. A bone without an initial matrix is measured against the
    // identity.
    const MTH_tt_TrMatrix inverse = MTH_TrMatrixInverse(&initial);
    MTH_tt_TrMatrix delta;
    MTH_TrMatrixMul(&delta, &current, &inverse);
    MTH_tt_TrMatrix weighted;
    MTH_TrMatrixSetIdentity(&weighted);
    weighted.t_Translation = {delta.t_Translation.x * w, delta.t_Translation.y * w, delta.t_Translation.z * w};
    MTH_tt_Matrix44 rotation;
    // Blending from the identity weakens the rotation: weight 0 adds none, weight 1 adds the whole
    // difference.
    MTH_Matrix44Blend(&rotation, &identity, &delta.t_Rotation, w);
    MTH_TrMatrixSetRotation(&weighted, &rotation);
    if (MTH_b_TrMatrixHasScale(&delta) != 0) {
      MTH_tt_Matrix44 scale = t_ScaleOf(delta);
      f32* s = &scale.m00;
      for (u32 row = 0; row < 3; ++row)
        for (u32 col = 0; col < 3; ++col) s[row * 4 + col] *= w;
      MTH_TrMatrixSetScale(&weighted, &scale);
    }
    MTH_tt_TrMatrix result;
    MTH_TrMatrixApply(&result, &weighted, &saved[r]);
    MTH_tt_TrMatrix local;
    MTH_TrMatrixSetIdentity(&local);
    // The local matrix is put together from parts, so that a keep flag can take translation or
    // rotation from the saved pose. Scale has no such choice here and comes from the saved matrix.
    local.t_Translation =
        (mixFlags & ACT_kMixKeepTranslation) != 0 ? saved[r].t_Translation : result.t_Translation;
    const MTH_tt_Matrix44 keptRotation =
        (mixFlags & ACT_kMixKeepRotation) != 0 ? saved[r].t_Rotation : result.t_Rotation;
    MTH_TrMatrixSetRotation(&local, &keptRotation);
    if (MTH_b_TrMatrixHasScale(&saved[r]) != 0) {
      const MTH_tt_Matrix44 savedScale = t_ScaleOf(saved[r]);
      MTH_TrMatrixSetScale(&local, &savedScale);
    }
    SetLocal(bone, local);
  }
}

void ACT::PlayMixLayers(f32 t) {
  SKL* skl = mpo_Skeleton;
  if (skl == nullptr) return;
  const u32 n = skl->u32_GetBoneCount();
  // The buffer only grows, so a smaller skeleton uses its first n entries.
  if (mpt_SaveVal.size() < n) mpt_SaveVal.resize(n, MTH_tt_TrMatrix{});
  // The order matters: each layer captures the pose that the layers before it left, so layer 2
  // plays over the result of layer 1.
  for (u32 layer = ACT_kFirstMixLayer; layer <= ACT_kLastMixLayer; ++layer) {
    ACT_tt_Layer* l = mapst_Layers[layer];
    ACT_tt_Mix& mix = l->st_Mix;
    if ((mix.u8_Flags & ACT_kMixOn) == 0) continue;
    // Must run before the weight test, even for a layer too weak to show, because it also moves
    // the ramp and switches a finished mix off.
    const f32 weight = f32_PrepareForMix(&mix, skl, mpt_SaveVal.data(), l->f32_StartOffset, t, this);
    if (weight <= 0.001f) continue;
    skl->HasBeenPlayedReset();
    PlayAnimation(layer, t, 0);
    if ((mix.u8_Flags & ACT_kMixAdditive) != 0)
      PlayAddArray(mpt_SaveVal.data(), n, weight, mix.au32_Channels, mix.u8_Flags, skl, l->pst_List, &l->st_Params, 1,
                   this);
    else
      PlayBlendArray(mpt_SaveVal.data(), n, 1.0f - weight, mix.au32_Channels, mix.u8_Flags, skl, l->pst_List,
                     &l->st_Params, 1, 0, this);
  }
}

// ---- Pose capture.

u32 ACT::FlashAnim() {
  ACT_tt_Layer* l = mapst_Layers[0];
  if (l->pst_List == nullptr) return 0;
  SKL* skl = mpo_Skeleton;
  // A slave layer takes the pose from its master's skeleton if it has a master, and captures
  // nothing when the master's kind is not 0.
  if ((l->u32_CopyCatFlags & ACT_kCopyCatSlave) != 0) {
    if (l->st_Master.u16_Kind != 0) return 0;
    if (l->st_Master.po_Act != nullptr) skl = l->st_Master.po_Act->mpo_Skeleton;
  }
  if (skl == nullptr) return 0;
  const u32 n = skl->u32_GetBoneCount();
  mast_BlendFrom.resize(n);
  for (u32 r = 0; r < n; ++r) {
    OBJ* bone = skl->po_GetBoneObjByRank(r);
    if (bone != nullptr && bone->pt_GetMatrixLocal() != nullptr)
      mast_BlendFrom[r] = t_GetLocal(bone);
    else
      MTH_TrMatrixSetIdentity(&mast_BlendFrom[r]);
  }
  // Tells ApplyAlways that the pose has been taken. A failed capture returns earlier and leaves
  // the bit clear.
  mu32_FlashFlags |= 1;
  return 1;
}

void ACT::FlashMorph() {
  if (mpo_MorphContext != nullptr) {
    // The targets are saved before the count is set to 0; the other way round there would be
    // nothing left to save.
    mpo_MorphContext->SaveTargets();
    mpo_MorphContext->mst_Current.u32_Count = 0;
  }
  mu32_FlashFlags |= 2;
}

void ACT::ApplyAlways() {
  // A pose or morph already captured since the last call is kept, because taking it again would
  // replace the older state. The flags are then cleared, so the next round captures afresh.
  if ((mu32_FlashFlags & 1) == 0) FlashAnim();
  if (mpo_MorphContext != nullptr && (mu32_FlashFlags & 2) == 0) FlashMorph();
  mu32_FlashFlags = 0;
}
