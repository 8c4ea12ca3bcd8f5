// The engine's ray-cast tree: started after a world list has loaded, built a
// few milliseconds per frame, kept up to date as objects come, move and go,
// stopped while worlds load.

#include "engine/core/vid_engine.h"
#include "world/obj_object.h"

void ViD::StartRayCastOptim() { mo_RayCastManager.mi32_State = VID_kRayCastRequested; }

// Pending moves are dropped along with the box and move bit of the listed objects, so none of them
// still refers to a place in the emptied tree.
void ViD::StopRayCastOptim() {
  VID_RayCastManager& tree = mo_RayCastManager;
  tree.mi32_State = VID_kRayCastOff;
  tree.Reset();
  tree.mi32_StackTop = -1;
  tree.mo_Candidates.Destroy();
  mst_RayCastMatrixChangeList.Clear();
  for (u32 i = 0; i < u32_OBJGetCount(); ++i) {
    OBJ* object = po_OBJGetAt(i);
    if (object == nullptr) continue;
    object->FreeRayCastBox();
    object->mu32_Status &= ~OBJ_kStatusRayCastMove;
  }
}

void ViD::ReinitRayCastOptim() {
  StopRayCastOptim();
  // Set after the stop, which leaves the state off.
  mo_RayCastManager.mi32_State = VID_kRayCastRequested;
}

// Before activation nothing is inserted here; UpdateRayCastOptim gathers the listed objects when
// the tree becomes active.
void ViD::AddObjectToRayCastOptim(OBJ* object) {
  if (mo_RayCastManager.mi32_State == VID_kRayCastActive) object->AddToRayCastKdTree();
}

void ViD::RemoveObjectFromRayCastOptim(OBJ* object) {
  const OBJ_tt_RayCastBox* box = object->mpst_RayCastBox;
  if (box == nullptr) return;
  // The removal uses the bounds stored in the box, so it must come before the box is freed.
  mo_RayCastManager.b_Remove(object, box->st_Min, box->st_Max);
  object->FreeRayCastBox();
}

void ViD::UpdateRayCastOptim() {
  VID_RayCastManager& tree = mo_RayCastManager;
  // A positive state drops by one per call; the call that reaches VID_kRayCastActive fills the
  // tree and begins the build.
  if (tree.mi32_State > 0 && --tree.mi32_State == VID_kRayCastActive) {
    for (u32 i = 0; i < u32_OBJGetCount(); ++i) {
      OBJ* object = po_OBJGetAt(i);
      if (object != nullptr && object->u32_ModifierGetCount() != 0 &&
          (object->mu32_Control & OBJ_kControlNoRayCast) == 0)
        object->AddToRayCastKdTree();
    }
    tree.ComputeBounds();
    tree.BeginBuild();
  }
  if (tree.mi32_State <= 0) tree.b_BuildStep(VID_kRayCastBuildBudget);
}
