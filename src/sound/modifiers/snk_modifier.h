// SNK: the sound bank modifier (engine type 22, ".skm"). It gives an object
// its sounds: one sound file of the sound library or a sound file table, the
// list the script sound natives play by index. It may also carry an
// activation record, a small state machine that starts its sounds by itself
// when a start condition holds, places them every frame by one of seven
// positioning modes and stops them when a stop condition holds; the number
// of launches can be limited per modifier or per stored modifier key, and
// the number of its sounds playing at once is capped.
//
// Position sources (u32): -1 none; 0 to 3 the main actor of that index; 4 to
// 99 none; 100 to 199 the microphone slot (value - 100); 200 and above an
// object (an object key in stored data, the object once resolved after
// loading).
//
// Condition kinds (start and stop alike): 0 never; 1 the owner's N-th
// detection zone contains the source position; 2 a script trigger answers
// non-zero; 3 once; 4 always; 5 and 6 the activation (start side) or
// deactivation (stop side) flag; 7 category N of the scene mix has
// instances. The negate byte inverts kinds 1, 2 and 7 only.
//
// States: 0 initial, 1 armed, 2 playing, 3 playing with the stop condition
// watched, 4 finished, 5 ended, 6 waiting for re-arm, 7 exhausted.
#pragma once

#include <memory>
#include <vector>

#include "math/math_records.h"
#include "platform/sys/types.h"
#include "script/scr_records.h"
#include "world/mdf_modifier.h"

class OBJ;
class SLib_file;
class SLib_instance;
struct LOA_tt_Ref;
struct SLib_tt_FileTable;
struct SLib_tt_MicrophoneSlot;

constexpr u32 SNK_kSourceNone = 0xFFFFFFFFu;
constexpr u32 SNK_kSourceMicrophone = 100;
constexpr u32 SNK_kSourceObject = 200;

// Creation flags of the sounds an activation record launches.
constexpr u32 SNK_kLaunchFlags = 0x22;

enum SNK_tt_State : u32 {
  SNK_kStateInitial = 0,
  SNK_kStateArmed = 1,
  SNK_kStatePlaying = 2,
  SNK_kStateWatched = 3,
  SNK_kStateFinished = 4,
  SNK_kStateEnded = 5,
  SNK_kStateWaiting = 6,
  SNK_kStateExhausted = 7,
};

// The working trigger, then the stored trigger as loaded.
struct SNK_tt_TriggerPair {
  SCR_tt_Trigger_ t_Working;
  SCR_tt_Trigger_ t_Stored;
};

struct SNK_tt_PlayNode {
  SLib_instance* po_Instance = nullptr;
  MTH_tt_Vector3 t_Offset{};  // offset from the owner (mode 1) or last position
};

// One group of positioning mode 6.
struct SNK_tt_PositionGroup {
  std::vector<u32> au32_Sources;
  std::vector<u32> au32_Weights;  // hundredths of a decibel
};

struct SNK_tt_Activation {
  SNK_tt_Activation();
  SNK_tt_Activation(const SNK_tt_Activation&) = delete;
  SNK_tt_Activation& operator=(const SNK_tt_Activation&) = delete;

  u8 u8_StartKind = 0;
  u8 u8_StartNegate = 0;
  u8 u8_RepeatMode = 0;
  u8 u8_Retrigger = 0;
  u32 u32_StartParameter = 0;
  u32 u32_StartSource = 0;
  std::unique_ptr<SNK_tt_TriggerPair> pt_StartCondition;
  f32 f32_StartDelay = 0.0f;
  std::unique_ptr<SNK_tt_TriggerPair> pt_StartTrigger;
  u16 u16_MaxPlayCount = 0;
  u16 u16_StopMaxCount = 0;
  u32 u32_MaxSimultaneous = 1;
  u8 u8_StopKind = 0;
  u8 u8_StopNegate = 0;
  u8 u8_StopRepeatMode = 0;
  u32 u32_StopParameter = 0;
  u32 u32_StopSource = 0;
  std::unique_ptr<SNK_tt_TriggerPair> pt_StopCondition;
  f32 f32_StopDelay = 0.0f;
  std::unique_ptr<SNK_tt_TriggerPair> pt_StopTrigger;
  u16 u16_PositionMode = 0;
  u16 u16_PositionFlags = 0;
  u32 u32_PositionSource = SNK_kSourceNone;
  u32 u32_PositionBone = 0xFFFFFFFFu;
  u32 u32_PositionCount = 0;
  std::vector<u32> au32_PositionObjects;
  std::vector<u32> au32_PositionValues;
  std::vector<SNK_tt_PositionGroup> at_PositionGroups;
  u32 u32_ActivationFlag = 1;
  u32 u32_DeactivationFlag = 0;
  u32 u32_BankKey = 0;
  std::vector<SNK_tt_PlayNode> at_PlayList;  // newest first
  u32 u32_LiveCount = 0;
  u32 u32_State = SNK_kStateInitial;
  f32 f32_StartTimer = 0.0f;
  f32 f32_StopTimer = 0.0f;
  u16 u16_PlayCount = 0;
  u16 u16_StopCount = 0;
  // Object sources (200 and above) hold objects, not keys: set by
  // AfterLoading (and by code that fills the record with objects).
  u32 b_ObjectsResolved = 0;
};

class SNK : public MDF {
 public:
  static constexpr u16 kEngineType = 22;

  SNK();

  // ---- Virtual operations.
  void Destroy(u32 free, u32 keep) override;
  void Reinit() override;
  u32 u32_GetAbleFlags() override { return MDF_kAbleApply; }
  void RegisterScript() override;
  void Apply() override;
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override { return spo_GetNewSNKInstance(owner, reuse); }
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  void IFVSetf(i32 field, f32 value) override;
  void IFVSetv(i32 field, MTH_tt_Vector3* value) override;
  i32 IFVGeti(i32 field) override;
  f32 IFVGetf(i32 field) override;
  const MTH_tt_Vector3* IFVGetv(i32 field) override;
  void ChangeControlApply(u32 on, u32 fromObject) override;
  void ChangeReference(OBJ* oldObject, OBJ* newObject) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;
  void AfterLoading() override;

  static SNK* spo_GetNewSNKInstance(OBJ* owner, MDF* reuse);
  // Reads the stored record; null (reported with the key and the fault)
  // when the entry, the header or the record is refused.
  static void* p_Callback_LoadSNK(LOA_tt_Ref* ref);

  // ---- Sounds.
  // The sound of an index: with a file table its entry (index below the
  // count, else null), else the single sound.
  SLib_file* po_GetSound(u32 index) const;

  // ---- The activation state machine and its parts.
  u32 b_Condition(u32 startSide);
  u32 b_SharedPlayCountAllows();
  void CheckLimit();
  void Launch();
  void StartOne(SLib_file* sound);
  void StopSounds();
  void DestroyPlayList();
  void RemoveEnded();
  void PositionNode(SNK_tt_PlayNode* node);
  // The position of a source (with a bone channel, -1 none); 0 when it
  // gives none. applyOnly: an actor or object whose apply is off gives none.
  u32 b_SourcePosition(u32 source, u32 bone, u32 applyOnly, MTH_tt_Vector3* out) const;
  // The owner's N-th detection zone, or null.
  MDF* po_GetZone(u32 number) const;
  // Weighted position of a source list for the microphone at m; 0 when no
  // source gave a position. clamped: mode 4's pull to the nearest source.
  u32 b_WeightedSourcePosition(const u32* sources, const u32* weights, u32 count, const MTH_tt_Vector3& m,
                               u32 clamped, MTH_tt_Vector3* p, f32* f) const;
  // Combines the weighted positions over the microphones that hear the
  // instance: 1 and the position when one was found (with a non-zero sum);
  // *found tells whether the last microphone found a source.
  u32 b_MicrophoneMean(SLib_instance* instance, const u32* sources, const u32* weights, u32 count, u32 clamped,
                       u32 stopAtMiss, MTH_tt_Vector3* out, u32* found) const;

  u32 mu32_SoundKey = 0;
  SLib_tt_FileTable* mpt_FileTable = nullptr;
  SLib_file* mpo_Sound = nullptr;
  std::unique_ptr<SNK_tt_Activation> mpt_Activation;

 private:
  MTH_tt_Vector3 t_OwnerTranslation() const;
  void ReleaseResources();
};

// The library calls it when it releases an instance the modifier started.
void SNK_InstanceReleased(SLib_instance* instance, void* modifier);

// Adds the sound bank type to the engine-type registry; called by start-up.
// 0 when the registry takes no more tables.
u32 SNK_RegisterEngineTypes();

// The shared play counts of repeat mode 2 (bank key -> count); created on
// first use, destroyed by SNK_DestroyGlobals at engine shutdown.
u32 SNK_u32_SharedPlayCount(u32 key);
void SNK_SetSharedPlayCount(u32 key, u32 count);
void SNK_DestroyGlobals();

// ---- Sound parameter codes of the script natives and the IFV operations.
// A float get of a code without value.
constexpr f32 SND_kNoValue = 2147483648.0f;
constexpr i32 SND_kNoInstance = static_cast<i32>(0x80000001u);
constexpr i32 SND_kNoVectorCode = static_cast<i32>(0x80000002u);

// The float and vector sets and gets on an instance (null: none), shared by
// the natives and the IFV operations.
i32 SND_i32_SetfOn(SLib_instance* instance, u32 code, f32 value);
f32 SND_f32_GetfOn(SLib_instance* instance, u32 code);
i32 SND_i32_SetvOn(SLib_instance* instance, u32 code, const MTH_tt_Vector3* value);
// 1 when the code has a vector meaning and the instance exists.
u32 SND_b_GetvOn(SLib_instance* instance, u32 code, MTH_tt_Vector3* out);

// ---- The script natives (keys (id << 16) | 22).
i32 SND_Play_C(SNK* snk, i32 index, OBJ* object, u32 flags);
i32 SND_Stop_C(SNK* snk, i32 index, OBJ* object, u32 flags);
i32 SND_PlayOnBone_C(OBJ* object, i32 index, u32 flags);
i32 SND_StopOnBone_C(OBJ* object, i32 index, u32 flags);
f32 SND_FileDurationGet_C(u32 key);
i32 SND_FileRqPlay_C(u32 key);
i32 SND_PlayOnBoneWithSnk_C(OBJ* object, i32 bank, i32 index, u32 flags);
i32 SND_StopOnBoneWithSnk_C(OBJ* object, i32 bank, i32 index, u32 flags);
i32 SND_Seti_C(i32 code, i32 handle, i32 value);
i32 SND_Geti_C(i32 code, i32 handle);
i32 SND_Setf_C(i32 code, i32 handle, f32 value);
f32 SND_Getf_C(i32 code, i32 handle);
i32 SND_Setv_C(i32 code, i32 handle, MTH_tt_Vector3* value);
void SND_Getv_C(i32 code, i32 handle, MTH_tt_Vector3* out);
i32 SND_InstanceRqPlay_C(SNK* snk, i32 index);
void SND_InstanceStop_C(i32 handle);
i32 SND_InstanceIsPlaying_C(i32 handle);
i32 SND_InstanceIsAlive_C(i32 handle);
void SND_InstanceParamSet_C(i32 handle, i32 code, f32 value);
f32 SND_InstanceParamGet_C(i32 handle, i32 code);
void SND_InstanceOwnerSet_C(i32 handle, OBJ* object, i32 followMatrix, i32 followPosition);
OBJ* SND_InstanceOwnerGet_C(i32 handle);
void SND_InstancePosGet_C(i32 handle, MTH_tt_Vector3* out);
void SND_InstancePosSet_C(i32 handle, MTH_tt_Vector3* position);
void SND_InstanceSightSet_C(i32 handle, MTH_tt_Vector3* axis, MTH_tt_Vector3* reference);
void SND_InstanceBankingSet_C(i32 handle, MTH_tt_Vector3* axis, MTH_tt_Vector3* reference);
void SND_InstanceHorizonSet_C(i32 handle, MTH_tt_Vector3* axis, MTH_tt_Vector3* reference);
void SND_InstanceSightGet_C(i32 handle, MTH_tt_Vector3* out);
void SND_InstanceBankingGet_C(i32 handle, MTH_tt_Vector3* out);
void SND_InstanceHorizonGet_C(i32 handle, MTH_tt_Vector3* out);
void SND_InstanceInsertActivate_C(i32 handle, i32 id, i32 state);
void SND_InstanceFlagSet_C(i32 handle, u32 mask, u32 value);
void SND_BankMerge_C(SNK* snk, MDF* other, u32 flags);
i32 SND_InstanceMarkerGet_C(i32 handle, u32* first, u32* second);
void SND_BankUnmerge_C(SNK* snk);
void SND_StopAll_C();
void SND_MicroMatrixSet_C(i32 microphone, OBJ* object);
void SND_MicroPosSet_C(i32 microphone, MTH_tt_Vector3* position);
void SND_MicroPosGet_C(i32 microphone, MTH_tt_Vector3* out);
void SND_MicroHorizonSet_C(i32 microphone, MTH_tt_Vector3* axis, MTH_tt_Vector3* reference);
void SND_MicroHorizonGet_C(i32 microphone, MTH_tt_Vector3* out);
void SND_MicroSightSet_C(i32 microphone, MTH_tt_Vector3* axis, MTH_tt_Vector3* reference);
void SND_MicroSightGet_C(i32 microphone, MTH_tt_Vector3* out);
void SND_MicroBankingSet_C(i32 microphone, MTH_tt_Vector3* axis, MTH_tt_Vector3* reference);
void SND_MicroBankingGet_C(i32 microphone, MTH_tt_Vector3* out);
i32 SND_PrefetchRequest_C(u32 key);
i32 SND_PrefetchIsDone_C(u32 key);
i32 SND_PrefetchDestroy_C(u32 key);
void SND_SwitchSetValue_C(MDF* modifier, i32 variable, i32 value);
i32 SND_SwitchGetValue_C(MDF* modifier, i32 variable);
void SND_GroupOffsetSet_C(i32 category, f32 decibels);
f32 SND_GroupOffsetGet_C(i32 category);

// The 52 rows SNK::RegisterScript adds (count out).
struct SCR_tt_NodeRow;
const SCR_tt_NodeRow* SND_pst_ScriptRows(u32* count);

// The sound-area natives (sound/snf_natives.h) that need the sound bank, and
// their rows: SNF_InstallScript makes SNF::RegisterScript register them
// (called by start-up).
class SNF;
void SNF_BankMerge_C(SNF* snf, MDF* bank, i32 face, i32 mode);
const SCR_tt_NodeRow* SNF_pst_ScriptRows(u32* count);
void SNF_InstallScript();
