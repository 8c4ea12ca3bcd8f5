// The render-parameter record: the look of a scene as the renderer uses it
// (three scene colours, culling distances, fog, glow, cartoon shading and a
// few flags), with a priority and the mask of the engine views it applies
// to. Worlds, local-render-parameter modifiers and the display hold such
// records; the engine owns a default one.
//
// The engine specifies the record: its defaults (ViD::ResetRenderParams and
// its siblings), its stored form (ViD::pu32_LoadRenderParam), the choice of
// the record in force (ViD::pt_GetActiverRenderParams) and its blending
// (ViD::ApplyLRP). It sits low on the ladder so that the renderer, the worlds
// and the effect modifiers hold this one record rather than copies of it.
//
// This is an in-memory record; the stored form is read field by field.
#pragma once

#include "platform/sys/types.h"

struct K3D_tt_CullingParams {
  // Values 1 to 4: far plane, near plane, automatic far-culling reference,
  // culling distance (defaults 10000, 0.05, 100, 100000).
  f32 af32_Values1to4[4];
  u8 au8_Bytes[4];
  // Values 5 to 8; 7 and 8 are the shadow parameters.
  f32 af32_Values5to8[4];
};

struct K3D_tt_Fog_ {
  u32 u32_Word1;
  f32 f32_Float1;
  f32 f32_Float2;
  u32 u32_Word2;
  f32 af32_Floats3to7[5];
  u32 au32_Words3to6[4];
  f32 f32_Float8;
  f32 f32_Float9;
};

struct K3D_tt_WiiGlow {
  u32 u32_Word1;
  u32 u32_Word2;
  f32 f32_Float1;
  f32 f32_Float2;  // at most 0.25 once loaded
};

struct K3D_tt_CartoonParams {
  f32 af32_Floats1to5[5];
  f32 f32_Float6;
  u32 au32_Colors[3];
  u32 au32_Words[3];
  u32 u32_Mode;
};

struct K3D_tt_WiiParams {
  u32 u32_Word;
};

inline constexpr u32 K3D_kRenderParamsFactors = 8;

struct K3D_tt_RenderParams {
  // Constructs the fog block, then zeroes the whole record.
  K3D_tt_RenderParams();

  u8 u8_Kind;
  u8 u8_Priority;
  u8 u8_ViewMask;  // bit n: engine view n
  u8 u8_Fourth;
  u32 u32_Color1;  // 0x00RRGGBB: the back colour
  u32 u32_Color2;  // default ambient
  u32 u32_Color3;  // second default ambient
  u32 u32_Word5;   // SHV colour
  K3D_tt_CullingParams st_Culling;
  K3D_tt_Fog_ st_Fog;
  K3D_tt_WiiGlow st_Glow;
  K3D_tt_CartoonParams st_Cartoon;
  u32 u32_Reserved;
  K3D_tt_WiiParams st_Wii;
  f32 af32_Factors[K3D_kRenderParamsFactors];
  u8 u8_A;
  u8 u8_B;

  // Copies a whole record.
  static void Copy(K3D_tt_RenderParams* destination, const K3D_tt_RenderParams* source);
};
