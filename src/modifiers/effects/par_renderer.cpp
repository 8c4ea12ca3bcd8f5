#include "modifiers/effects/par_renderer.h"

#include <cstring>

#include "base/loader/loa_loader.h"
#include "visual/k3d_material.h"

void PAR_FreeTrail(K3D_tt_Particule* particle) {
  if (particle->p_Trail != nullptr) MEM_gpo_Main->Free(particle->p_Trail);
  particle->p_Trail = nullptr;
}

void K3D_PARticule_Elem::Reinit() {
  mf32_RunningTime = 0.0f;
  mf32_LoopTimer = 0.0f;
  mu32_Generated = 0;
  mf32_PreWarmDone = 0.0f;
  mu32_HandOffs = 0;
  mu32_LastHandOffType = 0xFFFFFFFF;
}

void K3D_PARticule_Elem::ReleaseContent() {
  SetMaterial(nullptr);
  mo_PhaseCounts.Reset();
  mu32_PhaseCount = 0;
  mpst_Particles = nullptr;
  mu32_Capacity = 0;
  mpo_Model = nullptr;
  mpo_Texture = nullptr;
}

void K3D_PARticule_Elem::SetMaterial(K3D_material* material) {
  if (material == mpo_Material) return;
  if (material != nullptr) LOA_AddRefToAddress(material, 1);
  K3D_material::DestroyMat(mpo_Material);
  mpo_Material = material;
}

void K3D_PARticule_Elem::SetPhaseCount(u32 count) {
  if (count == mu32_PhaseCount) return;
  mo_PhaseCounts.Reset();
  mu32_PhaseCount = 0;
  if (count == 0) return;
  mo_PhaseCounts = MEM_Owned<u32>::Alloc(count);
  if (!mo_PhaseCounts) return;
  std::memset(mo_PhaseCounts.Get(), 0, count * sizeof(u32));
  mu32_PhaseCount = count;
}

void K3D_PARticule::SetNumberSubSystemElement(u32 count) {
  if (count == mu32_ElementCount) return;
  if (count == 0) {
    ReleaseContent();
    return;
  }
  if (!mo_Elements.b_Resize(count)) return;
  for (u32 i = mu32_ElementCount; i < count; ++i) mo_Elements[i] = nullptr;
  mu32_ElementCount = count;
}

void K3D_PARticule::ReleaseContent() {
  mo_Elements.Reset();
  mu32_ElementCount = 0;
}

void K3D_PARticule::Duplicate(K3D_PARticule* into) const {
  into->mu8_RenderByte1 = mu8_RenderByte1;
  into->mu8_RenderByte2 = mu8_RenderByte2;
  into->mu8_RenderByte3 = mu8_RenderByte3;
  into->mu32_DrawWord = mu32_DrawWord;
}

void K3D_PARticule::BuildBV(const MTH_tt_Box& box) {
  mst_WorldBox = box;
  ++mu32_BoxBuilds;
}

void K3D_PARticule::RegisterSectors(u32 visible, const u16* sectors, u32 count) {
  mu32_SectorCount = visible == 0 || sectors == nullptr ? 0 : count < 8 ? count : 8;
  for (u32 i = 0; i < mu32_SectorCount; ++i) mau16_Sectors[i] = sectors[i];
  mb_Registered = visible != 0 ? 1 : 0;
}
