// Mesh lists: one mesh drawn many times by a single instanced draw. A list
// keeps a table of per-instance records (a transform, a colour and three
// extra values each); at draw time the active records are copied into an
// instance stream bound beside the mesh's own streams.
//
// Lists come from the instancing manager's reserve (k3d_instancing.h),
// which refills them every frame with compatible visual instances through
// the DynInst_* operations; from the visual farm, which places instances
// by slot (SetInstanceMatrix); and from stored mesh-list resources:
//
//   u32 (ignored), u32 capacity, u32 active count, then active count
//   records of 3 x 4 f32 rows, u32 colour, 3 f32 values (64 bytes each,
//   the layout of the in-memory record and of the instance stream: the
//   colour at 48, the values at 52).
//
// Main thread only.
#pragma once

#include <vector>

#include "math/math_records.h"
#include "platform/sys/types.h"
#include "visual/k3d_visual.h"

class K3D_VertexFormat;
struct K3D_VertexBuffer;

// One instance record: the layout of one element of the instance stream.
struct K3D_tt_MeshListInstance {
  // The transposed 4x3 transform: row r holds m[0][r], m[1][r], m[2][r] and
  // the translation's component r.
  f32 af32_Rows[3][4];
  u32 u32_Color;      // ARGB
  f32 af32_Values[3];  // a dynamic instance's shading factor 1 in the first
};
static_assert(sizeof(K3D_tt_MeshListInstance) == 64, "one instance-stream element");

// Orientation kinds: 27 no orientation work; 7, 8, 9 face the camera with
// the X, Y or Z axis.
inline constexpr u32 K3D_kMeshListOrientNone = 27;
inline constexpr u32 K3D_kMeshListOrientX = 7;
inline constexpr u32 K3D_kMeshListOrientY = 8;
inline constexpr u32 K3D_kMeshListOrientZ = 9;

struct K3D_tt_MeshListOrientation {
  u32 u32_Kind = K3D_kMeshListOrientNone;
  u32 u32_Dirty = 0;    // non-zero: recompute at the next draw
  u32 u32_Reverse = 0;  // non-zero: face away from the camera
};

// Colour usages and the vertex-format words they give (before the mesh's
// own low 12 bits): 0 instance stream with colour; 1 two colour-set streams
// and the instance stream without colour; 2 one colour-set stream and the
// instance stream with colour.
inline constexpr u32 K3D_kMeshListColorInstance = 0;
inline constexpr u32 K3D_kMeshListColorTwoSets = 1;
inline constexpr u32 K3D_kMeshListColorOneSet = 2;

// Bytes of one stored record and the largest capacity a stored list may
// ask for (a larger one is refused: it would only allocate).
inline constexpr u32 K3D_kMeshListStoredRecord = 64;
inline constexpr u32 K3D_kMeshListMaxStoredCapacity = 1u << 20;

class K3D_MeshList : public K3D_visual {
 public:
  // Type 5; an axis-aligned box from the box pool as bounding volume (none
  // when the pool has no item).
  K3D_MeshList();
  ~K3D_MeshList() override;

  // Empties the list, then sets the colour usage and allocates `capacity`
  // records (identity transforms, colour 0xFFFFFFFF and values (1, 0, 0)
  // when `initialise` is set, zeroed otherwise) and, with `withOrientation`,
  // one orientation record {27, 0, 0} each. Active count 0.
  void Init(u32 capacity, u32 colorUsage, u32 withOrientation, u32 initialise);
  // Grows the records to n (new ones initialised as Init does) when n is
  // above the capacity; the orientation records are not grown.
  void Enlarge(u32 n);
  // Capacity and active count 0, both record tables freed, format released.
  void ReleaseContent();
  // Writes the slot's transform (the transpose of the transform's scaled
  // matrix, translation in the fourth column) and marks its orientation
  // record dirty; 0 for a slot at or past the capacity.
  u32 b_SetInstanceMatrix(u32 slot, const MTH_tt_TrMatrix& transform);
  void SetInstanceMatrix(u32 slot, const MTH_tt_TrMatrix& transform) { (void)b_SetInstanceMatrix(slot, transform); }
  // Sets the number of records drawn; a count above the capacity is cut to
  // it (with a report).
  void SetActiveCount(u32 count);

  // Reads a stored mesh list (`remaining` bytes from the cursor; `key`
  // names it in reports): Init(capacity, 0, 0, 1), then the records. The
  // cursor after the records, or null (the list emptied) for a resource cut
  // short or a capacity above K3D_kMeshListMaxStoredCapacity. An active
  // count above the capacity is cut to it (reported); the records past it
  // are skipped.
  const u8* pu32_LoadFromBuffer(const u8* cursor, u32 remaining, u32 key);
  // A visual entry of kind 5 (the visual envelope, then the stored list;
  // variant 1 the bigfile entry, 2 and 3 the load streams): a new list, or
  // null (reported) for another kind or a refused resource.
  static K3D_MeshList* po_LoadFromEntry(const u8* cursor, u32 remaining, u32 key, u32 variant);

  // ---- K3D_visual.
  K3D_geometric* GetGeometric(i32) override { return mpo_Mesh; }
  K3D_geometric* GetCurGeometric(K3D_VisualInstance*) override { return mpo_Mesh; }
  // The colour usage's word (without the colour-set streams for a mesh
  // that has no colour sets) plus the mesh's low 12 bits (the mesh updates
  // its own format first); the shared format follows the word.
  u32 UpdateVertexFormat() override;
  // The loader's last reference to a loaded list deletes it.
  void Destroy() override;
  void CleanGeometricData() override;
  u32 CleanIfOld() override;
  // Nothing with no active record; else one instanced draw of the mesh per
  // batch of records (as many as the discardable ring's margin takes).
  void Render(K3D_VisualInstance* instance) override;
  // 0x2002 without a material, sub-materials or mesh; else the masks of the
  // sub-materials the elements' two material ids name (an id past the
  // sub-materials takes the last one; a second id of 0xFFFF names none).
  u32 GetRenderMask(K3D_VisualInstance* instance, K3D_material* material) override;
  void DynInst_ResetInstanceList() override { mu32_ActiveCount = 0; }
  // Appends the instance (the caller keeps the count within the capacity;
  // a full list takes nothing): its scaled transform transposed and its
  // shading factor 1; colour and the other values stay. The first instance
  // gives the list its mesh and format and rebuilds the box, later ones
  // widen it.
  void DynInst_AddInstance(K3D_VisualInstance* instance) override;
  u32 b_DynInst_AreCompatible(const K3D_VisualInstance* a, const K3D_VisualInstance* b) override;
  u32 u32_GetElementCount() const override;
  K3D_geometric_tt_ElementIT_* pt_GetElement(u32 i) override;

  // 1 when the mesh can be drawn instanced: it has a static vertex buffer
  // and an index-buffer set and takes the static path (no deformer).
  static u32 b_IsMeshInstanciable(const K3D_geometric* mesh);

  u32 u32_GetCapacity() const { return static_cast<u32>(mo_Instances.size()); }
  u32 u32_GetActiveCount() const { return mu32_ActiveCount; }
  K3D_tt_MeshListInstance* pt_GetInstances() { return mo_Instances.data(); }
  K3D_tt_MeshListOrientation* pt_GetOrientations() { return mo_Orientations.empty() ? nullptr : mo_Orientations.data(); }
  K3D_VertexFormat* po_GetVertexFormat() const { return mpo_VertexFormat; }
  // Instanced draws of the last Render (tests).
  u32 u32_GetLastBatchCount() const { return mu32_LastBatches; }

  // ---- Fields.
  K3D_geometric* mpo_Mesh = nullptr;  // not owned
  u32 mu32_ColorUsage = K3D_kMeshListColorTwoSets;
  u32 mb_BoxBuilt = 0;
  u8 mu8_LightChannelMask = 1;

 private:
  // Turns the dirty camera-facing records; every dirty record becomes clean.
  void Orient();
  // Binds the streams with `count` records from `first` in the instance
  // stream; 0 when the ring gives no memory.
  u32 b_SetGeometry(K3D_VisualInstance* instance, u32 first, u32 count);

  u32 mu32_ActiveCount = 0;
  std::vector<K3D_tt_MeshListInstance> mo_Instances;
  std::vector<K3D_tt_MeshListOrientation> mo_Orientations;
  K3D_VertexFormat* mpo_VertexFormat = nullptr;  // counted in the display's manager
  u32 mu32_LastBatches = 0;
};
