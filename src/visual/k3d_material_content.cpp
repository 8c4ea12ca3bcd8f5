// What materials and sub-materials hold: sub-material and template slots,
// their destruction, restarts and cache resets, copies of sub-materials and
// of templates.

#include <algorithm>
#include <memory>
#include <vector>

#include "base/loader/loa_loader.h"
#include "visual/k3d_material.h"

// ---- Templates.

u32 K3D_material_template::b_CopyFrom(const K3D_material_template* source, u32 addRefs) {
  // Copies only between templates of the same class. A null source, the template itself or another
  // class leaves this template untouched and gives 0.
  if (source == nullptr || source == this || source->pstr_GetClassName() != pstr_GetClassName()) return 0;
  AssignFrom(*source, addRefs);
  // Follows the assignment, so the references are added for what this template holds after the
  // copy, not before it.
  if (addRefs != 0) AddResourceRefs();
  return 1;
}

void K3D_material_template::AddResourceRefs() {
  std::vector<void*> resources;
  CollectResources(&resources);
  // One reference is added per collected entry, so a resource listed twice gets two.
  for (void* resource : resources) LOA_AddRefToAddress(resource, 1);
}

// ---- Sub-materials.

void K3D_material_atomic::AllocTemplate(u16 n) {
  // Shrinks from the back: with three templates and n = 1, index 2 goes first, then index 1. The
  // slot releases its pointer before DestroyTemplate takes it, so pop_back drops an empty slot and
  // nothing is deleted twice.
  while (mo_Templates.size() > n) {
    K3D_material::DestroyTemplate(mo_Templates.back().release(), 0);
    mo_Templates.pop_back();
  }
  // Can only grow here. New slots are null, which is why the loops over mo_Templates test each
  // entry.
  mo_Templates.resize(n);
}

void K3D_material_atomic::DestroyContent() {
  AllocTemplate(0);
  // The member is cleared before the reference is dropped, so this sub-material never points at a
  // source that has just been deleted.
  K3D_material_atomic* source = mpo_Source;
  mpo_Source = nullptr;
  // A snapshot is shared through the loader's count; an animated copy's
  // original has been cleared by its instance before.
  if (source != nullptr && LOA_b_DeleteAddress(source) != 0) delete source;
}

// The object is deleted only when the loader's answer is nonzero. Callers must treat their pointer
// as gone either way.
void K3D_material_atomic::Destroy() {
  if (LOA_b_DeleteAddress(this) != 0) delete this;
}

void K3D_material_atomic::EmptyTemplateCache() {
  for (auto& t : mo_Templates)
    if (t != nullptr) t->EmptyCache();
}

void K3D_material_atomic::Reinit() {
  for (auto& t : mo_Templates)
    if (t != nullptr) {
      t->Reinit();
      t->EmptyCache();
    }
}

// Fields are copied one by one, so a new field has to be added here as well. mpo_Source is not
// carried over, and the caller owns the result.
K3D_material_atomic* K3D_material_atomic::spo_Copy(const K3D_material_atomic* src) {
  if (src == nullptr) return nullptr;
  auto copy = std::make_unique<K3D_material_atomic>();
  copy->mu16_Flags = src->mu16_Flags;
  copy->mu32_Value = src->mu32_Value;
  copy->mf32_Factor = src->mf32_Factor;
  copy->mu32_RenderMask = src->mu32_RenderMask;
  copy->mu32_RenderMaskSeed = src->mu32_RenderMaskSeed;
  copy->mu32_ListIndex = src->mu32_ListIndex;
  copy->mu32_ListValue = src->mu32_ListValue;
  copy->mb_CanBatch = src->mb_CanBatch;
  // Null slots stay null at the same index, so template indices mean the same in the copy.
  copy->mo_Templates.resize(src->mo_Templates.size());
  for (size_t i = 0; i < src->mo_Templates.size(); ++i)
    if (src->mo_Templates[i] != nullptr) copy->mo_Templates[i].reset(src->mo_Templates[i]->po_Clone(1));
  return copy.release();
}

intptr_t K3D_material_atomic::i32_GetSubTexVarPointer(u32 t, u32 layer, u32 var) const {
  K3D_material_template* tp = po_GetTemplateMin(t);
  return tp != nullptr ? tp->GetSubTexVarPointer(layer, var) : intptr_t{-1};
}

// 0xFFFFFFFF means all templates; any other index is clamped to the last one. With three
// templates, t = 7 gives first = 2 and last = 3, so only index 2 restarts. The empty case must
// leave first, since size() - 1 would wrap.
void K3D_material_atomic::ReinitSubTex(u32 t, u32 layer, u32 what) {
  if (mo_Templates.empty()) return;
  const size_t first = t == 0xFFFFFFFFu ? 0 : std::min<size_t>(t, mo_Templates.size() - 1);
  const size_t last = t == 0xFFFFFFFFu ? mo_Templates.size() : first + 1;
  for (size_t i = first; i < last; ++i)
    if (mo_Templates[i] != nullptr) mo_Templates[i]->ReinitSubTex(layer, what);
}

// ---- Materials.

namespace {

void ResizeSubs(K3D_material& m, u32 n, bool create) {
  // The count is stored in 16 bits; a larger n leaves the material unchanged.
  if (n > 0xFFFFu) return;
  const u32 old = m.mapo_SubMaterials != nullptr ? m.mu16_SubMaterialCount : 0u;
  const u32 kept = std::min(old, n);
  std::vector<K3D_material_atomic*> slots(n, nullptr);
  std::vector<u8> keyed(n, 0);
  for (u32 i = 0; i < kept; ++i) {
    slots[i] = m.mapo_SubMaterials[i];
    // A keyed mark is kept only if the array in use is the material's own. Slots taken from a
    // foreign array count as unkeyed, so DestroyContent does not drop references this material
    // never took.
    keyed[i] = i < m.mo_KeyedSlots.size() && m.mapo_SubMaterials == m.mo_SubPointers.data() ? m.mo_KeyedSlots[i] : 0;
  }
  if (create)
    for (u32 i = old; i < n; ++i) {
      m.mo_OwnedSubs.push_back(std::make_unique<K3D_material_atomic>());
      slots[i] = m.mo_OwnedSubs.back().get();
    }
  // The new arrays are filled aside because mapo_SubMaterials may point into the old one. It is
  // taken again after the move, as the storage has changed.
  m.mo_SubPointers = std::move(slots);
  m.mo_KeyedSlots = std::move(keyed);
  m.mapo_SubMaterials = n != 0 ? m.mo_SubPointers.data() : nullptr;
  m.mu16_SubMaterialCount = static_cast<u16>(n);
  m.Invalidate();
}

}  // namespace

void K3D_material::AllocSub(u32 n) { ResizeSubs(*this, n, true); }

void K3D_material::AllocSubArray(u32 n) { ResizeSubs(*this, n, false); }

void K3D_material::DestroyContent() {
  // Slots of the material's own array that hold keyed references drop
  // them; the sub-materials it made go with mo_OwnedSubs.
  if (mapo_SubMaterials != nullptr && mapo_SubMaterials == mo_SubPointers.data())
    for (size_t i = 0; i < mo_SubPointers.size() && i < mo_KeyedSlots.size(); ++i)
      if (mo_KeyedSlots[i] != 0 && mo_SubPointers[i] != nullptr) mo_SubPointers[i]->Destroy();
  // Runs after the keyed references are dropped, since that loop needs both arrays. The material
  // ends up empty, so a second call, such as the destructor's, finds nothing to drop.
  mo_SubPointers.clear();
  mo_KeyedSlots.clear();
  mo_OwnedSubs.clear();
  mapo_SubMaterials = nullptr;
  mu16_SubMaterialCount = 0;
  mb_KeyedSubs = 0;
}

void K3D_material::Reinit() {
  for (u16 i = 0; i < mu16_SubMaterialCount && mapo_SubMaterials != nullptr; ++i)
    if (mapo_SubMaterials[i] != nullptr) mapo_SubMaterials[i]->Reinit();
}

void K3D_material::EmptyMaterialTemplateCache() {
  for (u16 i = 0; i < mu16_SubMaterialCount && mapo_SubMaterials != nullptr; ++i)
    if (mapo_SubMaterials[i] != nullptr) mapo_SubMaterials[i]->EmptyTemplateCache();
}
