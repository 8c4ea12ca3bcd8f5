// Per-instance vertex replacement: a caller gives one drawn instance its
// own point array (and count) through that instance's record.
#pragma once

#include "visual/gom_registry.h"

// The per-instance record lists of the small kinds (records with an
// instance key and a next link): lookup, unlinking and freeing one, freeing
// all.
template <class R>
R* GOM_pst_FindRecord(R* head, const K3D_VisualInstance* instance) {
  for (R* r = head; r != nullptr; r = r->pst_Next)
    if (r->po_Instance == instance) return r;
  return nullptr;
}
template <class R>
void GOM_FreeRecord(R*& head, const K3D_VisualInstance* instance) {
  for (R** link = &head; *link != nullptr; link = &(*link)->pst_Next)
    if ((*link)->po_Instance == instance) {
      R* gone = *link;
      *link = gone->pst_Next;
      delete gone;
      return;
    }
}
template <class R>
void GOM_FreeRecords(R*& head) {
  while (head != nullptr) {
    R* next = head->pst_Next;
    delete head;
    head = next;
  }
}

struct GOM_tt_VerticesRecord {
  K3D_VisualInstance* po_Instance = nullptr;
  MTH_tt_Vector3* pst_Points = nullptr;  // not owned
  u32* pu32_Count = nullptr;             // not owned; null: the draw's count
  u32 u32_Skip = 0;                      // nonzero: the draw keeps its points
  GOM_tt_VerticesRecord* pst_Next = nullptr;
};

class GOM_vertices : public GOM {
 public:
  static constexpr u32 kType = 8;

  GOM* po_CreateFromBuffer(GOM_Reader& reader) const override;
  GOM* po_GetNewInstance(K3D_geometric* owner) const override;
  // One record per source record (same instance, skip 0, the owner's points
  // and count), the list built in reverse order.
  GOM* po_Duplicate() const override;
  u32 u32_GetType() const override { return kType; }
  void Reinit(K3D_VisualInstance*) override {}
  void Destroy() override;
  // Makes the current instance's points current (unless skipped) and lowers
  // the current point count to its count when that is smaller.
  void Apply() override;
  u32 GetVertexComponents() const override { return 0x100000; }
  // Use 1 adds a record at the head pointing at the owner's points (none
  // twice; the count pointer left null); use 0 frees the instance's record.
  void UseIt(K3D_VisualInstance* instance, u32 use) override;

  GOM_tt_VerticesRecord* pst_GetRecord(const K3D_VisualInstance* instance) const;

  GOM_tt_VerticesRecord* mpst_Records = nullptr;

 private:
  GOM_tt_VerticesRecord* pst_NewRecord(K3D_VisualInstance* instance);
};
