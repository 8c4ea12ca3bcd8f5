// Graphic instances: one placed, drawable thing handed to the renderer: its
// transform, its bounding volume, the render lists it belongs to (its render
// mask) and a few per-instance options. Scene and effect modifiers own their
// instances (embedded, or taken from the class pools the engine creates at
// start) and hand them to the scene; the visibility pass pre-processes each
// visible instance at most once a frame and routes it by its render mask.
#pragma once

#include "base/containers/mem_pool_allocator.h"
#include "math/math_records.h"
#include "platform/sys/types.h"

class BV_BoundingVolume;
struct K3D_geometric_tt_SortingPlane_;
struct K3D_Object_Link;

// Instance flag bits (K3D_GraphicInstance::mu32_Flags).
inline constexpr u32 K3D_kInstFlag_MirrorX = 0x1;
inline constexpr u32 K3D_kInstFlag_MirrorY = 0x2;
inline constexpr u32 K3D_kInstFlag_MirrorZ = 0x4;
inline constexpr u32 K3D_kInstFlag_Mirrors = 0x7;
inline constexpr u32 K3D_kInstFlag_Billboard = 0x10;
inline constexpr u32 K3D_kInstFlag_BillboardKeepAxis = 0x20;
inline constexpr u32 K3D_kInstFlag_BillboardAxisY = 0x80;
inline constexpr u32 K3D_kInstFlag_BillboardAxisZ = 0x100;
inline constexpr u32 K3D_kInstFlag_BillboardAway = 0x200;
inline constexpr u32 K3D_kInstFlag_BillboardOtherAxis = 0x400;
inline constexpr u32 K3D_kInstFlag_MatrixChanged = 0x1000;
inline constexpr u32 K3D_kInstFlag_In2DList = 0x4000;
inline constexpr u32 K3D_kInstFlag_GlowAlso = 0x8000;
inline constexpr u32 K3D_kInstFlag_Registered = 0x10000;
inline constexpr u32 K3D_kInstFlag_Movie = 0x40000;

// Render-mask bits (which render lists and passes take an instance).
inline constexpr u32 K3D_kRM_Shadow = 0x2;
inline constexpr u32 K3D_kRM_Transparent = 0x8;
inline constexpr u32 K3D_kRM_Refraction = 0x10;
inline constexpr u32 K3D_kRM_Glow = 0x20;
inline constexpr u32 K3D_kRM_NoInstancing = 0x80;
inline constexpr u32 K3D_kRM_Silhouette = 0x100;
inline constexpr u32 K3D_kRM_Opaque = 0x2000;
inline constexpr u32 K3D_kRM_NoMaterial = 0x2002;  // what an instance without material draws as
inline constexpr u32 K3D_kRM_List10000 = 0x10000;
inline constexpr u32 K3D_kRM_BackBufferCopy = 0x40000;
inline constexpr u32 K3D_kRM_ShadowCaster = 0x80000;
inline constexpr u32 K3D_kRM_Water = 0x200000;
inline constexpr u32 K3D_kRM_Light = 0x800000;
inline constexpr u32 K3D_kRM_EveryView = 0x1000000;
inline constexpr u32 K3D_kRM_RefractionAfterCopy = 0x4000000;
inline constexpr u32 K3D_kRM_GlowAlso = 0x8000000;
inline constexpr u32 K3D_kRM_DynLightAlways = 0x20000000;
inline constexpr u32 K3D_kRM_RLIBlend = 0x40000000;
inline constexpr u32 K3D_kRM_AnimatedSubMaterials = 0x80000000;

// Draw-mask bit read by the visibility pass: the instance is never culled.
inline constexpr u32 K3D_kDM_NeverCulled = 0x200000;

// Frames without a pre-process after which an instance releases its cached
// data (CheckCleanIfOld).
inline constexpr u32 K3D_kInstanceCleanAge = 300;

class K3D_GraphicInstance {
 public:
  explicit K3D_GraphicInstance(u32 renderMask = 0);
  // Unlinks the instance from the scene's sectors when it is linked, then
  // releases its bounding volume.
  virtual ~K3D_GraphicInstance();
  // Sharing an owned volume and a scene link between two instances would
  // release and unlink them twice: owners copy through Duplicate.
  K3D_GraphicInstance(const K3D_GraphicInstance&) = delete;
  K3D_GraphicInstance& operator=(const K3D_GraphicInstance&) = delete;

  // ---- Virtual operations.

  // A volume of the instance changed (null: any); nothing here.
  virtual void UpdateBVChange(BV_BoundingVolume* changed) { (void)changed; }
  virtual void UpdateRenderMask() {}
  // Sort keys: the volume's world centre (the translation without a
  // volume), its view-space depth under the display's view matrix, and the
  // sorting plane (none here).
  virtual void GetSortInfo(MTH_tt_Vector3& centre, f32& depth, K3D_geometric_tt_SortingPlane_*& plane) const;

  // ---- Transform, volume, masks.

  const MTH_tt_TrMatrix& GetMatrix() const { return mst_Matrix; }
  // Copies the transform and marks it changed; a registered instance is
  // placed again in the scene's sectors.
  void SetMatrix(const MTH_tt_TrMatrix& matrix);
  // The same without the scale: the rotation becomes the scaled matrix.
  // The instance is not placed again.
  void SetMatrixWithoutScale(const MTH_tt_TrMatrix& matrix);
  // Takes one reference to the volume and gives back the one it held;
  // nothing when it holds that volume already.
  void SetBV(BV_BoundingVolume* volume);
  BV_BoundingVolume* GetBV() const { return mpo_BV; }
  u32 u32_GetRenderMask() const { return mu32_RenderMask; }

  // Forms for owners whose instance may be missing (a pool that ran dry):
  // nothing for a null instance or matrix.
  static void SetBV(K3D_GraphicInstance* instance, BV_BoundingVolume* volume) {
    if (instance != nullptr) instance->SetBV(volume);
  }
  static void SetMatrix(K3D_GraphicInstance* instance, const MTH_tt_TrMatrix* matrix) {
    if (instance != nullptr && matrix != nullptr) instance->SetMatrix(*matrix);
  }

  // ---- Per-frame work, keyed by the display's frame number.

  // Pre-processes the instance unless it was already pre-processed in
  // this frame.
  void CheckPreprocess(u32 frame) {
    if (mu32_LastPreprocessFrame != frame) Preprocess(frame);
  }
  // An instance pre-processed once and not for more than 300 frames
  // releases its cached data, counts itself in `count` and is marked never
  // pre-processed.
  void CheckCleanIfOld(u32 frame, u32& count);

  // The transform, masks, flags, cull distance and last pre-process frame
  // of `other`; no volume (the caller sets one), no scene link, visibility
  // stamp 0. The last display time is not copied.
  void Duplicate(const K3D_GraphicInstance& other);

  // The display time of the current frame, copied from the engine clock by
  // the display at the start of every frame.
  static f32 mf_DisplayTime;

  // ---- Fields. The volume changes only through SetBV (or UpdateBVChange);
  // owners set the render mask, draw mask and flags directly.
  BV_BoundingVolume* mpo_BV = nullptr;  // one reference held, or null
  u32 mu32_Flags = 0;                   // K3D_kInstFlag_* bits
  u32 mu32_LastPreprocessFrame = 0;     // 0: never pre-processed, or cleaned
  u32 mu32_RenderMask;                  // K3D_kRM_* bits
  u32 mu32_DrawMask = 0;                // per-instance rendering options
  u32 mu32_VisibilityStamp = 0;         // last visibility pass that added it
  // The chain of sectors the scene links the instance into
  // (K3D_Scene::RegisterInstanceVisibility), in registration order; null:
  // not linked. The links belong to the visibility manager's pool.
  K3D_Object_Link* mpo_SectorLinks = nullptr;
  f32 mf32_CullDistance = 10000.0f;  // farthest view distance it is drawn at
  f32 mf32_LastDisplayTime;          // mf_DisplayTime at the last pre-process
  MTH_tt_TrMatrix mst_Matrix{};

 protected:
  // Records the frame and, outside nested scene renders, the display time.
  virtual void Preprocess(u32 frame);
  // Releases cached per-instance data; nothing here.
  virtual void CleanIfOld() {}
};

// A plain instance with nothing to draw: a bounding volume and a matrix. A
// skeleton gives one render mask K3D_kRM_EveryView so that the visibility
// pass tests it in every view: its last pre-process frame and display time
// tell the skeleton whether it was on screen.
class K3D_BasicGraphicInstance : public K3D_GraphicInstance, public MEM_PoolAllocator_S<K3D_BasicGraphicInstance> {
 public:
  using MEM_PoolAllocator_S<K3D_BasicGraphicInstance>::operator new;
  using MEM_PoolAllocator_S<K3D_BasicGraphicInstance>::operator delete;

  explicit K3D_BasicGraphicInstance(u32 renderMask = 0) : K3D_GraphicInstance(renderMask) {}
  ~K3D_BasicGraphicInstance() override;
};
