// K3D_geometric: the mesh visual. Points, normals, light points (a point
// combined with one of its normals), two UV sets, elements (one per
// sub-material) of indexed triangles, vertex-colour sets ("RLI" sets), game
// materials, the device data stored with the mesh and the batching state.
// Filled by the chunk reader (k3d_mesh_load.cpp) or by the building
// operations below; ray casts go through the mesh's octree when it has one,
// else over every triangle.
#pragma once

#include <memory>
#include <vector>

#include "base/containers/too_vector.h"
#include "engine/records/vid_raycast.h"
#include "math/math_records.h"
#include "platform/sys/types.h"
#include "visual/geometry/k3d_mesh_derived.h"
#include "visual/geometry/k3d_sorted_index_buffer_set.h"
#include "visual/geometry/k3d_vertex_buffer.h"
#include "visual/k3d_octree.h"
#include "visual/k3d_visual.h"

class BIG;
class GOM;
class K3D_geometric;
class K3D_IndexBufferSet;
class K3D_VertexBuffer;
class K3D_material_template;
class K3D_material_atomic;
class K3D_renderer;
class K3D_VertexFormat;

// One lit vertex: a point combined with one of its normals.
struct K3D_geometric_tt_LightPoint_ {
  u16 u16_Point;
  u16 u16_Normal;
};

struct K3D_geometric_tt_UV_ {
  f32 f32_U;
  f32 f32_V;
};

// One triangle: three point indices, then the UV index of each corner.
struct K3D_geometric_tt_IT_ {
  u16 au16_Points[3];
  u16 au16_UVs[3];
};

// One element: the triangles of one sub-material.
struct K3D_geometric_tt_ElementIT_ {
  // Element flags.
  static constexpr u16 kFlagOldFaceNormals = 0x08;  // face normals stored (chunks before version 35)
  static constexpr u16 kFlagSecondUVs = 0x20;       // second-UV index triples
  static constexpr u16 kFlagTriangleBytes = 0x80;   // one stored byte per triangle (dropped)

  u32 u32_GetTriangleCount() const { return static_cast<u32>(mo_Triangles.size()); }

  u16 u16_MaterialId = 0;
  u16 u16_Flags = 0;
  std::vector<K3D_geometric_tt_IT_> mo_Triangles;
  std::vector<MTH_tt_Vector3> mo_FaceNormals;  // one per triangle, or empty
  std::vector<u16> mo_SecondUVs;               // three per triangle, or empty
  u16 u16_Spare = 0;
  u16 u16_SecondMaterialId = 0xFFFF;  // 0xFFFF: none
};

// A vertex-colour set: ARGB colours, one per point or one per light point.
struct K3D_geometric_tt_RLI_ {
  u32 u32_GetCount() const { return static_cast<u32>(mo_Colours.size()); }

  i32 i32_Id = 0;
  u32 b_PerLightPoint = 0;
  std::vector<u32> mo_Colours;
  K3D_VertexBuffer* mpo_ColourVB = nullptr;  // built on demand by the drawing code
};

// The game materials of one element: two ids per triangle.
struct K3D_geometric_tt_GMatEntry_ {
  u16 u16_First;
  u16 u16_Second;
};
struct K3D_geometric_tt_GMat_ {
  std::vector<K3D_geometric_tt_GMatEntry_> mo_Entries;  // one per triangle
};

// What a ray cast sees of an element.
struct K3D_tt_MeshElement {
  u32 u32_TriangleCount;
  i32 i32_MaterialId;  // -1: none
};

// How AddRLI chooses between one colour per point and one per light point.
enum K3D_e_rliPerPointNormalMode : u32 {
  K3D_e_rliPerPointNormal_Display = 0,  // the display's "RLI_PerPointNormal" setting
  K3D_e_rliPerPointNormal_LightPoint = 1,
  K3D_e_rliPerPointNormal_Point = 2,
};

// A per-triangle check of a ray cast (a material filter): 0 skips the
// triangle. The record's material context holds what the check looks up.
using K3D_tdpfn_TriangleCheck = u32 (*)(ViD_tt_RayCast* record, const K3D_geometric* mesh, u32 element, u32 triangle);

class K3D_geometric : public K3D_visual {
 public:
  // Mesh flags.
  static constexpr u32 kFlagTranspSorting = 0x8;
  static constexpr u32 kFlagKeepNormals = 0x20;
  static constexpr u32 kFlagCleaned = 0x40;
  static constexpr u32 kFlagNoSourceArrays = 0x80;
  static constexpr u32 kFlagCompactNormals = 0x800;
  static constexpr u32 kFlagCompactUVs = 0x1000;
  static constexpr u32 kFlagCompactUV2s = 0x2000;
  static constexpr u32 kFlagFaceNormals = 0x4000;
  static constexpr u32 kFlagNoOctree = 0x8000;
  static constexpr u32 kFlagNoGlobalNormals = 0x10000;
  static constexpr u32 kFlagGlobalNormals = 0x40000;

  // An empty mesh (DefaultInit) with a pooled oriented box as its volume
  // (none when the volume pools are not there).
  K3D_geometric();
  // An empty mesh with the given volume (taken over; may be null).
  explicit K3D_geometric(BV_BoundingVolume* volume);
  ~K3D_geometric() override;

  // Type 1; every count, array and flag of the mesh empty; last render
  // frame none.
  void DefaultInit();
  // Frees the colour and device buffers and every array; zeroes the counts
  // and the mesh flags.
  void FreeMesh();
  // Frees the game materials, the mesh's arrays, its geometry modifiers and
  // its volume.
  static void DestroyContent(K3D_geometric* mesh);

  // ---- The visual's operations.

  // Forwards to every geometry modifier of the chain, in order.
  void Reinit(K3D_VisualInstance* instance) override;
  K3D_geometric* GetGeometric(i32) override { return this; }
  K3D_geometric* GetCurGeometric(K3D_VisualInstance*) override { return this; }
  // Gives back one loader reference. Meshes made in code belong to their
  // maker (K3D_visual::RegisterMesh), which frees them: the last reference
  // only makes the loader forget the key. A mesh read from its entry is
  // destroyed at its last reference.
  void Destroy() override;
  u8 u8_GetType() const override { return kTypeMesh; }
  // Forwards to every geometry modifier of the chain, in order.
  void UseIt(K3D_VisualInstance* instance, u32 value) override;
  // With a second UV set, every element gets flag 0x20 and the elements
  // without second-UV indices a zero triple per triangle (elements that have
  // triples keep them). Then every geometry modifier's AfterLoading.
  void AfterLoading(BIG* bigfile) override;
  // Sets bit 0x1000 on the sub-material of each element's material id
  // (clamped to the last sub-material) and of its second id unless 0xFFFF;
  // a material without sub-materials is left alone. 1.
  u32 b_RefMaterial(K3D_material* material) override;
  u32 u32_GetElementCount() const override { return static_cast<u32>(mo_Elements.size()); }
  K3D_geometric_tt_ElementIT_* pt_GetElement(u32 i) override { return &mo_Elements[i]; }

  // ---- Building. Indices are the caller's to keep within the counts.

  // Stores the counts and the flags and sizes the arrays: points, normals
  // and UV sets unless noData; light points; zero elements; RLI sets of id
  // 0 with one colour per point. 1.
  u32 b_Create(u32 points, u32 normals, u32 lightPoints, u32 uvs, u32 elements, u32 rlis, u32 uv2s, u32 flags,
               u32 noData);
  void SetPoint(u32 i, f32 x, f32 y, f32 z);
  void SetLightPoint(u16 i, u16 point, u16 normal);
  void SetUV(u32 i, f32 u, f32 v, u32 second);
  // Element i gets flags 0 (0x20 with withUV2), the ids and `triangles`
  // zero triangles.
  void SetElement(u32 i, u32 triangles, u16 material, u16 secondMaterial, u32 withUV2);
  void SetTriangle(u32 element, u32 i, const K3D_geometric_tt_IT_* triangle);
  // The quad of points first..first+3 as triangles i and i+1.
  void SetTriSprite(u32 element, u32 i, u32 first);
  // Appends a point; the vertex normals are dropped.
  void AddPoint(f32 x, f32 y, f32 z);
  // AddPoint; every RLI set becomes per point and the new point takes the
  // colour of point `source`.
  void AddPointRLI(f32 x, f32 y, f32 z, u32 source);
  // n more points (zero); every RLI set with colours becomes per point.
  void AddSeveralPoint(u32 n);
  void AddUV(f32 u, f32 v, u32 second);
  // Appends a triangle (a face normal with mesh flag 0x4000, a zero
  // second-UV triple with element flag 0x20).
  void AddTriangle(u32 element, const K3D_geometric_tt_IT_* triangle);
  // AddTriangle, keeping the second-UV triple when the element has them.
  void AddTriangleUV2(u32 element, const K3D_geometric_tt_IT_* triangle, const u16 secondUVs[3]);
  // 1 when an element holds a triangle of the same three points.
  u32 b_TriangleExists(const K3D_geometric_tt_IT_* triangle) const;
  // Appends an element of that many zero triangles (flags 0); the game
  // materials are dropped.
  void AddElement(u16 material, u16 secondMaterial, u16 triangles);
  // Sizes the element's arrays for its triangle count: zero triangles, face
  // normals with mesh flag 0x4000 (or oldFaceNormals and element flag 0x08),
  // second-UV triples with element flag 0x20. 1.
  u32 b_CreateElement(K3D_geometric_tt_ElementIT_* element, u32 oldFaceNormals);
  static void DuplicateElement(K3D_geometric_tt_ElementIT_* dst, const K3D_geometric_tt_ElementIT_* src);
  // Appends src's triangles to dst. When src has second-UV triples or face
  // normals, dst gets them too (zero for its own triangles when it had
  // none); the flags are OR-ed.
  static void MergeElement(K3D_geometric_tt_ElementIT_* dst, const K3D_geometric_tt_ElementIT_* src);
  static void DestroyElement(K3D_geometric_tt_ElementIT_* element);
  void DeleteElement(u32 i);
  // Replaces the second UV set: with 0xFFFFFFFF a copy of the first set and
  // triples equal to each triangle's UV indices, else `count` zero UVs and
  // zero triples. Every element with triangles gets flag 0x20. Copying
  // without a first set leaves no second set and the elements as they are.
  void CreateUV2(u32 count);
  void DestroyUV(u32 unused = 0);
  // Also drops every element's second-UV triples and flag 0x20.
  void DestroyUV2(u32 unused = 0);
  void DestroyRLI(u32 unused = 0);
  // Appends a colour set of that id, every colour `fill`: per light point
  // when allowPerLightPoint and the mode (or, for mode 0, the display's
  // "RLI_PerPointNormal" setting) says so, else per point. The name is not
  // kept.
  void AddRLI(i32 id, const char* name, u32 fill, u32 allowPerLightPoint, K3D_e_rliPerPointNormalMode mode);
  // Index of the first set with that id, 0xFFFFFFFF when none.
  u32 u32_SearchRLI(i32 id) const;
  // Deletes the set (the last set takes its place); nothing without one.
  void DelRLI(i32 id);
  // A new mesh with src's arrays, elements, colour sets, flags and stored
  // volume copied and its geometry modifiers duplicated (owned by the copy);
  // no game materials, device data or batching state.
  static K3D_geometric* po_Duplicate(const K3D_geometric* src);
  // Light point i becomes (i, i) for every point; the normal and light-point
  // counts become the point count.
  void SynchroniseITindex();
  u32 u32_GetNumberOfTriangles() const;
  // Makes this mesh hold the other's content: mesh flags, points, vertex
  // normals, normals, light points, colour sets (without their colour
  // streams, which stay the other's), both UV sets, elements and game
  // materials are copied; the bounding volume is shared (one more
  // reference); the other's geometry modifiers are duplicated for this
  // mesh, which gives back its own. This mesh's own colour streams are
  // given back; its device data stays.
  void SameContent(const K3D_geometric* other);
  // The first template, among the sub-materials the elements draw with (the
  // display's current material for its current visual instance), that is
  // switched on and whose class name is `className` (the same pointer);
  // null without a current material or sub-materials.
  K3D_material_template* FindTemplate(const char* className) const;

  // ---- The geometry-modifier chain (owned; each modifier's owner is this
  // mesh).

  // A new modifier of the kind, from its registered prototype, appended at
  // the end of the chain; null when the kind has no prototype or makes
  // nothing.
  GOM* po_AddGOM(u32 typeId);
  // The n-th modifier (from 0) of that type, or null.
  GOM* po_GetGOM(u32 typeId, u32 n) const;
  // 1 when the modifier is in the chain.
  u32 b_IsValidGOM(const GOM* modifier) const;
  // Applies (undoes) the modifiers in chain order: with restricted 0 each
  // one not disabled (flag bit 0 clear), else only those whose flag bits 0
  // and 1 read exactly 2. Apply first makes each one's owner this mesh.
  void ApplyGeometryModifiers(u32 restricted);
  void UnApplyGeometryModifiers(u32 restricted);
  // Destroys every modifier; the chain is empty.
  void DestroyGeometryModifiers();

  // Bytes per stored normal, UV and second UV (compact or full forms).
  u32 u32_GetNormalStride() const { return (mu32_MeshFlags & kFlagCompactNormals) ? 3 : 12; }
  u32 u32_GetUVStride() const { return (mu32_MeshFlags & kFlagCompactUVs) ? 4 : 8; }
  u32 u32_GetUV2Stride() const { return (mu32_MeshFlags & kFlagCompactUV2s) ? 4 : 8; }

  // ---- Builders of code-made meshes (tests, benchmarks): 0 when an index
  // does not fit the stored model.

  u32 b_AddPoint(const MTH_tt_Vector3& point);
  // Appends an element of `triangleCount` triangles whose point indices are
  // `indices` (3 per triangle, each below the point count); material -1 is
  // none (0xFFFF).
  u32 b_AddElement(const u32* indices, u32 triangleCount, i32 materialId);
  // Appends a box centred on the origin, of half size `half`: its eight
  // corners and an element of twelve triangles whose normals point out.
  u32 b_AddBox(const MTH_tt_Vector3& half, i32 materialId);

  // The element's triangle count and material id (-1 for 0xFFFF).
  K3D_tt_MeshElement GetElement(u32 element) const;
  // The three corners of a triangle of an element, in mesh space.
  void GetTriangle(u32 element, u32 triangle, MTH_tt_Vector3 corners[3]) const;
  // The box of the points (zero without points).
  void GetBounds(MTH_tt_Vector3* min, MTH_tt_Vector3* max) const;

  // Casts the ray (origin, unit direction, in world space) against the
  // triangles placed by the object matrix. A mesh read from its entry
  // first tests the segment against its bounding volume taken as a box: a
  // miss answers 0 and leaves the cache words. The cached triangle is tried
  // first, then the cache words become -1 and every triangle is tried in
  // element order. A triangle is considered when the checks given accept
  // it and, unless query flag bit 1 is set, its normal does not point along
  // the ray; its hit is accepted only when strictly nearer than the record's
  // length. An accepted hit writes the hit position, the unit normal, the
  // length (the hit distance), shape -1 and the element and triangle
  // out-fields. With query flag bit 0 the cast returns at the first accepted
  // hit. 1 when a hit was accepted. With an octree only the triangles of the
  // cells the ray crosses are tried, each once, leaf by leaf in walk order
  // (so the first accepted hit may differ from element order).
  u32 b_RayCast(const MTH_tt_TrMatrix* matrix, const MTH_tt_Vector3* origin, const MTH_tt_Vector3* direction,
                ViD_tt_RayCast* record, i32* element, i32* triangle, i32* cachedElement, i32* cachedTriangle,
                K3D_tdpfn_TriangleCheck check, K3D_tdpfn_TriangleCheck check2) const;

  // Builds the octree from the points and elements, replacing any; none
  // when mesh flag 0x8000 is set or the mesh is too small for one.
  void BuildOctree();
  // With mesh flag 0x4000, every face normal becomes the unit normal of its
  // triangle (zero for a triangle without area).
  void ComputeFaceNormals();
  // `out` (one per point; nothing when null) becomes, per point, the
  // normalised sum of the unit normals of the triangles using it, from
  // `points` (null: the mesh's); the face normals are stored on the way with
  // flag 0x4000.
  void ComputeVertexNormals(MTH_tt_Vector3* out, const MTH_tt_Vector3* points);
  // The per-point vertex normals, computed on the first call (and again
  // after points were added), then kept.
  MTH_tt_Vector3* pt_GetVertexNormals();
  // Fits the bounding volume to the points unless load flag bit 0 keeps the
  // stored one; the arguments are not used.
  void ComputeBV(MTH_tt_Vector3*, MTH_tt_TrMatrix*);
  // After the points changed: face normals, vertex normals when the mesh
  // has them, the bounding volume, and with buildOctree the octree (unless
  // flag 0x8000), none when it ends up without a node.
  void ComputeThings(u32 buildOctree, u32);

  // ---- Overlap queries over every triangle (mesh space unless a matrix
  // places the mesh).

  // The points' bounds in mesh space and placed by matrix (null: as they
  // are), each widened by 0.001 on every side; 0 (nothing written) without
  // points.
  u32 bComputeBV(const MTH_tt_TrMatrix* matrix, MTH_tt_Vector3* localMin, MTH_tt_Vector3* localMax,
                 MTH_tt_Vector3* min, MTH_tt_Vector3* max) const;
  // 1 when a triangle meets the sphere.
  u32 b_CollisionAgainstSphere(const MTH_tt_Vector3* centre, f32 radius) const;
  // 1 when a triangle crosses triangle abc (parallel planes never do).
  u32 b_CollisionAgainstTriangle(const MTH_tt_Vector3* a, const MTH_tt_Vector3* b, const MTH_tt_Vector3* c) const;
  // 1 when a triangle meets the box [min, max] given in world space; matrix
  // places the mesh in the world (null: mesh space is world space).
  u32 b_CollisionAgainstBox(const MTH_tt_Vector3* min, const MTH_tt_Vector3* max,
                            const MTH_tt_TrMatrix* matrix) const;
  // The same answer negated when `inverted` (the box then stands for the
  // space outside it).
  u32 b_CollisionAgainstBox(const MTH_tt_Vector3* min, const MTH_tt_Vector3* max, const MTH_tt_TrMatrix* matrix,
                            u32 inverted) const {
    const u32 meets = b_CollisionAgainstBox(min, max, matrix);
    return inverted != 0 ? 1u - meets : meets;
  }

  // ---- Game materials: two 16-bit ids per triangle (the first and the
  // second), one record per element.

  // Gives the triangle its two ids (0 when the indices are out of range);
  // triangles not given any read 0.
  u32 b_SetGMatID(u32 element, u32 triangle, u16 first, u16 second);
  // The first (mode 0) or second (mode 1) id of the triangle; 0 when the
  // mesh has none, an index is out of range or the mode is neither.
  u16 GMatID(u32 mode, u32 element, u32 triangle) const;
  void GMatDestroy() { mo_GameMaterials.clear(); }

  // ---- Global normals.

  u32 b_GetUseTranspSorting() const { return mu32_MeshFlags & kFlagTranspSorting; }
  // 1 when the global normal table exists, flag 0x10000 is clear and no
  // skin deforms the normals.
  u32 b_AreGlobalNormalsAllowed() const;
  // Flag 0x40000 when the global normal table exists, else 0.
  u32 b_UseGlobalNormals() const;
  // 0 when the chain's first skin deforms normals at level 0 or at a
  // later level in use (before the first later level of distance 0); else
  // 1.
  u32 b_AreGlobalNormalsAllowed4Skin() const;

  // ---- Drawing (k3d_geometric_device.cpp).

  // Draws the instance through the current pass: publishes the drawing
  // state, binds the static or dynamic geometry and lets the pass draw the
  // elements its element mask accepts.
  void Render(K3D_VisualInstance* instance) override;
  // Vertex components: 0x801, 2 with UVs, 4 with second UVs, 0x10 with
  // normals, and what the geometry modifiers add; the mesh's format follows
  // their low 12 bits. The static flag is 0 with a dynamic bit
  // (0x2ff00000) or mesh flag 0x8.
  u32 UpdateVertexFormat() override;
  // Bind the geometry of the two paths; `applied` tells which modifier
  // selection to undo (1 full, 2 restricted, 0 none). 1 when bound.
  u32 b_SetStaticGeometry(K3D_VisualInstance* instance, K3D_VertexFormat* format, u8& applied);
  u32 b_SetDynamicGeometry(K3D_VisualInstance* instance, K3D_VertexFormat* format, u8& applied);
  // The colour stream of colour set `rli` (-2: the instance's own set),
  // built on the first request; null without such a set, colours or
  // index-buffer set.
  K3D_VertexBuffer* po_GetColorVertexBuffer(i32 rli, K3D_VisualInstance* instance);
  void InvalidateAllColorVertexBuffer();
  // Refill one per-instance stream from the display's current arrays
  // unless it is current.
  void GetDynamicPointVertexBuffer(K3D_VertexBuffer* buffer, K3D_VisualInstance* instance);
  void GetDynamicNormalVertexBuffer(K3D_VertexBuffer* buffer, K3D_VisualInstance* instance);
  void GetDynamicColor1VertexBuffer(K3D_VertexBuffer* buffer, K3D_VisualInstance* instance);
  // Three colours per triangle (its points' colours, element by element)
  // in a discardable buffer, for drawing without indices.
  void GetExpandedColorVertexBuffer(i32 rli, K3D_VertexBuffer* buffer, K3D_VisualInstance* instance);
  // Prepares the display's per-light-point colours once per instance draw
  // (withRLI 0: the current colours become the source colours).
  void InitRLI(u32 withRLI);
  // Bit (i mod 32) for every element i whose sub-material can be batched;
  // 0 for a null material.
  u32 u32_ComputeBatchKey(K3D_material* material) const;
  // 1 when the current pass batches, the mesh has the batch flag, its key
  // fits the current material's and that material has a sub-material for
  // the first batched element (stored in out).
  u32 b_CanDrawBatch(K3D_material_atomic** out) const;
  // Lets the pass draw the batch element, then every element whose
  // sub-material's render mask meets the pass's element mask.
  void DrawElements(K3D_VisualInstance* instance, K3D_material* material, K3D_renderer* pass);
  // Frees the source arrays drawing from device buffers no longer needs
  // (once: mesh flag 0x40).
  void CleanGeometricData() override;
  // More than 300 frames since the last draw: the colour streams go and the
  // static buffer is marked stale; 1 then.
  u32 CleanIfOld() override;
  // Drops the static buffer, the index-buffer set and the vertex source
  // tables.
  void RemoveVertexBuffers();
  // The mesh's format (one use of the display's format manager), null
  // until UpdateVertexFormat.
  K3D_VertexFormat* mpo_VertexFormat = nullptr;

  // ---- Loading the stored mesh chunk at the cursor (`remaining` bytes;
  // variant 1 is the bigfile entry, 2 and 3 the pre-built load streams,
  // which leave out some fields). Returns 1 and advances the cursor past the
  // chunk; a wrong magic or a version below 27 leaves the mesh empty and
  // consumes the magic (and the version and point count). Bad data (a
  // truncated field, a count or index out of range) reports "[K3D]ERR" naming
  // the key and the fault, leaves the mesh empty and moves the cursor to the
  // end. A version above 37 is refused with "[K3D]FAT0014": 0, cursor kept.
  u32 b_LoadFromBuffer(u8*& cursor, u32 remaining, u32 key, u32 variant = 1);
  // Drops everything the mesh holds (the empty mesh).
  void ClearStoredModel();
  u32 mb_LoadedFromEntry = 0;

  // ---- Fields.

  u32 mu32_MeshFlags = 0;
  TOOvector<MTH_tt_Vector3> mo_Points;
  // One per point, computed on request; dropped whenever points are added.
  std::vector<MTH_tt_Vector3> mo_VertexNormals;
  // Normals at full precision whatever compact form the flags name.
  std::vector<MTH_tt_Vector3> mo_Normals;
  std::vector<K3D_geometric_tt_LightPoint_> mo_LightPoints;
  std::vector<K3D_geometric_tt_RLI_> mo_RLI;
  std::vector<K3D_geometric_tt_UV_> mo_UVs;
  std::vector<K3D_geometric_tt_UV_> mo_SecondUVs;
  std::vector<K3D_geometric_tt_ElementIT_> mo_Elements;
  // One record per element, or empty when the mesh has none.
  std::vector<K3D_geometric_tt_GMat_> mo_GameMaterials;
  GOM* mpo_FirstGOM = nullptr;  // head of the owned modifier chain
  std::vector<u32> mo_BatchKey;
  u8 mu8_BatchFlag = 0;
  u8 mu8_FirstBatchedElement = 0;
  u8 mu8_BatchedElementCount = 0;
  u8 mu8_BatchDrawElement = 0;
  u32 mu32_StaticBufferWord = 0;
  // Device data stored in the chunk (owned; null when not stored).
  K3D_VertexBuffer* mpo_StaticVB = nullptr;
  K3D_IndexBufferSet* mpo_IBSet = nullptr;
  u32 mu32_VertexFormatFlags = 0;
  // Per device vertex: point, light-point and normal index, and two further
  // tables kept with the mesh.
  std::vector<u16> mao_VertexSources[5];
  u32 mu32_LastRenderFrame = 0xFFFFFFFF;
  // Stored bounding volume: kind 0 sphere (centre, radius), 1 oriented box
  // (centre, half size); any other kind none. The loader builds the visual's
  // volume of that kind from it, and fits it to the points unless load flag
  // bit 0 keeps the stored one.
  u32 mu32_VolumeKind = 0xFFFFFFFF;
  MTH_tt_Vector3 mst_VolumeCenter{};
  MTH_tt_Vector3 mst_VolumeExtent{};  // radius in x for a sphere
  // Built from the triangles or loaded with the chunk; null when none.
  std::unique_ptr<K3D_geometric_tt_Octree_> mpt_Octree;

  // ---- Normals, proximity and cuts derived from the triangles.

  // Gives every element with triangles and no face normals a face-normal
  // array (zero) and sets mesh flag 0x4000; 1 when an array was given.
  u32 AllocFaceNormals();
  // Copies the mesh's normals (one per normal index) into out.
  void CopyNormalsTo(MTH_tt_Vector3* out) const;
  // The normals a deformed mesh is drawn with, from `points` (one per mesh
  // point): out holds one entry per normal, or per point when the mesh has
  // no light points. Each triangle adds its unnormalised normal
  // (p1 - p0) x (p2 - p0) to the normals its corners use (the first seven
  // of them; by point without light points); every entry is then
  // normalised (a zero vector stays zero). Normal indices past the normal
  // count are skipped.
  void ComputeBasicNormals(const MTH_tt_Vector3* points, MTH_tt_Vector3* out);
  void BasicNormalInfoDestroy();

  // Proximity tables, one record per triangle: its neighbour across each
  // edge. Allocate gives the tables (when absent and the mesh has elements)
  // with every neighbour none.
  void ProximityAllocate();
  // Rebuilds the tables through per-point lists: the neighbour across an
  // edge is the last triangle, in mesh order, holding both of its points.
  void ProximityComputeFast();
  // Rebuilds the tables by a pairwise search that stops for a triangle once
  // each edge has a neighbour.
  void ProximityCompute();
  void ProximityDestroy();
  void ProximityNavNodeDestroy();
  u32 b_HasProximity() const { return !mo_Proximity.empty(); }
  // The triangle's record, or null (no tables, indices out of range).
  K3D_geometric_tt_Proximity_* pt_GetProximity(u32 element, u32 triangle);
  // Builds the tables when absent and stores the triangle's navigation
  // information (nothing for indices out of range).
  void ProximityNavNodeInfoSet(u32 element, u32 triangle, u32 filterBits, u32 pondBits, void* modifier, u32 value1,
                               u32 value2, f32 value3);
  void ProximityNavNodeInfoDel(u32 element, u32 triangle);
  // Null or 0 when the tables or the record are absent.
  void* ProximityNavNodeMdfGet(u32 element, u32 triangle);
  u32 ProximityNavNodeFilterBitGet(u32 element, u32 triangle);
  u32 ProximityNavNodePondBitGet(u32 element, u32 triangle);

  // Dynamic cutting. Sets cut record `cut` (the table grows to hold it):
  // the box and the triangle the walk starts from (element 0xFFFFFFFF
  // disables the cut).
  void DynCutSet(u32 cut, const MTH_tt_Vector3& centre, const MTH_tt_Vector3& halfExtents, u32 element,
                 u32 triangle);
  // Recomputes cut record `cut`: the box placed by boxMatrix (null: as it
  // is) is brought into mesh space through the inverse of matrix (the
  // mesh's placement, null: none); from the starting triangle the walk
  // reaches, across the proximity tables (built when absent), the
  // triangles inside or crossing the box, clips their edges against the
  // box faces (and finds where the box's edges pierce them) and emits the
  // part of each inside the box as a fan of output triangles wound like its
  // source.
  void DynCutCompute(u32 cut, const MTH_tt_TrMatrix* matrix, const MTH_tt_TrMatrix* boxMatrix);
  // Drops what the triangles' neighbourhood derived (basic-normal
  // information, proximity tables) after elements changed.
  void ElementsChanged();

  // ---- Generated primitives: one element (material 0, no second
  // material), one normal and one light point (i, i) per point (the normals
  // are the vertex normals), no UVs, no colour sets, mesh flags 0. Each
  // replaces what the mesh held; 1, or 0 when the mesh cannot be sized.

  // A box of that size centred on the origin: point k has x from bit 0, z
  // from bit 1, y from bit 2; twelve outward triangles; no volume or octree
  // computed.
  u32 b_CreateBox(f32 size);
  // A UV sphere: `rings` counts the poles (at least 3), `segments` at least
  // 1 (0 below); point 0 the north pole (0, 0, radius), the south pole
  // last. The volume, and the octree from 30 points on, are computed.
  u32 b_CreateSphere(u32 rings, u32 segments, f32 radius);
  // A cone with its apex at the origin and its base circle at y = height
  // (and, when capped, the base centre last); side and cap triangles
  // interleaved. The volume and octree as for the sphere.
  u32 b_CreateCone(u32 segments, f32 radius, f32 height, u32 capped);
  // Reads past the group-selection block that ends a mesh chunk (variants 2
  // and 3 store only each selection's member count): the cursor after it,
  // or null when the block runs past `end` or a count cannot fit.
  static const u8* LoadGrpSel(const u8* cursor, const u8* end, u32 variant = 1);

  // The per-triangle normal indices, built on the first ComputeBasicNormals
  // of a mesh with light points; dropped when an element is added.
  std::unique_ptr<K3D_computeBasicNormalInfo> mpo_BasicNormalInfo;
  // One record per element, or empty when the tables are absent.
  std::vector<K3D_geometric_tt_ProximityElement_> mo_Proximity;
  std::vector<K3D_geometric_tt_DynCut_> mo_DynCuts;
};

// The global normal table: 255 normals of 3 signed bytes each (a fixed unit
// vector's components times 64, truncated toward zero), built on first use
// unless the configuration key "K3D_NoGlobalNormalOnWii" is non-zero; null
// then. K3D_DestroyGlobalNormals (declared with the modifier kinds) frees it.
const i8* K3D_pi8_GetGlobalNormals();
// The table when it was built, else null (nothing is built).
const i8* K3D_pi8_GlobalNormalsIfBuilt();
inline constexpr u32 K3D_kGlobalNormalCount = 255;

// The display's sort of a sorted index-buffer set for the current draw
// (the current instance, mesh, pass and material; the camera): installed as
// K3D_gpfn_SortIndexBufferSet when a display is made.
void K3D_SortIndexBufferSetForTheDraw(K3D_SortedIndexBufferSet& set);

