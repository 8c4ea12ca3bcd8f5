// The render-parameter record: the look of a scene as the renderer uses it
// (scene colours, culling distances, fog, glow, cartoon shading, flags),
// with a priority and the mask of the engine views it applies to. Worlds,
// render-parameter modifiers and the display hold such records; the engine
// owns a default one. This is an in-memory record: its stored form is read
// field by field by the engine's render-parameter loader.
#pragma once

#include "platform/sys/types.h"

struct K3D_tt_CullingParams {
  f32 af32_Values1to4[4];
  u8 au8_Bytes[4];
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
  f32 f32_Float2;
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

struct K3D_tt_RenderParams {
  // Constructs the fog block, then zeroes the whole record.
  K3D_tt_RenderParams();

  u8 u8_Kind;
  u8 u8_Priority;
  u8 u8_ViewMask;  // bit n: engine view n
  u8 u8_Fourth;
  u32 u32_Color1;  // 0x00RRGGBB
  u32 u32_Color2;
  u32 u32_Color3;
  u32 u32_Word5;
  K3D_tt_CullingParams st_Culling;
  K3D_tt_Fog_ st_Fog;
  K3D_tt_WiiGlow st_Glow;
  K3D_tt_CartoonParams st_Cartoon;
  u32 u32_Reserved;
  K3D_tt_WiiParams st_Wii;
  f32 af32_Factors[8];
  u8 u8_A;
  u8 u8_B;

  // Copies a whole record.
  static void Copy(K3D_tt_RenderParams* destination, const K3D_tt_RenderParams* source);
};
