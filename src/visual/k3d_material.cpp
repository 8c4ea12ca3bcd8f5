/*
 * Picks the sub-material an element is drawn with, creates templates by class name and builds
 * render masks from the templates upwards. Each sub-material joins the masks of its enabled
 * templates, the material joins those of its sub-materials, and the batch key is then read from
 * the stored sub-material masks, which must be up to date by that point. Variables set on a
 * sub-material are passed on to one or all of its templates; switching templates on or off also
 * recomputes the mask and may stamp the owner instance.
 */
#include "visual/k3d_material.h"

#include <cstring>

#include "visual/k3d_display.h"
#include "visual/k3d_graphic_instance.h"
#include "visual/k3d_material_multitex.h"
#include "visual/k3d_material_sprite.h"
#include "visual/k3d_material_water.h"
#include "visual/k3d_visual_instance.h"

namespace {
// How many entries a layer may describe.
constexpr u32 kLayerEntries = 8;
}  // namespace

K3D_tt_FontData* K3D_material::pt_GetFontData(u32 subMaterial) {
  if (mu16_SubMaterialCount == 0 || mapo_SubMaterials == nullptr) return nullptr;
  // The zero test above must come first: with a count of 0 the subtraction would wrap to
  // 0xFFFFFFFF. With 3 sub-materials, a request for 7 reads slot 2.
  if (subMaterial >= mu16_SubMaterialCount) subMaterial = mu16_SubMaterialCount - 1u;
  K3D_material_atomic* atomic = mapo_SubMaterials[subMaterial];
  if (atomic == nullptr || atomic->po_FirstLayer == nullptr) return nullptr;
  K3D_tt_LayerEntry entries[kLayerEntries] = {};
  if (atomic->po_FirstLayer->u32_GetEntries(entries, kLayerEntries) == 0 || entries[0].p_Data == nullptr)
    return nullptr;
  // The font data is the layer's own object, not a copy, so the two size writes below are seen by
  // everyone who holds it and are repeated on each call.
  K3D_tt_FontData* font = static_cast<K3D_tt_FontData*>(entries[0].p_Data);
  font->u16_TextureWidth = entries[0].u16_Width;
  font->u16_TextureHeight = entries[0].u16_Height;
  return font;
}

// A slot within the count can still be null, so callers must test the result even when there are
// sub-materials.
K3D_material_atomic* K3D_material::po_GetSubMin(u16 i) const {
  if (mu16_SubMaterialCount == 0 || mapo_SubMaterials == nullptr) return nullptr;
  return mapo_SubMaterials[i < mu16_SubMaterialCount ? i : mu16_SubMaterialCount - 1u];
}

K3D_material_atomic* K3D_material::po_GetElementSub(u32 element, u16 materialId, K3D_VisualInstance* instance) const {
  (void)element;
  u16 id = materialId;
  // Clamping comes before both lookups, so the animated copy and the material's own entry are
  // sought under the same id. With a count of 0 the id stays as given and po_GetSub answers null
  // for it.
  if (mu16_SubMaterialCount != 0 && id >= mu16_SubMaterialCount) id = static_cast<u16>(mu16_SubMaterialCount - 1u);
  K3D_material_atomic* candidate = nullptr;
  if (instance != nullptr && (instance->mu32_RenderMask & K3D_kRM_AnimatedSubMaterials) != 0)
    candidate = instance->po_FindSubMatAnim(id);
  if (candidate == nullptr) candidate = po_GetSub(id);
  // This also covers an animated copy without templates: it falls to the default, not back to the
  // material's own sub-material.
  if (candidate == nullptr || candidate->mo_Templates.empty()) return spo_GetDefaultSub();
  return candidate;
}

u32 K3D_material::u32_ComputeRenderMask() {
  u32 mask = 0;
  for (u16 i = 0; i < mu16_SubMaterialCount && mapo_SubMaterials != nullptr; ++i)
    if (mapo_SubMaterials[i] != nullptr) mask |= mapo_SubMaterials[i]->u32_ComputeRenderMask();
  // Must follow the loop: the key tests each sub-material's stored mask, which the loop has just
  // refreshed. The combined mask is only returned, not kept in the material.
  mo_BatchKey.Compute(*this);
  mb_RenderMaskStale = 0;
  return mask;
}

K3D_material_atomic* K3D_material::spo_GetDefaultSub() {
  // The display is asked on every call, so the result can change once a display exists; callers
  // should not assume one fixed pointer.
  if (K3D_gpo_Display != nullptr) return K3D_gpo_Display->po_GetDefaultSubMaterial(nullptr);
  // Without a display nothing is drawn: a default without templates.
  static K3D_material_atomic* def = [] {
    // Static storage shared by all callers, so it must never be deleted or given to an owner.
    static K3D_material_atomic sub;
    sub.mu16_Flags = 0;
    sub.mu32_Value = 0xFFFFFFFFu;
    sub.mu32_RenderMaskSeed = 0;
    sub.u32_ComputeRenderMask();
    return &sub;
  }();
  return def;
}

// ---- Template kinds.

const char* const K3D_material::sapstr_KindNames[K3D_material::kKindCount] = {
    nullptr,
    "K3D_material_WiiMultiTex",
    "K3D_material_WiiSimpleTex",
    "K3D_material_WiiChrome",
    "K3D_material_WiiGlow",
    "K3D_material_WiiPaint",
    "K3D_material_WiiBrush",
    "K3D_material_WiiRefraction",
    "K3D_material_WiiWater",
    "K3D_material_WiiCartoon",
    "K3D_material_WiiCartoonMultiTex",
    "K3D_material_WiiSubsurface",
    "K3D_material_SimpleSprite",
    // This build's one-texture kind until the renderer's kinds are built.
    "K3D_material_BasicTex",
};

namespace {
K3D_material_template* po_NewBasicTex() { return new K3D_material_BasicTex(); }

// The multi-texture family (k3d_material_kinds.cpp), by kind id.
template <u32 Id>
K3D_material_template* po_NewWiiMat() {
  // The factory type takes no arguments, so the id is fixed in the function itself:
  // po_NewWiiMat<3> passes 3.
  return K3D_po_NewWiiMatTemplate(Id);
}

// The refraction and water kinds (k3d_material_water.h), by kind id.
template <u32 Id>
K3D_material_template* po_NewPassKind() {
  return K3D_po_NewPassTemplate(Id);
}

K3D_material_template* po_NewSimpleSprite() { return new K3D_material_SimpleSprite(); }

// The position in the table is the kind id and must match sapstr_KindNames. As a local static the
// table is built on first use, so a registration made during static initialisation still finds it
// ready.
K3D_material::tdpfn_NewTemplate* apfn_KindFactories() {
  static K3D_material::tdpfn_NewTemplate factories[K3D_material::kKindCount] = {
      nullptr,            &po_NewWiiMat<1>,   &po_NewWiiMat<2>,  &po_NewWiiMat<3>,  &po_NewWiiMat<4>, &po_NewWiiMat<5>, &po_NewWiiMat<6>,
      &po_NewPassKind<7>, &po_NewPassKind<8>, &po_NewWiiMat<9>,  &po_NewWiiMat<10>, &po_NewWiiMat<11>, &po_NewSimpleSprite,
      &po_NewBasicTex};
  return factories;
}
}  // namespace

bool K3D_material::sb_RegisterKindFactory(u32 id, tdpfn_NewTemplate make) {
  if (id == 0 || id >= kKindCount) return false;
  // Replaces whatever factory the id had. A null factory is accepted and makes spo_AllocTemplate
  // answer null for that kind.
  apfn_KindFactories()[id] = make;
  return true;
}

K3D_material_template* K3D_material::spo_AllocTemplate(const char* name) {
  if (name == nullptr) return nullptr;
  // Starts at 1 because name 0 is null and strcmp must not be given it.
  for (u32 id = 1; id < kKindCount; ++id)
    if (std::strcmp(sapstr_KindNames[id], name) == 0) {
      tdpfn_NewTemplate make = apfn_KindFactories()[id];
      return make != nullptr ? make() : nullptr;
    }
  return nullptr;
}

// ---- Batch keys.

void K3D_BatchKey::Compute(const K3D_material& material) {
  // One word more than a multiple of 32 needs: 31 sub-materials give 1 word, 32 give 2. Even a
  // count of 0 gives one zero word, so a computed key is always valid.
  Init(material.mu16_SubMaterialCount / 32u + 1u);
  for (u16 i = 0; i < material.mu16_SubMaterialCount; ++i)
    if (K3D_material::sb_CanBatchSub(material.po_GetSub(i))) SetAt(i);
}

// ---- Sub-materials.

namespace {
constexpr u32 kSubMaskEmpty = 0x2002;
constexpr u32 kSubSeedCarried = 0x106;
constexpr u16 kSubSilhouette = 0x8000;
constexpr u32 kSubMaskOpaque = 0x2000;
constexpr u32 kSubMaskSilhouette = 0x100;
constexpr u32 kVarEnabled = 0x10000001;
}  // namespace

u32 K3D_material_atomic::u32_ComputeRenderMask() {
  // Returns before the silhouette step, so flag 0x8000 has no effect without templates, and the
  // whole seed is kept here.
  if (mo_Templates.empty()) return mu32_RenderMask = mu32_RenderMaskSeed | kSubMaskEmpty;
  // With templates, only bits 0x2, 0x4 and 0x100 of the seed are carried over.
  const u32 base = mu32_RenderMaskSeed & kSubSeedCarried;
  u32 mask = 0;
  for (auto& t : mo_Templates) {
    // A skipped template keeps its previous mu32_RenderMask. When all are skipped the result is 0
    // before the silhouette step, not the value for an empty list.
    if (t == nullptr || (t->mu8_Flags & K3D_material_template::kFlagOff) != 0) continue;
    // Exclusion comes after the seed bits are added, so a template can remove those from its own
    // share; another template may still bring them back into the total. A seed of 2 and a template
    // giving 0x2000 with no exclusions make 0x2002.
    const u32 m = (t->u32_ComputeRenderMask() | base) & ~t->u32_GetExcludedRenderMask();
    t->mu32_RenderMask = m;
    mask |= m;
  }
  // Changes the total only, not the templates' shares, and sets 0x100 even when 0x2000 was absent:
  // 0x2002 becomes 0x102.
  if (mu16_Flags & kSubSilhouette) mask = (mask & ~kSubMaskOpaque) | kSubMaskSilhouette;
  return mu32_RenderMask = mask;
}

namespace {
// Runs `f` on template t (-1: every template; else clamped to the last).
template <class F>
void ForTemplates(std::vector<std::unique_ptr<K3D_material_template>>& templates, u32 t, F f) {
  if (templates.empty()) return;
  // The test for -1 must precede the clamp, or "every template" would become the last one. With 3
  // templates, t = 5 visits only index 2 and t = -1 visits 0 to 2.
  const size_t first = t == 0xFFFFFFFFu ? 0 : std::min<size_t>(t, templates.size() - 1);
  const size_t last = t == 0xFFFFFFFFu ? templates.size() : first + 1;
  for (size_t i = first; i < last; ++i)
    if (templates[i] != nullptr) f(*templates[i]);
}
}  // namespace

i32 K3D_material_atomic::i32_GetVarInt(u32 t, u32 var) const {
  // Getters give -1 no special meaning: as an index it clamps to the last template. A null slot
  // answers -1 too.
  K3D_material_template* tp = po_GetTemplateMin(t);
  return tp != nullptr ? tp->i32_GetVarInt(var) : -1;
}
f32 K3D_material_atomic::f32_GetVarFloat(u32 t, u32 var) const {
  K3D_material_template* tp = po_GetTemplateMin(t);
  return tp != nullptr ? tp->f32_GetVarFloat(var) : -1.0f;
}
void K3D_material_atomic::SetVarFloat(u32 t, u32 var, f32 v) {
  ForTemplates(mo_Templates, t, [&](K3D_material_template& x) { x.SetVarFloat(var, v); });
}
void K3D_material_atomic::SetVarFloat2(u32 t, u32 var, f32 a, f32 b) {
  ForTemplates(mo_Templates, t, [&](K3D_material_template& x) { x.SetVarFloat2(var, a, b); });
}
void K3D_material_atomic::SetVarFloat4(u32 t, u32 var, f32 a, f32 b, f32 c, f32 d) {
  ForTemplates(mo_Templates, t, [&](K3D_material_template& x) { x.SetVarFloat4(var, a, b, c, d); });
}
i32 K3D_material_atomic::i32_GetSubTexVarInt(u32 t, u32 layer, u32 var) const {
  K3D_material_template* tp = po_GetTemplateMin(t);
  return tp != nullptr ? tp->i32_GetSubTexVarInt(layer, var) : -1;
}
f32 K3D_material_atomic::f32_GetSubTexVarFloat(u32 t, u32 layer, u32 var) const {
  K3D_material_template* tp = po_GetTemplateMin(t);
  return tp != nullptr ? tp->f32_GetSubTexVarFloat(layer, var) : -1.0f;
}
void K3D_material_atomic::SetSubTexVarInt(u32 t, u32 layer, u32 var, u32 v) {
  ForTemplates(mo_Templates, t, [&](K3D_material_template& x) { x.SetSubTexVarInt(layer, var, v); });
}
void K3D_material_atomic::SetSubTexVarFloat(u32 t, u32 layer, u32 var, f32 v) {
  ForTemplates(mo_Templates, t, [&](K3D_material_template& x) { x.SetSubTexVarFloat(layer, var, v, 0); });
}
void K3D_material_atomic::SetSubTexVarFloat2(u32 t, u32 layer, u32 var, f32 a, f32 b) {
  ForTemplates(mo_Templates, t, [&](K3D_material_template& x) { x.SetSubTexVarFloat2(layer, var, a, b, 0); });
}

void K3D_material_atomic::SetVarInt(u32 t, u32 var, u32 value) {
  if (var != kVarEnabled) {
    ForTemplates(mo_Templates, t, [&](K3D_material_template& x) { x.SetVarInt(var, value); });
    return;
  }
  if (mo_Templates.empty()) return;
  // Saved before the flags change, so the owner is stamped only when the mask really differs.
  // Switching off one of two templates with equal shares leaves it alone.
  const u32 before = mu32_RenderMask;
  const size_t first = t == 0xFFFFFFFFu ? 0 : std::min<size_t>(t, mo_Templates.size() - 1);
  const size_t last = t == 0xFFFFFFFFu ? mo_Templates.size() : first + 1;
  for (size_t i = first; i < last; ++i) {
    K3D_material_template* tp = mo_Templates[i].get();
    if (tp == nullptr) continue;
    if (value != 0)
      tp->mu8_Flags &= static_cast<u8>(~K3D_material_template::kFlagOff);
    else
      tp->mu8_Flags |= K3D_material_template::kFlagOff;
  }
  // The owner instance recomputes its mask when it next sees a new stamp.
  if (u32_ComputeRenderMask() != before && mpo_OwnerInstance != nullptr) {
    K3D_VisualInstance* owner = mpo_OwnerInstance;
    // One past the material's counter, so the stamp differs from it: counter 7 gives 8, and no
    // material gives 1. The counter itself is untouched, so the change is signalled to this owner
    // only.
    owner->mu32_MaterialStamp = (owner->mpo_Material != nullptr ? owner->mpo_Material->mu32_ChangeCounter : 0u) + 1u;
  }
}
