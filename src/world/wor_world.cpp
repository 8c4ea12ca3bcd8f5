#include "world/wor_world.h"

#include "engine/vid_engine.h"
#include "world/mdf_modifier.h"

WOR::WOR() : mh_Key(0) {
  mst_TextList.b_Create(kTOO_PointerSize, 10, 0);
  mst_Modifiers.b_Create(kTOO_PointerSize, 10, 0);
}

WOR::~WOR() {
  mst_TextList.Destroy();
  mst_Modifiers.Destroy();
}

void WOR::Apply() { ViD::ModifierApply(&mst_Modifiers, this); }

void WOR::ApplyAlways() { ViD::ModifierApplyAlways(&mst_Modifiers, this); }

void WOR::Reinit() {
  MDF_ForEach(*this, [](MDF* m) { m->Reinit(); });
}

void WOR::AfterReinitPass() {
  MDF_ForEach(*this, [](MDF* m) { m->AfterReinitPass(); });
}

void WOR::ComputingPass() {
  MDF_ForEach(*this, [](MDF* m) { m->ComputingPass(); });
}

void WOR::TXTDel(TXT* modifier) {
  const void* entry = modifier;
  const u32 index = mst_TextList.u32_Search(&entry);
  if (index != kTOO_BadIndex) mst_TextList.RemoveAt(index);
}

u32 WOR::b_AddModifier(MDF* modifier) { return mst_Modifiers.x_Add4(modifier) != kTOO_BadIndex ? 1u : 0u; }

void WOR::RegisterScript() {}
