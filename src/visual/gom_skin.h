// The skin: the geometry modifier that deforms a mesh by the bones of a
// skeleton. Each bone the skin uses has a weight list (the vertices it moves
// and by how much) and the inverse of its rest transform; the bone
// transforms come from the gizmo array the drawn instance links to. Per
// level of detail the skin runs per bone (every bone adds its weighted
// transform of its vertices) or stitched (vertices grouped by identical
// bone and weight combinations, one blended matrix per group, one transform
// per vertex). After skinning the instance is drawn in the gizmo array's
// reference space.
#pragma once

#include <memory>
#include <vector>

#include "visual/gom_registry.h"

class K3D_GizmosArray;
class K3D_VertexFormat;

// An affine transform as three rows of four: row k holds column k of the
// 4x4 form (the three axis components, then the translation), so a point
// transforms by three four-wide dot products.
struct MTH_tt_Matrix43 {
  MTH_tt_Vector4 row[3];
};

// One weight of a bone's list.
struct SKIN_tt_Weight {
  f32 f32_Weight;
  u16 u16_Vertex;
};

// The weights of one bone the skin uses.
struct SKIN_tt_VertexPonderationList {
  u16 u16_Bone = 0;                    // index slot of the gizmo array
  u16 u16_WeightCount = 0;             // weights in use
  MTH_tt_Matrix44 st_BoneReference{};  // inverse of the bone's rest transform
  // The weights, then four zero entries (loops may work four at a time).
  std::vector<SKIN_tt_Weight> ast_Weights;
};
using SKIN_tt_PonderationLists = std::vector<std::unique_ptr<SKIN_tt_VertexPonderationList>>;

// The bones of one skinned vertex while stitching: up to N weights and the
// lists they come from, in matching order.
template <u32 N>
struct K3D_geometric_tt_OneVertexPonderation {
  f32 af32_Weights[N];
  u8 au8_Lists[N];
  u8 u8_Count;
};
using SKIN_tt_VertexWork = K3D_geometric_tt_OneVertexPonderation<8>;

// One distinct bone and weight combination of a stitched level. A list
// index 0xFF with a weight names no bone: the identity (a vertex whose
// weights sum to 0 keeps its rest position).
struct SKIN_tt_StitchRecord {
  f32 af32_Weights[4];
  u8 au8_Lists[4];
};

// The stitch data of one level: the records and each skinned vertex's
// record.
struct SKIN_tt_StitchData {
  std::vector<SKIN_tt_StitchRecord> ast_Records;
  std::vector<u16> au16_VertexRecords;
};

// The settings of one level of detail.
struct SKIN_tt_LOD {
  f32 f32_Distance = 0.0f;
  u32 u32_Flags = 0;  // bit 0 always clear
  f32 f32_StitchTolerance = 0.25f;
  f32 f32_MergeTolerance = 0.0f;
  f32 f32_WeightThreshold = 0.0f;
  SKIN_tt_StitchData st_Stitch;
};

class GOM_skin : public GOM {
 public:
  static constexpr u32 kType = 2;
  static constexpr u32 kLevels = 4;
  static constexpr u32 kMaxVertexWeights = 8;
  // Flag bits of the skin (bit 0: disabled).
  static constexpr u32 kFlagStitched = 0x2;
  static constexpr u32 kFlagNormals = 0x10000;
  static constexpr u32 kFlagNoRenormalise = 0x40000;
  static constexpr u32 kFlagMeanWeights = 0x80000;
  static constexpr u32 kFlagSecondMerge = 0x100000;
  static constexpr u32 kFlagMergeMean = 0x200000;
  static constexpr u32 kFlagMergeTolerance = 0x400000;
  // Pass kind of the shadow-fill pass (K3D_renderer_FillShadow), where the
  // shadow level bias applies.
  static constexpr i32 kShadowFillPassKind = 1;

  GOM_skin();
  ~GOM_skin() override;

  GOM* po_CreateFromBuffer(GOM_Reader& reader) const override;
  GOM* po_GetNewInstance(K3D_geometric* owner) const override;
  GOM* po_Duplicate() const override;
  u32 u32_GetType() const override { return kType; }
  void Reinit(K3D_VisualInstance*) override {}
  void Destroy() override;
  u32 b_Applyable() const override;
  void Apply() override;
  void UnApply() override {}
  u32 GetVertexComponents() const override { return (mu32_Flags & kFlagNormals) ? 0x300000u : 0x100000u; }

  // Chooses the level of detail of the current draw from the instance's
  // distance to the display camera (shadow-fill pass: plus the bias) and
  // returns its number.
  u8 ApplyLOD();
  // Level choice for a distance (the rule ApplyLOD applies).
  u8 u8_LevelForDistance(f32 distance, u32 shadowFill) const;
  // The display's world matrix becomes the gizmo array's reference matrix
  // (when the current instance links one).
  void ApplyWorldMatrix();
  // The stitched path (also what Apply runs when the level is stitched):
  // ApplyStitchSoftware, the only form on this platform.
  void ApplyStitch() { ApplyStitchSoftware(); }
  void ApplyStitchSoftware();
  // The per-bone path.
  void ApplyPerBone();
  // out[i]: list i's bone reference matrix times its gizmo matrix (the
  // identity without a gizmo array or without a gizmo for the bone).
  void ComputeBonesMatrices(MTH_tt_Matrix43* out) const;
  // Each skinned vertex's strongest `bonesPerVertex` weights (the first 8
  // in list order considered), normalised; empty when no weight exists.
  // Sets the skinned vertex count.
  std::vector<SKIN_tt_VertexWork> ComputeVerticesPonderation(u8 bonesPerVertex);
  // Builds the current stitch data with those flags (computing the work
  // records when none are given).
  void GenerateStitchList(u32 flags, const std::vector<SKIN_tt_VertexWork>* work);
  // Copies the current settings into level i (flag bit 0 removed), with
  // the current stitch data.
  void RecordLOD(u8 i);
  // Copies level i into the current settings (flag bit 0 kept).
  void SelectLOD(u8 i);
  void DestroyStitchContent();
  void DestroyContent();
  // Recomputes the skinned vertex count and the vertices no weight moves
  // (kept at rest by both paths); the loader calls it, and so must code
  // that fills the lists itself.
  void UpdateSkinnedVertices();

  static void DuplicatePdrtList(SKIN_tt_PonderationLists& out, const SKIN_tt_PonderationLists& src);
  static void DestroyPonderationList(SKIN_tt_PonderationLists& lists);

  const SKIN_tt_StitchData* pt_GetCurrentStitch() const { return mpt_CurrentStitch; }

  // ---- Fields after the base.
  f32 mf32_StitchTolerance = 0.25f;
  f32 mf32_MergeTolerance = 0.0f;
  f32 mf32_WeightThreshold = 0.0f;
  SKIN_tt_PonderationLists mo_Lists;
  u32 mu32_SkinnedVertexCount = 0;
  u8 mu8_BonesPerVertex = 3;
  i8 mi8_ShadowLevelBias = 1;
  SKIN_tt_LOD mast_Levels[kLevels];
  K3D_VertexFormat* mpo_SkinVertexFormat = nullptr;

  // Reads the stored record (after the type id) into this skin.
  u32 b_Read(GOM_Reader& r);

 private:
  // Builds the stitch data of every stitched level (load time).
  void BuildLevels();
  // Keeps rest positions (and normals) of the vertices no weight moves.
  void RestoreRestVertices(MTH_tt_Vector3* points, const MTH_tt_Vector3* source, u32 count, MTH_tt_Vector3* normals,
                           const MTH_tt_Vector3* normalSource, u32 normalCount) const;

  // The stitch data GenerateStitchList builds until RecordLOD hands it to
  // a level; the current stitch data is this or a level's.
  SKIN_tt_StitchData mo_Building;
  const SKIN_tt_StitchData* mpt_CurrentStitch = nullptr;
  // Vertices below the skinned count whose weights sum to 0.
  std::vector<u32> mau32_RestVertices;
};
