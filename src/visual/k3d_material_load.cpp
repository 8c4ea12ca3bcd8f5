#include "base/loader/loa_loader.h"
#include "visual/k3d_material.h"

void* K3D_material::p_Callback_LoadMaterial(LOA_tt_Ref*) { return nullptr; }

void K3D_material::Destroy() {
  if (LOA_b_DeleteAddress(this) != 0) delete this;
}
