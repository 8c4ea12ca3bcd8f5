/*
 * Projects shadows in two steps that share the sorted records in K3D_ShadowList. The fill step
 * turns casters into records, one per projection direction, and draws those flagged as rendered
 * into their own render targets. The apply step runs after it, walks the same records for each
 * accepted receiver, gathers neighbours that can share a draw into mao_Batch, and redraws the
 * receiver once per batch with the shadow textures projected onto it. Both steps make themselves
 * the display's current pass, and their instance, element and material methods read what Render
 * has left in members such as maf32_Intensity and mao_Batch. b_InitEffect has to run first,
 * because it supplies the effect, the techniques and the register numbers.
 */
#include "visual/k3d_shadow_passes.h"

#include <cmath>

#include "driver/grd_driver.h"
#include "math/bv/bv_bounding_volume.h"
#include "math/math_matrix44.h"
#include "math/math_vectors.h"
#include "visual/k3d_light.h"
#include "visual/k3d_material.h"
#include "visual/k3d_render_list.h"
#include "visual/k3d_render_target.h"
#include "visual/k3d_shadow_instance.h"
#include "visual/k3d_shadow_list.h"
#include "visual/k3d_trace.h"
#include "visual/k3d_visual.h"
#include "visual/k3d_visual_instance.h"

namespace {

using V3 = MTH_tt_Vector3;

constexpr u32 kSdwShadowExcludedDrawBits = 0x40000;
// Selects depth-stencil preset 1 instead of 0 while receivers are drawn.
constexpr u32 kSdwInfosDepthTested = 0x4000;
constexpr u32 kSdwInvertedCulling = 0x8;
constexpr u32 kSdwBlendFill = 21;
constexpr u32 kSdwSamplerBorder = 7;
// Width in texels of the strip along each edge of a shadow target that the caster never draws
// into.
constexpr u32 kSdwScissorBorder = 2;
// Lights project only with both of these bits set.
constexpr u32 kSdwLightEnabledBits = 0x41;
// With these two values the display-wide tests pass any light that has at least one channel bit
// set, so the shadow's own light mask decides.
constexpr u32 kSdwDisplayAllowedLights = 0xFF;
constexpr u32 kSdwDisplayExcludedLights = 0x00;

// A world vector in the receiver's object space (the scaled rows dotted
// with it): U . (q S) = q . (S U).
V3 SdwToReceiver(const MTH_tt_TrMatrix& m, const V3& v) {
  // Taking the axes into object space lets the shader work on untransformed vertices. With a
  // uniform scale of 2, the axis (1, 0, 0) becomes (2, 0, 0), so an object point at x = 3 yields
  // 6, its world distance along the axis.
  V3 out;
  MTH_Matrix44Vec3GlobalToLocal(&out, &m.t_Scaled, &v);
  return out;
}

// Row r (0 to 2) of a matrix, made unit (a zero row stays zero).
V3 SdwUnitRow(const MTH_tt_Matrix44& m, u32 r) {
  // Transforming a unit axis picks out the matching row, which still carries the matrix's scale
  // until it is normalized.
  static constexpr V3 kAxes[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
  V3 row;
  MTH_Matrix44Vec3Transform(&row, &m, &kAxes[r]);
  MTH_Vec3Normalize(&row, &row);
  return row;
}

// Scales the three low bytes and keeps the top byte. The factor is clamped to 0..1 first, so a
// channel cannot overflow into its neighbour. For example 0xFF804020 at 0.5 gives 0xFF402010.
u32 u32_SdwScaled(u32 colour, f32 factor) {
  const f32 f = std::fmin(1.0f, std::fmax(0.0f, factor));
  u32 out = colour & 0xFF000000u;
  for (u32 i = 0; i < 3; ++i) out |= static_cast<u32>(std::lround(static_cast<f32>((colour >> (8 * i)) & 0xFFu) * f)) << (8 * i);
  return out;
}

// Compares component by component, so it suits unit vectors. It is not transitive, which is why
// batches compare each record with their first entry and not with the latest one.
bool b_SdwSameDirection(const V3& a, const V3& b) {
  return std::fabs(a.x - b.x) < K3D_kShadowDirectionEpsilon && std::fabs(a.y - b.y) < K3D_kShadowDirectionEpsilon &&
         std::fabs(a.z - b.z) < K3D_kShadowDirectionEpsilon;
}

}  // namespace

// ---- Base ----

K3D_renderer_BasicShadow::K3D_renderer_BasicShadow(i32 kind) : K3D_renderer_AlwaysReady(kind) {
  mu32_ExcludedDrawBits = K3D_kPassExcluded;
  // DrawElement of the apply pass tests this against a template's render mask to find the layer
  // that receives shadows.
  mu32_ElementMask = K3D_kPassShadowElements;
  mu32_PassWord1 = 1;
}

// Returns 0 when the effect is already loaded and 1 after a load attempt, whether or not it
// succeeded. After a failure the handle stays invalid, so the next call tries again.
u32 K3D_renderer_BasicShadow::b_InitEffect() {
  if (mo_Effect.b_IsValid()) return 0;
  mo_Effect = GRD_FX_HANDLE("core/BasicShadow.fx");
  if (!mo_Effect.b_IsValid()) return 1;
  mo_TechFill = GRD_TECH_HANDLE(mo_Effect, "tech_FillShadow");
  mo_TechApply = GRD_TECH_HANDLE(mo_Effect, "tech_ApplyShadow");
  mo_TechApplyMasked = GRD_TECH_HANDLE(mo_Effect, "tech_ApplyShadowMasked");
  // Indexed by role: 1 is the fill intensity, 2 the start of the apply block, 3 and 9 the vertex
  // and pixel shader bools. The five texture stages sit at 4 to 7 and 12, so their registers do
  // not run on: 6, 7, 8, 9, then 5.
  static constexpr u16 kRegisters[13] = {0, 25, 26, 0, 6, 7, 8, 9, 0, 0, 2, 3, 5};
  for (u32 i = 0; i < 13; ++i) mau16_Registers[i] = kRegisters[i];
  return 1;
}

// ---- Fill ----

K3D_renderer_FillShadow::K3D_renderer_FillShadow() : K3D_renderer_BasicShadow(K3D_kPassKindShadowFill) {}

// Adds up to one record for straight down, one per flagged matrix row and one per matching light,
// so a single caster can produce many. Records the list rejects are simply not there for the later
// steps.
void K3D_renderer_FillShadow::AddCasterRecords(K3D_ShadowInstance* s) {
  const u32 flags = s->mu32_ShadowFlags;
  const bool rendered = (flags & K3D_kShadowRendered) != 0;
  const auto full = [&] { return rendered && K3D_ShadowList::u32_RenderedCount() >= K3D_kShadowRenderedMax; };
  // A rendered shadow needs a caster with a material and a free target number, while any other
  // shadow needs a ready texture.
  if (rendered ? (s->mpo_Caster == nullptr || s->mpo_Caster->mpo_Material == nullptr || full()) : s->mpo_Texture == nullptr)
    return;
  if (s->af32_Scale[0] == 0.0f || s->af32_Scale[1] == 0.0f || s->mf32_Length <= 0.0f) return;
  // Without the colour flag the records get 0, which stays 0 however much a light's distance
  // scales it.
  const u32 colour = (flags & K3D_kShadowUseColour) != 0 ? s->mu32_Colour : 0u;
  const f32 reverse = (flags & K3D_kShadowReverse) != 0 ? -1.0f : 1.0f;
  // The limit is tested again before each record, since one caster with several directions can
  // reach it halfway through.
  const auto add = [&](V3 d, f32 length, f32 fade, u32 c) {
    if (full()) return;
    K3D_ShadowList::b_AddRecord(s, d, length, fade, c);
  };
  if ((flags & K3D_kShadowDown) != 0) add({0.0f, 0.0f, -reverse}, s->mf32_Length, 1.0f, colour);
  const u32 rowBits[3] = {K3D_kShadowAlongRow0, K3D_kShadowAlongRow1, K3D_kShadowAlongRow2};
  for (u32 r = 0; r < 3; ++r) {
    if ((flags & rowBits[r]) == 0) continue;
    const V3 row = SdwUnitRow(s->mst_ShadowMatrix, r);
    add({row.x * reverse, row.y * reverse, row.z * reverse}, s->mf32_Length, 1.0f, colour);
  }
  if ((flags & (K3D_kShadowFromPointLights | K3D_kShadowFromDirectLights)) == 0) return;
  K3D_S* display = K3D_gpo_Display;
  if (display == nullptr) return;
  K3D_RenderList& lights = display->mo_RLPool.mo_Lights;
  // Counting down with the decrement inside the test keeps the unsigned index from wrapping and
  // copes with an empty list.
  for (u32 i = lights.u32_GetCount(); i-- > 0;) {
    auto* instance = dynamic_cast<K3D_LightInstance*>(lights.po_GetInstance(i));
    if (instance == nullptr) continue;
    const K3D_light& light = instance->mo_Light;
    const u32 mask = light.mu8_Channels;
    // A shadow tied to one light uses that light alone and ignores the channel masks. Without such
    // a tie, the light must share a channel bit with the shadow's mask.
    const bool named = s->mp_Light == instance;
    const bool chosen = named || (s->mp_Light == nullptr && (mask & kSdwDisplayExcludedLights) == 0 &&
                                  (mask & s->mu8_LightMask) != 0 && (mask & kSdwDisplayAllowedLights) != 0);
    if (!chosen || (light.mu32_Flags & kSdwLightEnabledBits) != kSdwLightEnabledBits) continue;
    const MTH_tt_TrMatrix& m = instance->mst_Matrix;
    if (light.mu8_Kind == K3D_kLightDirect) {
      if ((flags & K3D_kShadowFromDirectLights) == 0) continue;
      // A direct light shines along row 1 of its matrix, the same everywhere, so position, range
      // and distance fade play no part.
      const V3 d = SdwUnitRow(m.t_Scaled, 1);
      add({d.x * reverse, d.y * reverse, d.z * reverse}, s->mf32_Length, 1.0f, colour);
      continue;
    }
    const bool point = light.mu8_Kind == K3D_kLightOmni && light.pt_GetOmni() != nullptr;
    const bool spot = light.mu8_Kind == K3D_kLightSpot && light.pt_GetSpot() != nullptr;
    if ((!point && !spot) || (flags & K3D_kShadowFromPointLights) == 0) continue;
    const f32 nearRange = point ? light.pt_GetOmni()->f32_Near : light.pt_GetSpot()->f32_Near;
    const f32 farRange = point ? light.pt_GetOmni()->f32_Range : light.pt_GetSpot()->f32_Range;
    V3 way;
    // Points from the light to the shadow's position, which is the way the shadow is cast.
    MTH_Vec3Sub(&way, &s->mst_Position, &m.t_Translation);
    const f32 dist = std::sqrt(MTH_f32_Vec3Sqr(&way));
    // At zero distance there is no direction to normalize, and from the far range on the light has
    // no effect.
    if (dist >= farRange || dist <= 0.0f) continue;
    V3 d;
    MTH_Vec3Normalize(&d, &way);
    // The shadow must not reach past the light's range: with range 10, distance 8 and length 5,
    // only 2 remain.
    const f32 length = std::fmin(s->mf32_Length, farRange - dist);
    f32 fade = 1.0f;
    u32 c = colour;
    // Inside the near range the shadow keeps full strength. With near 2, far 10 and distance 6, t
    // is 0.5, so the colour is halved, and an omni light also passes a fade of 0.75 while a spot
    // light keeps 1.
    if (dist > nearRange && farRange > nearRange) {
      const f32 t = (dist - nearRange) / (farRange - nearRange);
      c = u32_SdwScaled(colour, 1.0f - t);
      if (point) fade = 1.0f - t * t;
    }
    add({d.x * reverse, d.y * reverse, d.z * reverse}, length, fade, c);
  }
}

// Builds the matrix that maps a world point to the target so that it matches the texture
// coordinates used by u32_DrawReceiver. With both scales at 1, x is 2u - 1 and y is 1 - 2v: the
// record's centre lands in the middle, and u = 1, v = 1 in the lower right corner. The sign of sy
// does the flip, as v runs downwards. The U axis takes af32_Scale[1] and the V axis af32_Scale[0].
void K3D_renderer_FillShadow::ComputeRecordView(const K3D_tt_ShadowRecord& r, MTH_tt_Matrix44* view) {
  const K3D_ShadowInstance* s = r.po_Shadow;
  const f32 sx = 2.0f * s->af32_Scale[1] * r.f32_UScale;
  const f32 sy = -2.0f * s->af32_Scale[0] * r.f32_VScale;
  *view = MTH_tt_Matrix44{};
  view->m00 = sx * r.t_AxisU.x, view->m10 = sx * r.t_AxisU.y, view->m20 = sx * r.t_AxisU.z;
  view->m30 = -sx * MTH_VecDotProduct_C(&r.t_AxisU, &r.t_Centre);
  view->m01 = sy * r.t_AxisV.x, view->m11 = sy * r.t_AxisV.y, view->m21 = sy * r.t_AxisV.z;
  view->m31 = -sy * MTH_VecDotProduct_C(&r.t_AxisV, &r.t_Centre);
  view->m33 = 1.0f;
}

// Records are collected for the whole list before any drawing starts. A frame with only ready-made
// textures still fills the list for the apply pass but touches no render state here.
void K3D_renderer_FillShadow::Render(K3D_RenderList* list) {
  K3D_S* display = K3D_gpo_Display;
  if (list == nullptr || display == nullptr || list->b_IsEmpty() != 0) return;
  display->mpo_CurrentPass = this;
  for (u32 i = 0; i < list->u32_GetCount(); ++i)
    if (auto* shadow = dynamic_cast<K3D_ShadowInstance*>(list->po_GetInstance(i))) AddCasterRecords(shadow);
  std::vector<K3D_tt_ShadowRecord>& records = K3D_ShadowList::ao_Records();
  if (records.empty()) return;
  const u32 size = display->mu16_SdwRTTextureSize;
  bool begun = false;
  for (const K3D_tt_ShadowRecord& r : records) {
    if ((r.po_Shadow->mu32_ShadowFlags & K3D_kShadowRendered) == 0) continue;
    // Opened at the first rendered record only, and the end of the function closes the pass only
    // if this happened.
    if (!begun) {
      begun = true;
      BeginRender();
    }
    // A reference to the list's own slot, so the target taken here is the one u32_DrawReceiver
    // later finds under the same number.
    K3D_texture*& target = K3D_ShadowList::po_Target(r.u32_Number);
    if (target == nullptr && display->mpo_RenderTargets != nullptr)
      target = display->mpo_RenderTargets->po_GetRenderTarget(K3D_kRT_Shadow, r.u32_Number, size, size, 0, 0, &target);
    K3D_RenderContext* context = display->RenderContext_pt_Alloc();
    // Leaves the loop but not the function, so a pass already begun is still restored and ended.
    if (context == nullptr) break;
    MTH_tt_Matrix44 proj;
    MTH_Matrix44SetIdentity(&proj);  // the off-centre box (-1, 1, -1, 1, 0, 1)
    MTH_tt_Matrix44 view;
    ComputeRecordView(r, &view);
    context->SetViewport(0, 0, static_cast<i32>(size), static_cast<i32>(size), 0.0f, 1.0f);
    context->SetColorBuffer(0, target, 0, 0);
    context->SetProj(&proj, &proj);
    context->SetView(&view);
    display->RenderContext_Set();
    // Clears before the scissor is set, so the edge strip is cleared too. With a size of 256,
    // drawing is then limited to the 252 by 252 texels starting at (2, 2), and the strip keeps the
    // clear colour.
    display->Clear(K3D_kClearColor, 0);
    display->SetScissor(1, kSdwScissorBorder, kSdwScissorBorder, size - 2 * kSdwScissorBorder, size - 2 * kSdwScissorBorder);
    const f32 intensity = r.po_Shadow->mf32_Intensity;
    // Kept in the member as well as uploaded, because SetupMaterial sends it again for every
    // element of this caster.
    for (f32& v : maf32_Intensity) v = intensity;
    if (GRD_gpo_Driver != nullptr) GRD_gpo_Driver->SetVertexShaderConstantF(mau16_Registers[1], maf32_Intensity, 1);
    K3D_Trace("shadow.fill(%u)", r.u32_Number);
    r.po_Shadow->Render();
    // The full area again before the context is popped, so the narrowed scissor does not carry
    // over to later drawing.
    display->SetScissor(0, 0, 0, size, size);
    display->RenderContext_UnsetAndPop();
  }
  if (!begun) return;
  // The view's context (target, viewport and matrices) again.
  display->RenderContext_Restore();
  EndRender();
}

void K3D_renderer_FillShadow::BeginRender() {
  K3D_renderer::BeginRender();
  K3D_S* display = K3D_gpo_Display;
  if (display == nullptr) return;
  const u32 macros = display->u32_GetGlobalMacroMask();
  if (GRD_gpo_Driver != nullptr && mo_TechFill.b_IsValid()) GRD_gpo_Driver->SetTechnique(mo_Effect, mo_TechFill, macros, macros);
  display->SetWireframe(0);
  display->SetCullMode(0, 0);
  display->SetAlphaTestEnable(0);
  display->SetBlendPreset(kSdwBlendFill);
  display->SetDepthStencilPreset(0, 0);
}

void K3D_renderer_FillShadow::BeginInstance() {
  if (K3D_gpo_Display != nullptr) K3D_gpo_Display->UploadWorldConstants();
}

// The atomic's own templates are not consulted: each element is drawn with the fill technique.
void K3D_renderer_FillShadow::DrawElement(u32 element, K3D_material_atomic* atomic) {
  SetupMaterial(atomic, nullptr);
  if (K3D_gpo_Display != nullptr) K3D_gpo_Display->DrawElement(element);
}

void K3D_renderer_FillShadow::SetupMaterial(K3D_material_atomic*, K3D_material_template*) {
  K3D_S* display = K3D_gpo_Display;
  if (GRD_gpo_Driver == nullptr || display == nullptr) return;
  // The technique again: a caster's geometry may have bound another.
  const u32 macros = display->u32_GetGlobalMacroMask();
  if (mo_TechFill.b_IsValid()) GRD_gpo_Driver->SetTechnique(mo_Effect, mo_TechFill, macros, macros);
  GRD_gpo_Driver->SetVertexShaderConstantF(mau16_Registers[1], maf32_Intensity, 1);
}

// ---- Apply ----

K3D_renderer_ApplyShadow::K3D_renderer_ApplyShadow() : K3D_renderer_BasicShadow(K3D_kPassKindShadowApply) {
  // Added to the bits the base class already excludes.
  mu32_ExcludedDrawBits |= kSdwShadowExcludedDrawBits;
  mao_Batch.reserve(4);
  mt_Receiver.po_Pass = this;
}

// Records with depth fade keep their colour unscaled. The others have the record's fade multiplied
// in here, so two shadows of one colour but different fades count as two colours in a batch.
u32 K3D_renderer_ApplyShadow::u32_BatchColour(const K3D_tt_ShadowRecord& r) {
  if ((r.po_Shadow->mu32_ShadowFlags & K3D_kShadowDepthFade) != 0) return r.u32_Colour;
  return u32_SdwScaled(r.u32_Colour, r.f32_Fade);
}

void K3D_renderer_ApplyShadow::Render(K3D_RenderList* list) {
  K3D_S* display = K3D_gpo_Display;
  if (list == nullptr || display == nullptr || list->b_IsEmpty() != 0 || K3D_ShadowList::ao_Records().empty()) return;
  display->mpo_CurrentPass = this;
  // Receivers' registers: the numbers of the effect (see b_InitEffect).
  mt_Receiver.u16_VSUVMatrix = mau16_Registers[0];
  // The pass itself uses vertex shader bools 0 to 5 (five depth flags and the two-sided flag), so
  // receivers start at 6.
  mt_Receiver.u16_VSBools = 6;
  mt_Receiver.u16_PSColour = mau16_Registers[8];
  // Pixel shader bools 0 to 2 hold the variants and 3 to 4 the masked and two-sided flags, which
  // makes 5 the first free one.
  mt_Receiver.u16_PSBools = 5;
  mt_Receiver.u16_Sampler = mau16_Registers[10];
  // Set only while this pass draws and cleared at its end, so its presence tells that shadows are
  // being applied.
  display->mpt_ApplyShadowReceiver = &mt_Receiver;
  BeginRender();
  for (u32 i = 0; i < list->u32_GetCount(); ++i) {
    K3D_GraphicInstance* instance = list->po_GetInstance(i);
    // The cast below is unchecked, so this test must let through nothing but K3D_VisualInstance
    // objects.
    if (b_AcceptInstance(instance) == 0) continue;
    u32_DrawReceiver(static_cast<K3D_VisualInstance*>(instance));
  }
  EndRender();
  display->mpt_ApplyShadowReceiver = nullptr;
}

// Returns how often the receiver was drawn, 0 if no record touches it. Batches form only from
// records that follow each other among those that pass the tests, so the list's order decides how
// well they group. The entries point into the list, which must not change until the last batch is
// drawn.
u32 K3D_renderer_ApplyShadow::u32_DrawReceiver(K3D_VisualInstance* receiver) {
  if (receiver == nullptr || receiver->mpo_CurrentVisual == nullptr) return 0;
  MTH_tt_Box world{};
  // A receiver without a bounding volume skips the box test and takes part in every record it is
  // not excluded from.
  const bool hasBox = receiver->GetBV() != nullptr;
  if (hasBox) receiver->GetBV()->ToAABox(receiver->mst_Matrix, world);
  const MTH_tt_TrMatrix& m = receiver->mst_Matrix;
  const V3 o = m.t_Translation;
  u32 draws = 0;
  u32 slots = 0, colours = 0;
  // The batch is emptied only after the visual has rendered, since BeginInstance and SetupMaterial
  // read it.
  const auto draw = [&] {
    K3D_Trace("shadow.apply(%u)", static_cast<u32>(mao_Batch.size()));
    receiver->mpo_CurrentVisual->Render(receiver);
    mao_Batch.clear();
    ++draws;
  };
  mao_Batch.clear();
  for (const K3D_tt_ShadowRecord& r : K3D_ShadowList::ao_Records()) {
    const K3D_ShadowInstance* s = r.po_Shadow;
    if ((s->mu32_ShadowFlags & K3D_kShadowNotOnCaster) != 0 && s->b_Contains(receiver) != 0) continue;
    // Boxes that merely touch still count as overlapping.
    if (hasBox && (world.t_Max.x < r.t_BoxMin.x || world.t_Min.x > r.t_BoxMax.x || world.t_Max.y < r.t_BoxMin.y ||
                   world.t_Min.y > r.t_BoxMax.y || world.t_Max.z < r.t_BoxMin.z || world.t_Min.z > r.t_BoxMax.z))
      continue;
    const bool depth = (s->mu32_ShadowFlags & K3D_kShadowDepthFade) != 0;
    const u32 need = depth ? 4u : 3u;
    const u32 colour = u32_BatchColour(r);
    bool newColour = true;
    // Distinct colours are limited per batch, so a record that repeats one already present costs
    // nothing extra.
    for (const K3D_tt_ShadowBatchEntry& e : mao_Batch) {
      u32 c = 0;
      for (u32 k = 0; k < 4; ++k) c |= u32{e.au8_Colour[k]} << (8 * k);
      if (c == colour) newColour = false;
    }
    bool joins = false;
    if (!mao_Batch.empty()) {
      const K3D_tt_ShadowRecord& f = *mao_Batch.front().pt_Record;
      // BeginInstance takes blend mode, group and variants from the first entry alone, so each
      // later one has to agree with it. The mask 0x48000000 is the two variant flags together.
      // Direction must match as well, because a batch has a single light direction.
      joins = f.u8_BlendMode == r.u8_BlendMode &&
              (f.po_Shadow->mu32_ShadowFlags & 0x48000000u) == (s->mu32_ShadowFlags & 0x48000000u) &&
              f.po_Shadow->mu8_Group == s->mu8_Group && b_SdwSameDirection(f.t_Direction, r.t_Direction) &&
              slots + need <= K3D_kShadowBatchSlots && colours + (newColour ? 1u : 0u) <= K3D_kShadowBatchColours;
    }
    if (joins) {
      slots += need;
      colours += newColour ? 1u : 0u;
    } else {
      // The finished batch must go out before the new entry is built, as the code below overwrites
      // mst_LightDirection.
      if (!mao_Batch.empty()) draw();
      // The opening record counts 1 slot, or 2 with depth fade, while each one that joins adds its
      // full 3 or 4. Plain records thus count 1, 4, 7 and so on.
      slots = need - 2;
      colours = 1;
    }
    K3D_tt_ShadowBatchEntry e;
    e.pt_Record = &r;
    e.po_Texture = (s->mu32_ShadowFlags & K3D_kShadowRendered) != 0 ? K3D_ShadowList::po_Target(r.u32_Number) : s->mpo_Texture;
    const V3 u = SdwToReceiver(m, r.t_AxisU), v = SdwToReceiver(m, r.t_AxisV), w = SdwToReceiver(m, r.t_ThirdAxis);
    V3 oc;
    MTH_Vec3Sub(&oc, &o, &r.t_Centre);
    // The fourth element carries the receiver's offset from the shadow centre, so one dot product
    // with the object position gives the coordinate. At the centre it is 0.5, and with a scale of
    // 0.25 a point 2 units along the axis reaches 1.
    const f32 us = r.f32_UScale, vs = r.f32_VScale, ds = r.f32_DepthScale;
    const f32 rowU[4] = {us * u.x, us * u.y, us * u.z, 0.5f + us * MTH_VecDotProduct_C(&r.t_AxisU, &oc)};
    const f32 rowV[4] = {vs * v.x, vs * v.y, vs * v.z, 0.5f + vs * MTH_VecDotProduct_C(&r.t_AxisV, &oc)};
    for (u32 k = 0; k < 4; ++k) e.af32_U[k] = rowU[k], e.af32_V[k] = rowV[k];
    if (depth) {
      // Gives 1 at the centre's depth and drops to 0 at a distance of 1 / ds along the third axis.
      const f32 rowD[4] = {-ds * w.x, -ds * w.y, -ds * w.z, 1.0f - ds * MTH_VecDotProduct_C(&r.t_ThirdAxis, &oc)};
      for (u32 k = 0; k < 4; ++k) e.af32_Depth[k] = rowD[k];
    }
    for (u32 k = 0; k < 4; ++k) e.au8_Colour[k] = static_cast<u8>(colour >> (8 * k));
    V3 dir = SdwToReceiver(m, r.t_Direction);
    // Normally the vector is turned to point back against the projection. Receivers with inverted
    // culling keep it as it is.
    if ((receiver->mu32_InternalDrawMask & kSdwInvertedCulling) == 0) MTH_Vec3Scale(&dir, &dir, -1.0f);
    mst_LightDirection = dir;
    mao_Batch.push_back(e);
  }
  if (!mao_Batch.empty()) draw();
  return draws;
}

void K3D_renderer_ApplyShadow::BeginRender() {
  K3D_renderer::BeginRender();
  if (K3D_gpo_Display != nullptr) K3D_gpo_Display->SetBlendPreset(0);
}

// Stages beyond the batch get a null texture, so a smaller batch does not keep textures of a
// larger one before it.
void K3D_renderer_ApplyShadow::BindStages() {
  K3D_S* display = K3D_gpo_Display;
  if (display == nullptr) return;
  const u16 stages[K3D_kShadowBatchStages] = {mau16_Registers[4], mau16_Registers[5], mau16_Registers[6],
                                               mau16_Registers[7], mau16_Registers[12]};
  for (u32 i = 0; i < K3D_kShadowBatchStages; ++i)
    display->SetTexture(stages[i], i < mao_Batch.size() ? mao_Batch[i].po_Texture : nullptr, kSdwSamplerBorder);
}

// Packs the batch into maf32_Block, which SetupMaterial uploads. Registers 0 to 4 hold the U rows,
// 5 to 9 the V rows, 10 to 14 the depth rows, 15 to 19 the colours and 20 the light direction.
// Entry 2 therefore uses 2, 7, 12 and 17, and a colour byte of 128 becomes about 0.502.
void K3D_renderer_ApplyShadow::BeginInstance() {
  K3D_S* display = K3D_gpo_Display;
  if (display == nullptr) return;
  display->UploadWorldConstants();
  display->SetDepthStencilPreset((display->u32_GetDrawInfosMask() & kSdwInfosDepthTested) != 0 ? 1u : 0u, 0);
  // Zeroing first leaves unused entries without a colour or rows from the previous batch.
  for (f32& f : maf32_Block) f = 0.0f;
  f32* const light = &maf32_Block[20 * 4];
  light[0] = mst_LightDirection.x, light[1] = mst_LightDirection.y, light[2] = mst_LightDirection.z;
  BindStages();
  i32 depthBools[6] = {};
  for (u32 i = 0; i < K3D_kShadowBatchStages; ++i) {
    const K3D_tt_ShadowBatchEntry* e = i < mao_Batch.size() ? &mao_Batch[i] : nullptr;
    if (e == nullptr) continue;
    for (u32 k = 0; k < 4; ++k) {
      maf32_Block[(0 + i) * 4 + k] = e->af32_U[k];
      maf32_Block[(5 + i) * 4 + k] = e->af32_V[k];
      maf32_Block[(10 + i) * 4 + k] = e->af32_Depth[k];
      maf32_Block[(15 + i) * 4 + k] = static_cast<f32>(e->au8_Colour[k]) / 255.0f;
    }
    depthBools[i] = (e->pt_Record->po_Shadow->mu32_ShadowFlags & K3D_kShadowDepthFade) != 0 ? 1 : 0;
  }
  // Whether the element is two-sided is settled later in DrawElement, so SetupMaterial sends these
  // bools again.
  depthBools[5] = static_cast<i32>(mu32_TwoSided);
  if (!mao_Batch.empty()) {
    const K3D_tt_ShadowRecord& first = *mao_Batch.front().pt_Record;
    display->SetBlendPreset(first.u8_BlendMode);
    display->SetFogForBlendMode(first.u8_BlendMode);
    const u32 flags = first.po_Shadow->mu32_ShadowFlags;
    const i32 variants[3] = {first.po_Shadow->mu8_Group != 0 ? 1 : 0, (flags & K3D_kShadowVariantB) != 0 ? 1 : 0,
                             (flags & K3D_kShadowVariantA) != 0 ? 1 : 0};
    if (GRD_gpo_Driver != nullptr) GRD_gpo_Driver->SetPixelShaderConstantB(mau16_Registers[9], variants, 3);
  }
  if (GRD_gpo_Driver != nullptr) GRD_gpo_Driver->SetVertexShaderConstantB(mau16_Registers[3], depthBools, 6);
}

// Draws the element at most once, with the first template that is switched on and matches the
// pass's element mask. If the phase test rejects that template, no other is tried.
void K3D_renderer_ApplyShadow::DrawElement(u32 element, K3D_material_atomic* atomic) {
  K3D_S* display = K3D_gpo_Display;
  if (atomic == nullptr || display == nullptr) return;
  const bool transparentPhase = (display->u32_GetDrawInfosMask() & K3D_kInfosTransparentPhase) != 0;
  for (u32 i = 0; i < atomic->u32_GetTemplateCount(); ++i) {
    K3D_material_template* t = atomic->po_GetTemplate(i);
    if (t == nullptr || (t->mu8_Flags & K3D_material_template::kFlagOff) != 0 || (t->mu32_RenderMask & mu32_ElementMask) == 0)
      continue;
    K3D_tt_AlphaTestInfo info;
    t->GetAlphaTestInfo(&info);
    const bool masked = info.u32_Present != 0;
    // Unmasked elements belong to the opaque phase and masked ones to the transparent phase, but a
    // masked element with a nonzero alpha reference is drawn in both.
    if (masked != transparentPhase && !(masked && info.f32_Reference != 0.0f)) return;
    mu32_Masked = masked ? 1u : 0u;
    mt_Receiver.b_ShadowTexture = mu32_Masked;
    const bool cull = (display->u32_GetDrawCurrentMask() & 0x4) != 0;
    // Two-sided when culling is off for the current draw or the atomic asks for it. This must be
    // known before SetupMaterial, which passes it to both shaders.
    mu32_TwoSided = !cull || (atomic->mu16_Flags & 0x80u) != 0 ? 1u : 0u;
    SetupMaterial(atomic, t);
    display->mpo_CurrentTemplate = t;
    display->DrawElement(element);
    // Undoes the template's Apply from SetupMaterial, so the two stay paired for each element
    // drawn.
    t->Restore();
    return;
  }
}

void K3D_renderer_ApplyShadow::SetupMaterial(K3D_material_atomic* atomic, K3D_material_template* material) {
  K3D_S* display = K3D_gpo_Display;
  GRD_Driver* driver = GRD_gpo_Driver;
  if (display == nullptr || material == nullptr) return;
  display->SetCullModeForMaterial(atomic);
  // The template first (a receiver layer sets its registers, alpha test
  // and the camera matrix), then the pass's own technique and states over
  // whatever the template chose.
  material->Apply();
  // A receiver's template may have bound its own textures over the shadow
  // stages.
  BindStages();
  if (driver == nullptr) return;
  const u32 macros = display->u32_GetGlobalMacroMask();
  const GRD_TECH_HANDLE& tech = mu32_Masked != 0 ? mo_TechApplyMasked : mo_TechApply;
  if (tech.b_IsValid()) driver->SetTechnique(mo_Effect, tech, macros, macros);
  // Set again although BeginInstance did so, because the template's Apply may have changed the
  // blend and depth states.
  if (!mao_Batch.empty()) display->SetBlendPreset(mao_Batch.front().pt_Record->u8_BlendMode);
  display->SetDepthStencilPreset((display->u32_GetDrawInfosMask() & kSdwInfosDepthTested) != 0 ? 1u : 0u, 0);
  // The receiver matrix: view x projection (the world matrix is VS c98),
  // the full product: the affine one would drop the perspective column.
  MTH_tt_Matrix44 camera, cameraT;
  MTH_Matrix44RealMul(&camera, &display->mst_View, &display->mst_Proj);
  // Transposed so that each of the four registers holds one column of the product, ready for a dot
  // product with the position.
  MTH_Matrix44Transpose(&cameraT, &camera);
  driver->SetVertexShaderConstantF(K3D_kVSWorldViewProj, &cameraT.m00, 4);
  // Sent only after the template's Apply, so that registers it may have written do not replace the
  // batch's data.
  driver->SetVertexShaderConstantF(mau16_Registers[2], maf32_Block, K3D_kShadowBlockRegisters);
  i32 vsBools[6] = {};
  for (u32 i = 0; i < K3D_kShadowBatchStages && i < mao_Batch.size(); ++i)
    vsBools[i] = (mao_Batch[i].pt_Record->po_Shadow->mu32_ShadowFlags & K3D_kShadowDepthFade) != 0 ? 1 : 0;
  vsBools[5] = static_cast<i32>(mu32_TwoSided);
  driver->SetVertexShaderConstantB(mau16_Registers[3], vsBools, 6);
  const i32 psBools[2] = {static_cast<i32>(mu32_Masked), static_cast<i32>(mu32_TwoSided)};
  // Starts three past the base register, just behind the variant flags that BeginInstance
  // uploaded, which stay untouched.
  driver->SetPixelShaderConstantB(static_cast<u32>(mau16_Registers[9]) + 3u, psBools, 2);
}
