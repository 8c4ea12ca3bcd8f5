// The stored keys of the kinds that drive other animation players (morphing
// keys, sub-animation and morph sub-list keys, action keys), what they own,
// the queue of their sub-animations, and the play step of action keys.

#include "modifiers/anim/eve_events_anim.h"

#include <cstring>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "base/memory/memory_arena.h"
#include "math/stored/math_curves.h"
#include "modifiers/anim/act_actions.h"

namespace {

// Reads stored keys from a byte cursor, plays action keys and releases what keys own.
// EVE_InstallAnimKinds puts these functions into EVE's per-kind tables. The load functions read
// the common event part first, then the key's fields in stream order, and return the advanced
// cursor, or null to refuse the key. A sub-animation is loaded as a file key alone; QueueAniTrack
// later turns it into a reference, and the destroy step drops the list through
// AnimationEvent_SetAnimation. Flags in a key tell whether it owns extra memory, so they change
// together with the pointers.
void ReportAnimKey(const EVE_tt_Track* track, u16 index, const char* fault, u32 value = 0) {
  CFG_Report("[EVE]ERR0007: Event %u of a track of kind %u refused: %s (%u)\n", index, track->u8_Kind, fault, value);
}

// Clearing the pointer after the free keeps a second destroy of the same key from freeing the
// curve again.
void DestroyMorphKey(EVE_tt_Track*, void* event) {
  auto* key = static_cast<EVE_tt_MORPHevent*>(event);
  MTH_CurveFree(key->pst_Curve.get());
  key->pst_Curve.SetRaw(0);
}

// Releases the sub-animation and the start matrix, then zeroes the flags, so a key destroyed twice
// no longer claims a matrix.
void DestroyAniKey(EVE_tt_Track*, void* event) {
  auto* key = static_cast<EVE_tt_AniEvent*>(event);
  EVE::AnimationEvent_SetAnimation(key, nullptr);
  // The flag decides whether there is a matrix to free. The loader sets it only after the block is
  // stored, so flag and pointer agree here.
  if ((key->u16_AnimFlags & EVE_kAniStartMatrix) != 0) MEM_gpo_Main->Free(key->pst_StartMatrix.get());
  key->pst_StartMatrix.SetRaw(0);
  key->u16_AnimFlags = 0;
}

// Kinds 17 and 19 queue their sub-animations once the list was read whole.
void QueueAniTrack(EVE_tt_Track* track) {
  for (u16 i = 0; i < track->u16_EventCount; ++i) {
    EVE_tt_AniEvent* key = EVE::pt_GetEventTrl<EVE_tt_AniEvent>(track, i);
    // A file key of 0 means the key names no sub-animation, so nothing is queued. The address
    // handed over is that of the list pointer inside the key itself.
    if (key != nullptr && key->h_ListKey != 0)
      LOA_MakeFileRef(key->h_ListKey, &key->pst_List, &EVE::p_Callback_LoadTrl, 0, 0);
  }
}

void PlayMorphingKey(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, EVE_tt_ListParams* params,
                     EVE_tt_Param* param, f32) {
  EVE::MorphingEvent_Play(list, track, index, params, param);
}

void PlayAniKey(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, EVE_tt_ListParams* params, EVE_tt_Param* param,
                f32 dt) {
  // Without parameters there is no owner to pass, so the sub-animation is played with a null one.
  EVE::AnimationEvent_Play(list, track, index, params, param, params != nullptr ? params->po_Owner : nullptr, dt);
}

void PlayMorphListKey(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, EVE_tt_ListParams* params,
                      EVE_tt_Param* param, f32 dt) {
  EVE::MorphEvent_Play(list, track, index, params, param, params != nullptr ? params->po_Owner : nullptr, dt);
}

}  // namespace

// ---- Loading.

char* EVE::MorphingEvent_pu32_Load(EVE_tt_ListTracks*, EVE_tt_Track* track, u16 index, char* cursor, u16* running) {
  // The targets, the weights, the amount and the start ratio have a fixed layout; a blend curve
  // may follow them.
  cursor = pu32_LoadBaseEventTrl(track, index, cursor, running);
  EVE_tt_MORPHevent* key = EVE::pt_GetEventTrl<EVE_tt_MORPHevent>(track, index);
  if (cursor == nullptr || key == nullptr) return nullptr;
  for (u32& id : key->au32_Targets) id = LOA_u32_Read(&cursor, LOA_kModeAlways);
  // The weights are read as plain words and copied bit for bit into the floats, with no numeric
  // conversion.
  for (f32& weight : key->af32_Weights) {
    const u32 word = LOA_u32_Read(&cursor, LOA_kModeAlways);
    std::memcpy(&weight, &word, sizeof weight);
  }
  key->f32_Amount = LOA_f32_Read(&cursor, LOA_kModeAlways);
  key->f32_StartRatio = LOA_f32_Read(&cursor, LOA_kModeAlways);
  const u32 curve = LOA_u32_Read(&cursor, LOA_kModeAlways);
  // The curve pointer is cleared before the read check, so a key refused for being cut short holds
  // no stray pointer that DestroyMorphKey would free.
  key->pst_Curve.SetRaw(0);
  if (LOA_b_ReadFailed() != 0) {
    ReportAnimKey(track, index, "morphing key cut short");
    return nullptr;
  }
  // The word is compared with 1 exactly. With another value no curve bytes are read and the next
  // key starts at the cursor.
  if (curve == EVE_kMorphCurveFollows) {
    key->pst_Curve = MTH_pt_CurveLoadFromBuffer(&cursor);
    if (LOA_b_ReadFailed() != 0) {
      ReportAnimKey(track, index, "morphing key's blend curve cut short");
      return nullptr;
    }
  }
  return cursor;
}

// Loads the keys of kinds 17 and 19 alike. The sub-animation's pointer stays null here; its file
// key is kept for QueueAniTrack.
char* EVE::AnimationEvent_pu32_Load(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, char* cursor,
                                    u16* running) {
  cursor = pu32_LoadBaseEventTrl(track, index, cursor, running);
  EVE_tt_AniEvent* key = EVE::pt_GetEventTrl<EVE_tt_AniEvent>(track, index);
  if (cursor == nullptr || key == nullptr) return nullptr;
  // From version 23 on the flags take two bytes and the frame mode one. Older lists store one
  // four-byte word whose low half holds the flags: 0x00010012 gives 0x0012, root motion and start
  // matrix, and frame mode 0.
  if (list->u32_Version >= EVE_kAniSplitFlagsVersion) {
    key->u16_AnimFlags = LOA_u16_Read(&cursor, LOA_kModeAlways);
    key->u8_FrameMode = LOA_u8_Read(&cursor, LOA_kModeAlways);
  } else {
    key->u16_AnimFlags = static_cast<u16>(LOA_u32_Read(&cursor, LOA_kModeAlways) & 0xFFFF);
    key->u8_FrameMode = 0;
  }
  key->h_ListKey = LOA_u32_Read(&cursor, LOA_kModeAlways);
  key->pst_List.SetRaw(0);
  key->u16_Length = LOA_u16_Read(&cursor, LOA_kModeAlways);
  key->u16_StartFrame = LOA_u16_Read(&cursor, LOA_kModeAlways);
  key->f32_Speed = LOA_f32_Read(&cursor, LOA_kModeAlways);
  key->pst_StartMatrix.SetRaw(0);
  if (LOA_b_ReadFailed() != 0) {
    // The flag may already have been read although no matrix was stored. Dropping it keeps
    // DestroyAniKey from freeing a matrix the key does not have.
    key->u16_AnimFlags &= static_cast<u16>(~EVE_kAniStartMatrix);
    ReportAnimKey(track, index, "animation key cut short");
    return nullptr;
  }
  // The matrix is read into a local first and the flag stays off until the allocated block is in
  // the key. A short read or a failed allocation thus leaves a key that claims no matrix.
  if ((key->u16_AnimFlags & EVE_kAniStartMatrix) != 0) {
    MTH_tt_TrMatrix start;
    LOA_ReadTrMatrix(&start, &cursor, LOA_kModeAlways);
    key->u16_AnimFlags &= static_cast<u16>(~EVE_kAniStartMatrix);
    if (LOA_b_ReadFailed() != 0) {
      ReportAnimKey(track, index, "animation key's start matrix cut short");
      return nullptr;
    }
    auto* stored = static_cast<MTH_tt_TrMatrix*>(MEM_gpo_Main->p_Alloc(sizeof(MTH_tt_TrMatrix)));
    if (stored == nullptr) return nullptr;
    *stored = start;
    key->pst_StartMatrix = stored;
    key->u16_AnimFlags |= EVE_kAniStartMatrix;
  }
  return cursor;
}

// Reads four layouts, formats 0 to 3, in one pass. Fields that a format lacks get defaults, so the
// play step need not know the format.
char* EVE::ActionEvent_pu32_Load(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, char* cursor, u16* running) {
  cursor = pu32_LoadBaseEventTrl(track, index, cursor, running);
  EVE_tt_ActionKey* key = EVE::pt_GetEventTrl<EVE_tt_ActionKey>(track, index);
  if (cursor == nullptr || key == nullptr) return nullptr;
  u32 format = 0;
  key->u8_MixLayer = 0;
  // A first byte of 255 announces the format word and the mix layer. With another value the byte
  // is read and not kept, the format stays 0 and the key addresses the main action.
  if (LOA_u8_Read(&cursor, LOA_kModeAlways) == EVE_kActionFormatMarker) {
    format = LOA_u32_Read(&cursor, LOA_kModeAlways);
    if (LOA_b_ReadFailed() == 0 && format > EVE_kActionFormatMax) {
      ReportAnimKey(track, index, "action key of an unknown format", format);
      return nullptr;
    }
    key->u8_MixLayer = LOA_u8_Read(&cursor, LOA_kModeAlways);
  }
  key->u16_Action = LOA_u16_Read(&cursor, LOA_kModeAlways);
  key->u32_Word = format >= 2 ? LOA_u32_Read(&cursor, LOA_kModeAlways) : 0;
  // These defaults stand for formats below 3: normal speed and no start frame.
  key->f32_Speed = 1.0f;
  key->i16_StartFrame = -1;
  if (format >= 3) {
    key->f32_Speed = LOA_f32_Read(&cursor, LOA_kModeAlways);
    // A negative speed is replaced by 1, while a stored 0 is kept.
    if (key->f32_Speed < 0.0f) key->f32_Speed = 1.0f;
    // A stored 0xFFFF becomes -1 through the cast, which is the value for no start frame.
    key->i16_StartFrame = static_cast<i16>(LOA_u16_Read(&cursor, LOA_kModeAlways));
  }
  key->u8_MixFlags = LOA_u8_Read(&cursor, LOA_kModeAlways);
  // Format 0 stores the weight as a byte in hundredths, so 50 becomes 0.5. Later formats store the
  // float itself.
  key->f32_MixWeight = format >= 1 ? LOA_f32_Read(&cursor, LOA_kModeAlways)
                                   : static_cast<f32>(LOA_u8_Read(&cursor, LOA_kModeAlways)) / 100.0f;
  key->u8_FadeIn = LOA_u8_Read(&cursor, LOA_kModeAlways);
  key->u8_FadeOut = LOA_u8_Read(&cursor, LOA_kModeAlways);
  // Lists before version 6 store four mask words. The other four are set to 0 without moving the
  // cursor.
  const u32 stored = list->u32_Version < EVE_kActionFullMaskVersion ? 4 : 8;
  for (u32 i = 0; i < 8; ++i) key->au32_Channels[i] = i < stored ? LOA_u32_Read(&cursor, LOA_kModeAlways) : 0;
  if (LOA_b_ReadFailed() != 0) {
    ReportAnimKey(track, index, "action key cut short", format);
    return nullptr;
  }
  return cursor;
}

// ---- Sub-animations and what keys own.

EVE_tt_ListTracks* EVE::AnimationEvent_pt_GetAnimation(const EVE_tt_ListTracks*, const EVE_tt_Track* track, u16 index) {
  // The kind is tested first because the record is read as an animation key, which fits kinds 17
  // and 19 alone.
  if (track == nullptr || (track->u8_Kind != EVE_kKindAnimation && track->u8_Kind != EVE_kKindMorph)) return nullptr;
  const EVE_tt_AniEvent* key = EVE::pt_GetEventTrl<EVE_tt_AniEvent>(track, index);
  if (key == nullptr || (key->st_Frame.u16_Flags & EVE_kEventNoPlay2) != 0) return nullptr;
  return key->pst_List.get();
}

// Swaps the key's list: the previous one is given to DestroyTrl and the new one gets one more
// reference. Passing null just drops the current list.
void EVE::AnimationEvent_SetAnimation(EVE_tt_AniEvent* key, EVE_tt_ListTracks* animation) {
  EVE_tt_ListTracks* previous = key->pst_List.get();
  // Setting the same list again must stop here, or DestroyTrl would act on the list that is about
  // to be stored and referenced.
  if (previous == animation) return;
  DestroyTrl(previous);
  key->pst_List = animation;
  if (animation != nullptr) LOA_AddRefToAddress(animation, 1);
}

void EVE::AnimationEvent_Destroy(EVE_tt_ListTracks*, EVE_tt_Track* track, u16 index) {
  if (EVE_tt_AniEvent* key = EVE::pt_GetEventTrl<EVE_tt_AniEvent>(track, index)) DestroyAniKey(track, key);
}

void EVE::MorphingEvent_Destroy(EVE_tt_Track* track, u16 index) {
  if (EVE_tt_MORPHevent* key = EVE::pt_GetEventTrl<EVE_tt_MORPHevent>(track, index)) DestroyMorphKey(track, key);
}

// ---- Action keys.

void EVE::ActionEvent_Play(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, EVE_tt_ListParams*,
                           EVE_tt_Param* param, f32 dt) {
  const EVE_tt_ActionKey* key = EVE::pt_GetEventTrl<EVE_tt_ActionKey>(track, index);
  // The type is tested before the cast because the modifier arrives as a base pointer. The result
  // stays null for a missing parameter, so a non-null act also proves that param may be read
  // below.
  ACT* act = param != nullptr && param->po_Modifier != nullptr && param->po_Modifier->u16_GetType() == ACT::kEngineType
                 ? static_cast<ACT*>(param->po_Modifier)
                 : nullptr;
  if (key == nullptr || act == nullptr || act->mpst_Kit == nullptr) return;
  const u32 layer = key->u8_MixLayer;
  if (layer != 0) {
    // Only the mix layers take mix keys: a stored layer past them plays
    // nothing rather than switching off a layer that is not a mix layer.
    if (layer < ACT_kFirstMixLayer || layer > ACT_kLastMixLayer) return;
    const f32 duration = f32_GetDelayOfEventTrl(list, track, index);
    const f32 fadeOut = static_cast<f32>(key->u8_FadeOut) / EVE_kActionFadeRate;
    // The last event only closes the track, so with 5 events index 3 is the last key that plays. A
    // fade-out of 30 frames is 0.5 seconds: with a duration of 2.0 the layer is switched off once
    // the time passes 1.5. Before that, and for earlier keys, the mix action is handed over again
    // on each play step.
    if (static_cast<u32>(index) + 2 >= track->u16_EventCount && duration - param->f32_Time < fadeOut) {
      act->MixOff(layer);
    } else {
      act->u32_AddMixAction(key->u16_Action, key->u8_MixFlags, key->f32_MixWeight, key->u8_FadeIn, key->u8_FadeOut, 0,
                            key->au32_Channels);
    }
  } else if ((param->u16_Flags & EVE_kParamPlayed) == 0) {
    // Main actions start once, on the key's first step. The index is held to the kit's slots
    // before the lookup, and an empty slot starts nothing.
    const ACT_tt_Action* action =
        key->u16_Action < ACT_kKitSlots ? act->mpst_Kit->apst_Actions[key->u16_Action] : nullptr;
    if (action != nullptr) {
      // The action's own flag picks the layer: morph actions go to the morph layer, others to
      // layer 0.
      const u32 on = (action->u8_Flags & ACT_kActionMorph) != 0 ? ACT_kMorphLayer : 0;
      ACT_tt_Layer* l = act->mapst_Layers[on];
      // Frame and speed are placed on the layer before SetAction is called. A start frame of -1 is
      // stored as 0xFFFF.
      l->u16_PendingFrame = static_cast<u16>(key->i16_StartFrame);
      l->f32_PendingSpeed = key->f32_Speed;
      // Key 0 passes the set flags in either case. Key 2 with start frame 10 passes them too,
      // while key 2 with -1 passes 0.
      act->SetAction(on, key->u16_Action, index != 0 && key->i16_StartFrame == -1 ? 0 : EVE_kActionSetFlags);
    }
  }
  // Reached by mix and main keys, also on steps that start nothing, so the modifier receives the
  // current time step again each time.
  act->mf32_TimeOverride = dt;
}

// Kinds 17 and 19 share loader, destroy and queue and differ in their play step. Action keys get
// no destroy entry because their record holds plain values and owns no memory.
void EVE_InstallAnimKinds() {
  EVE::mapfn_LoadEvent[EVE_kKindMorphing] = &EVE::MorphingEvent_pu32_Load;
  EVE::mapfn_PlayEvent[EVE_kKindMorphing] = &PlayMorphingKey;
  EVE::mapfn_DestroyEvent[EVE_kKindMorphing] = &DestroyMorphKey;
  for (const u8 kind : {EVE_kKindAnimation, EVE_kKindMorph}) {
    EVE::mapfn_LoadEvent[kind] = &EVE::AnimationEvent_pu32_Load;
    EVE::mapfn_DestroyEvent[kind] = &DestroyAniKey;
    EVE::mapfn_QueueTrack[kind] = &QueueAniTrack;
  }
  EVE::mapfn_PlayEvent[EVE_kKindAnimation] = &PlayAniKey;
  EVE::mapfn_PlayEvent[EVE_kKindMorph] = &PlayMorphListKey;
  EVE::mapfn_LoadEvent[EVE_kKindAction] = &EVE::ActionEvent_pu32_Load;
  EVE::mapfn_PlayEvent[EVE_kKindAction] = &EVE::ActionEvent_Play;
}
