// The engine's object lists as objects enter and leave the game: insertion
// and removal, the 16 script lists, the rebuild after a load, the deferred
// destruction and dynamic-key flushes, and the teardown of every world.

#include "base/loader/loa_loader.h"
#include "engine/core/vid_engine.h"
#include "engine/core/vid_hooks.h"
#include "world/mdf_modifier.h"
#include "world/obj_object.h"
#include "world/wol_world_list.h"
#include "world/wor_world.h"

namespace {

// Able flags of the modifiers and the control bits they set on insertion.
struct AbleBit {
  u32 u32_Able;
  u32 u32_Control;
};
constexpr AbleBit kAbleBits[] = {
    {MDF_kAbleApply, OBJ_kControlApplyAble},
    {MDF_kAbleDirtyPos, OBJ_kControlDirtyPosAble},
    {MDF_kAbleApplyAlways, OBJ_kControlApplyAlwaysAble},
    {MDF_kAbleRenderVP, OBJ_kControlRenderVPAble},
};

u32 IndexIn(const TOOarray& list, const OBJ* object) {
  for (u32 i = 0; i < list.u32_GetCount(); ++i)
    if (list.p_GetPointerAt(i) == static_cast<const void*>(object)) return i;
  return kTOO_BadIndex;
}

void RemoveFirstOrdered(TOOarray& list, const OBJ* object) {
  const u32 index = IndexIn(list, object);
  if (index != kTOO_BadIndex) list.RemoveAtOrdered(index);
}

}  // namespace

// ---- Insertion and removal.

void ViD::OBJListInsert(OBJ* object) {
  ViD* engine = ViD_gpo_Engine;
  if (object == nullptr || engine == nullptr || (object->mu32_Status & OBJ_kStatusInEngineLists) != 0) return;
  object->mu32_Status |= OBJ_kStatusInEngineLists;
  if ((object->mu32_Status & OBJ_kStatusStatic) != 0) {
    engine->mst_OBJBoneList.x_Add4(object);
    return;
  }
  engine->mst_OBJList.x_Add4(object);
  const u32 able = object->u32_GetAbleFlags();
  for (const AbleBit& bit : kAbleBits) {
    object->mu32_Control &= ~bit.u32_Control;
    if ((able & bit.u32_Able) != 0) object->mu32_Control |= bit.u32_Control;
  }
  const u32 control = object->mu32_Control;
  if ((control & OBJ_kControlApplyAble) != 0) engine->SetApplyAble(object);
  if ((control & OBJ_kControlApplyAlwaysAble) != 0) engine->SetApplyAlwaysAble(object);
  if ((control & OBJ_kControlRenderVPAble) != 0) engine->SetRenderVPAble(object);
  if ((control & OBJ_kControlOldPos) != 0) engine->SetOldPosAble(object);
  if (object->u32_ModifierGetCount() != 0 && (control & OBJ_kControlNoRayCast) == 0)
    engine->AddObjectToRayCastOptim(object);
  OBJScriptListSet(object, object->mu16_ScriptListsInit);
}

void ViD::OBJListRemove(OBJ* object) {
  ViD* engine = ViD_gpo_Engine;
  if (object == nullptr || engine == nullptr) return;
  if ((object->mu32_Status & OBJ_kStatusMatrixChange) != 0) engine->RemoveToListObjectsMatrixChange(object);
  if ((object->mu32_Status & OBJ_kStatusRayCastMove) != 0) engine->RemoveToListObjectsRaycastMatrixChange(object);
  if ((object->mu32_Status & OBJ_kStatusDirty) != 0) engine->RemoveFromListDirty(object);
  if ((object->mu32_Status & OBJ_kStatusStatic) != 0) {
    RemoveFirstOrdered(engine->mst_OBJBoneList, object);
    return;
  }
  RemoveFirstOrdered(engine->mst_OBJList, object);
  engine->RemoveObjectFromRayCastOptim(object);
  OBJScriptListSet(object, 0);
  const u32 control = object->mu32_Control;
  if ((control & OBJ_kControlApplyAble) != 0) {
    const u32 index = engine->u32_SearchApplyAbleObject(object, object->mu8_ApplyPrio);
    if (index != kTOO_BadIndex) engine->ResetApplyAble(object, index);
  }
  if ((control & OBJ_kControlApplyAlwaysAble) != 0) {
    const u32 index = engine->u32_SearchApplyAlwaysAbleObject(object, object->mu8_ApplyAlwaysPrio);
    if (index != kTOO_BadIndex) engine->ResetApplyAlwaysAble(object, index);
  }
  if ((control & OBJ_kControlOldPos) != 0) {
    const u32 index = engine->u32_SearchOldPosAbleObject(object);
    if (index != kTOO_BadIndex) engine->ResetOldPosAble(object, index);
  }
  if ((control & OBJ_kControlRenderVPAble) != 0) {
    const u32 index = engine->u32_SearchRenderVPAbleObject(object);
    if (index != kTOO_BadIndex) engine->ResetRenderVPAble(object, index);
  }
}

// ---- Script lists.

void ViD::OBJScriptListSet(OBJ* object, u32 mask) {
  if (object == nullptr) return;
  ViD* engine = ViD_gpo_Engine;
  const u32 current = object->mu16_ScriptLists;
  if (engine != nullptr)
    for (u32 k = 0; k < ViD_kScriptObjectLists; ++k) {
      const u32 bit = 1u << k;
      if ((mask & bit) == (current & bit)) continue;
      TOOvector<OBJ*>& list = engine->mao_ScriptLists[k];
      if ((mask & bit) != 0) {
        list.x_Add(object);
      } else {
        const u32 index = list.x_Find(object);
        if (index != kTOO_BadIndex) list.RemoveAtOrdered(index);
      }
    }
  object->mu16_ScriptLists = static_cast<u16>(mask);
}

void ViD::OBJScriptListUpdate(OBJ* object) {
  ViD* engine = ViD_gpo_Engine;
  if (object == nullptr || engine == nullptr) return;
  for (u32 k = 0; k < ViD_kScriptObjectLists; ++k) {
    TOOvector<OBJ*>& list = engine->mao_ScriptLists[k];
    for (u32 index = list.x_Find(object); index != kTOO_BadIndex; index = list.x_Find(object)) list.RemoveAt(index);
    if ((object->mu16_ScriptLists & (1u << k)) != 0) list.x_Add(object);
  }
}

// ---- Rebuild after a load.

void ViD::FillLists(u32 threaded, u32 objectsOnly) {
  for (u32 w = 0; w < u32_GetWorldCount(); ++w) {
    WOR* world = po_GetWorld(w);
    if (world == nullptr) continue;
    for (u32 i = 0; i < world->u32_OBJGetCount(); ++i)
      if (OBJ* object = world->po_OBJGetAt(i); object != nullptr && (object->mu32_Status & OBJ_kStatusKept) == 0) {
        // Threaded, the lists that hold it stay: out of them first, so that
        // it is not listed twice when inserted again.
        if (threaded != 0 && (object->mu32_Status & OBJ_kStatusInEngineLists) != 0) OBJListRemove(object);
        object->mu32_Status &= ~OBJ_kStatusInEngineLists;
        // The script lists are emptied below: the object is in none.
        if (threaded == 0) object->mu16_ScriptLists = 0;
      }
  }
  if (threaded == 0)
    DestroyLists(0);
  else if (objectsOnly == 0)
    DestroyLists(1);
  for (u32 w = 0; w < u32_GetWorldCount(); ++w) {
    WOR* world = po_GetWorld(w);
    if (world == nullptr) continue;
    for (u32 i = 0; i < world->u32_OBJGetCount(); ++i) {
      OBJ* object = world->po_OBJGetAt(i);
      if (object == nullptr || (threaded != 0 && (object->mu32_Status & OBJ_kStatusKept) != 0)) continue;
      OBJListInsert(object);
    }
  }
}

void ViD::FillListsGroup() {
  for (u32 i = 0; i < mst_GroupObjects.u32_GetCount(); ++i)
    if (OBJ* object = static_cast<OBJ*>(mst_GroupObjects.p_GetPointerAt(i))) OBJListInsert(object);
  mst_GroupObjects.Destroy();
}

// ---- Deferred destruction and dynamic keys.

void ViD::FlushAsyncDestroy() {
  // Entries are read by index: destroying one object may append others.
  for (u32 i = 0; i < mst_AsyncDestroyList.u32_GetCount(); ++i) {
    OBJ* object = static_cast<OBJ*>(mst_AsyncDestroyList.p_GetPointerAt(i));
    if (object == nullptr) continue;
    // The entry goes first: an object listed twice is destroyed once.
    for (u32 j = i; j < mst_AsyncDestroyList.u32_GetCount(); ++j)
      if (mst_AsyncDestroyList.p_GetPointerAt(j) == static_cast<void*>(object))
        *static_cast<void**>(mst_AsyncDestroyList.p_GetValAt(j)) = nullptr;
    object->ForgetDynID();
    object->Destroy(0, 0);
  }
  mst_AsyncDestroyList.Clear();
  mast_DestroyList[1].Clear();
}

void ViD::FlushDynID() {
  for (u32 i = 0; i < mst_DynKeyObjects.u32_GetCount(); ++i) {
    OBJ* object = static_cast<OBJ*>(mst_DynKeyObjects.p_GetPointerAt(i));
    if (object == nullptr) continue;
    LOA_b_DeleteAddress(object);
    delete object;
  }
  mst_DynKeyObjects.Clear();
}

// ---- Teardown.

void ViD::DestroyWorld() {
  // The Nox-mode flag of the frame does not exist in this engine: the
  // current load list is always released.
  if (mpo_CurrentList != nullptr) mpo_CurrentList->Destroy();
  mpo_CurrentList = nullptr;
  mh_CurrentListKey = 0;
  ViD_go_WorldTeardownBeginHooks.Call();
  // Each world leaves the table before it is destroyed.
  while (u32_GetWorldCount() != 0) {
    WOR* world = po_GetWorld(u32_GetWorldCount() - 1);
    mst_Worlds.RemoveLast();
    if (world != nullptr) world->Destroy(0);
  }
  mpo_CurrentWorld = nullptr;
  // Duplicates without a group: destroying one may destroy others, so the
  // scan starts again after each.
  for (bool again = true; again;) {
    again = false;
    for (u32 i = 0; i < u32_OBJGetCount(); ++i) {
      OBJ* object = po_OBJGetAt(i);
      if (object == nullptr || object->mpo_Group != nullptr || (object->mu32_Status & OBJ_kStatusDuplicate) == 0)
        continue;
      object->ForgetDynID();
      object->Destroy(0, 0);
      again = true;
      break;
    }
  }
  FlushDynID();
  DestroyLists(0);
  ViD_go_WorldTeardownEndHooks.Call();
}
