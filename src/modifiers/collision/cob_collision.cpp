#include "modifiers/collision/cob_collision.h"

u16 COB::mu16_RayCastType = 0;

namespace {
SnP_Manager* gpo_SnP = nullptr;
}

SnP_Manager* SnP_Manager::po_Get() {
  if (gpo_SnP == nullptr) gpo_SnP = new SnP_Manager;
  return gpo_SnP;
}

SnP_Manager* SnP_Manager::po_GetIfExists() { return gpo_SnP; }

void SnP_Manager::ResetSingleton() { gpo_SnP = nullptr; }
