// The prefab-instance-parameters modifier: its record, the instances it
// gathers and the colours it gives them.

#include "modifiers/scene/pnp_prefab_params.h"

#include <algorithm>
#include <memory>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "math/math_colors.h"
#include "modifiers/anim/skl_skeleton.h"
#include "modifiers/anim/tbo_bone_table.h"
#include "modifiers/scene/scn_record_load.h"
#include "modifiers/scene/vis_modifier.h"
#include "visual/k3d_material.h"
#include "visual/k3d_material_modifier.h"
#include "world/grp_group.h"
#include "world/obj_object.h"

namespace {

// These ids are compared with u16_GetType before the casts to GRP and TBO below, so each must stay
// the id of the class it guards.
constexpr u16 kPnpGroupType = 4;
constexpr u16 kPnpTableType = 7;
// The neutral hue shift: the modifier has no hue of its own.
constexpr f32 kPnpNeutralHue = 0.5f;

// Calls f for the non-null members of every group modifier on the owner. A group without a
// definition is passed over, and an object in two groups is visited twice; FillListsFromOBJ does
// the deduplication.
template <class F>
void ForEachPnpGroupObject(OBJ* owner, F f) {
  MDF_ForEach(*owner, [&](MDF* m) {
    if (m->u16_GetType() != kPnpGroupType) return;
    const GRP_tt_Struct* def = static_cast<GRP*>(m)->mpt_Definition;
    for (u32 i = 0; def != nullptr && i < def->u32_GetCount(); ++i)
      if (OBJ* o = def->po_At(i)) f(o);
  });
}

// The same walk over the bone tables, whose objects sit in mpst_Group.
template <class F>
void ForEachPnpTableObject(OBJ* owner, F f) {
  MDF_ForEach(*owner, [&](MDF* m) {
    if (m->u16_GetType() != kPnpTableType) return;
    const GRP_tt_Struct* table = static_cast<TBO*>(m)->mpst_Group;
    for (u32 i = 0; table != nullptr && i < table->u32_GetCount(); ++i)
      if (OBJ* o = table->po_At(i)) f(o);
  });
}

}  // namespace

// Visits the material's sub-materials first, then the animated clones held by the instance itself,
// which are reached even when the instance has no material. Null entries are skipped; the instance
// must not be null.
template <class F>
void PNP::ForEachSub(K3D_VisualInstance* instance, F f) {
  if (const K3D_material* material = instance->mpo_Material)
    for (u16 i = 0; i < material->mu16_SubMaterialCount; ++i)
      if (K3D_material_atomic* sub = material->po_GetSub(i)) f(sub);
  for (const K3D_tt_SubMatAnim& anim : instance->mo_SubMatAnims)
    if (anim.po_Clone != nullptr) f(anim.po_Clone);
}

PNP* PNP::spo_GetNewPNPInstance(OBJ* owner, MDF* existing) {
  PNP* pnp = nullptr;
  if (existing != nullptr) {
    // A modifier of another type is refused with null and left unchanged, before the cast.
    if (existing->u16_GetType() != kEngineType) return nullptr;
    pnp = static_cast<PNP*>(existing);
  } else {
    pnp = new PNP;
  }
  pnp->mpo_Owner = owner;
  // The list must be filled before the colours are invalidated, as that walks the list. A new PNP
  // has no enabled flag yet, so its list stays empty here.
  pnp->FillLists();
  pnp->InvalidateAllColors();
  return pnp;
}

void PNP::Destroy(u32 free, u32 keep) {
  if (keep != 0 || LOA_b_DeleteAddress(this) == 0) return;
  // The pointers are borrowed, so clearing the list destroys no instance.
  mao_Instances.clear();
  MDF::Destroy(1, 0);
  if (free != 0) delete this;
}

void PNP::Reinit() {
  MDF::Reinit();
  // Gathers again after the base is done; a loaded or duplicated modifier has its flags by now but
  // no list yet.
  FillLists();
}

MDF* PNP::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  // A reused modifier goes through the type check and can come back null; a new one skips the list
  // filling, which would be thrown away below.
  PNP* copy = reuse != nullptr ? spo_GetNewPNPInstance(owner, reuse) : new PNP;
  if (copy == nullptr) return nullptr;
  copy->mpo_Owner = owner;
  copy->mu16_Flags = mu16_Flags;
  copy->mf_Brightness = mf_Brightness;
  copy->mf_Contrast = mf_Contrast;
  copy->mf_Saturation = mf_Saturation;
  copy->mu32_Tint = 0;
  // A reused modifier has just gathered instances under its old flags. They are dropped so that
  // Reinit gathers under the copied ones.
  copy->mao_Instances.clear();
  MDF::Duplicate(owner, copy, mode);
  return copy;
}

u32 PNP::Load(OBJ* owner, u32 key, void** slot) {
  LOA_MakeFileRef(key, slot, p_Callback_LoadPNP, sys::ToU32(owner), 0);
  return 1;
}

// SCN_p_LoadRecord takes over the new modifier and deletes it when a step refuses.
void* PNP::p_Callback_LoadPNP(LOA_tt_Ref* ref) { return SCN_p_LoadRecord(ref, new PNP); }

char* PNP::pc_LoadRecord(char* c, u32 key) {
  // The reads must follow the stored order: 2 bytes of flags and three 4-byte values, 14 bytes in
  // all, or 18 with the tint.
  mu16_Flags = LOA_u16_Read(&c, LOA_kModeAlways);
  mf_Brightness = LOA_f32_Read(&c, LOA_kModeAlways);
  mf_Contrast = LOA_f32_Read(&c, LOA_kModeAlways);
  mf_Saturation = LOA_f32_Read(&c, LOA_kModeAlways);
  if (LOA_b_ReadFailed()) {
    CFG_Report("[PNP]ERR0001: prefab parameters $k%x are cut short at their flags and values\n", key);
    return nullptr;
  }
  // Version 0 has no tint field, so mu32_Tint keeps its initial 0, whose alpha gives the tint no
  // weight.
  if (mu16_Version >= 1) {
    mu32_Tint = LOA_u32_Read(&c, LOA_kModeAlways);
    if (LOA_b_ReadFailed()) {
      CFG_Report("[PNP]ERR0001: prefab parameters $k%x are cut short at their tint\n", key);
      return nullptr;
    }
  }
  return c;
}

void PNP::FillLists() {
  // Emptied before the checks, so a disabled modifier or one without an owner ends with no
  // instances instead of old ones.
  mao_Instances.clear();
  OBJ* owner = po_GetOwnerObject();
  if ((mu16_Flags & kFlagEnabled) == 0 || owner == nullptr) return;
  FillListsFromOBJ(owner);
  ForEachPnpGroupObject(owner, [this](OBJ* o) { FillListsFromOBJ(o); });
  MDF_ForEach(*owner, [this](MDF* m) {
    if (m->u16_GetType() != SKL::kEngineType) return;
    const SKL* skl = static_cast<SKL*>(m);
    for (u32 i = 0; i < skl->u32_GetBoneCount(); ++i)
      if (OBJ* bone = skl->po_GetBoneObjByRank(i)) FillListsFromOBJ(bone);
  });
  ForEachPnpTableObject(owner, [this](OBJ* o) { FillListsFromOBJ(o); });
}

void PNP::FillListsFromOBJ(OBJ* object) {
  if (object == nullptr) return;
  MDF_ForEach(*object, [this](MDF* m) {
    if (m->u16_GetType() != VIS::kEngineType) return;
    K3D_VisualInstance* instance = m->po_GetVisualInstance();
    if (instance == nullptr) return;
    // Cleared ahead of the duplicate test, so an instance that is already listed is recoloured by
    // the next Apply too.
    instance->mu32_Flags &= ~kInstanceApplied;
    if (std::find(mao_Instances.begin(), mao_Instances.end(), instance) != mao_Instances.end()) return;
    mao_Instances.push_back(instance);
    const K3D_material* material = instance->mpo_Material;
    for (u16 i = 0; material != nullptr && i < material->mu16_SubMaterialCount; ++i) {
      K3D_material_atomic* sub = material->po_GetSub(i);
      if (sub == nullptr) continue;
      // Templates are shared between instances, so the modifier is added only where none is found;
      // filling the list again, or from another PNP on the same material, does not stack a second
      // one.
      for (const auto& t : sub->mo_Templates)
        if (t != nullptr && t->po_FindModifier(K3D_material_modifier_coloradjust::kType) == nullptr)
          t->po_AddModifier(std::make_unique<K3D_material_modifier_coloradjust>());
    }
  });
}

u32 PNP::u32_AdjustColor(u32 color) const {
  return COLOR_AdjustHSVContrastTint(color, mf_Brightness, mf_Contrast, mf_Saturation, kPnpNeutralHue, mu32_Tint);
}

void PNP::MTAApply(K3D_material_atomic* sub, K3D_VisualInstance* instance) {
  // Declared outside the template loop: a layer without a record keeps the colour computed from an
  // earlier template of this sub-material, or 0 when there was none.
  u32 colours[kLayers] = {0, 0, 0, 0};
  for (const auto& t : sub->mo_Templates) {
    if (t == nullptr) continue;
    for (u32 layer = 0; layer < kLayers; ++layer) {
      const intptr_t record = t->GetSubTexVarPointer(layer, K3D_material_modifier_coloradjust::kVarLayerRecord);
      // Both 0 and -1 stand for no record, so neither may be dereferenced.
      if (record == 0 || record == -1) continue;
      // The template's colour is only read and the result is stored per instance, so applying
      // again starts from the original and the shifts do not add up.
      colours[layer] = u32_AdjustColor(*reinterpret_cast<const u32*>(record));
    }
    // Can be null, as FillListsFromOBJ equips only the material's own sub-materials while
    // ForEachSub also visits the animated clones.
    if (auto* adjust = static_cast<K3D_material_modifier_coloradjust*>(
            t->po_FindModifier(K3D_material_modifier_coloradjust::kType)))
      adjust->SetInstanceColors(instance, colours, kLayers);
  }
}

void PNP::MTARemove(K3D_material_atomic* sub, K3D_VisualInstance* instance) {
  for (const auto& t : sub->mo_Templates) {
    if (t == nullptr) continue;
    instance->mu32_Flags &= ~kInstanceApplied;
    if (auto* adjust = static_cast<K3D_material_modifier_coloradjust*>(
            t->po_FindModifier(K3D_material_modifier_coloradjust::kType)))
      adjust->b_RemoveInstanceColors(instance);
  }
}

void PNP::Apply() {
  if ((mu16_Flags & kFlagEnabled) == 0) return;
  for (K3D_VisualInstance* instance : mao_Instances) {
    // The bit makes repeated calls cheap. After a change to the brightness, contrast, saturation
    // or tint, InvalidateAllColors has to run or the old colours stay. The bit belongs to the
    // instance, so two modifiers listing the same one share it.
    if ((instance->mu32_Flags & kInstanceApplied) != 0) continue;
    ForEachSub(instance, [&](K3D_material_atomic* sub) { MTAApply(sub, instance); });
    instance->mu32_Flags |= kInstanceApplied;
  }
}

// Only marks the colours as out of date; the stored ones remain until Apply replaces them, whereas
// RemoveFromInstance takes them out.
void PNP::InvalidateAllColors() {
  for (K3D_VisualInstance* instance : mao_Instances) instance->mu32_Flags &= ~kInstanceApplied;
}

// The instances stay listed with the bit clear, so an enabled modifier colours them again at its
// next Apply.
void PNP::RemoveFromInstance() {
  for (K3D_VisualInstance* instance : mao_Instances) {
    instance->mu32_Flags &= ~kInstanceApplied;
    ForEachSub(instance, [&](K3D_material_atomic* sub) { MTARemove(sub, instance); });
  }
}

K3D_VisualInstance* PNP::po_FindVisualInstanceFromOBJ(OBJ* object, const K3D_material* material) {
  K3D_VisualInstance* found = nullptr;
  if (object == nullptr) return nullptr;
  MDF_ForEach(*object, [&](MDF* m) {
    // The walk has no early exit, so the test on found keeps the first match. A null material
    // matches an instance that has none.
    if (found != nullptr || m->u16_GetType() != VIS::kEngineType) return;
    K3D_VisualInstance* instance = m->po_GetVisualInstance();
    if (instance != nullptr && instance->mpo_Material == material) found = instance;
  });
  return found;
}

// Searches the objects themselves and not mao_Instances, so it also works while the modifier is
// disabled. The owner's own visuals win over group members, and those over bone-table objects.
K3D_VisualInstance* PNP::po_FindVisualInstance(const K3D_material* material) {
  OBJ* owner = po_GetOwnerObject();
  if (owner == nullptr) return nullptr;
  K3D_VisualInstance* found = po_FindVisualInstanceFromOBJ(owner, material);
  const auto look = [&](OBJ* o) {
    if (found == nullptr) found = po_FindVisualInstanceFromOBJ(o, material);
  };
  ForEachPnpGroupObject(owner, look);
  ForEachPnpTableObject(owner, look);
  return found;
}
