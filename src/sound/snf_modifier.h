// The sound-area modifier SNF: its fields and the bind shapes it evaluates.
//
// Here the modifier's data and the shape computations over its zone set's
// binds: for a listener, whether it stands inside a bind, how far it has
// progressed from side A (0) to side B (1), where the sounds of the two
// sides are heard, at which angle side A lies for panning binds, and the two
// side points from which the areas on either side are found. Everything
// works in the zone set's local coordinates; positions go to the world
// through the zone matrix. The frame evaluation, the area sounds, loading
// and the natives build on these.
#pragma once

#include <memory>

#include "base/memory/mem_owned.h"
#include "math/math_records.h"
#include "sound/zon_zone.h"
#include "world/mdf_modifier.h"

class SLib_instance;
struct SLib_tt_FileTable;

// The listener's situation on one face of the zone set.
struct SNF_tt_Face {
  u32 h_TableKey = 0;
  SLib_tt_FileTable* pt_SoundTable = nullptr;
  f32 f32_Progression = 0.0f;  // 0 on side A, 1 on side B
  SLib_instance* po_FirstSound = nullptr;
  SLib_instance* po_SecondSound = nullptr;
  ZON_tt_Area* pt_FirstArea = nullptr;
  ZON_tt_Area* pt_SecondArea = nullptr;
  u16 u16_State = 0;  // 0 outside, 1 area, 2 bind, 3 global bind of another modifier
  u16 u16_UID = 0xFFFF;
  ZON_tt_Area* pt_CurrentArea = nullptr;
  ZON_tt_Area* pt_CurrentBind = nullptr;
  MEM_Owned<u32> pu32_BindOrder;
  f32 f32_PanAngle = 0.0f;  // degrees
  i32 i32_FirstVolume = 0;
  i32 i32_SecondVolume = 0;
  i32 i32_FirstCutOff = 0;
  i32 i32_SecondCutOff = 0;
  i32 ai32_FirstLevels[4] = {};
  i32 ai32_SecondLevels[4] = {};
  MTH_tt_Vector3 t_FirstPosition{};
  MTH_tt_Vector3 t_SecondPosition{};
};

// SNF flags.
constexpr u32 SNF_kGlobal = 0x1;
constexpr u32 SNF_kSilenceOutside = 0x2;
constexpr u32 SNF_kOccluderFace0 = 0x4;
constexpr u32 SNF_kOccluderFace1 = 0x8;

// The distance weight of one side of a two-sided emitter (segment S-E with
// inner and outer distances and inner and outer angles in radians).
f32 SNF_f32_EmitterWeight(const MTH_tt_Vector3* q, const MTH_tt_Vector3* s, const MTH_tt_Vector3* e, f32 inner,
                          f32 outer, f32 innerAngle, f32 outerAngle);

class SNF : public MDF {
 public:
  static constexpr u16 kEngineType = 23;

  SNF();
  u32 u32_GetAbleFlags() override { return 0x10; }

  // ---- Bind shapes (the listener local position, the current face and
  // the zone set's matrix are the modifier's).

  // 1 when the listener stands inside the slot's shape; 0 for a null slot.
  u32 b_InsideBind(const ZON_ASlot_SNDFxBind* slot);
  // The progression of each kind, stored into the current face with the
  // positions the kind sets and, for panning slots, the pan angle.
  f32 f32_RailProgression(const ZON_ASlot_SNDFxBind* slot);
  f32 f32_DoorwayProgression(const ZON_ASlot_SNDFxBind* slot);
  f32 f32_EmitterProgression(const ZON_ASlot_SNDFxBind* slot);
  f32 f32_PolygonBandProgression(const ZON_ASlot_SNDFxBind* slot);
  f32 f32_SegmentProgression(const ZON_ASlot_SNDFxBind* slot);
  // The progression of the slot's kind (nothing and 0 for another kind).
  f32 f32_Progression(const ZON_ASlot_SNDFxBind* slot);
  // The two side points in zone-local coordinates; 0 without a zone set, a
  // zone mesh or a slot, with a pair count of 0 or another kind.
  u32 b_GetSidePoints(const ZON_ASlot_SNDFxBind* slot, MTH_tt_Vector3* a, MTH_tt_Vector3* b);
  // The angle in degrees from the listener's forward direction to side A
  // of the section X0-X1 / X2-X3 at progression p.
  f32 f32_PanAngle(const MTH_tt_Vector3* x0, const MTH_tt_Vector3* x1, const MTH_tt_Vector3* x2,
                   const MTH_tt_Vector3* x3, f32 p);
  // The rail interpolated at q; 0 when the slot has no rail.
  u32 InterpolateRail(const ZON_ASlot_SNDFxBind* slot, const MTH_tt_Vector3* q, MTH_tt_Vector3* start,
                      MTH_tt_Vector3* end);

  // Sizes each face's scratch arrays for its binds, once (while the size is
  // 0): the largest pair count of its kind-0 slots, 2 for a kind-4 slot.
  void SizeScratch();

  u32 mu32_Flags = 0;
  std::unique_ptr<ZON_Zon> mpo_Zon;
  u32 mu32_Listener = 0xFFFFFFFFu;  // position source
  f32 mf32_HeightOffset = 1.0f;
  SNF_tt_Face mat_Faces[ZON_kFaces];
  MTH_tt_Vector3 mt_RayVector{0.0f, 0.0f, -500.0f};
  MTH_tt_Vector3 mt_RayDirection{0.0f, 0.0f, -1.0f};
  MTH_tt_Vector3 mt_ListenerLocal{};
  MTH_tt_Matrix44 mt_ListenerMatrix;
  f32 mf32_ListenerHeight = 0.0f;
  u32 mu32_CurrentFace = 0;
  const ZON_tt_BoxNode* mapt_Leaf[ZON_kFaces] = {};
  u32 mau32_ScratchSize[ZON_kFaces] = {};
  MEM_Owned<f32> mapf32_ScratchValues[ZON_kFaces];
  MEM_Owned<u32> mapu32_ScratchIndices[ZON_kFaces];

 private:
  SNF_tt_Face& Face() { return mat_Faces[mu32_CurrentFace < ZON_kFaces ? mu32_CurrentFace : 0]; }
  u32 CurrentFace() const { return mu32_CurrentFace < ZON_kFaces ? mu32_CurrentFace : 0; }
  // The current face's scratch arrays hold at least n entries (they grow
  // only when a bind needs more than SizeScratch gave).
  u32 b_EnsureScratch(u32 n);
  MTH_tt_Vector3 t_World(const MTH_tt_Vector3& local) const;
  MTH_tt_Vector3 t_Forward() const;
  u32 b_InsidePolygonBand(const ZON_ASlot_SNDFxBind* slot, const MTH_tt_Vector3& l2);
};
