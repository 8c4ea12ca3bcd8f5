// LRP: the local-render-parameter modifier. It carries a render-parameter
// record and a zone; near its zone the engine blends the record's values
// into the parameters in force (ViD::ApplyLRP), channel by channel, weighted
// by how close the listener is and grouped by priority.
//
// Here only what the engine-type registry and the engine's blend need of it
// today: its type id (65) and able flags (0x10), the fields the blend reads
// and writes, the weight at a position, and the accumulate, normalise and
// blend steps, with a least arithmetic of their own (below). The effect-
// modifier subsystem gives the modifier its loading, its registration in
// the engine's list and its real blend.
#pragma once

#include "engine/records/k3d_render_params.h"
#include "math/math_records.h"
#include "platform/sys/types.h"
#include "world/mdf_modifier.h"

// The blend channels, by flag bit, in the order the engine's blend walks
// them (weights and factors are arrays of one value per channel).
inline constexpr u32 LRP_kChannelCount = 12;
inline constexpr u32 LRP_kaChannelBits[LRP_kChannelCount] = {
    0x20000,   0x40000,   0x80000,    0x100000,   0x1000000,  0x2000000,
    0x4000000, 0x8000000, 0x10000000, 0x20000000, 0x40000000, 0x80000000,
};
inline constexpr u32 LRP_kAllChannels = 0xFF1E0000;
// The channels whose values are colours, blended as vectors.
inline constexpr u32 LRP_kBlendColors = 5;

// What a channel stands for in this least blend: channels 0 to 4 are the
// colours (colour 1, colour 2, colour 3, word 5, fog word 2), channels 5 to
// 11 single values (fog floats 1 and 2, culling values 1 and 2, glow float
// 1, factor 1, cartoon float 1).

// A blend accumulator: values being summed, in record form, and the five
// colours summed as vectors.
struct LRP_tt_Blend {
  K3D_tt_RenderParams st_Params;
  MTH_tt_Vector4 ast_Colors[LRP_kBlendColors];
};

class LRP : public MDF_StandIn<65, 0x10> {
 public:
  // Influence at a position: 1 inside the zone (within its radius of its
  // centre), falling linearly to 0 over the fade distance beyond it.
  f32 f32_GetWeight(const MTH_tt_Vector3* position) const;
  // Adds the values of the channels the flags select, times the weight.
  void AccumulateRenderParams(LRP_tt_Blend* accumulator, f32 weight) const;

  K3D_tt_RenderParams mst_RenderParams;  // priority byte, bytes A and B, values
  u32 mu32_Flags = 0;                    // blend-channel bits
  f32 mf32_Weight = 0.0f;                // written by the engine's blend
  u16 mu16_Order = 0;
  MTH_tt_Vector3 mst_Center = {};
  f32 mf32_Radius = 0.0f;
  f32 mf32_Fade = 0.0f;
};

// Clears an accumulator, keeping bytes A and B of the record.
void LRP_InitBlend(LRP_tt_Blend* accumulator, const K3D_tt_RenderParams* params);
// Scales each channel's sum by its factor (the inverse total weight).
void LRP_NormalizeBlend(LRP_tt_Blend* accumulator, const f32* factors);
// Moves each channel of the destination toward the source's by that
// channel's weight (0: unchanged, 1: the source's), and copies bytes A and B.
void LRP_BlendRenderParams(K3D_tt_RenderParams* destination, const K3D_tt_RenderParams* source, const f32* weights);
// The record word that holds blend colour `index` (0 to 4).
u32* LRP_pu32_BlendColor(K3D_tt_RenderParams* params, u32 index);
