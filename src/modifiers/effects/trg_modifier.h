// TRG: the trail generator (engine type 39, ".trg"). It leaves a trail behind
// its owner and draws it through its embedded trail renderer (K3D_TRG). A
// trail runs in one mode, each with a record of its own (trg_records.h):
//   1 rectangles: textured rectangles made on request, with a life and a
//     fade, optionally riding on a linked object;
//   2 skid marks: strips laid along points that scripts feed, split by start
//     and stop;
//   3 profiler: a profile emitted every frame as a slice of a ring, its
//     points then moving as particles (trg_profiler.cpp);
//   4 bone ribbons: ribbons sampled at a fixed period into rings of point
//     pairs (trg_xmen.cpp).
// Scripts drive the trail through 16 natives (script/trg_script.h) and the
// parameter operations (IFV).
//
// A rectangle riding on an object keeps a loader reference on it while it
// is linked (released on unlink, kill and destroy), so the object's matrix
// outlives the rectangle. An object the loader does not count (a duplicate,
// an object made at run time) cannot be held that way: when it goes, the
// rectangles riding on it stay where they are, in world space.
#pragma once

#include <cstring>

#include "base/memory/mem_owned.h"
#include "math/math_records.h"
#include "modifiers/effects/trg_records.h"
#include "modifiers/effects/trg_renderer.h"
#include "platform/sys/types.h"
#include "visual/k3d_dummy_object.h"
#include "world/mdf_modifier.h"

class OBJ;
struct LOA_tt_Ref;

// The holder takes a new block of `count` zeroed records; the records, or
// null (the holder empty) when there are none.
template <class T>
T* TRG_p_ZeroedArray(MEM_Owned<T>& holder, u32 count) {
  holder = MEM_Owned<T>::Alloc(count);
  if (!holder) return nullptr;
  std::memset(holder.Get(), 0, count * sizeof(T));
  return holder.Get();
}

class TRG : public MDF {
 public:
  static constexpr u16 kEngineType = 39;

  TRG();
  ~TRG() override;
  TRG(const TRG&) = delete;
  TRG& operator=(const TRG&) = delete;

  // ---- MDF.
  void Destroy(u32 free, u32 keep) override;
  void Reinit() override;
  u32 u32_GetAbleFlags() override { return MDF_kAbleApplyAlways | MDF_kAbleRender; }
  void RegisterScript() override;
  void ApplyAlways() override;
  void UpdateRenderState(u8 mode) override;
  BV_BoundingVolume* po_UpdateBVChange(BV_BoundingVolume* volume) override;
  void UpdateDisplayMatrix() override;
  K3D_VisualInstance* po_GetVisualInstance() override { return &mo_Renderer.mo_Instance; }
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override;
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  void IFVSeti(i32 field, i32 value) override;
  void IFVSetf(i32 field, f32 value) override;
  void IFVSetv(i32 field, MTH_tt_Vector3* value) override;
  i32 IFVGeti(i32 field) override;
  f32 IFVGetf(i32 field) override;
  const MTH_tt_Vector3* IFVGetv(i32 field) override;
  K3D_material* po_GetMaterial(u32 index) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;
  void AfterLoading() override;
  u32 CanBeReallyDestroyed() override { return 1; }

  static TRG* spo_GetNewTRGInstance(OBJ* owner, TRG* existing);
  // Loads a ".trg" entry (trg_load.cpp): the new modifier, or null.
  static void* p_Callback_LoadTRG(LOA_tt_Ref* ref);

  // Frees the current mode's data, then the new mode starts from its Init
  // (modes 1 to 4; any other leaves no data).
  void SetMode(u32 mode);
  u32 u32_GetMode() const { return mu32_Mode; }
  TRG_tt_RectangleData* pt_Rectangles() const { return mu32_Mode == TRG_kModeRectangles ? mo_Rect.Get() : nullptr; }
  TRG_tt_SkidData* pt_Skid() const { return mu32_Mode == TRG_kModeSkidmarks ? mo_Skid.Get() : nullptr; }
  TRG_tt_ProfilerData* pt_Profiler() const { return mu32_Mode == TRG_kModeProfiler ? mo_Profiler.Get() : nullptr; }
  TRG_tt_XMenData* pt_XMen() const { return mu32_Mode == TRG_kModeXMen ? mo_XMen.Get() : nullptr; }

  // ---- Rectangles (mode 1).
  void Rect_Update();
  void Rect_Create();
  void Rect_Kill(u32 slot);
  // Kills the alive rectangles with the id (the first only with `firstOnly`);
  // negative ids do nothing.
  void Rect_KillById(i32 id, u32 firstOnly);
  void Rect_LinkTo(OBJ* object);

  // ---- Skid marks (mode 2).
  void Skid_Update();
  void Skid_LayPoint();
  void Skid_KillPoint(u32 slot);
  void Skid_Clear();

  // ---- Profiler (mode 3, trg_profiler.cpp).
  void Profiler_Init();
  void Profiler_Reinit();
  void Profiler_Destroy();
  void Profiler_ApplyAlways();
  void Profiler_SetKind(u32 kind);
  // The kind's generator: its preset once after Profiler_SetKind, then the
  // emission frame from the owner when following it.
  void Profiler_RunKind();
  void Profiler_ApplyTemplate(u32 selector);
  void Profiler_AllocStored();
  void Profiler_AllocWorking();
  void Profiler_Restart();
  void Profiler_Commit();
  void Profiler_BuildLine();
  void Profiler_BuildCircle();
  void Profiler_KindSpray();
  void Profiler_Move();
  void Profiler_Emit();
  void Profiler_PrepareIndices();
  void Profiler_Duplicate(TRG* copy) const;
  // The stored counts as the working ones, then their buffers (from a load);
  // 0 when the counts cannot be drawn (more than 65535 vertices).
  u32 b_Profiler_SetStoredCounts(u32 points, u32 segments, u32 slices);
  void Profiler_IFVSeti(i32 field, i32 value);
  void Profiler_IFVSetf(i32 field, f32 value);
  void Profiler_IFVSetv(i32 field, const MTH_tt_Vector3* value);
  // The selected working point and segment, or null when the selection is
  // outside the working arrays.
  TRG_tt_ProfilePoint* pt_ProfilerSelectedPoint() const;
  TRG_tt_ProfileSegment* pt_ProfilerSelectedSegment() const;

  // ---- Bone ribbons (mode 4, trg_xmen.cpp).
  void XMen_Init();
  void XMen_Reinit();
  void XMen_Destroy();
  void XMen_ApplyAlways();
  // The ribbon records replaced by `count` defaults; 0 when they cannot be
  // allocated.
  u32 b_XMen_AllocRibbons(u32 count);
  // The sample pair of a ribbon: the point P and the width axis D.
  // Width mode 7 normalises the ribbon's direction in place.
  void XMen_ComputeBonePoint(TRG_tt_XMenBone& ribbon, const MTH_tt_Vector3& previous, u32 widthMode,
                             MTH_tt_Vector3* point, MTH_tt_Vector3* axis) const;
  void XMen_Duplicate(TRG* copy) const;
  TRG_tt_XMenBone* pt_XMenRibbon(i32 ribbon) const;

  // ---- Fields.
  K3D_TRG mo_Renderer;
  K3D_tt_DumObj_ mst_DumObj;
  u32 mu32_Mode = TRG_kModeNone;
  u16 mu16_MaterialIndex = 0;

  // Set by the script library above this one: registers the natives.
  static void (*mpfn_RegisterScript)();

 private:
  void FreeModeData();
  void Rect_Init();
  void Rect_Reinit();
  void Rect_ApplyAlways();
  void Rect_ReleaseLink(TRG_tt_Rectangle_Link_& rect);
  void Skid_Init();
  void Skid_ApplyAlways();
  // The holders' arrays allocated for the capacity when missing (freed at
  // capacity 0); 1 when an array exists.
  u32 b_Rect_EnsureArray();
  u32 b_Skid_EnsureArray();
  void PointRendererAtModeData();
  OBJ* po_Owner() const;
  // Where a built profile lies: the centre offset, plus the owner's
  // position unless the emission frame follows the owner.
  MTH_tt_Vector3 v_ProfilerBase() const;
  // The owner's rotation-only matrix, or null.
  const MTH_tt_Matrix44* pt_OwnerRotation() const;

  // Mode records and the arrays they point at.
  MEM_Owned<TRG_tt_RectangleData> mo_Rect;
  MEM_Owned<TRG_tt_Rectangle_Link_> mo_RectArray;
  MEM_Owned<TRG_tt_SkidData> mo_Skid;
  MEM_Owned<TRG_tt_SkidPoint> mo_SkidArray;
  MEM_Owned<TRG_tt_ProfilerData> mo_Profiler;
  MEM_Owned<TRG_tt_SprayState> mo_Spray;
  MEM_Owned<TRG_tt_ProfilePoint> mo_ProfPoints;
  MEM_Owned<TRG_tt_ProfileSegment> mo_ProfSegments;
  MEM_Owned<TRG_tt_ProfilePoint> mo_ProfStoredPoints;
  MEM_Owned<TRG_tt_ProfileSegment> mo_ProfStoredSegments;
  MEM_Owned<u32> mo_ProfSliceFlags;
  MEM_Owned<TRG_tt_ProfileState> mo_ProfStates;
  MEM_Owned<TRG_tt_XMenData> mo_XMen;
  MEM_Owned<TRG_tt_XMenBone> mo_XMenRibbons;
  MEM_Owned<TRG_tt_PointPair> mo_XMenRing;
  MEM_Owned<TRG_tt_PointPair> mo_XMenScratch;
  // Records the stored arrays and the ribbon array hold.
  u32 mu32_ProfStoredPointAlloc = 0;
  u32 mu32_ProfStoredSegmentAlloc = 0;
  u32 mu32_XMenRibbonAlloc = 0;
  // A duplicated ribbon trail is not applied before its Reinit.
  u32 mb_XMenNeedsReinit = 0;
  // Vector answered by IFVGetv.
  MTH_tt_Vector3 mst_GetVector = {};
};

// Rectangles riding on objects: trails with linked rectangles are listed so
// that an object going away unlinks the rectangles it does not keep alive
// through a loader reference.
void TRG_ForgetObject(const OBJ* object);
