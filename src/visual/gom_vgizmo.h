// Vertex gizmos: records, per instance, the points and normals as they
// stand at the modifier's place in the chain, with the world matrix, for
// particles, ray casts and vegetation to read after the draw.
#pragma once

#include <vector>

#include "visual/gom_registry.h"

struct GOM_tt_VGizmoRecord {
  K3D_VisualInstance* po_Instance = nullptr;
  std::vector<MTH_tt_Vector3> ast_Points;
  std::vector<MTH_tt_Vector3> ast_VertexNormals;  // empty: none (computed on request)
  std::vector<MTH_tt_Vector3> ast_Normals;
  MTH_tt_TrMatrix st_Matrix = {};
  GOM_tt_VGizmoRecord* pst_Next = nullptr;
};

class GOM_vgizmo : public GOM {
 public:
  static constexpr u32 kType = 9;

  GOM* po_CreateFromBuffer(GOM_Reader& reader) const override;
  GOM* po_GetNewInstance(K3D_geometric* owner) const override;
  // Flag word and owner only.
  GOM* po_Duplicate() const override;
  u32 u32_GetType() const override { return kType; }
  void Reinit(K3D_VisualInstance*) override {}
  void Destroy() override;
  // Records the current instance's points, normals, vertex normals and
  // world matrix.
  void Apply() override;
  // Use 1 creates the instance's record (at the head) when it has none; use
  // 0 frees it.
  void UseIt(K3D_VisualInstance* instance, u32 use) override;

  // What the last draw of the instance recorded: the matrix copied (unless
  // `matrix` is the record's own), the points and normals (null for an
  // instance without a record); the vertex normals, when asked for,
  // computed from the recorded points on the first request.
  void GetInstancePoints(const K3D_VisualInstance* instance, MTH_tt_TrMatrix* matrix, MTH_tt_Vector3** points,
                         MTH_tt_Vector3** normals, MTH_tt_Vector3** vertexNormals = nullptr);
  GOM_tt_VGizmoRecord* pst_GetRecord(const K3D_VisualInstance* instance) const;

  GOM_tt_VGizmoRecord* mpst_Records = nullptr;
};
