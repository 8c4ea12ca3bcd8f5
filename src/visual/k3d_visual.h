// Visuals: the base class of everything the renderer draws (meshes,
// level-of-detail visuals, mesh lists and the other kinds), shared geometry
// that visual instances place in the world; and the gizmo table of the bones
// that deform a visual. The mesh visual, K3D_geometric, is declared at the
// end.
#pragma once

#include <vector>

#include "base/memory/memory_arena.h"
#include "math/math_records.h"
#include "platform/sys/types.h"
class BIG;
class BV_BoundingVolume;
class K3D_geometric;
class K3D_material;
class K3D_VisualInstance;
struct K3D_geometric_tt_ElementIT_;
struct LOA_tt_Ref;

// The bone matrices a skeleton hands to the instances it deforms: 256 index
// slots (gizmo number of channel c at slot c - 1, 0xFF for none), the owner's
// matrix with its inverse beside it, and one matrix per gizmo (the bone's
// transform in the owner's space, rows of row vectors, fourth column
// (0, 0, 0, 1)). The skeleton creates, fills and destroys the array; the
// instances it drives link to it (at most one array per instance) and the
// skin reads it through that link.
class K3D_GizmosArray : public MEM_Allocator_S {
 public:
  static constexpr u32 kIndexSlots = 256;
  // Compute flags (word 1): the gizmo matrices are in the reference space;
  // the inverse reference matrix is valid.
  static constexpr u16 kComputedInReference = 0x1;
  static constexpr u16 kInverseValid = 0x2;

  K3D_GizmosArray() { ResetIndex(); }
  K3D_GizmosArray(const K3D_GizmosArray&) = delete;
  K3D_GizmosArray& operator=(const K3D_GizmosArray&) = delete;
  // Clears the gizmo link of every client instance.
  ~K3D_GizmosArray();

  // Every index slot to 0xFF.
  void ResetIndex();
  // n matrices (at most 256), kept from one call to the next.
  void SetGizmosNumber(u32 n);
  u32 u32_GetGizmosNumber() const { return static_cast<u32>(mast_Matrices.size()); }
  // Copies the gizmo's matrix (translation row with w 0); 0 when there is no
  // gizmo of that number.
  static u32 b_CopyGizmos2Matrix44(const K3D_GizmosArray* array, u32 gizmo, MTH_tt_Matrix44* out);
  // The same through the bone's index slot: 0 when the slot is 0xFF.
  u32 b_CopyGizmos2Matrix44(u8 bone, MTH_tt_Matrix44* out) const;
  // The address of the bone's gizmo matrix, or of its translation row; 0
  // when the bone has no gizmo (bone numbers of 256 and above have none).
  u32 b_GetGizmosMatrixPtr(u32 bone, MTH_tt_Matrix44** out);
  u32 b_GetGizmosPositionPtr(u32 bone, MTH_tt_Vector3** out);
  // The gizmo matrix of a bone number, or null when it has none.
  const MTH_tt_Matrix44* pt_GetBoneMatrix(u32 bone) const;

  // Makes the instance a client (its gizmo link set); nothing when it
  // already links this array.
  void LinkClientInstance(K3D_VisualInstance* instance);
  // Forgets the instance and clears its link.
  void UnlinkClientInstance(K3D_VisualInstance* instance);
  u32 u32_GetClientCount() const { return static_cast<u32>(mapo_Clients.size()); }

  // Makes sure of the compute flags in `mask` (bit 0 implies bit 1): bit 1
  // inverts the reference matrix, bit 0 brings every gizmo matrix into the
  // reference space. Arrays the skeleton fills carry both already.
  void Compute(u16 mask);

  // Word 0: the state word (the skeleton sets 3); word 1: compute flags.
  u16 mau16_Words[2] = {0, 0};
  MTH_tt_TrMatrix mst_OwnerMatrix{};
  MTH_tt_TrMatrix mst_OwnerInverse{};
  u8 mau8_Index[kIndexSlots] = {};
  std::vector<MTH_tt_Matrix44> mast_Matrices;
  // Client instances; entries of unlinked clients are null and reused.
  std::vector<K3D_VisualInstance*> mapo_Clients;
};

class K3D_visual : public MEM_Allocator_S {
 public:
  // Visual types (u8_GetType): 1 mesh, 2 level-of-detail visual, 5 instanced
  // mesh list; the others answer 0 and tell their kind otherwise.
  static constexpr u8 kTypeMesh = 1;
  static constexpr u8 kTypeLod = 2;
  static constexpr u8 kTypeMeshList = 5;

  K3D_visual() = default;
  K3D_visual(const K3D_visual&) = delete;
  K3D_visual& operator=(const K3D_visual&) = delete;
  virtual ~K3D_visual() = default;

  // ---- The operations the instances, the passes and the loaders call, in
  // their slot order. The base does nothing and answers null or 0 unless
  // said otherwise.

  // Drops what the visual keeps for an instance that starts again.
  virtual void Reinit(K3D_VisualInstance* instance) { (void)instance; }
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
  // Chooses what the instance shows now: the visual itself at level 0 for
  // the visuals without levels.
  virtual void ApplyLod(K3D_VisualInstance* instance);
  virtual u32 u32_GetEditorDrawFlags(K3D_VisualInstance* instance) {
    (void)instance;
    return 0;
  }
  // The vertex-format flag word the visual draws with. Each drawable kind
  // gives its own; the base keeps the word it has.
  virtual u32 UpdateVertexFormat() { return mu32_VertexComponents; }
  // Gives the visual back (a loaded visual: one loader reference).
  virtual void Destroy() {}
  virtual u8 u8_GetType() const { return mu8_Type; }
  // Tells the visual an instance starts (value 1) or stops using it.
  virtual void UseIt(K3D_VisualInstance* instance, u32 value) {
    (void)instance;
    (void)value;
  }
  // The owner of an instance finished loading (once per owner).
  virtual void AfterLoading(BIG* bigfile) { (void)bigfile; }
  // Marks the sub-materials of the material the visual draws with; 1 when
  // the visual marks them.
  virtual u32 b_RefMaterial(K3D_material* material) {
    (void)material;
    return 0;
  }
  // Frees the visual's transient geometric data.
  virtual void CleanGeometricData() {}
  // Frees device data unused for long; 1 when something was freed.
  virtual u32 CleanIfOld() { return 0; }
  virtual void Prerender(K3D_VisualInstance* instance) { (void)instance; }
  // Draws the instance through the current pass. Each drawable kind gives
  // its own; the base draws nothing.
  virtual void Render(K3D_VisualInstance* instance) { (void)instance; }
  // The render mask of the instance drawn with the material: 0x2002 without
  // a material or without sub-materials; otherwise the masks of the
  // sub-materials chosen for each element of the current mesh (its material
  // id and its second one) OR-ed together, plus 0x8000000 when that has the
  // glow bit 0x20 and the instance's flag word has 0x8000.
  virtual u32 GetRenderMask(K3D_VisualInstance* instance, K3D_material* material);
  virtual void DynInst_ResetInstanceList() {}
  virtual void DynInst_AddInstance(K3D_VisualInstance* instance) { (void)instance; }
  virtual u32 b_DynInst_AreCompatible(const K3D_VisualInstance* a, const K3D_VisualInstance* b) {
    (void)a;
    (void)b;
    return 0;
  }
  virtual u32 u32_GetElementCount() const { return 0; }
  // The address of element i (not checked), or null for visuals without
  // elements.
  virtual K3D_geometric_tt_ElementIT_* pt_GetElement(u32 i) {
    (void)i;
    return nullptr;
  }

  // Calls the visual's Destroy.
  static void DestroyVis(K3D_visual* visual);

  u32 GetVertexComponents() const { return mu32_VertexComponents; }
  void AddVisualInstancesVertexComponents(u32 bits) { mu32_InstanceVertexComponents |= bits; }
  u32 GetVisualInstancesVertexComponents() const { return mu32_InstanceVertexComponents; }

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

  // ---- Fields.

  u32 mu32_Tag = 0;  // from the mesh chunk; copied with the visual, read by nothing
  u8 mu8_Type = 0;
  u16 mu16_LoadFlags = 0;  // bit 0: the bounding volume stays as stored
  u32 mu32_VertexComponents = 0;
  u32 mu32_InstanceVertexComponents = 0;
  // The visual's bounding volume (owned by the visual), or null.
  BV_BoundingVolume* mpo_BoundingVolume = nullptr;
  // 1 when the visual can take the static geometry path.
  u32 mu32_Static = 0;
};

// The mesh visual.
#include "visual/k3d_geometric.h"
