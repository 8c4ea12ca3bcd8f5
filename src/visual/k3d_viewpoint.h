// The renderer's viewpoint record: a secondary camera that an object owns
// (a mirror, a cube map, a cross-fade, a second camera) and that is drawn
// into its own target before the main scene. Here the fields the engine's
// viewpoint list and viewpoint render read and write, and those the display
// reads of its copy (VP_SetViewPoints).
#pragma once

#include "math/math_records.h"
#include "platform/sys/types.h"

class K3D_texture;
class OBJ;

// Kinds.
inline constexpr u32 K3D_kViewPointCubeMap = 3;
inline constexpr u32 K3D_kViewPointMirror = 4;
inline constexpr u32 K3D_kViewPointAlways = 5;  // cross-fade: always rendered
// Flag bit 9: isometric (orthographic).
inline constexpr u32 K3D_kViewPointIso = 0x200;

struct K3D_tt_ViewPoint {
  u32 u32_Index;       // index of the cross-fade target request
  u32 u32_Kind;        // 1 to 5
  u32 u32_ObjectMode;  // 0 to 3: what the passes draw
  u32 u32_Flags;
  u32 u32_RenderEnable;  // 0: not rendered (unless kind 5)
  u32 u32_TargetWidth;   // pixels
  u32 u32_TargetHeight;
  f32 f32_FieldOfVision;  // also the iso zoom
  u32 u32_CubeFace;       // the face being drawn (cube maps)
  u32 au32_DrawWords[2];  // draw colours of object modes 0 (cube map), 1 and 2
  MTH_tt_Matrix44 st_Matrix;          // camera matrix (set when listed)
  MTH_tt_Matrix44 ast_Projection[2];  // mirror projections
  MTH_tt_Vector4 st_ReflectionPlane;  // normal and d (mirrors)
  void* p_Owner;
  // Object mode 3: the objects drawn, with room to save their control words.
  OBJ** ppo_Objects;
  u32* pu32_SavedControls;
  u32 u32_ObjectCount;
  // The texture drawn into (null: the main render target) and its depth
  // target.
  K3D_texture* po_Target;
  K3D_texture* po_DepthTarget;
  // Parameter slots 1 to 4 of type 1 (slot 1: the face or level of the
  // target) and of type 2 (VP_SetParam, VP_u32_GetParam).
  u32 au32_Params1[4];
  u32 au32_Params2[4];
  f32 f32_CrossFade;  // 0 to 1, the cross-fade's blend of the capture over the frame
};
