// The renderer's visibility manager: only what the engine core needs of it
// today. It keeps the special camera (used for culling instead of the render
// camera), a stack of visibility modes, the mode flags the display
// parameters set and its lock; every change is traced (k3d_trace.h). The
// renderer subsystem gives it its culling.
//
// Until sectors, portals and the frustum cull, visibility is this least
// form: every instance registered with it (directly, or through the scene's
// RegisterInstanceVisibility) is visible and handed to the render-list pool
// of the scene render.
#pragma once

#include <unordered_map>
#include <vector>

#include "math/math_records.h"
#include "platform/sys/types.h"

class K3D_GraphicInstance;
class K3D_RenderListPool;

inline constexpr u32 K3D_kVisibilityModeDepth = 8;
// Mode flags: bit 3 set for a perspective view.
inline constexpr u32 K3D_kVisiFlagPerspective = 0x8;

class K3D_VisibilityManager {
 public:
  void SetSpecialCamera(const MTH_tt_Matrix44* matrix);
  const MTH_tt_Matrix44* pt_GetSpecialCamera() const { return &mst_SpecialCamera; }
  // Pushes a mode (a full stack keeps its modes and only counts the push,
  // so that the matching pop leaves it as it was).
  void PushMode(u32 mode);
  void PopMode();
  // The mode on top of the stack, 0 when it is empty.
  u32 u32_GetMode() const;
  u32 u32_GetModeDepth() const { return mu32_ModeDepth; }

  // The index of the current scene (0: the main scene). While it is not 0,
  // objects outside the engine lists still get their render-state, sector
  // and bounding-volume updates.
  u16 ux_GetCurrentScene() const { return mu16_CurrentScene; }
  void SetCurrentScene(u32 index) { mu16_CurrentScene = static_cast<u16>(index); }

  // ---- Instances and the per-scene computation.

  // Adds the instance to the visible set (once) and flags it registered,
  // so that its destruction takes it out again. Null is ignored.
  void RegisterInstance(K3D_GraphicInstance* instance);
  void UnregisterInstance(K3D_GraphicInstance* instance);
  u32 u32_GetInstanceCount() const { return static_cast<u32>(mo_Instances.size()); }
  // Clears the pool, takes the camera plane of the view matrix (row
  // vectors, camera looking down +z of view space), pre-processes every
  // registered instance for the frame and adds those the pool accepts.
  void ComputeVisibility(K3D_RenderListPool* pool, u32 frame, const MTH_tt_Matrix44& view);
  // The camera's view plane of the last computation: the signed distance
  // of a point to it is minus the point's view depth.
  const MTH_tt_Plane& t_GetCameraPlane() const { return mst_CameraPlane; }

  u32 mu32_ModeFlags = 0;
  u32 mb_Locked = 0;

 private:
  std::vector<K3D_GraphicInstance*> mo_Instances;
  std::unordered_map<K3D_GraphicInstance*, u32> mo_InstanceIndex;
  MTH_tt_Plane mst_CameraPlane = {{0.0f, 0.0f, -1.0f}, 0.0f};

  MTH_tt_Matrix44 mst_SpecialCamera = {};
  u32 mau32_Modes[K3D_kVisibilityModeDepth] = {};
  u32 mu32_ModeDepth = 0;
  u16 mu16_CurrentScene = 0;
};
