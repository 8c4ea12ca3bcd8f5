// The global-zone modifier (engine type 36, ".gzn"): publishes one force
// zone of its object into the display's force-zone table every frame it
// applies. The zone is a sphere, a capsule, a four-point zone or a box
// placed by the object's matrix, with a force whose strength may wander
// toward random targets (force flag 0x1, which also makes readers take the
// zone as a force zone rather than a contact zone). The table is emptied by
// the display at the start of every frame that advances time.
//
// Stored record after the common modifier header (data version V; little
// endian):
//   u32 zone type, f32 radius, f32 length, u32 mask           always
//   4 x (3 x f32) points                                      V >= 2
//   u32 group                                                 V >= 3
//   3 x f32 offset                                            V >= 5
//   u32 force flags, u32 force kind, f32 rate,
//   f32 strength low, high, f32 period short, long            V >= 4
//   f32, f32, u32 (not kept)                                  V == 6
// A record cut short is refused, naming the key and the field.
#pragma once

#include "math/math_records.h"
#include "visual/k3d_display.h"
#include "world/mdf_modifier.h"

struct LOA_tt_Ref;

class GZ : public MDF {
 public:
  static constexpr u16 kEngineType = 36;
  static constexpr u32 kLastGroup = K3D_kGZoneGroups - 1;

  GZ();

  // Nothing while kept or while the loader still holds the record.
  void Destroy(u32 free, u32 keep) override;
  // Timer 0; a new target drawn from the strength range becomes the
  // current strength.
  void Reinit() override;
  u32 u32_GetAbleFlags() override { return MDF_kAbleApply; }
  void RegisterScript() override;
  // Publishes the zone into its group (group above 31: 31); nothing when
  // the group already holds 32 zones or without a display.
  void Apply() override;
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override;
  // Every field but the timer.
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;

  // Reads the record; null when the entry or its header cannot be read or
  // the record is cut short (reported with the key and the field).
  static void* p_Callback_LoadGZ(LOA_tt_Ref* ref);
  // The record after the common header at the cursor; the cursor after it,
  // null when refused.
  char* pc_LoadRecord(char* cursor, u32 key);

  u32 mu32_ZoneType = 0;
  f32 mf32_Radius = 1.0f;
  f32 mf32_Length = 2.0f;
  u32 mu32_Mask = 0xFFFFFFFF;
  u32 mu32_Group = 0;
  MTH_tt_Vector3 mast_Points[4] = {};
  K3D_tt_GZoneForce_ mst_Force;
  f32 maf32_StrengthRange[2] = {-0.1f, 0.1f};
  f32 maf32_PeriodRange[2] = {0.5f, 1.0f};
  f32 mf32_Timer = 0.0f;
  f32 mf32_Rate = 1.0f;
  f32 mf32_Target = 0.0f;
  MTH_tt_Vector3 mv_Offset = {};
};

// The script functions. The two adding ones place a contact zone for this
// frame at the group's count (a group above 31 is 31; a full group gets
// nothing); a mask of 0 stands for every reader.
void GZ_AddGSphere_C(i32 group, MTH_tt_Vector3* position, f32 radius, i32 mask);
void GZ_AddGCapsule_C(i32 group, MTH_tt_Vector3* position, MTH_tt_Vector3* direction, f32 length, f32 radius,
                      i32 mask);
void GZ_OffsetPosSet_C(GZ* zone, MTH_tt_Vector3* offset);
