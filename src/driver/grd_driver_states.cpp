// Blend, depth-stencil and sampler states, textures, clip planes and stream
// declarations: each sent only when it differs from the shadow.
#include <bit>
#include <cstring>

#include "driver/grd_driver.h"
#include "driver/grd_resource.h"
#include "driver/grd_texture.h"
#include "math/math_vectors.h"

namespace {

// Translates the engine's state objects into device render, sampler and texture states, using
// mt_Shadow to skip what the device already has. The Set methods first compare pointers or values,
// then the Apply methods compare packed descriptor fields and send the differences. The Force
// methods send without comparing and then bring the shadow into line. The shadow must describe
// what the device holds, so each send is paired with an update of the matching entry.
// ResetStateShadow puts the shadow back to its starting values without calling the device.
constexpr u32 kInvalid = GRD_tt_StateShadow::kInvalid;

// The mask applies after the shift: Bits(0x5AF, 4, 0xF) is 0xA.
u32 Bits(u32 word, u32 shift, u32 mask) { return (word >> shift) & mask; }

// Whether an enabled blend reads the blend factor: a colour factor of 10 or
// 11, or with separate alpha an alpha factor of 6 or 7.
bool ReadsBlendFactor(u32 word0) {
  // A zero low nibble means blending is off, the same test by which ApplyBlendState skips the
  // factors.
  if ((word0 & 0xF) == 0) return false;
  auto colour = [](u32 f) { return f == GRD_kBlend_BlendFactor || f == GRD_kBlend_InvBlendFactor; };
  auto alpha = [](u32 f) { return f == GRD_kBlendAlpha_BlendFactor || f == GRD_kBlendAlpha_InvBlendFactor; };
  if (colour(Bits(word0, 4, 0xF)) || colour(Bits(word0, 8, 0xF))) return true;
  // Alpha factors count only while bit 27 turns separate alpha on; without it the device doesn't
  // use them.
  return (word0 & (1u << 27)) && (alpha(Bits(word0, 12, 0xF)) || alpha(Bits(word0, 16, 0xF)));
}

// Sends the bias, addressing, anisotropy, mip level and border of a sampler
// state that differ from the shadowed descriptor (filters are the caller's).
void SendChangedSamplerFields(gfx::Device* device, u32 sampler, const GRD_SamplerState* state,
                              const GRD_tt_SamplerStateDesc& shadow) {
  const GRD_tt_SamplerStateDesc& d = state->t_Desc;
  // Comparing bit patterns keeps a NaN bias from looking changed each time. The device takes the
  // float's bits in a u32, not a converted number.
  if (std::bit_cast<u32>(d.f32_MipLodBias) != std::bit_cast<u32>(shadow.f32_MipLodBias))
    device->SetSamplerState(sampler, gfx::SS::MipMapLodBias, std::bit_cast<u32>(d.f32_MipLodBias));
  const gfx::SS address[3] = {gfx::SS::AddressU, gfx::SS::AddressV, gfx::SS::AddressW};
  // The descriptor's address codes decide whether to send, while the value sent is the device form
  // kept in the state object. The shadow is not written here; the callers copy the descriptor
  // afterwards.
  for (u32 i = 0; i < 3; ++i)
    if (d.au8_Address[i] != shadow.au8_Address[i]) device->SetSamplerState(sampler, address[i], state->au32_Address[i]);
  if (d.u8_MaxAnisotropy != shadow.u8_MaxAnisotropy)
    device->SetSamplerState(sampler, gfx::SS::MaxAnisotropy, d.u8_MaxAnisotropy);
  if (d.u8_MaxMipLevel != shadow.u8_MaxMipLevel) device->SetSamplerState(sampler, gfx::SS::MaxMipLevel, d.u8_MaxMipLevel);
  if (d.u32_BorderColor != shadow.u32_BorderColor) device->SetSamplerState(sampler, gfx::SS::BorderColor, d.u32_BorderColor);
}

}  // namespace

// ---- Blend ----

void GRD_Driver::ApplyBlendState(GRD_BlendState* state) {
  // The two shadow words use the descriptor's layout, but a field is copied in only once the
  // device has it. They can therefore mix fields from several earlier states.
  u32* shadow = mt_Shadow.au32_Blend;
  const u32 w0 = state->t_Desc.au32_Words[0], w1 = state->t_Desc.au32_Words[1];
  if (w1 != shadow[1]) {
    if ((w1 & 0xF) != (shadow[1] & 0xF)) RS(gfx::RS::ColorWriteEnable, w1 & 0xF);
    // Targets 1 to 3 are compared as one group: going from 0xFFFF to 0xFF0F changes only target 1,
    // yet all three masks are sent.
    if ((w1 & 0xFFF0) != (shadow[1] & 0xFFF0)) {
      RS(gfx::RS::ColorWriteEnable1, Bits(w1, 4, 0xF));
      RS(gfx::RS::ColorWriteEnable2, Bits(w1, 8, 0xF));
      RS(gfx::RS::ColorWriteEnable3, Bits(w1, 12, 0xF));
    }
    shadow[1] = w1;
  }
  if ((w0 & 1) != (shadow[0] & 1)) RS(gfx::RS::AlphaBlendEnable, w0 & 1);
  // The enable nibble is stored as 0xF or 0, following bit 0. The factor bits stay as they were,
  // because the device still holds those factors; the next enabled state is compared against them.
  shadow[0] = (shadow[0] & ~0xFu) | ((w0 & 1) ? 0xFu : 0u);
  if ((w0 & 0xF) == 0) return;  // factors of a disabled blend are not sent

  struct Field {
    gfx::RS state;
    u32 mask;
    u32 value;
  };
  const Field colour[3] = {{gfx::RS::SrcBlend, 0xF0u, state->u32_SrcBlend},
                           {gfx::RS::DestBlend, 0xF00u, state->u32_DestBlend},
                           {gfx::RS::BlendOp, 0x700000u, state->u32_BlendOp}};
  // The mask picks the descriptor bits to compare and f.value is the device form to send. With w0
  // 0x5AF and shadow 0x54F only the source bits differ, so SrcBlend alone is sent and the shadow
  // becomes 0x5AF.
  for (const Field& f : colour) {
    if ((w0 & f.mask) == (shadow[0] & f.mask)) continue;
    RS(f.state, f.value);
    shadow[0] = (shadow[0] & ~f.mask) | (w0 & f.mask);
  }
  constexpr u32 kSeparate = 1u << 27;
  if ((w0 & kSeparate) != (shadow[0] & kSeparate)) {
    RS(gfx::RS::SeparateAlphaBlendEnable, (w0 & kSeparate) ? 1 : 0);
    shadow[0] = (shadow[0] & ~kSeparate) | (w0 & kSeparate);
  }
  // Without separate alpha the old alpha factors remain on the device and in the shadow, ready for
  // the next state that uses them.
  if (!(w0 & kSeparate)) return;
  const Field alpha[3] = {{gfx::RS::SrcBlendAlpha, 0xF000u, state->u32_SrcBlendAlpha},
                          {gfx::RS::DestBlendAlpha, 0xF0000u, state->u32_DestBlendAlpha},
                          {gfx::RS::BlendOpAlpha, 0x3800000u, state->u32_BlendOpAlpha}};
  for (const Field& f : alpha) {
    if ((w0 & f.mask) == (shadow[0] & f.mask)) continue;
    RS(f.state, f.value);
    shadow[0] = (shadow[0] & ~f.mask) | (w0 & f.mask);
  }
}

void GRD_Driver::SendBlendFactor(f32 factor) {
  // The float's 32 bits are passed unchanged: 1.0 goes out as 0x3F800000.
  RS(gfx::RS::BlendFactor, std::bit_cast<u32>(factor));
  // The factor sent is kept apart from the one asked for, since a request may wait until a state
  // that reads it is set.
  mt_Shadow.f32_SentBlendFactor = factor;
}

u32 GRD_Driver::SetBlendState(GRD_BlendState* state) {
  // Zero means nothing was applied, either for a null state or for the one already set.
  if (state == nullptr || state == mt_Shadow.po_Blend) return 0;
  ApplyBlendState(state);
  mt_Shadow.po_Blend = state;
  // A state that reads the blend factor finds the one last asked for.
  if (ReadsBlendFactor(state->t_Desc.au32_Words[0]) && mt_Shadow.f32_BlendFactor != mt_Shadow.f32_SentBlendFactor)
    SendBlendFactor(mt_Shadow.f32_BlendFactor);
  return 1;
}

u32 GRD_Driver::SetBlendStateWithFactor(GRD_BlendState* state, f32 factor) {
  if (state == nullptr) return 0;
  // Compared as floats: a factor whose pattern is not a number never equals.
  if (state == mt_Shadow.po_Blend && factor == mt_Shadow.f32_BlendFactor) return 0;
  // When only the factor changed, the state's fields need no second comparison.
  if (state != mt_Shadow.po_Blend) ApplyBlendState(state);
  mt_Shadow.po_Blend = state;
  // Stored even if this state doesn't read the factor; SetBlendState sends it later when a state
  // that does is chosen.
  mt_Shadow.f32_BlendFactor = factor;
  if (ReadsBlendFactor(state->t_Desc.au32_Words[0]) && factor != mt_Shadow.f32_SentBlendFactor) SendBlendFactor(factor);
  return 1;
}

// The state must not be null. Factors go out even when blending is off, which is why both
// descriptor words can be copied whole into the shadow at the end.
void GRD_Driver::ForceBlendState(GRD_BlendState* state, f32 factor) {
  const u32 w0 = state->t_Desc.au32_Words[0], w1 = state->t_Desc.au32_Words[1];
  RS(gfx::RS::ColorWriteEnable, w1 & 0xF);
  RS(gfx::RS::ColorWriteEnable1, Bits(w1, 4, 0xF));
  RS(gfx::RS::ColorWriteEnable2, Bits(w1, 8, 0xF));
  RS(gfx::RS::ColorWriteEnable3, Bits(w1, 12, 0xF));
  RS(gfx::RS::AlphaBlendEnable, w0 & 1);
  RS(gfx::RS::SrcBlend, state->u32_SrcBlend);
  RS(gfx::RS::DestBlend, state->u32_DestBlend);
  RS(gfx::RS::BlendOp, state->u32_BlendOp);
  RS(gfx::RS::SeparateAlphaBlendEnable, (w0 >> 27) & 1);
  RS(gfx::RS::SrcBlendAlpha, state->u32_SrcBlendAlpha);
  RS(gfx::RS::DestBlendAlpha, state->u32_DestBlendAlpha);
  RS(gfx::RS::BlendOpAlpha, state->u32_BlendOpAlpha);
  SendBlendFactor(factor);
  mt_Shadow.au32_Blend[0] = w0;
  mt_Shadow.au32_Blend[1] = w1;
  mt_Shadow.po_Blend = state;
  mt_Shadow.f32_BlendFactor = factor;
}

// ---- Depth and stencil ----

void GRD_Driver::ApplyDepthStencilState(GRD_DepthStencilState* state) {
  u32* shadow = mt_Shadow.au32_DepthStencil;
  const u32 w0 = state->t_Desc.au32_Words[0], w1 = state->t_Desc.au32_Words[1], w2 = state->t_Desc.au32_Words[2];
  // ZENABLE stays on: a state without depth test compares ALWAYS.
  if (w0 & 1) {
    RS(gfx::RS::ZFunc, state->u32_ZFunc);
    // Mask 0xF001 covers the depth test bit and the four function bits 12 to 15. ZFunc itself is
    // sent on each apply, without comparison.
    shadow[0] = (shadow[0] & ~0xF001u) | (w0 & 0xF001u);
  } else {
    RS(gfx::RS::ZFunc, gfx::Cmp::Always);
    // The shadow records the ALWAYS that was sent, with the test bit clear and 7 in the function
    // bits, whatever function the state names.
    shadow[0] = (shadow[0] & ~0xF001u) | 0x7000u;
  }
  // Compares one masked field of the chosen word, sends the ready device value if it differs and
  // copies just those bits into the shadow. The mask must match the field the value came from, or
  // the shadow would record bits that were not sent.
  auto field = [&](u32 word, u32 mask, gfx::RS rs, u32 value) {
    const u32 have = word == 0 ? w0 : (word == 1 ? w1 : w2);
    if ((have & mask) == (shadow[word] & mask)) return;
    RS(rs, value);
    shadow[word] = (shadow[word] & ~mask) | (have & mask);
  };
  field(0, 0x2, gfx::RS::ZWriteEnable, (w0 >> 1) & 1);
  field(0, 0x4, gfx::RS::StencilEnable, (w0 >> 2) & 1);
  // With stencil off the remaining fields are neither sent nor recorded, so the shadow keeps
  // describing the older values on the device.
  if (!(w0 & 0x4)) return;
  // Word 2 packs four bytes: 0x01FF0F00 gives reference 1, write mask 0xFF, read mask 0x0F and a
  // zero CCW function field.
  field(2, 0xFF000000u, gfx::RS::StencilRef, w2 >> 24);
  field(2, 0x0000FF00u, gfx::RS::StencilMask, Bits(w2, 8, 0xFF));
  field(2, 0x00FF0000u, gfx::RS::StencilWriteMask, Bits(w2, 16, 0xFF));
  field(1, 0x000000FFu, gfx::RS::StencilFunc, state->u32_StencilFunc);
  field(0, 0x000F0000u, gfx::RS::StencilPass, state->u32_StencilPass);
  field(0, 0x00F00000u, gfx::RS::StencilFail, state->u32_StencilFail);
  field(0, 0xFF000000u, gfx::RS::StencilZFail, state->u32_StencilZFail);
  field(0, 0x8, gfx::RS::TwoSidedStencilMode, (w0 >> 3) & 1);
  // The CCW fields matter only in two-sided mode; the reference and both masks above serve both
  // faces.
  if (!(w0 & 0x8)) return;
  field(2, 0x000000FFu, gfx::RS::CCW_StencilFunc, state->u32_CCWStencilFunc);
  field(1, 0x0000FF00u, gfx::RS::CCW_StencilPass, state->u32_CCWStencilPass);
  field(1, 0x00FF0000u, gfx::RS::CCW_StencilFail, state->u32_CCWStencilFail);
  field(1, 0xFF000000u, gfx::RS::CCW_StencilZFail, state->u32_CCWStencilZFail);
}

u32 GRD_Driver::SetDepthStencilState(GRD_DepthStencilState* state) {
  if (state == nullptr || state == mt_Shadow.po_DepthStencil) return 0;
  ApplyDepthStencilState(state);
  mt_Shadow.po_DepthStencil = state;
  return 1;
}

// Sends stencil and CCW values even when their enable bits are clear, unlike
// ApplyDepthStencilState, which stops early.
void GRD_Driver::ForceDepthStencilState(GRD_DepthStencilState* state) {
  const u32 w0 = state->t_Desc.au32_Words[0], w2 = state->t_Desc.au32_Words[2];
  RS(gfx::RS::ZWriteEnable, (w0 >> 1) & 1);
  RS(gfx::RS::ZEnable, w0 & 1);
  RS(gfx::RS::ZFunc, state->u32_ZFunc);
  RS(gfx::RS::StencilEnable, (w0 >> 2) & 1);
  RS(gfx::RS::TwoSidedStencilMode, (w0 >> 3) & 1);
  RS(gfx::RS::StencilFunc, state->u32_StencilFunc);
  RS(gfx::RS::StencilPass, state->u32_StencilPass);
  RS(gfx::RS::StencilFail, state->u32_StencilFail);
  RS(gfx::RS::StencilZFail, state->u32_StencilZFail);
  RS(gfx::RS::StencilMask, Bits(w2, 8, 0xFF));
  RS(gfx::RS::StencilWriteMask, Bits(w2, 16, 0xFF));
  RS(gfx::RS::CCW_StencilFunc, state->u32_CCWStencilFunc);
  RS(gfx::RS::CCW_StencilPass, state->u32_CCWStencilPass);
  RS(gfx::RS::CCW_StencilFail, state->u32_CCWStencilFail);
  RS(gfx::RS::CCW_StencilZFail, state->u32_CCWStencilZFail);
  RS(gfx::RS::StencilRef, w2 >> 24);
  // The size is that of the shadow array, so the descriptor must have at least as many words.
  std::memcpy(mt_Shadow.au32_DepthStencil, state->t_Desc.au32_Words, sizeof mt_Shadow.au32_DepthStencil);
  mt_Shadow.po_DepthStencil = state;
}

// ---- Samplers ----

void GRD_Driver::ApplyPixelSampler(u32 sampler, GRD_SamplerState* state) {
  GRD_tt_StateShadow::PixelSampler& s = mt_Shadow.at_PixelSamplers[sampler];
  const GRD_tt_SamplerStateDesc& d = state->t_Desc;
  if (d.u8_Filter != s.t_Desc.u8_Filter) {
    const u32 filters[3] = {state->u32_MagFilter, state->u32_MinFilter, state->u32_MipFilter};
    const gfx::SS states[3] = {gfx::SS::MagFilter, gfx::SS::MinFilter, gfx::SS::MipFilter};
    for (u32 i = 0; i < 3; ++i) {
      // Different filter codes can share device filters, so each of the three is checked against
      // its own shadowed value before it is sent.
      if (filters[i] == s.au32_Filter[i]) continue;
      mpo_Device->SetSamplerState(sampler, states[i], filters[i]);
      s.au32_Filter[i] = filters[i];
    }
    s.t_Desc.u8_Filter = d.u8_Filter;
  }
  SendChangedSamplerFields(mpo_Device, sampler, state, s.t_Desc);
  // Must come after the comparison: copied earlier, the new descriptor would be compared with
  // itself and no change would be sent.
  s.t_Desc = d;
  s.po_State = state;
}

void GRD_Driver::ApplyVertexSampler(u32 sampler, GRD_SamplerState* state) {
  GRD_tt_StateShadow::VertexSampler& s = mt_Shadow.at_VertexSamplers[sampler];
  const GRD_tt_SamplerStateDesc& d = state->t_Desc;
  // Vertex samplers have their own range on the device, starting at kVertexSampler0, while the
  // shadow is indexed from 0.
  const u32 device = gfx::kVertexSampler0 + sampler;
  // No device filters are shadowed for vertex samplers, so a new filter code sends all three.
  if (d.u8_Filter != s.t_Desc.u8_Filter) {
    mpo_Device->SetSamplerState(device, gfx::SS::MagFilter, state->u32_MagFilter);
    mpo_Device->SetSamplerState(device, gfx::SS::MinFilter, state->u32_MinFilter);
    mpo_Device->SetSamplerState(device, gfx::SS::MipFilter, state->u32_MipFilter);
  }
  SendChangedSamplerFields(mpo_Device, device, state, s.t_Desc);
  s.t_Desc = d;
  s.po_State = state;
}

u32 GRD_Driver::SetSamplerState(u32 sampler, GRD_SamplerState* state) {
  // This checks identity only. A different object with an equal descriptor still reaches
  // ApplyPixelSampler, which then finds no field to send and just records the new pointer.
  if (sampler >= 16 || state == nullptr || mt_Shadow.at_PixelSamplers[sampler].po_State == state) return 0;
  ApplyPixelSampler(sampler, state);
  return 1;
}

u32 GRD_Driver::SetVertexSamplerState(u32 sampler, GRD_SamplerState* state) {
  if (sampler >= 4 || state == nullptr || mt_Shadow.at_VertexSamplers[sampler].po_State == state) return 0;
  ApplyVertexSampler(sampler, state);
  return 1;
}

void GRD_Driver::ResetSamplerState(u32 sampler) { SetSamplerState(sampler, mpo_DefaultSampler); }

namespace {

// Sends the full set of sampler fields without looking at the shadow; the two Force methods that
// call it update the shadow themselves.
void SendSampler(gfx::Device* device, u32 sampler, const GRD_SamplerState* state) {
  const GRD_tt_SamplerStateDesc& d = state->t_Desc;
  device->SetSamplerState(sampler, gfx::SS::MagFilter, state->u32_MagFilter);
  device->SetSamplerState(sampler, gfx::SS::MinFilter, state->u32_MinFilter);
  device->SetSamplerState(sampler, gfx::SS::MipFilter, state->u32_MipFilter);
  device->SetSamplerState(sampler, gfx::SS::MipMapLodBias, std::bit_cast<u32>(d.f32_MipLodBias));
  device->SetSamplerState(sampler, gfx::SS::AddressU, state->au32_Address[0]);
  device->SetSamplerState(sampler, gfx::SS::AddressV, state->au32_Address[1]);
  device->SetSamplerState(sampler, gfx::SS::AddressW, state->au32_Address[2]);
  device->SetSamplerState(sampler, gfx::SS::MaxAnisotropy, d.u8_MaxAnisotropy);
  device->SetSamplerState(sampler, gfx::SS::MaxMipLevel, d.u8_MaxMipLevel);
  device->SetSamplerState(sampler, gfx::SS::BorderColor, d.u32_BorderColor);
}

}  // namespace

void GRD_Driver::ForceSamplerState(u32 sampler, GRD_SamplerState* state) {
  if (sampler >= 16) return;
  SendSampler(mpo_Device, sampler, state);
  GRD_tt_StateShadow::PixelSampler& s = mt_Shadow.at_PixelSamplers[sampler];
  s.po_State = state;
  s.t_Desc = state->t_Desc;
  // The filter values are recorded along with the descriptor because ApplyPixelSampler compares
  // against both.
  s.au32_Filter[0] = state->u32_MagFilter;
  s.au32_Filter[1] = state->u32_MinFilter;
  s.au32_Filter[2] = state->u32_MipFilter;
}

void GRD_Driver::ForceVertexSamplerState(u32 sampler, GRD_SamplerState* state) {
  if (sampler >= 4) return;
  SendSampler(mpo_Device, gfx::kVertexSampler0 + sampler, state);
  mt_Shadow.at_VertexSamplers[sampler].po_State = state;
  mt_Shadow.at_VertexSamplers[sampler].t_Desc = state->t_Desc;
}

// ---- Textures ----

u32 GRD_Driver::SetTexture(u32 stage, GRD_BaseTexture* texture) {
  if (stage >= 16) return 0;
  // Sampling a texture while it is being rendered to is undefined, so the white texture stands in
  // for it.
  if (texture != nullptr && texture->b_IsBoundAsRenderTarget()) texture = mpo_WhiteTexture;
  GRD_BaseTexture*& held = mt_Shadow.apo_PixelTextures[stage];
  const u32 bit = 1u << stage;
  // The valid bit tells a stage known to be empty from one whose device binding is unknown;
  // without it, setting null after a shadow reset would be skipped.
  if (held == texture && (mt_Shadow.u32_TexValid & bit)) return 0;
  if (texture != nullptr) texture->mu16_PixelStages |= static_cast<u16>(bit);
  mpo_Device->SetTexture(stage, texture != nullptr ? texture->po_GetDeviceTexture() : nullptr);
  // After a shadow reset the same texture can be sent again. The held != texture test then keeps
  // the stage bit that was set just above.
  if (held != nullptr && held != texture) held->mu16_PixelStages &= static_cast<u16>(~bit);
  held = texture;
  mt_Shadow.u32_TexValid |= bit;
  return 1;
}

u32 GRD_Driver::SetVertexTexture(u32 stage, GRD_BaseTexture* texture) {
  if (stage >= 4) return 0;
  if (texture != nullptr && texture->b_IsBoundAsRenderTarget()) texture = mpo_WhiteTexture;
  GRD_BaseTexture*& held = mt_Shadow.apo_VertexTextures[stage];
  // Vertex stages use bits 16 to 19 of the valid mask and bits 0 to 3 of the texture's flags:
  // stage 2 has 0x40000 and 0x4.
  const u32 valid = 1u << (16 + stage);
  const u16 bit = static_cast<u16>(1u << stage);
  if (held == texture && (mt_Shadow.u32_TexValid & valid)) return 0;
  if (texture != nullptr) texture->mu16_Flags |= bit;
  mpo_Device->SetTexture(gfx::kVertexSampler0 + stage, texture != nullptr ? texture->po_GetDeviceTexture() : nullptr);
  if (held != nullptr && held != texture) held->mu16_Flags &= static_cast<u16>(~bit);
  held = texture;
  mt_Shadow.u32_TexValid |= valid;
  return 1;
}

void GRD_Driver::UnbindFromStages(GRD_BaseTexture* texture) {
  for (u32 i = 0; i < 16; ++i) {
    if (!(texture->mu16_PixelStages & (1u << i))) continue;
    // Setting null also clears this stage's bit in the texture's mask, through the held pointer.
    SetTexture(i, nullptr);
    ResetSamplerState(i);
  }
  for (u32 i = 0; i < 4; ++i)
    if (texture->mu16_Flags & (1u << i)) SetVertexTexture(i, nullptr);
  // Clears bits that can remain when a stage no longer held this texture and the calls above
  // therefore left its mask alone.
  texture->mu16_PixelStages = 0;
  texture->mu16_Flags &= static_cast<u16>(~GRD_BaseTexture::kFlag_VertexStages);
}

// Drops the driver's own pointers without a device call; UnbindFromStages is the one that empties
// the stages on the device.
void GRD_Driver::ForgetTexture(GRD_BaseTexture* texture) {
  for (GRD_BaseTexture*& t : mt_Shadow.apo_PixelTextures)
    if (t == texture) t = nullptr;
  for (GRD_BaseTexture*& t : mt_Shadow.apo_VertexTextures)
    if (t == texture) t = nullptr;
  for (GRD_tt_RenderTargetInfo& slot : mt_Shadow.at_Targets)
    if (slot.po_Texture == texture) slot.po_Texture = nullptr;
  if (texture == mpo_WhiteTexture) mpo_WhiteTexture = nullptr;
}

// ---- Clip planes, declarations ----

void GRD_Driver::SetClipPlane(u32 index, const MTH_tt_Vector4& plane) {
  if (index >= 6 || MTH_b_Vec4Equal(&plane, &mt_Shadow.at_ClipPlanes[index])) return;
  const f32 values[4] = {plane.x, plane.y, plane.z, plane.w};
  mpo_Device->SetClipPlane(index, values);
  mt_Shadow.at_ClipPlanes[index] = plane;
}

void GRD_Driver::SetClipPlaneEnable(u32 mask) {
  if (mask == mt_Shadow.u32_ClipPlaneEnable) return;
  RS(gfx::RS::ClipPlaneEnable, mask);
  mt_Shadow.u32_ClipPlaneEnable = mask;
}

void GRD_Driver::SetStreamDecl(GRD_StreamDecl* declaration, u32 value) {
  // The valid flag lets a null declaration through the first time, when the cleared shadow pointer
  // is null as well.
  if (mt_Shadow.b_StreamDeclValid && declaration == mt_Shadow.po_StreamDecl) return;
  mpo_Device->SetVertexDeclaration(declaration != nullptr ? declaration->po_GetDeclaration() : nullptr);
  mt_Shadow.po_StreamDecl = declaration;
  mt_Shadow.u32_StreamDeclValue = value;
  mt_Shadow.b_StreamDeclValid = 1;
}

// ---- Cull, fill and alpha test ----

void GRD_Driver::SetCullMode(u32 cull) {
  static constexpr u32 kCull[3] = {gfx::Cull::None, gfx::Cull::CCW, gfx::Cull::CW};
  // Codes 0, 1 and 2 select no culling, CCW and CW; larger ones are ignored. The shadow keeps the
  // code, not the device value.
  if (cull >= 3 || cull == mt_Shadow.u32_CullMode) return;
  RS(gfx::RS::CullMode, kCull[cull]);
  mt_Shadow.u32_CullMode = cull;
}

void GRD_Driver::SetWireframe(u32 on) {
  const u32 fill = on != 0 ? gfx::Fill::Wireframe : gfx::Fill::Solid;
  // Here the shadow holds the device's fill value, so any two non-zero arguments compare as equal.
  if (fill == mt_Shadow.u32_FillMode) return;
  RS(gfx::RS::FillMode, fill);
  mt_Shadow.u32_FillMode = fill;
}

void GRD_Driver::SetAlphaTestEnable(u32 on) {
  const u32 value = on != 0 ? 1u : 0u;
  if (value == mt_Shadow.u32_AlphaTestEnable) return;
  RS(gfx::RS::AlphaTestEnable, value);
  mt_Shadow.u32_AlphaTestEnable = value;
}

void GRD_Driver::SetAlphaFunc(u32 reference, u32 function) {
  // Only the low eight bits count: 0x1FF and 0xFF are the same reference.
  const u32 ref = reference & 0xFFu;
  if (ref != mt_Shadow.u32_AlphaRef) {
    RS(gfx::RS::AlphaRef, ref);
    mt_Shadow.u32_AlphaRef = ref;
  }
  if (function != mt_Shadow.u32_AlphaFunc) {
    RS(gfx::RS::AlphaFunc, function);
    mt_Shadow.u32_AlphaFunc = function;
  }
}

// ---- Shadow reset ----

void GRD_Driver::ResetStateShadow() {
  GRD_tt_StateShadow& s = mt_Shadow;
  mpo_BoundIndices = nullptr;
  s.po_Blend = nullptr;
  s.po_DepthStencil = nullptr;
  s.f32_BlendFactor = std::bit_cast<f32>(kInvalid);
  s.f32_SentBlendFactor = std::bit_cast<f32>(kInvalid);
  // Fields equal to the default descriptor will count as already sent, so the device has to hold
  // those defaults or a Force call has to follow. The same applies to the depth and sampler
  // descriptors below.
  const GRD_tt_BlendStateDesc blend;
  s.au32_Blend[0] = blend.au32_Words[0];
  s.au32_Blend[1] = blend.au32_Words[1];
  const GRD_tt_DepthStencilStateDesc depth(0, 0);
  std::memcpy(s.au32_DepthStencil, depth.au32_Words, sizeof s.au32_DepthStencil);
  s.u8_Flags = 0xF8;  // the scissor test counts as on
  s.u32_CullMode = kInvalid;
  s.u32_FillMode = s.u32_AlphaTestEnable = s.u32_AlphaRef = s.u32_AlphaFunc = kInvalid;
  s.u32_ClipPlaneEnable = kInvalid;
  for (MTH_tt_Vector4& p : s.at_ClipPlanes) p = {std::bit_cast<f32>(kInvalid), std::bit_cast<f32>(kInvalid),
                                                 std::bit_cast<f32>(kInvalid), std::bit_cast<f32>(kInvalid)};
  for (GRD_tt_StateShadow::PixelSampler& p : s.at_PixelSamplers) {
    p.po_State = nullptr;
    p.t_Desc = GRD_tt_SamplerStateDesc();
    p.au32_Filter[0] = p.au32_Filter[1] = p.au32_Filter[2] = kInvalid;
  }
  for (GRD_tt_StateShadow::VertexSampler& v : s.at_VertexSamplers) {
    v.po_State = nullptr;
    v.t_Desc = GRD_tt_SamplerStateDesc();
  }
  // The stages keep what they hold (so the masks of those textures can be
  // mended) but are sent again.
  s.u32_TexValid = 0;
  s.po_StreamDecl = nullptr;
  // A null pointer alone could match a request for no declaration, so the flag is cleared too.
  s.b_StreamDeclValid = 0;
  s.po_VertexShader = nullptr;
  s.po_PixelShader = nullptr;
  s.t_Scissor = GRD_tt_Rect{0, 0, 4096, 4096};
  s.u32_FogEnable = s.u32_FogTableMode = s.u32_FogColor = kInvalid;
  s.f32_FogStart = s.f32_FogEnd = s.f32_FogDensity = std::bit_cast<f32>(kInvalid);
}
