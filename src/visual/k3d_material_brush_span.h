// The brush stroke's texel loop over one span, written once over a lane
// width: four texels a step with SSE2 (every x86-64 processor), eight with
// AVX2, sixteen with AVX-512 (each in its own file, built for that set and
// called only where the processor has it).
#pragma once

#include <cstddef>
#include <cstring>

#include "platform/sys/types.h"

// The widest step (texels).
constexpr u32 kBrushMostLanes = 16;

// One span's texels and what painting them needs.
struct K3D_BrushSpan {
  // The row's texels to paint in rising x; the list goes on to a multiple
  // of kBrushMostLanes with the last texel repeated, so the last step fills its lanes
  // with it (painted twice to the same value: all of a step's loads come
  // before its stores).
  const i32* pi32_X = nullptr;
  u32 u32_Count = 0;
  i32 i32_Y = 0;
  // Per listed texel the mask weight, 255 - mask when inverted (null: no
  // mask).
  const f32* pf32_Mask = nullptr;
  // Canvas texel (x, y) -> stamp texel: (m0 x + m1 y + m2, m3 x + m4 y + m5).
  const f32* pf32_Map = nullptr;
  // Stamp texels (at least 2 x 2), pitch, width - 1, height - 1.
  const u8* pu8_Stamp = nullptr;
  size_t u32_StampPitch = 0;
  i32 i32_StampMaxX = 0, i32_StampMaxY = 0;
  f32 af32_Tint[3] = {};  // B, G, R factors: colour bytes 2, 1, 0 / 255
  u8* pu8_CanvasRow = nullptr;
  const u8* pu8_BackupRow = nullptr;  // null: no backup image
};

void K3D_BrushPaintSpanAvx2(const K3D_BrushSpan& span);
void K3D_BrushPaintSpanAvx512(const K3D_BrushSpan& span);
// Strokes paint the most texels a step the processor allows up to `most`
// (16 with AVX-512 (F, BW, DQ, VL), 8 with AVX2, else 4; all give the same
// bytes; the default is the most). Returns the lanes used.
u32 K3D_BrushUseLanes(u32 most);
