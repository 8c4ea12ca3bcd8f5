// The search parameters' weights: set by scripts, or loaded from a layer
// before the layer code builds or casts.

#include "modifiers/collision/cob_collision.h"

namespace {

void NavPonder_BitWeightMask() {
  COB_tt_NavSearchParam_& p = COB::mt_NavSearchParam;
  p.u32_BitWeightMask = 0;
  for (u32 j = 0; j < 32; ++j)
    if (p.af32_BitWeights[j] != 0.0f) p.u32_BitWeightMask |= 1u << j;
}

}  // namespace

// Reads exactly 256 ground weights and 32 bit weights, with no null check, so the caller must
// supply full arrays.
void COB::NavPonderationSet(const f32* groundWeights, const f32* bitWeights) {
  COB_tt_NavSearchParam_& p = mt_NavSearchParam;
  // The loop below only sets bits, so materials forbidden by an earlier call must be cleared
  // first.
  std::fill(std::begin(p.au32_ForbiddenMask), std::end(p.au32_ForbiddenMask), 0u);
  for (u32 m = 0; m < 256; ++m) {
    p.af32_MaterialWeights[m] = groundWeights[m];
    // A zero weight forbids the material: m = 37 sets bit 5 of word 1.
    if (groundWeights[m] == 0.0f) p.au32_ForbiddenMask[m / 32] |= 1u << (m % 32);
  }
  for (u32 j = 0; j < 32; ++j) p.af32_BitWeights[j] = bitWeights[j];
  NavPonder_BitWeightMask();
}

void COB::NavPonderationSet(const COB_tt_Layer* layer, u32 unit) {
  COB_tt_NavSearchParam_& p = mt_NavSearchParam;
  std::copy(std::begin(layer->au32_ForbiddenMask), std::end(layer->au32_ForbiddenMask), p.au32_ForbiddenMask);
  // Forbidden materials get 0. With unit 0, other weights are only raised to at least 1 (0.5
  // becomes 1, 3 stays); otherwise they all become 1.
  for (u32 m = 0; m < 256; ++m) {
    f32& w = p.af32_MaterialWeights[m];
    if ((layer->au32_ForbiddenMask[m / 32] & (1u << (m % 32))) != 0)
      w = 0.0f;
    else if (unit != 0 || w < 1.0f)
      w = 1.0f;
  }
  p.f32_AngleSlope = layer->f32_SlopeLimit;
  NavPonder_BitWeightMask();
  p.f32_HorSizeSq = layer->f32_AgentSize;
}
