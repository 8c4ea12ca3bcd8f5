/*
 * Snapshots the display's current points, normals and matrix for chosen instances and hands them
 * back after the draw. UseIt opens a record per instance in a linked list, and Apply stores
 * nothing for an instance without one. Each Apply overwrites the last snapshot and refills or
 * empties the vertex normals. GetInstancePoints returns pointers into the record and fills missing
 * vertex normals through the owner, so they are computed at most once per snapshot.
 */
#include "visual/gom_vgizmo.h"

#include <algorithm>

#include "visual/gom_vertices.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"

GOM* GOM_vgizmo::po_CreateFromBuffer(GOM_Reader&) const { return new GOM_vgizmo; }

GOM* GOM_vgizmo::po_GetNewInstance(K3D_geometric* owner) const {
  auto* made = new GOM_vgizmo;
  made->mpo_Owner = owner;
  return made;
}

// The records stay with the source: the copy starts with an empty list and needs its own UseIt
// calls.
GOM* GOM_vgizmo::po_Duplicate() const {
  auto* copy = new GOM_vgizmo;
  copy->mu32_Flags = mu32_Flags;
  copy->mpo_Owner = mpo_Owner;
  return copy;
}

void GOM_vgizmo::Destroy() {
  GOM_FreeRecords(mpst_Records);
  delete this;
}

GOM_tt_VGizmoRecord* GOM_vgizmo::pst_GetRecord(const K3D_VisualInstance* instance) const {
  return GOM_pst_FindRecord(mpst_Records, instance);
}

void GOM_vgizmo::UseIt(K3D_VisualInstance* instance, u32 use) {
  if (use == 0) {
    GOM_FreeRecord(mpst_Records, instance);
    return;
  }
  // A repeated request keeps the existing record and its snapshot.
  if (pst_GetRecord(instance) != nullptr) return;
  auto* record = new GOM_tt_VGizmoRecord;
  record->po_Instance = instance;
  record->pst_Next = mpst_Records;
  mpst_Records = record;
}

void GOM_vgizmo::Apply() {
  K3D_S* d = K3D_gpo_Display;
  if (d == nullptr || d->mpo_CurrentVisualInstance == nullptr) return;
  GOM_tt_VGizmoRecord* r = pst_GetRecord(d->mpo_CurrentVisualInstance);
  if (r == nullptr) return;
  // A null array counts as zero elements, so the assigns below get an empty range.
  const u32 points = d->mpt_CurrentPoints != nullptr ? d->mu32_CurrentPointCount : 0;
  const u32 normals = d->mpt_CurrentNormals != nullptr ? d->mu32_CurrentNormalCount : 0;
  // The owner's vertex normals when it has them (as many as it has, at most
  // the current point count); else none, computed on request.
  r->ast_VertexNormals.clear();
  if (mpo_Owner != nullptr && !mpo_Owner->mo_VertexNormals.empty()) {
    const u32 n = std::min<u32>(points, static_cast<u32>(mpo_Owner->mo_VertexNormals.size()));
    r->ast_VertexNormals.assign(mpo_Owner->mo_VertexNormals.begin(), mpo_Owner->mo_VertexNormals.begin() + n);
  }
  r->ast_Points.assign(d->mpt_CurrentPoints, d->mpt_CurrentPoints + points);
  r->ast_Normals.assign(d->mpt_CurrentNormals, d->mpt_CurrentNormals + normals);
  if (d->mpt_CurrentMatrix != nullptr && d->mpt_CurrentMatrix != &r->st_Matrix) r->st_Matrix = *d->mpt_CurrentMatrix;
}

// The pointers lead into the record's vectors: the next Apply for the instance, UseIt with 0 or
// Destroy can invalidate them.
void GOM_vgizmo::GetInstancePoints(const K3D_VisualInstance* instance, MTH_tt_TrMatrix* matrix, MTH_tt_Vector3** points,
                                   MTH_tt_Vector3** normals, MTH_tt_Vector3** vertexNormals) {
  *points = nullptr;
  *normals = nullptr;
  GOM_tt_VGizmoRecord* r = pst_GetRecord(instance);
  if (r == nullptr) return;
  if (matrix != nullptr && matrix != &r->st_Matrix) *matrix = r->st_Matrix;
  *points = r->ast_Points.empty() ? nullptr : r->ast_Points.data();
  *normals = r->ast_Normals.empty() ? nullptr : r->ast_Normals.data();
  if (vertexNormals == nullptr) return;
  if (r->ast_VertexNormals.empty() && !r->ast_Points.empty() && mpo_Owner != nullptr) {
    // The mesh's routine reads and writes one entry per mesh point: the
    // recorded points fill a mesh-sized copy (the mesh's own points past
    // them), and the entries past the recorded count are dropped after.
    const u32 meshPoints = mpo_Owner->mo_Points.u32_GetCount();
    const u32 n = static_cast<u32>(r->ast_Points.size());
    // With 80 recorded points and a mesh of 100, the last 20 come from the mesh and the result is
    // cut back to 80.
    std::vector<MTH_tt_Vector3> in(std::max(meshPoints, n));
    for (u32 i = 0; i < in.size(); ++i) in[i] = i < n ? r->ast_Points[i] : mpo_Owner->mo_Points[i];
    r->ast_VertexNormals.resize(in.size());
    mpo_Owner->ComputeVertexNormals(r->ast_VertexNormals.data(), in.data());
    r->ast_VertexNormals.resize(n);
  }
  *vertexNormals = r->ast_VertexNormals.empty() ? nullptr : r->ast_VertexNormals.data();
}
