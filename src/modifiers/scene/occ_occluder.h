// The occluder modifier (engine type 35, ".occ"): gives its object a flat
// convex polygon that hides what lies behind it. The corner points are kept
// in the object's space; at every render-state update they become a convex
// outline in world space that is handed to the current scene as a fast
// occluder in the sectors the object stands in. The modifier also answers
// the object's bounding volume: an oriented box around the outline.
//
// Stored record after the common modifier header (data version v):
//   v 0 or 1: one box record, read and ignored (the default shape is made
//             at the first reinitialisation);
//   v >= 2:   u8 corner count N (0, or 3 to 10), then N x 3 f32 corners.
#pragma once

#include <memory>
#include <vector>

#include "math/math_records.h"
#include "world/mdf_modifier.h"

class BV_BoundingVolume;
class BV_OOBox;
class K3D_FastOccluder;
class K3D_Scene;
struct LOA_tt_Ref;

class OCC : public MDF {
 public:
  static constexpr u16 kEngineType = 35;
  // First data version that stores the corners.
  static constexpr u16 kCornerVersion = 2;
  static constexpr u8 kMinCorners = 3;
  static constexpr u8 kMaxCorners = 10;
  static constexpr u8 kDefaultCorners = 4;
  // Half side and height of the default square when the object has no
  // bounding volume.
  static constexpr f32 kDefaultHalfSide = 2.0f;

  OCC();
  ~OCC() override;

  // Removes the scene occluder, releases the volume and the points, then
  // the base's; nothing while kept or while the loader still holds the
  // record.
  void Destroy(u32 free, u32 keep) override;
  // Without corners: the default shape (the top face of the object's box,
  // or a square of side 4 at height 2), then the base's.
  void Reinit() override;
  u32 u32_GetAbleFlags() override { return MDF_kAbleRender; }
  void RegisterScript() override;
  // Rebuilds the shape and replaces the scene occluder: one is made while
  // the object is rendered in the scene, the render bit is on and the
  // outline has more than 3 points.
  void UpdateRenderState(u8 mode) override;
  BV_BoundingVolume* po_UpdateBVChange(BV_BoundingVolume* volume) override;
  void UpdateDisplayMatrix() override;
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override;
  // The corners are copied; outline, volume and occluder are rebuilt by the
  // copy's own updates.
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;

  // Reads the record; null when the entry or its header cannot be read or
  // the record is refused (reported with the key and the fault).
  static void* p_Callback_LoadOCC(LOA_tt_Ref* ref);
  // The record after the common header at the cursor; the cursor after it,
  // null when it is refused.
  char* pc_LoadRecord(char* cursor, u32 key);

  // The corner count clamped to kMinCorners ... kMaxCorners; kept corners
  // stay, new ones are zero.
  void SetCornerCount(i32 count);
  // Builds the outline (object and world space) and the bounding volume
  // from the corners.
  void BuildShape();

  u8 u8_GetCornerCount() const { return static_cast<u8>(mo_Corners.size()); }
  const std::vector<MTH_tt_Vector3>& o_GetOutline() const { return mo_Outline; }
  const K3D_FastOccluder* po_GetOccluder() const { return mpo_Occluder; }
  BV_BoundingVolume* po_GetBV() const;

  std::vector<MTH_tt_Vector3> mo_Corners;  // object space

 private:
  struct VolumeRelease {
    void operator()(BV_OOBox* volume) const;
  };
  void RemoveFromScene();

  std::vector<MTH_tt_Vector3> mo_Outline;  // world space
  std::unique_ptr<BV_OOBox, VolumeRelease> mpo_Volume;
  // Owned by the scene, which clears it when it drops the occluder (also
  // as it goes): while set, mpo_Scene is alive.
  K3D_FastOccluder* mpo_Occluder = nullptr;
  K3D_Scene* mpo_Scene = nullptr;
};

// The script natives, acting on the current occluder.
void OCC_SetNbrVertex_C(OCC* occluder, i32 count);
void OCC_SetVertex_C(OCC* occluder, i32 index, MTH_tt_Vector3* corner);
void OCC_UpdateShape_C(OCC* occluder);
