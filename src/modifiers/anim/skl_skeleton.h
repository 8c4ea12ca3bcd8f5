// SKL: the skeleton modifier, and SKL_tt_Model, the shared skeleton model it
// instantiates.
//
// A model is a data-store resource shared by reference count: its bone
// objects (loaded as ordinary objects), each bone's channel, flags, level of
// detail and mirror channel, optional morph targets and an opaque block for
// the pose evaluator. A skeleton duplicates the model's bones into instance
// bones hanging under its owner, keeps them reachable by channel and by rank,
// builds the gizmo (skinning) matrices of the owner's visual instances,
// applies morph targets to morph bones and decides how many bone levels of
// detail are played this frame.
//
// Stored data is outside input: the loaders refuse entries whose counts do
// not fit their data or that are cut short, with a report naming the key and
// the fault, and give null.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "math/math_records.h"
#include "platform/sys/types.h"
#include "world/mdf_modifier.h"

class OBJ;
class ACT;
class K3D_BasicGraphicInstance;
class K3D_ShadowInstance;
struct LOA_tt_Ref;

// ---- The model.

// Model bone flags.
inline constexpr u16 SKL_kBoneDefault = 0x1;
inline constexpr u16 SKL_kBoneMorph = 0x2;  // restored from its initial matrix and re-morphed every frame
// "No symmetric channel", and the answer of channel lookups that find none.
inline constexpr u16 SKL_kNoSymmetric = 255;
inline constexpr u16 SKL_kNoChannel = 0xFF;
// A stored channel of this value or above is taken as "no channel": a channel
// count above 0xFFFF cannot be held.
inline constexpr u32 SKL_kChannelNone = 0xFFFF;
// Newest skeleton-model data version the reader knows.
inline constexpr u32 SKL_kModelVersionMax = 9;

struct SKL_tt_BoneModel {
  OBJ* po_Bone;  // null while not loaded, or when the load failed
  u16 u16_Flags;
  u16 u16_LOD;
  u16 u16_Channel;
  u16 u16_Symmetric;
};

// Morph entry flags.
inline constexpr u16 SKL_kMorphTranslation = 0x1;
inline constexpr u16 SKL_kMorphRotation = 0x2;

struct SKL_tt_MorphEntry {
  u16 u16_Channel;
  u16 u16_Flags;
  MTH_tt_Vector3 st_Translation;  // zero when absent
  MTH_tt_Matrix44 st_Rotation;    // identity when absent
};

struct SKL_tt_MorphTarget {
  std::vector<SKL_tt_MorphEntry> ast_Entries;
};

struct SKL_tt_MorphData {
  std::vector<SKL_tt_MorphTarget> ast_Targets;
};

// The 16-byte aligned evaluator block, freed with the aligned form of delete.
struct SKL_AlignedDelete {
  void operator()(u8* p) const { ::operator delete[](p, std::align_val_t{16}); }
};

struct SKL_tt_Model : public MEM_Allocator_S {
  std::vector<SKL_tt_BoneModel> ast_Bones;  // sorted by hierarchy after loading
  std::unique_ptr<SKL_tt_MorphData> pst_MorphData;
  u32 b_AfterLoadingDone = 0;
  std::unique_ptr<u8[], SKL_AlignedDelete> pu8_Evaluator;
  u32 u32_EvaluatorSize = 0;
};

// ---- The copy-cats of an action layer: the other actions that share its
// animation. An entry whose inactive word is non-zero is not taken into
// account.
struct EVE_tt_CopyCatEntry {
  u16 u16_Inactive;
  ACT* po_Action;
};
struct EVE_tt_CopyCat {
  u32 u32_Count;
  EVE_tt_CopyCatEntry* pst_Entries;
};

// ---- The skeleton's per-instance records.

struct SKL_tt_BoneInstance {
  OBJ* po_Bone;
  u32 u32_ModelRank;
};

inline constexpr u32 SKL_kMorphSlots = 128;

struct SKL_tt_MorphInstance {
  u32 au32_Targets[SKL_kMorphSlots];  // -1: empty slot
  f32 af32_Weights[SKL_kMorphSlots];
  u32 u32_UsedSlots;  // 1 + the highest slot holding a target, 0 when none
  f32 f32_Factor;
};

inline constexpr u32 SKL_kLODLevels = 5;
inline constexpr u32 SKL_kLODTrackEntries = 252;
inline constexpr u32 SKL_kLODSkipped = 0x80000000u;

// The track indices of the animation list that drive the bones of one level.
struct SKL_tt_LODTrackList {
  u32 u32_Count;
  u32 u32_State;  // bit 31: the level was skipped since it last played
  u16 au16_Tracks[SKL_kLODTrackEntries];  // ended by 0xFFFF
};

// Type bits of the skeleton's control word.
inline constexpr u32 SKL_kControlJointsDriven = 0x10000;
inline constexpr u32 SKL_kControlJointsDirty = 0x20000;
inline constexpr u32 SKL_kControlCreating = 0x100000;
inline constexpr u32 SKL_kControlReinitPending = 0x200000;

// The state bit of instance bones.
inline constexpr u32 SKL_kStatusInstanceBone = 0x20000000;

class SKL : public MDF {
 public:
  static constexpr u16 kEngineType = 6;

  SKL();
  ~SKL() override;
  SKL(const SKL&) = delete;
  SKL& operator=(const SKL&) = delete;

  // ---- Virtual operations.
  void Destroy(u32 free, u32 keep) override;
  void Reinit() override;
  u32 u32_GetAbleFlags() override;
  void Apply() override;
  void ApplyAlways() override;
  void UpdateRenderState(u8 mode) override;
  BV_BoundingVolume* po_UpdateBVChange(BV_BoundingVolume* volume) override;
  void PropagateSecto(u16* sectors, u8 count) override;
  void UpdateDisplayMatrix() override;
  u32 b_RayCast(MTH_tt_Vector3* origin, MTH_tt_Vector3* direction, ViD_tt_RayCast* query) override;
  void ChangeControlApply(u32 on, u32 fromSectors) override;
  void ChangeControlRender(u32 on) override;
  void AfterReinitPass() override;
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override;
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  u32 b_GetOOBox(MTH_tt_Box* box) override;
  u32 b_GetAABox(MTH_tt_Box* box, u32 renderedOnly) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;
  void AfterLoading() override;
  void CleanIfOld() override;

  // ---- Creation and instancing.

  // A new skeleton of owner (reuse, when given, is returned as it is), with
  // its bounds instance carrying the box (-1, -1, -1)-(1, 1, 1).
  static SKL* spo_GetNewSKLInstance(OBJ* owner, MDF* reuse);
  void MakeInstance();
  void ResolveChannels();
  void ChangeRefModelToInstance();
  void SetSklOwner();
  void InitInstance();
  void CreateInstance(u32 unused);
  void HierarchyToWaypoint(OBJ* owner);

  // ---- Bone access.
  u16 u16_GetNumChannels() const { return mu16_ChannelCount; }
  OBJ* po_GetBoneObjByChannel(u32 channel) const;
  OBJ* po_GetBoneObjByRank(u32 rank) const { return mast_Bones[rank].po_Bone; }
  u32 u32_GetBoneCount() const { return static_cast<u32>(mast_Bones.size()); }
  u16 u16_GetChannelByBone(const OBJ* bone) const;
  u32 u32_FindObjInstance(const OBJ* bone) const;
  u16 u16_GetModelBoneFlagsByBone(const OBJ* bone) const;
  u32 u32_GetBoneFlagsByRank(u32 rank) const;
  void ResetCurrentShape();

  // ---- Played bits.
  u32 u32_HasBeenPlayed(u32 rank, u32 sets, u32 op);
  void HasBeenPlayedReset();
  void HasBeenPlayedAll();

  // ---- Levels of detail.
  // The owner's on-screen ratio this frame, stored in the visibility ratio:
  // the largest level-of-detail ratio, over the engine's views, of the
  // bounds volume's box under the owner's matrix; 0 when the bounds
  // instance has not been seen by a visibility pass for more than a second
  // (its last display time), and 0 without an engine, owner or bounds.
  void MeasureVisibilityRatio();
  u32 u32_GetPlayMiniPrio();
  // The play level from the skeleton's own level, raised to the level of
  // every active copy-cat's skeleton (as that skeleton last computed it);
  // the copy-cats are not looked at when the own level is already 4.
  void ComputePlayMiniPrioWithCopyCat(const EVE_tt_CopyCat* copycats);

  // ---- Matrices.
  void SetRelativePos(const MTH_tt_TrMatrix* where, OBJ* reference, OBJ* root);
  void SetInitPosAllBones();
  void ReinitGizmos();
  void ComputeGizmosMatrix();
  void SetBonesGizmos();
  void ComputeGlobals();

  // ---- Morph targets.
  void CreateMorphInstance();
  void InitMorphInstance();
  void ReinitMorph();
  void DestroyMorphInstance() { mpst_Morph.reset(); }
  void SetMorphTargets(const u32* targets, const f32* weights, u32 n);
  void SetMorphFactor(f32 factor);
  void ReinitMorphBones();
  void ApplyMorphChannel();
  void ApplyMorph();

  // ---- Joints and script-set state.
  // Applies every constraint modifier (engine type 26) of every instance bone.
  void ApplyJoints();
  // ApplyJoints, then the joints list is to be rebuilt; mode 3 stops driving
  // the joints, any other mode drives them.
  void DriveModeSet(u32 mode);
  // Rebuilds the joints to drive when asked to (control 0x20000, then
  // cleared) and the joints are driven (0x10000): the constraint records of
  // the constraint modifiers of the instance bones from rank 1 of object
  // kind 1, whose linked object is absent or of kind 1.
  void RecomputeListOfJointsToDrive();
  // The constraint record of a constraint modifier and the object it links,
  // answered by the library that builds constraints (it installs this at
  // start-up); while none is installed no record is found.
  using JointQuery = void* (*)(MDF* constraint, OBJ** linked);
  static JointQuery mpfn_JointQuery;
  // The tuning-blend byte of every instance bone from rank 2.
  void AnimTuningBlend(u8 value);
  // Replaces the min (max = 0) or max corner of the bounds volume's box;
  // nothing without a bounds instance.
  void SetBVCorner(u32 max, const MTH_tt_Vector3& corner);

  // ---- The merged shadow: one shadow instance drawing the mergeable
  // shadows of the visuals on the bones.

  // Rebuilds the merged shadow from the visual modifiers (engine type 3) of
  // every instance bone, in modifier order. A merged shadow left without
  // members leaves the scene and is deleted; one made by this call is, with
  // update, linked at once (UpdateRenderState(0)).
  void ComputeShadowInstance(u32 update);
  // Merges the shadow of one visual when its bone is drawn (status 0x800),
  // the visual renders, the shadow is active (0x40000), has a texture and
  // can be drawn as one with the members already there; the merged shadow
  // is made when absent. A merged member is no longer drawn on its own
  // (0x2000000 cleared), any other shadow is. With update the visual's
  // render state is refreshed.
  void AddShadowInstance(MDF* visual, u32 update);
  // Empties the merged shadow, takes it out of the scene and deletes it.
  void DestroyBasicShadow();
  // The merged shadow follows the owner's matrix (on) or its members'
  // (off). The choice outlasts rebuilds of the merged shadow.
  void ShadowFollowMB(u32 on);
  // The shadow instance of a visual modifier, answered by the library that
  // builds visual modifiers (it installs this at start-up); while none is
  // installed no visual has a shadow.
  using VisualShadowQuery = K3D_ShadowInstance* (*)(MDF* visual);
  static VisualShadowQuery mpfn_VisualShadow;

  // ---- Model lookups (first match of a linear search).
  static u32 u32_GetRankByChannel(const SKL_tt_Model* model, u16 channel);
  static u32 u32_GetRankByModelBoneObj(const SKL_tt_Model* model, const OBJ* bone);
  static SKL_tt_BoneModel* pt_GetModelBoneByChannel(SKL_tt_Model* model, u16 channel);
  static OBJ* po_GetModelBoneObjByChannel(SKL_tt_Model* model, u16 channel);
  static u16 u16_GetModelBoneFlagsByChannel(SKL_tt_Model* model, u16 channel);
  static u16 u16_GetModelBoneSymmetricByChannel(SKL_tt_Model* model, u16 channel);
  static SKL_tt_BoneModel* pt_GetModelBoneByRank(SKL_tt_Model* model, u32 rank) { return &model->ast_Bones[rank]; }
  static OBJ* po_GetModelBoneObjByRank(SKL_tt_Model* model, u32 rank) { return model->ast_Bones[rank].po_Bone; }
  static u16 u16_GetModelBoneChannelByRank(SKL_tt_Model* model, u32 rank) { return model->ast_Bones[rank].u16_Channel; }
  static u16 u16_GetModelBoneFlagsByRank(SKL_tt_Model* model, u32 rank) { return model->ast_Bones[rank].u16_Flags; }
  static u16 u16_GetModelBoneLODByRank(SKL_tt_Model* model, u32 rank) { return model->ast_Bones[rank].u16_LOD; }
  static u16 u16_GetModelBoneSymmetricByRank(SKL_tt_Model* model, u32 rank) {
    return model->ast_Bones[rank].u16_Symmetric;
  }

  // ---- Model lifetime.
  static void InitModel(SKL_tt_Model* model);
  static void* p_Callback_LoadSkn(LOA_tt_Ref* ref);
  // Reads the morph block; null (with a report naming the key) when it is
  // cut short or its counts do not fit the data of `size` bytes.
  static char* pu32_LoadMorphDataSkn(SKL_tt_Model* model, char* cursor, u32 size, u32 key);
  static void AfterLoadingSkn(SKL_tt_Model* model);
  // The hierarchy sort. Bones whose father is not a bone of the model, and
  // the bones of a father cycle, are destroyed and left out.
  static void SortModelByHie(std::vector<SKL_tt_BoneModel>* out, std::vector<SKL_tt_BoneModel>* in);
  static void SetSortedByHieModel(SKL_tt_Model* model);
  static void DestroyModel(SKL_tt_Model*& model, u32 keep, SKL* owner);
  static void DestroyContentModel(SKL_tt_Model* model, u32 keep);

  // ---- Loading of the skeleton record.
  static void* p_Callback_LoadSKL(LOA_tt_Ref* ref);

  // Bone levels of detail are used only while this is non-zero.
  static u32 mb_ActivateLOD;

  // ---- Fields.
  SKL_tt_Model* mpst_Model = nullptr;
  std::vector<SKL_tt_BoneInstance> mast_Bones;
  std::unique_ptr<SKL_tt_MorphInstance> mpst_Morph;
  std::vector<u8> mau8_Played[3];  // translation, rotation, scale
  u32 mb_AllPlayed = 0;
  u16 mu16_ChannelCount = 0;
  std::vector<OBJ*> mapo_BonesByChannel;
  std::vector<u32> mau32_CurrentShape;
  std::vector<void*> mapv_JointsToDrive;  // constraint records; room grows by 5
  u32 mu32_LODReference = 0;
  u32 mu32_PlayLevel = 0;  // a new skeleton's is 0 (as everything else: null or zero)
  u8 mau8_LODThresholds[SKL_kLODLevels] = {};
  std::unique_ptr<SKL_tt_LODTrackList> mapst_LODTracks[SKL_kLODLevels];
  u8 mu8_VisibilityRatio = 0;
  K3D_BasicGraphicInstance* mpo_BoundsInstance = nullptr;
  K3D_ShadowInstance* mpo_ShadowInstance = nullptr;  // the merged shadow, or null
  u32 mb_ShadowFollow = 0;                           // the merged shadow follows the owner
  K3D_GizmosArray* mpo_Gizmos = nullptr;
  std::vector<u8> mau8_GizmoMap;  // per instance rank 1.., the gizmo number or 0xFF
};
