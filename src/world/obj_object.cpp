#include "world/obj_object.h"

#include "world/grp_group.h"
#include "world/mdf_modifier.h"

namespace {
void ApplyAtOnce(OBJ*, MDF* modifier) { modifier->Apply(); }
void ApplyAlwaysAtOnce(OBJ*, MDF* modifier) { modifier->ApplyAlways(); }
}  // namespace

OBJ_tdpfn_ModifierApply OBJ_gpfn_ModifierApply = ApplyAtOnce;
OBJ_tdpfn_ModifierApply OBJ_gpfn_ModifierApplyAlways = ApplyAlwaysAtOnce;
TOOarray OBJ_gast_ScriptLists[OBJ_kScriptListCount];

OBJ::OBJ()
    : mpst_GlobalMatrix(nullptr),
      mpst_Hierarchy(nullptr),
      mu32_Control(0xC7C),
      mu32_Status(0),
      mu32_SectoCache(0),
      mu32_CustomBits(0),
      mu32_ExtraFlags(0),
      mu8_ApplyPrio(32),
      mu8_ApplyAlwaysPrio(32),
      mu16_DestroyCountdown(0),
      mau16_Sectors{},
      mu8_SectorCount(0),
      mpo_Group(nullptr),
      mpo_RenderGroup(nullptr),
      mpst_RayCastBox(nullptr),
      mu32_RefHandle(0) {
  mst_Modifiers.b_Create(kTOO_PointerSize, 1, 0);
}

OBJ::~OBJ() { mst_Modifiers.Destroy(); }

void OBJ::Apply() {
  for (u32 i = 0; i < u32_GetModifierCount(); ++i)
    if (MDF* m = po_GetModifier(i)) OBJ_gpfn_ModifierApply(this, m);
}

void OBJ::ApplyAlways() {
  for (u32 i = 0; i < u32_GetModifierCount(); ++i)
    if (MDF* m = po_GetModifier(i)) OBJ_gpfn_ModifierApplyAlways(this, m);
}

void OBJ::CallCallback(u32 id, void* parameter) {
  for (u32 i = 0; i < u32_GetModifierCount(); ++i)
    if (MDF* m = po_GetModifier(i)) m->CallCallback(id, parameter);
}

u32 OBJ::u32_ModifierFindByType(u16 type, u32 start) const {
  for (u32 i = start + 1; i < u32_GetModifierCount(); ++i) {
    const MDF* m = po_GetModifier(i);
    if (m != nullptr && m->u16_GetType() == type) return i;
  }
  return kTOO_BadIndex;
}

void OBJ::UpdateSectoApply(u32 in) {
  if (in != 0)
    mu32_Status &= ~OBJ_kStatusOutOfSectors;
  else
    mu32_Status |= OBJ_kStatusOutOfSectors;
}

u32 OBJ::b_AddModifier(MDF* modifier) { return mst_Modifiers.x_Add4(modifier) != kTOO_BadIndex ? 1u : 0u; }

OBJ* OBJ::po_GetLinkLeader() const { return mpo_Group != nullptr ? mpo_Group->po_GetLeader() : nullptr; }

void OBJ::RegisterScript() {}
