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
#include <vector>

#include "math/math_records.h"
#include "modifiers/anim/eve_event_tracks.h"
#include "platform/sys/types.h"
#include "world/mdf_modifier.h"

class OBJ;
class SKL;
class ACT;
struct LOA_tt_Ref;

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

struct ACT_tt_Layer {
  EVE_tt_ListTracks* pst_List = nullptr;
  EVE_tt_ListParams st_Params{};
  u32 u32_CopyCatFlags = 0;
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
  // Captures the bones' local matrices as the pose a transition blends from.
  void FlashAnim();
  // Blends the bones 1.. towards the pose by weight (1: the pose).
  void PlayBlendArray(const MTH_tt_TrMatrix* pose, u32 n, f32 weight);
  void SearchSkeleton();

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
  void* mpst_MorphKit = nullptr;
  SKL* mpo_Skeleton = nullptr;
  u32 mu32_SkeletonRank = 0;
  ACT_tt_Layer* mapst_Layers[ACT_kLayers] = {};
  MTH_tt_TrMatrix mst_MagicBox;
  f32 mf32_TimeOverride = -1.0f;
  ACT_tt_Transition mst_DefaultTransition{-1, -1, 0, 0, 0};
  std::vector<MTH_tt_TrMatrix> mast_BlendFrom;
  u32 mu32_FlashFlags = 0;
  u32 mu32_Skipped = 0;
  u32 mb_Ticked = 1;
  u32 mu32_LODLevel = 1;
  u32 mu32_SkipRate = 0;
  u8 mu8_PlayFlags = 0;
  i8 mi8_FrameGroup = -1;

  // ---- Class-wide values.
  static u32 mu32_CptUseSave;
  static i8 mi8_SizeInLODGroup[5];
  static u32 mb_CopyCatTest;
  static u32 mu32_CurrentMasters;
  static u32 mu32_MaxWantedMasters;
  // The display frame counter frame skipping reads (null: the display's).
  static u32 (*mpfn_FrameCounter)();

 private:
  void InitLayer(u32 layer);
  void ReleaseLayerList(u32 layer);
  void StartPendingOrChange(u32 layer, f32* remaining, u32 flags, u32* done);
  void ApplyMagicBox();
  void ResetUnplayedBones();
};

// The force-links flag (world/obj_object.h): raised while the actions play.
extern u32 ACT_gu32_ForceLinks;
