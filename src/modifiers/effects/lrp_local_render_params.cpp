#include "modifiers/effects/lrp_local_render_params.h"

#include <cmath>
#include <cstring>

#include "math/math_colors.h"

namespace {

// The single value a channel from 5 up stands for (Params: the record type,
// const or not).
template <class Params>
auto* pf32_Value(Params* p, u32 channel) {
  switch (channel) {
    case 5: return &p->st_Fog.f32_Float1;
    case 6: return &p->st_Fog.f32_Float2;
    case 7: return &p->st_Culling.af32_Values1to4[0];
    case 8: return &p->st_Culling.af32_Values1to4[1];
    case 9: return &p->st_Glow.f32_Float1;
    case 10: return &p->af32_Factors[0];
    default: return &p->st_Cartoon.af32_Floats1to5[0];
  }
}

template <class Params>
auto* pu32_Color(Params* p, u32 index) {
  switch (index) {
    case 0: return &p->u32_Color1;
    case 1: return &p->u32_Color2;
    case 2: return &p->u32_Color3;
    case 3: return &p->u32_Word5;
    default: return &p->st_Fog.u32_Word2;
  }
}

}  // namespace

u32* LRP_pu32_BlendColor(K3D_tt_RenderParams* p, u32 index) { return pu32_Color(p, index); }

f32 LRP::f32_GetWeight(const MTH_tt_Vector3* position) const {
  const f64 dx = static_cast<f64>(position->x) - mst_Center.x;
  const f64 dy = static_cast<f64>(position->y) - mst_Center.y;
  const f64 dz = static_cast<f64>(position->z) - mst_Center.z;
  const f64 beyond = std::sqrt(dx * dx + dy * dy + dz * dz) - mf32_Radius;
  if (beyond <= 0.0) return 1.0f;
  if (mf32_Fade <= 0.0f || beyond >= mf32_Fade) return 0.0f;
  return static_cast<f32>(1.0 - beyond / mf32_Fade);
}

void LRP::AccumulateRenderParams(LRP_tt_Blend* accumulator, f32 weight) const {
  for (u32 c = 0; c < LRP_kChannelCount; ++c) {
    if ((mu32_Flags & LRP_kaChannelBits[c]) == 0) continue;
    if (c < LRP_kBlendColors) {
      MTH_tt_Vector4 colour;
      COLOR_ToVec4(&colour, *pu32_Color(&mst_RenderParams, c));
      MTH_tt_Vector4& sum = accumulator->ast_Colors[c];
      sum.x += colour.x * weight;
      sum.y += colour.y * weight;
      sum.z += colour.z * weight;
      sum.w += colour.w * weight;
    } else {
      *pf32_Value(&accumulator->st_Params, c) += *pf32_Value(&mst_RenderParams, c) * weight;
    }
  }
}

void LRP_InitBlend(LRP_tt_Blend* accumulator, const K3D_tt_RenderParams* params) {
  std::memset(static_cast<void*>(accumulator), 0, sizeof *accumulator);
  accumulator->st_Params.u8_A = params->u8_A;
  accumulator->st_Params.u8_B = params->u8_B;
}

void LRP_NormalizeBlend(LRP_tt_Blend* accumulator, const f32* factors) {
  for (u32 c = 0; c < LRP_kChannelCount; ++c) {
    if (c < LRP_kBlendColors) {
      MTH_tt_Vector4& sum = accumulator->ast_Colors[c];
      sum.x *= factors[c];
      sum.y *= factors[c];
      sum.z *= factors[c];
      sum.w *= factors[c];
    } else {
      *pf32_Value(&accumulator->st_Params, c) *= factors[c];
    }
  }
}

void LRP_BlendRenderParams(K3D_tt_RenderParams* destination, const K3D_tt_RenderParams* source, const f32* weights) {
  for (u32 c = 0; c < LRP_kChannelCount; ++c) {
    const f32 w = weights[c];
    if (c < LRP_kBlendColors) {
      u32* d = LRP_pu32_BlendColor(destination, c);
      *d = COLOR_u32_Lerp(*d, *pu32_Color(source, c), w);
    } else {
      f32* d = pf32_Value(destination, c);
      *d = static_cast<f32>(*d + (static_cast<f64>(*pf32_Value(source, c)) - *d) * w);
    }
  }
  destination->u8_A = source->u8_A;
  destination->u8_B = source->u8_B;
}
