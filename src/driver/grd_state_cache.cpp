/*
 * Turns packed blend, depth-stencil and sampler descriptors into state objects whose device values
 * are worked out once, in the constructors, from small code tables. A request goes through one
 * shared lookup, which finds the descriptor in its table or builds and stores a new object, then
 * adds a reference for the caller. The cache keeps the first reference itself, so a state whose
 * users release just what they were given stays until the cache is destroyed.
 */
#include "driver/grd_state_cache.h"

#include "platform/gfx/gfx.h"

// ---- Descriptor setters ----

void GRD_tt_BlendStateDesc::SetBlend(u32 operation, u32 source, u32 destination) {
  au32_Words[0] = (au32_Words[0] & ~(0x700000u | 0xF0u | 0xF00u)) | ((operation & 7) << 20) | ((source & 0xF) << 4) |
                  ((destination & 0xF) << 8);
}

// Bit 27 makes the GRD_BlendState constructor read the alpha fields. SetBlend leaves that bit
// alone, so a later colour change keeps the separate alpha.
void GRD_tt_BlendStateDesc::SetSeparateAlphaBlend(u32 operation, u32 source, u32 destination) {
  au32_Words[0] = (au32_Words[0] & ~(0x3800000u | 0xF000u | 0xF0000u)) | ((operation & 7) << 23) |
                  ((source & 0xF) << 12) | ((destination & 0xF) << 16) | (1u << 27);
}

// ---- Code tables ----

u32 GRD_u32_BlendFactorToDevice(u32 code) {
  using namespace gfx::Blend;
  static constexpr u32 kFactors[12] = {Zero,         One,       SrcColor,     InvSrcColor, SrcAlpha,    InvSrcAlpha,
                                       DestColor,    InvDestColor, DestAlpha, InvDestAlpha, BlendFactor, InvBlendFactor};
  return code < 12 ? kFactors[code] : One;
}

// Alpha codes are numbered without the colour factors, so one code can differ between the tables:
// 4 is DestAlpha here but SrcAlpha for colour.
u32 GRD_u32_AlphaBlendFactorToDevice(u32 code) {
  using namespace gfx::Blend;
  static constexpr u32 kFactors[8] = {Zero, One, SrcAlpha, InvSrcAlpha, DestAlpha, InvDestAlpha, BlendFactor, InvBlendFactor};
  return code < 8 ? kFactors[code] : One;
}

u32 GRD_u32_BlendOpToDevice(u32 code) {
  using namespace gfx::BlendOp;
  static constexpr u32 kOps[5] = {Add, Subtract, RevSubtract, Max, Min};
  return code < 5 ? kOps[code] : Add;
}

// Relies on the device compare values running from 1 in the order of the engine codes: code 3
// becomes 4, code 7 becomes 8.
u32 GRD_u32_DepthCompareToDevice(u32 code) { return code < 8 ? code + 1 : gfx::Cmp::LessEqual; }
u32 GRD_u32_StencilCompareToDevice(u32 code) { return code < 8 ? code + 1 : gfx::Cmp::Always; }
u32 GRD_u32_StencilOpToDevice(u32 code) { return code < 8 ? code + 1 : gfx::StencilOp::Keep; }

void GRD_FilterToDevice(u32 code, u32* mag, u32* min, u32* mip) {
  using namespace gfx::TexFilter;
  static constexpr u32 kFilters[7][3] = {{Point, Point, None},   {Point, Point, Point},  {Linear, Point, Point},
                                         {Linear, Linear, None}, {Linear, Linear, Point}, {Linear, Linear, Linear},
                                         {Linear, Anisotropic, Linear}};
  const u32* f = kFilters[code <= 6 ? code : 0];
  *mag = f[0];
  *min = f[1];
  *mip = f[2];
}

u32 GRD_u32_AddressToDevice(u32 code) {
  using namespace gfx::TexAddress;
  static constexpr u32 kModes[5] = {Clamp, Wrap, Mirror, MirrorOnce, Border};
  return code < 5 ? kModes[code] : Wrap;
}

// ---- State objects ----

GRD_BlendState::GRD_BlendState(const GRD_tt_BlendStateDesc& desc)
    : t_Desc(desc), u16_WriteMask(static_cast<u16>(desc.au32_Words[1])) {
  const u32 w = desc.au32_Words[0];
  u32_SrcBlend = GRD_u32_BlendFactorToDevice((w >> 4) & 0xF);
  u32_DestBlend = GRD_u32_BlendFactorToDevice((w >> 8) & 0xF);
  u32_BlendOp = GRD_u32_BlendOpToDevice((w >> 20) & 7);
  // Without bit 27 the alpha fields are ignored, yet descriptors that differ only there still get
  // separate objects, since equality compares whole words.
  if (w & (1u << 27)) {
    u32_SrcBlendAlpha = GRD_u32_AlphaBlendFactorToDevice((w >> 12) & 0xF);
    u32_DestBlendAlpha = GRD_u32_AlphaBlendFactorToDevice((w >> 16) & 0xF);
    u32_BlendOpAlpha = GRD_u32_BlendOpToDevice((w >> 23) & 7);
  } else {
    u32_SrcBlendAlpha = u32_SrcBlend;
    u32_DestBlendAlpha = u32_DestBlend;
    u32_BlendOpAlpha = u32_BlendOp;
  }
}

GRD_DepthStencilState::GRD_DepthStencilState(const GRD_tt_DepthStencilStateDesc& desc) : t_Desc(desc) {
  // The masks and the reference in word 2 are not unpacked here; they stay readable through
  // t_Desc.
  const u32 w0 = desc.au32_Words[0], w1 = desc.au32_Words[1], w2 = desc.au32_Words[2];
  u32_ZFunc = GRD_u32_DepthCompareToDevice((w0 >> 12) & 0xF);
  u32_StencilPass = GRD_u32_StencilOpToDevice((w0 >> 16) & 0xF);
  u32_StencilFail = GRD_u32_StencilOpToDevice((w0 >> 20) & 0xF);
  u32_StencilZFail = GRD_u32_StencilOpToDevice(w0 >> 24);
  u32_StencilFunc = GRD_u32_StencilCompareToDevice(w1 & 0xFF);
  u32_CCWStencilPass = GRD_u32_StencilOpToDevice((w1 >> 8) & 0xFF);
  u32_CCWStencilFail = GRD_u32_StencilOpToDevice((w1 >> 16) & 0xFF);
  u32_CCWStencilZFail = GRD_u32_StencilOpToDevice(w1 >> 24);
  u32_CCWStencilFunc = GRD_u32_StencilCompareToDevice(w2 & 0xFF);
}

GRD_SamplerState::GRD_SamplerState(const GRD_tt_SamplerStateDesc& desc) : t_Desc(desc) {
  GRD_FilterToDevice(desc.u8_Filter, &u32_MagFilter, &u32_MinFilter, &u32_MipFilter);
  for (u32 i = 0; i < 3; ++i) au32_Address[i] = GRD_u32_AddressToDevice(desc.au8_Address[i]);
}

// ---- The cache ----

namespace {

// Differs from a default descriptor in addressing, anisotropy and both carried bytes; the other
// fields keep their defaults.
GRD_tt_SamplerStateDesc SamplerEmptyKey() {
  GRD_tt_SamplerStateDesc key;
  key.au8_Address[0] = key.au8_Address[1] = key.au8_Address[2] = 0;
  key.u8_Carried5 = 0;
  key.u8_MaxAnisotropy = 0;
  key.u8_Carried7 = 1;
  return key;
}

// Looks the descriptor up or makes its state, adding the caller's reference.
// The empty key cannot live in the table: its state is kept in `outside`.
template <class Table, class State, class Desc>
State* Lookup(Table& table, State*& outside, const Desc& desc) {
  State* state = nullptr;
  if (desc == table.GetEmptyKey()) {
    if (outside == nullptr) outside = new State(desc);
    state = outside;
  } else if (!table.bGetValue(desc, &state)) {
    state = new State(desc);
    if (state == nullptr) return nullptr;
    // A state the table did not take has no other owner, so it is deleted before the failure is
    // returned.
    if (!table.bAddValue(desc, state)) {
      delete state;
      return nullptr;
    }
  }
  // A new object starts with a count of 1, the cache's share, and leaves here with 2; the caller's
  // Release brings it back to 1.
  if (state != nullptr) state->AddRef();
  return state;
}

template <class Table>
void FreeAll(Table& table) {
  // Deletes the objects whatever their counts and leaves their pointers in the table, so callers
  // must be done with them and the table must not be read afterwards.
  for (u32 i = table.GetFirstIterator(); i != kTOO_BadIndex; i = table.GetNextIterator(i)) delete table.GetValue(i);
}

}  // namespace

GRD_StateCache::GRD_StateCache() {
  // The two literal keys use bits that have no field, 31 for blend and 11 for depth-stencil, and
  // no setter turns these on.
  mo_Blend.Create(6, GRD_tt_BlendStateDesc(0x80000000u, 0));
  mo_DepthStencil.Create(6, GRD_tt_DepthStencilStateDesc(0x800u, 0, 0));
  mo_Sampler.Create(6, SamplerEmptyKey());
}

GRD_StateCache::~GRD_StateCache() {
  FreeAll(mo_Blend);
  FreeAll(mo_DepthStencil);
  FreeAll(mo_Sampler);
  delete mpo_EmptyBlend;
  delete mpo_EmptyDepthStencil;
  delete mpo_EmptySampler;
}

GRD_BlendState* GRD_StateCache::po_GetBlendState(const GRD_tt_BlendStateDesc& desc) {
  return Lookup(mo_Blend, mpo_EmptyBlend, desc);
}

GRD_DepthStencilState* GRD_StateCache::po_GetDepthStencilState(const GRD_tt_DepthStencilStateDesc& desc) {
  return Lookup(mo_DepthStencil, mpo_EmptyDepthStencil, desc);
}

GRD_SamplerState* GRD_StateCache::po_GetSamplerState(const GRD_tt_SamplerStateDesc& desc) {
  return Lookup(mo_Sampler, mpo_EmptySampler, desc);
}
