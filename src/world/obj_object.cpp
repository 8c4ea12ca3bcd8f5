#include "world/obj_object.h"

#include "base/loader/loa_loader.h"
#include "engine/vid_engine.h"
#include "world/grp_group.h"
#include "world/mdf_modifier.h"

namespace {
void ApplyAtOnce(OBJ*, MDF* modifier) { modifier->Apply(); }
void ApplyAlwaysAtOnce(OBJ*, MDF* modifier) { modifier->ApplyAlways(); }
}  // namespace

OBJ_tdpfn_ModifierApply OBJ_gpfn_ModifierApply = ApplyAtOnce;
OBJ_tdpfn_ModifierApply OBJ_gpfn_ModifierApplyAlways = ApplyAlwaysAtOnce;
OBJ_tdpfn_EngineCall OBJ_gpfn_QueueReinit = nullptr;
OBJ_tdpfn_EngineCall OBJ_gpfn_ReleaseHandle = nullptr;
OBJ_tdpfn_EngineCall OBJ_gpfn_LeaveEngine = nullptr;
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
  MDF_ForEach(*this, [this](MDF* m) { OBJ_gpfn_ModifierApply(this, m); });
}

void OBJ::ApplyAlways() {
  MDF_ForEach(*this, [this](MDF* m) { OBJ_gpfn_ModifierApplyAlways(this, m); });
}

void OBJ::RenderVP() {
  MDF_ForEach(*this, [](MDF* m) { m->RenderVP(); });
}

void OBJ::CallCallback(u32 id, void* parameter) {
  MDF_ForEach(*this, [=](MDF* m) { m->CallCallback(id, parameter); });
}

u32 OBJ::u32_ModifierFindByType(u16 type, u32 start) const {
  return ViD::u32_ModifierFindByType(&mst_Modifiers, type, start);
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

void OBJ::HieValidate(u32 force, u32 clearOnly) {
  (void)force;
  (void)clearOnly;
  if ((mu32_Status & OBJ_kStatusMatrixStale) == 0) return;
  if (OBJ* father = po_GetFather()) father->HieValidate(0, 0);
  mu32_Status &= ~OBJ_kStatusMatrixStale;
}

MTH_tt_TrMatrix* OBJ::pt_GetMatrixOld() const {
  if ((mu32_Control & OBJ_kControlOldPos) == 0 || mpst_GlobalMatrix == nullptr) return mpst_GlobalMatrix;
  return mpst_GlobalMatrix + ((mu32_Control & OBJ_kControlInitMatrix) != 0 ? 2 : 1);
}

u32 OBJ::CanBeReallyDestroyed() const {
  for (u32 i = 0; i < u32_GetModifierCount(); ++i) {
    MDF* m = po_GetModifier(i);
    if (m != nullptr && m->CanBeReallyDestroyed() == 0) return 0;
  }
  return 1;
}

void OBJ::Destroy(u32, u32) {
  if (OBJ_gpfn_ReleaseHandle != nullptr) OBJ_gpfn_ReleaseHandle(this);
  if (!LOA_b_DeleteAddress(this)) return;  // still shared through the loader
  if (OBJ_gpfn_LeaveEngine != nullptr) OBJ_gpfn_LeaveEngine(this);
  for (TOOarray& list : OBJ_gast_ScriptLists) {
    for (u32 i = list.u32_GetCount(); i-- > 0;)
      if (list.p_GetPointerAt(i) == static_cast<void*>(this)) list.RemoveAt(i);
  }
  delete this;
}

void OBJ::AskForReinit() {
  if ((mu32_Status & OBJ_kStatusReinitQueued) != 0) return;
  if (OBJ_gpfn_QueueReinit != nullptr) OBJ_gpfn_QueueReinit(this);
  mu32_Status |= OBJ_kStatusReinitQueued;
}

void OBJ::Reinit() {
  if ((mu32_Control & OBJ_kControlInitMatrix) != 0 && mpst_GlobalMatrix != nullptr)
    mpst_GlobalMatrix[0] = mpst_GlobalMatrix[1];
  MDF_ForEach(*this, [](MDF* m) { m->Reinit(); });
}

void OBJ::AddInitCallCallbacks() {
  MDF_ForEach(*this, [](MDF* m) { m->AddInitCallCallbacks(); });
}
