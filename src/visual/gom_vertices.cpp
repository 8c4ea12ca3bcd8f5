/*
 * Makes a draw use the points named by the instance's record in place of the current ones. UseIt
 * adds or frees records in a linked list, and Apply looks up the drawn instance and swaps the
 * display's point pointer. No vertex is copied, so the memory a record names must stay valid while
 * it is drawn.
 */
#include "visual/gom_vertices.h"

#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"

GOM* GOM_vertices::po_CreateFromBuffer(GOM_Reader&) const { return new GOM_vertices; }

GOM* GOM_vertices::po_GetNewInstance(K3D_geometric* owner) const {
  auto* made = new GOM_vertices;
  made->mpo_Owner = owner;
  return made;
}

// Links the record at the head without looking for an existing one; UseIt checks that first. With
// no owner points pst_Points is not set here.
GOM_tt_VerticesRecord* GOM_vertices::pst_NewRecord(K3D_VisualInstance* instance) {
  auto* record = new GOM_tt_VerticesRecord;
  record->po_Instance = instance;
  // The owner's own points; no count pointer (the owner's count is the
  // draw's count already) until a caller points it at its own.
  if (mpo_Owner != nullptr && mpo_Owner->mo_Points.u32_GetCount() != 0) record->pst_Points = &mpo_Owner->mo_Points[0];
  record->pst_Next = mpst_Records;
  mpst_Records = record;
  return record;
}

GOM* GOM_vertices::po_Duplicate() const {
  auto* copy = new GOM_vertices;
  copy->mu32_Flags = mu32_Flags;
  copy->mpo_Owner = mpo_Owner;
  // The copy's records start on the owner's points again; point and count pointers set by a caller
  // are not taken over.
  for (const GOM_tt_VerticesRecord* r = mpst_Records; r != nullptr; r = r->pst_Next) copy->pst_NewRecord(r->po_Instance);
  return copy;
}

void GOM_vertices::Destroy() {
  GOM_FreeRecords(mpst_Records);
  delete this;
}

GOM_tt_VerticesRecord* GOM_vertices::pst_GetRecord(const K3D_VisualInstance* instance) const {
  return GOM_pst_FindRecord(mpst_Records, instance);
}

void GOM_vertices::UseIt(K3D_VisualInstance* instance, u32 use) {
  if (use == 0) {
    GOM_FreeRecord(mpst_Records, instance);
  } else if (pst_GetRecord(instance) == nullptr) {
    pst_NewRecord(instance);
  }
}

void GOM_vertices::Apply() {
  K3D_S* d = K3D_gpo_Display;
  if (d == nullptr || d->mpo_CurrentVisualInstance == nullptr) return;
  const GOM_tt_VerticesRecord* r = pst_GetRecord(d->mpo_CurrentVisualInstance);
  if (r == nullptr || r->pst_Points == nullptr || r->u32_Skip != 0) return;
  d->mpt_CurrentPoints = r->pst_Points;
  // The count can only shrink the draw: with 100 current points, a record count of 60 gives 60 and
  // one of 120 leaves 100. It is read through the pointer at each draw, so a caller can change it
  // between draws.
  if (r->pu32_Count != nullptr && *r->pu32_Count < d->mu32_CurrentPointCount) d->mu32_CurrentPointCount = *r->pu32_Count;
}
