// The scene mix: the library's mixing desk. Sounds belong to categories (64,
// arranged in a tree); each carries a volume, up to three global inserts and
// four effect sends. The base mix comes from a scene-mix file; scene-mix
// instances add contributions each frame, overriding by priority or adding
// by blend factor. Listening is done by 16 microphone slots configured by a
// microphone configuration, each placed by an object, by pointers or
// directly, with a smoothed velocity. Also here: the level conversions the
// DSP code shares (levels are hundredths of a decibel).
//
// Stored category record (little-endian 32-bit words):
//   flags-present indicator, id (0-63), parent id, volume, global insert
//   count N, N x (insert type, that insert's record), four sends each a
//   presence word followed when not 0 by: version, flags, level, a word
//   skipped below version 2, curve key (0: none), a word skipped below
//   version 2; then flags when the indicator was not 0.
// Microphone configuration entry (32 bytes): slot (0-15), volume, four
// floats (two dead zones, two full scales), two 32-bit values.
#pragma once

#include <memory>
#include <vector>

#include "base/memory/memory_arena.h"
#include "math/math_records.h"
#include "platform/sys/types.h"
#include "sound/slib_ginsert.h"
#include "sound/slib_modulator.h"

class SLib;
class SLib_file;
class SLib_smx;
class SLib_mic;
class OBJ;

constexpr u32 SLib_kCategories = 64;
constexpr u32 SLib_kMicrophoneSlots = 16;
constexpr u32 SLib_kCategorySends = 4;
constexpr u32 SLib_kCategoryInsertKinds = 3;
constexpr i32 SLib_kLevelSilence = -10000;
constexpr i32 SLib_kLevelTop = 600;

// Category flags and send flags.
constexpr u32 SLib_kCategoryOverride = 0x1;
constexpr u32 SLib_kSendOverride = 0x1;
constexpr u32 SLib_kSendFileFlag = 0x2;
constexpr u32 SLib_kSendHasCurve = 0x4;
constexpr u32 SLib_kSendRemove = 0x10;

struct SLib_tt_Send : public MEM_Allocator_S {
  SLib_tt_Send() = default;
  // A copy shares the curve (one more reference).
  SLib_tt_Send(const SLib_tt_Send& other);
  SLib_tt_Send& operator=(const SLib_tt_Send& other);
  ~SLib_tt_Send();
  // With a curve: curve(x clamped to its keys) x 100, rounded; else the level.
  i32 i32_GetLevel(f32 x) const;

  u32 u32_Flags = 0;
  i32 i32_Level = 0;
  MTH_tt_Curve* pt_Curve = nullptr;
};

struct SLib_tt_Category : public MEM_Allocator_S {
  SLib_tt_Category() = default;
  SLib_tt_Category(const SLib_tt_Category&) = delete;
  SLib_tt_Category& operator=(const SLib_tt_Category&) = delete;
  // Reads one stored record; null (reported) when cut short or its id is
  // not below 64.
  char* pc_Load(char* cursor);
  // Sends and overrides copied or created, inserts cloned.
  void CopyFrom(const SLib_tt_Category& other);
  // The insert of that kind (0 pan, 1 filter, 2 3D volume), or null.
  SLib_ginsert* pt_GetInsert(i32 kind) const;
  u32 u32_GetMemorySize(u32 withResources) const;

  u32 u32_Id = 0;
  u32 u32_Parent = 0;
  i32 i32_Volume = 0;
  u32 u32_Flags = 0;
  std::unique_ptr<SLib_tt_Send> apt_Sends[SLib_kCategorySends];
  std::vector<std::unique_ptr<SLib_ginsert>> apt_Inserts;
  // The category's overrides of the four modulators of the sets routed to
  // it (null: none); a scene-mix file gives them to its entries.
  std::unique_ptr<SLib_tt_Modulator> apt_Overrides[SLib_kCategorySends];

 private:
  char* pc_LoadFields(char* cursor);
};

// What the mix reads of a scene-mix file: its base priority and categories.
struct SLib_tt_SceneMixData : public MEM_Allocator_S {
  u32 u32_BasePriority = 0;
  std::vector<std::unique_ptr<SLib_tt_Category>> apt_Categories;
};

struct SLib_tt_MicroEntry {
  u32 u32_Slot;
  i32 i32_Volume;
  f32 af32_Values[4];
  u32 au32_Values[2];
};
static_assert(sizeof(SLib_tt_MicroEntry) == 32);

// A directional record that a microphone slot's second value names (by its
// key): a level curve by angle, a low-pass curve by angle, a level curve by
// distance, a low-pass curve by distance (each may be null). The curves are
// held by the configuration's owner.
struct SLib_tt_Directional {
  u32 u32_Key = 0;
  const MTH_tt_Curve* apt_Curves[4] = {};
};

struct SLib_tt_MicroConfig : public MEM_Allocator_S {
  // Entries back to back; refused (reported) when the size is not a whole
  // number of entries, there are more than 16, or a slot is not below 16.
  u32 b_Load(const char* data, u32 size);
  // The directional record of a slot's second value; null for 0 or a key
  // no record has.
  const SLib_tt_Directional* pt_GetDirectional(u32 key) const;
  std::vector<SLib_tt_MicroEntry> at_Entries;
  std::vector<SLib_tt_Directional> at_Directional;
};

struct SLib_tt_MicrophoneSlot {
  u32 u32_Priority = 0;
  u32 u32_Index = 0;
  i32 i32_Volume = SLib_kLevelSilence;
  f32 af32_Values[4] = {0.0436194f, 0.0436194f, 0.9961947f, 0.9961947f};
  u32 au32_Values[2] = {};
  MTH_tt_Vector3 t_PublishedPosition{};
  MTH_tt_TrMatrix t_PublishedMatrix{};
  MTH_tt_Vector3 t_PublishedVelocity{};
  MTH_tt_Vector3 t_Position{};
  MTH_tt_TrMatrix t_Matrix{};
  MTH_tt_Vector3 t_Velocity{};
  OBJ* po_Object = nullptr;
  const MTH_tt_TrMatrix* pt_MatrixSource = nullptr;
  const MTH_tt_Vector3* pt_PositionSource = nullptr;
  MTH_tt_Vector3 t_LastPosition{};
};

struct SLib_tt_CategoryContribution {
  u32 u32_Priority = 0;
  const void* po_Instance = nullptr;
  const SLib_tt_Category* pt_Entry = nullptr;
  f32 f32_Factor = 0.0f;
  u32 u32_SecondPriority = 0;
  const SLib_tt_Category* pt_Second = nullptr;
  f32 f32_SecondFactor = 0.0f;
};

class SLib_mix : public MEM_Allocator_S {
 public:
  SLib_mix();
  ~SLib_mix();

  // Loads the scene-mix file (kind 5) and the microphone configuration
  // (kind 6) the two keys name from the project bigfile through the sound
  // file load callback, in place of the files held before; marks them
  // loaded and rebuilds the category roots. A key that names no file of its
  // kind leaves the mix without it.
  void LoadFiles(SLib* library);
  void ReloadFiles(SLib* library) { LoadFiles(library); }
  // Releases both files (through the library when there is one).
  void UnloadFiles(SLib* library);
  // Takes over one reference to a file (null: none), releasing the one held
  // before; the scene's categories are copied into the runtime categories.
  void SetSceneMix(SLib_smx* file, SLib* library = nullptr);
  void SetMicroConfig(SLib_mic* file, SLib* library = nullptr);
  SLib_smx* po_GetSceneFile() const { return mpo_SceneFile; }
  SLib_mic* po_GetMicroFile() const { return mpo_MicroFile; }
  const SLib_tt_SceneMixData* pt_GetScene() const { return mpt_Scene; }

  void BeginFrame(SLib* library);
  void Evaluate(SLib* library);
  void PublishMicrophones();
  // Clears the object and the pointers of every slot the object places.
  void ForgetObject(OBJ* object);

  // ---- Categories.
  i32 i32_GetUserVolume(u32 id) const { return id < SLib_kCategories ? mai32_UserVolume[id] : 0; }
  void SetUserVolume(u32 id, i32 level);
  u16 u16_GetCount(u32 id) const { return id < SLib_kCategories ? mau16_Count[id] : 0; }
  void AddInstance(u32 id) {
    if (id < SLib_kCategories) ++mau16_OwnCount[id];
  }
  u32 u32_GetCountWithAncestors(u32 id) const;
  i32 i32_GetRoot(u32 id) const { return id < SLib_kCategories ? mai32_Root[id] : 0; }
  SLib_tt_Category* pt_GetCategory(u32 id) const;
  SLib_ginsert* pt_GetInsert(u32 id, i32 kind) const;
  i32 i32_GetEffectiveVolume(i32 a) const;
  void AddContribution(const SLib_tt_Category* entry, u32 priority, f32 factor, const void* instance);
  // The play state of the instance that won a category (2 and 3: ending);
  // set by the scene-mix instances' owner, 1 without one.
  u32 (*pfn_PlayState)(const void* instance) = nullptr;
  // Rebuilds the root of every category (a parent id >= 64 is a root; the
  // walk stops after 64 steps).
  void RebuildRoots();

  // ---- Microphones.
  const MTH_tt_TrMatrix* pt_GetMicrophoneMatrix(u32 slot) const;
  const MTH_tt_Vector3* pt_GetMicrophonePosition(u32 slot) const;
  const MTH_tt_Vector3* pt_GetMicrophoneVelocity(u32 slot) const;
  void BindMicrophone(u32 slot, OBJ* object, const MTH_tt_Vector3* position, const MTH_tt_TrMatrix* matrix);
  void SetMicrophoneMatrix(u32 slot, const MTH_tt_TrMatrix& matrix);
  void SetMicrophonePosition(u32 slot, const MTH_tt_Vector3& position);
  SLib_tt_MicrophoneSlot* pt_NextActiveMicrophone(u32* cursor);
  void AddMicrophoneContribution(const SLib_tt_MicroEntry& entry, f32 weight, u32 priority);
  // The directional record of a slot (its second value), or null.
  const SLib_tt_Directional* pt_GetDirectional(const SLib_tt_MicrophoneSlot& slot) const {
    return mpt_MicroConfig != nullptr ? mpt_MicroConfig->pt_GetDirectional(slot.au32_Values[1]) : nullptr;
  }
  SLib_tt_MicrophoneSlot* pt_Slot(u32 slot) { return slot < SLib_kMicrophoneSlots ? &mat_Slots[slot] : nullptr; }

  u16 mau16_Count[SLib_kCategories] = {};
  u16 mau16_OwnCount[SLib_kCategories] = {};
  SLib_tt_CategoryContribution mat_Contributions[SLib_kCategories];
  const void* mapo_LastWinner[SLib_kCategories] = {};
  i32 mai32_BlendStart[SLib_kCategories] = {};
  i32 mai32_PreviousVolume[SLib_kCategories] = {};
  u32 mau32_SendPriority[SLib_kCategories][SLib_kCategorySends] = {};
  i32 mai32_Root[SLib_kCategories] = {};
  i32 mai32_UserVolume[SLib_kCategories] = {};
  std::unique_ptr<SLib_tt_Category[]> mpt_Categories;
  u32 mau32_InsertPriority[SLib_kCategories][SLib_kCategoryInsertKinds] = {};
  SLib_ginsert* mapt_EffectiveInsert[SLib_kCategories][SLib_kCategoryInsertKinds] = {};
  SLib_tt_MicrophoneSlot mat_Slots[SLib_kMicrophoneSlots];
  f32 maf32_Weight[SLib_kMicrophoneSlots] = {};
  u32 mu32_ActiveCount = 0;
  u32 mau32_Active[SLib_kMicrophoneSlots] = {};
  // The scene-mix file and microphone configuration held, and what the mix
  // reads of them (null without).
  SLib_smx* mpo_SceneFile = nullptr;
  SLib_mic* mpo_MicroFile = nullptr;
  const SLib_tt_SceneMixData* mpt_Scene = nullptr;
  SLib_tt_MicroConfig* mpt_MicroConfig = nullptr;
  u32 mu32_SceneMixKey = 0;
  u32 mu32_MicroConfigKey = 0;
  u32 mu32_Frames = 0;
  u32 mu32_FileReloads = 0;

 private:
  i32 i32_CategoryVolume(u32 id, u32 depth) const;
};

// ---- Targets: -1 none; 1-99 the script main actor of that number (its
// world position or matrix, its hierarchy brought up to date; null without
// one); 0 no position but main actor 0's matrix; 100-199 the published
// microphone of target - 100 (null beyond slot 15). The microphones are the
// main library's (SLib_gpo_Main). Objects are not reachable through these
// 32-bit values: null.
const MTH_tt_Vector3* SLib_pt_GetTargetPosition(i32 target, i32 boneChannel);
const MTH_tt_TrMatrix* SLib_pt_GetTargetMatrix(i32 target, i32 boneChannel);
// The script main actor of a number, or null. The scripts sit above the
// sound library: start-up installs it; null until then.
using SLib_pfn_MainActor = OBJ* (*)(i32 number);
extern SLib_pfn_MainActor SLib_gpfn_MainActor;

// ---- Level conversions.
// A value truncated toward zero into the 32-bit range (NaN: 0); stored data
// may hold any float.
i32 SLib_i32_Saturate(f64 value);
// A value rounded half up to the nearest whole number, then held in the
// 32-bit range (NaN: 0): a whole negative value stays as it is, where adding
// a half and truncating would move it up by one.
i32 SLib_i32_RoundHalfUp(f64 value);
// a + b held in the 32-bit range.
i32 SLib_i32_AddSaturated(i64 a, i64 b);
f32 SLib_f32_GainToLog(f32 gain);
i32 SLib_i32_GainToLevel(f32 gain);
f32 SLib_f32_LevelToGain(i32 level);
i32 SLib_i32_LerpLevel(i32 a, i32 b, f32 t);
void SLib_ScaleByMicrophone(const SLib_tt_MicrophoneSlot* slot, f32* value);
void SLib_ClampFloat(f32* value, f32 low, f32 high);
f32 SLib_f32_CurveAtFraction(const MTH_tt_Curve* curve, f32 a, f32 b);
f32 SLib_f32_CurveAtFractionEnd(const MTH_tt_Curve* curve, f32 a, f32 b, u32* reachedEnd);
