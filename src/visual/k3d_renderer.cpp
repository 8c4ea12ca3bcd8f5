/*
 * Implements the base, opaque and transparency passes and the display's work with its pass
 * objects. A frame starts with K3D::Renderer_BeforeFrame, which readies the passes and leaves none
 * current. Render then makes its own pass current, and K3D::RLS_Render asks that pass which
 * instances of the list it takes and hands those to their visuals. DrawElement draws an element
 * through templates of its sub-material, chosen by their flags and render masks. The passes share
 * the global display pointer, tested for null before use, and their draw masks last from one list
 * to the next.
 */
#include "visual/k3d_renderer.h"

#include <new>

#include "driver/grd_driver.h"
#include "visual/k3d_display.h"
#include "visual/k3d_material.h"
#include "visual/k3d_glow.h"
#include "visual/k3d_refraction.h"
#include "visual/k3d_render_list.h"
#include "visual/k3d_shadow_list.h"
#include "visual/k3d_shadow_passes.h"
#include "visual/k3d_visual.h"
#include "visual/k3d_visual_instance.h"

namespace {

constexpr u32 kReflectionExcluded = 0x8000;
constexpr u32 kCoarseRequired = 0x80000;
constexpr u32 kShadowExcluded = 0x2;

// The kGlobal handle stands where an effect would, so a pass's macros do not depend on the effect
// it looks up later in b_InitEffect.
GRD_MACRO_HANDLE GlobalMacro(const char* name) { return GRD_MACRO_HANDLE(GRD_FX_HANDLE(GRD_MACRO_HANDLE::kGlobal), name); }

}  // namespace

// ---- Base ----

K3D_renderer::K3D_renderer(i32 kind)
    : mo_MacroInstancing(GlobalMacro("USE_INSTANCING")),
      mo_MacroRLI1(GlobalMacro("USE_RLI1")),
      mo_MacroRLI2(GlobalMacro("USE_RLI2")),
      mo_MacroGeom0(GlobalMacro("USE_GEOM0")),
      mo_MacroGeom1(GlobalMacro("USE_GEOM1")),
      mi32_Kind(kind) {}

u32 K3D_renderer::b_AcceptInstance(K3D_GraphicInstance* instance) {
  // Only visual instances carry an internal draw mask.
  const auto* visual = dynamic_cast<const K3D_VisualInstance*>(instance);
  // Mask 0 fails the "any" test below, so an instance that is not a visual one is refused.
  // RLS_Render relies on that refusal for its static_cast, and an override of this method has to
  // keep it.
  const u32 d = visual != nullptr ? visual->mu32_InternalDrawMask : 0u;
  // With required 1, any 1 and excluded 0x64801000, mask 0x1 is taken, 0x1001 is refused for bit
  // 0x1000, and 0x2 is refused because bit 0x1 is missing.
  return (d & mu32_RequiredDrawBits) == mu32_RequiredDrawBits && (d & mu32_AnyDrawBits) != 0 &&
                 (d & mu32_ExcludedDrawBits) == 0
             ? 1u
             : 0u;
}

void K3D_renderer::Render(K3D_RenderList* list) {
  if (K3D_gpo_Display == nullptr) return;
  // Set before the list is walked, because RLS_Render reads the pass from here and draws nothing
  // when it is null.
  K3D_gpo_Display->mpo_CurrentPass = this;
  BeginRender();
  K3D_gpo_Display->RLS_Render(list);
  EndRender();
}

void K3D_renderer::BeginRender() {
  // Both conditional bits are set or cleared on each call, since the masks are fields and would
  // otherwise carry a reflection's setting into the next list. Starting from 0x64801002, a
  // reflection gives 0x64809000 and the next ordinary list 0x64801000.
  const u32 infos = K3D_gpo_Display != nullptr ? K3D_gpo_Display->u32_GetDrawInfosMask() : 0u;
  if (infos & K3D_kInfosReflection)
    mu32_ExcludedDrawBits |= kReflectionExcluded;
  else
    mu32_ExcludedDrawBits &= ~kReflectionExcluded;
  if (infos & K3D_kInfosCoarseLevels)
    mu32_RequiredDrawBits |= kCoarseRequired;
  else
    mu32_RequiredDrawBits &= ~kCoarseRequired;
  // This also takes out the 0x2 that K3D_kPassExcluded brings in, so a derived pass that wants 0x2
  // excluded has to set it after calling this base method.
  mu32_ExcludedDrawBits &= ~kShadowExcluded;
}

void K3D_renderer::EndInstance() {
  if (K3D_gpo_Display != nullptr) K3D_gpo_Display->CameraLinearDepthBias(0.0f);
}

void K3D_renderer::DrawElement(u32 element, K3D_material_atomic* atomic) {
  K3D_material_template* first = atomic != nullptr ? atomic->po_GetTemplate(0) : nullptr;
  if (first == nullptr || (first->mu8_Flags & K3D_material_template::kFlagOff) != 0) return;
  // Comes before the draw so that a derived pass can bind its state for this material; the base
  // version does nothing.
  SetupMaterial(atomic, first);
  if (K3D_gpo_Display != nullptr) K3D_gpo_Display->DrawElement(element);
}

void K3D_renderer::DrawTemplates(u32 element, K3D_material_atomic* atomic, u32 mask) {
  K3D_S* display = K3D_gpo_Display;
  if (atomic == nullptr || display == nullptr) return;
  // An element is drawn once per matching template, so two matching templates mean two draws. With
  // mask 0x2040, a template of render mask 0x40 is drawn and one of 0x8 is skipped.
  for (u32 i = 0; i < atomic->u32_GetTemplateCount(); ++i) {
    K3D_material_template* t = atomic->po_GetTemplate(i);
    if (t == nullptr || (t->mu8_Flags & K3D_material_template::kFlagOff) != 0 || (t->mu32_RenderMask & mask) == 0)
      continue;
    display->SetCullModeForMaterial(atomic);
    t->Apply();
    // Set before the draw so that it names the template being drawn. It is not cleared after the
    // loop and goes on naming the last one.
    display->mpo_CurrentTemplate = t;
    display->DrawElement(element);
    t->Restore();
  }
}

void K3D_renderer::UploadInstanceConstants() {
  K3D_S* display = K3D_gpo_Display;
  if (display == nullptr) return;
  display->UploadWorldConstants();
  display->SetHardwareLightConstants();
}

// ---- Basic pass ----

K3D_renderer_Basic::K3D_renderer_Basic() {
  mu32_ExcludedDrawBits = K3D_kPassExcluded;
  mu32_ElementMask = K3D_kPassBasicElements;
  mu32_PassWord3 = K3D_kPassColorSetOptions;
}

u32 K3D_renderer_Basic::b_InitEffect() {
  // The handle's validity is the "done" mark here, so a failed lookup leaves the techniques alone
  // and is repeated on the next call.
  if (mo_Effect.b_IsValid()) return 0;
  mo_Effect = GRD_FX_HANDLE("core/basic_rendering.fx");
  if (!mo_Effect.b_IsValid()) return 1;
  mo_TechBasicTex = GRD_TECH_HANDLE(mo_Effect, "tech_BasicTex");
  mo_TechLightMap = GRD_TECH_HANDLE(mo_Effect, "tech_LightMap");
  mo_TechCopyLightMap = GRD_TECH_HANDLE(mo_Effect, "tech_CopyLightMap");
  static constexpr u16 kRegisters[4] = {0, 16, 0, 1};
  for (u32 i = 0; i < 4; ++i) mau16_Registers[i] = kRegisters[i];
  return 1;
}

void K3D_renderer_Basic::BeginInstance() { UploadInstanceConstants(); }

void K3D_renderer_Basic::DrawElement(u32 element, K3D_material_atomic* atomic) {
  DrawTemplates(element, atomic, K3D_kPassBasicElements);
}

// ---- Transparency pass ----

K3D_renderer_BasicTransparency::K3D_renderer_BasicTransparency() {
  mu32_ExcludedDrawBits = K3D_kPassExcluded;
  mu32_ElementMask = K3D_kPassTransparencyElements;
  mu32_PassWord3 = K3D_kPassColorSetOptions;
}

u32 K3D_renderer_BasicTransparency::b_InitEffect() {
  if (mb_Initialised != 0) return 0;
  // Here a flag marks the lookup as done, set before it starts, so it is made once whatever it
  // finds.
  mb_Initialised = 1;
  mo_Effect = GRD_FX_HANDLE("core/basic_transparency.fx");
  mo_TechTransparency = GRD_TECH_HANDLE(mo_Effect, "tech_Transparency_Basic");
  static constexpr u16 kRegisters[9] = {0, 0, 0, 8, 16, 28, 40, 48, 62};
  for (u32 i = 0; i < 9; ++i) mau16_Registers[i] = kRegisters[i];
  for (u16& r : mau16_Unused) r = 0;
  return 1;
}

void K3D_renderer_BasicTransparency::Render(K3D_RenderList* list) {
  K3D_S* display = K3D_gpo_Display;
  if (list == nullptr || display == nullptr || list->b_IsEmpty() != 0) return;
  // Raised before the base Render so that BeginRender and the visuals' draw code run with the
  // phase bit set. The empty-list test comes first, so an empty list changes neither the bit nor
  // the current pass.
  display->DrawInfosMaskOr(K3D_kInfosTransparentPhase);
  K3D_renderer::Render(list);
  display->DrawInfosMaskAnd(~K3D_kInfosTransparentPhase);
}

void K3D_renderer_BasicTransparency::BeginRender() {
  // The base call updates the draw masks; the states below are set once for the whole list, ahead
  // of the templates' own Apply.
  K3D_renderer::BeginRender();
  K3D_S* display = K3D_gpo_Display;
  if (display == nullptr) return;
  display->SetCullMode(1, (display->u32_GetDrawCurrentMask() & K3D_kIDM_InvertCulling) != 0 ? 1u : 0u);
  display->SetDepthStencilPreset(1, 0);
  display->SetBlendPreset(0);
  display->SetAlphaTestEnable(0);
}

void K3D_renderer_BasicTransparency::BeginInstance() { UploadInstanceConstants(); }

void K3D_renderer_BasicTransparency::DrawElement(u32 element, K3D_material_atomic* atomic) {
  DrawTemplates(element, atomic, K3D_kPassTransparencyElements);
}

// ---- The display's passes ----

u32 K3D::Renderer_b_Create() {
  // A failed nothrow allocation leaves a null pointer while the result is still 1, so users of
  // these pointers must test them, as Renderer_BeforeFrame does.
  mpo_RendererBasic = new (std::nothrow) K3D_renderer_Basic;
  mpo_RendererBasicTransparency = new (std::nothrow) K3D_renderer_BasicTransparency;
  mpo_RendererFillShadow = new (std::nothrow) K3D_renderer_FillShadow;
  mpo_RendererApplyShadow = new (std::nothrow) K3D_renderer_ApplyShadow;
  mpo_RendererGlow = new (std::nothrow) K3D_renderer_WiiGlow;
  mpo_RendererRefraction = new (std::nothrow) K3D_renderer_WiiRefraction;
  mpo_RendererWater = new (std::nothrow) K3D_renderer_WiiWater;
  mpo_RendererOcclusionSilhouette = new (std::nothrow) K3D_renderer_OcclusionSilhouette;
  mpo_CurrentPass = mpo_RendererBasic;
  return 1;
}

void K3D::Renderer_Destroy() {
  // The rendered shadows' targets go back while their manager is there.
  K3D_ShadowList::EndFrame();
  // The receiver refers to the pass about to be deleted, so it is let go first rather than left
  // dangling.
  if (mpt_ApplyShadowReceiver != nullptr && mpt_ApplyShadowReceiver->po_Pass == mpo_RendererApplyShadow)
    mpt_ApplyShadowReceiver = nullptr;
  // Pointers are nulled after their delete, so a second call, or one after a failed allocation,
  // deletes null, which does nothing.
  for (K3D_renderer** pass : {&mpo_RendererRefraction, &mpo_RendererWater, &mpo_RendererOcclusionSilhouette}) {
    delete *pass;
    *pass = nullptr;
  }
  delete mpo_RendererGlow;
  mpo_RendererGlow = nullptr;
  delete mpo_RendererApplyShadow;
  mpo_RendererApplyShadow = nullptr;
  delete mpo_RendererFillShadow;
  mpo_RendererFillShadow = nullptr;
  delete mpo_RendererBasicTransparency;
  mpo_RendererBasicTransparency = nullptr;
  delete mpo_RendererBasic;
  mpo_RendererBasic = nullptr;
  mpo_CurrentPass = nullptr;
}

void K3D::Renderer_BeforeFrame() {
  K3D_renderer* const passes[] = {mpo_RendererBasic, mpo_RendererBasicTransparency, mpo_RendererFillShadow,
                                  mpo_RendererApplyShadow, mpo_RendererGlow, mpo_RendererRefraction,
                                  mpo_RendererWater, mpo_RendererOcclusionSilhouette};
  for (K3D_renderer* pass : passes) {
    if (pass == nullptr) continue;
    // The basic passes' Enable does not set mu32_Enabled, so they are asked again each frame. Both
    // calls must therefore bear repeating.
    if (pass->mu32_Enabled == 0) pass->Enable();
    pass->b_InitEffect();
  }
  // No pass is current between here and the first Render, and RLS_Render called in that gap
  // returns at once.
  mpo_CurrentPass = nullptr;
}

void K3D::RLS_Render(K3D_RenderList* list) {
  if (list == nullptr || mpo_CurrentPass == nullptr) return;
  // The count is read once, so the list must not shrink while its instances are drawn.
  const u32 count = list->u32_GetCount();
  for (u32 i = 0; i < count; ++i) {
    K3D_GraphicInstance* instance = list->po_GetInstance(i);
    if (mpo_CurrentPass->b_AcceptInstance(instance) == 0) continue;
    auto* visual = static_cast<K3D_VisualInstance*>(instance);
    if (visual->mpo_CurrentVisual != nullptr) visual->mpo_CurrentVisual->Render(visual);
  }
}

void K3D::RLS_Prerender(K3D_RenderList* list) {
  if (list == nullptr) return;
  const u32 count = list->u32_GetCount();
  for (u32 i = 0; i < count; ++i) {
    // No pass filters the list here, so the cast itself has to find out whether the instance is a
    // visual one.
    auto* visual = dynamic_cast<K3D_VisualInstance*>(list->po_GetInstance(i));
    if (visual != nullptr && visual->mpo_CurrentVisual != nullptr) visual->mpo_CurrentVisual->Prerender(visual);
  }
}
