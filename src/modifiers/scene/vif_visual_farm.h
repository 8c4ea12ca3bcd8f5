// The visual-farm modifier (engine type 42, ".vif"): draws many copies of a
// few visuals from one object. Each visual has a template visual instance
// (visual, material, render settings; never drawn) and an array of entries,
// each with its own transform relative to the object. A live entry is drawn
// either by its own copy of the template or, in mesh-list mode (control bit
// 0x10000, from the stored header), as one record of a mesh list drawn by a
// single instance. Edits set pending bits (0x1000000 entries, 0x2000000
// display matrices) and the apply-always step rebuilds what is stale.
//
// Entry indices are stable: a deleted entry (flag 0x1) stays as a free slot
// until an add reuses it or a reinit trims it. Entries added at run time
// carry flag 0x2 and go at the next reinit. Visual indices are not stable:
// deleting a visual moves the last one into its place.
//
// Stored record after the common modifier header (data version v):
//   4 bytes (mode 1); u32 visual count N; N visual blocks:
//     u32 draw mask (ANDed with 0xCDCFFFFF), u32 visual key, u32 material
//     key, u8 Z-list order, u8 render-list index (v >= 3), u8 light byte,
//     f32 instance value, f32 cull factor, f32 shading 1, f32 shading 2,
//     2 u32 RLI ids, 2 f32 RLI factors, 2 u32 RLI flags (v >= 2: entry 0
//     and entry 1 enabled), f32 RLI alpha blend, u32 instance flags, 4
//     bytes (mode 1), u32 cull fade (v >= 4);
//   then per visual: u32 data, u32 entry count M, M transforms (144 bytes
//   each).
#pragma once

#include <memory>
#include <vector>

#include "math/math_records.h"
#include "visual/k3d_visual_instance.h"
#include "world/mdf_modifier.h"

class BV_OOBox;
class K3D_MeshList;
class VIS;
struct LOA_tt_Ref;

// Gives back what a farm's visual instance holds (scene links, the
// visual's use and loader reference, the material's reference) and returns
// the instance to its pool.
struct VIF_InstanceRelease {
  void operator()(K3D_VisualInstance* instance) const;
};
using VIF_InstanceHolder = std::unique_ptr<K3D_VisualInstance, VIF_InstanceRelease>;

struct VIF_tt_Instance_ {
  static constexpr u32 kDeleted = 0x1;
  static constexpr u32 kGenerated = 0x2;

  u32 mu32_Flags = 0;
  MTH_tt_TrMatrix mt_Matrix{};
  VIF_InstanceHolder mpo_Instance;  // the drawn copy (normal mode)
  i32 mi32_MeshSlot = -1;           // mesh-list mode: the entry's record
  u32 mu32_SlotOwner = 0;           // mesh-list mode: owner of record [this entry's index]

  bool b_IsLive() const { return (mu32_Flags & kDeleted) == 0; }
};

struct VIF_tt_Visual_ {
  VIF_InstanceHolder mpo_Template;
  u32 mu32_Data = 0;
  u32 mu32_NbInstances = 0;  // the size of mpt_Instances
  std::vector<VIF_tt_Instance_> mpt_Instances;
  K3D_MeshList* mpo_MeshList = nullptr;  // owned (destroyed through its Destroy slot)
  VIF_InstanceHolder mpo_MeshListInstance;
};

class VIF : public MDF {
 public:
  static constexpr u16 kEngineType = 42;
  static constexpr u32 kControlMeshList = 0x10000;
  static constexpr u32 kControlEntriesPending = 0x1000000;
  static constexpr u32 kControlMatricesPending = 0x2000000;
  static constexpr u32 kDrawMaskKept = 0xCDCFFFFF;
  static constexpr u32 kMeshListGrowth = 100;
  static constexpr u32 kMeshListColour = 0xFF7F7F7F;
  static constexpr u32 kBad = 0xFFFFFFFF;

  VIF();
  ~VIF() override;

  static VIF* spo_GetNewVIFInstance(OBJ* owner, MDF* existing);
  // A drawn copy or mesh-list instance of some farm that still exists.
  static u32 sb_IsLiveInstance(const K3D_VisualInstance* instance);

  // ---- Slots.
  void Destroy(u32 free, u32 keep) override;
  // Generated entries deleted, the check, the base's, then every visual's
  // template, visual and material re-initialised; in normal mode the drawn
  // copies too, deleted copies destroyed and the entries trimmed after the
  // last live one.
  void Reinit() override;
  u32 u32_GetAbleFlags() override { return MDF_kAbleApplyAlways | MDF_kAbleRender; }
  void RegisterScript() override;
  void ApplyAlways() override;
  void UpdateRenderState(u8 mode) override;
  // The farm's box over its drawn copies' volumes (an oriented box), or
  // null (released) when no copy has a volume, as in mesh-list mode.
  BV_BoundingVolume* po_UpdateBVChange(BV_BoundingVolume* volume) override;
  void UpdateDisplayMatrix() override;
  void ComputeVertexFormat() override;
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override { return spo_GetNewVIFInstance(owner, reuse); }
  // Templates duplicated (one more reference on each visual and material),
  // the data and the entries' transforms and flags copied; the copy makes
  // its own drawn copies.
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  K3D_material* po_GetMaterial(u32 row) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;
  void AfterLoading() override;
  void CleanIfOld() override;

  static void* p_Callback_LoadVIF(LOA_tt_Ref* ref);
  char* pc_LoadRecord(char* cursor, u32 key);

  // ---- Entries and visuals. Indices are unsigned; out of range: nothing,
  // and the failure answer.
  // The entry index, or kBad (bad row; an explicit index out of range or
  // live). index kBad takes the first deleted entry or appends one.
  u32 u32_AddInstance(u32 row, u32 index, const MTH_tt_TrMatrix& matrix, u32 generated);
  void DelInstance(u32 row, u32 index);
  // Every entry of the visual deleted (row kBad: of every visual).
  void DelGenerated(u32 row);
  VIF_tt_Instance_* pt_GetInstance(u32 row, u32 index);
  VIF_tt_Visual_* pt_GetVisual(u32 row);
  void UnregisterInstance(VIF_tt_Instance_* entry);
  void DestroyInstanceList(u32 row);
  void DestroyData(u32 row);
  void SetVisualNumber(u32 n);
  u32 b_DelVisual(u32 row);
  void ComputeVertexFormat(K3D_VisualInstance* instance);
  void ComputeRenderMask();
  void UpdateInstanceDisplayMatrix(u32 row, u32 index);
  void CheckVisualInstance();

  // ---- Mesh-list mode.
  void MeshList_Create(u32 row, u32 n);
  void MeshList_AddInstance(u32 row, u32 index);
  void MeshList_DelInstance(u32 row, u32 index);
  void MeshList_Check(u32 row);
  void MeshList_Reinit(u32 row);
  void MeshList_Destroy(u32 row);
  void MeshList_AdaptSize(u32 row, u32 n);

  bool b_MeshListMode() const { return (mu32_Control & kControlMeshList) != 0; }
  // Shown: the object rendered in the scene (or the farm a world's) and the
  // render bit on.
  bool b_IsShown() const;
  // The owner's global matrix, or the identity.
  MTH_tt_TrMatrix t_OwnerMatrix();
  // The template's visual and material given to a new visual (one more
  // reference on each, the visual told and its volume given).
  void SetTemplateVisual(u32 row, K3D_visual* visual, K3D_material* material);

  u32 mu32_NbVisuals = 0;  // the size of mpt_Visuals
  std::vector<VIF_tt_Visual_> mpt_Visuals;
  BV_OOBox* mpo_BV = nullptr;  // one reference held, or null

 private:
  void LinkInstance(K3D_VisualInstance* instance, bool shown);
  VIF_InstanceHolder po_NewCopy(const VIF_tt_Visual_& visual, const VIF_tt_Instance_& entry, bool shown);
  void ReleaseBV();
  char* pc_ReadVisual(char* cursor, VIF_tt_Visual_& visual, u32* keys);
};

// ---- Script natives (ids 1 to 28 and 100 of type 42).
i32 VIF_AddMatrix_C(VIF* vif, i32 row, MTH_tt_Vector3* pos, MTH_tt_Vector3* sight, MTH_tt_Vector3* banking);
i32 VIF_Add_C(VIF* vif, i32 row);
i32 VIF_AddPos_C(VIF* vif, i32 row, MTH_tt_Vector3* pos);
void VIF_Del_C(VIF* vif, i32 row, i32 col);
void VIF_PosSet_C(VIF* vif, i32 row, i32 col, MTH_tt_Vector3* pos);
void VIF_MatrixSet_C(VIF* vif, i32 row, i32 col, MTH_tt_Vector3* pos, MTH_tt_Vector3* sight, MTH_tt_Vector3* banking);
void VIF_Clean_C(VIF* vif, i32 row);
i32 VIF_AddMatrixScale_C(VIF* vif, i32 row, MTH_tt_Vector3* pos, MTH_tt_Vector3* sight, MTH_tt_Vector3* banking,
                         MTH_tt_Vector3* scale);
void VIF_MatrixScaleSet_C(VIF* vif, i32 row, i32 col, MTH_tt_Vector3* pos, MTH_tt_Vector3* sight,
                          MTH_tt_Vector3* banking, MTH_tt_Vector3* scale);
void VIF_ScaleSet_C(VIF* vif, i32 row, i32 col, MTH_tt_Vector3* scale);
void VIF_HorizonGet_C(VIF* vif, i32 row, i32 col, MTH_tt_Vector3* out);
void VIF_SightGet_C(VIF* vif, i32 row, i32 col, MTH_tt_Vector3* out);
void VIF_BankingGet_C(VIF* vif, i32 row, i32 col, MTH_tt_Vector3* out);
void VIF_PosGet_C(VIF* vif, i32 row, i32 col, MTH_tt_Vector3* out);
// The identity for a bad entry.
void VIF_ScaleGet_C(VIF* vif, i32 row, i32 col, MTH_tt_Matrix44* out);
i32 VIF_VisualNumberGet_C(VIF* vif);
u32 VIF_Visual_GeoKeyGet_C(VIF* vif, i32 row);
i32 VIF_Visual_InstanceNumberGet_C(VIF* vif, i32 row);
i32 VIF_Visual_GeoKeySet_C(VIF* vif, i32 row, u32 key);
i32 VIF_Visual_MaterialSet_C(VIF* vif, i32 row, K3D_material* material);
K3D_material* VIF_Visual_MaterialGet_C(VIF* vif, i32 row);
i32 VIF_Visual_Search_C(VIF* vif, MDF* modifier);
i32 VIF_Visual_Add_C(VIF* vif, MDF* modifier);
i32 VIF_Visual_Del_C(VIF* vif, i32 row);
void VIF_NoOp_C(VIF* vif, i32 value);
f32 VIF_NoRenderingTimeGet_C(VIF* vif, i32 row, i32 col);
void VIF_DrawMaskSet_C(VIF* vif, i32 row, i32 set, i32 clear);
i32 VIF_DrawMaskGet_C(VIF* vif, i32 row);
// A handle of the material-animation natives for the drawn copy's clone of
// sub-material `index` (made once); 0 without a drawn copy or for an index
// outside the copy's material.
i32 MATANIM_CreateVisualFarmInstanceAnim_C(VIF* vif, i32 row, i32 col, i32 index);
