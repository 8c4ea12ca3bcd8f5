// The actions modifier: its life cycle, frame skipping, the per-frame play
// of the layers, the transition blend and the magic box.

#include <algorithm>
#include <cstring>

#include "base/loader/loa_loader.h"
#include "base/timer/tim_frame_timer.h"
#include "engine/core/vid_engine.h"
#include "engine/records/vid_stock.h"
#include "math/math_numeric_utils.h"
#include "math/math_quaternions.h"
#include "math/math_transforms.h"
#include "modifiers/anim/act_actions.h"
#include "modifiers/anim/morph_context.h"
#include "modifiers/anim/skl_skeleton.h"
#include "platform/sys/address32.h"
#include "visual/k3d_display.h"
#include "world/obj_object.h"

// Counts the live instances: the constructor adds one, the destructor takes one off and empties
// the shared mpt_SaveVal when at most one is left.
u32 ACT::mu32_CptUseSave = 0;
i8 ACT::mi8_SizeInLODGroup[5] = {};
u32 ACT::mb_CopyCatTest = 0;
u32 ACT::mu32_CurrentMasters = 0;
u32 ACT::mu32_MaxWantedMasters = 40;
// Optional hook: while it is null the frame number comes from the display, or is 0 without one.
u32 (*ACT::mpfn_FrameCounter)() = nullptr;
// Optional hook that takes layer 0's root translation as a velocity. A non-zero return means it
// has dealt with the translation, and ApplyMagicBox then leaves it out of the owner's matrix.
u32 (*ACT::mpfn_SetDynVelocity)(OBJ*, const MTH_tt_Vector3*) = nullptr;

namespace {

// Steps a layer's play may take in one call: a list of no length that
// loops would otherwise never give its time away.
constexpr u32 kMaxPlaySteps = 256;

u32 u32_FrameCounter() {
  if (ACT::mpfn_FrameCounter != nullptr) return ACT::mpfn_FrameCounter();
  return K3D_gpo_Display != nullptr ? K3D_gpo_Display->u32_GetFrameCounter() : 0u;
}

u32 b_IsMorph(const ACT_tt_Eval& e) { return e.pst_Action != nullptr && (e.pst_Action->u8_Flags & ACT_kActionMorph) != 0; }

}  // namespace

ACT::ACT() {
  SetType(kEngineType);
  MTH_TrMatrixSetIdentity(&mst_MagicBox);
  for (u32 i = 0; i < ACT_kLayers; ++i) {
    mapst_Layers[i] = new ACT_tt_Layer;
    InitLayer(i);
    // Set after InitLayer, which carries over whatever flags the layer holds. Layers below
    // ACT_kMorphLayer may take either side of a copy-cat pair, the others neither.
    mapst_Layers[i]->u32_CopyCatFlags = i < ACT_kMorphLayer ? ACT_kCopyCatMayMaster | ACT_kCopyCatMaySlave : 0;
  }
  ++mu32_CptUseSave;
}

// Also runs at the end of Destroy through delete this, so ReleaseLayerList must accept a layer
// whose list has already been released.
ACT::~ACT() {
  for (u32 i = 0; i < ACT_kLayers; ++i) {
    if (mapst_Layers[i] == nullptr) continue;
    ReleaseLayerList(i);
    delete mapst_Layers[i];
    mapst_Layers[i] = nullptr;
  }
  if (mu32_CptUseSave > 0) --mu32_CptUseSave;
  // With only the prototype left the shared scratch goes.
  if (mu32_CptUseSave <= 1) std::vector<MTH_tt_TrMatrix>().swap(mpt_SaveVal);
}

// Puts a layer back to its defaults with identity matrices. The copy-cat flags outlive the reset,
// so a caller that wants them gone clears them before the call.
void ACT::InitLayer(u32 layer) {
  ACT_tt_Layer* l = mapst_Layers[layer];
  const u32 copyCat = l->u32_CopyCatFlags;
  *l = ACT_tt_Layer{};
  l->u32_CopyCatFlags = copyCat;
  MTH_TrMatrixSetIdentity(&l->st_Eval.st_Motion);
  MTH_TrMatrixSetIdentity(&l->st_Eval.st_Orientation);
}

// The cast of reuse is unchecked: it must point to an ACT. A reused instance keeps its state apart
// from the owner set here.
ACT* ACT::spo_GetNewACTInstance(OBJ* owner, MDF* reuse) {
  ACT* act = reuse != nullptr ? static_cast<ACT*>(reuse) : new ACT;
  act->mpo_Owner = owner;
  return act;
}

void ACT::SearchSkeleton() {
  OBJ* owner = po_GetOwnerObject();
  mpo_Skeleton = owner != nullptr ? static_cast<SKL*>(owner->po_ModifierFindByRank(SKL::kEngineType, mu32_SkeletonRank))
                                  : nullptr;
}

// Does nothing when keep is set or when LOA_b_DeleteAddress returns 0. The layers let go of their
// lists before the kit goes, while the actions they play still exist. With free at 0 the emptied
// object itself stays allocated.
void ACT::Destroy(u32 free, u32 keep) {
  if (keep != 0 || LOA_b_DeleteAddress(this) == 0) return;
  MDF::Destroy(1, 0);
  for (u32 i = 0; i < ACT_kLayers; ++i) ReleaseLayerList(i);
  ClearSignals();
  DestroyAck(mpst_Kit, this);
  mpst_Kit = nullptr;
  DestroyMpk(mpst_MorphKit);
  mpst_MorphKit = nullptr;
  mpo_MorphContext.reset();
  mast_BlendFrom.clear();
  mast_CopyCatPose.clear();
  if (free != 0) delete this;
}

void ACT::Reinit() {
  MDF::Reinit();
  SearchSkeleton();
  MergeKill();
  for (u32 i = 0; i < ACT_kLayers; ++i) {
    ReleaseLayerList(i);
    mapst_Layers[i]->u32_CopyCatFlags = 0;
    InitLayer(i);
  }
  // Action 0 restarts on layer 0 when the apply control is on and the kit has an action in slot 0;
  // otherwise every layer stays without an action.
  if ((mu32_Control & MDF_kControlApply) != 0 && mpst_Kit != nullptr && mpst_Kit->apst_Actions[0] != nullptr)
    SetAction(0, 0, 0);
  if (MorphContext* context = mpo_MorphContext.get()) {
    for (u32 c = 0; c < MorphContext::kChannels; ++c) {
      context->ClearChannel(c);
      context->SetBlend(c, 0);
    }
    context->mu32_Dirty = 1;
    context->mst_Current.u32_Count = 0;
  }
  FlashAnim();
  if (mpo_MorphContext != nullptr) FlashMorph();
}

MDF* ACT::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  ACT* copy = spo_GetNewACTInstance(owner, reuse);
  Duplicate(owner, copy, mode);
  copy->mpst_Kit = mpst_Kit;
  // The kits are shared, not copied: the copy takes a reference of its own on each, to match the
  // one its Destroy gives up. The morph context is per instance and is built anew.
  if (mpst_Kit != nullptr) LOA_AddRefToAddress(mpst_Kit, 1);
  copy->mpst_MorphKit = mpst_MorphKit;
  if (mpst_MorphKit != nullptr) {
    LOA_AddRefToAddress(mpst_MorphKit, 1);
    copy->mpo_MorphContext = std::make_unique<MorphContext>(copy);
  }
  // A skeleton is found through the owner, so the copy starts with none; SearchSkeleton, called by
  // Reinit, finds it by the rank copied below.
  copy->mpo_Skeleton = nullptr;
  copy->mu32_SkeletonRank = mu32_SkeletonRank;
  if (owner != nullptr) owner->AskForReinit();
  return copy;
}

// Field 100 is the play speed of layer 0; a write to another field is ignored and a read of one
// gives 0.
void ACT::IFVSetf(i32 field, f32 value) {
  if (field == 100) SetPlaySpeed(0, value);
}

f32 ACT::IFVGetf(i32 field) { return field == 100 ? mapst_Layers[0]->st_Eval.f32_Speed : 0.0f; }

// Returns 1 whatever becomes of the request, so the result does not tell whether the kit was
// loaded.
u32 ACT::Load(OBJ* owner, u32 key, void** slot) {
  LOA_MakeFileRef(key, slot, p_Callback_LoadACI, sys::ToU32(owner), 0);
  return 1;
}

void ACT::AfterLoading() {
  if (mpst_Kit == nullptr) return;
  for (u32 i = 0; i < ACT_kKitSlots; ++i) {
    ACT_tt_Action* action = mpst_Kit->apst_Actions[i];
    if (action == nullptr || mpst_Kit->b_IsMerged(i)) continue;
    const u32 morph = (action->u8_Flags & ACT_kActionMorph) != 0;
    for (u32 k = 0; k < action->u8_ItemCount; ++k) {
      EVE_tt_ListTracks* list = action->ast_Items[k].pst_List;
      if (list == nullptr) continue;
      const u32 kind = morph != 0 ? EVE_kListNoMagic : EVE_kListAnim;
      // A list not yet marked for its kind drops its specific content and its after-loaded mark,
      // then goes through AfterLoadingTrl. A list met again through another item of the same kind
      // already has the mark, so its content is not destroyed twice.
      if ((list->u32_Flags & kind) == 0) {
        EVE::DestroySpecificContentTrl(list);
        list->u32_Flags = (list->u32_Flags | kind) & ~EVE_kListAfterLoaded;
      }
      EVE::AfterLoadingTrl(list);
    }
  }
}

// ---- Frame skipping.

void ACT::BeforeApply() {
  // Away from level 1 a full play comes once in mu32_SkipRate + 1 frames: with a rate of 3 and
  // group 2, on counters 2, 6, 10 and so on. The group must lie in 0 to mu32_SkipRate or the test
  // never matches. The other frames play root tracks alone, and mb_Ticked at 0 keeps
  // ResetUnplayedBones from throwing the unplayed bones back to their initial pose.
  if (mu32_LODLevel != 1 && static_cast<i32>(u32_FrameCounter() % (mu32_SkipRate + 1)) != mi8_FrameGroup) {
    ++mu32_Skipped;
    mu8_PlayFlags |= ACT_kPlayRootOnly;
    mb_Ticked = 0;
    if (mpo_Skeleton != nullptr) mpo_Skeleton->HasBeenPlayedAll();
    return;
  }
  mu8_PlayFlags &= static_cast<u8>(~ACT_kPlayRootOnly);
  mb_Ticked = 1;
  mu32_Skipped = 0;
}

// ---- Apply.

void ACT::Apply() {
  if (mpst_Kit == nullptr && mpst_MorphKit == nullptr) return;
  // Static check: a frame where every playing layer runs an unchanged
  // static action does nothing.
  u32 playing = 0;
  u32 unchanged = 0;
  for (u32 i = 0; i < ACT_kLayers; ++i) {
    ACT_tt_Layer* l = mapst_Layers[i];
    ACT_tt_Eval& e = l->st_Eval;
    if (e.pst_Action == nullptr) continue;
    ++playing;
    if ((e.pst_Action->u8_Flags & ACT_kActionStatic) == 0) continue;
    // The first frame of a static action finds another number in u16_LastSeen, stores its own and
    // plays; a later frame finds them equal and counts as unchanged. A running transition or blend
    // keeps the layer playing. One static and one moving layer give unchanged 1 against playing 2,
    // so the frame is played.
    if (e.u16_LastSeen == e.u16_Action && l->pst_Transition == nullptr && l->u8_Blend == 0)
      ++unchanged;
    else
      e.u16_LastSeen = e.u16_Action;
  }
  if (playing != 0 && unchanged == playing) return;

  mu32_FlashFlags = 0;
  if (!mt_Signals.empty()) ClearSignals();
  // A negative override means none, so an override of 0 is valid and plays the frame without
  // advancing. It is used up by the frame that plays it.
  const f32 time = mf32_TimeOverride >= 0.0f ? mf32_TimeOverride : TIM_gf_DT;
  mf32_TimeOverride = -1.0f;
  Play(time);
  for (u32 i = 0; i < ACT_kLayers; ++i) {
    ACT_tt_Layer* l = mapst_Layers[i];
    l->f32_StartOffset = 0.0f;
    // The value PlayAnim starts from next frame: it computes the blend clock as this plus the
    // step, so playing twice within one frame does not count the time twice.
    l->f32_BlendTimeAtFrameStart = l->f32_BlendTime;
    if (i < ACT_kMorphLayer) l->st_Mix.f32_RampAtFrameStart = l->st_Mix.f32_Ramp;
  }
  ApplyMagicBox();
}

// A skeleton that has no model yet holds back both animation and morph. ACT_kControlSkipAnim lasts
// for one call: it is cleared after the skipped animation, and the morph still plays.
void ACT::Play(f32 t) {
  if (mpo_Skeleton == nullptr || mpo_Skeleton->mpst_Model != nullptr) {
    if ((mu32_Control & ACT_kControlSkipAnim) == 0) PlayAnim(t);
    mu32_Control &= ~ACT_kControlSkipAnim;
    if (mpst_MorphKit != nullptr) PlayMorph(t);
  }
}

void ACT::ApplyMagicBox() {
  OBJ* owner = po_GetOwnerObject();
  if (owner == nullptr) return;
  const ACT_tt_Item* item = mapst_Layers[0]->st_Eval.pst_Item;
  u32 mode = item != nullptr ? item->u8_MagicBox : 0;
  // The frame time must be above 0 because the translation is divided by it: 0.1 units in 0.05 s
  // make a velocity of 2 units per second. The vertical part is passed as 0.
  if ((mode & ACT_kMagicTranslation) != 0 && mpfn_SetDynVelocity != nullptr && TIM_gf_DT > 0.0f) {
    // The translation in the object's frame, by the rotation of its global
    // matrix (row vectors), over the frame's duration.
    const MTH_tt_Matrix44& r = owner->pt_GetMatrix(0, 1)->t_Rotation;
    const MTH_tt_Vector3& m = mst_MagicBox.t_Translation;
    MTH_tt_Vector3 v{(m.x * r.m00 + m.y * r.m10 + m.z * r.m20) / TIM_gf_DT,
                     (m.x * r.m01 + m.y * r.m11 + m.z * r.m21) / TIM_gf_DT, 0.0f};
    // The hook has taken the translation, so its bit is dropped; otherwise the owner would be
    // moved a second time by the matrix below.
    if (mpfn_SetDynVelocity(owner, &v) != 0) mode &= ~static_cast<u32>(ACT_kMagicTranslation);
  }
  if (mode == 0) return;
  MTH_tt_TrMatrix out;
  SetMatrixFromMagic(&out, owner, &mst_MagicBox, mode & ACT_kMagicTranslation, mode & ACT_kMagicRotation,
                     mode & ACT_kMagicScale);
  owner->SetMatrix(&out, 1, 1);
}

// Starts from the owner's current global matrix and replaces just the parts asked for with those
// of magic times global. An unrotated, unscaled owner at (10, 0, 0) with a magic translation of
// (1, 0, 0) ends at (11, 0, 0). The scale comes from the magic matrix itself, and is left alone
// when that has none.
void ACT::SetMatrixFromMagic(MTH_tt_TrMatrix* out, OBJ* owner, const MTH_tt_TrMatrix* magic, u32 translation,
                             u32 rotation, u32 scale) {
  MTH_tt_TrMatrix moved;
  MTH_TrMatrixMul(&moved, magic, owner->pt_GetMatrix(0, 1));
  *out = *owner->pt_GetMatrix(0, 1);
  if (translation != 0) out->t_Translation = moved.t_Translation;
  if (rotation != 0) {
    MTH_tt_Matrix44 r = moved.t_Rotation;
    MTH_TrMatrixSetRotation(out, &r);
  }
  if (scale != 0 && MTH_b_TrMatrixHasScale(magic) != 0) {
    MTH_tt_Matrix44 s;
    MTH_TrMatrixGetScale(&s, const_cast<MTH_tt_TrMatrix*>(magic));
    MTH_TrMatrixSetScale(out, &s);
  }
}

// ---- Playing.

void ACT::ResetUnplayedBones() {
  SKL* skl = mpo_Skeleton;
  if (skl == nullptr) return;
  // On a skipped frame the bones keep their last pose. mb_AllPlayed, set at the end, makes a
  // further call do nothing while it stays set. Rank 0 is left out of the loop, and so are bones
  // without an initial matrix to return to.
  if (mb_Ticked != 0 && skl->mb_AllPlayed == 0) {
    for (u32 r = 1; r < skl->u32_GetBoneCount(); ++r) {
      OBJ* bone = skl->po_GetBoneObjByRank(r);
      if (bone == nullptr || bone->pt_GetMatrixInit() == nullptr) continue;
      // Channels no track played this frame return to their initial pose.
      if (skl->u32_HasBeenPlayed(r, 1, 0) == 0) bone->ReinitTranslation();
      if (skl->u32_HasBeenPlayed(r, 2, 0) == 0) bone->ReinitRotation();
      if (skl->u32_HasBeenPlayed(r, 4, 0) == 0) bone->ReinitScale();
    }
  }
  skl->mb_AllPlayed = 1;
}

void ACT::ComputePlayLevel(const ACT_tt_Layer* l) {
  // The slaves copy the bones this layer poses: it plays for the most
  // detailed of them.
  std::vector<EVE_tt_CopyCatEntry> entries;
  entries.reserve(l->ast_Slaves.size());
  // A slave of kind 0 is an actions layer; another kind counts for nothing.
  for (const ACT_tt_CopyCatUser& slave : l->ast_Slaves) entries.push_back({slave.u16_Kind, slave.po_Act});
  const EVE_tt_CopyCat copycats{static_cast<u32>(entries.size()), entries.data()};
  // The entries live in the local vector, so the structure is good for this call alone. The caller
  // has checked that there is a skeleton.
  mpo_Skeleton->ComputePlayMiniPrioWithCopyCat(&copycats);
}

void ACT::PlayAnim(f32 t) {
  ACT_tt_Layer* l = mapst_Layers[0];
  if ((l->u32_CopyCatFlags & ACT_kCopyCatSlave) != 0) {
    // Its own level of detail, which its master reads to play for it.
    if (mpo_Skeleton != nullptr) {
      mpo_Skeleton->MeasureVisibilityRatio();
      mpo_Skeleton->u32_GetPlayMiniPrio();
    }
    // A slave takes the pose its master saved.
    ACT* master = l->st_Master.u16_Kind == 0 ? l->st_Master.po_Act : nullptr;
    if (master != nullptr && mpo_Skeleton != nullptr && !master->mast_CopyCatPose.empty()) {
      // The two skeletons may differ in size, so the ranks they share are copied, from 1 up. The
      // pose is the one from the master's latest PlayAnim, which is last frame's if the master has
      // not played yet in this one.
      const u32 n = std::min<u32>(mpo_Skeleton->u32_GetBoneCount(), static_cast<u32>(master->mast_CopyCatPose.size()));
      for (u32 r = 1; r < n; ++r)
        if (OBJ* bone = mpo_Skeleton->po_GetBoneObjByRank(r))
          if (bone->pt_GetMatrixLocal() != nullptr) bone->SetLocalMatrix(&master->mast_CopyCatPose[r]);
    }
    return;
  }
  // This is a global, forced to 1 while the layers play and put back at the end; a return added in
  // between must restore it too.
  const u32 savedForce = ACT_gu32_ForceLinks;
  ACT_gu32_ForceLinks = 1;
  if (mpo_Skeleton != nullptr) {
    mpo_Skeleton->HasBeenPlayedReset();
    // The root bone starts from identity so that what it holds after the play is this frame's
    // motion and not a sum over frames.
    if (OBJ* root = mpo_Skeleton->po_GetBoneObjByChannel(0)) {
      MTH_tt_TrMatrix identity;
      MTH_TrMatrixSetIdentity(&identity);
      if (root->pt_GetMatrixLocal() != nullptr) root->SetLocalMatrix(&identity);
    }
  }
  PlayAnimation(0, t, 0);
  PlayMixLayers(t);
  // PlayAnimation writes layer 0's motion to the root bone and the mix layers play after it, so
  // the magic box is read back from the bone. Without a usable root it takes layer 0's own motion.
  OBJ* root = mpo_Skeleton != nullptr ? mpo_Skeleton->po_GetBoneObjByChannel(0) : nullptr;
  if (root != nullptr && root->pt_GetMatrixLocal() != nullptr)
    mst_MagicBox = *root->pt_GetMatrixLocal();
  else
    mst_MagicBox = l->st_Eval.st_Motion;

  // The transition blend of layer 0: the captured previous pose fades
  // linearly to nothing over (b + 1) / 60 s.
  if (l->u8_Blend != 0) {
    // When the action changed part way through the frame, the blend advances by the time left
    // after the change and not by the whole frame.
    const f32 step = l->f32_StartOffset != 0.0f ? l->f32_StartOffset : t;
    const f32 d = f32_BlendDuration(0, l->u8_Blend);
    l->f32_BlendTime = step + l->f32_BlendTimeAtFrameStart;
    // Keeps the frame-start clock from passing the current one when the step is negative. With the
    // end test below, this makes the divisor of the blend weight positive and the weight at most
    // 1. For d = 0.2 and a clock going from 0.05 to 0.1, the weight is 0.1 / 0.15, about 0.67.
    if (l->f32_BlendTimeAtFrameStart > l->f32_BlendTime) l->f32_BlendTimeAtFrameStart = l->f32_BlendTime;
    if (d <= l->f32_BlendTime) {
      l->u8_Blend = 0;
      l->f32_BlendTime = 0.0f;
      if (l->f32_BlendTimeAtFrameStart > 0.0f) l->f32_BlendTimeAtFrameStart = 0.0f;
    } else if (!mast_BlendFrom.empty()) {
      PlayBlendArray(mast_BlendFrom.data(), static_cast<u32>(mast_BlendFrom.size()),
                     (d - l->f32_BlendTime) / (d - l->f32_BlendTimeAtFrameStart), nullptr, 0, mpo_Skeleton, l->pst_List,
                     &l->st_Params, 1, 1, this);
    }
  }
  // Must come before the pose is saved, so that the slaves also get the bones that went back to
  // their initial pose.
  ResetUnplayedBones();
  // The pose the slaves copy.
  if (mpo_Skeleton != nullptr && !l->ast_Slaves.empty()) {
    // The saved pose is indexed by bone rank; a missing bone gets an identity matrix so that the
    // ranks after it do not shift.
    const u32 n = mpo_Skeleton->u32_GetBoneCount();
    mast_CopyCatPose.resize(n);
    for (u32 r = 0; r < n; ++r) {
      OBJ* bone = mpo_Skeleton->po_GetBoneObjByRank(r);
      if (bone != nullptr && bone->pt_GetMatrixLocal() != nullptr)
        mast_CopyCatPose[r] = *bone->pt_GetMatrixLocal();
      else
        MTH_TrMatrixSetIdentity(&mast_CopyCatPose[r]);
    }
  }
  ACT_gu32_ForceLinks = savedForce;
}

// Plays t seconds on one layer. Each pass of the loop plays the current item and hands the time
// left over to the next item, or first plays up to a waiting action change and then calls itself
// for the rest of the frame. The root motion gathered on the way ends up on the root bone.
void ACT::PlayAnimation(u32 layer, f32 t, u32 flags) {
  if (layer >= ACT_kLayers) return;
  ACT_tt_Layer* l = mapst_Layers[layer];
  ACT_tt_Eval& e = l->st_Eval;
  if (e.pst_Action == nullptr && l->u16_Pending == ACT_kNoAction) return;
  // A copy-cat slave is posed by its master.
  if ((l->u32_CopyCatFlags & ACT_kCopyCatSlave) != 0) return;
  // A one-time mark: the first play under it shows the action where it stands, without advancing,
  // and later plays run normally.
  if ((e.u32_State & ACT_kStateTimeZero) != 0) {
    e.u32_State &= ~ACT_kStateTimeZero;
    t = 0.0f;
  }
  if (mpo_Skeleton != nullptr) {
    mpo_Skeleton->MeasureVisibilityRatio();
    // An action with this flag stands still while its skeleton is not visible. A waiting change
    // still goes through, so it is not lost off screen.
    if (mpo_Skeleton->mu8_VisibilityRatio == 0 && e.pst_Action != nullptr &&
        (e.pst_Action->u8_Flags & ACT_kActionNotOffScreen) != 0 && l->u16_Pending == ACT_kNoAction)
      return;
  }

  const u32 finished = (e.u32_State & ACT_kStateFinished) != 0;
  if (l->pst_List != nullptr || l->u16_Pending != ACT_kNoAction) {
    if (mpo_Skeleton != nullptr) ComputePlayLevel(l);
    // A finished action goes back to its last item, and with no change waiting its time is zeroed
    // so that it does not advance. The count is tested first because 0 - 1 would wrap to item 255.
    if (finished != 0 && e.pst_Action != nullptr && e.pst_Action->u8_ItemCount != 0) {
      e.u8_Item = static_cast<u8>(e.pst_Action->u8_ItemCount - 1);
      SetCurrentActionPointer(layer);
      SetAnimation(layer, e.pst_Item->pst_List);
      EVE::SetCurTimeTrl(l->pst_List, &l->st_Params, 0.0f, 0, 1, 0, 1, 1);
      if (l->u16_Pending == ACT_kNoAction) t = 0.0f;
    }
    if (b_IsMorph(e) == 0) {
      // The steps below add their root motion to this matrix, so it has to start from identity on
      // each call.
      MTH_TrMatrixSetIdentity(&e.st_Motion);
      MTH_TrMatrixSetIdentity(&e.st_Orientation);
    }
    // Forgets the action last seen, so that the static check in Apply counts the layer as changed
    // even if the same action is set again.
    if (l->u16_Pending != ACT_kNoAction) e.u16_LastSeen = ACT_kNoAction;
  }

  f32 remaining = t;
  for (u32 steps = 0; steps < kMaxPlaySteps; ++steps) {
    if (e.pst_Item != nullptr) {
      // With a change waiting, the old action plays just up to the moment of the change; if that
      // moment is 0 it is not played at all.
      const f32 step = l->u16_Pending != ACT_kNoAction ? l->f32_PendingTime : remaining;
      const f32 speed = e.pst_Item->f32_Frequency * e.f32_Speed;
      f32 left = 0.0f;
      if (l->pst_List != nullptr && !(l->u16_Pending != ACT_kNoAction && step == 0.0f)) {
        const f32 cur = EVE::f32_GetCurTimeTrackTrl(l->pst_List, &l->st_Params, 0);
        // The slack of 0.0001 in the test below keeps a step that lands on the end of the list,
        // such as 0.95 + 0.05 in a list of 1 s, a full play.
        u32 playFlags = mu8_PlayFlags;
        // The step that crosses the end of the list plays root tracks only.
        if (b_IsMorph(e) == 0 && EVE::f32_GetTotalTimeTrackTrl(l->pst_List, 0) + 0.0001f < cur + step * speed)
          playFlags |= ACT_kPlayRootOnly;
        if (b_IsMorph(e) != 0 && mpo_MorphContext != nullptr) {
          // The morph events of the step fill the animation channel afresh.
          mpo_MorphContext->ClearChannel(MorphContext::LAYER_ANIM);
          mpo_MorphContext->mu32_Dirty = 1;
        }
        MTH_tt_TrMatrix root;
        MTH_TrMatrixSetIdentity(&root);
        EVE_tt_ListTracks* played = l->pst_List;
        left = EVE::f32_PlayTrlAni(played, &l->st_Params, step * speed, playFlags, mpo_Skeleton, &root, nullptr);
        if ((played->u32_Flags & EVE_kListSignals) != 0) {
          // The frame range runs from the time read before the play to the one reached after it,
          // so the signals of this step are covered. mf32_CBCurTime holds the step's start time
          // while they play.
          const u16 from = EVE::u16_TimeToFrameTrl(cur, played->u8_FramesPerSecond, 1);
          const u16 to = EVE::u16_GetCurFrameTrackTrl(played, &l->st_Params, 0);
          mf32_CBCurTime = cur;
          PlayAnimSignals(played, from, to);
          mf32_CBCurTime = 0.0f;
        }
        if (b_IsMorph(e) == 0) {
          // Each step's root starts from identity, so a call that crosses from one item into the
          // next gathers the motion of both.
          MTH_tt_TrMatrix sum;
          MTH_TrMatrixApply(&sum, &e.st_Motion, &root);
          e.st_Motion = sum;
        }
      }
      // The time left is in list time and is divided by the speed to get frame time: 0.05 left at
      // speed 2 is 0.025 s. Speed 0 is tested first to avoid dividing by it, and a remainder under
      // 0.0001 s counts as none.
      remaining = speed == 0.0f || left / speed < 0.0001f ? 0.0f : left / speed;
    }
    if (l->u16_Pending != ACT_kNoAction) {
      const u16 pending = l->u16_Pending;
      const f32 pendingTime = l->f32_PendingTime;
      const u32 pendingFlags = l->u32_PendingFlags;
      // Cleared before the nested PlayAnimation, which would otherwise find the same change
      // waiting and call itself again.
      l->u16_Pending = ACT_kNoAction;
      l->f32_PendingTime = 0.0f;
      SetAction(layer, pending, pendingFlags | ACT_kSetNoPlay);
      if (l->u16_PendingFrame != 0xFFFF && l->pst_List != nullptr) {
        EVE::SetCurTimeTrl(l->pst_List, &l->st_Params, 0.0f, 0, 0, static_cast<u32>(l->u16_PendingFrame) + 1, 1, 1);
        // A start frame was given, so the nested call may let time run on from it; with the mark
        // still set it would zero its time.
        e.u32_State &= ~ACT_kStateTimeZero;
      }
      e.f32_Speed = l->f32_PendingSpeed;
      l->u16_PendingFrame = 0xFFFF;
      l->f32_PendingSpeed = 1.0f;
      // The new action gets what the old one did not use: with t 0.04 and a change at 0.01 it
      // plays 0.03 s. A change time beyond t gives 0, not a step backwards.
      PlayAnimation(layer, std::max(t - pendingTime, 0.0f), flags);
      return;
    }
    if (remaining > 1e-7f) {
      PlayChangeAction(layer);
      if (l->pst_List == nullptr) break;
      // PlayAnim uses this as the blend's step: if 0.01 s of a 0.03 s frame is left after the
      // change, the blend advances by 0.01.
      if (l->u8_Blend != 0) l->f32_StartOffset = remaining;
      if ((e.u32_State & ACT_kStateFinished) != 0) {
        // The final pose; on layer 0 the owner's callbacks may choose the
        // next action.
        EVE::f32_PlayTrlAni(l->pst_List, &l->st_Params, 0.0f, mu8_PlayFlags, mpo_Skeleton, nullptr, nullptr);
        const f32 over = remaining;
        remaining = 0.0f;
        if (layer == 0 && e.pst_Action != nullptr && (e.pst_Action->u8_Flags & ACT_kActionEndCallback) != 0) {
          ViD_tt_Stock_ stock;
          std::memset(static_cast<void*>(&stock), 0, sizeof(stock));
          // Marks that no action was chosen. A callback that wants to go on writes an action
          // number here and the time still to play in the float, which starts as the time left
          // over; if it writes none, remaining stays 0 and the loop ends.
          stock.au32_Words[0] = 0xFFFFFFFFu;
          stock.af32_Floats[0] = over;
          CallCallback(ACT_kCallbackEndOfAction, &stock);
          if (stock.au32_Words[0] != 0xFFFFFFFFu) {
            SetAction(layer, stock.au32_Words[0], ACT_kSetNoPlay);
            remaining = stock.af32_Floats[0];
          }
        }
      }
    }
    if (remaining <= 1e-7f) break;
    // With no item and a finished action nothing can use up the remaining time, so the loop stops
    // here and does not run on to kMaxPlaySteps.
    if (e.pst_Item == nullptr && (e.u32_State & ACT_kStateFinished) != 0) break;
  }

  if (b_IsMorph(e) == 0 && mpo_Skeleton != nullptr) {
    OBJ* root = mpo_Skeleton->po_GetBoneObjByChannel(0);
    // PlayAnim reads this back for the magic box once the mix layers have played. Morph actions
    // have no root motion and leave the bone alone.
    if (root != nullptr && root->pt_GetMatrixLocal() != nullptr) root->SetLocalMatrix(&e.st_Motion);
  }
}
