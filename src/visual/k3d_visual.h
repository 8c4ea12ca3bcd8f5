// Visuals: what a visual instance shows, its meshes (geometries) and the
// gizmo table of the bones that deform it. Here only what the modifier base
// and the engine core need of them: a visual answers its mesh of an index and
// the mesh it shows now for an instance, frees its transient geometric data,
// and has a bounding volume, which the level-of-detail view queries measure.
// The renderer's geometry subsystem gives them their contents; with none
// built yet a visual has no mesh.
#pragma once

#include <vector>

#include "base/memory/memory_arena.h"
#include "math/math_records.h"
#include "platform/sys/types.h"
#include "visual/k3d_geometric.h"

class BV_BoundingVolume;
class K3D_VisualInstance;
class K3D_material;
struct LOA_tt_Ref;

// The bone matrices a skeleton hands to the instances it deforms: 256 index
// slots (gizmo number of channel c at slot c - 1, 0xFF for none), the owner's
// matrix with its inverse beside it, and one matrix per gizmo (the bone's
// transform in the owner's space, rows of row vectors, fourth column
// (0, 0, 0, 1)).
class K3D_GizmosArray : public MEM_Allocator_S {
 public:
  static constexpr u32 kIndexSlots = 256;

  // Every index slot to 0xFF.
  void ResetIndex();
  // n matrices (at most 256), kept from one call to the next.
  void SetGizmosNumber(u32 n);
  u32 u32_GetGizmosNumber() const { return static_cast<u32>(mast_Matrices.size()); }
  // Copies the gizmo's matrix (translation row with w 0); 0 when there is no
  // gizmo of that number.
  static u32 b_CopyGizmos2Matrix44(const K3D_GizmosArray* array, u32 gizmo, MTH_tt_Matrix44* out);

  u16 mau16_Words[2] = {0, 0};
  MTH_tt_TrMatrix mst_OwnerMatrix{};
  MTH_tt_TrMatrix mst_OwnerInverse{};
  u8 mau8_Index[kIndexSlots] = {};
  std::vector<MTH_tt_Matrix44> mast_Matrices;
};

class K3D_visual : public MEM_Allocator_S {
 public:
  virtual ~K3D_visual() = default;
  // The visual's bounding volume (owned by the visual), or null.
  BV_BoundingVolume* mpo_BoundingVolume = nullptr;
  // The mesh of that level, or null.
  virtual K3D_geometric* GetGeometric(i32 index) {
    (void)index;
    return nullptr;
  }
  // The mesh the visual currently shows for the instance, or null.
  virtual K3D_geometric* GetCurGeometric(K3D_VisualInstance* instance) {
    (void)instance;
    return nullptr;
  }
  // Frees the visual's transient geometric data.
  virtual void CleanGeometricData() {}
  // What visual instances call of their visual: its type byte (2: a
  // level-of-detail visual), the level an instance shows (chosen by the
  // level-of-detail visual), the release of data unused for 300 frames and
  // the render mask of the instance with a material (0x2002 without one).
  u8 mu8_Type = 0;
  virtual u8 u8_GetType() const { return mu8_Type; }
  virtual void ApplyLod(K3D_VisualInstance* instance) { (void)instance; }
  virtual u32 CleanIfOld() { return 0; }
  virtual u32 GetRenderMask(K3D_VisualInstance* instance, K3D_material* material) {
    (void)instance;
    return material == nullptr ? 0x2002u : 0u;
  }

  // Load callback of visual entries: a mesh registered under the
  // reference's key when there is one, else the entry read from the
  // reference's bigfile (po_LoadVisualFromBuffer); null when the entry
  // cannot be read or is refused. The loader then shares the mesh by
  // reference count like any loaded resource.
  static void* p_Callback_LoadVisual(LOA_tt_Ref* ref);
  // Reads a visual entry at the cursor (`remaining` bytes; variant 1 the
  // bigfile entry, 2 and 3 the pre-built load streams): u32 kind (1 mesh),
  // u16 load flags, a stored box of three vectors (dropped), a u32 box word
  // (entry only, dropped), then the mesh chunk. A new mesh, or null (with a
  // report) for another kind, a cut-short envelope or a refused chunk.
  static K3D_geometric* po_LoadVisualFromBuffer(u8*& cursor, u32 remaining, u32 key, u32 variant = 1);
  // Meshes made in code, answered by key. The maker keeps the mesh and
  // frees it after unregistering it; registering a key again replaces its
  // mesh, and a null mesh unregisters the key.
  static void RegisterMesh(u32 key, K3D_geometric* mesh);
};
