// The viewpoint modifier (engine type 24, ".vp"): makes its object a second
// camera. Each displayed frame it asks the engine to render the scene from
// the object into a render target bound to a procedural texture of the
// viewpoint kind (plain, mirror and cube pictures), or, in kind 5, asks for
// the full-screen cross-fade picture. The description handed to the engine
// (ViD::AddViewpoint) is the renderer's viewpoint record, filled from the
// record and by scripts.
//
// Stored record after the common modifier header: the body's version v is
// the header's data version, or, when that is 0, a u32 read first. Fields
// (u32 unless said otherwise):
//   v 0, 2: width, height, f32 focal, target tag, flags, texture key, kind,
//           four parameters (list mode 0);
//   v 1:    as 0 with one u32 skipped before the kind;
//   v 3:    width, height, f32 focal, tag, flags, texture key, kind, list
//           mode, four parameters;
//   v 4, 6: width, height, two u32 skipped, then as 3 from the focal;
//   v 5:    as 4 with one u32 skipped before the kind;
//   v 7, 8: as 3 without width and height (0: the texture's), then two u16
//           skipped;
//   other:  nothing; the description stays cleared, without texture.
// Then u32 slot count n, n u32 object keys, u32 list value.
#pragma once

#include <vector>

#include "math/math_records.h"
#include "visual/k3d_viewpoint.h"
#include "world/mdf_modifier.h"

class K3D_texture;
struct LOA_tt_Ref;

class VP : public MDF {
 public:
  static constexpr u16 kEngineType = 24;
  static constexpr u32 kNewestVersion = 8;
  // Slots a script may ask for.
  static constexpr u32 kMaxScriptSlots = 100;
  // Render-target flags: a picture, a cube picture; the bits compared.
  static constexpr u32 kTargetFlags = 0x800;
  static constexpr u32 kCubeTargetFlags = 0x200800;
  static constexpr u32 kTargetMatch = 0x200800;
  // Flag bits: rendering suspended; the one bit scripts may change.
  static constexpr u32 kFlagSuspended = 0x1;
  static constexpr u32 kFlagScript = 0x20000;
  // The x and y a point behind the viewpoint converts to.
  static constexpr f32 kBehind = 2147483648.0f;

  VP();
  ~VP() override;

  // Nothing while kept or while the loader still holds the record; else
  // the texture leaves its target and the texture list, the target goes
  // back to the pool and both arrays are freed.
  void Destroy(u32 free, u32 keep) override;
  u32 u32_GetAbleFlags() override { return MDF_kAbleRenderVP; }
  void RegisterScript() override;
  // Requests the viewpoint (see the source for the steps).
  void RenderVP() override;
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override;
  // The description, the texture (one more reference), the list value and
  // both arrays; the copy makes its own render target.
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;
  // The texture joins the display's list; the stored keys become objects.
  void AfterLoading() override;

  // Reads the record; null when the entry, its header or the record is
  // refused (reported with the key and the field).
  static void* p_Callback_LoadVP(LOA_tt_Ref* ref);
  char* pc_LoadRecord(char* cursor, u32 key);

  // The defaults of a new viewpoint: tag 1, kind 0, no list, 128 x 128,
  // focal 1.2, list value -1.
  void SetDefaults();
  // In list modes 2 and 3: the object's slot, else the first empty one
  // (which takes it); -1 when full, without slots or in another mode.
  i32 i32_ListInsert(OBJ* object);
  void ListRemove(OBJ* object);
  // Modes 0, 2 and 3 (else 0 and nothing changes); with a mode and a slot
  // count (at most 100) both arrays get that many slots, else they go.
  u32 b_SetMode(i32 mode, i32 slots);
  // Screen (x, y, depth) to a world point, and a world point to (x, y, 1).
  void View2Dto3D(const MTH_tt_Vector3* in, MTH_tt_Vector3* out);
  void View3Dto2D(const MTH_tt_Vector3* in, MTH_tt_Vector3* out);

  K3D_tt_ViewPoint mt_ViewPoint{};
  u32 mu32_RenderTargetTag = 1;
  K3D_texture* mpo_Texture = nullptr;       // loader-referenced
  K3D_texture* mpo_RenderTarget = nullptr;  // from the display's pool
  u32 mu32_NbObjects = 0;
  std::vector<OBJ*> mpp_Objects;
  std::vector<u32> mpu32_ObjectData;
  std::vector<u32> mau32_ObjectKeys;  // the stored keys until AfterLoading
  u32 mu32_ListValue = 0xFFFFFFFF;
  u32 mu32_LastFrame = 0xFFFFFFFF;

 private:
  // The object's matrix without scale (validated when stale); false
  // without an owner matrix.
  bool b_Matrix(MTH_tt_Matrix44* out);
  // The aspect quotient (0: no correction) and whether it applies to x.
  f32 f32_Aspect(bool* onX) const;
  void Request(u32 frame);
  void ReleaseTarget();
  void ResizeList(u32 slots);
};

// The script natives, acting on the current viewpoint.
f32 VP_FocalGet_C(VP* vp);
void VP_FocalSet_C(VP* vp, f32 focal);
i32 VP_ListObjectInsert_C(VP* vp, OBJ* object);
void VP_ListObjectRemove_C(VP* vp, OBJ* object);
i32 VP_ModeSet_C(VP* vp, i32 mode, i32 slots);
void VP_FlagsSet_C(VP* vp, i32 set, i32 clear);
void VP_FadeFactorSet_C(VP* vp, f32 factor);
f32 VP_FadeFactorGet_C(VP* vp);
void VP_View2Dto3D_C(VP* vp, MTH_tt_Vector3* in, MTH_tt_Vector3* out);
void VP_View3Dto2D_C(VP* vp, MTH_tt_Vector3* in, MTH_tt_Vector3* out);
