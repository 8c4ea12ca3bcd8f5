// K3D_geometric: a mesh. Here only what the engine's ray casts need of it:
// points, elements of triangles with a material id each, and the ray cast
// against them. The renderer's geometry subsystem gives meshes their stored
// chunk format, vertex formats and buffers; until it is built, meshes are
// made in code (tests, benchmarks) with the builders below.
#pragma once

#include <vector>

#include "base/containers/too_vector.h"
#include "base/memory/memory_arena.h"
#include "engine/records/vid_raycast.h"
#include "math/math_records.h"
#include "platform/sys/types.h"

class BIG;
class K3D_geometric;
class K3D_IndexBufferSet;
class K3D_VertexBuffer;

// ---- The stored mesh model (filled by the chunk reader, k3d_mesh_load.cpp).

// One lit vertex: a point combined with one of its normals.
struct K3D_geometric_tt_LightPoint_ {
  u16 u16_Point;
  u16 u16_Normal;
};

struct K3D_geometric_tt_UV_ {
  f32 f32_U;
  f32 f32_V;
};

// Three point indices and three UV indices.
struct K3D_geometric_tt_Triangle_ {
  u16 au16_Points[3];
  u16 au16_UVs[3];
};

// One element of the stored model: a run of indexed triangles of one
// sub-material.
struct K3D_geometric_tt_ElementIT_ {
  u16 u16_MaterialId = 0;
  u16 u16_SecondMaterialId = 0xFFFF;  // 0xFFFF: none
  u16 u16_Flags = 0;
  std::vector<K3D_geometric_tt_Triangle_> mo_Triangles;
  std::vector<MTH_tt_Vector3> mo_FaceNormals;  // one per triangle, or empty
  std::vector<u16> mo_SecondUVs;               // three per triangle, or empty
};

// A vertex-colour set: ARGB colours, one per point or one per light point.
struct K3D_geometric_tt_RLI_ {
  u32 u32_Id = 0;
  u32 b_PerLightPoint = 0;
  std::vector<u32> mo_Colours;
};

// One element: a run of triangles (three point indices each) sharing a
// material.
struct K3D_tt_MeshElement {
  u32 u32_FirstIndex;  // into the index array
  u32 u32_TriangleCount;
  i32 i32_MaterialId;  // -1: none
};

// A per-triangle check of a ray cast (a material filter): 0 skips the
// triangle. The record's material context holds what the check looks up.
using K3D_tdpfn_TriangleCheck = u32 (*)(ViD_tt_RayCast* record, const K3D_geometric* mesh, u32 element, u32 triangle);

class K3D_geometric : public MEM_Allocator_S {
 public:
  K3D_geometric() = default;
  K3D_geometric(const K3D_geometric&) = delete;
  K3D_geometric& operator=(const K3D_geometric&) = delete;

  // ---- Building (0 when the arena refuses).

  u32 b_AddPoint(const MTH_tt_Vector3& point);
  // Appends an element of `triangleCount` triangles whose point indices are
  // `indices` (3 per triangle, each below the point count).
  u32 b_AddElement(const u32* indices, u32 triangleCount, i32 materialId);
  // Appends a box centred on the origin, of half size `half`: its eight
  // corners and an element of twelve triangles whose normals point out.
  u32 b_AddBox(const MTH_tt_Vector3& half, i32 materialId);

  u32 u32_GetElementCount() const { return mo_Elements.u32_GetCount(); }
  const K3D_tt_MeshElement& GetElement(u32 element) const { return mo_Elements[element]; }
  // The three corners of a triangle of an element, in mesh space.
  void GetTriangle(u32 element, u32 triangle, MTH_tt_Vector3 corners[3]) const;
  // The box of the points (zero without points).
  void GetBounds(MTH_tt_Vector3* min, MTH_tt_Vector3* max) const;

  // Casts the ray (origin, unit direction, in world space) against the
  // triangles placed by the object matrix. The cached triangle is tried
  // first, then the cache words become -1 and every triangle is tried in
  // element order. A triangle is considered when the checks given accept
  // it and, unless query flag bit 1 is set, its normal does not point along
  // the ray; its hit is accepted only when strictly nearer than the record's
  // length. An accepted hit writes the hit position, the unit normal, the
  // length (the hit distance), shape -1 and the element and triangle
  // out-fields. With query flag bit 0 the cast returns at the first accepted
  // hit. 1 when a hit was accepted.
  u32 b_RayCast(const MTH_tt_TrMatrix* matrix, const MTH_tt_Vector3* origin, const MTH_tt_Vector3* direction,
                ViD_tt_RayCast* record, i32* element, i32* triangle, i32* cachedElement, i32* cachedTriangle,
                K3D_tdpfn_TriangleCheck check, K3D_tdpfn_TriangleCheck check2) const;

  // ---- Game materials: two 16-bit ids per triangle (the first and the
  // second), numbered over the triangles of all elements in element order.

  // Gives the triangle its two ids (0 when the indices are out of range or
  // the arena refuses); triangles not given any read 0.
  u32 b_SetGMatID(u32 element, u32 triangle, u16 first, u16 second);
  // The first (mode 0) or second (any other mode) id of the triangle; 0 when
  // the mesh has none or an index is out of range.
  u16 GMatID(u32 mode, u32 element, u32 triangle) const;

  // ---- Resource life. A mesh loaded by key is shared by the loader's
  // reference count.

  // The mesh's after-loading step: nothing is left to resolve yet (no
  // geometry modifiers are read).
  void AfterLoading(BIG* bigfile) { (void)bigfile; }
  // Gives back one loader reference. Meshes made in code belong to their
  // maker (K3D_visual::RegisterMesh), which frees them: the last reference
  // only makes the loader forget the key. A mesh read from its entry is
  // deleted at its last reference.
  void Destroy();
  u32 mb_LoadedFromEntry = 0;

  // ---- Loading the stored mesh chunk at the cursor (`remaining` bytes;
  // variant 1 is the bigfile entry, 2 and 3 the pre-built load streams,
  // which leave out some fields). Returns 1 and advances the cursor past the
  // chunk; a wrong magic or a version below 27 leaves the mesh empty and
  // consumes the magic (and the version and point count). Bad data (a
  // truncated field, a count or index out of range) reports "[K3D]ERR" naming
  // the key and the fault, leaves the mesh empty and moves the cursor to the
  // end. A version above 37 is refused with "[K3D]FAT0014": 0, cursor kept.
  u32 b_LoadFromBuffer(u8*& cursor, u32 remaining, u32 key, u32 variant = 1);
  // Drops everything the stored model holds (the empty mesh).
  void ClearStoredModel();

  // Mesh flags (0x80: no source arrays stored; 0x4000: face normals kept).
  u32 mu32_MeshFlags = 0;
  u32 mu32_Tag = 0;
  u16 mu16_LoadFlags = 0;  // bit 0: keep the stored bounding volume
  u32 mu32_VertexComponents = 0;
  u32 mu32_Static = 0;
  u32 mu32_StaticBufferWord = 0;
  std::vector<MTH_tt_Vector3> mo_Normals;
  std::vector<K3D_geometric_tt_LightPoint_> mo_LightPoints;
  std::vector<K3D_geometric_tt_UV_> mo_UVs;
  std::vector<K3D_geometric_tt_UV_> mo_SecondUVs;
  std::vector<K3D_geometric_tt_ElementIT_> mo_StoredElements;
  std::vector<K3D_geometric_tt_RLI_> mo_RLI;
  // Index of the first colour set with that key; 0xFFFFFFFF when none.
  u32 u32_SearchRLI(i32 id) const {
    for (u32 i = 0; i < mo_RLI.size(); ++i)
      if (static_cast<i32>(mo_RLI[i].u32_Id) == id) return i;
    return 0xFFFFFFFFu;
  }
  u32 mu32_VertexFormatFlags = 0;
  // Per device vertex: point, light-point and normal index, and two further
  // tables kept with the mesh.
  std::vector<u16> mao_VertexSources[5];
  // Stored bounding volume: kind 0 sphere (centre, radius), 1 oriented box
  // (centre, half size); any other kind none. The volume used is the box of
  // the points unless load flag bit 0 keeps the stored one.
  u32 mu32_VolumeKind = 0xFFFFFFFF;
  MTH_tt_Vector3 mst_VolumeCenter{};
  MTH_tt_Vector3 mst_VolumeExtent{};  // radius in x for a sphere
  std::vector<u32> mo_BatchKey;
  u8 mu8_BatchFlag = 0;
  u8 mu8_FirstBatchedElement = 0;
  u8 mu8_BatchedElementCount = 0;
  u8 mu8_BatchDrawElement = 0;
  // Device data stored in the chunk (owned; null when not stored).
  K3D_VertexBuffer* mpo_StaticVB = nullptr;
  K3D_IndexBufferSet* mpo_IBSet = nullptr;

  ~K3D_geometric();

  TOOvector<MTH_tt_Vector3> mo_Points;
  TOOvector<u32> mo_Indices;
  TOOvector<K3D_tt_MeshElement> mo_Elements;
  // 2 per triangle, as above; empty when no triangle has ids.
  TOOvector<u16> mo_GameMaterials;
};
