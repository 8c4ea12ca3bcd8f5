// Render-state descriptors and the state cache: each distinct blend,
// depth-stencil or sampler descriptor becomes one shared state object that
// holds the device values computed once from it.
#pragma once

#include <cstring>

#include "base/containers/too_hash.h"
#include "base/memory/memory_arena.h"
#include "platform/sys/types.h"

// Blend description. Word 0: bits 0-3 blend enable per colour target (bit 0
// reaches the device), 4-7 colour source factor, 8-11 colour destination
// factor, 12-15 alpha source, 16-19 alpha destination, 20-22 colour
// operation, 23-25 alpha operation, 27 separate alpha. Word 1: the write
// mask, 4 bits per colour target.
struct GRD_tt_BlendStateDesc {
  GRD_tt_BlendStateDesc() : au32_Words{0x1010, 0xFFFF} {}
  GRD_tt_BlendStateDesc(u32 word0, u32 word1) : au32_Words{word0, word1} {}

  void SetBlend(u32 operation, u32 source, u32 destination);
  void SetSeparateAlphaBlend(u32 operation, u32 source, u32 destination);
  void SetWriteMask(u32 mask) { au32_Words[1] = mask & 0xFFFF; }
  void SetBlendEnable(u32 on) { au32_Words[0] = (au32_Words[0] & ~0xFu) | (on ? 0xFu : 0u); }
  bool operator==(const GRD_tt_BlendStateDesc& o) const {
    return au32_Words[0] == o.au32_Words[0] && au32_Words[1] == o.au32_Words[1];
  }

  u32 au32_Words[2];
};
static_assert(sizeof(GRD_tt_BlendStateDesc) == 8);

// Colour and alpha blend factor codes.
inline constexpr u32 GRD_kBlend_BlendFactor = 10, GRD_kBlend_InvBlendFactor = 11;
inline constexpr u32 GRD_kBlendAlpha_BlendFactor = 6, GRD_kBlendAlpha_InvBlendFactor = 7;

// Depth-stencil description. Word 0: bit 0 depth test, 1 depth write, 2
// stencil test, 3 two-sided stencil, 12-15 depth compare, 16-19 stencil pass,
// 20-23 stencil fail, 24-31 stencil depth-fail. Word 1: stencil compare and
// the counter-clockwise pass, fail and depth-fail operations, a byte each.
// Word 2: counter-clockwise compare, read mask, write mask, reference.
struct GRD_tt_DepthStencilStateDesc {
  GRD_tt_DepthStencilStateDesc() : GRD_tt_DepthStencilStateDesc(0, 0) {}
  GRD_tt_DepthStencilStateDesc(u32 depthTest, u32 depthWrite)
      : au32_Words{(depthTest ? 1u : 0u) | (depthWrite ? 2u : 0u) | 0x7000u, 7u, 7u | 0xFF00u | 0xFF0000u} {}
  GRD_tt_DepthStencilStateDesc(u32 word0, u32 word1, u32 word2) : au32_Words{word0, word1, word2} {}

  void SetDepthFunc(u32 compare) { au32_Words[0] = (au32_Words[0] & ~0xF000u) | ((compare & 0xF) << 12); }
  bool operator==(const GRD_tt_DepthStencilStateDesc& o) const {
    return au32_Words[0] == o.au32_Words[0] && au32_Words[1] == o.au32_Words[1] && au32_Words[2] == o.au32_Words[2];
  }

  u32 au32_Words[3];
};
static_assert(sizeof(GRD_tt_DepthStencilStateDesc) == 12);

// Sampler description, 16 bytes: filter code; addressing of U, V, W; maximum
// mip level; a byte carried, not sent; maximum anisotropy; a byte carried,
// not sent; the mip-map LOD bias; the border colour.
struct GRD_tt_SamplerStateDesc {
  GRD_tt_SamplerStateDesc() = default;

  void SetMipLodBias(f32 bias) { f32_MipLodBias = bias; }
  bool operator==(const GRD_tt_SamplerStateDesc& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }

  u8 u8_Filter = 0;
  u8 au8_Address[3] = {1, 1, 1};
  u8 u8_MaxMipLevel = 0;
  u8 u8_Carried5 = 6;
  u8 u8_MaxAnisotropy = 1;
  u8 u8_Carried7 = 0;
  f32 f32_MipLodBias = 0.0f;
  u32 u32_BorderColor = 0;
};
static_assert(sizeof(GRD_tt_SamplerStateDesc) == 16);

// Device values of the engine codes, each from its one table.
u32 GRD_u32_BlendFactorToDevice(u32 code);
u32 GRD_u32_AlphaBlendFactorToDevice(u32 code);
u32 GRD_u32_BlendOpToDevice(u32 code);
u32 GRD_u32_DepthCompareToDevice(u32 code);
u32 GRD_u32_StencilCompareToDevice(u32 code);
u32 GRD_u32_StencilOpToDevice(u32 code);
void GRD_FilterToDevice(u32 code, u32* mag, u32* min, u32* mip);
u32 GRD_u32_AddressToDevice(u32 code);

// Shared state objects: a 16-bit reference count, the descriptor and its
// device values. Release drops one reference and frees the object at 0.
struct GRD_BlendState : MEM_Allocator_S {
  explicit GRD_BlendState(const GRD_tt_BlendStateDesc& desc);
  void AddRef() { ++u16_RefCount; }
  void Release() {
    if (--u16_RefCount == 0) delete this;
  }

  u16 u16_RefCount = 1;
  GRD_tt_BlendStateDesc t_Desc;
  u16 u16_WriteMask;
  u32 u32_SrcBlend, u32_DestBlend, u32_BlendOp;
  u32 u32_SrcBlendAlpha, u32_DestBlendAlpha, u32_BlendOpAlpha;
};

struct GRD_DepthStencilState : MEM_Allocator_S {
  explicit GRD_DepthStencilState(const GRD_tt_DepthStencilStateDesc& desc);
  void AddRef() { ++u16_RefCount; }
  void Release() {
    if (--u16_RefCount == 0) delete this;
  }

  u16 u16_RefCount = 1;
  GRD_tt_DepthStencilStateDesc t_Desc;
  u32 u32_ZFunc;
  u32 u32_StencilPass, u32_StencilFail, u32_StencilZFail, u32_StencilFunc;
  u32 u32_CCWStencilPass, u32_CCWStencilFail, u32_CCWStencilZFail, u32_CCWStencilFunc;
};

struct GRD_SamplerState : MEM_Allocator_S {
  explicit GRD_SamplerState(const GRD_tt_SamplerStateDesc& desc);
  void AddRef() { ++u16_RefCount; }
  void Release() {
    if (--u16_RefCount == 0) delete this;
  }

  u16 u16_RefCount = 1;
  GRD_tt_SamplerStateDesc t_Desc;
  u32 u32_MagFilter, u32_MinFilter, u32_MipFilter;
  u32 au32_Address[3];
};

// One table per kind, descriptor to state object; each starts with 64 slots,
// doubles before an insertion that finds three quarters used, and hashes the
// descriptor's bytes one at a time. A descriptor equal to a table's empty key
// gets a state object kept beside the table.
class GRD_StateCache {
 public:
  GRD_StateCache();
  ~GRD_StateCache();
  GRD_StateCache(const GRD_StateCache&) = delete;
  GRD_StateCache& operator=(const GRD_StateCache&) = delete;

  // The state object of a descriptor, made on first request; each call adds
  // one reference for the caller. Null only when memory runs out.
  GRD_BlendState* po_GetBlendState(const GRD_tt_BlendStateDesc& desc);
  GRD_DepthStencilState* po_GetDepthStencilState(const GRD_tt_DepthStencilStateDesc& desc);
  GRD_SamplerState* po_GetSamplerState(const GRD_tt_SamplerStateDesc& desc);

  u32 u32_GetBlendCount() const { return mo_Blend.u32_GetCount(); }
  u32 u32_GetSamplerSlotCount() const { return mo_Sampler.u32_GetSlotCount(); }
  u32 u32_GetSamplerCount() const { return mo_Sampler.u32_GetCount(); }

 private:
  TOOhash<GRD_tt_BlendStateDesc, GRD_BlendState*, 8> mo_Blend;
  TOOhash<GRD_tt_DepthStencilStateDesc, GRD_DepthStencilState*, 12> mo_DepthStencil;
  TOOhash<GRD_tt_SamplerStateDesc, GRD_SamplerState*, 16> mo_Sampler;
  // The states of the empty keys, outside the tables.
  GRD_BlendState* mpo_EmptyBlend = nullptr;
  GRD_DepthStencilState* mpo_EmptyDepthStencil = nullptr;
  GRD_SamplerState* mpo_EmptySampler = nullptr;
};
