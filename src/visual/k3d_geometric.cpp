// The mesh: its life, the building operations, the code-made builders, the
// ray cast over every triangle and the game materials.

#include "visual/k3d_geometric.h"

#include <algorithm>

#include "base/loader/loa_loader.h"
#include "math/bv/bv_boxes.h"
#include "math/math_geometric_queries.h"
#include "math/math_matrix44.h"
#include "math/math_transforms.h"
#include "math/math_vectors.h"
#include "visual/geometry/k3d_vertex_buffer.h"
#include "visual/geometry/k3d_vertex_format.h"
#include "visual/gom_registry.h"
#include "visual/k3d_display.h"
#include "visual/k3d_material.h"

// ---- Life

K3D_geometric::K3D_geometric() {
  DefaultInit();
  // A pooled box (none when the volume pools are not there).
  mpo_BoundingVolume = new BV_OOBox;
}

K3D_geometric::K3D_geometric(BV_BoundingVolume* volume) {
  DefaultInit();
  // The pointer is taken as it is, with no reference added, and DestroyContent later calls Release
  // on it, so the caller hands its own reference over to the mesh.
  mpo_BoundingVolume = volume;
}

K3D_geometric::~K3D_geometric() { DestroyContent(this); }

// Resets plain fields only: the arrays, the modifier chain and the bounding volume are left alone.
// ClearStoredModel therefore calls DestroyContent first and sets a new volume afterwards.
void K3D_geometric::DefaultInit() {
  mu8_Type = kTypeMesh;
  mu32_MeshFlags = 0;
  mo_BatchKey.clear();
  mu8_BatchFlag = mu8_FirstBatchedElement = mu8_BatchedElementCount = mu8_BatchDrawElement = 0;
  mu32_StaticBufferWord = 0;
  mu32_VertexFormatFlags = 0;
  mu32_LastRenderFrame = 0xFFFFFFFF;
  mu32_VolumeKind = 0xFFFFFFFF;
}

namespace {

// Takes the pointer by reference so that the holder's copy becomes null and a second call does
// nothing. When the buffer manager is already gone the pointer is just dropped.
void DestroyVB(K3D_VertexBuffer*& vb) {
  if (vb != nullptr && K3D_gpo_VBManager != nullptr) K3D_gpo_VBManager->DestroyVertexBuffer(vb);
  vb = nullptr;
}

// Swapping with an empty temporary gives the memory back, which clear() would not do, as it keeps
// the capacity.
template <class V>
void FreeVector(V& v) {
  V().swap(v);
}

}  // namespace

// Empties the mesh but keeps the object, its modifier chain, its game materials and its bounding
// volume; DestroyContent deals with those.
void K3D_geometric::FreeMesh() {
  if (mpo_VertexFormat != nullptr && K3D_gpo_Display != nullptr && K3D_gpo_Display->mpo_VertexFormats != nullptr)
    K3D_gpo_Display->mpo_VertexFormats->ReleaseVertexFormat(mpo_VertexFormat);
  mpo_VertexFormat = nullptr;
  // Has to come before mo_RLI is freed below, because the colour buffers are reached through the
  // sets.
  for (K3D_geometric_tt_RLI_& set : mo_RLI) DestroyVB(set.mpo_ColourVB);
  DestroyVB(mpo_StaticVB);
  delete mpo_IBSet;
  mpo_IBSet = nullptr;
  for (std::vector<u16>& t : mao_VertexSources) FreeVector(t);
  mo_Points.Clear();
  mo_Points.SetMaxSize(0);
  FreeVector(mo_VertexNormals);
  FreeVector(mo_Normals);
  FreeVector(mo_LightPoints);
  FreeVector(mo_UVs);
  FreeVector(mo_SecondUVs);
  FreeVector(mo_RLI);
  FreeVector(mo_Elements);
  // The tree refers to elements and triangles by index, so it cannot outlive the arrays freed
  // above.
  mpt_Octree.reset();
  ElementsChanged();
  FreeVector(mo_DynCuts);
  mu32_MeshFlags = 0;
}

// Leaves a live object without arrays, modifiers or volume, so it serves both the destructor and
// ClearStoredModel. The modifiers go after FreeMesh, so a modifier's Destroy meets a mesh whose
// arrays are already empty.
void K3D_geometric::DestroyContent(K3D_geometric* mesh) {
  mesh->GMatDestroy();
  mesh->FreeMesh();
  mesh->DestroyGeometryModifiers();
  mesh->mu32_VolumeKind = 0xFFFFFFFF;
  mesh->mst_VolumeCenter = mesh->mst_VolumeExtent = MTH_tt_Vector3{};
  if (mesh->mpo_BoundingVolume != nullptr) mesh->mpo_BoundingVolume->Release();
  mesh->mpo_BoundingVolume = nullptr;
  mesh->mu32_VertexFormatFlags = 0;
}

// Brings the mesh back to what the default constructor makes, new box included, and also zeroes
// the tag, the vertex components and the static word, which DefaultInit does not touch.
void K3D_geometric::ClearStoredModel() {
  DestroyContent(this);
  DefaultInit();
  mpo_BoundingVolume = new BV_OOBox;
  mu32_Tag = 0;
  mu32_VertexComponents = 0;
  mu32_Static = 0;
}

void K3D_geometric::Destroy() {
  // The loader call stands on the left of the &&, so it is made for code-made meshes too. Those
  // are not deleted here even when it answers yes; they stay with whoever made them.
  if (LOA_b_DeleteAddress(this) && mb_LoadedFromEntry) delete this;
}

void K3D_geometric::AfterLoading(BIG* bigfile) {
  (void)bigfile;
  // A mesh with a second UV set needs three second-UV indices per triangle in its elements. An
  // element that came without them gets zeros, so 10 triangles get 30 indices that all name entry
  // 0; indices already there are kept.
  if (!mo_SecondUVs.empty()) {
    for (K3D_geometric_tt_ElementIT_& e : mo_Elements) {
      e.u16_Flags = static_cast<u16>(e.u16_Flags | K3D_geometric_tt_ElementIT_::kFlagSecondUVs);
      if (e.mo_SecondUVs.empty()) e.mo_SecondUVs.assign(3 * e.mo_Triangles.size(), 0);
    }
  }
  for (GOM* m = mpo_FirstGOM; m != nullptr; m = m->mpo_Next) m->AfterLoading();
}

void K3D_geometric::Reinit(K3D_VisualInstance* instance) {
  ProximityNavNodeDestroy();
  for (GOM* m = mpo_FirstGOM; m != nullptr; m = m->mpo_Next) m->Reinit(instance);
}

void K3D_geometric::UseIt(K3D_VisualInstance* instance, u32 value) {
  for (GOM* m = mpo_FirstGOM; m != nullptr; m = m->mpo_Next) m->UseIt(instance, value);
}

// ---- The geometry-modifier chain

namespace {

// The last modifier's next pointer (the head when the chain is empty).
GOM** ppo_ChainEnd(GOM** head) {
  while (*head != nullptr) head = &(*head)->mpo_Next;
  // Returning the address of the link, not the last modifier, lets callers append with one store
  // whether the chain is empty or not.
  return head;
}

// Duplicates the chain `from` at the end of the chain `head`, each copy
// owned by `owner`; kinds that copy to nothing are left out.
void DuplicateChain(const GOM* from, GOM** head, K3D_geometric* owner) {
  // The end is looked up once and then moves along with each copy, so the copies keep the source's
  // order behind whatever `head` already held.
  GOM** end = ppo_ChainEnd(head);
  for (; from != nullptr; from = from->mpo_Next) {
    GOM* copy = from->po_Duplicate();
    if (copy == nullptr) continue;
    copy->mpo_Owner = owner;
    // Ends the new chain at this copy, whatever link it came with; a link left into the source
    // chain would make two meshes own the same modifiers.
    copy->mpo_Next = nullptr;
    *end = copy;
    end = &copy->mpo_Next;
  }
}

// Takes part in the pass: restricted passes take only the modifiers whose
// two low flag bits read exactly 2, the others every modifier not disabled.
bool b_TakesPart(const GOM* m, u32 restricted) {
  // With neither bit set a modifier runs in the unrestricted pass only; with the restricted bit
  // alone it runs in both passes; with the disabled bit set it runs in neither, whatever the other
  // bit says.
  const u32 bits = m->mu32_Flags & (GOM::kFlagDisabled | GOM::kFlagRestricted);
  return restricted != 0 ? bits == GOM::kFlagRestricted : (bits & GOM::kFlagDisabled) == 0;
}

}  // namespace

// Returns null, with the chain unchanged, when the type has no prototype or the prototype yields
// no instance. The new modifier goes to the end, so ApplyGeometryModifiers runs it after those
// already there.
GOM* K3D_geometric::po_AddGOM(u32 typeId) {
  const GOM* prototype = GOM::po_GetPrototype(typeId);
  GOM* modifier = prototype != nullptr ? prototype->po_GetNewInstance(this) : nullptr;
  if (modifier == nullptr) return nullptr;
  modifier->mpo_Owner = this;
  modifier->mpo_Next = nullptr;
  *ppo_ChainEnd(&mpo_FirstGOM) = modifier;
  return modifier;
}

// `n` counts from 0 among modifiers of this type: n = 1 gives the second one. It goes down on a
// type match only, because the && skips the decrement for other types.
GOM* K3D_geometric::po_GetGOM(u32 typeId, u32 n) const {
  for (GOM* m = mpo_FirstGOM; m != nullptr; m = m->mpo_Next)
    if (m->u32_GetType() == typeId && n-- == 0) return m;
  return nullptr;
}

// Compares addresses and does not read through `modifier`, so it can be asked about a pointer
// whose modifier may already have been destroyed.
u32 K3D_geometric::b_IsValidGOM(const GOM* modifier) const {
  for (const GOM* m = mpo_FirstGOM; m != nullptr; m = m->mpo_Next)
    if (m == modifier) return 1;
  return 0;
}

// Runs from head to tail, so a modifier works on what the earlier ones left. The owner is written
// again before each Apply.
void K3D_geometric::ApplyGeometryModifiers(u32 restricted) {
  for (GOM* m = mpo_FirstGOM; m != nullptr; m = m->mpo_Next) {
    if (!b_TakesPart(m, restricted)) continue;
    m->mpo_Owner = this;
    m->Apply();
  }
}

// Goes from head to tail like the apply pass, not in reverse. To reach the same modifiers, call it
// with the same `restricted` value and with their flag bits unchanged since the apply.
void K3D_geometric::UnApplyGeometryModifiers(u32 restricted) {
  for (GOM* m = mpo_FirstGOM; m != nullptr; m = m->mpo_Next)
    if (b_TakesPart(m, restricted)) m->UnApply();
}

// The head is cleared first, so anything that looks at the chain during a Destroy finds it empty.
// The next link is read before Destroy because the modifier may be gone afterwards.
void K3D_geometric::DestroyGeometryModifiers() {
  GOM* m = mpo_FirstGOM;
  mpo_FirstGOM = nullptr;
  while (m != nullptr) {
    GOM* next = m->mpo_Next;
    m->Destroy();
    m = next;
  }
}

// Marks the sub-materials that the elements name, first and second alike. The answer is 1 in every
// case, including a null material or one without sub-materials.
u32 K3D_geometric::b_RefMaterial(K3D_material* material) {
  if (material == nullptr || material->mu16_SubMaterialCount == 0) return 1;
  for (const K3D_geometric_tt_ElementIT_& e : mo_Elements) {
    if (K3D_material_atomic* sub = material->po_GetSubMin(e.u16_MaterialId))
      sub->mu16_Flags = static_cast<u16>(sub->mu16_Flags | 0x1000);
    // 0xFFFF stands for "no second material".
    if (e.u16_SecondMaterialId == 0xFFFF) continue;
    if (K3D_material_atomic* sub = material->po_GetSubMin(e.u16_SecondMaterialId))
      sub->mu16_Flags = static_cast<u16>(sub->mu16_Flags | 0x1000);
  }
  return 1;
}

// ---- Building

u32 K3D_geometric::b_Create(u32 points, u32 normals, u32 lightPoints, u32 uvs, u32 elements, u32 rlis, u32 uv2s,
                            u32 flags, u32 noData) {
  (void)noData;  // the arrays are always there (zero), so that every count names real entries
  mu32_MeshFlags = flags;
  // On failure the method returns with the new flags already set and the other arrays still as
  // they were, so the mesh should not be used as if it had been built.
  if (!mo_Points.SetSize(points)) return 0;
  // Written out so that the result does not depend on what SetSize leaves in entries that were
  // there before.
  for (u32 i = 0; i < points; ++i) mo_Points[i] = MTH_tt_Vector3{};
  mo_VertexNormals.clear();
  mo_Normals.assign(normals, MTH_tt_Vector3{});
  mo_LightPoints.assign(lightPoints, K3D_geometric_tt_LightPoint_{0, 0});
  mo_UVs.assign(uvs, K3D_geometric_tt_UV_{0.0f, 0.0f});
  mo_SecondUVs.assign(uv2s, K3D_geometric_tt_UV_{0.0f, 0.0f});
  // The elements start without triangles; SetElement gives each its count and its per-triangle
  // arrays.
  mo_Elements.assign(elements, K3D_geometric_tt_ElementIT_{});
  ElementsChanged();
  mo_RLI.assign(rlis, K3D_geometric_tt_RLI_{});
  for (K3D_geometric_tt_RLI_& set : mo_RLI) set.mo_Colours.assign(points, 0);
  return 1;
}

// Edits in place drop the corners the octree's walk layout keeps.
void K3D_geometric::SetPoint(u32 i, f32 x, f32 y, f32 z) {
  mo_Points[i] = MTH_tt_Vector3{x, y, z};
  if (mpt_Octree != nullptr) mpt_Octree->mo_WalkLayout.DropCorners();
}

void K3D_geometric::SetLightPoint(u16 i, u16 point, u16 normal) {
  mo_LightPoints[i] = K3D_geometric_tt_LightPoint_{point, normal};
}

void K3D_geometric::SetUV(u32 i, f32 u, f32 v, u32 second) {
  (second != 0 ? mo_SecondUVs : mo_UVs)[i] = K3D_geometric_tt_UV_{u, v};
}

// Sets an element up with `triangles` zeroed triangles, to be filled by SetTriangle or
// SetTriSprite. The flags must be written before b_CreateElement, which reads them to decide on
// the second-UV indices: 12 triangles with withUV2 set give 36 of them.
void K3D_geometric::SetElement(u32 i, u32 triangles, u16 material, u16 secondMaterial, u32 withUV2) {
  K3D_geometric_tt_ElementIT_& e = mo_Elements[i];
  e.u16_Flags = withUV2 != 0 ? K3D_geometric_tt_ElementIT_::kFlagSecondUVs : 0;
  e.u16_MaterialId = material;
  e.u16_SecondMaterialId = secondMaterial;
  e.mo_Triangles.resize(triangles);
  b_CreateElement(&e, 0);
}

void K3D_geometric::SetTriangle(u32 element, u32 i, const K3D_geometric_tt_IT_* triangle) {
  mo_Elements[element].mo_Triangles[i] = *triangle;
  if (mpt_Octree != nullptr) mpt_Octree->mo_WalkLayout.DropCorners();
}

// Writes a quad as two triangles, at `i` and `i + 1`, over four consecutive points: first = 8
// gives (8, 9, 10) and (10, 11, 8), which share the diagonal 8-10. The UV indices equal the point
// indices, so the UVs must be laid out like the points. `first` must not exceed 65532, as indices
// are cut to 16 bits.
void K3D_geometric::SetTriSprite(u32 element, u32 i, u32 first) {
  const u16 f = static_cast<u16>(first);
  const u16 a[3] = {f, static_cast<u16>(f + 1), static_cast<u16>(f + 2)};
  const u16 b[3] = {static_cast<u16>(f + 2), static_cast<u16>(f + 3), f};
  std::vector<K3D_geometric_tt_IT_>& t = mo_Elements[element].mo_Triangles;
  t[i] = K3D_geometric_tt_IT_{{a[0], a[1], a[2]}, {a[0], a[1], a[2]}};
  t[i + 1] = K3D_geometric_tt_IT_{{b[0], b[1], b[2]}, {b[0], b[1], b[2]}};
  if (mpt_Octree != nullptr) mpt_Octree->mo_WalkLayout.DropCorners();
}

void K3D_geometric::AddPoint(f32 x, f32 y, f32 z) {
  mo_Points.x_Add(MTH_tt_Vector3{x, y, z});
  mo_VertexNormals.clear();
}

// Adds a point that takes over the colour of point `source` in each vertex-colour set; where a set
// has no such entry, the default fill is used.
void K3D_geometric::AddPointRLI(f32 x, f32 y, f32 z, u32 source) {
  AddPoint(x, y, z);
  const u32 count = mo_Points.u32_GetCount();
  for (K3D_geometric_tt_RLI_& set : mo_RLI) {
    // Read before the resize below, which can cut entries off when a per-light-point set held more
    // colours than the mesh has points.
    const u32 colour = source < set.mo_Colours.size() ? set.mo_Colours[source] : 0xFF000000u;
    set.b_PerLightPoint = 0;
    set.mo_Colours.resize(count, 0xFF000000u);
    set.mo_Colours[count - 1] = colour;
  }
}

// The new points start at the origin, for SetPoint to fill.
void K3D_geometric::AddSeveralPoint(u32 n) {
  const u32 had = mo_Points.u32_GetCount();
  if (!mo_Points.SetSize(had + n)) return;
  for (u32 i = had; i < had + n; ++i) mo_Points[i] = MTH_tt_Vector3{};
  mo_VertexNormals.clear();
  for (K3D_geometric_tt_RLI_& set : mo_RLI) {
    // A set without colours stays without them here, whereas AddPointRLI gives such a set a full
    // array.
    if (set.mo_Colours.empty()) continue;
    set.b_PerLightPoint = 0;
    set.mo_Colours.resize(had + n, 0xFF000000u);
  }
}

void K3D_geometric::AddUV(f32 u, f32 v, u32 second) {
  (second != 0 ? mo_SecondUVs : mo_UVs).push_back(K3D_geometric_tt_UV_{u, v});
}

// Keeps the optional arrays in step with the triangles: one face normal and three second-UV
// indices each. When a fifth triangle is added the index array grows to 15, and the last three are
// 0 until AddTriangleUV2 or the caller fills them.
void K3D_geometric::AddTriangle(u32 element, const K3D_geometric_tt_IT_* triangle) {
  K3D_geometric_tt_ElementIT_& e = mo_Elements[element];
  e.mo_Triangles.push_back(*triangle);
  if (mu32_MeshFlags & kFlagFaceNormals) e.mo_FaceNormals.resize(e.mo_Triangles.size(), MTH_tt_Vector3{});
  if (e.u16_Flags & K3D_geometric_tt_ElementIT_::kFlagSecondUVs) e.mo_SecondUVs.resize(3 * e.mo_Triangles.size(), 0);
}

void K3D_geometric::AddTriangleUV2(u32 element, const K3D_geometric_tt_IT_* triangle, const u16 secondUVs[3]) {
  AddTriangle(element, triangle);
  K3D_geometric_tt_ElementIT_& e = mo_Elements[element];
  if (!(e.u16_Flags & K3D_geometric_tt_ElementIT_::kFlagSecondUVs)) return;
  // AddTriangle has just grown the array to three entries per triangle, so the last three belong
  // to the new one. Without the element's second-UV flag there is no such array, hence the return
  // above.
  std::copy(secondUVs, secondUVs + 3, e.mo_SecondUVs.end() - 3);
}

// Corner order and winding do not count: (3, 7, 9) is found as (9, 3, 7) and as (9, 7, 3). The
// test goes one way, asking whether each stored corner is among the given ones, so a stored (3, 3,
// 7) matches as well.
u32 K3D_geometric::b_TriangleExists(const K3D_geometric_tt_IT_* triangle) const {
  const u16* p = triangle->au16_Points;
  auto in = [p](u16 v) { return v == p[0] || v == p[1] || v == p[2]; };
  for (const K3D_geometric_tt_ElementIT_& e : mo_Elements)
    for (const K3D_geometric_tt_IT_& t : e.mo_Triangles)
      if (in(t.au16_Points[0]) && in(t.au16_Points[1]) && in(t.au16_Points[2])) return 1;
  return 0;
}

void K3D_geometric::AddElement(u16 material, u16 secondMaterial, u16 triangles) {
  // Game materials are kept per element and triangle; the mesh loses them here, and they have to
  // be set again with b_SetGMatID after the new element is in.
  GMatDestroy();
  K3D_geometric_tt_ElementIT_ e;
  e.u16_MaterialId = material;
  e.u16_SecondMaterialId = secondMaterial;
  e.mo_Triangles.resize(triangles);
  b_CreateElement(&e, 0);
  mo_Elements.push_back(std::move(e));
  ElementsChanged();
}

// The length of mo_Triangles is the input: set it first, then call this. The triangles themselves
// are reset to zero and the optional arrays are rebuilt to fit, so nothing filled in earlier
// survives. An element with no triangles ends up with no arrays.
u32 K3D_geometric::b_CreateElement(K3D_geometric_tt_ElementIT_* element, u32 oldFaceNormals) {
  K3D_geometric_tt_ElementIT_& e = *element;
  const size_t t = e.mo_Triangles.size();
  FreeVector(e.mo_FaceNormals);
  FreeVector(e.mo_SecondUVs);
  if (t == 0) return 1;
  e.mo_Triangles.assign(t, K3D_geometric_tt_IT_{});
  // The element's own old-face-normals flag counts only when the caller asks for it; the mesh-wide
  // flag counts regardless.
  if ((oldFaceNormals != 0 && (e.u16_Flags & K3D_geometric_tt_ElementIT_::kFlagOldFaceNormals)) ||
      (mu32_MeshFlags & kFlagFaceNormals))
    e.mo_FaceNormals.assign(t, MTH_tt_Vector3{});
  if (e.u16_Flags & K3D_geometric_tt_ElementIT_::kFlagSecondUVs) e.mo_SecondUVs.assign(3 * t, 0);
  return 1;
}

void K3D_geometric::DuplicateElement(K3D_geometric_tt_ElementIT_* dst, const K3D_geometric_tt_ElementIT_* src) {
  *dst = *src;
}

// Appends the triangles of `src` to `dst`, which keeps its own material ids. Indices are copied
// unchanged, so both elements must refer to the same point and UV arrays.
void K3D_geometric::MergeElement(K3D_geometric_tt_ElementIT_* dst, const K3D_geometric_tt_ElementIT_* src) {
  const size_t own = dst->mo_Triangles.size();
  const size_t total = own + src->mo_Triangles.size();
  if (!src->mo_SecondUVs.empty() || !dst->mo_SecondUVs.empty()) {
    // Padding to `own` first makes the entries of `src` start at its first triangle even when
    // `dst` had none. The last resize covers a `src` without any: with 2 own and 3 added triangles
    // the array goes from 6 to 15 entries, the last 9 zero.
    dst->mo_SecondUVs.resize(3 * own, 0);
    dst->mo_SecondUVs.insert(dst->mo_SecondUVs.end(), src->mo_SecondUVs.begin(), src->mo_SecondUVs.end());
    dst->mo_SecondUVs.resize(3 * total, 0);
  }
  if (!src->mo_FaceNormals.empty() || !dst->mo_FaceNormals.empty()) {
    dst->mo_FaceNormals.resize(own, MTH_tt_Vector3{});
    dst->mo_FaceNormals.insert(dst->mo_FaceNormals.end(), src->mo_FaceNormals.begin(), src->mo_FaceNormals.end());
    dst->mo_FaceNormals.resize(total, MTH_tt_Vector3{});
  }
  dst->mo_Triangles.insert(dst->mo_Triangles.end(), src->mo_Triangles.begin(), src->mo_Triangles.end());
  dst->u16_Flags = static_cast<u16>(dst->u16_Flags | src->u16_Flags);
}

// Empties the element but leaves it in the list with its flags and materials; DeleteElement is the
// one that removes it.
void K3D_geometric::DestroyElement(K3D_geometric_tt_ElementIT_* element) {
  FreeVector(element->mo_Triangles);
  FreeVector(element->mo_FaceNormals);
  FreeVector(element->mo_SecondUVs);
}

// Later elements move down by one, so element indices held by callers above `i` no longer fit.
void K3D_geometric::DeleteElement(u32 i) {
  mo_Elements.erase(mo_Elements.begin() + i);
  ElementsChanged();
  // The game materials run parallel to the elements and must lose the same entry. The list can be
  // empty or shorter when no ids were set, hence the test.
  if (i < mo_GameMaterials.size()) mo_GameMaterials.erase(mo_GameMaterials.begin() + i);
}

void K3D_geometric::CreateUV2(u32 count) {
  // 0xFFFFFFFF asks for a copy of the first UV set instead of a count of zeroed entries.
  const u32 copy = count == 0xFFFFFFFF;
  if (copy && mo_UVs.empty()) {
    // Nothing to copy: no second set, the elements as they are.
    FreeVector(mo_SecondUVs);
    return;
  }
  if (copy) mo_SecondUVs = mo_UVs;
  else mo_SecondUVs.assign(count, K3D_geometric_tt_UV_{0.0f, 0.0f});
  for (K3D_geometric_tt_ElementIT_& e : mo_Elements) {
    // An element without triangles gets neither the indices nor the flag.
    if (e.mo_Triangles.empty()) continue;
    e.mo_SecondUVs.assign(3 * e.mo_Triangles.size(), 0);
    // With a copied set the first set's indices fit too, so both sets map the triangles alike. For
    // a zeroed set the indices stay 0 until the caller fills them.
    if (copy)
      for (size_t t = 0; t < e.mo_Triangles.size(); ++t)
        for (u32 k = 0; k < 3; ++k) e.mo_SecondUVs[3 * t + k] = e.mo_Triangles[t].au16_UVs[k];
    e.u16_Flags = static_cast<u16>(e.u16_Flags | K3D_geometric_tt_ElementIT_::kFlagSecondUVs);
  }
}

void K3D_geometric::DestroyUV(u32) { FreeVector(mo_UVs); }

void K3D_geometric::DestroyUV2(u32) {
  FreeVector(mo_SecondUVs);
  for (K3D_geometric_tt_ElementIT_& e : mo_Elements) {
    FreeVector(e.mo_SecondUVs);
    // The flag must go with the arrays, or AddTriangle and b_CreateElement would make second-UV
    // indices again for a set that is gone.
    e.u16_Flags = static_cast<u16>(e.u16_Flags & ~K3D_geometric_tt_ElementIT_::kFlagSecondUVs);
  }
}

void K3D_geometric::DestroyRLI(u32) {
  for (K3D_geometric_tt_RLI_& set : mo_RLI) DestroyVB(set.mpo_ColourVB);
  FreeVector(mo_RLI);
}

void K3D_geometric::AddRLI(i32 id, const char* name, u32 fill, u32 allowPerLightPoint,
                           K3D_e_rliPerPointNormalMode mode) {
  (void)name;
  // Decides whether the set has a colour per light point or per point. With allowPerLightPoint at
  // 0 it is per point whatever the mode; otherwise the display mode follows the display's setting,
  // and means per point when there is no display.
  u32 perLightPoint = 0;
  if (allowPerLightPoint != 0) {
    if (mode == K3D_e_rliPerPointNormal_Display)
      perLightPoint = K3D_gpo_Display != nullptr && K3D_gpo_Display->mb_RLIPerPointNormal ? 1 : 0;
    else perLightPoint = mode == K3D_e_rliPerPointNormal_LightPoint ? 1 : 0;
  }
  K3D_geometric_tt_RLI_ set;
  set.i32_Id = id;
  set.b_PerLightPoint = perLightPoint;
  // On a mesh with 8 points and 24 light points the set gets 24 colours or 8, depending on the
  // choice above.
  set.mo_Colours.assign(perLightPoint ? mo_LightPoints.size() : mo_Points.u32_GetCount(), fill);
  mo_RLI.push_back(std::move(set));
}

// Returns the first set with this id, or 0xFFFFFFFF for none. AddRLI does not check for an id
// already in use, so a later duplicate stays hidden behind the first.
u32 K3D_geometric::u32_SearchRLI(i32 id) const {
  for (size_t i = 0; i < mo_RLI.size(); ++i)
    if (mo_RLI[i].i32_Id == id) return static_cast<u32>(i);
  return 0xFFFFFFFF;
}

void K3D_geometric::DelRLI(i32 id) {
  const u32 i = u32_SearchRLI(id);
  if (i == 0xFFFFFFFF) return;
  DestroyVB(mo_RLI[i].mpo_ColourVB);
  // The last set fills the gap, so the order is not kept: removing id 5 from 5, 6, 7 leaves 7, 6.
  // Indices from u32_SearchRLI must be looked up again. The test avoids moving a set onto itself.
  if (i + 1 != mo_RLI.size()) mo_RLI[i] = std::move(mo_RLI.back());
  mo_RLI.pop_back();
  if (mo_RLI.empty()) FreeVector(mo_RLI);
}

// Makes an independent mesh that the caller owns. The octree, the game materials and the vertex
// normals are not carried over, unlike in SameContent.
K3D_geometric* K3D_geometric::po_Duplicate(const K3D_geometric* src) {
  K3D_geometric* copy = new K3D_geometric;
  copy->mu32_Tag = src->mu32_Tag;
  copy->mu16_LoadFlags = src->mu16_LoadFlags;
  copy->mu32_VolumeKind = src->mu32_VolumeKind;
  copy->mst_VolumeCenter = src->mst_VolumeCenter;
  copy->mst_VolumeExtent = src->mst_VolumeExtent;
  if (src->mpo_BoundingVolume != nullptr) {
    // The constructor has already given the copy a box, which must be released before its pointer
    // is overwritten. When the source has no volume the copy keeps that box.
    if (copy->mpo_BoundingVolume != nullptr) copy->mpo_BoundingVolume->Release();
    copy->mpo_BoundingVolume = src->mpo_BoundingVolume->po_Duplicate();
  }
  copy->b_Create(src->mo_Points.u32_GetCount(), static_cast<u32>(src->mo_Normals.size()),
                 static_cast<u32>(src->mo_LightPoints.size()), static_cast<u32>(src->mo_UVs.size()),
                 static_cast<u32>(src->mo_Elements.size()), static_cast<u32>(src->mo_RLI.size()),
                 static_cast<u32>(src->mo_SecondUVs.size()), src->mu32_MeshFlags, 0);
  for (u32 i = 0; i < src->mo_Points.u32_GetCount(); ++i) copy->mo_Points[i] = src->mo_Points[i];
  copy->mo_Normals = src->mo_Normals;
  copy->mo_LightPoints = src->mo_LightPoints;
  copy->mo_UVs = src->mo_UVs;
  copy->mo_SecondUVs = src->mo_SecondUVs;
  for (size_t e = 0; e < src->mo_Elements.size(); ++e) DuplicateElement(&copy->mo_Elements[e], &src->mo_Elements[e]);
  for (size_t r = 0; r < src->mo_RLI.size(); ++r) {
    // The fields are copied one by one so that mpo_ColourVB is left out; if the pointer were
    // shared, both meshes would destroy the same buffer.
    K3D_geometric_tt_RLI_& set = copy->mo_RLI[r];
    set.i32_Id = src->mo_RLI[r].i32_Id;
    set.b_PerLightPoint = src->mo_RLI[r].b_PerLightPoint;
    set.mo_Colours = src->mo_RLI[r].mo_Colours;
  }
  DuplicateChain(src->mpo_FirstGOM, &copy->mpo_FirstGOM, copy);
  return copy;
}

void K3D_geometric::SameContent(const K3D_geometric* other) {
  // Without this test the mesh would destroy its own colour buffers and then its own modifier
  // chain before copying from it.
  if (other == this) return;
  // Must happen before mo_RLI is overwritten, or the pointers to this mesh's buffers would be
  // lost.
  for (K3D_geometric_tt_RLI_& set : mo_RLI) DestroyVB(set.mpo_ColourVB);
  mu32_MeshFlags = other->mu32_MeshFlags;
  const u32 points = other->mo_Points.u32_GetCount();
  mo_Points.SetSize(points);
  for (u32 i = 0; i < points; ++i) mo_Points[i] = other->mo_Points[i];
  mo_VertexNormals = other->mo_VertexNormals;
  mo_Normals = other->mo_Normals;
  mo_LightPoints = other->mo_LightPoints;
  mo_RLI = other->mo_RLI;
  // The colour streams belong to the other mesh; this one builds its own.
  for (K3D_geometric_tt_RLI_& set : mo_RLI) set.mpo_ColourVB = nullptr;
  mo_UVs = other->mo_UVs;
  mo_SecondUVs = other->mo_SecondUVs;
  mo_Elements = other->mo_Elements;
  ElementsChanged();
  mo_GameMaterials = other->mo_GameMaterials;
  // The octree indexes the content: the other's tree comes with it.
  mpt_Octree = other->mpt_Octree != nullptr ? std::make_unique<K3D_geometric_tt_Octree_>(*other->mpt_Octree) : nullptr;
  // The layout is made for this mesh, so it has to wait until the points and elements above are in
  // place.
  if (mpt_Octree != nullptr) mpt_Octree->MakeWalkLayout(this);
  // Each mesh owns its chain, so the other's modifiers are copied.
  DestroyGeometryModifiers();
  DuplicateChain(other->mpo_FirstGOM, &mpo_FirstGOM, this);
  // The volume is shared through its reference count, while po_Duplicate makes a separate one; a
  // change to it through one mesh shows in the other.
  if (other->mpo_BoundingVolume != mpo_BoundingVolume) {
    if (mpo_BoundingVolume != nullptr) mpo_BoundingVolume->Release();
    mpo_BoundingVolume = other->mpo_BoundingVolume != nullptr ? other->mpo_BoundingVolume->po_IncRefCount() : nullptr;
  }
}

K3D_material_template* K3D_geometric::FindTemplate(const char* className) const {
  if (K3D_gpo_Display == nullptr) return nullptr;
  // The search goes through the material being drawn at this moment, so the answer depends on the
  // display's current state as well as on the mesh.
  const K3D_material* material = K3D_gpo_Display->mpo_DrawCurrentMaterial;
  if (material == nullptr || material->mu16_SubMaterialCount == 0 || material->mapo_SubMaterials == nullptr)
    return nullptr;
  // Goes in element order, then template order, and returns the first template of the class that
  // is not switched off.
  for (u32 i = 0; i < mo_Elements.size(); ++i) {
    const K3D_material_atomic* sub =
        material->po_GetElementSub(i, mo_Elements[i].u16_MaterialId, K3D_gpo_Display->mpo_CurrentVisualInstance);
    if (sub == nullptr) continue;
    for (u32 t = 0; t < sub->u32_GetTemplateCount(); ++t) {
      K3D_material_template* candidate = sub->po_GetTemplate(t);
      if (candidate != nullptr && (candidate->mu8_Flags & K3D_material_template::kFlagOff) == 0 &&
          candidate->pstr_GetClassName() == className)
        return candidate;
    }
  }
  return nullptr;
}

// Makes light point i the pair (i, i), so that points, normals and light points share one index.
// Normals already there are kept up to the point count and new ones are zero. Indices are 16 bits
// wide, so this holds for up to 65536 points.
void K3D_geometric::SynchroniseITindex() {
  const u32 points = mo_Points.u32_GetCount();
  mo_LightPoints.resize(points);
  for (u32 i = 0; i < points; ++i) mo_LightPoints[i] = K3D_geometric_tt_LightPoint_{static_cast<u16>(i), static_cast<u16>(i)};
  mo_Normals.resize(points, MTH_tt_Vector3{});
}

u32 K3D_geometric::u32_GetNumberOfTriangles() const {
  u32 n = 0;
  for (const K3D_geometric_tt_ElementIT_& e : mo_Elements) n += e.u32_GetTriangleCount();
  return n;
}

u32 K3D_geometric::b_AreGlobalNormalsAllowed() const {
  return K3D_pi8_GetGlobalNormals() != nullptr && !(mu32_MeshFlags & kFlagNoGlobalNormals) &&
                 b_AreGlobalNormalsAllowed4Skin()
             ? 1
             : 0;
}

// Returns the flag bit itself, not 1, so test the result against zero.
u32 K3D_geometric::b_UseGlobalNormals() const {
  return K3D_pi8_GetGlobalNormals() != nullptr ? mu32_MeshFlags & kFlagGlobalNormals : 0;
}

// ---- Builders of code-made meshes

u32 K3D_geometric::b_AddPoint(const MTH_tt_Vector3& point) {
  if (mo_Points.x_Add(point) == kTOO_BadIndex) return 0;
  mo_VertexNormals.clear();
  return 1;
}

u32 K3D_geometric::b_AddElement(const u32* indices, u32 triangleCount, i32 materialId) {
  // -1 means no material and is stored as 0xFFFF, which is why 0xFFFF itself is refused as an id.
  if (materialId < -1 || materialId > 0xFFFE) return 0;
  // Built as a local and added only at the end, so a refused index leaves the mesh unchanged.
  K3D_geometric_tt_ElementIT_ e;
  e.u16_MaterialId = materialId < 0 ? u16{0xFFFF} : static_cast<u16>(materialId);
  e.mo_Triangles.resize(triangleCount);
  for (u32 t = 0; t < triangleCount; ++t) {
    for (u32 k = 0; k < 3; ++k) {
      const u32 index = indices[3 * t + k];
      // Checks only that the index fits in 16 bits; that it names an existing point is up to the
      // caller.
      if (index > 0xFFFF) return 0;
      e.mo_Triangles[t].au16_Points[k] = static_cast<u16>(index);
      e.mo_Triangles[t].au16_UVs[k] = 0;
    }
  }
  if (mu32_MeshFlags & kFlagFaceNormals) e.mo_FaceNormals.assign(triangleCount, MTH_tt_Vector3{});
  mo_Elements.push_back(std::move(e));
  ElementsChanged();
  return 1;
}

// Adds a box centred on the origin, `half` being its half sizes: corner k = 5 is (+x, -y, +z). On
// failure, corners already added stay in the mesh.
u32 K3D_geometric::b_AddBox(const MTH_tt_Vector3& half, i32 materialId) {
  const u32 first = mo_Points.u32_GetCount();
  for (u32 k = 0; k < 8; ++k)
    if (!b_AddPoint(MTH_tt_Vector3{(k & 1) != 0 ? half.x : -half.x, (k & 2) != 0 ? half.y : -half.y,
                                   (k & 4) != 0 ? half.z : -half.z}))
      return 0;
  // Corner k has bit 0 for +x, bit 1 for +y, bit 2 for +z. Each face's two
  // triangles, counter-clockwise seen from outside.
  static constexpr u32 kFaces[12][3] = {{0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}, {0, 1, 5}, {0, 5, 4},
                                        {2, 6, 7}, {2, 7, 3}, {0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}};
  u32 indices[36];
  // Offsets the corners by the points already there: in a mesh of 8 points the box uses 8 to 15.
  for (u32 i = 0; i < 36; ++i) indices[i] = first + kFaces[i / 3][i % 3];
  return b_AddElement(indices, 12, materialId);
}

K3D_tt_MeshElement K3D_geometric::GetElement(u32 element) const {
  const K3D_geometric_tt_ElementIT_& e = mo_Elements[element];
  // Undoes the coding of b_AddElement: a stored 0xFFFF comes back as -1.
  return K3D_tt_MeshElement{e.u32_GetTriangleCount(), e.u16_MaterialId == 0xFFFF ? -1 : i32{e.u16_MaterialId}};
}

void K3D_geometric::GetTriangle(u32 element, u32 triangle, MTH_tt_Vector3 corners[3]) const {
  const K3D_geometric_tt_IT_& t = mo_Elements[element].mo_Triangles[triangle];
  for (u32 k = 0; k < 3; ++k) corners[k] = mo_Points[t.au16_Points[k]];
}

// A mesh without points gives a zero box. Otherwise the first point replaces the zero start
// values, so points with x from 5 to 7 give a minimum of 5, not 0.
void K3D_geometric::GetBounds(MTH_tt_Vector3* min, MTH_tt_Vector3* max) const {
  *min = *max = MTH_tt_Vector3{};
  for (u32 i = 0; i < mo_Points.u32_GetCount(); ++i) {
    const MTH_tt_Vector3& p = mo_Points[i];
    if (i == 0 || p.x < min->x) min->x = p.x;
    if (i == 0 || p.y < min->y) min->y = p.y;
    if (i == 0 || p.z < min->z) min->z = p.z;
    if (i == 0 || p.x > max->x) max->x = p.x;
    if (i == 0 || p.y > max->y) max->y = p.y;
    if (i == 0 || p.z > max->z) max->z = p.z;
  }
}

namespace {

// The ray in mesh space. The direction goes through the inverse transform
// and is not normalised again, so one parameter t names the same point in
// both spaces; the facing test flips under a mirroring matrix.
struct LocalRay {
  MTH_tt_Vector3 st_Origin;
  MTH_tt_Vector3 st_Direction;
  f32 f32_Facing;  // 1, or -1 when the matrix mirrors
};

// A null matrix means the mesh is already in world space. Under a scale of 2 the direction (1, 0,
// 0) becomes (0.5, 0, 0) and a wall at world x = 10 lies at mesh x = 5, so a ray from the origin
// reaches it at t = 10 in both spaces.
LocalRay MakeLocalRay(const MTH_tt_TrMatrix* matrix, const MTH_tt_Vector3* origin, const MTH_tt_Vector3* direction) {
  if (matrix == nullptr) return LocalRay{*origin, *direction, 1.0f};
  MTH_tt_TrMatrix inverse;
  MTH_TrMatrixInvert(&inverse, matrix);
  LocalRay ray;
  MTH_TrMatrixVertex3Transform(&ray.st_Origin, &inverse, origin);
  MTH_TrMatrixVec3Transform(&ray.st_Direction, &inverse, direction);
  ray.f32_Facing = MTH_Matrix44Determinant33(&matrix->t_Scaled) < 0.0f ? -1.0f : 1.0f;
  return ray;
}

}  // namespace

u32 K3D_geometric::b_RayCast(const MTH_tt_TrMatrix* matrix, const MTH_tt_Vector3* origin,
                             const MTH_tt_Vector3* direction, ViD_tt_RayCast* record, i32* element, i32* triangle,
                             i32* cachedElement, i32* cachedTriangle, K3D_tdpfn_TriangleCheck check,
                             K3D_tdpfn_TriangleCheck check2) const {
  // record->f32_Length is both input and output: it starts as the segment's length and shrinks to
  // each accepted hit, so later triangles must be nearer. The cached triangle is tried first, then
  // the octree, or every triangle when there is none. `element` and `triangle` are written only on
  // a hit.
  const LocalRay ray = MakeLocalRay(matrix, origin, direction);
  // A loaded mesh's volume holds its points (fitted by the loader, or stored
  // with it): a segment that misses it misses every triangle. Meshes made in
  // code keep no promise that their volume follows their points. The box is
  // widened a little so that rounding never drops a hit on its faces.
  if (mb_LoadedFromEntry && mpo_BoundingVolume != nullptr) {
    MTH_tt_Box box;
    mpo_BoundingVolume->ToOOBox(box);
    // The margin comes from the longest side, so a flat box gets some thickness too: a longest
    // side of 100 gives about 0.01. The constant part still widens a box of no size at all.
    const f32 margin = 1e-5f + 1e-4f * std::max({box.t_Max.x - box.t_Min.x, box.t_Max.y - box.t_Min.y,
                                                 box.t_Max.z - box.t_Min.z});
    box.t_Min = MTH_tt_Vector3{box.t_Min.x - margin, box.t_Min.y - margin, box.t_Min.z - margin};
    box.t_Max = MTH_tt_Vector3{box.t_Max.x + margin, box.t_Max.y + margin, box.t_Max.z + margin};
    if (!MTH_u32_IntersectRayAABox(&ray.st_Origin, &ray.st_Direction, &box, record->f32_Length, nullptr, nullptr, 1))
      return 0;
  }
  const u32 backFaces = record->u32_QueryFlags & ViD_kRayCastBackFaces;
  const u32 firstHit = record->u32_QueryFlags & ViD_kRayCastFirstHit;
  u32 result = 0;
  // Set when a second triangle is hit at the accepted distance: which of the
  // two is kept then depends on the order they were tried in.
  bool tie = false;

  // 1 when the triangle's hit is accepted.
  // `corners`: the triangle's corners as the octree's layout keeps them, or
  // null to read them from the mesh.
  auto tryTriangle = [&](u32 e, u32 t, const MTH_tt_Vector3* corners) -> u32 {
    MTH_tt_Vector3 read[3];
    const MTH_tt_Vector3* c = corners;
    if (c == nullptr) {
      GetTriangle(e, t, read);
      c = read;
    }
    MTH_tt_Vector3 e1, e2, n;
    MTH_Vec3Sub(&e1, &c[1], &c[0]);
    MTH_Vec3Sub(&e2, &c[2], &c[0]);
    MTH_Vec3CrossProduct(&n, &e1, &e2);
    // A positive product means that the triangle faces away from the ray. An edge-on triangle,
    // with a product of 0, goes on to the intersection test.
    if (backFaces == 0 && MTH_VecDotProduct_C(&n, &ray.st_Direction) * ray.f32_Facing > 0.0f) return 0;
    f32 distance = 0.0f;
    MTH_tt_Vector3 hit;
    if (!MTH_u32_IntersectRayTriangle(&ray.st_Origin, &ray.st_Direction, &c[0], &c[1], &c[2], &distance, &hit))
      return 0;
    // Written as a negated "less than" so that a NaN distance is refused as well. An equal
    // distance is refused too, so the first triangle tried keeps the hit.
    if (!(distance < record->f32_Length)) {
      // `element` and `triangle` hold a hit only once `result` is set, hence the order of the
      // tests. Comparing them keeps the cached triangle, met again during the walk, from counting
      // as a tie with itself.
      if (distance == record->f32_Length && result != 0 && (e != static_cast<u32>(*element) ||
                                                            t != static_cast<u32>(*triangle)))
        tie = true;
      return 0;
    }
    // The filters run after the distance test, while the record still holds the previous hit. They
    // can be called for a triangle that a nearer one replaces later.
    if (check != nullptr && check(record, this, e, t) == 0) return 0;
    if (check2 != nullptr && check2(record, this, e, t) == 0) return 0;
    // The normal in world space, from the triangle's placed corners.
    if (matrix != nullptr) {
      // The normal is computed from transformed corners because a normal moved like a direction
      // would tilt under uneven scaling. Under a mirroring matrix it also comes out on the side
      // the facing test assumed.
      MTH_tt_Vector3 placed[3] = {c[0], c[1], c[2]};
      for (MTH_tt_Vector3& corner : placed) MTH_TrMatrixVertex3TransformEqual(&corner, matrix);
      MTH_Vec3Sub(&e1, &placed[1], &placed[0]);
      MTH_Vec3Sub(&e2, &placed[2], &placed[0]);
      MTH_Vec3CrossProduct(&n, &e1, &e2);
    }
    MTH_Vec3Normalize(&record->st_HitNormal, &n);
    // Uses the caller's world-space ray; this works because the distance is the same parameter in
    // both spaces.
    MTH_Vec3AddScale(&record->st_HitPosition, origin, direction, distance);
    record->f32_Length = distance;
    record->i32_Shape = -1;
    *element = static_cast<i32>(e);
    *triangle = static_cast<i32>(t);
    // A strictly nearer hit makes a tie at the old distance irrelevant.
    tie = false;
    return 1;
  };

  // The cached indices may come from an earlier cast or be -1, so they are checked against the
  // present element and triangle counts. A hit here shortens the segment before the search starts.
  // The cache is reset to -1 below, except when a first-hit query returns at once.
  const i32 ce = *cachedElement, ct = *cachedTriangle;
  if (ce >= 0 && ct >= 0 && static_cast<u32>(ce) < mo_Elements.size() &&
      static_cast<u32>(ct) < mo_Elements[static_cast<u32>(ce)].mo_Triangles.size() &&
      tryTriangle(static_cast<u32>(ce), static_cast<u32>(ct), nullptr)) {
    result = 1;
    if (firstHit != 0) return 1;
  }
  *cachedElement = -1;
  *cachedTriangle = -1;
  if (mpt_Octree != nullptr) {
    // A run of a leaf's triangles is tested together first (the same test
    // as tryTriangle's, four at a time); only those it hits within the
    // segment go through tryTriangle, one at a time in the run's order.
    // The others would fail there with nothing written.
    struct Visit {
      // The walk's callback captures nothing, so what it needs travels through this struct as the
      // context pointer.
      const K3D_geometric* mesh;
      decltype(tryTriangle)& try_;
      MTH_tt_RayLanes lanes;
      // A pointer, so that each run is tested against the segment as shortened by the hits before
      // it.
      const f32* length;
      u32 firstHit;
      u32* result;
    } visit{this, tryTriangle, {}, &record->f32_Length, firstHit, &result};
    MTH_RayLanesInit(&visit.lanes, &ray.st_Origin, &ray.st_Direction);
    auto walk = [&](bool nearFirst) {
      K3D_OctreeRayWalk(
          *mpt_Octree, *this, ray.st_Origin, ray.st_Direction, &record->f32_Length,
          [](void* context, const K3D_OctreeRayWalk::Run& run) -> u32 {
            Visit& v = *static_cast<Visit*>(context);
            // The corners the layout keeps, or those read from the mesh.
            const MTH_tt_Vector3* triangles[K3D_OctreeRayWalk::kRun];
            // Three slots for each triangle of the run, because the pointers in `triangles` must
            // stay valid together until the whole run is tested.
            MTH_tt_Vector3 read[3 * K3D_OctreeRayWalk::kRun];
            for (u32 i = 0; i < run.u32_Count; ++i) {
              triangles[i] = run.apst_Corners[i];
              if (triangles[i] != nullptr) continue;
              v.mesh->GetTriangle(run.au32_Element[i], run.au32_Triangle[i], &read[3 * i]);
              triangles[i] = &read[3 * i];
            }
            // Bit i of the mask stands for triangle i of the run, and each turn clears the lowest
            // set bit: 1010 in binary gives i = 1, then i = 3. The mask was made with the length
            // before the run, so a later bit can still fail in tryTriangle once an earlier one has
            // shortened the segment.
            for (u32 hits = MTH_u32_RayTrianglesWithin(&v.lanes, triangles, run.u32_Count, *v.length); hits != 0;
                 hits &= hits - 1) {
              const u32 i = static_cast<u32>(__builtin_ctz(hits));
              if (!v.try_(run.au32_Element[i], run.au32_Triangle[i], triangles[i])) continue;
              *v.result = 1;
              if (v.firstHit != 0) return K3D_OctreeRayWalk::kStop;
            }
            return 0;
          },
          &visit)
          .b_Walk(nearFirst);
    };
    // The answer is the nearest hit, the first one tried among equals, in
    // the depth-first order. Walking near cells first shrinks the segment
    // sooner and finds the same nearest hit when it is alone at its
    // distance; on a tie, or when the first hit or a filter (which may see
    // other triangles) is asked for, the depth-first walk gives the answer.
    if (firstHit != 0 || check != nullptr || check2 != nullptr) {
      walk(false);
      return result;
    }
    // This is the state after the cached triangle was tried, so a repeated walk starts from the
    // same point as the first and a cached hit is kept.
    const u32 before = result;
    const f32 length = record->f32_Length;
    const MTH_tt_Vector3 normal = record->st_HitNormal, position = record->st_HitPosition;
    const i32 shape = record->i32_Shape, hitElement = *element, hitTriangle = *triangle;
    walk(true);
    if (!tie) return result;
    // Two triangles that share an edge hit at 4.0 would otherwise leave the answer to the order of
    // the near-first walk. Everything tryTriangle wrote is put back, the length above all: with
    // the shortened one the second walk would refuse both as not nearer.
    result = before;
    tie = false;
    record->f32_Length = length;
    record->st_HitNormal = normal;
    record->st_HitPosition = position;
    record->i32_Shape = shape;
    *element = hitElement;
    *triangle = hitTriangle;
    walk(false);
    return result;
  }
  // Without a tree the triangles are tried in element and triangle order, and among equal
  // distances the first one stays. A cached triangle that was already hit is tried again and
  // refused, being no nearer than itself.
  for (u32 e = 0; e < u32_GetElementCount(); ++e) {
    for (u32 t = 0; t < mo_Elements[e].u32_GetTriangleCount(); ++t) {
      if (!tryTriangle(e, t, nullptr)) continue;
      result = 1;
      if (firstHit != 0) return 1;
    }
  }
  return result;
}

// ---- Game materials

u32 K3D_geometric::b_SetGMatID(u32 element, u32 triangle, u16 first, u16 second) {
  if (element >= mo_Elements.size() || triangle >= mo_Elements[element].mo_Triangles.size()) return 0;
  // The tables are made on demand: the first id set on an element of 12 triangles creates 12
  // entries, 11 of them (0, 0). Both resizes also bring tables made earlier to the present element
  // and triangle counts.
  mo_GameMaterials.resize(mo_Elements.size());
  std::vector<K3D_geometric_tt_GMatEntry_>& entries = mo_GameMaterials[element].mo_Entries;
  entries.resize(mo_Elements[element].mo_Triangles.size(), K3D_geometric_tt_GMatEntry_{0, 0});
  entries[triangle] = K3D_geometric_tt_GMatEntry_{first, second};
  return 1;
}

// Mode 0 reads the first id and mode 1 the second. Another mode, or a triangle without an entry,
// gives 0, so a caller cannot tell an id of 0 from one that was not set.
u16 K3D_geometric::GMatID(u32 mode, u32 element, u32 triangle) const {
  if (mode > 1 || element >= mo_GameMaterials.size()) return 0;
  const std::vector<K3D_geometric_tt_GMatEntry_>& entries = mo_GameMaterials[element].mo_Entries;
  if (triangle >= entries.size()) return 0;
  return mode == 0 ? entries[triangle].u16_First : entries[triangle].u16_Second;
}
