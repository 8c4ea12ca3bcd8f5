// The morph: the geometry modifier that adds weighted morph targets (sparse
// lists of point offsets) to a mesh's points. Each visual instance drawing
// the mesh has its own record of up to 128 channels (target and weight) and
// a global factor, written by animation and scripts; a combination target
// stands for up to six plain targets with fixed factors. Normals are not
// changed.
#pragma once

#include <vector>

#include "visual/gom_registry.h"

inline constexpr u32 MORPH_kMaxChannels = 128;
inline constexpr u32 MORPH_kCombinationSize = 6;
inline constexpr u32 MORPH_kNoTarget = 0xFFFFFFFF;

// The morph state of one visual instance.
struct MORPH_tt_Instance {
  K3D_VisualInstance* po_Instance = nullptr;
  u32 au32_Targets[MORPH_kMaxChannels];
  f32 af32_Weights[MORPH_kMaxChannels];
  u32 u32_Count = 0;  // channels animation filled (not read by the modifier)
  f32 f32_Factor = 1.0f;

  MORPH_tt_Instance() { Clear(); }
  // Every channel empty, no count, factor 1.
  void Clear() {
    for (u32 i = 0; i < MORPH_kMaxChannels; ++i) {
      au32_Targets[i] = MORPH_kNoTarget;
      af32_Weights[i] = 0.0f;
    }
    u32_Count = 0;
    f32_Factor = 1.0f;
  }
};

// One morph target: plain (entries of point index and offset) or a
// combination of plain targets.
struct MORPH_tt_Target {
  u32 u32_Kind = 0;  // 0 plain, else a combination
  std::vector<u32> au32_Indices;
  std::vector<MTH_tt_Vector3> ast_Offsets;
  u32 au32_SubTargets[MORPH_kCombinationSize] = {};
  f32 af32_Factors[MORPH_kCombinationSize] = {};

  u32 b_IsPlain() const { return u32_Kind == 0; }
};

class GOM_morph : public GOM {
 public:
  static constexpr u32 kType = 3;

  GOM* po_CreateFromBuffer(GOM_Reader& reader) const override;
  GOM* po_GetNewInstance(K3D_geometric* owner) const override;
  GOM* po_Duplicate() const override;
  u32 u32_GetType() const override { return kType; }
  void Reinit(K3D_VisualInstance* instance) override;
  void Destroy() override { delete this; }
  u32 b_Applyable() const override { return mu32_PointCount != 0 && (mu32_Flags & kFlagDisabled) == 0 ? 1 : 0; }
  void Apply() override;
  void AfterLoading() override;
  u32 GetVertexComponents() const override { return 0x100000; }
  void UseIt(K3D_VisualInstance* instance, u32 use) override;

  // The instance's record (and its position in `position`), or null (and
  // 0xFFFFFFFF) when the instance has none.
  MORPH_tt_Instance* pt_GetInstance(const K3D_VisualInstance* instance, u32* position = nullptr);
  // Copies n channels (at most 128) and stores n as the channel count.
  static void SetInstanceChannels(MORPH_tt_Instance* record, const u32* ids, const f32* weights, u32 n);

  u32 u32_GetTargetCount() const { return static_cast<u32>(mast_Targets.size()); }
  u32 u32_GetInstanceCount() const { return static_cast<u32>(mast_Instances.size()); }

  // ---- Fields after the base.
  std::vector<MORPH_tt_Target> mast_Targets;
  u32 mu32_PointCount = 0;  // points of the mesh the targets were made for
  std::vector<MORPH_tt_Instance> mast_Instances;
  // The last draw's selection: target and weight of each active entry.
  u32 mu32_ActiveCount = 0;
  u32 mau32_ActiveTargets[MORPH_kMaxChannels] = {};
  f32 maf32_ActiveWeights[MORPH_kMaxChannels] = {};

  // Reads the stored record (after the type id) into this modifier.
  u32 b_Read(GOM_Reader& r);
};
