// ACT: the actions modifier and its action kits.
//
// An action kit is a shared table of 512 numbered slots, each empty or
// holding an action; an action is a short program of at most 16 items, each
// item a track list played a number of times, with outgoing transitions to
// other actions. Kits, actions and track lists are separate data-store
// entries shared by reference count.
//
// An ACT drives the skeleton of its object through a kit on six layers:
// layer 0 the main action, layers 1 to 4 mix layers, layer 5 morph actions.
// Each frame it plays the layers into the bones, blends from the previous
// pose while a transition runs and hands the root motion (the magic box) to
// the object, as a velocity of its dynamics or as its new matrix.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "math/math_records.h"
#include "modifiers/anim/eve_event_tracks.h"
#include "platform/sys/types.h"
#include "world/mdf_modifier.h"

class OBJ;
class SKL;
class ACT;
class MorphContext;
struct ACT_MorphKit;
struct ACT_MorphTarget;
struct LOA_tt_Ref;
struct MTH_tt_Curve;

// ---- Kits and actions.

inline constexpr u32 ACT_kKitSlots = 512;
inline constexpr u32 ACT_kMaxItems = 16;
inline constexpr u32 ACT_kLayers = 6;
inline constexpr u32 ACT_kMorphLayer = 5;
inline constexpr u8 ACT_kNoLoopItem = 0xFF;
inline constexpr u16 ACT_kNoAction = 0xFFFF;
inline constexpr u8 ACT_kNoItem = 0xFF;
// The newest action record version the reader knows.
inline constexpr u32 ACT_kActionVersionMax = 3;
// Stored bytes of one reference of a kit entry's table.
inline constexpr u32 ACT_kKitRefBytes = 12;

// Action flags.
inline constexpr u8 ACT_kActionEndCallback = 0x01;
inline constexpr u8 ACT_kActionMorph = 0x04;
inline constexpr u8 ACT_kActionStatic = 0x08;
inline constexpr u8 ACT_kActionNotOffScreen = 0x10;

// Transition flags.
inline constexpr u8 ACT_kTransKeepRatio = 0x01;
inline constexpr u8 ACT_kTransMirrorRatio = 0x02;
inline constexpr u8 ACT_kTransMatchSignals = 0x04;
inline constexpr u8 ACT_kTransSearchOn = 0x10;

// Transition targets.
inline constexpr i16 ACT_kTargetEntry = -1;  // the entry transition from anywhere (item 0 of the target)
inline constexpr i16 ACT_kTargetAny = -2;    // to any action

// Magic-box modes of an item.
inline constexpr u8 ACT_kMagicTranslation = 0x1;
inline constexpr u8 ACT_kMagicRotation = 0x2;
inline constexpr u8 ACT_kMagicScale = 0x4;

struct ACT_tt_Transition {
  i16 i16_Target = 0;
  i16 i16_Via = -1;
  u8 u8_Blend = 0;  // sixtieths of a second, minus one; 0: no blend
  u8 u8_Flags = 0;
  i16 i16_Extra = 0;  // stored by version-0 records only; nothing reads it
};

struct ACT_tt_Item {
  EVE_tt_ListTracks* pst_List = nullptr;
  std::vector<ACT_tt_Transition> ast_Transitions;
  u16 u16_Custom = 0;
  u8 u8_Repeat = 0;
  u8 u8_Blend = 0;
  u8 u8_MagicBox = 0;
  f32 f32_Frequency = 0.0f;

  u16 u16_GetTransitionCount() const { return static_cast<u16>(ast_Transitions.size()); }
};

struct ACT_tt_Action {
  ACT_tt_Item ast_Items[ACT_kMaxItems];
  u8 u8_ItemCount = 0;
  u8 u8_LoopItem = ACT_kNoLoopItem;
  u8 u8_Flags = 0;
  u8 u8_Version = 3;
};

struct ACT_tt_Kit {
  ACT_tt_Action* apst_Actions[ACT_kKitSlots] = {};
  // The slots merged from another kit: one bit each; created on the first merge.
  std::unique_ptr<u32[]> pu32_Merged;

  u32 b_IsMerged(u32 slot) const { return pu32_Merged != nullptr && (pu32_Merged[slot >> 5] >> (slot & 31)) & 1u; }
};

// ---- Layers.

struct ACT_tt_Eval {
  ACT_tt_Action* pst_Action = nullptr;
  ACT_tt_Item* pst_Item = nullptr;
  u16 u16_Action = ACT_kNoAction;
  u8 u8_Item = ACT_kNoItem;
  u8 u8_Repeat = 0;
  f32 f32_Speed = 1.0f;
  MTH_tt_TrMatrix st_Motion;       // accumulated root motion of the layer
  MTH_tt_TrMatrix st_Orientation;  // orientation of the layer
  u32 u32_State = 0;               // ACT_kState...
  u16 u16_LastSeen = ACT_kNoAction;
};

inline constexpr u32 ACT_kStateTimeZero = 0x1;  // the next step plays with time 0
inline constexpr u32 ACT_kStateFinished = 0x2;

// Mix flags.
inline constexpr u8 ACT_kMixOn = 0x01;
inline constexpr u8 ACT_kMixRising = 0x02;  // fading in or holding
inline constexpr u8 ACT_kMixAllChannels = 0x04;
inline constexpr u8 ACT_kMixAdditive = 0x08;
inline constexpr u8 ACT_kMixKeepTranslation = 0x10;
inline constexpr u8 ACT_kMixKeepRotation = 0x20;
inline constexpr u8 ACT_kMixKeepScale = 0x40;
inline constexpr u8 ACT_kMixFadeOutFromAny = 0x80;  // fade-out length from the any-action transition
// Mix layers, and the bone channels a mask holds (one bit each).
inline constexpr u32 ACT_kFirstMixLayer = 1;
inline constexpr u32 ACT_kLastMixLayer = 4;
inline constexpr u32 ACT_kMaskChannels = 256;

struct ACT_tt_Mix {
  f32 f32_Value = 0.0f;
  u8 u8_FadeIn = 0;
  u8 u8_FadeOut = 0;
  u8 u8_Flags = 0;
  f32 f32_Ramp = 0.0f;
  f32 f32_RampAtFrameStart = 0.0f;
  u32 au32_Channels[8] = {};
  f32 f32_RampSpeed = 1.0f;
};

// Copy-cat flags of a layer.
inline constexpr u32 ACT_kCopyCatMayMaster = 0x1;
inline constexpr u32 ACT_kCopyCatMaySlave = 0x2;
inline constexpr u32 ACT_kCopyCatSlave = 0x4;

// A copy-cat partner: an ACT layer (kind 0).
struct ACT_tt_CopyCatUser {
  u16 u16_Kind = 0;
  u16 u16_Layer = 0;
  ACT* po_Act = nullptr;
};

struct ACT_tt_Layer {
  EVE_tt_ListTracks* pst_List = nullptr;
  EVE_tt_ListParams st_Params{};
  u32 u32_CopyCatFlags = 0;
  ACT_tt_CopyCatUser st_Master;  // po_Act null: no master
  std::vector<ACT_tt_CopyCatUser> ast_Slaves;
  MTH_tt_Curve* pst_Tolerance = nullptr;  // copy-cat tolerance by visibility ratio (null: 0.166 s)
  ACT_tt_Eval st_Eval;
  ACT_tt_Mix st_Mix;
  EVE_tt_ListTracks* pst_KeptList = nullptr;  // the previous list, for a signal-matched transition
  const ACT_tt_Transition* pst_Transition = nullptr;
  u16 u16_Destination = ACT_kNoAction;
  u8 u8_TransitionMode = 0;
  u8 u8_Blend = 0;
  f32 f32_BlendTimeAtFrameStart = 0.0f;
  f32 f32_BlendTime = 0.0f;
  f32 f32_StartOffset = 0.0f;
  u16 u16_Pending = ACT_kNoAction;
  f32 f32_PendingTime = 0.0f;
  u32 u32_PendingFlags = 0;
  u16 u16_PendingFrame = 0xFFFF;
  f32 f32_PendingSpeed = 1.0f;
};

// SetAction flags.
inline constexpr u32 ACT_kSetForce = 0x1;
inline constexpr u32 ACT_kSetNoPlay = 0x2;
inline constexpr u32 ACT_kSetNoTransition = 0x4;

// Play flag: root tracks only, no pose evaluation.
inline constexpr u8 ACT_kPlayRootOnly = 0x2;
// MDF control bit: the next Apply skips the animation play once.
inline constexpr u32 ACT_kControlSkipAnim = 0x10000;
// Callback key of the end of an action with flag bit 0.
inline constexpr u32 ACT_kCallbackEndOfAction = 0x3E8000F;
// DYN flag set when the actions give the dynamics its velocity.
inline constexpr u32 ACT_kDynVelocityFlag = 0x100;

class ACT : public MDF {
 public:
  static constexpr u16 kEngineType = 15;

  ACT();
  ~ACT() override;
  ACT(const ACT&) = delete;
  ACT& operator=(const ACT&) = delete;

  // ---- Modifier slots.
  void Destroy(u32 free, u32 keep) override;
  void Reinit() override;
  u32 u32_GetAbleFlags() override { return MDF_kAbleApply | MDF_kAbleApplyAlways; }
  void Apply() override;
  void ApplyAlways() override;
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override { return spo_GetNewACTInstance(owner, reuse); }
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  void IFVSetf(i32 field, f32 value) override;
  f32 IFVGetf(i32 field) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;
  void AfterLoading() override;
  // Enters the script functions (act_natives.h) through the registration
  // the scripts install (mpfn_RegisterScript; null: nothing is entered).
  void RegisterScript() override;

  static ACT* spo_GetNewACTInstance(OBJ* owner, MDF* reuse);

  // ---- Loading (act_kit.cpp). Loader callbacks of the ".aci" record, the
  // kit entry and an action entry. Each refuses data cut short or out of
  // range with a report naming the key and the fault, and answers null.
  static void* p_Callback_LoadACI(LOA_tt_Ref* ref);
  static void* p_Callback_LoadAck(LOA_tt_Ref* ref);
  static void* p_Callback_LoadACT(LOA_tt_Ref* ref);
  // Readers of an action, an item and a transition: the advanced cursor.
  // Reads past the data set the readers' failure flag.
  static char* pu32_LoadACT(ACT_tt_Action* action, char* cursor);
  static char* pu32_LoadItemACT(ACT_tt_Action* action, ACT_tt_Item* item, char* cursor);
  static char* pu32_LoadItemTransition(ACT_tt_Action* action, ACT_tt_Transition* transition, char* cursor);
  static void InitAction(ACT_tt_Action* action);

  // ---- Kit operations.
  static const ACT_tt_Transition* pt_FindTransitionAck(const ACT_tt_Action* action, u32 item, i32 target);
  static void MergeAck(ACT_tt_Kit* into, ACT_tt_Kit* from, u32 flags, ACT* act);
  void MergeAck(ACT_tt_Kit* from, u32 flags);
  static void MergeKill(ACT_tt_Kit* kit, ACT* act);
  void MergeKill();
  static void DestroyAck(ACT_tt_Kit* kit, ACT* act);
  static void DestroyContentAck(ACT_tt_Kit* kit);
  static void DestroyActionAck(ACT_tt_Action* action);
  static void DestroyContentActionAck(ACT_tt_Action* action);
  static f32 f32_GetItemDuration(const ACT_tt_Item* item);
  static f32 f32_GetActionDuration(const ACT_tt_Action* action);
  f32 f32_FindBlendTime(u32 layer, f32 t);

  // ---- Action control (act_control.cpp). Layer ids outside 0..5 are
  // ignored (answers 0).
  void SetAction(u32 layer, u32 action, u32 flags);
  void PlayChangeAction(u32 layer);
  const ACT_tt_Transition* pt_FindTransitionToAct(u32 layer, u32 action, u32 flags);
  void SetAnimation(u32 layer, EVE_tt_ListTracks* list);
  void ResetAnimation(u32 layer);
  void SetCurrentActionPointer(u32 layer);
  void SetCurTime(u32 layer, f32 t, u32 keep);
  void SetCurTimeRatio(u32 layer, f32 r, u32 keep);
  void SetCurFrame(u32 layer, u16 frame, u32 keep);
  void SetPlaySpeed(u32 layer, f32 speed);
  void SetBlendDelay(u32 layer, u8 n);
  void SetBlendCurTime(u32 layer, f32 t);
  // How long a blend of length n lasts on a layer: 0 for n = 0, else
  // (n + 1)/60 s on the animation layers and n/60 s on the morph layer.
  static f32 f32_BlendDuration(u32 layer, u8 n);
  u32 b_IsFinished(u32 layer) const;
  u32 b_IsTransition(u32 layer) const;
  // Level of detail 1 (every frame) to 3 (every third frame); other values
  // are held to that range.
  void SetLODLevel(u32 level);
  void ComputeBalanceGroup();

  // ---- Playing (act_actions.cpp).
  void BeforeApply();
  void Play(f32 t);
  void PlayAnim(f32 t);
  void PlayAnimation(u32 layer, f32 t, u32 flags);
  // The skeleton's play level for a layer: its own, raised to the levels
  // of the layer's copy-cat slaves.
  void ComputePlayLevel(const ACT_tt_Layer* l);
  void SearchSkeleton();

  // ---- Mix layers and pose blending (act_mix.cpp).
  // Starts an action on a mix layer (1..4; 0: the first free one or the one
  // playing it). Flags: ACT_kMix...; channels: 8 words of channel bits, or
  // null (flag 4 takes every channel). The layer, or -1.
  u32 u32_AddMixAction(u32 action, u32 flags, f32 value, u8 fadeIn, u8 fadeOut, u32 layer, const u32* channels);
  u32 u32_SetMixAction(u32 action, u32 flags, f32 value, u8 fadeIn, u8 fadeOut, u32 layer, u32 force,
                       const u32* channels);
  // The fade-in from the transition to the action, fading out by the
  // any-action transition.
  u32 u32_SetMixAction(u32 action, u32 flags, f32 value, u32 layer, u32 force);
  void MixOff(u32 layer);
  // Channels 0..254 of layers 0..4 only.
  void SetMixChannel(u32 layer, u32 channel, u32 on);
  static u32 b_GetMixChannel(const u32* mask, u32 channel);
  void SetMixValue(u32 layer, f32 value);
  // Saves the pose into the scratch, advances the ramp; the layer's weight.
  static f32 f32_PrepareForMix(ACT_tt_Mix* mix, SKL* skl, MTH_tt_TrMatrix* scratch, f32 startOffset, f32 t, ACT* act);
  // Blends every bone from its current local matrix towards saved by w
  // (1: saved) on the channels of mask (null: all).
  static void PlayBlendArray(const MTH_tt_TrMatrix* saved, u32 n, f32 w, const u32* mask, u32 mixFlags, SKL* skl,
                             EVE_tt_ListTracks* list, EVE_tt_ListParams* params, u32 restoreOthers, u32 transition,
                             ACT* act);
  // Adds each bone's difference from its initial matrix, by w, to saved.
  static void PlayAddArray(const MTH_tt_TrMatrix* saved, u32 n, f32 w, const u32* mask, u32 mixFlags, SKL* skl,
                           EVE_tt_ListTracks* list, EVE_tt_ListParams* params, u32 restoreOthers, ACT* act);
  // a blended towards b by w: a at 0.001 or less, b at 0.999 or more.
  static void PlayBlendMatrix(MTH_tt_TrMatrix* out, const MTH_tt_TrMatrix* a, const MTH_tt_TrMatrix* b, f32 w,
                              u32 doTranslation, u32 doRotation, u32 doScale);
  // Captures the bones' local matrices as the pose a transition blends from;
  // 0 when layer 0 copies a master that is not an ACT layer.
  u32 FlashAnim();
  void FlashMorph();

  // ---- Signals, copy-cats and list players (act_signals.cpp).
  void PlayAnimSignals(EVE_tt_ListTracks* list, u16 from, u16 to);
  void ClearSignals();
  // The signals of a track crossed this frame (null: none).
  const std::vector<const EVE_tt_Signal*>* pt_GetSignals(u32 track) const;
  EVE_tt_SignalTrack* po_GetTrackByID(u32 id);
  void CleanSpecialTracks();
  // Forgets a destroyed list on every layer and kit item of the ACTs using it.
  static void DeleteRefToDestroyedAnimation(EVE_tt_ListTracks* list);
  static void GetEventTranslation(MTH_tt_Vector3* out, EVE_tt_Track* track, u16 event);
  static void GetEventRotation(MTH_tt_Matrix44* out, EVE_tt_Track* track, u16 event);
  void CopyCatAdd(ACT* slave, u32 layer, u32 kind);
  void CopyCatRemove(ACT* slave, u32 layer);
  void CopyCatStart(u32 layer);
  void CopyCatStop(u32 layer);
  void CopyCatStopUsingMeAsMaster(u32 layer);
  // The user of list to copy on this layer at time t; -1 when none.
  u32 CopyCatFindBetterMaster(u32 layer, f32 t, EVE_tt_ListTracks* list);
  // Script triggers of signal tracks: (trigger, restore); installed from
  // above the animation library (null: triggers do not run).
  static void (*mpfn_CallTrigger)(void* trigger, u32 restore);

  // ---- Morphs (act_morph.cpp).
  static void* p_Callback_LoadMpk(LOA_tt_Ref* ref);
  static void DestroyMpk(ACT_MorphKit* kit);
  void PlayMorph(f32 t);
  void ApplyTargets();
  void ResetMorphData();
  void ApplyMorphTargets_vtx(const ACT_MorphTarget* target, f32 w);
  void ApplyMorphTargets_bon(const ACT_MorphTarget* target, f32 w);

  // The owner's matrix moved by the magic box: bit 0 translation, bit 1
  // rotation, bit 2 scale.
  static void SetMatrixFromMagic(MTH_tt_TrMatrix* out, OBJ* owner, const MTH_tt_TrMatrix* magic, u32 translation,
                                 u32 rotation, u32 scale);
  // Gives the object's dynamics the velocity (x and y; z kept) and sets
  // DYN flag 0x100; 0 when the object has no dynamics. Installed from
  // above the animation library (null: no dynamics).
  static u32 (*mpfn_SetDynVelocity)(OBJ* object, const MTH_tt_Vector3* velocity);

  // ---- Fields.
  ACT_tt_Kit* mpst_Kit = nullptr;
  ACT_MorphKit* mpst_MorphKit = nullptr;
  std::unique_ptr<MorphContext> mpo_MorphContext;
  SKL* mpo_Skeleton = nullptr;
  u32 mu32_SkeletonRank = 0;
  ACT_tt_Layer* mapst_Layers[ACT_kLayers] = {};
  MTH_tt_TrMatrix mst_MagicBox;
  f32 mf32_TimeOverride = -1.0f;
  ACT_tt_Transition mst_DefaultTransition{-1, -1, 0, 0, 0};
  std::vector<MTH_tt_TrMatrix> mast_BlendFrom;
  std::vector<MTH_tt_TrMatrix> mast_CopyCatPose;  // layer 0's pose for its copy-cat slaves
  u32 mu32_FlashFlags = 0;
  u32 mu32_Skipped = 0;
  u32 mb_Ticked = 1;
  u32 mu32_LODLevel = 1;
  u32 mu32_SkipRate = 0;
  u8 mu8_PlayFlags = 0;
  i8 mi8_FrameGroup = -1;
  // Signals crossed this frame, by signal-track id.
  std::unordered_map<u32, std::vector<const EVE_tt_Signal*>> mt_Signals;

  // ---- Class-wide values.
  static u32 mu32_CptUseSave;
  static i8 mi8_SizeInLODGroup[5];
  static u32 mb_CopyCatTest;
  static u32 mu32_CurrentMasters;
  static u32 mu32_MaxWantedMasters;
  // The pose below a mix layer while it plays (shared by every ACT).
  static std::vector<MTH_tt_TrMatrix> mpt_SaveVal;
  // The signal being run: context (1 enter, 2 during, 4 exit, 23 once; 0
  // idle), its frames (-1 idle) and times, and the list's time before the
  // step (0 outside signal play).
  static i32 mi32_CBCallContext;
  static i32 mi32_CBStartFrame;
  static i32 mi32_CBEndFrame;
  static f32 mf32_CBStartTime;
  static f32 mf32_CBEndTime;
  static f32 mf32_CBCurTime;
  // The display frame counter frame skipping reads (null: the display's).
  static u32 (*mpfn_FrameCounter)();
  // Installed from above the animation library (null: absent): the
  // registration of the script functions; what tells the owner's replicated
  // copies that a script set the current action (the online library); the
  // room of a script array in elements of the given size from the address
  // on, 0xFFFFFFFF when not known (the scripts).
  static void (*mpfn_RegisterScript)();
  static void (*mpfn_SendActionSet)(ACT* act, u32 action, u32 flags);
  static u32 (*mpfn_ScriptArrayRoom)(const void* array, u32 elementSize);

 private:
  void InitLayer(u32 layer);
  void ReleaseLayerList(u32 layer);
  void StartPendingOrChange(u32 layer, f32* remaining, u32 flags, u32* done);
  void ApplyMagicBox();
  void ResetUnplayedBones();
  void PlayMixLayers(f32 t);
  void RunSignalRecord(u32 flags, u16* state, u16 start, u16 length, u16 from, u16 to, u8 fps, void* trigger,
                       u32 callbackWord, void* callbackData);
};

// The player of a list on one user: releases the previous list's state,
// starts list on params and fills the skeleton's per-LOD track lists.
void ACT_InitListPlayer(OBJ* owner, EVE_tt_ListTracks* list, EVE_tt_ListTracks** player, EVE_tt_ListParams* params,
                        SKL* skl);
// Releases n players; with destroy the lists are destroyed, else forgotten.
void ACT_ReleaseListPlayers(u32 n, EVE_tt_ListTracks** lists, EVE_tt_ListParams* params, u32 destroy);

// The force-links flag (world/obj_object.h): raised while the actions play.
extern u32 ACT_gu32_ForceLinks;
