// The engine's object lists: membership operations, the change lists and
// their end-of-frame passes, and the lists' life.

#include "engine/core/vid_engine.h"
#include "world/mdf_modifier.h"
#include "world/obj_object.h"

namespace {

OBJ* At(const TOOarray& list, u32 index) { return static_cast<OBJ*>(list.p_GetPointerAt(index)); }

// Index of the first entry holding `item`, or kTOO_BadIndex.
u32 Search(const TOOarray& list, const void* item) { return list.u32_Search(&item); }

// Removes the entry at `index` (the last entry moves into its place). An
// index that a failed search returned, or any other index past the end,
// removes nothing.
void RemoveAtKnown(TOOarray& list, u32 index) {
  if (index < list.u32_GetCount()) list.RemoveAt(index);
}

// Appends an object to a change list and sets its membership bits; when the
// list cannot grow the bits stay clear, so a later call can list it.
void AddWithStatus(TOOarray& list, OBJ* object, u32 bits) {
  if (list.x_Add4(object) != kTOO_BadIndex) object->mu32_Status |= bits;
}

void RemoveFirst(TOOarray& list, const void* item) { RemoveAtKnown(list, Search(list, item)); }

// The membership lists kept by control bits: setting the bit lists the object
// unless the engine has frozen its lists; clearing it removes the entry the
// caller found.
void SetAble(OBJ* object, u32 bit, TOOarray& list, u32 engineControl) {
  object->mu32_Control |= bit;
  if ((engineControl & ViD_kControlListsFrozen) == 0) list.x_Add4(object);
}

void ResetAble(OBJ* object, u32 bit, TOOarray& list, u32 index) {
  object->mu32_Control &= ~bit;
  RemoveAtKnown(list, index);
}

// The lists in creation order with their growth steps (the rank lists
// follow them).
struct ListRow {
  TOOarray ViD::*pst_List;
  u32 u32_Step;
};

constexpr ListRow kLists[] = {
    {&ViD::mst_OBJList, 200},
    {&ViD::mst_OBJBoneList, 200},
    {&ViD::mst_GroupObjects, 50},
    {&ViD::mst_DuplicatedObjects, 50},
    {&ViD::mst_AsyncDestroyList, 50},
    {&ViD::mst_DynKeyObjects, 50},
    {&ViD::mst_OldPosList, 50},
    {&ViD::mst_ApplyPassList, 50},
    {&ViD::mst_MatrixChangeList, 100},
    {&ViD::mst_DirtyList, 100},
    {&ViD::mst_RayCastMatrixChangeList, 100},
    {&ViD::mst_RenderVPList, 50},
    {&ViD::mst_ReinitPassList, 50},
    {&ViD::mst_ChangeRefPassList, 50},
};

}  // namespace

// ---- Rank lists and the other membership lists.

void ViD::SetApplyAble(OBJ* object) {
  SetAble(object, OBJ_kControlApplyAble, mast_ApplyLists[ViD_u32_RankIndex(object->mu8_ApplyPrio)], mu32_Control);
}

void ViD::ResetApplyAble(OBJ* object, u32 index) {
  ResetAble(object, OBJ_kControlApplyAble, mast_ApplyLists[ViD_u32_RankIndex(object->mu8_ApplyPrio)], index);
}

u32 ViD::u32_SearchApplyAbleObject(OBJ* object, u32 rank) const {
  return rank < ViD_kRankCount ? Search(mast_ApplyLists[rank], object) : kTOO_BadIndex;
}

void ViD::SetApplyAlwaysAble(OBJ* object) {
  SetAble(object, OBJ_kControlApplyAlwaysAble,
          mast_ApplyAlwaysLists[ViD_u32_RankIndex(object->mu8_ApplyAlwaysPrio)], mu32_Control);
}

void ViD::ResetApplyAlwaysAble(OBJ* object, u32 index) {
  ResetAble(object, OBJ_kControlApplyAlwaysAble,
            mast_ApplyAlwaysLists[ViD_u32_RankIndex(object->mu8_ApplyAlwaysPrio)], index);
}

u32 ViD::u32_SearchApplyAlwaysAbleObject(OBJ* object, u32 rank) const {
  return rank < ViD_kRankCount ? Search(mast_ApplyAlwaysLists[rank], object) : kTOO_BadIndex;
}

void ViD::SetOldPosAble(OBJ* object) { SetAble(object, OBJ_kControlOldPos, mst_OldPosList, mu32_Control); }
void ViD::ResetOldPosAble(OBJ* object, u32 index) { ResetAble(object, OBJ_kControlOldPos, mst_OldPosList, index); }
u32 ViD::u32_SearchOldPosAbleObject(OBJ* object) const { return Search(mst_OldPosList, object); }

void ViD::SetRenderVPAble(OBJ* object) {
  SetAble(object, OBJ_kControlRenderVPAble, mst_RenderVPList, mu32_Control);
}
void ViD::ResetRenderVPAble(OBJ* object, u32 index) {
  ResetAble(object, OBJ_kControlRenderVPAble, mst_RenderVPList, index);
}
u32 ViD::u32_SearchRenderVPAbleObject(OBJ* object) const { return Search(mst_RenderVPList, object); }

void ViD::SetRenderAble(OBJ* object) { object->mu32_Control |= OBJ_kControlRenderAble; }
void ViD::ResetRenderAble(OBJ* object) { object->mu32_Control &= ~OBJ_kControlRenderAble; }

// An object being freed: out of the all-objects list, of every list its
// control and status bits put it in and of the ray-cast tree, so that no
// list keeps its address.
void ViD::RemoveObjectFromLists(OBJ* object) {
  // The lists its bits name, the static-object list and the script lists.
  OBJListRemove(object);
  // Out of this frame's wake-up objects (the activation gating reads them).
  for (u32 i = mu32_WakeUpCount; i-- > 0;)
    if (mapo_WakeUpObjects[i] == object) {
      for (u32 j = i + 1; j < mu32_WakeUpCount; ++j) mapo_WakeUpObjects[j - 1] = mapo_WakeUpObjects[j];
      --mu32_WakeUpCount;
    }
  RemoveFirst(mst_OBJList, object);
  RemoveFirst(mast_ApplyLists[ViD_u32_RankIndex(object->mu8_ApplyPrio)], object);
  RemoveFirst(mast_ApplyAlwaysLists[ViD_u32_RankIndex(object->mu8_ApplyAlwaysPrio)], object);
  RemoveFirst(mst_OldPosList, object);
  RemoveFirst(mst_RenderVPList, object);
  RemoveFirst(mst_MatrixChangeList, object);
  RemoveFirst(mst_DirtyList, object);
  // The ray-cast move list may hold an object more than once.
  for (u32 i = Search(mst_RayCastMatrixChangeList, object); i != kTOO_BadIndex;
       i = Search(mst_RayCastMatrixChangeList, object))
    mst_RayCastMatrixChangeList.RemoveAt(i);
  RemoveFirst(mst_ReinitPassList, object);
  RemoveObjectFromRayCastOptim(object);
  // Out of the box-search results, which scripts read one by one after the
  // search: the cursor keeps pointing at the same next result.
  TOOvector<OBJ*>& found = mo_RayCastManager.mo_SearchResults;
  u32& cursor = mo_RayCastManager.mu32_SearchCursor;
  for (u32 i = found.u32_GetCount(); i-- > 0;)
    if (found[i] == object) {
      found.RemoveAtOrdered(i);
      // 0 becomes 0xFFFFFFFF, "before the first": the next read gives index 0.
      if (cursor != 0xFFFFFFFFu && i <= cursor) --cursor;
    }
}

// ---- Matrix-change list: an object sits in it at most once per frame, and
// the scale flag of its first entry of the frame wins.

void ViD::AddToListObjectsMatrixChange(OBJ* object, u32 scaleChanged) {
  if ((object->mu32_Status & OBJ_kStatusMatrixChange) != 0) return;
  AddWithStatus(mst_MatrixChangeList, object,
                OBJ_kStatusMatrixChange | (scaleChanged != 0 ? OBJ_kStatusScaleChanged : 0));
}

void ViD::RemoveToListObjectsMatrixChange(OBJ* object) {
  if ((object->mu32_Status & OBJ_kStatusMatrixChange) == 0) return;
  RemoveFirst(mst_MatrixChangeList, object);
  object->mu32_Status &= ~(OBJ_kStatusMatrixChange | OBJ_kStatusScaleChanged);
}

void ViD::ClearListObjectsMatrixChange() {
  for (u32 i = 0; i < mst_MatrixChangeList.u32_GetCount(); ++i)
    At(mst_MatrixChangeList, i)->mu32_Status &= ~(OBJ_kStatusMatrixChange | OBJ_kStatusScaleChanged);
  mst_MatrixChangeList.Clear();
}

void ViD::UpdateDisplayMatrixChange() {
  for (u32 i = 0; i < mst_MatrixChangeList.u32_GetCount(); ++i) {
    OBJ* object = At(mst_MatrixChangeList, i);
    if ((object->mu32_Status & OBJ_kStatusDying) != 0) continue;  // keeps its bits
    object->UpdateDisplayMatrix();
    if ((object->mu32_Status & OBJ_kStatusScaleChanged) != 0) object->UpdateBVChange(nullptr);
    object->mu32_Status &= ~(OBJ_kStatusMatrixChange | OBJ_kStatusScaleChanged);
    object->UpdateSecto();
  }
  mst_MatrixChangeList.Clear();
}

// ---- Dirty list.

void ViD::AddToListDirty(OBJ* object) {
  if ((object->mu32_Status & OBJ_kStatusDirty) != 0) return;
  AddWithStatus(mst_DirtyList, object, OBJ_kStatusDirty);
}

void ViD::RemoveFromListDirty(OBJ* object) {
  RemoveFirst(mst_DirtyList, object);
  object->mu32_Status &= ~OBJ_kStatusDirty;
}

void ViD::ClearListDirty() {
  for (u32 i = 0; i < mst_DirtyList.u32_GetCount(); ++i) At(mst_DirtyList, i)->mu32_Status &= ~OBJ_kStatusDirty;
  mst_DirtyList.Clear();
}

void ViD::ManageDirtyList() {
  for (u32 i = 0; i < mst_DirtyList.u32_GetCount(); ++i) {
    MDF_ForEach(*At(mst_DirtyList, i), [](MDF* modifier) { modifier->DirtyPos(); });
  }
  ClearListDirty();
}

// ---- Ray-cast matrix-change list: only while the ray-cast tree runs.

void ViD::AddToListObjectsRaycastMatrixChange(OBJ* object) {
  if (mo_RayCastManager.mi32_State != 0) return;
  AddWithStatus(mst_RayCastMatrixChangeList, object, OBJ_kStatusRayCastMove);
}

void ViD::RemoveToListObjectsRaycastMatrixChange(OBJ* object) {
  if ((object->mu32_Status & OBJ_kStatusRayCastMove) == 0) return;
  RemoveFirst(mst_RayCastMatrixChangeList, object);
  object->mu32_Status &= ~OBJ_kStatusRayCastMove;
}

void ViD::UpdateAllDisplayMatrix() {
  for (u32 i = 0; i < u32_OBJGetCount(); ++i) po_OBJGetAt(i)->UpdateDisplayMatrix();
  for (u32 i = 0; i < u32_OBJBoneGetCount(); ++i) po_OBJBoneGetAt(i)->UpdateDisplayMatrix();
}

// ---- Life of the lists.

void ViD::CreateLists() {
  for (const ListRow& row : kLists) (this->*row.pst_List).b_Create(kTOO_PointerSize, row.u32_Step, 0);
  for (TOOarray& list : mast_DestroyList) list.b_Create(kTOO_PointerSize, 50, 0);
  for (TOOarray& list : mast_ApplyLists) list.b_Create(kTOO_PointerSize, 200, 0);
  for (TOOarray& list : mast_ApplyAlwaysLists) list.b_Create(kTOO_PointerSize, 200, 0);
}

// keep != 0 (a threaded load keeps objects across it, status 0x4, and does
// not insert them again): the object and static-object lists, the group
// objects and the membership lists (apply and apply-always ranks,
// render-view-point, old position) stay, so the kept objects stay applied.
void ViD::DestroyLists(u32 keep) {
  auto kept = [keep](TOOarray ViD::*list) {
    return keep != 0 && (list == &ViD::mst_OBJList || list == &ViD::mst_OBJBoneList ||
                         list == &ViD::mst_GroupObjects || list == &ViD::mst_OldPosList ||
                         list == &ViD::mst_RenderVPList);
  };
  for (const ListRow& row : kLists)
    if (!kept(row.pst_List)) (this->*row.pst_List).Destroy();
  for (TOOarray& list : mast_DestroyList) list.Destroy();
  if (keep == 0) {
    for (TOOarray& list : mast_ApplyLists) list.Destroy();
    for (TOOarray& list : mast_ApplyAlwaysLists) list.Destroy();
    for (TOOvector<OBJ*>& list : mao_ScriptLists) list.Destroy();
  }
}

u32 ViD::b_CreateCamFXLists() { return mst_CamFXList.b_Create(kTOO_PointerSize, 5, 1); }

void ViD::ClearCamFXLists() {
  for (u32 i = 0; i < mst_CamFXList.u32_GetCount(); ++i)
    delete static_cast<ViD_CamFX*>(mst_CamFXList.p_GetPointerAt(i));
  mst_CamFXList.Clear();
}

void ViD::DestroyCamFXLists() {
  ClearCamFXLists();
  mst_CamFXList.Destroy();
}
