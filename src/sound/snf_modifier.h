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

class OBJ;
class SLib_instance;
struct LOA_tt_Ref;
class SNF;
struct MTH_tt_Curve;
struct SLib_tt_FileTable;
struct ViD_tt_RayCast;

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

// A place of the listener elected among the global modifiers of a frame,
// or the target area on one side of a global bind.
struct SNF_tt_GlobalHit {
  SNF* po_Modifier = nullptr;
  f32 f32_Height = 0.0f;  // world z
  u16 u16_Kind = 0;       // 0 none, 1 area, 2 bind
  u16 u16_UID = 0xFFFF;
};

// The end callback of the area sounds: (sound, modifier).
void SNF_SoundEnded(SLib_instance* sound, void* modifier);

// The conversions of the face update: volume (hundredths of a decibel) and
// low-pass cut-off (Hz) read from a bind curve (null: the defaults).
i32 SNF_i32_Volume(const MTH_tt_Curve* curve, f32 x);
i32 SNF_i32_CutOff(const MTH_tt_Curve* curve, f32 x);
// The four speaker levels of a sound at angle a (degrees) scaled by x.
void SNF_Levels(const MTH_tt_Curve* levelCurve, f32 angle, const MTH_tt_Curve* scaleCurve, f32 x, i32* levels);

// ---- Occlusion (one set for the program).
u32 SNF_OcclusionQuery(SLib_instance* instance);
i32 SNF_OcclusionParams(u32 code, i32* value);
void SNF_OcclusionCacheAge();
// Forgets the cache entry of an instance being released.
void SNF_OcclusionForget(const SLib_instance* instance);
i32 SNF_i32_OcclusionFrequency();
i32 SNF_i32_OcclusionUpdatePeriod();
// 1 when the modifier is in the occluder set.
u32 SNF_b_IsOccluder(const SNF* snf);
// The cache entry of an instance: 1 and its fields when present.
struct SNF_tt_OcclusionEntry {
  SNF* po_Occluder;
  i32 i32_Face;
  i32 i32_Area;
  i32 i32_Life;
};
u32 SNF_b_OcclusionEntry(const SLib_instance* instance, SNF_tt_OcclusionEntry* entry);

// ---- Global sound areas: the frame step's parts.
void SNF_ZonesUpdate();
// The holder of a face's global bind (null none) and the target of side k.
SNF* SNF_po_GlobalBindHolder(u32 face);
const SNF_tt_GlobalHit* SNF_pt_GlobalTarget(u32 face, u32 side);
// The number of global modifiers registered this frame.
u32 SNF_u32_GlobalCount();

// Installed by the script natives' library: registers the sound-area
// natives (null: none).
extern void (*SNF_gpfn_RegisterScript)();

// The distance weight of one side of a two-sided emitter (segment S-E with
// inner and outer distances and inner and outer angles in radians).
f32 SNF_f32_EmitterWeight(const MTH_tt_Vector3* q, const MTH_tt_Vector3* s, const MTH_tt_Vector3* e, f32 inner,
                          f32 outer, f32 innerAngle, f32 outerAngle);

// The cut-off limits of the sound areas and the occlusion, in Hz.
constexpr i32 SNF_kMinCutOff = 50;
constexpr i32 SNF_kMaxCutOff = 20000;

class SNF : public MDF {
 public:
  static constexpr u16 kEngineType = 23;

  SNF();
  ~SNF() override;

  // ---- Virtual operations.
  void Destroy(u32 free, u32 skip) override;
  void Reinit() override;
  u32 u32_GetAbleFlags() override { return 0x10; }
  void RegisterScript() override;
  void Apply() override;
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override { return spo_GetNewSNFInstance(owner, reuse); }
  MDF* po_Duplicate(OBJ* owner, u32 flags, MDF* reuse) override;
  u32 b_RayCast(MTH_tt_Vector3* origin, MTH_tt_Vector3* direction, ViD_tt_RayCast* record) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;
  void AfterLoading() override;

  // The given modifier, or a new one, owned by the object and holding a new
  // empty zone set.
  static SNF* spo_GetNewSNFInstance(OBJ* owner, MDF* reuse);
  // Reads the stored record; null (reported with the key and the fault)
  // when the entry, the header, the zone set or the record is refused.
  static void* p_Callback_LoadSNF(LOA_tt_Ref* ref);
  // Reads the record after the modifier header (version: the header's data
  // version); the fault, or null.
  const char* pz_LoadRecord(char** cursor, const char* end, u32 version);
  // Each face's bind order by the box tops of the binds' first slots.
  u32 b_ComputeBindOrders();

  // ---- Frame evaluation.
  // The listener's position, matrix and local position.
  void UpdateListener();
  // The first bind of the face, in bind order, whose first slot holds the
  // listener, and the world z of its slot box's top; null when none.
  const ZON_tt_Area* pt_FirstBindHolding(u32 face, f32* top);
  // Places the listener on each face; the mask of the faces whose state or
  // UID changed (bit f for face f).
  u32 b_LocateListener();
  // The downward cast from a world point onto the zone mesh (the record is
  // initialised with the ray vector and the filter cleared afterwards).
  u32 b_CastDown(const MTH_tt_Vector3& world, ViD_tt_RayCast* record);
  // The cast of the frame: down from the listener local position carried
  // back to the world.
  u32 b_CastFromListener(ViD_tt_RayCast* record);
  void SwitchFace(u32 face);
  void UpdateFace(u32 face);
  // The areas on the two sides of the face's current bind.
  void GetSideAreas(u32 face, ZON_tt_Area** a, ZON_tt_Area** b);
  SLib_instance* po_StartAreaSound(const ZON_tt_Area* area, u32 face);
  static void ReleaseSound(SLib_instance* sound);
  // The zone set the face's current bind belongs to (the holder's in state 3).
  ZON_Zon* po_BindZones(u32 face) const;

  // ---- Global sound areas.
  void RegisterGlobal();
  void UnregisterGlobal();
  void RegisterGlobalBind(u32 face);
  void UnregisterGlobalBind(u32 face);
  // Per face the place of the listener in this modifier; 1 when any face
  // got one.
  u32 b_LocateListenerGlobal(SNF_tt_GlobalHit* hits);

  // ---- Occlusion.
  void AddOccluder();
  void RemoveOccluder();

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
  // Diagnostics: ray casts made through b_RayCast.
  u32 mu32_RayCasts = 0;

 private:
  // Stops and forgets what the modifier holds (sounds, tables, bind orders,
  // zone set, scratch), and every tie to the module state.
  void ReleaseAll();
  // The first (second = 0) or second area of the face becomes `area`: the
  // side's sound is released, then the other side's sound moves over when
  // it plays that area, else the area's sound starts.
  void TakeArea(u32 face, ZON_tt_Area* area, u32 second);
  SNF_tt_Face& Face() { return mat_Faces[mu32_CurrentFace < ZON_kFaces ? mu32_CurrentFace : 0]; }
  u32 CurrentFace() const { return mu32_CurrentFace < ZON_kFaces ? mu32_CurrentFace : 0; }
  // The current face's scratch arrays hold at least n entries (they grow
  // only when a bind needs more than SizeScratch gave).
  u32 b_EnsureScratch(u32 n);
  MTH_tt_Vector3 t_World(const MTH_tt_Vector3& local) const;
  MTH_tt_Vector3 t_Forward() const;
  u32 b_InsidePolygonBand(const ZON_ASlot_SNDFxBind* slot, const MTH_tt_Vector3& l2);
};
