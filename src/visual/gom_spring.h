// The spring: a per-instance soft-body simulation of a mesh's points (hair,
// cloth, jiggle). Weighted points (0 pins one) move under gravity, wind,
// the object's own motion, attraction to the animated shape and force
// zones, tied by springs, integrated by velocity (springs as forces) or by
// position (springs as constraints), once per displayed frame.
#pragma once

#include <vector>

#include "visual/gom_registry.h"

struct K3D_tt_GZone;

struct GOM_tt_Spring {
  u32 u32_A;
  u32 u32_B;
  f32 f32_Rest;
};

// The parameters an instance record copies at reset.
struct GOM_tt_SpringParams {
  MTH_tt_Vector3 st_Gravity = {0.0f, 0.0f, -1.0f};
  MTH_tt_Vector3 st_Wind = {0.0f, 0.0f, 0.0f};
  f32 f32_Damping = 0.04f;
  f32 f32_SpringDamping = 4.0f;
  f32 f32_SpringStiffness = 0.6f;
  f32 f32_WindAmplitude = 1.0f;
  f32 f32_Inertia = 1.0f;
  f32 f32_ShapeStiffness = 50.0f;
};

struct GOM_tt_SpringPoint {
  MTH_tt_Vector3 st_Previous, st_Normal, st_Position, st_Velocity, st_Target, st_Force;
};

struct GOM_tt_SpringInstance {
  K3D_VisualInstance* po_Instance = nullptr;
  std::vector<GOM_tt_SpringPoint> ast_Points;
  GOM_tt_SpringParams st_Params;
  MTH_tt_TrMatrix st_PreviousMatrix = {};
};

class GOM_spring : public GOM {
 public:
  static constexpr u32 kType = 5;
  static constexpr u32 kFlagGravity = 0x10000;
  static constexpr u32 kFlagWind = 0x20000;
  static constexpr u32 kFlagInertia = 0x40000;
  static constexpr u32 kFlagZones = 0x80000;
  static constexpr u32 kFlagVerlet = 0x100000;
  static constexpr u32 kFlagShape = 0x200000;

  GOM* po_CreateFromBuffer(GOM_Reader& reader) const override { return GOM_po_ReadNew<GOM_spring>(reader); }
  // Defaults, one weight of 1 per owner point.
  GOM* po_GetNewInstance(K3D_geometric* owner) const override;
  GOM* po_Duplicate() const override;
  u32 u32_GetType() const override { return kType; }
  // Resets the instance's record (when it has one).
  void Reinit(K3D_VisualInstance* instance) override;
  void Destroy() override { delete this; }
  void Apply() override;
  u32 GetVertexComponents() const override { return 0x300000; }
  // Use 1 adds (or resets) the instance's record, use 0 removes it.
  void UseIt(K3D_VisualInstance* instance, u32 use) override;
  // Parameter 1 sets the instance's gravity, 2 its wind direction.
  void IFVSetv(K3D_VisualInstance* instance, u32 parameter, MTH_tt_Vector3* value) override;

  GOM_tt_SpringInstance* pst_GetInstance(const K3D_VisualInstance* instance);
  // Every point back on the owner's point, at rest; the modifier's
  // parameters copied; the previous matrix the identity.
  void Reset(GOM_tt_SpringInstance& record) const;

  // Reads the stored record (after the type id): refused when the weight
  // count is not the mesh's point count or a spring names a point past it.
  u32 b_Read(GOM_Reader& r);

  // ---- Fields after the base.
  std::vector<GOM_tt_Spring> mast_Springs;
  std::vector<GOM_tt_SpringInstance> mast_Instances;
  std::vector<f32> maf32_Weights;
  GOM_tt_SpringParams mst_Params;
  u32 mu32_Iterations = 1;
  u32 mu32_ZoneGroup = 0;
  u32 mu32_ZoneInclude = 0xFFFFFFFF;
  u32 mu32_ZoneExclude = 0;
  u32 mu32_LastFrame = 0;

 private:
  void Forces(GOM_tt_SpringInstance& rec, const MTH_tt_Vector3* incoming, u32 n, const MTH_tt_TrMatrix& world,
              const K3D_tt_GZone* zones, u32 zoneCount, bool verlet) const;
  void Collide(GOM_tt_SpringInstance& rec, MTH_tt_Vector3* current, u32 n, const K3D_tt_GZone* zones,
               u32 zoneCount) const;
  void Constrain(GOM_tt_SpringInstance& rec, u32 n) const;
};
