// The frame's shadow records. The shadow-fill pass turns every visible
// shadow caster into one record per projection direction, keeps them in
// one sorted list for the whole program, and the shadow-apply pass reads
// them to draw the shadows onto receivers. The list is emptied after every
// frame (K3D::AfterFrame), which also gives back the render targets of the
// rendered shadows.
#pragma once

#include <vector>

#include "math/math_records.h"
#include "platform/sys/types.h"

class K3D_ShadowInstance;
class K3D_texture;

// Shadow flags the passes read (see K3D_ShadowInstance for the others).
inline constexpr u32 K3D_kShadowFromPointLights = 0x1;
inline constexpr u32 K3D_kShadowFromDirectLights = 0x2;
inline constexpr u32 K3D_kShadowDown = 0x4;
inline constexpr u32 K3D_kShadowRendered = 0x8;
inline constexpr u32 K3D_kShadowSwapAxes = 0x400;
inline constexpr u32 K3D_kShadowMirror = 0x800;
inline constexpr u32 K3D_kShadowNotOnCaster = 0x1000;
inline constexpr u32 K3D_kShadowLight = 0x80000;
inline constexpr u32 K3D_kShadowAlongRow0 = 0x100000;
inline constexpr u32 K3D_kShadowAlongRow1 = 0x200000;
inline constexpr u32 K3D_kShadowAlongRow2 = 0x400000;
inline constexpr u32 K3D_kShadowReverse = 0x800000;
inline constexpr u32 K3D_kShadowDepthFade = 0x4000000;
inline constexpr u32 K3D_kShadowVariantA = 0x8000000;
inline constexpr u32 K3D_kShadowBoxOnly = 0x20000000;
inline constexpr u32 K3D_kShadowVariantB = 0x40000000;

// At most this many rendered shadows (render targets) per frame.
inline constexpr u32 K3D_kShadowRenderedMax = 50;
// Blend presets of the records: light shadows add, others darken.
inline constexpr u8 K3D_kShadowBlendLight = 17;
inline constexpr u8 K3D_kShadowBlendDark = 6;
// Directions closer than this in every component count as equal.
inline constexpr f32 K3D_kShadowDirectionEpsilon = 0.0001f;

struct K3D_tt_ShadowRecord {
  K3D_ShadowInstance* po_Shadow = nullptr;
  MTH_tt_Vector3 t_Centre{};
  MTH_tt_Vector3 t_BoxMin{};
  MTH_tt_Vector3 t_BoxMax{};
  MTH_tt_Vector3 t_ThirdAxis{};
  MTH_tt_Vector3 t_Direction{};
  MTH_tt_Vector3 t_AxisU{};
  MTH_tt_Vector3 t_AxisV{};
  f32 f32_UScale = 0.0f;
  f32 f32_VScale = 0.0f;
  f32 f32_DepthScale = 0.0f;
  f32 f32_Length = 0.0f;
  f32 f32_Fade = 1.0f;
  u32 u32_Colour = 0;  // RGB prepared for the blend, alpha 255
  u8 u8_BlendMode = 0;
  u32 u32_Number = 0;  // render target of a rendered shadow
};

namespace K3D_ShadowList {

// The records of the frame, in their sorted order.
std::vector<K3D_tt_ShadowRecord>& ao_Records();
// Rendered shadows numbered so far this frame.
u32 u32_RenderedCount();
// The render target of rendered shadow n (null before the fill pass took
// it).
K3D_texture*& po_Target(u32 n);

// The fade distances along the view (start, end); with end < start (the
// default) nothing fades.
void SetFadeDistances(f32 start, f32 end);

// Builds the record of a shadow along unit direction d with that reach,
// light fade and colour (RGBA of the shadow or the light), and inserts it
// in order. 0 when the record falls outside the view or beyond the fade
// distance (no record).
u32 b_AddRecord(K3D_ShadowInstance* shadow, const MTH_tt_Vector3& d, f32 length, f32 fade, u32 colour);

// 1 when record n goes before record r in the list.
u32 b_Before(const K3D_tt_ShadowRecord& n, const K3D_tt_ShadowRecord& r);

// Empties the list, restarts the numbering and gives the render targets
// back to the display's manager.
void EndFrame();
// Frees the list's memory (a shadow instance is destroyed).
void Free();

}  // namespace K3D_ShadowList
