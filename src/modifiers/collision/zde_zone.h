// The detection zone (engine type 19, ".zde"): gives its owner object a
// volume (a sphere, a box that turns with the owner or a box aligned with the
// world axes) registered in a broad-phase space, so that each zone knows the
// other zones of its space whose boxes overlap it. Scripts ask the precise
// questions (script/zde_script.h); sound banks and render parameters use the
// geometry to place sounds and weigh settings by distance.
//
// zde_zone.cpp: class, lifecycle, broad phase and geometry; zde_load.cpp:
// the ".zde" record; zde_overlaps.cpp: the overlap collections.
#pragma once

#include "math/math_records.h"
#include "platform/sys/address32.h"
#include "world/mdf_modifier.h"

class OBJ;
class SnP_Reference;
struct LOA_tt_Ref;

// Shapes.
inline constexpr u8 ZDE_kSphere = 0;
inline constexpr u8 ZDE_kOrientedBox = 1;
inline constexpr u8 ZDE_kAxisBox = 2;
// Flags.
inline constexpr u8 ZDE_kFlagNoScale = 0x1;
inline constexpr u8 ZDE_kFlagDisabled = 0x2;
// The distance answered when there is none: the float of bits 0x7F7FFFF8.
inline constexpr f32 ZDE_kFarDistance = 3.402822e38f;
// Broad-phase spaces a zone may name (0: never registered).
inline constexpr u32 ZDE_kSpaceCount = 3;

class ZDE : public MDF {
 public:
  static constexpr u16 kEngineType = 19;

  ZDE();
  ~ZDE() override;

  static ZDE* po_Create(OBJ* owner, ZDE* storage);

  // ---- Modifier slots.
  u32 CanBeReallyDestroyed() override { return 1; }
  void Destroy(u32 deleteSelf, u32 detachOnly) override;
  void Reinit() override;
  u32 u32_GetSnP() override { return mu8_Space; }
  void u32_SetSnP(u32 index) override;
  u32 u32_GetAbleFlags() override { return MDF_kAbleApply; }
  // 1 when the custom bits share a bit with want (a) and none with reject (b).
  u32 u32_TestSpecific1(u32 want, u32 reject, u32 unused) override;
  void AfterMatrixReAlloc() override;
  void RegisterScript() override;
  void Apply() override { UpdateSnPBox(); }
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override;
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  void ChangeControlApply(u32 on, u32 fromControl) override;
  u32 b_GetOOBox(MTH_tt_Box* box) override;
  u32 b_GetAABox(MTH_tt_Box* box, u32 flag) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;
  void AfterLoading() override { RegisterToSnPIfApplyable(); }
  void ComputingPass() override;
  void InitSnP() override;

  // The script library installs its registration here (ZDE_InstallScript);
  // without it nothing is registered.
  static void (*mpfn_RegisterScript)();
  // The node networks' hooks (the navigation library installs them): add
  // the owner as a node with the zone's box to every network of the current
  // world whose identifier is the key, or remove it. Null: nothing.
  static void (*mpfn_NetAddPathNode)(u32 networkKey, OBJ* owner, const MTH_tt_Box* box);
  static void (*mpfn_NetDeleteObj)(u32 networkKey, OBJ* owner);

  // ---- Loading (zde_load.cpp).
  // Reads a ".zde" record; null for a missing entry, a refused header or a
  // record cut short (reported with the key and the field).
  static void* p_Callback_LoadZDE(LOA_tt_Ref* ref);
  // The record after the common header; null when refused.
  char* pc_LoadRecord(char* cursor, const char* end, u32 key);

  // ---- Broad phase.
  u32 RegisterToSnPIfApplyable();
  void UpdateSnPBox();

  // ---- Geometry. M is the owner's validated global matrix; "scaled" means
  // M has a scale and the zone does not ignore it.
  u32 b_OwnerCanApply() const;
  const MTH_tt_TrMatrix* pst_OwnerMatrix() const;
  u32 b_Scaled(const MTH_tt_TrMatrix* m) const;
  f32 f32_Radius() const { return mst_Geometry.t_Min.x; }
  void GetWorldSphere(MTH_tt_Vector3* centre, f32* radius) const;
  // The box in the owner's frame (scaled by M's scale factors when scaled).
  void GetOwnerBox(MTH_tt_Vector3* min, MTH_tt_Vector3* max) const;
  u32 b_PosOverlap(const MTH_tt_Vector3* position);
  f32 f32_SqrDistToPos(const MTH_tt_Vector3* position, u32 checkApply);
  // Zone against another modifier taken as a zone; precise: fifteen axes.
  static u32 b_ZoneOverlap(ZDE* a, MDF* b, u32 precise);
  // A point in the zone from three blend factors (0 to 1).
  void GetPointInZone(MTH_tt_Vector3* out, f32 a, f32 b, f32 c);
  void GetPointInZone(MTH_tt_Vector3* out, const MTH_tt_Vector3* factors) {
    GetPointInZone(out, factors->x, factors->y, factors->z);
  }
  // Sphere: radius = size.x; boxes: min = -size / 2, max = +size / 2 (the
  // offsets from the centre every other operation reads).
  void SetSize(const MTH_tt_Vector3* size);
  f32 f32_GetSize() const;
  void SetLocalPos(const MTH_tt_Vector3* position);
  void GetLocalPos(MTH_tt_Vector3* out) const;
  void SetMinMax(const MTH_tt_Vector3* min, const MTH_tt_Vector3* max);
  void GetMin(MTH_tt_Vector3* out) const;
  void GetMax(MTH_tt_Vector3* out) const;
  void GetGlobalPos(MTH_tt_Vector3* out) const;

  // ---- Overlap collections (zde_overlaps.cpp). At most `room` entries are
  // written (the room of the caller's array); the count written is returned.
  // The zone-zone form writes owner objects into `objects`, or owner
  // modifiers into `modifiers` when that is given.
  u32 u32_PosGetAllOverlaps(sys::Ptr32<OBJ>* out, u32 room, u32 mode);
  u32 u32_ZoneGetAllOverlaps(sys::Ptr32<OBJ>* objects, sys::Ptr32<MDF>* modifiers, u32 room, u32 maximum,
                             u32 precise);

  // ---- Fields.
  SnP_Reference* mpo_SnPRef = nullptr;
  u8 mu8_Space = 1;
  u8 mu8_Shape = ZDE_kOrientedBox;
  u8 mu8_Flags = ZDE_kFlagNoScale;
  u8 mu8_InitFlags = ZDE_kFlagNoScale;
  u32 mu32_CustomBits = 0;
  u32 mu32_InitCustomBits = 0;
  u32 mu32_NetworkKey = 0;
  // Centre, min, max (offsets from the centre); a sphere keeps its radius
  // in min.x.
  MTH_tt_Box mst_Geometry{{0.0f, 0.0f, 0.0f}, {-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}};

 private:
  u32 b_Register();
  void Unregister(u32 free);
  void ForEachNetwork(u32 add);
};
