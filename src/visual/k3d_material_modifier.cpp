/*
 * Keeps a table from visual instance to layer colours, swaps one entry into the owner template
 * around a draw, and runs the template's list of modifiers. ModifiersBeforeDraw reaches the colour
 * swap, which looks up the display's current instance; ModifiersAfterDraw has to follow, because a
 * single set of saved colours links the two halves. The list is a chain in which every modifier
 * owns the next, and po_AddModifier keeps it to one modifier per type.
 */
#include "visual/k3d_material_modifier.h"

#include "visual/k3d_display.h"
#include "visual/k3d_material.h"
#include "visual/k3d_visual_instance.h"

namespace {

constexpr u32 kTableBits = 4;
constexpr u32 kLayers = 4;

// The colour word of layer i of the template (the first word of its layer
// record), or null when the template has no such layer.
u32* pu32_LayerColour(K3D_material_template* owner, u32 i) {
  if (owner == nullptr) return nullptr;
  const intptr_t record = owner->GetSubTexVarPointer(i, K3D_material_modifier_coloradjust::kVarLayerRecord);
  if (record == 0 || record == -1) return nullptr;
  return reinterpret_cast<u32*>(record);
}

}  // namespace

K3D_material_modifier_coloradjust::K3D_material_modifier_coloradjust() { mo_Colors.Create(kTableBits, nullptr); }

void K3D_material_modifier_coloradjust::SetInstanceColors(K3D_VisualInstance* instance, const u32* colours, u32 n) {
  // An n of 0 is accepted even with null colours and stores an entry of four zeros.
  if (instance == nullptr || n > kLayers || (n != 0 && colours == nullptr)) return;
  // Clear leaves a table without slots, so the storage is made again here; if that fails nothing
  // is stored.
  if (mo_Colors.u32_GetSlotCount() == 0 && mo_Colors.Create(kTableBits, nullptr) == 0) return;
  // With n 2, colours 2 and 3 stay 0, and BeforeDraw writes those zeros over layers 2 and 3 as
  // well.
  tt_OneTemplateColors entry{};
  for (u32 i = 0; i < n; ++i) entry.au32_Colors[i] = colours[i];
  mo_Colors.bAddValue(instance, entry);
}

u32 K3D_material_modifier_coloradjust::b_RemoveInstanceColors(K3D_VisualInstance* instance) {
  return instance != nullptr && mo_Colors.u32_GetSlotCount() != 0 ? mo_Colors.bRemoveValue(instance) : 0u;
}

const tt_OneTemplateColors* K3D_material_modifier_coloradjust::pt_GetInstanceColors(K3D_VisualInstance* instance) const {
  if (instance == nullptr || mo_Colors.u32_GetSlotCount() == 0) return nullptr;
  return mo_Colors.getPtrValue(instance);
}

void K3D_material_modifier_coloradjust::Clear() {
  // The table's slots go with the empty one swapped out.
  TOOhash<K3D_VisualInstance*, tt_OneTemplateColors, 4> none;
  mo_Colors.swap(none);
}

void K3D_material_modifier_coloradjust::BeforeDraw() {
  K3D_VisualInstance* instance = K3D_gpo_Display != nullptr ? K3D_gpo_Display->mpo_CurrentVisualInstance : nullptr;
  const tt_OneTemplateColors* colours = pt_GetInstanceColors(instance);
  if (colours == nullptr) {
    mb_Applied = 0;
    return;
  }
  mb_Applied = 1;
  for (u32 i = 0; i < kLayers; ++i)
    if (u32* layer = pu32_LayerColour(mpo_Owner, i)) {
      // Saved by layer index, so the owner's layers must stay the same until AfterDraw. A second
      // BeforeDraw in between would save the instance's colours as if they were the template's.
      au32_Saved[i] = *layer;
      *layer = colours->au32_Colors[i];
    }
}

void K3D_material_modifier_coloradjust::AfterDraw() {
  if (mb_Applied == 0) return;
  for (u32 i = 0; i < kLayers; ++i)
    if (u32* layer = pu32_LayerColour(mpo_Owner, i)) *layer = au32_Saved[i];
  mb_Applied = 0;
}

std::unique_ptr<K3D_material_modifier> K3D_material_modifier_coloradjust::po_Clone() const {
  return std::make_unique<K3D_material_modifier_coloradjust>();
}

void K3D_material_modifier_coloradjust::InvalidateInstances() {
  if (mo_Colors.u32_GetSlotCount() == 0) return;
  // The keys are raw pointers followed here, so an instance has to leave the table before it is
  // destroyed.
  for (u32 slot = mo_Colors.GetFirstIterator(); slot != kTOO_BadIndex; slot = mo_Colors.GetNextIterator(slot))
    mo_Colors.GetKey(slot)->mu32_Flags &= ~kInstanceColorsValid;
}

// ---- The template's list.

K3D_material_modifier* K3D_material_template::po_FindModifier(u32 type) const {
  for (K3D_material_modifier* m = mpo_Modifiers.get(); m != nullptr; m = m->mpo_Next.get())
    if (m->u32_GetType() == type) return m;
  return nullptr;
}

K3D_material_modifier* K3D_material_template::po_AddModifier(std::unique_ptr<K3D_material_modifier> m) {
  if (m == nullptr) return nullptr;
  // A second modifier of a type is not added: the one passed in is destroyed on return and the
  // caller gets the one already in the list.
  if (K3D_material_modifier* present = po_FindModifier(m->u32_GetType())) return present;
  std::unique_ptr<K3D_material_modifier>* tail = &mpo_Modifiers;
  while (*tail != nullptr) tail = &(*tail)->mpo_Next;
  m->mpo_Owner = this;
  *tail = std::move(m);
  return tail->get();
}

void K3D_material_template::ModifiersBeforeDraw() {
  for (K3D_material_modifier* m = mpo_Modifiers.get(); m != nullptr; m = m->mpo_Next.get()) m->BeforeDraw();
}

void K3D_material_template::ModifiersAfterDraw() {
  for (K3D_material_modifier* m = mpo_Modifiers.get(); m != nullptr; m = m->mpo_Next.get()) m->AfterDraw();
}

void K3D_material_template::CloneModifiersFrom(const K3D_material_template& source) {
  // Types this template already has keep their own modifier, and the clone made for them is
  // dropped.
  for (const K3D_material_modifier* m = source.mpo_Modifiers.get(); m != nullptr; m = m->mpo_Next.get())
    po_AddModifier(m->po_Clone());
  InvalidateColorAdjust();
}

void K3D_material_template::InvalidateColorAdjust() {
  if (auto* adjust = static_cast<K3D_material_modifier_coloradjust*>(po_FindModifier(K3D_material_modifier_coloradjust::kType)))
    adjust->InvalidateInstances();
}

void K3D_material_template::DestroyModifiers() {
  // Cleared one by one from the head, so that a long list unwinds without
  // recursion.
  while (mpo_Modifiers != nullptr) {
    std::unique_ptr<K3D_material_modifier> head = std::move(mpo_Modifiers);
    head->Clear();
    // The rest is taken back before head goes out of scope; otherwise head's destructor would
    // destroy the whole chain behind it.
    mpo_Modifiers = std::move(head->mpo_Next);
  }
}
