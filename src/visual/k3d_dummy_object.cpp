// The display's DO_ operations on generated-geometry records.

#include "visual/k3d_dummy_object.h"

#include <new>

#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"

void K3D_tt_DumObjMeshDelete::operator()(K3D_geometric* mesh) const { delete mesh; }

namespace {

template <class V>
void GrowRoom(V& array, u32 room) {
  if (array.capacity() < room) array.reserve(room);
}

void GrowRoom(TOOvector<MTH_tt_Vector3>& array, u32 room) {
  if (array.u32_GetMaxSize() < room && array.SetMaxSize(room) == 0) throw std::bad_alloc();
}

}  // namespace

u32 K3D::DO_NeedGeom(K3D_tt_DumObj_* record, u32 elements, u32 vertices, u32 uvs) {
  if (record == nullptr) return 0;
  try {
    if (record->mpo_Geometric == nullptr) record->mpo_Geometric.reset(new K3D_geometric);
    K3D_geometric& mesh = *record->mpo_Geometric;
    if (record->u32_ElementCapacity < elements) {
      mesh.mo_Elements.resize(elements);
      record->mo_TriangleCapacity.resize(elements, 0);
      record->u32_ElementCapacity = elements;
    }
    if (mesh.mo_RLI.empty()) {
      K3D_geometric_tt_RLI_ set;
      set.i32_Id = 1;
      set.mo_Colours.reserve(vertices > record->u32_VertexCapacity ? vertices : record->u32_VertexCapacity);
      mesh.mo_RLI.push_back(std::move(set));
    }
    if (record->u32_VertexCapacity < vertices) {
      GrowRoom(mesh.mo_Points, vertices);
      GrowRoom(mesh.mo_Normals, vertices);
      GrowRoom(mesh.mo_LightPoints, vertices);
      GrowRoom(mesh.mo_RLI[0].mo_Colours, vertices);
      record->u32_VertexCapacity = vertices;
    }
    if (record->u32_UVCapacity < uvs) {
      GrowRoom(mesh.mo_UVs, uvs);
      record->u32_UVCapacity = uvs;
    }
  } catch (const std::bad_alloc&) {
    // What was grown stays; the capacities name only what is there.
    return 0;
  }
  return 1;
}

void K3D::DO_NeedElem(K3D_tt_DumObj_* record, u32 element, u32 triangles) {
  if (record == nullptr || record->mpo_Geometric == nullptr || element >= record->u32_ElementCapacity ||
      record->mo_TriangleCapacity[element] >= triangles)
    return;
  std::vector<K3D_geometric_tt_ElementIT_>& elements = record->mpo_Geometric->mo_Elements;
  // A caller that cut the element array gave that element's room away.
  if (element >= elements.size()) return;
  try {
    GrowRoom(elements[element].mo_Triangles, triangles);
  } catch (const std::bad_alloc&) {
    return;
  }
  record->mo_TriangleCapacity[element] = triangles;
}

void K3D::DO_Destroy(K3D_tt_DumObj_* record, u32 deleteMesh) {
  (void)deleteMesh;
  if (record == nullptr || record->mpo_Geometric == nullptr) return;
  K3D_geometric::DestroyContent(record->mpo_Geometric.get());
  // The record owns its mesh: it goes with the content whatever the caller
  // asks, or nothing would be left to free it.
  *record = K3D_tt_DumObj_{};
}
