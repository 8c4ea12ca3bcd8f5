/*
 * Keeps the set of targets to draw into and answers questions about it. The setters store plain
 * texture pointers, take no reference, and refresh the aspect ratio from the texture just bound.
 * The queries work from the target count, colour target 0 and the depth-stencil target, so binding
 * target 0 comes first: it drops the other colour targets.
 */
#include "driver/grd_render_context.h"

#include "driver/grd_format.h"
#include "driver/grd_texture.h"

void GRD_RenderContext::SetColorBuffer(u32 index, GRD_BaseTexture* texture, u32 mipLevel, u32 layer) {
  if (index > 3) return;
  if (index == 0) {
    for (u32 i = 1; i < 4; ++i) mat_Color[i] = GRD_tt_RenderTargetInfo();
    mu8_Count = texture != nullptr ? 1 : 0;
    if (texture == nullptr) {
      mat_Color[0] = GRD_tt_RenderTargetInfo();
      return;
    }
  } else if (index + 1 > mu8_Count && texture != nullptr) {
    // Raising the count can leave a gap: with one target bound, binding index 2 gives a count of 3
    // while target 1 stays empty.
    mu8_Count = static_cast<u8>(index + 1);
  }
  mat_Color[index].po_Texture = texture;
  mat_Color[index].u16_MipLevel = static_cast<u16>(mipLevel);
  mat_Color[index].u16_Layer = static_cast<u16>(layer);
  if (texture != nullptr) ComputeAspectRatio(texture);
}

void GRD_RenderContext::SetDepthBuffer(GRD_BaseTexture* texture) {
  mt_DepthStencil.po_Texture = texture;
  if (texture != nullptr) ComputeAspectRatio(texture);
}

void GRD_RenderContext::ComputeAspectRatio(const GRD_BaseTexture* texture) {
  // A zero height would divide by zero, so the previous ratio stays. A 1280 by 720 texture gives
  // about 1.78.
  if (texture != nullptr && texture->ux_GetHeight() != 0)
    mf32_AspectRatio = static_cast<f32>(texture->ux_GetWidth()) / static_cast<f32>(texture->ux_GetHeight());
}

u32 GRD_RenderContext::ux_GetWidth() const {
  const GRD_BaseTexture* t = mat_Color[0].po_Texture != nullptr ? mat_Color[0].po_Texture : mt_DepthStencil.po_Texture;
  return t != nullptr ? t->ux_GetWidth() : 0;
}

u32 GRD_RenderContext::ux_GetHeight() const {
  const GRD_BaseTexture* t = mat_Color[0].po_Texture != nullptr ? mat_Color[0].po_Texture : mt_DepthStencil.po_Texture;
  return t != nullptr ? t->ux_GetHeight() : 0;
}

u32 GRD_RenderContext::ux_GetMRTMask() const {
  // The bits come from the count, not from the pointers: two colour targets with depth-stencil
  // give 0x100 | 3 = 0x103.
  const u32 count = mu8_Count > 4 ? 4 : mu8_Count;
  return (b_IsUsingDepthStencil() ? 0x100u : 0u) | ((1u << count) - 1u);
}

u32 GRD_RenderContext::b_IsFloatColorBuffer() const {
  // The count alone doesn't prove that target 0 is bound, since a higher index can raise it while
  // target 0 is null.
  return mu8_Count > 0 && mat_Color[0].po_Texture != nullptr && GRD_b_IsFloatFormat(mat_Color[0].po_Texture->ux_GetFormat());
}

u32 GRD_RenderContext::b_IsSameRenderContext(const GRD_RenderContext& o) const {
  if (this == &o) return 1;
  // Viewport and scissor are compared even when their flags are clear, so leftover values make two
  // contexts differ.
  return mu8_Flags == o.mu8_Flags && mu8_Count == o.mu8_Count && mu16_Spare == o.mu16_Spare &&
         mf32_AspectRatio == o.mf32_AspectRatio && mt_Viewport == o.mt_Viewport && mt_Scissor == o.mt_Scissor &&
         mt_DepthStencil == o.mt_DepthStencil && mat_Color[0] == o.mat_Color[0] && mat_Color[1] == o.mat_Color[1] &&
         mat_Color[2] == o.mat_Color[2] && mat_Color[3].po_Texture == o.mat_Color[3].po_Texture;
}
