// The catch-up of moved objects in the engine's ray-cast tree, run before
// each ray cast and box search that uses the tree.

#include "engine/core/vid_engine.h"
#include "world/obj_object.h"

void ViD::UpdateDisplayRaycastMatrixChange() {
  for (u32 i = 0; i < mst_RayCastMatrixChangeList.u32_GetCount(); ++i) {
    OBJ* object = static_cast<OBJ*>(mst_RayCastMatrixChangeList.p_GetPointerAt(i));
    object->mu32_Status &= ~OBJ_kStatusRayCastMove;
    OBJ_tt_RayCastBox* box = object->mpst_RayCastBox;
    if (box == nullptr) continue;
    const MTH_tt_Vector3 oldMin = box->st_Min, oldMax = box->st_Max;
    object->UpdateRaycastAABB();
    if (oldMin.x == box->st_Min.x && oldMin.y == box->st_Min.y && oldMin.z == box->st_Min.z &&
        oldMax.x == box->st_Max.x && oldMax.y == box->st_Max.y && oldMax.z == box->st_Max.z)
      continue;
    mo_RayCastManager.b_Remove(object, oldMin, oldMax);
    mo_RayCastManager.InsertInBox(TOOkdTreeBase::kRoot, object, box->st_Min, box->st_Max);
  }
  mst_RayCastMatrixChangeList.Clear();
}
