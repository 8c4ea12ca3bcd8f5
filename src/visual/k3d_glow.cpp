/*
 * Draws glowing elements into a separate target, blurs the result and adds it over the image.
 * Render brackets the whole list with OpenGlowTarget and CloseGlowTarget in full-screen mode;
 * otherwise BeginInstance and EndInstance bracket each instance. In between, DrawElement sets
 * mb_Drawn, by which CloseGlowTarget decides whether BlurAndComposite runs. The blur passes its
 * image along through mpo_Source, which refers to one of the three targets and owns nothing.
 */
#include "visual/k3d_glow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "driver/grd_driver.h"
#include "math/bv/bv_bounding_volume.h"
#include "visual/k3d_display.h"
#include "visual/k3d_material.h"
#include "visual/k3d_render_list.h"
#include "visual/k3d_render_target.h"
#include "visual/k3d_trace.h"
#include "visual/k3d_visual_instance.h"

namespace {

constexpr const char* kGlwGlowTarget = "RenderTargetID_GlowTex";
constexpr u32 kGlwBlendGlowAdd = 24;
constexpr u32 kGlwSamplerBorder = 7;
constexpr u32 kGlwSamplerClamp = 0;
// Added to the element mask only while DrawElement is drawing, so DrawGlowTemplates also accepts
// templates that have this bit and not the glow bit.
constexpr u32 kGlwElementsWhileDrawing = 0x8;
// Both the scale and the upper limit of the spread, as a fraction of the target's width.
constexpr f32 kGlwSpreadFactor = 0.05f;
constexpr f32 kGlwNearestDepth = 0.01f;

}  // namespace

K3D_renderer_WiiGlow::K3D_renderer_WiiGlow() {
  mu32_ExcludedDrawBits = K3D_kPassExcluded;
  mu32_ElementMask = K3D_kPassGlowElements;
  mu32_PassWord3 = K3D_kPassColorSetOptions;
  // The pointers refer to this object's own array, so a plain copy of the renderer would still
  // point into the original.
  for (u32 i = 0; i < 4; ++i) mapt_Params[i] = &mast_Params[i];
}

u32 K3D_renderer_WiiGlow::b_InitEffect() {
  if (mb_Initialised != 0) return 0;
  mb_Initialised = 1;
  mo_Effect = GRD_FX_HANDLE("core/Basic_Glow.fx");
  mo_TechBlur = GRD_TECH_HANDLE(mo_Effect, "tech_BlurForGlow");
  mo_TechBlend = GRD_TECH_HANDLE(mo_Effect, "tech_GlowBlend");
  // The first number is a shader constant and the other two are texture stages, so the repeated 0
  // is no clash.
  static constexpr u16 kRegisters[3] = {0, 0, 1};
  for (u32 i = 0; i < 3; ++i) mau16_Registers[i] = kRegisters[i];
  return 1;
}

void K3D_renderer_WiiGlow::BeginRender() {
  K3D_renderer::BeginRender();
  static constexpr MTH_tt_Vector3 kCorners[4] = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  for (u32 i = 0; i < 4; ++i) {
    mast_Params[i] = kCorners[i];
    mapt_Params[i] = &mast_Params[i];
  }
}

void K3D_renderer_WiiGlow::Render(K3D_RenderList* list) {
  K3D_S* display = K3D_gpo_Display;
  // These exits come before mb_GlowPassOn is raised, so the flag is not left on.
  if (list == nullptr || display == nullptr || list->b_IsEmpty() != 0) return;
  // Covers full-screen mode, where the flag collects over the whole list; BeginInstance clears it
  // again for each instance otherwise.
  mb_Drawn = 0;
  display->mb_GlowPassOn = 1;
  if (mu32_FullScreen != 0) OpenGlowTarget();
  K3D_renderer::Render(list);
  display->CameraLinearDepthBias(0.0f);
  K3D_Trace("glow.depthBias(0,0)");
  if (mu32_FullScreen != 0) CloseGlowTarget();
  display->RenderContext_Restore();
  display->mb_GlowPassOn = 0;
}

void K3D_renderer_WiiGlow::BeginInstance() {
  if (mu32_FullScreen == 0) {
    mb_Drawn = 0;
    OpenGlowTarget();
  }
  UploadInstanceConstants();
}

void K3D_renderer_WiiGlow::EndInstance() {
  // The base class finishes the instance while the glow target is still open; only then is it
  // blurred.
  K3D_renderer::EndInstance();
  if (mu32_FullScreen == 0) CloseGlowTarget();
}

// Searches for one template that qualifies and then draws once. The return inside the loop
// matters: DrawGlowTemplates walks all templates itself, so carrying on would draw the element
// again for each further match.
void K3D_renderer_WiiGlow::DrawElement(u32 element, K3D_material_atomic* atomic) {
  K3D_S* display = K3D_gpo_Display;
  if (atomic == nullptr || display == nullptr) return;
  for (u32 i = 0; i < atomic->u32_GetTemplateCount(); ++i) {
    K3D_material_template* t = atomic->po_GetTemplate(i);
    if (t == nullptr || (t->mu8_Flags & K3D_material_template::kFlagOff) != 0 ||
        (t->mu32_RenderMask & K3D_kPassGlowElements) == 0)
      continue;
    mb_Drawn = 1;
    display->SetCullModeForMaterial(atomic);
    SetupMaterial(atomic, t);
    mu32_ElementMask |= kGlwElementsWhileDrawing;
    // With bit 0 set the matching template is drawn alone; otherwise every enabled template that
    // meets the widened mask is drawn.
    if ((t->mu32_DataFlags & 1u) != 0)
      DrawGlowTemplate(element, t);
    else
      DrawGlowTemplates(element, atomic);
    mu32_ElementMask &= ~kGlwElementsWhileDrawing;
    return;
  }
}

void K3D_renderer_WiiGlow::SetupMaterial(K3D_material_atomic*, K3D_material_template*) {
  K3D_S* display = K3D_gpo_Display;
  if (display == nullptr) return;
  display->SetAlphaTestEnable(0);
}

void K3D_renderer_WiiGlow::DrawGlowTemplates(u32 element, K3D_material_atomic* atomic) {
  for (u32 i = 0; i < atomic->u32_GetTemplateCount(); ++i) {
    K3D_material_template* t = atomic->po_GetTemplate(i);
    if (t != nullptr && (t->mu8_Flags & K3D_material_template::kFlagOff) == 0 && (t->mu32_RenderMask & mu32_ElementMask) != 0)
      DrawGlowTemplate(element, t);
  }
}

void K3D_renderer_WiiGlow::DrawGlowTemplate(u32 element, K3D_material_template* material) {
  K3D_S* display = K3D_gpo_Display;
  if (display == nullptr || material == nullptr) return;
  // Apply and Restore enclose the draw, so one template's state does not reach the next.
  material->Apply();
  display->mpo_CurrentTemplate = material;
  display->DrawElement(element);
  material->Restore();
}

void K3D_renderer_WiiGlow::OpenGlowTarget() {
  K3D_S* display = K3D_gpo_Display;
  if (display == nullptr || display->mpo_RenderTargets == nullptr) return;
  u32 w = 0, h = 0;
  // The size is read before the glow context is set, so the three targets match the image being
  // drawn.
  display->GetCurrentRenderTargetDimension(w, h);
  K3D_RenderTargetManager* rt = display->mpo_RenderTargets;
  mpo_TargetA = rt->po_GetRenderTarget(kGlwGlowTarget, 0, w, h, 0, 0, &mpo_TargetA);
  mpo_TargetB = rt->po_GetRenderTarget(kGlwGlowTarget, 1, w, h, 0, 0, &mpo_TargetB);
  mpo_TargetGlow = rt->po_GetRenderTarget(kGlwGlowTarget, 2, w, h, 0, 0, &mpo_TargetGlow);
  // The first blur pass reads the freshly drawn glow.
  mpo_Source = mpo_TargetGlow;
  f32 spread = 0.0f, intensity = 0.0f;
  if (mu32_FullScreen != 0) {
    spread = display->mst_Glow.f32_Float1;
    intensity = display->mst_Glow.f32_Float2;
  } else if (const K3D_VisualInstance* instance = display->mpo_CurrentVisualInstance) {
    // With no current instance both values stay 0, which means no blur passes and a blend factor
    // of 0.
    spread = instance->mf32_ShadingFactor2;
    intensity = instance->mf32_ShadingFactor3;
  }
  // A spread of 0.5 gives 0.025, and anything from 1 upward gives the limit of 0.05.
  mf32_Spread = std::clamp(kGlwSpreadFactor * spread, 0.0f, kGlwSpreadFactor);
  mf32_Intensity = std::clamp(intensity, 0.0f, 1.0f);
  BeginGlowTarget();
}

void K3D_renderer_WiiGlow::BeginGlowTarget() {
  K3D_S* display = K3D_gpo_Display;
  if (display == nullptr) return;
  K3D_RenderContext* context = display->RenderContext_pt_Inherit();
  if (context == nullptr) return;
  context->SetColorBuffer(0, mpo_TargetGlow, 0, 0);
  display->RenderContext_Set();
  display->Clear(K3D_kClearColor, 0);
}

void K3D_renderer_WiiGlow::CloseGlowTarget() {
  K3D_S* display = K3D_gpo_Display;
  if (display == nullptr) return;
  // The glow context has to go first, because BlurAndComposite takes its size from the current
  // target and finally draws onto the image.
  display->RenderContext_UnsetAndPop();
  if (mb_Drawn != 0) {
    BlurAndComposite();
  } else {
    K3D_Trace("glow.restore");
    display->RenderContext_Restore();
  }
  // These states are reset whether or not anything was drawn.
  display->SetBlendPreset(0);
  display->SetAlphaTestEnable(0);
  display->SetDepthStencilPreset(0, 0);
  display->SetFogForBlendMode(0);
  if (display->mpo_RenderTargets != nullptr) {
    // mpo_Source is left out because it repeats one of these three, which would then be released
    // twice.
    for (K3D_texture** t : {&mpo_TargetA, &mpo_TargetB, &mpo_TargetGlow})
      if (*t != nullptr) display->mpo_RenderTargets->ReleaseRenderTarget(t);
  }
  mpo_TargetA = mpo_TargetB = mpo_TargetGlow = mpo_Source = nullptr;
}

void K3D_renderer_WiiGlow::GetRectangle(MTH_tt_Vector4* rect) const {
  *rect = {0.0f, 0.0f, 1.0f, 1.0f};
  const K3D_S* display = K3D_gpo_Display;
  const K3D_VisualInstance* instance = display != nullptr ? display->mpo_CurrentVisualInstance : nullptr;
  // Falls back to the whole screen when there is no instance or no volume to project.
  if (mu32_FullScreen != 0 || instance == nullptr || instance->GetBV() == nullptr) return;
  MTH_tt_Box box{};
  instance->GetBV()->ToAABox(instance->mst_Matrix, box);
  const MTH_tt_Matrix44& m = *display->getViewProjMatrix();
  // The range starts inverted so that corners can only open it. A box wholly off the right side,
  // with every x at 1.5, ends as 1 to 1 after clamping and has no width.
  f32 lo[2] = {1.0f, 1.0f}, hi[2] = {0.0f, 0.0f};
  for (u32 k = 0; k < 8; ++k) {
    const MTH_tt_Vector3 p = {(k & 1) != 0 ? box.t_Max.x : box.t_Min.x, (k & 2) != 0 ? box.t_Max.y : box.t_Min.y,
                              (k & 4) != 0 ? box.t_Max.z : box.t_Min.z};
    const f32 cx = p.x * m.m00 + p.y * m.m10 + p.z * m.m20 + m.m30;
    const f32 cy = p.x * m.m01 + p.y * m.m11 + p.z * m.m21 + m.m31;
    // A corner behind the near plane is taken just in front of it.
    const f32 cw = std::fmax(p.x * m.m03 + p.y * m.m13 + p.z * m.m23 + m.m33, kGlwNearestDepth);
    // Maps -1..1 to 0..1 and turns y over, so the top of the screen becomes 0.
    const f32 sx = cx / cw * 0.5f + 0.5f, sy = 0.5f - cy / cw * 0.5f;
    lo[0] = std::fmin(lo[0], sx), lo[1] = std::fmin(lo[1], sy);
    hi[0] = std::fmax(hi[0], sx), hi[1] = std::fmax(hi[1], sy);
  }
  *rect = {std::clamp(lo[0], 0.0f, 1.0f), std::clamp(lo[1], 0.0f, 1.0f), std::clamp(hi[0], 0.0f, 1.0f),
           std::clamp(hi[1], 0.0f, 1.0f)};
}

void K3D_renderer_WiiGlow::BlurAndComposite() {
  K3D_S* display = K3D_gpo_Display;
  GRD_Driver* driver = GRD_gpo_Driver;
  if (display == nullptr || driver == nullptr || mpo_TargetGlow == nullptr) return;
  u32 width = 0, height = 0;
  display->GetCurrentRenderTargetDimension(width, height);
  // A zero size would break the divisions by w and h below.
  if (width == 0 || height == 0) return;
  const f32 w = static_cast<f32>(width), h = static_cast<f32>(height);
  MTH_tt_Vector4 rect;
  GetRectangle(&rect);
  f32 step = mf32_Spread;
  // For a single instance the step follows the longer side of its rectangle. A spread of 0.05 on a
  // rectangle 0.25 wide gives 0.025, so small objects get a smaller halo.
  if (mu32_FullScreen == 0) step = mf32_Spread * 2.0f * std::fmax(rect.z - rect.x, rect.w - rect.y);
  // rect is captured by reference, so each call uses the rectangle as grown so far. The start
  // rounds down and the end up, which keeps partly covered pixels.
  const auto scissor = [&] {
    const u32 x0 = static_cast<u32>(rect.x * w), y0 = static_cast<u32>(rect.y * h);
    const u32 x1 = static_cast<u32>(std::ceil(rect.z * w)), y1 = static_cast<u32>(std::ceil(rect.w * h));
    display->SetScissor(1, x0, y0, x1 > x0 ? x1 - x0 : 0u, y1 > y0 ? y1 - y0 : 0u);
  };
  display->ResetQuadStates(0, 0, 0);
  const u32 macros = display->u32_GetGlobalMacroMask();
  u32 steps = 0;
  // Halves the step until it is no more than one pixel. At a width of 500 and a step of 0.05 the
  // passes use 0.05, 0.025, 0.0125, 0.00625 and 0.003125. A step of 0 runs none.
  while (step > 1.0f / w) {
    if (mo_TechBlur.b_IsValid()) driver->SetTechnique(mo_Effect, mo_TechBlur, macros, macros);
    // The passes alternate between A and B, starting with A. The glow target is never written
    // here, because the final blend still reads it.
    K3D_texture* next = mpo_Source == mpo_TargetA ? mpo_TargetB : mpo_TargetA;
    K3D_RenderContext* context = display->RenderContext_pt_Inherit();
    if (context == nullptr) break;
    context->SetColorBuffer(0, next, 0, 0);
    display->RenderContext_Set();
    display->Clear(K3D_kClearColor, 0);
    // Each pass spreads light by one step, so the rectangle grows by as much before drawing. The
    // factor w / h keeps the distance equal in pixels: at 1000 by 500, a step of 0.02 is 20 pixels
    // both ways.
    rect = {std::fmax(0.0f, rect.x - step), std::fmax(0.0f, rect.y - step * w / h), std::fmin(1.0f, rect.z + step),
            std::fmin(1.0f, rect.w + step * w / h)};
    scissor();
    // Outside the source the border sampler reads 0.
    display->SetTexture(mau16_Registers[1], mpo_Source, kGlwSamplerBorder);
    const f32 offset[4] = {step, step * w / h, 0.0f, 0.0f};
    driver->SetVertexShaderConstantF(mau16_Registers[0], offset, 1);
    display->DrawFullScreenQuad();
    // The scissor is opened again so that it cannot cut the next pass's clear.
    display->SetScissor(0, 0, 0, width, height);
    display->RenderContext_UnsetAndPop();
    mpo_Source = next;
    step *= 0.5f;
    ++steps;
  }
  K3D_Trace("glow.blur(%u)", steps);
  display->RenderContext_Restore();
  // The blend covers the fully grown rectangle, so the halo outside the object's own bounds is
  // kept.
  scissor();
  if (mo_TechBlend.b_IsValid()) driver->SetTechnique(mo_Effect, mo_TechBlend, macros, macros);
  display->SetTexture(mau16_Registers[1], mpo_Source, kGlwSamplerClamp);
  // The sharp glow is bound beside the blurred one; if no pass ran, both stages hold the same
  // texture.
  display->SetTexture(mau16_Registers[2], mpo_TargetGlow, kGlwSamplerClamp);
  display->ResetQuadStates(kGlwBlendGlowAdd, 0, 0);
  // The blend factor: each channel intensity x 255, as the device's colour.
  const u32 channel = static_cast<u32>(mf32_Intensity * 255.0f);
  // Multiplying copies the byte into all four channels: an intensity of 0.5 gives 127, hence
  // 0x7F7F7F7F.
  const u32 colour = channel * 0x01010101u;
  f32 factor = 0.0f;
  // The parameter is an f32 but carries the colour's bits, so they are copied unchanged instead of
  // being converted as a number.
  std::memcpy(&factor, &colour, 4);
  display->SetBlendPresetWithFactor(kGlwBlendGlowAdd, factor);
  display->DrawFullScreenQuad();
  display->SetScissor(0, 0, 0, width, height);
  // The stages let go of the targets before CloseGlowTarget gives them back.
  driver->SetTexture(mau16_Registers[1], nullptr);
  driver->SetTexture(mau16_Registers[2], nullptr);
}
