// Visual instances: one placement of a visual (a mesh, a level-of-detail
// visual, a mesh list, vegetation, particles, effects, trails) with its
// material, its choice of vertex-colour sets ("RLI" sets), per-instance
// colour and geometry buffers, render options and its billboard and mirror
// behaviour. The visual modifier embeds one in every visual object; the
// effect subsystems take theirs from the class pool.
#pragma once

#include <memory>
#include <vector>

#include "base/containers/mem_pool_allocator.h"
#include "math/math_records.h"
#include "platform/sys/types.h"
#include "visual/geometry/k3d_visual_sharp_shadow.h"
#include "visual/k3d_graphic_instance.h"

class K3D_GizmosArray;
class K3D_LightInstance;
class K3D_VertexBuffer;
class K3D_VertexFormat;
class K3D_geometric;
class K3D_material;
class K3D_material_atomic;
class K3D_texture;
class K3D_visual;

// A plane that orders transparent instances against each other.
struct K3D_geometric_tt_SortingPlane_ {
  MTH_tt_Vector3 st_Point{0.0f, 0.0f, 0.0f};
  MTH_tt_Vector3 st_Normal{0.0f, 0.0f, 1.0f};
  u8 u8_Flag = 0;
};

class K3D_RenderList;
class K3D_VisualInstance;

// Mirror data of a visual instance: when enabled, the instance is drawn a
// second time mirrored across the horizontal plane at world Z = plane
// height. The twins come from one process-wide store of 25 instances
// (K3D_SymmetryManager, visual/k3d_symmetry.h), emptied at the start of
// every frame.
struct K3D_SymmetryData {
  u32 u32_Enabled = 0;
  f32 f32_PlaneHeight = 0.0f;

  // Reads the stored record through the loader's readers (mode 2): the
  // enabled word, then the plane height. 1 when read; a read past the end
  // (the loader's failure mark set) or a plane height that is not a finite
  // number is refused with "[K3D]ERR0125" naming the owner's key and the
  // fault, and the data stays as it was.
  u32 Load(char** cursor, u32 key);

  // Start of a frame: no twin handed out, the reflection reset to the
  // mirror across Z = 0.
  static void InitSymmetryInstances();
  // The mirrored twin of `source` for this frame, or null when there is no
  // store or the frame's 25 twins are all used.
  static K3D_VisualInstance* po_RetrieveSymmetryInstance(const K3D_VisualInstance* source);
  // Shutdown: every twin forgets what it borrowed and is re-initialised.
  static void ClearSymmetryInstances();
  // Routing: when the instance's symmetry is on, its mirrored twin goes
  // into the list too.
  static void Process(K3D_RenderList* list, K3D_GraphicInstance* instance);
};

// A colour set owned by an instance: the same fields as a mesh's colour
// set (key, colours, flags) and its colour stream, built on draw.
struct K3D_tt_InstanceColorSet {
  i32 i32_Key = -1;
  u32 u32_Flags = 0;
  std::vector<u32> mo_Colors;
  K3D_VertexBuffer* po_VertexBuffer = nullptr;  // static buffer, or null
};

// One animated sub-material of an instance: its clone (owned) and the key
// of the material it animates.
struct K3D_tt_SubMatAnim {
  K3D_material_atomic* po_Clone;
  u32 u32_MaterialKey;
};

// Internal draw-mask bits used here.
inline constexpr u32 K3D_kIDM_InvertCulling = 0x8;
inline constexpr u32 K3D_kIDM_UseRLI = 0x40;
inline constexpr u32 K3D_kIDM_KeepLOD0 = 0x100000;
inline constexpr u32 K3D_kIDM_NoMaterial = 0x40000000;
// Bits of the draw masks that are on only when both the display and the
// instance enable them.
inline constexpr u32 K3D_kDM_BothMustEnable = 0x442F5;
inline constexpr u32 K3D_kVisualInstanceDrawMask = 0xC42F5;

// RLI request and selection values.
inline constexpr i32 K3D_kRLINone = -1;
inline constexpr i32 K3D_kRLIInstanceSet = -2;
// RLI flags: entry 0 and entry 1 enabled.
inline constexpr u8 K3D_kRLIFlag_Entry0 = 0x1;
inline constexpr u8 K3D_kRLIFlag_Entry1 = 0x10;

// Each sort layer below 3 moves an instance this far back in depth.
inline constexpr f32 K3D_kSortLayerStep = 5000.0f;

class K3D_VisualInstance : public K3D_GraphicInstance, public MEM_PoolAllocator_S<K3D_VisualInstance> {
 public:
  using MEM_PoolAllocator_S<K3D_VisualInstance>::operator new;
  using MEM_PoolAllocator_S<K3D_VisualInstance>::operator delete;

  // Render mask 0x2002, draw mask 0xC42F5.
  K3D_VisualInstance();
  // Gives back the vertex format, the lightmap, the sorting plane, the
  // geometry buffers, the animated sub-materials and the own colour set.
  ~K3D_VisualInstance() override;

  // ---- Virtual operations.

  // Takes the visual's volume when it differs from the instance's and
  // recomputes the cull distance; ignored for a volume that is neither
  // null nor the instance's.
  void UpdateBVChange(BV_BoundingVolume* changed) override;
  // 0 without a visual, 0x2002 without a material; recomputed by the
  // visual when the material changed since; then bit 0x80000000 with
  // animated sub-materials.
  void UpdateRenderMask() override;
  // The base keys, pushed (3 - sort layer) x 5000 farther; the instance's
  // own sorting plane.
  void GetSortInfo(MTH_tt_Vector3& centre, f32& depth, K3D_geometric_tt_SortingPlane_*& plane) const override;

  // ---- Masks.

  // The render mask recomputed whatever the material stamp (after loading).
  void ComputeRenderMask();
  // (G & D & 0x442F5) | ((G | D) & ~0x442F5) with G the display's global
  // draw mask and D the instance's; bit 0x8 toggled once per mirrored
  // axis; bit 0x40000000 without a material.
  void UpdateInternalDrawMask();

  // ---- Cull distance: scale x the display's far-culling reference x the
  // world sphere's radius x the cull factor, and back. Nothing without a
  // volume or with a radius that is not positive.
  void ComputeCullDistanceFromFactor();
  void ComputeCullFactorFromDistance();

  // The mesh of a level (-1: the one shown now), or null without a visual.
  K3D_geometric* po_GetGeometric(long level);

  // ---- Sorting plane (owned).
  // Copies `plane` (the default plane when null) unless the instance has
  // one already.
  void CreateSortingPlane(const K3D_geometric_tt_SortingPlane_* plane);
  void DuplicateSortingPlane(const K3D_geometric_tt_SortingPlane_* plane) {
    if (plane != nullptr) CreateSortingPlane(plane);
  }
  void DestroySortingPlane() { mpst_SortingPlane.reset(); }

  void DestroyLightmap();

  // ---- Vertex-colour sets.
  // Resolves the two requests into the selection against the current mesh.
  void UpdateRLI();
  void SetOneRLI(i32 key);
  void ForceUseFirstRLI();
  void ForceUseNoRLI();
  // Drops the own colour set's colour stream (rebuilt on the next draw).
  void InvalidateAllColorVertexBuffer();

  // ---- Animated sub-materials.
  // The clone animating that material key, or null.
  K3D_material_atomic* po_FindSubMatAnim(u32 key) const;
  // Destroys the clones; the next UpdateRenderMask recomputes.
  void Reinit();

  // The graphic part's Duplicate, then the visual, material and options of
  // `other`: no per-instance buffers, animated sub-materials or lightmap;
  // its sorting plane copied, its vertex format shared and counted.
  void Duplicate(const K3D_VisualInstance& other);

  // ---- Symmetry twins (visual/k3d_symmetry.cpp).
  // Makes this store instance the twin of `source`: every field copied,
  // the volume, lightmap, colour set and animated sub-materials borrowed
  // (never released by the twin), the sorting plane copied into the twin's
  // own, the vertex format counted; the twin stays out of the scene and
  // keeps its own deformed-geometry streams.
  void SymmetryCopyFrom(const K3D_VisualInstance& source);
  // Forgets the borrowed volume, lightmap, colour set and sub-materials
  // and the scene link without releasing any of them.
  void SymmetryClean();
  // 1 when the instancing manager may batch the instance: it has a
  // material, its visual is a mesh that can be drawn instanced, and its
  // render mask has neither 0x80000000 nor 0x80 (k3d_instancing.cpp).
  u32 b_IsInstanciable() const;

  // The subsurface texture-generation matrix for this instance, written to
  // the display's subsurface texgen matrix, and its strength byte; nothing
  // without a volume or with a radius that is not positive.
  void CalculateSubsurfaceTexgenMatrix(f32 scale, f32 spread, u32 fromCentre, const MTH_tt_Vector3* direction,
                                       u8* strength) const;

  // ---- Fields.
  K3D_visual* mpo_Visual = nullptr;         // not owned
  K3D_visual* mpo_CurrentVisual = nullptr;  // the level drawn this frame
  K3D_material* mpo_Material = nullptr;     // not owned
  u32 mu32_InternalDrawMask = 0;
  u32 mu32_MaterialStamp = 0;  // the material's change counter last seen
  u8 mu8_LODLevel = 0;
  u8 mu8_SortLayer = 3;
  u8 mu8_LightChannelMask = 1;
  u8 mu8_InstancedThisFrame = 0;
  u8 mu8_DynLightStrength = 0xFF;
  u8 mu8_ObjectCategory = 3;
  // Which of the render-list pool's per-order lists take the instance (the
  // "view index" of the modifiers that load it).
  u8 mu8_RenderListOrder = 0;
  u8 mu8_RLIFlags = 0x33;
  u16 mu16_UserWord = 0;
  u16 mu16_InstancingSlot = 0xFFFF;
  f32 mf32_ShadingFactor1 = 1.0f;
  f32 mf32_CullFactor = 1.0f;
  u32 mu32_FadeNearCullDistance = 0;
  f32 mf32_FadeFactor = 0.0f;
  f32 mf32_ShadingFactor2 = 0.0f;
  f32 mf32_ShadingFactor3 = 1.0f;  // also the glow material's intensity
  // Non-zero: the multi-texture materials draw this instance blended with
  // this value (blend 1).
  f32 mf32_BlendOverride = 0.0f;
  K3D_GizmosArray* mpo_Gizmos = nullptr;  // the skeleton's bone matrices
  K3D_texture* mpo_Lightmap = nullptr;    // owned, never shared
  std::unique_ptr<K3D_geometric_tt_SortingPlane_> mpst_SortingPlane;
  i32 mai32_RLIRequest[2] = {0, 0};
  i32 mai32_RLISelected[2] = {K3D_kRLINone, K3D_kRLINone};
  f32 maf32_RLIWeight[2] = {1.0f, 0.0f};
  u32 mu32_RLIInEntryOrder = 1;
  f32 mf32_RLIBlendWeight = 0.0f;
  K3D_SharpShadowInstanceData mst_SharpShadow;
  K3D_SymmetryData mst_Symmetry;
  K3D_VertexFormat* mpo_VertexFormat = nullptr;  // counted in the display's manager
  // Storage buffers for deformed positions, normals and colours, one word,
  // then the three skin streams.
  K3D_VertexBuffer* mapo_DynGeom[3] = {};
  u32 mu32_DynGeomWord = 0;
  K3D_VertexBuffer* mapo_SkinStreams[3] = {};
  i32 mi32_InstanceColorKey = -1;
  std::unique_ptr<K3D_tt_InstanceColorSet> mpst_InstanceColors;
  u32 mu32_Spare1 = 0;
  K3D_LightInstance* mpo_ModifierLight = nullptr;  // always in the box light selection
  std::vector<K3D_tt_SubMatAnim> mo_SubMatAnims;

 protected:
  void Preprocess(u32 frame) override;
  void CleanIfOld() override;

 private:
  // Billboard rotation and the mirrors of a changed transform.
  void MatrixPreprocess();
  void DestroySubMatAnims();
};
