// The engine views: a camera with a viewport rectangle, flags and a draw
// mask. The engine draws each frame through up to five of them (ViD::Render,
// vid_render.cpp).
#pragma once

#include "platform/sys/types.h"
#include "visual/k3d_camera.h"

inline constexpr u32 ViD_kViewCount = 5;

// View flags.
inline constexpr u32 ViD_kViewOff = 0x80;
inline constexpr u32 ViD_kViewOrtho = 0x10;        // also: may use the special back colour
inline constexpr u32 ViD_kViewOrtho2 = 0x20000;
inline constexpr u32 ViD_kViewOrthoMask = ViD_kViewOrtho | ViD_kViewOrtho2;
inline constexpr u32 ViD_kViewNoSceneYes = 0x800000;  // bit 23: the scene pass's argument is no
inline constexpr u32 ViD_kViewOn = 0x800;             // view 0 after a reinitialisation
inline constexpr u32 ViD_kViewDefaultDrawMask = 0xC42F5;
inline constexpr u32 ViD_kViewOldDrawMaskBit = 0x40000;  // added to draw masks stored before version 4

// One engine view.
struct ViD_tt_View {
  K3D_BasicCamera st_Camera;
  // The view's rectangle on screen, as fractions (width and height 1 after
  // a reset).
  f32 f32_X;
  f32 f32_Y;
  f32 f32_Width;
  f32 f32_Height;
  u32 u32_Flags;
  u32 u32_DrawMask;  // the display's global draw mask while the view draws
};

// 1 when the view is perspective: neither orthographic flag is set.
inline u32 ViD_b_ViewIsPerspective(const ViD_tt_View* view) { return (view->u32_Flags & ViD_kViewOrthoMask) == 0; }

// A stored view of version 5 takes 84 bytes: version, 4x4 matrix, iso zoom,
// field of view, flags, draw mask.
inline constexpr u32 ViD_kViewStoredSize = 84;
inline constexpr u32 ViD_kViewMaxVersion = 5;
