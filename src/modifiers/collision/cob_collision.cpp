#include "modifiers/collision/cob_collision.h"

u16 COB::mu16_RayCastType = 0;
COB_tt_NavStampWindow COB::mast_NavStampWindows[2] = {{0, 0, 1}, {0, 0, 1}};
u16 COB::mu16_NavFrameCounter = 0;

u32 COB::b_RayCast(const MTH_tt_Vector3*, const MTH_tt_Vector3*, ViD_tt_RayCast*) { return 0; }

namespace {
SnP_Manager* gpo_SnP = nullptr;
u32 gu32_RotUpdate = 1;
}  // namespace


SnP_Manager* SnP_Manager::po_Get() {
  if (gpo_SnP == nullptr) gpo_SnP = new SnP_Manager;
  return gpo_SnP;
}

SnP_Manager* SnP_Manager::po_GetIfExists() { return gpo_SnP; }

void SnP_Manager::ResetSingleton() { gpo_SnP = nullptr; }


void DYN_SetRotUpdate(u32 value) { gu32_RotUpdate = value; }
u32 DYN_u32_GetRotUpdate() { return gu32_RotUpdate; }
