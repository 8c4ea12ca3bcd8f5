// The renderer's visibility manager: only what the engine core needs of it
// today. It keeps the special camera (used for culling instead of the render
// camera), a stack of visibility modes, the mode flags the display
// parameters set and its lock; every change is traced (k3d_trace.h). The
// renderer subsystem gives it its culling.
#pragma once

#include "math/math_records.h"
#include "platform/sys/types.h"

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

  u32 mu32_ModeFlags = 0;
  u32 mb_Locked = 0;

 private:
  MTH_tt_Matrix44 mst_SpecialCamera = {};
  u32 mau32_Modes[K3D_kVisibilityModeDepth] = {};
  u32 mu32_ModeDepth = 0;
  u16 mu16_CurrentScene = 0;
};
