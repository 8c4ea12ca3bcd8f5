// The common placement of a scene modifier's own graphic instance: shown
// while the modifier's render bit 0x8 is set and the modifier belongs to a
// world or its object is rendered in the scene; placed at the owner's
// matrix and linked to the owner's sectors while shown, to none otherwise.
#pragma once

#include "visual/k3d_graphic_instance.h"
#include "visual/k3d_scene.h"
#include "world/mdf_modifier.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

inline bool SCN_b_InstanceShown(const MDF* mdf) {
  const OBJ* owner = mdf->po_GetOwnerObject();
  return (mdf->mu32_Control & MDF_kControlRender) != 0 &&
         ((mdf->mu32_Control & MDF_kControlWorldOwned) != 0 ||
          (owner != nullptr && (owner->mu32_Status & OBJ_kStatusRendered) != 0));
}

// The instance takes the owner's global matrix (nothing without one).
inline void SCN_PlaceInstance(const MDF* mdf, K3D_GraphicInstance* instance) {
  OBJ* owner = mdf->po_GetOwnerObject();
  if (owner == nullptr || owner->mpst_GlobalMatrix == nullptr) return;
  instance->SetMatrix(*owner->pt_GetMatrix(0, 1));
}

inline void SCN_LinkInstance(const MDF* mdf, K3D_GraphicInstance* instance) {
  OBJ* owner = mdf->po_GetOwnerObject();
  if (SCN_b_InstanceShown(mdf) && owner != nullptr)
    K3D_Scene::RegisterInstanceVisibility(instance, owner->mau16_Sectors, owner->mu8_SectorCount);
  else
    K3D_Scene::RegisterInstanceVisibility(instance, nullptr, 0);
}
