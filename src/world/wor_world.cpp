#include "world/wor_world.h"

#include "world/mdf_modifier.h"
#include "world/obj_object.h"

WOR::WOR() : mh_Key(0) {
  mst_TextList.b_Create(kTOO_PointerSize, 10, 0);
  mst_Modifiers.b_Create(kTOO_PointerSize, 10, 0);
}

WOR::~WOR() {
  mst_TextList.Destroy();
  mst_Modifiers.Destroy();
}

void WOR::Apply() {
  for (u32 i = 0; i < u32_GetModifierCount(); ++i)
    if (MDF* m = po_GetModifier(i)) OBJ_gpfn_ModifierApply(nullptr, m);
}

void WOR::ApplyAlways() {
  for (u32 i = 0; i < u32_GetModifierCount(); ++i)
    if (MDF* m = po_GetModifier(i)) OBJ_gpfn_ModifierApplyAlways(nullptr, m);
}

void WOR::Reinit() {
  for (u32 i = 0; i < u32_GetModifierCount(); ++i)
    if (MDF* m = po_GetModifier(i)) m->Reinit();
}

void WOR::AfterReinitPass() {
  for (u32 i = 0; i < u32_GetModifierCount(); ++i)
    if (MDF* m = po_GetModifier(i)) m->AfterReinitPass();
}

void WOR::ComputingPass() {
  for (u32 i = 0; i < u32_GetModifierCount(); ++i)
    if (MDF* m = po_GetModifier(i)) m->ComputingPass();
}

void WOR::TXTDel(TXT* modifier) {
  const u32 n = mst_TextList.u32_GetCount();
  for (u32 i = 0; i < n; ++i)
    if (mst_TextList.p_GetPointerAt(i) == static_cast<void*>(modifier)) {
      mst_TextList.RemoveAt(i);
      return;
    }
}

u32 WOR::b_AddModifier(MDF* modifier) { return mst_Modifiers.x_Add4(modifier) != kTOO_BadIndex ? 1u : 0u; }

void WOR::RegisterScript() {}
