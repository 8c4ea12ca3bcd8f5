// The vegetation modifier: its record, its support and its instance.

#include "modifiers/scene/veg_vegetation.h"

#include "base/bigfile/big_file.h"
#include "base/loader/loa_loader.h"
#include "engine/core/vid_engine.h"
#include "modifiers/scene/scn_instance.h"
#include "modifiers/scene/scn_record_load.h"
#include "modifiers/scene/vis_modifier.h"
#include "platform/sys/address32.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_scene.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

void VEG::Destroy(u32 free, u32 keep) {
  if (keep != 0 || LOA_b_DeleteAddress(this) == 0) return;
  MDF::Destroy(1, 0);
  // A null list with count 0 takes the instance out of its sectors. This comes before mo_Veg is
  // destroyed, since the instance is a member of it.
  K3D_Scene::RegisterInstanceVisibility(&mo_Veg.mo_Instance, nullptr, 0);
  mo_Veg.Destroy();
  if (free != 0) delete this;
}

void VEG::Reinit() {
  mo_Veg.Reinit(&mo_Veg.mo_Instance);
  mo_Veg.mpo_SupportInstance = nullptr;
  MDF::Reinit();
}

bool VEG::b_Shown() const { return SCN_b_InstanceShown(this); }

void VEG::UpdateRenderState(u8) {
  // The matrix is brought up to date first, so the instance is linked at its current place.
  UpdateDisplayMatrix();
  SCN_LinkInstance(this, &mo_Veg.mo_Instance);
}

void VEG::UpdateDisplayMatrix() { SCN_PlaceInstance(this, &mo_Veg.mo_Instance); }

MDF* VEG::po_GetNewInstance(OBJ* owner, MDF* reuse) {
  auto* veg = static_cast<VEG*>(reuse != nullptr ? reuse : new VEG);
  veg->mpo_Owner = owner;
  veg->mo_Veg.InitVisualInstance();
  return veg;
}

MDF* VEG::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  auto* copy = static_cast<VEG*>(po_GetNewInstance(owner, reuse));
  MDF::Duplicate(owner, copy, mode);
  mo_Veg.Duplicate(&copy->mo_Veg);
  return copy;
}

u32 VEG::Load(OBJ* owner, u32 key, void** slot) {
  LOA_MakeFileRef(key, slot, p_Callback_LoadVEG, sys::ToU32(owner), 0);
  return 1;
}

void* VEG::p_Callback_LoadVEG(LOA_tt_Ref* ref) {
  // The temporary VEG serves only to call po_GetNewInstance, which allocates the real modifier
  // with its owner set and its visual instance initialised.
  return SCN_p_LoadRecord(ref, static_cast<VEG*>(VEG().po_GetNewInstance(sys::FromU32<OBJ>(ref->u32_Param), nullptr)));
}

char* VEG::pc_LoadRecord(char* c, u32 key) {
  // An older record, such as version 14, is accepted: the unchanged cursor is not null, so it does
  // not count as refused.
  if (mu16_Version < kChunkVersion) return c;
  // The chunk is read in 32-bit words from where the header ends.
  u32* end = mo_Veg.LoadVegFromBuffer(reinterpret_cast<u32*>(c), mu16_Version, key);
  return reinterpret_cast<char*>(end);
}

void VEG::AfterLoading() {
  OBJ* owner = po_GetOwnerObject();
  // An owner rank of -1 names no support. The support pointer is borrowed from the other modifier
  // and is set before mo_Veg.AfterLoading, so that call can already use it.
  if (mo_Veg.mi32_Owner != -1 && owner != nullptr) {
    MDF* support = owner->po_ModifierFindByRank(VIS::kEngineType, static_cast<u32>(mo_Veg.mi32_Owner));
    if (support != nullptr) mo_Veg.mpo_SupportInstance = support->po_GetVisualInstance();
  }
  mo_Veg.AfterLoading(ViD_gpo_Project);
  K3D_geometric* mesh = mo_Veg.mpo_RootVisual != nullptr ? mo_Veg.mpo_RootVisual->GetGeometric(0) : nullptr;
  // The flag is set on the mesh itself, not on this modifier's instance.
  if (mesh != nullptr) mesh->mu32_MeshFlags |= K3D_geometric::kFlagKeepNormals;
}
