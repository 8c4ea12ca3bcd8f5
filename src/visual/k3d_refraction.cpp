/*
 * Draws the refraction, water and occlusion silhouette passes over a scene that is already
 * rendered. The refraction and water passes share one scheme: their Render takes temporary
 * targets, clears them to neutral values, lets the base renderer draw the list into them, then
 * redraws a copy of the back buffer through them with a full-screen quad. Stencil marks made
 * during the list limit that composite to the covered pixels. The silhouette pass has no targets
 * and instead brackets each instance with two full-screen quads. Contexts pushed, targets taken
 * and templates applied must be undone in matching order.
 */
#include "visual/k3d_refraction.h"

#include "driver/grd_driver.h"
#include "visual/k3d_display.h"
#include "visual/k3d_material.h"
#include "visual/k3d_render_list.h"
#include "visual/k3d_render_target.h"
#include "visual/k3d_trace.h"

namespace {

constexpr const char* kRfrPerturbation = "RenderTargetID_RefractionPerturbation";
constexpr const char* kRfrWaterPerturbation = "RenderTargetID_WiiWaterPerturbation";
constexpr const char* kRfrWaterPerturbation2 = "RenderTargetID_WiiWaterPerturbation2";
constexpr const char* kRfrWaterShininess = "RenderTargetID_WiiWaterShininess";
constexpr u32 kRfrBlendNoColour = 20;
constexpr u32 kRfrBlendAlpha = 1;
constexpr u32 kRfrBlendAlphaOnly = 22;
constexpr u32 kRfrBlendSilhouette = 3;
// The displacement the composite makes of a full perturbation channel.
constexpr f32 kRfrDisplacement[4] = {0.1f, 0.1f, 0.0f, 0.0f};

// The last enabled template of the sub-material meeting the mask.
K3D_material_template* po_RfrLastTemplate(K3D_material_atomic* atomic, u32 mask) {
  if (atomic == nullptr) return nullptr;
  // Counts down so the highest matching index wins: with three templates the order is 2, 1, 0. The
  // decrement inside the test lets the unsigned index stop at 0 and makes an empty sub-material
  // fall through to null.
  for (u32 i = atomic->u32_GetTemplateCount(); i-- > 0;) {
    K3D_material_template* t = atomic->po_GetTemplate(i);
    if (t != nullptr && (t->mu8_Flags & K3D_material_template::kFlagOff) == 0 && (t->mu32_RenderMask & mask) != 0) return t;
  }
  return nullptr;
}

void RfrTechnique(const GRD_FX_HANDLE& effect, const GRD_TECH_HANDLE& technique) {
  K3D_S* display = K3D_gpo_Display;
  if (display == nullptr || GRD_gpo_Driver == nullptr || !technique.b_IsValid()) return;
  // The global macro mask is passed both as the values and as the mask, so only macros that are
  // switched on globally are touched by this call.
  const u32 macros = display->u32_GetGlobalMacroMask();
  GRD_gpo_Driver->SetTechnique(effect, technique, macros, macros);
}

// A context over the target inheriting the rest (the scene's depth keeps
// hiding what is behind opaque geometry).
void RfrPushTarget(K3D_texture* target) {
  K3D_S* display = K3D_gpo_Display;
  // The inherited context goes on the display's stack, so the caller has to match it with
  // RenderContext_UnsetAndPop once its draws are done.
  K3D_RenderContext* context = display->RenderContext_pt_Inherit();
  if (context == nullptr) return;
  context->SetColorBuffer(0, target, 0, 0);
  display->RenderContext_Set();
}

}  // namespace

void K3D_DrawStencilRect(f32 x0, f32 y0, f32 x1, f32 y1, u32 restore) {
  K3D_S* display = K3D_gpo_Display;
  if (display == nullptr) return;
  display->SetDepthStencilPreset(0, 4);
  display->b_SetUtilsTechnique("tech_Copy");
  display->SetBlendPreset(kRfrBlendNoColour);
  const MTH_tt_Vector4 rect = {x0, y0, x1, y1};
  display->DrawRectQuad(&rect);
  // With restore 0 the colour writes stay off after the call, and the caller has to choose the
  // next blend preset itself.
  if (restore != 0) display->SetBlendPreset(0);
}

// ---- Refraction ----

K3D_renderer_WiiRefraction::K3D_renderer_WiiRefraction() {
  mu32_ExcludedDrawBits = K3D_kPassExcluded;
  mu32_ElementMask = K3D_kPassRefractionElements;
}

u32 K3D_renderer_WiiRefraction::b_InitEffect() {
  // Only the first call does the lookups and returns 1; later calls return 0 and keep the handles.
  if (mb_Initialised != 0) return 0;
  mb_Initialised = 1;
  mo_Effect = GRD_FX_HANDLE("core/WiiRefraction.fx");
  mo_TechRefraction = GRD_TECH_HANDLE(mo_Effect, "tech_Refraction");
  mo_TechBackBuffer = GRD_TECH_HANDLE(mo_Effect, "tech_BackBufferRefraction");
  // The back buffer uses texture stage 0 and the displacement uses pixel shader constant 0. These
  // are separate register sets, so the equal numbers do not clash.
  static constexpr u16 kRegisters[4] = {0, 0, 1, 8};
  for (u32 i = 0; i < 4; ++i) mau16_Registers[i] = kRegisters[i];
  return 1;
}

void K3D_renderer_WiiRefraction::Render(K3D_RenderList* list) {
  K3D_S* display = K3D_gpo_Display;
  if (list == nullptr || display == nullptr || list->b_IsEmpty() != 0 || display->mpo_RenderTargets == nullptr) return;
  u32 width = 0, height = 0;
  display->GetCurrentRenderTargetDimension(width, height);
  K3D_texture* perturbation = nullptr;
  perturbation = display->mpo_RenderTargets->po_GetRenderTarget(kRfrPerturbation, 0, width, height, 0, 0, &perturbation);
  display->SetBlendPreset(0);
  // Covers the whole target without touching colour, so the stencil is prepared before instances
  // mark it under preset (1, 7).
  K3D_DrawStencilRect(0.0f, 0.0f, 1.0f, 1.0f, 0);
  display->SetDepthStencilPreset(1, 7);
  RfrPushTarget(perturbation);
  display->Clear(K3D_kClearColor, K3D_kRefractionNeutral);
  // The bit is set just around the list, so code that tests it sees the refraction pass and the
  // composite below runs without it.
  display->DrawInfosMaskOr(K3D_kInfosRefraction);
  K3D_renderer::Render(list);
  display->DrawInfosMaskAnd(~K3D_kInfosRefraction);
  display->RenderContext_UnsetAndPop();
  // The scene's own context must be current again before the composite, or the quad would land in
  // the perturbation target it samples.
  display->RenderContext_Restore();
  // The copy of the back buffer drawn again through the perturbation.
  RfrTechnique(mo_Effect, mo_TechBackBuffer);
  display->SetTexture(mau16_Registers[2], perturbation, 0);
  display->SetTexture(mau16_Registers[0], display->po_GetBackBufferCopy(), 0);
  if (GRD_gpo_Driver != nullptr) GRD_gpo_Driver->SetPixelShaderConstantF(mau16_Registers[1], kRfrDisplacement, 1);
  display->ResetQuadStates(0, 0, 8);
  K3D_Trace("refraction.composite");
  display->DrawFullScreenQuad();
  // Both textures are unbound because they serve as render targets or copy destinations elsewhere,
  // and a texture must not be sampled while it is written.
  if (GRD_gpo_Driver != nullptr) {
    GRD_gpo_Driver->SetTexture(mau16_Registers[0], nullptr);
    GRD_gpo_Driver->SetTexture(mau16_Registers[2], nullptr);
  }
  display->mpo_RenderTargets->ReleaseRenderTarget(&perturbation);
  display->SetDepthStencilPreset(1, 0);
}

void K3D_renderer_WiiRefraction::BeginRender() {
  K3D_renderer::BeginRender();
  K3D_S* display = K3D_gpo_Display;
  if (display == nullptr) return;
  // Render leaves blend preset 20 behind after its stencil rectangle. Preset 0 replaces it, so the
  // elements can write their displacement.
  display->SetBlendPreset(0);
  display->SetAlphaTestEnable(0);
  display->SetCullMode(1, 0);
}

void K3D_renderer_WiiRefraction::BeginInstance() { UploadInstanceConstants(); }

void K3D_renderer_WiiRefraction::DrawElement(u32 element, K3D_material_atomic* atomic) {
  K3D_S* display = K3D_gpo_Display;
  K3D_material_template* t = po_RfrLastTemplate(atomic, K3D_kPassRefractionElements);
  // An element without a matching template is skipped before Apply, so Apply and Restore stay
  // paired.
  if (display == nullptr || t == nullptr) return;
  display->SetCullModeForMaterial(atomic);
  t->Apply();
  // The pass's stencil marking over the template's depth state: the
  // composite draws only where a refracting instance did.
  display->SetDepthStencilPreset(1, 7);
  display->mpo_CurrentTemplate = t;
  display->DrawElement(element);
  t->Restore();
}

// ---- Water ----

K3D_renderer_WiiWater::K3D_renderer_WiiWater() {
  mu32_ExcludedDrawBits = K3D_kPassExcluded;
  mu32_ElementMask = K3D_kPassWaterElements;
}

u32 K3D_renderer_WiiWater::b_InitEffect() {
  if (mb_Initialised != 0) return 0;
  mb_Initialised = 1;
  mo_Effect = GRD_FX_HANDLE("core/Wii_Water.fx");
  mo_TechDouble = GRD_TECH_HANDLE(mo_Effect, "tech_WiiWater_DoubleRefraction");
  mo_TechDoubleShifted = GRD_TECH_HANDLE(mo_Effect, "tech_WiiWater_DoubleRefractionShifted");
  mo_TechFakeReflection = GRD_TECH_HANDLE(mo_Effect, "tech_WiiWater_FakeReflection");
  mo_TechBackBuffer = GRD_TECH_HANDLE(mo_Effect, "tech_WiiWater_BackBufferRefraction");
  mo_TechShininess = GRD_TECH_HANDLE(mo_Effect, "tech_WiiWater_ShininessParams");
  // The material samplers take stages 0, 1, 3 and 4. The back-buffer copy sits at 2 between them,
  // and the three water targets follow at 5, 6 and 7.
  static constexpr u16 kRegisters[10] = {0, 1, 3, 4, 2, 5, 6, 7, 0, 0};
  for (u32 i = 0; i < 10; ++i) mau16_Registers[i] = kRegisters[i];
  return 1;
}

void K3D_renderer_WiiWater::Render(K3D_RenderList* list) {
  K3D_S* display = K3D_gpo_Display;
  if (list == nullptr || display == nullptr || list->b_IsEmpty() != 0 || display->mpo_RenderTargets == nullptr) return;
  u32 width = 0, height = 0;
  display->GetCurrentRenderTargetDimension(width, height);
  K3D_RenderTargetManager* rt = display->mpo_RenderTargets;
  mpo_Perturbation = rt->po_GetRenderTarget(kRfrWaterPerturbation, 0, width, height, 0, 0, &mpo_Perturbation);
  mpo_Perturbation2 = rt->po_GetRenderTarget(kRfrWaterPerturbation2, 0, width, height, 0, 0, &mpo_Perturbation2);
  mpo_Shininess = rt->po_GetRenderTarget(kRfrWaterShininess, 0, width, height, 0, 0, &mpo_Shininess);
  display->SetBlendPreset(0);
  K3D_DrawStencilRect(0.0f, 0.0f, 1.0f, 1.0f, 0);
  display->SetDepthStencilPreset(1, 7);
  // Each target starts without displacement or shine.
  for (K3D_texture* t : {mpo_Perturbation, mpo_Shininess, mpo_Perturbation2}) {
    RfrPushTarget(t);
    display->Clear(K3D_kClearColor, t == mpo_Shininess ? 0u : K3D_kRefractionNeutral);
    if (t != mpo_Perturbation2) display->RenderContext_UnsetAndPop();
  }
  K3D_renderer::Render(list);
  display->RenderContext_UnsetAndPop();
  display->RenderContext_Restore();
  // Composite over the back-buffer copy.
  RfrTechnique(mo_Effect, mo_TechBackBuffer);
  // Reordered to match the binding calls below: with the registers set in b_InitEffect this gives
  // stages 5, 6, 2 and 7.
  const u16 stages[4] = {mau16_Registers[5], mau16_Registers[6], mau16_Registers[4], mau16_Registers[7]};
  display->SetTexture(stages[0], mpo_Perturbation, 0);
  display->SetTexture(stages[1], mpo_Perturbation2, 0);
  display->SetTexture(stages[2], display->po_GetBackBufferCopy(), 0);
  display->SetTexture(stages[3], mpo_Shininess, 0);
  display->ResetQuadStates(0, 0, 8);
  K3D_Trace("water.composite");
  display->DrawFullScreenQuad();
  if (GRD_gpo_Driver != nullptr)
    for (u16 s : stages) GRD_gpo_Driver->SetTexture(s, nullptr);
  for (K3D_texture** t : {&mpo_Perturbation, &mpo_Perturbation2, &mpo_Shininess}) rt->ReleaseRenderTarget(t);
  // The pointers are valid only during Render; once null, DrawInto ignores these targets.
  mpo_Perturbation = mpo_Perturbation2 = mpo_Shininess = nullptr;
  display->SetDepthStencilPreset(1, 0);
}

void K3D_renderer_WiiWater::BeginInstance() { UploadInstanceConstants(); }

// Draws one element into one target and returns to the context that was current before. A null
// technique keeps the one already set, and a null target skips the draw.
void K3D_renderer_WiiWater::DrawInto(K3D_texture* target, const GRD_TECH_HANDLE* technique, u32 element) {
  K3D_S* display = K3D_gpo_Display;
  if (target == nullptr) return;
  RfrPushTarget(target);
  if (technique != nullptr) RfrTechnique(mo_Effect, *technique);
  K3D_Trace("water.draw(%u)", element);
  display->DrawElement(element);
  display->RenderContext_UnsetAndPop();
}

void K3D_renderer_WiiWater::DrawElement(u32 element, K3D_material_atomic* atomic) {
  K3D_S* display = K3D_gpo_Display;
  K3D_material_template* t = po_RfrLastTemplate(atomic, K3D_kPassWaterElements);
  if (display == nullptr || t == nullptr) return;
  display->SetCullModeForMaterial(atomic);
  t->Apply();
  display->SetDepthStencilPreset(1, 7);
  display->mpo_CurrentTemplate = t;
  // This draw must come first: it relies on the technique set by the template's Apply, which the
  // following draws replace with their own.
  DrawInto(mpo_Perturbation, nullptr, element);
  DrawInto(mpo_Perturbation2, &mo_TechDoubleShifted, element);
  DrawInto(mpo_Shininess, &mo_TechShininess, element);
  // The fake reflection is blended straight into the back-buffer copy, so the composite later
  // picks it up together with the distorted image.
  display->SetBlendPreset(kRfrBlendAlpha);
  DrawInto(display->po_GetBackBufferCopy(), &mo_TechFakeReflection, element);
  display->SetBlendPreset(0);
  t->Restore();
}

// ---- Occlusion silhouette ----

K3D_renderer_OcclusionSilhouette::K3D_renderer_OcclusionSilhouette() {
  mu32_ExcludedDrawBits = K3D_kPassExcluded;
  mu32_ElementMask = K3D_kPassSilhouetteElements;
}

u32 K3D_renderer_OcclusionSilhouette::b_InitEffect() {
  // There is no guard against repeated calls, so an effect that was not available earlier can
  // still be found by a later one.
  mo_Effect = GRD_FX_HANDLE("core/OcclusionSilhouette.fx");
  if (!mo_Effect.b_IsValid()) return 0;
  mo_TechRenderQuad = GRD_TECH_HANDLE(mo_Effect, "tech_RenderQuad");
  return 1;
}

void K3D_renderer_OcclusionSilhouette::Quad(const f32* colour, u32 blend) {
  K3D_S* display = K3D_gpo_Display;
  if (display == nullptr) return;
  RfrTechnique(mo_Effect, mo_TechRenderQuad);
  // The colour must point to four floats, as one whole constant register is uploaded.
  if (GRD_gpo_Driver != nullptr) GRD_gpo_Driver->SetPixelShaderConstantF(0, colour, 1);
  display->ResetQuadStates(blend, 0, 0);
  display->DrawFullScreenQuad();
}

void K3D_renderer_OcclusionSilhouette::PrepareInstance() {
  // The fourth component is what counts under the alpha-only preset: alpha is set to 0 over the
  // whole screen, so marks from the previous instance do not carry over.
  static constexpr f32 kMark[4] = {1.0f, 0.0f, 1.0f, 0.0f};
  Quad(kMark, kRfrBlendAlphaOnly);
}

void K3D_renderer_OcclusionSilhouette::BeginInstance() { UploadInstanceConstants(); }

void K3D_renderer_OcclusionSilhouette::DrawElement(u32 element, K3D_material_atomic* atomic) {
  DrawTemplates(element, atomic, K3D_kPassSilhouetteElements);
}

void K3D_renderer_OcclusionSilhouette::EndInstance() {
  K3D_S* display = K3D_gpo_Display;
  if (display == nullptr) return;
  // The bias and world matrix of the instance are reset first, so they do not affect the quad
  // drawn next or the following instance.
  display->CameraLinearDepthBias(0.0f);
  MTH_tt_Matrix44 identity{};
  identity.m00 = identity.m11 = identity.m22 = identity.m33 = 1.0f;
  display->SetWorldMatrix(&identity);
  static constexpr f32 kShow[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  Quad(kShow, kRfrBlendSilhouette);
}
