// The graphic bounding-volume modifier (engine type 53, ".gbv"): gives its
// object an invisible drawable, a graphic instance with no visual and only a
// bounding volume, linked into the scene like any other instance. The
// visibility pass stamps the instance's last display time whenever the
// volume is in view (render mask K3D_kRM_EveryView), so scripts can ask
// whether a region is visible, for how long it has been out of view, how
// large it is on screen and how far it is from a view's camera. The volume
// is also the object's bounding volume, and scripts move and resize it.
//
// Stored record after the common modifier header (no version gates):
//   f32 time threshold; u32 volume kind: 0 a sphere, 1 an oriented box,
//   each followed by the volume's own stored record (math/bv); any other
//   kind keeps the default box and reads nothing more.
//
// A modifier owned by a world joins no sector and takes the identity
// matrix.
#pragma once

#include "math/math_records.h"
#include "visual/k3d_graphic_instance.h"
#include "world/mdf_modifier.h"

class BV_BoundingVolume;
struct LOA_tt_Ref;

class GBV : public MDF {
 public:
  static constexpr u16 kEngineType = 53;
  static constexpr f32 kDefaultThreshold = 0.1f;
  static constexpr u32 kKindSphere = 0;
  static constexpr u32 kKindOOBox = 1;

  // The default volume: an oriented box from (-1, -1, -1) to (1, 1, 1).
  GBV();
  // The instance leaves the scene and releases its volume.
  ~GBV() override;

  // The given modifier (of this type), or a new one, takes the owner and a
  // fresh default box.
  static GBV* spo_GetNewGBVInstance(OBJ* owner, MDF* existing);

  void Destroy(u32 free, u32 keep) override;
  void Reinit() override { MDF::Reinit(); }
  u32 u32_GetAbleFlags() override { return MDF_kAbleRender; }
  void RegisterScript() override;
  // Shown while the render bit is on and the modifier belongs to a world
  // or its object is rendered in the scene; the matrix refreshed, then the
  // instance linked to the object's sectors when shown (a world's modifier
  // joins none), else unlinked.
  void UpdateRenderState(u8 mode) override;
  BV_BoundingVolume* po_UpdateBVChange(BV_BoundingVolume*) override { return po_GetVolume(); }
  void UpdateDisplayMatrix() override;
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override { return spo_GetNewGBVInstance(owner, reuse); }
  // A new modifier (default threshold) with the base fields and a copy of
  // the volume.
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  u32 b_GetOOBox(MTH_tt_Box* box) override;
  // 0 with a non-zero `renderedOnly`; else the volume's box under the
  // object's matrix.
  u32 b_GetAABox(MTH_tt_Box* box, u32 renderedOnly) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;

  // Reads the record; null when the entry or its header cannot be read or
  // the record is refused (reported with the key and the field).
  static void* p_Callback_LoadGBV(LOA_tt_Ref* ref);
  char* pc_LoadRecord(char* cursor, u32 key);

  BV_BoundingVolume* po_GetVolume() const { return mo_Instance.GetBV(); }
  // The owner's global matrix, or the identity for a world's modifier.
  MTH_tt_TrMatrix t_OwnerMatrix();
  // Gives the instance a new default box.
  void SetDefaultVolume();
  // The volume's box, zero without a volume; rebuilding from a box does
  // nothing without a volume.
  MTH_tt_Box t_GetBox() const;
  void SetBox(const MTH_tt_Box& box);

  f32 mf_TimeThreshold = kDefaultThreshold;
  K3D_GraphicInstance mo_Instance;
};

// ---- Script natives (ids 1 to 52 of type 53).
void GBV_TimeThresholdSet_C(GBV* gbv, f32 seconds);
f32 GBV_TimeThresholdGet_C(GBV* gbv);
f32 GBV_TimeInvisibleGet_C(GBV* gbv);
i32 GBV_IsVisible_C(GBV* gbv);
i32 GBV_RatioInViewportGet_C(GBV* gbv, i32 view);
f32 GBV_DistanceInViewportGet_C(GBV* gbv, i32 view);
void GBV_MaxGet_C(GBV* gbv, MTH_tt_Vector3* out);
void GBV_MinGet_C(GBV* gbv, MTH_tt_Vector3* out);
void GBV_CenterGet_C(GBV* gbv, MTH_tt_Vector3* out);
i32 GBV_TypeGet_C(GBV* gbv);
i32 GBV_IsPointInside_C(GBV* gbv, MTH_tt_Vector3* point);
void GBV_MinSet_C(GBV* gbv, MTH_tt_Vector3* min);
void GBV_MaxSet_C(GBV* gbv, MTH_tt_Vector3* max);
void GBV_CenterSet_C(GBV* gbv, MTH_tt_Vector3* centre);
